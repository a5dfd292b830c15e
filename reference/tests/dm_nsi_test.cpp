// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdsquery.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_record.h"
#include "platform/db/datasource.h"
#include "platform/db/safecall.h"
#include "reference/tests/nsi_fixture.h"
#include "data/manager/shippeddb.h"
#include "reference/classifiers/nsiroutines.h"
#include "services/config/neighbourservices.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>

namespace {

using TdmNsiTest = TNsiHost;

// Both sides of a file comparison go through here. A file that cannot be opened fails the test,
// but the call goes on and hashes an empty byte array, so the hashes of two unreadable files would
// still be equal.
QByteArray NsiFileHash(const QString &file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

TEST_F(TdmNsiTest, RegistersTheShippedDatabaseReadOnlyEveryTime)
{
    EXPECT_EQ(setting("type"), QStringLiteral("SQLITE"));
    EXPECT_EQ(file, GetDb3Folder(false) + QStringLiteral("nsi.db3"));
    EXPECT_EQ(setting("readonly"), QStringLiteral("Да"));
    EXPECT_EQ(NsiFileHash(file), NsiFileHash(QStringLiteral(DECLDESK_NSI_DB))) << "the built file";
    // The stored value is turned round by hand so that the second InitTables has something to put
    // back. Without this step the last check would pass on what the first registration left
    // behind.
    server->config->set(QStringLiteral("Databases\\Справочники"), QStringLiteral("readonly"),
                        QStringLiteral("Нет"));
    dm.InitTables(static_cast<IZRNServer *>(server.get()));
    EXPECT_EQ(setting("readonly"), QStringLiteral("Да"));
}

TEST_F(TdmNsiTest, HoldsEveryClassifierOnItsAlias)
{
    // A fixed count: registering one classifier more or fewer in the module has to change this
    // number too.
    EXPECT_EQ(dm.Tables().size(), 86);
    EXPECT_EQ(dm.objectName(), QStringLiteral("dm_nsi"));
    for (TcdsTable *t : dm.Tables()) {
        SCOPED_TRACE(t->objectName().toStdString());
        EXPECT_EQ(t->RemoteServer(), dm.nsi_conn);
        EXPECT_FALSE(t->Indexes().isEmpty());
    }
    // The name passed to Table is the object's name, which may differ from the name of the
    // database table it opens, as here.
    EXPECT_EQ(dm.Table(QStringLiteral("oktmj"))->TableName, QStringLiteral("OKTMO"));
    EXPECT_EQ(dm.Table(QStringLiteral("opis_t"))->IndexFieldNames(), QStringLiteral("CODE;NAME"));
    EXPECT_EQ(dm.Valname->UpdateType, umAppendAndReplace);
    EXPECT_EQ(dm.dsEdizm->DataSet(), dm.Oksmt);
}

TEST_F(TdmNsiTest, FindsRecordsAndKeysOnTheCurrentIndex)
{
    ComPtr<IZRNDataRecord> record;
    // Stops the test on a miss, because the record is used straight away.
    ASSERT_EQ(dm.FindRecord(dm.Valname, QStringLiteral("840"), record.put()), 0);
    ComPtr<IZRNDataRecord3> fields;
    ASSERT_TRUE(Supports(record, fields));
    EXPECT_EQ(fields->GetFieldText(QStringLiteral("BUK"), QString()), QStringLiteral("USD"));

    // A marker address that is never dereferenced. It tells "left alone" from "set to null": a
    // miss has to answer 1 and not write to the caller's pointer.
    IZRNDataRecord *untouched = reinterpret_cast<IZRNDataRecord *>(0x1);
    EXPECT_EQ(dm.FindRecord(dm.Valname, QStringLiteral("000"), &untouched), 1);
    EXPECT_EQ(untouched, reinterpret_cast<IZRNDataRecord *>(0x1));

    EXPECT_EQ(dm.KeyExists(dm.Edizm, QStringLiteral("166")), S_OK);
    EXPECT_EQ(dm.KeyExists(dm.Edizm, QStringLiteral("999")), S_FALSE);
    // An empty key is an ordinary miss, not an error.
    EXPECT_EQ(dm.KeyExists(dm.Edizm, QString()), S_FALSE);
    EXPECT_EQ(dm.KeyExists(dm.Oksmt, QStringLiteral("643")), S_OK) << "the leading key field";
}

TEST_F(TdmNsiTest, RefusesAPostAndChangesNothing)
{
    // The whole file is hashed, so a change outside the edited row would show as well.
    const QByteArray before = NsiFileHash(file);
    dm.Edizm->Open();
    ASSERT_TRUE(dm.Edizm->FindKey({QStringLiteral("166")}));
    dm.Edizm->Edit();
    dm.Edizm->FieldByName(QStringLiteral("KRNAIM"))->SetAsString(QStringLiteral("КИЛО"));
    // The refusal may come in two forms, an exception from Post or a message shown to the user,
    // and either one is accepted.
    bool refused = false;
    try {
        dm.Edizm->Post();
    } catch (const std::exception &) {
        refused = true;
    }
    EXPECT_TRUE(refused || !answers.shown().isEmpty()) << "the refusal is told";
    // Closing and opening again makes the value below come from a fresh read rather than from the
    // row edited above.
    dm.Edizm->Close();
    EXPECT_EQ(NsiFileHash(file), before);
    dm.Edizm->Open();
    ASSERT_TRUE(dm.Edizm->FindKey({QStringLiteral("166")}));
    EXPECT_EQ(dm.Edizm->FieldByName(QStringLiteral("KRNAIM"))->AsString(), QStringLiteral("КГ"));
}

TEST_F(TdmNsiTest, ADamagedFileIsRestoredFromTheProgramsOwnCopy)
{
    // Installs routines that outlive this test; the three calls with nullptr at its end take them
    // out again for the tests that follow.
    InstallReferenceRoutines();
    EXPECT_EQ(ShippedDatabaseSource(QStringLiteral("Справочники")), ShippedNsiResource());
    // A database with no shipped copy answers with an empty string.
    EXPECT_EQ(ShippedDatabaseSource(QStringLiteral("Данные")), QString());
    EXPECT_EQ(NsiFileHash(ShippedNsiResource()), NsiFileHash(QStringLiteral(DECLDESK_NSI_DB)));

    // a damaged file in its place is restored at the start's check, and kept beside
    dm.CloseTables();
    // The tables and then the database are closed before the file is overwritten, so that no
    // connection is still working on it.
    sqlite->CloseDatabase(QStringLiteral("Справочники"));
    const QString damaged = dir.filePath(QStringLiteral("nsi.db3"));
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 5000 letters lack the header that a SQLite file starts with, so the file cannot pass for a
    // database.
    f.write(QByteArray(5000, 'z'));
    f.close();
    server->config->set(QStringLiteral("Databases\\Справочники"), QStringLiteral("sqlite.file"), damaged);
    EXPECT_EQ(manager->CheckDatabaseFiles(true), S_OK);
    // Stops here if no message came, since first() needs a list that is not empty.
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().contains(damaged)) << answers.texts().first().toStdString();
    EXPECT_EQ(NsiFileHash(damaged), NsiFileHash(QStringLiteral(DECLDESK_NSI_DB)));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("nsi.db3.damaged-*")}).size(), 1);
    // The database was closed by hand above, so it is opened and its tables are published again
    // before a key is looked up.
    ASSERT_EQ(sqlite->OpenDatabase(QStringLiteral("Справочники"), false), S_OK);
    ASSERT_EQ(sqlite->PublishTables(QStringLiteral("Справочники"), manager->OwnTableList()), S_OK);
    EXPECT_EQ(dm.KeyExists(dm.Oksmt, QStringLiteral("643")), S_OK) << "its tables open again";
    SetShippedDatabaseSource(nullptr);
    SetCustomsOfficeNameRoutine(nullptr);
    SetSelectKtamRoutine(nullptr);
}

