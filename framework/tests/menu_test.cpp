// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/imagelist.h"
#include "framework/menus/tbview.h"
#include "framework/menus/zrn_menus.h"
#include "framework/core/windowhandles.h"
#include "framework/core/zrn_hostintf.h"
#include "platform/db/dberrors.h"
#include "platform/error/zrnerror.h"
#include "platform/memory/processend.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The window manager that owns the host's menus: it keeps image lists by handle.
class TFakeWindowManager : public TInterfacedObject<IZRNWindowManager, IZRNImageListRegistry>
{
public:
    // The stub answers success, so code that asks the manager to show a window goes on without
    // one.
    HRESULT ShowWindow(IZRNWindow *) override { return S_OK; }
    quintptr GetMainWindowHandle() override { return 0; }
    // The parameters come height first, while the recorded text is width first: a list 20 wide and
    // 18 high is noted as "20x18". The handle is turned back into the object here so that
    // GetImageList can later find it.
    HRESULT RegisterImageList(quintptr imageList, int height, int width) override
    {
        registered.append(QStringLiteral("%1x%2").arg(width).arg(height));
        // A handle of some other kind of object is stored as a null pointer, because qobject_cast
        // gives null for it; the lookup passes over such entries.
        lists.append(qobject_cast<TImageList *>(ObjectFromHandle(imageList)));
        return S_OK;
    }
    // Searches by comparing live handles. On a miss it returns E_FAIL and leaves *object as it
    // was, so a caller has to look at the result before using the pointer.
    HRESULT GetImageList(quintptr imageList, QObject **object) override
    {
        for (const QPointer<TImageList> &l : lists)
            if (l && l->Handle() == imageList) {
                *object = l;
                return S_OK;
            }
        return E_FAIL;
    }
    HRESULT RegisterDrawnImageList(quintptr, int, int, IModuleImageDraw *) override { return S_OK; }
    // Notes the handle and nothing more: the list stays in lists, so GetImageList still finds it
    // after this call. Tests compare the noted handles with those that were registered.
    HRESULT UnregisterImageList(quintptr imageList) override
    {
        unregistered.append(imageList);
        return S_OK;
    }
    QStringList registered;
    // Handles in the order they were handed back; a repeated hand-back would show as a second
    // entry.
    QList<quintptr> unregistered;
    // Guarded pointers, since the tests keep their image lists on the stack: a destroyed list
    // turns null here and does not dangle. A test may also append a list directly, without
    // registering it.
    QList<QPointer<TImageList>> lists;
};

// Reads the item tree, not the widgets. It writes a separator as "-", the same mark that
// actionTexts uses, so that the two lists can be compared to prove that the view agrees with the
// tree.
QStringList captions(const TTBCustomItem *item)
{
    QStringList r;
    for (int i = 0; i < item->Count(); ++i)
        r.append(item->Item(i)->IsSeparator() ? QStringLiteral("-") : item->Item(i)->Caption());
    return r;
}

// Reads what the widget really holds. QWidget::actions() includes hidden actions, so an invisible
// entry still counts and keeps its index; visibility has to be checked apart.
QStringList actionTexts(const QWidget *host)
{
    QStringList r;
    for (QAction *a : host->actions())
        r.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return r;
}

// The host: a main window with a menu bar and a tool bar over item trees, and
// their root wrappers.
class TMenuFixture : public ::testing::Test
{
protected:
    // The manager comes first because both root wrappers take it. The trees are filled before the
    // views are made, so a view has to show items that were there before it as well as those added
    // later.
    void SetUp() override
    {
        owner = MakeCom<TFakeWindowManager>();
        menuRoot = std::make_unique<TTBCustomItem>();
        toolRoot = std::make_unique<TTBCustomItem>();
        auto *file = new TTBSubmenuItem(menuRoot.get(), QStringLiteral("&Файл"));
        menuRoot->Add(file);
        file->Add(new TTBItem(file, QStringLiteral("Выход")));
        menuRoot->Add(new TTBSubmenuItem(menuRoot.get(), QStringLiteral("Справочники")));
        auto *windows = new TTBSubmenuItem(menuRoot.get(), QStringLiteral("Окна"));
        // A high group index holds this entry at the end of the bar: a merged item with index 0
        // lands at position 2, in front of it, and one needs more than 10000 to get behind it.
        windows->SetGroupIndex(10000);
        menuRoot->Add(windows);
        menuBar = window.menuBar();
        toolBar = window.addToolBar(QStringLiteral("Toolbar"));
        // The view is not kept: tests get it back with TTBItemView::ViewOf(menuBar), and it goes
        // with its host widget.
        new TTBItemView(menuRoot.get(), menuBar);
        new TTBItemView(toolRoot.get(), toolBar);
        mainMenu = MakeCom<TZRNMainMenu>(menuRoot.get(), owner.get());
        mainToolbar = MakeCom<TZRNMainToolbar>(toolRoot.get(), owner.get());
        // isVisible() is true only when the parents are shown too, so the checks on the tool bar's
        // visibility need a shown window.
        window.show();
    }
    // The root wrappers are released while the trees they wrap still exist. Pending events then
    // run while the window and both trees are alive, so that nothing a test left in the queue runs
    // after them.
    void TearDown() override
    {
        mainMenu = nullptr;
        mainToolbar = nullptr;
        ProcessPendingEvents();
    }

    // The document's own menu: "Документ" with "Печать", a separator and "Экспорт".
    std::unique_ptr<TTBCustomItem> documentMenu()
    {
        // The caller owns the root and with it the whole tree. Below the root there are four
        // items, the sub-menu and its three entries, which is the number a merge of this tree
        // reports as mirrored.
        auto root = std::make_unique<TTBCustomItem>();
        auto *doc = new TTBSubmenuItem(root.get(), QStringLiteral("Документ"));
        doc->setObjectName(QStringLiteral("mDocument"));
        root->Add(doc);
        auto *print = new TTBItem(doc, QStringLiteral("Печать"));
        // 0x4000 is the Ctrl bit and the low byte holds the key, so this code is shown as Ctrl+P.
        print->SetShortCut(0x4000 | 'P');
        print->SetHint(QStringLiteral("Печать документа"));
        doc->Add(print);
        doc->Add(new TTBSeparatorItem(doc));
        doc->Add(new TTBItem(doc, QStringLiteral("Экспорт")));
        return root;
    }

    // Members are destroyed in reverse order, so the window, declared first, goes last: the views
    // on its bars outlive the item trees they show and have to cope with that.
    QMainWindow window;
    QMenuBar *menuBar = nullptr;
    QToolBar *toolBar = nullptr;
    ComPtr<TFakeWindowManager> owner;
    std::unique_ptr<TTBCustomItem> menuRoot;
    std::unique_ptr<TTBCustomItem> toolRoot;
    ComPtr<TZRNMainMenu> mainMenu;
    ComPtr<TZRNMainToolbar> mainToolbar;
};

using TZRNActionItemTree = TMenuFixture;
using TZRNItemManagerMerge = TMenuFixture;
using TZRN_TBItemClick = TMenuFixture;
using TTBItemViewSubmenu = TMenuFixture;

} // namespace

// Each root answers for its own kind of host and refuses the other: a menu root that answered to
// IZRNToolbar would be taken for a tool bar by a client that asks for the interface.
TEST_F(TZRNActionItemTree, RootsAnswerTheirInterfaces)
{
    ComPtr<IZRNActionItem> asItem(mainMenu.get());
    EXPECT_TRUE(asItem.As<IZRNMainMenu>());
    EXPECT_FALSE(asItem.As<IZRNToolbar>());
    EXPECT_TRUE(ComPtr<IZRNActionItem>(mainToolbar.get()).As<IZRNToolbar>());
    ComPtr<IZRNMainMenu> root = asItem.As<IZRNMainMenu>();
    EXPECT_EQ(root->GetCount(), 3); // through the forwarding part
    // COM tells objects apart by their IUnknown pointer. The root is reached here through two
    // interfaces, and both must lead to one identity.
    EXPECT_EQ(root.As<IUnknown>().get(), asItem.As<IUnknown>().get());
}

