// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm_startup.h"

#include "declaration/model/dm.h"
#include "declaration/model/pendingservices.h"
#include "framework/dialogs/profile_manager.h"
#include "platform/db/dbtypes.h"
#include "platform/error/zrnerror.h"
#include "reference/modules/tnvedmanager.h"
#include "reference/nomenclature/tnvedversions.h"
#include "services/startup/startup.h"

void InstallDeclarationStartup(TStartupContext &context)
{
    RegisterReferenceModules(); // the nomenclature modules, created by the main window
    // the rules' nomenclature version of a date: the nomenclature's own
    SetTnvedVersionForDateHandler([](bool silent, const QDate &date) {
        try {
            return QString::number(
                GetTnvedVersionForDate(silent, date.isValid() ? QDateToDateTime(date) : 0));
        } catch (const EZRNError &) {
            return QString(); // no nomenclature versions offered
        }
    });
    context.createDataModule = [] {
        // the main window keeps its settings under the settings profile's key
        EnsureDefaultWorkplace(GetProfileRegKey());
        return std::unique_ptr<QObject>(std::make_unique<Tdm>().release());
    };
}
