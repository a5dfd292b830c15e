// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery journals' data module as the program makes it: with the
// declaration module, on the workplace's database "Данные" (SQLite, or the
// run's PostgreSQL server), with a nomenclature and rates of the test's own.
#include "documents/journals/dm_deliverylogs.h"
#include "documents/tests/deliverylogs_fixture.h"

#include "documents/documentsinstall.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/tnvedfake.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/field.h"
#include "report/tests/testreportmanager.h"
#include "report/engine/frxprepared.h"
#include "printing/reports/deliverylogreport.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"
#include "tests/support/pgserver.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QUuid>

#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace {

// The columns of the table as the database gives them back, in order.
QStringList StoredColumns(TcdsTable *table)
{
    // The query is created from the table itself and its WHERE clause is false for any row, so the
    // result carries the full column list and no data. The quotes around the table name matter on
    // PostgreSQL, which folds an unquoted mixed-case name to lower case.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT * FROM \"%1\" WHERE 1 = 0").arg(table->TableName));
    q->Open();
    QStringList list;
    for (int i = 0; i < q->FieldCount(); ++i) {
        const TField *f = q->Fields(i);
        // Upper case here and in SchemaColumns makes the comparison blind to letter case, while
        // the order and the number of columns still have to match.
        list << f->FieldName().toUpper();
    }
    return list;
}

// The expected side of the comparison with StoredColumns. The table has to be in the declared
// schema, because the result of FindTable is used directly.
QStringList SchemaColumns(const TcdsTable *table)
{
    QStringList list;
    // Columns for which Stored() is false are skipped: the database has no such column, so SELECT
    // * could not return it.
    for (const TSchemaColumn &c : TSchema::Declaration().FindTable(table->TableName)->columns)
        if (c.Stored())
            list << c.name.toUpper();
    return list;
}

// A database of one test on the run's server, dropped when it ends.
struct TLogPgDatabase
{
    // Ten hex digits of a fresh UUID after the prefix, 18 characters in all, keep two tests or two
    // runs on one server from meeting in the same database.
    QString name = QStringLiteral("dl_data_") + QUuid::createUuid().toString(QUuid::Id128).left(10).toLower();
    ~TLogPgDatabase()
    {
        // Without a server no database can have been made, and the connection below would have
        // nothing to reach.
        if (!PgTestServerAvailable())
            return;
        try {
            // PostgreSQL refuses to drop the database a session is connected to, so the drop runs
            // from the "postgres" one.
            TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
            // "if exists" covers a test that ended before its database was made. A database name
            // cannot be a bound parameter in this statement, so it is quoted as an identifier and
            // put into the text.
            admin.Execute(
                QStringLiteral("drop database if exists %1").arg(admin.Dialect().QuoteIdentifier(name)));
        } catch (const EZRNError &) {
            // a server gone at the end of the run takes its databases along
        }
    }
    // The function returned holds this object's address and reads the name when it is called, so
    // the object must still exist when the workplace runs it.
    std::function<void(IZRNConfig *)> configure() const
    {
        return [this](IZRNConfig *config) {
            const QString section = QStringLiteral("Databases\\Данные");
            config->WriteString(section, QStringLiteral("type"), QStringLiteral("POSTGRES"));
            config->WriteString(section, QStringLiteral("pg.dbname"), name);
            config->WriteString(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
        };
    }
};

// Run by both the SQLite and the PostgreSQL test, so the two databases are held to the same
// layout. A failed ASSERT leaves this function, not the test that called it.
void ExpectLayouts(TLogWorkplace &lw)
{
    ASSERT_NE(lw.m, nullptr);
    // The global the fixture copied into lw.m and the module found by name must be one and the
    // same object.
    EXPECT_EQ(lw.w->dm->FindDataModule(QStringLiteral("TdmDeliveryLogs")), lw.m);
    const QList<TcdsTable *> tables = lw.m->JournalTables();
    ASSERT_EQ(tables.size(), 17);
    for (TcdsTable *t : tables) {
        EXPECT_EQ(StoredColumns(t), SchemaColumns(t)) << t->TableName.toStdString();
        EXPECT_EQ(t->UpdateType, umReplace);
        EXPECT_TRUE(t->AutoCreate);
    }
    // a row written, then a second start of the structure update changes nothing
    lw.newEntry(lw.m->Tir_im);
    // The goods row is added while its entry is current, which is how it gets the entry's key.
    // With rows present, the update below also has to show that it keeps data.
    lw.addGoods(lw.m->Tir_im_D, {{"G33", QStringLiteral("0101")}});
    EXPECT_EQ(lw.w->manager->Update(QString(), ufUpdate, nullptr), S_OK) << TakeLastErrorText().toStdString();
    for (TcdsTable *t : tables)
        EXPECT_EQ(StoredColumns(t), SchemaColumns(t)) << t->TableName.toStdString();
    lw.m->Tir_im->Close();
    // Closing and opening again reads the entry back from the database. The goods are then looked
    // up by the stored key, so a TIMESTAMP that lost precision on the way would give 0 goods here
    // instead of 1.
    lw.m->Tir_im->Open();
    EXPECT_EQ(lw.m->Tir_im->RecordCount(), 1);
    EXPECT_EQ(lw.m->Tir_im_D->RecordCount(), 1) << "the goods found again by the entry's TIMESTAMP";
}

} // namespace

