// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/registry/registry.h"

#include <QtCore/QString>

// The one setting a new workplace of a started program takes: its databases
// are made without the question that a user answers on the first start.
// Written into the registry under the current XDG_CONFIG_HOME.
inline bool WriteSilentFirstStart()
{
    for (const char *profile : {"Программа ЗРН", "Ворсилан BVS для Win'95"}) {
        TRegistry registry;
        if (!registry.OpenKey(
                QStringLiteral("Software\\Borvane\\%1\\Databases\\Структуры").arg(QString::fromUtf8(profile)),
                true))
            return false;
        registry.WriteString(QStringLiteral("Обновление"), QStringLiteral("silent"));
    }
    return true;
}