// AddItem compares captions as they are, with letter case and the "&" mark included. A miss
// appends an item whose caption is empty, and the caller has to set it.
TEST_F(TZRNActionItemTree, AddItemFindsTheExactCaptionOrAppendsAnEmptyItem)
{
    ComPtr<IZRNActionItem> found = mainMenu->AddItem(QStringLiteral("Справочники"));
    QString caption;
    found->GetCaption(&caption);
    EXPECT_EQ(caption, QStringLiteral("Справочники"));
    // Still the three items of SetUp: a hit adds nothing.
    EXPECT_EQ(menuRoot->Count(), 3);

    ComPtr<IZRNActionItem> added = mainMenu->AddItem(QStringLiteral("справочники")); // other case
    added->GetCaption(&caption);
    EXPECT_TRUE(caption.isEmpty());
    EXPECT_EQ(menuRoot->Count(), 4);
    ComPtr<IZRNActionItem> file = mainMenu->AddItem(QStringLiteral("Файл")); // "&Файл" is another text
    EXPECT_EQ(menuRoot->Count(), 5);
    // The first added item is at index 3, behind "Окна" with its index 10000. Appending does not
    // sort; an item moves when its group index is set.
    auto *own = qobject_cast<TZRN_TBItem *>(menuRoot->Item(3));
    ASSERT_NE(own, nullptr);
    // Kind 1 is a plain item. The tests below also show kind 0, a sub-menu, and kind 2, a
    // separator.
    EXPECT_EQ(own->Kind(), 1);
    EXPECT_TRUE(own->Options() & tboShowHint);
    added->SetCaption(QStringLiteral("Сервис"));
    EXPECT_EQ(actionTexts(menuBar).at(3), QStringLiteral("Сервис")); // shown at once
}

// A new item starts as a plain one without a menu. The first sub-item turns it from kind 1 to kind
// 0, and the view, which answered null for its menu before, must then have one.
TEST_F(TZRNActionItemTree, DashAddsASeparatorAndASubItemMakesASubmenu)
{
    ComPtr<IZRNActionItem> service = mainMenu->AddItem(QStringLiteral("Сервис"));
    auto *item = qobject_cast<TZRN_TBItem *>(menuRoot->Item(3));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(TTBItemView::ViewOf(menuBar)->MenuFor(item), nullptr);
    // The wrapper is kept in a variable because an added item lives only while a client holds it;
    // a dropped result would take the separator away again before the checks.
    ComPtr<IZRNActionItem> line = service->AddItem(QStringLiteral("-"));
    EXPECT_EQ(item->Kind(), 0);
    EXPECT_TRUE(item->IsSubmenu());
    ASSERT_EQ(item->Count(), 1);
    EXPECT_TRUE(item->Item(0)->IsSeparator());
    QMenu *menu = TTBItemView::ViewOf(menuBar)->MenuFor(item);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().first()->isSeparator());
}

// An item made by AddItem is counted by its holders: two calls that find the same caption share
// one item with a count of 2, and it leaves the tree and the bar when the second holder lets go.
TEST_F(TZRNActionItemTree, HostItemsLiveWhileAClientHoldsThem)
{
    ComPtr<IZRNActionItem> a = mainMenu->AddItem(QStringLiteral("Сервис"));
    // Without this the caption would still be empty, and the next AddItem would append another
    // item where it should find this one.
    a->SetCaption(QStringLiteral("Сервис"));
    ComPtr<IZRNActionItem> b = mainMenu->AddItem(QStringLiteral("Сервис"));
    // A guarded pointer turns null when the item is deleted, so the test can see the deletion
    // without touching freed memory.
    QPointer<TTBCustomItem> item = menuRoot->Item(3);
    EXPECT_EQ(qobject_cast<TZRN_TBItem *>(item.data())->RefCount(), 2);
    a = nullptr;
    EXPECT_FALSE(item.isNull());
    b = nullptr;
    EXPECT_TRUE(item.isNull());
    EXPECT_EQ(captions(menuRoot.get()),
              QStringList({QStringLiteral("&Файл"), QStringLiteral("Справочники"), QStringLiteral("Окна")}));
    EXPECT_EQ(actionTexts(menuBar).size(), 3);
    // The host's own items are never freed by wrappers.
    {
        ComPtr<IZRNActionItem> own = mainMenu->GetItem(0);
    }
    EXPECT_EQ(menuRoot->Count(), 3);
}

// The first group index an item gets also places it: behind the items with a lower or equal index
// and in front of the higher ones. An item whose index is no longer 0 keeps both its index and its
// place.
TEST_F(TZRNActionItemTree, GroupIndexSortsOnlyAnItemWithoutOne)
{
    ComPtr<IZRNActionItem> a = mainMenu->AddItem(QStringLiteral("А"));
    a->SetCaption(QStringLiteral("А"));
    a->SetGroupIndex(5); // 0 -> 5: behind 0 and 5 and before 10000
    EXPECT_EQ(captions(menuRoot.get()), QStringList({QStringLiteral("&Файл"), QStringLiteral("Справочники"),
                                                     QStringLiteral("А"), QStringLiteral("Окна")}));
    ComPtr<IZRNActionItem> b = mainMenu->AddItem(QStringLiteral("Б"));
    b->SetCaption(QStringLiteral("Б"));
    // The groups stand at 0, 0, 5, 10000 and the new item is last. With index 3 it moves in front
    // of "А", which gives 0, 0, 3, 5, 10000.
    b->SetGroupIndex(3);
    EXPECT_EQ(captions(menuRoot.get()),
              QStringList({QStringLiteral("&Файл"), QStringLiteral("Справочники"), QStringLiteral("Б"),
                           QStringLiteral("А"), QStringLiteral("Окна")}));
    b->SetGroupIndex(7); // already 3: nothing changes
    int index = 0;
    b->GetGroupIndex(&index);
    EXPECT_EQ(index, 3);
    ComPtr<IZRNActionItem> c = mainMenu->AddItem(QStringLiteral("В"));
    c->SetCaption(QStringLiteral("В"));
    // An equal index goes behind the items that have it already: "В" with 5 comes after "А" with
    // 5, so items of one group keep the order in which they came.
    c->SetGroupIndex(5);
    EXPECT_EQ(captions(menuRoot.get()).mid(2), QStringList({QStringLiteral("Б"), QStringLiteral("А"),
                                                            QStringLiteral("В"), QStringLiteral("Окна")}));
    // The bar has followed all the moves: its entries stand in the order of the tree.
    EXPECT_EQ(actionTexts(menuBar).mid(2), captions(menuRoot.get()).mid(2));
}

// An item that goes behind several others moves one place a pass: the sort
// goes on for as long as a pass still moves one.
TEST_F(TZRNActionItemTree, GroupIndexMovesAnItemBehindEveryLowerOne)
{
    ComPtr<IZRNActionItem> file = mainMenu->GetItem(0);
    // The groups become 20000, 0, 10000. One pass gives 0, 20000, 10000 and the next 0, 10000,
    // 20000; a sort that stopped after the first pass would leave the item in the middle.
    file->SetGroupIndex(20000);
    EXPECT_EQ(captions(menuRoot.get()),
              QStringList({QStringLiteral("Справочники"), QStringLiteral("Окна"), QStringLiteral("&Файл")}));
    EXPECT_EQ(actionTexts(menuBar), captions(menuRoot.get()));
}

