// SPDX-License-Identifier: GPL-3.0-or-later
// The road waybills filled from the declaration: the goods-transport waybill
// of a declaration of 999 goods items (and of 333, to see the cost grow), and
// the 2011-form waybill's weights and places over ten declarations of 100
// items, beside the plain SELECTs of the same sums and rows on a database of
// the same tables.
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "documents/transport/transportfills.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

const QString s_ttnBig = QStringLiteral("10702030/020625/0200093");
const QString s_ttnThird = QStringLiteral("10702030/020625/0200094");

// Pads i with zeros to five digits: 7 gives 10702030/020625/0300007. The 03 keeps these numbers
// apart from the two above, which have 02 in that place.
QString TtnBenchOther(int i)
{
    return QStringLiteral("10702030/020625/03%1").arg(i, 5, 10, QLatin1Char('0'));
}

// Values depend on g32 alone, so both databases get equal rows. Item 100 gets G35 = 10.5 + 3 =
// 13.5, G42 = 200.25 and G311 = "0". G35 repeats every 97 items, so large declarations have
// several items of the same top weight.
QVariantMap TtnBenchItem(int g32)
{
    return {{QStringLiteral("G35"), 10.5 + g32 % 97},
            {QStringLiteral("G42"), 100.25 + g32},
            {QStringLiteral("G311"), QString::number(g32 % 5)},
            {QStringLiteral("G312"), QStringLiteral("ТОВАР %1").arg(g32)}};
}

// Holds the same generated declarations twice, in the workplace's database and in a plain one, so
// that filling a waybill can be set against bare SELECTs. The five benchmarks share one instance,
// and the waybill records stay in edit state between runs, so later runs time the filling and not
// the making of a record.
class TTtnBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    TBenchMessages m_messages;

public:
    TTtnBench()
    {
        dm = m_wp.dm.get();
        QString root;
        BenchStartScripts(m_wp.path(QStringLiteral("program")), root);
        // the XML parts' texts as the scripts give them, empty here
        RunScriptTextOrThrow(QStringLiteral("x = types.ModuleType('gtd.xmlmap')\n"
                                            "e = types.ModuleType('gtd.xmlmap.editgtd')\n"
                                            "e.text_xml_part = lambda *a: ''\n"
                                            "x.editgtd = e\n"
                                            "sys.modules['gtd.xmlmap'] = x\n"
                                            "sys.modules['gtd.xmlmap.editgtd'] = e\n"));
        raw = BenchPlainDeclarationDb(m_wp);
        // One transaction spans all 10 * 100 + 333 + 999 = 2332 inserts; without it each would be
        // committed by itself and the setup would be far slower.
        raw->Begin();
        const auto make = [this](const QString &nd, int goods) {
            // Takes the same TtnBenchItem as the inserts below, which keeps the two databases'
            // sums equal.
            m_wp.MakeDeclaration(nd, {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G05"), goods}}, goods,
                                 &TtnBenchItem);
            for (int g = 1; g <= goods; ++g) {
                const QVariantMap item = TtnBenchItem(g);
                raw->Execute(
                    QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G35\", \"G42\", \"G311\", "
                                   "\"G312\") VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
                    {nd, g, item.value(QStringLiteral("G35")), item.value(QStringLiteral("G42")),
                     item.value(QStringLiteral("G311")), item.value(QStringLiteral("G312"))});
            }
        };
        for (int i = 1; i <= 10; ++i)
            make(TtnBenchOther(i), 100);
        make(s_ttnThird, 333);
        make(s_ttnBig, 999);
        raw->Commit();
        if (!dd->TTN->Active())
            dd->TTN->Open();
        if (!dd->TTN_272->Active())
            dd->TTN_272->Open();
    }
    // Lets the plain connection go while the workplace is still whole.
    ~TTtnBench() { raw.reset(); }

    // One waybill record being made, filled again each run.
    void runOurs(const QString &nd)
    {
        // Locating the declaration and appending a record happen only when nd differs from the
        // last call. Twenty runs on one declaration pay for this once, in the first.
        if (m_current != nd) {
            // A record still being edited belongs to the previous declaration, so it is dropped
            // before the move to another.
            if (IsEditState(dd->TTN->State()))
                dd->TTN->Cancel();
            if (!dm->LocateDecl(nd))
                throw std::runtime_error("no declaration");
            dd->TTN->Append();
            // Set only after the append, so a declaration that could not be located is tried
            // afresh on the next call.
            m_current = nd;
        }
        FillTTNFromDecl(dd->TTN);
        // An empty G06 means the fill brought no places, and its time would be meaningless.
        if (dd->TTN->FieldByName(QStringLiteral("G06"))->AsString().isEmpty())
            throw std::runtime_error("no places");
    }

    // The same rows read with plain statements: the totals, the heaviest goods
    // item, its documents and the vehicle.
    void runRaw(const QString &nd)
    {
        double value = 0, weight = 0;
        qint64 places = 0;
        // Zero means not yet chosen, which works because G32 starts at 1.
        int heaviest = 0;
        raw->Query(
            QStringLiteral("SELECT \"G32\", \"G35\", \"G42\", \"G311\" FROM \"Doblist\" WHERE \"ND\" = ?1 "
                           "ORDER BY \"G35\" DESC, \"G32\""),
            {nd}, [&](const QVariantList &row) {
                // The rows come heaviest first, and by G32 among equals, so the first row is the
                // answer. Of 999 items, 96, 193 and others share the top G35 of 106.5, and 96 is
                // taken.
                if (!heaviest)
                    heaviest = row[0].toInt();
                weight += row[1].toDouble();
                value += row[2].toDouble();
                // G311 is stored as text, hence the conversion through a string.
                places += row[3].toString().toLongLong();
            });
        raw->Query(QStringLiteral("SELECT * FROM \"Doblist\" WHERE \"ND\" = ?1 AND \"G32\" = ?2"),
                   {nd, heaviest}, [](const QVariantList &) {});
        raw->Query(
            QStringLiteral("SELECT \"G442\", \"G443\" FROM \"Decl_G44\" WHERE \"ND\" = ?1 AND \"G32\" = ?2"),
            {nd, heaviest}, [](const QVariantList &) {});
        raw->Query(QStringLiteral("SELECT \"NTRANS\" FROM \"Decl_dkd\" WHERE \"ND\" = ?1 AND \"NGR\" = '18'"),
                   {nd}, [](const QVariantList &) {});
        // Adding all three totals into one value keeps the compiler from dropping any of the sums.
        benchmark::DoNotOptimize(value + weight + double(places));
    }

    void runComposeOurs()
    {
        // Only the first run appends; later ones find the record still in edit state and reuse it.
        if (!IsEditState(dd->TTN_272->State()))
            dd->TTN_272->Append();
        // Both fields are emptied so that each run composes from the same start and not on top of
        // the last result.
        for (const char *f : {"G032", "G033"})
            dd->TTN_272->FieldByName(QLatin1String(f))->Clear();
        ComposeTTN2WeightPlaces(dd->TTN_272, m_others);
    }

    void runComposeRaw()
    {
        // One query per declaration, ten per run. The cast turns the text G311 into a number: for
        // 100 items the sums are 5712 for G35 and 20 * (0 + 1 + 2 + 3 + 4) = 200 for G311.
        for (const QString &nd : std::as_const(m_others))
            raw->Query(QStringLiteral("SELECT SUM(\"G35\"), SUM(CAST(\"G311\" AS INTEGER)) FROM \"Doblist\" "
                                      "WHERE \"ND\" = ?1"),
                       {nd}, [](const QVariantList &row) { benchmark::DoNotOptimize(row); });
    }

    Tdm *dm = nullptr; // borrowed from the workplace
    std::unique_ptr<TSqlConnection> raw;

private:
    // Empty until the first runOurs, so that call always makes a record.
    QString m_current;
    // Has to name the same numbers, 1 to 10, as the constructor's loop, or the composing would ask
    // for declarations that were never made.
    QStringList m_others = [] {
        QStringList list;
        for (int i = 1; i <= 10; ++i)
            list << TtnBenchOther(i);
        return list;
    }();
};

