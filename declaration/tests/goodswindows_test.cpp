// SPDX-License-Identifier: GPL-3.0-or-later
// The additional sheets, the goods list and the goods routines over an in-memory declaration.
#include "declaration/tests/modelfixture.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/windows/goodsitems.h"
#include "declaration/windows/gtddob.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dbtypes.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/hostservices.h"
#include "framework/windows/zrn_locatorintf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QLabel>

namespace {

// Drives the additional sheets, the goods list and the main sheet over an in-memory declaration
// and checks the rows, the captions and the questions put to the user. The windows reach pickers
// and commands through a replaceable services object; the recording versions here write each such
// call into the fixture's list and return fixed answers. A test declares a declaration, adds its
// items, opens a window and then calls its handlers, queueing dialog answers before the call that
// asks. The fixtures put the former services and code check back in TearDown(), since the
// replacements point into the fixture.
class TGoodsRecordingServices : public TDeclWindowServices
{
public:
    // The log belongs to the caller and is held by plain pointer, so it must outlive this object.
    explicit TGoodsRecordingServices(QStringList *log) : calls(log) {}
    bool SelectCountry(const QString &title, const QDate &, QString &code) override
    {
        calls->append(QStringLiteral("country:") + title);
        // A three-letter code on purpose: the F3 test expects the window to store the two-letter
        // DE for it.
        code = QStringLiteral("DEU");
        return true;
    }
    void ApplyCommodityCode(const QString &, QWidget *control, int mode) override
    {
        calls->append(
            QStringLiteral("code:%1:%2").arg(control ? control->objectName() : QString()).arg(mode));
    }
    void OpenGoodsCommand(const QString &caption) override { calls->append(caption); }
    void SetLicenceLettersOfGoods(TDataSet *goods) override
    {
        calls->append(QStringLiteral("letters:") + (goods ? goods->Name() : QString()));
    }
    // Not owned; points at the list in the running fixture, so a test can clear and compare that
    // list while a window holds the services.
    QStringList *calls;
};

// Used as the key of every goods row added here, and again in Locate calls, which need both the
// number and the item.
const QString GoodsTestND = QStringLiteral("10702020/100125/0000001");

} // namespace

class TGoodsWindowsTest : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // The services are handed over and the former ones come back; they are kept so that
        // TearDown() can reinstall them. A test may install its own services later without
        // touching m_saved.
        m_saved = SetDeclWindowServices(std::make_unique<TGoodsRecordingServices>(&calls));
    }
    void TearDown() override
    {
        // Reinstalling the former services first drops the fake ones while the call list they
        // point to still exists.
        SetDeclWindowServices(std::move(m_saved));
        TDeclModelTest::TearDown();
    }
    // Items 1..n with the codes given (empty: none).
    void items(const QStringList &codes)
    {
        // Weights grow with the item number so that rows can be told apart: item 3 gets gross 30
        // and net 27.
        for (int i = 0; i < codes.size(); ++i)
            append(module.Doblist, {{QStringLiteral("ND"), GoodsTestND},
                                    {QStringLiteral("G32"), i + 1},
                                    {QStringLiteral("G33"), codes.at(i)},
                                    {QStringLiteral("G35"), 10.0 * (i + 1)},
                                    {QStringLiteral("G38"), 9.0 * (i + 1)}});
        // Leaves item 1 current; several tests edit the current row directly after this call and
        // depend on it.
        module.Doblist->First();
    }
    // Collects a number column of the whole table. The list is sorted, so the result does not
    // depend on the table's index, but the cursor is left at the end: locate a row again before
    // reading from it.
    QList<int> numbers(TDataSet *table, const char *field = "G32")
    {
        QList<int> list;
        for (table->First(); !table->Eof(); table->Next())
            list.append(table->FieldByName(QLatin1String(field))->AsInteger());
        std::sort(list.begin(), list.end());
        return list;
    }
    int current() { return module.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(); }
    QStringList calls;

private:
    std::unique_ptr<TDeclWindowServices> m_saved;
};

// With a single item there is nothing for an additional sheet to show, so opening the window
// creates item 2. The table must hold items 1 and 2 before any navigation.
TEST_F(TGoodsWindowsTest, AdditionalSheetsOfAOneItemDeclarationMakeItemTwoAndShowIt)
{
    declare(10);
    items({QStringLiteral("8528720000")});
    TfmGtd_Dob window(nullptr, nullptr);
    EXPECT_EQ(window.Panels().size(), 33);
    EXPECT_EQ(window.DocumentName(), QStringLiteral("ДT - добавочный лист"));
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("label1"))->text(),
              QStringLiteral("Декларация на товары"));
    EXPECT_EQ(window.Panel(QStringLiteral("G44"))->DocID(), 130);
    EXPECT_EQ(window.Panel(QStringLiteral("G40"))->DocID(), 43);
    EXPECT_EQ(window.Panel(QStringLiteral("G31_6"))->property("Tag").toInt(), 200);
    EXPECT_EQ(numbers(module.Doblist), (QList<int>{1, 2}));
    window.NavigatorClick(TfmGtd_Dob::nbLast);
    EXPECT_EQ(current(), 2);
}

// Item 1 lies outside the sheets' range, so First goes to 2 and not to 1. Prior from item 2 is the
// one step that crosses the border, and it leaves item 1 current for the main sheet.
TEST_F(TGoodsWindowsTest, NavigatorFirstMeansItemTwoAndPriorFromItemTwoLeavesForTheMainSheet)
{
    declare(10);
    items({QString(), QString(), QString(), QString()});
    TfmGtd_Dob window(nullptr, nullptr);
    EXPECT_EQ(current(), 2) << "the sheets start at item 2";
    window.NavigatorClick(TfmGtd_Dob::nbLast);
    EXPECT_EQ(current(), 4);
    window.NavigatorClick(TfmGtd_Dob::nbFirst);
    EXPECT_EQ(current(), 2);
    window.NavigatorClick(TfmGtd_Dob::nbPrior);
    EXPECT_EQ(current(), 1) << "item 1 is the main sheet's; the window asks for kind 1";
}

