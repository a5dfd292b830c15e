// SPDX-License-Identifier: GPL-3.0-or-later
// Declaration archive files: three declarations written into an archive and
// loaded into a fresh workplace table by table, loading under new numbers,
// the decisions for declarations the database holds, and archives that are
// damaged or made to do more than carry data.
#include "declaration/model/declarchive.h"
#include "declaration/tests/dm_fixture.h"

#include "data/drivers/sqlitedb.h"
#include "data/services/zrn_dbtools.h"
#include "data/schema/schema.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace {

// Pads the index to five digits after the fixed 01, so 2 gives 10702030/010425/0100002. Tests
// rebuild a number from its index instead of storing it, so the same index must keep giving the
// same text.
QString ArchTestNumber(int i)
{
    return QStringLiteral("10702030/010425/01%1").arg(i, 5, 10, QLatin1Char('0'));
}

// 36 characters long. fill keeps the first 35 and appends the index, so each declaration gets its
// own GUID; this holds only while the index is a single digit.
const QString s_carrier = QStringLiteral("AAAAAAAA-1111-2222-3333-444444444444");

// Every archived table's rows of the numbers, as text, without the
// database's own counters; keyed by table name.
QMap<QString, QStringList> ArchTestDump(const QStringList &numbers)
{
    QMap<QString, QStringList> dump;
    for (const TDeclArchiveTable &t : DeclArchiveTables()) {
        QStringList rows;
        for (const QString &nd : numbers) {
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t.table);
            q->ConvertQuotes = false;
            q->SetSQLText(QStringLiteral("SELECT * FROM \"%1\" WHERE \"ND\" = :ND").arg(t.table->TableName));
            q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
            q->Open();
            for (q->First(); !q->Eof(); q->Next()) {
                QStringList values;
                for (int f = 0; f < q->FieldCount(); ++f) {
                    const TSchemaColumn *c = t.schema->FindColumn(q->Fields(f)->FieldName());
                    // Counters are given out by the receiving database and would differ after a
                    // load. ODOC keeps its own because ODoc_d refers to it through MainID. A
                    // column unknown to the schema stays in the dump.
                    if (c && c->type == ftAutoInc && t.name.toUpper() != u"ODOC")
                        continue;
                    values << q->Fields(f)->FieldName() + u'=' + q->Fields(f)->AsString();
                }
                rows << values.join(u';');
            }
        }
        // The query has no ORDER BY, so sorting keeps row order from deciding whether two dumps
        // are equal.
        rows.sort();
        // A table without rows is entered too, with an empty list, so the dump has a key for every
        // archived table. Keys are upper case, and lookups must use that form.
        dump.insert(t.name.toUpper(), rows);
    }
    return dump;
}

