// SPDX-License-Identifier: GPL-3.0-or-later
// The journal windows over the journal module of a fresh workplace: the goods
// numbering, the maximum-weight flags, the statistics, merging goods, the
// carnet numbers, the rate labels and every form's labelled controls.
#include "documents/journals/mzform.h"
#include "documents/tests/deliverylogs_fixture.h"
#include "documents/transport/cmrwindows.h"

#include "data/client/cdstable.h"
#include "data/drivers/sqlitedb.h"
#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/model/dd.h"
#include "declaration/model/phrases.h"
#include "declaration/pickers/dictgroups.h"
#include "declaration/pickers/g44pref.h"
#include "declaration/windows/windowservices.h"
#include "platform/db/clientdataset.h"
#include "framework/core/data3ini.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/pgserver.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Exercises the journal forms over a temporary workplace, one form kind (120 to 126) at a time. A
// test usually puts an entry and its goods into the tables of TdmDeliveryLogs, opens the form,
// calls its handlers or clicks its controls, and reads the outcome back from the tables, the
// controls and the recorded dialog texts. The form and the test work on the same tables, so moving
// a table's cursor moves the form too. Pickers, phrase lists and the import are reached through
// process-wide hooks; a test that replaces one puts the former value back before it ends.
class MagazWindow : public ::testing::Test
{
protected:
    // m_configure is read here and not later, so a derived fixture has to fill it before calling
    // this. Left empty, it keeps the workplace on its own file.
    void SetUp() override { lw = std::make_unique<TLogWorkplace>(m_configure); }
    void TearDown() override
    {
        // The window goes first because it works on tables that belong to the workplace.
        m_window.reset();
        lw.reset();
    }
    TFormMagaz *open(int kind)
    {
        // Released before the next window is created, so that two windows of this fixture never
        // overlap. The returned pointer is borrowed from m_window and ends with the next open(); a
        // test that needs two windows at once keeps the second in a ComPtr of its own.
        m_window.reset();
        m_window = CreateJournalWindow(kind);
        return m_window.get();
    }
    TdmDeliveryLogs &m() { return *lw->m; }
    QStringList texts() const { return lw->answers.texts(); }
    static void set(TcdsTable *t, const char *field, const QString &value)
    {
        // An edit or insert already under way is continued instead of being started again. The
        // Post below stores the whole record, so other pending changes of that row are stored with
        // it, and the table ends in browse state.
        if (t->State() == dsBrowse)
            t->Edit();
        t->FieldByName(QLatin1String(field))->SetAsString(value);
        t->Post();
    }

    std::unique_ptr<TLogWorkplace> lw;
    // Declared after lw, so member destruction would also release the window before the workplace.
    ComPtr<TFormMagaz> m_window;
    std::function<void(IZRNConfig *)> m_configure; // the database, when not the workplace's file
};

// The Insert key and the merge on the run's PostgreSQL server: their
// transaction and batched posts leave the same rows there.
class MagazWindowPg : public MagazWindow
{
protected:
    void SetUp() override
    {
        DECLDESK_REQUIRE_PG();
        m_pg = std::make_unique<TPgDataDatabase>("mz_data_");
        // Must precede the base SetUp, which builds the workplace with it; set afterwards, the
        // test would run on the workplace's file instead of the server.
        m_configure = m_pg->Configure();
        MagazWindow::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the workplace lets go of the database before m_pg is destroyed.
        MagazWindow::TearDown();
        m_pg.reset();
    }
    std::unique_ptr<TPgDataDatabase> m_pg;
};

TEST_F(MagazWindowPg, InsertAndMergeKeepTheirRowsOnTheServer)
{
    lw->newEntry(m().Tir_tr);
    // Two items of 8701 with weight 2 each and one 8702 between them. The 8703 inserted before the
    // first makes four rows; merging then folds the two 8701 into one of weight 4, which leaves
    // three.
    for (const char *code : {"8701", "8702", "8701"})
        lw->addGoods(m().Tir_tr_D, {{"G33", QLatin1String(code)}, {"G35", QStringLiteral("2")}});
    m().Tir_tr_D->First();
    TFormMagaz *w = open(124);
    int key = Qt::Key_Insert;
    w->DetailGridKeyDown(key);
    m().Tir_tr_D->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("8703"));
    m().Tir_tr_D->Post();
    EXPECT_EQ(TLogWorkplace::numbers(m().Tir_tr_D), (QList<int>{1, 2, 3, 4}));
    // Yes to the renumbering question, so the numbers run 1, 2, 3 without the gap of the deleted
    // row.
    lw->answers.answer(idYes);
    w->N3Click();
    // Closing drops the rows held in memory, so the checks below see what was really stored.
    m().Tir_tr_D->Close();
    m().Tir_tr_D->Open(); // read again from the server
    EXPECT_EQ(TLogWorkplace::numbers(m().Tir_tr_D), (QList<int>{1, 2, 3}));
    ASSERT_TRUE(m().Tir_tr_D->Locate(QStringLiteral("G33"), QStringLiteral("8701")));
    EXPECT_DOUBLE_EQ(m().Tir_tr_D->FieldByName(QStringLiteral("G35"))->AsFloat(), 4);
}

// Insert on an empty grid appends item 1; on item 3 of 5 it moves 5, 4 and 3
// up and puts a new item 3 in their place, left in edit state.
TEST_F(MagazWindow, InsertKeyNumbersTheNewItemBeforeTheCurrentOne)
{
    lw->newEntry(m().Tir_tr);
    TFormMagaz *w = open(124);
    // A variable and not a constant, because the handler takes the key by reference and sets it to
    // 0 once it has dealt with it. It therefore has to be filled again before each further call.
    int key = Qt::Key_Insert;
    w->DetailGridKeyDown(key);
    EXPECT_EQ(key, 0) << "consumed";
    m().Tir_tr_D->Post();
    EXPECT_EQ(TLogWorkplace::numbers(m().Tir_tr_D), (QList<int>{1}));

    // Starts at 2 because the key has already made item 1. Each text carries its item's original
    // number, which shows later where the row has moved.
    for (int i = 2; i <= 5; ++i)
        lw->addGoods(m().Tir_tr_D, {{"G312", QStringLiteral("товар %1").arg(i)}});
    m().Tir_tr_D->Locate(QStringLiteral("G32"), 3);
    key = Qt::Key_Insert;
    w->DetailGridKeyDown(key);
    EXPECT_EQ(m().Tir_tr_D->State(), dsEdit);
    EXPECT_EQ(m().Tir_tr_D->FieldByName(QStringLiteral("G32"))->AsInteger(), 3);
    // The row at number 3 is a blank one; the former item 3 with its text has to be found at 4.
    EXPECT_TRUE(m().Tir_tr_D->FieldByName(QStringLiteral("G312"))->IsNull());
    m().Tir_tr_D->Post();
    EXPECT_EQ(TLogWorkplace::numbers(m().Tir_tr_D), (QList<int>{1, 2, 3, 4, 5, 6}));
    // The shift runs to the end of the list: "товар 5" went from 5 to 6 and "товар 3" from 3 to 4.
    ASSERT_TRUE(m().Tir_tr_D->Locate(QStringLiteral("G32"), 6));
    EXPECT_EQ(lw->text(m().Tir_tr_D, "G312"), QStringLiteral("товар 5"));
    ASSERT_TRUE(m().Tir_tr_D->Locate(QStringLiteral("G32"), 4));
    EXPECT_EQ(lw->text(m().Tir_tr_D, "G312"), QStringLiteral("товар 3"));
    // The entry's G05 keeps the number of goods, so it has to follow the insert: 5 + 1 = 6.
    EXPECT_EQ(m().Tir_tr->FieldByName(QStringLiteral("G05"))->AsInteger(), 6);
}

// The refusal depends on the item being the only one, not on its being the first: once a second
// item exists, the cursor goes back to the first and the same call passes. The handler is called
// directly and only gives permission, so no row is deleted here.
TEST_F(MagazWindow, TheOnlyFirstItemIsNotDeleted)
{
    lw->newEntry(m().Tir_tr);
    lw->addGoods(m().Tir_tr_D);
    TFormMagaz *w = open(124);
    EXPECT_THROW_TEXT(w->DetailNavigatorBeforeDelete(), EZRNError,
                      QStringLiteral("Нельзя удалить первый товар!"));
    lw->addGoods(m().Tir_tr_D);
    m().Tir_tr_D->First();
    EXPECT_NO_THROW(w->DetailNavigatorBeforeDelete());
}