TEST_F(TGoodsWindowsTest, InsertingAfterTheCurrentItemMovesTheLaterItemsAndTheirRowsUp)
{
    declare(10);
    items({QString(), QString(), QStringLiteral("9403")});
    module.PushChangeLock(true); // the payment row is stored as given, without the payment rules
    // The payment hangs on item 3, the item that has to give way, so a renumbering that forgot the
    // dependent table would leave this row at 3.
    append(module.decl_G47, {{QStringLiteral("ND"), GoodsTestND},
                             {QStringLiteral("G32"), 3},
                             {QStringLiteral("G471"), QStringLiteral("2010")}});
    module.PopChangeLock();
    TfmGtd_Dob window(nullptr, nullptr);
    // Insertion works from the current item. Starting at 2, the new item becomes 3 and the old 3
    // becomes 4, which the checks on code 9403 and on the payment row follow.
    ASSERT_EQ(current(), 2);
    TDialogAnswers answers;
    window.NavigatorClick(TfmGtd_Dob::nbInsert);
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'|').toStdString();
    EXPECT_EQ(numbers(module.Doblist), (QList<int>{1, 2, 3, 4}));
    EXPECT_TRUE(module.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{GoodsTestND, 4}));
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G33"))->AsString(), QStringLiteral("9403"));
    EXPECT_EQ(numbers(module.decl_G47), QList<int>{4}) << "the payments moved with their item";
}

// The window opens on item 2, and the code typed there is the one item 1 already has. Leaving the
// field must ask first: No returns false and applies nothing, Yes returns true and passes the code
// on once.
TEST_F(TGoodsWindowsTest, ACodeAnotherItemHasAsksAndNoLeavesItUnapplied)
{
    declare(10);
    items({QStringLiteral("8528720000"), QStringLiteral("9403")});
    TfmGtd_Dob window(nullptr, nullptr);
    auto *g33 = window.findChild<TDBEdit *>(QStringLiteral("ctG33"));
    ASSERT_NE(g33, nullptr);
    TDialogAnswers answers;
    for (const int answer : {idNo, idYes}) {
        g33->setText(QStringLiteral("8528720000"));
        // Set after the text, since setText on a Qt line edit clears the modified flag and the
        // field would look untouched.
        g33->setModified(true);
        // The answer has to be queued before ctG33Exit(), because the question is asked inside
        // that call.
        answers.answer(answer);
        calls.clear();
        EXPECT_EQ(window.ctG33Exit(), answer == idYes);
        EXPECT_EQ(calls.size(), answer == idYes ? 1 : 0) << calls.join(u',').toStdString();
    }
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("товар № 1")));
    // The list was cleared at the start of each pass, so it holds just the call of the Yes pass,
    // made with mode 6.
    EXPECT_EQ(calls, QStringList{QStringLiteral("code:ctG33:6")});
}

TEST_F(TGoodsWindowsTest, F3OnTheCountryOfOriginOpensTheCountryPicker)
{
    declare(10);
    items({QString(), QString()});
    TfmGtd_Dob window(nullptr, nullptr);
    auto *g34 = window.findChild<TDBEdit *>(QStringLiteral("ctG34"));
    ASSERT_NE(g34, nullptr);
    window.MDISelPhraseClick(g34);
    EXPECT_EQ(calls, QStringList{QStringLiteral("country:Выбор страны происхождения")});
    // The picker returned DEU, so the stored DE shows that the window converts the code before
    // writing it.
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G34"))->AsString(), QStringLiteral("DE"));
}

TEST_F(TGoodsWindowsTest, CopyingAnItemTakesItsDocumentsButNotItsWeightsAndValues)
{
    declare(10);
    items({QString(), QStringLiteral("9403")});
    append(module.Decl_G44, {{QStringLiteral("ND"), GoodsTestND},
                             {QStringLiteral("G32"), 2},
                             {QStringLiteral("G441"), QStringLiteral("04021")}});
    module.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{GoodsTestND, 2});
    // Copies item 2 with all flags set. The copy gets the next free number, 3, and its own
    // document row, while the weights stay null even with every flag given.
    GoodsItemRoutines().AppendGoodsItem(GoodsTestND, 2, GoodsCopyAllFlags);
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G33"))->AsString(), QStringLiteral("9403"));
    EXPECT_TRUE(module.Doblist->FieldByName(QStringLiteral("G35"))->IsNull());
    EXPECT_TRUE(module.Doblist->FieldByName(QStringLiteral("G38"))->IsNull());
    EXPECT_EQ(numbers(module.Decl_G44), (QList<int>{2, 3}));
}

TEST(TG32ListTest, ConsecutiveNumbersJoinIntoRuns)
{
    // The input is unsorted and holds 4 twice. Sorted without the duplicate it reads 3, 4, 5, 7,
    // 9, which gives the runs 3-5, 7-7 and 9-9; a lone number is a run with equal ends.
    EXPECT_EQ(MakeG32List({7, 3, 4, 5, 9, 4}), (TG32List{{3, 5}, {7, 7}, {9, 9}}));
    EXPECT_TRUE(MakeG32List({}).isEmpty());
}

// --- the goods list ------------------------------------------------------------------

#include "declaration/windows/lstgoods.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>

