// SPDX-License-Identifier: GPL-3.0-or-later
// The first adjustment of a declaration of 999 goods items made from the
// declaration (its header, a goods row per goods item copied from the goods
// item, box B copied), its recalculation by a recording script (the records
// handed over per goods item) and its transfer into the declaration (one
// corrected field per goods item), each beside plain bound statements doing
// the same writes (or reads) on a database of the same tables.
#include "bench/benchfixtures.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "calc/decl/declcalc.h"
#include "data/drivers/sqlitedb.h"
#include "declaration/main/doccreation.h"
#include "documents/adjustment/adjustmentinstall.h"
#include "documents/adjustment/kdtcalc.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdttransfer.h"
#include "framework/core/hostserver.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

constexpr int s_kdtCoreGoods = 999;
const QString s_kdtCoreNd = QStringLiteral("10702030/020625/0100090");
// a declaration of a third of the goods items beside it: the creation's growth
constexpr int s_kdtThirdGoods = 333;
const QString s_kdtThirdNd = QStringLiteral("10702030/020625/0100091");

// A calculation object that looks at what it is handed and changes nothing.
const char s_kdtCoreCalc[] = R"(
import sys, types
m = types.ModuleType('gtd.calc')
exec('''
class Answer:
    def __init__(self, ok): self.result = ok
class Log:
    def keyscount(self): return 0
class Calc:
    def __init__(self, kind, nd, data): self.seen = 0
    def pre_calc(self): pass
    def calc_g32(self, g32):
        self.seen += len(self.kdt_dob_rec) + len(self.kdt_decl_dob_rec)
        return Answer(True)
    def post_calc(self): pass
    def get_updated_fields(self, table): return []
    def get_log_object(self): return Log()
def get_calc_object(kind, nd, data): return Calc(kind, nd, data)
''', m.__dict__)
sys.modules['gtd.calc'] = m
)";

// The host's progress and busy bracket, counting nothing.
struct TKdtCoreHost final : IZRNProgress2, IZRNUpdatable
{
    int depth = 0;
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (iid == IIDOf<IZRNProgress2> || iid == IIDOf<IZRNProgress>)
            *object = static_cast<IZRNProgress2 *>(this);
        else if (iid == IIDOf<IZRNUpdatable>)
            *object = static_cast<IZRNUpdatable *>(this);
        else
            return *object = nullptr, E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT InitProgress(const QString &, int) override { return S_OK; }
    HRESULT DeinitProgress() override { return S_OK; }
    HRESULT StepProgress() override { return S_OK; }
    HRESULT BeginUpdate() override { return ++depth, S_OK; }
    HRESULT EndUpdate() override { return --depth, S_OK; }
    HRESULT IsUpdating() override { return depth > 0 ? S_OK : S_FALSE; }
};

class TKdtCoreBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    TBenchMessages m_messages;
    TKdtCoreHost m_host;

