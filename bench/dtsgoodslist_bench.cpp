// SPDX-License-Identifier: GPL-3.0-or-later
// The customs value declaration's goods list totals and its reverse-side
// text for a form-1 DTS of 333 and 999 goods items, each with five lines of
// additional information of which four go to the reverse side, beside plain
// statements of the same rows through the SQLite C API (the totals summed,
// the lines counted, paged and joined by plain code).
#include "bench/benchfixtures.h"
#include "bench/benchonce.h"
#include "bench/ratios.h"
#include "declaration/model/outtypes.h"
#include "documents/customs_value/dtsgoodslist.h"
#include "printing/texts/dtstexts.h"
#include "printing/texts/printsinstall.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>

namespace {

// This number ties the rows written by the constructor to those read by the runs. Being a literal,
// it outlives the statements, so prepare() can bind it with SQLITE_STATIC.
const char *const s_dtsListNd = "10702030/020625/0100086";

// Holds one workplace with one declaration, filled once by the constructor and then only read by
// the four run methods. Each run checks its result against m_goods and returns a value made from
// it, so a fixture that reads no rows stops with an exception instead of giving a fast time.
class TDtsListBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    explicit TDtsListBench(int goods) : m_goods(goods)
    {
        // The global dm has to point at this workplace's module before the steps below, which
        // reach their tables through it.
        dm = m_wp.dm.get();
        InstallDeclarationPrints();
        const QString nd = QLatin1String(s_dtsListNd);
        // The declaration is made with no goods items, because the loop below inserts them by SQL
        // together with their sheets and information lines.
        m_wp.MakeDeclaration(nd, {{QStringLiteral("TYP_DCL"), 1}}, 0, {});
        {
            // The lambdas passed to Exec bind from parameter 2 on, as ?1 is the declaration number
            // that this object was given.
            TBenchDataFile data(m_wp, nd);
            data.Exec("INSERT INTO \"dts\" (\"ND\", \"Form\", \"Method\") VALUES (?1, 1, 1)");
            for (int g = 1; g <= goods; ++g) {
                const auto item = [g](sqlite3_stmt *s) { sqlite3_bind_int(s, 2, g); };
                data.Exec("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"IsDts\") VALUES (?1, ?2, 1)", item);
                // Only D23A differs between items: item 3 gets 1003, the other boxes are constant.
                // That makes the sum of runTotalsPlain() predictable: 1950 + g per item, or 704961
                // for 333 items.
                data.Exec("INSERT INTO \"Dts_dob\" (\"ND\", \"D32\", \"D23A\", \"D23B\", \"D112\", \"D114\", "
                          "\"D17A\") VALUES (?1, ?2, 1000 + ?2, 10, 900, 50, 30)",
                          item);
                for (int i = 1; i <= 5; ++i)
                    data.Exec("INSERT INTO \"DtsGInfo\" (\"ND\", \"G32\", \"NPOZ\", \"NUMREC\", \"TEXT1\") "
                              "VALUES (?1, ?2, '1', ?3, 'Сведения о товаре ' || ?2 || '/' || ?3)",
                              [g, i](sqlite3_stmt *s) {
                                  sqlite3_bind_int(s, 2, g);
                                  sqlite3_bind_int(s, 3, i);
                              });
            }
            data.Finish({dm->Doblist, dm->dts, dm->dts_dob});
        }
        // DtsGoodsListTotals() is handed tables and no declaration number, so the declaration has
        // to be located before the first run.
        dm->LocateDecl(nd);
        TcdsTable *order = dm_out->PrintOrder;
        if (!order->Active())
            order->Open();
        order->Append();
        // The values are wrapped in QVariant because the braced list needs pairs of one type,
        // while the fields take numbers, a boolean and a string.
        for (const auto &[field, value] :
             {std::pair{"ID", QVariant(280)}, std::pair{"FLAG", QVariant(0)}, std::pair{"POS", QVariant(1)},
              std::pair{"VISIBLE", QVariant(true)},
              std::pair{"FIELDNAME", QVariant(QStringLiteral("TEXT1"))}})
            order->FieldByName(QLatin1String(field))->SetAsVariant(value);
        // The row has to be posted before LoadPunkts(), since ById(280) below looks for the point
        // that it describes.
        order->Post();
        LoadPunkts();
        TPunktItem *point = Punkts()->ById(280);
        if (!point)
            throw std::runtime_error("no point 280");
        // These two limits decide how many lines move to the reverse side: five lines are more
        // than 2, one stays on the sheet and four move. runReverseSidePlain() repeats them as its
        // literal 2 and OFFSET 1, so change both places together.
        point->RCount = 2;
        point->MaxPrinted = 1;
        // The path comes from the workplace's own settings, so the plain statements read the same
        // file that was filled above.
        const QString file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                     QStringLiteral("sqlite.file"), QString());
        if (sqlite3_open(file.toUtf8().constData(), &m_db) != SQLITE_OK)
            throw std::runtime_error("the data file does not open");
    }
    // The body runs before the members are destroyed, so this connection is closed while the
    // workplace still exists. The plain runs finalize their statements before they throw or
    // return, because sqlite3_close() refuses to close a connection with open statements.
    ~TDtsListBench() { sqlite3_close(m_db); }

    // Adds two of the computed totals only to have a result that depends on the work; the sum
    // itself is not compared with the plain one.
    double runTotals()
    {
        const TDtsGoodsTotals t = DtsGoodsListTotals(dm->Doblist, dm->dts_dob, 0);
        if (t.InDts != m_goods || t.RoubleCosts.isEmpty())
            throw std::runtime_error("the totals are wrong");
        return t.ValueRub + t.Box12;
    }
    // The same rows by one plain statement, summed per box.
    double runTotalsPlain()
    {
        // The left join keeps a goods item that has no sheet row. Its amounts are then NULL, which
        // sqlite3_column_double() reads as 0.
        sqlite3_stmt *stmt = prepare(
            "SELECT g.\"G32\", g.\"IsDts\", s.\"D23A\", s.\"D23B\", s.\"D112\", s.\"D114\", s.\"D17A\" FROM "
            "\"Doblist\" g LEFT JOIN \"Dts_dob\" s ON s.\"ND\" = g.\"ND\" AND s.\"D32\" = g.\"G32\" WHERE "
            "g.\"ND\" = ?1 ORDER BY g.\"G32\"");
        int goods = 0, inDts = 0;
        double sums[5] = {};
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++goods;
            // An item outside the value declaration counts as goods but adds nothing to the sums.
            if (sqlite3_column_int(stmt, 1) == 0)
                continue;
            ++inDts;
            // Columns 0 and 1 are the item number and the flag, so sums[0] to sums[4] hold D23A,
            // D23B, D112, D114 and D17A in that order.
            for (int c = 0; c < 5; ++c)
                sums[c] += sqlite3_column_double(stmt, c + 2);
        }
        sqlite3_finalize(stmt);
        // Both counts must equal m_goods, because the constructor sets IsDts to 1 for each item.
        if (inDts != m_goods || goods != m_goods)
            throw std::runtime_error("the plain totals are wrong");
        return sums[0] + sums[2] + sums[3];
    }

    qsizetype runReverseSide()
    {
        // Looking for the fifth line of the last item, "333/5" in the smaller fixture, shows that
        // the text reaches the end of the list and the end of an item.
        const QString text = DtsOutsideText(QLatin1String(s_dtsListNd), DtsPrintTextFlags, 1);
        if (!text.contains(QStringLiteral("Сведения о товаре %1/5").arg(m_goods)))
            throw std::runtime_error("the reverse side lacks the last goods item");
        return text.size();
    }
    // The goods count, the four boxes' counts, then per goods item its count and its page of lines.
    qsizetype runReverseSidePlain()
    {
        sqlite3_stmt *goods = prepare("SELECT COUNT(*) FROM \"Doblist\" WHERE \"ND\" = ?1");
        const int n = sqlite3_step(goods) == SQLITE_ROW ? sqlite3_column_int(goods, 0) : 0;
        sqlite3_finalize(goods);
        // The counts are stepped and dropped: the constructor writes no such rows, so these boxes
        // add no text and only the cost of asking is measured.
        for (const char *box : {"3", "4", "5", "6"}) {
            sqlite3_stmt *count = prepare(
                "SELECT COUNT(*) FROM \"DtsDInfo\" WHERE \"ND\" = ?1 AND \"G32\" = 0 AND \"NPOZ\" = ?2");
            sqlite3_bind_text(count, 2, box, -1, SQLITE_STATIC);
            sqlite3_step(count);
            sqlite3_finalize(count);
        }
        QStringList parts;
        // Walking from 1 to the count works because the constructor numbers the items without
        // gaps.
        for (int g = 1; g <= n; ++g) {
            sqlite3_stmt *count =
                prepare("SELECT COUNT(*) FROM \"DtsGInfo\" WHERE \"ND\" = ?1 AND \"G32\" = ?2");
            sqlite3_bind_int(count, 2, g);
            const int lines = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : 0;
            sqlite3_finalize(count);
            // An item with at most two lines keeps them all on the sheet, as RCount is 2 in the
            // constructor.
            if (lines <= 2)
                continue;
            // With five lines the limit is 5 and the offset 1, so four rows come back. The limit
            // only has to be large enough for the rest.
            sqlite3_stmt *page =
                prepare("SELECT * FROM \"DtsGInfo\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 ORDER BY "
                        "\"ND\", \"G32\", \"NPOZ\", \"NUMREC\" LIMIT ?3 OFFSET 1");
            sqlite3_bind_int(page, 2, g);
            sqlite3_bind_int(page, 3, lines);
            QStringList rows;
            // The statement selects all columns, so the position of TEXT1 is looked up once per
            // page, before the rows are read.
            const int text = columnOf(page, "TEXT1");
            while (sqlite3_step(page) == SQLITE_ROW)
                rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(page, text)));
            sqlite3_finalize(page);
            // Lines of one item are joined by a comma and a line break, the items below by an
            // empty line.
            parts << rows.join(QStringLiteral(",\r\n"));
        }
        const QString text = QStringLiteral("Графа \"Дополнительные данные\"\r\n\r\n") +
                             parts.join(QStringLiteral("\r\n\r\n"));
        return text.size();
    }

