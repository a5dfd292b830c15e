// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/typeconditions.h"
#include "declaration/tests/main_support.h"
#include "framework/menus/tbitem.h"
#include "framework/windows/windowhandles.h"
#include "services/config/zrn_configmanager.h"

#include <QtCore/QScopeGuard>

#include <functional>

namespace {

// One kind asked of the dispatcher: the window class it makes and the kind it
// records, with the answers the preparing routines give.
struct TKindCase
{
    int kind;
    const char *className; // empty: no window
    int recorded;
    QList<QPair<const char *, int>> answers = {};
    int parameter = 0;
};

void PrintTo(const TKindCase &c, std::ostream *os)
{
    *os << "kind " << c.kind;
    for (const auto &a : c.answers)
        *os << " " << a.first << "=" << a.second;
}

class OpenDocumentWindowKinds : public MainWindowFixture, public ::testing::WithParamInterface<TKindCase>
{
};

TEST_P(OpenDocumentWindowKinds, MakesThePartsClassAndRecordsItsKind)
{
    const TKindCase &c = GetParam();
    if ((c.kind == 1 || (c.kind >= 100 && c.kind <= 115)) && GetDeclType() <= 0)
        GTEST_SKIP() << "the declaration type is not read in this build";
    addGoods(2);
    for (const auto &a : c.answers)
        m_services->answers.insert(QString::fromLatin1(a.first), a.second);
    const ComPtr<IZRNWindow> window = m_main->OpenDocumentWindow(c.kind);
    if (!*c.className) {
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(m_main->CurrentWindow(), nullptr);
        return;
    }
    ASSERT_NE(window, nullptr);
    auto *fake = dynamic_cast<TFakeDocWindow *>(window.get());
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->m_className, QString::fromLatin1(c.className));
    EXPECT_EQ(fake->m_kind, c.recorded);
    EXPECT_EQ(fake->m_parameter, c.parameter);
    EXPECT_EQ(m_main->CurrentWindow(), window.get()) << "shown in the dock";
    if (c.kind != -1) {
        EXPECT_EQ(m_main->History()->GetCurrentData(), c.recorded);
    }
    EXPECT_FALSE(m_main->WindowOpening());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenDocumentWindowKinds,
    ::testing::Values(
        TKindCase{0, "TfmListGtd", 0}, TKindCase{1, "TfmGTD", 1}, TKindCase{2, "TfmGtd_Dob", 2},
        TKindCase{3, "TfmDts1", 148}, TKindCase{3, "TfmDts2", 149, {{"GetDTSMainWindowKind", 149}}},
        TKindCase{3, "", 0, {{"GetDTSMainWindowKind", 3}}}, TKindCase{148, "TfmDts1", 148},
        TKindCase{149, "TfmDts2", 149, {{"GetDTSMainWindowKind", 149}}}, TKindCase{4, "TfmDts1_dob", 140},
        TKindCase{4, "TfmDts3_dob", 141, {{"GetDTSWindowKind", 141}}},
        TKindCase{4, "TfmDts2_dob2", 142, {{"GetDTSWindowKind", 142}}},
        TKindCase{4, "TfmDts2_dob4", 143, {{"GetDTSWindowKind", 143}}},
        TKindCase{4, "TfmDts2_dob5", 144, {{"GetDTSWindowKind", 144}}},
        TKindCase{145, "TfmDts2_dob6", 145, {{"GetDTSWindowKind", 145}}},
        TKindCase{140, "TfmDts4_dob2", 146, {{"GetDTSWindowKind", 146}}},
        TKindCase{4, "TfmDts4_dob5", 147, {{"GetDTSWindowKind", 147}}}, TKindCase{5, "TfmListDts", 5},
        TKindCase{10, "TfmListGoods", 10}, TKindCase{11, "TfmListD47", 11}, TKindCase{15, "TfmOSAGO", 15},
        TKindCase{16, "TfmLstOsago", 16}, TKindCase{20, "TfmMagaz", 20}, TKindCase{23, "TfmMagaz", 23, {}, 3},
        TKindCase{30, "TfmMagaz", 30, {}, 10}, TKindCase{31, "TfmOutside", 31},
        TKindCase{32, "TfmDTSOutside", 32}, TKindCase{33, "TfmOutsideKdt", 33}, TKindCase{40, "TfmOpis", 40},
        TKindCase{41, "TfmCardTs", 41}, TKindCase{42, "TfmPasport", 42}, TKindCase{43, "TfmInvoice", 43},
        TKindCase{44, "TfmInvoice", 44}, TKindCase{43, "", 0, {{"CreateInvoiceWindow", 0}}},
        TKindCase{64, "TfmInvoiceList", 64}, TKindCase{68, "TfmInvoiceList", 64},
        TKindCase{68, "TfmInvoice", 44, {{"CreateInvoiceWindow", 2}}}, TKindCase{45, "TfmSpecif", 45},
        TKindCase{46, "TfmAtd_avto", 46}, TKindCase{47, "TfmCMR", 66},
        TKindCase{47, "TfmCMRList", 65, {{"CreateCMR", 1 + 2}}},
        TKindCase{47, "TfmCMR2", 66, {{"CreateCMR", 1 + 8}}}, TKindCase{47, "", 0, {{"CreateCMR", 1}}},
        TKindCase{65, "TfmCMRList", 65, {{"CreateCMR", 1 + 8}}},
        TKindCase{66, "TfmCMR", 66, {{"CreateCMR", 1 + 8}}},
        TKindCase{67, "TfmCMR2", 66, {{"CreateCMR", 1 + 8}}}, TKindCase{67, "TfmCMR", 66},
        TKindCase{50, "TfmRWNakl", 50}, TKindCase{51, "TfmSMGS", 51}, TKindCase{52, "TfmSMGSadd", 52},
        TKindCase{53, "TfmUpZayv", 53}, TKindCase{54, "TfmRaznar", 54}, TKindCase{55, "TfmAktZagr", 55},
        TKindCase{56, "TfmTovSopr", 56}, TKindCase{57, "TfmZayv", 57}, TKindCase{58, "TfmpreGTD", 58},
        TKindCase{59, "TfrAutoDecl", 59}, TKindCase{61, "TfmTTN", 61}, TKindCase{62, "TfmScheta", 62},
        TKindCase{63, "", 0}, TKindCase{69, "TfmRaznarList", 69}, TKindCase{73, "TfmTTN2", 73},
        TKindCase{74, "TfmUFees", 74}, TKindCase{75, "TfmDeposit", 75}, TKindCase{78, "TfmAlkSprSheet", 78},
        TKindCase{79, "TfmAlkSprTable", 79}, TKindCase{80, "TfmKdt", 80}, TKindCase{81, "TfmKdt_dob", 81},
        TKindCase{82, "TfmListKdtGoods", 82}, TKindCase{120, "TfmPril6", 120}, TKindCase{121, "TfmTir6", 121},
        TKindCase{122, "TfmTir_ek", 122}, TKindCase{123, "TfmTir_im", 123}, TKindCase{124, "TfmTir_tr", 124},
        TKindCase{125, "TfmTir_pr", 125}, TKindCase{126, "TfmGTD_OUT", 126}, TKindCase{100, "TfmGTD", 1},
        TKindCase{107, "TfmGTD", 1}, TKindCase{115, "TfmGTD", 1}, TKindCase{212, "", 0},
        TKindCase{-1, "TfmListGtd", 0}, TKindCase{-7, "TfmListGtd", 0}, TKindCase{6, "TfmListGtd", 0},
        TKindCase{71, "TfmListGtd", 0}, TKindCase{99, "TfmListGtd", 0}, TKindCase{300, "TfmListGtd", 0}));

