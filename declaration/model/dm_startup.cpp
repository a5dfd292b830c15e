// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm_startup.h"

#include "data/schema/schemapreload.h"
#include "declaration/model/dm.h"
#include "declaration/model/pendingservices.h"
#include "framework/dialogs/profile_manager.h"
#include "platform/db/dbtypes.h"
#include "platform/error/zrnerror.h"
#include "reference/modules/tnvedmanager.h"
#include "reference/nomenclature/tnvedversions.h"
#include "services/startup/startup.h"

#include <QtCore/QScopeGuard>

#include <memory>

QStringList DeclarationSchemaModules()
{
    return {QString(),
            QStringLiteral("dm_out"),
            QStringLiteral("dd"),
            QStringLiteral("dm_nsi"),
            QStringLiteral("dm_con"),
            QStringLiteral("dmDeliveryLogs")};
}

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
    // The schema and the tables of the data module and of its companions
    // are made on a worker thread from here on, while the steps before "Tdm"
    // run; the module takes them as it builds itself and makes in place
    // whatever the worker has not reached. A companion module a run does
    // not make costs only the worker's time.
    auto preload = std::make_shared<TSchemaTablePreload>(DeclarationSchemaModules());
    context.createDataModule = [preload] {
        const auto done = qScopeGuard([&preload] { preload->Finish(); });
        // the main window keeps its settings under the settings profile's key
        EnsureDefaultWorkplace(GetProfileRegKey());
        return std::unique_ptr<QObject>(std::make_unique<Tdm>().release());
    };
}