class TfmListGoodsTest : public TGoodsWindowsTest
{
protected:
    void SetUp() override
    {
        TGoodsWindowsTest::SetUp();
        m_savedCheck =
            TfmListGoods::SetCodeCheck([this](const QString &, const QString &code, const QDate &) {
                // Logs each code before judging it, so a test can count the questions. Codes that
                // start with 0 are rejected and all others pass, the empty code included.
                asked.append(code);
                return !code.startsWith(u'0');
            });
    }
    void TearDown() override
    {
        // The installed check captures this fixture, so it must be replaced before the fixture
        // goes away.
        TfmListGoods::SetCodeCheck(std::move(m_savedCheck));
        TGoodsWindowsTest::TearDown();
    }
    // Selects the column bound to the given field. If no column matches, the selection silently
    // stays where it was, so a test that depends on the column should check the selected field.
    static void selectColumn(TfmListGoods &window, const char *field)
    {
        for (int i = 0; i < window.Grid()->ColumnCount(); ++i)
            if (window.Grid()->Column(i)->FieldName() == QLatin1String(field))
                window.Grid()->SetSelectedIndex(i);
    }
    QStringList asked;

private:
    TfmListGoods::TCodeCheck m_savedCheck;
};

TEST_F(TfmListGoodsTest, DeleteIsOffForOneItemAndTheQuestionTakesTheWordFormOfTheCount)
{
    declare(10);
    items({QString()});
    TfmListGoods window(nullptr, nullptr);
    EXPECT_EQ(window.DocumentName(), QStringLiteral("ДТ / ТД - список товаров"));
    EXPECT_FALSE(window.Item(QStringLiteral("btDelete"))->Enabled());
    EXPECT_FALSE(window.Item(QStringLiteral("miDelete"))->Enabled());
    // The row is added straight to the table, not through the window, so the button must follow
    // the dataset by itself.
    append(module.Doblist, {{QStringLiteral("ND"), GoodsTestND}, {QStringLiteral("G32"), 2}});
    EXPECT_TRUE(window.Item(QStringLiteral("btDelete"))->Enabled());
    // The word form follows Russian plural rules: 3 takes "товара", 5 takes "товаров", and 21
    // takes "товар" like 1. A count of 0 gives the question without a number.
    for (const auto &[count, text] : {std::pair{0, "Вы действительно хотите удалить товар?"},
                                      std::pair{3, "Вы действительно хотите удалить 3 товара?"},
                                      std::pair{5, "Вы действительно хотите удалить 5 товаров?"},
                                      std::pair{21, "Вы действительно хотите удалить 21 товар?"}})
        EXPECT_EQ(TfmListGoods::DeleteQuestion(count), QString::fromUtf8(text)) << count;
}

// The goods list's Delete only said that deleting was not built, though the
// data module's deletion stood.
TEST_F(TfmListGoodsTest, DeleteRemovesTheItemsThroughTheDataModuleHighestRunFirst)
{
    QStringList deleted;
    // The hook records the runs and deletes nothing, so the three items stay in the table
    // throughout and item 2 remains there for both clicks.
    GoodsMaintenanceHook().DeleteGoodsItems = [&deleted](const QString &nd, int first, int last) {
        deleted << QStringLiteral("%1 %2-%3").arg(nd).arg(first).arg(last);
    };
    // The hook refers to a local list, so it must be reset on every way out. The guard is declared
    // after the list and therefore runs before the list is destroyed.
    const auto restore = qScopeGuard([] { GoodsMaintenanceHook() = {}; });
    declare(10);
    items({QString(), QString(), QString()});
    TfmListGoods window(nullptr, nullptr);
    module.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{GoodsTestND, 2});
    TDialogAnswers answers;
    answers.answer(idNo);
    window.btDeleteClick();
    EXPECT_TRUE(deleted.isEmpty()) << "No deletes nothing";
    answers.answer(idYes);
    window.btDeleteClick();
    EXPECT_EQ(deleted, QStringList{GoodsTestND + QStringLiteral(" 2-2")});
    deleted.clear();
    // Joined into runs this is 2-3, 5-5, 7-7, and they are passed on in reverse. Working
    // downwards, a deletion cannot shift the numbers of the runs still waiting.
    GoodsItemRoutines().DeleteGoodsItems(GoodsTestND, MakeG32List({7, 2, 3, 5}));
    EXPECT_EQ(deleted,
              (QStringList{GoodsTestND + QStringLiteral(" 7-7"), GoodsTestND + QStringLiteral(" 5-5"),
                           GoodsTestND + QStringLiteral(" 2-3")}));
}

TEST_F(TfmListGoodsTest, SortedByCodeAddingFailsAndSwitchingBackRestoresTheOrderOnTheSameItem)
{
    declare(10);
    items({QStringLiteral("9403"), QStringLiteral("8528"), QStringLiteral("0101")});
    TfmListGoods window(nullptr, nullptr);
    TColumnEh *code = nullptr;
    for (int i = 0; i < window.Grid()->ColumnCount(); ++i)
        if (window.Grid()->Column(i)->FieldName() == u"G33")
            code = window.Grid()->Column(i);
    ASSERT_NE(code, nullptr);
    // A click on the title sorts by code, with the item number as the last key so that equal codes
    // keep a fixed order.
    window.TitleClick(code);
    EXPECT_EQ(module.Doblist->IndexFieldNames(), QStringLiteral("ND;G33;G32"));
    // In code order the items stand as 3, 1 and 2 would not be expected to: 0101 is item 3, 8528
    // item 2 and 9403 item 1. The cursor is put on item 2 to see whether it survives the change of
    // index.
    module.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{GoodsTestND, 2});
    TDialogAnswers answers;
    window.Item(QStringLiteral("btAdd"))->Click();
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral(
                                   "Операцию можно выполнить только в режиме сортировки по номеру товара")});
    EXPECT_EQ(module.Doblist->RecordCount(), 3) << "nothing added";
    // Releasing the managers brings back the order by item number. The index change must not move
    // the cursor to another item.
    window.FreeItemManagers();
    EXPECT_EQ(module.Doblist->IndexFieldNames(), QStringLiteral("ND;G32"));
    EXPECT_EQ(current(), 2) << "the same item";
}

