// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/bdedrv.h"
#include "data/drivers/bdedrv_module.h"
#include "data/drivers/drivermodules.h"
#include "data/intf/dbtools.h"
#include "data/tests/tabledefinition_fixture.h"
#include "data/intf/zrn_fields.h"
#include "data/manager/tablelist.h"
#include "platform/db/clientdataset.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/dbf/dbftable.h"
#include "platform/dbf/paradoxtable.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A registered table: ID (the program's counter), KOD, NAME; key ID, or the
// fields given; replaced tables (update type 2).
inline ComPtr<TTestTableDefinition> MakeBdeTestDefinition(const QString &table, const QString &key,
                                                          bool counter = true)
{
    return MakeCom<TTestTableDefinition>(table, key, counter, 2, QStringLiteral("Единицы измерения"));
}
using TBdeTestDefinition = TTestTableDefinition;

// Runs the body and returns the message of the EZRNError it throws, or an empty text when it ends
// normally. Other kinds of exception are not caught here and reach the test framework.
template <typename Body> QString bdeTestErrorOf(Body &&body)
{
    try {
        body();
    } catch (const EZRNError &e) {
        return e.message();
    }
    return {};
}

// Gives each test a new temporary folder opened as database "old", a module working on it and a
// list for table definitions. A test publishes a definition, changes data through client tables on
// the module's providers, and then opens the files directly to see what was really written, so a
// fault in the module cannot hide behind its own reading.
class BdeDataModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running on a half-built fixture.
        ASSERT_TRUE(dir.isValid());
        config = MakeCom<TFakeConfig>();
        // The module finds the folder under Databases\<name>, value Каталог, so this entry and
        // SetConfig must both come before OpenDatabase.
        config->set(QStringLiteral("Databases\\old"), QStringLiteral("Каталог"), dir.path());
        module = MakeCom<TBDEDataModule>();
        module->SetConfig(config.get());
        ASSERT_EQ(module->OpenDatabase(QStringLiteral("old"), false), S_OK);
        tables = MakeCom<TTableList>(config.get(), false);
    }

    // Registers a definition under "old" and publishes the list, after which the provider can be
    // opened by client tables. The definition is returned so that a test can read the provider
    // name it was given.
    ComPtr<TBdeTestDefinition> publish(const QString &table, const QString &key = QStringLiteral("ID"),
                                       bool counter = true)
    {
        auto def = MakeBdeTestDefinition(table, key, counter);
        tables->RegisterTable(QStringLiteral("old"), def.get());
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(module->PublishTables(QStringLiteral("old"), tables.get()), S_OK)
            << TakeLastErrorText().toStdString();
        return def;
    }
    // Opens a new client table on the module, with its own log of changes, so two calls act like
    // two users of one provider. Packed parameters, when given, narrow the fetch and therefore
    // must be set before Open.
    std::unique_ptr<TClientDataSet> client(const QString &provider, const QVariant &params = QVariant())
    {
        auto cds = std::make_unique<TClientDataSet>();
        cds->SetAppServer(ComPtr<IAppServer>(static_cast<zrn_data::TAppServer *>(module.get())));
        cds->SetProviderName(provider);
        if (params.isValid()) {
            TParams p;
            p.Unpack(params);
            cds->Params() = p;
        }
        cds->Open();
        return cds;
    }
    // Adds one row to the client's change log; the file stays as it was until ApplyUpdates. ID is
    // never set here, because the counter of the table gives it during the apply.
    static void add(TClientDataSet &cds, const QString &kod, const QString &name = QString())
    {
        cds.Append();
        cds.FieldByName(QStringLiteral("KOD"))->SetAsString(kod);
        if (!name.isEmpty())
            cds.FieldByName(QStringLiteral("NAME"))->SetAsString(name);
        cds.Post();
    }
    QString file(const QString &name) const { return dir.filePath(name); }

    // Declared first so that it is destroyed last: members go in reverse order, and the fixture
    // lets go of the module before the folder is removed.
    QTemporaryDir dir;
    ComPtr<TFakeConfig> config;
    ComPtr<TBDEDataModule> module;
    ComPtr<TTableList> tables;
};