// A preparing routine that refuses: no window for its kinds.
class OpenDocumentWindowRefused : public MainWindowFixture,
                                  public ::testing::WithParamInterface<std::pair<int, const char *>>
{
};

TEST_P(OpenDocumentWindowRefused, NoWindowWhenThePreparationSaysNo)
{
    m_services->answers.insert(QString::fromLatin1(GetParam().second), 0);
    addGoods(2);
    EXPECT_EQ(m_main->OpenDocumentWindow(GetParam().first), nullptr);
    EXPECT_EQ(m_main->CurrentWindow(), nullptr);
    EXPECT_TRUE(m_services->calls.join(u'|').contains(QString::fromLatin1(GetParam().second)));
}

INSTANTIATE_TEST_SUITE_P(
    Routines, OpenDocumentWindowRefused,
    ::testing::Values(std::pair{3, "CreateDTS"}, std::pair{4, "CreateDTS"}, std::pair{5, "CreateDTS"},
                      std::pair{32, "CreateDTS"}, std::pair{40, "EnsureOpis"},
                      std::pair{41, "PrepareVehicleCard"}, std::pair{42, "CreateDealPassport"},
                      std::pair{45, "CreateSpecification"}, std::pair{46, "CreateInspectionAct"},
                      std::pair{50, "EnsureRWNakl"}, std::pair{51, "EnsureSMGS"},
                      std::pair{53, "CreatePackingApplication"}, std::pair{55, "CreateLoadingAct"},
                      std::pair{56, "PrepareAccompanyingDocument"}, std::pair{57, "CreateClosingApplication"},
                      std::pair{58, "CreateConditionalReleaseApplication"}, std::pair{61, "EnsureTTN"},
                      std::pair{73, "EnsureTTN2"}, std::pair{74, "PrepareUFees"},
                      std::pair{75, "PrepareDeposit"}, std::pair{80, "CreateKDT"},
                      std::pair{82, "CreateKDT"}));

