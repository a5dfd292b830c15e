// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/zrn_documentwindow.h"

#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/tbview.h"
#include "framework/menus/zrn_menus.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

// Builds the frame of a document window and ties it to the application window that hosts it.
// SetContext drives that link: a context brings the item managers that merge menu and tool bar,
// the history and server references and the stored grid layouts, while null calls BeforeLeave and
// frees the managers and references. The constructor only stores the context through the base, so
// none of this exists until SetContext is called. Work that must wait goes through posted events
// handled in event() or through the 100 ms timer. FormDestroy tears everything down once, on the
// free event or else in the destructor.
TfmDocumentWindow::TfmDocumentWindow(QWidget *owner, IUnknown *context) : TZRNWindow(owner, context)
{
    setObjectName(QStringLiteral("fmDocumentWindow"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_dock = new QWidget(this);
    m_dock->setObjectName(QStringLiteral("TBDock1"));
    auto *dockLayout = new QVBoxLayout(m_dock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new QToolBar(m_dock);
    m_toolbar->setObjectName(QStringLiteral("Toolbar"));
    m_toolbar->setFloatable(false);
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(16, 16));
    dockLayout->addWidget(m_toolbar);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("pnClient"));
    auto *clientLayout = new QVBoxLayout(m_client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_dock);
    m_layout->addWidget(m_client, 1);

    m_toolbarItems = new TTBCustomItem(this);
    m_toolbarItems->setObjectName(QStringLiteral("ToolbarItems"));
    m_toolbarView = new TTBItemView(m_toolbarItems, m_toolbar);
    m_mainMenu = new TTBCustomItem(this);
    m_mainMenu->setObjectName(QStringLiteral("MainMenu"));
    m_mainMenuRoot = new TTBSubmenuItem(m_mainMenu, QStringLiteral("Документ"));
    m_mainMenuRoot->setObjectName(QStringLiteral("MainMenuRootItem"));
    m_mainMenu->Add(m_mainMenuRoot);
    m_mainToolbar = new TTBCustomItem(this);
    m_mainToolbar->setObjectName(QStringLiteral("MainToolbar"));

    m_delayTimer.setInterval(100);
    m_delayTimer.setSingleShot(false);
    connect(&m_delayTimer, &QTimer::timeout, this, [this] {
        // The timer repeats, so it is stopped first. Stopping it and clearing the code before the
        // call lets DelayedAction start another delayed action without losing it.
        m_delayTimer.stop();
        const int code = std::exchange(m_pendingAction, -1);
        DelayedAction(code);
    });
    connect(qApp, &QApplication::focusChanged, this, &TfmDocumentWindow::focusChanged);
    // A virtual call in a constructor stops at this class, so a subclass override of FormCreate is
    // not reached from here.
    FormCreate();
}

TfmDocumentWindow::~TfmDocumentWindow()
{
    // Still false when the window is deleted without its free event, for instance by its Qt
    // parent. Subclass overrides can no longer run then.
    if (!m_destroyed)
        FormDestroy();
    delete m_bufferedNames;
}

void TfmDocumentWindow::FormCreate()
{
    m_pendingAction = -1;
    m_activated = false;
    m_ownToolbar = ComPtr<TZRNActionItem>(new TZRNMainToolbar(m_toolbarItems, nullptr));
}

// Both WindowActivated and Qt's WindowActivate event lead here; m_activated lets only the first
// through, so activation posts a single deferred update.
void TfmDocumentWindow::FormActivate()
{
    if (m_activated)
        return;
    m_activated = true;
    PostDeferredUpdate();
}

void TfmDocumentWindow::FormDestroy()
{
    m_destroyed = true;
    m_delayTimer.stop();
    SaveGridLayouts();
    // Only this class's steps run from here: the subclass parts may be gone.
    if (Context())
        TfmDocumentWindow::SetContext(nullptr);
    m_ownToolbar = nullptr;
}

// ---- interfaces ----

HRESULT TfmDocumentWindow::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IZRNToolbar)
        return m_ownToolbar ? m_ownToolbar->QueryInterface(iid, object) : E_NOINTERFACE;
    void *found = nullptr;
    // Can... is asked at each query, so a service may come and go while the window lives; a
    // refusal is E_FAIL with the result left null. Each cast selects the base whose vtable the
    // caller expects, which a bare this in a void pointer would not.
    if (iid == IID_IZRNDocumentLock) {
        if (!CanLock())
            return E_FAIL;
        found = static_cast<IZRNDocumentLock *>(this);
    } else if (iid == IID_IZRNDocumentFind) {
        if (!CanFind())
            return E_FAIL;
        found = static_cast<IZRNDocumentFind *>(this);
    } else if (iid == IID_IZRNDocumentCheck) {
        if (!CanCheck())
            return E_FAIL;
        found = static_cast<IZRNDocumentCheck *>(this);
    } else if (iid == IID_IZRNDocumentOutput) {
        if (!CanOutput())
            return E_FAIL;
        found = static_cast<IZRNDocumentOutput *>(this);
    } else if (iid == IID_IZRNDocumentPrint) {
        if (!CanPrint())
            return E_FAIL;
        found = static_cast<IZRNDocumentPrint *>(this);
    } else if (iid == IID_IWindowDoubleBuffer) {
        found = static_cast<IWindowDoubleBuffer *>(this);
    } else if (iid == IID_IWindowCaption) {
        found = static_cast<IWindowCaption *>(this);
    } else if (iid == IID_IWindowNotify) {
        found = static_cast<IWindowNotify *>(this);
    } else if (iid == IID_IDocumentKind) {
        found = static_cast<IDocumentKind *>(this);
    } else {
        return TZRNWindow::QueryInterface(iid, object);
    }
    *object = found;
    AddRef();
    return S_OK;
}