// Follows one table from its creation through an apply of inserts, an apply that mixes edit,
// delete and insert, and a third apply from a new client, with the file read directly in between.
TEST_F(BdeDataModule, ParadoxTableIsMadeAndWrittenThroughClientTables)
{
    auto def = publish(QStringLiteral("EDIZM"));
    // The provider name is "prv_" followed by the table name; a dot in the table name becomes an
    // underscore, as in prv_GOODS_DBF further down.
    EXPECT_EQ(def->provider, QStringLiteral("prv_EDIZM"));
    EXPECT_EQ(module->GetServerId(), QStringLiteral("{197A04F0-BCDC-4BBD-A541-94C272355441}"));
    EXPECT_EQ(module->GetDriverType(), QStringLiteral("BDE"));
    auto cds = client(QStringLiteral("prv_EDIZM"));
    ASSERT_TRUE(QFile::exists(file(QStringLiteral("EDIZM.DB")))) << "a missing table is made when it opens";
    add(*cds, QStringLiteral("796"), QStringLiteral("штука"));
    add(*cds, QStringLiteral("166"), QStringLiteral("килограмм"));
    add(*cds, QStringLiteral("112"), QStringLiteral("литр"));
    // The argument is the number of errors tolerated and the result the number of rows refused, so
    // 0 means that every row was written.
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    // The client still stands on the row added last, 112. It was the third insert, and its number
    // came back into the client with the apply.
    EXPECT_EQ(cds->FieldByName(QStringLiteral("ID"))->AsInteger(), 3) << "numbers come from the table";

    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("796")));
    cds->Edit();
    cds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("шт"));
    cds->Post();
    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("166")));
    // The edit, this delete and the insert below go to the file in one apply, so the places of
    // later records shift while it runs.
    cds->Delete();
    add(*cds, QStringLiteral("006"), QStringLiteral("метр"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);

    {
        auto t = TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")));
        ASSERT_EQ(t->RecordCount(), 3);
        // Records close up after a delete: 796 keeps ID 1, 166 with ID 2 is gone, 112 with ID 3
        // moves to place 1, and the new 006 gets 4. The freed number 2 is not given out again.
        EXPECT_EQ(t->ReadRecord(0), (QVariantList{1, QStringLiteral("796"), QStringLiteral("шт")}));
        EXPECT_EQ(t->ReadRecord(1), (QVariantList{3, QStringLiteral("112"), QStringLiteral("литр")}));
        EXPECT_EQ(t->ReadRecord(2), (QVariantList{4, QStringLiteral("006"), QStringLiteral("метр")}));
    }
    // A later apply still finds each record's place after the delete moved them.
    auto again = client(QStringLiteral("prv_EDIZM"));
    EXPECT_EQ(again->RecordCount(), 3);
    ASSERT_TRUE(again->Locate(QStringLiteral("KOD"), QStringLiteral("006")));
    again->Edit();
    again->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("м"));
    again->Post();
    ASSERT_EQ(again->ApplyUpdates(0), 0);
    // Both indexes count from 0: record 2 is 006 and field 2 is NAME.
    EXPECT_EQ(TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")))->Value(2, 2).toString(),
              QStringLiteral("м"));

    QVariant value;
    // The lookup names only the table, not the database, and reads what the applies above have
    // stored.
    ASSERT_EQ(module->LookupValue(QStringLiteral("EDIZM"), QStringLiteral("NAME"), QStringLiteral("KOD"),
                                  QStringLiteral("112"), &value),
              S_OK);
    EXPECT_EQ(value.toString(), QStringLiteral("литр"));
    // A key that matches no record and, below, an unknown result field give the same E_FAIL, so
    // the caller cannot tell them apart by the code.
    EXPECT_EQ(module->LookupValue(QStringLiteral("EDIZM"), QStringLiteral("NAME"), QStringLiteral("KOD"),
                                  QStringLiteral("999"), &value),
              E_FAIL);
    EXPECT_EQ(module->LookupValue(QStringLiteral("EDIZM"), QStringLiteral("NONE"), QStringLiteral("KOD"),
                                  QStringLiteral("112"), &value),
              E_FAIL);
}

