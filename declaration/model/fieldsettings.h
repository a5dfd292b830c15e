// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

// The kinds of a field setting, in their stored order.
enum TFieldSettingKind
{
    fsVisible = 0,
    fsPrint = 1,
    fsOutput = 2,
    fsFill = 3,
    fsCopyDefault = 4,
    fsCopyClear = 5,
};

// May the field-change rules fill the field (control name "ct" + field) of
// the settings type automatically?
DECLARATION_EXPORT bool IsFieldAutoFill(int type, const QString &name);
// The stored value (0 yes, 1 no) a missing setting column gets.
DECLARATION_EXPORT int DefaultFieldSetting(int type, TFieldSettingKind kind, const QString &name);
DECLARATION_EXPORT void ClearFieldSettingsCache();