public:
    TKdtCoreBench()
    {
        dm = m_wp.dm.get();
        const auto goods = [](int g32) {
            return QVariantMap{{QStringLiteral("G42"), 100.0 + g32},
                               {QStringLiteral("G45"), 1000.0 + g32},
                               {QStringLiteral("G35"), 2.0}};
        };
        m_wp.MakeDeclaration(
            s_kdtThirdNd, {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G221"), QStringLiteral("RUB")}},
            s_kdtThirdGoods, goods);
        m_wp.MakeDeclaration( // the one shown
            s_kdtCoreNd, {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G221"), QStringLiteral("RUB")}},
            s_kdtCoreGoods, goods);
        QString root;
        BenchStartScripts(m_wp.path(QStringLiteral("prog")), root);
        RunScriptTextOrThrow(
            QStringLiteral("_load('gtd.docs.kdt.kdt_xml_parts', '%1docs/kdt/kdt_xml_parts.py')\n").arg(root) +
            QString::fromUtf8(s_kdtCoreCalc));
        InstallAdjustmentDocuments();
        raw = BenchPlainDeclarationDb(m_wp);
        raw->Begin();
        for (int g = 1; g <= s_kdtCoreGoods; ++g)
            raw->Execute(
                QStringLiteral(
                    "INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G42\", \"G45\") VALUES (?1, ?2, ?3, ?4)"),
                {s_kdtCoreNd, g, 100.0 + g, 1000.0 + g});
        raw->Commit();
        BenchSettleSettings();
    }
    ~TKdtCoreBench() { raw.reset(); }

    // The host's progress and busy bracket and a settings dialog that agrees,
    // while one benchmark runs (the fixture itself stays to the program's end).
    class TScope
    {
    public:
        explicit TScope(TKdtCoreBench &b)
            : m_host(SetHostServerQuery([&b](REFIID iid, void **object) -> HRESULT {
                  return b.m_host.QueryInterface(iid, object);
              })),
              m_settings(SetCalcSettingsRoutine([] { return true; }))
        {}
        ~TScope()
        {
            SetCalcSettingsRoutine(std::move(m_settings));
            SetHostServerQuery(std::move(m_host));
        }
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;

    private:
        THostServerQuery m_host;
        TCalcSettingsRoutine m_settings;
    };
    // Made on first use and kept to the program's end, as the calculation's
    // benchmark keeps its own: the script engine started on its folder stays
    // with the process, and it is never freed after Qt is gone.
    static TKdtCoreBench *&Holder()
    {
        static TKdtCoreBench *s_bench = nullptr;
        return s_bench;
    }
    static TKdtCoreBench &Instance()
    {
        if (!Holder())
            Holder() = new TKdtCoreBench;
        return *Holder();
    }

    void create(int goods = s_kdtCoreGoods)
    {
        if (!CreateKDT(1, false, false) || dm->kdt_dob->RecordCount() != goods)
            throw std::runtime_error("the adjustment was not made");
    }
    // The declaration of a third of the goods items shown, or the full one again.
    void showThird(bool third)
    {
        if (!dm->LocateDecl(third ? s_kdtThirdNd : s_kdtCoreNd))
            throw std::runtime_error("the declaration was not found");
    }
    void removeAdjustment() { dm->kdt->Delete(); }
    // The header, a goods row per goods item with its values before the adjustment.
    void createRaw()
    {
        raw->Begin();
        raw->Execute(QStringLiteral("INSERT INTO \"kdt\" (\"ND\", \"NPP\", \"G221\") VALUES (?1, 1, 'RUB')"),
                     {s_kdtCoreNd});
        raw->Execute(
            QStringLiteral("INSERT INTO \"kdt_reg\" (\"ND\", \"NPP\", \"G05_DT\") VALUES (?1, 1, ?2)"),
            {s_kdtCoreNd, s_kdtCoreGoods});
        for (int g = 1; g <= s_kdtCoreGoods; ++g)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Kdt_dob\" (\"ND\", \"NPP\", \"G32\", \"G42\", \"G45\", "
                               "\"G45D\", \"ISKTS\") VALUES (?1, 1, ?2, ?3, ?4, ?4, 0)"),
                {s_kdtCoreNd, g, 100.0 + g, 1000.0 + g});
        raw->Execute(QStringLiteral("UPDATE \"Decl\" SET \"Corrected\" = 1 WHERE \"ND\" = ?1"),
                     {s_kdtCoreNd});
        raw->Commit();
    }
    void removeRaw()
    {
        raw->Begin();
        for (const char *t : {"kdt", "kdt_reg", "Kdt_dob"})
            raw->Execute(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?1").arg(QLatin1String(t)),
                         {s_kdtCoreNd});
        raw->Commit();
    }

    // The adjustment with a corrected price on every goods item, made once.
    void prepareCorrections()
    {
        if (m_prepared)
            return;
        m_prepared = true;
        create();
        for (dm->kdt_dob->First(); !dm->kdt_dob->Eof(); dm->kdt_dob->Next()) {
            const int g32 = dm->kdt_dob->FieldByName(QStringLiteral("G32"))->AsInteger();
            AddCorrection(1, g32, QStringLiteral("G42"), QStringLiteral("1"), QString::number(100.0 + g32));
        }
        dm->kdt_dob->Refresh();
    }
    void calculate()
    {
        if (!RunKdtCalculation(false))
            throw std::runtime_error("the adjustment was not calculated");
    }
    // The same records read with bound statements, per goods item as the
    // script gets them: its adjustment and declaration goods rows, its
    // additional units, deferrals, box 40 and 44 documents.
    void calculateRaw()
    {
        qint64 values = 0;
        const auto count = [&values](const QVariantList &row) { values += row.size(); };
        for (int g = 1; g <= s_kdtCoreGoods; ++g)
            for (const char *sql :
                 {"SELECT * FROM \"Kdt_dob\" WHERE \"ND\" = ?1 AND \"NPP\" = 1 AND \"G32\" = ?2",
                  "SELECT * FROM \"Doblist\" WHERE \"ND\" = ?1 AND \"G32\" = ?2",
                  "SELECT * FROM \"DoblistCC\" WHERE \"ND\" = ?1 AND \"G32\" = ?2",
                  "SELECT * FROM \"kdt_g47_repay\" WHERE \"ND\" = ?1 AND \"NPP\" = 1 AND \"G32\" = ?2",
                  "SELECT * FROM \"Decl_g40\" WHERE \"ND\" = ?1 AND \"G32\" = ?2",
                  "SELECT * FROM \"Decl_g44\" WHERE \"ND\" = ?1 AND \"G32\" = ?2",
                  "SELECT * FROM \"correct\" WHERE \"ND\" = ?1 AND \"NPP\" = 1 AND \"G32\" = ?2"})
                raw->Query(QLatin1String(sql), {s_kdtCoreNd, g}, count);
        benchmark::DoNotOptimize(values);
    }
    void transfer() { CorrectDeclaration(); }
    // The corrected field of every goods item written back, the transferred number noted.
    void transferRaw()
    {
        raw->Begin();
        for (int g = 1; g <= s_kdtCoreGoods; ++g)
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G42\" = ?3 WHERE \"ND\" = ?1 AND \"G32\" = ?2"),
                {s_kdtCoreNd, g, 200.0 + g});
        raw->Execute(QStringLiteral("UPDATE \"Decl\" SET \"G05\" = ?2 WHERE \"ND\" = ?1"),
                     {s_kdtCoreNd, 999});
        raw->Commit();
    }

    std::unique_ptr<TSqlConnection> raw;

