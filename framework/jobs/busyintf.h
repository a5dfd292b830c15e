// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <QtCore/QString>

// The host's busy window: a title, a status text and a progress bar shown
// while a long operation runs. Main thread only.
COM_INTERFACE(IZRNBusyWindow, IUnknown, "{068827A5-1A9E-42A9-8417-3B1C4296B213}");
struct IZRNBusyWindow : IUnknown
{
    virtual HRESULT UpdatePosition() = 0; // follows the owner window
    virtual HRESULT Show() = 0;
    virtual HRESULT SetText(const QString &text) = 0;
    virtual HRESULT SetTitle(const QString &title) = 0;
    virtual HRESULT SetStepCount(int count) = 0; // progress from 0 to count
    virtual HRESULT Close() = 0;
    virtual HRESULT StepIt() = 0;
    virtual HRESULT SetMaximum(int value) = 0;
    virtual HRESULT Reserved() = 0; // a slot no caller uses
    virtual HRESULT SetPosition(int value) = 0;

protected:
    ~IZRNBusyWindow() = default;
};

// The busy service of the application window: at most one busy window at a time.
COM_INTERFACE(IZRNBusy, IUnknown, "{C4C1455A-433F-4258-A726-A9198580E548}");
struct IZRNBusy : IUnknown
{
    // Creates the busy window, shows it and keeps it; the caller gets a reference.
    virtual HRESULT BeginBusyWindow(IZRNBusyWindow **window) = 0;
    // Drops the kept busy window; E_FAIL when there is none.
    virtual HRESULT EndBusyWindow() = 0;
    virtual HRESULT GetBusyWindow(IZRNBusyWindow **window) = 0;

protected:
    ~IZRNBusy() = default;
};