// One receiver: the flag with one item refuses a second (the warning, the
// insert cancelled, nothing added); with two items a third still comes.
// Without OnlyOneGDS there is no check box; a null flag is stored as false.
TEST_F(MagazWindow, MaximumWeightFlagOfOneReceiver)
{
    lw->newEntry(m().Tir_ek);
    lw->addGoods(m().Tir_ek_D);
    set(m().Tir_ek, "OnlyOneGDS", QStringLiteral("True"));
    TFormMagaz *w = open(122);
    EXPECT_TRUE(w->CheckBox1->isChecked());
    int key = Qt::Key_Insert;
    EXPECT_THROW(w->DetailGridKeyDown(key), EAbort);
    // One row and browse state together show that the insert was rolled back and not merely left
    // unposted.
    EXPECT_EQ(m().Tir_ek_D->RecordCount(), 1);
    EXPECT_EQ(m().Tir_ek_D->State(), dsBrowse);
    EXPECT_TRUE(texts().contains(QStringLiteral("Внимание! В документе указан признак товара с максимальным "
                                                "весом! В документе может быть только один товар!")));

    set(m().Tir_ek, "OnlyOneGDS", QStringLiteral("False"));
    // The flag is off while the second item goes in and is set again afterwards, which gives the
    // case of two items under a set flag.
    lw->addGoods(m().Tir_ek_D);
    set(m().Tir_ek, "OnlyOneGDS", QStringLiteral("True"));
    key = Qt::Key_Insert;
    w->DetailGridKeyDown(key);
    m().Tir_ek_D->Post();
    EXPECT_EQ(m().Tir_ek_D->RecordCount(), 3);

    // click() acts like the user: it toggles the box and emits clicked, so the handler writes the
    // flag. setChecked() would change the box without emitting clicked.
    w->CheckBox1->click(); // off
    EXPECT_FALSE(m().Tir_ek->FieldByName(QStringLiteral("OnlyOneGDS"))->AsBoolean());

    lw->newEntry(m().Pril6);
    // Fixes the starting point: the field is null in a new entry, so the false found below was
    // written by opening the window.
    EXPECT_TRUE(m().Pril6->FieldByName(QStringLiteral("OnlyOneGDS"))->IsNull());
    w = open(120);
    EXPECT_FALSE(m().Pril6->FieldByName(QStringLiteral("OnlyOneGDS"))->IsNull());
    EXPECT_FALSE(m().Pril6->FieldByName(QStringLiteral("OnlyOneGDS"))->AsBoolean());
    // isHidden() looks at the box's own hidden state, so the answer does not depend on the form
    // being on the screen.
    EXPECT_FALSE(w->CheckBox1->isHidden());

    lw->newEntry(m().GTD_OUT);
    w = open(126);
    EXPECT_TRUE(w->CheckBox1->isHidden());
}

// Several receivers: the box follows the current item's receiver; a receiver
// beyond the flags is refused when shown, hides the box and touches no flag.
TEST_F(MagazWindow, MaximumWeightFlagFollowsTheReceiver)
{
    lw->newEntry(m().Tir_im);
    // Receiver 1 answers to OnlyOneGDS and receiver 3 to ONLYONEGD3. Only the latter is set, so
    // moving from the first item to the second has to turn the box on.
    lw->addGoods(m().Tir_im_D, {{"N_RECEIVER", QStringLiteral("1")}});
    lw->addGoods(m().Tir_im_D, {{"N_RECEIVER", QStringLiteral("3")}});
    set(m().Tir_im, "ONLYONEGD3", QStringLiteral("True"));
    m().Tir_im_D->First();
    TFormMagaz *w = open(123);
    EXPECT_TRUE(w->MultiReceiver());
    EXPECT_EQ(w->GetReceiverIndex(), 1);
    EXPECT_FALSE(w->CheckBox1->isChecked());
    // Moving the table's cursor is enough; the window notices the new item without being called.
    m().Tir_im_D->Next();
    EXPECT_EQ(w->GetReceiverIndex(), 3);
    EXPECT_TRUE(w->CheckBox1->isChecked());
    w->CheckBox1->click();
    EXPECT_FALSE(m().Tir_im->FieldByName(QStringLiteral("ONLYONEGD3"))->AsBoolean());
    // Null and false both count as not set. What matters is that unchecking the box for receiver 3
    // did not set the flag of receiver 1.
    EXPECT_TRUE(m().Tir_im->FieldByName(QStringLiteral("OnlyOneGDS"))->IsNull() ||
                !m().Tir_im->FieldByName(QStringLiteral("OnlyOneGDS"))->AsBoolean());

    lw->newEntry(m().Tir_pr);
    // This journal reads the numbers differently from TIR_IM: "4" stands for receiver 1, while
    // "3", valid there, is refused here. Its two flags are OnlyOneGDS and ONLYONEGD2.
    lw->addGoods(m().Tir_pr_D, {{"N_RECEIVER", QStringLiteral("4")}});
    lw->addGoods(m().Tir_pr_D, {{"N_RECEIVER", QStringLiteral("3")}});
    m().Tir_pr_D->First();
    w = open(125);
    EXPECT_EQ(w->GetReceiverIndex(), 1) << "\"4\" is receiver 1";
    EXPECT_FALSE(w->CheckBox1->isHidden());
    m().Tir_pr_D->Next();
    EXPECT_TRUE(texts().contains(QStringLiteral("Неверный номер получателя \"3\"")));
    EXPECT_TRUE(w->CheckBox1->isHidden());
    // The box is checked and its handler called by hand, because a hidden box cannot be clicked.
    // Even so, the handler must not write a flag when the current item has no valid receiver.
    w->CheckBox1->setChecked(true);
    w->CheckBox1Click();
    for (const char *flag : {"OnlyOneGDS", "ONLYONEGD2"})
        EXPECT_FALSE(m().Tir_pr->FieldByName(QLatin1String(flag))->AsBoolean()) << flag;

    set(m().Tir_pr, "OnlyOneGDS", QStringLiteral("True"));
    set(m().Tir_pr, "ONLYONEGD2", QStringLiteral("True"));
    // Both flags are set and two items exist, so the insert is refused with the message for
    // several receivers, and the count stays at 2.
    int key = Qt::Key_Insert;
    EXPECT_THROW(w->DetailGridKeyDown(key), EAbort);
    EXPECT_TRUE(texts().contains(QStringLiteral(
        "Внимание! В документе указан признак товара с максимальным весом для каждого из получателей!")));
    EXPECT_EQ(m().Tir_pr_D->RecordCount(), 2);
}

TEST_F(MagazWindow, DetailPanelHeightIsCappedAndKept)
{
    lw->newEntry(m().Tir6);
    // Stored before the window opens, since the form takes its panel height from this setting
    // while it is being built. 800 lies above the cap of 500 on purpose.
    TData3Ini().WriteInt(QStringLiteral("fmTir6"), QStringLiteral("DetailPanel"), 800);
    TFormMagaz *w = open(121);
    EXPECT_EQ(w->DetailPanel->maximumHeight(), 500);
    EXPECT_LE(w->DetailPanel->height(), 500);
    // Releasing the window makes it store its height, so the 800 written above must be gone from
    // the settings.
    m_window.reset();
    EXPECT_LE(TData3Ini().ReadInt(QStringLiteral("fmTir6"), QStringLiteral("DetailPanel"), 0), 500);
}

