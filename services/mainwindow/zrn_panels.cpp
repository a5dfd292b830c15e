// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/zrn_panels.h"

#include "framework/core/windowhandles.h"
#include "framework/windows/zrn_windowintf.h"

#include <QtWidgets/QLayout>

namespace zrn_panels {

// Wraps a TDockPanel as IStatusPanel and IZRNWindowManager, and builds such pairs for one
// application window. The factory creates the dock panel hidden, shows it to OnPanelCreated and
// then wraps it. The constructor hooks two callbacks into the panel, and the destructor takes them
// out before deleting it. The other calls go to the panel through a QPointer, which turns null
// once the panel is destroyed elsewhere, for example by its Qt parent; from then on they answer
// E_FAIL, or 0 for the window handle.
TZRNStatusPanel::TZRNStatusPanel(TDockPanel *panel) : m_panel(panel)
{
    // the host given is the dock panel itself, which counts no references: a
    // docked window holding this object would keep it alive
    panel->OnDockWindow = [](IZRNWindow *window, IZRNWindowManager *manager) {
        // Only windows that support IWindowContext are told their manager; a null window is passed
        // over.
        ComPtr<IWindowContext> hosted;
        if (window && Supports(window, hosted))
            hosted->SetContext(manager);
    };
    panel->OnQueryInterface = [this](TDockPanel *, REFIID iid, void **object) -> HRESULT {
        if (iid != IID_IStatusPanel)
            return E_NOINTERFACE;
        *object = static_cast<IStatusPanel *>(this);
        // The caller receives its own reference and has to release it.
        AddRef();
        return S_OK;
    };
}

TZRNStatusPanel::~TZRNStatusPanel()
{
    if (TDockPanel *panel = m_panel.data()) {
        // Cleared before ShowWindow and delete: OnQueryInterface captures this, so a late call
        // would reach an object already being destroyed.
        panel->OnDockWindow = nullptr;
        panel->OnQueryInterface = nullptr;
        panel->ShowWindow(nullptr);
        delete panel;
    }
}

HRESULT TZRNStatusPanel::SetPanelHeight(int height)
{
    if (!m_panel)
        return E_FAIL;
    m_panel->setFixedHeight(height);
    m_panel->repaint();
    return S_OK;
}

HRESULT TZRNStatusPanel::SetPanelWidth(int width)
{
    if (!m_panel)
        return E_FAIL;
    m_panel->setFixedWidth(width);
    m_panel->repaint();
    return S_OK;
}

HRESULT TZRNStatusPanel::ClearPanel()
{
    return m_panel ? m_panel->ShowWindow(nullptr) : E_FAIL;
}

HRESULT TZRNStatusPanel::ShowWindow(IZRNWindow *window)
{
    return m_panel ? m_panel->ShowWindow(window) : E_FAIL;
}

quintptr TZRNStatusPanel::GetMainWindowHandle()
{
    return m_panel ? m_panel->GetMainWindowHandle() : 0;
}

HRESULT TZRNStatusPanel::RegisterImageList(quintptr imageList, int height, int width)
{
    return m_panel ? m_panel->RegisterImageList(imageList, height, width) : E_FAIL;
}

HRESULT TZRNStatusPanel::GetImageList(quintptr imageList, QObject **object)
{
    return m_panel ? m_panel->GetImageList(imageList, object) : E_FAIL;
}

HRESULT TPanelFactory::CreatePanel(int alignment, IStatusPanel **panel)
{
    if (!panel)
        return E_POINTER;
    *panel = nullptr;
    if (!m_window)
        return E_FAIL;
    auto *dock = new TDockPanel(m_window.data());
    dock->setObjectName(QStringLiteral("StatusPanel%1").arg(alignment));
    dock->setVisible(false);
    dock->setFixedHeight(100);
    // Without this the Window colour set in the palette below would not be painted by the widget
    // itself.
    dock->setAutoFillBackground(true);
    QPalette palette = dock->palette();
    palette.setColor(QPalette::Window, QColor(0x00, 0x80, 0x00));
    dock->setPalette(palette);
    dock->setProperty("zrnAlign", alignment);
    // Runs before the wrapper exists, so the callback sees a panel whose two hooks are not set
    // yet.
    if (OnPanelCreated)
        OnPanelCreated(dock, alignment);
    *panel = MakeCom<TZRNStatusPanel>(dock).Detach();
    // The caller now holds the reference made here; releasing the last one destroys the wrapper
    // and the dock panel with it.
    return S_OK;
}

} // namespace zrn_panels
