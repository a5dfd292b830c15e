// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/tests/dm_fixture.h"
#include "declaration/model/outtypes.h"

#include "declaration/model/dd.h"
#include "declaration/model/fieldsettings.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/registry/registry.h"
#include "platform/registry/secret.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/config/neighbourservices.h"

#include <QtCore/QDir>

namespace {

// Exercises the module reached through the global dm, first as a bare Tdm whose construction,
// texts and settings are read directly, then inside a TDmWorkplace with databases on disk. Tests
// that need a declaration open Decl, add rows with newDecl and make one current with LocateDecl,
// because Decl holds only what has been located and the detail tables follow it. Opening or
// closing Decl carries its linked tables along, and SetCopying switches that closing, the
// modification stamp and the progress display off. The last fixture drops the full workplace and
// runs SetupDefaultDatabases on a configuration that each test prepares beforehand.
TEST(Tdm, IsTheOneInstanceWhileItLives)
{
    {
        Tdm module;
        EXPECT_EQ(dm, &module);
    }
    EXPECT_EQ(dm, nullptr);
}

TEST(Tdm, BuildsItsConnectionsLinksAndControlNames)
{
    // The registry is reached through a free function and can hold entries from modules built
    // earlier in the process. It is emptied before the module is built, so that the count of 10
    // below covers this module alone.
    ClearDocFieldRegistry();
    Tdm module;
    QStringList databases;
    for (TZRNAlias *a : {module.other_conn, module.velox_conn, module.unload_conn}) {
        databases << a->Databasename;
        EXPECT_TRUE(a->LoadFromFile);
    }
    // The expected names stand in the order of the loop's list: other_conn, velox_conn,
    // unload_conn.
    EXPECT_EQ(databases,
              (QStringList{QStringLiteral("Прочее"), QStringLiteral("Велокс"), QStringLiteral("Выгрузка")}));
    EXPECT_EQ(module.FindAliasByDatabase(QStringLiteral("Велокс")), module.velox_conn);
    EXPECT_EQ(module.FindAliasByDatabase(QStringLiteral("Данные")), module.data_conn);
    // A name that no connection carries gives a null pointer, not an exception, so callers have to
    // test the result.
    EXPECT_EQ(module.FindAliasByDatabase(QStringLiteral("ТН ВЭД")), nullptr);

    QList<QPair<QString, TZRNAlias *>> aliases;
    module.ListAliases(aliases);
    EXPECT_EQ(aliases.size(), 11) << "dm's six, dm_out's two and dd's three";
    QList<QPair<QString, TcdsTable *>> tables;
    module.ListTables(tables);
    // The sum stays split by module, 61 + 3 + 47 = 111, so a table added to one of them changes
    // one addend here.
    EXPECT_EQ(tables.size(), 61 + 3 + 47) << "dm's, dm_out's and dd's tables";
    EXPECT_EQ(tables.first().first, QStringLiteral("База основных листов ГТД"));
    // The order of the modules is compared too, with the module itself first.
    EXPECT_EQ(module.DataModules(),
              (QList<QObject *>{&module, module.OutputTypes(), dd, module.ReferenceData()}))
        << "the reference data register their own tables";
    EXPECT_EQ(module.FindModuleTable(QStringLiteral("dd"), QStringLiteral("CMR")), dd->CMR);

    // The linked tables in their order, dd's among them.
    const auto names = [](TcdsTable *t) {
        // Gives the object names of a table's linked tables in link order. The list holds guarded
        // pointers, and each is followed without a test, so every linked table has to be alive at
        // this point.
        QStringList list;
        for (const QPointer<TDataSet> &d : t->GetLinkedTables())
            list << d->objectName();
        return list;
    };
    EXPECT_EQ(names(module.kdt), (QStringList{"kdt_dob", "kdt_gb", "kdt_dkd", "IPOKDT", "KdtAddr"}));
    // Only the first seven of Decl's links are compared by name; the size check below covers the
    // rest. CMR, the seventh, belongs to dd, which shows that links cross from one module to
    // another.
    EXPECT_EQ(names(module.Decl).mid(0, 7),
              (QStringList{"Doblist", "dts", "kdt_reg", "kdt", "opis_h", "Decl_dkd", "CMR"}));
    EXPECT_EQ(names(module.Decl).size(), 30);
    EXPECT_EQ(names(module.Doblist).size(), 22);
    EXPECT_EQ(names(module.kdt_dob).size(), 11);

    // Decl fetches only the declarations asked for by key.
    EXPECT_EQ(module.Decl->PacketRecords(), 0);
    EXPECT_FALSE(module.Decl->FetchOnDemand());
    // A missing parameter stops the test here: without ND there would be no key to fetch a
    // declaration by.
    ASSERT_NE(module.Decl->Params().FindParam(QStringLiteral("ND")), nullptr);

    ASSERT_EQ(DocFieldRegistry().size(), 10) << "the delivery journals' entries come with their module";
    EXPECT_EQ(DocFieldRegistry().first().first, QStringLiteral("CTG2021_2=F1/0"));
    // The entry holds the very component found by name, so pointers are compared and an equal copy
    // would not pass.
    EXPECT_EQ(DocFieldRegistry().first().second, module.FindFieldComponent(QStringLiteral("DeclG2021")));
    EXPECT_EQ(DocFieldRegistry().last().first, QStringLiteral("ONCEADM_1=ADM_FIELD/0"));
    // The names are in the genitive, the form used after a day number. value(0) gives an empty
    // text on an empty list, where an index would assert, so a missing list shows up as a plain
    // failure.
    EXPECT_EQ(LongMonthNames().value(0), QStringLiteral("января"));
    EXPECT_EQ(LongMonthNames().size(), 12);
}

TEST(Tdm, ReferenceTextsFollowTheSettings)
{
    Tdm module;
    TDmSettings settings;
    // Two equal, filled texts become a reference to box 14. This holds before any setting is
    // written, so the reference is on by default.
    EXPECT_EQ(module.G14TextHook(QStringLiteral("A"), QStringLiteral("A")),
              QStringLiteral("См. графу 14 ДТ"));
    EXPECT_EQ(module.G14TextHook(QStringLiteral("A"), QStringLiteral("B")), QStringLiteral("A"));
    // Two empty texts are equal as well, but they must stay empty and not turn into a reference.
    EXPECT_EQ(module.G14TextHook(QString(), QString()), QString());
    TDmSettings::set("ПечататьСсылкуНаГрафу14", "Нет");
    EXPECT_EQ(module.G14TextHook(QStringLiteral("A"), QStringLiteral("A")), QStringLiteral("A"));
    // The customs value text has the opposite default: without its own setting equal texts are
    // returned unchanged, and only "Да" turns the reference on.
    EXPECT_EQ(module.DtsG2bTextHook(QStringLiteral("A"), QStringLiteral("A")), QStringLiteral("A"));
    TDmSettings::set("ПечататьСсылкуНаГрафу2б", "Да");
    EXPECT_EQ(module.DtsG2bTextHook(QStringLiteral("A"), QStringLiteral("A")),
              QStringLiteral("См. графу 2(б) ДТС"));
    // Without a setting the amounts have two decimals; the text "4" written below is read back as
    // the number 4.
    EXPECT_EQ(module.GetAmountDecimals(), 2);
    TDmSettings::set("ТочностьОкругления42", "4");
    EXPECT_EQ(module.GetAmountDecimals(), 4);
    // The precision is handed back through the argument, and the result tells whether it applies:
    // false while G41Round is unset, true with 3 decimals once it is "Да".
    int precision = 0;
    EXPECT_FALSE(module.GetG315ADecimals(precision));
    TDmSettings::set("G41Round", "Да");
    EXPECT_TRUE(module.GetG315ADecimals(precision));
    EXPECT_EQ(precision, 3);
}

// --- the fresh workplace -----------------------------------------------------------------

class TdmWorkplace : public ::testing::Test
{
protected:
    // Declared before the workplace, so it is constructed first and destroyed last and is there
    // for the workplace's whole life.
    TDialogAnswers answers;
    TDmWorkplace w;
    // Refers to the module owned by w, so it has to stay below w in the class.
    Tdm &m = *w.dm;

