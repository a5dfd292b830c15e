// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration data module with "Данные" and "Велокс" on the PostgreSQL
// server of the test run: every statement of the module runs there as it
// runs on SQLite.
#include "declaration/tests/dm_fixture.h"

#include "declaration/main/mainservices.h"
#include "declaration/model/dd.h"

#include "data/drivers/pgdb.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "platform/db/dberrors.h"
#include "tests/support/pgserver.h"

namespace {

// Databases of one test on the server, dropped when it ends.
struct TPgDatabases
{
    // The random suffix keeps runs that share a server from meeting in the same database.
    QString data = QStringLiteral("dm_data_") + QUuid::createUuid().toString(QUuid::Id128).left(10).toLower();
    QString velox =
        QStringLiteral("dm_velox_") + QUuid::createUuid().toString(QUuid::Id128).left(10).toLower();
    // PostgreSQL refuses to drop a database that still has sessions, so the workplace has to be
    // gone before this runs.
    ~TPgDatabases()
    {
        if (!PgTestServerAvailable())
            return;
        // An exception leaving a destructor would end the whole test program, so a database error
        // stops here.
        try {
            // A session cannot drop the database it is connected to, hence the connection to
            // "postgres".
            TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
            // "if exists" covers a test that ended before one of the two databases was made.
            for (const QString &db : {data, velox})
                admin.Execute(
                    QStringLiteral("drop database if exists %1").arg(admin.Dialect().QuoteIdentifier(db)));
        } catch (const EZRNError &) {
            // a server gone at the end of the run takes its databases along
        }
    }
};

// Puts both databases of a workplace on the server, each by its own route: "Велокс" through the
// program settings, "Данные" through the configuration callback. Both must be set before the
// workplace is built, because it reads them while starting.
class TdmWorkplacePg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stands first so that nothing is set up for a server that may not be there.
        DECLDESK_REQUIRE_PG();
        TDmSettings::set("pg.use", "True");
        TDmSettings::set("pg.dbname", databases.velox.toUtf8().constData());
        w = std::make_unique<TDmWorkplace>([&](IZRNConfig *config) {
            const QString section = QStringLiteral("Databases\\Данные");
            config->WriteString(section, QStringLiteral("type"), QStringLiteral("POSTGRES"));
            config->WriteString(section, QStringLiteral("pg.dbname"), databases.data);
            config->WriteString(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
        });
        // A borrowed pointer into the workplace; it is not valid once TearDown has reset w.
        m = w->dm.get();
        m->Decl->Open();
    }
    // Closes the workplace while the fixture still exists, so that its connections are gone when
    // databases drops what they used.
    void TearDown() override { w.reset(); }
    // A trigger that makes every delete of the table fail.
    void failDeletesOf(const QString &table)
    {
        // The function is shared by the triggers, and OR REPLACE lets the helper be called for
        // several tables in one test.
        w->exec(m->Decl,
                QStringLiteral("CREATE OR REPLACE FUNCTION \"dm_no_delete\"() RETURNS trigger AS $$ BEGIN "
                               "RAISE EXCEPTION 'forced failure'; END $$ LANGUAGE plpgsql"));
        // The table's name is part of the trigger's name, which the tests use later to drop it. A
        // row trigger fires once per row, so a delete that matches no row would still succeed; the
        // table must hold rows of the declaration.
        w->exec(m->Decl,
                QStringLiteral("CREATE TRIGGER \"dm_no_delete_%1\" BEFORE DELETE ON \"%1\" FOR EACH ROW "
                               "EXECUTE FUNCTION \"dm_no_delete\"()")
                    .arg(table));
    }
    // Adds up the declaration's rows over the module's tables that have an ND field and live in
    // "Данные". Comparing this sum before and after a delete shows whether anything was lost or
    // left behind.
    int rowsOf(const QString &nd) const
    {
        int n = 0;
        for (TcdsTable *t : m->Tables())
            if (t->FindField(QStringLiteral("ND")) && t->Databasename == u"Данные")
                n += w->count(t, nd);
        return n;
    }

