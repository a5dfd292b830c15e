// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/pymodules_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

// The binding of a Python extension module to the program it is imported in.
// The module runs on the interpreter that imports it (the program's own, or a
// plain python3 without any program) and finds the program through its export
// Server_QueryInterface, looked up by name in the running process. Without
// that export, or while the program has no server object, the module has no
// host: Bound() is false and every query answers E_FAIL. One instance per
// extension module, made at import; main thread only.
class PYMODULES_EXPORT TPyHostBinding
{
public:
    TPyHostBinding();
    ~TPyHostBinding();
    TPyHostBinding(const TPyHostBinding &) = delete;
    TPyHostBinding &operator=(const TPyHostBinding &) = delete;

    // Asks the program for IZRNServer (kept as HostServer) and for its window
    // manager, whose main window handle becomes the module's application handle,
    // and subscribes to "STOPSERVER", on which the server reference is dropped
    // (after `onStop`, given the chance to let go of its own references first).
    // Never raises; without a host nothing is kept.
    void Bind(std::function<void()> onStop = {});

    // The server, or null (no host, or after STOPSERVER).
    IZRNServer *HostServer() const { return m_server.get(); }
    // From HostServer when there is one, otherwise through Server_QueryInterface.
    HRESULT Query(REFIID iid, void **object) const;
    template <typename I> ComPtr<I> Service() const
    {
        ComPtr<I> result;
        if (Query(IIDOf<I>, result.putVoid()) != S_OK)
            result = nullptr;
        return result;
    }
    ComPtr<IZRNWindowManager> HostWindowManager() const { return Service<IZRNWindowManager>(); }

    // The handle of the window the module's own windows belong to (0: none).
    quintptr ApplicationHandle() const { return m_appHandle; }
    void SetApplicationHandle(quintptr handle) { m_appHandle = handle; }

    // Drops the server and the event subscriptions (what STOPSERVER does).
    void Release();

private:
    class TStopHandler;
    ComPtr<IZRNServer> m_server;
    ComPtr<TStopHandler> m_stop;
    quintptr m_appHandle = 0;
};