private:
    bool m_prepared = false;
};

void BM_KdtCreate(benchmark::State &state)
{
    TKdtCoreBench &b = TKdtCoreBench::Instance();
    const TKdtCoreBench::TScope scope(b);
    for (auto _ : state) {
        b.create();
        state.PauseTiming();
        b.removeAdjustment();
        state.ResumeTiming();
    }
}

// The same creation on the declaration of 333 goods items.
void BM_KdtCreateThird(benchmark::State &state)
{
    TKdtCoreBench &b = TKdtCoreBench::Instance();
    const TKdtCoreBench::TScope scope(b);
    b.showThird(true);
    for (auto _ : state) {
        b.create(s_kdtThirdGoods);
        state.PauseTiming();
        b.removeAdjustment();
        state.ResumeTiming();
    }
    b.showThird(false);
}

void BM_KdtCreateRaw(benchmark::State &state)
{
    TKdtCoreBench &b = TKdtCoreBench::Instance();
    const TKdtCoreBench::TScope scope(b);
    for (auto _ : state) {
        b.createRaw();
        state.PauseTiming();
        b.removeRaw();
        state.ResumeTiming();
    }
}

// The creation and the plain statements one after the other in each
// iteration, each timed on its own: the benchmark's time is the creation's,
// its counter "plain" the statements' (seconds an iteration), so that the
// ratio does not take in a change of the machine's load between two
// benchmarks.
void BM_KdtCreateBesidePlain(benchmark::State &state)
{
    TKdtCoreBench &b = TKdtCoreBench::Instance();
    const TKdtCoreBench::TScope scope(b);
    double plainSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        b.create();
        const auto created = std::chrono::steady_clock::now();
        b.removeAdjustment();
        const auto plainStart = std::chrono::steady_clock::now();
        b.createRaw();
        const auto plainDone = std::chrono::steady_clock::now();
        b.removeRaw();
        state.SetIterationTime(std::chrono::duration<double>(created - start).count());
        plainSeconds += std::chrono::duration<double>(plainDone - plainStart).count();
    }
    state.counters["plain"] = benchmark::Counter(plainSeconds, benchmark::Counter::kAvgIterations);
}