TEST_F(TfmListGoodsTest, AddingInheritsTheDocumentsAndCopyModeCopiesTheItem)
{
    declare(10);
    items({QStringLiteral("9403")});
    edit(module.Doblist, {{QStringLiteral("G40"), QStringLiteral("10702020/010125/0000001")}});
    TfmListGoods window(nullptr, nullptr);
    // No mode set: a new item takes over box 40 from the existing one, while its commodity code
    // stays empty.
    window.SetViewModes(0);
    window.btAddClick();
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G40"))->AsString(),
              QStringLiteral("10702020/010125/0000001"));
    EXPECT_TRUE(module.Doblist->FieldByName(QStringLiteral("G33"))->IsNull()) << "an empty item";
    window.SetViewModes(TfmListGoods::vmCopyMode);
    // The copy is made from the current item. After the first addition that is the empty item 2,
    // so the cursor has to return to item 1; the copy is still numbered 3, at the end.
    module.Doblist->First();
    window.btAddClick();
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G33"))->AsString(), QStringLiteral("9403"));
    EXPECT_TRUE(module.Doblist->FieldByName(QStringLiteral("G35"))->IsNull()) << "weights are not copied";
}

TEST_F(TfmListGoodsTest, CopyingNetWeightsLeavesFilledOnesAndCopyToAllFillsTheColumn)
{
    declare(10);
    items({QString(), QString(), QString()});
    module.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{GoodsTestND, 2});
    edit(module.Doblist, {{QStringLiteral("G38_2"), 7.5}});
    TfmListGoods window(nullptr, nullptr);
    window.mCopyG38Click();
    QList<double> net;
    for (module.Doblist->First(); !module.Doblist->Eof(); module.Doblist->Next())
        net.append(module.Doblist->FieldByName(QStringLiteral("G38_2"))->AsFloat());
    // Items 1 and 3 had no value and take their G38, 9 and 27. Item 2 keeps the 7.5 entered
    // before, although its G38 is 18.
    EXPECT_EQ(net, (QList<double>{9.0, 7.5, 27.0}));

    // The current row is the source and the selected column decides which field is copied, so both
    // are set before the command.
    module.Doblist->First();
    edit(module.Doblist, {{QStringLiteral("G34"), QStringLiteral("CN")}});
    selectColumn(window, "G34");
    TDialogAnswers answers;
    answers.answer(idYes);
    window.miCopyToAllClick();
    for (module.Doblist->First(); !module.Doblist->Eof(); module.Doblist->Next())
        EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G34"))->AsString(), QStringLiteral("CN"));
    // The confirmation comes first and the report last, so the last text is the one to compare.
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Данные скопированы"));
}

// "Выбор из справочника" (F4) on a column without a picker normalises the
// value: boxes 42 and 45 by the rounding setting (2 decimals), box 46 (a text
// field) to 2; a number that is no amount stays as it is.
TEST_F(TfmListGoodsTest, F4OnAColumnWithoutAPickerRoundsTheValueBoxes)
{
    declare(10);
    items({QStringLiteral("9403")});
    // The values are chosen to tell rounding from cutting: 12.3456 goes up to 12.35, 99.994 goes
    // down to 99.99 and 1.236 goes up to 1.24. G315A is expected back as entered.
    const struct
    {
        const char *field;
        double entered, expected;
    } cases[] = {{"G42", 12.3456, 12.35}, {"G45", 99.994, 99.99}, {"G46", 1.236, 1.24}, {"G315A", 2.5, 2.5}};
    TfmListGoods window(nullptr, nullptr);
    QAction *f4 = window.findChild<QAction *>(QStringLiteral("TBItem3"));
    ASSERT_NE(f4, nullptr);
    TDialogAnswers answers;
    for (const auto &c : cases) {
        edit(module.Doblist, {{QLatin1String(c.field), c.entered}});
        selectColumn(window, c.field);
        // selectColumn() does not report a missing column, and F4 would then act on another field;
        // this stops the test before that.
        ASSERT_EQ(window.Grid()->SelectedField()->FieldName(), QLatin1String(c.field));
        f4->trigger();
        // The command may leave the row in edit mode, so it is posted before the value is read and
        // before the next case edits the same row.
        PostIfEditing(module.Doblist);
        EXPECT_DOUBLE_EQ(module.Doblist->FieldByName(QLatin1String(c.field))->AsFloat(), c.expected)
            << c.field;
    }
    for (const QString &text : answers.texts())
        EXPECT_FALSE(text.contains(QStringLiteral("пока не входит"))) << text.toStdString();
    // The text begins like a number but has a unit behind it. It must be refused as a whole with a
    // message, not cut down to 12.5.
    edit(module.Doblist, {{QStringLiteral("G46"), QStringLiteral("12,5 руб")}});
    selectColumn(window, "G46");
    f4->trigger();
    EXPECT_TRUE(answers.texts().contains(QStringLiteral("Неверное число: 12,5 руб")))
        << "said, nothing written";
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G46"))->AsString(), QStringLiteral("12,5 руб"));
}