    // Stores a declaration as two rows with the same ND, one in Decl and one in decl_reg. Callers
    // that need it current call LocateDecl afterwards and do not rely on where the appends leave
    // the tables. Each PushChangeLock needs its PopChangeLock, or later posts would still run
    // under the lock.
    void newDecl(const QString &nd)
    {
        m.PushChangeLock(true); // no numbering: the test gives the number
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), nd}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), nd}});
        m.PopChangeLock();
    }
};

TEST_F(TdmWorkplace, SetsUpTheDatabasesInTheWorkplaceFolder)
{
    const QString folder = UserDataFolder() + QStringLiteral("db/");
    // The reference database is the exception among those checked here: it points at the program's
    // own folder and is marked read-only, while the others get files under db/ in the user's data
    // folder.
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Справочники"), "sqlite.file"),
              GetDb3Folder(false) + QStringLiteral("nsi.db3"))
        << "the shipped file beside the program";
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Справочники"), "readonly"), QStringLiteral("Да"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("nsi.db3"))) << "no empty file of its own";
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Выгрузка"), "sqlite.file"),
              folder + QStringLiteral("unload.db3"));
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Выгрузка"), "readonly"), QStringLiteral("Нет"))
        << "no export formats are shipped: the workplace's own file is written";
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Данные"), "sqlite.file"), folder + QStringLiteral("data.db3"));
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Велокс"), "type"), QStringLiteral("SQLITE"));
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Велокс"), "sqlite.file"),
              folder + QStringLiteral("velox.db3"));
    // The path is not only configured: the file for the declarations exists once the workplace has
    // started.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("data.db3")));
}