    TDialogAnswers answers;
    TDmSettings settings;
    // Must stay above w: members are destroyed in reverse order, so the databases are dropped
    // after the workplace has gone.
    TPgDatabases databases;
    std::unique_ptr<TDmWorkplace> w;
    Tdm *m = nullptr;
};

TEST_F(TdmWorkplacePg, OpensEveryDatasetAndTheVeloxDatabaseOnTheServer)
{
    EXPECT_EQ(w->databaseConfig(QStringLiteral("Данные"), "type"), QStringLiteral("POSTGRES"));
    // The SQLite setting must be empty, or the section would describe two kinds of database at
    // once.
    EXPECT_EQ(w->databaseConfig(QStringLiteral("Данные"), "sqlite.file"), QString());
    for (TcdsTable *t : m->Tables()) {
        SCOPED_TRACE(t->objectName().toStdString());
        ASSERT_NO_THROW(t->Open());
    }
    EXPECT_EQ(m->Doblist->DriverType(), QStringLiteral("POSTGRES"));
    w->fillDeclaration(QStringLiteral("A"));
    w->fillDeclaration(QStringLiteral("B"));
    // With two declarations filled, one record in Doblist shows that the detail table follows the
    // located declaration; without the link it would hold the rows of both.
    ASSERT_TRUE(m->LocateDecl(QStringLiteral("B")));
    EXPECT_EQ(m->Doblist->RecordCount(), 1);
    EXPECT_EQ(m->TOVG->RecordCount(), 1) << "the goods item's description follows it";

    // "Велокс" follows the settings onto the server
    EXPECT_EQ(w->databaseConfig(QStringLiteral("Велокс"), "type"), QStringLiteral("POSTGRES"));
    EXPECT_EQ(w->databaseConfig(QStringLiteral("Велокс"), "pg.dbname"), databases.velox);
    // Goes to the driver directly, past the data module, to show that the alias "Велокс" itself
    // opens on the server.
    ComPtr<IDriverRegistry> drivers;
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(w->server.get()), drivers));
    ComPtr<IDBDriver2> pg;
    ASSERT_EQ(drivers->FindDriver(QStringLiteral("POSTGRES"), pg.put()), S_OK);
    ASSERT_EQ(pg->OpenDatabase(QStringLiteral("Велокс"), true), S_OK) << TakeLastErrorText().toStdString();
    int rows = 0;
    // Making a table proves more than opening does: the database exists and takes statements.
    EXPECT_EQ(pg->ExecSQL(QStringLiteral("Велокс"), QStringLiteral("CREATE TABLE \"Probe\" (\"ID\" INTEGER)"),
                          nullptr, false, &rows),
              S_OK);
}

// The key of xml_guid spells its column "nd": quoted as spelt, the table was not made on the server.
TEST_F(TdmWorkplacePg, OpensEveryTableOfTheSecondaryDocumentsOnTheServer)
{
    ASSERT_TRUE(dd);
    for (TcdsTable *t : dd->Tables()) {
        SCOPED_TRACE(t->objectName().toStdString());
        ASSERT_NO_THROW(t->Open());
    }
    EXPECT_EQ(dd->xml_guid->DriverType(), QStringLiteral("POSTGRES"));
    w->fillDeclaration(QStringLiteral("A"));
    ASSERT_TRUE(m->LocateDecl(QStringLiteral("A")));
    // No ND is set here, so the count under "A" below is reached only if the new row takes it from
    // the located declaration.
    dd->CMR->Append();
    dd->CMR->Post();
    EXPECT_EQ(w->count(dd->CMR, QStringLiteral("A")), 1) << "the note follows the declaration";
}