// Each test gets its own temporary directory for archives and its own dialog answers. The
// workplaces are created inside the tests, because some need one that already holds the
// declarations and others need a fresh one.
class TDeclArchiveTest : public ::testing::Test
{
protected:
    // Three declarations with a row in every table, a carrier with its
    // address, an ODoc document with its line and an old-style marking.
    static void fill(TDmWorkplace &w)
    {
        // The rows have to exist first: everything after the two fill calls is an UPDATE, which
        // would silently change nothing in an empty table.
        for (int i = 1; i <= 3; ++i) {
            const QString nd = ArchTestNumber(i);
            w.fillDeclaration(nd);
            w.fillSecondaryDocuments(nd);
            // Puts the number in as a quoted literal at every :ND, which works because the test
            // numbers contain no quote. Any %1 in the text is filled by the caller beforehand.
            const auto sql = [&](TcdsTable *t, const QString &text) {
                w.exec(t, QString(text).replace(QStringLiteral(":ND"), u'\'' + nd + u'\''));
            };
            sql(w.dm->Decl, QStringLiteral("UPDATE \"Decl\" SET \"G07\" = :ND, \"COMMENT\" = 'к%1' WHERE "
                                           "\"ND\" = :ND")
                                .arg(i));
            // The carrier and its address below get the same GUID, which is the link a load has to
            // preserve. For declaration 2 it ends in 2 instead of 4.
            sql(w.dm->DECL_G50, QStringLiteral("UPDATE \"DECL_G50\" SET \"GUID\" = '%1' WHERE \"ND\" = :ND")
                                    .arg(s_carrier.left(35) + QString::number(i)));
            sql(w.dm->DeclAddr, QStringLiteral("UPDATE \"DECLADDR\" SET \"GUID\" = '%1' WHERE \"ND\" = :ND")
                                    .arg(s_carrier.left(35) + QString::number(i)));
            // Ties the document line to the ODoc row of the same declaration. It relies on that
            // row's database-given ID, so it can only run once both rows are there.
            sql(w.dm->ODoc_d, QStringLiteral("UPDATE \"ODoc_d\" SET \"MainID\" = (SELECT MAX(\"ID\") FROM "
                                             "\"ODoc\" WHERE \"ND\" = :ND) WHERE \"ND\" = :ND"));
        }
        // Only the first declaration gets this marking, so a load should convert one DCLDINFO row
        // and leave those of the other two alone.
        w.exec(w.dm->DCLDINFO, QStringLiteral("UPDATE \"DCLDINFO\" SET \"NGR\" = '31', \"TYP_NGR\" = '13', "
                                              "\"TEXT1\" = 'M1', \"IND_TEXT\" = '5' WHERE \"ND\" = '%1'")
                                   .arg(ArchTestNumber(1)));
        // The updates went past the open table as plain SQL; reopening makes it read the changed
        // rows.
        w.dm->Decl->Close();
        w.dm->Decl->Open();
    }
    static QStringList numbers() { return {ArchTestNumber(1), ArchTestNumber(2), ArchTestNumber(3)}; }
    QString archive(const char *name = "three.zrnx") const { return dir.filePath(QLatin1String(name)); }
    // The archive written from a workplace of its own, with that workplace's dump.
    QMap<QString, QStringList> writeThree()
    {
        TDmWorkplace source;
        fill(source);
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void. The dump is taken while the source workplace still exists.
        EXPECT_TRUE(WriteDeclArchive(archive(), numbers()));
        return ArchTestDump(numbers());
    }
    static int marks(TDmWorkplace &w, const QString &nd) { return w.count(w.dm->DCLMarks, nd); }

    QTemporaryDir dir;
    TDialogAnswers answers;
};

// Mode 2 skips declarations the database holds. The target holds none, so all three count as added
// and no question is needed.
TEST_F(TDeclArchiveTest, AFreshWorkplaceGetsEveryTableOfTheArchivedDeclarations)
{
    // The source workplace is gone when this returns, so the target created next starts without
    // the declarations, and the second dump reads the target.
    QMap<QString, QStringList> written = writeThree();
    TDmWorkplace target;
    const TDeclArchiveLoad load = LoadDeclArchive(archive(), 2);
    EXPECT_EQ(load.visited, 3);
    EXPECT_EQ(load.added, 3) << answers.texts().join(u'|').toStdString();
    EXPECT_EQ(load.loaded, numbers());
    QMap<QString, QStringList> loaded = ArchTestDump(numbers());
    // the old-style marking became a row of DCLMarks
    ASSERT_EQ(written.value(QStringLiteral("DCLDINFO")).size(), 3);
    EXPECT_EQ(loaded.value(QStringLiteral("DCLDINFO")).size(), 2);
    // The written rows cover three declarations evenly, so a third of them belongs to the first
    // one. With 3 rows written, the first should now have 3 / 3 + 1 = 2.
    EXPECT_EQ(marks(target, ArchTestNumber(1)), written.value(QStringLiteral("DCLMARKS")).size() / 3 + 1);
    // The conversion changes both tables on purpose and they were checked above; left in, they
    // would fail the row by row comparison.
    for (const char *converted : {"DCLDINFO", "DCLMARKS"}) {
        written.remove(QLatin1String(converted));
        loaded.remove(QLatin1String(converted));
    }
    int filled = 0;
    for (auto it = written.cbegin(); it != written.cend(); ++it) {
        // Counts the tables that had rows to compare. Without the lower limit after the loop, a
        // fixture that filled nothing would pass, as empty lists equal each other.
        filled += it.value().isEmpty() ? 0 : 1;
        // A table missing from the loaded dump yields an empty list, so it fails here if rows were
        // written. Joined text makes a mismatch readable in the test output.
        EXPECT_EQ(loaded.value(it.key()).join(u'\n').toStdString(), it.value().join(u'\n').toStdString())
            << it.key().toStdString();
    }
    EXPECT_GT(filled, 60) << "of " << written.size() << " tables";
}

