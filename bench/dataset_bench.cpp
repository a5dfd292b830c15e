// SPDX-License-Identifier: GPL-3.0-or-later
// The dataset engine against a plain std::vector of structs with std::sort and
// std::lower_bound doing the same work: append 100 000 records of five
// fields, order them on two fields, locate 10 000 keys, walk a range.
#include "bench/ratios.h"
#include "platform/db/dataset.h"

#include <QtCore/QDate>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int s_rows = 100000;
constexpr int s_lookups = 10000;
constexpr int s_groups = 1000;

struct TBenchRow
{
    int grp;
    QString code;
    qint64 qty;
    double price;
    QDate day;
};

// The values of record i, the same for both sides.
int benchGroup(int i)
{
    // 7919 and 1000 have no common factor, so any 1000 records in a row hit each group once, and
    // 100 000 records put exactly 100 in each. Records 1 and 2 go to groups 919 and 838. The
    // product fits an int up to i = 271 181, which limits how far s_rows can grow.
    return (i * 7919) % s_groups;
}
QString benchCode(int i)
{
    // Padding to six digits makes the text order follow the number: 42 becomes C000042. The codes
    // are distinct, and their seven characters fit the field's width of 10.
    return QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0'));
}

std::unique_ptr<TDataSet> makeBenchDataSet()
{
    auto ds = std::make_unique<TDataSet>();
    // The fields are defined before CreateDataSet(), which opens the set with them.
    ds->FieldDefs().Add(QStringLiteral("GRP"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("CODE"), ftString, 10);
    ds->FieldDefs().Add(QStringLiteral("QTY"), ftLargeint);
    ds->FieldDefs().Add(QStringLiteral("PRICE"), ftFloat);
    ds->FieldDefs().Add(QStringLiteral("DAY"), ftDate);
    ds->CreateDataSet();
    return ds;
}

void fillOurs(TDataSet &ds)
{
    // The fields are looked up by name once, and each object then serves whichever record is
    // current. The loop does not pay for 500 000 name searches.
    TField *grp = ds.FieldByName(QStringLiteral("GRP"));
    TField *code = ds.FieldByName(QStringLiteral("CODE"));
    TField *qty = ds.FieldByName(QStringLiteral("QTY"));
    TField *price = ds.FieldByName(QStringLiteral("PRICE"));
    TField *day = ds.FieldByName(QStringLiteral("DAY"));
    const TDateTime base = QDateToDateTime(QDate(2020, 1, 1));
    for (int i = 0; i < s_rows; ++i) {
        ds.Append();
        grp->SetAsInteger(benchGroup(i));
        code->SetAsString(benchCode(i));
        qty->SetAsLargeInt(i * 3);
        price->SetAsFloat(i * 0.25);
        // The day is a number of days here, so adding i % 365 gives the same date as addDays() in
        // the baseline.
        day->SetAsDateTime(base + i % 365);
        ds.Post();
    }
}

void fillBaseline(std::vector<TBenchRow> &rows)
{
    const QDate base(2020, 1, 1);
    // No space is reserved, so the time includes the vector's regrowth.
    for (int i = 0; i < s_rows; ++i)
        rows.push_back({benchGroup(i), benchCode(i), qint64(i) * 3, i * 0.25, base.addDays(i % 365)});
}

bool baselineLess(const TBenchRow &a, const TBenchRow &b)
{
    // This is the order that the index on GRP;CODE asks for. As codes do not repeat, two different
    // records do not compare equal, and the unstable std::sort still has a single result.
    return a.grp != b.grp ? a.grp < b.grp : a.code < b.code;
}

std::vector<int> lookupKeys()
{
    // The fixed seed gives both sides the same keys. A key may come up twice, but each lies
    // between 0 and s_rows - 1, so every search has a record to find.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, s_rows - 1);
    std::vector<int> keys(s_lookups);
    for (int &k : keys)
        k = pick(rng);
    return keys;
}

// --- append ------------------------------------------------------------

void BM_DataSetAppendOurs(benchmark::State &state)
{
    std::size_t bytes = 0;
    // The data set is made and freed inside the loop, so both are part of the measured time, as
    // they are for the vector.
    for (auto _ : state) {
        auto ds = makeBenchDataSet();
        fillOurs(*ds);
        bytes = ds->MemoryUsed();
        benchmark::DoNotOptimize(ds.get());
    }
    state.counters["bytes_per_row"] = double(bytes) / s_rows;
}

void BM_DataSetAppendBaseline(benchmark::State &state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<TBenchRow> rows;
        fillBaseline(rows);
        // The count takes the vector's whole capacity, then adds for each string two bytes per
        // character, a terminator and 16 bytes more. A string with capacity 7 adds (7 + 1) * 2 +
        // 16 = 32 bytes.
        bytes = rows.capacity() * sizeof(TBenchRow);
        for (const TBenchRow &r : rows)
            bytes += std::size_t(r.code.capacity() + 1) * 2 + 16;
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["bytes_per_row"] = double(bytes) / s_rows;
}

// --- order on two fields -----------------------------------------------

void BM_DataSetIndexOurs(benchmark::State &state)
{
    auto source = makeBenchDataSet();
    fillOurs(*source);
    // The packed records are made once, and each iteration loads them into a fresh data set. A set
    // that already had its index would leave nothing to sort.
    const QVariant data = source->Data();
    std::unique_ptr<TDataSet> ds;
    for (auto _ : state) {
        state.PauseTiming(); // loading and freeing the records is not the work measured
        // The assignment also frees the set of the previous iteration, which is why it stands
        // inside the pause.
        ds = std::make_unique<TDataSet>();
        ds->SetData(data);
        state.ResumeTiming();
        ds->SetIndexFieldNames(QStringLiteral("GRP;CODE"));
        benchmark::DoNotOptimize(ds->RecordCount());
    }
}

void BM_DataSetIndexBaseline(benchmark::State &state)
{
    std::vector<TBenchRow> rows;
    fillBaseline(rows);
    for (auto _ : state) {
        // The positions are sorted and the rows stay where they are, so each iteration starts from
        // the same unsorted data.
        std::vector<int> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return baselineLess(rows[a], rows[b]); });
        benchmark::DoNotOptimize(order.data());
    }
}

