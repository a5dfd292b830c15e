// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/grids/dbgrid.h"
#include "framework/menus/editmenu_func.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "tests/support/qtapp.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Tests how the edit commands are put into Qt menus and tool bar menus, how they are enabled and
// how they run. Two helpers turn a menu into a list of captions with "-" for a separator, so a
// whole layout is compared in one step. The commands work on the control that has the focus, so a
// test must move the focus there before it updates the states or runs a command. A tag on each
// inserted item ties it to its command. The clipboard is shared by the tests, so each one fills it
// before reading it.
QStringList menuTexts(const QMenu &menu)
{
    QStringList list;
    for (QAction *a : menu.actions())
        list.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return list;
}

// Looks at direct children only and lists hidden items as well, otherwise the hidden alternates
// would be missing from the comparison.
QStringList itemTexts(const TTBCustomItem &root)
{
    QStringList list;
    for (int i = 0; i < root.Count(); ++i)
        list.append(root.Item(i)->IsSeparator() ? QStringLiteral("-") : root.Item(i)->Caption());
    return list;
}

// In a Qt menu the block brings a separator at both ends, even when it is the last thing in the
// menu.
const QStringList s_block = {"-", "Копировать", "Вырезать", "Вставить", "Выделить все", "Удалить содержимое",
                             "-"};
// Each command takes two places in a row, so in a menu that holds just this block Item(0) and
// Item(1) both copy. The tool bar block has no separators of its own; they are added according to
// its surroundings.
const QStringList s_tbBlock = {"Копировать",         "Копировать 2",      "Вырезать",     "Вырезать 2",
                               "Вставить",           "Вставить 2",        "Выделить все", "Выделить все 2",
                               "Удалить содержимое", "Удалить содержимое"};

// The window is shown and made active before the control asks for the focus, since a control in a
// hidden window cannot take it yet. Running the events lets the change arrive before the test goes
// on.
void focusIn(QWidget *window, QWidget *control)
{
    window->show();
    QApplication::setActiveWindow(window);
    control->setFocus();
    ProcessPendingEvents();
}

// A window with a line edit and a grid over three records.
struct TEditFixture
{
    TEditFixture()
    {
        ds.AddField<TStringField>(QStringLiteral("KOD"), 10);
        ds.AddField<TStringField>(QStringLiteral("NAME"), 30);
        ds.CreateDataSet();
        // Each text is split at the bar, so "A|Альфа" stores "A" in KOD and "Альфа" in NAME.
        for (const char *row : {"A|Альфа", "B|Бета", "C|Гамма"}) {
            ds.Append();
            ds.Fields(0)->SetAsString(QString::fromUtf8(row).section(QLatin1Char('|'), 0, 0));
            ds.Fields(1)->SetAsString(QString::fromUtf8(row).section(QLatin1Char('|'), 1, 1));
            ds.Post();
        }
        // Appending leaves the last record current. The tests expect the first one, with "A" in
        // its first cell.
        ds.First();
        source.SetDataSet(&ds);
        auto *layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        grid = new TDBGridEh(&window);
        grid->SetDataSource(&source);
        layout->addWidget(edit);
        layout->addWidget(grid);
    }
    // The window is declared after the data, so it is destroyed first and takes the grid with it
    // while the data source still exists.
    TDataSet ds;
    TDataSource source;
    QWidget window;
    QLineEdit *edit;
    TDBGridEh *grid;
};

} // namespace