void BM_TtnFillThird(benchmark::State &state)
{
    // Fetched before the loop, so building the shared instance, if this is the first use, is not
    // timed.
    TTtnBench &b = *BenchOnce<TTtnBench>();
    for (auto _ : state)
        b.runOurs(s_ttnThird);
}

void BM_TtnFill(benchmark::State &state)
{
    TTtnBench &b = *BenchOnce<TTtnBench>();
    for (auto _ : state)
        b.runOurs(s_ttnBig);
}

void BM_TtnFillRaw(benchmark::State &state)
{
    TTtnBench &b = *BenchOnce<TTtnBench>();
    for (auto _ : state)
        b.runRaw(s_ttnBig);
}

void BM_Ttn2Compose(benchmark::State &state)
{
    TTtnBench &b = *BenchOnce<TTtnBench>();
    for (auto _ : state)
        b.runComposeOurs();
}

void BM_Ttn2ComposeRaw(benchmark::State &state)
{
    TTtnBench &b = *BenchOnce<TTtnBench>();
    for (auto _ : state)
        b.runComposeRaw();
    // From here b refers to a destroyed object, so nothing may use it after this line.
    BenchOnce<TTtnBench>().reset(); // the last step: the user folders come back
}

// Benchmarks run in the order they are registered, so the one that frees the shared instance has
// to stay last. The fixed counts also keep the library from calling a function several times to
// find a suitable count.
BENCHMARK(BM_TtnFillThird)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TtnFill)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TtnFillRaw)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Ttn2Compose)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_Ttn2ComposeRaw)->Unit(benchmark::kMillisecond)->Iterations(50);
const TRatioPair s_ttnRatio("the goods-transport waybill filled from 999 goods items (Sqlite)", "BM_TtnFill",
                            "BM_TtnFillRaw");
// Three times the items: a value near 3 means the fill grows linearly.
const TRatioPair s_ttnLinear("the goods-transport waybill's fill: 999 against 333 goods items", "BM_TtnFill",
                             "BM_TtnFillThird");
const TRatioPair s_ttn2Ratio("the 2011-form waybill's weights and places of ten declarations (Sqlite)",
                             "BM_Ttn2Compose", "BM_Ttn2ComposeRaw");

} // namespace