TEST_F(TZRNActionItemTree, BooleansTravelAsZeroAndOne)
{
    ComPtr<IZRNActionItem> item = mainMenu->GetItem(1);
    // Starts at a value that is neither 0 nor 1, so a getter that wrote nothing would be noticed.
    int value = -1;
    item->SetEnabled(2); // only exactly 1 is true
    item->GetEnabled(&value);
    EXPECT_EQ(value, 0);
    item->SetEnabled(1);
    item->GetEnabled(&value);
    EXPECT_EQ(value, 1);
    item->SetChecked(1);
    item->GetChecked(&value);
    EXPECT_EQ(value, 1);
    item->SetShortCut(0x4000 | 'R');
    item->GetShortCut(&value);
    EXPECT_EQ(value, 0x4000 | 'R');
    // An index past the end gives null and not an error, so callers have to test the result.
    EXPECT_EQ(mainMenu->GetItem(99), nullptr);
}

// A wrapper can outlive its item. It must notice that the item is gone and answer E_FAIL, null or
// zero, according to what the method returns, instead of reaching through a dead pointer.
TEST_F(TZRNActionItemTree, DetachedWrapperFailsEverything)
{
    // The item has no parent, so the test owns it and may delete it under the wrapper.
    auto *plain = new TTBItem(nullptr, QStringLiteral("x"));
    auto wrapper = MakeCom<TZRNActionItem>(plain, nullptr);
    delete plain;
    int value = 0;
    QString text;
    EXPECT_EQ(wrapper->GetEnabled(&value), E_FAIL);
    EXPECT_EQ(wrapper->SetCaption(QStringLiteral("y")), E_FAIL);
    EXPECT_EQ(wrapper->GetCaption(&text), E_FAIL);
    EXPECT_EQ(wrapper->AddItem(QStringLiteral("z")), nullptr);
    EXPECT_EQ(wrapper->GetItem(0), nullptr);
    EXPECT_EQ(wrapper->GetCount(), 0);
    EXPECT_EQ(wrapper->Click(), E_FAIL);
}

TEST_F(TZRNActionItemTree, ImageListsComeFromTheOwnerAndTheTree)
{
    // Declared before the wrapper of the item that uses it, so the list is destroyed after that
    // wrapper has let the item go.
    TImageList images(16, 16);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    images.Add(red);
    // Put straight into the manager's list: the item is given a bare handle below, and the manager
    // is where that handle is turned back into an object.
    owner->lists.append(&images);
    ComPtr<IZRNActionItem> item = mainMenu->AddItem(QStringLiteral("Картинка"));
    // Starts at 1 so that the 0 read next is known to have been written: neither the item nor a
    // parent has a list yet.
    quintptr handle = 1;
    item->GetImageListHandle(&handle);
    EXPECT_EQ(handle, 0u);
    item->SetImageListHandle(0); // changes nothing
    item->GetImageListHandle(&handle);
    EXPECT_EQ(handle, 0u);
    item->SetImageListHandle(images.Handle());
    item->GetImageListHandle(&handle);
    EXPECT_EQ(handle, images.Handle());
    item->SetImageIndex(0);
    item->SetCaption(QStringLiteral("Картинка"));
    // The list and the index together make the icon; index 0 is the red picture added above.
    EXPECT_FALSE(TTBItemView::ViewOf(menuBar)->ActionFor(menuRoot->Item(3))->icon().isNull());

    TImageList rootImages;
    menuRoot->SetImages(&rootImages);
    ComPtr<IZRNActionItem> other = mainMenu->AddItem(QStringLiteral("Другой"));
    other->GetImageListHandle(&handle);
    EXPECT_EQ(handle, rootImages.Handle()); // the nearest parent's list
    // The root belongs to the fixture and outlives this local list, so the pointer is cleared
    // before the list goes out of scope.
    menuRoot->SetImages(nullptr);
}

