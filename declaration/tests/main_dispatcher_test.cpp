// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/typeconditions.h"
#include "declaration/tests/main_support.h"
#include "framework/menus/tbitem.h"
#include "framework/core/windowhandles.h"
#include "framework/core/windowkind.h"
#include "services/config/zrn_configmanager.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QScopeGuard>

#include <functional>

namespace {

// One kind asked of the dispatcher: the window class it makes and the kind it
// records, with the answers the preparing routines give.
struct TKindCase
{
    int kind;
    const char *className; // empty: no window
    // Expected both in the window and as the current history entry; not looked at when className
    // is empty.
    int recorded;
    // Routine name and the value it returns; a routine not named here keeps the fixture's own
    // answer.
    QList<QPair<const char *, int>> answers = {};
    // Number that has to arrive in the window, such as 3 for wkDeliveryJournalFirst + 3.
    int parameter = 0;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to describe a failing
// row, for example "kind 3 GetDTSMainWindowKind=3" instead of a dump of bytes.
void PrintTo(const TKindCase &c, std::ostream *os)
{
    *os << "kind " << c.kind;
    for (const auto &a : c.answers)
        *os << " " << a.first << "=" << a.second;
}

// Each row of the table runs as a test of its own with a new fixture, so answers and history of
// one row do not reach the next.
class OpenDocumentWindowKinds : public MainWindowFixture, public ::testing::WithParamInterface<TKindCase>
{
};

TEST_P(OpenDocumentWindowKinds, MakesThePartsClassAndRecordsItsKind)
{
    const TKindCase &c = GetParam();
    // These kinds depend on the declaration type, so a build in which GetDeclType gives nothing
    // positive skips their rows and still runs the others.
    if ((c.kind == wkDeclMain || (c.kind >= wkNewDecl && c.kind <= wkNewDeclLast)) && GetDeclType() <= 0)
        GTEST_SKIP() << "the declaration type is not read in this build";
    // Two items, because with a single one the additional sheets ask a question or raise an error,
    // as tests further down show.
    addGoods(2);
    // The answers must be in place before the window is asked for, since the dispatcher consults
    // the routines during that call.
    for (const auto &a : c.answers)
        m_services->answers.insert(QString::fromLatin1(a.first), a.second);
    const ComPtr<IZRNWindow> window = m_main->OpenDocumentWindow(c.kind);
    // An empty class name starts with its terminating zero. Such a row expects that nothing is
    // returned and that nothing is left in the dock either.
    if (!*c.className) {
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(m_main->CurrentWindow(), nullptr);
        return;
    }
    ASSERT_NE(window, nullptr);
    // The cast reaches the fake's own fields. It gives null if some other implementation of the
    // interface came back, hence the assertion before they are used.
    auto *fake = dynamic_cast<TFakeDocWindow *>(window.get());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->m_className, QString::fromLatin1(c.className));
    EXPECT_EQ(fake->m_kind, c.recorded);
    EXPECT_EQ(fake->m_parameter, c.parameter);
    EXPECT_EQ(m_main->CurrentWindow(), window.get()) << "shown in the dock";
    // wkDefault is exempt from the history comparison. The unknown kinds, -7 for instance, are
    // not: they have to be recorded as wkDeclList.
    if (c.kind != wkDefault) {
        EXPECT_EQ(m_main->History()->GetCurrentData(), c.recorded);
    }
    // A flag left set would make the dispatcher refuse the next request.
    EXPECT_FALSE(m_main->WindowOpening());
}

// The recorded kind differs from the asked one where a routine decides: wkDtsMain becomes wkDts1
// or wkDts2 by GetDTSMainWindowKind. CreateCMR answers with a sum: for wkCmr, 1 + 2 gives the
// list, 1 + 8 gives TfmCMR2 and a bare 1 gives no window. The explicit kinds weigh the same answer
// differently, so wkCmrNote stays with TfmCMR at 1 + 8. TfmCMR2 is recorded as wkCmrNote. The last
// rows are kinds that fall back to the declaration list.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenDocumentWindowKinds,
    ::testing::Values(
        TKindCase{wkDeclList, "TfmListGtd", wkDeclList}, TKindCase{wkDeclMain, "TfmGTD", wkDeclMain},
        TKindCase{wkDeclAdditional, "TfmGtd_Dob", wkDeclAdditional}, TKindCase{wkDtsMain, "TfmDts1", wkDts1},
        TKindCase{wkDtsMain, "TfmDts2", wkDts2, {{"GetDTSMainWindowKind", wkDts2}}},
        TKindCase{wkDtsMain, "", 0, {{"GetDTSMainWindowKind", wkDtsMain}}},
        TKindCase{wkDts1, "TfmDts1", wkDts1},
        TKindCase{wkDts2, "TfmDts2", wkDts2, {{"GetDTSMainWindowKind", wkDts2}}},
        TKindCase{wkDtsGoods, "TfmDts1_dob", wkDts1Dob},
        TKindCase{wkDtsGoods, "TfmDts3_dob", wkDts3Dob, {{"GetDTSWindowKind", wkDts3Dob}}},
        TKindCase{wkDtsGoods, "TfmDts2_dob2", wkDts2Dob2, {{"GetDTSWindowKind", wkDts2Dob2}}},
        TKindCase{wkDtsGoods, "TfmDts2_dob4", wkDts2Dob4, {{"GetDTSWindowKind", wkDts2Dob4}}},
        TKindCase{wkDtsGoods, "TfmDts2_dob5", wkDts2Dob5, {{"GetDTSWindowKind", wkDts2Dob5}}},
        TKindCase{wkDts2Dob6, "TfmDts2_dob6", wkDts2Dob6, {{"GetDTSWindowKind", wkDts2Dob6}}},
        TKindCase{wkDts1Dob, "TfmDts4_dob2", wkDts4Dob2, {{"GetDTSWindowKind", wkDts4Dob2}}},
        TKindCase{wkDtsGoods, "TfmDts4_dob5", wkDts4Dob5, {{"GetDTSWindowKind", wkDts4Dob5}}},
        TKindCase{wkDtsGoodsList, "TfmListDts", wkDtsGoodsList},
        TKindCase{wkGoodsList, "TfmListGoods", wkGoodsList}, TKindCase{wkD47List, "TfmListD47", wkD47List},
        TKindCase{wkOsago, "TfmOSAGO", wkOsago}, TKindCase{wkOsagoList, "TfmLstOsago", wkOsagoList},
        TKindCase{wkDeliveryJournalFirst, "TfmMagaz", wkDeliveryJournalFirst},
        TKindCase{wkDeliveryJournalFirst + 3, "TfmMagaz", wkDeliveryJournalFirst + 3, {}, 3},
        TKindCase{wkDeliveryJournalLast, "TfmMagaz", wkDeliveryJournalLast, {}, 10},
        TKindCase{wkDeclSupplement, "TfmOutside", wkDeclSupplement},
        TKindCase{wkDtsOutside, "TfmDTSOutside", wkDtsOutside},
        TKindCase{wkKdtSupplement, "TfmOutsideKdt", wkKdtSupplement}, TKindCase{wkOpis, "TfmOpis", wkOpis},
        TKindCase{wkCardTs, "TfmCardTs", wkCardTs}, TKindCase{wkPasport, "TfmPasport", wkPasport},
        TKindCase{wkInvoice, "TfmInvoice", wkInvoice},
        TKindCase{wkExportInvoice, "TfmInvoice", wkExportInvoice},
        TKindCase{wkInvoice, "", 0, {{"CreateInvoiceWindow", 0}}},
        TKindCase{wkInvoiceList, "TfmInvoiceList", wkInvoiceList},
        TKindCase{wkExportInvoiceOrList, "TfmInvoiceList", wkInvoiceList},
        TKindCase{wkExportInvoiceOrList, "TfmInvoice", wkExportInvoice, {{"CreateInvoiceWindow", 2}}},
        TKindCase{wkSpecif, "TfmSpecif", wkSpecif}, TKindCase{wkAtdAvto, "TfmAtd_avto", wkAtdAvto},
        TKindCase{wkCmr, "TfmCMR", wkCmrNote},
        TKindCase{wkCmr, "TfmCMRList", wkCmrList, {{"CreateCMR", 1 + 2}}},
        TKindCase{wkCmr, "TfmCMR2", wkCmrNote, {{"CreateCMR", 1 + 8}}},
        TKindCase{wkCmr, "", 0, {{"CreateCMR", 1}}},
        TKindCase{wkCmrList, "TfmCMRList", wkCmrList, {{"CreateCMR", 1 + 8}}},
        TKindCase{wkCmrNote, "TfmCMR", wkCmrNote, {{"CreateCMR", 1 + 8}}},
        TKindCase{wkCmrNote2, "TfmCMR2", wkCmrNote, {{"CreateCMR", 1 + 8}}},
        TKindCase{wkCmrNote2, "TfmCMR", wkCmrNote}, TKindCase{wkRWNakl, "TfmRWNakl", wkRWNakl},
        TKindCase{wkSmgs, "TfmSMGS", wkSmgs}, TKindCase{wkSmgsAdd, "TfmSMGSadd", wkSmgsAdd},
        TKindCase{wkUpZayv, "TfmUpZayv", wkUpZayv}, TKindCase{wkRaznar, "TfmRaznar", wkRaznar},
        TKindCase{wkAktZagr, "TfmAktZagr", wkAktZagr}, TKindCase{wkTovSopr, "TfmTovSopr", wkTovSopr},
        TKindCase{wkZayv, "TfmZayv", wkZayv}, TKindCase{wkPreGtd, "TfmpreGTD", wkPreGtd},
        TKindCase{wkAutoDecl, "TfrAutoDecl", wkAutoDecl}, TKindCase{wkTtn, "TfmTTN", wkTtn},
        TKindCase{wkScheta, "TfmScheta", wkScheta}, TKindCase{wkPriceList, "", 0},
        TKindCase{wkRaznarList, "TfmRaznarList", wkRaznarList}, TKindCase{wkTtn2, "TfmTTN2", wkTtn2},
        TKindCase{wkUFees, "TfmUFees", wkUFees}, TKindCase{wkDeposit, "TfmDeposit", wkDeposit},
        TKindCase{wkAlkSprSheet, "TfmAlkSprSheet", wkAlkSprSheet},
        TKindCase{wkAlkSprTable, "TfmAlkSprTable", wkAlkSprTable}, TKindCase{wkKdtMain, "TfmKdt", wkKdtMain},
        TKindCase{wkKdtAdditional, "TfmKdt_dob", wkKdtAdditional},
        TKindCase{wkKdtGoodsList, "TfmListKdtGoods", wkKdtGoodsList}, TKindCase{wkPril6, "TfmPril6", wkPril6},
        TKindCase{wkTir6, "TfmTir6", wkTir6}, TKindCase{wkTirEk, "TfmTir_ek", wkTirEk},
        TKindCase{wkTirIm, "TfmTir_im", wkTirIm}, TKindCase{wkTirTr, "TfmTir_tr", wkTirTr},
        TKindCase{wkTirPr, "TfmTir_pr", wkTirPr}, TKindCase{wkGtdOut, "TfmGTD_OUT", wkGtdOut},
        TKindCase{wkNewDecl, "TfmGTD", wkDeclMain}, TKindCase{wkNewDecl + 7, "TfmGTD", wkDeclMain},
        TKindCase{wkNewDeclLast, "TfmGTD", wkDeclMain}, TKindCase{wkXmlPartFirst + 12, "", 0},
        TKindCase{wkDefault, "TfmListGtd", wkDeclList}, TKindCase{-7, "TfmListGtd", wkDeclList},
        TKindCase{6, "TfmListGtd", wkDeclList}, TKindCase{71, "TfmListGtd", wkDeclList},
        TKindCase{99, "TfmListGtd", wkDeclList}, TKindCase{300, "TfmListGtd", wkDeclList}));