TEST_F(TfmListGoodsTest, ARejectedCodeShowsBoldAndEachCodeIsAskedOnce)
{
    declare(10);
    items({QStringLiteral("0101"), QStringLiteral("9403"), QStringLiteral("0101")});
    TfmListGoods window(nullptr, nullptr);
    window.resize(900, 400);
    window.show();
    QCoreApplication::processEvents();
    // Stays -1 if the column is missing; the model index is then invalid, no font comes back and
    // the first check fails.
    int column = -1;
    for (int i = 0; i < window.Grid()->ColumnCount(); ++i)
        if (window.Grid()->Column(i)->FieldName() == u"G33")
            column = i;
    QAbstractItemModel *model = window.Grid()->model();
    // Reads the font from the grid's model instead of from pixels. A cell without a font of its
    // own returns an invalid value, which counts as not bold.
    const auto bold = [&](int row) {
        const QVariant font = model->index(row, column).data(Qt::FontRole);
        return font.isValid() && font.value<QFont>().bold();
    };
    EXPECT_TRUE(bold(0));
    EXPECT_FALSE(bold(1));
    EXPECT_TRUE(bold(2));
    // Rows 0 and 2 share the code, and painting as well as the checks above ask for their fonts,
    // so a count of 1 shows that the first answer is kept.
    EXPECT_EQ(asked.count(QStringLiteral("0101")), 1) << "one question per code and window";
}

TEST_F(TfmListGoodsTest, PlusInTheNumberColumnDoesNothing)
{
    declare(10);
    items({QString(), QString()});
    TfmListGoods window(nullptr, nullptr);
    selectColumn(window, "G32");
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    // The key goes directly to the grid, so the focus plays no part. The table must neither enter
    // edit mode nor gain a row.
    QCoreApplication::sendEvent(window.Grid(), &plus);
    EXPECT_FALSE(IsEditState(module.Doblist->State()));
    EXPECT_EQ(numbers(module.Doblist), (QList<int>{1, 2}));
}

// The popup's "Изменить \"С\"" only said that it was not built.
TEST_F(TfmListGoodsTest, ChangeTheLicenceLetterRunsTheCommandOverTheGoodsTable)
{
    declare(10);
    items({QStringLiteral("0101")});
    TfmListGoods window(nullptr, nullptr);
    QAction *letters = window.findChild<QAction *>(QStringLiteral("mG33_C"));
    ASSERT_NE(letters, nullptr);
    letters->trigger();
    // The services log the name of the table they were given, so this also shows that the goods
    // table, not another one, is passed.
    EXPECT_EQ(calls, QStringList{QStringLiteral("letters:") + module.Doblist->Name()});
}

TEST_F(TfmListGoodsTest, AWarehouseDateSixteenDaysBackRemindsOfThePenalty)
{
    // The reminder is tested with this setting on.
    setSetting("РасчетПени", "Да");
    declare(10);
    items({QString()});
    // The two sides of the limit: 15 days back gives no reminder, 16 gives one. Each pass writes
    // the date first and then opens a new window.
    for (const int days : {15, 16}) {
        edit(module.Decl, {{QStringLiteral("SkladData"), QDate::currentDate().addDays(-days)}});
        TfmListGoods window(nullptr, nullptr);
        TDialogAnswers answers;
        answers.answer(idOk);
        window.btnCalcClick(true);
        const QStringList texts = answers.texts();
        // Other messages may appear as well, so just those with the reminder's words are counted.
        EXPECT_EQ(texts.filter(QStringLiteral("Необходимо сосчитать пени")).size(), days == 16 ? 1 : 0)
            << days;
    }
}

#include <QtTest/QTest>

// Pictures of the two windows for a look at their layout, beside the file DECLDESK_SHOT names.
TEST_F(TfmListGoodsTest, PictureOfTheGoodsWindows)
{
    QString folder = qEnvironmentVariable("DECLDESK_SHOT");
    // Keeps everything up to and including the last slash: "/tmp/a/x.png" becomes "/tmp/a/".
    // Without a slash lastIndexOf gives -1 and the result is empty, so an unset variable and a
    // bare file name both skip the test.
    folder = folder.left(folder.lastIndexOf(u'/') + 1);
    if (folder.isEmpty())
        GTEST_SKIP() << "DECLDESK_SHOT not set";
    declare(10);
    items({QStringLiteral("8528721000"), QStringLiteral("0101210000"), QStringLiteral("9403600000")});
    for (module.Doblist->First(); !module.Doblist->Eof(); module.Doblist->Next())
        edit(module.Doblist, {{QStringLiteral("G312C"), QStringLiteral("ТЕЛЕВИЗОРЫ ЖК")},
                              {QStringLiteral("G34"), QStringLiteral("CN")}});
    append(module.decl_G47, {{QStringLiteral("ND"), GoodsTestND},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("G471"), QStringLiteral("1010")},
                             {QStringLiteral("G472"), QStringLiteral("1000")}});
    {
        // The inner block destroys the list window before the sheet opens, so the two are not on
        // the same table together.
        TfmListGoods window(nullptr, nullptr);
        window.resize(1000, 600);
        window.show();
        // Runs the event loop for a moment so that the window is laid out and painted before it is
        // grabbed.
        QTest::qWait(200);
        EXPECT_TRUE(window.grab().save(folder + QStringLiteral("lstgoods.png")));
    }
    module.Doblist->First();
    TfmGtd_Dob sheet(nullptr, nullptr);
    sheet.resize(1000, 760);
    sheet.show();
    QTest::qWait(200);
    EXPECT_TRUE(sheet.grab().save(folder + QStringLiteral("gtddob.png")));
}

// --- the goods commands of the sheets ------------------------------------------------

#include "declaration/windows/dcldocument.h"