TEST(TdmDeliveryLogsSchema, TheFirstStartMakesTheSeventeenTablesAsLaidOutAndASecondChangesNothing)
{
    TLogWorkplace lw;
    ExpectLayouts(lw);
    // every column with its type and size, in order, on the workplace's file
    TSqliteOpenOptions o;
    // The workplace still has this file open. A read-only second connection can look at the
    // structure but cannot change what is being checked.
    o.readOnly = true;
    TSqliteConnection file(lw.w->databaseConfig(QStringLiteral("Данные"), "sqlite.file"), o);
    for (TcdsTable *t : lw.m->JournalTables()) {
        QString created;
        // SQLite keeps the text of the CREATE TABLE statement in sqlite_master, so types and sizes
        // can be compared and not just names, which is as far as StoredColumns goes.
        file.Query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1"),
                   {t->TableName}, [&](const QVariantList &row) { created = row.value(0).toString(); });
        // Position of the last column found. The next search starts from it, so a column that is
        // present but stands too early in the statement is reported as well.
        qsizetype at = 0;
        for (const TSchemaColumn &c : TSchema::Declaration().FindTable(t->TableName)->columns) {
            if (!c.Stored())
                continue;
            // The expected text is made with the dialect of the open file, so it is spelled the
            // way SQLite's own statement should be.
            const QString column = SchemaColumnSql(c, file.Dialect());
            const qsizetype found = created.indexOf(column, at, Qt::CaseInsensitive);
            EXPECT_GE(found, at) << t->TableName.toStdString() << " " << column.toStdString();
            // A missing column gives -1, which fails the check above. Taking the larger value
            // keeps the position where it was, so the columns after the missing one are still
            // searched from the right place.
            at = qMax(at, found);
        }
    }
    // the labels, the calculated marks and the memos of the layouts
    EXPECT_EQ(lw.m->Pril6->FieldByName(QStringLiteral("G26_D"))->DisplayLabel(),
              QStringLiteral("ТС, доставившие товар|Код"));
    EXPECT_EQ(lw.m->Tir6->FieldByName(QStringLiteral("N_TRAIL2_D"))->DisplayLabel(),
              QStringLiteral("ТС, доставившие товар|Номер 2-го прицепного ТС"));
    EXPECT_EQ(lw.m->Tir_ek_D->FieldByName(QStringLiteral("G317Cname"))->FieldKind(), fkCalculated);
    EXPECT_EQ(lw.m->GDS_OUT->FieldByName(QStringLiteral("G315"))->FieldKind(), fkCalculated);
    EXPECT_EQ(lw.m->Pril6->FieldByName(QStringLiteral("DTC_VOLUME"))->DataType(), ftMemo);
    // the declaration module registers the carnet journals' ONCE_ADM fields
    const auto entry = [](const char *name) -> TField * {
        // The first entry with the name wins. A name not registered gives null, so the comparison
        // below fails with a message and nothing is dereferenced.
        for (const auto &e : DocFieldRegistry())
            if (e.first == QLatin1String(name))
                return e.second;
        return nullptr;
    };
    // Pointers are compared: the registry has to hold the very field of this module's table, not
    // another one of the same name.
    EXPECT_EQ(entry("ONCEADM_2=ADM_FIELD/0"), lw.m->Tir_im->FieldByName(QStringLiteral("ONCE_ADM")));
    EXPECT_EQ(entry("ONCEADM_5=ADM_FIELD/0"), lw.m->Tir_tr->FieldByName(QStringLiteral("ONCE_ADM")));
}

TEST(TdmDeliveryLogsSchemaPg, TheFirstStartMakesTheSeventeenTablesOnTheServer)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace on purpose. Locals are destroyed in reverse order, so the
    // workplace goes first and the database is dropped after it; PostgreSQL refuses to drop a
    // database that still has sessions.
    TLogPgDatabase database;
    TLogWorkplace lw(database.configure());
    ExpectLayouts(lw);
}

TEST(JournalDocumentType, NamesTheJournalsAndTheReceivers)
{
    // The last two cases fix the limits: a goods table such as TIR6_D has no code of its own and
    // gives 0, and so does "pril6", because the match minds letter case. GDS_OUT and BDC_OUT share
    // 3008.
    const QList<QPair<const char *, int>> cases = {{"PRIL6", 3001},  {"PRIL8", 3002},   {"TIR6", 3003},
                                                   {"TIR_EK", 3004}, {"TIR_IM", 3005},  {"TIR_TR", 3006},
                                                   {"TIR_PR", 3007}, {"GDS_OUT", 3008}, {"BDC_OUT", 3008},
                                                   {"TIR6_D", 0},    {"pril6", 0}};
    for (const auto &[name, code] : cases)
        EXPECT_EQ(JournalDocumentType(QLatin1String(name)), code) << name;
    EXPECT_EQ(ReceiverNumber(QStringLiteral("2")), 2);
    EXPECT_EQ(ReceiverNumber(QStringLiteral("3")), 3);
    // Values other than 2 and 3, here "4" and an empty string, fall back to receiver 1, so goods
    // with no receiver filled in still belong to one.
    EXPECT_EQ(ReceiverNumber(QStringLiteral("4")), 1);
    EXPECT_EQ(ReceiverNumber(QString()), 1);
}

TEST(TdmDeliveryLogs, ANewEntryAndItsGoodsGetTheirDefaultsAndNumbers)
{
    TLogWorkplace lw;
    // Set before the entries are made: the default is taken when the PRIL6 entry is appended, and
    // N_UVED_P below must show this value.
    TDmSettings::set("БрокерОКПО", "12345678");
    TdmDeliveryLogs &m = *lw.m;
    lw.newEntry(m.Tir_im);
    // The expected time and date come from the entry's own TIMESTAMP and not from the clock, so
    // the test does not fail when a minute or a day turns while it runs.
    const QDateTime stamp =
        DateTimeToQDateTime(m.Tir_im->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime());
    EXPECT_EQ(lw.text(m.Tir_im, "REG_TIME"), stamp.toString(QStringLiteral("hh:mm")));
    EXPECT_EQ(DateTimeToQDate(m.Tir_im->FieldByName(QStringLiteral("G542"))->AsDateTime()), stamp.date());
    EXPECT_EQ(lw.text(m.Tir_im, "G26"), QStringLiteral("30"));
    EXPECT_FALSE(m.Tir_im->FieldByName(QStringLiteral("FOREIGN_PL"))->AsBoolean());
    lw.newEntry(m.Pril6);
    EXPECT_EQ(lw.text(m.Pril6, "N_UVED_P"), QStringLiteral("12345678"));
    // PRIL6 has no REG_TIME, so the defaults have to cope with a journal that lacks the field.
    // FindField answers null for a missing name.
    EXPECT_EQ(m.Pril6->FindField(QStringLiteral("REG_TIME")), nullptr);

    // The rows are posted with no values at all, so the numbers 1, 2, 3 and the entry's G05 of 3
    // come from the module's rules alone.
    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Tir_im_D);
    EXPECT_EQ(lw.numbers(m.Tir_im_D), (QList<int>{1, 2, 3}));
    EXPECT_EQ(m.Tir_im->FieldByName(QStringLiteral("G05"))->AsInteger(), 3);
}

