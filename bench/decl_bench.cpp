// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration data module on a workplace of 1 000 declarations with 100
// goods items each: creating them, opening one, moving through its goods and
// deleting one, each step beside the plain statements of the database's own
// connection (SQLite C API or libpq with bound values, no client tables, no
// providers) doing the same rows. Run on SQLite and, when the test server of
// tools/pg-test-server.sh is in the environment, on PostgreSQL.
#include "bench/benchapp.h"
#include "bench/benchonce.h"
#include "bench/ratios.h"
#include "data/client/zrnalias.h"
#include "data/drivers/pgdb.h"
#include "data/drivers/sqlitedb.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "declaration/model/dm.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/zrn_configmanager.h"
#include "services/dbmanager/dbmanager.h"
#include "services/modules/appserver.h"
#include "services/startup/startup.h"

#include <QtCore/QUuid>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Builds a workplace holding two databases with the same tables, one driven through the data
// module and one through bound statements, and times four steps on both. The workplaces sit in
// function-local statics, one per database kind, and pass from benchmark to benchmark, so
// registration order matters: creation fills them, opening and walking read them, deletion
// consumes rows and the last step drops the workplace. A step that finds no workplace builds and
// fills one before its timed loop. Declarations are addressed by their index in two parallel lists
// of numbers, one for each side.
constexpr int s_declarations = 1000;
constexpr int s_goods = 100;
constexpr int s_repeats = 5; // declarations opened, walked and deleted

bool declBenchPg()
{
    // Both variables are needed: the flag must be exactly 1, and PGHOST must be set because the
    // connections opened here pass only a dbname, leaving libpq to take the host from the
    // environment.
    return qgetenv("DECLDESK_PG_TEST") == "1" && qEnvironmentVariableIsSet("PGHOST");
}

QString declBenchCode(int goods)
{
    // Pads the goods number to five digits, giving a ten-character code: 1 becomes 8471300001 and
    // 100 becomes 8471300100. Both sides use it, so their goods rows carry equal codes.
    return QStringLiteral("84713%1").arg(goods, 5, 10, QLatin1Char('0'));
}

