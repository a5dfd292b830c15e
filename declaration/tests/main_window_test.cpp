// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/typeconditions.h"
#include "declaration/tests/main_support.h"
#include "declaration/model/listservices.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/menus/dm_kfimages.h"
#include "framework/core/imagelist.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/tbview.h"
#include "platform/registry/registry.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"
#include "services/app/cmdline.h"
#include "tests/support/screenshot.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtGui/QKeySequence>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

namespace {

// One expected menu or toolbar item. Rows are built by position, so a hidden item without a
// shortcut must still spell out an empty keys string before false, as the "N313" row does.
struct TItemCase
{
    const char *name;
    // Read as UTF-8, while name and keys go through fromLatin1, so Cyrillic text belongs only in
    // this field.
    const char *caption;
    // Parsed by QKeySequence, so it is written like "Ctrl+Shift+M". A row that leaves it out still
    // gets its shortcut compared: the item is then expected to have none.
    const char *keys = "";
    bool visible = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TItemCase. With it, a failing row is reported by its item name instead of a dump of the struct's
// bytes.
void PrintTo(const TItemCase &c, std::ostream *os)
{
    *os << c.name;
}

// GoogleTest constructs a new fixture object for each row, so one row cannot pass on changed item
// state to the next through the fixture's members.
class MainWindowItems : public MainWindowFixture, public ::testing::WithParamInterface<TItemCase>
{
};

// Looks the item up by object name and compares it with its row. No click happens here; what the
// commands do is left to the MainWindowCommands tests.
TEST_P(MainWindowItems, CarryTheirCaptionShortCutAndVisibility)
{
    const TItemCase &c = GetParam();
    TTBCustomItem *item = m_main->Item(QString::fromLatin1(c.name));
    // Has to be an ASSERT: a name that is not found must end this row before the pointer is used
    // below.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Caption(), QString::fromUtf8(c.caption));
    // The key text is converted to the same shortcut value the item stores, so the comparison does
    // not depend on how a key combination is spelled.
    EXPECT_EQ(item->ShortCut(), KeySequenceToShortCut(QKeySequence(QString::fromLatin1(c.keys))));
    EXPECT_EQ(item->Visible(), c.visible);
    // A submenu may lack a handler because it can simply open its children. Any other item needs
    // one, except those whose name starts with miDebug.
    if (!item->IsSubmenu()) {
        // The cast only asks whether a handler is attached; it does not call it.
        EXPECT_TRUE(static_cast<bool>(item->OnClick) || QByteArray(c.name).startsWith("miDebug"))
            << "no command";
    }
}

// Captions are compared exactly, so the trailing space in the "Atd_avtoItem" row counts. A new
// leaf item added here also needs an OnClick handler, or the row fails with "no command".
INSTANTIATE_TEST_SUITE_P(
    Menu, MainWindowItems,
    ::testing::Values(
        TItemCase{"N58", "Новая декларация"}, TItemCase{"miDTList", "Список", "Ctrl+Shift+M"},
        TItemCase{"N3", "Основной лист", "Ctrl+Shift+T"}, TItemCase{"N22", "Доб.лист", "Ctrl+Shift+Y"},
        TItemCase{"N23", "Список товаров", "Ctrl+Shift+A"}, TItemCase{"N70", "Дополнительные сведения по ДТ"},
        TItemCase{"N182", "Транспортные средства при отправлении (графа 18)", "", false},
        TItemCase{"N212", "Транспортные средства на границе (графа 21)", "", false},
        TItemCase{"N313", "Автомобили (графа 31)", "", false},
        TItemCase{"N314", "Контейнеры (графа 31)", "", false},
        TItemCase{"N401", "Предшествующие документы (графа 40)", "", false},
        TItemCase{"miG44View", "Доп. информация/предост. док-ты (графа 44)", "Ctrl+Shift+4", false},
        TItemCase{"N72", "Дополнения к ДТ"}, TItemCase{"TBItem22", "Дополнения к ДТС"},
        TItemCase{"TBItem17", "Дополнения к КДТ"}, TItemCase{"TBItem23", "Настройка печати дополнений"},
        TItemCase{"miRegenerateTexts", "Перегенерировать тексты для печати"}, TItemCase{"N20", "ДТС"},
        TItemCase{"N33", "Основной лист", "Ctrl+Shift+D"}, TItemCase{"N34", "Доб.листы", "Ctrl+Shift+F"},
        TItemCase{"N35", "Список товаров"}, TItemCase{"N21", "КДТ"},
        TItemCase{"N16", "Основной лист", "Ctrl+Shift+K"}, TItemCase{"N36", "Доб.листы", "Ctrl+Shift+L"},
        TItemCase{"N37", "Список товаров"}, TItemCase{"N38", "Прочие по ДТ"},
        TItemCase{"N40", "Опись документов", "Ctrl+Shift+O"},
        TItemCase{"N45", "Карточка транспортного средства", "Ctrl+Shift+S"},
        TItemCase{"mUFees", "Утилизационный сбор"}, TItemCase{"N63", "Паспорт сделки"},
        TItemCase{"miInvoiceIm", "Инвойс", "Alt+I"},
        TItemCase{"miInvoiceEx", "Экспортный инвойс (Проформа-инвойс)"}, TItemCase{"N91", "Спецификация"},
        TItemCase{"Atd_avtoItem", "Акт досмотра "}, TItemCase{"CMR1", "CMR"},
        TItemCase{"N39", "Справка на алкогольные напитки"}, TItemCase{"N84", "Железнодорожная накладная"},
        TItemCase{"N111", "Ж/д накладная малой скорости"},
        TItemCase{"SMGSItem2", "Основной лист", "Ctrl+Alt+S"}, TItemCase{"SMGSItem3", "Оборотная сторона"},
        TItemCase{"N80", "Заявление на упаковку"}, TItemCase{"N83", "Разнарядка на выдачу груза"},
        TItemCase{"N95", "Акт загрузки"}, TItemCase{"N85", "Товаросопроводительный документ"},
        TItemCase{"ZayvItem", "Заявление на закрытие неполной ДТ"},
        TItemCase{"preGTDItem", "Заявление на условный выпуск"},
        TItemCase{"TBItem24", "Въездная декларация о транспортном средстве"},
        TItemCase{"TTNItem", "Товаро-транспортная накладная. Форма по ОКУД"},
        TItemCase{"mTTN_272", "Транспортная накладная. ПП №272 от 15.04.11"},
        TItemCase{"N46", "Документы по доставке"}, TItemCase{"TBSubmenuItem4", "Документы XML"},
        TItemCase{"TBSubmenuItem1", "Формат DBF"},
        TItemCase{"TBItem2", "Поступление товаров по ТД/МТТ (PRIL6.DBF/PMTT6.DBF)"},
        TItemCase{"TBItem14", "Поступление товаров по МДП (TIR6.DBF)"},
        TItemCase{"TBItem13", "Регистрация МДП - экспорт (TIR_EK.DBF)"},
        TItemCase{"TBItem12", "Регистрация МДП - импорт (TIR_IM.DBF)"},
        TItemCase{"TBItem11", "Регистрация МДП - транзит (TIR_TR.DBF)"},
        TItemCase{"TBItem4", "Регистрация МДП - прочие виды (TIR_PR.DBF)"},
        TItemCase{"TBItem18", "Вывоз товаров по ДТ (GTD_OUT.DBF)"},
        TItemCase{"TBItem30", "Оформление полисов ОСАГО"}, TItemCase{"miAccounting", "Бухгалтерия"},
        TItemCase{"N78", "Список счетов", "Alt+A"}, TItemCase{"N116", "Прайс-лист", "", false},
        TItemCase{"N26", "Печать", "", false}, TItemCase{"N28", "Текущий документ", "Ctrl+P"},
        TItemCase{"miPrintAll", "Пакет документов (ДТ, ДТС, КДТ, опись)"}, TItemCase{"N65", "ДТ (ТД)"},
        TItemCase{"N102", "Печать ДТ/ТД"}, TItemCase{"miPrintPrimary", "Основной лист"},
        TItemCase{"N66", "ДТС"}, TItemCase{"N68", "Опись"}, TItemCase{"N89", "Заявление на упаковку"},
        TItemCase{"miPrintAcc", "Бухгалтерия"}, TItemCase{"N105", "Счет-фактура", "", false},
        TItemCase{"N106", "Счет за услуги"}, TItemCase{"N107", "Приходный кассовый ордер"},
        TItemCase{"N108", "Акт выполненных работ"}, TItemCase{"LoadItem", "Загрузка / выгрузка"},
        TItemCase{"N27", "Выгрузить декларации...", "Ctrl+O"}, TItemCase{"N30", "Выход", "Ctrl+Q"},
        TItemCase{"miSettings", "Настройки"}, TItemCase{"N31", "Программы", "Alt+C"},
        TItemCase{"N12", "Восстановить настройки полей"},
        TItemCase{"miUserFields", "Настройки пользователей", "", false}, TItemCase{"N18", "Сервис"},
        TItemCase{"N19", "Пересчет валют"}, TItemCase{"N47", "ТН ВЭД", "Alt+T"},
        TItemCase{"TBItem3", "Дополнительная информация по ТН ВЭД"},
        TItemCase{"miValuta", "Курсы валют", "Alt+V"}, TItemCase{"DicItem", "Справочники"},
        TItemCase{"miKL54", "Декларанты"}, TItemCase{"N120", "Страны"}, TItemCase{"N117", "Таможенные посты"},
        TItemCase{"N121", "Склады"}, TItemCase{"TBSubmenuItem2", "Валюты"},
        TItemCase{"TBItem36", "Классификатор валют"}, TItemCase{"N118", "Сроки оплаты / поставки"},
        TItemCase{"N125", "Преференции"}, TItemCase{"N126", "Преференции по оплате процедур"},
        TItemCase{"N127", "Преференции по пошлине"}, TItemCase{"N128", "Преференции по акцизу"},
        TItemCase{"N129", "Преференции по НДС"}, TItemCase{"TBItem35", "Типы документов гр. 44"},
        TItemCase{"TBItem16", "Справочник масок номеров док. гр.44"}, TItemCase{"N4", "Помощь"},
        TItemCase{"N32", "Содержание", "Shift+F1"}, TItemCase{"miEducation", "Обучение ЗРН"},
        TItemCase{"miInternet", "ЗРН в Интернет"}, TItemCase{"miCallBack", "Запрос обратного звонка"},
        TItemCase{"miContacts", "Контакты «горячих линий» ФТС"}, TItemCase{"About1", "О программе"}));

INSTANTIATE_TEST_SUITE_P(
    Toolbar, MainWindowItems,
    ::testing::Values(
        TItemCase{"MainButtonPrint", "Печать"}, TItemCase{"MainButtonOutput", "Выгрузка"},
        TItemCase{"btnBlock", "Блокировка"}, TItemCase{"ToolButton19", "Новая декларация"},
        TItemCase{"ToolButton17", "Список деклараций"}, TItemCase{"FindButton", "поиск"},
        TItemCase{"ToolButton1", "Основной лист ДТ/ТД"}, TItemCase{"ToolButton2", "Добавочный лист ДТ/ТД"},
        TItemCase{"ToolButton3", "Список товаров по ДТ/ТД"}, TItemCase{"ToolButton5", "Основной лист ДТС"},
        TItemCase{"ToolButton6", "Добавочный лист ДТС"}, TItemCase{"ToolButton7", "Список товаров по ДТС"},
        TItemCase{"ToolButton9", "Основной лист КДТ"}, TItemCase{"ToolButton10", "Добавочный лист КТС"},
        TItemCase{"ToolButton11", "Список товаров по КТС"}, TItemCase{"TBItem8", "Опись документов"},
        TItemCase{"ToolButtonOutside", "Дополнения к ДТ"},
        TItemCase{"ToolButton13", "Прочие документы по ДТ"},
        TItemCase{"ToolButton20", "Документы по доставке"}, TItemCase{"miDebug1", "Отладка", "", false},
        TItemCase{"miDebug2", "Отладка", "", false}));

using MainWindowCommands = MainWindowFixture;

// Compares the complete list of root items, so adding, removing or reordering a top-level menu
// fails here even when the items themselves are right.
TEST_F(MainWindowCommands, MenuBarShowsTheFourMenusBeforeTheWindowButton)
{
    QStringList menus;
    for (int i = 0; i < m_main->MainMenuRoot()->Count(); ++i)
        menus.append(m_main->MainMenuRoot()->Item(i)->objectName());
    EXPECT_EQ(menus,
              (QStringList{QStringLiteral("miDocuments"), QStringLiteral("miSettings"), QStringLiteral("N18"),
                           QStringLiteral("N4"), QStringLiteral("WindowButton")}));
    // The hint is compared whole, with the '|' between its short and long parts left in place.
    EXPECT_EQ(
        m_main->Item(QStringLiteral("ToolButton20"))->Hint(),
        QStringLiteral("Документы по доставке|Создание записей в журналы контроля доставки формата DBF"));
    EXPECT_EQ(m_main->Item(QStringLiteral("MainButtonOutput"))->Hint(),
              QStringLiteral("Выгрузка электронной копии"));
}

// Clicks each item and compares the class name of the window that results. Different items may
// lead to one class: N23 and ToolButton3 both expect TfmListGoods, N40 and TBItem8 both expect
// TfmOpis.
TEST_F(MainWindowCommands, MenuCommandsOpenTheirKinds)
{
    const QList<std::pair<const char *, const char *>> commands = {{"miDTList", "TfmListGtd"},
                                                                   {"N23", "TfmListGoods"},
                                                                   {"N35", "TfmListDts"},
                                                                   {"N37", "TfmListKdtGoods"},
                                                                   {"N40", "TfmOpis"},
                                                                   {"N78", "TfmScheta"},
                                                                   {"TBItem12", "TfmMagaz"},
                                                                   {"TBItem30", "TfmLstOsago"},
                                                                   {"ToolButton3", "TfmListGoods"},
                                                                   {"TBItem8", "TfmOpis"},
                                                                   {"miInvoiceEx", "TfmInvoiceList"},
                                                                   {"miInvoiceIm", "TfmInvoice"}};
    addGoods(2);
    // Neighbouring rows expect different classes. A click that opened nothing therefore fails,
    // whether shown() is null or still gives the window of the row before. Keep this in mind when
    // adding or sorting rows.
    for (const auto &[item, className] : commands) {
        m_main->Item(QString::fromLatin1(item))->Click();
        ASSERT_NE(shown(), nullptr) << item;
        EXPECT_EQ(shown()->m_className, QString::fromLatin1(className)) << item;
    }
    // Clicked a second time because the loop has since moved on to other windows. The class name
    // alone does not tell which journal was opened, so the kind is compared too: the first journal
    // kind plus 3.
    m_main->Item(QStringLiteral("TBItem12"))->Click();
    EXPECT_EQ(shown()->m_kind, wkDeliveryJournalFirst + 3) << "the register item's tag";
}

// Regression: "Выгрузить декларации..." did nothing inside a declaration window.
TEST_F(MainWindowCommands, ExportDeclarationsInADeclarationWindowExportsTheOpenOne)
{
    QList<QStringList> exported;
    TDeclListServices &list = DeclListServices();
    // The handler belongs to a services object reached through a global function, so a replacement
    // would outlive this test. The old one is copied here to be put back.
    const auto previous = list.ExportDeclarations;
    // Stands in for the real export and records the numbers it is given. It leaves the progress
    // callback alone, as nothing here depends on it.
    list.ExportDeclarations = [&](const QStringList &marked, const std::function<void(int)> &) {
        exported.append(marked);
    };
    // A guard rather than a last statement, because a failing ASSERT below returns from the test
    // early. It captures list and previous by reference, so both must be declared before it and
    // thus be destroyed after it.
    const auto restore = qScopeGuard([&] { list.ExportDeclarations = previous; });
    m_main->OpenDocumentWindow(wkDeclMain);
    ASSERT_NE(shown(), nullptr);
    // Sets the condition that makes the test meaningful: the active sheet offers no output of its
    // own, so the export that follows cannot have come from the window.
    ASSERT_FALSE(m_main->Item(QStringLiteral("MainButtonOutput"))->Enabled()) << "the sheet offers no export";
    m_main->Item(QStringLiteral("N27"))->Click();
    // One entry means the handler ran once, and its single string means that just the open
    // declaration was passed on.
    EXPECT_EQ(exported, QList<QStringList>{QStringList{QStringLiteral("10005000/010124/0100001")}});
}

// Regression: the "Документы XML" submenu (and its tool button) opened empty.
TEST_F(MainWindowCommands, TheXmlDeliveryDocumentsSayTheyAreNotBuilt)
{
    TTBCustomItem *xml = m_main->Item(QStringLiteral("TBSubmenuItem4"));
    // Stops before Item(0) if the submenu has no child.
    ASSERT_EQ(xml->Count(), 1);
    xml->Item(0)->Click();
    EXPECT_EQ(m_dialogs.texts(),
              QStringList{QStringLiteral("Документы по доставке в формате XML пока не входят в программу.")});
}

// ToolButton13 repeats the content of the N38 submenu. Captions are compared index by index, which
// fixes the order as well as the set of items.
TEST_F(MainWindowCommands, ToolButtonsOfLinkedSubmenusShowTheSourceItems)
{
    TTBCustomItem *button = m_main->Item(QStringLiteral("ToolButton13"));
    TTBCustomItem *source = m_main->Item(QStringLiteral("N38"));
    ASSERT_EQ(button->Count(), source->Count());
    for (int i = 0; i < source->Count(); ++i)
        EXPECT_EQ(button->Item(i)->Caption(), source->Item(i)->Caption());
    // The position of N91 is taken from the source submenu and used on the button. That works
    // because the loop above has shown both to be in the same order, and the click then proves
    // that the linked item runs the source's command.
    button->Item(source->IndexOf(m_main->Item(QStringLiteral("N91"))))->Click();
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->m_className, QStringLiteral("TfmSpecif"));
}

TEST_F(MainWindowCommands, CommandErrorsReachTheApplicationsHandler)
{
    // With 0 the list counts as filled, so the print commands get past their check for an empty
    // list and reach the point where a missing document is reported.
    m_services->answers.insert(QStringLiteral("ListIsEmpty"), 0);
    m_main->Item(QStringLiteral("N66"))->Click();
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("ДТС не найдена!")});
    m_main->Item(QStringLiteral("N68"))->Click();
    // The texts pile up, so the second message is at index 1. value() gives an empty string when
    // there is none, which turns a missing message into a plain mismatch instead of an
    // out-of-range access.
    EXPECT_EQ(m_dialogs.texts().value(1), QStringLiteral("Опись не найдена!"));
    m_main->Item(QStringLiteral("N102"))->Click();
    // Printing is checked through the recorded call, whose text joins the report's GUID and the ND
    // of the current declaration.
    EXPECT_TRUE(m_services->calls.contains(
        QStringLiteral("PrintReport {4D43C09B-E6A2-4289-91FD-5903A5B19EE1} ND=10005000/010124/0100001")));
}

