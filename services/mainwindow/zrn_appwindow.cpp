// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/zrn_appwindow.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "framework/core/imagelist.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/tbview.h"
#include "framework/menus/zrn_menus.h"
#include "framework/windows/dockpanel.h"
#include "framework/core/windowhandles.h"
#include "framework/windows/windowhistory.h"
#include "framework/core/windowkind.h"
#include "services/mainwindow/pystatusbar.h"
#include "services/mainwindow/zrn_panels.h"
#include "services/mainwindow/zrn_topcontrol.h"
#include "services/modules/programfolder.h"
#include "services/startup/startup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <typeinfo>

// TZRNImageList ---------------------------------------------------------------------------------

TZRNImageList::TZRNImageList(int width, int height, QObject *owner) : TImageList(width, height, owner) {}

TZRNImageList::~TZRNImageList() = default;

// With a drawer set, the list's own pictures are not used: the drawer gets the index and the
// painter's address as an integer handle. Without one the base class draws.
void TZRNImageList::Draw(QPainter &painter, int x, int y, int index, bool enabled) const
{
    if (m_drawer)
        m_drawer->Draw(index, reinterpret_cast<quintptr>(&painter), x, y, enabled);
    else
        TImageList::Draw(painter, x, y, index, enabled);
}

// TfmAppWindow ----------------------------------------------------------------------------------

namespace {

// The least size a stored placement gives the window: its menus, tool bar
// and a part of the window below stay usable.
constexpr int MinimumAppWindowWidth = 320;
constexpr int MinimumAppWindowHeight = 200;

} // namespace

// Builds only the fixed frame: menu bar at index 0 and tool bar at index 1 of the top layout, then
// the stretching middle row with the dock. placePanel relies on these positions. The menu items,
// history and panel factory come later, in Create.
TfmAppWindow::TfmAppWindow(QWidget *owner) : TZRNThemeForm(owner)
{
    // the form resource
    setObjectName(QStringLiteral("fmAppWindow"));
    setWindowTitle(QStringLiteral("fmAppWindow"));
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(784, 450);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    SetKeyPreview(true);

    m_topLayout = new QVBoxLayout(this);
    m_topLayout->setContentsMargins(0, 0, 0, 0);
    m_topLayout->setSpacing(0);
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("MainMenu"));
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("Toolbar"));
    m_toolBar->setFloatable(false);
    m_toolBar->setMovable(false);
    m_topLayout->addWidget(m_menuBar);
    m_topLayout->addWidget(m_toolBar);
    m_middleLayout = new QHBoxLayout();
    m_middleLayout->setSpacing(0);
    m_topLayout->addLayout(m_middleLayout, 1);
    m_windowDock = new TDockPanel(this);
    m_windowDock->setObjectName(QStringLiteral("WindowDock"));
    m_middleLayout->addWidget(m_windowDock, 1);
    m_windowDock->OnWindowClose = [this](TDockPanel *) {
        // avoid: at the end the bars go with the window (or stay to the
        // process's end); hiding the button laid the menu bar out again
        if (m_windowButton && !m_destroyed)
            m_windowButton->SetVisible(false);
    };
    m_timer.setObjectName(QStringLiteral("Timer1"));
    // One shot, 200 ms after PostDeferredAction starts it, so the action runs from the event loop
    // and not inside the caller.
    m_timer.setInterval(200);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { timerFired(); });
}

// Does the teardown while the members and child widgets still exist; after EndWithProcess the
// m_destroyed flag makes it do nothing.
TfmAppWindow::~TfmAppWindow()
{
    FormDestroy();
}

// Second stage of construction, run once. The flag is set before the work, so a call made from one
// of the steps returns at once. The stored placement is loaded last, when the window has its
// contents and its section name can be asked for.
void TfmAppWindow::Create()
{
    if (m_created)
        return;
    m_created = true;
    BeforeCreate();
    FormCreate();
    AfterCreate();
    QString section;
    GetStateSection(&section);
    LoadWindowState(section);
    m_busyCount = 0;
    m_disabledWindows.clear();
}

// Whether the object is of one of Qt's own classes. Asked of its dynamic
// type: a class of ours without a meta-object of its own answers its Qt
// base's name there.
static bool AppWindowQtOwnClass(const QObject *object)
{
    const char *name = typeid(*object).name(); // "7QAction"; a namespace's "N..."
    while (*name >= '0' && *name <= '9')
        ++name;
    // "7QAction" leaves "QAction" and answers true; "12TfmAppWindow" leaves a T and a nested name
    // starts with N, so both answer false.
    return *name == 'Q';
}