// A preparing routine that refuses: no window for its kinds.
class OpenDocumentWindowRefused : public MainWindowFixture,
                                  public ::testing::WithParamInterface<std::pair<int, const char *>>
{
};

TEST_P(OpenDocumentWindowRefused, NoWindowWhenThePreparationSaysNo)
{
    // An answer of 0 is the refusal.
    m_services->answers.insert(QString::fromLatin1(GetParam().second), 0);
    addGoods(2);
    EXPECT_EQ(m_main->OpenDocumentWindow(GetParam().first), nullptr);
    EXPECT_EQ(m_main->CurrentWindow(), nullptr);
    // A null window alone could come from an earlier check, so the routine must also appear among
    // the calls. They are joined into one string because an entry may carry arguments after the
    // name, as in "CreateKDT 0 0 1".
    EXPECT_TRUE(m_services->calls.join(u'|').contains(QString::fromLatin1(GetParam().second)));
}

// Several kinds share one routine: four of them pass through CreateDTS and two through CreateKDT.
// Each kind has its own pair, so a branch that ignores the refusal is found.
INSTANTIATE_TEST_SUITE_P(
    Routines, OpenDocumentWindowRefused,
    ::testing::Values(std::pair{wkDtsMain, "CreateDTS"}, std::pair{wkDtsGoods, "CreateDTS"},
                      std::pair{wkDtsGoodsList, "CreateDTS"}, std::pair{wkDtsOutside, "CreateDTS"},
                      std::pair{wkOpis, "EnsureOpis"}, std::pair{wkCardTs, "PrepareVehicleCard"},
                      std::pair{wkPasport, "CreateDealPassport"}, std::pair{wkSpecif, "CreateSpecification"},
                      std::pair{wkAtdAvto, "CreateInspectionAct"}, std::pair{wkRWNakl, "EnsureRWNakl"},
                      std::pair{wkSmgs, "EnsureSMGS"}, std::pair{wkUpZayv, "CreatePackingApplication"},
                      std::pair{wkAktZagr, "CreateLoadingAct"},
                      std::pair{wkTovSopr, "PrepareAccompanyingDocument"},
                      std::pair{wkZayv, "CreateClosingApplication"},
                      std::pair{wkPreGtd, "CreateConditionalReleaseApplication"},
                      std::pair{wkTtn, "EnsureTTN"}, std::pair{wkTtn2, "EnsureTTN2"},
                      std::pair{wkUFees, "PrepareUFees"}, std::pair{wkDeposit, "PrepareDeposit"},
                      std::pair{wkKdtMain, "CreateKDT"}, std::pair{wkKdtGoodsList, "CreateKDT"}));