// Entries made one right after the other (as a file's load makes them) had
// the same key when the clock had not moved on: the second was refused by
// the key's unique index, or the two shared their goods rows.
TEST(TdmDeliveryLogs, EntriesMadeInOneGoHaveTheirOwnKeys)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    QSet<QString> stamps;
    for (int i = 0; i < 20; ++i) {
        lw.newEntry(m.Tir_im);
        // The text includes milliseconds, so two keys one millisecond apart still count as two in
        // the set.
        stamps.insert(DateTimeToQDateTime(m.Tir_im->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime())
                          .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    }
    EXPECT_EQ(stamps.size(), 20);
    // Distinct keys alone would not show a refused post; the count shows that the 20 entries are
    // there.
    EXPECT_EQ(m.Tir_im->RecordCount(), 20);
}

// Deleting the second of three goods: Yes renumbers, No keeps the numbers;
// G05 follows the rows after every deletion, whatever the answer.
TEST(TdmDeliveryLogs, DeletingAGoodsRowRenumbersOnYesAndAlwaysCountsTheRows)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    lw.newEntry(m.Tir6);
    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Tir6_D);
    m.Tir6_D->Locate(QStringLiteral("G32"), 2);
    // The answer is queued before the deletion, because the question comes up inside Delete() and
    // there is no later moment to reply.
    lw.answers.answer(idYes);
    m.Tir6_D->Delete();
    EXPECT_EQ(lw.answers.texts().value(0), QStringLiteral("Перенумеровать список товаров?"));
    // Rows 1 and 3 are left, and the Yes turns them into 1 and 2.
    EXPECT_EQ(lw.numbers(m.Tir6_D), (QList<int>{1, 2}));
    EXPECT_EQ(m.Tir6->FieldByName(QStringLiteral("G05"))->AsInteger(), 2);

    // the answer given is kept for this table and for every one that asked
    lw.addGoods(m.Tir6_D);
    m.Tir6_D->Locate(QStringLiteral("G32"), 1);
    // No answer is queued this time: the Yes given earlier is used again. Goods 2 and 3 are left
    // and become 1 and 2.
    m.Tir6_D->Delete();
    EXPECT_EQ(lw.answers.texts().size(), 1) << "asked once";
    EXPECT_EQ(lw.numbers(m.Tir6_D), (QList<int>{1, 2}));

    // a table the window reset asks again; No keeps the numbers
    lw.newEntry(m.Pril8);
    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Pril8_D);
    m.Pril8_D->Locate(QStringLiteral("G32"), 2);
    lw.answers.answer(idNo);
    m.Pril8_D->Delete();
    EXPECT_EQ(lw.answers.texts().size(), 2);
    // The gap stays after a No: 1 and 3. G05 must be 2 all the same, the number of rows and not
    // the highest number.
    EXPECT_EQ(lw.numbers(m.Pril8_D), (QList<int>{1, 3}));
    EXPECT_EQ(m.Pril8->FieldByName(QStringLiteral("G05"))->AsInteger(), 2) << "F-2: G05 counts the rows";
}

TEST(TdmDeliveryLogs, EditingTheFirstGoodsNumberOffersBothRenumberings)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    lw.newEntry(m.Tir_ek);
    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Tir_ek_D);
    // The rule runs inside the assignment to G32: it may ask, renumber the other rows and post.
    // That is why there is no Post here, and why an answer has to be queued before the call.
    const auto edit = [&](int from, int to) {
        m.Tir_ek_D->Locate(QStringLiteral("G32"), from);
        m.Tir_ek_D->Edit();
        m.Tir_ek_D->FieldByName(QStringLiteral("G32"))->SetAsInteger(to);
    };
    lw.answers.answer(3); // "Перенумеровать товары, начиная с 5"
    edit(1, 5);
    EXPECT_EQ(lw.answers.texts().value(0), QStringLiteral("Выберите действие:"));
    // The first row goes from 1 to 5, and the same shift of 4 moves 2 to 6 and 3 to 7. The state
    // below shows that the edit is already posted.
    EXPECT_EQ(lw.numbers(m.Tir_ek_D), (QList<int>{5, 6, 7}));
    EXPECT_EQ(m.Tir_ek_D->State(), dsBrowse);

    // Setting 5 back to 1 draws the rows behind it along: 6 becomes 2 and 7 becomes 3.
    edit(5, 1); // any number but 1: changed without asking
    EXPECT_EQ(lw.answers.texts().size(), 1);
    EXPECT_EQ(lw.numbers(m.Tir_ek_D), (QList<int>{1, 2, 3}));

    lw.answers.answer(4); // "Изменить номер товара с 1 на 5"
    edit(1, 5);
    // With this answer just the edited row takes the 5. The former goods 2 and 3 close the gap and
    // become 1 and 2, so the list reads 1, 2, 5.
    EXPECT_EQ(lw.numbers(m.Tir_ek_D), (QList<int>{1, 2, 5}));
    EXPECT_EQ(m.Tir_ek_D->FieldByName(QStringLiteral("G32"))->AsInteger(), 5)
        << "the cursor on the edited row";

    lw.answers.answer(idCancel);
    // Cancel drops the edit itself: the table is back in browse state and the 9 is not stored.
    edit(1, 9);
    EXPECT_EQ(m.Tir_ek_D->State(), dsBrowse);
    EXPECT_EQ(lw.numbers(m.Tir_ek_D), (QList<int>{1, 2, 5}));
    // SuppressEvents puts the module's rules to sleep, as the bulk fill in the totals tests uses
    // it. Left on after a renumbering, it would silently stop numbering and totals for later
    // edits.
    EXPECT_FALSE(m.SuppressEvents);
}

