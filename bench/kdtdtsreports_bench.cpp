// SPDX-License-Identifier: GPL-3.0-or-later
// The adjustment declaration's package and the customs value declaration's
// package of a 999-item declaration prepared through the report manager over
// the sheets' script functions (every box behind its correction test, the
// DTS graphs by sheet kind), beside the same templates prepared over plain
// data sets holding the sheets' final texts, with no script function.
#include "bench/benchworkplace.h"
#include "bench/plainreports.h"
#include "bench/ratios.h"
#include "data/schema/schemasqlnames.h"
#include "framework/core/hostserver.h"
#include "platform/db/clientdataset.h"
#include "report/tests/testreportmanager.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxtemplate.h"
#include "printing/reports/dtsreports.h"
#include "printing/reports/kdtreports.h"
#include "printing/reports/reportsdata.h"
#include "printing/texts/printsinstall.h"
#include "services/config/programsettings.h"
#include "services/config/namevaluelist.h"
#include "services/config/zrn_args.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <utility>

namespace {

// Measures how long the report manager takes to prepare two large packages, each in a full and a
// plain variant. One shared TKdtDtsBench builds the workplace, stores the rows through
// TKdtDtsWriter, reopens the tables and installs its own report manager and print data in the
// program's globals. The plain variant depends on the full one: plainSet prepares the real package
// once, takes the texts off its pages and builds a package of simple reports from them. The four
// benchmarks share the object in registration order, and the last one deletes it, which puts the
// globals back.
const int s_kdtDtsGoods = 999;

QString KdtDtsNd()
{
    return QStringLiteral("10702030/020625/0009990");
}

// Rows written straight into the declaration database with bound values.
class TKdtDtsWriter
{
public:
    // Opens a connection of its own and starts one transaction for the writer's whole life, so the
    // 3001 rows stored below (4 single ones and 3 for each of 999 items) do not each pay for a
    // commit.
    explicit TKdtDtsWriter(const QString &file)
    {
        sqlite3_open(file.toUtf8().constData(), &m_db);
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
    }
    // The rows become visible to other connections only with this COMMIT, so the writer has to be
    // destroyed before the program's tables are read again.
    ~TKdtDtsWriter()
    {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    TKdtDtsWriter(const TKdtDtsWriter &) = delete;
    TKdtDtsWriter &operator=(const TKdtDtsWriter &) = delete;

    // Inserts one row, taking the column list from the map's keys. QVariantMap iterates in key
    // order, so the loop that lists the columns and the loop that binds the values agree: keys ND,
    // NPP and G221 give the order G221, ND, NPP with the marks ?,?,?. The names go through
    // TSchemaSqlNames, the values only through binding.
    void row(const char *table, const QVariantMap &values)
    {
        const TSchemaSqlNames names{QLatin1String(table)};
        QStringList columns, marks;
        for (auto it = values.begin(); it != values.end(); ++it) {
            columns << names.Column(it.key());
            marks << QStringLiteral("?");
        }
        const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(names.Table(), columns.join(u','), marks.join(u','))
                                   .toUtf8();
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr);
        int i = 0;
        for (auto it = values.begin(); it != values.end(); ++it) {
            // SQLite numbers parameters from 1, so the counter is raised before the first bind.
            ++i;
            const QVariant &v = it.value();
            // Booleans are bound as integers, so ISKTS = true is stored as 1. Anything that is
            // neither an integer, a boolean nor a double goes in as text.
            if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Bool)
                sqlite3_bind_int(stmt, i, v.toInt());
            else if (v.typeId() == QMetaType::Double)
                sqlite3_bind_double(stmt, i, v.toDouble());
            else
                sqlite3_bind_text(stmt, i, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }

private:
    sqlite3 *m_db = nullptr;
};

class TKdtDtsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    // The settings are copied after m_wp exists, because members are initialised in the order of
    // their declaration, and before the body changes one. The destructor writes this copy back.
    TKdtDtsBench() : m_settings(ProgramSettings())
    {
        dm = m_wp.dm.get();
        InstallDeclarationPrints();
        SetListValue(ProgramSettings(), QStringLiteral("ОборотнаяАвтоматически"), QStringLiteral("Нет"));
        m_manager = MakeCom<TTestReportManager>();
        m_manager->Initialize();
        m_manager->SetBlanksFolder(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/../bin/Blanks/"));
        // Requests for the report manager interface are answered by this object's manager, and all
        // others go on to the workplace's server. The lambda captures this, so the previous query
        // must be back in place before m_manager is released.
        m_previousQuery = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IID_IZRNReportManager)
                return m_manager->QueryInterface(iid, object);
            return static_cast<IZRNServer *>(m_wp.server.get())->QueryInterface(iid, object);
        });
        // The global points at a member, so the destructor clears it before that member is gone.
        dmReports = &m_reports;
        const QString nd = KdtDtsNd();
        // The declaration's items carry G33 = 8471300000, while the adjustment rows written below
        // carry 9403609000 for the same items, with a correct row naming G33 for each of them.
        m_wp.MakeDeclaration(
            nd, {{QStringLiteral("TYP_DCL"), 40}, {QStringLiteral("G07"), nd}}, s_kdtDtsGoods, [](int g32) {
                return QVariantMap{{QStringLiteral("G312"), QStringLiteral("ТОВАР %1 ОПИСАНИЕ").arg(g32)},
                                   {QStringLiteral("G33"), QStringLiteral("8471300000")},
                                   {QStringLiteral("G451"), QStringLiteral("1")},
                                   {QStringLiteral("G38"), 10.0 * g32}};
            });
        {
            // The file path is read from the workplace's own configuration, so the writer fills
            // the database the workplace uses. The surrounding block ends the writer, and with it
            // the transaction, before the tables are reopened.
            TKdtDtsWriter w(m_wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                    QStringLiteral("sqlite.file"), QString()));
            w.row("kdt",
                  {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), 1}, {QStringLiteral("G221"), "EU"}});
            w.row("kdt_reg",
                  {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), 1}, {QStringLiteral("G07"), nd}});
            w.row("correct", {{QStringLiteral("ND"), nd},
                              {QStringLiteral("NPP"), 1},
                              {QStringLiteral("G32"), 0},
                              {QStringLiteral("FIELDNAME"), QStringLiteral("G221")},
                              {QStringLiteral("SIGN"), QStringLiteral("1")}});
            w.row("dts", {{QStringLiteral("ND"), nd},
                          {QStringLiteral("Form"), 1},
                          {QStringLiteral("Method"), QStringLiteral("1")},
                          {QStringLiteral("D022"), QStringLiteral("ПРОДАВЕЦ")}});
            // Each item gets one row in each of three tables, with amounts that grow with its
            // number: item 7 has G42 = 70, D112 = 7000 and D17A = 70.
            for (int g = 1; g <= s_kdtDtsGoods; ++g) {
                w.row("kdt_dob", {{QStringLiteral("ND"), nd},
                                  {QStringLiteral("NPP"), 1},
                                  {QStringLiteral("G32"), g},
                                  {QStringLiteral("ISKTS"), true},
                                  {QStringLiteral("G33"), QStringLiteral("9403609000")},
                                  {QStringLiteral("G42"), 10.0 * g}});
                w.row("correct", {{QStringLiteral("ND"), nd},
                                  {QStringLiteral("NPP"), 1},
                                  {QStringLiteral("G32"), g},
                                  {QStringLiteral("FIELDNAME"), QStringLiteral("G33")},
                                  {QStringLiteral("SIGN"), QStringLiteral("1")}});
                w.row("dts_dob", {{QStringLiteral("ND"), nd},
                                  {QStringLiteral("D32"), g},
                                  {QStringLiteral("D112"), 1000.0 * g},
                                  {QStringLiteral("D17A"), 10.0 * g}});
            }
        }
        // The writer stored its rows behind these tables' backs through another connection;
        // closing and opening them makes them read the new rows.
        for (TcdsTable *t : {dm->kdt, dm->kdt_reg, dm->kdt_dob, dm->correct, dm->dts, dm->dts_dob}) {
            t->Close();
            t->Open();
        }
        dm->LocateDecl(nd);
        m_kdt = MakeCom<TKDTReport>();
        m_dts = MakeCom<TDTSReport>();
    }
    // The order matters: the plain packages and the two reports go while the manager and the
    // globals still stand, then the globals are reset, then the manager is released, and last the
    // settings are restored. The workplace itself is destroyed after this body, as the first
    // declared member.
    ~TKdtDtsBench()
    {
        m_plain.clear();
        m_kdt = nullptr;
        m_dts = nullptr;
        dmReports = nullptr;
        SetHostServerQuery(m_previousQuery);
        m_manager = nullptr;
        ProgramSettings() = m_settings;
    }
    TKdtDtsBench(const TKdtDtsBench &) = delete;
    TKdtDtsBench &operator=(const TKdtDtsBench &) = delete;

    IZRNDocument *package(bool dts) { return dts ? m_dts->AsDocument() : m_kdt->AsDocument(); }

    // Prepares the real package for the one stored declaration, passed as the argument ND, and
    // returns the number of pages.
    int runOurs(bool dts)
    {
        const ComPtr<TZRNArgs> args = TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {KdtDtsNd()});
        return m_manager->PrepareDocument(package(dts), args.get())->Count();
    }

    // Prepares the package made by plainSet, with no arguments since its texts are already final.
    // The first call for a kind would also build that set, so the benchmarks call plainSet before
    // their loops.
    int runPlain(bool dts)
    {
        return m_manager->PrepareDocument(plainSet(dts).package->AsDocument(), nullptr)->Count();
    }

    // Owns everything a plain package uses. The reports in it get bare pointers to the templates
    // and data sets, so package is declared last and is therefore released first.
    struct TPlainSet
    {
        std::unique_ptr<TfrxReport> primary, extra;
        std::vector<std::unique_ptr<TClientDataSet>> texts; // one row per sheet
        ComPtr<TZRNPackage> package;
    };

    // The final texts of every page of a preparation through the functions (not timed), one row per sheet.
    TPlainSet &plainSet(bool dts)
    {
        // One cached set per kind, under false for the adjustment and true for the value
        // declaration; later calls return it without preparing anything.
        auto &slot = m_plain[dts];
        if (slot)
            return *slot;
        slot = std::make_unique<TPlainSet>();
        const ComPtr<TZRNArgs> args = TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {KdtDtsNd()});
        const std::shared_ptr<TfrxPreparedPages> pages = m_manager->PrepareDocument(package(dts), args.get());
        QStringList primaryNames, extraNames;
        std::vector<TClientDataSet *> sets;
        // Page 0 collects its names for the primary template and the later pages for the extra
        // one. With four pages, sets[0] is later paired with the primary template and sets[1] to
        // sets[3] with the extra one.
        for (int p = 0; p < pages->Count(); ++p) {
            slot->texts.push_back(
                BenchPlainTexts(BenchPageTexts(*pages, p), p == 0 ? primaryNames : extraNames));
            sets.push_back(slot->texts.back().get());
        }
        const QString blanks = m_manager->BlanksFolder();
        // The templates are made only after the loop, because the name lists they take are
        // complete only then.
        slot->primary = BenchPlainTemplate(
            blanks + (dts ? QStringLiteral("frxDTS1.xml") : QStringLiteral("frxDTPrimary.xml")),
            primaryNames);
        slot->extra = BenchPlainTemplate(
            blanks + (dts ? QStringLiteral("frxDTS1Extra.xml") : QStringLiteral("frxDTExtra.xml")),
            extraNames);
        slot->package = MakeCom<TZRNPackage>(QStringLiteral("Пакет"));
        for (std::size_t i = 0; i < sets.size(); ++i)
            slot->package->Add(
                MakeCom<TBenchPlainReport>(i == 0 ? slot->primary.get() : slot->extra.get(), sets[i])
                    ->AsDocument());
        return *slot;
    }

