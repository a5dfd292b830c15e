// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_stringsintf.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

class QObject;

// The host's typed interfaces, shared by the host and every module file: one
// identifier and one slot order everywhere. Header only; include it without
// linking the host.
//
// Conventions: an operation answers an HRESULT (S_OK yes/success, E_FAIL
// no/failure) unless its declaration returns the value itself. Out parameters
// are pointers; an interface handed out through one carries a reference the
// caller owns (use ComPtr::put()). Handles (windows, image lists, device
// contexts) are quintptr. Booleans that travel as integers are 0 or 1.

struct IZRNServer;
struct IZRNModule;
struct IZRNWindow;
struct IZRNAction;

COM_INTERFACE(IZRNServer, IUnknown, "{90F3F42C-0F88-478D-A234-101D4F85F9CA}");
struct IZRNServer : IUnknown
{
    virtual HRESULT LoadModules() = 0;
    virtual HRESULT UnloadModules() = 0;
    virtual int GetModuleCount() = 0;
    virtual HRESULT GetModule(int index, IUnknown **module) = 0;
    virtual HRESULT CreateModule(REFCLSID clsid, IZRNModule **module) = 0;
    virtual HRESULT GetStatus(int *status) = 0;
    virtual HRESULT SetStatus(int status) = 0;
    virtual HRESULT ReloadModules(int reserved) = 0; // the argument is ignored
    virtual HRESULT StopServer() = 0;
    virtual HRESULT AddInterfaceProvider(IUnknown *provider) = 0;
    // `handler` gives INamedEventHandler or IZRNAction; the server keeps a reference.
    virtual HRESULT SubscribeEvent(const QString &name, IUnknown *handler) = 0;
    virtual HRESULT FireEvent(const QString &name) = 0;
};

COM_INTERFACE(IZRNServer2, IUnknown, "{364AB0D1-A24C-40B5-A735-3D8D0FD05503}");
struct IZRNServer2 : IUnknown
{
    virtual HRESULT CreateModuleWithParam(REFCLSID clsid, int param, IZRNModule **module) = 0;
    virtual HRESULT CreateObject(REFCLSID clsid, IUnknown **object) = 0;
};

COM_INTERFACE(IZRNModule, IUnknown, "{4D8C33B3-1142-45F6-A9EA-B250FC903989}");
struct IZRNModule : IUnknown
{
    virtual HRESULT GetName(QString *name) = 0;
    virtual HRESULT GetVersion(QString *version) = 0;
    virtual HRESULT Connect(IZRNServer *server) = 0;
    virtual int GetUnloadOrder() = 0;
};

COM_INTERFACE(IZRNWindow, IUnknown, "{4CE3A299-4DCC-4A6A-B68F-B683CEB37C9F}");
struct IZRNWindow : IUnknown
{
    virtual HRESULT SetParentWindow(quintptr parent) = 0;
    virtual HRESULT ShowWindow() = 0;
    virtual HRESULT HideWindow() = 0;
    virtual HRESULT FitToParent() = 0;
    virtual HRESULT GetHandle(quintptr *handle) = 0;
    virtual HRESULT GetListener(IZRNAction **listener) = 0;
    virtual HRESULT SetListener(IZRNAction *listener) = 0;
};

COM_INTERFACE(IZRNWindowManager, IUnknown, "{F3AA9D72-3DDE-45CE-A5B7-7822A5C2032F}");
struct IZRNWindowManager : IUnknown
{
    virtual HRESULT ShowWindow(IZRNWindow *window) = 0; // nullptr hides the current one
    virtual quintptr GetMainWindowHandle() = 0;
    virtual HRESULT RegisterImageList(quintptr imageList, int height, int width) = 0;
    // The image list object registered under the handle (borrowed: the manager
    // owns it); E_FAIL when none is registered.
    virtual HRESULT GetImageList(quintptr imageList, QObject **object) = 0;
};

