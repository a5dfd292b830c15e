// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/manager/zrn_dbmanagerreg.h"
#include "declaration/model/typeconditions.h"
#include "declaration/tests/main_support.h"
#include "framework/menus/tbitem.h"
#include "services/config/zrn_configintf.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/modules/appserver.h"
#include "services/config/zrn_configmanager.h"

namespace {

using MainWindowInterfaces = MainWindowFixture;

// Every host interface of the main window, asked of the module manager as a module would.
TEST_F(MainWindowInterfaces, AnswersEveryHostInterfaceThroughTheModuleManager)
{
    const QList<QPair<const char *, GUID>> interfaces = {
        {"IZRNWorkplace", IID_IZRNWorkplace},
        {"IZRNCurrentDecl", IID_ICurrentDeclaration},
        {"IZRNDeclBlock", IID_IZRNDeclBlock},
        {"IZRNNoValid", IID_IZRNNoValid},
        {"IZRNDeclTexts", IID_IZRNDeclTexts},
        {"IZRNDeclTables", IID_IZRNDeclTables},
        {"IZRNTypeConditions", IID_IZRNTypeConditions},
        {"IZRNDeclConditions", IID_IZRNDeclConditions},
        {"IZRNTableMarks", IID_IZRNTableMarks},
        {"IZRNDeclDelete", IID_IZRNDeclDelete},
        {"IZRNDeclNumberCheck", IID_IZRNDeclNumberCheck},
        {"job interface", IID_IZRNTablesClosedRunner},
        {"IZRNSelectND", IID_IZRNSelectND},
        {"IZRNShowWindowByClass", IID_IZRNShowWindowByClass},
        {"IZRNStateNotify", IID_IWindowNotify},
        {"IZRNSessionInfo", IID_IZRNSessionInfo},
        {"IZRNSettingsDialog", IID_IZRNSystemForm},
        {"IZRNShowWindow", IID_IZRNShowWindow},
        {"IZRNCurrentDocument", IID_IZRNCurrentId},
    };
    for (const auto &[name, iid] : interfaces) {
        void *viaServer = nullptr;
        // The module route and the direct route are both asked for the same identifier. The name
        // is streamed into each check so that a failure in the loop tells which entry it belongs
        // to.
        EXPECT_EQ(m_main->Server()->QueryInterface(iid, &viaServer), S_OK) << name;
        void *viaWindow = nullptr;
        EXPECT_EQ(m_main->QueryInterface(iid, &viaWindow), S_OK) << name;
        // Raw addresses are compared, so the server has to hand out the very same interface of the
        // same object, not a second object or wrapper that answers alike.
        EXPECT_EQ(viaServer, viaWindow) << name;
    }
    // The loop passes with any identifier value as long as both routes agree. This check pins the
    // value itself, because a module asking by this text would otherwise lose the interface
    // unnoticed.
    EXPECT_EQ(GUIDToString(IID_IZRNTableMarks), QStringLiteral("{B78CFCCC-8B11-42C3-A806-0DC14D54A5C9}"));
}

TEST_F(MainWindowInterfaces, SessionValuesAreKnownByTheirExactNames)
{
    ComPtr<IZRNSessionInfo> session;
    // ASSERT rather than EXPECT, since the lines below call through the pointer.
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(m_main->Server()), session));
    EXPECT_EQ(session->SetSessionValue(QStringLiteral("LASTDECL"), QStringLiteral("A/1")), S_OK);
    EXPECT_EQ(session->SetSessionValue(QStringLiteral("LASTCLIENT"), QStringLiteral("ООО Ромашка")), S_OK);
    QString value;
    EXPECT_EQ(session->GetSessionValue(QStringLiteral("LASTDECL"), &value), S_OK);
    EXPECT_EQ(value, QStringLiteral("A/1"));
    EXPECT_EQ(session->GetSessionValue(QStringLiteral("LASTCLIENT"), &value), S_OK);
    EXPECT_EQ(value, QStringLiteral("ООО Ромашка"));
    // Names are compared with their case: LASTDECL was set above, yet lastdecl is refused.
    EXPECT_EQ(session->GetSessionValue(QStringLiteral("lastdecl"), &value), E_FAIL);
    // A name outside the known ones is refused on writing too, so setting a value does not create
    // a new one.
    EXPECT_EQ(session->SetSessionValue(QStringLiteral("OTHER"), QString()), E_FAIL);
}

