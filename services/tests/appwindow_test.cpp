// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/data3ini.h"
#include "framework/menus/tbitem.h"
#include "framework/windows/dockpanel.h"
#include "framework/core/windowhandles.h"
#include "services/mainwindow/pystatusbar.h"
#include "services/mainwindow/zrn_appwindow.h"
#include "services/mainwindow/zrn_panels.h"
#include "services/python/pyhost.h"
#include "services/tests/appwindow_support.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An application window that records its deferred actions.
class TRecordingAppWindow : public TfmAppWindow
{
public:
    // Notes the code and then passes it on, so the real action still runs and a test can check
    // both the list and its effect.
    void DeferredAction(int code) override
    {
        // Recorded before the base runs, so the code is in the list even if the action itself goes
        // wrong.
        codes.append(code);
        TfmAppWindow::DeferredAction(code);
    }
    // The base is not called: an empty frame is counted here and nothing else follows from it.
    void NoWindow() override { ++noWindow; }
    QList<int> codes;
    int noWindow = 0;
};

// Waits by running the event loop in slices of 10 ms, so timers and posted events are handled
// meanwhile; a plain sleep would hold back the very deferred actions the tests wait for. The wait
// may run over by about one slice.
void appWaitMs(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QTest::qWait(10);
}

// Gives each test a fresh workplace and a frame without a status bar, so these tests need no
// Python host.
class TfmAppWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the window is created; with "0" the frame comes up without a status
        // bar.
        m_wp.setEnv("ZRN_STATUSBAR", "0");
        m_window.reset(CreateAppWindow<TRecordingAppWindow>());
    }

    // The order of the members matters: they are destroyed in reverse, so the window goes first,
    // while the workplace and the dialog answers it may still use exist.
    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    std::unique_ptr<TRecordingAppWindow> m_window;
};

TEST_F(TfmAppWindowTest, ShowsWindowWithCaptionAndButtonAndHidesItAgain)
{
    m_window->SetCaption(QStringLiteral("База"));
    // A plain pointer that holds no reference; it stays valid as long as the ComPtr below keeps
    // the window.
    TCaptionWindow *raw = nullptr;
    ComPtr<IZRNWindow> window = MakeCaptionWindow(QStringLiteral("Список"), &raw);
    ASSERT_EQ(m_window->ShowWindow(window.get()), S_OK);
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("База [Список]"));
    EXPECT_TRUE(m_window->WindowButton()->Visible());
    EXPECT_EQ(m_window->CurrentWindow(), window.get());
    // A class with several interfaces has several IUnknown bases with different addresses, so the
    // expected pointer must be made by the same route, through IZRNWindowManager, for the
    // comparison to hold.
    EXPECT_EQ(raw->Context(), static_cast<IUnknown *>(static_cast<IZRNWindowManager *>(m_window.get())));
    EXPECT_EQ(m_window->Snapshot(), nullptr) << "the snapshot goes at the end of every switch";

    // The flag has to be set before the frame is emptied. Without it the same ShowWindow(nullptr)
    // counts one NoWindow call, as EmptyFrameAsksTheHistoryAndThenNoWindow shows.
    m_window->SetKeepWindow(true);
    m_window->ShowWindow(nullptr);
    EXPECT_EQ(m_window->CurrentWindow(), nullptr);
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("База"));
    EXPECT_FALSE(m_window->WindowButton()->Visible());
    // The window outlives its docking through the test's own reference, so the frame must take its
    // context back on undocking or the window would keep a stale host.
    EXPECT_EQ(raw->Context(), nullptr);
    EXPECT_EQ(m_window->noWindow, 0) << "the keep flag holds back the history";
}

// The frame has no caption here, so the embedded caption stands alone, without the brackets of
// "База [Список]".
TEST_F(TfmAppWindowTest, CaptionWithoutBaseIsTheWindowsOwn)
{
    ComPtr<IZRNWindow> window = MakeCaptionWindow(QStringLiteral("Список"));
    m_window->ShowWindow(window.get());
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Список"));
}

TEST_F(TfmAppWindowTest, SuppressedButtonStaysHiddenForThatWindowOnly)
{
    ComPtr<IZRNWindow> first = MakeCaptionWindow(QStringLiteral("1"));
    ComPtr<IZRNWindow> second = MakeCaptionWindow(QStringLiteral("2"));
    // Called before the window it is meant for: the next ShowWindow uses the request up, so the
    // button is hidden for the first window and back for the second.
    m_window->SuppressCloseButton();
    m_window->ShowWindow(first.get());
    EXPECT_FALSE(m_window->WindowButton()->Visible());
    m_window->ShowWindow(second.get());
    EXPECT_TRUE(m_window->WindowButton()->Visible());
}

TEST_F(TfmAppWindowTest, EmptyFrameAsksTheHistoryAndThenNoWindow)
{
    ComPtr<IZRNWindow> window = MakeCaptionWindow(QStringLiteral("1"));
    m_window->ShowWindow(window.get());
    m_window->ShowWindow(nullptr);
    // Exactly one call: emptying the frame does not bring the window just removed back, and the
    // empty state is reported once.
    EXPECT_EQ(m_window->noWindow, 1);
}