// The view changes only the entry of an inserted or deleted item, so the
// order of the others and the settings made after an insert must still show.
TEST_F(TZRNActionItemTree, TheViewFollowsInsertsDeletesMovesAndLaterSettings)
{
    TTBItemView *view = TTBItemView::ViewOf(menuBar);
    TTBCustomItem *file = menuRoot->Item(0);
    auto *open = new TTBItem(file, QStringLiteral("Открыть"));
    file->Insert(0, open);
    auto *line = new TTBSeparatorItem(file);
    file->Insert(1, line);
    // Asked for after two inserts, the menu must show them in tree order, in front of the "Выход"
    // made in SetUp.
    QMenu *fileMenu = view->MenuFor(file);
    ASSERT_NE(fileMenu, nullptr);
    EXPECT_EQ(actionTexts(fileMenu),
              QStringList({QStringLiteral("Открыть"), QStringLiteral("-"), QStringLiteral("Выход")}));
    // These settings come after the item has joined the tree, so they test that the view hears of
    // later changes and not just of the state at the insert.
    open->SetShortCut(0x4000 | 'O');
    open->SetHint(QStringLiteral("Открыть декларацию"));
    open->setObjectName(QStringLiteral("miOpen"));
    QAction *openAction = view->ActionFor(open);
    ASSERT_NE(openAction, nullptr);
    EXPECT_EQ(openAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(openAction->statusTip(), QStringLiteral("Открыть декларацию"));
    EXPECT_EQ(openAction->objectName(), QStringLiteral("miOpen"));

    // Deleting an item is enough to take it out of both its parent and the menu; no separate
    // removal is needed.
    delete line;
    EXPECT_EQ(actionTexts(fileMenu), QStringList({QStringLiteral("Открыть"), QStringLiteral("Выход")}));
    // With two entries left the move swaps them. The action pointer must stay the same, since code
    // that holds the action would lose it if a move made a new one.
    file->Move(1, 0);
    EXPECT_EQ(actionTexts(view->MenuFor(file)),
              QStringList({QStringLiteral("Выход"), QStringLiteral("Открыть")}));
    EXPECT_EQ(view->ActionFor(open), openAction) << "a move keeps the item's action";

    // An item that becomes a sub-menu (a script's item given sub-items) is
    // made again in its place; the others keep their actions.
    auto *tools = new TZRN_TBItem(file);
    tools->SetCaption(QStringLiteral("Сервис"));
    tools->SetKind(1);
    file->Insert(1, tools);
    // Turned into a sub-menu after it was shown as a plain item: the view has to put a menu entry
    // in the same place, between "Выход" and "Открыть".
    tools->SetKind(0);
    tools->Add(new TTBItem(tools, QStringLiteral("Настройки")));
    EXPECT_EQ(actionTexts(view->MenuFor(file)),
              QStringList({QStringLiteral("Выход"), QStringLiteral("Сервис"), QStringLiteral("Открыть")}));
    ASSERT_NE(view->MenuFor(tools), nullptr);
    EXPECT_EQ(actionTexts(view->MenuFor(tools)), QStringList({QStringLiteral("Настройки")}));
    EXPECT_EQ(view->ActionFor(open), openAction);
    // As kind 2 it shows as a separator although it still has a sub-item: the kind decides what is
    // shown, not the number of children.
    tools->SetKind(2);
    EXPECT_EQ(actionTexts(view->MenuFor(file)),
              QStringList({QStringLiteral("Выход"), QStringLiteral("-"), QStringLiteral("Открыть")}));
    delete tools;

    auto *service = new TTBSubmenuItem(menuRoot.get(), QStringLiteral("Сервис"));
    // Joins the bar while still empty and gets its entry afterwards, the other order from "Файл"
    // in SetUp, whose view came after its items.
    menuRoot->Insert(1, service);
    service->Add(new TTBItem(service, QStringLiteral("Настройки")));
    EXPECT_EQ(actionTexts(menuBar), QStringList({QStringLiteral("&Файл"), QStringLiteral("Сервис"),
                                                 QStringLiteral("Справочники"), QStringLiteral("Окна")}));
    ASSERT_NE(view->MenuFor(service), nullptr);
    EXPECT_EQ(actionTexts(view->MenuFor(service)), QStringList({QStringLiteral("Настройки")}));
}

// A sub-menu below the first level makes most of its actions when the menu
// above it opens: the keys in it must work before that, and what changed
// meanwhile must show when it opens.
TEST_F(TTBItemViewSubmenu, KeysWorkBeforeItOpensAndEarlierChangesShowWhenItDoes)
{
    TTBCustomItem *file = menuRoot->Item(0);
    auto *service = new TTBSubmenuItem(file, QStringLiteral("Сервис"));
    file->Add(service);
    auto *mail = new TTBItem(service, QStringLiteral("Письма"));
    service->Add(mail);
    auto *rates = new TTBItem(service, QStringLiteral("Курсы"));
    // This key is set before the item joins the tree, while the key of "Валюты" is set after. Both
    // ways must work with no menu opened yet.
    rates->SetShortCut(TextToShortCut(u"Ctrl+K"));
    service->Add(rates);
    auto *lists = new TTBSubmenuItem(service, QStringLiteral("Справочники"));
    service->Add(lists);
    lists->Add(new TTBItem(lists, QStringLiteral("Страны")));
    auto *currencies = new TTBItem(lists, QStringLiteral("Валюты"));
    lists->Add(currencies);
    lists->Add(new TTBItem(lists, QStringLiteral("Склады")));
    auto *report = new TTBItem(service, QStringLiteral("Отчёт"));
    service->Add(report);
    currencies->SetShortCut(TextToShortCut(u"Ctrl+J")); // a key given deep down, after the item joined

    int rateClicks = 0, currencyClicks = 0;
    rates->OnClick = [&](QObject *) { ++rateClicks; };
    currencies->OnClick = [&](QObject *) { ++currencyClicks; };
    // Qt fires a window's shortcuts only while that window is active, so the key clicks below
    // would reach nothing without this.
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(rateClicks, 1);
    EXPECT_EQ(currencyClicks, 1);

    // From here to the opening, one change of each sort is made: text, hint, visibility, two
    // inserts, a deletion and a state. A menu filled from an earlier picture of the tree would
    // miss some of them.
    mail->SetCaption(QStringLiteral("Почта"));
    mail->SetHint(QStringLiteral("Почта|Входящие письма"));
    report->SetVisible(false);
    service->Insert(0, new TTBItem(service, QStringLiteral("Новое")));
    // The order is now "Новое", "Почта", "Курсы", "Справочники", "Отчёт"; index 3 puts the
    // separator in front of "Справочники", which moves that to 4 and "Отчёт" to 5.
    service->Insert(3, new TTBSeparatorItem(service));
    delete lists->Item(2);
    lists->Item(0)->SetEnabled(false);

    QMenu *fileMenu = menuBar->actions().at(0)->menu();
    ASSERT_NE(fileMenu, nullptr);
    // Opening the first level is what fills the sub-menu below it, so that menu is examined before
    // its own popup call.
    fileMenu->popup(QPoint(0, 0));
    // the sub-menu is whole before it pops up, so that it knows its size
    QMenu *menu = fileMenu->actions().at(1)->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(menu),
              QStringList({QStringLiteral("Новое"), QStringLiteral("Почта"), QStringLiteral("Курсы"),
                           QStringLiteral("-"), QStringLiteral("Справочники"), QStringLiteral("Отчёт")}));
    // A hint has two parts around "|": the short one becomes the tool tip and the long one the
    // status tip.
    EXPECT_EQ(menu->actions().at(1)->toolTip(), QStringLiteral("Почта"));
    EXPECT_EQ(menu->actions().at(1)->statusTip(), QStringLiteral("Входящие письма"));
    EXPECT_EQ(menu->actions().at(2)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    // The hidden entry keeps its action and its index; it is not left out of the menu.
    EXPECT_FALSE(menu->actions().at(5)->isVisible());
    menu->popup(QPoint(0, 0));
    QMenu *sub = menu->actions().at(4)->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(actionTexts(sub), QStringList({QStringLiteral("Страны"), QStringLiteral("Валюты")}));
    EXPECT_FALSE(sub->actions().at(0)->isEnabled());
    menu->hide();
    fileMenu->hide();

    // The menus are closed again by now. Changes must reach them all the same, without another
    // opening.
    report->SetVisible(true); // once made, a menu follows at once
    EXPECT_TRUE(menu->actions().at(5)->isVisible());
    lists->Add(new TTBItem(lists, QStringLiteral("Склады")));
    EXPECT_EQ(actionTexts(sub).last(), QStringLiteral("Склады"));
}

// A host that goes takes the view's actions and menus with it: no sub-menu is
// told of each action it loses (each such removal laid the menu out again),
// and the items stay for another view. A view that goes alone still takes its
// actions out of the host.
TEST(TTBItemViewTeardown, AHostThatGoesTakesItsMenusWithoutRemovingEachAction)
{
    struct TRemovals : QObject
    {
        int count = 0;
        // Returns false so that the menu still gets the event: the filter counts without changing
        // what happens.
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::ActionRemoved;
            return false;
        }
    };
    TTBCustomItem root;
    auto *file = new TTBSubmenuItem(&root, QStringLiteral("Файл"));
    root.Add(file);
    for (const QString &caption :
         {QStringLiteral("Открыть"), QStringLiteral("Печать"), QStringLiteral("Выход")})
        file->Add(new TTBItem(file, caption));
    auto *lists = new TTBSubmenuItem(file, QStringLiteral("Справочники"));
    file->Add(lists);
    lists->Add(new TTBItem(lists, QStringLiteral("Страны")));
    root.Add(new TTBItem(&root, QStringLiteral("Окна")));

    // Both rounds use the same item tree, so the second also shows that the items were left whole
    // by the first.
    for (const bool hostGoes : {true, false}) {
        SCOPED_TRACE(hostGoes ? "the host goes" : "the view goes");
        auto *bar = new QMenuBar;
        auto *view = new TTBItemView(&root, bar);
        // Asking for the menus and actions makes them, so there is something to lose. The guarded
        // pointers then tell whether each one went.
        QPointer<QMenu> fileMenu = view->MenuFor(file);
        QPointer<QMenu> listsMenu = view->MenuFor(lists);
        QPointer<QAction> exit = view->ActionFor(file->Item(2));
        QPointer<QAction> windows = view->ActionFor(root.Item(1));
        ASSERT_TRUE(fileMenu && listsMenu && exit && windows);
        TRemovals removals;
        fileMenu->installEventFilter(&removals);
        listsMenu->installEventFilter(&removals);
        if (hostGoes) {
            delete bar;
            // The menus were deleted whole: had their actions been taken out one at a time, the
            // filter would have counted each removal.
            EXPECT_EQ(removals.count, 0);
        } else {
            delete view;
            // The bar lives on here, so the view has to take its own entries out of it; entries
            // left behind would lead to items that no view follows.
            EXPECT_TRUE(bar->actions().isEmpty());
            delete bar;
        }
        EXPECT_TRUE(!fileMenu && !listsMenu && !exit && !windows);
        // the items are whole, and a later change of them reaches nothing gone
        file->Item(0)->SetCaption(QStringLiteral("Открыть…"));
        // The added item is deleted again at the end of the round, which keeps "Выход" at index 2
        // for the next one.
        file->Add(new TTBItem(file, QStringLiteral("Новое")));
        ASSERT_EQ(root.Count(), 2);
        EXPECT_EQ(captions(file).first(), QStringLiteral("Открыть…"));
        delete file->Item(file->Count() - 1);
    }

    // A third view on the same tree must show it complete, with the caption changed in the rounds
    // above. The bar is declared after the root and so is destroyed before it.
    QMenuBar again;
    auto *view = new TTBItemView(&root, &again);
    EXPECT_EQ(actionTexts(&again), QStringList({QStringLiteral("Файл"), QStringLiteral("Окна")}));
    QMenu *menu = view->MenuFor(file);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(actionTexts(menu).first(), QStringLiteral("Открыть…"));
}

