// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitedrv.h"
#include "data/intf/dbtools.h"
#include "data/tests/tabledefinition_fixture.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_fields.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/registry/secret.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TSqliteTestDefinition = TTestTableDefinition;

// The table list as the database manager hands it to PublishTables.
class TSqliteTestTables final : public TInterfacedObject<ITableList>
{
public:
    // Entries in the order they were registered, each holding its own reference to the dataset. An
    // index in the methods below is a position in this list, and the tests empty it directly.
    QList<QPair<QString, ComPtr<IZRNDataset>>> items;
    // Nothing is checked for duplicates, so one dataset may be entered under several databases, as
    // the fixture does.
    HRESULT RegisterTable(const QString &db, IZRNDataset *ds) override
    {
        items.append({db, ComPtr<IZRNDataset>(ds)});
        return S_OK;
    }
    // The caller gets a reference of its own and must release it. The index must be within the
    // list.
    HRESULT GetDataset(int i, IZRNDataset **ds) override
    {
        *ds = ComPtr<IZRNDataset>(items[i].second).Detach();
        return S_OK;
    }
    int FindTable(const QString &, const QString &) override { return -1; }
    QString GetDatabaseName(int i) override { return items[i].first; }
    HRESULT SetDatabaseName(int, const QString &) override { return E_FAIL; }
    int GetTableCount(const QString &) override { return int(items.size()); }
    // Starting from -1 makes the search begin at entry 0.
    int GetFirstIndex(const QString &db) override { return GetNextIndex(db, -1); }
    // Looks only behind i, so passing back each answer walks through one database's tables. With
    // entries main, other, main, asking for MAIN after 0 gives 2, and after 2 gives -1, the end.
    int GetNextIndex(const QString &db, int i) override
    {
        for (int j = i + 1; j < items.size(); ++j)
            if (items[j].first.compare(db, Qt::CaseInsensitive) == 0)
                return j;
        return -1;
    }
};

// Gives each test a new database file with an empty EDIZM table, already published. Tests reach it
// either straight through the module or through a client dataset that names one of the module's
// providers.
class SqliteDataModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp() keeps the test body from running on a half-built fixture.
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("main.db3"));
        config = MakeCom<TFakeConfig>();
        config->set(QStringLiteral("Databases\\main"), QStringLiteral("sqlite.file"), file);
        // Milliseconds, given as text: how long a connection waits for a file that another one is
        // writing.
        config->set(QStringLiteral("Databases\\main"), QStringLiteral("sqlite.busytimeout"),
                    QStringLiteral("5000"));
        module = MakeCom<TSqliteDataModule>();
        module->SetConfig(config.get());
        // The second argument allows the file to be made; without it a missing file is refused.
        ASSERT_EQ(module->OpenDatabase(QStringLiteral("main"), true), S_OK);
        int rows = -1;
        ASSERT_EQ(
            module->ExecSQL(QStringLiteral("main"),
                            QStringLiteral("create table EDIZM (ID integer primary key, KOD text unique, "
                                           "NAME text)"),
                            nullptr, false, &rows),
            S_OK);
        definition = MakeCom<TSqliteTestDefinition>(QStringLiteral("EDIZM"), QStringLiteral("ID"));
        tables = MakeCom<TSqliteTestTables>();
        // The same definition goes in under two databases, so that publishing main has something
        // to leave out.
        tables->RegisterTable(QStringLiteral("main"), definition.get());
        tables->RegisterTable(QStringLiteral("other"), definition.get());
        ASSERT_EQ(module->PublishTables(QStringLiteral("main"), tables.get()), S_OK);
    }

    // Each call makes and opens a new client, so its RecordCount() shows what the provider reads
    // now and not what an earlier client still holds.
    std::unique_ptr<TClientDataSet> client(const QString &provider = QStringLiteral("prv_EDIZM"))
    {
        auto cds = std::make_unique<TClientDataSet>();
        cds->SetAppServer(ComPtr<IAppServer>(static_cast<zrn_data::TAppServer *>(module.get())));
        cds->SetProviderName(provider);
        cds->Open();
        return cds;
    }
    // Post() only puts the row in the client's change log; the file is untouched until
    // ApplyUpdates(). ID is left unset, since the key is given when the row is applied.
    static void add(TClientDataSet &cds, const QString &kod)
    {
        cds.Append();
        cds.FieldByName(QStringLiteral("KOD"))->SetAsString(kod);
        cds.Post();
    }

    // Members are destroyed in reverse order, so the module lets go of the file before the
    // directory, declared first, is removed.
    QTemporaryDir dir;
    QString file;
    ComPtr<TFakeConfig> config;
    ComPtr<TSqliteDataModule> module;
    ComPtr<TSqliteTestDefinition> definition;
    ComPtr<TSqliteTestTables> tables;
};

