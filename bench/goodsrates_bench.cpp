// SPDX-License-Identifier: GPL-3.0-or-later
// The replacement of every goods item's rates by the base rates and the
// analysis of the declared rates: 999 goods items over 100 distinct codes,
// all signs, beside the raw bound queries of the same code rows on the SQLite
// file and the plain writes or reads of the same fields of the same rows.
#include "bench/ratios.h"
#include "bench/tnvedbench.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/nomenclature/goodsrates.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// Times ReplaceRatesOfAllGoods and TGoodsRatesAnalysis on a generated goods table and pairs each
// with a hand-written SQLite loop doing comparable work. Each benchmark function makes its own
// TGoodsRatesBench, which reads the codes, and GoodsRatesTable spreads these codes over the items.
// The replacing benchmarks build a new table for every pass with the timer paused, because a pass
// changes it; the analysing ones build it once and only read it. GoodsRatesFields gives the table
// and the raw loops the same column list, so both sides touch the same fields.
constexpr int s_goodsRatesItems = 999;
// Both the limit of the code query and the exact number the replacing benchmark insists on.
constexpr int s_goodsRatesCodes = 100;
constexpr int s_goodsRatesVersion = 2022;

// Returns codes of exactly ten characters in code order, so runs on the same file work on the same
// rows. Fewer matches give a shorter list, no match an empty one.
std::vector<std::string> GoodsRatesCodes(sqlite3 *db)
{
    std::vector<std::string> codes;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(
        db, "select CODE from TNVED where VERSION = ?1 and length(CODE) = 10 order by CODE limit ?2", -1, &s,
        nullptr);
    sqlite3_bind_int(s, 1, s_goodsRatesVersion);
    sqlite3_bind_int(s, 2, s_goodsRatesCodes);
    // The text belongs to the statement and lasts only until the next step, so each code is copied
    // into the vector at once. It is not null, since the length condition drops null codes.
    while (sqlite3_step(s) == SQLITE_ROW)
        codes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return codes;
}

// The replaced fields of every sign but the other-country one.
QStringList GoodsRatesFields()
{
    // The position in this list later pairs a value of the code row with a field of the goods row,
    // so the order has to stay the same within a pass.
    QStringList all;
    for (int sign = 0; sign < 36; ++sign)
        if (sign != 30)
            all += GoodsRatesReplaceFields(sign);
    return all;
}

// Needs at least one code, as the item index is taken modulo the number of codes. The rate fields
// are defined but get no value here.
std::unique_ptr<TDataSet> GoodsRatesTable(const std::vector<std::string> &codes)
{
    auto t = std::make_unique<TDataSet>();
    t->FieldDefs().Add(QStringLiteral("G32"), ftInteger);
    t->FieldDefs().Add(QStringLiteral("G33"), ftString, 10);
    t->FieldDefs().Add(QStringLiteral("G34"), ftString, 3);
    for (const QString &f : GoodsRatesFields())
        t->FieldDefs().Add(f, ftString, 40);
    t->CreateDataSet();
    for (int i = 0; i < s_goodsRatesItems; ++i) {
        t->Append();
        t->FieldByName(QStringLiteral("G32"))->SetAsInteger(i + 1);
        // With 100 codes, items 1, 101 and 201 share the first code. The first 99 codes come ten
        // times each and the last one nine times, and neighbouring items have different codes.
        t->FieldByName(QStringLiteral("G33"))->SetAsString(QString::fromStdString(codes[i % codes.size()]));
        t->FieldByName(QStringLiteral("G34"))->SetAsString(QStringLiteral("999"));
        t->Post();
    }
    return t;
}

class TGoodsRatesBench : public TTnvedServerBench
{
public:
    TGoodsRatesBench()
    {
        // Open comes before raw, and the handle from raw is closed by whoever asked for it, here
        // as soon as the codes are read.
        Open();
        sqlite3 *db = raw();
        codes = GoodsRatesCodes(db);
        sqlite3_close(db);
    }
    std::vector<std::string> codes;
};

