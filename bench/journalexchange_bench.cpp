// SPDX-License-Identifier: GPL-3.0-or-later
// The journals' DBF exchange: TIR6 documents written into the journal's file
// set (Tir6.Dbf and gds6.Dbf, silent) - one of 333 goods rows, one of 999 and
// 100 of 10 - beside the DBF layer appending the same records into fresh
// copies of the templates.
#include "bench/benchdbf.h"
#include "bench/benchfixtures.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/journalexchange.h"
#include "exchange/unload/unloadlayouts.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

struct TJxBenchMaker
{
    TJxBenchMaker() : m_services(DeliveryLogServices()), m_makers(CompanionModuleMakers().size())
    {
        InstallUnloadExport(); // the layouts, before the server starts
        DeliveryLogServices().Manager = [] { return ComPtr<IZRNTnvedManager3>(); };
        DeliveryLogServices().CrossRate = [](const QString &, const QString &, const QDate &) {
            return std::optional<double>(1.0);
        };
        InstallDeliveryLogs();
    }
    ~TJxBenchMaker()
    {
        CompanionModuleMakers().resize(m_makers);
        DeliveryLogServices() = m_services;
    }

private:
    TDeliveryLogServices m_services;
    qsizetype m_makers;
};

class TJxBench
{
    TJxBenchMaker m_maker; // first made, last gone
    TBenchMessages m_messages;
    TBenchDmWorkplace m_wp;

public:
    TJxBench()
    {
        // the workplace has no currency classifier: the codes stay as they are
        DeliveryLogServices().LetterCode = [](const QString &code) { return code; };
        DeliveryLogServices().DigitalCode = [](const QString &code) { return code; };
        logs = dmDeliveryLogs;
        if (!logs)
            throw std::runtime_error("no journal module");
        folder = m_wp.path(QStringLiteral("jx"));
        QDir().mkpath(folder);
        SetListValue(ProgramSettings(), QStringLiteral("ВременныйКаталог"), folder);
        TcdsTable *m = logs->Tir6;
        TcdsTable *g = logs->Tir6_D;
        m->Open();
        g->Open();
        logs->SuppressEvents = true;
        int carnet = 10000000;
        const auto document = [&](int goods) {
            m->Append();
            m->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(40000.0 + carnet);
            m->FieldByName(QStringLiteral("N_MDP"))->SetAsString(QString::number(++carnet));
            m->FieldByName(QStringLiteral("G_LIST_NO"))->SetAsInteger(1);
            m->FieldByName(QStringLiteral("G022"))->SetAsString(QStringLiteral("ООО Отправитель"));
            m->Post();
            g->BeginBatchPost();
            for (int n = 1; n <= goods; ++n) {
                g->Append();
                g->FieldByName(QStringLiteral("G32"))->SetAsInteger(n);
                g->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("0901210000"));
                g->FieldByName(QStringLiteral("G312"))
                    ->SetAsString(QStringLiteral("Кофе жареный, партия %1").arg(n));
                g->FieldByName(QStringLiteral("G35"))->SetAsFloat(100.5 + n);
                g->FieldByName(QStringLiteral("G42"))->SetAsFloat(1234.56 * n);
                g->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("840"));
                g->Post();
            }
            g->EndBatchPost();
        };
        document(333);
        document(999);
        for (int d = 0; d < 100; ++d)
            document(10);
        logs->SuppressEvents = false;
        dd->Struct->Open();
        for (const char *name : {"TIR6.DBF", "GDS6.DBF"}) {
            dd->Struct->Locate(QStringLiteral("ARMTYPE;VERSION;FILENAME"),
                               QVariantList{2, 34, QLatin1String(name)});
            templates << dd->Struct->FieldByName(QStringLiteral("FILE"))->AsBytes();
        }
        for (const QList<int> &selection : Selections()) {
            Unload(selection);
            written << QList<QList<QVariantList>>{
                BenchReadDbfRecords(QDir(folder).filePath(QStringLiteral("Tir6.Dbf"))),
                BenchReadDbfRecords(QDir(folder).filePath(QStringLiteral("gds6.Dbf")))};
        }
    }

    static QList<QList<int>> Selections()
    {
        QList<int> hundred;
        for (int r = 3; r <= 102; ++r)
            hundred << r;
        return {{1}, {2}, hundred};
    }
    void Unload(const QList<int> &selection)
    {
        QString used;
        UnloadJournalRecords(nullptr, logs->Tir6, logs->Tir6_D, used, true, selection);
    }

    TdmDeliveryLogs *logs = nullptr;
    QString folder;
    QList<QByteArray> templates;
    QList<QList<QList<QVariantList>>> written; // per selection: master and goods records
};

TJxBench &JxBench()
{
    static TJxBench bench;
    return bench;
}

// 0: one document of 333 goods rows, 1: one of 999, 2: 100 of 10.
void BM_JournalUnload(benchmark::State &state)
{
    TJxBench &b = JxBench();
    const QList<int> selection = TJxBench::Selections().at(int(state.range(0)));
    for (auto _ : state)
        b.Unload(selection);
}
BENCHMARK(BM_JournalUnload)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_JournalUnloadDbfLayer(benchmark::State &state)
{
    TJxBench &b = JxBench();
    const auto &records = b.written.at(int(state.range(0)));
    const QString master = b.folder + QStringLiteral("/PLAIN_M.DBF");
    const QString goods = b.folder + QStringLiteral("/PLAIN_G.DBF");
    for (auto _ : state) {
        BenchAppendDbfRecords(master, b.templates.at(0), records.at(0));
        BenchAppendDbfRecords(goods, b.templates.at(1), records.at(1));
    }
}
BENCHMARK(BM_JournalUnloadDbfLayer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

const TRatioPair s_one999("TIR6 unload, one document of 999 goods rows: journal unload / DBF layer",
                          "BM_JournalUnload/1", "BM_JournalUnloadDbfLayer/1");
const TRatioPair s_hundred("TIR6 unload, 100 documents of 10 goods rows: journal unload / DBF layer",
                           "BM_JournalUnload/2", "BM_JournalUnloadDbfLayer/2");
const TRatioPair s_linear("TIR6 unload: 999 goods rows / 333 goods rows", "BM_JournalUnload/1",
                          "BM_JournalUnload/0");

} // namespace