// The previous documents follow their goods with bound values, also when two
// numbers trade places, and go with them.
void PreviousDocumentsScenario(TLogWorkplace &lw)
{
    TdmDeliveryLogs &m = *lw.m;
    lw.newEntry(m.GTD_OUT);
    for (const char *doc : {"A", "B", "C"}) {
        // Each document is appended straight after its goods row is posted, while that row is
        // current, so it is linked to it: goods 1, 2 and 3 get A, B and C.
        lw.addGoods(m.GDS_OUT, {{"G45", QStringLiteral("10")}});
        m.BDC_OUT->Append();
        m.BDC_OUT->FieldByName(QStringLiteral("NPREVIOUS"))->SetAsString(QLatin1String(doc));
        m.BDC_OUT->Post();
    }
    EXPECT_EQ(lw.text(m.GTD_OUT, "G222"), QStringLiteral("30"));
    // Moving the goods cursor also moves the set of documents shown, so the document read is the
    // one of goods g32. An empty string stands for goods without one.
    const auto docOf = [&](int g32) {
        m.GDS_OUT->Locate(QStringLiteral("G32"), g32);
        return m.BDC_OUT->IsEmpty() ? QString() : lw.text(m.BDC_OUT, "NPREVIOUS");
    };
    // number 3 becomes 1: the others move up, their documents with them
    m.GDS_OUT->Locate(QStringLiteral("G32"), 3);
    m.GDS_OUT->Edit();
    // Goods 1, 2, 3 held A, B, C; afterwards they hold C, A, B. Each number is given up by one row
    // and taken by another, so documents moved one by one onto a number still in use would mix
    // with those already there.
    m.GDS_OUT->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
    EXPECT_EQ(docOf(1), QStringLiteral("C"));
    EXPECT_EQ(docOf(2), QStringLiteral("A"));
    EXPECT_EQ(docOf(3), QStringLiteral("B"));

    // deleting goods 1 takes its document; the renumbering moves the rest
    m.GDS_OUT->Locate(QStringLiteral("G32"), 1);
    lw.answers.answer(idYes);
    m.GDS_OUT->Delete();
    // C went with goods 1. A moves from 2 to 1 and B from 3 to 2, and the entry's total falls from
    // 30 to 20.
    EXPECT_EQ(docOf(1), QStringLiteral("A"));
    EXPECT_EQ(docOf(2), QStringLiteral("B"));
    EXPECT_EQ(lw.text(m.GTD_OUT, "G222"), QStringLiteral("20"));

    // deleting the entry takes every goods row and document
    m.GTD_OUT->Delete();
    // A DELETE without a condition that hits 0 rows proves the table empty in the database itself.
    // Rows left behind without an entry would not show in the linked tables, but they would be
    // counted here.
    EXPECT_EQ(lw.w->exec(m.BDC_OUT, QStringLiteral("DELETE FROM \"BDC_OUT\"")), 0);
    EXPECT_EQ(lw.w->exec(m.GDS_OUT, QStringLiteral("DELETE FROM \"GDS_OUT\"")), 0);
    EXPECT_FALSE(m.SuppressEvents);
}

TEST(TdmDeliveryLogs, PreviousDocumentsFollowTheirGoodsAndGoWithThem)
{
    TLogWorkplace lw;
    PreviousDocumentsScenario(lw);
}

// The entries' TIMESTAMP keeps its milliseconds on the server: the goods and
// their documents are found by it exactly.
TEST(TdmDeliveryLogsPg, PreviousDocumentsFollowTheirGoodsOnTheServer)
{
    DECLDESK_REQUIRE_PG();
    TLogPgDatabase database;
    TLogWorkplace lw(database.configure());
    PreviousDocumentsScenario(lw);
}