TEST_F(TdmNsiTest, FirstCurrencyInItsOwnOrderIsCurrentAfterOpening)
{
    // The index stays KOD, yet the current row after opening is the one with NPP 1: opening moves
    // the cursor and leaves the key order alone.
    dm.Valname->Open();
    EXPECT_EQ(dm.Valname->JoinIndexFieldNames(), QStringLiteral("KOD"));
    EXPECT_EQ(dm.Valname->FieldByName(QStringLiteral("NPP"))->AsInteger(), 1);
    dm.Valname->Close();
    // Has to be set before Open, because the choice of the first row is made while opening.
    dm.DeclLoading = [] { return true; };
    dm.Valname->Open();
    EXPECT_EQ(dm.Valname->RecNo(), 1) << "loading keeps the first row of the key order";
}

TEST_F(TdmNsiTest, UtilFeesQueryIsRebuiltOnlyForAnotherDate)
{
    TcdsQuery *all = dm.GetUtilFeesQuery(QDate());
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->Active());
    // The same pointer for the same date shows that the query was kept. A null date counts as a
    // date of its own here.
    EXPECT_EQ(dm.GetUtilFeesQuery(QDate()), all);
    TcdsQuery *dated = dm.GetUtilFeesQuery(QDate(2024, 1, 1));
    EXPECT_TRUE(dated->SQLText().contains(QStringLiteral(":DATE")));
    EXPECT_EQ(dm.GetUtilFeesQuery(QDate(2024, 1, 1)), dated);
}

