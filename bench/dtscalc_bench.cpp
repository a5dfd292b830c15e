// SPDX-License-Identifier: GPL-3.0-or-later
// The customs value declaration's recalculation of every goods item
// (RecalcDeclarationDTS) of a declaration of 999 goods items, each with a box
// in a foreign currency and a currency payment, beside the same rows read,
// converted and written back by plain bound statements on a database of the
// same tables (SQLite); and the same recalculation over 333 goods items, for
// the growth with the number of items.
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "calc/dts/dtscalc.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "declaration/model/declrefdata.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

namespace {

// Rates to the rouble per unit: USD 80, EUR 100.
std::optional<double> DtsBenchRouble(const QString &code)
{
    // Letter and digit codes of a currency are treated alike, since the hooks below may be given
    // either form.
    if (code == u"RUB" || code == u"643")
        return 1.0;
    if (code == u"USD" || code == u"840")
        return 80.0;
    if (code == u"EUR" || code == u"978")
        return 100.0;
    // An unknown code gives no rate at all, which CrossRate passes on as an empty result instead
    // of inventing a number.
    return std::nullopt;
}

// Holds one declaration with a chosen number of goods items in the module's tables, and matching
// rows in a raw database. For its lifetime the global reference data answers from fixed rates. The
// former hooks are copied in the initialiser list, before the body overwrites them, and the
// destructor puts them back while the workplace still exists.
class TDtsCalcBench : public TBenchDmWorkplace
{
public:
    explicit TDtsCalcBench(int goods) : m_goods(goods), m_saved(DeclRefData())
    {
        TDeclRefData &d = DeclRefData();
        // Turns 840 into USD and 978 into EUR; any other code is returned unchanged.
        d.CurrencyLetter = [](const QString &code) {
            return code == u"840" ? QStringLiteral("USD") : code == u"978" ? QStringLiteral("EUR") : code;
        };
        d.SameCurrency = [](const QString &a, const QString &b) {
            return DtsBenchRouble(a) == DtsBenchRouble(b);
        };
        d.CrossRate = [](const QString &from, const QString &to, const QDate &) -> std::optional<double> {
            const auto a = DtsBenchRouble(from), b = DtsBenchRouble(to);
            if (!a || !b)
                return std::nullopt;
            // Both rates are roubles per unit, so their quotient converts from the first currency
            // to the second: USD to RUB is 80 / 1 = 80, EUR to USD is 100 / 80 = 1.25. The date
            // plays no part.
            return *a / *b;
        };
        nd = QStringLiteral("10702020/100125/0000001");
        // The declaration and its goods items must exist before fillOurs, which adds only the
        // value sheets and payments under the same number.
        MakeDeclaration(nd,
                        {{QStringLiteral("G542"), QDate(2026, 1, 15)},
                         {QStringLiteral("G221"), QStringLiteral("USD")},
                         {QStringLiteral("TYP_DCL"), 1}},
                        goods, [](int) { return QVariantMap{}; });
        fillOurs();
        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        fillRaw();
    }
    ~TDtsCalcBench() { DeclRefData() = m_saved; }