// Whether deleting the object and its children would only free memory: Qt's
// own classes, the menus' items and views and the image lists, all the way
// down. Anything else (a window, a panel, a module's control) may write its
// state as it goes.
static bool AppWindowDeleteOnlyFrees(const QObject *object)
{
    if (!AppWindowQtOwnClass(object) && !qobject_cast<const TTBCustomItem *>(object) &&
        !qobject_cast<const TTBItemView *>(object) && !qobject_cast<const TImageList *>(object))
        return false;
    // One object of another kind, however deep, makes the answer false for the whole branch, so
    // its top is then deleted properly.
    for (const QObject *child : object->children())
        if (!AppWindowDeleteOnlyFrees(child))
            return false;
    return true;
}

// Ends the window when the process is about to end: interfaces are released, the window is hidden,
// and only children whose destructors may do more than free memory are deleted. The others are
// left as they are.
void TfmAppWindow::EndWithProcess()
{
    FormDestroy();
    hide(); // as QDialog's destructor does, before the children go
    // Collected first, because deleting a child changes the list children() returns while it would
    // be walked.
    QList<QPointer<QObject>> held;
    for (QObject *child : children())
        if (!AppWindowDeleteOnlyFrees(child))
            held.append(child);
    for (const QPointer<QObject> &child : std::as_const(held))
        delete child.data(); // one may have taken another with it
}

// Sets the state and makes the parts that live from Create to FormDestroy. The order matters: both
// item roots must exist before the views and the menu and tool bar interfaces that are built over
// them.
void TfmAppWindow::FormCreate()
{
    m_activated = m_activationDone = m_closing = m_suppressButton = m_keep = m_modal = false;
    // The answer of a modal run that ends without a result of its own, in ShowWindow or
    // closeEvent.
    m_closeModalResult = 10000;
    m_imageLists.clear();
    m_imageListKeys.clear();

    m_menuRoot = new TTBCustomItem(this);
    m_menuRoot->setObjectName(QStringLiteral("MainMenuRoot"));
    m_toolbarRoot = new TTBCustomItem(this);
    m_toolbarRoot->setObjectName(QStringLiteral("ToolbarRoot"));
    m_menuView = new TTBItemView(m_menuRoot, m_menuBar);
    m_toolbarView = new TTBItemView(m_toolbarRoot, m_toolBar);
    if (StartWaitsForIdle()) {
        // What the menus and the tool bar's drop-down buttons hold is not seen
        // before the first window stands: their actions (some two hundred, each
        // put into its menu) are made then, or at the first key or click.
        m_menuView->HoldSubmenus();
        m_toolbarView->HoldSubmenus();
        // The views are held by guarded pointers, since the window may be gone by the time the
        // start is idle.
        RunWhenStartIsIdle(
            [menu = QPointer<TTBItemView>(m_menuView), toolbar = QPointer<TTBItemView>(m_toolbarView)] {
                if (menu)
                    menu->BuildSubmenus();
                if (toolbar)
                    toolbar->BuildSubmenus();
            });
    }
    m_mainMenu = MakeCom<TZRNMainMenu>(m_menuRoot, static_cast<IZRNWindowManager *>(this)).As<IZRNMainMenu>();
    m_toolbar =
        MakeCom<TZRNMainToolbar>(m_toolbarRoot, static_cast<IZRNWindowManager *>(this)).As<IZRNToolbar>();
    // -1 means that no deferred action waits.
    m_deferredCode = -1;

    m_windowButton = new TTBItem(this, QStringLiteral("×"));
    m_windowButton->setObjectName(QStringLiteral("WindowButton"));
    m_windowButton->SetHint(QStringLiteral("Закрыть окно"));
    m_windowButton->SetGroupIndex(WindowButtonGroup);
    m_windowButton->SetOptions(m_windowButton->Options() | tboRightCorner); // the bar's right corner
    m_windowButton->SetVisible(false);
    m_windowButton->OnClick = [this](QObject *) { CloseCurrentWindow(); };
    m_menuRoot->Add(m_windowButton);

    m_panelFactory = MakeCom<zrn_panels::TPanelFactory>(this);
    m_panelFactory->OnPanelCreated = [this](TDockPanel *panel, int alignment) {
        placePanel(panel, alignment);
    };
    m_history = MakeCom<TZRNHistoryManager>();
    m_statusBarEnabled = true;
    m_toolbarEnabled = true;
    // The tool bar is shown only when its root has items, so items added later need this call
    // again; ShowWindow makes it at each change of window.
    updateToolbarVisibility();
}

// Releases what FormCreate made. Both EndWithProcess and the destructor come here, and only the
// first call works.
void TfmAppWindow::FormDestroy()
{
    if (m_destroyed)
        return;
    // Set before the dock is emptied, so that its OnWindowClose handler leaves the window button
    // alone.
    m_destroyed = true;
    m_timer.stop();
    m_busyWindow = nullptr;
    m_window = nullptr;
    if (m_windowDock)
        m_windowDock->ShowWindow(nullptr);
    // The lists and their keys are matched by index, so both are emptied together.
    qDeleteAll(m_imageLists);
    m_imageLists.clear();
    m_imageListKeys.clear();
    m_mainMenu = nullptr;
    m_toolbar = nullptr;
    m_appStatus = nullptr;
    m_statusBar = nullptr;
    m_panelFactory = nullptr;
    m_history = nullptr;
    delete m_snapshot.data();
}

