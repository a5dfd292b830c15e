// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/windowhandles.h"
#include "framework/windows/zrn_window.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A window with an edit and a button that records what happens to it.
class TTestWindow : public TZRNWindow
{
public:
    // The log is only borrowed and must outlive the window, whose destructor still writes to it.
    explicit TTestWindow(QStringList *log, IUnknown *context = nullptr)
        : TZRNWindow(nullptr, context), m_log(log)
    {
        auto *layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        button = new QPushButton(QStringLiteral("Закрыть"), this);
        layout->addWidget(edit);
        layout->addWidget(button);
    }
    ~TTestWindow() override { m_log->append(QStringLiteral("destroyed")); }

    // Logs only whether there is a parent, as 1 or 0, since the handle itself differs from run to
    // run.
    void BeforeParentChange(quintptr parent) override
    {
        m_log->append(QStringLiteral("before:%1").arg(parent != 0));
    }
    void AfterParentChange(quintptr parent) override
    {
        m_log->append(QStringLiteral("after:%1").arg(parent != 0));
    }
    void BeforeHide() override { m_log->append(QStringLiteral("beforeHide")); }
    // The answer decides what becomes of the key: true uses it up, false lets it go on to the
    // focused control.
    bool ZoomBy(int delta) override
    {
        m_log->append(QStringLiteral("zoom:%1").arg(delta));
        return zoomAnswer;
    }
    // F2 is the one key this window takes; a nonzero answer means taken.
    int HandleKey(int key, Qt::KeyboardModifiers) override { return key == Qt::Key_F2 ? 1 : 0; }
    // Refuses until call number canFreeAfter. The default of 1 agrees at once, while 3 refuses
    // twice first.
    bool CanFree() override { return ++canFreeCalls >= canFreeAfter; }
    void LinkTo(IZRNWindow *link) { SetHistoryLink(link); }

    QLineEdit *edit;
    QPushButton *button;
    bool zoomAnswer = false;
    bool refuseClose = false;
    int canFreeCalls = 0;
    int canFreeAfter = 1;
    std::function<void()> onClose;

protected:
    // The close is logged before anything else, so a refused one shows in the log too. onClose
    // runs before the event is ignored or passed to the base, so it acts while the window is still
    // on its way out.
    void closeEvent(QCloseEvent *event) override
    {
        m_log->append(QStringLiteral("close"));
        if (onClose)
            onClose();
        if (refuseClose)
            event->ignore();
        else
            TZRNWindow::closeEvent(event);
    }

private:
    QStringList *m_log;
};

// Records the keys a control gets.
class TKeyLog : public QObject
{
public:
    QList<int> keys;

protected:
    // Only listens: it returns false, so the key still reaches the control.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        // QTest sends the modifier as a key press of its own, so Ctrl with plus would otherwise
        // leave two entries.
        if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta)
            keys.append(key);
        return false;
    }
};

// Serves as a window's listener, with a settable answer. The parameters are kept as bare pointers
// without a reference, so they may be used only while the window lives.
class TRecordingAction : public TInterfacedObject<IZRNAction>
{
public:
    HRESULT Execute(IUnknown *param) override
    {
        params.append(param);
        return answer;
    }
    QList<IUnknown *> params;
    HRESULT answer = S_OK;
};

// Only ShowWindow matters to these tests; it records the window without taking a reference. The
// other methods answer that they have nothing.
class TRecordingManager : public TInterfacedObject<IZRNWindowManager>
{
public:
    HRESULT ShowWindow(IZRNWindow *window) override
    {
        shown.append(window);
        return S_OK;
    }
    quintptr GetMainWindowHandle() override { return 0; }
    HRESULT RegisterImageList(quintptr, int, int) override { return E_FAIL; }
    HRESULT GetImageList(quintptr, QObject **) override { return E_FAIL; }
    QList<IZRNWindow *> shown;
};

// Acts as the context given to a window and records who called and which window was announced.
class TChainContext : public TInterfacedObject<IWindowChain>
{
public:
    HRESULT PassHistoryLink(IUnknown *sender, IZRNWindow *window) override
    {
        calls.append({sender, window});
        return S_OK;
    }
    QList<QPair<IUnknown *, IZRNWindow *>> calls;
};

// Windows freed after a test body (their references went with it) are freed
// here, while the log they write into still exists.
class TWindowFixture : public ::testing::Test
{
protected:
    void TearDown() override { ProcessPendingEvents(); }
    QStringList log;
};

} // namespace