// The reference data are read through dm_nsi from the shipped file, which
// neither the update nor a post changes.
TEST_F(TdmWorkplace, ReadsTheShippedReferenceDataAndRefusesAPost)
{
    ASSERT_NE(dm_nsi, nullptr);
    EXPECT_EQ(m.ReferenceData(), dm_nsi);
    EXPECT_EQ(m.FindDataModule(QStringLiteral("Tdm_nsi")), dm_nsi);
    // A search by name started on the declaration module also finds tables owned by the reference
    // module, and gives the same object as the direct member.
    EXPECT_EQ(m.FindComponentByName(QStringLiteral("Valname")), dm_nsi->Valname);
    const QString file = GetDb3Folder(false) + QStringLiteral("nsi.db3");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The whole file is kept for a byte comparison at the end. It is closed at once, so that the
    // final open starts reading from the beginning again.
    const QByteArray before = f.readAll();
    f.close();
    EXPECT_EQ(dm_nsi->KeyExists(dm_nsi->Oksmt, QStringLiteral("643")), S_OK);
    EXPECT_EQ(GetCustomsOfficeName(QStringLiteral("10001020"), QString(), QDate(2024, 1, 1)),
              QStringLiteral("Учебный пост №2"))
        << "the settings dialog's offices";
    m.Ptypes->Open();
    EXPECT_FALSE(m.Ptypes->IsEmpty()) << "the shipped declaration types";

    dm_nsi->Edizm->Open();
    // Unit 166 has to exist before the edit; its stored short name, КГ, is what the check after
    // reopening expects to find unchanged.
    ASSERT_TRUE(dm_nsi->Edizm->FindKey({QStringLiteral("166")}));
    dm_nsi->Edizm->Edit();
    dm_nsi->Edizm->FieldByName(QStringLiteral("KRNAIM"))->SetAsString(QStringLiteral("КИЛО"));
    // A refusal may arrive as an exception or as a dialog text collected by answers. Either one
    // passes, but a post that goes through silently fails.
    bool refused = false;
    try {
        dm_nsi->Edizm->Post();
    } catch (const std::exception &) {
        refused = true;
    }
    EXPECT_TRUE(refused || !answers.texts().isEmpty()) << "the refusal is told";
    // Closing and reopening drops the edited row from memory, so the next check sees what the
    // database holds and not the refused text.
    dm_nsi->Edizm->Close();
    dm_nsi->Edizm->Open();
    ASSERT_TRUE(dm_nsi->Edizm->FindKey({QStringLiteral("166")}));
    EXPECT_EQ(dm_nsi->Edizm->FieldByName(QStringLiteral("KRNAIM"))->AsString(), QStringLiteral("КГ"));
    dm_nsi->Edizm->Close();
    // The update runs after the refused post and before the file is read again, so one comparison
    // covers both.
    EXPECT_EQ(w.manager->Update(QString(), ufUpdate, nullptr), S_OK) << TakeLastErrorText().toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "the file is as shipped";
}