TEST(InsertEditMenuItems, BlockGoesBeforeTheLastVisibleItemOrAtTheEnd)
{
    QMenu before;
    before.addAction(QStringLiteral("A"));
    before.addAction(QStringLiteral("B"));
    InsertEditMenuItems(&before, &before, false);
    EXPECT_EQ(menuTexts(before), QStringList{"A"} + s_block + QStringList{"B"});
    // Index 2 is the copy item: "A" and the opening separator come before it.
    EXPECT_EQ(before.actions()[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    EXPECT_EQ(before.actions()[2]->property("Tag").toInt(), ecCopy);

    QMenu after;
    after.addAction(QStringLiteral("A"));
    after.addAction(QStringLiteral("B"));
    InsertEditMenuItems(&after, &after, true);
    EXPECT_EQ(menuTexts(after), QStringList({"A", "B"}) + s_block);
}

TEST(InsertEditMenuItemsTB, SeparatorsDependOnTheFlagAndTheMenu)
{
    TTBCustomItem empty;
    InsertEditMenuItemsTB(nullptr, &empty, false);
    // With nothing before the block there is no leading separator, but when it is not meant for
    // the end a closing one is added.
    EXPECT_EQ(itemTexts(empty), s_tbBlock + QStringList{"-"});

    TTBCustomItem emptyAtEnd;
    InsertEditMenuItemsTB(nullptr, &emptyAtEnd, true);
    EXPECT_EQ(itemTexts(emptyAtEnd), s_tbBlock);

    TTBCustomItem filled;
    filled.Add(new TTBItem(&filled, QStringLiteral("A")));
    InsertEditMenuItemsTB(nullptr, &filled, true);
    // Items already in the menu bring the leading separator, and at the end no closing one
    // follows.
    EXPECT_EQ(itemTexts(filled), QStringList({"A", "-"}) + s_tbBlock);

    TTBCustomItem middle;
    middle.Add(new TTBItem(&middle, QStringLiteral("A")));
    middle.Add(new TTBItem(&middle, QStringLiteral("B")));
    InsertEditMenuItemsTB(nullptr, &middle, false);
    // Between two items the block is separated on both sides.
    EXPECT_EQ(itemTexts(middle), QStringList({"A", "-"}) + s_tbBlock + QStringList({"-", "B"}));

    // The hidden alternate of copy answers Ctrl+Ins.
    TTBCustomItem *alternate = empty.Item(1);
    EXPECT_FALSE(alternate->Visible());
    EXPECT_EQ(ShortCutToKeySequence(alternate->ShortCut()), QKeySequence(QStringLiteral("Ctrl+Ins")));
    EXPECT_EQ(alternate->Tag(), ecCopy);

    TTBCustomItem sub;
    sub.Add(new TTBItem(&sub, QStringLiteral("A")));
    InsertEditSubmenuItems(nullptr, &sub);
    // A submenu gets the same layout as a block added at the end.
    EXPECT_EQ(itemTexts(sub), QStringList({"A", "-"}) + s_tbBlock);
}

TEST(UpdateEditMenuStates, PasteNeedsAModifiableControl)
{
    TEditFixture f;
    QGuiApplication::clipboard()->setText(QStringLiteral("текст"));
    QMenu menu;
    // An item from elsewhere, disabled on purpose, to show that updating the states does not
    // switch it on.
    menu.addAction(QStringLiteral("Другое"))->setEnabled(false);
    InsertEditMenuItems(&menu, &menu, true);
    // Finds an item by its command, and gives null if the menu has none with that tag.
    auto action = [&](int tag) {
        for (QAction *a : menu.actions())
            if (a->property("Tag").toInt() == tag)
                return a;
        return static_cast<QAction *>(nullptr);
    };
    focusIn(&f.window, f.edit);
    // The states below depend on the focus, so there is no point in going on without it.
    ASSERT_EQ(QApplication::focusWidget(), f.edit);
    UpdateEditMenuStates(&menu, &menu);
    EXPECT_TRUE(action(ecPaste)->isEnabled());
    EXPECT_FALSE(action(ecCopy)->isEnabled()) << "nothing selected";
    EXPECT_TRUE(action(ecSelectAll)->isEnabled());
    EXPECT_FALSE(menu.actions()[0]->isEnabled()) << "other items are left alone";

    f.edit->setReadOnly(true);
    UpdateEditMenuStates(&menu, &menu);
    // The clipboard still holds text, so read-only alone is what turns paste off.
    EXPECT_FALSE(action(ecPaste)->isEnabled());

    f.edit->setReadOnly(false);
    f.edit->setText(QStringLiteral("abc"));
    f.edit->selectAll();
    UpdateEditMenuStates(&menu, &menu);
    EXPECT_TRUE(action(ecCopy)->isEnabled());
    EXPECT_TRUE(action(ecCut)->isEnabled());
}

TEST(RunEditCommand, ClipboardGridCopiesItsSelectionOtherGridsTheCurrentCell)
{
    TEditFixture f;
    focusIn(&f.window, f.grid);
    // Selects records 1 to 2, counted from 1, and columns 0 to 1, counted from 0.
    f.grid->SelectRect(1, 2, 0, 1);
    RunEditCommand(ecCopy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "A") << "tag 0: the grid's own copy of the current cell";

    // A tag of 10 makes this a clipboard grid. The same selection is now copied whole, where
    // before it was ignored in favour of the current cell.
    f.grid->SetTag(10);
    RunEditCommand(ecCopy);
    // Cells are parted by a tab, and each row ends with a line break, the last one too.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "A\tАльфа\r\nB\tБета\r\n");
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->data(ClipboardLocaleFormat()), ClipboardLocaleValue());

    // Delete contents clears the selected cells of the clipboard grid (without the question).
    f.grid->SetConfirmDelete(false);
    RunEditCommand(ecDeleteContents);
    EXPECT_TRUE(f.ds.Fields(0)->IsNull());

    // Select all resets the cell selection and selects every row.
    RunEditCommand(ecSelectAll);
    EXPECT_EQ(f.grid->SelectedRecNos(), QList<int>({1, 2, 3}));
}

TEST(RunEditCommand, HiddenAlternateItemCopiesFromTheFocusedEdit)
{
    TEditFixture f;
    TTBCustomItem root;
    InsertEditMenuItemsTB(&f.window, &root, true);
    focusIn(&f.window, f.edit);
    f.edit->setText(QStringLiteral("Копия"));
    f.edit->selectAll();
    // Clicking the hidden item stands in for its shortcut: being invisible must not stop it from
    // running. The text comes from the focused edit, not from the menu.
    root.Item(1)->Click(); // "Копировать 2", Ctrl+Ins
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Копия");
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(ClipboardLocaleFormat()));
}

TEST(CopyTextToClipboard, AddsTheCodePageEntry)
{
    CopyTextToClipboard(QStringLiteral("Декларация"));
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->text(), "Декларация");
    // Ten letters give ten bytes in this code page, with no closing zero in the entry.
    EXPECT_EQ(mime->data(QStringLiteral("text/plain;charset=windows-1251")),
              QByteArray("\xC4\xE5\xEA\xEB\xE0\xF0\xE0\xF6\xE8\xFF"));
    EXPECT_EQ(mime->data(ClipboardLocaleFormat()), ClipboardLocaleValue());

    const char text[] = "\xD2\xEE\xE2\xE0\xF0"; // "Товар" in 1251
    // The size includes the closing zero, 5 + 1 = 6 bytes, yet the text read back has five
    // letters, so the zero does not become part of it.
    SetClipboardText(text, sizeof(text));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Товар");
}