// The three statistics messages with the caption and the Latin "o" of "пo".
TEST_F(MagazWindow, StatisticsMessages)
{
    lw->rates.insert(QStringLiteral("978"), 1.1);
    // The hook is shared by the whole process. The guard holds a copy and puts it back even if an
    // ASSERT leaves the test early.
    const auto program = MagazHooks().CurrencyShortName;
    const auto restore = qScopeGuard([program] { MagazHooks().CurrencyShortName = program; });
    MagazHooks().CurrencyShortName = [](const QString &code) {
        return code == u"978" ? QStringLiteral("EUR") : code == u"840" ? QStringLiteral("USD") : code;
    };
    lw->newEntry(m().Pril6);
    set(m().Pril6, "G221_DELIV", QStringLiteral("978"));
    // The weights give 1000 + 500 = 1500 and the values 1234.5 + 0.5 = 1235. PRIL6 has one
    // currency for the whole entry, G221_DELIV, so a single sum with its name is enough.
    lw->addGoods(m().Pril6_D, {{"G35", QStringLiteral("1000")}, {"G42", QStringLiteral("1234.5")}});
    lw->addGoods(m().Pril6_D, {{"G35", QStringLiteral("500")}, {"G42", QStringLiteral("0.5")}});
    open(120)->ShowJournalStatistics();
    // The expected numbers go through FormatFloat with the message's formats, so the separators
    // agree whatever the locale is.
    EXPECT_EQ(
        texts().last(),
        QStringLiteral(
            "Статистика пo \"Журнал учета поступления товаров по ДКД (PRIL6.DBF)\".\r\n\r\nОбщий вес "
            "%1 (кг)\r\nОбщая фактурная стоимость %2 EUR")
            .arg(FormatFloat(QStringLiteral("#,##0"), 1500), FormatFloat(QStringLiteral("#,##0.00"), 1235)));

    lw->newEntry(m().Tir6);
    set(m().Tir6, "G542", QStringLiteral("01.02.2025"));
    // Here each item names its own currency. Code 978 collects 100 + 10 = 110 and 840 collects 50.
    // In dollars that is 110 × 1.1 + 50 = 171, the plain sum is 160, and the weight is 10 + 20 + 5
    // = 35.
    lw->addGoods(
        m().Tir6_D,
        {{"G35", QStringLiteral("10")}, {"G42", QStringLiteral("100")}, {"G221", QStringLiteral("978")}});
    lw->addGoods(
        m().Tir6_D,
        {{"G35", QStringLiteral("20")}, {"G42", QStringLiteral("50")}, {"G221", QStringLiteral("840")}});
    lw->addGoods(
        m().Tir6_D,
        {{"G35", QStringLiteral("5")}, {"G42", QStringLiteral("10")}, {"G221", QStringLiteral("978")}});
    open(121)->ShowJournalStatistics();
    const QString tir6 = texts().last();
    EXPECT_TRUE(tir6.startsWith(QStringLiteral("Статистика пo \"Журнал учета поступления товаров по МДП")));
    // The heading of the value is followed directly by a line break, because the sums come below
    // it with one line for each currency.
    EXPECT_TRUE(tir6.contains(QStringLiteral("Общий вес 35 (кг)\r\nОбщая фактурная стоимость \r\n")));
    EXPECT_TRUE(tir6.contains(QStringLiteral(" EUR\r\n"))) << tir6.toStdString();
    // The first item is in 978, so its line has to stand above that of 840.
    EXPECT_LT(tir6.indexOf(QStringLiteral("EUR")), tir6.indexOf(QStringLiteral("USD")))
        << "order of first use";
    EXPECT_TRUE(tir6.contains(QStringLiteral("Итого в Долларах США 171\r\nИтого (арифм.) 160")))
        << tir6.toStdString();

    lw->newEntry(m().GTD_OUT);
    // The export journal reports gross weight from G35, net weight from G38 and customs value from
    // G45, and it names no currency. The closing brackets without opening ones belong to the
    // message as it is compared.
    lw->addGoods(m().GDS_OUT,
                 {{"G35", QStringLiteral("7")}, {"G38", QStringLiteral("6")}, {"G45", QStringLiteral("99")}});
    open(126)->ShowJournalStatistics();
    EXPECT_EQ(texts().last(),
              QStringLiteral("Статистика пo \"Журнал учета вывоза по ГТД (GTD_OUT.DBF)\".\r\n\r\nОбщий "
                             "вес брутто 7 кг)\r\nОбщий вес нетто 6 кг)\r\nОбщая таможенная стоимость 99"));
    // Index 12 follows the ten letters of "Статистика", a space and "п". Retyping the word with a
    // Cyrillic "о" would look the same and still change the message.
    EXPECT_EQ(texts().last().at(12), QLatin1Char('o')) << "the Latin o";
}

// The program's own statistics name the currency by its short name in the
// currency classifier, and keep the code of a currency it does not know.
TEST_F(MagazWindow, StatisticsNameTheCurrencyByTheClassifier)
{
    // The name hook is left as the program has it, unlike in the previous test. The blank put
    // before the expected name makes sure that it is the whole last word of the message and not
    // the tail of a longer one.
    for (const auto &[code, name] : {std::pair{"978", "Евро"}, std::pair{"999", "999"}}) {
        lw->newEntry(m().Pril6);
        set(m().Pril6, "G221_DELIV", QLatin1String(code));
        lw->addGoods(m().Pril6_D, {{"G35", QStringLiteral("1")}, {"G42", QStringLiteral("2")}});
        open(120)->ShowJournalStatistics();
        EXPECT_TRUE(texts().last().endsWith(u' ' + QString::fromUtf8(name))) << texts().last().toStdString();
    }
}

// F3 on the receiver's name takes both columns of the "Получатель" list
// (key "CTG08") into the name and the address; adding the sender offers its
// two values under "CTG022".
TEST_F(MagazWindow, TheSenderAndReceiverPhrasesFillBothFields)
{
    lw->newEntry(m().Pril6);
    TFormMagaz *w = open(120);
    const TDictPhraseList kept = DictPhraseList();
    const auto restore = qScopeGuard([kept] { DictPhraseList() = kept; });
    QString shown;
    // Stands in for the list window. It records title, key and columns, leaves the two chosen
    // texts in LastChosenPhrase() and returns 1, which the form takes as a choice made.
    DictPhraseList().Show = [&shown](const QString &title, const QString &key, const QStringList &columns,
                                     const QStringList &, QStringList &) {
        shown = title + u'|' + key + u'|' + columns.join(u',');
        LastChosenPhrase().texts = {QStringLiteral("Acme Ltd"), QStringLiteral("London")};
        return 1;
    };
    // the export journal GTD_OUT keeps its receivers under "CTG02"
    for (const auto &[kind, master, key] :
         {std::tuple{120, m().Pril6, "CTG08"}, {126, m().GTD_OUT, "CTG02"}}) {
        // PRIL6 already has its entry from above; the export journal gets one here, since the
        // choice has to be written into a record.
        if (master->IsEmpty())
            lw->newEntry(master);
        // open(126) releases the window w points to, so from the second round on w must not be
        // used until it is opened again.
        TFormMagaz *window = kind == 120 ? w : open(kind);
        QWidget *receiver = window->FieldControl('M', QStringLiteral("G082"));
        ASSERT_NE(receiver, nullptr) << kind;
        window->MDISelPhraseClick(receiver);
        EXPECT_EQ(shown, QStringLiteral("Получатель|%1|F1,F2").arg(QLatin1String(key)));
        EXPECT_EQ(master->FieldByName(QStringLiteral("G082"))->AsString(), QStringLiteral("Acme Ltd"));
        EXPECT_EQ(master->FieldByName(QStringLiteral("G083"))->AsString(), QStringLiteral("London"));
    }
    w = open(120);

    set(m().Pril6, "G022", QStringLiteral("ООО Ромашка"));
    set(m().Pril6, "G023", QStringLiteral("Москва"));
    // Called on the address, not on the name: either control of the pair adds both values as one
    // phrase.
    w->MDIAppPhraseClick(w->FieldControl('M', QStringLiteral("G023")));
    EXPECT_TRUE(
        PhraseExists({QStringLiteral("GRAFA"), QStringLiteral("F1"), QStringLiteral("F2")},
                     {QStringLiteral("CTG022"), QStringLiteral("ООО Ромашка"), QStringLiteral("Москва")}));
}

// The wheel scrolls the box that holds the focused control, the entry's or
// the goods item's; with the goods grid focused no box is taken.
TEST_F(MagazWindow, TheWheelScrollsTheBoxOfTheFocusedControl)
{
    lw->newEntry(m().Tir6);
    lw->addGoods(m().Tir6_D);
    TFormMagaz *w = open(121);
    // Focuses the target and sends one notch (-120) to the form itself, not to the control. The
    // position stays at (1,1), so only the focus can decide which box is taken. sendEvent returns
    // after handling, so ScrollTarget() can be read at once.
    const auto wheel = [w](QWidget *target) {
        target->setFocus();
        QWheelEvent event(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event); // the form's own wheel event
        return w->ScrollTarget();
    };
    QWidget *master = w->FieldControl('M', QStringLiteral("G542"));
    QWidget *goods = w->FieldControl('D', QStringLiteral("G35"));
    ASSERT_TRUE(master && goods);
    EXPECT_EQ(wheel(master), static_cast<QAbstractScrollArea *>(w->MasterScrollBox));
    EXPECT_EQ(wheel(goods), static_cast<QAbstractScrollArea *>(w->DetailScrollBox));
    EXPECT_EQ(wheel(w->DetailGrid), nullptr);
}