TEST_F(TfmAppWindowTest, EscapeClosesTheEmbeddedWindowOnlyWhenThereIsOne)
{
    // 27 is the Escape key. The code goes by pointer so that the handler can set it to 0 to mark
    // the key as used.
    int key = 27;
    EXPECT_EQ(m_window->ProcessKey(nullptr, &key), E_FAIL);
    EXPECT_EQ(key, 27) << "not consumed: the focused control gets it";

    ComPtr<IZRNWindow> window = MakeCaptionWindow(QStringLiteral("1"));
    m_window->ShowWindow(window.get());
    EXPECT_EQ(m_window->ProcessKey(nullptr, &key), S_OK);
    EXPECT_EQ(key, 0);
    // Closing arrives through a deferred action, so the event loop has to run before its code and
    // the empty frame can be checked.
    appWaitMs(400);
    EXPECT_EQ(m_window->codes, QList<int>{TfmAppWindow::CloseWindowAction});
    EXPECT_EQ(m_window->CurrentWindow(), nullptr);
}

// One slot holds the pending action: 7 is posted, 8 overwrites it before the event loop runs, and
// 8 alone is delivered. After that PendingAction() is back at -1, which stands for none.
TEST_F(TfmAppWindowTest, SecondDeferredActionWithinTheIntervalReplacesTheFirst)
{
    m_window->PostDeferredAction(7);
    m_window->PostDeferredAction(8);
    appWaitMs(400);
    EXPECT_EQ(m_window->codes, QList<int>{8});
    EXPECT_EQ(m_window->PendingAction(), -1);
}

