// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/manager/shippeddb.h"

#include "data/modules/zrn_datamodule.h"
#include "platform/modulekit/zrn_tlb.h"

#include <utility>

namespace {

// Keeps two process-wide settings in function-local statics, the shipped-copy routine and the
// template folder, and reads the read-only mark from the configuration; each setter swaps in the
// new value and answers the old one, so a caller can put it back.
TShippedDatabaseSource &ShippedDbRoutine()
{
    static TShippedDatabaseSource routine;
    return routine;
}

std::optional<QString> &ShippedDbTemplateFolder()
{
    static std::optional<QString> folder;
    return folder;
}

} // namespace

TShippedDatabaseSource SetShippedDatabaseSource(TShippedDatabaseSource routine)
{
    return std::exchange(ShippedDbRoutine(), std::move(routine));
}

QString ShippedDatabaseSource(const QString &database)
{
    // Tested first because calling an empty std::function throws.
    return ShippedDbRoutine() ? ShippedDbRoutine()(database) : QString();
}

bool IsReadOnlyDatabaseValue(const QString &value)
{
    return value == u"Да";
}

bool DatabaseConfiguredReadOnly(IZRNConfig *config, const QString &database)
{
    return config && IsReadOnlyDatabaseValue(config->ReadString(QStringLiteral("Databases\\") + database,
                                                                QStringLiteral("readonly"), QString()));
}

std::optional<QString> SetStructureTemplateFolder(std::optional<QString> folder)
{
    return std::exchange(ShippedDbTemplateFolder(), std::move(folder));
}

QString StructureTemplateFolder()
{
    // Tests whether a folder was set, not whether it has text: a set empty folder is answered as
    // empty, and only nullopt leads to the program's own.
    if (const std::optional<QString> &folder = ShippedDbTemplateFolder())
        return *folder;
    return GetDb3Folder(false) + QStringLiteral("templates/");
}
