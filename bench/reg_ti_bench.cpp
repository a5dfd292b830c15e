// SPDX-License-Identifier: GPL-3.0-or-later
// The register of legal entities with 100 000 organisations: FindOrganisation
// by INN, by INN and KPP and by name, and the list's role filter, through the
// register's data module, beside the same bound statements on the raw file.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/drivers/drivermodules.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "platform/db/field.h"
#include "reference/registers/dm_reg_ti.h"
#include "services/config/zrn_configmanager.h"
#include "services/dbmanager/dbmanager.h"
#include "services/modules/appserver.h"
#include "services/startup/startup.h"

#include <QtCore/QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

constexpr int s_regRows = 100000;
// Also the number of hits that each iteration must reach, since every key searched for was
// inserted by fill().
constexpr int s_regLookups = 1000; // of each kind

// Unique ten-digit keys: row 0 gives 7700000000 and row 99999 gives 7700099999. The LL suffix
// keeps the sum out of 32-bit range trouble.
std::string RegBenchInn(int i)
{
    return std::to_string(7700000000LL + i);
}
// Only seven values, repeated: row 8 gives 770000001. The INN alone already picks the row, so the
// search with both keys finds the same one.
std::string RegBenchKpp(int i)
{
    return std::to_string(770000000 + i % 7);
}
std::string RegBenchName(int i)
{
    return "Организация " + std::to_string(i);
}