TEST_F(TfmAppWindowTest, BusyStateNestsAndNeverGoesBelowZero)
{
    // An end without a begin leaves the count at 0. If it fell to -1, the next BeginBusy would
    // bring it to 0 and the frame would not count as busy.
    m_window->EndBusy();
    EXPECT_EQ(m_window->BusyCount(), 0);
    EXPECT_EQ(m_window->IsUpdating(), S_FALSE);

    // A second top-level widget, because the busy state is seen in the other windows being
    // disabled.
    QWidget other;
    other.show();
    // Update and busy calls nest together: two begins of different kinds need two ends. After
    // EndBusy the other window is still disabled, and EndUpdate, the last end, enables it.
    m_window->BeginUpdate();
    m_window->BeginBusy();
    EXPECT_EQ(m_window->IsUpdating(), S_OK);
    EXPECT_FALSE(other.isEnabled());
    m_window->EndBusy();
    EXPECT_FALSE(other.isEnabled()) << "still busy once";
    m_window->EndUpdate();
    EXPECT_TRUE(other.isEnabled());
    EXPECT_EQ(m_window->IsUpdating(), S_FALSE);
    // Qt keeps override cursors on a stack, so a null here proves that each cursor set was also
    // restored; one left over would stay for the whole application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// With no factory both calls fail and the output pointer stays null, so a caller has to check the
// result before using the busy window.
TEST_F(TfmAppWindowTest, WithoutBusyWindowFactoryThereIsNoBusyWindow)
{
    ComPtr<IZRNBusyWindow> busy;
    EXPECT_EQ(m_window->BeginBusyWindow(busy.put()), E_FAIL);
    EXPECT_EQ(busy, nullptr);
    EXPECT_EQ(m_window->EndBusyWindow(), E_FAIL);
}

TEST_F(TfmAppWindowTest, ImageListsRegisterOnceAndAnswerMissingOnes)
{
    TImageList foreign(16, 16);
    foreign.Add(QPixmap(16, 16));
    foreign.Add(QPixmap(16, 16));
    const quintptr handle = foreign.Handle();
    EXPECT_EQ(m_window->RegisterImageList(handle, 16, 16), S_OK);
    // Registering the same handle again succeeds but adds nothing, so the count stays at 1 and a
    // single unregistering removes the list.
    EXPECT_EQ(m_window->RegisterImageList(handle, 16, 16), S_OK);
    EXPECT_EQ(m_window->ImageListCount(), 1);
    QObject *list = nullptr;
    ASSERT_EQ(m_window->GetImageList(handle, &list), S_OK);
    // Both pictures added above must be found through the handle, which shows that the list
    // returned has the contents of the registered one.
    EXPECT_EQ(qobject_cast<TImageList *>(list)->Count(), 2);

    EXPECT_EQ(m_window->UnregisterImageList(handle), S_OK);
    // A handle already gone answers S_FALSE, which is not a failure code, while looking it up
    // answers E_FAIL.
    EXPECT_EQ(m_window->UnregisterImageList(handle), S_FALSE);
    EXPECT_EQ(m_window->GetImageList(handle, &list), E_FAIL);
}

// bars, mode -> menu bar and tool bar visible afterwards (the tool bar has no items)
struct TBarsCase
{
    // The cases use bars as bits: 1 is the menu bar, 2 the tool bar, 3 both. Mode 1 hides the
    // chosen bars, mode 2 shows them, and 7, which is neither, changes nothing.
    int bars, mode;
    bool menu, tool;
};

class TfmAppWindowBars : public TfmAppWindowTest, public ::testing::WithParamInterface<TBarsCase>
{
};

TEST_P(TfmAppWindowBars, SetsTheVisibilityOfTheChosenBars)
{
    const TBarsCase c = GetParam();
    // isVisible() is true for a child only when its parents are shown too, so without this line
    // every case would read false.
    m_window->show();
    // The empty tool bar is made visible by hand, so a hidden one afterwards is the work of
    // SetBarsVisibility.
    m_window->MainToolBar()->setVisible(true);
    m_window->SetBarsVisibility(c.bars, c.mode);
    EXPECT_EQ(m_window->MainMenuBar()->isVisible(), c.menu);
    EXPECT_EQ(m_window->MainToolBar()->isVisible(), c.tool);
}

// In {1, 1} the menu bar goes and the tool bar is left alone. In {2, 2} the tool bar ends up
// hidden although it was visible before: asking to show it does not keep a bar without items on
// screen. {3, 7} leaves both as they were.
INSTANTIATE_TEST_SUITE_P(Modes, TfmAppWindowBars,
                         ::testing::Values(TBarsCase{1, 1, false, true}, TBarsCase{2, 1, true, false},
                                           TBarsCase{3, 1, false, false}, TBarsCase{2, 2, true, false},
                                           TBarsCase{1, 2, true, true}, TBarsCase{3, 7, true, true}));

TEST_F(TfmAppWindowTest, WindowStateRoundTripsAndIsClampedToTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The stored values must be in place before CreateAppWindow, since the new window takes its
    // geometry from them.
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_State"), 0);
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Left"), -30);
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Top"), 20);
    // Wider than the screen by 500, so the width is cut to the screen's; the height of 300 fits
    // and is taken as it is.
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Width"), screen.width() + 500);
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Height"), 300);
    std::unique_ptr<TfmAppWindow> window(CreateAppWindow<TfmAppWindow>());
    EXPECT_EQ(window->x(), 0) << "a negative left edge is raised to 0";
    EXPECT_EQ(window->width(), screen.width());
    EXPECT_EQ(window->height(), 300);

    window->resize(400, 250);
    window->move(33, 44);
    // Saved by an explicit call while the first window is still alive, so what the second window
    // reads comes from here and not from the first one's destruction.
    window->SaveWindowState(QStringLiteral("fmAppWindow"));
    std::unique_ptr<TfmAppWindow> again(CreateAppWindow<TfmAppWindow>());
    EXPECT_EQ(again->geometry().size(), QSize(400, 250));
    EXPECT_EQ(again->pos(), QPoint(33, 44));
    // The default of -1 tells a missing value from a stored 0.
    EXPECT_EQ(ReadData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_State"), -1), 0);
}

// Regression: Form_Height=-5 gave a window 46 pixels high.
TEST_F(TfmAppWindowTest, StoredSizeBelowSaneLimitsIsRaisedToThem)
{
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Width"), 0);
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Height"), -5);
    std::unique_ptr<TfmAppWindow> window(CreateAppWindow<TfmAppWindow>());
    // Lower bounds rather than exact sizes, so a layout that needs more room still passes.
    EXPECT_GE(window->width(), 320);
    EXPECT_GE(window->height(), 200);
}

TEST_F(TfmAppWindowTest, WindowPushedOffTheScreenComesBackInside)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // With a screen 1920 wide starting at 0, the left edge is 1820 and the window would end at
    // 2220. It keeps its width of 400 and moves left to 1520, ending at 1920.
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Left"), screen.width() - 100);
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Width"), 400);
    WriteData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Height"), 300);
    std::unique_ptr<TfmAppWindow> window(CreateAppWindow<TfmAppWindow>());
    // QRect::right() is the last column inside, 1919 in that example, hence the + 1.
    EXPECT_EQ(window->x() + window->width(), screen.right() + 1);
}

TEST_F(TfmAppWindowTest, CloseQuestionAnsweredNoKeepsTheFrameOpen)
{
    m_window->show();
    // The answer is queued before close(), because the question is asked inside that call and the
    // test cannot reply while it runs.
    m_dialogs.answer(idNo);
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Закончить работу с программой?")});
    // A refused close must leave no trace in the frame, or the second attempt below would not
    // start from the same state.
    EXPECT_FALSE(m_window->Closing());

    m_dialogs.answer(idYes);
    EXPECT_TRUE(m_window->close());
    EXPECT_TRUE(m_window->Closing());
}

TEST_F(TfmAppWindowTest, EmbeddedWindowThatRefusesKeepsTheFrameOpenWithoutQuestion)
{
    TCaptionWindow *raw = nullptr;
    ComPtr<IZRNWindow> window = MakeCaptionWindow(QStringLiteral("1"), &raw);
    m_window->show();
    m_window->ShowWindow(window.get());
    // The frame asks the embedded window through IZRNCloseQuery before it asks the user. The
    // refusal ends the attempt there, so no answer is queued and no dialog may appear.
    raw->m_canClose = false;
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
}

TEST_F(TfmAppWindowTest, ModalFrameWhoseLastWindowClosesEndsWithCloseModalResult)
{
    ComPtr<IZRNWindow> window = MakeCaptionWindow(QStringLiteral("1"));
    int answer = -1;
    RunInEventLoop([&] {
        // Both timers are set before ShowAppWindow, which does not return until the frame's modal
        // run ends. At 50 ms the window is docked and at 150 ms it is closed, and that close ends
        // the run. The lambdas may capture locals by reference because the test waits inside the
        // call.
        QTimer::singleShot(50, m_window.get(), [&] { m_window->ShowWindow(window.get()); });
        QTimer::singleShot(150, m_window.get(), [&] { m_window->CloseCurrentWindow(); });
        answer = m_window->ShowAppWindow(1, nullptr);
    });
    EXPECT_EQ(answer, 10000);
}

TEST(TfmAppWindow, GivesItsInterfacesAndTheHistorys)
{
    TTestWorkplace wp;
    wp.setEnv("ZRN_STATUSBAR", "0");
    std::unique_ptr<TfmAppWindow> window(CreateAppWindow<TfmAppWindow>());
    // The cast names one base, since a direct conversion to IUnknown would be ambiguous among the
    // frame's many interfaces.
    IUnknown *unknown = static_cast<IZRNWindowManager *>(window.get());
    // The query has to succeed for the history manager as well as for the frame's own interfaces,
    // so callers can reach them all from a single pointer.
    for (const GUID &iid :
         {IID_IZRNBusy,          IID_IZRNScreenFreeze,  IID_IZRNBarsVisibility, IID_IZRNImageListRegistry,
          IID_IWindowCaption,    IID_IZRNIdentity,      IID_IWindowChain,       IID_IZRNWindowHandle,
          IID_IZRNNoCloseButton, IID_IHostKeyHandler,   IID_IZRNModalResult,    IID_IZRNUpdatable,
          IID_IZRNShowAppWindow, IID_IZRNWindowService, IID_IWindowNotify,      IID_IZRNWindowManager,
          IID_IZRNMainMenu,      IID_IZRNToolbar,       IID_IZRNHistoryManager, IID_IPanelFactory})
        EXPECT_TRUE(Supports(unknown, iid)) << GUIDToString(iid).toStdString();
    EXPECT_FALSE(Supports(unknown, IID_IZRNProgress)) << "no status bar, so no progress";

    ComPtr<IZRNMainMenu> menu;
    ASSERT_TRUE(Supports(unknown, menu));
    EXPECT_TRUE(menu->AddItem(QStringLiteral("Сервис"))) << "modules reach the main menu";
}

TEST(TfmAppWindow, FreezeViewCoversTheWindowUntilUnfrozen)
{
    TTestWorkplace wp;
    std::unique_ptr<TfmAppWindow> window(CreateAppWindow<TfmAppWindow>());
    window->show();
    window->FreezeView();
    ASSERT_NE(window->Snapshot(), nullptr);
    // A child's geometry is given in its parent's coordinates, so being equal to rect() means that
    // the snapshot covers the whole client area.
    EXPECT_EQ(window->Snapshot()->geometry(), window->rect());
    EXPECT_EQ(window->Snapshot()->parentWidget(), window.get());
    window->UnfreezeView();
    EXPECT_EQ(window->Snapshot(), nullptr);
}

// A panel of ours without a meta-object of its own, which notes its hiding
// and writes as it goes, as a window's layout save does.
class TEndNotingPanel : public QWidget
{
public:
    // Having no Q_OBJECT, the class reports QWidget's meta-object, so a check of className() alone
    // cannot tell it from a plain Qt widget. The step list is borrowed and must outlive the panel,
    // whose destructor still writes to it.
    TEndNotingPanel(QWidget *parent, QStringList *steps) : QWidget(parent), m_steps(steps) {}
    ~TEndNotingPanel() override { m_steps->append(QStringLiteral("panel saved")); }

protected:
    // Qt sends this event when a visible widget gets hidden. Once destruction has reached ~QWidget
    // the call no longer lands here, so the hiding is noted only if it comes before that.
    void hideEvent(QHideEvent *) override { m_steps->append(QStringLiteral("panel hidden")); }

private:
    QStringList *m_steps;
};

class TEndNotingAppWindow : public TfmAppWindow
{
public:
    // Shared with the panels, which get its address. As a member of the derived class it is gone
    // before QWidget deletes its children, so the noting panels have to be deleted earlier than
    // that.
    QStringList steps;

protected:
    void FormDestroy() override
    {
        // Noted before the base does its work, so this entry marks the start of the end and
        // whatever the base brings about is listed after it.
        steps.append(QStringLiteral("window ended"));
        TfmAppWindow::FormDestroy();
    }
};

// The end of a window in a process that leaves: what its destruction would
// write, in the same order; what would only be freed stays.
TEST(TfmAppWindow, EndWithProcessDeletesOnlyWhatWritesAsItGoes)
{
    TTestWorkplace wp;
    wp.setEnv("ZRN_STATUSBAR", "0");
    std::unique_ptr<TEndNotingAppWindow> window(CreateAppWindow<TEndNotingAppWindow>());
    window->show();
    TTBItem *item = new TTBItem(window.get(), QStringLiteral("Пункт"));
    window->MainMenuRoot()->Add(item);
    // A QPointer turns null when its object is deleted, which is how the checks below tell deleted
    // objects from those left alone.
    QPointer<QLabel> label = new QLabel(window.get());
    QPointer<QLabel> holder = new QLabel(window.get()); // a Qt class holding one of ours
    // Nobody keeps this panel: it goes with its holder. The holder is never shown, so this panel
    // notes its saving but no hiding.
    new TEndNotingPanel(holder, &window->steps);
    QPointer<QWidget> panel = new TEndNotingPanel(window.get(), &window->steps);
    panel->show();
    ComPtr<IZRNWindow> docked = MakeCaptionWindow(QStringLiteral("Список"));
    ASSERT_EQ(window->ShowWindow(docked.get()), S_OK);
    // Taken before the end, so that a deletion during it would show up as null.
    const QPointer<QObject> menuRoot = window->MainMenuRoot(), menuBar = window->MainMenuBar(),
                            toolBar = window->MainToolBar();

    // The window object itself survives this call and is destroyed as usual when the unique_ptr
    // goes, so the destructor has to cope with a window already ended.
    window->EndWithProcess();
    // One hiding against two savings: of the two panels only the one shown directly in the window
    // was visible. The hiding precedes both savings, and the window's own end precedes everything.
    EXPECT_EQ(window->steps, QStringList({QStringLiteral("window ended"), QStringLiteral("panel hidden"),
                                          QStringLiteral("panel saved"), QStringLiteral("panel saved")}));
    EXPECT_EQ(window->CurrentWindow(), nullptr) << "the docked window was closed by the end";
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(panel.isNull());
    // The holder is a plain QLabel and would be left like the label beside it, but it has to go
    // because a panel that writes sits inside it.
    EXPECT_TRUE(holder.isNull());
    EXPECT_FALSE(label.isNull());
    EXPECT_FALSE(menuRoot.isNull());
    EXPECT_FALSE(menuBar.isNull());
    EXPECT_FALSE(toolBar.isNull());
    EXPECT_EQ(window->MainMenuRoot()->Count(), 2) << "the window button and the item stay";
}

// Panels ----------------------------------------------------------------------------------------

TEST(TPanelFactory, BottomPanelStaysInvisibleUntilAWindowIsDocked)
{
    QWidget frame;
    // The frame must be visible, or the dock would read as invisible whatever the factory did.
    frame.show();
    ComPtr<zrn_panels::TPanelFactory> factory = MakeCom<zrn_panels::TPanelFactory>(&frame);
    ComPtr<IStatusPanel> panel;
    ASSERT_EQ(factory->CreatePanel(paBottom, panel.put()), S_OK);
    auto *status = static_cast<zrn_panels::TZRNStatusPanel *>(panel.get());
    TDockPanel *dock = status->Panel();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(dock->height(), 100);

    TCaptionWindow *raw = nullptr;
    ComPtr<IZRNWindow> window = MakeCaptionWindow(QStringLiteral("1"), &raw);
    // The status panel also acts as a window manager; windows are docked through this second
    // interface of the same object.
    ComPtr<IZRNWindowManager> manager = panel.As<IZRNWindowManager>();
    ASSERT_TRUE(manager);
    manager->ShowWindow(window.get());
    EXPECT_TRUE(dock->isVisible());
    // The host is the dock, not the status panel through which the window was shown. The check
    // below makes sure that a window can still reach IStatusPanel from that host.
    EXPECT_EQ(raw->Context(), static_cast<IUnknown *>(static_cast<IZRNWindowManager *>(dock)))
        << "the docked window is told its host";
    ComPtr<IStatusPanel> fromDock;
    EXPECT_TRUE(Supports(static_cast<IZRNWindowManager *>(dock), fromDock));

    EXPECT_EQ(panel->SetPanelHeight(40), S_OK);
    EXPECT_EQ(dock->height(), 40);
    // Clearing takes the dock off the screen again, back to the state before a window was docked.
    EXPECT_EQ(panel->ClearPanel(), S_OK);
    EXPECT_FALSE(dock->isVisible());
}

TEST(TPanelFactory, DestroyingTheStatusPanelHidesItsWindowFirst)
{
    QWidget frame;
    frame.show();
    ComPtr<zrn_panels::TPanelFactory> factory = MakeCom<zrn_panels::TPanelFactory>(&frame);
    ComPtr<IStatusPanel> panel;
    factory->CreatePanel(paBottom, panel.put());
    TCaptionWindow *raw = nullptr;
    ComPtr<IZRNWindow> window = MakeCaptionWindow(QStringLiteral("1"), &raw);
    // The interface from As is a temporary released at the end of the statement, so it does not
    // keep the status panel alive past the reset below.
    panel.As<IZRNWindowManager>()->ShowWindow(window.get());
    QPointer<TDockPanel> dock = static_cast<zrn_panels::TZRNStatusPanel *>(panel.get())->Panel();
    // Checked first, since otherwise the later check for an invisible window would pass without
    // proving anything.
    ASSERT_TRUE(raw->isVisible());
    // Releasing the panel destroys it and its dock. The test's own reference keeps the docked
    // window alive, so raw can still be asked whether it was hidden.
    panel = nullptr;
    EXPECT_FALSE(raw->isVisible());
    EXPECT_TRUE(dock.isNull());
}

// Script status bar ------------------------------------------------------------------------------

class TPyStatusBarTest : public ::testing::Test
{
protected:
    // The Python host has to run before a script status bar is created. A fatal failure here makes
    // googletest skip the test body, so no test goes on without the host.
    void SetUp() override
    {
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        ASSERT_TRUE(StartPythonHost(bin)) << PythonStartError().toStdString();
        m_frame.show();
        m_factory = MakeCom<zrn_panels::TPanelFactory>(&m_frame);
    }
    // Reads an attribute of the script object behind the bar, which shows what really arrived
    // there. It needs a bar created with a script object, since the cast and Script() are not
    // checked.
    QVariant scriptValue(const QString &attribute) const
    {
        return static_cast<TPyStatusBar *>(m_bar.get())->Script().attr(attribute).toVariant();
    }

    // Destroyed in reverse order: the bar is released before the factory, the frame and the
    // workplace it was built on.
    TTestWorkplace m_wp;
    QWidget m_frame;
    ComPtr<zrn_panels::TPanelFactory> m_factory;
    ComPtr<IZRNStatusBar> m_bar;
};

TEST_F(TPyStatusBarTest, ForwardsStatusAndProgressOnlyWhileShown)
{
    // The identity 5 is not zero, so the bar gets a script object; with 0 it would have none, as
    // the last but one test shows.
    ASSERT_EQ(CreateScriptStatusBar(5, m_factory.get(), m_bar.put()), S_OK);
    ComPtr<IZRNProgress> progress = m_bar.As<IZRNProgress>();
    ComPtr<IZRNProgress2> progress2 = m_bar.As<IZRNProgress2>();
    ComPtr<IZRNAppStatus> status = m_bar.As<IZRNAppStatus>();
    ASSERT_TRUE(progress && progress2 && status);

    // The call answers S_OK although the bar is not shown yet, so callers need not know whether it
    // is on screen.
    EXPECT_EQ(progress->InitProgress(QStringLiteral("до"), 3), S_OK);
    EXPECT_FALSE(scriptValue(QStringLiteral("progress")).isValid())
        << "nothing reaches the script before Show";

    m_bar->Show();
    EXPECT_TRUE(scriptValue(QStringLiteral("shown")).toBool());
    status->SetStatusText(QStringLiteral("Готово"));
    EXPECT_EQ(scriptValue(QStringLiteral("status")).toString(), QStringLiteral("Готово"));
    progress->InitProgress(QStringLiteral("Расчёт"), 4);
    progress->StepProgress();
    progress2->InitProgress(QStringLiteral("Второй"), 2);
    // The script holds caption, total and steps done: "Расчёт", 4 and, after one step, 1. Starting
    // the second indicator must leave this list alone.
    EXPECT_EQ(scriptValue(QStringLiteral("progress")).toList(),
              (QVariantList{QStringLiteral("Расчёт"), 4, 1}));
    EXPECT_EQ(scriptValue(QStringLiteral("progress_2")).toList().value(0).toString(),
              QStringLiteral("Второй"));
    status->SetStatusCode(12);
    EXPECT_EQ(status->GetStatusCode(), 12);

    m_bar->Close();
    EXPECT_FALSE(scriptValue(QStringLiteral("shown")).toBool());
    progress->DeinitProgress();
    EXPECT_TRUE(scriptValue(QStringLiteral("progress")).isValid())
        << "nothing reaches the script after Close";
}

// Regression: the default script drew nothing, so the window had no status bar.
TEST_F(TPyStatusBarTest, DefaultScriptDrawsTheStatusAndProgressInTheBottomPanel)
{
    ASSERT_EQ(CreateScriptStatusBar(5, m_factory.get(), m_bar.put()), S_OK);
    m_bar->Show();
    QLabel *line = m_frame.findChild<QLabel *>(QStringLiteral("StatusLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    // The text ends up in a rich-text label, so the leading spaces are trimmed and the angle
    // brackets escaped; unescaped, <ДТ> would be taken for a tag and vanish.
    m_bar.As<IZRNAppStatus>()->SetStatusText(QStringLiteral("   В списке 3 декларации <ДТ>"));
    EXPECT_EQ(line->text(), QStringLiteral("В списке 3 декларации &lt;ДТ&gt;"));
    ComPtr<IZRNProgress> progress = m_bar.As<IZRNProgress>();
    progress->InitProgress(QStringLiteral("Расчёт"), 4);
    progress->StepProgress();
    // Only the end is compared, because the status text set above stands in front of the progress
    // on the same line.
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("Расчёт: 1 из 4"))) << line->text().toStdString();
    m_bar->Close();
    EXPECT_FALSE(line->isVisible());
}

// A step per table of a new workplace drew the line and painted the window
// each time: every step reaches the script, the line follows by time.
TEST_F(TPyStatusBarTest, ProgressStepsReachTheScriptEachAndAreDrawnByTime)
{
    ASSERT_EQ(CreateScriptStatusBar(5, m_factory.get(), m_bar.put()), S_OK);
    m_bar->Show();
    QLabel *line = m_frame.findChild<QLabel *>(QStringLiteral("StatusLine"));
    ASSERT_NE(line, nullptr);
    ComPtr<IZRNProgress> progress = m_bar.As<IZRNProgress>();
    progress->InitProgress(QStringLiteral("Таблицы"), 300);
    QElapsedTimer sinceDrawn;
    // Started before the first step is drawn, so the elapsed time is never less than the time
    // since that drawing and the check below errs on the careful side.
    sinceDrawn.start();
    progress->StepProgress();
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("Таблицы: 1 из 300"))) << "the first step is drawn";
    for (int i = 0; i < 199; ++i)
        progress->StepProgress();
    // One step plus 199 makes 200: the script counts every step even while the line still shows
    // the first.
    EXPECT_EQ(scriptValue(QStringLiteral("progress")).toList().value(2).toInt(), 200);
    // On a slow machine the steps may outlast the interval and the line is then rightly redrawn,
    // so the old text is expected only within it.
    if (sinceDrawn.elapsed() < PyStatusBarStepPaintIntervalMs) {
        EXPECT_TRUE(line->text().endsWith(QStringLiteral("Таблицы: 1 из 300"))) << line->text().toStdString();
    }

    // Sleeps without running the event loop, so the redraw that follows is caused by the next step
    // and not by a timer.
    QThread::msleep(PyStatusBarStepPaintIntervalMs + 5);
    progress->StepProgress();
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("Таблицы: 201 из 300"))) << line->text().toStdString();

    // a new progress right after is drawn at its first step, and the second indicator alike
    progress->DeinitProgress();
    EXPECT_FALSE(line->text().contains(QStringLiteral("Таблицы"))) << "the end is drawn";
    // No pause before this step: a new progress must not wait out the interval left over from the
    // one before.
    progress->InitProgress(QStringLiteral("Снова"), 2);
    progress->StepProgress();
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("Снова: 1 из 2"))) << line->text().toStdString();
    ComPtr<IZRNProgress2> progress2 = m_bar.As<IZRNProgress2>();
    progress2->InitProgress(QStringLiteral("Второй"), 3);
    progress2->StepProgress();
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("Второй: 1 из 3"))) << line->text().toStdString();
}

