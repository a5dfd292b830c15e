// SPDX-License-Identifier: GPL-3.0-or-later
// The vehicle cards' two DBF exports - the customs workstation's
// DBRCRDTS/AVTOMOVE/PSM.DBF and the broker's DAVTODKD/DDKDTS/DPEREVOZ.DBF -
// of a declaration of 333 and of 999 cards (one a goods item), each beside
// the DBF layer appending the same records into fresh copies of the
// templates. The goals are timed in the same iterations as the DBF layer
// (a change of the machine's load between two benchmarks does not enter the
// ratio), and the export's temporary folder is the benchmark's own: not the
// shared system folder, whose many files each export reads the names of.
#include "bench/benchapp.h"
#include "bench/benchdbf.h"
#include "bench/benchfixtures.h"
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "declaration/model/dd.h"
#include "declaration/windows/windowservices.h"
#include "documents/vehicles/cardts.h"
#include "documents/vehicles/cardtsexport.h"
#include "exchange/unload/unloadlayouts.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <stdexcept>

namespace {

const QString s_ctNumber = QStringLiteral("10702020/020326/0000042");
const char *const s_ctCustoms[] = {"DBRCRDTS.DBF", "AVTOMOVE.DBF", "PSM.DBF"};
const char *const s_ctBroker[] = {"DAVTODKD.DBF", "DDKDTS.DBF", "DPEREVOZ.DBF"};

// The number prompt answered with the declaration's number.
class TCtBenchWindowServices : public TDeclWindowServices
{
public:
    bool InputQuery(const QString &, const QString &, QString &text) override
    {
        text = s_ctNumber;
        return true;
    }
};

class TCtBench
{
    TBenchMessages m_messages{[](TTaskMessage &m) {
        if (m.buttons == tdbOk)
            std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
        return int(idYes);
    }};
    TBenchDmWorkplace m_wp;

public:
    explicit TCtBench(int cards)
    {
        m_savedTemp = ListValue(ProgramSettings(), QStringLiteral("ВременныйКаталог"));
        QDir().mkpath(filesPath(QStringLiteral("temp")));
        SetListValue(ProgramSettings(), QStringLiteral("ВременныйКаталог"),
                     filesPath(QStringLiteral("temp")));
        ApplyWorkDirectory();
        InstallUnloadExport();
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(
            s_ctNumber, {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G07"), s_ctNumber}}, cards,
            [](int g32) {
                return QVariantMap{{QStringLiteral("G33"), QStringLiteral("870323901%1").arg(g32 % 10)}};
            });
        LoadShippedUnloadLayouts();
        {
            TcdsTransaction transaction(dd->CardTs);
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->CardTs);
            q->ConvertQuotes = false;
            q->SetSQLText(QStringLiteral(
                "INSERT INTO \"CardTs\" (\"ND\", \"G32\", \"NPP\", \"P_TS\", \"TIPTS\", \"NAMEMRKCAR\", "
                "\"MODEL\", "
                "\"VIN\", \"GOD\", \"POWERKW\", \"MINMASS\", \"IZGOTOV\", \"FAM\", \"IMA\", \"NUM_DOC\", "
                "\"ADRESSOB\") VALUES (:ND, :G32, 1, 'А', '20', 'TOYOTA', 'CAMRY', :VIN, 2024, 133, 1500, "
                "'TOYOTA MOTOR', :FAM, 'ИВАН', :DOC, 'МОСКВА')"));
            for (int g = 1; g <= cards; ++g) {
                q->ParamByName(QStringLiteral("ND"))->SetValue(s_ctNumber);
                q->ParamByName(QStringLiteral("G32"))->SetValue(g);
                q->ParamByName(QStringLiteral("VIN"))
                    ->SetValue(QStringLiteral("JT%1").arg(g, 15, 10, QLatin1Char('0')));
                // a person owns ten vehicles
                q->ParamByName(QStringLiteral("FAM"))->SetValue(QStringLiteral("ИВАНОВ%1").arg(g / 10));
                q->ParamByName(QStringLiteral("DOC"))->SetValue(QString::number(100000 + g / 10));
                q->ExecSQL();
            }
            transaction.Commit();
        }
        if (dd->CardTs->Active())
            dd->CardTs->Refresh(); // the rows written above
        else
            dd->CardTs->Open();
        folder = filesPath(QStringLiteral("cards"));
        temp = CardExportTempFolder();
        QDir().mkpath(folder);
        m_files = SetFileDialogHandler([this](TFileDialogRequest &r) {
            r.selected = {folder};
            return true;
        });
        m_services = SetDeclWindowServices(std::make_unique<TCtBenchWindowServices>());
        dd->Struct->Open();
        Customs();
        Broker();
        for (const char *name : s_ctCustoms) {
            dd->Struct->Locate(QStringLiteral("ARMTYPE;VERSION;FILENAME"),
                               QVariantList{1, CfgArmTiUnloadFormat(), QLatin1String(name)});
            customs << TFile{dd->Struct->FieldByName(QStringLiteral("FILE"))->AsBytes(),
                             BenchReadDbfRecords(QDir(temp).filePath(QLatin1String(name)))};
        }
        for (const char *name : s_ctBroker) {
            dd->Struct->Locate(QStringLiteral("ARMTYPE;VERSION;FILENAME"),
                               QVariantList{6, 1, QLatin1String(name)});
            broker << TFile{dd->Struct->FieldByName(QStringLiteral("FILE"))->AsBytes(),
                            BenchReadDbfRecords(QDir(folder).filePath(QLatin1String(name)))};
        }
        if (customs.first().records.size() != cards || broker.first().records.size() != cards ||
            broker.last().records.size() != cards / 10 + 1)
            throw std::runtime_error(QStringLiteral("the cards were not exported: %1 %2 %3")
                                         .arg(customs.first().records.size())
                                         .arg(broker.first().records.size())
                                         .arg(broker.last().records.size())
                                         .toStdString());
        // the exports above wrote their folders into the settings
        BenchSettleSettings();
    }
    ~TCtBench()
    {
        SetDeclWindowServices(std::move(m_services));
        SetFileDialogHandler(std::move(m_files));
        SetListValue(ProgramSettings(), QStringLiteral("ВременныйКаталог"), m_savedTemp);
        ApplyWorkDirectory();
    }

