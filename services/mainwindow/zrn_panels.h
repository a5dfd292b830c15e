// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/dockpanel.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/services_global.h"

#include <QtCore/QPointer>

namespace zrn_panels {

// A docking panel at an edge of the application window, handed out as
// IStatusPanel: windows shown in it (IZRNWindowManager) are docked in its
// panel. Owns the dock panel; the panel stays invisible until a window is
// docked. Main thread.
class SERVICES_EXPORT TZRNStatusPanel : public TInterfacedObject<IStatusPanel, IZRNWindowManager>
{
public:
    explicit TZRNStatusPanel(TDockPanel *panel);
    // Undocks the window (which hides it) and frees the dock panel.
    ~TZRNStatusPanel() override;

    TDockPanel *Panel() const { return m_panel.data(); }

    // IStatusPanel
    HRESULT SetPanelHeight(int height) override;
    HRESULT SetPanelWidth(int width) override;
    HRESULT ClearPanel() override;

    // IZRNWindowManager, handed to the dock panel
    HRESULT ShowWindow(IZRNWindow *window) override;
    quintptr GetMainWindowHandle() override;
    HRESULT RegisterImageList(quintptr imageList, int height, int width) override;
    HRESULT GetImageList(quintptr imageList, QObject **object) override;

private:
    QPointer<TDockPanel> m_panel;
};

// Makes docking panels for one application window (borrowed: the window
// outlives the factory it owns).
class SERVICES_EXPORT TPanelFactory : public TInterfacedObject<IPanelFactory>
{
public:
    explicit TPanelFactory(QWidget *appWindow) : m_window(appWindow) {}

    // A new invisible dock panel of height 100 with the alignment, in a status panel.
    HRESULT CreatePanel(int alignment, IStatusPanel **panel) override;

    // Where the window keeps the panels of each edge (set by the window).
    std::function<void(TDockPanel *panel, int alignment)> OnPanelCreated;

private:
    QPointer<QWidget> m_window;
};

} // namespace zrn_panels