// Before the scripts start the line shows the status text as plain text (a
// rich-text label makes a text document): it must look as the same words as
// rich text did, pixel for pixel, and take the script's html() once bound.
TEST_F(TPyStatusBarTest, TheLineBeforeTheScriptsLooksAsTheRichLineOfItsWords)
{
    ComPtr<IStatusPanel> panel;
    ASSERT_EQ(m_factory->CreatePanel(paBottom, panel.put()), S_OK);
    // Built with an empty script object, which puts the bar in its state before the scripts start;
    // BindScript below supplies the real one.
    const ComPtr<TPyStatusBar> bar = MakeCom<TPyStatusBar>(TPyObject(), panel.get());
    bar->WaitForScript(5);
    bar->Show();
    QLabel *line = m_frame.findChild<QLabel *>(QStringLiteral("StatusLine"));
    ASSERT_NE(line, nullptr);
    // Each pair is the text given and the text shown: outer spaces are trimmed, a run of inner
    // ones becomes a single space as HTML would draw it, and an empty text becomes one no-break
    // space, the counterpart of &nbsp; in the rich label.
    for (const auto &[text, shown] : std::initializer_list<std::pair<QString, QString>>{
             {QStringLiteral("  В списке 3 декларации <ДТ> & \"x\"  "),
              QStringLiteral("В списке 3 декларации <ДТ> & \"x\"")},
             {QStringLiteral("два   пробела"), QStringLiteral("два пробела")},
             {QString(), QString(QChar(0x00A0))}}) {
        bar->SetStatusText(text);
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        EXPECT_EQ(line->text(), shown);
        // Odd and even heights leave different spare space around the text, where centring could
        // round differently by a pixel; the last pair adds a margin.
        for (const auto &[height, margin] :
             std::initializer_list<std::pair<int, int>>{{18, 0}, {21, 0}, {24, 0}, {31, 0}, {24, 2}}) {
            line->resize(320, height);
            line->setMargin(margin);
            QLabel rich;
            rich.setMargin(margin);
            rich.setFont(line->font());
            rich.setFrameShape(line->frameShape());
            rich.setFrameShadow(line->frameShadow());
            // Set explicitly, because the automatic format would take words without tags as plain
            // text and the test would compare plain with plain.
            rich.setTextFormat(Qt::RichText);
            const QString html = text.trimmed().toHtmlEscaped();
            rich.setText(html.isEmpty() ? QStringLiteral("&nbsp;") : html);
            rich.resize(line->size());
            QImage plainImage(line->size(), QImage::Format_RGB32);
            QImage richImage(line->size(), QImage::Format_RGB32);
            // A new QImage holds uninitialised memory, so both are filled alike before drawing;
            // otherwise pixels left unpainted could differ by chance.
            plainImage.fill(Qt::white);
            richImage.fill(Qt::white);
            line->render(&plainImage);
            rich.render(&richImage);
            EXPECT_TRUE(plainImage == richImage)
                << text.toStdString() << " at height " << height << ", margin " << margin;
        }
    }
    line->setMargin(0);

    // Binding turns the same label to rich text and hands its contents over to the script's
    // html().
    bar->BindScript();
    EXPECT_EQ(line->textFormat(), Qt::RichText);
    EXPECT_EQ(line->text(), bar->Script().callMethod(QStringLiteral("html")).toVariant().toString());
}