TEST_F(TdmWorkplace, OpensEveryDatasetAndDetailsFollowTheirMasters)
{
    for (TcdsTable *t : m.Tables()) {
        // Names the table in any failure message, since every pass of the loop fails on the same
        // line.
        SCOPED_TRACE(t->objectName().toStdString());
        ASSERT_NO_THROW(t->Open());
        EXPECT_TRUE(t->Active());
    }
    newDecl(QStringLiteral("A"));
    newDecl(QStringLiteral("B"));
    // Both goods items belong to B and A has none, so the counts 0 and 2 show whether the details
    // really follow the located declaration.
    for (int g32 : {1, 2})
        TDmWorkplace::append(m.Doblist,
                             {{QStringLiteral("ND"), QStringLiteral("B")}, {QStringLiteral("G32"), g32}});
    // Hangs one row on goods item 2 of B, to test a second level of detail below Doblist.
    TDmWorkplace::append(m.TOVG, {{QStringLiteral("ND"), QStringLiteral("B")},
                                  {QStringLiteral("G32"), 2},
                                  {QStringLiteral("G32G"), 1}});
    m.Decl->Close(); // Decl holds only what is located
    m.Decl->Open();
    EXPECT_TRUE(m.Decl->IsEmpty());
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    EXPECT_EQ(m.decl_reg->FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("A"));
    EXPECT_EQ(m.Doblist->RecordCount(), 0);
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("B")));
    EXPECT_EQ(m.Doblist->RecordCount(), 2);
    // Moving to item 2 matters: TOVG follows the current goods item, and its only row has G32 = 2.
    ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("G32"), 2, {}));
    EXPECT_EQ(m.TOVG->RecordCount(), 1);
    // An ND that was never stored gives false and raises nothing.
    EXPECT_FALSE(m.LocateDecl(QStringLiteral("C")));
}

TEST_F(TdmWorkplace, ClosingDeclClosesItsLinkedTablesUnlessLoading)
{
    m.Decl->Open();
    EXPECT_TRUE(m.Doblist->Active()) << "opening Decl opens its linked tables";
    EXPECT_TRUE(m.TOVG->Active()) << "and theirs";
    m.Decl->Close();
    EXPECT_FALSE(m.Doblist->Active());
    EXPECT_FALSE(m.TOVG->Active());
    EXPECT_FALSE(m.decl_reg->Active());

    m.Decl->Open();
    // The flag has to be set before Close, because it is the closing that consults it. It is
    // cleared again before the check, so nothing after this line runs as if a load were going on.
    m.SetCopying(true);
    m.Decl->Close();
    m.SetCopying(false);
    EXPECT_TRUE(m.Doblist->Active()) << "while loading the linked tables stay open";
}

TEST_F(TdmWorkplace, RefreshKeepsTheDeclarationCurrent)
{
    m.Decl->Open();
    newDecl(QStringLiteral("A"));
    // The second declaration gives Refresh a wrong row to land on. With A alone the final check
    // could pass by luck.
    newDecl(QStringLiteral("B"));
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    m.Decl->Refresh();
    ASSERT_FALSE(m.Decl->IsEmpty());
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("A"));
}

TEST_F(TdmWorkplace, PostsOfTheCurrentDeclarationStampDecl_reg)
{
    m.Decl->Open();
    newDecl(QStringLiteral("A"));
    newDecl(QStringLiteral("B"));
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    // The field object is kept and read again after each post, so it shows the value of whichever
    // decl_reg row is current; that remains A's row throughout.
    TField *modified = m.decl_reg->FieldByName(QStringLiteral("DMODIFY"));
    // the stamp has run on the rows posted above; start from a known day
    m.Now = [] { return QDateTime(QDate(2025, 4, 1), QTime(10, 0)); };
    // Posting a goods item is enough to stamp: the date lands in decl_reg, a table this append
    // does not touch itself.
    TDmWorkplace::append(m.Doblist,
                         {{QStringLiteral("ND"), QStringLiteral("A")}, {QStringLiteral("G32"), 1}});
    EXPECT_EQ(modified->AsVariant().toDate(), QDate(2025, 4, 1));
    EXPECT_EQ(m.decl_reg->State(), dsBrowse) << "posted";
    // A separate query reads the stored row, so a stamp that only reached the dataset's memory
    // would not pass.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.decl_reg);
    // Keeps the double-quoted names in the statement exactly as they are written.
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT \"DMODIFY\" FROM \"decl_reg\" WHERE \"ND\" = 'A'"));
    q->Open();
    EXPECT_EQ(q->Fields(0)->AsVariant().toDate(), QDate(2025, 4, 1)) << "in the database";

    // a row of another declaration leaves the current one's stamp alone
    m.Now = [] { return QDateTime(QDate(2025, 4, 2), QTime(10, 0)); };
    // Detached from its master, PK can take a row of B while A remains the current declaration.
    m.PK->SetMasterSource(nullptr);
    TDmWorkplace::append(m.PK, {{QStringLiteral("ND"), QStringLiteral("B")}, {QStringLiteral("G32"), 1}});
    EXPECT_EQ(modified->AsVariant().toDate(), QDate(2025, 4, 1));
    // The clock still stands at 2 April, so an unchanged date proves that posts made while copying
    // do not stamp, even for the current declaration.
    m.SetCopying(true);
    TDmWorkplace::append(m.Doblist,
                         {{QStringLiteral("ND"), QStringLiteral("A")}, {QStringLiteral("G32"), 2}});
    m.SetCopying(false);
    EXPECT_EQ(modified->AsVariant().toDate(), QDate(2025, 4, 1)) << "not while loading";
}