TEST_F(MainWindowCommands, PrintCommandsThatNeedTheListDoNothingWhenItIsEmpty)
{
    m_services->answers.insert(QStringLiteral("ListIsEmpty"), 1);
    for (const char *item : {"miPrintAll", "miPrintPrimary", "N66", "N68", "N102"})
        m_main->Item(QString::fromLatin1(item))->Click();
    // filter() matches by substring, so this finds a PrintReport call with whatever GUID and
    // number follow it. The next check adds that the commands also stay silent.
    EXPECT_TRUE(m_services->calls.filter(QStringLiteral("PrintReport")).isEmpty());
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
    // The counterpart of the loop: N106 does not depend on the list, so exactly one print call
    // appears although the list is still empty.
    m_main->Item(QStringLiteral("N106"))->Click();
    EXPECT_EQ(m_services->calls.filter(QStringLiteral("PrintReport")).size(), 1)
        << "accounting prints without it";
}

TEST_F(MainWindowCommands, PackingApplicationPrintsThePackingReportType)
{
    m_services->answers.insert(QStringLiteral("ListIsEmpty"), 0);
    m_main->Item(QStringLiteral("N89"))->Click();
    EXPECT_TRUE(m_services->calls.contains(
        QStringLiteral("PrintReport {0CDFD2E1-9B64-43E6-9836-B3BC03EAA29C} ND=10005000/010124/0100001")))
        << m_services->calls.join(u'\n').toStdString();
}