// A, B, A: the third item goes into the first (sums and new texts), is
// deleted, and the module asks about renumbering; no duplicates changes nothing.
TEST_F(MagazWindow, MergingGoodsOfOneCode)
{
    lw->newEntry(m().Tir_tr);
    // Three items share 8701, with weights 10, 5 and 1; the 8702 between them has to stay on its
    // own. The last one repeats the first one's text, to show that a text already present is not
    // joined again.
    lw->addGoods(m().Tir_tr_D, {{"G33", QStringLiteral("8701")},
                                {"G35", QStringLiteral("10")},
                                {"G312", QStringLiteral("трактор")}});
    lw->addGoods(m().Tir_tr_D, {{"G33", QStringLiteral("8702")}, {"G35", QStringLiteral("1")}});
    lw->addGoods(
        m().Tir_tr_D,
        {{"G33", QStringLiteral("8701")}, {"G35", QStringLiteral("5")}, {"G312", QStringLiteral("прицеп")}});
    lw->addGoods(
        m().Tir_tr_D,
        {{"G33", QStringLiteral("8701")}, {"G35", QStringLiteral("1")}, {"G312", QStringLiteral("трактор")}});
    TFormMagaz *w = open(124);
    lw->answers.answer(idYes);
    w->N3Click();
    EXPECT_EQ(m().Tir_tr_D->RecordCount(), 2);
    // Two rows are deleted, but the question comes once, after the merge and not after each
    // deletion.
    EXPECT_EQ(texts().count(QStringLiteral("Перенумеровать список товаров?")), 1);
    EXPECT_EQ(TLogWorkplace::numbers(m().Tir_tr_D), (QList<int>{1, 2}));
    m().Tir_tr_D->First();
    // 10 + 5 + 1 = 16, gathered in the first item of the code.
    EXPECT_DOUBLE_EQ(m().Tir_tr_D->FieldByName(QStringLiteral("G35"))->AsFloat(), 16);
    EXPECT_EQ(lw->text(m().Tir_tr_D, "G312"), QStringLiteral("трактор,прицеп"))
        << "a known part is not added twice";
    EXPECT_EQ(lw->text(m().Tir_tr, "G05"), QStringLiteral("2")) << "the entry counts the merged goods";

    const int asked = static_cast<int>(texts().size());
    // Each code now occurs once, so a second run ends in the error, and the count and weight
    // checked below must be unchanged.
    EXPECT_THROW_TEXT(w->N3Click(), EZRNError,
                      QStringLiteral("Внимание! Записей с одинаковыми кодами ТН ВЭД не найдено!"));
    EXPECT_EQ(m().Tir_tr_D->RecordCount(), 2);
    m().Tir_tr_D->First();
    EXPECT_DOUBLE_EQ(m().Tir_tr_D->FieldByName(QStringLiteral("G35"))->AsFloat(), 16);
    EXPECT_GE(texts().size(), asked) << "the after-delete handling still runs";
}

// Codes of groups that cross (A B B C A Z): each later item goes into its
// group's first and only the later items go.
TEST_F(MagazWindow, MergingCrossedGroupsTakesEachItemIntoItsOwnGroup)
{
    lw->newEntry(m().Tir_tr);
    // The weights are the item numbers 1 to 6, so each sum tells which rows went into it: 8701
    // takes 1 + 5 = 6 and 8702 takes 2 + 3 = 5, while 8703 keeps 4 and 8709 keeps 6.
    const char *codes[] = {"8701", "8702", "8702", "8703", "8701", "8709"};
    for (int i = 0; i < 6; ++i)
        lw->addGoods(m().Tir_tr_D, {{"G33", QLatin1String(codes[i])}, {"G35", QString::number(i + 1)}});
    TFormMagaz *w = open(124);
    // No to renumbering: the rows keep their old numbers, and the check below compares codes and
    // weights in table order instead.
    lw->answers.answer(idNo);
    w->N3Click();
    ASSERT_EQ(m().Tir_tr_D->RecordCount(), 4);
    QStringList left;
    for (m().Tir_tr_D->First(); !m().Tir_tr_D->Eof(); m().Tir_tr_D->Next())
        left << lw->text(m().Tir_tr_D, "G33") + u'=' + lw->text(m().Tir_tr_D, "G35");
    EXPECT_EQ(left, (QStringList{QStringLiteral("8701=6"), QStringLiteral("8702=5"), QStringLiteral("8703=4"),
                                 QStringLiteral("8709=6")}));
}

// Fractions add up through the numbers' texts, and the delivered twin of the
// weight follows the sum, as a typed weight's does.
TEST_F(MagazWindow, MergedNumbersKeepTheirFractionsAndTheTwinFollows)
{
    lw->newEntry(m().Tir_tr);
    // 10.5 + 0.25 - 0.125 = 10.625. The negative weight shows that the sign survives the way
    // through the text as well.
    for (const char *weight : {"10.5", "0.25", "-0.125"})
        lw->addGoods(m().Tir_tr_D, {{"G33", QStringLiteral("8701")}, {"G35", QString::fromLatin1(weight)}});
    TFormMagaz *w = open(124);
    lw->answers.answer(idNo);
    w->N3Click();
    ASSERT_EQ(m().Tir_tr_D->RecordCount(), 1);
    m().Tir_tr_D->First();
    EXPECT_DOUBLE_EQ(m().Tir_tr_D->FieldByName(QStringLiteral("G35"))->AsFloat(), 10.625);
    // Checked first, because the twin is a separate field and the comparison of texts needs it to
    // exist.
    ASSERT_NE(m().Tir_tr_D->FindField(QStringLiteral("G35_DELIV")), nullptr);
    EXPECT_EQ(lw->text(m().Tir_tr_D, "G35_DELIV"), lw->text(m().Tir_tr_D, "G35"));
}

// The database refuses to delete a merged item: nothing is merged, on the
// file as in the window (a sum without its deletion would count twice).
TEST_F(MagazWindow, ARefusedDeletionLeavesTheGoodsAsTheyWere)
{
    lw->newEntry(m().Tir_tr);
    lw->addGoods(m().Tir_tr_D, {{"G33", QStringLiteral("8701")}, {"G35", QStringLiteral("10")}});
    lw->addGoods(m().Tir_tr_D, {{"G33", QStringLiteral("8701")}, {"G35", QStringLiteral("5")}});
    {
        // A second connection to the workplace's own file, in a block of its own so that it is
        // closed before the merge begins. The trigger aborts each DELETE on the goods table with a
        // recognisable text.
        TSqliteConnection file(lw->w->databaseConfig(QStringLiteral("Данные"), "sqlite.file"), {});
        file.Execute(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON \"Tir_tr_D\" BEGIN "
                                    "SELECT RAISE(ABORT, 'удаление запрещено'); END"));
    }
    TFormMagaz *w = open(124);
    lw->answers.answer(idYes);
    w->N3Click();
    EXPECT_FALSE(texts().filter(QStringLiteral("удаление запрещено")).isEmpty())
        << texts().join(u'\n').toStdString();
    // The failure comes before the renumbering stage, so the Yes queued above is not asked for.
    EXPECT_TRUE(texts().filter(QStringLiteral("Перенумеровать")).isEmpty());
    // The first pass looks at the rows held by the window, the second at the rows read again after
    // the reopening. In both, item 1 must weigh 10; 15 would mean that the sum was kept although
    // its source row still exists.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(m().Tir_tr_D->RecordCount(), 2);
        ASSERT_TRUE(m().Tir_tr_D->Locate(QStringLiteral("G32"), 1, {}));
        EXPECT_DOUBLE_EQ(m().Tir_tr_D->FieldByName(QStringLiteral("G35"))->AsFloat(), 10)
            << (pass ? "as stored" : "in the window");
        m().Tir_tr_D->Close();
        m().Tir_tr_D->Open(); // read again from the file
    }
}

// A joined text longer than its field: the item stays apart, named in a warning.
TEST_F(MagazWindow, MergedTextThatDoesNotFitKeepsTheItem)
{
    lw->newEntry(m().Tir_tr);
    TField *g312 = m().Tir_tr_D->FieldByName(QStringLiteral("G312"));
    // The length is taken from the field so that the test follows the table's structure. The first
    // text fills it up to one character; with a comma and "бб" the joined text would need size +
    // 2.
    const int size = g312->Size();
    ASSERT_GT(size, 2);
    lw->addGoods(
        m().Tir_tr_D,
        {{"G33", QStringLiteral("8701")}, {"G35", QStringLiteral("10")}, {"G312", QString(size - 1, u'а')}});
    lw->addGoods(
        m().Tir_tr_D,
        {{"G33", QStringLiteral("8701")}, {"G35", QStringLiteral("5")}, {"G312", QStringLiteral("бб")}});
    TFormMagaz *w = open(124);
    w->N3Click();
    EXPECT_EQ(m().Tir_tr_D->RecordCount(), 2);
    m().Tir_tr_D->First();
    // The weight 5 could have been added without trouble, but an item is merged as a whole or left
    // alone: adding the weight and keeping the row would count it twice.
    EXPECT_DOUBLE_EQ(m().Tir_tr_D->FieldByName(QStringLiteral("G35"))->AsFloat(), 10)
        << "nothing of it is added";
    // The warning names the item's number and the field that was too short, so the user can find
    // the row.
    EXPECT_FALSE(texts().filter(QStringLiteral("№ 2: G312")).isEmpty()) << texts().join(u'\n').toStdString();
}