// Walks one declaration through numbering, locking, the payment query and the number check, so
// each step relies on the row left by the one before.
TEST_F(TdmWorkplacePg, NumbersLocksAndReadsPaymentsWithTheSameStatements)
{
    m->Now = [] { return QDateTime(QDate(2025, 1, 10), QTime(9, 0)); };
    w->exec(m->Decl, QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"Year\", \"Place\", \"Valnum\") VALUES "
                                    "('OLD', '24', '01', 7)"));
    // Queued before Append, which asks the new-year question. "No" continues last year's 7, so the
    // number is 8; the rival row then takes 8 and Post moves on to 9.
    answers.answer(idNo);
    m->Decl->Append();
    EXPECT_EQ(m->Decl->FieldByName(QStringLiteral("ND"))->AsString(),
              QStringLiteral("10702030/100125/0100008"));
    // another workplace takes the number before this one sends it
    w->exec(m->Decl, QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"Year\", \"Place\", \"Valnum\") VALUES "
                                    "('OTHER', '25', '01', 8)"));
    m->Decl->Post();
    const QString nd = QStringLiteral("10702030/100125/0100009");
    EXPECT_EQ(m->Decl->FieldByName(QStringLiteral("ND"))->AsString(), nd);
    EXPECT_EQ(w->count(m->Decl, nd), 1);

    EXPECT_TRUE(m->LockDecl());
    // A lock already held is refused a second time, even to the workplace that holds it.
    EXPECT_FALSE(m->LockDecl(nd));
    // The lock is recorded as the number of the workplace, here 01.
    EXPECT_EQ(m->GetDeclBlock(nd), QStringLiteral("01"));
    // Written by SQL to pose as a lock of workplace 02. Releasing a lock of another workplace has
    // to raise an error and not merely return false.
    w->exec(m->Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = '02' WHERE \"ND\" = 'OTHER'"));
    EXPECT_THROW(m->UnlockDecl(QStringLiteral("OTHER")), EZRNError);
    EXPECT_TRUE(m->UnlockDecl(nd));

    // Must be matched by the PopChangeLock after the two appends.
    m->PushChangeLock(true);
    TDmWorkplace::append(m->decl_GB, {{QStringLiteral("ND"), nd},
                                      {QStringLiteral("GB1"), QStringLiteral("1010")},
                                      {QStringLiteral("GB1_1"), QStringLiteral("1")},
                                      {QStringLiteral("GB2"), 150.0}});
    TDmWorkplace::append(m->Decl_PP, {{QStringLiteral("ND"), nd},
                                      {QStringLiteral("GB1"), QStringLiteral("1010")},
                                      {QStringLiteral("INNPLAT"), QStringLiteral("7701")}});
    m->PopChangeLock();
    // The setting is changed before each query is created, so both values are tried on the server,
    // and both must find the same payer.
    for (const char *full : {"Да", "Нет"}) {
        TDmSettings::set("UNLOAD_DECLPP", full);
        const std::unique_ptr<TcdsQuery> q = m->CreateDeclPPQuery(nd);
        ASSERT_EQ(q->RecordCount(), 1) << full;
        EXPECT_EQ(q->FieldByName(QStringLiteral("INNPLAT"))->AsString(), QStringLiteral("7701"));
    }

    // the main window's check of a typed number
    TMainServices services;
    // The checker has to be bound before CheckDeclNumber is asked. It answers 1 for a stored
    // number and 0 for an unknown one.
    ASSERT_TRUE(services.BindDeclNumberChecker());
    EXPECT_EQ(services.CheckDeclNumber(nd), 1);
    EXPECT_EQ(services.CheckDeclNumber(QStringLiteral("NONE")), 0);
    // Released while the workplace still exists, since TearDown takes that away after the test
    // body.
    services.FreeDeclNumberChecker();
}