using OpenDocumentWindow = MainWindowFixture;

TEST_F(OpenDocumentWindow, KindSeventyIsNoLongerSupported)
{
    // A retired kind gets a message and no window, unlike an unknown kind, which falls back to the
    // declaration list.
    EXPECT_EQ(m_main->OpenDocumentWindow(wkRetired), nullptr);
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Тип окна 70 больше не поддерживается!")});
}

TEST_F(OpenDocumentWindow, KindEightyOneWithOneGoodsItemRaises)
{
    // One item means that there are no additional sheets to show.
    addGoods(1);
    EXPECT_THROW_TEXT(m_main->OpenDocumentWindow(wkKdtAdditional), EZRNError,
                      QStringLiteral("В данной декларации только один товар (добавочные листы отсутствуют)"));
    EXPECT_FALSE(m_main->WindowOpening()) << "the busy flag is cleared before the error leaves";
    // The check comes before the preparation, so the error leaves no adjustment half created.
    EXPECT_FALSE(m_services->calls.join(u'|').contains(QStringLiteral("CreateKDT")));
    // After the error an ordinary request must still get its window.
    EXPECT_NE(m_main->OpenDocumentWindow(wkGoodsList), nullptr);
}

TEST_F(OpenDocumentWindow, AdditionalSheetsOfOneGoodsItemAskFirst)
{
    addGoods(1);
    // Answers are given before the call that asks, because the dialog runs inside
    // OpenDocumentWindow.
    m_dialogs.answer(idNo);
    EXPECT_EQ(m_main->OpenDocumentWindow(wkDeclAdditional), nullptr);
    m_dialogs.answer(idYes);
    EXPECT_NE(m_main->OpenDocumentWindow(wkDeclAdditional), nullptr);
    // One question per call: the refusal is not remembered, and the second request asks again.
    ASSERT_EQ(m_dialogs.shown().size(), 2);
    EXPECT_TRUE(m_dialogs.texts().first().startsWith(
        QStringLiteral("В данной декларации только один товар (добавочные листы отсутствуют). "
                       "Добавить второй товар")));
}

