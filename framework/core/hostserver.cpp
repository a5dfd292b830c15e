// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/hostserver.h"

#include <dlfcn.h>
#include <utility>

namespace {

THostServerQuery &hostServerQueryOverride()
{
    static THostServerQuery query;
    return query;
}

using THostServerExport = HRESULT (*)(REFIID, void **);

THostServerExport hostServerExport()
{
    // Present only when the host's services library is part of the process;
    // looked up again while it is not (it may be loaded later).
    static THostServerExport symbol = nullptr;
    if (!symbol)
        symbol = reinterpret_cast<THostServerExport>(dlsym(RTLD_DEFAULT, "Server_QueryInterface"));
    return symbol;
}

} // namespace

THostServerQuery SetHostServerQuery(THostServerQuery query)
{
    return std::exchange(hostServerQueryOverride(), std::move(query));
}

HRESULT HostQueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (const THostServerQuery &query = hostServerQueryOverride())
        return query(iid, object);
    if (THostServerExport answer = hostServerExport())
        return answer(iid, object);
    return E_FAIL;
}