private:
    // Binds the declaration number as ?1, so the SQL passed in must use ?1 for it and callers bind
    // from 2 on. The caller owns the statement and has to finalize it.
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        sqlite3_bind_text(stmt, 1, s_dtsListNd, -1, SQLITE_STATIC);
        return stmt;
    }
    // Compares names exactly, including case. The result 0 means either the first column or no
    // match.
    static int columnOf(sqlite3_stmt *stmt, const char *name)
    {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            if (qstrcmp(sqlite3_column_name(stmt, c), name) == 0)
                return c;
        return 0;
    }

    // The number of items inserted, which the runs use as the expected count.
    int m_goods;
    // A second connection to the workplace's data file, opened last in the constructor and owned
    // here.
    sqlite3 *m_db = nullptr;
};

// Returns the fixture for this size and builds it on the first request; repeated calls by the
// benchmark library for the same size reuse it. Asking for 999 after 333 destroys the 333
// workplace first.
TDtsListBench &dtsListBench(int goods)
{
    static std::map<int, std::unique_ptr<TDtsListBench>> s_benches;
    std::unique_ptr<TDtsListBench> &bench = s_benches[goods];
    if (!bench) {
        // clear() also destroys the entry that `bench` refers to, so from here on the map is
        // indexed again instead of using the reference.
        s_benches.clear(); // one workplace at a time
        s_benches[goods] = std::make_unique<TDtsListBench>(goods);
        BenchEndAtExit([] { s_benches.clear(); });
        BenchSettleSettings();
    }
    return *s_benches[goods];
}