using TZRNWindowLifetime = TWindowFixture;
using TZRNWindowParent = TWindowFixture;
using TZRNWindowHide = TWindowFixture;
using TZRNWindowKeys = TWindowFixture;
using TZRNWindowHistoryLink = TWindowFixture;

TEST_F(TZRNWindowLifetime, LastReleaseInsideOwnHandlerFreesOnlyAfterwards)
{
    // QPointer holds no reference but turns null when the widget is destroyed, so it can tell
    // whether the window is still there.
    QPointer<TTestWindow> window = new TTestWindow(&log);
    ComPtr<IZRNWindow> ref(window->AsWindow());
    // A new window starts without a reference of its own; the one counted here is ref.
    EXPECT_EQ(window->UseCount(), 1);
    bool aliveAfterRelease = false;
    QObject::connect(window->button, &QPushButton::clicked, window, [&] {
        ref = nullptr; // the last reference goes inside the window's own handler
        aliveAfterRelease = !window.isNull() && !log.contains(QStringLiteral("destroyed"));
        // Touches a child after the last release. Had the window been deleted on the spot, this
        // would use freed memory.
        window->button->setText(QStringLiteral("ещё жив"));
    });
    window->show();
    QTest::mouseClick(window->button, Qt::LeftButton);
    EXPECT_TRUE(aliveAfterRelease);
    EXPECT_FALSE(window.isNull());
    // The last release closes the window at once but leaves the deletion to the event loop, so
    // "destroyed" is not in the log yet.
    EXPECT_EQ(log, QStringList{QStringLiteral("close")});
    ProcessPendingEvents();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(log, QStringList({QStringLiteral("close"), QStringLiteral("destroyed")}));
}

TEST_F(TZRNWindowLifetime, EveryInterfaceCountsAndARefusedCloseStillFrees)
{
    QPointer<TTestWindow> window = new TTestWindow(&log);
    // The window will ignore its close event, and the end of the test shows that this does not
    // keep it alive.
    window->refuseClose = true;
    {
        ComPtr<IZRNWindow> w(window->AsWindow());
        ComPtr<IWindowChain> chain = w.As<IWindowChain>();
        ComPtr<IWindowContext> context = w.As<IWindowContext>();
        ComPtr<IWindowActivate> activate = w.As<IWindowActivate>();
        ComPtr<IThemeForm> theme = w.As<IThemeForm>();
        ASSERT_TRUE(chain && context && activate && theme);
        // Each interface pointer adds to the same count: w and the four obtained from it make 5.
        EXPECT_EQ(window->UseCount(), 5);
        // COM requires the same IUnknown pointer whichever interface it is asked from; comparing
        // objects relies on that.
        ComPtr<IUnknown> a = w.As<IUnknown>();
        ComPtr<IUnknown> b = chain.As<IUnknown>();
        EXPECT_EQ(a.get(), b.get()); // one identity
    }
    // Leaving the block has released all seven pointers, and the deletion is now waiting in the
    // event loop.
    ProcessPendingEvents();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(log, QStringList({QStringLiteral("close"), QStringLiteral("destroyed")}));
}

TEST_F(TZRNWindowLifetime, WaitsUntilItCanBeFreed)
{
    QPointer<TTestWindow> window = new TTestWindow(&log);
    window->canFreeAfter = 3;
    ComPtr<IZRNAction> listener = MakeCom<TRecordingAction>();
    window->SetListener(listener.get());
    // The temporary takes the only reference and drops it in the same statement, which starts the
    // window's way out.
    ComPtr<IZRNWindow>(window->AsWindow()) = nullptr;
    // Checked before events are processed here, so the repeated asking takes place within the
    // release itself. More than three calls are allowed.
    EXPECT_GE(window->canFreeCalls, 3);
    ComPtr<IZRNAction> after;
    // The window can still be called at this point, because its deletion waits for the event loop.
    window->GetListener(after.put());
    EXPECT_FALSE(after); // cleared before the wait
    ProcessPendingEvents();
    EXPECT_TRUE(window.isNull());
}

TEST_F(TZRNWindowLifetime, TakenAgainOnItsWayOutLivesOn)
{
    QPointer<TTestWindow> window = new TTestWindow(&log);
    ComPtr<IZRNWindow> rescued;
    // Takes a new reference while the window is closing after its last one went; the deletion must
    // then be called off.
    window->onClose = [&] { rescued = window->AsWindow(); };
    ComPtr<IZRNWindow>(window->AsWindow()) = nullptr;
    ProcessPendingEvents();
    ASSERT_FALSE(window.isNull());
    // Without this the next close would take yet another reference and the window would never go.
    window->onClose = nullptr;
    rescued = nullptr;
    ProcessPendingEvents();
    EXPECT_TRUE(window.isNull());
}

