// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/dockpanel.h"

#include "framework/core/windowhandles.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace {

// The first control of the window that takes the focus by Tab.
QWidget *dockFirstFocusable(QWidget *window)
{
    // The focus chain runs through the whole top-level window and is circular, so the walk stops
    // when it is back at the start and isAncestorOf skips controls outside it. isVisibleTo asks
    // whether the control would show if the window did, so a window whose parents are still hidden
    // gives a result too.
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (window->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
            w->isVisibleTo(window))
            return w;
    return nullptr;
}

} // namespace

TDockPanel::TDockPanel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

TDockPanel::~TDockPanel()
{
    // Undocks while the members and event handlers still exist, so OnDockWindow still hears of it.
    ShowWindow(nullptr);
}

HRESULT TDockPanel::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Both bases derive from IUnknown, so one of them has to stand for the object's identity: a
    // request for IUnknown gives the IZRNWindowManager pointer each time.
    if (iid == IID_IUnknown || iid == IID_IZRNWindowManager)
        *object = static_cast<IZRNWindowManager *>(this);
    else if (iid == IID_IZRNAction)
        *object = static_cast<IZRNAction *>(this);
    else
        return QueryInterfaceEx(iid, object);
    return S_OK;
}

HRESULT TDockPanel::QueryInterfaceEx(REFIID iid, void **object)
{
    if (OnQueryInterface)
        return OnQueryInterface(this, iid, object);
    return E_FAIL;
}

HRESULT TDockPanel::QueryDocked(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!m_window)
        return E_FAIL;
    return m_window->QueryInterface(iid, object);
}

HRESULT TDockPanel::ShowWindow(IZRNWindow *window)
{
    // The local reference keeps the old window alive through the handlers and after m_window is
    // cleared.
    if (const ComPtr<IZRNWindow> old = m_window) {
        old->HideWindow();     // reports to OnWindowClose through the listener
        if (m_window == old) { // else a handler of the report undocked it already
            m_window = nullptr;
            // The window must not report to a panel that no longer hosts it.
            ComPtr<IZRNAction> listener;
            // The listener is cleared only if it is still this panel; one set by someone else
            // stays.
            if (old->GetListener(listener.put()) == S_OK && listener.get() == static_cast<IZRNAction *>(this))
                old->SetListener(nullptr);
            if (OnDockWindow)
                OnDockWindow(old.get(), nullptr);
        }
    }
    if (!window) {
        setVisible(false);
        return S_OK;
    }
    // The parent, m_window and the listener are set before the window is shown, so a resize or a
    // report during ShowWindow already finds it docked.
    window->SetParentWindow(HandleOf(this));
    m_window = window;
    window->SetListener(this);
    window->ShowWindow();
    window->FitToParent();
    setVisible(true);
    quintptr handle = 0;
    window->GetHandle(&handle);
    if (QWidget *widget = WidgetFromHandle(handle)) {
        // The window itself takes the focus first, which remains the result when no child
        // qualifies.
        widget->setFocus(Qt::OtherFocusReason);
        if (QWidget *first = dockFirstFocusable(widget))
            first->setFocus(Qt::TabFocusReason);
    }
    // Comes last, so the handler finds DockedWindow() set. Replacing A by B reports (A, null) and
    // then (B, panel).
    if (OnDockWindow)
        OnDockWindow(window, this);
    return S_OK;
}

quintptr TDockPanel::GetMainWindowHandle()
{
    return HandleOf(window());
}

HRESULT TDockPanel::RegisterImageList(quintptr, int, int)
{
    return E_FAIL;
}

HRESULT TDockPanel::GetImageList(quintptr, QObject **object)
{
    if (object)
        *object = nullptr;
    return E_FAIL;
}

HRESULT TDockPanel::Execute(IUnknown *)
{
    return ComGuard(
        [this] {
            // Only passes the report on: the window stays docked until ShowWindow is called with
            // null or another window.
            if (OnWindowClose)
                OnWindowClose(this);
            return S_OK;
        },
        [](const QString &text) { qWarning().noquote() << "dock panel:" << text; });
}

void TDockPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (m_window)
        m_window->FitToParent();
}