using OpenDocumentWindow = MainWindowFixture;

TEST_F(OpenDocumentWindow, KindSeventyIsNoLongerSupported)
{
    EXPECT_EQ(m_main->OpenDocumentWindow(70), nullptr);
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Тип окна 70 больше не поддерживается!")});
}

TEST_F(OpenDocumentWindow, KindEightyOneWithOneGoodsItemRaises)
{
    addGoods(1);
    try {
        m_main->OpenDocumentWindow(81);
        FAIL() << "no error";
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("В данной декларации только один товар (добавочные листы отсутствуют)"));
    }
    EXPECT_FALSE(m_main->WindowOpening()) << "the busy flag is cleared before the error leaves";
    EXPECT_FALSE(m_services->calls.join(u'|').contains(QStringLiteral("CreateKDT")));
    EXPECT_NE(m_main->OpenDocumentWindow(10), nullptr);
}

TEST_F(OpenDocumentWindow, AdditionalSheetsOfOneGoodsItemAskFirst)
{
    addGoods(1);
    m_dialogs.answer(idNo);
    EXPECT_EQ(m_main->OpenDocumentWindow(2), nullptr);
    m_dialogs.answer(idYes);
    EXPECT_NE(m_main->OpenDocumentWindow(2), nullptr);
    ASSERT_EQ(m_dialogs.shown().size(), 2);
    EXPECT_TRUE(m_dialogs.texts().first().startsWith(
        QStringLiteral("В данной декларации только один товар (добавочные листы отсутствуют). "
                       "Добавить второй товар")));
}

TEST_F(OpenDocumentWindow, EqualPriceDtsRefusesItsGoodsSheetsWithAWarning)
{
    m_dm->dts->Append();
    m_dm->dts->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10005000/010124/0100001"));
    m_dm->dts->FieldByName(QStringLiteral("IsEQ"))->SetAsInteger(1);
    m_dm->dts->Post();
    EXPECT_EQ(m_main->OpenDocumentWindow(4), nullptr);
    ASSERT_EQ(m_dialogs.texts().size(), 1);
    EXPECT_TRUE(
        m_dialogs.texts().first().contains(QStringLiteral("Редактирование товарной части невозможно!")));
    EXPECT_FALSE(m_services->calls.contains(QStringLiteral("CreateDTS")));
}

