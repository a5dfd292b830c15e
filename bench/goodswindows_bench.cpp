// SPDX-License-Identifier: GPL-3.0-or-later
// The goods commands of the sheets and the goods list on a declaration of 999
// (and 333) goods items: the places sentence before every name, one column
// copied into all items and the net weights copied, each beside the same rows
// changed by plain bound statements in one transaction on a database of the
// same tables.
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/drivers/sqlitedb.h"
#include "declaration/windows/dcldocument.h"
#include "declaration/windows/lstgoods.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

const QString s_goodsNd = QStringLiteral("10702030/020625/0100002");

class TGoodsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    explicit TGoodsBench(int count) : count(count)
    {
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(s_goodsNd, {{QStringLiteral("G542"), QDate(2025, 6, 2)}}, count, values);

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        raw->Begin();
        for (int g = 1; g <= count; ++g)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G311\", \"G312C\", \"G38\") "
                               "VALUES (?1, ?2, ?3, ?4, ?5)"),
                {s_goodsNd, g, QString::number(g % 7), QStringLiteral("ТЕЛЕВИЗОРЫ"), 9.5 * g});
        raw->Commit();
    }
    ~TGoodsBench() { raw.reset(); }

    static QVariantMap values(int g)
    {
        return {{QStringLiteral("G311"), QString::number(g % 7)},
                {QStringLiteral("G312C"), QStringLiteral("ТЕЛЕВИЗОРЫ")},
                {QStringLiteral("G38"), 9.5 * g}};
    }
    // The names and the net weights without pass of the commands, between two measured runs.
    void resetOurs()
    {
        TcdsTable *goods = dm->Doblist;
        dm->PushChangeLock(true);
        goods->DisableControls();
        goods->BeginBatchPost();
        for (goods->First(); !goods->Eof(); goods->Next()) {
            goods->Edit();
            goods->FieldByName(QStringLiteral("G312C"))->SetAsString(QStringLiteral("ТЕЛЕВИЗОРЫ"));
            goods->FieldByName(QStringLiteral("G38_2"))->Clear();
            goods->Post();
        }
        goods->EndBatchPost();
        goods->EnableControls();
        dm->PopChangeLock();
    }
    void resetRaw()
    {
        raw->Execute(
            QStringLiteral("UPDATE \"Doblist\" SET \"G312C\" = ?1, \"G38_2\" = NULL WHERE \"ND\" = ?2"),
            {QStringLiteral("ТЕЛЕВИЗОРЫ"), s_goodsNd});
    }
    // The same sentences: read places and names, write each name.
    void placesRaw()
    {
        QList<std::tuple<int, QString, QString>> rows;
        raw->Query(
            QStringLiteral(
                "SELECT \"G32\", \"G311\", \"G312C\" FROM \"Doblist\" WHERE \"ND\" = ?1 ORDER BY \"G32\""),
            {s_goodsNd}, [&](const QVariantList &row) {
                rows.append({row.value(0).toInt(), row.value(1).toString(), row.value(2).toString()});
            });
        raw->Begin();
        for (const auto &[g32, places, name] : std::as_const(rows)) {
            const QString text = GoodsPlacesName(places, QString(), name);
            raw->Execute(QStringLiteral("UPDATE \"Doblist\" SET \"G312C\" = ?1, \"G312\" = ?1 WHERE \"ND\" = "
                                        "?2 AND \"G32\" = ?3"),
                         {text, s_goodsNd, g32});
        }
        raw->Commit();
    }
    void copyToAllRaw(const QString &text)
    {
        QList<int> rows;
        raw->Query(QStringLiteral("SELECT \"G32\" FROM \"Doblist\" WHERE \"ND\" = ?1 ORDER BY \"G32\""),
                   {s_goodsNd}, [&](const QVariantList &row) { rows.append(row.value(0).toInt()); });
        raw->Begin();
        for (int g32 : std::as_const(rows))
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G34\" = ?1 WHERE \"ND\" = ?2 AND \"G32\" = ?3"),
                {text, s_goodsNd, g32});
        raw->Commit();
    }
    void netWeightsRaw()
    {
        QList<QPair<int, double>> rows;
        raw->Query(QStringLiteral(
                       "SELECT \"G32\", \"G38\" FROM \"Doblist\" WHERE \"ND\" = ?1 AND \"G38\" IS NOT NULL "
                       "AND \"G38_2\" IS NULL ORDER BY \"G32\""),
                   {s_goodsNd}, [&](const QVariantList &row) {
                       rows.append({row.value(0).toInt(), row.value(1).toDouble()});
                   });
        raw->Begin();
        for (const auto &[g32, g38] : std::as_const(rows))
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G38_2\" = ?1 WHERE \"ND\" = ?2 AND \"G32\" = ?3"),
                {g38, s_goodsNd, g32});
        raw->Commit();
    }

    int count;
    Tdm *dm = nullptr; // borrowed from the workplace
    std::unique_ptr<TSqlConnection> raw;
};