TEST_F(TdmWorkplace, ABatchOfPostsReadsTheClockOnceAndTheNextBatchAgain)
{
    m.Decl->Open();
    newDecl(QStringLiteral("A"));
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    TField *modified = m.decl_reg->FieldByName(QStringLiteral("DMODIFY"));
    // Counting starts after newDecl and LocateDecl, so their posts do not enter the number.
    int reads = 0;
    QDate day(2025, 4, 1);
    // Captures by reference, so moving day between batches changes what the module reads next.
    m.Now = [&] {
        ++reads;
        return QDateTime(day, QTime(10, 0));
    };
    // Posts three goods items inside one batch, numbered from first. batch(1) takes 1 to 3,
    // batch(4) takes 4 to 6 and the single append below uses 7, so no key repeats.
    const auto batch = [&](int first) {
        m.Doblist->BeginBatchPost();
        for (int g = first; g < first + 3; ++g)
            TDmWorkplace::append(m.Doblist,
                                 {{QStringLiteral("ND"), QStringLiteral("A")}, {QStringLiteral("G32"), g}});
        m.Doblist->EndBatchPost();
    };
    batch(1);
    // Three posts, one reading: the time taken for the first post serves the whole batch.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(modified->AsVariant().toDate(), QDate(2025, 4, 1));
    day = QDate(2025, 4, 2);
    batch(4);
    // The remembered time must not outlive EndBatchPost. A leftover value would keep the count at
    // 1 and the stamp at 1 April.
    EXPECT_EQ(reads, 2) << "a new batch, a new time";
    EXPECT_EQ(modified->AsVariant().toDate(), QDate(2025, 4, 2));
    day = QDate(2025, 4, 3);
    TDmWorkplace::append(m.Doblist,
                         {{QStringLiteral("ND"), QStringLiteral("A")}, {QStringLiteral("G32"), 7}});
    EXPECT_EQ(modified->AsVariant().toDate(), QDate(2025, 4, 3)) << "a post alone reads the clock";
}

TEST_F(TdmWorkplace, FieldTextsForTheScriptsAndTheGoodsStack)
{
    m.Decl->Open();
    newDecl(QStringLiteral("A"));
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    m.Decl->Edit();
    m.Decl->FieldByName(QStringLiteral("G542"))->SetAsVariant(QDate(2025, 4, 1));
    m.Decl->Post();
    // A date is given as its day number counted from 30 December 1899, which makes 1 April 2025
    // day 45748. The table is found despite the leading underscore, and the next check finds it in
    // lower case.
    EXPECT_EQ(GetTableFieldValueText(QStringLiteral("_Decl"), QStringLiteral("G542"), QStringLiteral("x")),
              QStringLiteral("45748"));
    EXPECT_EQ(GetTableFieldValueText(QStringLiteral("decl"), QStringLiteral("ND"), QStringLiteral("x")),
              QStringLiteral("A"));
    // The last argument is the fallback. It comes back for an unknown field, an unknown table and,
    // further down, a table without a current row.
    EXPECT_EQ(GetTableFieldValueText(QStringLiteral("Decl"), QStringLiteral("NOSUCH"), QStringLiteral("x")),
              QStringLiteral("x"));
    EXPECT_EQ(GetTableFieldValueText(QStringLiteral("nosuch"), QStringLiteral("ND"), QStringLiteral("x")),
              QStringLiteral("x"));
    EXPECT_EQ(GetTableFieldValueText(QStringLiteral("Doblist"), QStringLiteral("ND"), QStringLiteral("x")),
              QStringLiteral("x"))
        << "no goods item";

    for (int g32 : {1, 2, 3})
        TDmWorkplace::append(m.Doblist,
                             {{QStringLiteral("ND"), QStringLiteral("A")}, {QStringLiteral("G32"), g32}});
    // Item 2 is the middle one, so neither First nor a jump to the end would restore it by
    // accident.
    ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("G32"), 2, {}));
    m.PushGoodsPosition();
    m.Doblist->First();
    m.PopGoodsPosition();
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    // The saved key now points at a row that is deleted before the pop. The pop cannot go back to
    // it, but it still has to take the key off, or the stack would grow with each deleted item.
    m.PushGoodsPosition();
    m.Doblist->Delete();
    m.PopGoodsPosition();
    EXPECT_EQ(m.GoodsPositionDepth(), 0) << "the key goes also when its row is gone";
}

