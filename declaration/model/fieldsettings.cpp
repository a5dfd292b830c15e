// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/fieldsettings.h"

// placeholder answers until the settings are read from their table
bool IsFieldAutoFill(int, const QString &)
{
    return true;
}

int DefaultFieldSetting(int, TFieldSettingKind, const QString &)
{
    return 0;
}

void ClearFieldSettingsCache() {}