// Runs the refresh twice, with the list empty and then filled. The second pass shows that the
// items come back, so an item that was simply disabled all along would not pass.
TEST_F(MainWindowCommands, EmptyListDisablesTheStateTableAndTheTreesOfPrintAndOtherDocuments)
{
    // The answer must be set before UpdateMainMenuState, which works out the enabled states; each
    // change of it in this test is followed by another refresh.
    m_services->answers.insert(QStringLiteral("ListIsEmpty"), 1);
    m_main->UpdateMainMenuState();
    for (const char *name : {"N182",
                             "N20",
                             "N21",
                             "TBItem22",
                             "ToolButton5",
                             "ToolButton11",
                             "ToolButton2",
                             "N22",
                             "N23",
                             "N72",
                             "miRegenerateTexts",
                             "ToolButton1",
                             "N3",
                             "ToolButton3",
                             "N66",
                             "N68",
                             "N89",
                             "N65",
                             "N102",
                             "miPrintPrimary",
                             "N38",
                             "N40",
                             "SMGSItem3"})
        EXPECT_FALSE(m_main->Item(QString::fromLatin1(name))->Enabled()) << name;
    m_services->answers.insert(QStringLiteral("ListIsEmpty"), 0);
    m_main->UpdateMainMenuState();
    // A sample of the names above is enough here. N182 is in it although its row in the Menu suite
    // is hidden: being enabled and being visible are separate states.
    for (const char *name : {"N182", "N20", "ToolButton2", "N3", "N102", "SMGSItem3"})
        EXPECT_TRUE(m_main->Item(QString::fromLatin1(name))->Enabled()) << name;
}