TEST(MagazCarnet, SplitsSeriesAndNumber)
{
    // In "КС-123456" the hyphen separates letters and number. Outer blanks are dropped and the
    // letters keep their case, as " кс 77 " shows. Where no Cyrillic series is found, the letters
    // come back as the whole text and the number is the last word.
    const struct
    {
        const char *text, *letters, *number;
    } cases[] = {
        {"XA 12345678", "XA 12345678", "12345678"}, // a Latin series is not taken as letters
        {"КС-123456", "КС", "123456"},
        {" кс 77 ", "кс", "77"},
        {"12 34", "12 34", "34"}, // later words win
    };
    for (const auto &c : cases) {
        // The literals are UTF-8 bytes, so both the input and the expected letters have to be
        // decoded before they are compared.
        const auto [letters, number] = SplitCarnetNumber(QString::fromUtf8(c.text));
        EXPECT_EQ(letters, QString::fromUtf8(c.letters)) << c.text;
        EXPECT_EQ(number, QString::fromUtf8(c.number)) << c.text;
    }
    // Six kinds fall into three types, which MagazContractCountry takes to decide where a country
    // comes from. Kinds next to each other may differ (3004 gives 1, 3005 gives 0), so the type
    // cannot be derived from a range.
    EXPECT_EQ(MagazContractType(3001), 0);
    EXPECT_EQ(MagazContractType(3005), 0);
    EXPECT_EQ(MagazContractType(3004), 1);
    EXPECT_EQ(MagazContractType(3008), 1);
    EXPECT_EQ(MagazContractType(3006), 2);
    EXPECT_EQ(MagazContractType(3007), 2);
}

TEST_F(MagazWindow, CarnetCellFillsNumberAndLetters)
{
    lw->newEntry(m().Tir6);
    // The helper writes into the current record and does not post it, so the record has to be in
    // edit state first.
    m().Tir6->Edit();
    // One cell fills two fields: the digits go to the field named and the letters to MDPLETTERS. A
    // result of 0 reports success.
    EXPECT_EQ(MagazSetCarnetField(m().Tir6, QStringLiteral("N_MDP"), QStringLiteral("КС-123456")), 0);
    EXPECT_EQ(lw->text(m().Tir6, "N_MDP"), QStringLiteral("123456"));
    EXPECT_EQ(lw->text(m().Tir6, "MDPLETTERS"), QStringLiteral("КС"));
    // G022 is not a carnet field and an empty text holds no number. Both are refused with E_FAIL,
    // which lets the caller treat the cell in another way.
    EXPECT_EQ(MagazSetCarnetField(m().Tir6, QStringLiteral("G022"), QStringLiteral("x")),
              static_cast<int>(E_FAIL));
    EXPECT_EQ(MagazSetCarnetField(m().Tir6, QStringLiteral("N_MDP"), QString()), static_cast<int>(E_FAIL));
    // Drops the changes and returns the table to browse state, so nothing of this test is stored.
    m().Tir6->Cancel();
}

// Without a currency "?"; the currency and the date update the labels at once.
TEST_F(MagazWindow, RateLabelsFollowCurrencyValueAndDate)
{
    lw->rates.insert(QStringLiteral("978"), 1.25);
    lw->newEntry(m().Tir_im);
    set(m().Tir_im, "G542", QStringLiteral("01.02.2025"));
    lw->addGoods(m().Tir_im_D, {{"G42", QStringLiteral("100")}});
    TFormMagaz *w = open(123);
    ASSERT_NE(w->lblKurs, nullptr);
    // The item has a value of 100 but no currency yet. Both labels then show question marks in
    // place of digits and keep their layout.
    EXPECT_EQ(w->lblKurs->text(), QStringLiteral("Курс ?.????"));
    EXPECT_EQ(w->lbl42USD->text(), QStringLiteral("= ?.?? USD"));
    m().Tir_im_D->Edit();
    m().Tir_im_D->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("978"));
    // Checked before the Post: the labels react to the change of the field itself. The value label
    // is 100 × 1.25 = 125.00.
    EXPECT_EQ(w->lblKurs->text(), QStringLiteral("Курс 1.2500"));
    EXPECT_EQ(w->lbl42USD->text(), QStringLiteral("= 125.00 USD"));
    m().Tir_im_D->Post();
    // A new rate in the table tells nobody. It is the change of the entry's date that makes the
    // form ask for the rate again, giving 100 × 2 = 200.00.
    lw->rates.insert(QStringLiteral("978"), 2.0);
    set(m().Tir_im, "G542", QStringLiteral("02.02.2025"));
    EXPECT_EQ(w->lbl42USD->text(), QStringLiteral("= 200.00 USD"));
    EXPECT_EQ(open(126)->lblKurs, nullptr) << "GTD_OUT has no rate labels";
}

// Every control of the seven forms exists under its name, with its label,
// and the goods grid has its columns.
TEST_F(MagazWindow, EveryFormHasItsLabelledControls)
{
    // Indexed by kind minus 120, so the order has to stay that of the form kinds.
    const char *forms[] = {"fmPril6", "fmTir6", "fmTir_ek", "fmTir_im", "fmTir_tr", "fmTir_pr", "fmGTD_OUT"};
    for (int kind = 120; kind <= 126; ++kind) {
        const QString form = QLatin1String(forms[kind - 120]);
        TFormMagaz *w = open(kind);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), form);
        const QList<QLabel *> labels = w->findChildren<QLabel *>();
        int controls = 0, columns = 0;
        // The layout table is the source of the expectation. Area 'G' items are grid columns, 'M'
        // items are controls of the entry and 'D' items controls of a goods item; other areas have
        // no field control and are skipped.
        for (const TMagazLayoutItem &item : MagazLayout(form)) {
            if (item.area == 'G') {
                ++columns;
                continue;
            }
            if (item.area != 'M' && item.area != 'D')
                continue;
            ++controls;
            QWidget *control = w->FieldControl(item.area, item.field);
            ASSERT_NE(control, nullptr) << form.toStdString() << " " << item.field.toStdString();
            EXPECT_EQ(control->objectName(), MagazControlName(form, item.area, item.field));
            // A label counts only if it is the control's buddy and has the layout's text, so a
            // right text beside the wrong control fails.
            const bool labelled = std::any_of(labels.begin(), labels.end(), [&](QLabel *l) {
                return l->buddy() == control && l->text() == item.label;
            });
            EXPECT_TRUE(labelled) << form.toStdString() << " " << item.field.toStdString();
        }
        // Guards the loop above: with an empty or cut-down layout it would have little to check
        // and would pass.
        EXPECT_GT(controls, 20) << form.toStdString();
        EXPECT_EQ(w->DetailGrid->ColumnCount(), columns) << form.toStdString();
    }
    // A control's name is not simply its field's name: KODS_PT is found under "ctG34" and G07
    // under "mzN_DKD", while G022 keeps its own after the prefix. Look controls up through
    // MagazControlName and do not build the name by hand.
    EXPECT_EQ(MagazControlName(QStringLiteral("fmPril6"), 'D', QStringLiteral("KODS_PT")),
              QStringLiteral("ctG34"));
    EXPECT_EQ(MagazControlName(QStringLiteral("fmPril6"), 'M', QStringLiteral("G07")),
              QStringLiteral("mzN_DKD"));
    EXPECT_EQ(MagazControlName(QStringLiteral("fmTir6"), 'M', QStringLiteral("G022")),
              QStringLiteral("mzG022"));
}

} // namespace