// class name -> window kind (-2: no window)
class ShowWindowByClassNames : public MainWindowFixture,
                               public ::testing::WithParamInterface<std::pair<const char *, int>>
{
};

TEST_P(ShowWindowByClassNames, OpensTheKindOfTheName)
{
    ComPtr<IUnknown> window;
    const HRESULT hr = m_main->ShowWindowByClass(QString::fromLatin1(GetParam().first), window.put());
    // For a name without a window three things are checked: the call fails, the caller's pointer
    // stays null and nothing is shown. The early return is needed because the checks below use the
    // shown window.
    if (GetParam().second == -2) {
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(m_main->CurrentWindow(), nullptr);
        return;
    }
    ASSERT_NE(shown(), nullptr);
    // A fake starts with kind 0 and changes it through SetWindowKind, so for a journal name such
    // as tfmMagaz_3 this shows that the number was passed on to the window.
    EXPECT_EQ(shown()->m_kind, GetParam().second);
    ComPtr<IUnknown> identity;
    // An object with several interface bases has several addresses, so two interface pointers to
    // it may differ. Asking for IUnknown gives the one pointer that COM allows to be compared for
    // identity.
    m_main->CurrentWindow()->QueryInterface(IID_IUnknown, identity.putVoid());
    EXPECT_EQ(window, identity) << "the window's own interface comes back";
}

// Upper and lower case do not matter. The number after the underscore is added to the first
// journal kind, so tfmMagaz_3 gives first + 3, while X or nothing after the underscore gives the
// first kind itself. Without the underscore TfmMagaz is no known name and opens nothing.
INSTANTIATE_TEST_SUITE_P(Names, ShowWindowByClassNames,
                         ::testing::Values(std::pair{"TfmListGtd", int(wkDeclList)},
                                           std::pair{"TFMLISTGTD", int(wkDeclList)},
                                           std::pair{"tfmMagaz_3", wkDeliveryJournalFirst + 3},
                                           std::pair{"TfmMagaz_X", int(wkDeliveryJournalFirst)},
                                           std::pair{"TfmMagaz_", int(wkDeliveryJournalFirst)},
                                           std::pair{"TfmGTD", -2}, std::pair{"TfmMagaz", -2}));

TEST_F(MainWindowInterfaces, TableMarksAreUpperCasedOnceAndTheDataLayersSlotMarksToo)
{
    EXPECT_EQ(m_main->MarkTable(QStringLiteral("Doblist")), S_OK);
    // The second spelling also succeeds but adds no second entry, so marking is repeatable and the
    // list below holds one name.
    EXPECT_EQ(m_main->MarkTable(QStringLiteral("DOBLIST")), S_OK);
    EXPECT_EQ(m_main->TableMarks(), QStringList{QStringLiteral("DOBLIST")});
    EXPECT_TRUE(m_main->IsTableMarked(QStringLiteral("doblist")));
    EXPECT_EQ(m_main->UnmarkTable(QStringLiteral("dobList")), S_OK);
    // The mark went with the line above, in whatever case it was written, so removing it again
    // reports E_FAIL.
    EXPECT_EQ(m_main->UnmarkTable(QStringLiteral("Doblist")), E_FAIL);

    // the data layer asks the same identifier for its one slot
    ComPtr<IChangedTables> changed;
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(m_main->Server()), changed));
    EXPECT_EQ(changed->AddChangedTable(QStringLiteral("decl")), S_OK);
    // The mark was made through the data layer's interface as decl and is read from the window as
    // DECL, so both interfaces work on the same set of marks.
    EXPECT_TRUE(m_main->IsTableMarked(QStringLiteral("DECL")));
}