// N23 and ToolButton3 open the same window class, yet for this type the menu item is disabled and
// the button stays enabled. The expected state of one cannot be derived from the other.
TEST_F(MainWindowCommands, TypeMinus253DisablesTheAdditionalSheetAndTheGoodsList)
{
    m_services->answers.insert(QStringLiteral("ListCurrentDeclType"), -253);
    m_main->UpdateMainMenuState();
    for (const char *name : {"ToolButton2", "N22", "N23", "N20", "ToolButton9"})
        EXPECT_FALSE(m_main->Item(QString::fromLatin1(name))->Enabled()) << name;
    for (const char *name : {"N3", "ToolButton1", "ToolButton3", "N72"})
        EXPECT_TRUE(m_main->Item(QString::fromLatin1(name))->Enabled()) << name;
}

TEST_F(MainWindowCommands, ConditionSevenDisablesTheValueAndAdjustmentCommands)
{
    // Gives declaration type 5 the condition 7 in the types table, so that the test does not
    // depend on what the table held before.
    m_dm->Ptypes->Append();
    m_dm->Ptypes->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(5);
    m_dm->Ptypes->FieldByName(QStringLiteral("IDCOND"))->SetAsInteger(7);
    m_dm->Ptypes->Post();
    // Called by hand because the table is already open: the handler has to run again for the row
    // just posted to count among the type conditions.
    m_dm->PtypesAfterOpen(m_dm->Ptypes);
    // Confirms that the new row is visible to TypeHasCond. Without it the states below would say
    // nothing about condition 7, so the test is skipped rather than failed.
    if (!TypeHasCond(5, 7))
        GTEST_SKIP() << "the type conditions are not read in this build";
    m_services->answers.insert(QStringLiteral("ListCurrentDeclType"), 5);
    m_main->UpdateMainMenuState();
    for (const char *name : {"N20", "N21", "ToolButton5", "ToolButton9", "N182", "N313", "N401"})
        EXPECT_FALSE(m_main->Item(QString::fromLatin1(name))->Enabled()) << name;
    // These stay enabled, which shows that the condition takes out particular commands and not the
    // whole menu, as an empty list would do to N3 and N22.
    for (const char *name : {"N3", "N22", "N23", "ToolButton2"})
        EXPECT_TRUE(m_main->Item(QString::fromLatin1(name))->Enabled()) << name;
}

// Button states follow the services of the active window: a window that offers print and find
// enables those two buttons and leaves output and lock disabled.
TEST_F(MainWindowCommands, ActiveWindowEnablesTheButtonsOfTheServicesItOffers)
{
    EXPECT_FALSE(m_main->Item(QStringLiteral("MainButtonPrint"))->Enabled()) << "no window at first";
    m_made.clear();
    // Registers another maker for this class name, so that the window has its two services from
    // the moment it is opened and the states are right without a further refresh.
    RegisterWindowClass(QStringLiteral("TfmListGoods"), [](int) {
        auto *window = new TFakeDocWindow(QStringLiteral("TfmListGoods"), 0);
        window->offer(IID_IZRNDocumentPrint);
        window->offer(IID_IZRNDocumentFind);
        return ComPtr<IZRNWindow>(window->AsWindow());
    });
    m_main->OpenDocumentWindow(wkGoodsList);
    EXPECT_TRUE(m_main->Item(QStringLiteral("MainButtonPrint"))->Enabled());
    EXPECT_FALSE(m_main->Item(QStringLiteral("MainButtonOutput"))->Enabled());
    EXPECT_FALSE(m_main->Item(QStringLiteral("btnBlock"))->Enabled());
    EXPECT_TRUE(m_main->Item(QStringLiteral("FindButton"))->Enabled());

    m_main->Item(QStringLiteral("FindButton"))->Click();
    m_main->Item(QStringLiteral("MainButtonPrint"))->Click();
    // The window records its calls in order, Find before Print, matching the two clicks. Index 1
    // in the senders below is therefore the one that came with Print.
    EXPECT_EQ(shown()->m_calls, (QStringList{QStringLiteral("Find"), QStringLiteral("Print")}));
    EXPECT_EQ(shown()->m_senders.value(1), nullptr);
}

TEST_F(MainWindowCommands, OutputButtonHandsOnTheClickedItem)
{
    m_main->OpenDocumentWindow(wkGoodsList);
    // Added after the window was opened. The handlers are run directly below, so the test does not
    // rely on the button having been enabled for this service.
    shown()->offer(IID_IZRNDocumentOutput);
    TTBCustomItem *button = m_main->Item(QStringLiteral("MainButtonOutput"));
    auto *format = new TTBItem(m_main.get(), QStringLiteral("XML"));
    button->Add(format);
    // OnClick is called directly to choose the sender. The button as its own sender must reach the
    // window as null, while a sub-item such as the format is handed on as it is.
    button->OnClick(button);
    button->OnClick(format);
    m_main->Item(QStringLiteral("N27"))->Click();
    // Makes the three at() calls below valid; at() does not tolerate an index out of range.
    ASSERT_EQ(shown()->m_senders.size(), 3);
    EXPECT_EQ(shown()->m_senders.at(0), nullptr) << "the button itself carries no item";
    EXPECT_EQ(shown()->m_senders.at(1), format);
    EXPECT_EQ(shown()->m_senders.at(2), m_main->Item(QStringLiteral("N27")));
}

