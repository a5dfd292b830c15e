// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitedb.h"
#include "data/drivers/sqlprovider.h"
#include "data/drivers/zrn_appserver.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A .db3 file with one table and a provider server publishing it as prv_EDIZM.
class ProviderServerSqlite : public ::testing::Test
{
protected:
    // The file is made and filled before connect(), which opens it without asking for creation.
    // The two rows take IDs 1 and 2, so the first row a test inserts gets 3.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("main.db3"));
        raw(QStringLiteral(
            "create table EDIZM (ID integer primary key autoincrement, KOD text not null unique, "
            "NAME text, QTY real, NOTE text)"));
        raw(QStringLiteral(
            "insert into EDIZM (KOD, NAME, QTY) values ('796', 'штука', 1), ('166', 'кг', 2.5)"));
        connect();
    }

    // A connection, server and provider of this process; after fork() the
    // child makes its own and leaves the inherited handle untouched.
    void connect()
    {
        (void)conn.release();
        (void)server.Detach();
        (void)table.release();
        // A write blocked by another connection gives up after 50 ms, which keeps the
        // locked-database test short.
        TSqliteOpenOptions o;
        o.busyTimeoutMs = 50;
        conn = std::make_unique<TSqliteConnection>(file, o);
        server = MakeCom<zrn_data::TAppServer>();
        table = std::make_unique<TDataSet>();
        TFieldDefs &defs = table->FieldDefs();
        defs.Add(QStringLiteral("ID"), ftAutoInc).providerFlags |= pfInKey;
        defs.Add(QStringLiteral("KOD"), ftString, 10);
        defs.Add(QStringLiteral("NAME"), ftString, 50);
        // NOTE is a column of the table but gets no field definition, so the dataset covers four
        // of the five columns.
        defs.Add(QStringLiteral("QTY"), ftFloat);
        auto prv = std::make_unique<TZRNSQLProvider>(conn.get(), QStringLiteral("EDIZM"));
        // The rule upper-cases the table name, so "edizm" becomes prv_EDIZM, the name that
        // client() asks for.
        prv->setObjectName(ProviderNameFor(QStringLiteral("edizm")));
        prv->SetDataSet(table.get());
        // The plain pointer is taken before the move below empties prv. The server owns the
        // provider from then on.
        provider = prv.get();
        server->RegisterProvider(std::move(prv));
    }

    // Statements on a second, independent connection: what another workplace sees.
    void raw(const QString &sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        char *err = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
        // The message is copied before sqlite3_free, and the handle is closed before the ASSERT,
        // because a failed ASSERT returns at once and would skip any cleanup after it.
        const QString text = err ? QString::fromUtf8(err) : QString();
        sqlite3_free(err);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << text.toStdString();
    }
    // Reads through a connection of its own, so it sees what was committed and not what a client
    // dataset merely holds. The callback overwrites v for each row: the last row wins, and a
    // result without rows gives a null string.
    QString scalar(const QString &sql)
    {
        TSqliteConnection c(file, {});
        QString v;
        c.Query(sql, {}, [&](const QVariantList &row) { v = row.value(0).toString(); });
        return v;
    }

    // Returns an open dataset that has already fetched its rows through the server. Changes made
    // elsewhere after this call are not in its copy, and several tests depend on that.
    std::unique_ptr<TClientDataSet> client()
    {
        auto cds = std::make_unique<TClientDataSet>();
        cds->SetAppServer(ComPtr<IAppServer>(server.get()));
        cds->SetProviderName(QStringLiteral("prv_EDIZM"));
        cds->Open();
        return cds;
    }

    // Members are destroyed in reverse order of declaration, so the directory and the database
    // file in it go after the connection.
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<TSqliteConnection> conn;
    ComPtr<zrn_data::TAppServer> server;
    std::unique_ptr<TDataSet> table;
    // Not owned: the server holds the object. It is valid only while that provider stays
    // registered, and connect() points it at the new one.
    TZRNSQLProvider *provider = nullptr;
};

// Letters are upper-cased and characters such as the dot and the hyphen become underscores. A
// number is added after one more underscore, so 3 gives the ending _3, and without a number there
// is no suffix.
TEST(ProviderNames, FollowTheTableNameRule)
{
    EXPECT_EQ(ProviderNameFor(QStringLiteral("decl")), QStringLiteral("prv_DECL"));
    EXPECT_EQ(ProviderNameFor(QStringLiteral("INTERNAL_DECL"), 3), QStringLiteral("prv_INTERNAL_DECL_3"));
    EXPECT_EQ(ProviderNameFor(QStringLiteral("a.b-c")), QStringLiteral("prv_A_B_C"));
}