    void fillOurs()
    {
        // The change lock covers all three fills and is released once, after the last batch has
        // ended. Each push needs its pop, so an early return between them would leave the lock
        // held.
        dm->PushChangeLock(true);
        const auto rows = [this](TcdsTable *t, int count, const std::function<void(int)> &fill) {
            // A table that is already open is used as it is.
            if (!t->Active())
                t->Open();
            t->BeginBatchPost();
            for (int g = 1; g <= count; ++g) {
                t->Append();
                t->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
                fill(g);
                t->Post();
            }
            t->EndBatchPost();
        };
        rows(dm->dts, 1, [this](int) {
            field(dm->dts, "Form")->SetAsString(QStringLiteral("1"));
            field(dm->dts, "Method")->SetAsString(QStringLiteral("1"));
        });
        // Every item gets a price of 100 + g in USD and a further box of 10 EUR, so both
        // conversions occur in every record. Item 1 starts with 101 USD.
        rows(dm->dts_dob, m_goods, [this](int g) {
            field(dm->dts_dob, "D32")->SetAsInteger(g);
            field(dm->dts_dob, "D111")->SetAsFloat(100 + g);
            field(dm->dts_dob, "D113KV")->SetAsString(QStringLiteral("USD"));
            field(dm->dts_dob, "D15S")->SetAsFloat(10);
            field(dm->dts_dob, "D15KV")->SetAsString(QStringLiteral("EUR"));
        });
        // One payment of 5 USD per goods item, tied to it by G32.
        rows(dm->DTSGDets, m_goods, [this](int g) {
            field(dm->DTSGDets, "G32")->SetAsInteger(g);
            field(dm->DTSGDets, "NPOZ")->SetAsString(QStringLiteral("17"));
            field(dm->DTSGDets, "VALKOD")->SetAsString(QStringLiteral("USD"));
            field(dm->DTSGDets, "VALSUM")->SetAsFloat(5);
        });
        dm->PopChangeLock();
        dm->Doblist->First();
    }
    // Writes the figures of fillOurs again. There is no main sheet row, as recalcRaw neither reads
    // nor writes one.
    void fillRaw()
    {
        raw->Begin();
        for (int g = 1; g <= m_goods; ++g) {
            raw->Execute(
                QStringLiteral("INSERT INTO \"Dts_dob\" (\"ND\", \"D32\", \"D111\", \"D113KV\", \"D15S\", "
                               "\"D15KV\") VALUES (?, ?, ?, 'USD', 10, 'EUR')"),
                {nd, g, 100 + g});
            raw->Execute(QStringLiteral("INSERT INTO \"DTSGDets\" (\"ND\", \"G32\", \"NPOZ\", \"VALKOD\", "
                                        "\"VALSUM\") VALUES (?, ?, '17', 'USD', 5)"),
                         {nd, g});
            raw->Execute(QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\") VALUES (?, ?)"), {nd, g});
        }
        raw->Commit();
    }

    bool recalcOurs() { return RecalcDeclarationDTS(nd); }