// Answers in a fixed order: the base form, the interfaces this class implements, those of its
// helper objects, and last the status bar. An earlier answer hides a later one for the same
// interface.
HRESULT TfmAppWindow::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (TZRNThemeForm::QueryInterface(iid, object) == S_OK)
        return S_OK;
    // Each interface needs its own cast below: with multiple inheritance the bases lie at
    // different addresses, and the caller uses the untyped pointer as it is.
    const auto give = [&](auto *p) {
        *object = p;
        return S_OK;
    };
    if (iid == IID_IUnknown || iid == IID_IZRNWindowManager)
        return give(static_cast<IZRNWindowManager *>(this));
    if (iid == IID_IZRNBusy)
        return give(static_cast<IZRNBusy *>(this));
    if (iid == IID_IZRNScreenFreeze)
        return give(static_cast<IZRNScreenFreeze *>(this));
    if (iid == IID_IZRNBarsVisibility)
        return give(static_cast<IZRNBarsVisibility *>(this));
    if (iid == IID_IZRNImageListRegistry)
        return give(static_cast<IZRNImageListRegistry *>(this));
    if (iid == IID_IWindowCaption)
        return give(static_cast<IWindowCaption *>(this));
    if (iid == IID_IZRNIdentity)
        return give(static_cast<IZRNIdentity *>(this));
    if (iid == IID_IWindowChain)
        return give(static_cast<IWindowChain *>(this));
    if (iid == IID_IZRNWindowHandle)
        return give(static_cast<IZRNWindowHandle *>(this));
    if (iid == IID_IZRNNoCloseButton)
        return give(static_cast<IZRNNoCloseButton *>(this));
    if (iid == IID_IHostKeyHandler)
        return give(static_cast<IHostKeyHandler *>(this));
    if (iid == IID_IZRNModalResult)
        return give(static_cast<IZRNModalResult *>(this));
    if (iid == IID_IZRNUpdatable)
        return give(static_cast<IZRNUpdatable *>(this));
    if (iid == IID_IZRNShowAppWindow)
        return give(static_cast<IZRNShowAppWindow *>(this));
    if (iid == IID_IZRNWindowService)
        return give(static_cast<IZRNWindowService *>(this));
    if (iid == IID_IWindowNotify)
        return give(static_cast<IWindowNotify *>(this));
    // The helper objects exist only between FormCreate and FormDestroy; outside that time the
    // request goes on to the next tests.
    if (iid == IID_IZRNMainMenu && m_mainMenu)
        return m_mainMenu->QueryInterface(iid, object);
    if (iid == IID_IZRNToolbar && m_toolbar)
        return m_toolbar->QueryInterface(iid, object);
    if ((iid == IID_IZRNHistoryManager || iid == IID_IZRNHistoryEnum || iid == IID_IZRNModified) && m_history)
        return m_history->QueryInterface(iid, object);
    if (iid == IID_IPanelFactory && m_panelFactory)
        return m_panelFactory->QueryInterface(iid, object);
    // Whatever the frame does not know is asked of the status bar, which is how callers holding
    // only the window reach the progress and status text interfaces.
    if (m_statusBar)
        return m_statusBar->QueryInterface(iid, object);
    return E_NOINTERFACE;
}

IZRNHistoryManager *TfmAppWindow::History() const
{
    return m_history.get();
}

// Virtual operations -----------------------------------------------------------------------------

bool TfmAppWindow::PrepareStatusBar()
{
    // Having nothing to do counts as success: FormActivate goes on to the first window only on
    // true.
    if (!m_statusBarEnabled || m_closing || m_statusBar)
        return true;
    m_identity = GetIdentity();
    ComPtr<IZRNStatusBar> bar;
    // A missing bar is no error: m_statusBar and m_appStatus stay null and the window runs without
    // one. Script errors pass through to FormActivate, which shows them.
    if (CreateScriptStatusBar(m_identity, m_panelFactory.get(), bar.put()) == S_OK && bar) {
        m_statusBar = bar;
        m_appStatus = bar.As<IZRNAppStatus>();
        m_statusBar->Show();
    }
    return true;
}

bool TfmAppWindow::HasWindow()
{
    return m_window != nullptr;
}

void TfmAppWindow::GetStateSection(QString *section)
{
    *section = objectName();
}

int TfmAppWindow::GetDefaultWidth()
{
    return width();
}

int TfmAppWindow::GetDefaultHeight()
{
    return height();
}