// A name that was never registered and a provider that is registered but hidden get the same
// answer: E_FAIL, with the requested name in the last error text.
TEST_F(ProviderServerSqlite, UnknownOrHiddenProviderIsRefusedByName)
{
    QVariant result;
    int recs = 0;
    EXPECT_EQ(server->AS_GetRecords(QStringLiteral("prv_NONE"), -1, &recs, 0, {}, nullptr, nullptr, &result),
              E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("Provider not exported: prv_NONE"));
    // Hiding does not unregister: the provider stays with the server but drops out of the name
    // list and refuses requests.
    provider->SetExported(false);
    ASSERT_EQ(server->AS_GetProviderNames(&result), S_OK);
    EXPECT_TRUE(result.toList().isEmpty());
    EXPECT_EQ(server->AS_GetRecords(QStringLiteral("prv_EDIZM"), -1, &recs, 0, {}, nullptr, nullptr, &result),
              E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("Provider not exported: prv_EDIZM"));
}

// prv_AAA is registered second and still listed first. Removing it twice gives true and then
// false, and the fixture's own provider remains, hence the count of 1.
TEST_F(ProviderServerSqlite, ProviderNamesAreSortedAndUnregisterRemovesOne)
{
    auto other = std::make_unique<TZRNSQLProvider>(conn.get(), QStringLiteral("EDIZM"));
    other->setObjectName(QStringLiteral("prv_AAA"));
    server->RegisterProvider(std::move(other));
    QVariant result;
    ASSERT_EQ(server->AS_GetProviderNames(&result), S_OK);
    EXPECT_EQ(result.toStringList(), (QStringList{QStringLiteral("prv_AAA"), QStringLiteral("prv_EDIZM")}));
    EXPECT_TRUE(server->UnregisterProvider(QStringLiteral("prv_AAA")));
    EXPECT_FALSE(server->UnregisterProvider(QStringLiteral("prv_AAA")));
    EXPECT_EQ(server->ProviderCount(), 1);
}

TEST_F(ProviderServerSqlite, ReadsInsertsAndTakesTheEngineKey)
{
    auto cds = client();
    EXPECT_EQ(cds->RecordCount(), 2);
    cds->Append();
    cds->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("006"));
    cds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("метр"));
    cds->Post();
    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    // The client never set ID. The value 3 comes from the engine and is brought back into the
    // client's current record by the apply.
    EXPECT_EQ(cds->FieldByName(QStringLiteral("ID"))->AsInteger(), 3);
    EXPECT_EQ(scalar(QStringLiteral("select NAME from EDIZM where ID = 3")), QStringLiteral("метр"));
}

// The statements made for one delta's fields serve the next delta only when it
// brings the same fields: here the same two in the other order.
TEST_F(ProviderServerSqlite, ADeltaOfOtherFieldsGetsItsOwnStatements)
{
    const auto read = client(); // the provider's table open
    // The using declaration makes DeltaPacket callable from the test, so a delta can be built from
    // a bare dataset with whatever fields in whatever order.
    struct TDeltaSet : TDataSet
    {
        using TDataSet::DeltaPacket;
    };
    // Sends one inserted record straight to the server, without a client dataset. The error count
    // starts at -1, so the 0 expected afterwards must have been written by the call.
    const auto apply = [this](const QStringList &names, const QStringList &values) {
        TDeltaSet d;
        for (const QString &n : names)
            d.FieldDefs().Add(n, ftString, 50);
        d.CreateDataSet();
        // Logging has to be on before Append, or the new record would not be part of the delta.
        d.SetLogChanges(true);
        d.Append();
        for (int i = 0; i < names.size(); ++i)
            d.FieldByName(names[i])->SetAsString(values[i]);
        d.Post();
        std::vector<int> entries;
        int errors = -1;
        QVariant owner, result;
        EXPECT_EQ(server->AS_ApplyUpdates(QStringLiteral("prv_EDIZM"), d.DeltaPacket(&entries), 0, &errors,
                                          &owner, &result),
                  S_OK)
            << TakeLastErrorText().toStdString();
        EXPECT_EQ(errors, 0);
    };
    apply({QStringLiteral("KOD"), QStringLiteral("NAME")}, {QStringLiteral("006"), QStringLiteral("метр")});
    // The fields are now swapped. If the first delta's statement were reused by position, the NAME
    // text would land in KOD and the other way round.
    apply({QStringLiteral("NAME"), QStringLiteral("KOD")}, {QStringLiteral("литр"), QStringLiteral("112")});
    // Back to the first order, so a statement kept from the second delta would be just as wrong
    // here.
    apply({QStringLiteral("KOD"), QStringLiteral("NAME")}, {QStringLiteral("055"), QStringLiteral("м2")});
    // ID > 2 skips the two rows of the fixture, and the ordered subquery feeds group_concat in
    // insertion order.
    EXPECT_EQ(scalar(QStringLiteral("select group_concat(KOD || '=' || NAME, ';') from (select * from EDIZM "
                                    "where ID > 2 order by ID)"))
                  .toStdString(),
              "006=метр;112=литр;055=м2");
}