    // The same work by plain statements: every record and payment read, the
    // boxes converted and summed, the DTS record, the payment, section Г and
    // the goods item written back.
    int recalcRaw()
    {
        raw->Begin();
        // The rows of the last run go first. Each run inserts two per goods item, 1998 for 999
        // items, and they would pile up over the iterations.
        raw->Execute(QStringLiteral("DELETE FROM \"Dts_GG\" WHERE \"ND\" = ?"), {nd});
        // Payments are converted to roubles and summed per goods number in one pass, so the loop
        // below needs no query per item. Several payments of one item would add up; here each item
        // has one, 5 * 80 = 400.
        QHash<int, double> payments;
        raw->Query(
            QStringLiteral("SELECT \"G32\", \"VALSUM\" FROM \"DTSGDets\" WHERE \"ND\" = ?"), {nd},
            [&payments](const QVariantList &row) { payments[row[0].toInt()] += row[1].toDouble() * 80; });
        QList<QVariantList> records;
        // All records are read into memory before the first update, so the table is not changed
        // while it is being read.
        raw->Query(QStringLiteral("SELECT \"D32\", \"D111\", \"D15S\" FROM \"Dts_dob\" WHERE \"ND\" = ?"),
                   {nd}, [&records](const QVariantList &row) { records.append(row); });
        int written = 0;
        for (const QVariantList &r : std::as_const(records)) {
            const int g = r[0].toInt();
            // For goods item 1 the base is 101 * 80 = 8080, d15 is 10 * 100 = 1000 and d17 is 400,
            // which makes a value of 9480 roubles.
            const double base = r[1].toDouble() * 80;
            const double d15 = r[2].toDouble() * 100;
            const double d17 = payments.value(g);
            const double value = base + d15 + d17;
            raw->Execute(
                QStringLiteral("UPDATE \"DTSGDets\" SET \"VALKURS\" = 80 WHERE \"ND\" = ? AND \"G32\" = ?"),
                {nd, g});
            // Two rows per item: the payment under 17 and the EUR box under 15, each with its
            // amount in its own currency and the rate used.
            raw->Execute(
                QStringLiteral("INSERT INTO \"Dts_GG\" (\"ND\", \"G32\", \"NPOZ\", \"VALKOD\", \"VALSUM\", "
                               "\"VALKURS\") VALUES (?, ?, '17', 'USD', 5, 80)"),
                {nd, g});
            raw->Execute(
                QStringLiteral("INSERT INTO \"Dts_GG\" (\"ND\", \"G32\", \"NPOZ\", \"VALKOD\", \"VALSUM\", "
                               "\"VALKURS\") VALUES (?, ?, '15', 'EUR', 10, 100)"),
                {nd, g});
            // The values bind strictly in the order of the question marks; the rates and 'RUB' are
            // literals and take no place in the list. For item 1, D18 gets 1000 + 400 = 1400 and
            // D23B gets 9480 / 80 = 118.5, the value back in dollars.
            written += raw->Execute(
                QStringLiteral(
                    "UPDATE \"Dts_dob\" SET \"D112\" = ?, \"D113K\" = 80, \"D15\" = ?, \"D15K\" = 100, "
                    "\"D17A\" = ?, \"D17AS\" = ?, \"D17AK\" = 1, \"D17AKV\" = 'RUB', \"D12\" = ?, "
                    "\"D18\" = ?, \"D23A\" = ?, \"TAMST_R0\" = ?, \"D23K\" = 80, \"D23B\" = ? "
                    "WHERE \"ND\" = ? AND \"D32\" = ?"),
                {base, d15, d17, d17, base, d15 + d17, value, value, value / 80, nd, g});
            // G42 takes the price as it was read, in dollars, while G45 takes the value in
            // roubles: 101 and 9480 for item 1.
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G42\" = ?, \"G45\" = ?, \"G451\" = '1' WHERE "
                               "\"ND\" = ? AND \"G32\" = ?"),
                {r[1], value, nd, g});
        }
        raw->Commit();
        // The sum of what the Dts_dob updates returned; the other statements are not counted.
        return written;
    }

    std::unique_ptr<TSqlConnection> raw;
    QString nd;

private:
    static TField *field(TcdsTable *t, const char *name) { return t->FieldByName(QLatin1String(name)); }
    int m_goods;
    // The copy of the hooks found at construction, to be restored by the destructor.
    TDeclRefData m_saved;
};

void BM_DtsRecalcDeclaration(benchmark::State &state)
{
    // The benchmark argument sets the number of goods items, and the whole setup lies outside the
    // timed loop.
    TDtsCalcBench b(int(state.range(0)));
    BenchSettleSettings();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.recalcOurs());
}

void BM_DtsRecalcDeclarationRaw(benchmark::State &state)
{
    TDtsCalcBench b(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(b.recalcRaw());
}

// Two sizes run here because the growth pair compares them; the raw side is needed only at 999.
BENCHMARK(BM_DtsRecalcDeclaration)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DtsRecalcDeclarationRaw)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);

// The names must match the registrations above, with argument and iteration count included.
const TRatioPair s_dtsRecalc("DTS recalculation, 999 goods items", "BM_DtsRecalcDeclaration/999/iterations:3",
                             "BM_DtsRecalcDeclarationRaw/999/iterations:3");
// linear: 999 goods items cost three times 333, not nine
const TRatioPair s_dtsRecalcGrowth("DTS recalculation, 999 over 333 goods items",
                                   "BM_DtsRecalcDeclaration/999/iterations:3",
                                   "BM_DtsRecalcDeclaration/333/iterations:3");

} // namespace