// Goes through the sentence built from the number of places, the part of a place and the name. The
// word follows the number (1 and 21 МЕСТО, 3 МЕСТА, 5 МЕСТ); with no places but a part it speaks
// of a part of a place; two zeros add nothing.
TEST(GoodsPlacesNameTest, TheSentenceFollowsThePlacesAndIsNeverAddedTwice)
{
    struct Case
    {
        const char *places, *part, *name, *result;
    };
    for (const Case &c : {
             Case{"3", "", "ТВ", "ГРУЗ ЗАНИМАЕТ 3 МЕСТА. ТВ"},
             Case{"1", "", "ТВ", "ГРУЗ ЗАНИМАЕТ 1 МЕСТО. ТВ"},
             Case{"5", "", "ТВ", "ГРУЗ ЗАНИМАЕТ 5 МЕСТ. ТВ"},
             Case{"21", "", "ТВ", "ГРУЗ ЗАНИМАЕТ 21 МЕСТО. ТВ"},
             Case{"", "2", "ТВ", "ГРУЗ ЗАНИМАЕТ ЧАСТЬ МЕСТА. ТВ"},
             Case{"0", "0", "ТВ", "ТВ"},
             Case{"3 места", "", "ТВ", "ГРУЗ ЗАНИМАЕТ 3 места МЕСТ. ТВ"}, // raw text, as it was typed
             Case{"3", "", "ГРУЗ ЗАНИМАЕТ 3 МЕСТА. ТВ", "ГРУЗ ЗАНИМАЕТ 3 МЕСТА. ТВ"},
         })
        EXPECT_EQ(GoodsPlacesName(QString::fromUtf8(c.places), QString::fromUtf8(c.part),
                                  QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.result))
            << c.places << "/" << c.name;
}

TEST_F(TGoodsWindowsTest, ANameOverTheBoxLengthMovesItsTailBeforeTheOldSupplementText)
{
    declare(10);
    items({QString()});
    // One below the limit of 250, exactly at it, and ten over, so an error of one character at the
    // border would show.
    for (const int length : {249, 250, 260}) {
        // Both fields are reset in each pass, otherwise the tail or the name of the previous
        // length would carry over.
        edit(module.Doblist, {{QStringLiteral("G312C"), QString()},
                              {QStringLiteral("G312OUTSIDE"), QStringLiteral("СТАРЫЙ")}});
        // The first 250 characters are А and those beyond are Б, so the cut is visible: length 260
        // leaves 250 А in the box and moves ten Б, followed by a space, before the old text.
        const QString text = QString(250, u'А') + QString(length - 250 > 0 ? length - 250 : 0, u'Б');
        SetGoodsNameWithOverflow(module.Doblist, text.left(length));
        // The routine changes the fields but the row still has to be posted by the caller.
        module.Doblist->Post();
        EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G312C"))->AsString(),
                  text.left(std::min(length, 250)));
        EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G312OUTSIDE"))->AsString(),
                  length > 250 ? QStringLiteral("ББББББББББ СТАРЫЙ") : QStringLiteral("СТАРЫЙ"))
            << length;
    }
}

TEST_F(TGoodsWindowsTest, AddingThePlacesToTheNamesTwiceGivesOneSentence)
{
    declare(10);
    items({QString(), QString()});
    module.Doblist->First();
    edit(module.Doblist,
         {{QStringLiteral("G311"), QStringLiteral("3")}, {QStringLiteral("G312C"), QStringLiteral("ТВ")}});
    module.Doblist->Next();
    edit(module.Doblist, {{QStringLiteral("G312C"), QStringLiteral("СТУЛЬЯ")}});
    TfmGtd_Dob window(nullptr, nullptr);
    TDialogAnswers answers;
    for (int run = 0; run < 2; ++run) {
        // Each run asks once more, so an answer is queued per run. The second run finds the
        // sentence already there and must leave the names as they are.
        answers.answer(idYes);
        window.miCopyToG312CClick();
    }
    module.Doblist->First();
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G312C"))->AsString(),
              QStringLiteral("ГРУЗ ЗАНИМАЕТ 3 МЕСТА. ТВ"));
    // The command writes the result to G312 as well, so the two name fields agree.
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G312"))->AsString(),
              QStringLiteral("ГРУЗ ЗАНИМАЕТ 3 МЕСТА. ТВ"));
    module.Doblist->Next();
    // Item 2 has no places, so its name gets no sentence.
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G312C"))->AsString(), QStringLiteral("СТУЛЬЯ"));
}

TEST_F(TGoodsWindowsTest, TheLockCommandWithoutALockServiceAsksNothing)
{
    declare(10);
    items({QString(), QString()});
    TfmGtd_Dob window(nullptr, nullptr);
    TDialogAnswers answers;
    // S_FALSE is a success code that means nothing was done, unlike an error, and no dialog may
    // appear on the way.
    EXPECT_EQ(window.Lock(nullptr), S_FALSE);
    EXPECT_TRUE(answers.shown().isEmpty());
}

namespace {
// Plays the current declaration of the host with a fixed number and abbreviation. The type name is
// a public field, so a test can change it between two calls.
class TGoodsWindowsDeclaration : public TInterfacedObject<ICurrentDeclaration>
{
public:
    QString typeName;
    HRESULT GetDeclarationNumber(QString *v) override
    {
        *v = QStringLiteral("10702020/010124/0000001");
        return S_OK;
    }
    HRESULT GetDeclarationAbbreviation(QString *v) override
    {
        *v = QStringLiteral("ИМ");
        return S_OK;
    }
    HRESULT GetDeclarationTypeName(QString *v) override
    {
        *v = typeName;
        return S_OK;
    }
};
} // namespace

TEST_F(TGoodsWindowsTest, TheCaptionAddsTheDeclarationsTypeName)
{
    declare(10);
    items({QString()});
    TfmGtd_Dob window(nullptr, nullptr);
    QString alone;
    // Asked before the host exists, so this is the title without any declaration data and serves
    // as the base for the comparisons below.
    ASSERT_EQ(window.GetCaption(&alone), S_OK);
    EXPECT_EQ(alone, window.DocumentName()) << "no current declaration: the title alone";
    THostServices host;
    // The plain pointer is kept after registration so that the type name can be changed while the
    // host hands out the same object.
    auto *current = new TGoodsWindowsDeclaration;
    host.add(current);
    current->typeName = QStringLiteral("ИМ 40 Выпуск для внутреннего потребления");
    QString caption;
    window.GetCaption(&caption);
    EXPECT_EQ(caption, alone + QStringLiteral(" - 10702020/010124/0000001 - ИМ, ИМ 40 Выпуск для внутреннего "
                                              "потребления"));
    current->typeName.clear();
    window.GetCaption(&caption);
    // With an empty type name the comma before it goes too; the number and the abbreviation stay.
    EXPECT_EQ(caption, alone + QStringLiteral(" - 10702020/010124/0000001 - ИМ"))
        << "an empty type adds nothing";
}