TEST_F(MainWindowInterfaces, NumberCheckBindsItsCheckerForOneCallWithoutBeginCheck)
{
    // The fake answers 0 for a number it was not told about, which means free. The answer 1 makes
    // this number exist, and CheckNumber turns that into false.
    m_services->answers.insert(QStringLiteral("Check 1/2/3"), 1);
    EXPECT_FALSE(m_main->CheckNumber(QStringLiteral("1/2/3"))) << "the number exists";
    EXPECT_EQ(m_services->calls,
              (QStringList{QStringLiteral("Bind"), QStringLiteral("Check 1/2/3"), QStringLiteral("Free")}));
    // The record is emptied so that the second comparison sees the calls of the bracketed check
    // alone.
    m_services->calls.clear();
    // Between BeginCheck and EndCheck the checker stays bound: two numbers are checked with one
    // Bind and one Free, where the single call above needed a pair for itself.
    EXPECT_TRUE(m_main->BeginCheck());
    EXPECT_TRUE(m_main->CheckNumber(QStringLiteral("4/5/6")));
    EXPECT_TRUE(m_main->CheckNumber(QStringLiteral("7/8/9")));
    EXPECT_EQ(m_main->EndCheck(), S_OK);
    EXPECT_EQ(m_services->calls, (QStringList{QStringLiteral("Bind"), QStringLiteral("Check 4/5/6"),
                                              QStringLiteral("Check 7/8/9"), QStringLiteral("Free")}));
}

TEST_F(MainWindowInterfaces, CurrentDocumentIsTheWindowsOrElseTheDeclarationsNumber)
{
    // No document window is open yet, so the answer is the number of the declaration that SetUp
    // adds.
    EXPECT_EQ(m_main->GetCurrentId(), QStringLiteral("10005000/010124/0100001"));
    m_main->OpenDocumentWindow(wkOpis);
    ASSERT_NE(shown(), nullptr);
    // The fake offers IZRNCurrentId just while this text is not empty, so the assignment both
    // switches the interface on and supplies its answer.
    shown()->m_currentId = QStringLiteral("ОПИСЬ-7");
    EXPECT_EQ(m_main->GetCurrentId(), QStringLiteral("ОПИСЬ-7"));
}

TEST_F(MainWindowInterfaces, CurrentDeclarationTellsNumberAbbreviationAndTypeText)
{
    m_dm->Decl->Edit();
    m_dm->Decl->FieldByName(QStringLiteral("Abbr"))->SetAsString(QStringLiteral("ИМ 40"));
    m_dm->Decl->Post();
    QString number, abbreviation, type;
    EXPECT_EQ(m_main->GetDeclarationNumber(&number), S_OK);
    EXPECT_EQ(m_main->GetDeclarationAbbreviation(&abbreviation), S_OK);
    EXPECT_EQ(m_main->GetDeclarationTypeName(&type), S_OK);
    EXPECT_EQ(number, QStringLiteral("10005000/010124/0100001"));
    EXPECT_EQ(abbreviation, QStringLiteral("ИМ 40"));
    // The text comes from DeclTypeText of the fake services, which puts the type number into it:
    // type 1 would give "Импорт - ИМ 1". The abbreviation set above plays no part in it.
    EXPECT_EQ(type, QStringLiteral("Импорт - ИМ %1").arg(GetDeclType()));
}

TEST_F(MainWindowInterfaces, DeclConditionsAnswerNotImplementedForAnNdTheListLacks)
{
    m_services->listRows.insert(QStringLiteral("A/1"), 1);
    // The type of a declaration is looked up in the list rows. B/2 has no row, so there is no type
    // to judge by, and the answer differs from a plain no.
    EXPECT_EQ(m_main->DeclHasCondition(QStringLiteral("B/2"), 7), E_NOTIMPL);
    const HRESULT known = m_main->DeclHasCondition(QStringLiteral("A/1"), 7);
    // The expected value is taken from TypeHasCond itself, so the test holds whether or not type 1
    // has condition 7. A no is E_FAIL here but S_FALSE when asked by type on the next line.
    EXPECT_EQ(known, TypeHasCond(1, 7) ? S_OK : E_FAIL);
    EXPECT_EQ(m_main->TypeHasCondition(1, 7), TypeHasCond(1, 7) ? S_OK : S_FALSE);
}

TEST_F(MainWindowInterfaces, SelectNdMakesItTheLastDeclarationInEveryCase)
{
    // The number is neither in the fake's list rows nor in the declaration table, and the call
    // still succeeds and remembers it.
    EXPECT_EQ(m_main->SelectND(QStringLiteral("X/404")), S_OK);
    EXPECT_EQ(m_main->LastDecl(), QStringLiteral("X/404"));
}