TEST_F(SqliteDataModule, PublishesTableProvidersAndWritesTheFile)
{
    // Publishing writes the provider's name back into the description it was given.
    EXPECT_EQ(definition->provider, QStringLiteral("prv_EDIZM"));
    EXPECT_EQ(module->TableCount(), 1) << "only the tables of the database published";
    EXPECT_EQ(module->GetServerId(), QStringLiteral("{9CFF41B4-74E1-4AFF-8C3E-4AFCDD74298A}"));
    auto cds = client();
    add(*cds, QStringLiteral("796"));
    add(*cds, QStringLiteral("166"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    // The client still stands on the last row added. The rows got 1 and 2, so the key has come
    // back from the file into the client.
    EXPECT_EQ(cds->FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
    QVariant value;
    // Asks for the ID of the row whose KOD is 166.
    ASSERT_EQ(module->LookupValue(QStringLiteral("EDIZM"), QStringLiteral("ID"), QStringLiteral("KOD"),
                                  QStringLiteral("166"), &value),
              S_OK);
    EXPECT_EQ(value.toInt(), 2);
    EXPECT_EQ(module->LookupValue(QStringLiteral("EDIZM"), QStringLiteral("ID; x"), QStringLiteral("KOD"),
                                  QStringLiteral("166"), &value),
              E_FAIL)
        << "a field name outside the table never reaches the SQL text";
    EXPECT_TRUE(module->TableExists(QStringLiteral("main"), QStringLiteral("edizm")));
    EXPECT_FALSE(module->TableExists(QStringLiteral("main"), QStringLiteral("NONE")));
}

// A start publishes every table of every database: each one's dataset and
// provider are made at its first request, as its description stood when it
// was published (the description may change or go meanwhile).
TEST_F(SqliteDataModule, APublishedTableIsMadeAtItsFirstRequestAsPublished)
{
    EXPECT_EQ(module->MadeTableCount(), 0);
    ComPtr<IZRNTableinfo> info;
    // Tables are found whatever the letter case of the name.
    ASSERT_EQ(module->GetTableInfo(QStringLiteral("edizm"), info.put()), S_OK);
    EXPECT_EQ(info->GetProviderName(), QStringLiteral("prv_EDIZM"));
    EXPECT_EQ(module->MadeTableCount(), 0) << "the names need no dataset";
    QVariant names;
    ASSERT_EQ(module->AS_GetProviderNames(&names), S_OK);
    EXPECT_EQ(names.toList(), QVariantList{QStringLiteral("prv_EDIZM")});

    // The description is renamed, taken out of the list and let go by the fixture. From here the
    // module can rely only on what it kept when the table was published.
    definition->SetTableName(QStringLiteral("OTHER"));
    tables->items.clear();
    definition = nullptr;
    auto cds = client();
    // Opening the client was the first request that needed the dataset, so the count goes from 0
    // to 1.
    EXPECT_EQ(module->MadeTableCount(), 1);
    add(*cds, QStringLiteral("796"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    EXPECT_EQ(cds->FieldByName(QStringLiteral("ID"))->AsInteger(), 1) << "the counter as described";
    // A second client reads the row from the file, which shows that the new name OTHER was not
    // used.
    EXPECT_EQ(client()->RecordCount(), 1) << "written into EDIZM, the table published";

    // one released or closed before its first request is gone as a made one is
    const auto unit = MakeCom<TSqliteTestDefinition>(QStringLiteral("UNIT"), QStringLiteral("ID"));
    // The file has no table UNIT. Publishing works all the same, because nothing is made until a
    // request comes. The list was emptied above, so UNIT is its only entry.
    tables->RegisterTable(QStringLiteral("main"), unit.get());
    ASSERT_EQ(module->PublishTables(QStringLiteral("main"), tables.get()), S_OK);
    // Publishing adds to what is there: EDIZM stays from before.
    EXPECT_EQ(module->TableCount(), 2);
    EXPECT_EQ(module->ReleaseTable(QStringLiteral("unit")), S_OK);
    // The first release removed the entry, so there is nothing left to release.
    EXPECT_EQ(module->ReleaseTable(QStringLiteral("unit")), E_FAIL);
    QVariant result;
    int recs = 0;
    EXPECT_EQ(module->AS_GetRecords(QStringLiteral("prv_UNIT"), -1, &recs, 0, {}, nullptr, nullptr, &result),
              E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("Provider not exported: prv_UNIT"));
    // UNIT is published again so that closing meets both kinds: EDIZM already made and UNIT not
    // yet. Neither may remain.
    ASSERT_EQ(module->PublishTables(QStringLiteral("main"), tables.get()), S_OK);
    EXPECT_EQ(module->CloseDatabase(QStringLiteral("MAIN")), S_OK);
    EXPECT_EQ(module->TableCount(), 0);
}

TEST_F(SqliteDataModule, OpeningTwiceAnswersFalseAndBadDatabasesRefuse)
{
    // S_FALSE tells "already open" from a fresh opening; MAIN and main are one database.
    EXPECT_EQ(module->OpenDatabase(QStringLiteral("MAIN"), false), S_FALSE);
    TDialogAnswers answers;
    // The path is good but no file is there, and the call below does not allow one to be made.
    config->set(QStringLiteral("Databases\\gone"), QStringLiteral("sqlite.file"),
                dir.filePath(QStringLiteral("x.db3")));
    EXPECT_EQ(module->OpenDatabase(QStringLiteral("gone"), false), E_FAIL);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("create_connection_internal: ")));
    // An empty name is refused even when making a file is allowed.
    EXPECT_EQ(module->OpenDatabase(QString(), true), E_FAIL);
    int rows = 0;
    // The text is not valid SQL. The call must answer E_FAIL and leave an error text to be
    // fetched, not throw.
    EXPECT_EQ(
        module->ExecSQL(QStringLiteral("main"), QStringLiteral("delet from EDIZM"), nullptr, false, &rows),
        E_FAIL);
    EXPECT_FALSE(TakeLastErrorText().isEmpty());
}

TEST_F(SqliteDataModule, ExecSqlBindsParametersAndAnswersRowsAffected)
{
    int rows = 0;
    // The interface object is given the address of the local list, so the list must live until
    // ExecSQL() returns; here both end with the lambda.
    auto insert = [&](const QString &kod) {
        TParams one;
        one.CreateParam(ftString, QStringLiteral("K"), ptInput)->SetValue(kod);
        auto intf = MakeCom<TZRNParams>(&one);
        return module->ExecSQL(QStringLiteral("main"), QStringLiteral("insert into EDIZM (KOD) values (:K)"),
                               intf.get(), false, &rows);
    };
    // The quote and the drop statement are bound as a plain value. The table survives, as the next
    // insert and the update of two rows show.
    ASSERT_EQ(insert(QStringLiteral("1'; drop table EDIZM; --")), S_OK);
    ASSERT_EQ(insert(QStringLiteral("2")), S_OK);
    ASSERT_EQ(module->ExecSQL(QStringLiteral("main"), QStringLiteral("update EDIZM set NAME = 'x'"), nullptr,
                              false, &rows),
              S_OK);
    // Without a condition the update touches both rows inserted above.
    EXPECT_EQ(rows, 2);

    // The list is bound as it is, by the markers' names in any order and
    // letter case; a name given twice binds its later value, as the list
    // rebuilt through the interfaces had it (a query's parsed parameter
    // and one made again by its caller).
    const auto count = [&](const QList<std::pair<QString, QVariant>> &values) {
        TParams list;
        for (const auto &[name, value] : values)
            list.CreateParam(ftUnknown, name, ptInput)->SetValue(value);
        auto intf = MakeCom<TZRNParams>(&list);
        // Starts at -1 so that a count never written cannot pass for the 0 expected in the last
        // case.
        int changed = -1;
        EXPECT_EQ(module->ExecSQL(QStringLiteral("main"),
                                  QStringLiteral("update EDIZM set NAME = :N where KOD = :K"), intf.get(),
                                  false, &changed),
                  S_OK);
        return changed;
    };
    // The list has k before N while the statement has :N before :K, so a match by position or by
    // exact case would change no row.
    EXPECT_EQ(count({{QStringLiteral("k"), QStringLiteral("2")}, {QStringLiteral("N"), QStringLiteral("y")}}),
              1);
    // K comes first as null and then as 2. A comparison with null matches nothing, so one changed
    // row proves that the later value was bound.
    EXPECT_EQ(count({{QStringLiteral("N"), QStringLiteral("y")},
                     {QStringLiteral("K"), QVariant()},
                     {QStringLiteral("K"), QStringLiteral("2")}}),
              1);
    // No row has the code 3: the statement still succeeds, with 0 rows changed.
    EXPECT_EQ(count({{QStringLiteral("N"), QStringLiteral("y")}, {QStringLiteral("K"), QStringLiteral("3")}}),
              0);
}

TEST_F(SqliteDataModule, QueriesOpenAsNumberedProvidersThatGoWithTheirInfo)
{
    auto cds = client();
    add(*cds, QStringLiteral("796"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    ComPtr<IZRNDataset> ds;
    ComPtr<IZRNTableinfo> info;
    ASSERT_EQ(module->OpenQuery(QStringLiteral("main"), QStringLiteral("select KOD, ID from EDIZM"), nullptr,
                                false, false, ds.put(), info.put()),
              S_OK);
    // The name is copied because it is used once more after the query has been released.
    const QString name = info->GetProviderName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("query"))) << name.toStdString();
    EXPECT_EQ(ds->GetProviderName(), name);
    {
        // A query is read like a table, by opening a client on its provider name. The block ends
        // the client before the query is let go.
        auto q = client(name);
        EXPECT_EQ(q->RecordCount(), 1);
        EXPECT_EQ(q->FieldByName(QStringLiteral("KOD"))->AsString(), QStringLiteral("796"));
    }
    // With both references gone the provider goes too, and a request under its old name is
    // refused.
    ds = nullptr;
    info = nullptr;
    QVariant result;
    int recs = 0;
    EXPECT_EQ(module->AS_GetRecords(name, -1, &recs, 0, {}, nullptr, nullptr, &result), E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("Provider not exported: %1").arg(name));
}

TEST_F(SqliteDataModule, ClonesAndCloseTablesReleaseProviders)
{
    ComPtr<IZRNTableinfo> clone;
    ASSERT_EQ(module->CloneTable(QStringLiteral("EDIZM"), QString(), QVariant(), clone.put()), S_OK);
    // The clone has a provider of its own beside prv_EDIZM, so it can be released without touching
    // the table's.
    EXPECT_TRUE(clone->GetProviderName().startsWith(QStringLiteral("prv_INTERNAL_EDIZM_")));
    {
        auto c = client(clone->GetProviderName());
        add(*c, QStringLiteral("001"));
        ASSERT_EQ(c->ApplyUpdates(0), 0);
    }
    // Releasing the clone drops its provider but not its row, which is already in the file.
    clone = nullptr;
    EXPECT_EQ(client()->RecordCount(), 1) << "the table sees what the clone wrote";
    // Drops every provider, so the release by name below finds nothing. The data is not affected:
    // publishing again brings the row back.
    module->InternalCloseTables();
    EXPECT_EQ(module->ProviderCount(), 0);
    EXPECT_EQ(module->ReleaseTable(QStringLiteral("EDIZM")), E_FAIL);
    ASSERT_EQ(module->PublishTables(QStringLiteral("main"), tables.get()), S_OK);
    EXPECT_EQ(client()->RecordCount(), 1);
}

// An apply, made again while the other workplace keeps the file (its rows stay for that).
bool SqliteApplyWithRetries(TClientDataSet &cds)
{
    // Both a nonzero error count and an EZRNError lead to another try, three in all; any other
    // exception goes to the caller. Trying again is enough because a refused apply leaves the rows
    // in the client's log.
    for (int tries = 0; tries < 3; ++tries) {
        try {
            if (cds.ApplyUpdates(0) == 0)
                return true;
        } catch (const EZRNError &) {
            // kept out: the rows are still in the log
        }
    }
    return false;
}

// A workplace kept out of the file longer than it waits (here 0.2 s; the
// other holds its write for 1.5 s) says so in words, keeps its rows, and
// writes them when it applies again. Regression: under load a wait of the
// suite's 5 s ran out and the refused apply was taken for lost rows.
TEST_F(SqliteDataModule, AWriterKeptOutTooLongSaysSoAndKeepsItsRowsToApplyAgain)
{
    // The child writes one byte to this pipe once it holds the write, so the parent need not guess
    // how long that takes.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child gets a copy of the configuration as it is now, so the shorter wait set later
    // reaches only the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child drops the inherited module without releasing it, as that connection belongs to the
    // parent, and opens its own. It leaves by _exit(), so the fixture's destructors do not run and
    // remove the directory the parent is still using.
    if (child == 0) {
        (void)module.Detach();
        auto holder = MakeCom<TSqliteDataModule>();
        holder->SetConfig(config.get());
        int rows = 0;
        // The exit codes tell the step that failed: 2 for taking the write, 3 for the signal, 4
        // for the commit.
        if (holder->OpenDatabase(QStringLiteral("main"), false) != S_OK ||
            holder->BeginWrite(QStringLiteral("main")) != S_OK ||
            holder->ExecSQL(QStringLiteral("main"), QStringLiteral("insert into EDIZM (KOD) values ('held')"),
                            nullptr, false, &rows) != S_OK)
            _exit(2);
        if (write(ready[1], "x", 1) != 1)
            _exit(3);
        // The write stays open for 1.5 s, well past the 0.2 s the parent will wait.
        usleep(1500 * 1000);
        _exit(holder->CommitWrite(QStringLiteral("main")) == S_OK ? 0 : 4);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // Must be set before the new module opens the database. The fixture's module is already open
    // and was set up with 5000.
    config->set(QStringLiteral("Databases\\main"), QStringLiteral("sqlite.busytimeout"),
                QStringLiteral("200"));
    auto waiting = MakeCom<TSqliteDataModule>();
    waiting->SetConfig(config.get());
    auto def = MakeCom<TSqliteTestDefinition>(QStringLiteral("EDIZM"), QStringLiteral("ID"));
    auto list = MakeCom<TSqliteTestTables>();
    list->RegisterTable(QStringLiteral("main"), def.get());
    ASSERT_EQ(waiting->PublishTables(QStringLiteral("main"), list.get()), S_OK);
    auto cds = std::make_unique<TClientDataSet>();
    cds->SetAppServer(ComPtr<IAppServer>(static_cast<zrn_data::TAppServer *>(waiting.get())));
    cds->SetProviderName(QStringLiteral("prv_EDIZM"));
    // Reading has to work while the child's insert is still uncommitted; only the apply is kept
    // out.
    cds->Open();
    add(*cds, QStringLiteral("w1"));
    add(*cds, QStringLiteral("w2"));
    // Stays empty if nothing is thrown, so an apply that wrongly got through fails the check
    // below.
    QString said;
    try {
        cds->ApplyUpdates(-1);
    } catch (const EZRNError &e) {
        said = e.message();
    }
    EXPECT_TRUE(
        said.contains(QStringLiteral("занята другим рабочим местом дольше 0.2 с: изменения не записаны")))
        << said.toStdString();
    int status = 0;
    // Once the child has ended its write is committed, so the second apply finds the file free.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    EXPECT_EQ(cds->ApplyUpdates(-1), 0) << "the kept rows are written now";
    ComPtr<IZRNDataset> ds;
    ComPtr<IZRNTableinfo> info;
    // The codes are put in order and joined into one string, so a single comparison shows a lost
    // row, a doubled one or a missing child's row.
    ASSERT_EQ(
        module->OpenQuery(QStringLiteral("main"),
                          QStringLiteral("select group_concat(KOD, ',') as K from (select KOD from EDIZM "
                                         "order by KOD)"),
                          nullptr, false, false, ds.put(), info.put()),
        S_OK);
    EXPECT_EQ(client(info->GetProviderName())->FieldByName(QStringLiteral("K"))->AsString(),
              QStringLiteral("held,w1,w2"));
}

// Two processes append to one database at once: every row arrives, no key
// twice; an apply the other kept out keeps its rows and is made again.
TEST_F(SqliteDataModule, TwoProcessesAppendingLoseNoRowAndShareNoKey)
{
    constexpr int perProcess = 200;
    // Forked before the parent has a client; each process then makes its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failed = 0;
        // No exception may leave this block, or the child would go on through the test runner as a
        // second copy of it.
        try {
            // Its own connection: a handle inherited through fork() must not be used.
            (void)module.Detach();
            // Put into the fixture's member, because client() below takes its provider from there.
            module = MakeCom<TSqliteDataModule>();
            module->SetConfig(config.get());
            auto def = MakeCom<TSqliteTestDefinition>(QStringLiteral("EDIZM"), QStringLiteral("ID"));
            auto list = MakeCom<TSqliteTestTables>();
            list->RegisterTable(QStringLiteral("main"), def.get());
            if (module->PublishTables(QStringLiteral("main"), list.get()) != S_OK)
                _exit(2);
            auto cds = client();
            for (int i = 0; i < perProcess; ++i) {
                // The child writes c0 to c199 and the parent p0 to p199. The codes never meet in
                // the unique column, so only ID could collide.
                add(*cds, QStringLiteral("c%1").arg(i));
                failed += SqliteApplyWithRetries(*cds) ? 0 : 1;
            }
        } catch (...) {
            failed = 1;
        }
        _exit(failed == 0 ? 0 : 1);
    }
    auto cds = client();
    for (int i = 0; i < perProcess; ++i) {
        add(*cds, QStringLiteral("p%1").arg(i));
        ASSERT_TRUE(SqliteApplyWithRetries(*cds)) << "row " << i;
    }
    int status = 0;
    // The rows are counted only after the child has ended, when all of its rows are in the file.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVariant count;
    ComPtr<IZRNDataset> ds;
    ComPtr<IZRNTableinfo> info;
    // N shows that no row was lost and D that no key was shared; both must be 400.
    ASSERT_EQ(module->OpenQuery(QStringLiteral("main"),
                                QStringLiteral("select count(*) as N, count(distinct ID) as D from EDIZM"),
                                nullptr, false, false, ds.put(), info.put()),
              S_OK);
    auto q = client(info->GetProviderName());
    EXPECT_EQ(q->FieldByName(QStringLiteral("N"))->AsInteger(), 2 * perProcess);
    EXPECT_EQ(q->FieldByName(QStringLiteral("D"))->AsInteger(), 2 * perProcess);
}

} // namespace

namespace {

// Leaves opening to the tests, so that they can change the stored key between one opening and the
// next. No key is configured at first: the opening that makes the database also makes its key.
class SqliteEncryptDataModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("secret.db3"));
        config = MakeCom<TFakeConfig>();
        config->set(QStringLiteral("Databases\\sec"), QStringLiteral("sqlite.file"), file);
    }
    // Each call begins with a new module that knows nothing but the configuration and the file, as
    // after a restart of the program.
    HRESULT open(bool create)
    {
        module = MakeCom<TSqliteEncryptDataModule>();
        module->SetConfig(config.get());
        return module->OpenDatabase(QStringLiteral("sec"), create);
    }
    QTemporaryDir dir;
    QString file;
    ComPtr<TFakeConfig> config;
    ComPtr<TSqliteEncryptDataModule> module;
};