// --- the dictionary choice of the sheets' fields -------------------------------------

#include "declaration/windows/gtdwindow.h"

namespace {
// Answers every dictionary choice at once with fixed values and logs what was asked. Code and name
// differ, so the stored value tells which of the two the window wrote into a field.
class TFakePickers : public TGoodsRecordingServices
{
public:
    using TGoodsRecordingServices::TGoodsRecordingServices;
    bool PickValue(const TPick &pick, QString &code, QString &name) override
    {
        // Logged as kind, key, title and start value; an empty part leaves two colons side by
        // side.
        calls->append(
            QStringLiteral("%1:%2:%3:%4").arg(int(pick.kind)).arg(pick.key, pick.title, pick.start));
        // An office gets an eight-digit code, so that the replacement inside a registration number
        // can be seen.
        code = pick.kind == pkOffice ? QStringLiteral("10702070") : QStringLiteral("DE");
        name = QStringLiteral("ГЕРМАНИЯ");
        return true;
    }
};
} // namespace

TEST_F(TGoodsWindowsTest, TheDictionaryChoiceOpensEachFieldsPickerAndWritesWhatItSays)
{
    // Takes the place of the recording services from SetUp() but logs to the same list.
    SetDeclWindowServices(std::make_unique<TFakePickers>(&calls));
    declare(10, {{QStringLiteral("G07"), QStringLiteral("10702030/170124/0000005")}});
    items({QString()});
    TfmGTD sheet(nullptr, nullptr);
    struct Case
    {
        const char *table, *field, *call, *result;
    };
    // Each row names a field, the expected picker call and the stored result. G10 takes the code
    // and G16 the name. For G07 the picker starts with 10702030, the part before the first slash,
    // and the choice replaces that part alone, leaving /170124/0000005 in place.
    for (const Case &c : {
             Case{"Decl", "G10", "0::Выбор страны 1-го назначения:", "DE"},
             Case{"Decl", "G16", "0::Выбор страны происхождения:", "ГЕРМАНИЯ"},
             Case{"Decl", "G251", "1:2004:Выбор вида транспорта на границе:", "DE"},
             Case{"Decl", "G07", "4::Выбор таможни на границе:10702030", "10702070/170124/0000005"},
             Case{"Doblist", "G315CN", "1:2016:Выбор единицы измерения физического объема:", "ГЕРМАНИЯ"},
             Case{"Doblist", "G32_2", "2:G322:Гр.32 часть 2:", "DE"},
             Case{"Doblist", "G362", "6:2:Преференции по оплате пошлины:", "DE"},
             // the main sheet's own classifiers
             Case{"Decl", "G0131", "1:2019::", "DE"},
             Case{"Decl", "G5451NAME", "1:2053::", "ГЕРМАНИЯ"},
             Case{"Decl", "G522", "1:2068::", "DE"},
         }) {
        calls.clear();
        // The cast gives both branches the common type TDataSet, which the conditional operator
        // needs for two different table classes.
        TDataSet *table =
            QLatin1String(c.table) == u"Decl" ? static_cast<TDataSet *>(module.Decl) : module.Doblist;
        TField *field = table->FieldByName(QLatin1String(c.field));
        sheet.SelectDictValue(&sheet, field);
        EXPECT_EQ(calls, QStringList{QString::fromUtf8(c.call)}) << c.field;
        EXPECT_EQ(field->AsString(), QString::fromUtf8(c.result)) << c.field;
        // The choice may leave the table in edit mode; posting here lets the next case start from
        // a stored row.
        if (IsEditState(table->State()))
            table->Post();
    }
    calls.clear();
    sheet.SelectDictValue(&sheet, module.Decl->FieldByName(QStringLiteral("G012")));
    EXPECT_TRUE(calls.isEmpty()) << "box 1.2 has no picker without the transit condition";
    EXPECT_EQ(module.Decl->FieldByName(QStringLiteral("G5451"))->AsString(), QStringLiteral("DE"))
        << "the identity document's kind and name both";
    // box 49 of a licence: the warehouse classifier gives the number and its date
    EditDataSet(module.decl_reg);
    // This value switches box 49 to the warehouse classifier, so it has to be stored before the
    // choice is made.
    module.decl_reg->FieldByName(QStringLiteral("G4910"))->SetAsString(QStringLiteral("1"));
    module.decl_reg->Post();
    calls.clear();
    sheet.SelectDictValue(&sheet, module.Decl->FieldByName(QStringLiteral("G491")));
    EXPECT_EQ(calls, QStringList{"8::Справочник складов (мест доставки):"});
    EXPECT_EQ(module.Decl->FieldByName(QStringLiteral("G491"))->AsString(), QStringLiteral("DE"));
    // The picker's name part goes to the second field; the fake returns a country there, which is
    // enough to show where it lands.
    EXPECT_EQ(module.Decl->FieldByName(QStringLiteral("G492"))->AsString(), QStringLiteral("ГЕРМАНИЯ"));
    if (IsEditState(module.Decl->State()))
        module.Decl->Post();
}

// --- the main sheet's commands -------------------------------------------------------