// R is a parameter because the totals return a double and the reverse side a text length.
template <typename R> void DtsListRuns(benchmark::State &state, R (TDtsListBench::*run)())
{
    TBenchMessages messages;
    // Fetched before the loop, so building the workplace is not part of the measured time.
    TDtsListBench &b = dtsListBench(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize((b.*run)());
}

void BM_DtsGoodsListTotals(benchmark::State &state)
{
    DtsListRuns(state, &TDtsListBench::runTotals);
}
void BM_DtsGoodsListTotalsPlain(benchmark::State &state)
{
    DtsListRuns(state, &TDtsListBench::runTotalsPlain);
}
void BM_DtsReverseSide(benchmark::State &state)
{
    DtsListRuns(state, &TDtsListBench::runReverseSide);
}
void BM_DtsReverseSidePlain(benchmark::State &state)
{
    DtsListRuns(state, &TDtsListBench::runReverseSidePlain);
}

// each pair over one workplace before the next size's
BENCHMARK(BM_DtsGoodsListTotals)->Arg(333)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtsGoodsListTotalsPlain)->Arg(333)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtsReverseSide)->Arg(333)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtsReverseSidePlain)->Arg(333)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtsGoodsListTotals)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtsGoodsListTotalsPlain)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtsReverseSide)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DtsReverseSidePlain)->Arg(999)->Unit(benchmark::kMillisecond);
// The names must equal the registered function name plus its argument, or the pair has nothing to
// compare.
const TRatioPair s_dtsListTotalsRatio("DTS goods list totals of 999 goods items (Sqlite)",
                                      "BM_DtsGoodsListTotals/999", "BM_DtsGoodsListTotalsPlain/999");
const TRatioPair s_dtsReverseRatio("DTS reverse side of 999 goods items, five lines each (Sqlite)",
                                   "BM_DtsReverseSide/999", "BM_DtsReverseSidePlain/999");

} // namespace