// Works on an existing dBASE file with a column, EXTRA, that the definition does not describe.
// Applying changes must update the records in place and must not rebuild the file from the
// definition.
TEST_F(BdeDataModule, DbaseTableKeepsItsLayoutDeletedRecordsAndCodePage)
{
    const QString path = file(QStringLiteral("goods.dbf"));
    {
        TDbfCreateOptions o;
        o.codePage = TCodePage::Cp866;
        auto t = TDbfTable::Create(path,
                                   {{QStringLiteral("KOD"), TDbfFieldType::Character, 10, 0},
                                    {QStringLiteral("NAME"), TDbfFieldType::Memo, 0, 0},
                                    {QStringLiteral("EXTRA"), TDbfFieldType::Numeric, 5, 0}},
                                   o);
        for (const char *kod : {"A", "B", "C"}) {
            TDbfRecord r = t->NewRecord();
            r.SetValue(0, QString::fromLatin1(kod));
            r.SetValue(1, QStringLiteral("товар ") + QString::fromLatin1(kod));
            r.SetValue(2, 7);
            t->AppendRecord(r);
        }
        // dBASE only marks a record as deleted and leaves it in the file, so the physical places
        // stay A 0, B 1, C 2.
        t->SetDeleted(1, true);
    }
    // The extension selects the dBASE format. The file on disk is named goods.dbf, so it must be
    // found whatever the case of the letters.
    publish(QStringLiteral("GOODS.DBF"), QStringLiteral("KOD"), false);
    // No empty Paradox table may appear beside the dBASE file.
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("GOODS.DB"))));
    auto cds = client(QStringLiteral("prv_GOODS_DBF"));
    ASSERT_EQ(cds->RecordCount(), 2) << "a deleted record is not read";
    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("C")));
    EXPECT_EQ(cds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("товар C"));
    cds->Edit();
    cds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("новое имя"));
    cds->Post();
    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("A")));
    cds->Delete();
    add(*cds, QStringLiteral("D"), QStringLiteral("ещё"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);

    auto t = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
    EXPECT_EQ(t->CodePage(), TCodePage::Cp866);
    // Four physical records: A now marked, B marked before, C edited in its place 2, and D
    // appended at 3.
    ASSERT_EQ(t->RecordCount(), 4);
    EXPECT_TRUE(t->IsDeleted(0));
    EXPECT_TRUE(t->IsDeleted(1));
    EXPECT_EQ(t->ReadRecord(2).Value(1).toString(), QStringLiteral("новое имя"));
    EXPECT_EQ(t->ReadRecord(2).Value(2).toInt(), 7) << "a field the table does not describe is kept";
    EXPECT_EQ(t->ReadRecord(3).Value(0).toString(), QStringLiteral("D"));
    // The new record has no value for EXTRA, since the client table never supplied one.
    EXPECT_TRUE(t->ReadRecord(3).Value(2).isNull());
}

// Shows that a provider serves narrowed and full fetches in turn, and that the range left by one
// client affects neither the reads nor the writes of another.
TEST_F(BdeDataModule, ParametersFetchOneKeyAndTheirAbsenceAllRecords)
{
    // KOD is the key here and may repeat: the rows below hold 1, 2, 2 and 3, so a fetch for key 2
    // gives two of them.
    publish(QStringLiteral("EDIZM"), QStringLiteral("KOD"));
    {
        auto cds = client(QStringLiteral("prv_EDIZM"));
        for (const char *kod : {"1", "2", "2", "3"})
            add(*cds, QString::fromLatin1(kod));
        ASSERT_EQ(cds->ApplyUpdates(0), 0);
    }
    // Packs one input parameter named after the key field; the provider then fetches only the
    // records with that key value.
    const auto keyParams = [](const QString &kod) {
        TParams p;
        p.CreateParam(ftString, QStringLiteral("KOD"), ptInput)->SetValue(kod);
        return p.Pack();
    };
    auto two = client(QStringLiteral("prv_EDIZM"), keyParams(QStringLiteral("2")));
    EXPECT_EQ(two->RecordCount(), 2);
    auto three = client(QStringLiteral("prv_EDIZM"), keyParams(QStringLiteral("3")));
    EXPECT_EQ(three->RecordCount(), 1);
    // The fetch just before was for key 3. A range left on the provider would show here as one
    // record instead of four.
    EXPECT_EQ(client(QStringLiteral("prv_EDIZM"))->RecordCount(), 4) << "no parameters: every record again";

    // The provider's last fetch was for key 3; the records of key 2 must still be found.
    auto narrow = client(QStringLiteral("prv_EDIZM"), keyParams(QStringLiteral("3")));
    // Two records share key 2; the first is edited, and it is also the one that the lookup below
    // finds.
    two->First();
    two->Edit();
    two->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("вторая"));
    two->Post();
    ASSERT_EQ(two->ApplyUpdates(0), 0);
    QVariant value;
    ASSERT_EQ(module->LookupValue(QStringLiteral("EDIZM"), QStringLiteral("NAME"), QStringLiteral("KOD"),
                                  QStringLiteral("2"), &value),
              S_OK);
    EXPECT_EQ(value.toString(), QStringLiteral("вторая"));
    // This client still carries its parameter for key 3, so the refresh must give one record,
    // although the apply had to reach records outside that range.
    narrow->Refresh();
    EXPECT_EQ(narrow->RecordCount(), 1) << "the range of the fetch comes back after the apply";
}