TEST_F(TdmWorkplacePg, DeletesInOneTransactionAndRollsBackAFailure)
{
    // Holds both kinds of quotes. Pasted into a condition between single quotes, it would end in
    // OR '1'='1' and match each row, so deleting this declaration would take A and B along.
    const QString odd = QStringLiteral("X\" OR \"1\"=\"1' OR '1'='1");
    for (const QString &nd : {QStringLiteral("A"), QStringLiteral("B"), odd})
        w->fillDeclaration(nd);
    const int full = rowsOf(QStringLiteral("A"));
    // Guards the test itself: with few rows, "nothing went" would say little about a rollback
    // across many tables.
    ASSERT_GT(full, 50);

    failDeletesOf(QStringLiteral("Peni"));
    ASSERT_TRUE(m->LocateDecl(QStringLiteral("A")));
    // The reason reaches the user in one dialog, and EAbort then stops the delete without a second
    // message.
    EXPECT_THROW(m->Decl->Delete(), EAbort);
    EXPECT_EQ(rowsOf(QStringLiteral("A")), full) << "nothing went";
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("forced failure")));

    // With the trigger gone, the deletes that follow can go through.
    w->exec(m->Peni, QStringLiteral("DROP TRIGGER \"dm_no_delete_Peni\" ON \"Peni\""));
    ASSERT_TRUE(m->LocateDecl(odd));
    m->Decl->Delete();
    EXPECT_EQ(rowsOf(odd), 2) << "the two tables that no step names";
    EXPECT_EQ(rowsOf(QStringLiteral("A")), full);
    EXPECT_EQ(rowsOf(QStringLiteral("B")), full);

    // Marks B as deleted without removing it; the pack event is what has to clear its rows. A is
    // not marked and must come through untouched.
    w->exec(m->Decl, QStringLiteral("UPDATE \"Decl\" SET \"DELETED\" = true WHERE \"ND\" = 'B'"));
    m->Decl->Close();
    EXPECT_EQ(w->server->FireEvent(QStringLiteral("BEFORE_PACK_TABLES")), S_OK);
    // The same remainder of two rows as after the direct delete above.
    EXPECT_EQ(rowsOf(QStringLiteral("B")), 2);
    EXPECT_EQ(rowsOf(QStringLiteral("A")), full);
}

// The secondary documents belong to another data module, yet a failure in one of their tables must
// undo the whole delete, the main module's tables included.
TEST_F(TdmWorkplacePg, TheSecondaryDocumentsGoInTheDeclarationsOneTransaction)
{
    for (const char *nd : {"A", "B"}) {
        w->fillDeclaration(QLatin1String(nd));
        w->fillSecondaryDocuments(QLatin1String(nd));
    }
    const int full = w->secondaryRowsOf(QStringLiteral("A"));
    // The filling puts in one row more than there are tables in the list; a different count would
    // make the checks below meaningless.
    ASSERT_EQ(full, TDmWorkplace::secondaryDeclTables().size() + 1);
    failDeletesOf(QStringLiteral("Zayv"));
    ASSERT_TRUE(m->LocateDecl(QStringLiteral("A")));
    EXPECT_THROW(m->Decl->Delete(), EAbort);
    EXPECT_EQ(w->secondaryRowsOf(QStringLiteral("A")), full) << "nothing went";
    // B was never touched, so an equal count shows that the main module's rows of A came back as
    // well.
    EXPECT_EQ(rowsOf(QStringLiteral("A")), rowsOf(QStringLiteral("B")));

    w->exec(dd->Zayv, QStringLiteral("DROP TRIGGER \"dm_no_delete_Zayv\" ON \"Zayv\""));
    // There is no new LocateDecl: the failed delete has to leave A as the current declaration.
    m->Decl->Delete();
    EXPECT_EQ(w->secondaryRowsOf(QStringLiteral("A")), 0);
    EXPECT_EQ(w->secondaryRowsOf(QStringLiteral("B")), full);
}