void BM_GoodsRatesReplaceAll999(benchmark::State &state)
{
    TGoodsRatesBench b;
    // A shorter list would measure less work than the ratio stands for, and an empty one would
    // break the modulo in GoodsRatesTable.
    if (int(b.codes.size()) != s_goodsRatesCodes) {
        state.SkipWithError("too few codes");
        return;
    }
    for (auto _ : state) {
        // A table whose rates are already replaced would give the next pass different work, so
        // each pass gets a fresh one outside the measured time.
        state.PauseTiming();
        std::unique_ptr<TDataSet> goods = GoodsRatesTable(b.codes);
        state.ResumeTiming();
        ReplaceRatesOfAllGoods(s_goodsRatesVersion, goods.get());
        benchmark::DoNotOptimize(goods->RecordCount());
    }
}

// Reads each of the distinct codes once and keeps its values in a map, so 999 items cost 100
// queries. Preparing the statement counts as measured time.
void BM_GoodsRatesReplaceAllRaw999(benchmark::State &state)
{
    TGoodsRatesBench b;
    sqlite3 *db = b.raw();
    const QStringList fields = GoodsRatesFields();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TDataSet> goods = GoodsRatesTable(b.codes);
        state.ResumeTiming();
        // the code rows by bound queries, then the same fields written into every row
        std::map<QString, std::vector<QString>> rows;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "select * from TNVED where VERSION = ?1 and CODE = ?2", -1, &s, nullptr);
        for (const std::string &code : b.codes) {
            sqlite3_bind_int(s, 1, s_goodsRatesVersion);
            sqlite3_bind_text(s, 2, code.c_str(), -1, SQLITE_TRANSIENT);
            // One slot for each field of the list. It stays empty when the code has no row, the
            // column is null or the table has no such column.
            std::vector<QString> values(fields.size());
            if (sqlite3_step(s) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s); ++c) {
                    // Column names are put in upper case to match the field names. A column
                    // outside the list gives -1 and is passed over.
                    const int at = fields.indexOf(QString::fromUtf8(sqlite3_column_name(s, c)).toUpper());
                    if (at >= 0 && sqlite3_column_type(s, c) != SQLITE_NULL)
                        values[at] =
                            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
                }
            rows[QString::fromStdString(code)] = std::move(values);
            // A statement that has returned a row must be reset before new values can be bound to
            // it.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        // The fields are looked up by name once and not for every row; targets[i] belongs to
        // values[i].
        std::vector<TField *> targets;
        for (const QString &f : fields)
            targets.push_back(goods->FieldByName(f));
        TField *g33 = goods->FieldByName(QStringLiteral("G33"));
        for (goods->First(); !goods->Eof(); goods->Next()) {
            // Each G33 came from the same code list, so its entry exists. For an unknown code the
            // map would insert an empty vector and the indexing below would run past its end.
            const std::vector<QString> &values = rows[g33->AsString()];
            goods->Edit();
            for (std::size_t i = 0; i < targets.size(); ++i)
                if (targets[i]->AsString() != values[i])
                    targets[i]->SetAsString(values[i]);
            goods->Post();
        }
        benchmark::DoNotOptimize(goods->RecordCount());
    }
    sqlite3_close(db);
}

// The import declaration's signs checked.
const QList<int> s_goodsRatesSigns{1, 2, 3, 22, 19, 7, 5, 30, 28, 33};

// Each pass makes a new analysis and new marks, so nothing read earlier shortens it. ReadCodes
// gets the codes of all rows, repeats included, before the first CompareRow. The highest result is
// kept so that the comparison cannot be optimised away.
void BM_GoodsRatesAnalyse999(benchmark::State &state)
{
    TGoodsRatesBench b;
    std::unique_ptr<TDataSet> goods = GoodsRatesTable(b.codes);
    BenchSettleSettings();
    int worst = 0;
    for (auto _ : state) {
        TGoodsRatesAnalysis analysis(s_goodsRatesVersion, s_goodsRatesSigns);
        QHash<int, TGoodsRateMark> marks;
        QStringList codes;
        for (goods->First(); !goods->Eof(); goods->Next())
            codes << goods->FieldByName(QStringLiteral("G33"))->AsString();
        analysis.ReadCodes(codes);
        for (goods->First(); !goods->Eof(); goods->Next())
            worst = std::max(worst, analysis.CompareRow(goods.get(), marks));
    }
    benchmark::DoNotOptimize(worst);
}

