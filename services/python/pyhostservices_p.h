// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"
#include "services/modules/appserver.h"
#include "services/python/pybridge.h"

// Shared by the units of the script functions; not exported.

// The server's answer for the interface; empty when there is no server or it
// has no such interface.
template <typename I> ComPtr<I> ScriptHostService()
{
    ComPtr<I> r;
    Server_QueryInterface(IIDOf<I>, r.putVoid());
    return r;
}

// The service, or an error naming what is missing (a Python RuntimeError for the script).
template <typename I> ComPtr<I> RequiredScriptHostService(const QString &what)
{
    ComPtr<I> r = ScriptHostService<I>();
    if (!r)
        throw EZRNError(QStringLiteral("%1: служба недоступна").arg(what));
    return r;
}