TEST_F(TdmWorkplace, PurgeWithNothingMarkedLeavesDeclClosed)
{
    m.Decl->Open();
    newDecl(QStringLiteral("A"));
    m.Decl->Close();
    // The purge is started through the server's event, as the program does it, and not by a direct
    // call. Decl is closed beforehand, so the check below shows that it is not left open.
    EXPECT_EQ(w.server->FireEvent(QStringLiteral("BEFORE_PACK_TABLES")), S_OK);
    EXPECT_FALSE(m.Decl->Active());
    // The declaration was not marked, so its single row has to survive the purge.
    EXPECT_EQ(w.count(m.Decl, QStringLiteral("A")), 1);
}

TEST_F(TdmWorkplace, CloseTablesAndStopServerReleaseTheModule)
{
    m.Decl->Open();
    // One event has to close Decl, with it the linked tables, and then the connection itself.
    EXPECT_EQ(w.server->FireEvent(QStringLiteral("CLOSETABLES")), S_OK);
    EXPECT_FALSE(m.Decl->Active());
    EXPECT_FALSE(m.Doblist->Active());
    EXPECT_FALSE(m.data_conn->Connected());
    w.server->StopServer();
    // Once the server has stopped, the connection must no longer hold on to its database.
    EXPECT_EQ(m.velox_conn->Database(), nullptr);
}

TEST_F(TdmWorkplace, OpeningDeclShowsItsProgressUnlessLoading)
{
    QStringList calls;
    THostShortcuts shortcuts;
    shortcuts.initProgress = [&](const QString &caption, int maximum) {
        // Caption and maximum are joined into one text, so a single comparison checks both.
        calls << caption + QString::number(maximum);
        return S_OK;
    };
    shortcuts.deinitProgress = [&] {
        calls << QStringLiteral("stop");
        return S_OK;
    };
    shortcuts.stepProgress = [] { return S_OK; };
    // The shortcuts are shared by the whole process and capture calls by reference. The previous
    // ones are kept and put back before calls goes out of scope.
    const THostShortcuts previous = SetHostShortcuts(shortcuts);
    m.Decl->Open();
    m.Decl->Close();
    // The second opening runs as a load. If it showed progress, two more entries would follow and
    // the list below would no longer match.
    m.SetCopying(true);
    m.Decl->Open();
    m.SetCopying(false);
    SetHostShortcuts(previous);
    // The maximum announced equals the number of linked tables. Steps are accepted but not logged,
    // so only start and stop appear.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("Открываю базы данных:%1").arg(m.Decl->CountLinkedTables()),
                                  QStringLiteral("stop")}));
}

TEST(TdmFieldSettings, RowsGetTheDefaultsOfTheirEmptySettingColumns)
{
    // the setting columns as a field-settings table of the configuration carries them
    Tdm module;
    // A dataset in memory is enough, since the handler finds its columns by name and needs no
    // database.
    TDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("TYPE"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("FIELD"), ftString, 40);
    for (const char *column : {"VISIBLE", "PRINT", "FILL", "WITHCOPY"})
        ds.FieldDefs().Add(QLatin1String(column), ftInteger);
    ds.CreateDataSet();
    // Set before the first Append, because the defaults are filled in when the row is posted.
    ds.BeforePost = [&](TDataSet *d) { module.FieldsBeforePost(d); };
    ds.Append();
    // Type 10 and field ctG15 are the row's identity, and the same pair goes into
    // DefaultFieldSetting below. PRINT is the one setting given a value; VISIBLE, FILL and
    // WITHCOPY stay empty.
    ds.FieldByName(QStringLiteral("TYPE"))->SetAsInteger(10);
    ds.FieldByName(QStringLiteral("FIELD"))->SetAsString(QStringLiteral("ctG15"));
    ds.FieldByName(QStringLiteral("PRINT"))->SetAsInteger(1);
    ds.Post();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("PRINT"))->AsInteger(), 1) << "a value stays";
    // WITHCOPY takes the clearing kind's default: the copying default comes after it and finds it set
    for (const auto &[column, kind] :
         {std::pair{"VISIBLE", fsVisible}, std::pair{"FILL", fsFill}, std::pair{"WITHCOPY", fsCopyClear}})
        EXPECT_EQ(ds.FieldByName(QLatin1String(column))->AsInteger(),
                  DefaultFieldSetting(10, kind, QStringLiteral("ctG15")))
            << column;
}