private:
    QStringList m_settings;
    ComPtr<TTestReportManager> m_manager;
    THostServerQuery m_previousQuery;
    TdmReports m_reports;
    ComPtr<TKDTReport> m_kdt;
    ComPtr<TDTSReport> m_dts;
    std::map<bool, std::unique_ptr<TPlainSet>> m_plain;
};

// Made on first use and freed by the last step; a run filtered to fewer steps
// leaves it to the process's end unfreed, since the program's objects it uses
// are gone by the time static objects are destroyed.
TKdtDtsBench *&kdtDtsBenchSlot()
{
    static TKdtDtsBench *s_bench = nullptr;
    return s_bench;
}

TKdtDtsBench *kdtDtsBench()
{
    if (!kdtDtsBenchSlot())
        kdtDtsBenchSlot() = new TKdtDtsBench;
    return kdtDtsBenchSlot();
}

void BM_AdjustmentPackage(benchmark::State &state)
{
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = kdtDtsBench()->runOurs(false));
    state.counters["pages"] = double(pages);
}

// The call before the loop builds the plain texts outside the timing; the loop then measures only
// their preparation.
void BM_AdjustmentPackagePlain(benchmark::State &state)
{
    kdtDtsBench()->plainSet(false);
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = kdtDtsBench()->runPlain(false));
    state.counters["pages"] = double(pages);
}

