// SPDX-License-Identifier: GPL-3.0-or-later
// DBRTOVAR.DBF for a declaration of 999 goods items: written through the
// table writer (configuration rows, Output settings, the goods items' field
// values, the receivers) beside the DBF layer appending the same records
// (the ones the writer made), each from a fresh template.
#include "bench/benchdbf.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "declaration/model/dd.h"
#include "declaration/model/typeconditions.h"
#include "exchange/unload/declfieldvalues.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadlayouts.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <benchmark/benchmark.h>

namespace {

constexpr int s_unloadGoods = 999;
const QString s_unloadNd = QStringLiteral("10702030/020625/0100099");

struct TUnloadBenchInstall
{
    TUnloadBenchInstall() { InstallUnloadExport(); }
};

class TUnloadBench
{
    TUnloadBenchInstall m_install; // before the server starts
    TBenchDmWorkplace m_wp;

public:
    TUnloadBench()
    {
        m_wp.MakeDeclaration(
            s_unloadNd, {{QStringLiteral("G542"), QDate(2025, 6, 2)}}, s_unloadGoods, [](int g) {
                return QVariantMap{
                    {QStringLiteral("G33"), QStringLiteral("0901210000")},
                    {QStringLiteral("G312"), QStringLiteral("Кофе жареный в зёрнах, партия %1").arg(g)},
                    {QStringLiteral("G34"), QStringLiteral("BR")},
                    {QStringLiteral("G35"), 100.5 + g},
                    {QStringLiteral("G38"), 98.25 + g},
                    {QStringLiteral("G42"), 1234.56 * g},
                    {QStringLiteral("G45"), 98765.4 + g},
                    {QStringLiteral("G37_1"), QStringLiteral("40")},
                    {QStringLiteral("G37_2"), QStringLiteral("00")},
                    {QStringLiteral("G37_3"), QStringLiteral("000")}};
            });
        folder = m_wp.path(QStringLiteral("out"));
        QDir().mkpath(folder);
        SetUnloadDeclNumber(QStringLiteral("10702030/020625/0100099"));
        EnsureShippedUnloadLayouts(); // left by the making of the tables for the first idle moment
        dd->Struct->Open();
        dd->Struct->Locate(QStringLiteral("ARMTYPE;VERSION;FILENAME"),
                           QVariantList{1, 49, QStringLiteral("DBRTOVAR.DBF")});
        templ = dd->Struct->FieldByName(QStringLiteral("FILE"))->AsBytes();
        // the records the table writer makes, for the DBF layer to append again
        WriteGoods();
        records = BenchReadDbfRecords(folder + QStringLiteral("/DBRTOVAR.DBF"));
    }
    ~TUnloadBench() { CloseUnloadFiles(); }

    void WriteGoods()
    {
        int mode = ucmRecreate;
        OpenUnloadFile(1, 49, QStringLiteral("DBRTOVAR.DBF"), QString(), true, mode, folder);
        TUnloadTableWrite wr;
        wr.source = dm->Doblist;
        wr.allRecords = true;
        // the declaration's type taken once, as the unload sequence does
        const int type = GetDeclType();
        wr.settingsType = [type] { return type; };
        wr.fieldValue = GoodsFieldValue;
        wr.fileName = QStringLiteral("DBRTOVAR.DBF");
        wr.folder = folder;
        wr.mode = mode;
        dm->Doblist->DisableControls();
        WriteUnloadTable(wr);
        dm->Doblist->EnableControls();
        CloseUnloadFiles();
    }

    Tdm *dm = m_wp.dm.get();
    QString folder;
    QByteArray templ;
    QList<QVariantList> records; // what the table writer wrote, field by field
};

TUnloadBench &UnloadBench()
{
    static TUnloadBench bench;
    return bench;
}

void BM_UnloadGoodsTable(benchmark::State &state)
{
    TUnloadBench &b = UnloadBench();
    for (auto _ : state)
        b.WriteGoods();
}
BENCHMARK(BM_UnloadGoodsTable)->Unit(benchmark::kMillisecond);

void BM_UnloadGoodsDbfLayer(benchmark::State &state)
{
    TUnloadBench &b = UnloadBench();
    const QString path = b.folder + QStringLiteral("/PLAIN.DBF");
    for (auto _ : state)
        BenchAppendDbfRecords(path, b.templ, b.records);
}
BENCHMARK(BM_UnloadGoodsDbfLayer)->Unit(benchmark::kMillisecond);

const TRatioPair s_unloadRatio("DBRTOVAR.DBF of 999 goods items: table writer / DBF layer",
                               "BM_UnloadGoodsTable", "BM_UnloadGoodsDbfLayer");

} // namespace