    void Customs() { ExportCardsForCustoms(nullptr); }
    void Broker() { ExportCardsForBroker(nullptr); }

    struct TFile
    {
        QByteArray templ;
        QList<QVariantList> records;
    };
    QList<TFile> customs, broker;
    QString folder, temp;

private:
    // Where both sides write their files: a folder in memory where there is
    // one (as the test runs have), so that the disk's load does not enter the
    // figures; else one of the system's temporary folder.
    QString filesPath(const QString &name) const
    {
        return m_memory.isValid() ? m_memory.filePath(name) : m_wp.path(name);
    }
    QTemporaryDir m_memory{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                               ? QStringLiteral("/dev/shm/decldesk-bench-XXXXXX")
                               : QString()};
    QString m_savedTemp;
    TFileDialogHandler m_files;
    std::unique_ptr<TDeclWindowServices> m_services;
};

TCtBench &CtBench(int cards)
{
    static std::map<int, std::unique_ptr<TCtBench>> s_benches;
    if (!s_benches.count(cards)) {
        s_benches.clear(); // one workplace at a time
        s_benches[cards] = std::make_unique<TCtBench>(cards);
        BenchEndAtExit([] { s_benches.clear(); });
    }
    return *s_benches[cards];
}

void CtPlain(const TCtBench &b, const QList<TCtBench::TFile> &files)
{
    int n = 0;
    for (const TCtBench::TFile &f : files)
        BenchAppendDbfRecords(b.folder + QStringLiteral("/PLAIN%1.DBF").arg(++n), f.templ, f.records);
}

double CtThreadSeconds()
{
    timespec t = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The export's own processor time as the benchmark's time: 999 cards beside
// 333 (linearity) are two workplaces timed one after the other, and the
// machine's load between them enters the wall clock's time, not this one.
void RunOnProcessorTime(benchmark::State &state, void (TCtBench::*exportCards)())
{
    TCtBench &b = CtBench(int(state.range(0)));
    for (auto _ : state) {
        const double start = CtThreadSeconds();
        (b.*exportCards)();
        state.SetIterationTime(CtThreadSeconds() - start);
    }
}

void CtLinearRuns(benchmark::internal::Benchmark *b)
{
    // the median of five short runs of each
    b->MinTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()->Unit(
        benchmark::kMillisecond);
}

void BM_CardsCustomsExport(benchmark::State &state)
{
    RunOnProcessorTime(state, &TCtBench::Customs);
}
void BM_CardsCustomsDbfLayer(benchmark::State &state)
{
    TCtBench &b = CtBench(int(state.range(0)));
    for (auto _ : state)
        CtPlain(b, b.customs);
}
void BM_CardsBrokerExport(benchmark::State &state)
{
    RunOnProcessorTime(state, &TCtBench::Broker);
}
void BM_CardsBrokerDbfLayer(benchmark::State &state)
{
    TCtBench &b = CtBench(int(state.range(0)));
    for (auto _ : state)
        CtPlain(b, b.broker);
}
// The export and the DBF layer writing the same records, one after the
// other in every iteration: the export's time is the benchmark's, the
// layer's the counter "dbf" (seconds an iteration).
void RunBesideDbfLayer(benchmark::State &state, void (TCtBench::*exportCards)(),
                       QList<TCtBench::TFile> TCtBench::*files)
{
    TCtBench &b = CtBench(int(state.range(0)));
    double dbfSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        (b.*exportCards)();
        const auto exported = std::chrono::steady_clock::now();
        CtPlain(b, b.*files);
        const auto written = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(exported - start).count());
        dbfSeconds += std::chrono::duration<double>(written - exported).count();
    }
    state.counters["dbf"] = benchmark::Counter(dbfSeconds, benchmark::Counter::kAvgIterations);
}