TEST_F(OpenDocumentWindow, EqualPriceDtsRefusesItsGoodsSheetsWithAWarning)
{
    m_dm->dts->Append();
    m_dm->dts->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10005000/010124/0100001"));
    // IsEQ = 1 is what makes the dispatcher refuse the goods sheets of this record.
    m_dm->dts->FieldByName(QStringLiteral("IsEQ"))->SetAsInteger(1);
    m_dm->dts->Post();
    EXPECT_EQ(m_main->OpenDocumentWindow(wkDtsGoods), nullptr);
    ASSERT_EQ(m_dialogs.texts().size(), 1);
    EXPECT_TRUE(
        m_dialogs.texts().first().contains(QStringLiteral("Редактирование товарной части невозможно!")));
    // The refusal has to come before the preparing routine. CreateDTS is logged without arguments,
    // so comparing whole entries is enough here.
    EXPECT_FALSE(m_services->calls.contains(QStringLiteral("CreateDTS")));
}

TEST_F(OpenDocumentWindow, NoWindowWhileDeclIsClosed)
{
    // With the declaration table closed both kinds give null without a message, even the list
    // itself, and the busy flag must not stay behind.
    m_dm->Decl->Close();
    EXPECT_EQ(m_main->OpenDocumentWindow(wkGoodsList), nullptr);
    EXPECT_EQ(m_main->OpenDocumentWindow(wkDeclList), nullptr);
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
    EXPECT_FALSE(m_main->WindowOpening());
}