TEST_F(TZRNWindowParent, ChildOfAHandleFillsItsParentAndNoHandleMakesItTopLevel)
{
    QWidget host;
    host.resize(300, 200);
    host.show();
    QPointer<TTestWindow> window = new TTestWindow(&log);
    ComPtr<IZRNWindow> w(window->AsWindow());
    EXPECT_EQ(w->SetParentWindow(HandleOf(&host)), S_OK);
    EXPECT_FALSE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), &host);
    // The window is placed at the parent's origin and given its full size, whatever size it had
    // before.
    EXPECT_EQ(window->geometry(), QRect(0, 0, 300, 200));
    w->ShowWindow();
    EXPECT_TRUE(window->isVisible());
    host.resize(320, 240);
    // Called after the host has changed size, to bring the window to the new size.
    w->FitToParent();
    EXPECT_EQ(window->size(), QSize(320, 240));

    EXPECT_EQ(w->SetParentWindow(0), S_OK);
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible()); // recreated, still shown
    // Each change calls both hooks in order, with 1 for the host and 0 for no parent. Showing the
    // window and fitting it to its parent add nothing to the log.
    EXPECT_EQ(log, QStringList({QStringLiteral("before:1"), QStringLiteral("after:1"),
                                QStringLiteral("before:0"), QStringLiteral("after:0")}));
    // The handle is read only now, because a change of parent can recreate the native window. It
    // must lead back to the same widget.
    quintptr handle = 0;
    w->GetHandle(&handle);
    EXPECT_EQ(WidgetFromHandle(handle), window.data());
}

// Regression: a made-up parent handle was taken for a window.
TEST_F(TZRNWindowParent, UnknownHandleIsRefused)
{
    auto *window = new TTestWindow(&log);
    ComPtr<IZRNWindow> w(window->AsWindow());
    // The handle is checked before anything changes: neither hook has run and the window stays
    // top-level.
    EXPECT_EQ(w->SetParentWindow(0x12345678), E_INVALIDARG);
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(TZRNWindowHide, RunsTheStepsAndAlwaysHidesAndDetaches)
{
    QWidget host;
    host.show();
    auto *window = new TTestWindow(&log);
    ComPtr<IZRNWindow> w(window->AsWindow());
    auto listener = MakeCom<TRecordingAction>();
    w->SetListener(listener.get());
    window->OnHideWindow = [&](TZRNWindow *sender) { log.append(sender == window ? "onHide" : "?"); };
    w->SetParentWindow(HandleOf(&host));
    w->ShowWindow();
    // Drops the entries of the parent change, so that only the steps of hiding are compared.
    log.clear();
    EXPECT_EQ(w->HideWindow(), S_OK);
    // BeforeHide runs before OnHideWindow. The window is also detached from the host, yet the
    // parent-change hooks leave no entry here.
    EXPECT_EQ(log, QStringList({QStringLiteral("beforeHide"), QStringLiteral("onHide")}));
    ASSERT_EQ(listener->params.size(), 1);
    ComPtr<IUnknown> given(listener->params.first());
    // The listener was given an IUnknown, so it is asked for IZRNWindow before the comparison
    // instead of comparing addresses of different interfaces.
    EXPECT_EQ(given.As<IZRNWindow>().get(), w.get());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isWindow());

    // A failing listener is shown as a message; the window is hidden all the same.
    TDialogAnswers answers;
    listener->answer = E_FAIL;
    // Throws in the middle of hiding. The text must reach the user once, and HideWindow must still
    // report success.
    window->OnHideWindow = [](TZRNWindow *) { throw EZRNError(QStringLiteral("Документ не сохранён")); };
    // The first hide detached the window, so it needs its parent again.
    w->SetParentWindow(HandleOf(&host));
    w->ShowWindow();
    EXPECT_EQ(w->HideWindow(), S_OK);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Документ не сохранён")});
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
}

