// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "platform/com/comptr.h"

#include <functional>

// The host's server object as the framework sees it. The framework does not
// link the host: the host's export Server_QueryInterface is looked up in the
// running process, and a test installs its own answer instead. Main thread.

using THostServerQuery = std::function<HRESULT(REFIID iid, void **object)>;

// Replaces the lookup (an empty function restores it); returns the previous one.
FRAMEWORK_EXPORT THostServerQuery SetHostServerQuery(THostServerQuery query);

// The server's answer; E_FAIL while there is no server.
FRAMEWORK_EXPORT HRESULT HostQueryInterface(REFIID iid, void **object);

// The interface from the server, or null.
template <typename I> ComPtr<I> HostService()
{
    ComPtr<I> result;
    if (HostQueryInterface(IIDOf<I>, result.putVoid()) != S_OK)
        result = nullptr;
    return result;
}