// A button splits when two things hold together: it is enabled and it has at least one sub-item.
// Each is taken away in turn to show that the other is not enough.
TEST_F(MainWindowCommands, DropDownButtonsSplitWhileTheyHaveSubItems)
{
    auto *button = static_cast<TTBSubmenuItem *>(m_main->Item(QStringLiteral("MainButtonPrint")));
    button->SetEnabled(true);
    auto *item = new TTBItem(m_main.get(), QStringLiteral("Декларация"));
    button->Add(item);
    EXPECT_TRUE(button->DropdownCombo());
    EXPECT_EQ(button->ImageIndex(), 0);
    // Remove only detaches the item and does not free it, which is why the same pointer can be
    // added again below and is deleted by the test at the end.
    button->Remove(item);
    EXPECT_FALSE(button->DropdownCombo()) << "the only sub-item goes";
    button->SetEnabled(false);
    button->Add(item);
    EXPECT_FALSE(button->DropdownCombo()) << "a disabled button does not split";
    delete item;
}

TEST_F(MainWindowCommands, ToolButtonsAndMenuItemsShowTheirPictures)
{
    TTBCustomItem *toolbar = m_main->ToolbarRoot();
    TImageList *images = Tdm_kfImages::Instance()->MenuImages();
    ASSERT_EQ(toolbar->EffectiveImages(), images);
    QToolBar *bar = m_main->MainToolBar();
    ASSERT_NE(bar, nullptr);
    TTBItemView *view = TTBItemView::ViewOf(bar);
    ASSERT_NE(view, nullptr);
    int buttons = 0;
    for (int i = 0; i < toolbar->Count(); ++i) {
        TTBCustomItem *button = toolbar->Item(i);
        // The debug items are left out here just as they are exempt from needing a command;
        // separators carry no picture.
        if (button->IsSeparator() || button->objectName().startsWith(QLatin1String("miDebug")))
            continue;
        // Adds the button's name to each failure raised in this pass of the loop, which would
        // otherwise show only the line.
        SCOPED_TRACE(button->objectName().toStdString());
        ++buttons;
        EXPECT_GE(button->ImageIndex(), 0);
        QAction *action = view->ActionFor(button);
        ASSERT_NE(action, nullptr);
        // QIcon may return a smaller pixmap than requested and returns an empty one for a null
        // icon. An exact size therefore proves both that a picture is there and that it is large
        // enough.
        EXPECT_EQ(action->icon().pixmap(24, 24).size(), QSize(24, 24));
    }
    // Keeps the loop from passing on an empty toolbar. It equals the 21 rows of the Toolbar suite
    // less the two miDebug items, so a new button changes both places.
    EXPECT_EQ(buttons, 19);

    const struct
    {
        const char *item;
        const char *picture;
    } pictures[] = {{"N30", "exit"},
                    {"N19", "Calculator"},
                    {"N120", "countries"},
                    {"N32", "help"},
                    {"miDT", "dt_main"},
                    {"ToolButton5", "dts_main"},
                    {"ToolButton11", "kdt_goods"},
                    {"btnBlock", "lock"},
                    {"N125", "yellow_star"},
                    {"MainButtonOutput", "output"},
                    {"N58", "new_decl"}};
    // Compares picture names instead of indexes, so the image list may be reordered without
    // touching this table.
    for (const auto &p : pictures)
        EXPECT_EQ(images->Name(m_main->Item(QString::fromLatin1(p.item))->ImageIndex()),
                  QString::fromLatin1(p.picture))
            << p.item;
    // The menu bar has a view of its own, with its own actions, so the pictures are checked again
    // here at the menu's size of 16 by 16.
    TTBItemView *menuView = TTBItemView::ViewOf(m_main->MainMenuBar());
    ASSERT_NE(menuView, nullptr);
    for (const char *name : {"N58", "miDTList", "N30"}) {
        QAction *action = menuView->ActionFor(m_main->Item(QString::fromLatin1(name)));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->icon().pixmap(16, 16).size(), QSize(16, 16)) << name;
    }
    // a module's menu merged into "Документы" gives that sub-menu the module's
    // list; the items of ours keep their pictures and marks (they lost them)
    TImageList moduleImages;
    m_main->Item(QStringLiteral("miDocuments"))->SetImages(&moduleImages);
    for (const char *name : {"N58", "N40"})
        EXPECT_EQ(m_main->Item(QString::fromLatin1(name))->EffectiveImages(), images) << name;
    // moduleImages is a local and dies when the test returns, while the window lives on in the
    // fixture. The submenu has to let go of the list before that.
    m_main->Item(QStringLiteral("miDocuments"))->SetImages(nullptr);
    // the other documents' items show only the mark of a document that exists
    for (const char *name : {"N40", "N45", "CMR1", "N83"})
        EXPECT_EQ(m_main->Item(QString::fromLatin1(name))->ImageIndex(), -1) << name;
}

TEST_F(MainWindowCommands, CloneMenuItemsNamesCopiesOnlyWithASuffix)
{
    TTBSubmenuItem target(m_main.get());
    TTBCustomItem *source = m_main->Item(QStringLiteral("N21"));
    auto *separator = new TTBSeparatorItem(m_main.get());
    // Goes in after the three items N21 already has, so the copy is expected to have four entries
    // with the separator at index 3.
    source->Add(separator);
    m_main->CloneMenuItems(source, &target, QStringLiteral("kdt"));
    ASSERT_EQ(target.Count(), 4);
    // A copy's name is the source name, an underscore and the suffix: N16 with "kdt" gives
    // N16_kdt. The separator was created without a name and stays nameless even with a suffix.
    EXPECT_EQ(target.Item(0)->objectName(), QStringLiteral("N16_kdt"));
    EXPECT_EQ(target.Item(0)->Caption(), QStringLiteral("Основной лист"));
    EXPECT_EQ(target.Item(0)->ShortCut(), m_main->Item(QStringLiteral("N16"))->ShortCut());
    EXPECT_TRUE(target.Item(3)->IsSeparator());
    EXPECT_TRUE(target.Item(3)->objectName().isEmpty());
    TTBSubmenuItem unnamed(m_main.get());
    m_main->CloneMenuItems(source, &unnamed, QString());
    EXPECT_TRUE(unnamed.Item(0)->objectName().isEmpty());
    addGoods(2);
    // Index 2 is the copy of N37. It opens the window that N37 itself opens, so a copy carries the
    // command as well as the caption and shortcut.
    unnamed.Item(2)->Click();
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->m_className, QStringLiteral("TfmListKdtGoods")) << "the source's command";
    delete separator;
}