// A renumbering the database refuses halfway leaves the rules awake.
TEST(TdmDeliveryLogs, ARefusedRenumberingRaisesAndPutsTheMarksBack)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    lw.newEntry(m.Tir_ek);
    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Tir_ek_D);
    // Renumbering 1, 2, 3 from 5 onwards writes 5, 6 and 7. The trigger refuses the 6, so the
    // failure falls in the middle of the work and not at its start. ABORT in SQLite undoes the
    // statement that hit it and reports an error.
    lw.w->exec(m.Tir_ek_D, QStringLiteral("CREATE TRIGGER \"no_renumber\" BEFORE UPDATE ON \"Tir_ek_D\" "
                                          "WHEN NEW.\"G32\" = 6 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    m.Tir_ek_D->Locate(QStringLiteral("G32"), 1);
    m.Tir_ek_D->Edit();
    lw.answers.answer(3);
    // The renumbering runs inside the assignment, so the database's error comes out of it to the
    // caller.
    EXPECT_ANY_THROW(m.Tir_ek_D->FieldByName(QStringLiteral("G32"))->SetAsInteger(5));
    // The three marks a renumbering sets must be taken back on the error path too: the sleeping
    // rules, the disabled controls and the field's tag. One left set would outlive this edit and
    // affect the next.
    EXPECT_FALSE(m.SuppressEvents);
    EXPECT_FALSE(m.Tir_ek_D->ControlsDisabled());
    EXPECT_EQ(m.Tir_ek_D->FieldByName(QStringLiteral("G32"))->Tag(), 0);
    // the rules still run: the next edit goes through the number rule
    if (m.Tir_ek_D->State() != dsBrowse)
        m.Tir_ek_D->Cancel();
    m.Tir_ek_D->CancelUpdates(); // the refused change is taken back
    // Reading the table again after the pending changes are dropped makes the next edit start from
    // what the database really holds.
    m.Tir_ek_D->RefreshTable(false);
    m.Tir_ek_D->Locate(QStringLiteral("G32"), 2);
    m.Tir_ek_D->Edit();
    // The edited row is not the first one, so no question is asked and no answer is queued. Being
    // back in browse state can only come from the rule, since the test does not post.
    m.Tir_ek_D->FieldByName(QStringLiteral("G32"))->SetAsInteger(9);
    EXPECT_EQ(m.Tir_ek_D->State(), dsBrowse) << "posted by the rule";
}

// Receivers 1 and 3 with receiver 2's flag on: only 1 and 3 are written and
// G222 adds the untouched receiver 2 value; a currency without a rate adds
// no value but counts and weighs; one rate asked per currency.
TEST(TdmDeliveryLogsTotals, TirImSumsPerReceiverAndSkipsMissingRates)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    // The rate has to be known before goods are added, because the totals are worked out as the
    // rows are posted.
    lw.rates.insert(QStringLiteral("978"), 1.1);
    lw.newEntry(m.Tir_im);
    m.Tir_im->Edit();
    m.Tir_im->FieldByName(QStringLiteral("ONLYONEGD2"))->SetAsBoolean(true);
    // A value typed in for receiver 2. With its flag on, the recalculation must leave the 7 alone,
    // although a goods row worth 1000 for that receiver is added below.
    m.Tir_im->FieldByName(QStringLiteral("G222_S"))->SetAsFloat(7);
    m.Tir_im->Post();
    lw.addGoods(m.Tir_im_D, {{"N_RECEIVER", "1"}, {"G42", "100"}, {"G221", "978"}, {"G35", "1.5"}});
    lw.addGoods(m.Tir_im_D, {{"N_RECEIVER", "1"}, {"G42", "50"}, {"G221", "978"}, {"G35", "0.25"}});
    lw.addGoods(m.Tir_im_D, {{"N_RECEIVER", "3"}, {"G42", "10"}, {"G221", "999"}, {"G35", "2"}});
    lw.addGoods(m.Tir_im_D, {{"N_RECEIVER", "2"}, {"G42", "1000"}, {"G221", "840"}, {"G35", "9"}});
    const auto number = [&](const char *f) { return m.Tir_im->FieldByName(QLatin1String(f))->AsFloat(); };
    // (100 + 50) * 1.1 = 165, and the weights give 1.5 + 0.25 = 1.75.
    EXPECT_DOUBLE_EQ(number("G222_R"), 165.0);
    EXPECT_DOUBLE_EQ(number("G35_NTFR"), 1.75);
    EXPECT_DOUBLE_EQ(number("G05_NTFR"), 2);
    EXPECT_DOUBLE_EQ(number("G222_CNFR"), 165.0) << "the twins copied G42 and G221";
    EXPECT_DOUBLE_EQ(number("G222_T"), 0.0) << "no rate for 999";
    EXPECT_DOUBLE_EQ(number("G35_NTFT"), 2.0);
    EXPECT_DOUBLE_EQ(number("G05_NTFT"), 1);
    EXPECT_DOUBLE_EQ(number("G222_S"), 7.0) << "receiver 2 has its single-goods flag";
    // 165 for receiver 1, 0 for receiver 3 and the typed 7 for receiver 2 make 172.
    EXPECT_DOUBLE_EQ(number("G222"), 172.0);
    // Two goods of receiver 1 and one of receiver 3: the row of flagged receiver 2 adds neither to
    // this count nor to the weight of 3.75. G05 below counts rows whatever their receiver, hence
    // 4.
    EXPECT_DOUBLE_EQ(number("G05_NTF"), 3);
    EXPECT_DOUBLE_EQ(number("G35_NTF"), 3.75);
    EXPECT_EQ(m.Tir_im->FieldByName(QStringLiteral("G05"))->AsInteger(), 4);
    EXPECT_EQ(m.Tir_im->State(), dsEdit) << "left for the window to post";
    // a recalculation asks each currency once
    lw.rateCalls.clear();
    RecalcTirImTotals();
    // Sorted because the order of asking is not part of the rule. Four rows in three currencies
    // must give three calls: 978 stands in two rows but is asked once, for the date in the entry's
    // G542.
    lw.rateCalls.sort();
    const QString day =
        DateTimeToQDate(m.Tir_im->FieldByName(QStringLiteral("G542"))->AsDateTime()).toString(Qt::ISODate);
    EXPECT_EQ(lw.rateCalls, (QStringList{QStringLiteral("840|") + day, QStringLiteral("978|") + day,
                                         QStringLiteral("999|") + day}));

    // a deleted goods row leaves the totals right
    m.Tir_im_D->Locate(QStringLiteral("G32"), 1);
    lw.answers.answer(idYes);
    m.Tir_im_D->Delete();
    // The row worth 100 is gone, so 50 * 1.1 = 55 is left, and with the 7 of receiver 2 the sum is
    // 62.
    EXPECT_DOUBLE_EQ(number("G222_R"), 55.0);
    EXPECT_DOUBLE_EQ(number("G222"), 62.0);
}