// This and the next four operations refuse by default. A subclass that offers a service overrides
// both the operation and its Can... method, because QueryInterface hands out the interface only
// when the latter is true.
HRESULT TfmDocumentWindow::Lock(QObject *)
{
    return E_FAIL;
}

HRESULT TfmDocumentWindow::Find(QObject *)
{
    return E_FAIL;
}

HRESULT TfmDocumentWindow::Check(QObject *)
{
    return E_FAIL;
}

HRESULT TfmDocumentWindow::Output(QObject *)
{
    return E_FAIL;
}

HRESULT TfmDocumentWindow::Print(QObject *)
{
    return E_FAIL;
}

HRESULT TfmDocumentWindow::GetCaption(QString *text)
{
    if (!text)
        return E_POINTER;
    *text = windowTitle();
    return S_OK;
}

HRESULT TfmDocumentWindow::SetCaption(const QString &text)
{
    setWindowTitle(text);
    return S_OK;
}

HRESULT TfmDocumentWindow::Notify(IUnknown *)
{
    return S_OK;
}

// Qt widgets always paint through a back buffer; the flag is kept as the
// property "DoubleBuffered" so that the state a control had comes back.
HRESULT TfmDocumentWindow::SetDoubleBuffered(bool on)
{
    if (!isVisible())
        return S_OK;
    const QList<QWidget *> controls = findChildren<QWidget *>();
    if (on) {
        for (QWidget *w : controls) {
            if (qobject_cast<QTextEdit *>(w))
                continue;
            if (w->property("DoubleBuffered").toBool()) {
                if (!m_bufferedNames)
                    m_bufferedNames = new QStringList;
                m_bufferedNames->append(w->objectName());
            } else {
                w->setProperty("DoubleBuffered", true);
            }
        }
    } else {
        for (QWidget *w : controls) {
            if (qobject_cast<QTextEdit *>(w))
                continue;
            if (!m_bufferedNames || !m_bufferedNames->contains(w->objectName()))
                w->setProperty("DoubleBuffered", false);
        }
        delete m_bufferedNames;
        m_bufferedNames = nullptr;
    }
    return S_OK;
}

// ---- virtual operations ----

void TfmDocumentWindow::CreateItemManagers(IUnknown *context)
{
    ComPtr<IZRNWindowManager> owner;
    Supports(context, owner);
    ComPtr<IZRNMainMenu> menu;
    if (Supports(context, menu))
        m_menuManager = new TZRNItemManager(menu.get(), m_mainMenu, owner.get(), this);
    ComPtr<IZRNToolbar> toolbar;
    if (Supports(context, toolbar))
        m_toolbarManager = new TZRNItemManager(toolbar.get(), m_mainToolbar, owner.get(), this);
    Supports(context, m_history);
    Supports(context, m_server);
}

void TfmDocumentWindow::FreeItemManagers()
{
    delete m_menuManager;
    m_menuManager = nullptr;
    delete m_toolbarManager;
    m_toolbarManager = nullptr;
    m_history = nullptr;
    m_server = nullptr;
}

void TfmDocumentWindow::ContextAssigned(IUnknown *)
{
    LoadGridLayouts();
}

void TfmDocumentWindow::PostDeferredUpdate()
{
    QCoreApplication::postEvent(this, new QEvent(DeferredUpdateEvent));
}

void TfmDocumentWindow::LoadGridLayouts()
{
    if (!m_gridLayouts)
        return;
    // The object name is what a layout is stored under, so unnamed grids are skipped here and when
    // saving, and a renamed grid no longer finds its old layout.
    for (TDBGridEh *grid : findChildren<TDBGridEh *>())
        if (!grid->objectName().isEmpty())
            LoadGridLayout(grid->objectName(), grid, glfDocumentWindow);
}

void TfmDocumentWindow::SaveGridLayouts()
{
    if (!m_gridLayouts)
        return;
    // one write for the whole window: a process ended halfway keeps the old layouts
    TData3Ini ini;
    TIniBatch batch(ini);
    for (TDBGridEh *grid : findChildren<TDBGridEh *>())
        if (!grid->objectName().isEmpty())
            SaveGridLayoutTo(ini, grid->objectName(), grid);
    batch.Commit();
}

