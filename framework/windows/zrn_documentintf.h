// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_locatorintf.h"

class QObject;
class QWidget;

// Interfaces of document windows and of the services they ask their context
// for. Header only. IWindowCaption, IWindowNotify and IHostKeyHandler are
// also what the application window speaks; it must take them from here. A `sender` is the menu item or object
// that asked (null when none); controls cross as borrowed widget pointers.

// The optional document services; a window offers each only when it has it.
COM_INTERFACE(IZRNDocumentLock, IUnknown, "{FE4E3B14-A685-4B0F-95FA-EDE40F3B22B0}");
struct IZRNDocumentLock : IUnknown
{
    virtual HRESULT Lock(QObject *sender) = 0;
};

COM_INTERFACE(IWindowDoubleBuffer, IUnknown, "{A0869283-F318-4B84-823F-ACB5E56CB459}");
struct IWindowDoubleBuffer : IUnknown
{
    virtual HRESULT SetDoubleBuffered(bool on) = 0;
};

COM_INTERFACE(IZRNDocumentFind, IUnknown, "{889FB864-F784-4ED2-A11E-F9FF06926793}");
struct IZRNDocumentFind : IUnknown
{
    virtual HRESULT Find(QObject *sender) = 0;
};

COM_INTERFACE(IZRNDocumentCheck, IUnknown, "{5233ABC8-7349-49E7-A6C8-EE259884D223}");
struct IZRNDocumentCheck : IUnknown
{
    virtual HRESULT Check(QObject *sender) = 0;
};

COM_INTERFACE(IZRNDocumentOutput, IUnknown, "{2571A32C-EEB2-4FD9-B876-AA1C7DB4CB2B}");
struct IZRNDocumentOutput : IUnknown
{
    virtual HRESULT Output(QObject *sender) = 0;
};

COM_INTERFACE(IZRNDocumentPrint, IUnknown, "{58250A18-5FC0-436A-8879-8F12C5A6C5BB}");
struct IZRNDocumentPrint : IUnknown
{
    virtual HRESULT Print(QObject *sender) = 0;
};

COM_INTERFACE(IWindowCaption, IUnknown, "{CFF5C0AE-0318-4083-B04D-17332810216E}");
struct IWindowCaption : IUnknown
{
    virtual HRESULT GetCaption(QString *text) = 0;
    virtual HRESULT SetCaption(const QString &text) = 0;
};

COM_INTERFACE(IWindowNotify, IUnknown, "{EF1DB399-5D30-4E1D-AC3B-595C7B358624}");
struct IWindowNotify : IUnknown
{
    virtual HRESULT Notify(IUnknown *parameter) = 0;
};

COM_INTERFACE(IDocumentKind, IUnknown, "{6BC344D7-3584-4934-8E67-D34B4B59D3B9}");
struct IDocumentKind : IUnknown
{
    virtual int GetDocumentKind() = 0;
};

// The application window's key handling for its docked windows: a key it
// consumes becomes 0 (S_OK); E_FAIL when it leaves the key alone.
COM_INTERFACE(IHostKeyHandler, IUnknown, "{696236BA-3465-42B7-BE8E-F259FC7A7A80}");
struct IHostKeyHandler : IUnknown
{
    virtual HRESULT ProcessKey(IUnknown *sender, int *key) = 0;
};

COM_INTERFACE(IWindowClassName, IUnknown, "{FBA28E95-3767-4DD5-A9CC-0F2C72118A2E}");
struct IWindowClassName : IUnknown
{
    virtual HRESULT GetClassName(QString *text) = 0;
};

COM_INTERFACE(IDocumentName, IUnknown, "{E5EE3836-DB5D-4A84-AC23-7A1C6F0A7EE1}");
struct IDocumentName : IUnknown
{
    virtual HRESULT GetDocumentName(QString *text) = 0;
};

COM_INTERFACE(IActiveControl, IUnknown, "{B1C3ED72-33E4-4793-957F-C90D37FD4D1F}");
struct IActiveControl : IUnknown
{
    virtual HRESULT GetActiveControl(QWidget **control) = 0;
    virtual HRESULT SetActiveControl(QWidget *control) = 0;
};