TEST(TdmDeliveryLogsTotals, OneReceiverJournalsWriteTheTotalsOnlyWithoutTheFlag)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    lw.rates.insert(QStringLiteral("978"), 2.0);
    // PRIL6 counts in the entry's currency
    lw.newEntry(m.Pril6);
    m.Pril6->Edit();
    // The goods of PRIL6 are added below without a currency of their own; this one on the entry
    // sets the rate for them.
    m.Pril6->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("978"));
    EXPECT_EQ(lw.text(m.Pril6, "G221_DELIV"), QStringLiteral("978"));
    m.Pril6->Post();
    lw.addGoods(m.Pril6_D, {{"G42", "10"}, {"G35", "1"}});
    lw.addGoods(m.Pril6_D, {{"G42", "5"}, {"G35", "2"}});
    // (10 + 5) * 2.0 = 30. The weight of 3 appears in G35_CNF as well, although only G35 was
    // filled in.
    EXPECT_DOUBLE_EQ(m.Pril6->FieldByName(QStringLiteral("G222"))->AsFloat(), 30.0);
    EXPECT_DOUBLE_EQ(m.Pril6->FieldByName(QStringLiteral("G35_CNF"))->AsFloat(), 3.0);
    EXPECT_EQ(m.Pril6->FieldByName(QStringLiteral("G05_NTF"))->AsInteger(), 2);

    // TIR_EK with its flag on keeps its totals
    lw.newEntry(m.Tir_ek);
    lw.addGoods(m.Tir_ek_D, {{"G42", "10"}, {"G221", "978"}});
    EXPECT_DOUBLE_EQ(m.Tir_ek->FieldByName(QStringLiteral("G222"))->AsFloat(), 20.0);
    m.Tir_ek->Edit();
    // The flag goes on while the entry has a single goods row; the TIR_TR case in
    // EntryFieldsCheckTheirValues shows it going back off when there are two. The row added next
    // would make the total 40, but it stays at 20.
    m.Tir_ek->FieldByName(QStringLiteral("OnlyOneGDS"))->SetAsBoolean(true);
    m.Tir_ek->Post();
    lw.addGoods(m.Tir_ek_D, {{"G42", "10"}, {"G221", "978"}});
    EXPECT_DOUBLE_EQ(m.Tir_ek->FieldByName(QStringLiteral("G222"))->AsFloat(), 20.0);

    // TIR_PR writes receivers 1 and 2 only
    lw.newEntry(m.Tir_pr);
    lw.addGoods(m.Tir_pr_D, {{"N_RECEIVER", "2"}, {"G42", "4"}, {"G221", "840"}});
    lw.addGoods(m.Tir_pr_D, {{"N_RECEIVER", "3"}, {"G42", "8"}, {"G221", "840"}});
    EXPECT_DOUBLE_EQ(m.Tir_pr->FieldByName(QStringLiteral("G222_S"))->AsFloat(), 4.0);
    // The 8 of receiver 3 reaches neither a receiver's field nor the sum, so G222 equals receiver
    // 2's 4.
    EXPECT_DOUBLE_EQ(m.Tir_pr->FieldByName(QStringLiteral("G222"))->AsFloat(), 4.0);

    // a bulk fill recalculates once, when asked
    lw.newEntry(m.Tir6);
    // With the rules asleep the goods are not numbered and the totals are not touched, so the loop
    // gives G32 itself. G222 is still null afterwards, until the recalculation makes it 3 * 1 = 3.
    m.SuppressEvents = true;
    for (int i = 0; i < 3; ++i)
        lw.addGoods(m.Tir6_D, {{"G42", "1"}, {"G221", "840"}, {"G32", QString::number(i + 1)}});
    m.SuppressEvents = false;
    EXPECT_TRUE(m.Tir6->FieldByName(QStringLiteral("G222"))->IsNull());
    RecalcTir6Totals();
    EXPECT_DOUBLE_EQ(m.Tir6->FieldByName(QStringLiteral("G222"))->AsFloat(), 3.0);
}

TEST(TdmDeliveryLogsRules, TheCommodityLookupAndTheTwinsFillTheGoods)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    // The fake nomenclature knows two codes: the first has a name and an extra unit under "EDI2",
    // which should arrive in G317C; the second has a name alone.
    lw.tnved->codes.insert(QStringLiteral("0101210000"),
                           {QStringLiteral("Лошади"), {{QStringLiteral("EDI2"), QStringLiteral("796")}}});
    lw.tnved->codes.insert(QStringLiteral("0102"), {QStringLiteral("Крупный рогатый скот"), {}});
    lw.newEntry(m.Tir6);
    m.Tir6_D->Append();
    // One assignment sets off the whole chain: the name is looked up into G312, code and name are
    // copied to their _DELIV twins, and the unit goes to G317C.
    m.Tir6_D->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("0101210000"));
    EXPECT_EQ(lw.text(m.Tir6_D, "G312"), QStringLiteral("Лошади"));
    EXPECT_EQ(lw.text(m.Tir6_D, "G312_DELIV"), QStringLiteral("Лошади"));
    EXPECT_EQ(lw.text(m.Tir6_D, "G33_DELIV"), QStringLiteral("0101210000"));
    EXPECT_EQ(lw.text(m.Tir6_D, "G317C"), QStringLiteral("796"));
    // The copying runs one way: changing the delivered code looks up a new delivered name and
    // leaves G312 as it was.
    m.Tir6_D->FieldByName(QStringLiteral("G33_DELIV"))->SetAsString(QStringLiteral("0102"));
    EXPECT_EQ(lw.text(m.Tir6_D, "G312_DELIV"), QStringLiteral("Крупный рогатый скот"));
    EXPECT_EQ(lw.text(m.Tir6_D, "G312"), QStringLiteral("Лошади"));
    // a code not in the nomenclature fills nothing
    m.Tir6_D->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("9999"));
    // The name of the earlier code stays; a failed lookup does not clear it.
    EXPECT_EQ(lw.text(m.Tir6_D, "G312"), QStringLiteral("Лошади"));
    // the currency becomes its letter code, then its twin
    m.Tir6_D->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("840"));
    EXPECT_EQ(lw.text(m.Tir6_D, "G221"), QStringLiteral("USD"));
    EXPECT_EQ(lw.text(m.Tir6_D, "G221_DELIV"), QStringLiteral("USD"));
    m.Tir6_D->FieldByName(QStringLiteral("G35"))->SetAsFloat(12.5);
    EXPECT_EQ(lw.text(m.Tir6_D, "G35_DELIV"), QStringLiteral("12.5"));
    m.Tir6_D->Post();

    // without a nomenclature service nothing happens
    DeliveryLogServices().Manager = [] { return ComPtr<IZRNTnvedManager3>(); };
    m.Tir6_D->Append();
    m.Tir6_D->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("0102"));
    EXPECT_TRUE(lw.text(m.Tir6_D, "G312").isEmpty());
    m.Tir6_D->Cancel();

    // the units' short names: calculated in TIR_EK, stored at post in TIR_IM
    lw.newEntry(m.Tir_ek);
    lw.addGoods(m.Tir_ek_D, {{"G317C", "166"}});
    EXPECT_EQ(lw.text(m.Tir_ek_D, "G317Cname"), QStringLiteral("кг"));
    lw.newEntry(m.Tir_im);
    // G317Cname is a stored column here, not a calculated field as in TIR_EK, so the name is there
    // only because the post wrote it.
    lw.addGoods(m.Tir_im_D, {{"G317C", "166"}});
    EXPECT_EQ(lw.text(m.Tir_im_D, "G317Cname"), QStringLiteral("кг"));
    lw.newEntry(m.GTD_OUT);
    lw.addGoods(m.GDS_OUT, {{"G315A", "166"}});
    EXPECT_EQ(lw.text(m.GDS_OUT, "G315"), QStringLiteral("кг"));
}