namespace {

// The register and country pickers as a test answers them.
class TMzFakePickers : public TBoxEditorServices
{
public:
    bool RegisterAvailable() override { return available; }
    bool SelectParticipant(const QString &, const QString &, int kind, const QString &title,
                           TRegisterRecord &record) override
    {
        // Recorded before the cancel check, so a cancelled picker still shows up in calls. The
        // kind is part of the text, which lets a test tell the sender's register from the
        // receiver's.
        calls << QStringLiteral("%1 %2").arg(title).arg(kind);
        if (cancel)
            return false;
        record.Set(QStringLiteral("ZAYV"), QStringLiteral("ООО Ромашка"));
        record.Set(QStringLiteral("ADRESS"), QStringLiteral("Москва"));
        record.Set(QStringLiteral("INN"), QStringLiteral("7701000000"));
        return true;
    }
    bool SelectCountry(const QString &title, const QString &, const QDate &, QString &code,
                       QString &name) override
    {
        calls << title;
        // Cancelling leaves code and name as they came in, so a field that changes afterwards was
        // changed by the form.
        if (cancel)
            return false;
        code = QStringLiteral("DE");
        name = QStringLiteral("ГЕРМАНИЯ");
        return true;
    }
    bool available = true;
    bool cancel = false;
    QStringList calls;
};

// PRIL6 of type "ИМ": the sender's name does not open the register, the
// receiver's does (kind 16); of type "ЭК" the other way round. Cancelled
// pickers and a missing register change nothing.
TEST_F(MagazWindow, PickersFollowTheEntrysDirection)
{
    // Ownership passes to SetBoxEditorServices. The raw pointer is kept to read calls and to
    // switch the flags, and is valid only until the guard puts the former services back.
    auto *fake = new TMzFakePickers;
    auto saved = SetBoxEditorServices(std::unique_ptr<TBoxEditorServices>(fake));
    const auto restore = qScopeGuard([&] { SetBoxEditorServices(std::move(saved)); });
    lw->newEntry(m().Pril6);
    set(m().Pril6, "G011", QStringLiteral("ИМ"));
    TFormMagaz *w = open(120);
    TcdsTable *p = m().Pril6;
    // For type "ИМ" the sender's name must not lead to the register at all, so the list of calls
    // has to stay empty.
    w->SelectDictValue(w->FieldControl('M', QStringLiteral("G022")), p->FieldByName(QStringLiteral("G022")));
    EXPECT_TRUE(fake->calls.isEmpty()) << fake->calls.join(u';').toStdString();
    w->SelectDictValue(w->FieldControl('M', QStringLiteral("G082")), p->FieldByName(QStringLiteral("G082")));
    EXPECT_EQ(fake->calls, QStringList{QStringLiteral("Выбор получателя 16")});
    // One choice fills three fields: name, address and the tax number in INNR.
    EXPECT_EQ(lw->text(p, "G082"), QStringLiteral("ООО Ромашка"));
    EXPECT_EQ(lw->text(p, "G083"), QStringLiteral("Москва"));
    EXPECT_EQ(lw->text(p, "INNR"), QStringLiteral("7701000000"));
    // Stores the chosen values, so that the change of direction below starts from a record in
    // browse state.
    p->Post();

    set(p, "G011", QStringLiteral("ЭК"));
    fake->calls.clear();
    w->SelectDictValue(w->FieldControl('M', QStringLiteral("G022")), p->FieldByName(QStringLiteral("G022")));
    EXPECT_EQ(fake->calls, QStringList{QStringLiteral("Выбор отправителя 32")});
    EXPECT_EQ(lw->text(p, "G022"), QStringLiteral("ООО Ромашка"));
    p->Post();

    fake->cancel = true;
    w->SelectDictValue(w->FieldControl('M', QStringLiteral("G15C")), p->FieldByName(QStringLiteral("G15C")));
    // The picker was opened and then cancelled: the call is recorded, yet G15C stays null.
    EXPECT_EQ(fake->calls.last(), QStringLiteral("Выбор страны отправления"));
    EXPECT_TRUE(p->FieldByName(QStringLiteral("G15C"))->IsNull());
    fake->cancel = false;
    w->SelectDictValue(w->FieldControl('M', QStringLiteral("G17C")), p->FieldByName(QStringLiteral("G17C")));
    EXPECT_EQ(fake->calls.last(), QStringLiteral("Выбор страны назначения"));
    // Only the code "DE" goes into the field; the country's name, which the picker also returns,
    // is not what G17C holds.
    EXPECT_EQ(lw->text(p, "G17C"), QStringLiteral("DE"));
    p->Post();

    // Without a register no picker is opened, and the address chosen earlier stays in the record.
    fake->available = false;
    fake->calls.clear();
    w->SelectDictValue(w->FieldControl('M', QStringLiteral("G023")), p->FieldByName(QStringLiteral("G023")));
    EXPECT_TRUE(fake->calls.isEmpty());
    EXPECT_EQ(lw->text(p, "G023"), QStringLiteral("Москва")) << "unchanged";
}

// A double-click on a vehicle field fills the whole "TRANS" group from the
// vehicles' phrase list, and only this journal's fields although another
// journal has the same group; the registration country, filled with the
// group, opens its own country picker instead.
TEST_F(MagazWindow, TheVehicleGroupFillsItsFieldsAndTheCountryKeepsItsPicker)
{
    auto *fake = new TMzFakePickers;
    auto saved = SetBoxEditorServices(std::unique_ptr<TBoxEditorServices>(fake));
    const auto restore = qScopeGuard([&] { SetBoxEditorServices(std::move(saved)); });
    const TDictPhraseList kept = DictPhraseList();
    const auto back = qScopeGuard([kept] { DictPhraseList() = kept; });
    QStringList lists;
    DictPhraseList().Show = [&lists](const QString &, const QString &key, const QStringList &,
                                     const QStringList &, QStringList &row) {
        lists << key;
        // The row comes back as "column=value" texts, so the columns are matched by name and not
        // by position. F3 is left out on purpose: F4 still has to reach G26 and not move up a
        // place.
        row = QStringList{QStringLiteral("F1=А123ВС77"), QStringLiteral("F2=ПР-1"), QStringLiteral("F4=30"),
                          QStringLiteral("F5=BY"), QStringLiteral("F6=VIN0001")};
        return 1;
    };
    lw->newEntry(m().Tir6);
    TFormMagaz *w = open(121);
    lw->newEntry(m().Tir_ek);
    // Created directly and not through open(), which would release w. Coming second, its groups
    // are registered after those of w, so a mix-up of the two journals would show.
    ComPtr<TFormMagaz> other = CreateJournalWindow(122); // registers the same groups of TIR_EK
    QWidget *vehicle = w->FieldControl('M', QStringLiteral("N_TR"));
    ASSERT_NE(vehicle, nullptr);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vehicle, &click);
    EXPECT_EQ(lists, QStringList{QStringLiteral("CTG181")});
    for (const auto &[field, value] : {std::pair{"N_TR", "А123ВС77"},
                                       {"N_TRAILER", "ПР-1"},
                                       {"G26", "30"},
                                       {"TC_COUNTRY", "BY"},
                                       {"VIN", "VIN0001"}})
        EXPECT_EQ(lw->text(m().Tir6, field), QString::fromUtf8(value)) << field;
    EXPECT_TRUE(m().Tir_ek->FieldByName(QStringLiteral("N_TR"))->IsNull()) << "the other journal untouched";

    // The double-click has just filled this field with "BY". Asked for on its own, it has to go to
    // the country picker, which replaces the value with "DE".
    w->MDISelDictClick(w->FieldControl('M', QStringLiteral("TC_COUNTRY")));
    EXPECT_EQ(lists.size(), 1) << "no group list for the country";
    EXPECT_EQ(fake->calls, QStringList{QStringLiteral("Выбор страны регистрации транспортного средства")});
    EXPECT_EQ(lw->text(m().Tir6, "TC_COUNTRY"), QStringLiteral("DE"));
}