// One workplace: the data module on the program's data server, and beside it
// a database of the same tables for the plain statements. The user folders
// point into a temporary folder while it lives.
class TDeclBench
{
public:
    explicit TDeclBench(bool pg) : m_pg(pg)
    {
        // A copy of the process-wide settings, taken before the next lines change them; the
        // destructor puts it back.
        m_settings = ProgramSettings();
        SetListValue(ProgramSettings(), QStringLiteral("ДекларантРабочееМесто"), QStringLiteral("01"));
        SetListValue(ProgramSettings(), QStringLiteral("ДекларантТаможенныйПост"),
                     QStringLiteral("10702030"));
        // Ten hex digits of a fresh UUID keep the database names of separate runs on one server
        // apart.
        const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(10).toLower();
        m_pgData = QStringLiteral("bench_data_") + suffix;
        m_pgRaw = QStringLiteral("bench_raw_") + suffix;

        config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
        // The connection settings go into the config before the server below is created with it.
        // For SQLite nothing is written, so the config's own defaults apply.
        if (pg) {
            const QString section = QStringLiteral("Databases\\Данные");
            config->WriteString(section, QStringLiteral("type"), QStringLiteral("POSTGRES"));
            config->WriteString(section, QStringLiteral("pg.dbname"), m_pgData);
            config->WriteString(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
        }
        server = MakeCom<zrn_server::TAppServer>(config.get(), m_dir.filePath(QStringLiteral("modules")),
                                                 false, false);
        ComPtr<IZRNModule> module;
        server->CreateModule(CLSID_DBManager, module.put());
        RegisterDriverModules(server.get());
        dm = std::make_unique<Tdm>();
        // A fixed clock. createRaw spells out the same day as year 25, 020625 and 2 June 2025, so
        // a change here has to be made there as well.
        dm->Now = [] { return QDateTime(QDate(2025, 6, 2), QTime(10, 0)); };
        dm->RegisterDatabases(static_cast<IZRNServer *>(server.get()));
        Supports(static_cast<IZRNServer *>(server.get()), manager);
        // The order matters: the databases are registered first, then the manager updates them and
        // the tables are created, and only then can Decl be opened.
        manager->Update(QString(), ufUpdate, nullptr);
        server->FireEvent(QStringLiteral("CREATETABLES"));
        dm->Decl->Open();

        if (pg) {
            // PostgreSQL creates a database from a session connected to another one, hence the
            // short-lived connection to the postgres database. Only the raw database gets a create
            // statement here.
            TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
            admin.Execute(QStringLiteral("create database %1").arg(admin.Dialect().QuoteIdentifier(m_pgRaw)));
            raw =
                std::make_unique<TPgConnection>(QMap<QString, QString>{{QStringLiteral("dbname"), m_pgRaw}});
        } else {
            TSqliteOpenOptions o;
            o.create = true;
            raw = std::make_unique<TSqliteConnection>(m_dir.filePath(QStringLiteral("raw.db3")), o);
        }
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        // Picks the tables that openRaw and deleteRaw go through. The pointers belong to dm and
        // are valid only while it lives.
        for (TcdsTable *t : dm->Tables())
            if (t->FindField(QStringLiteral("ND")) && t->Databasename == u"Данные")
                m_ndTables.append(t);
    }
    // The release order is deliberate. Tables close before the server stops, and the connections
    // go before the databases are dropped, since PostgreSQL refuses to drop one that still has
    // sessions. The explicit resets also matter for the folder: m_dir is declared after these
    // members, so left to themselves they would outlive it.
    ~TDeclBench()
    {
        dm->OnCloseTables();
        server->StopServer();
        manager = nullptr;
        server = nullptr;
        dm.reset();
        config = nullptr;
        raw.reset();
        if (m_pg) {
            try {
                TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
                for (const QString &db : {m_pgData, m_pgRaw})
                    admin.Execute(QStringLiteral("drop database if exists %1")
                                      .arg(admin.Dialect().QuoteIdentifier(db)));
            } catch (const EZRNError &) {
            }
        }
        ProgramSettings() = m_settings;
    }

    // --- the data module --------------------------------------------------------

    void createOurs()
    {
        TField *nd = dm->Decl->FieldByName(QStringLiteral("ND"));
        for (int i = 0; i < s_declarations; ++i) {
            dm->Decl->Append();
            dm->Decl->Post();
            // Read after Post, and used as the key of the goods rows below as well as by openOurs
            // later.
            nds.append(nd->AsString());
            // as a bulk writer of goods rows does: the details follow once at the end
            dm->Doblist->DisableControls();
            dm->Doblist->BeginBatchPost();
            dm->PushChangeLock(true);
            for (int g = 1; g <= s_goods; ++g) {
                dm->Doblist->Append();
                dm->Doblist->FieldByName(QStringLiteral("ND"))->SetAsString(nds.last());
                dm->Doblist->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
                dm->Doblist->FieldByName(QStringLiteral("G33"))->SetAsString(declBenchCode(g));
                dm->Doblist->Post();
            }
            // The three brackets around the loop are undone in the reverse of the order they were
            // opened.
            dm->PopChangeLock();
            dm->Doblist->EndBatchPost();
            dm->Doblist->EnableControls();
        }
    }
    // Decl starts empty, as after the program's start.
    void closeOurs()
    {
        dm->Decl->Close();
        dm->Decl->Open();
    }
    // Makes declaration i, counted from zero, the current one. Checking the goods count as well
    // means that a declaration found without its 100 rows stops the run instead of giving a
    // flattering time.
    void openOurs(int i)
    {
        if (!dm->LocateDecl(nds[i]) || dm->Doblist->RecordCount() != s_goods)
            throw EZRNError(QStringLiteral("declaration %1 not opened").arg(nds[i]));
    }
    // Reads one field on each row so that the walk does real work. createOurs numbers goods from
    // 1, so the result equals the number of rows, 100.
    int walkOurs()
    {
        int n = 0;
        for (dm->Doblist->First(); !dm->Doblist->Eof(); dm->Doblist->Next())
            n += dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger() > 0;
        return n;
    }
    // Deletes whatever declaration is current, so openOurs has to come first.
    void deleteOurs() { dm->Decl->Delete(); }

    // --- the plain statements ---------------------------------------------------

    void createRaw()
    {
        for (int i = 0; i < s_declarations; ++i) {
            QVariant max;
            // The number is looked up for each declaration, as the highest one for the year and
            // place plus one. On an empty table MAX gives NULL, which toInt turns into 0, so the
            // first declaration becomes 10702030/020625/0100001.
            raw->Query(
                QStringLiteral(
                    "SELECT MAX(\"Valnum\") FROM \"Decl\" WHERE \"Year\" = :YEAR AND \"Place\" = :PLACE")
                    .replace(QStringLiteral(":YEAR"), raw->Dialect().Placeholder(0))
                    .replace(QStringLiteral(":PLACE"), raw->Dialect().Placeholder(1)),
                {QStringLiteral("25"), QStringLiteral("01")},
                [&](const QVariantList &row) { max = row.value(0); });
            const int n = max.toInt() + 1;
            const QString nd = QStringLiteral("10702030/020625/01%1").arg(n, 5, 10, QLatin1Char('0'));
            rawNds.append(nd);
            raw->Begin();
            // The values must stay in the order of the column list, as they are bound by position.
            raw->Execute(insert(QStringLiteral("Decl"), {"ND", "Year", "Place", "Valnum", "G542", "G5421",
                                                         "ELS", "Corrected", "NDUID", "Deposit"}),
                         {nd, QStringLiteral("25"), QStringLiteral("01"), n, QDate(2025, 6, 2),
                          QDate(2025, 6, 2), true, false, QUuid::createUuid().toString(QUuid::WithoutBraces),
                          false});
            raw->Commit();
            // The declaration row is already committed; its 100 goods rows share a second
            // transaction, so each declaration costs two commits.
            raw->Begin();
            const QString goods = insert(QStringLiteral("Doblist"), {"ND", "G32", "G33"});
            for (int g = 1; g <= s_goods; ++g)
                raw->Execute(goods, {nd, g, declBenchCode(g)});
            raw->Commit();
        }
    }
    // Every row of the declaration in every table that has an ND field.
    int openRaw(int i)
    {
        int rows = 0;
        for (TcdsTable *t : std::as_const(m_ndTables))
            raw->Query(QStringLiteral("SELECT * FROM \"%1\" WHERE \"ND\" = %2")
                           .arg(t->TableName, raw->Dialect().Placeholder(0)),
                       {rawNds[i]}, [&](const QVariantList &) { ++rows; });
        return rows;
    }
    // Each goods row with the rows of its goods-level tables.
    int walkRaw(int i)
    {
        // Holds one entry per goods row; the column count stored in it is not used, only the
        // length of the list.
        QList<int> goods;
        raw->Query(QStringLiteral("SELECT * FROM \"Doblist\" WHERE \"ND\" = %1 ORDER BY \"G32\"")
                       .arg(raw->Dialect().Placeholder(0)),
                   {rawNds[i]}, [&](const QVariantList &row) { goods.append(row.size()); });
        int rows = 0;
        // The loop index stands in for G32, which works because createRaw numbers goods from 1
        // without gaps. With k goods-level tables, a declaration of 100 items takes 1 + 100 * k
        // queries.
        for (int g = 1; g <= goods.size(); ++g)
            for (TcdsTable *t : std::as_const(m_goodsTables))
                raw->Query(
                    QStringLiteral("SELECT * FROM \"%1\" WHERE \"ND\" = %2 AND \"G32\" = %3")
                        .arg(t->TableName, raw->Dialect().Placeholder(0), raw->Dialect().Placeholder(1)),
                    {rawNds[i], g}, [&](const QVariantList &) { ++rows; });
        return int(goods.size()) + rows;
    }
    void deleteRaw(int i)
    {
        // One transaction spans the deletes from the whole list of tables, so the declaration
        // disappears from them together.
        raw->Begin();
        for (TcdsTable *t : std::as_const(m_ndTables))
            raw->Execute(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = %2")
                             .arg(t->TableName, raw->Dialect().Placeholder(0)),
                         {rawNds[i]});
        raw->Commit();
    }
    // Collects the tables linked to Doblist that have a G32 field; walkRaw has nothing but the
    // goods rows to read until this has run. Clearing first lets it be called again without
    // listing a table twice. A QPointer whose table is gone yields null and is passed over by the
    // cast.
    void prepareWalkTables()
    {
        m_goodsTables.clear();
        for (QPointer<TDataSet> &d : dm->Doblist->GetLinkedTables())
            if (auto *t = qobject_cast<TcdsTable *>(d.data()); t && t->FindField(QStringLiteral("G32")))
                m_goodsTables.append(t);
    }

    ComPtr<IZRNConfig> config;
    ComPtr<zrn_server::TAppServer> server;
    ComPtr<IDBManager2> manager;
    std::unique_ptr<Tdm> dm;
    std::unique_ptr<TSqlConnection> raw;
    // Filled by createOurs and createRaw in creation order, so index i means the declaration
    // created at that position on either side.
    QStringList nds, rawNds;

private:
    QString insert(const QString &table, const QStringList &columns) const
    {
        QStringList quoted, marks;
        for (const QString &c : columns) {
            quoted << u'"' + c + u'"';
            // The size before the append is the position of the new mark: for ND, G32 and G33 the
            // dialect is asked for placeholders 0, 1 and 2.
            marks << raw->Dialect().Placeholder(int(marks.size()));
        }
        return QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
            .arg(table, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }

    bool m_pg;
    // Must outlive the databases kept in it; the destructor body releases them before members are
    // destroyed.
    TBenchUserFolders m_dir;
    QStringList m_settings;
    QString m_pgData, m_pgRaw;
    QList<TcdsTable *> m_ndTables, m_goodsTables;
};

// The workplace of a run, built by the first step that needs it and kept for
// the next ones (the steps go in order: create, open, walk, delete).
std::unique_ptr<TDeclBench> &declBench(bool pg)
{
    // Returned by reference so that callers can fill, replace or reset the slot itself.
    static std::unique_ptr<TDeclBench> sqlite, postgres;
    return pg ? postgres : sqlite;
}

// Called once a workplace has made its declaration (the field settings' cache
// among the statics that work made): both workplaces end before them.
void endDeclBenchesBeforeTheApplication()
{
    BenchEndAtExit([] {
        // Resetting an empty slot does nothing, so it doesn't matter if that half never ran or its
        // last step has already dropped the workplace.
        declBench(false).reset();
        declBench(true).reset();
    });
}

// Lets a later step run alone, for example under a benchmark filter: both sides are then filled
// here, outside the timed loop. An existing workplace is returned as it is.
TDeclBench &declBenchCreated(bool pg)
{
    std::unique_ptr<TDeclBench> &b = declBench(pg);
    if (!b) {
        b = std::make_unique<TDeclBench>(pg);
        b->createOurs();
        b->createRaw();
        b->prepareWalkTables();
        endDeclBenchesBeforeTheApplication();
    }
    return *b;
}

void BM_DeclCreate(benchmark::State &state, bool pg)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The old workplace must be gone before the new one is built. Assigning straight away
        // would construct the new one first, which would save the already changed settings, and
        // the old destructor would then restore its own over them.
        declBench(pg).reset();
        declBench(pg) = std::make_unique<TDeclBench>(pg);
        state.ResumeTiming();
        declBench(pg)->createOurs();
    }
    endDeclBenchesBeforeTheApplication();
}