void BM_ValueDeclarationPackage(benchmark::State &state)
{
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = kdtDtsBench()->runOurs(true));
    state.counters["pages"] = double(pages);
}

void BM_ValueDeclarationPackagePlain(benchmark::State &state)
{
    kdtDtsBench()->plainSet(true);
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = kdtDtsBench()->runPlain(true));
    state.counters["pages"] = double(pages);
    // The slot is emptied before the destructor runs, so a later kdtDtsBench() would build a new
    // object instead of returning a dead one.
    delete std::exchange(kdtDtsBenchSlot(), nullptr); // the last step: the user folders come back
}

// With a fixed iteration count the library does not call a benchmark function repeatedly to find
// one. That matters for the last of the four, which deletes the shared object each time it is
// called.
BENCHMARK(BM_AdjustmentPackage)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AdjustmentPackagePlain)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ValueDeclarationPackage)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ValueDeclarationPackagePlain)->Unit(benchmark::kMillisecond)->Iterations(2);
// The strings repeat the benchmark function names, so renaming a function means changing them here
// as well.
const TRatioPair s_kdtRatio("adjustment package of 999 goods items", "BM_AdjustmentPackage",
                            "BM_AdjustmentPackagePlain");
const TRatioPair s_dtsRatio("customs value declaration package of 999 goods items",
                            "BM_ValueDeclarationPackage", "BM_ValueDeclarationPackagePlain");

} // namespace
