// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"

// Whether the table is bound to a database that statements can reach (a
// memory table of the tests is not).
inline bool SupplementTableStored(TcdsTable *table)
{
    auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && (!alias->ServerName().isEmpty() || !alias->ServerGUID().isEmpty());
}