TEST_F(TPyStatusBarTest, ProgressErrorsAreAnsweredAndStatusErrorsRaised)
{
    ASSERT_EQ(CreateScriptStatusBar(5, m_factory.get(), m_bar.put()), S_OK);
    m_bar->Show();
    // The methods are replaced on the class, and Python looks methods up there, so the script
    // object that already exists fails too.
    RunScriptTextOrThrow(
        QStringLiteral("import gtd.html.statusbar as sb\n"
                       "def _boom(self, *a):\n    raise ValueError('x')\n"
                       "sb.StatusBar.step_progress = _boom\nsb.StatusBar.set_status = _boom\n"));
    // The interpreter is shared by the tests of the process, so the module is reloaded on every
    // way out, a failed check or an exception included, to give later bars an unbroken class.
    const auto restore = qScopeGuard([] {
        RunScriptTextOrThrow(
            QStringLiteral("import importlib, gtd.html.statusbar as sb\nimportlib.reload(sb)"));
    });
    // A failed step comes back as a result code, so a long calculation is not broken off by its
    // indicator, while a failed status text is thrown to the caller.
    EXPECT_EQ(m_bar.As<IZRNProgress>()->StepProgress(), E_FAIL);
    EXPECT_THROW(m_bar.As<IZRNAppStatus>()->SetStatusText(QStringLiteral("x")), EPythonError);
}