void BM_CardsCustomsExportBesideDbfLayer(benchmark::State &state)
{
    RunBesideDbfLayer(state, &TCtBench::Customs, &TCtBench::customs);
}
void BM_CardsBrokerExportBesideDbfLayer(benchmark::State &state)
{
    RunBesideDbfLayer(state, &TCtBench::Broker, &TCtBench::broker);
}
// The window in table mode: the cards already bound to the whole declaration.
void BM_CardsCustomsExportTableModeBesideDbfLayer(benchmark::State &state)
{
    CtBench(int(state.range(0)));
    ShowAllDeclCards();
    RunBesideDbfLayer(state, &TCtBench::Customs, &TCtBench::customs);
    ShowGoodsCards();
}
void BM_CardsBrokerExportTableModeBesideDbfLayer(benchmark::State &state)
{
    CtBench(int(state.range(0)));
    ShowAllDeclCards();
    RunBesideDbfLayer(state, &TCtBench::Broker, &TCtBench::broker);
    ShowGoodsCards();
}
// A workplace made after another one has gone exports some tenth slower
// than the first one of the process (the same instructions): the larger
// workplace's DBF layer comes first, so that both sizes of the exports and
// the goals are timed on a workplace made after another. Then the smaller
// workplace's benchmarks, then the larger's, an export's two sizes next to
// each other.
BENCHMARK(BM_CardsBrokerDbfLayer)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardsCustomsDbfLayer)->Arg(333)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardsBrokerDbfLayer)->Arg(333)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardsBrokerExport)->Arg(333)->Apply(CtLinearRuns);
BENCHMARK(BM_CardsCustomsExport)->Arg(333)->Apply(CtLinearRuns);
BENCHMARK(BM_CardsCustomsExport)->Arg(999)->Apply(CtLinearRuns);
BENCHMARK(BM_CardsBrokerExport)->Arg(999)->Apply(CtLinearRuns);
BENCHMARK(BM_CardsCustomsExportBesideDbfLayer)->Arg(999)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardsCustomsExportTableModeBesideDbfLayer)
    ->Arg(999)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardsBrokerExportBesideDbfLayer)->Arg(999)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardsBrokerExportTableModeBesideDbfLayer)
    ->Arg(999)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardsCustomsDbfLayer)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair
    s_ctCustoms999("vehicle cards, customs workstation files of 999 cards: export / DBF layer (goal 3)",
                   "BM_CardsCustomsExportBesideDbfLayer/999/manual_time",
                   "BM_CardsCustomsExportBesideDbfLayer/999/manual_time@dbf");
const TRatioPair
    s_ctBroker999("vehicle cards, broker workstation files of 999 cards: export / DBF layer (goal 3)",
                  "BM_CardsBrokerExportBesideDbfLayer/999/manual_time",
                  "BM_CardsBrokerExportBesideDbfLayer/999/manual_time@dbf");
const TRatioPair
    s_ctCustomsTable("vehicle cards in table mode, customs files of 999 cards: export / DBF layer",
                     "BM_CardsCustomsExportTableModeBesideDbfLayer/999/manual_time",
                     "BM_CardsCustomsExportTableModeBesideDbfLayer/999/manual_time@dbf");
const TRatioPair s_ctBrokerTable("vehicle cards in table mode, broker files of 999 cards: export / DBF layer",
                                 "BM_CardsBrokerExportTableModeBesideDbfLayer/999/manual_time",
                                 "BM_CardsBrokerExportTableModeBesideDbfLayer/999/manual_time@dbf");
const TRatioPair s_ctCustomsLinear("vehicle cards, customs export: 999 cards / 333 cards (linear: 3)",
                                   "BM_CardsCustomsExport/999", "BM_CardsCustomsExport/333");
const TRatioPair s_ctBrokerLinear("vehicle cards, broker export: 999 cards / 333 cards (linear: 3)",
                                  "BM_CardsBrokerExport/999", "BM_CardsBrokerExport/333");

} // namespace
