// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/zrn_window.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/windowhandles.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace {

// The actions of the nearest pop-up menu on the control or its parents (up
// to the window): a QMenu in the property "popupMenu", or the control's own
// actions when it shows them as its context menu.
QList<QAction *> windowPopupActions(QWidget *control, const QWidget *window)
{
    for (QWidget *w = control; w; w = w->parentWidget()) {
        if (auto *menu = qobject_cast<QMenu *>(w->property("popupMenu").value<QObject *>()))
            return menu->actions();
        if (w->contextMenuPolicy() == Qt::ActionsContextMenu && !w->actions().isEmpty())
            return w->actions();
        if (w == window)
            break;
    }
    return {};
}

bool windowTriggerShortcut(const QList<QAction *> &actions, const QKeySequence &key)
{
    for (QAction *action : actions) {
        if (!action->isEnabled())
            continue;
        if (action->shortcuts().contains(key)) {
            action->trigger();
            return true;
        }
        if (QMenu *sub = action->menu())
            if (windowTriggerShortcut(sub->actions(), key))
                return true;
    }
    return false;
}

} // namespace

TZRNWindow::TZRNWindow(QWidget *owner, IUnknown *context)
    : TZRNThemeForm(owner), m_context(context), m_owner(owner)
{
    setWindowFlags(Qt::Window);
    SetKeyPreview(true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    ComPtr<IWindowChain> chain;
    if (Supports(context, chain)) {
        // References taken and dropped by the context here must not free the new window.
        m_releasing = true;
        chain->PassHistoryLink(nullptr, this);
        m_releasing = false;
    }
}

TZRNWindow::~TZRNWindow()
{
    m_context = nullptr;
    m_historyLink = nullptr;
    m_listener = nullptr;
}

// ---- reference counting ----

HRESULT TZRNWindow::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IZRNWindow)
        *object = static_cast<IZRNWindow *>(this);
    else if (iid == IID_IWindowActivate)
        *object = static_cast<IWindowActivate *>(this);
    else if (iid == IID_IWindowChain)
        *object = static_cast<IWindowChain *>(this);
    else if (iid == IID_IWindowContext)
        *object = static_cast<IWindowContext *>(this);
    else
        return TZRNThemeForm::QueryInterface(iid, object);
    AddRef();
    return S_OK;
}

ULONG TZRNWindow::AddRef()
{
    return static_cast<ULONG>(++m_useCount);
}

ULONG TZRNWindow::Release()
{
    if (m_useCount <= 0)
        return 0; // an unbalanced release; never below zero
    const int left = --m_useCount;
    if (left == 0 && !m_releasing)
        releaseLast();
    return static_cast<ULONG>(left);
}

void TZRNWindow::releaseLast()
{
    m_releasing = true;
    // The close query and the close handling; the window goes whatever they say.
    QCloseEvent close;
    QCoreApplication::sendEvent(this, &close);
    m_listener = nullptr;
    while (!CanFree()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!CanFree())
            QThread::msleep(5);
    }
    QCoreApplication::postEvent(this, new QEvent(FreeEvent));
}

bool TZRNWindow::event(QEvent *event)
{
    if (event->type() == FreeEvent) {
        if (m_useCount > 0) {
            // Taken again while on its way out: it lives on until the next last release.
            m_releasing = false;
            return true;
        }
        delete this;
        return true;
    }
    return TZRNThemeForm::event(event);
}

// ---- IZRNWindow ----

// Drops the focus that a control of the window keeps in its top-level
// window, so the old window never refers to a control that moved away.
static void windowReleaseFocus(QWidget *window)
{
    QWidget *focus = window->window()->focusWidget();
    if (focus && (focus == window || window->isAncestorOf(focus)))
        focus->clearFocus();
}

void TZRNWindow::applyParent(QWidget *parent)
{
    windowReleaseFocus(this);
    const bool shown = !isHidden();
    if (parent)
        setParent(parent, Qt::Widget);
    else
        setParent(m_owner.data(), Qt::Window);
    if (shown)
        show();
}