void BM_DeclCreateRaw(benchmark::State &state, bool pg)
{
    // Normally the workplace left by BM_DeclCreate is reused, with its data module side already
    // filled.
    if (!declBench(pg)) {
        declBench(pg) = std::make_unique<TDeclBench>(pg);
        declBench(pg)->createOurs();
    }
    TDeclBench &b = *declBench(pg);
    for (auto _ : state)
        b.createRaw();
    // Done after timing, ready for the walk step that follows.
    b.prepareWalkTables();
    endDeclBenchesBeforeTheApplication();
}

void BM_DeclOpen(benchmark::State &state, bool pg)
{
    TDeclBench &b = declBenchCreated(pg);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.closeOurs();
        state.ResumeTiming();
        // With five repeats the indexes are 100, 200, 300, 400 and 500, the same ones the raw half
        // reads.
        b.openOurs(100 + 100 * (i++ % s_repeats));
    }
}

void BM_DeclOpenRaw(benchmark::State &state, bool pg)
{
    TDeclBench &b = declBenchCreated(pg);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.openRaw(100 + 100 * (i++ % s_repeats)));
}

void BM_DeclWalk(benchmark::State &state, bool pg)
{
    TDeclBench &b = declBenchCreated(pg);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.closeOurs();
        // Opening is kept outside the measured time, so only the movement through the goods rows
        // counts.
        b.openOurs(100 + 100 * (i++ % s_repeats));
        state.ResumeTiming();
        benchmark::DoNotOptimize(b.walkOurs());
    }
}