// Sets up the signs of existing documents in different places, two in the services' answers and
// one as a real ODoc record, and checks that opening the submenu brings them together as marks.
TEST_F(MainWindowCommands, ExistingDocumentsAreMarkedWhenTheirSubmenuOpens)
{
    m_services->answers.insert(QStringLiteral("rows CardTs"), 1);
    m_services->answers.insert(QStringLiteral("listed TTN"), 1);
    m_dm->ODoc->Append();
    // The record has to carry the number of the current declaration, the same ND that the print
    // and export tests expect.
    m_dm->ODoc->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10005000/010124/0100001"));
    m_dm->ODoc->FieldByName(QStringLiteral("Type"))->SetAsInteger(1);
    m_dm->ODoc->Post();
    // The marks are worked out when the submenu opens, so the test triggers that step itself.
    // Image 6 is the mark; -1 means no picture.
    m_main->Item(QStringLiteral("N38"))->DoPopup(m_main->Item(QStringLiteral("N38")), false);
    for (const char *name : {"N45", "mUFees", "TTNItem", "N91"})
        EXPECT_EQ(m_main->Item(QString::fromLatin1(name))->ImageIndex(), 6) << name;
    for (const char *name : {"N39", "N63", "CMR1", "N85", "miInvoiceIm", "N40"})
        EXPECT_EQ(m_main->Item(QString::fromLatin1(name))->ImageIndex(), -1) << name;
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("EnsureListOnCurrentDecl")));
}

// An entry in the history is not enough for Esc to go back. The answer is yes for an entry pushed
// from outside, but no once the main window has opened a list that has not been activated.
TEST_F(MainWindowCommands, EscGoesBackOnlyPastTheFirstListOfTheMainWindow)
{
    ComPtr<IZRNHistoryManager> history(m_main->History());
    history->Push(nullptr, wkDtsGoodsList);
    EXPECT_TRUE(m_main->CanGoBackOnEsc()) << "an entry another opener made";
    m_main->OpenDocumentWindow(wkGoodsList);
    EXPECT_FALSE(m_main->CanGoBackOnEsc()) << "not yet activated";
}

TEST_F(MainWindowCommands, RegeneratedTextsAreAnnounced)
{
    m_main->Item(QStringLiteral("miRegenerateTexts"))->Click();
    // contains() shows that both generators ran but says nothing of their order. The message is
    // what the user sees after them.
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("RegenerateXmlPartTexts")));
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("GenerateAllOutsideTexts 99")));
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Тексты для печати перегенерированы")});
}

TEST_F(MainWindowCommands, RestoringFieldSettingsSaysHowItWent)
{
    // The first click uses the fixture's own answer and reports success; the second follows an
    // answer of 0 and reports failure. Comparing the whole list checks both texts and their order.
    m_main->Item(QStringLiteral("N12"))->Click();
    m_services->answers.insert(QStringLiteral("RestoreDefaultFieldSettings"), 0);
    m_main->Item(QStringLiteral("N12"))->Click();
    EXPECT_EQ(m_dialogs.texts(), (QStringList{QStringLiteral("Настройки успешно восстановлены"),
                                              QStringLiteral("Настройки полей не восстановлены!")}));
}

TEST_F(MainWindowCommands, ReapplyMessageIsPassedToTheActiveWindow)
{
    m_main->OpenDocumentWindow(wkGoodsList);
    // A local class cannot carry Q_OBJECT, but it does not need to: it only overrides a virtual
    // function and has no signals or slots.
    struct TSeen : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            // The comparison adds 1 for the message and 0 for other events. Returning false lets
            // each event travel on to the window, so counting does not change what is tested.
            count += e->type() == TfmMain::MessageEvent(TfmMain::MessageReapplyTheme);
            return false;
        }
    } seen;
    shown()->installEventFilter(&seen);
    QEvent reapply(TfmMain::MessageEvent(TfmMain::MessageReapplyTheme));
    QCoreApplication::sendEvent(m_main.get(), &reapply);
    // Delivers what is queued for this one window. The count is thus right whether the main window
    // posts the message on or sends it at once.
    QCoreApplication::sendPostedEvents(shown());
    shown()->removeEventFilter(&seen);
    EXPECT_EQ(seen.count, 1);
}

TEST_F(MainWindowCommands, DeferredFocusAndCallRunFromTheMessageLoop)
{
    int value = 0;
    // The lambda writes to a local by reference, so the message loop has to run it before the test
    // returns. The value still being 0 on the next line proves that the call was not made
    // directly.
    m_main->PostDeferredCall([&](int v) { value = v; }, 42);
    EXPECT_EQ(value, 0);
    QTest::qWait(20);
    EXPECT_EQ(value, 42);
    auto *gone = new QWidget;
    m_main->PostDeferredFocus(gone);
    delete gone; // a control that went away is never touched
    // Gives the deferred focus its turn after the widget is gone. There is nothing to compare;
    // getting through this wait is the result.
    QTest::qWait(20);
}

// ---- start-up ----

class MainWindowStart : public MainWindowFixture
{
protected:
    void TearDown() override
    {
        // The window is taken down first, while the parameters it was started with still hold.
        // They are then cleared because they live outside the fixture and would reach the next
        // test.
        MainWindowFixture::TearDown();
        SetProgramParams({});
    }
    // Imitates a new run of the program by replacing just the main window. The services, dialogs
    // and data of the fixture stay, so a test can prepare them before the restart and inspect them
    // after it.
    void restart(const QStringList &params)
    {
        // The old window must be gone before the new one is made. With a single reset(new window)
        // the new one would be constructed while the old one still existed.
        m_main.reset();
        SetProgramParams(params);
        m_main.reset(CreateAppWindow<TfmMain>());
    }
};

// The match is exact in three ways: letter case, no trailing space, and first position. "-exec
// BVS" therefore starts in the normal mode although BVS is among its parameters.
TEST_F(MainWindowStart, OnlyAnExactFirstBvsEntersSettingsMode)
{
    for (const auto &[params, mode] :
         QList<std::pair<QStringList, bool>>{{{QStringLiteral("BVS")}, true},
                                             {{QStringLiteral("bvs")}, false},
                                             {{QStringLiteral("BVS ")}, false},
                                             {{QStringLiteral("-exec"), QStringLiteral("BVS")}, false}}) {
        restart(params);
        EXPECT_EQ(m_main->SettingsMode(), mode) << params.join(u' ').toStdString();
        EXPECT_EQ(m_main->Item(QStringLiteral("miUserFields"))->Visible(), mode);
    }
    // The loop ended with the "-exec BVS" case, so this popup shows the caption for the normal
    // mode. The caption is set on opening the menu, which is why each check is preceded by
    // DoPopup.
    m_main->Item(QStringLiteral("miSettings"))->DoPopup(nullptr, false);
    EXPECT_EQ(m_main->Item(QStringLiteral("miUserFields"))->Caption(),
              QStringLiteral("Настройки пользователей"));
    restart({QStringLiteral("BVS")});
    m_main->Item(QStringLiteral("miSettings"))->DoPopup(nullptr, false);
    EXPECT_EQ(m_main->Item(QStringLiteral("miUserFields"))->Caption(),
              QStringLiteral("В режим пользователя"));
    m_main->Item(QStringLiteral("miUserFields"))->Click();
    // The test changes the table name itself, because the click is only recorded as a
    // SetFieldsTable call. The next popup must read the name anew and offer the way back.
    m_services->fieldsTable = QStringLiteral("FIELDS_USER");
    m_main->Item(QStringLiteral("miSettings"))->DoPopup(nullptr, false);
    EXPECT_EQ(m_main->Item(QStringLiteral("miUserFields"))->Caption(), QStringLiteral("В режим настройки"));
    m_main->Item(QStringLiteral("miUserFields"))->Click();
    // One entry for each click: 1 switches to the user's table, 0 returns to the settings table.
    EXPECT_EQ(m_services->calls.filter(QStringLiteral("SetFieldsTable")),
              (QStringList{QStringLiteral("SetFieldsTable 1"), QStringLiteral("SetFieldsTable 0")}));
}