TEST_F(OpenDocumentWindow, NoWindowWhileDeclIsClosed)
{
    m_dm->Decl->Close();
    EXPECT_EQ(m_main->OpenDocumentWindow(10), nullptr);
    EXPECT_EQ(m_main->OpenDocumentWindow(0), nullptr);
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
    EXPECT_FALSE(m_main->WindowOpening());
}

TEST_F(OpenDocumentWindow, ReentryWhileAWindowIsPreparedGivesNothing)
{
    ComPtr<IZRNWindow> inner;
    bool answered = false;
    RegisterWindowClass(QStringLiteral("TfmOpis"), [&](int) {
        // a question or a progress window lets messages in while the window is made
        inner = m_main->OpenDocumentWindow(10);
        answered = true;
        auto *window = new TFakeDocWindow(QStringLiteral("TfmOpis"), 0);
        return ComPtr<IZRNWindow>(window->AsWindow());
    });
    EXPECT_NE(m_main->OpenDocumentWindow(40), nullptr);
    EXPECT_TRUE(answered);
    EXPECT_EQ(inner, nullptr);
}

TEST_F(OpenDocumentWindow, RefusingConstructorIsSwallowedAndOtherErrorsPropagate)
{
    RegisterWindowClass(QStringLiteral("TfmListGoods"),
                        [](int) -> ComPtr<IZRNWindow> { throw ECannotCreateWindow(QStringLiteral("нет")); });
    EXPECT_EQ(m_main->OpenDocumentWindow(10), nullptr);
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
    RegisterWindowClass(QStringLiteral("TfmListGoods"),
                        [](int) -> ComPtr<IZRNWindow> { throw EZRNError(QStringLiteral("Таблица занята")); });
    EXPECT_THROW(m_main->OpenDocumentWindow(10), EZRNError);
    EXPECT_FALSE(m_main->WindowOpening());
    EXPECT_NE(m_main->OpenDocumentWindow(11), nullptr) << "the dispatcher is free again";
}

TEST_F(OpenDocumentWindow, ListShownAtStartAnswersKindsZeroAndMinusOne)
{
    m_main->NoWindow(); // the list, opened without a history entry
    TFakeDocWindow *list = shown();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_className, QStringLiteral("TfmListGtd"));
    const int made = int(m_made.size());
    EXPECT_EQ(m_main->OpenDocumentWindow(0).get(), static_cast<IZRNWindow *>(list));
    EXPECT_EQ(m_main->OpenDocumentWindow(-1).get(), static_cast<IZRNWindow *>(list));
    EXPECT_EQ(m_made.size(), made) << "no new window";
}

TEST_F(OpenDocumentWindow, ShownKindAnswersItselfAndAnotherRequestedKindMakesANewWindow)
{
    const ComPtr<IZRNWindow> dts = m_main->OpenDocumentWindow(148);
    ASSERT_NE(dts, nullptr);
    EXPECT_EQ(m_main->OpenDocumentWindow(148), dts) << "the kind shown is the kind asked";
    const ComPtr<IZRNWindow> again = m_main->OpenDocumentWindow(3);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, dts) << "the kind recorded (148) is not the kind asked (3)";
}

TEST_F(OpenDocumentWindow, DtsMainSheetLeavesOneHistoryEntryAndTellsTheListWindowFirst)
{
    m_main->OpenDocumentWindow(0);
    TFakeDocWindow *list = shown();
    ASSERT_NE(list, nullptr);
    struct TFocusChanges : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == TfmMain::MessageEvent(TfmMain::MessageFocusChanged))
                ++count;
            return false;
        }
    } changes;
    list->installEventFilter(&changes);
    m_services->answers.insert(QStringLiteral("GetDTSMainWindowKind"), 149);
    m_main->OpenDocumentWindow(3);
    m_main->OpenDocumentWindow(10);
    m_services->answers.insert(QStringLiteral("GetDTSMainWindowKind"), 148);
    m_main->OpenDocumentWindow(3);
    list->removeEventFilter(&changes);
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("CreateDTS")));
    ComPtr<IZRNHistoryEnum> pairs = ComPtr<IZRNHistoryManager>(m_main->History()).As<IZRNHistoryEnum>();
    QList<int> kinds;
    for (int i = 0; i < pairs->Count(); ++i) {
        int kind = 0;
        ComPtr<IUnknown> opener;
        pairs->GetItem(i, opener.put(), &kind);
        kinds.append(kind);
    }
    EXPECT_EQ(kinds, (QList<int>{148, 10, 0})) << "the earlier 149 entry is gone";
}

