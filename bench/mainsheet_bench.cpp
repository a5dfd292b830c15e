// SPDX-License-Identifier: GPL-3.0-or-later
// The currency rule of the main sheet (G221) on a declaration of 999 goods
// items: every invoice value converted and posted in one batch through the
// data module, beside the same conversions written by plain bound statements
// in one transaction on a database of the same tables.
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/drivers/sqlitedb.h"
#include "declaration/model/declrefdata.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int s_mainSheetGoods = 999;
const QString s_mainSheetNd = QStringLiteral("10702030/020625/0100001");

// Rates to the rouble without a rates database: the rule's cost, not the rate look-up's.
double mainSheetRate(const QString &code)
{
    return code == u"EUR" ? 100.0 : code == u"USD" ? 80.0 : 1.0;
}

class TMainSheetBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TMainSheetBench()
    {
        m_refData = DeclRefData();
        DeclRefData().CrossRate = [](const QString &from, const QString &to,
                                     const QDate &) -> std::optional<double> {
            return mainSheetRate(from) / mainSheetRate(to);
        };
        DeclRefData().CurrencyLetter = [](const QString &code) { return code; };
        DeclRefData().SameCurrency = [](const QString &a, const QString &b) { return a == b; };
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(
            s_mainSheetNd,
            {{QStringLiteral("G221"), QStringLiteral("EUR")}, {QStringLiteral("G542"), QDate(2025, 6, 2)}},
            s_mainSheetGoods, [](int g) {
                return QVariantMap{{QStringLiteral("G42"), 1000.0 + g}};
            });

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        raw->Begin();
        for (int g = 1; g <= s_mainSheetGoods; ++g)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G42\") VALUES (?1, ?2, ?3)"),
                {s_mainSheetNd, g, 1000.0 + g});
        raw->Commit();
    }
    ~TMainSheetBench()
    {
        raw.reset();
        DeclRefData() = m_refData;
    }

    // The user types the other currency into G221.
    void changeOurs(const QString &currency)
    {
        dm->Decl->Edit();
        dm->Decl->FieldByName(QStringLiteral("G221"))->SetAsString(currency);
        dm->Decl->Post();
    }
    // The same conversions: read the values, write each converted one.
    void changeRaw(const QString &from, const QString &to)
    {
        const double rate = mainSheetRate(from) / mainSheetRate(to);
        QList<QPair<int, double>> values;
        raw->Query(
            QStringLiteral("SELECT \"G32\", \"G42\" FROM \"Doblist\" WHERE \"ND\" = ?1 ORDER BY \"G32\""),
            {s_mainSheetNd}, [&](const QVariantList &row) {
                values.append({row.value(0).toInt(), row.value(1).toDouble()});
            });
        raw->Begin();
        for (const auto &[g32, g42] : std::as_const(values))
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G42\" = ?1 WHERE \"ND\" = ?2 AND \"G32\" = ?3"),
                {std::round(g42 * rate * 100) / 100, s_mainSheetNd, g32});
        raw->Commit();
        raw->Execute(QStringLiteral("UPDATE \"Decl\" SET \"G221\" = ?1 WHERE \"ND\" = ?2"),
                     {to, s_mainSheetNd});
    }

    Tdm *dm = nullptr; // borrowed from the workplace
    std::unique_ptr<TSqlConnection> raw;

private:
    TDeclRefData m_refData;
};

// Each run on a workplace of its own, gone before the application is.
void BM_MainSheetG221(benchmark::State &state)
{
    TMainSheetBench b;
    bool usd = false;
    for (auto _ : state) {
        usd = !usd;
        b.changeOurs(usd ? QStringLiteral("USD") : QStringLiteral("EUR"));
    }
}

void BM_MainSheetG221Raw(benchmark::State &state)
{
    TMainSheetBench b;
    bool usd = false;
    for (auto _ : state) {
        usd = !usd;
        b.changeRaw(usd ? QStringLiteral("EUR") : QStringLiteral("USD"),
                    usd ? QStringLiteral("USD") : QStringLiteral("EUR"));
    }
}

BENCHMARK(BM_MainSheetG221)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_MainSheetG221Raw)->Unit(benchmark::kMillisecond)->Iterations(6);
const TRatioPair s_mainSheetRatio("G221 of 999 goods items (Sqlite)", "BM_MainSheetG221",
                                  "BM_MainSheetG221Raw");

} // namespace