void BM_KdtCalc(benchmark::State &state)
{
    TKdtCoreBench &b = TKdtCoreBench::Instance();
    const TKdtCoreBench::TScope scope(b);
    b.prepareCorrections();
    for (auto _ : state)
        b.calculate();
}

void BM_KdtCalcRaw(benchmark::State &state)
{
    TKdtCoreBench &b = TKdtCoreBench::Instance();
    const TKdtCoreBench::TScope scope(b);
    for (auto _ : state)
        b.calculateRaw();
}

void BM_KdtTransfer(benchmark::State &state)
{
    TKdtCoreBench &b = TKdtCoreBench::Instance();
    const TKdtCoreBench::TScope scope(b);
    b.prepareCorrections();
    for (auto _ : state)
        b.transfer();
}

void BM_KdtTransferRaw(benchmark::State &state)
{
    TKdtCoreBench &b = TKdtCoreBench::Instance();
    const TKdtCoreBench::TScope scope(b);
    for (auto _ : state)
        b.transferRaw();
}

// The creation's sides take a few milliseconds: the median of five runs of 12
// stands for each (a load that comes and goes moves one run, not five).
BENCHMARK(BM_KdtCreate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->Repetitions(5)
    ->DisplayAggregatesOnly();
BENCHMARK(BM_KdtCreateThird)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->Repetitions(5)
    ->DisplayAggregatesOnly();
BENCHMARK(BM_KdtCreateRaw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->Repetitions(5)
    ->DisplayAggregatesOnly();
BENCHMARK(BM_KdtCreateBesidePlain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->Repetitions(5)
    ->DisplayAggregatesOnly()
    ->UseManualTime();
BENCHMARK(BM_KdtCalc)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_KdtCalcRaw)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_KdtTransfer)->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_KdtTransferRaw)->Unit(benchmark::kMillisecond)->Iterations(12);
const TRatioPair s_kdtCreateRatio("adjustment 1 made on 999 goods items (Sqlite)", "BM_KdtCreate",
                                  "BM_KdtCreateRaw");
const TRatioPair s_kdtCreateGrowthRatio("adjustment 1 made on 999 goods items / on 333 (linear: 3)",
                                        "BM_KdtCreate", "BM_KdtCreateThird");
const TRatioPair
    s_kdtCreateBesideRatio("adjustment 1 made on 999 goods items, plain statements in the same iterations",
                           "BM_KdtCreateBesidePlain", "BM_KdtCreateBesidePlain@plain");
const TRatioPair s_kdtCalcRatio("adjustment of 999 goods items calculated by a recording script",
                                "BM_KdtCalc", "BM_KdtCalcRaw");
const TRatioPair s_kdtTransferRatio("adjustment of 999 corrected goods items transferred", "BM_KdtTransfer",
                                    "BM_KdtTransferRaw");

} // namespace