TEST_F(OpenDocumentWindow, NewDeclarationKindsPassClientAndTypeAndRestoreTheGate)
{
    const QList<std::pair<int, const char *>> cases = {
        {100, "NewDeclaration 1 -1 1"}, {101, "NewDeclaration 1 2 1"},  {102, "NewDeclaration 1 1 1"},
        {103, "NewDeclaration 1 2 1"},  {104, "NewDeclaration 0 -1 1"}, {105, "NewDeclaration 0 2 1"},
        {106, "NewDeclaration 0 1 1"},  {107, "NewDeclaration 0 2 1"},  {110, "NewDeclaration 1 1 1"},
        {112, "NewDeclaration 0 -1 1"}};
    m_services->answers.insert(QStringLiteral("NewDeclaration"), 0);
    for (const auto &[kind, call] : cases) {
        m_services->calls.clear();
        EXPECT_EQ(m_main->OpenDocumentWindow(kind), nullptr);
        EXPECT_EQ(m_services->calls.value(0), QString::fromLatin1(call)) << kind;
        EXPECT_TRUE(m_main->NewDeclarationGate()) << kind;
    }
    m_services->answers.insert(QStringLiteral("NewDeclaration"), 1);
    m_main->OpenDocumentWindow(100);
    EXPECT_TRUE(m_main->NewDeclarationGate());
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("ListLocateDecl")));
}

TEST_F(OpenDocumentWindow, XmlPartsPassTheAdjustmentOnlyForTheirFourKinds)
{
    m_dm->kdt->Append();
    m_dm->kdt->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10005000/010124/0100001"));
    m_dm->kdt->FieldByName(QStringLiteral("NPP"))->SetAsInteger(3);
    m_dm->kdt->Post();
    m_dm->kdt_dob->Append();
    m_dm->kdt_dob->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10005000/010124/0100001"));
    m_dm->kdt_dob->FieldByName(QStringLiteral("NPP"))->SetAsInteger(3);
    m_dm->kdt_dob->Post();
    addGoods(1);
    for (const int kind : {211, 216, 217, 219, 212, 200}) {
        EXPECT_EQ(m_main->OpenDocumentWindow(kind), nullptr);
        EXPECT_EQ(m_services->xmlPart, kind - 200);
        EXPECT_EQ(m_services->xmlGoods, 1);
        const bool withAdjustment = kind == 211 || kind == 216 || kind == 217 || kind == 219;
        EXPECT_EQ(m_services->xmlAdjustment, withAdjustment ? std::optional<int>(3) : std::nullopt) << kind;
    }
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("ListLocateDecl")));
}

TEST_F(OpenDocumentWindow, UnknownKindHidesTheCloseButtonOfItsList)
{
    m_main->OpenDocumentWindow(71);
    EXPECT_FALSE(m_main->WindowButton()->Visible());
    m_main->OpenDocumentWindow(10);
    EXPECT_TRUE(m_main->WindowButton()->Visible());
}

// Regression: an unknown kind (a script's show_window_type(999)) opened the list without a word.
TEST_F(OpenDocumentWindow, UnknownKindSaysSoAndOpensTheList)
{
    m_main->OpenDocumentWindow(999);
    EXPECT_EQ(m_dialogs.texts(),
              QStringList{QStringLiteral("Неизвестный вид окна: 999. Открыт список деклараций.")});
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->m_className, QStringLiteral("TfmListGtd"));
    m_main->OpenDocumentWindow(71);
    EXPECT_EQ(m_dialogs.texts().size(), 1) << "71 is the list without its close button";
}