TEST_F(OpenDocumentWindow, ReentryWhileAWindowIsPreparedGivesNothing)
{
    ComPtr<IZRNWindow> inner;
    // inner starts as null and is expected to stay null, so this flag is needed to prove that the
    // nested request was made at all.
    bool answered = false;
    // Registering the name again replaces the fixture's maker. The new one runs in the middle of
    // the outer request, while the dispatcher is still busy, which is the moment a nested request
    // has to be turned away.
    RegisterWindowClass(QStringLiteral("TfmOpis"), [&](int) {
        // a question or a progress window lets messages in while the window is made
        inner = m_main->OpenDocumentWindow(wkGoodsList);
        answered = true;
        auto *window = new TFakeDocWindow(QStringLiteral("TfmOpis"), 0);
        return ComPtr<IZRNWindow>(window->AsWindow());
    });
    // The nested request must not spoil the outer one, which still delivers its window.
    EXPECT_NE(m_main->OpenDocumentWindow(wkOpis), nullptr);
    EXPECT_TRUE(answered);
    EXPECT_EQ(inner, nullptr);
}

TEST_F(OpenDocumentWindow, RefusingConstructorIsSwallowedAndOtherErrorsPropagate)
{
    // ECannotCreateWindow is a constructor's way to decline: the caller gets null, and no dialog
    // appears.
    RegisterWindowClass(QStringLiteral("TfmListGoods"),
                        [](int) -> ComPtr<IZRNWindow> { throw ECannotCreateWindow(QStringLiteral("нет")); });
    EXPECT_EQ(m_main->OpenDocumentWindow(wkGoodsList), nullptr);
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
    // The same class now fails with a general error, which has to reach the caller instead of
    // being turned into null.
    RegisterWindowClass(QStringLiteral("TfmListGoods"),
                        [](int) -> ComPtr<IZRNWindow> { throw EZRNError(QStringLiteral("Таблица занята")); });
    EXPECT_THROW(m_main->OpenDocumentWindow(wkGoodsList), EZRNError);
    // The flag has to be cleared on the way out of an exception as well, or no window could be
    // opened afterwards.
    EXPECT_FALSE(m_main->WindowOpening());
    EXPECT_NE(m_main->OpenDocumentWindow(wkD47List), nullptr) << "the dispatcher is free again";
}

TEST_F(OpenDocumentWindow, ListShownAtStartAnswersKindsZeroAndMinusOne)
{
    m_main->NoWindow(); // the list, opened without a history entry
    TFakeDocWindow *list = shown();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_className, QStringLiteral("TfmListGtd"));
    // Taken after the list is made, so any window made by the two requests below changes the
    // count.
    const int made = int(m_made.size());
    // The pointer is cast to the interface first, so both sides of the comparison have the same
    // type as what the dispatcher returns.
    EXPECT_EQ(m_main->OpenDocumentWindow(wkDeclList).get(), static_cast<IZRNWindow *>(list));
    EXPECT_EQ(m_main->OpenDocumentWindow(wkDefault).get(), static_cast<IZRNWindow *>(list));
    EXPECT_EQ(m_made.size(), made) << "no new window";
}

TEST_F(OpenDocumentWindow, ShownKindAnswersItselfAndAnotherRequestedKindMakesANewWindow)
{
    const ComPtr<IZRNWindow> dts = m_main->OpenDocumentWindow(wkDts1);
    ASSERT_NE(dts, nullptr);
    EXPECT_EQ(m_main->OpenDocumentWindow(wkDts1), dts) << "the kind shown is the kind asked";
    // The comparison uses the kind as asked, before a routine resolves it. wkDtsMain leads to the
    // same wkDts1 sheet, yet a second window is made.
    const ComPtr<IZRNWindow> again = m_main->OpenDocumentWindow(wkDtsMain);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, dts) << "the kind recorded (148) is not the kind asked (3)";
}