COM_INTERFACE(IZRNConfig, IUnknown, "{AA93DA50-5AC7-424E-9C16-24D8B5F35468}");
struct IZRNConfig : IUnknown
{
    // The value, or `defaultValue` when the section or ident is missing.
    virtual QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) = 0;
    virtual HRESULT WriteString(const QString &section, const QString &ident, const QString &value) = 0;
    virtual HRESULT Save() = 0;
    // path: "section/page:order"; image and page providers may be null.
    virtual HRESULT RegisterSetting(const QString &path, IUnknown *image, IUnknown *page) = 0;
    // All values of the key as Name=Value lines joined by CR LF; a name starting
    // with "..\" is read one level above the configuration root.
    virtual QString GetFullKey(const QString &name) = 0;
    virtual HRESULT EraseSection(const QString &name) = 0;
};

COM_INTERFACE(IZRNAction, IUnknown, "{246E7A18-429A-4028-8280-D263DF50878E}");
struct IZRNAction : IUnknown
{
    virtual HRESULT Execute(IUnknown *param) = 0;
};

COM_INTERFACE(IZRNActionItem, IUnknown, "{85A2B6C4-8530-4630-AB53-C380A3358FF6}");
struct IZRNActionItem : IUnknown
{
    virtual HRESULT GetEnabled(int *value) = 0;
    virtual HRESULT SetEnabled(int value) = 0;
    virtual HRESULT GetVisible(int *value) = 0;
    virtual HRESULT SetVisible(int value) = 0;
    virtual HRESULT GetChecked(int *value) = 0;
    virtual HRESULT SetChecked(int value) = 0;
    virtual HRESULT GetCaption(QString *caption) = 0;
    virtual HRESULT SetCaption(const QString &caption) = 0;
    virtual HRESULT GetShortCut(int *shortCut) = 0;
    virtual HRESULT SetShortCut(int shortCut) = 0;
    virtual HRESULT GetImageListHandle(quintptr *imageList) = 0;
    virtual HRESULT SetImageListHandle(quintptr imageList) = 0;
    virtual HRESULT GetImageIndex(int *index) = 0;
    virtual HRESULT SetImageIndex(int index) = 0;
    virtual HRESULT GetAction(IZRNAction **action) = 0;
    virtual HRESULT SetAction(IZRNAction *action) = 0;
    virtual HRESULT GetDisplayMode(int *mode) = 0;
    virtual HRESULT SetDisplayMode(int mode) = 0;
    virtual HRESULT GetGroupIndex(int *index) = 0;
    virtual HRESULT SetGroupIndex(int index) = 0;
    virtual HRESULT GetHint(QString *hint) = 0;
    virtual HRESULT SetHint(const QString &hint) = 0;
    virtual ComPtr<IZRNActionItem> AddItem(const QString &caption) = 0; // found or created sub-item
    virtual HRESULT GetDropdownCombo(int *value) = 0;
    virtual HRESULT SetDropdownCombo(int value) = 0;
    virtual int GetCount() = 0;
    virtual ComPtr<IZRNActionItem> GetItem(int index) = 0;
};

// The main menu's and the main tool bar's roots; no operations of their own.
COM_INTERFACE(IZRNMainMenu, IZRNActionItem, "{BAA34728-AE65-45C9-BA43-BCDA21F81438}");
struct IZRNMainMenu : IZRNActionItem
{
};

COM_INTERFACE(IZRNToolbar, IZRNActionItem, "{9FE1F830-281F-4ECB-A34B-F58001D3F590}");
struct IZRNToolbar : IZRNActionItem
{
};

COM_INTERFACE(IZRNProgress, IUnknown, "{8E0DB837-4374-417A-91F4-25AE75417CD5}");
struct IZRNProgress : IUnknown
{
    virtual HRESULT InitProgress(const QString &text, int maximum) = 0;
    virtual HRESULT DeinitProgress() = 0;
    virtual HRESULT StepProgress() = 0;
};

// A second, independent progress indicator.
COM_INTERFACE(IZRNProgress2, IZRNProgress, "{15933163-59F7-466F-983B-0AD92616DF48}");
struct IZRNProgress2 : IZRNProgress
{
};

COM_INTERFACE(IZRNUpdatable, IUnknown, "{DE6AC66B-7691-4D3C-9C04-5C3BA6F2B337}");
struct IZRNUpdatable : IUnknown
{
    virtual HRESULT BeginUpdate() = 0;
    virtual HRESULT EndUpdate() = 0;
    virtual HRESULT IsUpdating() = 0; // S_OK inside an update, S_FALSE outside
};