// Moves and adds records behind the client's back, then applies an edit and an insert. The module
// must find the edited record by its contents rather than by the place it had when fetched.
TEST_F(BdeDataModule, AnotherWriterBetweenFetchAndApplyLosesNothing)
{
    publish(QStringLiteral("EDIZM"));
    auto cds = client(QStringLiteral("prv_EDIZM"));
    add(*cds, QStringLiteral("A"));
    add(*cds, QStringLiteral("B"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    {
        // Another program deletes the first record and appends one.
        auto t = TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")), true);
        // Record 0 is A, so B moves from place 1 to place 0.
        t->DeleteRecord(0);
        // The empty ID lets the file give the next number, 3, to X.
        t->AppendRecord({QVariant(), QStringLiteral("X")});
    }
    // The other writer's table was closed at the end of the block. Left open it would block the
    // apply, as the test of the exclusively held table shows.
    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("B")));
    cds->Edit();
    cds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("бэ"));
    cds->Post();
    add(*cds, QStringLiteral("C"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    EXPECT_EQ(cds->FieldByName(QStringLiteral("ID"))->AsInteger(), 4) << "never the other program's number";

    auto t = TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")));
    ASSERT_EQ(t->RecordCount(), 3);
    // B is written at its new place with its ID unchanged, X is left alone, and C follows it.
    EXPECT_EQ(t->ReadRecord(0), (QVariantList{2, QStringLiteral("B"), QStringLiteral("бэ")}));
    EXPECT_EQ(t->ReadRecord(1).value(1).toString(), QStringLiteral("X"));
    EXPECT_EQ(t->ReadRecord(2).value(1).toString(), QStringLiteral("C"));
}

// An apply is all or nothing for the file: one row that cannot be written also holds back the rows
// that could.
TEST_F(BdeDataModule, RefusedRowLeavesTheFileAsItWas)
{
    publish(QStringLiteral("EDIZM"));
    auto cds = client(QStringLiteral("prv_EDIZM"));
    add(*cds, QStringLiteral("A"));
    add(*cds, QStringLiteral("B"));
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")), true)->DeleteRecord(1); // B goes elsewhere
    // The insert goes into the change log before the edit of B, so it comes up for writing before
    // the apply meets the record that is gone.
    add(*cds, QStringLiteral("C"));
    ASSERT_TRUE(cds->Locate(QStringLiteral("KOD"), QStringLiteral("B")));
    cds->Edit();
    cds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("бэ"));
    cds->Post();
    // One row is refused, the edit of B. The call returns the count here and does not throw.
    EXPECT_EQ(cds->ApplyUpdates(0), 1);
    // Both changes, the insert of C and the edit of B, stay in the client's log.
    EXPECT_EQ(cds->ChangeCount(), 2);
    auto t = TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")));
    ASSERT_EQ(t->RecordCount(), 1) << "the insert before the refused row is not written either";
    EXPECT_EQ(t->ReadRecord(0).value(1).toString(), QStringLiteral("A"));
}

