// SPDX-License-Identifier: GPL-3.0-or-later
// The scripts' list of what an adjustment changed (GetCorrectedData) over an
// adjustment of a declaration of 999 goods items that corrects boxes 31, 44
// and 47 of every item, beside the same print texts (the declaration's and
// the adjustment's box 31.1 and 44 texts and box 47 supplements) built
// directly item by item. Both print the time per goods item.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "bench/benchsqlite.h"
#include "declaration/model/outtypes.h"
#include "exchange/scripts/correcteddata.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/goodstexts.h"
#include "printing/texts/paymenttexts.h"
#include "printing/texts/printsinstall.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// Both the filling loop and the per-item counter use this number, so the time per item stays right
// when it is changed.
constexpr int s_corrGoodsItems = 999;
const char *const s_corrNd = "10702030/020625/0100099";

// The fixture stores one declaration and its adjustment number 1 by raw SQL, then offers two ways
// to reach the same texts. runOurs() asks GetCorrectedData() for the list of changes, and
// runDirect() builds the old and new print texts item by item. Both return a count of characters,
// which keeps the work from being dropped and shows how much text was made.
class TCorrectedDataBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TCorrectedDataBench()
    {
        // The global has to point at the workplace's module before the calls below that work on
        // the declaration.
        dm = m_wp.dm.get();
        InstallDeclarationPrints();
        m_wp.MakeDeclaration(QLatin1String(s_corrNd), {{QStringLiteral("TYP_DCL"), 40}}, 0, {});
        const QString file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                     QStringLiteral("sqlite.file"), QString());
        sqlite3 *db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        const QString nd = QLatin1String(s_corrNd);
        // One transaction covers all the inserts, about 11 000 rows, which spares SQLite a commit
        // for each statement.
        bool failed = !BenchSqliteExec(db, "BEGIN");
        // The statement stands before the || so that it runs even after an earlier failure. The
        // flag stays true once set, and one check after COMMIT covers the whole filling.
        const auto put = [&](const char *sql, const QVariantList &values) {
            failed = !BenchSqliteExec(db, sql, values) || failed;
        };
        put("INSERT INTO \"kdt\" (\"ND\", \"NPP\") VALUES (?1, 1)", {nd});
        put("INSERT INTO \"kdt_reg\" (\"ND\", \"NPP\") VALUES (?1, 1)", {nd});
        // Each turn writes eight rows in declaration and adjustment pairs and three rows in
        // correct, so 999 items make 10 989 rows. The adjustment's tables carry NPP 1 beside the
        // declaration number.
        for (int g = 1; g <= s_corrGoodsItems; ++g) {
            // The item's name is the same on both sides, so the difference in box 31 comes from
            // the goods rows that follow.
            put("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G312C\") VALUES (?1, ?2, ?3)",
                {nd, g, QStringLiteral("Товары позиции %1").arg(g)});
            put("INSERT INTO \"Kdt_dob\" (\"ND\", \"NPP\", \"G32\", \"G312C\") VALUES (?1, 1, ?2, ?3)",
                {nd, g, QStringLiteral("Товары позиции %1").arg(g)});
            // For item 5 the declaration has "Изделие 5" in quantity 2 and the adjustment "Изделие
            // 5, исправлено" in quantity 3. UNIQ reuses the item number and so differs from item
            // to item.
            put("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"G31_11\", \"KOLVO\") "
                "VALUES (?1, ?2, 1, ?2, ?3, 2)",
                {nd, g, QStringLiteral("Изделие %1").arg(g)});
            put("INSERT INTO \"KDT_TOVG\" (\"ND\", \"NPP\", \"G32\", \"G32G\", \"UNIQ\", \"G31_11\", "
                "\"KOLVO\") "
                "VALUES (?1, 1, ?2, 1, ?2, ?3, 3)",
                {nd, g, QStringLiteral("Изделие %1, исправлено").arg(g)});
            put("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", \"G443\") "
                "VALUES (?1, ?2, '03', '03011', ?3, '2025-05-01')",
                {nd, g, QStringLiteral("Контракт %1").arg(g)});
            put("INSERT INTO \"kdt_g44\" (\"ND\", \"NPP\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", "
                "\"G443\") "
                "VALUES (?1, 1, ?2, '03', '03011', ?3, '2025-05-02')",
                {nd, g, QStringLiteral("Контракт %1-И").arg(g)});
            put("INSERT INTO \"decl_g47\" (\"ND\", \"G32\", \"G471\", \"NPP\", \"G472\", \"G474\", \"G475\") "
                "VALUES (?1, ?2, '1010', 1, 775, 775, 'ИУ')",
                {nd, g});
            put("INSERT INTO \"kdt_g47\" (\"ND\", \"NPP\", \"G32\", \"G471\", \"NPP_REC\", \"G472\", "
                "\"G474\", "
                "\"G475\") VALUES (?1, 1, ?2, '2010', '1', '10', 1500, 'ИУ')",
                {nd, g});
            // These rows name the corrected fields, three for each item, or 2997 in all.
            for (const char *name : {"G31_1GROUPHASH", "G44HASH", "CTG47"})
                put("INSERT INTO \"correct\" (\"ND\", \"NPP\", \"G32\", \"FIELDNAME\", \"FIRSTVALUE\") "
                    "VALUES (?1, 1, ?2, ?3, '')",
                    {nd, g, QString::fromLatin1(name)});
        }
        // An exception leaving a constructor skips the class's destructor, and db is a plain local
        // handle, so it is closed by hand before the throw as well as on the normal path.
        if (!BenchSqliteExec(db, "COMMIT") || failed) {
            sqlite3_close(db);
            throw std::runtime_error("the corrected data benchmark's rows were not stored");
        }
        sqlite3_close(db);
        LoadPunkts();
    }

    qsizetype runOurs()
    {
        qsizetype total = 0;
        // The list is asked for anew on each call, so an iteration bears its whole cost.
        for (const TCorrectedEntry &e : GetCorrectedData(QLatin1String(s_corrNd)))
            total += e.heading.size() + e.oldValue.size() + e.newValue.size();
        return total;
    }

    // The texts the entries compare, made once per class and adjustment.
    qsizetype runDirect()
    {
        const QString nd = QLatin1String(s_corrNd);
        // The second argument picks the side: 0 is the declaration itself, 1 the adjustment stored
        // above with NPP 1. The six objects are made inside the call, so their construction is
        // timed in every iteration.
        TG31_01PrintText old31(nd, 0, 1812), new31(nd, 1, 1812);
        TG44PrintText old44(nd, 0, 1812), new44(nd, 1, 1812);
        TG47PrintText old47(nd, 0, 1812), new47(nd, 1, 1812);
        qsizetype total = 0;
        // Six texts for each of 999 items make 5994 texts per call.
        for (int g = 1; g <= s_corrGoodsItems; ++g)
            total += old31.GetBoxText(g).size() + new31.GetBoxText(g).size() + old44.GetBoxText(g).size() +
                     new44.GetBoxText(g).size() + old47.GetSupplementText(g).size() +
                     new47.GetSupplementText(g).size();
        return total;
    }
};