TEST(TdmDeliveryLogsRules, EntryFieldsCheckTheirValues)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    // G07 to the long form; an unreadable date part warns and keeps the text
    lw.newEntry(m.Pril6);
    m.Pril6->Edit();
    // The middle part is read as day, month, year: 120324 becomes 20240312.
    m.Pril6->FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10702030/120324/0001234"));
    EXPECT_EQ(lw.text(m.Pril6, "G07"), QStringLiteral("10702030/20240312/0001234"));
    // Four digits are not a full date. The text is kept as typed and the user gets a warning; the
    // assignment does not fail.
    m.Pril6->FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10702030/1203/0001234"));
    EXPECT_EQ(lw.text(m.Pril6, "G07"), QStringLiteral("10702030/1203/0001234"));
    EXPECT_EQ(lw.answers.texts().value(0),
              QStringLiteral("Не могу преобразовать номер декларации 10702030/1203/0001234 к формату "
                             "ккккк/ггггммдд/ннннннн !"));
    m.Pril6->Post();

    // HOLDERIDN warns on a malformed value and keeps it
    lw.newEntry(m.Tir_tr);
    m.Tir_tr->Edit();
    m.Tir_tr->FieldByName(QStringLiteral("HOLDERIDN"))->SetAsString(QStringLiteral("RUS/123/4567"));
    // Still the one message from G07: a well-formed holder number gives no warning. The next value
    // has two letters in front instead of three and brings the second message.
    EXPECT_EQ(lw.answers.texts().size(), 1);
    m.Tir_tr->FieldByName(QStringLiteral("HOLDERIDN"))->SetAsString(QStringLiteral("RU/123/4567"));
    EXPECT_EQ(lw.answers.texts().value(1),
              QStringLiteral("Внимание! Неверный формат идентификационного номера держателя книжки МДП."));
    EXPECT_EQ(lw.text(m.Tir_tr, "HOLDERIDN"), QStringLiteral("RU/123/4567"));
    m.Tir_tr->Post();

    // OnlyOneGDS on an entry of two goods goes back off with a warning
    lw.addGoods(m.Tir_tr_D);
    m.Tir_tr->Edit();
    m.Tir_tr->FieldByName(QStringLiteral("OnlyOneGDS"))->SetAsBoolean(true);
    EXPECT_TRUE(m.Tir_tr->FieldByName(QStringLiteral("OnlyOneGDS"))->AsBoolean()) << "one goods row";
    // Switched off again so that the second attempt, with two goods, starts from an unset flag.
    m.Tir_tr->FieldByName(QStringLiteral("OnlyOneGDS"))->SetAsBoolean(false);
    m.Tir_tr->Post();
    lw.addGoods(m.Tir_tr_D);
    m.Tir_tr->Edit();
    m.Tir_tr->FieldByName(QStringLiteral("OnlyOneGDS"))->SetAsBoolean(true);
    // The value was set to true one line earlier; the rule counted the goods and took it back
    // within the assignment.
    EXPECT_FALSE(m.Tir_tr->FieldByName(QStringLiteral("OnlyOneGDS"))->AsBoolean());
    const TTaskMessage &warning = lw.answers.shown().last();
    // The heading may arrive in either of the two fields of the message, and either is accepted.
    EXPECT_TRUE(warning.caption == u"Внимание!" || warning.windowTitle == u"Внимание!");
    EXPECT_TRUE(warning.text.startsWith(QStringLiteral("В документе более одного товара!")));
    m.Tir_tr->Post();

    // memos on one line, stored as typed
    m.Pril6->Edit();
    m.Pril6->FieldByName(QStringLiteral("DTC_VOLUME"))->SetAsString(QStringLiteral("a\r\nb"));
    // The pair \r\n becomes a single space, and only in the text shown; the value read next still
    // has its line break.
    EXPECT_EQ(m.Pril6->FieldByName(QStringLiteral("DTC_VOLUME"))->DisplayText(), QStringLiteral("a b"));
    EXPECT_EQ(lw.text(m.Pril6, "DTC_VOLUME"), QStringLiteral("a\r\nb"));
    m.Pril6->Post();
}

