// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"
#include "platform/modulekit/comobjectfactory.h"
#include "platform/modulekit/modulesintf.h"
#include "platform/modulekit/zrnevent.h"

#include <QtCore/QString>

// The base of every module object, in the host and in each module file: binds
// the module to the server object and turns the life-cycle events it asks for
// into virtual calls. Part of the module kit (linked statically into every
// module file). Main thread only.

// Life-cycle events a module subscribes to (EventFlags).
enum TZRNEventFlag : quint32 {
    efStopServer = 0x001,
    efStartProcessing = 0x002,
    efStopProcessing = 0x004,
    efNoWindow = 0x008,
    efServerStart = 0x010,
    efServerStarted = 0x020,
    efCloseTables = 0x040,
    efPythonInit = 0x080,
    efCreateTables = 0x100,
    efBeforeStopServer = 0x200,
    efOpenTables = 0x400,
    efActiveTables = 0x800,
};

// Raised when no factory exists for a class identifier.
class Q_DECL_EXPORT ENoModuleForCLSID : public EZRNError
{
public:
    explicit ENoModuleForCLSID(QString message) : EZRNError(std::move(message)) {}
};

// The services one binary keeps for all its modules: the server and its
// answers for these interfaces (null where the server gives none). Filled by
// the Connect of any module of the binary, released when one is destroyed.
struct TZRNServiceCache
{
    ComPtr<IZRNServer> Server;
    ComPtr<IHostPaths> HostPaths;
    ComPtr<IZRNWindowManager> WindowManager;
    ComPtr<IZRNConfig> Config;
    ComPtr<IZRNMainMenu> MainMenu;
    ComPtr<IHostMessages> HostMessages;
};

TZRNServiceCache &ZRNServices();
void FillZRNServices(IZRNServer *server);
void ClearZRNServices();
// The binary's server reference alone (the host sets it when it creates the server).
void SetZRNServer(IZRNServer *server);

// The host's main window handle as this binary's dialogs take it: asked of the
// server's window manager on SERVERSTARTED; 0 until then.
quintptr ZRNApplicationHandle();
// The main window's own handle, asked through the window manager each time; 0 when missing.
quintptr ZRNMainFormHandle();

class TZRNModule : public TInterfacedObject<IZRNModule, IModuleInitParam>, private TComFileObject
{
public:
    TZRNModule();
    ~TZRNModule() override;

    // Set Name, Version and EventFlags here; called once right after construction.
    virtual void Initialize() {}

    // IZRNModule
    HRESULT GetName(QString *name) override;
    HRESULT GetVersion(QString *version) override;
    // Stores the server, fills the binary's service cache, runs DoConnect and
    // subscribes the events of EventFlags; answers DoConnect's answer.
    HRESULT Connect(IZRNServer *server) override;
    int GetUnloadOrder() override { return UnloadOrder; }

    // IModuleInitParam: stores the parameter, then answers what Connect answers.
    HRESULT ConnectWithParam(IZRNServer *server, int param) override;
    int GetParam() override { return Param; }

protected:
    virtual void OnStopServer() {}
    virtual void OnStartProcessing() {}
    virtual void OnStopProcessing() {}
    virtual void OnNoWindow() {}
    virtual void OnServerStart() {}
    virtual void OnServerStarted();
    virtual void OnOpenTables() {}
    virtual bool TablesActive() { return true; }
    virtual void OnCloseTables() {}
    virtual void OnPythonInit() {}
    virtual void OnCreateTables() {}
    virtual void OnBeforeStopServer() {}
    // Called by Connect once the server is stored; open the module's data here.
    virtual HRESULT DoConnect() { return S_OK; }

    QString Name;
    QString Version;
    ComPtr<IZRNServer> Server;
    int UnloadOrder = 0;
    quint32 EventFlags = efServerStarted;
    int Param = 0;

private:
    QList<ComPtr<TZRNEvent>> m_subscriptions;
};