TEST_F(TdmWorkplace, AdjustmentRowsTakeTheNumberOfTheirAdjustmentAndPaymentsAreRead)
{
    m.Decl->Open();
    newDecl(QStringLiteral("A"));
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    TDmWorkplace::append(m.kdt, {{QStringLiteral("ND"), QStringLiteral("A")}, {QStringLiteral("NPP"), 3}});
    // Only Append is called and no number is set, so the 3 has to come from the current adjustment
    // row.
    m.kdt_dkd->Append();
    EXPECT_EQ(m.kdt_dkd->FieldByName(QStringLiteral("NPP"))->AsInteger(), 3);
    // The new row served only to show its defaults; it is dropped before the goods are added.
    m.kdt_dkd->Cancel();
    // the adjustment counts its goods items marked as corrected
    for (int g32 = 1; g32 <= 3; ++g32)
        TDmWorkplace::append(m.kdt_dob, {{QStringLiteral("ND"), QStringLiteral("A")},
                                         {QStringLiteral("NPP"), 3},
                                         {QStringLiteral("G32"), g32},
                                         {QStringLiteral("ISKTS"), g32 != 2}});
    // Items 1 and 3 are marked and item 2 is not, so the recount writes 2 into G05 of the
    // adjustment.
    RecountKdtGoods(m.kdt_dob);
    EXPECT_EQ(m.kdt->FieldByName(QStringLiteral("G05"))->AsInteger(), 2);

    m.PushChangeLock(true);
    TDmWorkplace::append(m.decl_GB, {{QStringLiteral("ND"), QStringLiteral("A")},
                                     {QStringLiteral("GB1"), QStringLiteral("1010")},
                                     {QStringLiteral("GB1_1"), QStringLiteral("1")}});
    // Two payment documents with different payers share the one decl_GB row, so a result with a
    // row per document has 2 rows.
    for (const char *inn : {"7701", "7702"})
        TDmWorkplace::append(m.Decl_PP, {{QStringLiteral("ND"), QStringLiteral("A")},
                                         {QStringLiteral("GB1"), QStringLiteral("1010")},
                                         {QStringLiteral("INNPLAT"), QLatin1String(inn)}});
    m.PopChangeLock();
    TDmSettings::set("UNLOAD_DECLPP", "Да");
    EXPECT_EQ(m.CreateDeclPPQuery(QStringLiteral("A"))->RecordCount(), 2) << "a row per payment document";
    TDmSettings::set("UNLOAD_DECLPP", "Нет");
    const std::unique_ptr<TcdsQuery> q = m.CreateDeclPPQuery(QStringLiteral("A"));
    // With the setting off the count is 2 again, so the columns are checked as well: GB1_1 has to
    // be present and SUMPDOK absent.
    EXPECT_EQ(q->RecordCount(), 2);
    EXPECT_NE(q->FindField(QStringLiteral("GB1_1")), nullptr);
    EXPECT_EQ(q->FindField(QStringLiteral("SUMPDOK")), nullptr);
}

// --- database defaults -------------------------------------------------------------------

// the configuration before the module's set-up -> what "Данные" and "Велокс" end with
TEST(TdmDatabases, SetupKeepsConfiguredDatabasesAndFillsTheOthers)
{
    TDialogAnswers answers;
    // The function runs before the module sets up its databases. "Данные" gets a type but no file
    // and "Велокс" gets only a folder, so the two checks tell apart filling a gap from leaving a
    // configured section alone.
    TDmWorkplace w([](IZRNConfig *config) {
        config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("type"),
                            QStringLiteral("SQLITE"));
        config->WriteString(QStringLiteral("Databases\\Велокс"), QStringLiteral("Каталог"),
                            QStringLiteral("/srv/velox"));
    });
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Велокс"), "Каталог"), QStringLiteral("/srv/velox"));
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Велокс"), "sqlite.file"), QString())
        << "a configured one stays";
    EXPECT_EQ(w.databaseConfig(QStringLiteral("Данные"), "sqlite.file"),
              UserDataFolder() + QStringLiteral("db/data.db3"));
}

