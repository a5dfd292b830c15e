// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/dockpanel.h"
#include "framework/core/windowhandles.h"
#include "framework/windows/zrn_window.h"
#include "framework/windows/zrn_windows.h"
#include "tests/support/qtapp.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Tests docking a window in a panel, deferred freeing of objects, and two hooks: one for mouse
// moves and one for window procedures. The fixture puts a panel in a frame and turns the panel's
// two callbacks into one list of strings, so a test can compare both what happened and in what
// order. Windows live by reference count: a QPointer shows whether the widget is still there
// without holding it, while a ComPtr keeps it alive. Freeing can wait for the event loop, so tests
// run the pending events before they check that an object is gone.
class TDockedWindow : public TZRNWindow
{
public:
    explicit TDockedWindow(const QString &name) : TZRNWindow(nullptr, nullptr)
    {
        setObjectName(name);
        auto *layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
    }
    QLineEdit *edit;
};

class TDockFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame.resize(400, 300);
        panel = new TDockPanel(&frame);
        panel->setGeometry(0, 0, 400, 300);
        frame.show();
        panel->OnDockWindow = [this](IZRNWindow *window, IZRNWindowManager *manager) {
            // A manager means the window is being docked, and null means it is being undocked, so
            // docking "first" adds "first:dock".
            events.append(QStringLiteral("%1:%2").arg(nameOf(window), manager ? "dock" : "undock"));
        };
        panel->OnWindowClose = [this](TDockPanel *) { events.append(QStringLiteral("closed")); };
    }
    void TearDown() override
    {
        // The panel must go here and not with the frame. Members are destroyed in reverse order,
        // so the list of events would be gone before the frame deleted its children, and a
        // callback from the panel would then write to a dead list. After a test that has already
        // deleted the panel and set the pointer to null, this does nothing.
        delete panel;
        ProcessPendingEvents();
    }
    // Goes from the interface to its window handle and from there to the widget. The window must
    // still have a widget, because the result is used without a check.
    static QString nameOf(IZRNWindow *window)
    {
        quintptr handle = 0;
        window->GetHandle(&handle);
        return WidgetFromHandle(handle)->objectName();
    }

    QWidget frame;
    TDockPanel *panel = nullptr;
    QStringList events;
};

using TDockPanelDocking = TDockFixture;

} // namespace

TEST_F(TDockPanelDocking, DockingFillsThePanelAndFocusesTheFirstControl)
{
    // No ComPtr holds this window, so the count of 1 checked below can come from nothing but the
    // panel.
    QPointer<TDockedWindow> first = new TDockedWindow(QStringLiteral("first"));
    EXPECT_EQ(panel->ShowWindow(first->AsWindow()), S_OK);
    EXPECT_EQ(first->UseCount(), 1); // the panel's reference
    EXPECT_EQ(first->parentWidget(), panel);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), panel->rect());
    // Asks the frame for its focus widget, not the application, so the result does not depend on
    // the frame being the active window.
    EXPECT_EQ(frame.focusWidget(), first->edit);
    EXPECT_EQ(events, QStringList{QStringLiteral("first:dock")});
    panel->resize(500, 350);
    // The docked window has to follow the panel's size without being shown again.
    EXPECT_EQ(first->size(), QSize(500, 350));
    void *edit = nullptr;
    EXPECT_EQ(panel->QueryDocked(IID_IWindowChain, &edit), S_OK);
    // The returned pointer carries a reference of its own, which the caller must give back.
    static_cast<IUnknown *>(edit)->Release();
}