TEST_F(OpenDocumentWindow, DtsMainSheetLeavesOneHistoryEntryAndTellsTheListWindowFirst)
{
    m_main->OpenDocumentWindow(wkDeclList);
    TFakeDocWindow *list = shown();
    ASSERT_NE(list, nullptr);
    // Counts the focus message by watching the list window's events from outside.
    struct TFocusChanges : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == TfmMain::MessageEvent(TfmMain::MessageFocusChanged))
                ++count;
            // False lets the event go on to the list, so counting does not change what the window
            // does.
            return false;
        }
    } changes;
    list->installEventFilter(&changes);
    // The sheet is opened twice with different answers, 149 and then 148, with the goods list in
    // between. This shows whether the second opening replaces the first entry or adds another.
    m_services->answers.insert(QStringLiteral("GetDTSMainWindowKind"), 149);
    m_main->OpenDocumentWindow(wkDtsMain);
    m_main->OpenDocumentWindow(wkGoodsList);
    m_services->answers.insert(QStringLiteral("GetDTSMainWindowKind"), 148);
    m_main->OpenDocumentWindow(wkDtsMain);
    list->removeEventFilter(&changes);
    // Three windows are opened while the filter is on, but the list gets a single message.
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("CreateDTS")));
    // The history is read through its enumeration interface, which hands out the opener and the
    // kind of each entry by index.
    ComPtr<IZRNHistoryEnum> pairs = ComPtr<IZRNHistoryManager>(m_main->History()).As<IZRNHistoryEnum>();
    QList<int> kinds;
    for (int i = 0; i < pairs->Count(); ++i) {
        int kind = 0;
        ComPtr<IUnknown> opener;
        pairs->GetItem(i, opener.put(), &kind);
        kinds.append(kind);
    }
    // Newest first. The entries were the list, 149 and the goods list; opening 148 drops 149 and
    // goes in front, which leaves 148, goods list, list.
    EXPECT_EQ(kinds, (QList<int>{wkDts1, wkGoodsList, wkDeclList})) << "the earlier 149 entry is gone";
}

TEST_F(OpenDocumentWindow, NewDeclarationKindsPassClientAndTypeAndRestoreTheGate)
{
    // The first number is 0 for the kinds with a client and 1 for the others. The second is 2 for
    // import, 1 for export and -1 when no direction is given; the third is 1 throughout. Kinds
    // written as an offset follow the same scheme: wkNewDecl + 7 gives "0 2 1".
    const QList<std::pair<int, const char *>> cases = {{wkNewDecl, "NewDeclaration 1 -1 1"},
                                                       {wkNewDeclImport, "NewDeclaration 1 2 1"},
                                                       {wkNewDeclExport, "NewDeclaration 1 1 1"},
                                                       {wkNewDecl + 3, "NewDeclaration 1 2 1"},
                                                       {wkNewDeclWithClient, "NewDeclaration 0 -1 1"},
                                                       {wkNewDeclImportWithClient, "NewDeclaration 0 2 1"},
                                                       {wkNewDeclExportWithClient, "NewDeclaration 0 1 1"},
                                                       {wkNewDecl + 7, "NewDeclaration 0 2 1"},
                                                       {wkNewDecl + 10, "NewDeclaration 1 1 1"},
                                                       {wkNewDecl + 12, "NewDeclaration 0 -1 1"}};
    // Refusing keeps the loop to the arguments alone, as no declaration is made and no window
    // follows.
    m_services->answers.insert(QStringLiteral("NewDeclaration"), 0);
    for (const auto &[kind, call] : cases) {
        // Without clearing, entry 0 would stay the call of the first kind.
        m_services->calls.clear();
        EXPECT_EQ(m_main->OpenDocumentWindow(kind), nullptr);
        // value(0) gives an empty string when nothing was called, so a missing call fails the
        // comparison instead of reading past the list.
        EXPECT_EQ(m_services->calls.value(0), QString::fromLatin1(call)) << kind;
        // The gate must be open again after a refusal too, not just after a declaration has been
        // made.
        EXPECT_TRUE(m_main->NewDeclarationGate()) << kind;
    }
    // An accepted declaration is followed by a request to the list to locate it.
    m_services->answers.insert(QStringLiteral("NewDeclaration"), 1);
    m_main->OpenDocumentWindow(wkNewDecl);
    EXPECT_TRUE(m_main->NewDeclarationGate());
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("ListLocateDecl")));
}

TEST_F(OpenDocumentWindow, XmlPartsPassTheAdjustmentOnlyForTheirFourKinds)
{
    m_dm->kdt->Append();
    m_dm->kdt->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10005000/010124/0100001"));
    // This number is the one expected as the adjustment below, so it differs from the goods number
    // 1 and the two cannot be mistaken for each other.
    m_dm->kdt->FieldByName(QStringLiteral("NPP"))->SetAsInteger(3);
    m_dm->kdt->Post();
    m_dm->kdt_dob->Append();
    m_dm->kdt_dob->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10005000/010124/0100001"));
    m_dm->kdt_dob->FieldByName(QStringLiteral("NPP"))->SetAsInteger(3);
    m_dm->kdt_dob->Post();
    addGoods(1);
    // The first four parts take the adjustment; 12 and 0 are there to show that other parts do
    // not, although the same adjustment record is current.
    for (const int part : {11, 16, 17, 19, 12, 0}) {
        // XML parts go to the services and never become a window here, so null is the normal
        // result.
        EXPECT_EQ(m_main->OpenDocumentWindow(wkXmlPartFirst + part), nullptr);
        EXPECT_EQ(m_services->xmlPart, part);
        EXPECT_EQ(m_services->xmlGoods, 1);
        const bool withAdjustment = part == 11 || part == 16 || part == 17 || part == 19;
        // nullopt means that no adjustment was passed at all, which is different from passing
        // number 0.
        EXPECT_EQ(m_services->xmlAdjustment, withAdjustment ? std::optional<int>(3) : std::nullopt) << part;
    }
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("ListLocateDecl")));
}