// The linked sub-menus of the tool bar make their items as they open.
TEST_F(TTBItemViewSubmenu, ItemsItsPopupHandlerMakesShowAsItOpens)
{
    auto *button = new TTBSubmenuItem(toolRoot.get(), QStringLiteral("Прочие"));
    toolRoot->Add(button);
    // Gives the button a sub-menu from the start. The entry itself is old content that the first
    // opening must replace.
    button->Add(new TTBItem(button, QStringLiteral("Старое")));
    int opened = 0;
    button->OnPopup = [button, &opened](TTBCustomItem *, bool) {
        // Deleting an item takes it out of its parent, so Count() falls with each turn and the
        // loop ends.
        while (button->Count() > 0)
            delete button->Item(0);
        // The counter is part of the caption, so the text also proves how often the handler ran: a
        // second call in round 1 would show "Опись 2".
        button->Add(new TTBItem(button, QStringLiteral("Опись %1").arg(++opened)));
        button->Add(new TTBItem(button, QStringLiteral("Инвойс")));
    };
    QMenu *menu = toolBar->actions().at(0)->menu();
    ASSERT_NE(menu, nullptr);
    for (int round = 1; round <= 2; ++round) {
        // The entries are made inside popup, and the menu must already show them when the call
        // returns; a view that caught up later would still show the earlier ones.
        menu->popup(QPoint(0, 0));
        EXPECT_EQ(actionTexts(menu),
                  QStringList({QStringLiteral("Опись %1").arg(round), QStringLiteral("Инвойс")}));
        menu->hide();
    }
}

// What a view shows, every made level down: each action's text, its state
// and its key, a sub-menu's actions in brackets after it.
QStringList madeTreeList(const QWidget *host)
{
    // Walks the widgets alone. MenuFor and ActionFor of the view make what they are asked for, so
    // using them here would change the very thing this list is meant to record.
    QStringList r;
    for (QAction *a : host->actions()) {
        // The space before the key is written even when there is no key, so a plain entry reads
        // "Склады " and one with a key "Курсы Ctrl+K". Expected texts have to keep that trailing
        // space.
        r.append(QStringLiteral("%1%2%3 %4")
                     .arg(a->isSeparator() ? QStringLiteral("-") : a->text(), a->isVisible() ? "" : " hidden",
                          a->isEnabled() ? "" : " off", a->shortcut().toString()));
        if (a->menu())
            r.append(QStringLiteral("[") + madeTreeList(a->menu()).join(u',') + u']');
    }
    return r;
}

// Gives one std::string, which a failed comparison prints as readable text. The top level is
// joined with spaces and the levels below with commas.
std::string madeTree(const QWidget *host)
{
    return madeTreeList(host).join(u' ').toStdString();
}

// A view that holds its sub-menus makes nothing below its bar, keys and all,
// until its build or the first key or mouse press in the application; then it
// shows what a view that never held shows, changes made meanwhile included.
TEST(TTBItemViewHeld, MakesNothingBelowTheBarUntilItsBuildOrTheFirstPress)
{
    // Each way of ending the hold gets a fresh tree and fresh windows, because a view that has
    // been built cannot show the held state again.
    for (const char *first : {"build", "key", "mouse", "asked"}) {
        SCOPED_TRACE(first);
        TTBCustomItem root;
        QMainWindow window, plain;
        auto *held = new TTBItemView(&root, window.menuBar());
        // The hold is set before any item joins; otherwise the view could already have made menus
        // for them.
        held->HoldSubmenus();
        // The second window shows the same tree through a view that was not held. It is the
        // measure: at the end both bars must give the same text.
        new TTBItemView(&root, plain.menuBar());
        window.show();

        auto *file = new TTBSubmenuItem(&root, QStringLiteral("Файл"));
        root.Add(file);
        auto *open = new TTBItem(file, QStringLiteral("Открыть"));
        file->Add(open);
        auto *lists = new TTBSubmenuItem(file, QStringLiteral("Справочники"));
        file->Add(lists);
        auto *rates = new TTBItem(lists, QStringLiteral("Курсы"));
        rates->SetShortCut(TextToShortCut(u"Ctrl+K"));
        lists->Add(rates);
        lists->Add(new TTBItem(lists, QStringLiteral("Страны")));
        auto *deep = new TTBSubmenuItem(lists, QStringLiteral("Прочие"));
        lists->Add(deep);
        deep->Add(new TTBItem(deep, QStringLiteral("Склады")));
        root.Add(new TTBItem(&root, QStringLiteral("Окна")));
        // changes while nothing is made
        open->SetEnabled(false);
        file->Insert(0, new TTBSeparatorItem(file));
        lists->Item(1)->SetVisible(false);

        EXPECT_EQ(actionTexts(window.menuBar()),
                  QStringList({QStringLiteral("Файл"), QStringLiteral("Окна")}));
        // The bar's entry already has its menu while held, but the menu is empty: only the levels
        // below the bar wait.
        QMenu *fileMenu = window.menuBar()->actions().at(0)->menu();
        ASSERT_NE(fileMenu, nullptr);
        EXPECT_TRUE(fileMenu->actions().isEmpty());
        ASSERT_TRUE(held->SubmenusHeld());

        int clicks = 0;
        rates->OnClick = [&](QObject *) { ++clicks; };
        QApplication::setActiveWindow(&window);
        if (std::strcmp(first, "build") == 0) {
            held->BuildSubmenus();
        } else if (std::strcmp(first, "key") == 0) {
            // The item with this key has no action yet. The press has to build the menus before
            // the shortcut is looked up, or the very key that ends the hold would be lost.
            QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
            EXPECT_EQ(clicks, 1) << "the key reaches the item it makes";
        } else if (std::strcmp(first, "mouse") == 0) {
            // Any press in the application will do; this one falls on the bar and may open a menu,
            // which is why the first menu is hidden afterwards.
            QTest::mousePress(window.menuBar(), Qt::LeftButton, {}, QPoint(1, 1));
            QTest::mouseRelease(window.menuBar(), Qt::LeftButton, {}, QPoint(1, 1));
            fileMenu->hide();
        } else {
            // Asking for an item three levels down makes the path to it and nothing beside it, and
            // the hold goes on.
            ASSERT_NE(held->ActionFor(deep->Item(0)), nullptr);
            EXPECT_TRUE(held->SubmenusHeld()) << "a question makes only what it shows";
            // Just the path is there: "Справочники", in it "Прочие", in that "Склады". "Открыть",
            // the separator, "Курсы" and "Страны" are still missing.
            EXPECT_EQ(madeTree(fileMenu), "Справочники  [Прочие ,[Склады ]]");
            // the plain view, asked alike, makes the same besides its keys
            TTBItemView::ViewOf(plain.menuBar())->ActionFor(deep->Item(0));
            // The build has to complete the partly made menus, putting the missing entries in
            // their places around those that exist.
            held->BuildSubmenus();
        }
        EXPECT_FALSE(held->SubmenusHeld());
        EXPECT_EQ(madeTree(window.menuBar()), madeTree(plain.menuBar()));
        file->Add(new TTBItem(file, QStringLiteral("Выход"))); // a built view follows at once
        EXPECT_EQ(madeTree(window.menuBar()), madeTree(plain.menuBar()));
        window.hide();
    }
}