TEST_F(SqliteEncryptDataModule, MakesAProtectedKeyAndReopensWithIt)
{
    ASSERT_EQ(open(true), S_OK);
    int rows = 0;
    ASSERT_EQ(module->ExecSQL(QStringLiteral("sec"), QStringLiteral("create table T (A text)"), nullptr,
                              false, &rows),
              S_OK);
    ASSERT_EQ(module->ExecSQL(QStringLiteral("sec"), QStringLiteral("insert into T values ('тайна')"),
                              nullptr, false, &rows),
              S_OK);
    // The module itself wrote this entry when it made the database: Base64 text around the
    // protected form of the key.
    const QString stored =
        config->ReadString(QStringLiteral("Databases\\sec"), QStringLiteral("dbcipher.key"), {});
    EXPECT_TRUE(IsProtectedSecret(QByteArray::fromBase64(stored.toLatin1()))) << "never kept in clear";
    // Lets the first module go before reopening, so the key can come only from the configuration.
    module = nullptr;
    ASSERT_EQ(open(false), S_OK);
    EXPECT_EQ(module->GetDriverType(), QStringLiteral("DBCIPHER"));
    // The plain library sees no database in the file.
    EXPECT_THROW(TSqliteConnection(file, {}), EDatabaseError);
}

TEST_F(SqliteEncryptDataModule, WrongOrMissingKeyFailsAtOpen)
{
    ASSERT_EQ(open(true), S_OK);
    int rows = 0;
    // Gives the file content that a wrong key then cannot read.
    ASSERT_EQ(module->ExecSQL(QStringLiteral("sec"), QStringLiteral("create table T (A text)"), nullptr,
                              false, &rows),
              S_OK);
    module = nullptr;
    TDialogAnswers answers;
    // Overwrites the key the module stored. The mistake must show when the database is opened, not
    // at the first statement after it.
    config->set(QStringLiteral("Databases\\sec"), QStringLiteral("dbcipher.key"),
                QStringLiteral("not the key"));
    EXPECT_EQ(open(false), E_FAIL);
    // With no key stored and making not allowed, the opening fails; a newly made key could not
    // read the existing file.
    config->set(QStringLiteral("Databases\\sec"), QStringLiteral("dbcipher.key"), QString());
    EXPECT_EQ(open(false), E_FAIL);
    // One message for each refused opening.
    ASSERT_EQ(answers.texts().size(), 2);
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("create_connection_internal: ")));
}

} // namespace