// Makes no busy window here, so BeginBusyWindow then gives null and E_FAIL.
ComPtr<IZRNBusyWindow> TfmAppWindow::CreateBusyWindow(quintptr)
{
    return nullptr;
}

bool TfmAppWindow::NeedsCloseQuestion()
{
    // A result other than 0, set through SetModalResult, means the closing was already decided,
    // and the user is not asked again.
    return result() == 0;
}

bool TfmAppWindow::CanCloseWindow()
{
    if (!m_window)
        return true;
    const ComPtr<IZRNCloseQuery> query = m_window.As<IZRNCloseQuery>();
    // A window without IZRNCloseQuery has no objection to closing.
    return !query || query->CanClose();
}

// Stores the placement under the section. A maximized window writes its state but no rectangle,
// and a minimized or full-screen one writes neither, so the last normal placement stays in the
// file.
void TfmAppWindow::SaveWindowState(const QString &section)
{
    if (section.isEmpty())
        return;
    TData3Ini ini;
    TIniBatch batch(ini);
    const bool maximized = isMaximized();
    const bool normal = !maximized && !isMinimized() && !isFullScreen();
    if (normal || maximized)
        ini.WriteInt(section, QStringLiteral("Form_State"), maximized ? 2 : 0);
    if (normal) {
        ini.WriteInt(section, QStringLiteral("Form_Left"), x());
        ini.WriteInt(section, QStringLiteral("Form_Top"), y());
        ini.WriteInt(section, QStringLiteral("Form_Width"), width());
        ini.WriteInt(section, QStringLiteral("Form_Height"), height());
    }
    // the system's colour value: blue, green, red from the high byte down
    const QColor color = palette().color(QPalette::Window);
    // Red 255, green 128, blue 0 gives 0 + 32768 + 255 = 33023.
    ini.WriteInt(section, QStringLiteral("Form_Color"),
                 color.blue() << 16 | color.green() << 8 | color.red());
    batch.Commit();
}

// Applies what SaveWindowState stored, with the window's present values as defaults. The result is
// kept within the screen, which may have become smaller since the placement was saved.
void TfmAppWindow::LoadWindowState(const QString &section)
{
    if (section.isEmpty())
        return;
    TData3Ini ini;
    const int state = ini.ReadInt(section, QStringLiteral("Form_State"), isMaximized() ? 2 : 0);
    // The stored rectangle is not applied to a maximized window; its normal size stays the one it
    // had before.
    if (state == 2) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    const int left = std::max(0, ini.ReadInt(section, QStringLiteral("Form_Left"), x()));
    const int top = std::max(0, ini.ReadInt(section, QStringLiteral("Form_Top"), y()));
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const QSize size =
        BoundFormSize(QSize(ini.ReadInt(section, QStringLiteral("Form_Width"), GetDefaultWidth()),
                            ini.ReadInt(section, QStringLiteral("Form_Height"), GetDefaultHeight())),
                      this, QSize(MinimumAppWindowWidth, MinimumAppWindowHeight), desk.size());
    const int w = size.width();
    const int h = size.height();
    resize(w, h);
    int l = left, t = top;
    // QRect::right() is the last pixel inside, hence the + 1. On a desk 1920 wide at 0, left 1500
    // with width 784 would end at 2284, so left becomes 1136. The lower limit 0 keeps the left
    // edge reachable.
    if (l + w > desk.right() + 1)
        l = std::max(0, desk.right() + 1 - w);
    if (t + h > desk.bottom() + 1)
        t = std::max(0, desk.bottom() + 1 - h);
    move(l, t);
}

void TfmAppWindow::DeferredAction(int code)
{
    // Other codes, -1 among them, do nothing here.
    if (code == CloseWindowAction)
        CloseCurrentWindow();
}

// Mode 1 runs the window modally and returns the code given to done(); any other mode shows it and
// returns 0 at once. A parameter that can show a window is asked to do so before the frame itself
// appears.
int TfmAppWindow::ShowAppWindow(int mode, IUnknown *parameter)
{
    if (parameter) {
        ComPtr<IZRNShowWindow> show;
        if (Supports(parameter, show)) {
            ComPtr<IUnknown> ignored;
            show->ShowWindow(wkDefault, ignored.put());
        }
    }
    if (mode == 1) {
        // While this is set, SetModalResult, ShowWindow and closeEvent may end the exec() loop
        // through done().
        m_modal = true;
        // Clears an earlier answer, which NeedsCloseQuestion and closeEvent would otherwise take
        // for a new one.
        setResult(0);
        const int answer = exec();
        m_modal = false;
        return answer;
    }
    show();
    return 0;
}

// Goes back in the history after the current window has gone. Success is judged by m_window, not
// by what Pop returns; if it is still null, NoWindow() takes over. During closing nothing is
// brought back.
void TfmAppWindow::ShowPreviousWindow()
{
    if (m_closing)
        return;
    if (m_history) {
        ComPtr<IUnknown> shown;
        m_history->Pop(shown.put());
    }
    if (!m_window)
        NoWindow();
}

