// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

// What the declaration windows call of the program: the field properties'
// dialog, the supplement's points of the box panels (tag 100) and the XML
// parts' windows (tag 200), the supplement commands of the sheets' menus and
// the short goods reference of the scripts. Installed with the declaration
// list. Main thread.
DECLARATION_EXPORT void InstallSheetServices();