// Owns a whole working setup: the user folders, a configuration, the server with its database
// manager, and the register's module connected to a SQLite file. The folders are the first member,
// so they are destroyed after all the others, when nothing uses the file in them.
class TRegBench
{
    TBenchUserFolders m_dir;

public:
    // The order matters: the database is described in the configuration before the server is made
    // from it, the module is connected before the events are fired, and the rows are written
    // before the table is opened.
    TRegBench()
    {
        config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
        // The name after "Databases\" is the one passed to manager->Update() below, so the two
        // must stay equal.
        config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("type"),
                            QStringLiteral("SQLITE"));
        dataFile = m_dir.filePath(QStringLiteral("data.db3"));
        config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"), dataFile);
        server = MakeCom<zrn_server::TAppServer>(config.get(), m_dir.filePath(QStringLiteral("modules")),
                                                 false, false);
        ComPtr<IZRNModule> module;
        server->CreateModule(CLSID_DBManager, module.put());
        RegisterDriverModules(server.get());
        reg = std::make_unique<TdmReg_ti>();
        reg->Connect(static_cast<IZRNServer *>(server.get()));
        Supports(static_cast<IZRNServer *>(server.get()), manager);
        manager->Update(QStringLiteral("Данные"), ufUpdate, nullptr);
        // Must come before fill(), whose plain INSERT needs Reg_ti to exist already.
        server->FireEvent(QStringLiteral("CREATETABLES"));
        server->FireEvent(QStringLiteral("OPENTABLES"));
        fill();
        // Opened after fill(), because the rows arrive through a separate connection that the
        // table knows nothing about.
        reg->Reg_ti->Open();
    }
    // Takes the setup down by hand: tables first, then the server and the references to it, then
    // the connection's link to the database, and only then the module and the configuration.
    ~TRegBench()
    {
        reg->CloseTables();
        server->StopServer();
        manager = nullptr;
        server = nullptr;
        reg->data_conn->SetDatabase(nullptr);
        reg.reset();
        config = nullptr;
    }

    // Writes the rows straight through SQLite with one prepared statement in one transaction, so
    // there is no commit to disk for each of the 100000 rows.
    void fill()
    {
        sqlite3 *db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is not made here; it has to exist from the
        // steps before.
        sqlite3_open_v2(dataFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into Reg_ti (GUID, INN, KPP, ZAYV, SE, TA, TR, PA, COUNTRYCODE) "
                           "values (?1, ?2, ?3, ?4, '-', '-', ?5, '-', ?6)",
                           -1, &ins, nullptr);
        for (int i = 0; i < s_regRows; ++i) {
            // Random, so it differs from run to run; no search in these benchmarks uses it.
            const std::string guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
            const std::string inn = RegBenchInn(i), kpp = RegBenchKpp(i), name = RegBenchName(i);
            // SQLITE_TRANSIENT makes SQLite copy the text, as the strings end with this turn of
            // the loop. The literals below live for the whole program and can be bound as
            // SQLITE_STATIC.
            sqlite3_bind_text(ins, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, inn.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, kpp.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            // Every third row is marked in TR: 0, 3, 6 and so on, 33334 rows in all. The raw role
            // filter looks for this mark.
            sqlite3_bind_text(ins, 5, i % 3 == 0 ? "*" : "-", -1, SQLITE_STATIC);
            // The country repeats every four rows: null, RU, DE, DE. NULL is bound explicitly
            // because sqlite3_reset() keeps old bindings, and row 4 would otherwise inherit DE
            // from row 3.
            if (i % 4 == 0)
                sqlite3_bind_null(ins, 6);
            else
                sqlite3_bind_text(ins, 6, i % 4 == 1 ? "RU" : "DE", -1, SQLITE_STATIC);
            sqlite3_step(ins);
            // A stepped statement must be reset before values can be bound to it again.
            sqlite3_reset(ins);
        }
        // Finalized before the close, since sqlite3_close() refuses a connection that still has
        // statements.
        sqlite3_finalize(ins);
        // the raw side gets the name index the module makes in memory
        sqlite3_exec(db, "create index if not exists bench_reg_ti_zayv on Reg_ti (ZAYV); commit", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }

    TcdsTable *table() const { return reg->Reg_ti; }

    ComPtr<IZRNConfig> config;
    ComPtr<zrn_server::TAppServer> server;
    ComPtr<IDBManager2> manager;
    std::unique_ptr<TdmReg_ti> reg;
    // The raw benchmarks open their own connections to this path, so both sides read the same
    // rows.
    QString dataFile;
};

// Built on the first call, which each benchmark makes before its timed loop, so the filling is not
// measured.
TRegBench &RegBench()
{
    static TRegBench s_bench; // 100 000 rows are made once for all four
    return s_bench;
}

// 7919 shares no factor with 100000, so the 1000 steps hit 1000 different rows: 12 gives 95028,
// and 13 gives 102947 - 100000 = 2947. The product fits an int up to i = 271181.
int RegBenchStep(int i)
{
    return (i * 7919) % s_regRows; // spread over the table
}

void BM_RegTiFindOrganisation(benchmark::State &state)
{
    EnsureBenchApplication();
    TRegBench &b = RegBench();
    // The benchmark's argument picks the search: 0 by INN, 1 by INN and KPP, 2 by name. The raw
    // side uses the same numbering.
    const int kind = int(state.range(0));
    // the index each search needs is made once, outside the measure
    b.reg->FindOrganisation(QStringLiteral("0"), QString(), QString(), QString());
    b.reg->FindOrganisation(QStringLiteral("0"), QString(), QString(), QStringLiteral("0"));
    b.reg->FindOrganisation(QString(), QStringLiteral("0"), QString(), QString());
    for (auto _ : state) {
        int found = 0;
        for (int n = 0; n < s_regLookups; ++n) {
            const int i = RegBenchStep(n);
            const QString inn = QString::fromStdString(RegBenchInn(i));
            if (kind == 0)
                found += b.reg->FindOrganisation(inn, QString(), QString(), QString());
            else if (kind == 1)
                found += b.reg->FindOrganisation(inn, QString(), QString(),
                                                 QString::fromStdString(RegBenchKpp(i)));
            else
                found += b.reg->FindOrganisation(QString(), QString::fromStdString(RegBenchName(i)),
                                                 QString(), QString());
        }
        // A miss would make the timing meaningless, so the run is reported as an error instead.
        if (found != s_regLookups)
            state.SkipWithError("not every organisation was found");
    }
}
// Each Arg adds "/0", "/1" or "/2" to the name, which the ratio pairs at the end rely on.
BENCHMARK(BM_RegTiFindOrganisation)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RegTiRawFind(benchmark::State &state)
{
    TRegBench &b = RegBench();
    const int kind = int(state.range(0));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(b.dataFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Indexed by kind, so the order must follow the Arg values. The limit stops each search at its
    // first row.
    const char *sql[] = {"select * from Reg_ti where INN = ?1 limit 1",
                         "select * from Reg_ti where INN = ?1 and KPP = ?2 limit 1",
                         "select * from Reg_ti where ZAYV = ?1 limit 1"};
    sqlite3_stmt *find = nullptr;
    // Prepared once outside the loop; only binding, stepping, reading and resetting are timed.
    sqlite3_prepare_v2(db, sql[kind], -1, &find, nullptr);
    for (auto _ : state) {
        int found = 0;
        for (int n = 0; n < s_regLookups; ++n) {
            const int i = RegBenchStep(n);
            // The KPP text is made for every kind but bound only for kind 1, the one statement
            // that has a second parameter.
            const std::string a = kind == 2 ? RegBenchName(i) : RegBenchInn(i), k = RegBenchKpp(i);
            sqlite3_bind_text(find, 1, a.c_str(), -1, SQLITE_TRANSIENT);
            if (kind == 1)
                sqlite3_bind_text(find, 2, k.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(find) == SQLITE_ROW) {
                ++found;
                // the row is read as the module reads it: every column
                for (int c = 0; c < sqlite3_column_count(find); ++c)
                    benchmark::DoNotOptimize(sqlite3_column_text(find, c));
            }
            sqlite3_reset(find);
        }
        if (found != s_regLookups)
            state.SkipWithError("not every organisation was found");
    }
    sqlite3_finalize(find);
    sqlite3_close(db);
}
BENCHMARK(BM_RegTiRawFind)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Carriers that count as Russian: the list's filter "Перевозчики" + "Российские".
void BM_RegTiRoleFilter(benchmark::State &state)
{
    EnsureBenchApplication();
    TRegBench &b = RegBench();
    TcdsTable *t = b.table();
    // Both bits must be set in a record's roles; comparing the masked value with the whole mask
    // rejects a record that has just one of them.
    const int wanted = rrCarrier | rrRussian;
    t->OnFilterRecord = [&](TDataSet *, bool &accept) { accept = (b.reg->FilterRoles() & wanted) == wanted; };
    for (auto _ : state) {
        // Switched on and off inside the loop, so each iteration starts unfiltered and has to
        // apply the filter anew.
        t->SetFiltered(true);
        benchmark::DoNotOptimize(t->RecordCount());
        t->SetFiltered(false);
    }
    // The handler refers to local variables of this function while the table lives on in the
    // shared fixture, so it must be removed before returning.
    t->OnFilterRecord = nullptr;
}
BENCHMARK(BM_RegTiRoleFilter)->Unit(benchmark::kMillisecond);

void BM_RegTiRawRoleFilter(benchmark::State &state)
{
    TRegBench &b = RegBench();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(b.dataFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *rows = nullptr;
    // An empty country counts as Russian when there is an INN, and coalesce treats NULL as empty.
    // From the rows of fill(), each dozen yields two matches, such as 0 (no country) and 9 (RU),
    // 16667 in all.
    sqlite3_prepare_v2(db,
                       "select GUID from Reg_ti where TR = ?1 and (COUNTRYCODE = 'RU' or "
                       "(coalesce(COUNTRYCODE, '') = '' and coalesce(INN, '') <> ''))",
                       -1, &rows, nullptr);
    for (auto _ : state) {
        sqlite3_bind_text(rows, 1, "*", -1, SQLITE_STATIC);
        int n = 0;
        while (sqlite3_step(rows) == SQLITE_ROW)
            ++n;
        // Rewinds the statement so that the next iteration scans the table again.
        sqlite3_reset(rows);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
}
BENCHMARK(BM_RegTiRawRoleFilter)->Unit(benchmark::kMillisecond);

const TRatioPair s_regInn("register FindOrganisation by INN / raw SQLite (goal 3)",
                          "BM_RegTiFindOrganisation/0", "BM_RegTiRawFind/0");
const TRatioPair s_regInnKpp("register FindOrganisation by INN and KPP / raw SQLite (goal 3)",
                             "BM_RegTiFindOrganisation/1", "BM_RegTiRawFind/1");
const TRatioPair s_regName("register FindOrganisation by name / raw SQLite (goal 3)",
                           "BM_RegTiFindOrganisation/2", "BM_RegTiRawFind/2");
const TRatioPair s_regFilter("register role filter / raw SQLite (goal 3)", "BM_RegTiRoleFilter",
                             "BM_RegTiRawRoleFilter");

} // namespace