TEST_F(MainWindowStart, ProgramFolderIsWrittenOnceAndAnEarlierOneKept)
{
    TRegistryIniFile key(QStringLiteral("Software\\Borvane"));
    // The window built by the fixture has already written its folder, so the first run is covered
    // without a restart.
    EXPECT_EQ(key.ReadString(GetProfileName(), QStringLiteral("Каталог"), QString()),
              m_wp.path(QStringLiteral("program")));
    // Puts in a different folder, so that the check after the restart can tell a kept value from
    // one written again.
    key.WriteString(GetProfileName(), QStringLiteral("Каталог"), QStringLiteral("/opt/другая"));
    restart({});
    EXPECT_EQ(key.ReadString(GetProfileName(), QStringLiteral("Каталог"), QString()),
              QStringLiteral("/opt/другая"));
}

TEST_F(MainWindowStart, LastDeclarationAndClientAreKeptBetweenRuns)
{
    m_main->SetSessionValue(QStringLiteral("LASTDECL"), QStringLiteral("10005000/010124/0100001"));
    m_main->SetSessionValue(QStringLiteral("LASTCLIENT"), QStringLiteral("ООО Ромашка"));
    // The new window starts with no memory of the old object, so the values below must have come
    // from storage outside it.
    restart({});
    EXPECT_EQ(m_main->LastDecl(), QStringLiteral("10005000/010124/0100001"));
    EXPECT_EQ(m_main->LastClient(), QStringLiteral("ООО Ромашка"));
}

TEST_F(MainWindowStart, ProgramModulesThatAreNotBuiltAreSkippedQuietly)
{
    for (const QString &text : m_dialogs.texts())
        EXPECT_FALSE(text.contains(QStringLiteral("Не могу загрузить модуль"))) << text.toStdString();
    // A module that cannot be had gives a null pointer, not a message, so callers have to check
    // the result.
    EXPECT_EQ(m_main->GetOptionalModule(m_main->Server(), MakeGUID("{4C71FF25-A539-4422-A30E-2CFE4BFD6787}")),
              nullptr);
    ComPtr<IControlMessage> locator;
    EXPECT_TRUE(Supports(static_cast<IZRNServer *>(m_main->Server()), locator))
        << "the control locator is offered";
    QString title;
    m_main->GetProgramTitle(&title);
    EXPECT_EQ(title, GetProfileName());
}

TEST_F(MainWindowStart, TitleAfterTheServerStartedAndTheClientChoiceSetting)
{
    // The display name belongs to the whole application, not to this window, so it is saved here
    // and put back once the title has been checked.
    const QString displayName = QApplication::applicationDisplayName();
    QApplication::setApplicationDisplayName(QStringLiteral("Ворсилан ЗРН"));
    m_main->AfterServerStarted();
    EXPECT_EQ(m_main->windowTitle(), QStringLiteral("Ворсилан"));
    // Regression: the display name changed here, so earlier windows' titles ended otherwise.
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Ворсилан ЗРН"));
    QApplication::setApplicationDisplayName(displayName);
    EXPECT_FALSE(m_main->StartInClientChoice());
}

TEST_F(MainWindowStart, OpeningTheTablesFallsBackToTheFirstDeclaration)
{
    addDecl(QStringLiteral("10005000/020124/0100002"), 1);
    // A number that matches no declaration, so looking it up must fail and the first record become
    // current. The second declaration added above makes "first" a real choice.
    m_main->SetSessionValue(QStringLiteral("LASTDECL"), QStringLiteral("нет такой"));
    EXPECT_TRUE(m_main->MarkTablesOpen());
    EXPECT_EQ(m_dm->Decl->FieldByName(QStringLiteral("ND"))->AsString(),
              QStringLiteral("10005000/010124/0100001"));
    EXPECT_TRUE(m_services->calls.contains(QStringLiteral("ListLocateDecl")));
    // Closing the table turns TablesOpened() false without any call on the window, so the answer
    // follows the table and not just the earlier success.
    m_dm->Decl->Close();
    EXPECT_FALSE(m_main->TablesOpened());
}

TEST_F(MainWindowStart, ShownWindowOpensTheListThroughTheDispatcher)
{
    m_main->show();
    QElapsedTimer clock;
    clock.start();
    // The start message is handled from the event loop, so the test has to let it run, in steps of
    // 20 ms up to 10 seconds. The ASSERT after the loop turns a timeout into a failure.
    while (m_main->StartMessagesHandled() == 0 && clock.elapsed() < 10000)
        QTest::qWait(20);
    ASSERT_GT(m_main->StartMessagesHandled(), 0);
    ASSERT_NE(shown(), nullptr) << m_dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(shown()->m_className, QStringLiteral("TfmListGtd"));
    EXPECT_EQ(shown()->m_kind, 0);
    // Only the first eight characters, the length of the program's name, are compared, so whatever
    // follows the name in the title does not matter.
    EXPECT_EQ(m_main->windowTitle().left(8), QStringLiteral("Ворсилан"));
    QStringList menus;
    for (QAction *action : m_main->MainMenuBar()->actions())
        if (action->isVisible())
            menus.append(action->text());
    EXPECT_EQ(menus, (QStringList{QStringLiteral("Документы"), QStringLiteral("Настройки"),
                                  QStringLiteral("Сервис"), QStringLiteral("Помощь")}))
        << "the workplace transfer's item joins the program's own help menu";
    const TTBCustomItem *help = m_main->Item(QStringLiteral("N4"));
    EXPECT_EQ(help->Item(help->Count() - 1)->Caption(), QStringLiteral("Перенос рабочего места"));
    EXPECT_TRUE(m_main->MainToolBar()->isVisible());
    m_main->resize(1063, 801);
    QTest::qWait(50);
    SaveWidgetScreenshot(m_main.get(), ScreenshotFolder(m_wp.path(QStringLiteral("shots"))) +
                                           QStringLiteral("/decldesk-main.png"));
    // The answer has to be in place before close(), because closing asks the question and takes
    // the answer while it runs.
    m_dialogs.answer(idYes);
    m_main->close();
}