std::unique_ptr<TCorrectedDataBench> &correctedDataBench()
{
    // The holder itself is returned by reference, so that the last benchmark can reset it.
    return BenchOnce<TCorrectedDataBench>();
}

void CorrBenchPerItem(benchmark::State &state, qsizetype chars)
{
    state.counters["chars"] = double(chars);
    // The rate flag multiplies 999 by the iterations and divides by the time, and the invert flag
    // turns items per second into seconds per item. Three iterations of 0.999 s are 2997 items in
    // 2.997 s, which prints as 1 ms.
    state.counters["per_item"] =
        benchmark::Counter(double(s_corrGoodsItems),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CorrectedData(benchmark::State &state)
{
    TCorrectedDataBench &b = *correctedDataBench();
    qsizetype chars = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(chars = b.runOurs());
    CorrBenchPerItem(state, chars);
}

void BM_CorrectedDataDirectTexts(benchmark::State &state)
{
    TCorrectedDataBench &b = *correctedDataBench();
    qsizetype chars = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(chars = b.runDirect());
    CorrBenchPerItem(state, chars);
    // This drops the fixture both benchmarks share, so it belongs to the one that runs last. The
    // library runs them in the order they are registered below.
    correctedDataBench().reset(); // the user folders come back
}

BENCHMARK(BM_CorrectedData)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CorrectedDataDirectTexts)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_correctedDataRatio("adjustment corrections of boxes 31, 44 and 47, 999 goods items",
                                      "BM_CorrectedData", "BM_CorrectedDataDirectTexts");

} // namespace