void TfmDocumentWindow::RebuildMainMenu()
{
    // The old manager goes before a new one is made, so that two never hold m_mainMenu at once
    // here. Without a context that has a main menu the pointer stays null.
    delete m_menuManager;
    m_menuManager = nullptr;
    ComPtr<IZRNMainMenu> menu;
    if (Context() && Supports(Context(), menu)) {
        ComPtr<IZRNWindowManager> owner;
        Supports(Context(), owner);
        m_menuManager = new TZRNItemManager(menu.get(), m_mainMenu, owner.get(), this);
    }
}

// Only one action can be pending: a new call replaces the code and restarts the 100 ms.
// StartDelayedAction(3) followed 60 ms later by StartDelayedAction(5) runs just DelayedAction(5),
// about 160 ms after the first call.
void TfmDocumentWindow::StartDelayedAction(int code)
{
    m_pendingAction = code;
    m_delayTimer.start();
}

void TfmDocumentWindow::NotifyContext(IUnknown *parameter)
{
    ComPtr<IWindowNotify> notify;
    if (Supports(Context(), notify))
        notify->Notify(parameter);
    Notify(parameter);
}

// Posted rather than done at once, so that code of this window still on the stack can return
// before the window is undocked or hidden.
void TfmDocumentWindow::ReleaseForm()
{
    QCoreApplication::postEvent(this, new QEvent(ReleaseFormEvent));
}

// ---- overridden operations ----

bool TfmDocumentWindow::GetHelpContext(QString &helpFile, int &command, int &data)
{
    helpFile.clear();
    command = 15;
    data = 0;
    // Climbs from the focused control to the window and takes the first non-zero HelpContext: an
    // edit with 0 inside a group box with 120 gives 120. When none is set, data stays 0 and the
    // result is still true.
    for (QWidget *w = focusWidget(); w && (w == this || isAncestorOf(w)); w = w->parentWidget()) {
        const int context = w->property("HelpContext").toInt();
        if (context != 0) {
            data = context;
            break;
        }
        if (w == this)
            break;
    }
    return true;
}

HRESULT TfmDocumentWindow::ApplyTheme(IThemeManager *theme)
{
    const HRESULT hr = TZRNWindow::ApplyTheme(theme);
    FitToParent();
    ThemeApplied(theme);
    return hr;
}

void TfmDocumentWindow::BeforeHide()
{
    TZRNWindow::BeforeHide();
    SetScalePercent(100);
}

HRESULT TfmDocumentWindow::SetContext(IUnknown *context)
{
    const bool hadContext = Context() != nullptr;
    ComPtr<IUnknown> keep(context); // the context may answer for itself only while held
    const HRESULT hr = TZRNWindow::SetContext(context);
    if (context) {
        CreateItemManagers(context);
        ContextAssigned(context);
    } else if (hadContext) {
        // Context() is already null here, but m_history and m_server are still held, so an
        // override of BeforeLeave can use those.
        BeforeLeave();
        FreeItemManagers();
    }
    return hr;
}

// BeforeLeave runs whatever the base then answers, and again when the context is later cleared, so
// overrides must stand repeated calls.
HRESULT TfmDocumentWindow::PassHistoryLink(IUnknown *sender, IZRNWindow *window)
{
    BeforeLeave();
    return TZRNWindow::PassHistoryLink(sender, window);
}

HRESULT TfmDocumentWindow::WindowActivated()
{
    FormActivate();
    return TZRNWindow::WindowActivated();
}

void TfmDocumentWindow::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // The base turns a key it used for zooming into 0, and such a key does not reach the host.
    // Otherwise ProcessKey gets the caller's own variable and can zero it in turn.
    TZRNWindow::FormKeyDown(key, shift);
    if (key == 0)
        return;
    ComPtr<IHostKeyHandler> handler;
    if (Supports(Context(), handler))
        handler->ProcessKey(nullptr, &key);
}

bool TfmDocumentWindow::event(QEvent *event)
{
    switch (static_cast<int>(event->type())) {
    case DeferredUpdateEvent:
        DeferredUpdate();
        return true;
    case FreeItemManagersEvent:
        FreeItemManagers();
        return true;
    case ReleaseFormEvent: {
        ComPtr<IZRNWindowManager> manager;
        if (Context() && Supports(Context(), manager))
            manager->ShowWindow(nullptr);
        else
            hide();
        return true;
    }
    case QEvent::WindowActivate:
        FormActivate();
        break;
    default:
        // The last release posts FreeEvent and the base deletes the window on it, so the teardown
        // happens now, while subclass overrides still work. A use count above 0 means the window
        // was taken again and lives on, so nothing may be torn down.
        if (event->type() == FreeEvent && UseCount() == 0 && !m_destroyed)
            FormDestroy();
        break;
    }
    return TZRNWindow::event(event);
}

void TfmDocumentWindow::closeEvent(QCloseEvent *event)
{
    TZRNWindow::closeEvent(event);
    // A close the user asked for; the last release closes the window itself.
    if (event->isAccepted() && UseCount() > 0)
        ReleaseForm();
}

void TfmDocumentWindow::focusChanged(QWidget *, QWidget *now)
{
    // The signal covers the whole application, and now is null when the focus leaves it; controls
    // in other top-level windows are filtered out as well.
    if (now && isAncestorOf(now))
        FocusChanged(now);
}