namespace {
// Records payment calculations and plays the text prompt from a prepared list, so a whole dialogue
// can run without a user.
class TCalcServices : public TGoodsRecordingServices
{
public:
    using TGoodsRecordingServices::TGoodsRecordingServices;
    void CalculateDeclarationPayments(bool showLog) override
    {
        calls->append(QStringLiteral("calc:%1").arg(showLog));
    }
    bool InputQuery(const QString &, const QString &prompt, QString &text) override
    {
        // The text offered as the default is logged with the prompt, before it is overwritten by
        // the answer.
        calls->append(prompt + text);
        // An empty list acts like Cancel, which also ends a loop that would keep asking.
        if (inputs.isEmpty())
            return false;
        text = inputs.takeFirst();
        return true;
    }
    QStringList inputs;
};
} // namespace

TEST_F(TGoodsWindowsTest, F5CalculatesWithTheProtocolAndTheButtonWithout)
{
    SetDeclWindowServices(std::make_unique<TCalcServices>(&calls));
    declare(10);
    items({QString()});
    TfmGTD sheet(nullptr, nullptr);
    sheet.Item(QStringLiteral("N2"))->Click();
    sheet.Item(QStringLiteral("btnCalc"))->Click();
    // The logged flag is showLog: 1 for the first item clicked, 0 for the button.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("calc:1"), QStringLiteral("calc:0")}));
    // A blocked declaration must switch off both ways to calculate, not just the button.
    sheet.DeclBlockChanged(true);
    EXPECT_FALSE(sheet.Item(QStringLiteral("btnCalc"))->Enabled());
    EXPECT_FALSE(sheet.Item(QStringLiteral("N2"))->Enabled());
}

TEST_F(TGoodsWindowsTest, AWrongWarehouseDateIsAskedAgainAndARightOneIsStored)
{
    auto services = std::make_unique<TCalcServices>(&calls);
    // The answers are filled in before the services are handed over, since the pointer is empty
    // after the move. 31 February does not exist and must be refused; 1 March is the valid second
    // try.
    services->inputs = {QStringLiteral("31.02.2024"), QStringLiteral("01.03.2024")};
    SetDeclWindowServices(std::move(services));
    declare(10, {{QStringLiteral("G542"), QDate(2024, 2, 20)}});
    items({QString()});
    TfmGTD sheet(nullptr, nullptr);
    TDialogAnswers answers;
    // Clears whatever opening the sheet may have logged, so the counts below belong to the
    // command.
    calls.clear();
    // The first prompt offers G542, 20.02.2024, because no warehouse date is stored yet. Two
    // prompts and one error message make the full course.
    sheet.N7Click(true);
    EXPECT_EQ(calls.first(), QStringLiteral("Дата помещения на склад:20.02.2024"))
        << "the declaration's date first";
    EXPECT_EQ(calls.size(), 2) << "asked again after the wrong date";
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("Неверный формат даты! (правильно ")));
    EXPECT_EQ(DateTimeToQDate(module.Decl->FieldByName(QStringLiteral("SkladData"))->AsDateTime()),
              QDate(2024, 3, 1));
    calls.clear();
    // The date stored above is still there, so this call has nothing to ask.
    sheet.N7Click(false);
    EXPECT_TRUE(calls.isEmpty()) << "without the menu a date already set is kept";
}

TEST_F(TGoodsWindowsTest, TheDateOfBox54ComesFromTheRegistrationNumber)
{
    declare(10, {{QStringLiteral("G07"), QStringLiteral("10702030/170124/0000005")}});
    items({QString()});
    TfmGTD sheet(nullptr, nullptr);
    sheet.miFillG54Click();
    // The middle part of 10702030/170124/0000005 is read as day, month and two-digit year: 17
    // January 2024.
    EXPECT_EQ(DateTimeToQDate(module.Decl->FieldByName(QStringLiteral("G542"))->AsDateTime()),
              QDate(2024, 1, 17));
}

TEST_F(TGoodsWindowsTest, TheAllFieldsModeShowsOnItsButton)
{
    SetDeclWindowServices(std::make_unique<TFakePickers>(&calls));
    declare(10);
    items({QString(), QString()});
    TfmGtd_Dob window(nullptr, nullptr);
    // The mode and the checked state of the button must change together, also when the mode is set
    // from code and not by a click.
    window.SetAllFields(true);
    EXPECT_TRUE(window.GetAllFields());
    EXPECT_TRUE(window.VisibleButton()->Checked());
}

TEST_F(TGoodsWindowsTest, TheTransitLayoutRenamesAndRedirectsItsBoxes)
{
    declare(10);
    items({QString()});
    TfmGTD sheet(nullptr, nullptr);
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for every
    // field here, as the sheet is never shown.
    EXPECT_TRUE(sheet.findChild<QWidget *>(QStringLiteral("ctG521"))->isHidden()) << "the ordinary layout";
    // Switches the same sheet object over instead of opening another window, so panels keep their
    // names while captions, document numbers and tags change: panel G27 now bears the title of box
    // 20.
    sheet.ApplyTransitLayout(true);
    EXPECT_EQ(sheet.Panel(QStringLiteral("G27"))->DocID(), 149);
    EXPECT_EQ(sheet.Panel(QStringLiteral("G27"))->Caption(), QStringLiteral("20 Средства идентификации"));
    EXPECT_EQ(sheet.Panel(QStringLiteral("G50"))->property("Tag").toInt(), 50);
    // The layout also hides panels, so a panel that is found by name need not be on view.
    EXPECT_TRUE(sheet.Panel(QStringLiteral("G50_1"))->isHidden());
    EXPECT_EQ(sheet.Panel(QStringLiteral("G52"))->DocID(), 90);
    EXPECT_EQ(sheet.Panel(QStringLiteral("G52"))->property("Tag").toInt(), 100);
    EXPECT_EQ(sheet.Panel(QStringLiteral("G53"))->DocID(), 60);
    EXPECT_EQ(sheet.Panel(QStringLiteral("G55_1"))->DocID(), 58);
}