TEST_F(TDeclArchiveTest, AddedAsNewTheDocumentsGetFreshIdentifiersAndKeepTheirLinks)
{
    TDmWorkplace w;
    fill(w);
    ASSERT_TRUE(WriteDeclArchive(archive(), {ArchTestNumber(2)}));
    // Setting ID to itself changes no data; the affected row count is used as the number of ODoc
    // rows.
    const int odocBefore = w.exec(w.dm->ODoc, QStringLiteral("UPDATE \"ODoc\" SET \"ID\" = \"ID\""));
    // the only one, existing: "Добавить" of the two links
    answers.answer(4);
    const TDeclArchiveLoad load = LoadDeclArchive(archive(), 3);
    ASSERT_EQ(load.loaded.size(), 1);
    // The load picks the new number, so the test reads it from the result and uses it for every
    // later query.
    const QString made = load.loaded.first();
    EXPECT_NE(made, ArchTestNumber(2));
    // A declaration already in the database counts under other even when it is added under a new
    // number; added stays for those the database did not have.
    EXPECT_EQ(load.other, 1);
    // value(0) gives an empty string if no question was asked, so the comparison fails cleanly
    // instead of reading past the end of the list.
    EXPECT_EQ(answers.texts().value(0),
              QStringLiteral("Декларация %1 уже имеется в базе.\r\n\r\nЗагрузить ДТ ВМЕСТО существующей?")
                  .arg(ArchTestNumber(2)));
    EXPECT_EQ(w.exec(w.dm->ODoc, QStringLiteral("UPDATE \"ODoc\" SET \"ID\" = \"ID\"")), odocBefore + 1);
    EXPECT_EQ(w.count(w.dm->Doblist, made), w.count(w.dm->Doblist, ArchTestNumber(2)));
    // the new ODoc row has an identifier of its own, its line points at it
    const auto scalar = [&](TcdsTable *t, const QString &sql) {
        // Returns the first column of the first row found for the new declaration. The text must
        // contain :ND, because the parameter is bound unconditionally.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        q->ParamByName(QStringLiteral("ND"))->SetValue(made);
        q->Open();
        return q->Fields(0)->AsString();
    };
    const QString id = scalar(w.dm->ODoc, QStringLiteral("SELECT \"ID\" FROM \"ODoc\" WHERE \"ND\" = :ND"));
    // The row count serves as the highest ID too, as the fresh table was numbered without gaps.
    // With three rows before the load, the new document gets 4.
    EXPECT_EQ(id.toInt(), odocBefore + 1);
    EXPECT_EQ(scalar(w.dm->ODoc_d, QStringLiteral("SELECT \"MainID\" FROM \"ODoc_d\" WHERE \"ND\" = :ND")),
              id);
    // the carrier got a GUID of its own and its address follows it
    const QString guid =
        scalar(w.dm->DECL_G50, QStringLiteral("SELECT \"GUID\" FROM \"DECL_G50\" WHERE \"ND\" = :ND"));
    // Declaration 2 was archived with a GUID ending in 2 and still exists here, so keeping that
    // value would make two carriers share one identifier.
    EXPECT_NE(guid, s_carrier.left(35) + u'2');
    EXPECT_EQ(scalar(w.dm->DeclAddr, QStringLiteral("SELECT \"GUID\" FROM \"DECLADDR\" WHERE \"ND\" = :ND")),
              guid);
    EXPECT_EQ(scalar(w.dm->Decl, QStringLiteral("SELECT \"BLOCK\" FROM \"Decl\" WHERE \"ND\" = :ND")),
              QString());
}

// Decisions for declarations the database holds, by load mode and answer.
struct TDecisionCase
{
    // Becomes the last part of the test name, so it must be unique and made of letters, digits or
    // underscores, as GoogleTest requires.
    const char *name;
    // As the cases show, 0 replaces, 1 adds under a new number and 2 skips, all without a
    // question, while 3 and 4 ask. A blocked declaration leads to a question even in mode 0.
    int mode;
    bool blocked, deleted;
    // Queued before the load and given in this order, one for each question the case expects.
    QList<int> answers;
    int visited, added, other, loaded;
    // UTF-8 text whose %1 takes the declaration number. It is compared with all dialog texts
    // joined by a bar, so an additional question fails the case as well.
    const char *question;
};

class TDeclArchiveDecisionTest : public TDeclArchiveTest, public ::testing::WithParamInterface<TDecisionCase>
{
};