// The client read QTY as 1 before the other connection set it to 7. Were the whole record written
// back, QTY would return to 1 and the other change would be lost.
TEST_F(ProviderServerSqlite, UpdateWritesOnlyChangedFields)
{
    auto cds = client();
    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("796")));
    // Another workplace changes a field this client does not touch.
    raw(QStringLiteral("update EDIZM set QTY = 7 where KOD = '796'"));
    cds->Edit();
    cds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("шт"));
    cds->Post();
    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    // QTY is a real column, so SQLite renders it as 7.0 when it is joined to text.
    EXPECT_EQ(scalar(QStringLiteral("select NAME || '/' || QTY from EDIZM where KOD = '796'")),
              QStringLiteral("шт/7.0"));
}

// The row is removed behind the client's back, so its delete finds nothing to remove. That counts
// as one error instead of passing as success.
TEST_F(ProviderServerSqlite, DeleteOfAVanishedRowIsReportedNotSilent)
{
    auto cds = client();
    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("166")));
    raw(QStringLiteral("delete from EDIZM where KOD = '166'"));
    cds->Delete();
    // -1 sets no limit on errors, so the apply runs through and returns how many records failed.
    EXPECT_EQ(cds->ApplyUpdates(-1), 1);
}

// The first record is valid and the second repeats KOD 796. With no errors allowed, the failure of
// the second also undoes the first, so the count stays at 2 and not 3.
TEST_F(ProviderServerSqlite, FailedApplyLeavesTheDatabaseAsItWas)
{
    auto cds = client();
    cds->Append();
    cds->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("001"));
    cds->Post();
    cds->Append();
    cds->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("796")); // unique violation
    cds->Post();
    EXPECT_EQ(cds->ApplyUpdates(0), 1);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from EDIZM")), QStringLiteral("2"));
}