TEST_F(OpenDocumentWindow, AdjustmentKindsGoToTheLastAdjustmentOnceAsked)
{
    addGoods(2);
    m_main->SetKdtGoToLast(true);
    ASSERT_NE(m_main->OpenDocumentWindow(82), nullptr);
    EXPECT_FALSE(m_main->KdtGoToLast()) << "cleared once the window is made";
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("CreateKDT 0 0 1")));
}

TEST_F(OpenDocumentWindow, DeclMarkReloadsBeforeTheListOpens)
{
    m_main->MarkTable(QStringLiteral("decl"));
    m_main->OpenDocumentWindow(10);
    EXPECT_FALSE(m_services->calls.contains(QStringLiteral("ListReload")));
    m_main->OpenDocumentWindow(0);
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("ListReload")));
    EXPECT_FALSE(m_main->IsTableMarked(QStringLiteral("DECL")));
}

// Without the parts that make them, kinds say so and give no window.
TEST_F(OpenDocumentWindow, KindsWhoseWindowsAreNotBuiltSaySo)
{
    SetMainServices(nullptr);
    UnregisterWindowClass(QStringLiteral("TfmListGtd"));
    EXPECT_EQ(m_main->OpenDocumentWindow(-1), nullptr);
    EXPECT_EQ(m_main->OpenDocumentWindow(3), nullptr);
    UnregisterWindowClass(QStringLiteral("TfmGTD_OUT"));
    EXPECT_EQ(m_main->OpenDocumentWindow(126), nullptr);
    EXPECT_EQ(
        m_dialogs.texts(),
        (QStringList{QStringLiteral("Окно TfmListGtd пока не входит в программу."),
                     QStringLiteral("Создание ДТС пока не входит в программу."),
                     QStringLiteral("Окно \"Журнал учета вывоза по ГТД (GTD_OUT.DBF)\" (TfmGTD_OUT) пока не "
                                    "входит в программу.")}));
    EXPECT_EQ(m_main->CurrentWindow(), nullptr);
}

// ---- the active window's services ----

TEST_F(OpenDocumentWindow, ActiveWindowServiceAnswersByTheWindowsResult)
{
    EXPECT_FALSE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint)) << "no window";
    m_main->OpenDocumentWindow(10);
    TFakeDocWindow *window = shown();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint)) << "not offered";
    window->offer(IID_IZRNDocumentPrint);
    TTBItem item;
    EXPECT_TRUE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint, &item));
    EXPECT_EQ(window->m_senders.value(0), &item);
    window->m_answer = S_FALSE;
    EXPECT_FALSE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint));
    window->m_throw = QStringLiteral("Принтер не готов");
    EXPECT_FALSE(m_main->CallActiveWindowService(IID_IZRNDocumentPrint));
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Принтер не готов")});
}

TEST_F(OpenDocumentWindow, InvokeHandsTheWindowItselfAndRaisesForAFailure)
{
    m_main->OpenDocumentWindow(10);
    TFakeDocWindow *window = shown();
    ASSERT_NE(window, nullptr);
    m_main->InvokeActiveWindow(IID_IZRNDocumentLock);
    EXPECT_TRUE(window->m_calls.isEmpty()) << "not offered: nothing happens";
    window->offer(IID_IZRNDocumentLock);
    m_main->InvokeActiveWindow(IID_IZRNDocumentLock);
    EXPECT_EQ(window->m_senders.value(0), static_cast<QObject *>(window));
    window->m_answer = E_FAIL;
    EXPECT_THROW(m_main->InvokeActiveWindow(IID_IZRNDocumentLock), EOleError);
}

} // namespace

namespace {

TEST_F(OpenDocumentWindow, SettingsKindRunsTheDialogWithTablesClosedAndShowsTheWindowOfBefore)
{
    m_main->OpenDocumentWindow(10);
    int runs = 0;
    const TSettingsDialogRunner old =
        SetSettingsDialogRunner([&](const QString &, int, IZRNConfigPages *) { ++runs; });
    EXPECT_EQ(m_main->OpenDocumentWindow(72), nullptr);
    SetSettingsDialogRunner(old);
    EXPECT_EQ(runs, 1);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->m_className, QStringLiteral("TfmListGoods"));
}

} // namespace
