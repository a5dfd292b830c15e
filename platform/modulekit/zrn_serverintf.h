// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

// Interfaces of the server contract that have no type information: module
// creation without message boxes, data events, connection with a parameter,
// autoload objects and event handlers. Header only.

// Marks, in a module file's class list, the file's autoload object.
inline constexpr CLSID AutoloadCLSID = MakeGUID("{16D4F613-1053-4553-8C29-FA9D53EB139C}");

COM_INTERFACE(IModuleProvider, IUnknown, "{0B1CF6CB-558E-4767-A9D8-E65675A5B950}");
struct IModuleProvider : IUnknown
{
    // As IZRNServer::CreateModule, but a failure is answered, never shown.
    virtual HRESULT GetModule(REFCLSID clsid, IZRNModule **module) = 0;
};

COM_INTERFACE(IDataEventService, IUnknown, "{04828C53-4EEA-4C0F-A67B-B46BF93414E5}");
struct IDataEventService : IUnknown
{
    virtual HRESULT SubscribeDataEvent(const QString &name, IUnknown *handler) = 0;
    virtual HRESULT FireDataEvent(const QString &name, IUnknown *data) = 0;
};

COM_INTERFACE(IDataEventHandler, IUnknown, "{F780728C-85E7-423C-AF85-4E4A7EA75F62}");
struct IDataEventHandler : IUnknown
{
    virtual HRESULT HandleData(IUnknown *data) = 0;
};

COM_INTERFACE(IModuleInitParam, IUnknown, "{BB590C98-DF26-46EB-BC8B-2CAB7E733820}");
struct IModuleInitParam : IUnknown
{
    virtual HRESULT ConnectWithParam(IZRNServer *server, int param) = 0;
    virtual int GetParam() = 0;
};

COM_INTERFACE(IModuleAutoload, IUnknown, "{767A2BB9-42BD-48EE-A857-A6DCE7F59BE4}");
struct IModuleAutoload : IUnknown
{
    virtual HRESULT Autoload(IZRNServer *server) = 0;
};

COM_INTERFACE(IEventParam, IUnknown, "{29D7CFFE-EBD9-4783-AD36-4B7F93849053}");
struct IEventParam : IUnknown
{
    virtual HRESULT GetResult(int *result) = 0;
    virtual HRESULT SetResult(int result) = 0;
};

COM_INTERFACE(INamedEventHandler, IUnknown, "{996094A6-CE6D-42C0-9EF4-71030464B459}");
struct INamedEventHandler : IUnknown
{
    virtual HRESULT HandleEvent(const QString &name, const QString &data, IEventParam *param) = 0;
};

// Entry points of a module file (extern "C", default visibility) and of the
// host. A module file lists at most MaxModuleCLSIDs classes, its autoload
// class included.
inline constexpr int MaxModuleCLSIDs = 33;

extern "C" {
// Writes the class identifier of every class factory of the file into
// `buffer` (nothing when it is null) and the number written into `count`.
using TGetModuleCLSIDs = void (*)(CLSID *buffer, int *count);
using TDllGetClassObject = HRESULT (*)(REFCLSID clsid, REFIID iid, void **object);
using TDllCanUnloadNow = HRESULT (*)(); // S_OK when no object of the file is alive
using TDllRegisterServer = HRESULT (*)();
using TDllUnregisterServer = HRESULT (*)();
// The host's export: E_FAIL while no server exists, else the server's QueryInterface.
using TServerQueryInterface = HRESULT (*)(REFIID iid, void **object);
}