TEST(DateFieldSetText, ReadsTypedDatesUnderTheShortDateFormat)
{
    // A fixed "today" keeps the cases stable over the years: "1.2" has no year and takes 2026 from
    // here.
    const QDate today(2026, 6, 15);
    struct TCase
    {
        const char *format;
        const char *text;
        QDate date; // null: refused
        bool silent;
    };
    // Two-digit years split between 29 and 30: 29 gives 2029, 30 gives 1930 and 99 gives 1999. The
    // format decides the order of the parts, so "2/1" is 1 February. The years 1899 and 300 and
    // the day 31 February are refused, and "1.2." with its open end is refused without a message.
    const TCase cases[] = {
        {"dd.MM.yyyy", "1.2", QDate(2026, 2, 1), false},
        {"dd.MM.yyyy", " 1 . 2 . 30", QDate(1930, 2, 1), false},
        {"dd.MM.yyyy", "1.2.29", QDate(2029, 2, 1), false},
        {"dd.MM.yyyy", "1.2.2024", QDate(2024, 2, 1), false},
        {"MM/dd/yyyy", "2/1", QDate(2026, 2, 1), false},
        {"MM/dd/yyyy", "2/1/99", QDate(1999, 2, 1), false},
        {"yyyy-MM-dd", "2024-03-05", QDate(2024, 3, 5), false},
        {"dd.MM.yyyy", "1.2.1899", QDate(), false},
        {"dd.MM.yyyy", "1.2.300", QDate(), false},
        {"dd.MM.yyyy", "31.2.2024", QDate(), false},
        {"dd.MM.yyyy", "abc", QDate(), false},
        {"dd.MM.yyyy", "1.", QDate(), false},
        {"dd.MM.yyyy", "12345.1", QDate(), false},
        {"dd.MM.yyyy", "1.2.", QDate(), true},
    };
    for (const TCase &c : cases) {
        // Set anew for each case, so a mark left by one text cannot pass for the result of the
        // next.
        bool silent = false;
        const std::optional<QDate> date =
            ParseTypedDate(QLatin1String(c.text), QLatin1String(c.format), today, &silent);
        // A refusal becomes a null QDate, which equals the null date in the table, so one
        // comparison serves both outcomes.
        EXPECT_EQ(date.value_or(QDate()), c.date) << c.format << " " << c.text;
        EXPECT_EQ(silent, c.silent) << c.text;
    }
}

TEST(DateFieldSetText, ARefusedTextKeepsTheValue)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    // Fixed here so that the test does not depend on the format in force. The fixture noted the
    // earlier one when it was made and restores it at the end.
    FormatSettings().shortDateFormat = QStringLiteral("dd.MM.yyyy");
    lw.newEntry(m.Tir_im);
    m.Tir_im->Edit();
    TField *g504 = m.Tir_im->FieldByName(QStringLiteral("G504"));
    // SetText is the way typed text takes into the field, so the parsing and its warning run here.
    g504->SetText(QStringLiteral("5.3.24"));
    EXPECT_EQ(DateTimeToQDate(g504->AsDateTime()), QDate(2024, 3, 5));
    g504->SetText(QStringLiteral("5.3.1812"));
    EXPECT_EQ(lw.answers.texts().value(0), QStringLiteral("5.3.1812 - неверный формат даты"));
    // A text that stops after a separator is refused like the one before, but without a message:
    // the count stays at 1 and the date is still 5 March 2024.
    g504->SetText(QStringLiteral("7.3."));
    EXPECT_EQ(lw.answers.texts().size(), 1) << "silently kept";
    EXPECT_EQ(DateTimeToQDate(g504->AsDateTime()), QDate(2024, 3, 5));
    // An empty text is no error: it clears the date to null.
    g504->SetText(QString());
    EXPECT_TRUE(g504->IsNull());
    m.Tir_im->Post();
}

// The journal template prepared by the journal report over an entry of two goods.
TEST(TdmDeliveryLogsReport, TheTemplateListsTheGoodsAndTheirTotals)
{
    TLogWorkplace lw;
    TdmDeliveryLogs &m = *lw.m;
    // The report takes its currency functions from this setting and not from the services the
    // fixture replaces. The call returns the earlier pair.
    const TDeliveryLogCurrencies savedCurrencies = SetDeliveryLogCurrencies(
        {[](const QString &code) { return code == u"840" ? QStringLiteral("USD") : code; },
         [](const QString &, const QString &, double) { return 1.0; }});
    // The guard puts the earlier functions back however the test ends, also when one of the ASSERT
    // lines below leaves it early.
    const auto restore = qScopeGuard([&] { SetDeliveryLogCurrencies(savedCurrencies); });
    lw.newEntry(m.Tir_im);
    m.Tir_im->Edit();
    m.Tir_im->FieldByName(QStringLiteral("DRIVER_FIO"))->SetAsString(QStringLiteral("Иванов И.И."));
    m.Tir_im->Post();
    lw.addGoods(m.Tir_im_D,
                {{"G33", "0101"}, {"G312", "Лошади"}, {"G35", "1.25"}, {"G42", "10"}, {"G221", "840"}});
    lw.addGoods(m.Tir_im_D,
                {{"G33", "0102"}, {"G312", "Коровы"}, {"G35", "2.5"}, {"G42", "5"}, {"G221", "840"}});

    const ComPtr<TTestReportManager> manager = MakeCom<TTestReportManager>();
    manager->Initialize();
    THostServices host;
    host.add(static_cast<IZRNReportManager *>(manager.get()));
    const auto report = MakeCom<TDeliveryLogReport>(m.Tir_im, m.Tir_im_D, m.JournalTemplate(m.Tir_im_D));
    const std::shared_ptr<TfrxPreparedPages> pages = manager->PrepareDocument(report->AsDocument(), nullptr);
    // Both ASSERT lines guard the code after them, which uses the pages and reads page 0.
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->Count(), 1);
    QStringList texts;
    for (const TfrxPreparedObject &o : pages->Page(0).objects)
        texts << o.text;
    // Each text must equal that of a whole printed object, not a part of it, so even the space
    // after the driver's name counts. The sums are 1.25 + 2.5 = 3.75 kg and 10 + 5 = 15.00 at a
    // rate of 1.
    for (const char *expected : {"№ п.п.", "Код товара", "Наименование товара", "Вес, кг",
                                 "Фактурная стоимость", "Лошади", "Коровы", "ИТОГО", "Наименований товаров 2",
                                 "3.75 кг", "15.00 USD", "Итого 15.00 Долларов США", "Иванов И.И. "})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                 << texts.join(u'|').toStdString();
}