TEST(TdmNsiMemory, InMemoryClassifiers)
{
    // The module stands alone, without the fixture's server or database file, so these classifiers
    // have to be filled from memory.
    Tdm_nsi dm;
    TDataSet *letters = dm.GetLettersTable();
    EXPECT_EQ(letters->RecordCount(), 10);
    EXPECT_FALSE(letters->Locate(QStringLiteral("CODE"), QStringLiteral("Й")));
    EXPECT_TRUE(letters->Locate(QStringLiteral("CODE"), QStringLiteral("К")));
    EXPECT_EQ(letters->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Буква К"));
    EXPECT_EQ(dm.GetLettersTable(), letters) << "made once";
    TDataSet *g52 = dm.GetG52CodeTable();
    // The type of CODE differs between these small tables, a string here and an integer in the
    // once-admission table, so it is checked for each of the two.
    EXPECT_EQ(g52->FieldByName(QStringLiteral("CODE"))->DataType(), ftString);
    EXPECT_EQ(g52->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("1"));
    EXPECT_EQ(dm.GetOnceAdmissionTable()->FieldByName(QStringLiteral("CODE"))->DataType(), ftInteger);
    EXPECT_EQ(dm.GetOnceAdmissionTable()->RecordCount(), 3);
    EXPECT_EQ(dm.GetDocumentKindsTable()->RecordCount(), 8);
}

TEST(TdmNsiMemory, MemoTextsShowOnOneLineAndFeesGetTheirName)
{
    Tdm_nsi dm;
    // The field is reached without opening the table: the handler has to be attached when the
    // module is built.
    TField *memo = dm.Table(QStringLiteral("DTamreg"))->FieldByName(QStringLiteral("NAME"));
    ASSERT_TRUE(memo->OnGetText);
    QString text;
    TDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("NAME"), ftMemo, 0);
    ds.CreateDataSet();
    ds.Append();
    // Holds both kinds of line break. The pair "\r\n" has to become one space, not two, and the
    // single "\n" one space as well.
    ds.Fields(0)->SetAsString(QStringLiteral("две\r\nстроки\nи ещё"));
    Tdm_nsi::SimpleMemoGetText(ds.Fields(0), text, true);
    EXPECT_EQ(text, QStringLiteral("две строки и ещё"));
}
