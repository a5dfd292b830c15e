// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_serverintf.h"

// Host services every module file may ask the server for (messages, folders,
// the main window's handle) and the module information interfaces behind the
// program's component list. Header only.

COM_INTERFACE(IHostMessages, IUnknown, "{175A4DB2-E14E-42A5-9233-87D2EDBD47A4}");
struct IHostMessages : IUnknown
{
    virtual HRESULT ShowInformation(const QString &text) = 0;
    virtual HRESULT ShowMessage(const QString &text) = 0;
    virtual HRESULT ShowWarning(const QString &text) = 0;
    virtual HRESULT Confirm(const QString &question) = 0; // S_OK on Yes, else E_FAIL
};

// Folders end with a separator when not empty.
COM_INTERFACE(IHostPaths, IUnknown, "{771650D0-D420-4F27-B3A3-4775976473BC}");
struct IHostPaths : IUnknown
{
    virtual HRESULT GetWorkDirectory(QString *folder) = 0;
    virtual HRESULT GetTempDirectory(QString *folder) = 0;
    virtual HRESULT GetProgramDirectory(QString *folder) = 0;
};

COM_INTERFACE(IZRNWindowHandle, IUnknown, "{9E0F1B94-BD5F-44AC-8E81-C4A2B5A628C8}");
struct IZRNWindowHandle : IUnknown
{
    virtual quintptr GetWindowHandle() = 0;
};

COM_INTERFACE(IModuleInfo, IUnknown, "{154A0D10-8597-4C2F-8F36-F9EFD6A03F71}");
struct IModuleInfo : IUnknown
{
    virtual HRESULT GetName(QString *name) = 0;
    virtual HRESULT GetComment(QString *comment) = 0;
    virtual HRESULT GetVersion(QString *version) = 0;
    virtual bool IsInstalled() = 0;
    virtual HRESULT Prepare() = 0;
    virtual HRESULT NotifyUpdate(int kind) = 0;
};

COM_INTERFACE(IModuleShortVersion, IUnknown, "{E4C7EAA1-C87C-4124-9DAC-FCACFABE66ED}");
struct IModuleShortVersion : IUnknown
{
    // The third and fourth numbers of "a.b.c.d" as "cc.dd".
    virtual HRESULT FormatShortVersion(const QString &version, QString *shortVersion) = 0;
};

COM_INTERFACE(IModuleInfoTag, IUnknown, "{EE23DBC4-3879-4C05-95F8-08EA9C85D3C1}");
struct IModuleInfoTag : IUnknown
{
    virtual int GetTag() = 0;
    virtual HRESULT SetTag(int tag) = 0;
};

COM_INTERFACE(IModuleAutoUpdate, IUnknown, "{A3017582-01F4-4F29-8657-84218916030A}");
struct IModuleAutoUpdate : IUnknown
{
    virtual bool GetAutoUpdate() = 0;
    virtual HRESULT SetAutoUpdate(bool value) = 0;
};

COM_INTERFACE(IModuleCheckA, IUnknown, "{24D257D2-3A19-4C00-A618-5CF0112B39D7}");
struct IModuleCheckA : IUnknown
{
    virtual bool Check() = 0;
    virtual HRESULT Reset() = 0;
};

COM_INTERFACE(IModuleCheckB, IUnknown, "{87A474DA-D9FD-476C-86BD-B2491DBAFFF1}");
struct IModuleCheckB : IUnknown
{
    virtual bool Check() = 0;
    virtual HRESULT Reset() = 0;
};

COM_INTERFACE(IEnumModuleInfo, IUnknown, "{8026F6EC-779F-4CC5-B218-FE8BE257F257}");
struct IEnumModuleInfo : IUnknown
{
    virtual HRESULT Next(IModuleInfo **info) = 0; // S_FALSE at the end
};

COM_INTERFACE(IModuleInfoRegistry, IUnknown, "{C5478AF3-B0ED-404B-BDD0-FF0D670269C1}");
struct IModuleInfoRegistry : IUnknown
{
    virtual HRESULT RegisterInfo(IModuleInfo *info) = 0;
    virtual HRESULT UnregisterInfo(IModuleInfo *info) = 0;
    virtual HRESULT FindInfo(const QString &name, IModuleInfo **info) = 0; // S_FALSE when absent
    virtual HRESULT EnumInfos(IEnumModuleInfo **enumerator) = 0;           // S_FALSE when empty
};

// The version-status service a component reports its updates to: one status
// object per component name, made on first request.
COM_INTERFACE(IZRNVersionStatus, IUnknown, "{729991FA-E4EC-45D1-966B-237F524CEC8F}");
struct IZRNVersionStatus : IUnknown
{
    virtual HRESULT SetStatus(const QString &text, int value) = 0;
    virtual QString GetName() = 0;
};

COM_INTERFACE(IZRNVersionStatusManager, IUnknown, "{B3D13298-8073-4D2E-A4E5-1D905042C8ED}");
struct IZRNVersionStatusManager : IUnknown
{
    // The status object of the name (compared exactly), made on first request.
    virtual HRESULT GetVersionStatus(const QString &name, IZRNVersionStatus **status) = 0;
};
