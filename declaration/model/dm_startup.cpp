// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm_startup.h"

#include "declaration/model/dm.h"
#include "services/startup/mainform.h"
#include "services/startup/startup.h"

void InstallDeclarationStartup(TStartupContext &context)
{
    context.createDataModule = [] { return std::unique_ptr<QObject>(std::make_unique<Tdm>().release()); };
    TfmMain::SetDatabaseModulesHook([](IZRNServer *server) {
        if (dm)
            dm->RegisterDatabases(server);
    });
}
