// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm_startup.h"

#include "declaration/model/dm.h"
#include "framework/dialogs/profile_manager.h"
#include "reference/modules/tnvedmanager.h"
#include "services/startup/startup.h"

void InstallDeclarationStartup(TStartupContext &context)
{
    RegisterReferenceModules(); // the nomenclature modules, created by the main window
    context.createDataModule = [] {
        // the main window keeps its settings under the settings profile's key
        EnsureDefaultWorkplace(GetProfileRegKey());
        return std::unique_ptr<QObject>(std::make_unique<Tdm>().release());
    };
}
