// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/aliasservers.h"

#include "data/client/zrnalias.h"
#include "data/manager/zrn_dbmanagerreg.h"

// Walks the server's alias registry and copies server GUIDs to own aliases that lack one; a null
// server or one without a registry changes nothing.
void AdoptAliasServers(IUnknown *server, const QList<TZRNAlias *> &aliases)
{
    ComPtr<IAliasRegistry> registry;
    if (!server || !Supports(server, registry))
        return;
    for (int i = 0; i < registry->GetAliasCount(); ++i) {
        ComPtr<IUnknown> item;
        ComPtr<IZRNAlias> alias;
        if (FAILED(registry->GetAlias(i, item.put())) || !Supports(item, alias) ||
            alias->GetServerGUID().isEmpty())
            continue;
        // Once set, the GUID is no longer empty, so the first matching registry entry wins.
        for (TZRNAlias *own : aliases)
            if (own->ServerGUID().isEmpty() &&
                own->Databasename.compare(alias->GetDatabaseName(), Qt::CaseInsensitive) == 0)
                own->SetServerGUID(alias->GetServerGUID());
    }
}