// --- locate 10 000 keys ------------------------------------------------

void BM_DataSetLocateOurs(benchmark::State &state)
{
    auto ds = makeBenchDataSet();
    fillOurs(*ds);
    // The index covers the same two fields, in the same order, that Locate() is asked for below.
    ds->SetIndexFieldNames(QStringLiteral("GRP;CODE"));
    const std::vector<int> keys = lookupKeys();
    const QString fields = QStringLiteral("GRP;CODE");
    std::vector<QVariant> values;
    // The key values are built ahead, so the loop measures the search and not the making of
    // strings and lists.
    for (int k : keys)
        values.push_back(QVariantList{benchGroup(k), benchCode(k)});
    TField *qty = ds->FieldByName(QStringLiteral("QTY"));
    for (auto _ : state) {
        qint64 sum = 0;
        for (const QVariant &v : values)
            if (ds->Locate(fields, v))
                sum += qty->AsLargeInt();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_DataSetLocateBaseline(benchmark::State &state)
{
    std::vector<TBenchRow> rows;
    fillBaseline(rows);
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return baselineLess(rows[a], rows[b]); });
    const std::vector<int> keys = lookupKeys();
    std::vector<TBenchRow> probes;
    for (int k : keys)
        probes.push_back({benchGroup(k), benchCode(k), 0, 0, QDate()});
    // The probes carry a group and a code; the other fields are zero because baselineLess() does
    // not look at them.
    for (auto _ : state) {
        qint64 sum = 0;
        for (const TBenchRow &p : probes) {
            auto it = std::lower_bound(order.begin(), order.end(), p, [&](int a, const TBenchRow &key) {
                return baselineLess(rows[a], key);
            });
            // lower_bound() gives the first record not less than the key, which may be a different
            // one or the end, so a hit has to be confirmed.
            if (it != order.end() && rows[*it].grp == p.grp && rows[*it].code == p.code)
                sum += rows[*it].qty;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// --- walk a range (groups 100..199, about a tenth) ---------------------

void BM_DataSetRangeOurs(benchmark::State &state)
{
    auto ds = makeBenchDataSet();
    fillOurs(*ds);
    ds->SetIndexFieldNames(QStringLiteral("GRP;CODE"));
    TField *grp = ds->FieldByName(QStringLiteral("GRP"));
    TField *code = ds->FieldByName(QStringLiteral("CODE"));
    TField *qty = ds->FieldByName(QStringLiteral("QTY"));
    TField *price = ds->FieldByName(QStringLiteral("PRICE"));
    TField *day = ds->FieldByName(QStringLiteral("DAY"));
    for (auto _ : state) {
        // The bounds name the first index field alone, and both ends belong to the range. Groups
        // 100 to 199 hold 100 records each, so 10 000 are walked.
        ds->SetRange({100}, {199});
        double sum = 0;
        for (ds->First(); !ds->Eof(); ds->Next())
            sum += grp->AsInteger() + code->AsString().size() + qty->AsLargeInt() + price->AsFloat() +
                   day->AsDateTime();
        // Taking the range off makes the next iteration set it again from the full set.
        ds->CancelRange();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_DataSetRangeBaseline(benchmark::State &state)
{
    std::vector<TBenchRow> rows;
    fillBaseline(rows);
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return baselineLess(rows[a], rows[b]); });
    // Day zero of TDateTime. Counting from it makes the baseline add the same number as
    // AsDateTime(): 1 January 2020 is 43831 on both sides.
    const QDate epoch(1899, 12, 30);
    for (auto _ : state) {
        // Both searches are binary and rely on the order starting with the group. The second
        // begins at lo, and its <= 199 keeps group 199 in, as the data set's range does.
        auto lo = std::partition_point(order.begin(), order.end(), [&](int a) { return rows[a].grp < 100; });
        auto hi = std::partition_point(lo, order.end(), [&](int a) { return rows[a].grp <= 199; });
        double sum = 0;
        for (auto it = lo; it != hi; ++it) {
            const TBenchRow &r = rows[*it];
            const QString code = r.code; // a value copy, as a field read gives one
            sum += r.grp + code.size() + r.qty + r.price + double(epoch.daysTo(r.day));
        }
        benchmark::DoNotOptimize(sum);
    }
}

// --- order on a text field ----------------------------------------------

// 100 000 declaration numbers in a random arrival order: they share their
// start and differ in the date and the running number, as a list's do.
void BM_DataSetTextIndexOurs(benchmark::State &state)
{
    // Argument 0 orders by the plain field, argument 1 through an index that ignores case.
    const bool caseInsensitive = state.range(0) != 0;
    auto source = std::make_unique<TDataSet>();
    source->FieldDefs().Add(QStringLiteral("ND"), ftString, 25);
    source->CreateDataSet();
    std::mt19937 rng(7);
    std::vector<int> numbers(s_rows);
    std::iota(numbers.begin(), numbers.end(), 1);
    std::shuffle(numbers.begin(), numbers.end(), rng);
    TField *nd = source->FieldByName(QStringLiteral("ND"));
    for (int n : numbers) {
        source->Append();
        // For n = 400 the day is 35 after 1 January, which gives 10702030/050224/0000400. That is
        // 23 characters of the field's 25. The running number differs for each record, so no two
        // texts are equal.
        nd->SetAsString(QStringLiteral("10702030/%1/%2")
                            .arg(QDate(2024, 1, 1).addDays(n % 365).toString(QStringLiteral("ddMMyy")))
                            .arg(n, 7, 10, QLatin1Char('0')));
        source->Post();
    }
    const QVariant data = source->Data();
    std::unique_ptr<TDataSet> ds;
    for (auto _ : state) {
        state.PauseTiming();
        ds = std::make_unique<TDataSet>();
        ds->SetData(data);
        state.ResumeTiming();
        if (caseInsensitive) {
            // Ignoring case is an option of a named index, so one is added and then made current
            // by its name.
            ds->AddIndex(QStringLiteral("ci"), QStringLiteral("ND"), ixCaseInsensitive);
            ds->SetIndexName(QStringLiteral("ci"));
        } else {
            ds->SetIndexFieldNames(QStringLiteral("ND"));
        }
        benchmark::DoNotOptimize(ds->RecordCount());
    }
}

BENCHMARK(BM_DataSetAppendOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetAppendBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetIndexOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetIndexBaseline)->Unit(benchmark::kMillisecond);
// The two arguments make two runs. They have no plain counterpart and so no ratio pair below.
BENCHMARK(BM_DataSetTextIndexOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetLocateOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetLocateBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataSetRangeOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataSetRangeBaseline)->Unit(benchmark::kMicrosecond);

const TRatioPair s_appendRatio("dataset append 100 000 records", "BM_DataSetAppendOurs",
                               "BM_DataSetAppendBaseline");
const TRatioPair s_indexRatio("dataset order on two fields", "BM_DataSetIndexOurs",
                              "BM_DataSetIndexBaseline");
const TRatioPair s_locateRatio("dataset locate 10 000 keys", "BM_DataSetLocateOurs",
                               "BM_DataSetLocateBaseline");
const TRatioPair s_rangeRatio("dataset walk a range", "BM_DataSetRangeOurs", "BM_DataSetRangeBaseline");

} // namespace
