// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modulekit/zrnmodule.h"

namespace {

// Binds a module object to the server and turns named server events into its virtual calls.
// Connect stores the server, fills the cache that ZRNServices() shares across the binary, runs
// DoConnect and then subscribes one TZRNEvent for each flag set in EventFlags. The events borrow
// the module, so its destructor detaches them before it clears the cache. The application handle
// is zero until OnServerStarted stores the main window's.
quintptr &kitApplicationHandle()
{
    static quintptr handle = 0;
    return handle;
}

// One row of Connect's table: the flag that selects the event, its name on the server and the call
// it leads to. The lambdas there capture nothing, which lets them convert to plain function
// pointers.
struct TKitEventBinding
{
    quint32 flag;
    const char *name;
    void (*call)(TZRNModule &module, TZRNEvent &event);
};

} // namespace

TZRNServiceCache &ZRNServices()
{
    static TZRNServiceCache cache;
    return cache;
}

void FillZRNServices(IZRNServer *server)
{
    TZRNServiceCache &c = ZRNServices();
    const ComPtr<IZRNServer> s(server);
    c.Server = s;
    Supports(server, c.HostPaths);
    Supports(server, c.WindowManager);
    Supports(server, c.Config);
    Supports(server, c.MainMenu);
    Supports(server, c.HostMessages);
}

void ClearZRNServices()
{
    // moved out first: a Release may reach code that looks at the cache
    TZRNServiceCache old = std::move(ZRNServices());
}

void SetZRNServer(IZRNServer *server)
{
    ZRNServices().Server = ComPtr<IZRNServer>(server);
}

quintptr ZRNApplicationHandle()
{
    return kitApplicationHandle();
}

quintptr ZRNMainFormHandle()
{
    ComPtr<IZRNWindowManager> manager;
    ComPtr<IZRNWindowHandle> handle;
    // The server is asked for its window manager, then the manager for its handle interface; a
    // miss at either step gives 0.
    if (!Supports(ZRNServices().Server, manager) || !Supports(manager, handle))
        return 0;
    return handle->GetWindowHandle();
}

TZRNModule::TZRNModule() = default;

TZRNModule::~TZRNModule()
{
    // The server's table may keep the events longer than the module lives, and their lambdas hold
    // this; once detached, a late event calls nothing.
    for (const ComPtr<TZRNEvent> &e : m_subscriptions)
        e->Detach();
    ClearZRNServices();
}

HRESULT TZRNModule::GetName(QString *name)
{
    if (!name)
        return E_POINTER;
    *name = Name;
    return S_OK;
}

HRESULT TZRNModule::GetVersion(QString *version)
{
    if (!version)
        return E_POINTER;
    *version = Version;
    return S_OK;
}

HRESULT TZRNModule::Connect(IZRNServer *server)
{
    if (!server)
        return E_POINTER;
    Server = server;
    UnloadOrder = 0;
    FillZRNServices(server);
    // Runs with Server and the cache set but before any subscription, so an override can still
    // change EventFlags. The events below are subscribed whatever it answers.
    const HRESULT answer = DoConnect();

    // the order in which the handlers are subscribed
    static const TKitEventBinding bindings[] = {
        {efBeforeStopServer, "BEFORESTOPSERVER", [](TZRNModule &m, TZRNEvent &) { m.OnBeforeStopServer(); }},
        {efStopServer, "STOPSERVER", [](TZRNModule &m, TZRNEvent &) { m.OnStopServer(); }},
        {efStartProcessing, "STARTPROCESSING", [](TZRNModule &m, TZRNEvent &) { m.OnStartProcessing(); }},
        {efStopProcessing, "STOPPROCESSING", [](TZRNModule &m, TZRNEvent &) { m.OnStopProcessing(); }},
        {efNoWindow, "NOWINDOW", [](TZRNModule &m, TZRNEvent &) { m.OnNoWindow(); }},
        {efServerStart, "SERVERSTART", [](TZRNModule &m, TZRNEvent &) { m.OnServerStart(); }},
        {efServerStarted, "SERVERSTARTED", [](TZRNModule &m, TZRNEvent &) { m.OnServerStarted(); }},
        {efCloseTables, "CLOSETABLES", [](TZRNModule &m, TZRNEvent &) { m.OnCloseTables(); }},
        {efPythonInit, "PYTHONINIT", [](TZRNModule &m, TZRNEvent &) { m.OnPythonInit(); }},
        {efCreateTables, "CREATETABLES", [](TZRNModule &m, TZRNEvent &) { m.OnCreateTables(); }},
        {efOpenTables, "OPENTABLES", [](TZRNModule &m, TZRNEvent &) { m.OnOpenTables(); }},
        {efActiveTables, "ACTIVETABLES",
         [](TZRNModule &m, TZRNEvent &e) { e.Result = m.TablesActive() ? S_OK : E_FAIL; }},
    };
    for (const TKitEventBinding &b : bindings) {
        // With the default EventFlags, 0x020, only SERVERSTARTED passes this test.
        if (!(EventFlags & b.flag))
            continue;
        const auto call = b.call;
        ComPtr<TZRNEvent> event = TZRNEvent::CreateWithHandler(
            QString::fromLatin1(b.name), [this, call](TZRNEvent &e) { call(*this, e); }, this);
        if (event)
            m_subscriptions.append(event);
    }
    return answer;
}

HRESULT TZRNModule::ConnectWithParam(IZRNServer *server, int param)
{
    // Stored first so that DoConnect can already read it.
    Param = param;
    return Connect(server);
}

void TZRNModule::OnServerStarted()
{
    // dialogs of this binary are owned by the host's main window
    ComPtr<IZRNWindowManager> manager;
    if (Server && Supports(Server, manager))
        kitApplicationHandle() = manager->GetMainWindowHandle();
}