// A double-click on a carrier field fills the "DOV" group from the carriers'
// directory, only in this journal; a cancelled list changes nothing. A
// commodity code becomes the code as the nomenclature of today keeps it; a
// code it does not know stays as typed.
TEST_F(MagazWindow, TheCarrierGroupFillsFromTheDirectoryAndCodesFromTheNomenclature)
{
    // The directory is a table of its own in dd. The row appended here is the carrier that the
    // chooser below finds by its INN.
    TcdsTable *carriers = dd->Dov;
    if (!carriers->Active())
        carriers->Open();
    carriers->Append();
    for (const auto &[column, value] : {std::pair{"INN", "7702000001"},
                                        {"NAIM", "ТрансАвто"},
                                        {"ADRES", "Минск"},
                                        {"FIO", "Иванов И.И."},
                                        {"Pasport", "МР 1234567"},
                                        {"OGRN", "1027700000001"},
                                        {"TYP", "1"}})
        carriers->FieldByName(QLatin1String(column))->SetAsString(QString::fromUtf8(value));
    carriers->Post();
    const auto savedChooser = CarrierChooser();
    bool choose = true;
    int asked = 0;
    // The chooser reports through its result whether a carrier was taken, and through the cursor
    // of the directory which one. With choose false, Locate is not reached and the cursor stays
    // where it was.
    CarrierChooser() = [&](QWidget *) {
        ++asked;
        return choose && carriers->Locate(QStringLiteral("INN"), QStringLiteral("7702000001"));
    };
    const auto restoreChooser = qScopeGuard([&] { CarrierChooser() = savedChooser; });
    lw->newEntry(m().Tir6);
    lw->addGoods(m().Tir6_D);
    TFormMagaz *w = open(121);
    lw->newEntry(m().Tir_ek);
    ComPtr<TFormMagaz> other = CreateJournalWindow(122);

    choose = false;
    w->MDISelDictClick(w->FieldControl('M', QStringLiteral("G501")));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m().Tir6->FieldByName(QStringLiteral("G501"))->IsNull()) << "cancelled";
    choose = true;
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The double-click on the address must act like the dictionary command on the name: the
    // chooser is asked a second time and the whole group is filled.
    QApplication::sendEvent(w->FieldControl('M', QStringLiteral("G502")), &click);
    EXPECT_EQ(asked, 2);
    // The directory's columns go to fields with other names: INN to INN_DRIVER, NAIM to G501,
    // ADRES to G502, FIO to DRIVER_FIO, Pasport to DRIVERPASS, OGRN to DRIVEROGRN and TYP to
    // DRIVERTYPE.
    for (const auto &[field, value] : {std::pair{"INN_DRIVER", "7702000001"},
                                       {"G501", "ТрансАвто"},
                                       {"G502", "Минск"},
                                       {"DRIVER_FIO", "Иванов И.И."},
                                       {"DRIVERPASS", "МР 1234567"},
                                       {"DRIVEROGRN", "1027700000001"},
                                       {"DRIVERTYPE", "1"}})
        EXPECT_EQ(lw->text(m().Tir6, field), QString::fromUtf8(value)) << field;
    EXPECT_TRUE(m().Tir_ek->FieldByName(QStringLiteral("G501"))->IsNull()) << "the other journal untouched";

    // "Добавить в справочник" on a carrier's field adds the entry's carrier
    m().Tir6->Edit();
    m().Tir6->FieldByName(QStringLiteral("G501"))->SetAsString(QStringLiteral("Новый перевозчик"));
    m().Tir6->FieldByName(QStringLiteral("INN_DRIVER"))->SetAsString(QStringLiteral("7703000002"));
    m().Tir6->Post();
    {
        // Answers of its own for this block, so the list holds just the texts of this command and
        // can be compared as a whole.
        TDialogAnswers answers;
        w->AppendToDict(w->FieldControl('M', QStringLiteral("G502")));
        EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Перевозчик добавлен в справочник.")});
    }
    ASSERT_TRUE(carriers->Locate(QStringLiteral("INN"), QStringLiteral("7703000002")));
    EXPECT_EQ(carriers->FieldByName(QStringLiteral("NAIM"))->AsString(), QStringLiteral("Новый перевозчик"));
    // Only the name and the INN were changed in the entry. The address "Минск" is still there from
    // the carrier chosen before and goes into the new directory row with them.
    EXPECT_EQ(carriers->FieldByName(QStringLiteral("ADRES"))->AsString(), QStringLiteral("Минск"));

    const auto savedExists = ValueChoicePickers().TnvedCodeExists;
    const auto restoreExists = qScopeGuard([&] { ValueChoicePickers().TnvedCodeExists = savedExists; });
    QStringList looked;
    ValueChoicePickers().TnvedCodeExists = [&looked](const QString &code, TDateTime date, QString &stored) {
        // The date is recorded with the code, because it selects the version of the nomenclature;
        // 0 appears in the expected texts as "@0".
        looked << code + u'@' + QString::number(date);
        // the nomenclature knows the code typed with a blank under its full ten digits
        if (QString(code).remove(u' ') != u"870323194")
            return false;
        stored = QStringLiteral("8703231940");
        return true;
    };
    TcdsTable *goods = m().Tir6_D;
    goods->Edit();
    // The blank inside the code reaches the lookup as typed. The answer then replaces the field
    // with the stored ten digits, so 8703 23194 becomes 8703231940.
    goods->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("8703 23194"));
    goods->FieldByName(QStringLiteral("G33_DELIV"))->SetAsString(QStringLiteral("1111"));
    goods->Post();
    for (const char *name : {"G33", "G33_DELIV"})
        w->SelectDictValue(w->FieldControl('D', QLatin1String(name)),
                           goods->FieldByName(QLatin1String(name)));
    EXPECT_EQ(looked, (QStringList{QStringLiteral("8703 23194@0"), QStringLiteral("1111@0")}))
        << "today's version";
    EXPECT_EQ(lw->text(goods, "G33"), QStringLiteral("8703231940"));
    EXPECT_EQ(lw->text(goods, "G33_DELIV"), QStringLiteral("1111")) << "not found: kept";
}

// The previous document's type comes from the one-column phrase list
// "T_DOC" (TIR6's goods, GTD_OUT's previous documents); TIR_EK's delivery
// place takes the office's code into GA3 and its delivery address into GA1.
TEST_F(MagazWindow, DocumentTypePhrasesAndTheDeliveryPlace)
{
    // Turns the field into a calendar date, so the comparison below does not depend on how a date
    // is written as text.
    const auto MzDateOf = [](TcdsTable *t, const char *name) {
        return DateTimeToQDate(t->FieldByName(QLatin1String(name))->AsDateTime());
    };
    const TDictPhraseList kept = DictPhraseList();
    const auto restore = qScopeGuard([kept] { DictPhraseList() = kept; });
    QStringList shown;
    DictPhraseList().Show = [&shown](const QString &title, const QString &key, const QStringList &columns,
                                     const QStringList &titles, QStringList &) {
        // The column titles are recorded too, since this list has one column and its heading "Вид"
        // is part of what the form asks for.
        shown << title + u'|' + key + u'|' + columns.join(u',') + u'|' + titles.join(u',');
        LastChosenPhrase().texts = {QStringLiteral("ТД")};
        return 1;
    };
    lw->newEntry(m().Tir6);
    lw->addGoods(m().Tir6_D);
    TFormMagaz *w = open(121);
    QWidget *type = w->FieldControl('D', QStringLiteral("TA_DOC"));
    ASSERT_NE(type, nullptr);
    w->SelectDictValue(type, m().Tir6_D->FieldByName(QStringLiteral("TA_DOC")));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Тип предшествующего документа|T_DOC|F1|Вид")});
    EXPECT_EQ(lw->text(m().Tir6_D, "TA_DOC"), QStringLiteral("ТД"));

    struct TOffice : TDeclWindowServices
    {
        // Points to a string of the test, which therefore has to live longer than these services.
        // It is declared before the guard that removes them, so the guard runs first.
        QString *title;
        explicit TOffice(QString *t) : title(t) {}
        bool PickValue(const TPick &pick, QString &code, QString &name) override
        {
            *title = pick.title;
            if (pick.kind == pkWarehouse) {
                *title = pick.key + u'|' + pick.start + u'|' + pick.date.toString();
                // as the warehouse classifier leaves its choice
                SkladSelectedKodt = QStringLiteral("10001010");
                SkladAddress = QStringLiteral("Москва, Складская 1");
                code = QStringLiteral("10001/200");
                name = QStringLiteral("01.02.2024");
                return true;
            }
            code = QStringLiteral("10001020");
            // Any kind but the office counts as cancelled here, so a form asking for the wrong
            // classifier leaves its fields unchanged and fails the checks.
            return pick.kind == pkOffice;
        }
    };
    QString title;
    std::unique_ptr<TDeclWindowServices> previous = SetDeclWindowServices(std::make_unique<TOffice>(&title));
    const auto back = qScopeGuard([&previous] { SetDeclWindowServices(std::move(previous)); });
    lw->newEntry(m().Tir_ek);
    set(m().Tir_ek, "GA1", QStringLiteral("старый адрес"));
    w = open(122);
    w->SelectDictValue(w->FieldControl('M', QStringLiteral("GA1")),
                       m().Tir_ek->FieldByName(QStringLiteral("GA1")));
    EXPECT_EQ(title, QStringLiteral("Выбор места доставки"));
    EXPECT_EQ(lw->text(m().Tir_ek, "GA3"), QStringLiteral("10001020"));
    // The old address has to be cleared and not kept, since it would belong to another office than
    // the one now in GA3.
    EXPECT_EQ(lw->text(m().Tir_ek, "GA1"), QString()) << "the office has no delivery address";

    // the warehouse of the entry's office and licence gives licence, date, office and address
    lw->newEntry(m().Pril6);
    set(m().Pril6, "GA3", QStringLiteral("10001020"));
    set(m().Pril6, "A_NLIC", QStringLiteral("10001/100"));
    w = open(120);
    w->SelectDictValue(w->FieldControl('M', QStringLiteral("A_NLIC")),
                       m().Pril6->FieldByName(QStringLiteral("A_NLIC")));
    // The question carries the entry's office as the key and its licence as the starting point;
    // the date part is empty.
    EXPECT_EQ(title, QStringLiteral("10001020|10001/100|"));
    // The office set before, 10001020, is replaced by that of the chosen warehouse, 10001010, so
    // that licence, office and address belong together.
    for (const auto &[field, value] :
         {std::pair{"A_NLIC", "10001/200"}, {"GA3", "10001010"}, {"GA1", "Москва, Складская 1"}})
        EXPECT_EQ(lw->text(m().Pril6, field), QString::fromUtf8(value)) << field;
    // The licence date arrives as text in the name, "01.02.2024", and is read as day, month, year:
    // 1 February 2024.
    EXPECT_EQ(MzDateOf(m().Pril6, "A_DLIC"), QDate(2024, 2, 1));
}

} // namespace