// The server with the database manager only: what the set-up reads and writes.
class TdmDatabaseSetup : public ::testing::Test
{
protected:
    // Stops the server while config, module and the other members still exist, since they are
    // destroyed only after TearDown.
    void TearDown() override { server->StopServer(); }
    // Reads one value of a database's section. An absent key gives an empty text, so comparing
    // with QString() means that the set-up wrote nothing there.
    QString read(const char *database, const char *key) const
    {
        return config->ReadString(QStringLiteral("Databases\\") + QString::fromUtf8(database),
                                  QString::fromUtf8(key), QString());
    }
    // Each test calls this itself, after it has written its configuration and settings, because
    // the set-up reads both.
    void setup() { module.SetupDefaultDatabases(static_cast<IZRNServer *>(server.get())); }

    // The members build on one another in this order: the server takes config and a path from wp,
    // and the manager is created by the server. Moving one up would use a member that is not yet
    // constructed.
    TTestWorkplace wp;
    TDmSettings settings;
    Tdm module;
    ComPtr<IZRNConfig> config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
    ComPtr<zrn_server::TAppServer> server =
        MakeCom<zrn_server::TAppServer>(config.get(), wp.path(QStringLiteral("modules")), false, false);
    // Creates the database manager in the server and keeps a reference for as long as the fixture
    // lives.
    ComPtr<IZRNModule> manager = [this] {
        ComPtr<IZRNModule> m;
        server->CreateModule(CLSID_DBManager, m.put());
        return m;
    }();
};

TEST_F(TdmDatabaseSetup, PostgresDataKeepsItsParameters)
{
    config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("type"),
                        QStringLiteral("POSTGRES"));
    config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("pg.servername"),
                        QStringLiteral("db.example"));
    setup();
    EXPECT_EQ(read("Данные", "type"), QStringLiteral("POSTGRES"));
    // A section on another driver must not be given a file path as well.
    EXPECT_EQ(read("Данные", "sqlite.file"), QString());
    EXPECT_EQ(read("Велокс", "type"), QStringLiteral("POSTGRES")) << "Велокс takes the driver of Данные";
}

TEST_F(TdmDatabaseSetup, VeloxOnPostgresCopiesTheSettingsAndKeepsThePasswordProtected)
{
    // These are the program's own settings, not the database section; the set-up has to copy them
    // over into "Велокс".
    for (const auto &[key, value] : {std::pair{"pg.use", "True"}, std::pair{"pg.servername", "db.example"},
                                     std::pair{"pg.port", "5433"}, std::pair{"pg.username", "broker"},
                                     std::pair{"pg.password", "s3cret-pw"}, std::pair{"pg.dbname", "velox"}})
        TDmSettings::set(key, value);
    setup();
    const QString section = QStringLiteral("Databases\\Велокс");
    EXPECT_EQ(read("Велокс", "type"), QStringLiteral("POSTGRES"));
    EXPECT_EQ(read("Велокс", "pg.port"), QStringLiteral("5433"));
    // Read through the configuration, the password comes back as plain text. The protection
    // applies only to the stored form, which is checked below.
    EXPECT_EQ(read("Велокс", "pg.password"), QStringLiteral("s3cret-pw"));
    // In the registry the password is the protected form, never the text.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\") + DefaultConfigKey() + u'\\' + section, false));
    EXPECT_EQ(reg.GetDataType(QStringLiteral("pg.password")), TRegDataType::rdBinary);
    EXPECT_TRUE(IsProtectedSecret(reg.ReadBinaryData(QStringLiteral("pg.password"))));
    // Searches the stored bytes for the text itself, so a binary value that merely wraps the plain
    // password would fail too.
    EXPECT_FALSE(reg.ReadBinaryData(QStringLiteral("pg.password")).contains("s3cret-pw"));
}

TEST_F(TdmDatabaseSetup, VeloxWithoutParametersFollowsDataUnlessPostgresIsChosen)
{
    // With pg.use off "Велокс" gets SQLITE and a file of its own, and no server name is written
    // into its section.
    TDmSettings::set("pg.use", "False");
    setup();
    EXPECT_EQ(read("Велокс", "type"), QStringLiteral("SQLITE"));
    EXPECT_EQ(read("Велокс", "sqlite.file"), UserDataFolder() + QStringLiteral("db/velox.db3"));
    EXPECT_EQ(read("Велокс", "pg.servername"), QString());
}

} // namespace
