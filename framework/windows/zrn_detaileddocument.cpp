// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/zrn_detaileddocument.h"

#include "framework/windows/dockpanel.h"

#include <QtWidgets/QVBoxLayout>

// Makes a document window that also acts as window manager for detail windows, shown in a dock
// panel at its bottom. ShowWindow hands a window to the panel and keeps the panel visible only
// while the argument is not null; hiding the document passes null. A docked window that supports
// IWindowContext receives its manager as context.
TfmDetailedDocument::TfmDetailedDocument(QWidget *owner, IUnknown *context)
    : TfmDocumentWindow(owner, context)
{
    setObjectName(QStringLiteral("fmDetailedDocument"));
    m_windowDock = new TDockPanel(this);
    m_windowDock->setObjectName(QStringLiteral("WindowDock"));
    m_windowDock->setFrameShape(QFrame::NoFrame);
    m_windowDock->setMinimumHeight(120);
    m_windowDock->hide();
    FrameLayout()->addWidget(m_windowDock);
    OnHideWindow = [this](TZRNWindow *) { ShowWindow(static_cast<IZRNWindow *>(nullptr)); };
    m_windowDock->OnDockWindow = [](IZRNWindow *window, IZRNWindowManager *manager) {
        ComPtr<IWindowContext> context;
        if (Supports(window, context))
            context->SetContext(manager);
    };
}

HRESULT TfmDetailedDocument::QueryInterface(REFIID iid, void **object)
{
    // Null object pointers fall through to the base, which answers E_POINTER. The cast selects the
    // IZRNWindowManager part of this object.
    if (object && iid == IID_IZRNWindowManager) {
        *object = static_cast<IZRNWindowManager *>(this);
        AddRef();
        return S_OK;
    }
    return TfmDocumentWindow::QueryInterface(iid, object);
}

HRESULT TfmDetailedDocument::ShowWindow(IZRNWindow *window)
{
    const HRESULT hr = m_windowDock->ShowWindow(window);
    m_windowDock->setVisible(window != nullptr);
    return hr;
}

quintptr TfmDetailedDocument::GetMainWindowHandle()
{
    return m_windowDock->GetMainWindowHandle();
}

HRESULT TfmDetailedDocument::RegisterImageList(quintptr, int, int)
{
    return E_FAIL;
}

HRESULT TfmDetailedDocument::GetImageList(quintptr, QObject **)
{
    return E_FAIL;
}