void BM_DeclWalkRaw(benchmark::State &state, bool pg)
{
    TDeclBench &b = declBenchCreated(pg);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.walkRaw(100 + 100 * (i++ % s_repeats)));
}

void BM_DeclDelete(benchmark::State &state, bool pg)
{
    TDeclBench &b = declBenchCreated(pg);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.closeOurs();
        // Indexes 150, 250 up to 550 stay clear of those opened and walked. The iteration count
        // equals s_repeats, so no index comes round twice; a second visit would make openOurs
        // throw on a deleted declaration.
        b.openOurs(150 + 100 * (i++ % s_repeats));
        state.ResumeTiming();
        b.deleteOurs();
    }
}

void BM_DeclDeleteRaw(benchmark::State &state, bool pg)
{
    TDeclBench &b = declBenchCreated(pg);
    int i = 0;
    for (auto _ : state)
        b.deleteRaw(150 + 100 * (i++ % s_repeats));
    declBench(pg).reset(); // the last step: the user folders come back
}

// The pairs register in the order they run; the PostgreSQL half only with a server.
const bool s_declRegistered = [] {
    for (const bool pg : {false, true}) {
        if (pg && !declBenchPg()) {
            std::fprintf(
                stderr, "decl_bench: no PostgreSQL test server (DECLDESK_PG_TEST); the Pg half is skipped\n");
            continue;
        }
        const std::string sfx = pg ? "Pg" : "Sqlite";
        // The suffix goes at the end of the name, and pg is handed on as the second argument of
        // the benchmark function.
        const auto reg = [&](const char *name, void (*fn)(benchmark::State &, bool), int iterations) {
            benchmark::RegisterBenchmark((std::string(name) + sfx).c_str(), fn, pg)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(iterations);
        };
        // Creation runs once, since a single iteration already makes the full 1000 declarations.
        // The other steps run s_repeats times, matching the modulo in their index formulas.
        reg("BM_DeclCreate", BM_DeclCreate, 1);
        reg("BM_DeclCreateRaw", BM_DeclCreateRaw, 1);
        reg("BM_DeclOpen", BM_DeclOpen, s_repeats);
        reg("BM_DeclOpenRaw", BM_DeclOpenRaw, s_repeats);
        reg("BM_DeclWalk", BM_DeclWalk, s_repeats);
        reg("BM_DeclWalkRaw", BM_DeclWalkRaw, s_repeats);
        reg("BM_DeclDelete", BM_DeclDelete, s_repeats);
        reg("BM_DeclDeleteRaw", BM_DeclDeleteRaw, s_repeats);
        // Raw comes before the suffix: Create on SQLite pairs BM_DeclCreateSqlite with
        // BM_DeclCreateRawSqlite, exactly as reg composes the names.
        for (const char *step : {"Create", "Open", "Walk", "Delete"})
            RatioPairs()["declaration " + std::string(step) + " (" + sfx + ")"] = {
                "BM_Decl" + std::string(step) + sfx, "BM_Decl" + std::string(step) + "Raw" + sfx};
    }
    return true;
}();

} // namespace