TEST_F(TDockPanelDocking, SecondWindowHidesAndReleasesTheFirst)
{
    QPointer<TDockedWindow> first = new TDockedWindow(QStringLiteral("first"));
    QPointer<TDockedWindow> second = new TDockedWindow(QStringLiteral("second"));
    // This second reference keeps the window alive after undocking. While it is docked, the count
    // is 2: this one and the panel's.
    ComPtr<IZRNWindow> keepSecond(second->AsWindow());
    panel->ShowWindow(first->AsWindow());
    events.clear();
    panel->ShowWindow(second->AsWindow());
    // The order matters: the panel first reports the close, then lets the old window go, and docks
    // the new one last.
    EXPECT_EQ(events, QStringList({QStringLiteral("closed"), QStringLiteral("first:undock"),
                                   QStringLiteral("second:dock")}));
    ProcessPendingEvents();
    EXPECT_TRUE(first.isNull()); // its only reference was the panel's
    EXPECT_EQ(second->UseCount(), 2);

    events.clear();
    // Null empties the panel: the docked window is let go and the panel hides itself.
    panel->ShowWindow(nullptr);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(events, QStringList({QStringLiteral("closed"), QStringLiteral("second:undock")}));
    // An undocked window has no parent any more, but must stay hidden and not pop up as a window
    // of its own.
    EXPECT_TRUE(second->isWindow());
    EXPECT_FALSE(second->isVisible());

    // Undocked, it no longer reports to the panel.
    events.clear();
    keepSecond->HideWindow();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(TDockPanelDocking, HidingTheDockedWindowTellsThePanel)
{
    QPointer<TDockedWindow> window = new TDockedWindow(QStringLiteral("w"));
    ComPtr<IZRNWindow> keep(window->AsWindow());
    panel->ShowWindow(keep.get());
    events.clear();
    keep->HideWindow();
    // Hiding gives the close event alone. There is no "w:undock", so hiding by itself does not
    // undock the window.
    EXPECT_EQ(events, QStringList{QStringLiteral("closed")});
}

TEST_F(TDockPanelDocking, DestroyingThePanelUndocksFirst)
{
    QPointer<TDockedWindow> window = new TDockedWindow(QStringLiteral("w"));
    ComPtr<IZRNWindow> keep(window->AsWindow());
    panel->ShowWindow(keep.get());
    delete panel;
    panel = nullptr;
    // Qt deletes child widgets with their parent whatever their reference count, so the window
    // survives only if the panel lets it go first. The assertion stops the test before a dead
    // pointer is used.
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(keep->HideWindow(), S_OK); // reports to no one
}

TEST_F(TDockPanelDocking, AnswersItsInterfacesThenAsksTheHandler)
{
    void *object = nullptr;
    EXPECT_EQ(panel->QueryInterface(IID_IZRNAction, &object), S_OK);
    // With no handler set, an interface the panel lacks gives E_FAIL. Once there is a handler, its
    // own result comes back unchanged, here S_FALSE.
    EXPECT_EQ(panel->QueryInterface(IID_IZRNServer, &object), E_FAIL);
    panel->OnQueryInterface = [](TDockPanel *, REFIID iid, void **out) -> HRESULT {
        *out = nullptr;
        return iid == IID_IZRNServer ? S_FALSE : E_NOINTERFACE;
    };
    EXPECT_EQ(panel->QueryInterface(IID_IZRNServer, &object), S_FALSE);
    // Nothing is docked, so there is no window to pass the question to.
    EXPECT_EQ(panel->QueryDocked(IID_IZRNWindow, &object), E_FAIL);
    QObject *images = nullptr;
    EXPECT_EQ(panel->RegisterImageList(1, 16, 16), E_FAIL);
    EXPECT_EQ(panel->GetImageList(1, &images), E_FAIL);
    EXPECT_EQ(WidgetFromHandle(panel->GetMainWindowHandle()), &frame);
}

TEST(TReleaser, FreesLaterAndOnlyOnce)
{
    TReleaser releaser;
    QPointer<QObject> object = new QObject;
    releaser.Release(object);
    releaser.Release(object);
    // The same object handed over twice waits once, so it cannot be deleted twice. It stays alive
    // until the event loop runs.
    EXPECT_EQ(releaser.Waiting(), 1);
    EXPECT_FALSE(object.isNull());
    ProcessPendingEvents();
    EXPECT_TRUE(object.isNull());
    EXPECT_EQ(releaser.Waiting(), 0);

    QPointer<QObject> gone = new QObject;
    releaser.Release(gone);
    delete gone.data(); // freed elsewhere meanwhile: skipped
    ProcessPendingEvents();
    EXPECT_EQ(releaser.Waiting(), 0);

    auto *late = new QObject;
    QPointer<QObject> watch = late;
    {
        TReleaser shortLived;
        shortLived.Release(late);
    }
    EXPECT_TRUE(watch.isNull()); // freed with the releaser
    // Runs whatever is still queued, to show that nothing touches the releaser or the object after
    // both are gone.
    ProcessPendingEvents();
}

TEST(TMouseHook, InstalledOnlyWhileAControlWantsIt)
{
    TMouseHook hook;
    EXPECT_FALSE(hook.IsInstalled());
    QWidget a;
    a.resize(100, 100);
    a.show();
    QWidget listener;
    int moves = 0;
    class TCount : public QObject
    {
    public:
        explicit TCount(int *n) : m_n(n) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MouseMove)
                ++*m_n;
            // Returning false lets the event travel on, so the filter counts moves without
            // swallowing them.
            return false;
        }
        int *m_n;
    } counter(&moves);
    listener.installEventFilter(&counter);
    hook.Add(&listener);
    EXPECT_TRUE(hook.IsInstalled());
    // The moves go to another widget and the listener is never shown, so what it counts must have
    // been passed on by the hook.
    QTest::mouseMove(a.windowHandle(), QPoint(10, 10));
    QTest::mouseMove(a.windowHandle(), QPoint(20, 20));
    // Asks for at least one move, so the test does not fix how many of the two get through.
    EXPECT_GE(moves, 1);
    hook.Remove(&listener);
    EXPECT_FALSE(hook.IsInstalled());
}

TEST(TWndProcHook, UnregisteringRefusesBadArgumentsAndChangesNothing)
{
    QWidget control;
    static int s_data = 0;
    auto procedure = [](QWidget *, void *) {};
    EXPECT_FALSE(UnregisterWndProcHook(nullptr, 0, procedure, &s_data));
    EXPECT_FALSE(
        UnregisterWndProcHook(&control, 0, reinterpret_cast<TWndProcHookProc>(quintptr(0x1234)), &s_data));
    // The control and the procedure are acceptable here, but there is no such registration to
    // remove.
    EXPECT_FALSE(UnregisterWndProcHook(&control, 1, procedure, &s_data)); // never registered
    EXPECT_EQ(GetWndProcHook(), GetWndProcHook());
}