void BM_GoodsPlacesNames(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    for (auto _ : state) {
        state.PauseTiming();
        b.resetOurs();
        state.ResumeTiming();
        AddPlacesToGoodsNames();
    }
}

void BM_GoodsPlacesNamesRaw(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    for (auto _ : state) {
        state.PauseTiming();
        b.resetRaw();
        state.ResumeTiming();
        b.placesRaw();
    }
}

void BM_GoodsCopyToAll(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    TField *g34 = b.dm->Doblist->FieldByName(QStringLiteral("G34"));
    bool cn = false;
    for (auto _ : state) {
        cn = !cn;
        TfmListGoods::CopyToAllGoods(g34, cn ? QStringLiteral("CN") : QStringLiteral("DE"));
    }
}

void BM_GoodsCopyToAllRaw(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    bool cn = false;
    for (auto _ : state) {
        cn = !cn;
        b.copyToAllRaw(cn ? QStringLiteral("CN") : QStringLiteral("DE"));
    }
}

void BM_GoodsNetWeights(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    for (auto _ : state) {
        state.PauseTiming();
        b.resetOurs();
        state.ResumeTiming();
        TfmListGoods::CopyNetWeights();
    }
}

void BM_GoodsNetWeightsRaw(benchmark::State &state)
{
    TGoodsBench b(int(state.range(0))); // each run on a workplace of its own
    for (auto _ : state) {
        state.PauseTiming();
        b.resetRaw();
        state.ResumeTiming();
        b.netWeightsRaw();
    }
}

BENCHMARK(BM_GoodsPlacesNames)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsPlacesNamesRaw)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsCopyToAll)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsCopyToAllRaw)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsNetWeights)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsNetWeightsRaw)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsPlacesNames)->Arg(333)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsCopyToAll)->Arg(333)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsNetWeights)->Arg(333)->Unit(benchmark::kMillisecond)->Iterations(6);
const TRatioPair s_goodsPlacesRatio("Places in the names of 999 goods items (Sqlite)",
                                    "BM_GoodsPlacesNames/999/iterations:6",
                                    "BM_GoodsPlacesNamesRaw/999/iterations:6");
const TRatioPair s_goodsCopyRatio("One column into 999 goods items (Sqlite)",
                                  "BM_GoodsCopyToAll/999/iterations:6",
                                  "BM_GoodsCopyToAllRaw/999/iterations:6");
const TRatioPair s_goodsNetRatio("Net weights of 999 goods items (Sqlite)",
                                 "BM_GoodsNetWeights/999/iterations:6",
                                 "BM_GoodsNetWeightsRaw/999/iterations:6");
const TRatioPair s_goodsLinearRatio("Places in the names, 999 to 333 goods items (linear: 3)",
                                    "BM_GoodsPlacesNames/999/iterations:6",
                                    "BM_GoodsPlacesNames/333/iterations:6");

} // namespace