// Asks the current window whether it lets go. With no window, or one without IWindowChain, the
// answer is S_OK; any other code makes CloseCurrentWindow leave the window open.
HRESULT TfmAppWindow::PassHistoryLink(IUnknown *, IZRNWindow *window)
{
    ComPtr<IWindowChain> chain = m_window.As<IWindowChain>();
    if (!chain)
        return S_OK;
    return chain->PassHistoryLink(static_cast<IZRNWindowManager *>(this), window);
}

HRESULT TfmAppWindow::BeginBusyWindow(IZRNBusyWindow **window)
{
    if (!window)
        return E_POINTER;
    // The member keeps one reference and the caller gets another, detached from a copy.
    // EndBusyWindow drops only the member's, so a caller that still holds its own keeps the object
    // alive.
    m_busyWindow = CreateBusyWindow(HandleOf(this));
    if (m_busyWindow)
        m_busyWindow->Show();
    *window = ComPtr<IZRNBusyWindow>(m_busyWindow).Detach();
    return m_busyWindow ? S_OK : E_FAIL;
}

// Interfaces ------------------------------------------------------------------------------------

HRESULT TfmAppWindow::EndBusyWindow()
{
    if (!m_busyWindow)
        return E_FAIL;
    m_busyWindow = nullptr;
    return S_OK;
}

// Gives S_OK even when there is no busy window, so the caller must test the pointer. A pointer
// given carries a reference the caller has to release.
HRESULT TfmAppWindow::GetBusyWindow(IZRNBusyWindow **window)
{
    if (!window)
        return E_POINTER;
    *window = ComPtr<IZRNBusyWindow>(m_busyWindow).Detach();
    return S_OK;
}

HRESULT TfmAppWindow::FreezeView()
{
    m_snapshot = FreezeWindow(this, m_snapshot.data());
    return S_OK;
}

// May be called with no snapshot, since deleting null does nothing. ShowWindow relies on that when
// it calls this twice.
HRESULT TfmAppWindow::UnfreezeView()
{
    delete m_snapshot.data();
    m_snapshot.clear();
    return S_OK;
}

// The bars are bits: 1 is the menu bar, 2 the tool bar, 3 both. Mode 0 shows, 1 hides, 2 shows
// only a bar with items, and other modes change nothing. For the tool bar this lasts until
// updateToolbarVisibility runs again, as at the end of ShowWindow.
HRESULT TfmAppWindow::SetBarsVisibility(int bars, int mode)
{
    const auto apply = [mode](QWidget *bar, bool hasItems) {
        if (mode == 0)
            bar->setVisible(true);
        else if (mode == 1)
            bar->setVisible(false);
        else if (mode == 2)
            bar->setVisible(hasItems);
    };
    if (bars & 1)
        apply(m_menuBar, m_menuRoot && m_menuRoot->Count() > 0);
    if (bars & 2)
        apply(m_toolBar, m_toolbarRoot && m_toolbarRoot->Count() > 0);
    return S_OK;
}

TZRNImageList *TfmAppWindow::findImageList(quintptr handle) const
{
    // The key's position is also the list's position in m_imageLists; each change must be made to
    // both.
    const qsizetype i = m_imageListKeys.indexOf(handle);
    return i < 0 ? nullptr : m_imageLists.at(i);
}

TZRNImageList *TfmAppWindow::addImageList(quintptr handle, int height, int width)
{
    // The height comes first in the parameters here, but TZRNImageList takes the width first.
    auto *list = new TZRNImageList(width, height, this);
    m_imageLists.append(list);
    m_imageListKeys.append(handle);
    return list;
}

// Copies the pictures behind the handle into a list of the window's own, so later changes to the
// source are not seen. A handle already registered keeps its first list, and one that is no
// TImageList gets an empty list, with S_OK in both cases.
HRESULT TfmAppWindow::RegisterImageList(quintptr imageList, int height, int width)
{
    if (findImageList(imageList))
        return S_OK;
    TZRNImageList *list = addImageList(imageList, height, width);
    if (const auto *foreign = qobject_cast<TImageList *>(ObjectFromHandle(imageList)))
        for (int i = 0; i < foreign->Count(); ++i)
            list->Add(foreign->Image(i));
    return S_OK;
}

HRESULT TfmAppWindow::RegisterDrawnImageList(quintptr imageList, int height, int width,
                                             IModuleImageDraw *drawer)
{
    if (findImageList(imageList))
        return S_OK;
    TZRNImageList *list = addImageList(imageList, height, width);
    if (const auto *foreign = qobject_cast<TImageList *>(ObjectFromHandle(imageList)))
        for (int i = 0; i < foreign->Count(); ++i)
            list->Add(QPixmap(width, height)); // placeholders: the drawer paints them
    list->SetDrawer(drawer);
    return S_OK;
}