TEST_F(OpenDocumentWindow, UnknownKindHidesTheCloseButtonOfItsList)
{
    // Kind 71 opens the declaration list and takes its close button away. The next ordinary kind
    // has to bring the button back, or it would stay hidden for later windows.
    m_main->OpenDocumentWindow(71);
    EXPECT_FALSE(m_main->WindowButton()->Visible());
    m_main->OpenDocumentWindow(wkGoodsList);
    EXPECT_TRUE(m_main->WindowButton()->Visible());
}

// Regression: an unknown kind (a script's show_window_type(999)) opened the list without a word.
TEST_F(OpenDocumentWindow, UnknownKindSaysSoAndOpensTheList)
{
    // The number in the message is the kind as it was asked, and the list still opens after it.
    m_main->OpenDocumentWindow(999);
    EXPECT_EQ(m_dialogs.texts(),
              QStringList{QStringLiteral("Неизвестный вид окна: 999. Открыт список деклараций.")});
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->m_className, QStringLiteral("TfmListGtd"));
    m_main->OpenDocumentWindow(71);
    // The count is still 1 because the message of 999 is the last one; 71 adds none.
    EXPECT_EQ(m_dialogs.texts().size(), 1) << "71 is the list without its close button";
}

TEST_F(OpenDocumentWindow, AdjustmentKindsGoToTheLastAdjustmentOnceAsked)
{
    addGoods(2);
    // A request for one opening: it has to be handed to CreateKDT before it is cleared, and a
    // later opening must not find it still set.
    m_main->SetKdtGoToLast(true);
    ASSERT_NE(m_main->OpenDocumentWindow(wkKdtGoodsList), nullptr);
    EXPECT_FALSE(m_main->KdtGoToLast()) << "cleared once the window is made";
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("CreateKDT 0 0 1")));
}

TEST_F(OpenDocumentWindow, DeclMarkReloadsBeforeTheListOpens)
{
    // Marked in lower case here and asked in upper case below, so the names of marked tables must
    // be matched without regard to case.
    m_main->MarkTable(QStringLiteral("decl"));
    m_main->OpenDocumentWindow(wkGoodsList);
    // Opening another window leaves the mark waiting. The reload happens when the declaration list
    // itself is asked for, and the mark is then removed.
    EXPECT_FALSE(m_services->calls.contains(QStringLiteral("ListReload")));
    m_main->OpenDocumentWindow(wkDeclList);
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("ListReload")));
    EXPECT_FALSE(m_main->IsTableMarked(QStringLiteral("DECL")));
}

// Without the parts that make them, kinds say so and give no window.
TEST_F(OpenDocumentWindow, KindsWhoseWindowsAreNotBuiltSaySo)
{
    // The three requests below lack different things: the list has neither services nor class, the
    // TTN lacks its preparing service, and GTD_OUT lacks its window class. Each has a message of
    // its own.
    SetMainServices(nullptr);
    UnregisterWindowClass(QStringLiteral("TfmListGtd"));
    EXPECT_EQ(m_main->OpenDocumentWindow(wkDefault), nullptr);
    EXPECT_EQ(m_main->OpenDocumentWindow(wkTtn), nullptr);
    UnregisterWindowClass(QStringLiteral("TfmGTD_OUT"));
    EXPECT_EQ(m_main->OpenDocumentWindow(wkGtdOut), nullptr);
    EXPECT_EQ(
        m_dialogs.texts(),
        (QStringList{QStringLiteral("Это окно пока не входит в программу."),
                     QStringLiteral("Создание товарно-транспортной накладной пока не входит в программу."),
                     QStringLiteral("Окно \"Журнал учета вывоза по ГТД (GTD_OUT.DBF)\" пока не "
                                    "входит в программу.")}));
    EXPECT_EQ(m_main->CurrentWindow(), nullptr);
}