// The root of a tool bar has no entry of its own to hide, so its visibility is that of the whole
// QToolBar.
TEST_F(TZRNActionItemTree, ToolbarRootVisibilityShowsAndHidesTheToolbar)
{
    ComPtr<IZRNActionItem> button = mainToolbar->AddItem(QStringLiteral("Кнопка"));
    EXPECT_TRUE(toolBar->isVisible());
    mainToolbar->SetVisible(0);
    EXPECT_FALSE(toolBar->isVisible());
    mainToolbar->SetVisible(1);
    EXPECT_TRUE(toolBar->isVisible());
}

TEST_F(TZRNItemManagerMerge, MergedMenuFollowsItsSourceAtOnce)
{
    auto source = documentMenu();
    TTBCustomItem *doc = source->Item(0);
    TTBCustomItem *print = doc->Item(0);
    // The constructor does the merge and the destructor undoes it, so the life of this object is
    // the time for which the document's menu is in the host.
    auto manager = std::make_unique<TZRNItemManager>(mainMenu.get(), source.get(), owner.get());
    EXPECT_EQ(manager->MirroredCount(), 4);
    EXPECT_EQ(captions(menuRoot.get()), QStringList({QStringLiteral("&Файл"), QStringLiteral("Справочники"),
                                                     QStringLiteral("Документ"), QStringLiteral("Окна")}));
    EXPECT_EQ(actionTexts(menuBar), captions(menuRoot.get())); // the window list keeps last
    TTBCustomItem *hostDoc = menuRoot->Item(2);
    EXPECT_EQ(captions(hostDoc),
              QStringList({QStringLiteral("Печать"), QStringLiteral("-"), QStringLiteral("Экспорт")}));
    EXPECT_TRUE(hostDoc->Item(1)->Caption().isEmpty()); // a separator gets no caption
    EXPECT_EQ(hostDoc->Item(0)->Hint(), QStringLiteral("Печать документа"));
    QMenu *hostMenu = TTBItemView::ViewOf(menuBar)->MenuFor(hostDoc);
    ASSERT_NE(hostMenu, nullptr);
    // This pointer is used for all the checks below: changes must arrive in the same action, not
    // in a new one put in its place.
    QAction *printAction = hostMenu->actions().at(0);
    EXPECT_EQ(printAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(printAction->toolTip(), QStringLiteral("Печать документа"));
    hostDoc->Item(0)->SetHint(QStringLiteral("Печать|Печать документа на принтер"));
    // The change is made on the mirror, not on the source; the caption that the source gets below
    // replaces it.
    hostDoc->Item(0)->SetCaption(QStringLiteral("Печать!")); // a change the view redraws for
    EXPECT_EQ(printAction->toolTip(), QStringLiteral("Печать")) << "the short part of the hint";
    EXPECT_EQ(printAction->statusTip(), QStringLiteral("Печать документа на принтер"));

    // Goes from the source item to the mirror in the host's tree and from there to the action, and
    // both ends are checked.
    print->SetEnabled(false);
    EXPECT_FALSE(hostDoc->Item(0)->Enabled());
    EXPECT_FALSE(printAction->isEnabled());
    print->SetVisible(false);
    EXPECT_FALSE(printAction->isVisible());
    print->SetVisible(true);
    print->SetCaption(QStringLiteral("Печать..."));
    EXPECT_EQ(printAction->text(), QStringLiteral("Печать..."));
    doc->SetCaption(QStringLiteral("Декларация"));
    EXPECT_EQ(actionTexts(menuBar).at(2), QStringLiteral("Декларация"));
    print->SetChecked(true);
    EXPECT_TRUE(printAction->isChecked());

    // A click on the mirror runs the source's handler with the action as sender.
    QObject *sender = nullptr;
    // The item was disabled above, and triggering a disabled action does nothing, so the handler
    // would not run.
    print->SetEnabled(true);
    print->OnClick = [&](QObject *s) { sender = s; };
    printAction->trigger();
    ASSERT_NE(sender, nullptr);
    // The sender is the action that links the mirror to its source, not one of the two items, so a
    // handler must not cast it to an item.
    EXPECT_NE(qobject_cast<TZRN_TBAction *>(sender), nullptr);

    // Takes the mirrors out of tree and bar; the host's own three items stay.
    manager.reset();
    EXPECT_EQ(captions(menuRoot.get()),
              QStringList({QStringLiteral("&Файл"), QStringLiteral("Справочники"), QStringLiteral("Окна")}));
    EXPECT_EQ(actionTexts(menuBar), captions(menuRoot.get()));
}

// Regression: each merged item joined the shown bar as a plain item, then
// moved to its group and turned into a sub-menu, every step a removal and an
// insertion of its action that the bar laid out again.
TEST_F(TZRNItemManagerMerge, AShownBarGetsEachMergedActionOnceInItsPlace)
{
    struct TActionEvents : QObject
    {
        int added = 0, removed = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            added += event->type() == QEvent::ActionAdded;
            removed += event->type() == QEvent::ActionRemoved;
            return false;
        }
    } barEvents, toolEvents;
    // Installed after SetUp, so the entries that are already in the bars are not counted.
    menuBar->installEventFilter(&barEvents);
    toolBar->installEventFilter(&toolEvents);

    auto menus = documentMenu();
    auto *service = new TTBSubmenuItem(menus.get(), QStringLiteral("Сервис"));
    // Higher than the 10000 of "Окна", so this menu goes behind the window list, where other
    // merged entries stay in front of it.
    service->SetGroupIndex(20000);
    service->Add(new TTBItem(service, QStringLiteral("Настройка")));
    menus->Add(service);
    auto *reports = new TTBSubmenuItem(menus.get(), QStringLiteral("Отчеты"));
    reports->SetGroupIndex(5);
    reports->Add(new TTBItem(reports, QStringLiteral("Сводка")));
    menus->Add(reports);
    menus->Add(new TTBSubmenuItem(menus.get(), QStringLiteral("Пусто"))); // no items: a plain item
    auto tools = std::make_unique<TTBCustomItem>();
    tools->Add(new TTBItem(tools.get(), QStringLiteral("Фильтр")));
    auto *create = new TTBSubmenuItem(tools.get(), QStringLiteral("Новая"));
    create->Add(new TTBItem(create, QStringLiteral("ИМ 40")));
    tools->Add(create);

    // Source order is "Документ" 0, "Сервис" 20000, "Отчеты" 5, "Пусто" 0. With the host's 0, 0
    // and 10000 this sorts to 0, 0, 0, 0, 5, 10000, 20000, and "Пусто" follows "Документ" because
    // equal indexes keep their order. The managers are declared after their sources and so are
    // destroyed before them.
    TZRNItemManager menuManager(mainMenu.get(), menus.get(), owner.get());
    TZRNItemManager toolManager(mainToolbar.get(), tools.get(), owner.get());
    const QStringList bar{QStringLiteral("&Файл"), QStringLiteral("Справочники"), QStringLiteral("Документ"),
                          QStringLiteral("Пусто"), QStringLiteral("Отчеты"),      QStringLiteral("Окна"),
                          QStringLiteral("Сервис")};
    EXPECT_EQ(captions(menuRoot.get()), bar);
    EXPECT_EQ(actionTexts(menuBar), bar);
    // One event for each of the four top-level entries. Their sub-items go into menus of their own
    // and do not touch the bar.
    EXPECT_EQ(barEvents.added, 4);
    EXPECT_EQ(barEvents.removed, 0);
    EXPECT_EQ(toolEvents.added, 2);
    EXPECT_EQ(toolEvents.removed, 0);
    for (const char *name : {"Документ", "Отчеты", "Сервис"})
        EXPECT_TRUE(menuRoot->Item(int(bar.indexOf(QString::fromUtf8(name))))->IsSubmenu()) << name;
    EXPECT_FALSE(menuRoot->Item(3)->IsSubmenu());
    EXPECT_TRUE(toolRoot->Item(1)->IsSubmenu());
    QMenu *report = TTBItemView::ViewOf(menuBar)->MenuFor(menuRoot->Item(4));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(actionTexts(report), QStringList{QStringLiteral("Сводка")});
    menuBar->removeEventFilter(&barEvents);
    toolBar->removeEventFilter(&toolEvents);
}