HRESULT TfmAppWindow::UnregisterImageList(quintptr imageList)
{
    const qsizetype i = m_imageListKeys.indexOf(imageList);
    if (i < 0)
        return S_FALSE;
    delete m_imageLists.takeAt(i);
    m_imageListKeys.removeAt(i);
    return S_OK;
}

// The object is lent: it is valid until UnregisterImageList for this handle or FormDestroy deletes
// it.
HRESULT TfmAppWindow::GetImageList(quintptr imageList, QObject **object)
{
    if (!object)
        return E_POINTER;
    *object = findImageList(imageList);
    return *object ? S_OK : E_FAIL;
}

HRESULT TfmAppWindow::GetCaption(QString *caption)
{
    if (!caption)
        return E_POINTER;
    *caption = m_baseCaption;
    return S_OK;
}

HRESULT TfmAppWindow::SetCaption(const QString &caption)
{
    m_baseCaption = caption;
    UpdateCaption(m_window.get());
    return S_OK;
}

qint64 TfmAppWindow::GetIdentity()
{
    return static_cast<qint64>(HandleOf(this));
}

quintptr TfmAppWindow::GetWindowHandle()
{
    return HandleOf(this);
}

HRESULT TfmAppWindow::SuppressCloseButton()
{
    // Holds for one ShowWindow only, which clears the flag at its end, so it must be set again
    // before each window that wants no button.
    m_suppressButton = true;
    return S_OK;
}

HRESULT TfmAppWindow::ProcessKey(IUnknown *, int *key)
{
    if (!key)
        return E_POINTER;
    // Escape may arrive as the character code 27 or as Qt's key code. It is consumed by setting
    // the key to 0, and the window is closed later by the timer, not while its own key handling is
    // still running. Without a current window the key is left alone and the answer is E_FAIL.
    if ((*key == 27 || *key == Qt::Key_Escape) && m_window) {
        *key = 0;
        PostDeferredAction(CloseWindowAction);
        return S_OK;
    }
    return E_FAIL;
}

// The value is stored even outside a modal run, where it still spares the closing question. Only a
// value other than 0 ends a visible modal window.
HRESULT TfmAppWindow::SetModalResult(int value)
{
    setResult(value);
    if (value != 0 && m_modal && isVisible())
        done(value);
    return S_OK;
}

HRESULT TfmAppWindow::BeginUpdate()
{
    BeginBusy();
    return S_OK;
}

HRESULT TfmAppWindow::EndUpdate()
{
    EndBusy();
    return S_OK;
}

// A window given carries a reference the caller must release; with none the pointer is null and
// the answer S_FALSE.
HRESULT TfmAppWindow::GetCurrentWindow(IUnknown **window)
{
    if (!window)
        return E_POINTER;
    *window = m_window ? ComPtr<IUnknown>(m_window.get()).Detach() : nullptr;
    return *window ? S_OK : S_FALSE;
}

HRESULT TfmAppWindow::Notify(IUnknown *parameter)
{
    const ComPtr<IWindowNotify> notify = m_window.As<IWindowNotify>();
    return notify ? notify->Notify(parameter) : S_OK;
}

// Replaces the current window: the old one is taken out and loses its context, then the new one is
// docked, given this window manager as context, and told. Null leaves the frame empty, which
// outside closing leads back into the history and so possibly to a nested call.
HRESULT TfmAppWindow::ShowWindow(IZRNWindow *window)
{
    // Keeps the new window alive while the old one, perhaps its last holder, is taken down.
    const ComPtr<IZRNWindow> keep(window);
    if (const ComPtr<IZRNWindow> old = m_window) {
        FreezeView();
        // Cleared before the old window is hidden, so code that runs meanwhile finds no current
        // window instead of one that is going.
        m_window = nullptr;
        BeforeWindowHide(old.get());
        m_windowDock->ShowWindow(nullptr); // hides the old window
        if (const ComPtr<IWindowContext> hosted = old.As<IWindowContext>())
            hosted->SetContext(nullptr);
    }
    if (m_appStatus)
        m_appStatus->SetStatusText(QString());
    BeforeShowWindow();
    if (window) {
        // An empty entry is pushed only in state E_FAIL, and the state is put back to E_FAIL once
        // the window is shown. Another state set before the call therefore prevents the push for
        // this one window.
        if (m_history && m_history->GetState() == E_FAIL)
            m_history->Push(nullptr, wkNoWindow);
        // Set before docking, so calls made while the window is being shown already find it
        // current.
        m_window = window;
        m_windowDock->ShowWindow(window); // parent, show, fit, focus
        if (const ComPtr<IWindowContext> hosted = m_window.As<IWindowContext>())
            hosted->SetContext(static_cast<IZRNWindowManager *>(this));
        if (!m_suppressButton)
            m_windowButton->SetVisible(true);
        if (const ComPtr<IWindowNotify> notify = m_window.As<IWindowNotify>())
            notify->Notify(nullptr);
        UpdateCaption(window);
        if (m_history)
            m_history->SetState(E_FAIL);
    } else {
        setWindowTitle(m_baseCaption);
        m_windowDock->setVisible(false);
        m_windowButton->SetVisible(false);
    }
    WindowChanged(m_window.get());
    if (m_window || m_closing || m_keep) {
        // The snapshot goes before the activation, so the window is activated in the live view.
        UnfreezeView();
        if (const ComPtr<IWindowActivate> activate = m_window.As<IWindowActivate>())
            activate->WindowActivated();
    } else {
        // The snapshot stays up until the previous window is in place. If none came and the run is
        // modal, nothing is left to answer, so the run ends with m_closeModalResult.
        ShowPreviousWindow();
        if (m_modal && !m_window && isVisible())
            done(m_closeModalResult);
    }
    // Needed for the branch that went to the history; after the other branch it does nothing.
    UnfreezeView();
    updateToolbarVisibility();
    m_suppressButton = false;
    return S_OK;
}