TEST_P(TDeclArchiveDecisionTest, EachDecisionAsksItsQuestionAndCounts)
{
    const TDecisionCase &c = GetParam();
    TDmWorkplace w;
    fill(w);
    // The archive is written before the flags and the 'old' mark are set, so these exist only in
    // the database copy and show which copy survived.
    ASSERT_TRUE(WriteDeclArchive(archive(), {ArchTestNumber(1)}));
    if (c.blocked)
        w.exec(
            w.dm->Decl,
            QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = 1 WHERE \"ND\" = '%1'").arg(ArchTestNumber(1)));
    if (c.deleted)
        w.exec(
            w.dm->Decl,
            QStringLiteral("UPDATE \"Decl\" SET \"DELETED\" = 1 WHERE \"ND\" = '%1'").arg(ArchTestNumber(1)));
    // Marks the goods of the database copy. Replacing them brings in the archived goods without
    // the mark, so the count at the end falls from 1 to 0.
    w.exec(w.dm->Doblist, QStringLiteral("UPDATE \"Doblist\" SET \"G33_C\" = 'old' WHERE \"ND\" = '%1'")
                              .arg(ArchTestNumber(1)));
    w.dm->Decl->Close();
    w.dm->Decl->Open();
    for (int a : c.answers)
        answers.answer(a);
    const TDeclArchiveLoad load = LoadDeclArchive(archive(), c.mode);
    EXPECT_EQ(load.visited, c.visited);
    EXPECT_EQ(load.added, c.added);
    EXPECT_EQ(load.other, c.other);
    EXPECT_EQ(load.loaded.size(), c.loaded);
    EXPECT_EQ(answers.texts().join(u'|'), QString::fromUtf8(c.question).arg(ArchTestNumber(1)));
    const int declarations = w.exec(w.dm->Decl, QStringLiteral("UPDATE \"Decl\" SET \"ND\" = \"ND\""));
    // Only a replacement keeps the original number in the loaded list; an added copy is listed
    // under its new one.
    const bool replaced = load.loaded.contains(ArchTestNumber(1));
    // BatchAdd ends with 3 + 1 = 4 declarations. BatchReplace loads one but stays at 3, and
    // BatchSkip loads none and stays at 3.
    EXPECT_EQ(declarations, 3 + (c.loaded && !replaced ? 1 : 0));
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(w.dm->Doblist);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"Doblist\" WHERE \"G33_C\" = 'old'"));
    q->Open();
    EXPECT_EQ(q->Fields(0)->AsInteger(), replaced ? 0 : 1) << "the old goods stay unless replaced";
}

const char s_existsText[] = "Декларация %1 уже имеется в базе.\r\n\r\nЗагрузить ДТ ВМЕСТО существующей?";