// A second opening with the flag true stands for another program that holds the table. The client
// must get an error and keep its change, and the same apply must work once the holder is gone.
TEST_F(BdeDataModule, TableHeldExclusivelyRefusesTheApplyAndKeepsTheChanges)
{
    publish(QStringLiteral("EDIZM"));
    auto cds = client(QStringLiteral("prv_EDIZM"));
    add(*cds, QStringLiteral("A"));
    {
        auto holder = TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")), true);
        // A table that cannot be opened makes the apply throw, unlike a refused row, which is only
        // counted.
        EXPECT_NE(bdeTestErrorOf([&] { cds->ApplyUpdates(0); }), QString());
        EXPECT_EQ(cds->ChangeCount(), 1) << "the change waits for the next apply";
        EXPECT_EQ(holder->RecordCount(), 0);
    }
    // The holder was destroyed with the block, so the waiting change goes through without being
    // entered again.
    ASSERT_EQ(cds->ApplyUpdates(0), 0);
    EXPECT_EQ(TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")))->RecordCount(), 1);
}

TEST_F(BdeDataModule, DamagedTableFileIsReportedNamingTheFile)
{
    const QString path = file(QStringLiteral("BAD.DBF"));
    // Closed at once, so that the complete file is on disk and not in use when it is cut below.
    TDbfTable::Create(path, {{QStringLiteral("KOD"), TDbfFieldType::Character, 10, 0}})->Close();
    QFile f(path);
    // The fixed part of a dBASE header takes 32 bytes, so 20 bytes cannot hold it.
    ASSERT_TRUE(f.resize(20)); // the header cut
    auto def = MakeBdeTestDefinition(QStringLiteral("BAD.DBF"), QStringLiteral("KOD"), false);
    tables->RegisterTable(QStringLiteral("old"), def.get());
    // Publishing succeeds even on a damaged file; the error appears when a client table opens the
    // provider.
    ASSERT_EQ(module->PublishTables(QStringLiteral("old"), tables.get()), S_OK);
    const QString error = bdeTestErrorOf([&] { client(QStringLiteral("prv_BAD_DBF")); });
    EXPECT_TRUE(error.contains(path) && error.contains(QStringLiteral("заголовок обрезан")))
        << error.toStdString();
}

TEST_F(BdeDataModule, AStatementOnAFolderThatCannotOpenAnswersWhy)
{
    // Collects the texts of the dialogs shown while it lives, so it must exist before the calls
    // that warn.
    TDialogAnswers answers;
    config->set(QStringLiteral("Databases\\gone"), QStringLiteral("Каталог"), file(QStringLiteral("gone")));
    // Starts at -1 so that the check below proves the failed call itself sets the count to 0.
    int rows = -1;
    // regression: the statement answered S_OK, as if it had run, when the folder was missing
    EXPECT_EQ(
        module->ExecSQL(QStringLiteral("gone"), QStringLiteral("delete from EDIZM"), nullptr, false, &rows),
        E_FAIL);
    // The error text names the folder with a trailing slash and lacks the leading BDE sentence
    // that the warning of a failed opening carries.
    EXPECT_EQ(TakeLastErrorText(),
              QStringLiteral("Каталог %1 не найден.").arg(file(QStringLiteral("gone/"))));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(answers.texts().size(), 1) << "the warning of the opening, once";
}

// The extension .dbf selects a dBASE file; for the other names tried here the extension is
// replaced by that of a Paradox table, and the case of the letters is ignored.
TEST_F(BdeDataModule, TableExistsLooksForTheParadoxFileWhateverTheExtension)
{
    TParadoxTable::Create(file(QStringLiteral("Journal.db")),
                          {{QStringLiteral("N"), TParadoxFieldType::Long, 0}})
        ->Close();
    TDbfTable::Create(file(QStringLiteral("EXPORT.DBF")),
                      {{QStringLiteral("N"), TDbfFieldType::Numeric, 3, 0}})
        ->Close();
    // Even JOURNAL.TXT answers true, because the file looked for is the Paradox table Journal.db.
    for (const char *name : {"JOURNAL", "journal.db", "JOURNAL.TXT", "Journal.DB"})
        EXPECT_TRUE(module->TableExists(QStringLiteral("old"), QString::fromLatin1(name))) << name;
    EXPECT_TRUE(module->TableExists(QStringLiteral("old"), QStringLiteral("export.dbf")));
    // Without an extension the name means EXPORT.DB; the dBASE file EXPORT.DBF does not count.
    EXPECT_FALSE(module->TableExists(QStringLiteral("old"), QStringLiteral("EXPORT")));
    // A name that carries a path finds no table, and a database that is not open answers false
    // rather than raising an error.
    EXPECT_FALSE(module->TableExists(QStringLiteral("old"), QStringLiteral("../old/JOURNAL")));
    EXPECT_FALSE(module->TableExists(QStringLiteral("closed"), QStringLiteral("JOURNAL")));
}

TEST_F(BdeDataModule, BadFoldersAndSqlAnswerTheirErrors)
{
    TDialogAnswers answers;
    config->set(QStringLiteral("Databases\\gone"), QStringLiteral("Каталог"), file(QStringLiteral("gone")));
    EXPECT_EQ(module->OpenDatabase(QStringLiteral("gone"), false), E_FAIL);
    config->set(QStringLiteral("Databases\\blank"), QStringLiteral("Каталог"), QString());
    EXPECT_EQ(module->OpenDatabase(QStringLiteral("blank"), false), E_FAIL);
    // Each of the two failed openings warns once, in the order of the calls.
    ASSERT_EQ(answers.texts().size(), 2);
    EXPECT_EQ(
        answers.texts().at(0),
        QStringLiteral("Ошибка BDE. Возможно Вам необходимо установить драйвера баз данных.\nКаталог %1 не "
                       "найден.")
            .arg(file(QStringLiteral("gone/"))));
    EXPECT_TRUE(answers.texts().at(1).startsWith(QStringLiteral("create_connection_internal: ")));
    // The entry is the same one that was refused above; only the create flag differs.
    EXPECT_EQ(module->OpenDatabase(QStringLiteral("gone"), true), S_OK) << "the create flag makes the folder";
    EXPECT_TRUE(QDir(file(QStringLiteral("gone"))).exists());
    // SetUp opened "old" first, and the two refused openings used up no number, so this is the
    // second database.
    EXPECT_EQ(module->Database(QStringLiteral("gone"))->ComponentName(), QStringLiteral("DB2"));

    int rows = -1;
    // The folder is open this time, so the refusal concerns the statement itself: this driver does
    // not run SQL.
    EXPECT_EQ(
        module->ExecSQL(QStringLiteral("old"), QStringLiteral("delete from EDIZM"), nullptr, false, &rows),
        E_FAIL);
    EXPECT_TRUE(TakeLastErrorText().contains(QStringLiteral("Not supported")));
    EXPECT_EQ(rows, 0);
    ComPtr<IZRNTableinfo> info;
    EXPECT_EQ(module->OpenQuery(QStringLiteral("old"), QStringLiteral("select * from EDIZM"), nullptr, false,
                                false, nullptr, info.put()),
              E_FAIL);
    // A failed query must leave the output pointer empty, so the caller has nothing to release.
    EXPECT_FALSE(info);
    // No table of this name was published, so there is nothing to empty.
    EXPECT_EQ(module->EmptyTable(QStringLiteral("NONE")), E_FAIL);
}

// A database opened on a worker thread gets a session of its own, while the main thread uses the
// unnamed one. All three databases share one data folder, so the sessions need separate private
// folders.
TEST_F(BdeDataModule, WorkerThreadsGetNumberedSessionsWithPrivateFolders)
{
    EXPECT_EQ(module->Database(QStringLiteral("old"))->SessionName(), QString())
        << "the main thread's session";
    for (const char *name : {"w1", "w2"})
        config->set(QStringLiteral("Databases\\") + QString::fromLatin1(name), QStringLiteral("Каталог"),
                    dir.path());
    for (const char *name : {"w1", "w2"}) {
        // Joined before the next one starts, which fixes the numbering as S1 for w1 and S2 for w2
        // and keeps the captured name valid while the thread runs.
        std::thread worker([&] { EXPECT_EQ(module->OpenDatabase(QString::fromLatin1(name), false), S_OK); });
        worker.join();
    }
    const TThreadDatabase *w1 = module->Database(QStringLiteral("w1"));
    const TThreadDatabase *w2 = module->Database(QStringLiteral("w2"));
    ASSERT_TRUE(w1 && w2);
    EXPECT_EQ(w1->SessionName(), QStringLiteral("S1"));
    EXPECT_EQ(w2->SessionName(), QStringLiteral("S2"));
    ASSERT_TRUE(w1->Session() && w2->Session());
    EXPECT_NE(w1->Session()->Path(), w2->Session()->Path());
    // Copied before the database is closed, because the session that holds the path goes away with
    // it.
    const QString folder = w1->Session()->Path();
    EXPECT_TRUE(QDir(folder).exists());
    module->CloseDatabase(QStringLiteral("w1"));
    EXPECT_FALSE(QDir(folder).exists()) << "the session's folder goes with it";
}

// A detached dataset works on the file without a client table or change log, so each Post and
// Delete must reach the disk at once. The second half publishes the same table and empties it
// through the module.
TEST_F(BdeDataModule, DetachedDatasetWritesThroughAndEmptyTableClearsTheFile)
{
    // The definition is not registered in the list: a detached dataset is made straight from it.
    auto def = MakeBdeTestDefinition(QStringLiteral("EDIZM"), QStringLiteral("ID"));
    ComPtr<IZRNDataset> detached;
    ASSERT_EQ(module->CreateDetachedDataset(QStringLiteral("old"), def.get(), detached.put()), S_OK);
    EXPECT_EQ(detached->GetTableName(), QStringLiteral("EDIZM"));
    EXPECT_EQ(detached->GetFieldCount(), 3);
    EXPECT_EQ(detached->GetUpdateType(), 2);
    // The single index comes from the definition's key, ID.
    ASSERT_EQ(detached->GetIndexCount(), 1);
    {
        ComPtr<IZRNIndex> index;
        ASSERT_EQ(detached->GetIndex(0, index.put()), S_OK);
        EXPECT_EQ(index->GetFields(), QStringLiteral("ID"));
    }
    // The cast holds because this module makes its datasets as TTblDataset. The table is borrowed
    // from the dataset and must not be used once that is released.
    TDriverTable *table = static_cast<TTblDataset *>(detached.get())->Table();
    table->Reload();
    table->Append();
    table->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("1"));
    table->Post();
    table->Append();
    table->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("2"));
    table->Post();
    EXPECT_EQ(table->FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
    EXPECT_EQ(TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")))->RecordCount(), 2) << "written at once";
    ASSERT_TRUE(table->Locate(QStringLiteral("KOD"), QStringLiteral("1")));
    table->Delete();
    // With "1" deleted, "2" has moved up to place 0.
    EXPECT_EQ(TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")))->ReadRecord(0).value(1).toString(),
              QStringLiteral("2"));
    // Releases the dataset before the same file is published and opened by others; the table
    // pointer is not used after this.
    detached = nullptr;

    publish(QStringLiteral("EDIZM"));
    EXPECT_EQ(client(QStringLiteral("prv_EDIZM"))->RecordCount(), 1);
    ASSERT_EQ(module->EmptyTable(QStringLiteral("EDIZM")), S_OK);
    EXPECT_EQ(TParadoxTable::Open(file(QStringLiteral("EDIZM.DB")))->RecordCount(), 0);
    // A new client table fetches anew, so it shows that the provider too sees the emptied file.
    EXPECT_EQ(client(QStringLiteral("prv_EDIZM"))->RecordCount(), 0);
}

// The module object is a class of the data library, made through its factory as the host makes it.
TEST(BdeDriverModule, IsRegisteredUnderItsClassId)
{
    ComPtr<IClassFactory> factory;
    // The library lists its classes as pairs of class id and factory. When no pair matches, the
    // factory stays empty and the assertion below stops the test before it is used.
    for (const auto &entry : DataClassFactories())
        if (entry.first == CLSID_BDEDriver)
            factory = entry.second;
    ASSERT_TRUE(factory);
    ComPtr<IZRNModule> module;
    // COM creation without an outer object; the reference that comes back belongs to the smart
    // pointer.
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IZRNModule, reinterpret_cast<void **>(module.put())),
              S_OK);
    QString name, version;
    module->GetName(&name);
    module->GetVersion(&version);
    EXPECT_EQ(name, QStringLiteral("Драйвер для работы с BDE."));
    EXPECT_EQ(version, QStringLiteral("2.0"));
    ComPtr<IDBDriver2> driver;
    EXPECT_FALSE(Supports(module, driver)) << "no data module before it connects";
}

} // namespace