void BM_GoodsRatesAnalyseRaw999(benchmark::State &state)
{
    TGoodsRatesBench b;
    sqlite3 *db = b.raw();
    std::unique_ptr<TDataSet> goods = GoodsRatesTable(b.codes);
    const QStringList fields = GoodsRatesFields();
    std::size_t read = 0;
    for (auto _ : state) {
        // the same rows as the analysis reads: the codes' rows and their
        // other-country rows by one bound statement each, the version's
        // alternative rates by one; then every row's rate fields read
        std::string in;
        // Parameter 1 is the version, so the codes start at 2: the list reads ?2,?3 and so on, up
        // to ?101 for 100 codes. The bindings below use the same shift.
        for (std::size_t i = 0; i < b.codes.size(); ++i)
            in += (i ? ",?" : "?") + std::to_string(i + 2);
        sqlite3_stmt *row = nullptr, *cc = nullptr, *alt = nullptr;
        sqlite3_prepare_v2(db, ("select * from TNVED where VERSION = ?1 and CODE in (" + in + ")").c_str(),
                           -1, &row, nullptr);
        sqlite3_prepare_v2(
            db, ("select * from TNVEDCC where VERSION = ?1 and PRZ = 30 and CODE in (" + in + ")").c_str(),
            -1, &cc, nullptr);
        sqlite3_prepare_v2(
            db,
            "select * from Tnvedall where priznak not in (15, 24, 25, 26, 14, 27) and prim is not "
            "null and prim <> 0 and VERSION = ?1",
            -1, &alt, nullptr);
        for (sqlite3_stmt *s : {row, cc, alt}) {
            sqlite3_bind_int(s, 1, s_goodsRatesVersion);
            // The third statement has only the version parameter, so no codes are bound to it.
            if (s != alt)
                for (std::size_t i = 0; i < b.codes.size(); ++i)
                    sqlite3_bind_text(s, int(i) + 2, b.codes[i].c_str(), -1, SQLITE_TRANSIENT);
            // Asking for the byte length makes SQLite fetch each column and turn numbers into
            // text; the sum keeps the reads from being dropped.
            while (sqlite3_step(s) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s); ++c)
                    read += std::size_t(sqlite3_column_bytes(s, c));
            sqlite3_finalize(s);
        }
        std::vector<TField *> targets;
        for (const QString &f : fields)
            targets.push_back(goods->FieldByName(f));
        for (goods->First(); !goods->Eof(); goods->Next())
            for (TField *t : targets)
                read += std::size_t(t->AsString().size());
    }
    benchmark::DoNotOptimize(read);
    sqlite3_close(db);
}

BENCHMARK(BM_GoodsRatesAnalyse999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodsRatesAnalyseRaw999)->Unit(benchmark::kMillisecond);
// The pair finds its benchmarks by name. These have no argument or fixed iteration count, so the
// names are the bare function names.
const TRatioPair s_goodsRatesAnalyseRatio("goods rates analysed (goal 3)", "BM_GoodsRatesAnalyse999",
                                          "BM_GoodsRatesAnalyseRaw999");

BENCHMARK(BM_GoodsRatesReplaceAll999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodsRatesReplaceAllRaw999)->Unit(benchmark::kMillisecond);
const TRatioPair s_goodsRatesRatio("goods rates replaced by the base rates (goal 3)",
                                   "BM_GoodsRatesReplaceAll999", "BM_GoodsRatesReplaceAllRaw999");

} // namespace