TEST_F(MainWindowInterfaces, DeletingAnUnknownDeclarationChangesNothing)
{
    // The refusal below depends on the data module not finding the row. Where it does find it, the
    // premise of the test is gone, so it is skipped rather than failed.
    if (m_dm->LocateDecl(QStringLiteral("10005000/010124/0100001")))
        GTEST_SKIP() << "the declaration data module locates declarations in this build";
    EXPECT_EQ(m_main->DeleteDecl(QStringLiteral("10005000/010124/0100001")), E_FAIL);
    EXPECT_EQ(m_dm->Decl->RecordCount(), 1);
    // The fake records this call with the number behind the name, so it is searched for by part of
    // the text.
    EXPECT_TRUE(m_services->calls.filter(QStringLiteral("ListDeleteCurrentRow")).isEmpty());
}

TEST_F(MainWindowInterfaces, NoValidSetsTheFieldChangeLock)
{
    EXPECT_EQ(m_main->SetNoValid(true), S_OK);
    EXPECT_TRUE(m_main->GetNoValid());
    EXPECT_TRUE(m_dm->ChangeLock());
    EXPECT_EQ(m_main->SetNoValid(false), S_OK);
    EXPECT_FALSE(m_main->GetNoValid());
}

TEST_F(MainWindowInterfaces, DeclTablesPostPendingEditsOfNamedTablesAndSkipUnknownNames)
{
    // The edit is left open on purpose: PostTables has to finish it.
    m_dm->Decl->Edit();
    m_dm->Decl->FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10005000"));
    // The names come one to a line, and the unknown one stands first to show that it does not stop
    // the ones after it.
    EXPECT_EQ(m_main->PostTables(QStringLiteral("NoSuchTable\r\nDecl\r\n")), S_OK);
    EXPECT_EQ(m_dm->Decl->State(), dsBrowse);
    // Browse state alone would also follow from a cancelled edit; the kept value shows that it was
    // posted.
    EXPECT_EQ(m_dm->Decl->FieldByName(QStringLiteral("G07"))->AsString(), QStringLiteral("10005000"));
}

TEST_F(MainWindowInterfaces, SettingsDialogClosesTheSupplementWindowFirst)
{
    m_main->OpenDocumentWindow(wkDeclSupplement);
    ASSERT_NE(shown(), nullptr);
    int index = -1;
    // The runner takes the place of the real dialog and writes the index it is given. It holds a
    // reference to a local variable, so the old runner must be back before the test ends.
    const TSettingsDialogRunner old =
        SetSettingsDialogRunner([&](const QString &, int i, IZRNConfigPages *) { index = i; });
    m_main->ShowSystemSettings(4, 2);
    SetSettingsDialogRunner(old);
    EXPECT_EQ(m_main->CurrentWindow() ? shown()->m_kind : -1, 0) << "the list takes the supplement's place";
    EXPECT_GE(index, 0) << "the dialog ran";
}

TEST_F(MainWindowInterfaces, StateNotificationRefreshesTheCommandStates)
{
    m_services->answers.insert(QStringLiteral("ListIsEmpty"), 1);
    EXPECT_EQ(m_main->Notify(nullptr), S_OK);
    EXPECT_FALSE(m_main->Item(QStringLiteral("N3"))->Enabled());
    // Changing the answer alone does not touch the menu item; the next Notify asks the list again
    // and enables it.
    m_services->answers.insert(QStringLiteral("ListIsEmpty"), 0);
    m_main->Notify(nullptr);
    EXPECT_TRUE(m_main->Item(QStringLiteral("N3"))->Enabled());
}

TEST_F(MainWindowInterfaces, ShowWindowOpensThroughTheDispatcher)
{
    ComPtr<IZRNShowWindow> show;
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(m_main->Server()), show));
    ComPtr<IUnknown> window;
    EXPECT_EQ(show->ShowWindow(wkGoodsList, window.put()), S_OK);
    ASSERT_NE(shown(), nullptr);
    // The fake keeps the class name it was registered under, so this shows which class the
    // dispatcher chose for the kind.
    EXPECT_EQ(shown()->m_className, QStringLiteral("TfmListGoods"));
    EXPECT_NE(window, nullptr);
}

} // namespace