// Regression: a CMR asked "Сделать новую?" and the form, wrote its record and
// only then said "(TfmCMR)" was not built.
TEST_F(OpenDocumentWindow, ADocumentWhoseWindowIsNotBuiltAsksNothingAndWritesNothing)
{
    // The services stay installed and willing, so the missing classes are the sole reason to stop.
    for (const char *name : {"TfmCMRList", "TfmCMR", "TfmCMR2", "TfmSpecif"})
        UnregisterWindowClass(QString::fromLatin1(name));
    // The casts give the braced list one element type whatever the constants are declared as.
    for (const int kind : {int(wkCmr), int(wkCmrNote2), int(wkSpecif)})
        EXPECT_EQ(m_main->OpenDocumentWindow(kind), nullptr);
    // Both CMR kinds are reported under the title of the CMR list, also when the second note was
    // asked for.
    EXPECT_EQ(m_dialogs.texts(),
              (QStringList{QStringLiteral("Окно \"Список CMR по декларации\" пока не входит в программу."),
                           QStringLiteral("Окно \"Список CMR по декларации\" пока не входит в программу."),
                           QStringLiteral("Окно \"Спецификация\" пока не входит в программу.")}));
    // The class has to be checked before the routine runs, since the routine may ask questions and
    // write a record.
    const QString calls = m_services->calls.join(u'|');
    EXPECT_FALSE(calls.contains(QStringLiteral("CreateCMR"))) << calls.toStdString();
    EXPECT_FALSE(calls.contains(QStringLiteral("CreateSpecification"))) << calls.toStdString();
}

// ---- the active window's services ----

TEST_F(OpenDocumentWindow, ActiveWindowServiceAnswersByTheWindowsResult)
{
    EXPECT_FALSE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint)) << "no window";
    m_main->OpenDocumentWindow(wkGoodsList);
    TFakeDocWindow *window = shown();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint)) << "not offered";
    // From here on the fake answers for this interface; before, the dispatcher had nothing to
    // call.
    window->offer(IID_IZRNDocumentPrint);
    TTBItem item;
    EXPECT_TRUE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint, &item));
    // The menu item that started the command must reach the window as its sender.
    EXPECT_EQ(window->m_senders.value(0), &item);
    // S_FALSE is a success code in COM, yet here it counts as not done, so a plain test for
    // success would not be enough.
    window->m_answer = S_FALSE;
    EXPECT_FALSE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint));
    // An exception from the window stops at this call: its text goes to a dialog and the caller
    // sees false.
    window->m_throw = QStringLiteral("Принтер не готов");
    EXPECT_FALSE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint));
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Принтер не готов")});
}

TEST_F(OpenDocumentWindow, InvokeHandsTheWindowItselfAndRaisesForAFailure)
{
    m_main->OpenDocumentWindow(wkGoodsList);
    TFakeDocWindow *window = shown();
    ASSERT_NE(window, nullptr);
    m_main->InvokeActiveWindow(IID_IZRNDocumentLock);
    EXPECT_TRUE(window->m_calls.isEmpty()) << "not offered: nothing happens";
    window->offer(IID_IZRNDocumentLock);
    m_main->InvokeActiveWindow(IID_IZRNDocumentLock);
    // No sender was given, so the window receives itself in that place.
    EXPECT_EQ(window->m_senders.value(0), static_cast<QObject *>(window));
    // Here a failure code becomes an exception, whereas CallActiveWindowService reports its result
    // as true or false.
    window->m_answer = E_FAIL;
    EXPECT_THROW(m_main->InvokeActiveWindow(IID_IZRNDocumentLock), EOleError);
}

} // namespace

namespace {

TEST_F(OpenDocumentWindow, SettingsKindRunsTheDialogWithTablesClosedAndShowsTheWindowOfBefore)
{
    m_main->OpenDocumentWindow(wkGoodsList);
    // The main window has to be shown, because isVisible is false for a child of a hidden window.
    m_main->show();
    int runs = 0;
    bool pictured = false;
    const TSettingsDialogRunner old = SetSettingsDialogRunner([&](const QString &, int, IZRNConfigPages *) {
        ++runs;
        // the goods list stays in view as a picture while the dialog is open
        const auto *picture = m_main->findChild<QWidget *>(QStringLiteral("TablesClosedPicture"));
        // A direct child's geometry is in its parent's coordinates, so equality with rect() means
        // that the picture covers the whole main window.
        pictured = picture && picture->isVisible() && picture->geometry() == m_main->rect();
    });
    // The settings are not a document window: the call gives null even though the earlier window
    // is back afterwards.
    EXPECT_EQ(m_main->OpenDocumentWindow(wkSettings), nullptr);
    SetSettingsDialogRunner(old);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(pictured);
    // The picture must be gone by the time the call returns, or it would cover the live window.
    EXPECT_EQ(m_main->findChild<QWidget *>(QStringLiteral("TablesClosedPicture")), nullptr);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->m_className, QStringLiteral("TfmListGoods"));
}

} // namespace