// Two documents whose menus have the same caption share one host entry, each adding its own
// sub-items to it. The entry must last as long as either merge does.
TEST_F(TZRNItemManagerMerge, SharedTopLevelItemStaysWhileAnotherMergeHoldsIt)
{
    auto first = documentMenu();
    auto second = std::make_unique<TTBCustomItem>();
    auto *doc = new TTBSubmenuItem(second.get(), QStringLiteral("Документ"));
    second->Add(doc);
    doc->Add(new TTBItem(doc, QStringLiteral("Сводка")));
    auto m1 = std::make_unique<TZRNItemManager>(mainMenu.get(), first.get(), owner.get());
    auto m2 = std::make_unique<TZRNItemManager>(mainMenu.get(), second.get(), owner.get());
    TTBCustomItem *hostDoc = menuRoot->Item(2);
    EXPECT_EQ(captions(hostDoc), QStringList({QStringLiteral("Печать"), QStringLiteral("-"),
                                              QStringLiteral("Экспорт"), QStringLiteral("Сводка")}));
    // Takes out the three sub-items of the first document. The shared entry stays with "Сводка"
    // alone, since the second merge still holds it.
    m1.reset();
    ASSERT_EQ(menuRoot->Count(), 4);
    EXPECT_EQ(captions(menuRoot->Item(2)), QStringList{QStringLiteral("Сводка")});
    m2.reset();
    EXPECT_EQ(menuRoot->Count(), 3);
}

// Sources may go before the manager does, one item at a time or all at once. The mirrors go with
// them, so the host keeps no entry that leads to a deleted item.
TEST_F(TZRNItemManagerMerge, DestroyedSourceItemsAndRootUnmerge)
{
    auto source = documentMenu();
    TZRNItemManager manager(mainMenu.get(), source.get(), owner.get());
    delete source->Item(0)->Item(2); // "Экспорт"
    EXPECT_EQ(manager.MirroredCount(), 3);
    EXPECT_EQ(captions(menuRoot->Item(2)), QStringList({QStringLiteral("Печать"), QStringLiteral("-")}));
    source->Item(0)->Add(
        new TTBItem(source->Item(0), QStringLiteral("Новый"))); // insertions are not mirrored
    EXPECT_EQ(menuRoot->Item(2)->Count(), 2);
    // The root takes the rest of the source with it while the manager lives on; its destructor
    // then finds nothing left to undo.
    source.reset();
    EXPECT_EQ(manager.MirroredCount(), 0);
    EXPECT_EQ(menuRoot->Count(), 3);
}

// The end of a process that leaves keeps the host's menus to its exit: a
// module's manager that goes then leaves its mirrors where they are.
TEST_F(TZRNItemManagerMerge, LeavesItsMirrorsInAProcessThatLeaves)
{
    auto source = documentMenu();
    auto manager = std::make_unique<TZRNItemManager>(mainMenu.get(), source.get(), owner.get());
    ASSERT_EQ(menuRoot->Count(), 4);
    // The flag holds for the whole process, so it has to be set back: later tests, and the
    // teardown of this one, expect the usual unmerging.
    SetProcessLeavesWithoutTeardown(true);
    // Runs on every way out, also when an ASSERT below returns early.
    const auto back = qScopeGuard([] { SetProcessLeavesWithoutTeardown(false); });
    manager.reset();
    source.reset(); // the module's own items go after it, as a module's end frees them
    ASSERT_EQ(menuRoot->Count(), 4);
    EXPECT_EQ(captions(menuRoot->Item(2)),
              QStringList({QStringLiteral("Печать"), QStringLiteral("-"), QStringLiteral("Экспорт")}));
}

// The manager hands a source's image list to the window manager when it merges and takes it back
// when it goes. Without the second step the host would keep the handle of a list that dies with
// the document.
TEST_F(TZRNItemManagerMerge, SourceImageListIsRegisteredAndHandedBack)
{
    auto source = documentMenu();
    TImageList images(20, 18);
    QPixmap blue(20, 18);
    blue.fill(Qt::blue);
    images.Add(blue);
    // The list is set on the sub-menu and the index on the entry below it, so the mirror must find
    // the list through its parent, as the source does.
    source->Item(0)->SetImages(&images);
    source->Item(0)->Item(0)->SetImageIndex(0);
    {
        // Merged into the tool bar this time: the same document tree can go to either root.
        TZRNItemManager manager(mainToolbar.get(), source.get(), owner.get());
        EXPECT_EQ(owner->registered, QStringList{QStringLiteral("20x18")});
        TTBCustomItem *printMirror = toolRoot->Item(0)->Item(0);
        EXPECT_EQ(printMirror->EffectiveImages(), &images);
        EXPECT_EQ(printMirror->ImageIndex(), 0);
    }
    EXPECT_EQ(owner->unregistered, QList<quintptr>{images.Handle()});
    EXPECT_EQ(toolRoot->Count(), 0);
}