quintptr TfmAppWindow::GetMainWindowHandle()
{
    // activeWindow() is null when no window of this program is active; this window's top level
    // stands in then.
    QWidget *main = QApplication::activeWindow();
    return HandleOf(main ? main : window());
}

// Other operations ------------------------------------------------------------------------------

void TfmAppWindow::CloseCurrentWindow()
{
    if (PassHistoryLink(nullptr, nullptr) == S_OK)
        ShowWindow(nullptr);
}

// Only the latest code is kept, and a running timer is not restarted: one code posted at 0 ms and
// another at 150 ms run only the second, at 200 ms.
void TfmAppWindow::PostDeferredAction(int code)
{
    m_deferredCode = code;
    if (!m_timer.isActive())
        m_timer.start();
}

void TfmAppWindow::timerFired()
{
    m_timer.stop();
    // The code is taken out before the action runs, so the action may post another one.
    const int code = std::exchange(m_deferredCode, -1);
    DeferredAction(code);
}

// Calls nest, and only the outermost pair acts: two BeginBusy calls need two EndBusy calls before
// the cursor and the windows come back.
void TfmAppWindow::BeginBusy()
{
    if (m_busyCount++ > 0)
        return;
    m_focus = QApplication::focusWidget();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_disabledWindows.clear();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // Only windows that are enabled now are recorded, so one that was disabled for another
        // reason is not enabled by EndBusy. This window itself is not disabled.
        if (top != this && top->isVisible() && top->isEnabled() && !top->inherits("TTopControl")) {
            top->setEnabled(false);
            m_disabledWindows.append(top);
        }
    }
}

void TfmAppWindow::EndBusy()
{
    // An EndBusy without its BeginBusy is ignored, so the count never falls below 0.
    if (m_busyCount == 0)
        return;
    if (--m_busyCount > 0)
        return;
    // A window may have been destroyed while the work ran; its guarded pointer is null then.
    for (const QPointer<QWidget> &top : std::as_const(m_disabledWindows))
        if (top)
            top->setEnabled(true);
    m_disabledWindows.clear();
    QApplication::restoreOverrideCursor();
    // Comes after the windows are enabled, because a disabled widget cannot take the focus.
    if (m_focus && m_focus->isVisible())
        m_focus->setFocus();
    m_focus.clear();
}

void TfmAppWindow::ClearWindow()
{
    // Must precede ShowWindow(nullptr), which itself turns to the history when no window is left.
    if (m_history)
        m_history->Push(nullptr, wkNoWindow);
    ShowWindow(nullptr);
}

void TfmAppWindow::UpdateCaption(IZRNWindow *window)
{
    ComPtr<IWindowCaption> caption;
    if (window && Supports(window, caption)) {
        QString text;
        caption->GetCaption(&text);
        // Base "Main" and window caption "List" give "Main [List]". Both places are filled in one
        // pass, so a "%1" inside a caption stays as text.
        setWindowTitle(m_baseCaption.isEmpty() ? text : QStringLiteral("%1 [%2]").arg(m_baseCaption, text));
    } else {
        setWindowTitle(m_baseCaption);
    }
}

QString TfmAppWindow::GetTestModeSuffix()
{
    // Only the marker's existence counts; its contents are not read.
    return QFile::exists(ModuleProgramFolder() + QStringLiteral(".test")) ? QStringLiteral("_TEST")
                                                                          : QString();
}

void TfmAppWindow::updateToolbarVisibility()
{
    m_toolBar->setVisible(m_toolbarEnabled && m_toolbarRoot && m_toolbarRoot->Count() > 0);
}