HRESULT TZRNWindow::SetParentWindow(quintptr parent)
{
    QWidget *widget = WidgetFromHandle(parent);
    if (parent && !widget)
        return E_INVALIDARG;
    m_parentHandle = parent;
    BeforeParentChange(parent);
    applyParent(widget);
    FitToParent();
    AfterParentChange(parent);
    return S_OK;
}

HRESULT TZRNWindow::ShowWindow()
{
    show();
    if (!m_parentHandle)
        raise();
    return S_OK;
}

HRESULT TZRNWindow::HideWindow()
{
    if (m_hiding)
        return S_OK;
    m_hiding = true;
    // A last release inside the listener only posts the free event, so the window stays.
    try {
        BeforeHide();
        if (OnHideWindow)
            OnHideWindow(this);
        if (ComPtr<IZRNAction> listener = m_listener)
            OleCheck(listener->Execute(static_cast<IZRNWindow *>(this)));
    } catch (const std::exception &e) {
        ShowInfoMsg(QString::fromUtf8(e.what()));
    }
    windowReleaseFocus(this);
    hide();
    if (parentWidget() && !isWindow())
        setParent(m_owner.data(), Qt::Window);
    m_hiding = false;
    return S_OK;
}

HRESULT TZRNWindow::FitToParent()
{
    if (m_parentHandle && parentWidget() && !isWindow())
        setGeometry(parentWidget()->contentsRect());
    ParentResized();
    return S_OK;
}

HRESULT TZRNWindow::GetHandle(quintptr *handle)
{
    if (!handle)
        return E_POINTER;
    *handle = HandleOf(this);
    return S_OK;
}

HRESULT TZRNWindow::GetListener(IZRNAction **listener)
{
    if (!listener)
        return E_POINTER;
    *listener = ComPtr<IZRNAction>(m_listener).Detach();
    return S_OK;
}

HRESULT TZRNWindow::SetListener(IZRNAction *listener)
{
    m_listener = listener;
    return S_OK;
}

// ---- virtual operations ----

void TZRNWindow::BeforeParentChange(quintptr) {}

void TZRNWindow::AfterParentChange(quintptr) {}

void TZRNWindow::ParentResized() {}

void TZRNWindow::BeforeHide() {}

bool TZRNWindow::ZoomBy(int)
{
    return false;
}

int TZRNWindow::HandleKey(int, Qt::KeyboardModifiers)
{
    return 0;
}

int TZRNWindow::HandleShortCut(QKeyEvent *)
{
    return 0;
}

HRESULT TZRNWindow::WindowActivated()
{
    return S_OK;
}

bool TZRNWindow::CanFree()
{
    return true;
}

HRESULT TZRNWindow::SetContext(IUnknown *context)
{
    m_context = context;
    return S_OK;
}

HRESULT TZRNWindow::PassHistoryLink(IUnknown *sender, IZRNWindow *window)
{
    const ComPtr<IZRNWindow> link = std::exchange(m_historyLink, nullptr);
    if (!window && link) {
        ComPtr<IZRNWindowManager> manager;
        if (Supports(sender, manager))
            manager->ShowWindow(link.get());
        return E_FAIL;
    }
    return S_OK;
}

// ---- keys ----

bool TZRNWindow::ChildKey(QKeyEvent *event, QWidget *control)
{
    if (TZRNThemeForm::ChildKey(event, control))
        return true;
    const QKeySequence key(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    if (control && (control == this || isAncestorOf(control)))
        if (windowTriggerShortcut(windowPopupActions(control, this), key))
            return true;
    if (HandleShortCut(event) != 0)
        return true;
    return HandleKey(event->key(), event->modifiers()) != 0;
}

void TZRNWindow::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (!(shift & Qt::ControlModifier) || !(shift & Qt::KeypadModifier))
        return;
    if ((key == Qt::Key_Plus && ZoomBy(10)) || (key == Qt::Key_Minus && ZoomBy(-10)))
        key = 0;
}

void TZRNWindow::keyPressEvent(QKeyEvent *event)
{
    // Esc belongs to the host (it closes the current window there), not to the dialog base.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    TZRNThemeForm::keyPressEvent(event);
}

void TZRNWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
}