TEST_F(TPyStatusBarTest, NoStatusBarWhenSwitchedOffAndNoScriptObjectWithoutIdentity)
{
    m_wp.setEnv("ZRN_STATUSBAR", "0");
    EXPECT_EQ(CreateScriptStatusBar(5, m_factory.get(), m_bar.put()), E_FAIL);
    EXPECT_EQ(m_bar, nullptr);

    // The switch is read at each creation, so it can be changed between two calls within one test.
    m_wp.setEnv("ZRN_STATUSBAR", "1");
    ASSERT_EQ(CreateScriptStatusBar(0, m_factory.get(), m_bar.put()), S_OK);
    // Identity 0 still gives a bar, only with None for a script; showing it and starting a
    // progress must succeed without anything to forward to.
    EXPECT_TRUE(static_cast<TPyStatusBar *>(m_bar.get())->Script().isNone());
    EXPECT_EQ(m_bar->Show(), S_OK);
    EXPECT_EQ(m_bar.As<IZRNProgress>()->InitProgress(QStringLiteral("x"), 1), S_OK);
}

TEST_F(TPyStatusBarTest, ApplicationWindowOffersTheBarsProgressAfterFirstActivation)
{
    std::unique_ptr<TfmAppWindow> window(CreateAppWindow<TfmAppWindow>());
    window->show();
    // The status bar comes with the first activation, which needs the event loop to run;
    // ActivationDone() is then asserted before the bar is touched.
    QTest::qWait(50);
    ASSERT_TRUE(window->ActivationDone());
    ASSERT_NE(window->StatusBar(), nullptr);
    IUnknown *unknown = static_cast<IZRNWindowManager *>(window.get());
    // The frame passes on the progress interfaces of its bar, so they are found here, while a
    // frame without a status bar refuses the same query.
    EXPECT_TRUE(Supports(unknown, IID_IZRNProgress));
    EXPECT_TRUE(Supports(unknown, IID_IZRNProgress2));
    EXPECT_TRUE(static_cast<TPyStatusBar *>(window->StatusBar())->Shown());
}

} // namespace