void TfmAppWindow::placePanel(TDockPanel *panel, int alignment)
{
    switch (alignment) {
    case paTop:
        // Index 2 is just below the menu bar and the tool bar, so a newer top panel stands above
        // the earlier ones.
        m_topLayout->insertWidget(2, panel);
        break;
    case paLeft:
        // A newer left panel goes to the outer edge, as a newer right one does by being added
        // last.
        m_middleLayout->insertWidget(0, panel);
        break;
    case paRight:
        m_middleLayout->addWidget(panel);
        break;
    default:
        // Panels of other alignments go below everything placed so far.
        m_topLayout->addWidget(panel);
        break;
    }
}

// Form events -----------------------------------------------------------------------------------

void TfmAppWindow::FormActivate()
{
    if (m_activated)
        return;
    // Set before the work, because a message box or script run below can activate the window again
    // and would start this a second time.
    m_activated = true;
    try {
        if (PrepareStatusBar() && !m_window) {
            FreezeView();
            // With no window yet, this goes through the history to NoWindow(), which decides what
            // an empty frame does.
            ShowWindow(nullptr);
        }
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    m_activationDone = true;
}

// Asks in turn the current window, the user and GetCloseCode, where 1 refuses; the first refusal
// ends the questions. Once allowed, the window and the status bar are taken down here, before
// closeEvent accepts.
bool TfmAppWindow::FormCloseQuery()
{
    // A second close request while the question is open is refused, so the question is not asked
    // twice.
    if (m_inCloseQuery)
        return false;
    m_inCloseQuery = true;
    // Clears the flag on each way out, an exception included; otherwise the window could not be
    // closed any more.
    const auto done = qScopeGuard([this] { m_inCloseQuery = false; });
    bool allowed = CanCloseWindow();
    if (allowed && NeedsCloseQuestion())
        allowed = AskYesNo(QStringLiteral("Закончить работу с программой"));
    if (allowed)
        allowed = GetCloseCode() != 1;
    if (allowed) {
        // Must be set before ShowWindow(nullptr), which would otherwise bring the previous window
        // back.
        m_closing = true;
        // Dropped first, so that ShowWindow sends no text to a bar about to close.
        m_appStatus = nullptr;
        ShowWindow(nullptr);
        // The member is null before Close runs, so QueryInterface no longer passes requests to the
        // closing bar. A script error is only logged and does not stop the closing.
        if (const ComPtr<IZRNStatusBar> bar = std::exchange(m_statusBar, nullptr)) {
            try {
                bar->Close();
            } catch (const EZRNError &e) {
                qWarning().noquote() << "status bar close:" << e.message();
            }
        }
    }
    return allowed;
}

void TfmAppWindow::FormClose()
{
    QString section;
    GetStateSection(&section);
    SaveWindowState(section);
}

bool TfmAppWindow::event(QEvent *event)
{
    // Runs before the base class handles the event; showEvent has a second way in, and m_activated
    // lets only the first one work.
    if (event->type() == QEvent::WindowActivate && !m_activated)
        FormActivate();
    return TZRNThemeForm::event(event);
}

void TfmAppWindow::showEvent(QShowEvent *event)
{
    TZRNThemeForm::showEvent(event);
    // The tool buttons' pictures, which the first paint draws, are read on a
    // worker meanwhile (the menu bar is drawn first).
    QList<std::pair<QIcon, QSize>> pictures;
    for (const QToolButton *button : findChildren<QToolButton *>())
        if (!button->isHidden() && !button->icon().isNull())
            pictures.append({button->icon(), button->iconSize()});
    ReadIconsAhead(pictures);
    // a platform without window activation (no window manager) still gets the first activation
    QTimer::singleShot(0, this, [this] {
        if (!m_activated && isVisible())
            FormActivate();
    });
}

void TfmAppWindow::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // A modal loop gets the result set earlier, or m_closeModalResult when it is 0. ShowWindow did
    // not end the loop before, because m_closing was already set.
    if (m_modal && isVisible())
        done(result() != 0 ? result() : m_closeModalResult);
}

void TfmAppWindow::keyPressEvent(QKeyEvent *event)
{
    // Esc never closes the frame as it would a dialog
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    TZRNThemeForm::keyPressEvent(event);
}

void TfmAppWindow::FormKeyDown(int &key, Qt::KeyboardModifiers)
{
    // Escape is acted on here: ProcessKey sets the key to 0 when it takes it.
    ProcessKey(nullptr, &key);
}

void TfmAppWindow::moveEvent(QMoveEvent *event)
{
    TZRNThemeForm::moveEvent(event);
    // The busy window does not follow the frame by itself; it is told at each move here and at
    // each resize below.
    if (m_busyWindow)
        m_busyWindow->UpdatePosition();
}

void TfmAppWindow::resizeEvent(QResizeEvent *event)
{
    TZRNThemeForm::resizeEvent(event);
    if (m_busyWindow)
        m_busyWindow->UpdatePosition();
}