// A process killed half-way through an apply leaves the database as it was.
TEST_F(ProviderServerSqlite, KilledApplyLeavesNoHalfOfIt)
{
    // An SQLite connection must not be carried across fork(), so the child calls connect() for a
    // handle of its own before it touches the database.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        connect();
        int rows = 0;
        // Called for each record of the delta. At the third of five the process ends inside the
        // apply; _exit runs no destructors, so no rollback code gets a chance to tidy up.
        provider->BeforeUpdateRecord = [&](TDataSetProvider *, TUpdateKind, TPacketReader &) {
            if (++rows == 3)
                _exit(0);
        };
        auto cds = client();
        for (int i = 0; i < 5; ++i) {
            cds->Append();
            cds->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("k%1").arg(i));
            cds->Post();
        }
        cds->ApplyUpdates(0);
        // Reached when the apply returns without being cut off. The exit code tells the parent
        // which case happened, and _exit keeps the child from going on to run the remaining tests.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the apply ran to its end";
    // Opening the file anew makes SQLite discard the unfinished transaction of the dead process,
    // so only the two rows of the fixture are left.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from EDIZM")), QStringLiteral("2"));
    EXPECT_EQ(scalar(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
}

TEST_F(ProviderServerSqlite, LockedDatabaseFailsAfterTheBusyTimeOut)
{
    auto cds = client();
    cds->Append();
    cds->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("002"));
    cds->Post();
    TSqliteConnection other(file, {});
    other.Begin();
    // The uncommitted insert holds the write lock, so the apply below waits out its 50 ms and
    // fails.
    other.Execute(QStringLiteral("insert into EDIZM (KOD) values ('900')"));
    // A lock is not an error of one record: it is thrown and not returned as an error count.
    EXPECT_THROW(cds->ApplyUpdates(0), EZRNError);
    other.Rollback();
    // The failed apply kept the change in the client's log, so the same call succeeds once the
    // lock is gone. The count of 3 is the fixture's two rows plus 002, as 900 was rolled back.
    EXPECT_EQ(cds->ApplyUpdates(0), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from EDIZM")), QStringLiteral("3"));
}

// KOD = 796 matches one of the two rows. The second request passes a null parameter pointer and
// must get both rows, so the provider may not carry the restriction over from the request before.
TEST_F(ProviderServerSqlite, RequestWithoutParametersDropsAnEarlierRestriction)
{
    TParams p;
    p.CreateParam(ftString, QStringLiteral("KOD"), ptInput)->SetValue(QStringLiteral("796"));
    QVariant packed = p.Pack(), result;
    int recs = 0;
    ASSERT_EQ(server->AS_GetRecords(QStringLiteral("prv_EDIZM"), -1, &recs, 0, {}, &packed, nullptr, &result),
              S_OK);
    EXPECT_EQ(recs, 1);
    ASSERT_EQ(server->AS_GetRecords(QStringLiteral("prv_EDIZM"), -1, &recs, 0, {}, nullptr, nullptr, &result),
              S_OK);
    EXPECT_EQ(recs, 2);
}

TEST_F(ProviderServerSqlite, ARestrictedRequestReadsOnlyItsRowsAndSeesRowsWrittenElsewhere)
{
    // regression: every detail request read the whole table into the server dataset
    TParams p;
    p.CreateParam(ftString, QStringLiteral("KOD"), ptInput)->SetValue(QStringLiteral("796"));
    p.CreateParam(ftString, QStringLiteral("NOSUCH"), ptInput)->SetValue(QStringLiteral("x"));
    QVariant packed = p.Pack(), result;
    int recs = 0;
    ASSERT_EQ(server->AS_GetRecords(QStringLiteral("prv_EDIZM"), -1, &recs, 0, {}, &packed, nullptr, &result),
              S_OK);
    EXPECT_EQ(recs, 1) << "a parameter that names no column restricts nothing";
    EXPECT_EQ(table->RecordCount(), 1) << "only the requested row was read";
    // the metadata request of a table opened without rows reads none
    ASSERT_EQ(server->AS_GetRecords(QStringLiteral("prv_EDIZM"), 0, &recs, 0, {}, &packed, nullptr, &result),
              S_OK);
    EXPECT_EQ(recs, 0);
    // Written by another connection after the provider has already read. Rows cached from the
    // earlier request would miss 112 below, and the final unrestricted read counts 2 + 2 = 4.
    raw(QStringLiteral("insert into EDIZM (KOD, NAME) values ('796x', 'ещё'), ('112', 'литр')"));
    p.ParamByName(QStringLiteral("KOD"))->SetValue(QStringLiteral("112"));
    packed = p.Pack();
    ASSERT_EQ(server->AS_GetRecords(QStringLiteral("prv_EDIZM"), -1, &recs, 0, {}, &packed, nullptr, &result),
              S_OK);
    EXPECT_EQ(recs, 1);
    ASSERT_EQ(server->AS_GetRecords(QStringLiteral("prv_EDIZM"), -1, &recs, 0, {}, nullptr, nullptr, &result),
              S_OK);
    EXPECT_EQ(recs, 4);
}

TEST(SqliteConnection, RefusesBadInput)
{
    QTemporaryDir dir;
    EXPECT_THROW(TSqliteConnection(QString(), {}), EDatabaseError);
    // Without the create option a missing file is an error; no empty database is made in its
    // place.
    EXPECT_THROW(TSqliteConnection(dir.filePath(QStringLiteral("none.db3")), {}), EDatabaseError);
    QFile junk(dir.filePath(QStringLiteral("junk.db3")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // SQLite itself opens such a file without complaint and notices the wrong header only on first
    // access, so the constructor has to read from the file in order to refuse it here.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_THROW(TSqliteConnection(junk.fileName(), {}), EDatabaseError);
    TSqliteOpenOptions create;
    create.create = true;
    TSqliteConnection c(dir.filePath(QStringLiteral("new.db3")), create);
    EXPECT_THROW(c.Execute(QStringLiteral("selec 1")), EDatabaseError);
    // With the double-quoted-string fallback off, "x" is a column, not a text.
    c.Execute(QStringLiteral("create table T (A text)"));
    EXPECT_THROW(c.Execute(QStringLiteral("insert into T values (\"x\")")), EDatabaseError);
    // Values are bound and not pasted into the text, so the quote in a'b needs no escaping and an
    // empty QVariant is stored as NULL. The result is the number of rows inserted.
    EXPECT_EQ(
        c.Execute(QStringLiteral("insert into T values (?1), (?2)"), {QStringLiteral("a'b"), QVariant()}), 2);
    // a provider of a table that is not there refuses at its first read
    TZRNSQLProvider missing(&c, QStringLiteral("MISSING"));
    TDataSet rows;
    rows.FieldDefs().Add(QStringLiteral("A"), ftString, 10);
    missing.SetDataSet(&rows);
    EXPECT_THROW(missing.Reload(), EDatabaseError);
}

// The engine counts no memory (the count took a lock at each allocation): a
// start of SQLite before the driver's first connection would keep it silently.
TEST(SqliteConnection, LeavesTheEngineWithoutAMemoryCount)
{
    QTemporaryDir dir;
    TSqliteOpenOptions create;
    create.create = true;
    TSqliteConnection c(dir.filePath(QStringLiteral("new.db3")), create);
    c.Execute(QStringLiteral("create table T (A text, B integer)"));
    EXPECT_EQ(c.Execute(QStringLiteral("insert into T values (?1, ?2)"), {QStringLiteral("a"), 1}), 1);
    // The open connection and its table do hold memory; the function reports 0 only because the
    // statistics are switched off.
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

} // namespace
