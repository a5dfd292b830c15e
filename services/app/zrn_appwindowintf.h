// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_documentintf.h"
#include "platform/modulekit/zrn_tlb.h"
#include "platform/modulekit/zrn_updateintf.h" // IUpdateManager, asked by the main window

// Interfaces of the application and main windows, their panels and status bar,
// and the services the main window asks the server for. Header only.

struct IStatusPanel;

COM_INTERFACE(IZRNScreenFreeze, IUnknown, "{E9A0AFF1-226B-4BB3-BF0D-06D1E49E01B9}");
struct IZRNScreenFreeze : IUnknown
{
    virtual HRESULT FreezeView() = 0; // a snapshot of the window lies over it
    virtual HRESULT UnfreezeView() = 0;
};

COM_INTERFACE(IZRNBarsVisibility, IUnknown, "{907EFA98-8F3F-4944-9E25-F3DBEE135A44}");
struct IZRNBarsVisibility : IUnknown
{
    virtual HRESULT SetBarsMode(int mode) = 0; // no effect
    // bars: bit 1 the menu bar, bit 2 the tool bar; mode 0 shows, 1 hides,
    // 2 shows only a bar that has items, any other mode changes nothing.
    virtual HRESULT SetBarsVisibility(int bars, int mode) = 0;
};

COM_INTERFACE(IZRNIdentity, IUnknown, "{686A8E6A-9B74-4611-898B-57050AA4D579}");
struct IZRNIdentity : IUnknown
{
    virtual qint64 GetIdentity() = 0; // the window's identity reference as an integer
};

COM_INTERFACE(IZRNNoCloseButton, IUnknown, "{60487DF3-632A-46E7-A656-8E7234B87BA7}");
struct IZRNNoCloseButton : IUnknown
{
    // The next window shown gets no window button.
    virtual HRESULT SuppressCloseButton() = 0;
};

COM_INTERFACE(IZRNShowAppWindow, IUnknown, "{FEE510A9-2DD8-40D1-95D5-7ECADD208AFE}");
struct IZRNShowAppWindow : IUnknown
{
    // Mode 1 runs the window modally and answers its modal result; any other
    // mode shows it and answers 0. A parameter that offers IZRNShowWindow is
    // first asked for its window kind -1.
    virtual int ShowAppWindow(int mode, IUnknown *parameter) = 0;
};

COM_INTERFACE(IZRNCloseQuery, IUnknown, "{BAEFDB05-52F4-462D-9ACE-1324D4F01413}");
struct IZRNCloseQuery : IUnknown
{
    virtual bool CanClose() = 0;
};

// Alignments of a docking panel.
enum TPanelAlign { paNone = 0, paTop = 1, paBottom = 2, paLeft = 3, paRight = 4, paClient = 5 };

COM_INTERFACE(IPanelFactory, IUnknown, "{353C600E-52D0-4BA5-BBEA-24473824F68D}");
struct IPanelFactory : IUnknown
{
    virtual HRESULT CreatePanel(int alignment, IStatusPanel **panel) = 0;
};

COM_INTERFACE(IStatusPanel, IUnknown, "{C86F5BB4-9A4F-4D4B-BDE9-80CC1560CB79}");
struct IStatusPanel : IUnknown
{
    virtual HRESULT SetPanelHeight(int height) = 0;
    virtual HRESULT SetPanelWidth(int width) = 0;
    virtual HRESULT ClearPanel() = 0; // shows no window, which hides the panel
};

COM_INTERFACE(IZRNDbProgress, IUnknown, "{3B7F2798-1A20-4B81-9506-F8843E549614}");
struct IZRNDbProgress : IUnknown
{
    virtual HRESULT InitDbProgress() = 0;
    virtual HRESULT DeinitDbProgress() = 0;
    virtual HRESULT SetDbProgressText(const QString &text) = 0;
};

COM_INTERFACE(IZRNStatusBar, IUnknown, "{58BF72D5-B5B4-4952-861A-1A09F125ADB1}");
struct IZRNStatusBar : IUnknown
{
    virtual HRESULT Show() = 0;
    virtual HRESULT Close() = 0;
};

COM_INTERFACE(IZRNDbConfigDialog, IUnknown, "{36425F91-603A-464C-8AE3-653B60D3EF14}");
struct IZRNDbConfigDialog : IUnknown
{
    virtual HRESULT ShowDbConfig() = 0;
};

// Work run while no table is open; its answer is the runner's answer.
using TTablesClosedProc = bool (*)(void *parameter);

COM_INTERFACE(IZRNTablesClosedRunner, IUnknown, "{C77E5E42-9E0B-4229-A75A-D97B25552789}");
struct IZRNTablesClosedRunner : IUnknown
{
    virtual bool RunWithTablesClosed(TTablesClosedProc procedure, void *parameter) = 0;
};

COM_INTERFACE(IZRNFileDialog, IUnknown, "{A9AD9F5B-F90B-4B5E-B0BF-FF8ADA2302C5}");
struct IZRNFileDialog : IUnknown
{
    // Mode 1: the open dialog; any other mode: the save dialog. S_OK when a
    // file was chosen, E_FAIL otherwise.
    virtual HRESULT SelectFile(const QString &title, const QString &filter, const QString &initialFolder,
                               const QString &defaultExt, int mode, QString *fileName) = 0;
};

struct IZRNBusyWindow;

// Asked of the server by the main window; no file of this system offers it.
COM_INTERFACE(IZRNBusyWindowFactory, IUnknown, "{31804F6F-0DC2-4A54-908F-297CBBDC121D}");
struct IZRNBusyWindowFactory : IUnknown
{
    virtual HRESULT CreateBusyWindow(quintptr parent, IZRNBusyWindow **window) = 0;
};

// The interface under which an extra provider is added to the server.
COM_INTERFACE(IZRNExtraProvider, IUnknown, "{2DC0532D-1E05-44FE-B43B-28779BEF43BD}");
struct IZRNExtraProvider : IUnknown
{
};
