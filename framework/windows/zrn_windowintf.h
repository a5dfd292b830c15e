// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

// Interfaces of embeddable windows and of the window history. Header only.

COM_INTERFACE(IWindowActivate, IUnknown, "{2DB72D8B-1AF1-4A18-BA59-5B4912708D91}");
struct IWindowActivate : IUnknown
{
    // Called after the window was docked and focused.
    virtual HRESULT WindowActivated() = 0;
};

COM_INTERFACE(IWindowChain, IUnknown, "{F95E5134-0D96-47D7-918E-16C275B8C113}");
struct IWindowChain : IUnknown
{
    // Hands the window's history link on: with no `window`, `sender` (a window
    // manager) is asked to show the link and the answer is E_FAIL.
    virtual HRESULT PassHistoryLink(IUnknown *sender, IZRNWindow *window) = 0;
};

COM_INTERFACE(IWindowContext, IUnknown, "{FF6B2164-3666-4E96-9777-A703248F41F2}");
struct IWindowContext : IUnknown
{
    // The owner of the window's services; null when the window is undocked.
    virtual HRESULT SetContext(IUnknown *context) = 0;
};

// Openers re-open windows through IZRNShowWindow with the data as window kind.
COM_INTERFACE(IZRNHistoryManager, IUnknown, "{5B83847A-945E-4B1C-8C08-EAB565410940}");
struct IZRNHistoryManager : IUnknown
{
    virtual HRESULT Push(IUnknown *opener, int data) = 0;
    virtual HRESULT Pop(IUnknown **window) = 0;
    virtual HRESULT Remove(IUnknown *opener, int data) = 0;
    virtual HRESULT RemoveCurrent(int data) = 0;
    virtual int GetCurrentData() = 0;
    virtual HRESULT SetCurrentData(int data) = 0;
    virtual HRESULT GetCurrent(IUnknown **opener) = 0;
    virtual HRESULT ShowHistory() = 0;
};

COM_INTERFACE(IZRNHistoryEnum, IUnknown, "{F425C955-745E-4D79-A17B-CC5BEDB384FF}");
struct IZRNHistoryEnum : IUnknown
{
    virtual int Count() = 0; // the current entry (index 0) and the list
    virtual HRESULT GetItem(int index, IUnknown **opener, int *data) = 0;
};

COM_INTERFACE(IHistoryLookup, IUnknown, "{58D1D834-C480-4FE0-9969-26BD30244B7A}");
struct IHistoryLookup : IUnknown
{
    virtual HRESULT FindInterface(REFIID iid, void **object) = 0;
};

// An opener told that its entry leaves the current place.
COM_INTERFACE(IHistoryClient, IUnknown, "{2C1FCFD2-4CE9-4E2D-959F-F3E39FCBE55D}");
struct IHistoryClient : IUnknown
{
    virtual HRESULT LeaveHistory(int data) = 0;
};

// An opener's description for the history list.
COM_INTERFACE(IHistoryInfo, IUnknown, "{8A91C450-3A22-4522-A9E4-3B1C422A9487}");
struct IHistoryInfo : IUnknown
{
    virtual HRESULT GetHistoryTitle(QString *title) = 0;
    virtual HRESULT GetHistoryText(int data, QString *text) = 0;
};
