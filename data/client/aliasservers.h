// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "platform/com/unknwn.h"

#include <QtCore/QList>

class TZRNAlias;

// Aliases registered after the databases were opened (a module file loaded
// late) take the server of the open alias of the same database name from
// the server's alias registry; an alias that has one keeps it.
DATA_EXPORT void AdoptAliasServers(IUnknown *server, const QList<TZRNAlias *> &aliases);