// The statements of the secondary documents' services, names quoted as the schema spells them.
// The adjustment's number in box B (a number) met that of the payment documents (a text): the server refused
// the join.
TEST_F(TdmWorkplacePg, SecondaryDocumentServicesRunTheirStatementsOnTheServer)
{
    w->fillDeclaration(QStringLiteral("A"));
    ASSERT_TRUE(m->LocateDecl(QStringLiteral("A")));
    m->kdt->Open();
    const int npp = m->kdt->FieldByName(QStringLiteral("NPP"))->AsInteger();
    // Each arg call fills the lowest placeholder left, so npp must come first for %1 and the table
    // name second for %2. The old amount 100 against the new 150 makes this row a change.
    w->exec(m->kdt_gb,
            QStringLiteral("INSERT INTO \"%2\" (\"ND\", \"NPP\", \"GB0\", \"GB1\", \"GB1_1\", \"GB2\", "
                           "\"GB2_OLD\") VALUES ('A', %1, '1', '2010', '1', 150, 100)")
                .arg(npp)
                .arg(m->kdt_gb->TableName));
    // The comparison lists both payment rows, while the query of changes below keeps just the one
    // whose amount differs, 2010.
    std::unique_ptr<TcdsQuery> all = dd->OpenKdtPaymentComparison(QStringLiteral("A"), npp);
    EXPECT_EQ(all->RecordCount(), 2);
    std::unique_ptr<TcdsQuery> changed = dd->OpenKdtPaymentChanges(QStringLiteral("A"), npp);
    ASSERT_EQ(changed->RecordCount(), 1);
    EXPECT_EQ(changed->FieldByName(QStringLiteral("GB1"))->AsString(), QStringLiteral("2010"));
    EXPECT_FALSE(dd->FindKdtGoodsG45A(QStringLiteral("A"), npp));

    // Two rows with the same KMPFB 2 and different names; the doubled quote is SQL for a single
    // one, so the second name is A"B'C.
    w->exec(dd->KMP,
            QStringLiteral("INSERT INTO \"KMP\" (\"ND\", \"G32\", \"KMPFB\", \"KMPK\", \"KMPNM\") VALUES "
                           "('A', 1, 2, 1, 'X'), ('A', 1, 2, 2, 'A\"B''C')"));
    // Moves KMPFB from 2 to 5 for the rows with this name. The row named X has to stay at 2.
    dd->RenumberColumn(dd->KMP, nullptr, QStringLiteral("A\"B'C"), QStringLiteral("KMPNM"),
                       QStringLiteral("KMPFB"), 5, 2);
    // An update that sets a column to itself changes nothing; it serves to get the number of
    // matching rows, which must be 1.
    EXPECT_EQ(
        w->exec(dd->KMP, QStringLiteral("UPDATE \"KMP\" SET \"KMPNM\" = \"KMPNM\" WHERE \"KMPFB\" = 5")), 1);

    w->exec(m->PK,
            QStringLiteral("INSERT INTO \"PK\" (\"ND\", \"G32\", \"PKSIGN\", \"PKVID\", \"PKKOLVO\") VALUES "
                           "('A', 2, '1', 'PX', 12.6)"));
    // The quantity 12.6 has to be stored as the whole number 13, which the update below counts in
    // the same way.
    dd->FormatPackageQuantities(QStringLiteral("A"));
    EXPECT_EQ(
        w->exec(m->PK, QStringLiteral("UPDATE \"PK\" SET \"PKKOLVO\" = \"PKKOLVO\" WHERE \"PKKOLVO\" = 13")),
        1);

    TDmSettings::set("ДекларантТаможенныйПост", "1000");
    // This module has its own clock, apart from the one of the declaration module.
    dd->Now = [] { return QDateTime(QDate(2025, 3, 4), QTime(9, 0)); };
    // Called twice because the second policy has to count on from the first. Its ID reads
    // 10000000, the post 1000 filled up with zeros on the right, then 20250304, 01 and 00002.
    ASSERT_TRUE(dd->NewOsagoPolicy());
    ASSERT_TRUE(dd->NewOsagoPolicy());
    EXPECT_EQ(dd->OSAGO->FieldByName(QStringLiteral("ID"))->AsString(),
              QStringLiteral("10000000202503040100002"));
    // Messages are checked at the end, so a dialog from any of the services above fails the test
    // and its text is printed.
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
}

} // namespace
