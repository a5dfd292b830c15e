// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/g32select.h"
#include "declaration/tests/goodsadd_fixture.h"

#include "reference/classifiers/classform.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTreeWidget>

#include <functional>

namespace {

// The declaration's number holds a quote: it reaches the database bound, never
// as SQL text.
const QString kG32SelectNd = QStringLiteral("10702030/010125/000'001");

// Declaration kG32SelectNd with goods items 3, 1, 2 (stored in that order),
// declaration OTHER with items 1 and 4, and EMPTY without goods items. Each
// run of the choice hands its dialog to `step`, which answers the modal result.
class TG32Select : public TGoodsDbTest
{
protected:
    using TGoodsDbTest::TGoodsDbTest;
    void SetUp() override
    {
        TGoodsDbTest::SetUp();
        // A skip or fatal failure in the base SetUp ends that function alone, and m can still be
        // null then, so this check has to come before the first insert.
        if (IsSkipped() || HasFatalFailure())
            return;
        // EMPTY gets a Decl row here and no goods rows below. NOSUCH, used in a later test, has no
        // row of either kind.
        for (const char *nd : {"OTHER", "EMPTY"})
            insert(m->Decl, {{"ND", nd}});
        insert(m->Decl, {{"ND", kG32SelectNd}});
        // Rows returned in insertion order would read 3, 1, 2 and fail the order checks, so the
        // sorting is really tested.
        insert(m->Doblist, {{"ND", kG32SelectNd}, {"G32", 3}, {"G33", "8544421000"}, {"G312C", "Кабель"}});
        // The line break inside the name is kept by ReadG32SelectRows, while the dialog shows the
        // name on one line as "Ноутбук модель X".
        insert(m->Doblist,
               {{"ND", kG32SelectNd}, {"G32", 1}, {"G33", "8471300000"}, {"G312C", "Ноутбук\r\nмодель X"}});
        insert(m->Doblist, {{"ND", "OTHER"}, {"G32", 4}, {"G33", "0000000000"}});
        insert(m->Doblist, {{"ND", kG32SelectNd}, {"G32", 2}, {"G33", "8528520000"}, {"G312C", "Монитор"}});
        // OTHER shares number 1 with the main declaration. A read that ignored ND would give five
        // rows instead of three.
        insert(m->Doblist, {{"ND", "OTHER"}, {"G32", 1}, {"G33", "0000000000"}});
        // Takes the place of running the dialog modally: the test's step works on the form and its
        // return value becomes the dialog result. Another kind of dialog, or a step that was not
        // set, is answered as Rejected.
        ReferenceDialogRunner() = [this](QDialog *dialog) {
            auto *form = qobject_cast<TfmG32Select *>(dialog);
            EXPECT_TRUE(form);
            return form && step ? step(*form) : int(QDialog::Rejected);
        };
    }
    void TearDown() override
    {
        // The runner captures this fixture and is reached through a global function, so it is
        // cleared before the fixture goes away.
        ReferenceDialogRunner() = nullptr;
        TGoodsDbTest::TearDown();
    }
    // Each line of the dialog as "number|code|name", with "*" ahead of the
    // ones that can be checked.
    static QStringList lines(const TfmG32Select &form)
    {
        QStringList shown;
        for (int i = 0; i < form.Items()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = form.Items()->topLevelItem(i);
            // The flag decides the star, not the check state: a checkable item reads
            // "*3|8544421000|Кабель" whether or not it is ticked.
            shown << QString((item->flags() & Qt::ItemIsUserCheckable) ? QStringLiteral("*") : QString()) +
                         item->text(0) + u'|' + item->text(1) + u'|' + item->text(2);
        }
        return shown;
    }
    // Ticks the items of these numbers the way a click on their boxes does.
    static void tick(TfmG32Select &form, const QList<int> &numbers)
    {
        for (int i = 0; i < form.Items()->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = form.Items()->topLevelItem(i);
            // setCheckState does not look at the item's flags, so the flag is tested here;
            // otherwise a number that cannot be clicked would still get its tick.
            if (numbers.contains(item->text(0).toInt()) && (item->flags() & Qt::ItemIsUserCheckable))
                item->setCheckState(0, Qt::Checked);
        }
    }