// An item keeps several actions and runs them in the order they were set, after one another even
// if one throws. An error is shown to the user, while EAbort ends its own action silently.
TEST_F(TZRN_TBItemClick, ActionsRunInOrderAndErrorsAreShownButAbortIsNot)
{
    // Takes the place of the user for message boxes and records them, so the error shown below
    // does not block the test.
    TDialogAnswers answers;
    ComPtr<IZRNActionItem> first = mainMenu->AddItem(QStringLiteral("Действие"));
    first->SetCaption(QStringLiteral("Действие"));
    ComPtr<IZRNActionItem> second = mainMenu->AddItem(QStringLiteral("Действие")); // the same item
    QStringList calls;
    // The temporary lets go of the action at the end of this statement, so the item must hold its
    // own reference for the later clicks to work.
    first->SetAction(MakeCom<TZRNNotifyEventAction>([&](QObject *sender) {
                         calls.append(qobject_cast<TZRNNotifyEventAction *>(sender) ? "first" : "?");
                         throw EZRNError(QStringLiteral("Нет прав"));
                     }).get());
    second->SetAction(MakeCom<TZRNNotifyEventAction>([&](QObject *) {
                          calls.append(QStringLiteral("second"));
                          throw EAbort();
                      }).get());
    auto *item = qobject_cast<TZRN_TBItem *>(menuRoot->Item(3));
    int own = 0;
    // The item's own handler is a separate path: it runs along with the actions and does not
    // replace them.
    item->OnClick = [&](QObject *) { ++own; };
    TTBItemView::ViewOf(menuBar)->ActionFor(item)->trigger();
    EXPECT_EQ(own, 1);
    EXPECT_EQ(calls, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Нет прав")});
    EXPECT_EQ(answers.shown().first().type, mtError);
    // The call reports success although both actions threw: the errors were dealt with inside the
    // click. Both ran again, which takes the count from 2 to 4.
    EXPECT_EQ(first.As<IZRNItemClick>()->Click(), S_OK);
    EXPECT_EQ(calls.size(), 4);
}

TEST_F(TZRN_TBItemClick, PopupReachesPopupActionsAndTheSourceHandler)
{
    auto source = documentMenu();
    TTBCustomItem *doc = source->Item(0);
    QList<bool> fromLink;
    // The handler gets the source item as sender, not the mirror whose menu opened, so a module
    // sees the items it made itself.
    doc->OnPopup = [&](TTBCustomItem *sender, bool link) {
        EXPECT_EQ(sender, doc);
        fromLink.append(link);
    };
    TZRNItemManager manager(mainMenu.get(), source.get(), owner.get());
    QMenu *menu = TTBItemView::ViewOf(menuBar)->MenuFor(menuRoot->Item(2));
    ASSERT_NE(menu, nullptr);
    // Sends the signal by itself, without putting a menu on the screen; this is what Qt emits when
    // a menu is about to open.
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(fromLink, QList<bool>{true});
}

TEST_F(TZRN_TBItemClick, ClickOnASubmenuInTheToolbarDropsItDown)
{
    ComPtr<IZRNActionItem> button = mainToolbar->AddItem(QStringLiteral("Отчёты"));
    button->SetCaption(QStringLiteral("Отчёты"));
    // Held to the end of the test: if this sub-item went, the button would have no entries to drop
    // down.
    ComPtr<IZRNActionItem> entry = button->AddItem(QStringLiteral("Сводный"));
    entry->SetCaption(QStringLiteral("Сводный"));
    auto *item = qobject_cast<TZRN_TBItem *>(toolRoot->Item(0));
    ASSERT_EQ(item->Kind(), 0);
    QMenu *menu = TTBItemView::ViewOf(toolBar)->MenuFor(item);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(button.As<IZRNItemClick>()->Click(), S_OK);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();
    // A disabled button still answers S_OK but must not open its menu, so callers cannot tell from
    // the result whether anything happened.
    button->SetEnabled(0);
    EXPECT_EQ(button.As<IZRNItemClick>()->Click(), S_OK);
    EXPECT_FALSE(menu->isVisible());
}

// Regression: a command whose modal window rebuilt the menus freed the action
// and its menu under the running trigger (SIGSEGV on closing the window).
TEST_F(TZRN_TBItemClick, ActionAndMenuOutliveARebuildDuringTheirCommand)
{
    TTBCustomItem *file = menuRoot->Item(0);
    auto *settings = new TTBItem(file, QStringLiteral("Программы"));
    settings->SetShortCut(TextToShortCut(u"Alt+C"));
    settings->SetChecked(true);
    file->Add(settings);
    TTBItemView *view = TTBItemView::ViewOf(menuBar);
    QPointer<QMenu> fileMenu = view->MenuFor(file);
    QPointer<QAction> action = view->ActionFor(settings);
    ASSERT_TRUE(fileMenu && action);

    int runs = 0;
    bool aliveAfterModal = false;
    // Runs inside the trigger of the action. The modal loop lets the timer rebuild the menus while
    // the menu's own mouse handling is still on the stack.
    settings->OnClick = [&](QObject *) {
        ++runs;
        QDialog modal(&window);
        // Started before exec so that it fires inside the dialog's loop. The dialog is the
        // context, so the call is dropped if the dialog goes first.
        QTimer::singleShot(0, &modal, [&] {
            // "Файл" made a plain item and a sub-menu again: its menu and
            // every action below it are made anew
            const int style = file->ItemStyle();
            // Taking the sub-menu bit away and putting it back makes the view drop the menu and
            // make another, the strongest change it can meet during a command.
            file->SetItemStyle(style & ~tbisSubmenu);
            file->SetItemStyle(style);
            modal.reject();
        });
        modal.exec();
        // Read directly after the modal loop, before control returns to the menu: at this point
        // both old objects must still exist.
        aliveAfterModal = fileMenu && action;
    };
    // A real mouse click and not trigger(), because the menu's event code has to be among the
    // callers that return into the old menu.
    const auto clickThroughTheMenu = [&] {
        fileMenu->popup(QPoint(0, 0));
        QTest::mouseClick(fileMenu, Qt::LeftButton, {}, fileMenu->actionGeometry(action).center());
    };
    clickThroughTheMenu();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(aliveAfterModal);
    // The deletion was put off until the command had returned; this lets it happen, so the old
    // objects outlive the command but are not kept for good.
    ProcessPendingEvents();
    EXPECT_TRUE(!fileMenu && !action) << "the dropped menu goes once the command has returned";

    // the rebuilt menu runs the command again, by its key as well
    fileMenu = view->MenuFor(file);
    action = view->ActionFor(settings);
    ASSERT_TRUE(fileMenu && action);
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(aliveAfterModal);
    ProcessPendingEvents();
    EXPECT_EQ(actionTexts(menuBar).first(), QStringLiteral("&Файл"));
}

// The usual texts are read without the key sequence parser: every text must
// give what the parser gives.
class TextToShortCutCodes : public ::testing::TestWithParam<const char16_t *>
{
};

// The expected value is worked out by the parser and not written down, so the short way cannot
// drift from it, also for texts that give no usable key.
TEST_P(TextToShortCutCodes, AgreeWithTheKeySequence)
{
    const QString text = QString::fromUtf16(GetParam());
    EXPECT_EQ(TextToShortCut(text), KeySequenceToShortCut(QKeySequence(text))) << text.toStdString();
}

// Beside the usual texts there are the awkward ones: lower case, a doubled modifier, modifiers in
// another order, two chords, a missing key, function key numbers around the ends of the range, and
// empty text.
INSTANTIATE_TEST_SUITE_P(Texts, TextToShortCutCodes,
                         ::testing::Values(u"Ctrl+S", u"Ctrl+Shift+4", u"Alt+I", u"Ctrl+Alt+S", u"Shift+F1",
                                           u"F12", u"Ctrl+F24", u"F25", u"F0", u"Ctrl+Ins", u"ctrl+s",
                                           u"Ctrl+Ctrl+S", u"Ctrl+K, Ctrl+S", u"Shift+Ctrl+Z", u"Ctrl+", u"",
                                           u"Alt+Num+5"));

// A code holds the key in its low byte and the modifiers above it: 0x2000 is Shift, 0x4000 Ctrl
// and 0x8000 Alt, as the cases below pair them.
struct TShortCutCase
{
    int code;
    QKeySequence sequence;
};

class ShortCutCodes : public ::testing::TestWithParam<TShortCutCase>
{
};

// Both directions are checked with the same pair, so a code that is read and written back stays
// the same number.
TEST_P(ShortCutCodes, ConvertBothWays)
{
    EXPECT_EQ(ShortCutToKeySequence(GetParam().code), GetParam().sequence);
    EXPECT_EQ(KeySequenceToShortCut(GetParam().sequence), GetParam().code);
}

// Function keys count up from 0x70 for F1, so 0x70 + 4 is F5. The plus of the number pad has a
// code of its own and keeps the keypad modifier in Qt, or it would come back as the ordinary plus.
// Code 0 stands for no shortcut and pairs with the empty sequence.
INSTANTIATE_TEST_SUITE_P(
    Keys, ShortCutCodes,
    ::testing::Values(TShortCutCase{0x4000 | 'S', QKeySequence(Qt::CTRL | Qt::Key_S)},
                      TShortCutCase{0x70 + 4, QKeySequence(Qt::Key_F5)},
                      TShortCutCase{0x2000 | 0x2E, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
                      TShortCutCase{0x8000 | 0x4000 | '1', QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_1)},
                      TShortCutCase{0x4000 | 0x6B,
                                    QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier,
                                                                 Qt::Key_Plus))},
                      TShortCutCase{0, QKeySequence()}));