// A deleted declaration is replaced without a question and counts as added, although mode 3
// normally asks. Refusing the blocked question leaves the declaration visited but in neither added
// nor other.
INSTANTIATE_TEST_SUITE_P(
    Decisions, TDeclArchiveDecisionTest,
    ::testing::Values(TDecisionCase{"BatchReplace", 0, false, false, {}, 1, 0, 1, 1, ""},
                      TDecisionCase{"BatchAdd", 1, false, false, {}, 1, 0, 1, 1, ""},
                      TDecisionCase{"BatchSkip", 2, false, false, {}, 1, 0, 1, 0, ""},
                      TDecisionCase{"AskedReplace", 3, false, false, {3}, 1, 0, 1, 1, s_existsText},
                      TDecisionCase{"AskedCancelled", 4, false, false, {idCancel}, 1, 0, 1, 0, s_existsText},
                      TDecisionCase{"DeletedIsReplacedAsNew", 3, false, true, {}, 1, 1, 0, 1, ""},
                      TDecisionCase{"BlockedNoCancels",
                                    3,
                                    true,
                                    false,
                                    {idNo},
                                    1,
                                    0,
                                    0,
                                    0,
                                    "Декларация %1 заблокирована. Добавить новую?"},
                      TDecisionCase{"BlockedYesAdds",
                                    0,
                                    true,
                                    false,
                                    {idYes},
                                    1,
                                    0,
                                    1,
                                    1,
                                    "Декларация %1 заблокирована. Добавить новую?"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TDeclArchiveTest, AReplaceTheDatabaseRefusesKeepsTheGoodCopy)
{
    TDmWorkplace w;
    fill(w);
    ASSERT_TRUE(WriteDeclArchive(archive(), {ArchTestNumber(2)}));
    const QMap<QString, QStringList> before = ArchTestDump({ArchTestNumber(2)});
    // Created only after fill, which itself inserts into Decl. From here on every insert into that
    // table aborts, so the replacement cannot finish.
    w.exec(w.dm->Decl, QStringLiteral("CREATE TRIGGER arch_refuse BEFORE INSERT ON \"Decl\" BEGIN SELECT "
                                      "RAISE(ABORT, 'refused'); END"));
    TDeclArchiveHooks hooks;
    QStringList warnings;
    hooks.Warn = [&](const QString &text) { warnings << text; };
    const TDeclArchiveLoad load = LoadDeclArchive(archive(), 0, hooks);
    EXPECT_TRUE(load.loaded.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    // Only the beginning is compared, because what follows the colon is the reason for the failure
    // and not fixed by the test.
    EXPECT_TRUE(
        warnings.first().startsWith(QStringLiteral("Декларация %1 не загружена: ").arg(ArchTestNumber(2))))
        << warnings.first().toStdString();
    EXPECT_EQ(ArchTestDump({ArchTestNumber(2)}), before) << "every table as it was";
}

TEST_F(TDeclArchiveTest, AnArchiveCarriesDataOnly)
{
    writeThree();
    // an archive made by hand: a number with quotes, "/", ".." and a
    // statement, a table whose name is a statement, a table not of the system
    {
        // The inner block closes this connection before the load opens the same file.
        TSqliteConnection db(archive(), {});
        const QString evil = QStringLiteral("x'); DROP TABLE \"Decl\"; --/../\"");
        // Bound parameters store the odd number exactly as it is. Decl and Doblist must both get
        // it, or the goods would no longer belong to the declaration.
        db.Execute(QStringLiteral("UPDATE \"DECL\" SET \"ND\" = ? WHERE \"ND\" = ?"),
                   {evil, ArchTestNumber(3)});
        db.Execute(QStringLiteral("UPDATE \"DOBLIST\" SET \"ND\" = ? WHERE \"ND\" = ?"),
                   {evil, ArchTestNumber(3)});
        // Doubled quotes stand for one quote inside a name, so the table is really called
        // Doblist"; DROP TABLE "Decl. Pasted unescaped into a statement, that name would end early
        // and start a second one.
        db.Execute(QStringLiteral("CREATE TABLE \"Doblist\"\"; DROP TABLE \"\"Decl\" (\"ND\" TEXT)"));
        db.Execute(QStringLiteral("CREATE TABLE \"Unknown\" (\"ND\" TEXT)"));
    }
    TDmWorkplace w;
    const TDeclArchiveLoad load = LoadDeclArchive(archive(), 2);
    EXPECT_EQ(load.loaded.size(), 3);
    // The renamed declaration is expected third in the list. Its number is read back from the
    // result, and the counts below use whatever form the load gave it.
    const QString evil = load.loaded.value(2);
    EXPECT_TRUE(evil.startsWith(QStringLiteral("x'); DROP")));
    EXPECT_EQ(w.count(w.dm->Decl, evil), 1);
    EXPECT_EQ(w.count(w.dm->Doblist, evil), 1);
    EXPECT_EQ(w.count(w.dm->Doblist, ArchTestNumber(1)), 1);
}

TEST_F(TDeclArchiveTest, DamagedAndCompressedArchivesAreRefusedWithTheirMessages)
{
    TDmWorkplace w;
    fill(w);
    // None of these files is created, so the refusal has to come from the extension alone, in any
    // letter case, before the file is opened.
    for (const char *name : {"a.ZRNZ", "b.zrnz", "c.ZrNz"})
        EXPECT_THROW_TEXT(LoadDeclArchive(archive(name), 3), ENotImplemented,
                          QStringLiteral("Загрузка из данного типа архивов пока не реализована."));
    QFile junk(archive("junk.zrnx"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a database at all, just some text that is long enough");
    junk.close();
    EXPECT_THROW(LoadDeclArchive(archive("junk.zrnx"), 3), EZRNError);
    {
        TSqliteOpenOptions options;
        // The file does not exist yet, so creation must be allowed; the connections to archives
        // already written use default options.
        options.create = true;
        TSqliteConnection db(archive("nodecl.zrnx"), options);
        db.Execute(QStringLiteral("CREATE TABLE \"DOBLIST\" (\"ND\" TEXT)"));
    }
    EXPECT_THROW_TEXT(LoadDeclArchive(archive("nodecl.zrnx"), 3), EZRNError,
                      QStringLiteral("В файле nodecl.zrnx нет таблицы деклараций: это не архив деклараций."));
    // an archive of the declarations alone: they load, without their other tables
    ASSERT_TRUE(WriteDeclArchive(archive("declonly.zrnx"), {ArchTestNumber(1)}));
    {
        TSqliteConnection db(archive("declonly.zrnx"), {});
        // Names are collected first and dropped afterwards, because SQLite refuses to drop a table
        // while a SELECT is still running on the connection. Its internal sqlite tables are left
        // out, as they cannot be dropped.
        QStringList tables;
        db.Query(QStringLiteral(
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND upper(name) <> 'DECL' AND "
                     "name NOT LIKE 'sqlite%'"),
                 {}, [&](const QVariantList &row) { tables << row.value(0).toString(); });
        for (const QString &t : std::as_const(tables))
            db.Execute(QStringLiteral("DROP TABLE \"%1\"").arg(t));
    }
    // Mode 1 is used because declaration 1 is already in this workplace: it is added under a new
    // number, so the counts below see only what the archive brought.
    const TDeclArchiveLoad load = LoadDeclArchive(archive("declonly.zrnx"), 1);
    ASSERT_EQ(load.loaded.size(), 1);
    EXPECT_EQ(w.count(w.dm->Decl, load.loaded.first()), 1);
    EXPECT_EQ(w.count(w.dm->Doblist, load.loaded.first()), 0);
}

TEST_F(TDeclArchiveTest, TheJournalsCopyATableIntoTheExchangeAndBackByRangeAndFilter)
{
    TDmWorkplace w;
    fill(w);
    std::unique_ptr<TExchangeAlias> exchange = CreateExchangeAlias(archive("exchange.db3"), true);
    ASSERT_NE(exchange, nullptr);
    TcdsTable *t = w.dm->Decl;
    // Puts the table on a known record, so that the check after the copy can tell whether the
    // position was restored.
    ASSERT_TRUE(w.dm->LocateDecl(ArchTestNumber(3)));
    // the data module's Decl holds the current declaration; the range takes it
    CopyTableToExchange(exchange.get(), t, false, {ArchTestNumber(3)}, QStringLiteral("ND"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("ND"))->AsString(), ArchTestNumber(3)) << "back where it stood";
    EXPECT_FALSE(t->HasRange());
    exchange.reset(); // the exchange database closed: its rows on disk
    {
        TSqliteConnection db(archive("exchange.db3"), {});
        int rows = 0;
        db.Query(QStringLiteral("SELECT \"ND\" FROM \"Decl\""), {}, [&](const QVariantList &r) {
            ++rows;
            EXPECT_EQ(r.value(0).toString(), ArchTestNumber(3));
        });
        EXPECT_EQ(rows, 1);
        // Neither number exists in the workplace, so the counts at the end can only come from the
        // copy back. X2 is there for the filter to reject.
        db.Execute(QStringLiteral("UPDATE \"Decl\" SET \"ND\" = 'X1', \"COMMENT\" = 'из обмена'"));
        db.Execute(QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"COMMENT\") VALUES ('X2', 'нет')"));
    }
    exchange = CreateExchangeAlias(archive("exchange.db3"), true);
    ASSERT_NE(exchange, nullptr);
    CopyExchangeToTable(
        exchange.get(), t,
        [](TDataSet *d, bool &accept) { accept = d->FieldByName(QStringLiteral("ND"))->AsString() != u"X2"; },
        QString());
    EXPECT_EQ(w.count(t, QStringLiteral("X1")), 1);
    EXPECT_EQ(w.count(t, QStringLiteral("X2")), 0) << "filtered out";
}

TEST(TODocIdMap, TheFirstIdentifierTakesTheFreeOneAndRepeatedOnesKeepTheirs)
{
    TODocIdMap map(40);
    // Before anything is mapped, the map reports the free identifier it will start from.
    EXPECT_EQ(map.Lines(), QStringList{QStringLiteral("First=40")});
    EXPECT_EQ(map.Map(7), 40);
    // Numbers are given by order of first appearance, not by size: 3 comes after 7 and so gets 41.
    // Asking for 7 again must not use up another one.
    EXPECT_EQ(map.Map(3), 41);
    EXPECT_EQ(map.Map(7), 40);
    EXPECT_EQ(map.Map(9), 42);
    EXPECT_EQ(map.Lines(),
              (QStringList{QStringLiteral("7=40"), QStringLiteral("3=41"), QStringLiteral("9=42")}));
}

} // namespace