    // A left click in the middle of the check box of the list's row.
    static void clickBox(TfmG32Select &form, int row)
    {
        // The style is asked where it draws the indicator, so the click does not depend on a fixed
        // offset. The form must have been shown first, since the rectangles come from the laid-out
        // view.
        QTreeWidget *view = form.Items();
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = view->visualItemRect(view->topLevelItem(row));
        // The item's rectangle spans the columns of the row; it is cut to column 0, where the box
        // is.
        option.rect.setWidth(view->columnWidth(0));
        // Without this feature the option describes an item with no check box, and the style has
        // no indicator to place.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
        // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
        // the tree widget itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    }

    // Has to be set before a choice is started. The lambdas capture test locals by reference, so a
    // step is valid just as long as those locals are.
    std::function<int(TfmG32Select &)> step;
};

class TG32SelectPg : public TG32Select
{
protected:
    // The flag makes the base SetUp create a separate PostgreSQL database; the rows and the runner
    // are set up the same way as on SQLite.
    TG32SelectPg() : TG32Select(true) {}
};

// Shared by the SQLite and PostgreSQL tests, so both databases must give the same rows in the same
// order.
void G32SelectExpectOwnRowsInOrder()
{
    const QList<TG32SelectRow> rows = ReadG32SelectRows(kG32SelectNd);
    // Stops here on a wrong size, because the checks below index rows 0 to 2.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].G32, 1);
    EXPECT_EQ(rows[0].G33, QStringLiteral("8471300000"));
    EXPECT_EQ(rows[0].G312C, QStringLiteral("Ноутбук\r\nмодель X"));
    EXPECT_EQ(rows[1].G32, 2);
    EXPECT_EQ(rows[2].G32, 3);
    EXPECT_EQ(rows[2].G312C, QStringLiteral("Кабель"));
    EXPECT_TRUE(ReadG32SelectRows(QStringLiteral("EMPTY")).isEmpty());
}

} // namespace

TEST_F(TG32Select, ReadsOnlyTheDeclarationsGoodsItemsInBoxThirtyTwoOrder)
{
    G32SelectExpectOwnRowsInOrder();
}

TEST_F(TG32SelectPg, ReadsOnlyTheDeclarationsGoodsItemsInBoxThirtyTwoOrder)
{
    G32SelectExpectOwnRowsInOrder();
}

// Item 2 is the current one. The step tries to check it by button, by click and by direct
// assignment, and the answer must still be item 3 alone.
TEST_F(TG32Select, ListsTheItemsWithTheCurrentOneShownButNeverChecked)
{
    QStringList shown;
    QString title, hint;
    step = [&](TfmG32Select &form) {
        title = form.windowTitle();
        hint = form.findChild<QLabel *>(QStringLiteral("lblHint"))->text();
        // Taken before anything is ticked, so the list is compared as it opened.
        shown = lines(form);
        tick(form, {3});
        form.show();
        const QString folder =
            ScreenshotFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
        EXPECT_TRUE(SaveWidgetScreenshot(&form, folder + QStringLiteral("/g32select.png")));
        form.CheckAllButton()->click();
        // Item 2 is left out although the button checks all the others.
        EXPECT_EQ(form.Checked(), (QList<int>{1, 3}));
        form.CheckNoneButton()->click();
        EXPECT_EQ(form.Checked(), QList<int>{});
        // a click on an item's box checks it, on the current item's box nothing
        clickBox(form, 0);
        clickBox(form, 1);
        EXPECT_EQ(form.Checked(), QList<int>{1});
        EXPECT_EQ(form.Items()->topLevelItem(1)->checkState(0), Qt::Unchecked);
        // and a state set on it anyway counts for nothing
        form.Items()->topLevelItem(1)->setCheckState(0, Qt::Checked);
        // Clears the tick that the click left on item 1; ticking 3 afterwards makes {3} the whole
        // expected answer.
        form.CheckNoneButton()->click();
        tick(form, {3});
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(ChooseGoodsItems(kG32SelectNd, 2), QList<int>{3});
    EXPECT_EQ(title, QStringLiteral("Выбор товаров"));
    EXPECT_EQ(hint, QStringLiteral("Отметьте товары декларации %1.\nТекущий товар № 2 выбрать нельзя.")
                        .arg(kG32SelectNd));
    // The current item has no star, and the CR LF in the name of item 1 has become a single space.
    EXPECT_EQ(shown, (QStringList{"*1|8471300000|Ноутбук модель X", "2|8528520000|Монитор",
                                  "*3|8544421000|Кабель"}));
}

TEST_F(TG32Select, OkAnswersTheCheckedNumbersAndCancelNothing)
{
    // An OK with nothing checked gives an empty list and a cancel gives nullopt, so callers can
    // tell them apart. tick walks down the rows, so {3, 1} checks item 1 first.
    const struct
    {
        const char *name;
        QList<int> ticked;
        int result;
        std::optional<QList<int>> answer;
    } cases[] = {
        {"two checked", {3, 1}, QDialog::Accepted, QList<int>{1, 3}},
        {"none checked", {}, QDialog::Accepted, QList<int>{}},
        {"cancelled after checking", {1, 2}, QDialog::Rejected, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        step = [&](TfmG32Select &form) {
            tick(form, c.ticked);
            return c.result;
        };
        // No goods item has number 0, so none of them is treated as current here.
        EXPECT_EQ(ChooseGoodsItems(kG32SelectNd, 0), c.answer);
    }
}

TEST_F(TG32Select, ADeclarationWithoutGoodsItemsOffersNothingToCheck)
{
    const struct
    {
        const char *nd;
        int current;
        QString hint;
    } cases[] = {
        {"EMPTY", 0, QStringLiteral("В декларации EMPTY нет товаров.")},
        {"NOSUCH", 1, QStringLiteral("В декларации NOSUCH нет товаров.")},
    };
    // A declaration without goods and one that does not exist behave alike, even when a current
    // number is passed for the latter.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nd);
        step = [&](TfmG32Select &form) {
            EXPECT_EQ(form.Items()->topLevelItemCount(), 0);
            EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("lblHint"))->text(), c.hint);
            EXPECT_FALSE(form.CheckAllButton()->isEnabled());
            EXPECT_FALSE(form.CheckNoneButton()->isEnabled());
            return int(QDialog::Accepted);
        };
        EXPECT_EQ(ChooseGoodsItems(QString::fromLatin1(c.nd), c.current), QList<int>{});
    }
    // only the current item: nothing else to choose, said so
    insert(m->Doblist, {{"ND", "EMPTY"}, {"G32", 1}});
    // Set up after the loop, since the loop needs EMPTY without goods. The new row has no code or
    // name, hence the blank parts in "1||".
    step = [&](TfmG32Select &form) {
        EXPECT_EQ(lines(form), QStringList{"1||"});
        EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("lblHint"))->text(),
                  QStringLiteral("В декларации EMPTY нет других товаров, кроме текущего."));
        EXPECT_FALSE(form.CheckAllButton()->isEnabled());
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(ChooseGoodsItems(QStringLiteral("EMPTY"), 1), QList<int>{});
}