// Regression: the first list had no "×" and Esc on it did nothing.
TEST_F(MainWindowStart, FirstListHasItsCloseButtonAndEscOrTheButtonEndTheProgram)
{
    m_main->show();
    QElapsedTimer clock;
    clock.start();
    // Waits for both the message and the window, as either may be ready before the other.
    while ((m_main->StartMessagesHandled() == 0 || !shown()) && clock.elapsed() < 10000)
        QTest::qWait(20);
    ASSERT_NE(shown(), nullptr);
    EXPECT_TRUE(m_main->WindowButton()->Visible());
    QWidget *corner = m_main->MainMenuBar()->cornerWidget(Qt::TopRightCorner);
    ASSERT_NE(corner, nullptr);
    EXPECT_TRUE(corner->isVisible());

    int key = Qt::Key_Escape;
    m_dialogs.answer(idNo);
    // The key goes in by pointer. S_OK together with the key set to 0 tells the caller that it was
    // used up and must not be processed further.
    EXPECT_EQ(m_main->ProcessKey(nullptr, &key), S_OK);
    EXPECT_EQ(key, 0);
    QTest::qWait(50);
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Закончить работу с программой?")});
    EXPECT_TRUE(m_main->isVisible()) << "answered no";
    EXPECT_NE(shown(), nullptr) << "the list stays";

    // The second round goes through the button instead of Esc and answers yes. Hiding the main
    // window shows that both ways lead to the same question and that the answer decides.
    m_dialogs.answer(idYes);
    m_main->WindowButton()->Click();
    QTest::qWait(50);
    EXPECT_FALSE(m_main->isVisible());
}

// ---- what goes through the scripts ----

class MainWindowScripts : public MainWindowStart
{
protected:
    // Python has to run before the base builds the main window, so this order matters. If it does
    // not start, the ASSERT ends SetUp, GoogleTest skips the test body and the reason is shown.
    void SetUp() override
    {
        ASSERT_TRUE(StartPythonHost(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        MainWindowStart::SetUp();
    }
};

// Each script appends a letter to a list in builtins, so the joined list tells which files ran,
// how often and in what order.
TEST_F(MainWindowScripts, StartScriptRunsTheFileAfterTheFirstExactSwitch)
{
    const QString a =
        m_wp.writeFile(QStringLiteral("a.py"), "import builtins\nbuiltins._mRuns.append('a')\n");
    const QString b =
        m_wp.writeFile(QStringLiteral("b.py"), "import builtins\nbuiltins._mRuns.append('b')\n");
    // The first "-m" decides: with b.py and then a.py after two switches only "b" runs. "-M" is
    // not the switch, so nothing runs and no message comes; a switch without a file or with a
    // missing one gives one message each.
    const QList<std::pair<QStringList, QString>> cases = {
        {{QStringLiteral("-m"), a}, QStringLiteral("a")},
        {{QStringLiteral("-m"), b, QStringLiteral("-m"), a}, QStringLiteral("b")},
        {{QStringLiteral("-exec"), QStringLiteral("-m")}, QString()},
        {{QStringLiteral("-M"), a}, QString()},
        {{QStringLiteral("-m"), m_wp.path(QStringLiteral("missing.py"))}, QString()},
    };
    for (const auto &[params, runs] : cases) {
        // The interpreter outlives the restart of the window, so the list must be emptied for each
        // case or letters from the previous one would remain.
        RunScriptTextOrThrow(QStringLiteral("import builtins\nbuiltins._mRuns = []\n"));
        restart(params);
        m_main->AfterServerStarted();
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("''.join(__import__('builtins')._mRuns)")).toString(),
                  runs)
            << params.join(u' ').toStdString();
    }
    // Regression: -m without a file, or with a missing one, was silent.
    EXPECT_EQ(m_dialogs.texts(), (QStringList{QStringLiteral("После ключа -m не указан файл сценария."),
                                              QStringLiteral("Файл сценария \"%1\" (ключ -m) не найден.")
                                                  .arg(m_wp.path(QStringLiteral("missing.py")))}));
}

TEST_F(MainWindowScripts, ScriptsMayKeepTheProgramOpen)
{
    EXPECT_EQ(m_main->GetCloseCode(), 0);
    // Keeps the original function as an attribute of the module, since it is needed again after
    // this script text has finished.
    RunScriptTextOrThrow(QStringLiteral("import zrn.process as _p\n_p._saved = _p.ProcessManager.can_close\n"
                                        "_p.ProcessManager.can_close = staticmethod(lambda: 1)\n"));
    // The replaced function would stay for later tests in the same interpreter. The guard puts it
    // back even if a check fails, wrapped in staticmethod again because reading it through the
    // class gives the bare function.
    const auto restore = qScopeGuard([] {
        RunScriptTextOrThrow(QStringLiteral(
            "import zrn.process as _p\n_p.ProcessManager.can_close = staticmethod(_p._saved)\n"));
    });
    EXPECT_EQ(m_main->GetCloseCode(), 1);
    // A script that raises must not decide the matter: its error is shown in a dialog and the
    // close code falls back to 0.
    RunScriptTextOrThrow(QStringLiteral("import zrn.process as _p\n"
                                        "def _fails():\n    raise RuntimeError('процесс занят')\n"
                                        "_p.ProcessManager.can_close = staticmethod(_fails)\n"));
    EXPECT_EQ(m_main->GetCloseCode(), 0) << "the base's answer stays";
    ASSERT_EQ(m_dialogs.texts().size(), 1);
    EXPECT_TRUE(m_dialogs.texts().first().contains(QStringLiteral("процесс занят")));
}

TEST_F(MainWindowScripts, XmlDocumentRequestPassesItsTextAsOneArgument)
{
    // the text reaches the script as one value: a DOCID the base does not hold
    const QString text = QStringLiteral("'); import os; os.remove('x') #") + QString(40, u'x');
    // The text holds quotes, a bracket and a '#', which would alter a script if they were pasted
    // into its source. Their unchanged return in the message shows that they arrived as plain
    // data.
    m_main->PostShowXmlDocument(text);
    QTest::qWait(20);
    ASSERT_FALSE(m_dialogs.texts().isEmpty());
    // The message quotes at most 40 characters: the 31 of the first part and 9 of the 40 letters
    // x.
    EXPECT_EQ(m_dialogs.texts().last(),
              QStringLiteral("Документ %1 не найден в базе документов XML.").arg(text.left(40).trimmed()));
    QEvent archive(TfmMain::MessageEvent(TfmMain::MessageXmlArchive));
    QCoreApplication::sendEvent(m_main.get(), &archive);
    // __import__ with a dotted name returns the topmost package, so the rest of the path is walked
    // by attributes. A value of 1 means that the archive was opened once.
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("__import__('gtd.modules.xmlarch.archive').modules.xmlarch."
                                             "archive.archive_common.shown"))
            .toInt(),
        1);
}

} // namespace