namespace {

// The import fills the rows: answer 8 replaces the entry's goods, the carnet
// cell fills N_MDP and MDPLETTERS of the entry; without the import module the
// error comes and nothing changes.
TEST_F(MagazWindow, ExcelImportReplacesTheGoodsAndSplitsTheCarnet)
{
    lw->newEntry(m().Tir6);
    lw->addGoods(m().Tir6_D, {{"G33", QStringLiteral("0101")}});
    TFormMagaz *w = open(121);
    EXPECT_THROW_TEXT(w->ImportItemClick(), EZRNError,
                      QStringLiteral("Не загружен модуль импорта данных из Excel"));
    EXPECT_EQ(m().Tir6_D->RecordCount(), 1);
    // The busy mark has to be taken back on the way out through the error as well, or the window
    // would go on counting as occupied.
    EXPECT_FALSE(w->Busy());

    const auto saved = MagazHooks().LoadFromExcel;
    // Plays the import module: it fills the rows through the interfaces it is given and returns
    // the user's answer about the goods already there.
    MagazHooks().LoadFromExcel = [](const QString &kind, IZRNDataRecord *target,
                                    IZRNXLSCustomize *customize) {
        EXPECT_EQ(kind.toUpper(), QStringLiteral("TIR6"));
        for (const char *code : {"8701", "8702"}) {
            target->Append();
            ComPtr<IZRNDataField> f;
            target->FieldByName(QStringLiteral("G33"), f.put());
            f->SetAsString(QLatin1String(code));
            // Releases the first field before put() receives the next one in the same variable.
            f = nullptr;
            target->FieldByName(QStringLiteral("N_MDP"), f.put());
            // The carnet cell is offered to the customizing interface instead of being written
            // into the row. S_OK says that it was taken there and ended up in the entry.
            EXPECT_EQ(customize->SetFieldValue(f.get(), QStringLiteral("КС-123456")), S_OK);
            target->SafePost();
        }
        return 8;
    };
    w->ImportItemClick();
    MagazHooks().LoadFromExcel = saved;
    // The two imported rows alone; the item 0101 added before the import is gone.
    EXPECT_EQ(m().Tir6_D->RecordCount(), 2);
    m().Tir6_D->First();
    EXPECT_EQ(lw->text(m().Tir6_D, "G33"), QStringLiteral("8701"));
    EXPECT_EQ(lw->text(m().Tir6, "N_MDP"), QStringLiteral("123456"));
    EXPECT_EQ(lw->text(m().Tir6, "MDPLETTERS"), QStringLiteral("КС"));
    // The carnet changed the entry during the import, so browse state shows that this change was
    // posted and not left open.
    EXPECT_EQ(m().Tir6->State(), dsBrowse);
    EXPECT_FALSE(w->Busy());

    // the labels are the remarks of the unload settings of the journal's two
    // files; a field they do not describe is hidden
    TcdsTable *settings = dd->UnloCFG;
    if (!settings->Active())
        settings->Open();
    // No step in the loop head: Delete already brings the following record under the cursor, so
    // calling Next after it would skip a row.
    for (settings->First(); !settings->Eof();) {
        const QString file = settings->FieldByName(QStringLiteral("FILENAME"))->AsString();
        if (file == u"TIR6.DBF" || file == u"GDS6.DBF")
            settings->Delete();
        else
            settings->Next();
    }
    // One description for each of the two files: N_MDP belongs to the entry's file and G33 to the
    // goods file. The import table has to gather its labels from both.
    for (const auto &[file, field, remark] :
         {std::tuple{"TIR6.DBF", "N_MDP", "Номер книжки МДП"}, {"GDS6.DBF", "G33", "Код товара"}}) {
        settings->Append();
        settings->FieldByName(QStringLiteral("ARM"))->SetAsInteger(1);
        settings->FieldByName(QStringLiteral("FILENAME"))->SetAsString(QLatin1String(file));
        settings->FieldByName(QStringLiteral("OUTFIELD"))->SetAsString(QLatin1String(field));
        settings->FieldByName(QStringLiteral("REMARK"))->SetAsString(QString::fromUtf8(remark));
        settings->Post();
    }
    const std::unique_ptr<TClientDataSet> table = w->BuildImportTable();
    for (const auto &[field, label] : {std::pair{"N_MDP", "Номер книжки МДП"}, {"G33", "Код товара"}}) {
        TField *f = table->FindField(QLatin1String(field));
        ASSERT_NE(f, nullptr) << field;
        EXPECT_EQ(f->DisplayLabel(), QString::fromUtf8(label));
        EXPECT_TRUE(f->Visible()) << field;
    }
    ASSERT_NE(table->FindField(QStringLiteral("G35")), nullptr);
    // G35 has no description after the clearing above. It stays in the table with its own name as
    // the label but is not shown.
    EXPECT_FALSE(table->FindField(QStringLiteral("G35"))->Visible());
    EXPECT_EQ(table->FindField(QStringLiteral("G35"))->DisplayLabel(), QStringLiteral("G35"));
    // These two are not hidden but have no column at all, unlike the undescribed G35.
    EXPECT_EQ(table->FindField(QStringLiteral("TIMESTAMP")), nullptr);
    EXPECT_EQ(table->FindField(QStringLiteral("UNIQ")), nullptr);
    EXPECT_NE(table->FindField(QStringLiteral("G33")), nullptr);
    EXPECT_NE(table->FindField(QStringLiteral("N_MDP")), nullptr);
}

} // namespace

namespace {

// Without the script functions TIR_EK has no XML item and the others show it
// disabled; the coded lists show the item of the field's key and write the key.
TEST_F(MagazWindow, XmlItemsAndCodedLists)
{
    lw->newEntry(m().Tir_ek);
    // The three journals keep the XML command under different names and treat it differently: here
    // it disappears, in the two below it stays visible but cannot be used.
    EXPECT_FALSE(open(122)->Item(QStringLiteral("TBItem1"))->Visible());
    lw->newEntry(m().Tir_im);
    EXPECT_FALSE(open(123)->Item(QStringLiteral("ExportToXml"))->Enabled());
    lw->newEntry(m().Tir_tr);
    EXPECT_FALSE(open(124)->Item(QStringLiteral("TBItem1"))->Enabled());

    lw->newEntry(m().Tir6);
    set(m().Tir6, "UNLOADSIGN", QStringLiteral("Ч"));
    TFormMagaz *w = open(121);
    auto *combo = qobject_cast<QComboBox *>(w->FieldControl('M', QStringLiteral("UNLOADSIGN")));
    ASSERT_NE(combo, nullptr);
    // The field holds the key "Ч" while the box shows the whole item text.
    EXPECT_EQ(combo->currentText(), QStringLiteral("Ч - частичная"));
    // Emits the signal that a user's choice would send, as changing the index from code does not
    // emit it. Entry 0 has the key "F", and the key, not the shown text, is what has to reach the
    // field.
    combo->activated(0);
    EXPECT_EQ(lw->text(m().Tir6, "UNLOADSIGN"), QStringLiteral("F"));
    m().Tir6->Post();

    lw->newEntry(m().GTD_OUT);
    set(m().GTD_OUT, "GTD_CUSTOM", QStringLiteral("T"));
    w = open(126);
    combo = qobject_cast<QComboBox *>(w->FieldControl('M', QStringLiteral("GTD_CUSTOM")));
    ASSERT_NE(combo, nullptr);
    // Here the shown text has nothing in common with the key: "T" appears as "Да".
    EXPECT_EQ(combo->currentText(), QStringLiteral("Да"));
}

} // namespace

namespace {

// TIR_EK takes the entry's G17C, PRIL6 each item's KODS_PT, TIR_PR (no
// KODS_PT) Russia; without the contracts module the export is refused and
// the journal stays as it was.
TEST_F(MagazWindow, ContractExportCountriesAndItsRefusal)
{
    lw->newEntry(m().Tir_ek);
    set(m().Tir_ek, "G17C", QStringLiteral("KZ"));
    lw->addGoods(m().Tir_ek_D);
    // The three calls take one kind of each type. Type 1 reads the country from the entry, type 0
    // from the current goods item, and type 2 gives "RU" for a journal that stores no country in
    // its goods.
    EXPECT_EQ(MagazContractCountry(MagazContractType(3004), m().Tir_ek, m().Tir_ek_D), QStringLiteral("KZ"));
    lw->newEntry(m().Pril6);
    lw->addGoods(m().Pril6_D, {{"KODS_PT", QStringLiteral("DE")}});
    EXPECT_EQ(MagazContractCountry(MagazContractType(3001), m().Pril6, m().Pril6_D), QStringLiteral("DE"));
    lw->newEntry(m().Tir_pr);
    lw->addGoods(m().Tir_pr_D);
    EXPECT_EQ(MagazContractCountry(MagazContractType(3007), m().Tir_pr, m().Tir_pr_D), QStringLiteral("RU"));

    TFormMagaz *w = open(125);
    // Any exception will do: what counts is that the command does not end quietly, and that
    // afterwards the goods still have one row and no edit is left open.
    EXPECT_ANY_THROW(w->mKontraktClick());
    EXPECT_EQ(m().Tir_pr_D->RecordCount(), 1);
    EXPECT_EQ(m().Tir_pr_D->State(), dsBrowse);
}

} // namespace