// Names of tables changed behind the declaration data module's back. The data
// layer's IChangedTables is this interface's first slot.
COM_INTERFACE(IZRNTableMarks, IUnknown, "{B78CFCCC-8B11-42C3-A806-0DC14D54A5C9}");
struct IZRNTableMarks : IUnknown
{
    virtual HRESULT MarkTable(const QString &name) = 0;
    virtual bool IsTableMarked(const QString &name) = 0;
    // E_FAIL when the name is not marked.
    virtual HRESULT UnmarkTable(const QString &name) = 0;
};

COM_INTERFACE(IModuleImageDraw, IUnknown, "{8BB74239-FC0D-40F3-A507-12EA39CD39DC}");
struct IModuleImageDraw : IUnknown
{
    virtual HRESULT Draw(int index, quintptr deviceContext, int x, int y, bool enabled) = 0;
};

COM_INTERFACE(IZRNShowWindow, IUnknown, "{4F2CDCE1-C46E-4040-AB87-22095F56C59A}");
struct IZRNShowWindow : IUnknown
{
    // Activates or opens the window of that kind; `window` receives it.
    virtual HRESULT ShowWindow(int kind, IUnknown **window) = 0;
};

COM_INTERFACE(IZRNAppStatus, IUnknown, "{82CCA55A-D79A-4A73-810B-A255F03E4316}");
struct IZRNAppStatus : IUnknown
{
    virtual HRESULT SetStatusText(const QString &text) = 0;
    virtual HRESULT SetStatusCode(int code) = 0;
    virtual int GetStatusCode() = 0;
    virtual HRESULT SetStatusData(int data) = 0;
};

COM_INTERFACE(IZRNSessionInfo, IUnknown, "{2CA70960-1C89-4F04-9630-4EAEDDE2ACCE}");
struct IZRNSessionInfo : IUnknown
{
    // Names "LASTDECL" and "LASTCLIENT"; any other name answers E_FAIL.
    virtual HRESULT GetSessionValue(const QString &name, QString *value) = 0;
    virtual HRESULT SetSessionValue(const QString &name, const QString &value) = 0;
};

COM_INTERFACE(IZRNModified, IUnknown, "{32BAD9D2-590D-4F52-805B-B3B2472F12EF}");
struct IZRNModified : IUnknown
{
    virtual int GetState() = 0;
    virtual HRESULT SetState(int state) = 0;
};

COM_INTERFACE(IZRNMailManager, IUnknown, "{553137EB-BBE9-4FA9-983B-0F8DC1DAFE97}");
struct IZRNMailManager : IUnknown
{
    virtual HRESULT mailselect(QString *address) = 0; // in and out
    virtual HRESULT mailvalidate(const QString &address) = 0;
    virtual HRESULT mailsent(int code) = 0;
};

COM_INTERFACE(IZRNNoValid, IUnknown, "{210811AF-2DAE-4135-AB41-31C01C2C198B}");
struct IZRNNoValid : IUnknown
{
    virtual bool GetNoValid() = 0;
    virtual HRESULT SetNoValid(bool flag) = 0;
};

COM_INTERFACE(IZRNDeclBlock, IUnknown, "{32F1A739-9C13-4CF1-97E0-FF44A8BD48F0}");
struct IZRNDeclBlock : IUnknown
{
    // Whether the declaration with that key (empty: the current one) is locked.
    virtual bool GetDeclBlocked(const QString &key) = 0;
    virtual HRESULT SetDeclBlocked(bool lock, const QString &key) = 0;
    // Applies the lock state to the datasets of the declaration data modules.
    virtual HRESULT ApplyDeclBlocked(bool locked) = 0;
};

// The workplace of this program (the main window answers it).
COM_INTERFACE(IZRNWorkplace, IUnknown, "{B07F0A7B-3C70-4D45-AC3B-D13F3A521A49}");
struct IZRNWorkplace : IUnknown
{
    // The setting "ДекларантРабочееМесто".
    virtual HRESULT GetWorkplace(QString *code) = 0;
};
