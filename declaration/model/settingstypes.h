// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

class QObject;

// The settings type of the adjustment declaration sheets.
DECLARATION_EXPORT int GetKdtSettingsType();
// True for a table (or a field of a table) of an adjustment declaration.
DECLARATION_EXPORT bool IsKdtComponent(QObject *component);