TEST_F(TZRNWindowKeys, CtrlKeypadPlusZoomsOnlyWhenTheWindowWantsIt)
{
    auto *window = new TTestWindow(&log);
    ComPtr<IZRNWindow> w(window->AsWindow());
    window->show();
    TKeyLog keys;
    window->edit->installEventFilter(&keys);
    // The keypad modifier is part of the shortcut. Plus asks for a step of 10 and minus, below,
    // for -10.
    QTest::keyClick(window->edit, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(log, QStringList{QStringLiteral("zoom:10")});
    EXPECT_EQ(keys.keys, QList<int>{Qt::Key_Plus}); // left to the focused control

    window->zoomAnswer = true;
    QTest::keyClick(window->edit, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(log.last(), QStringLiteral("zoom:-10"));
    EXPECT_EQ(keys.keys.size(), 1);                                   // consumed
    QTest::keyClick(window->edit, Qt::Key_Plus, Qt::ControlModifier); // not the keypad
    // Still the two entries from the keypad: plus on the main keyboard asks for no zoom, although
    // the window would now accept it.
    EXPECT_EQ(log.size(), 2);
}

TEST_F(TZRNWindowKeys, WindowSeesChildKeysBeforeTheControl)
{
    auto *window = new TTestWindow(&log);
    ComPtr<IZRNWindow> w(window->AsWindow());
    window->show();
    TKeyLog keys;
    window->edit->installEventFilter(&keys);
    QTest::keyClick(window->edit, Qt::Key_F2); // HandleKey takes it
    QTest::keyClick(window->edit, Qt::Key_A);
    // The F2 pressed first is missing: the window took it before the edit's own filter could see
    // it.
    EXPECT_EQ(keys.keys, QList<int>{Qt::Key_A});
    EXPECT_EQ(window->edit->text(), QStringLiteral("a"));

    // The nearest pop-up menu's shortcut wins.
    int triggered = 0;
    // The action is owned by the edit but added to the window, so the shortcut has to be found by
    // going up from the focused control to the window's menu.
    auto *action = new QAction(QStringLiteral("Удалить"), window->edit);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    // With this policy the window's own actions form its pop-up menu.
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    window->addAction(action);
    QTest::keyClick(window->edit, Qt::Key_D, Qt::ControlModifier);
    // Exactly one: the shortcut must not fire a second time through Qt's own handling. The key
    // does not reach the edit either.
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(keys.keys, QList<int>{Qt::Key_A});
}

TEST_F(TZRNWindowKeys, KeysOfADialogItOwnsAreNotTheWindows)
{
    TTestWorkplace workplace; // the dialog keeps its placement
    auto *window = new TTestWindow(&log);
    ComPtr<IZRNWindow> w(window->AsWindow());
    // The dialog is a child of the window as an object but a top-level window of its own, so
    // looking at parents alone would wrongly claim its keys.
    TDForm dialog(window);
    auto *edit = new QLineEdit(&dialog);
    dialog.show();
    TKeyLog keys;
    edit->installEventFilter(&keys);
    QTest::keyClick(edit, Qt::Key_F2); // the window's HandleKey would take F2
    EXPECT_EQ(keys.keys, QList<int>{Qt::Key_F2});
}

TEST_F(TZRNWindowKeys, EscapeDoesNotCloseTheWindow)
{
    auto *window = new TTestWindow(&log);
    ComPtr<IZRNWindow> w(window->AsWindow());
    window->show();
    QTest::keyClick(window->edit, Qt::Key_Escape);
    // Escape, which would close an ordinary dialog, leaves this window open.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TZRNWindowHistoryLink, HandsTheLinkToTheManagerWhenClosing)
{
    auto context = MakeCom<TChainContext>();
    auto *window = new TTestWindow(&log, context.get());
    ComPtr<IZRNWindow> w(window->AsWindow());
    ASSERT_EQ(context->calls.size(), 1); // told of the new window at construction
    EXPECT_EQ(context->calls.first().second, w.get());
    // The announcement to the context left no reference behind; only w is counted.
    EXPECT_EQ(window->UseCount(), 1);

    auto *previous = new TTestWindow(&log);
    ComPtr<IZRNWindow> p(previous->AsWindow());
    window->LinkTo(p.get());
    auto manager = MakeCom<TRecordingManager>();
    // With no window given, the stored link is shown through the manager and the call answers
    // E_FAIL; S_OK means there was no link to show.
    EXPECT_EQ(w.As<IWindowChain>()->PassHistoryLink(manager.get(), nullptr), E_FAIL);
    EXPECT_EQ(manager->shown, QList<IZRNWindow *>{p.get()});
    EXPECT_EQ(w.As<IWindowChain>()->PassHistoryLink(manager.get(), nullptr), S_OK); // taken out
    // The link was used up by the first call, so it is set again for the next case.
    window->LinkTo(p.get());
    EXPECT_EQ(w.As<IWindowChain>()->PassHistoryLink(manager.get(), p.get()), S_OK); // a window: just dropped
    // The count did not grow, so the second link was dropped without being shown.
    EXPECT_EQ(manager->shown.size(), 1);
    // Nothing is left to show, which proves that the call given a window also removed the link.
    EXPECT_EQ(w.As<IWindowChain>()->PassHistoryLink(manager.get(), nullptr), S_OK);
}
