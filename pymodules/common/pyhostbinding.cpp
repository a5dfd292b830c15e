// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/common/pyhostbinding.h"

#include "framework/core/hostserver.h"

// Ties an extension module to the running program's server until the server stops or the binding
// lets go. Bind fetches the server, then the main window handle, then subscribes a stop handler;
// Query asks that server and falls back to the process-wide lookup without one. The handler holds
// a bare pointer to the binding, so Release detaches it before dropping it, and a late event then
// does nothing.
class TPyHostBinding::TStopHandler final : public TInterfacedObject<IZRNAction>
{
public:
    explicit TStopHandler(std::function<void()> call) : m_call(std::move(call)) {}
    HRESULT Execute(IUnknown *) override
    {
        // the handler may drop the binding's last reference to this object
        const ComPtr<TStopHandler> keep(this);
        // Emptying m_call first makes a second Execute harmless and keeps the function alive while
        // it runs.
        if (std::function<void()> call = std::exchange(m_call, nullptr))
            call();
        return S_OK;
    }
    void Detach() { m_call = nullptr; }

private:
    std::function<void()> m_call;
};

TPyHostBinding::TPyHostBinding() = default;

TPyHostBinding::~TPyHostBinding()
{
    Release();
}

void TPyHostBinding::Bind(std::function<void()> onStop)
{
    Release();
    ComPtr<IZRNServer> server;
    if (HostQueryInterface(IID_IZRNServer, server.putVoid()) != S_OK || !server)
        return;
    // Set before HostWindowManager(), whose Query goes through m_server.
    m_server = server;
    if (const ComPtr<IZRNWindowManager> windows = HostWindowManager())
        m_appHandle = windows->GetMainWindowHandle();
    m_stop = MakeCom<TStopHandler>([this, onStop = std::move(onStop)] {
        if (onStop)
            onStop();
        m_server = nullptr;
        m_stop = nullptr;
    });
    if (FAILED(
            m_server->SubscribeEvent(QStringLiteral("STOPSERVER"), static_cast<IZRNAction *>(m_stop.get()))))
        m_stop = nullptr;
}

HRESULT TPyHostBinding::Query(REFIID iid, void **object) const
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (m_server)
        return m_server->QueryInterface(iid, object);
    return HostQueryInterface(iid, object);
}

void TPyHostBinding::Release()
{
    if (m_stop)
        m_stop->Detach();
    m_stop = nullptr;
    m_server = nullptr;
}