// The program's goods choice (SelectGoodsItems) through the shipped
// gtd.dialogs.g32_select reaches the dialog and hands back its answer.
TEST_F(TG32Select, TheShippedScriptChoosesThroughTheDialog)
{
    const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
    ASSERT_FALSE(bin.isEmpty());
    ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
    RegisterStartupHostFunctions();
    RegisterGoodsItemChoiceFunctions();
    RegisterGoodsItemChoiceFunctions(); // a second call adds nothing
    // Puts the plib folder first in the search path and drops loaded gtd modules, such as
    // gtd.dialogs.g32_select, so the next import reads them from there. The names are collected in
    // a list first because deleting while iterating over sys.modules would fail.
    RunScriptTextOrThrow(QStringLiteral("import sys\nif '%1' not in sys.path: sys.path.insert(0, '%1')\n"
                                        "for k in [k for k in sys.modules if k.split('.')[0] == 'gtd']:\n"
                                        "    del sys.modules[k]\n")
                             .arg(bin + QStringLiteral("/plib")));
    QStringList shown;
    step = [&](TfmG32Select &form) {
        shown = lines(form);
        tick(form, {1, 3});
        return int(QDialog::Accepted);
    };
    TSelectionList list;
    ASSERT_TRUE(SelectGoodsItems(kG32SelectNd, 2, &list));
    // The numbers come back as text with 0 as the second member: items 1 and 3 give {"1", 0} and
    // {"3", 0}.
    EXPECT_EQ(list, (TSelectionList{{QStringLiteral("1"), 0}, {QStringLiteral("3"), 0}}));
    EXPECT_EQ(shown.size(), 3);
    EXPECT_FALSE(shown.value(1).startsWith(u'*')) << "item 2 is the current one";

    // an OK without checks is an empty list, not a cancel
    step = [](TfmG32Select &) { return int(QDialog::Accepted); };
    // Drops items 1 and 3 of the first choice. From here the return value, not the list, tells an
    // empty OK from a cancel.
    list.clear();
    EXPECT_TRUE(SelectGoodsItems(QStringLiteral("EMPTY"), 0, &list));
    EXPECT_TRUE(list.isEmpty());

    step = [](TfmG32Select &) { return int(QDialog::Rejected); };
    EXPECT_FALSE(SelectGoodsItems(kG32SelectNd, 2, &list));
    EXPECT_TRUE(list.isEmpty());
}
