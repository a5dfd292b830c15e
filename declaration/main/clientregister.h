// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

// The declaration list and the new declaration take their clients from the
// register of legal entities (IZRNReg_ti, IZRNLastClient asked from the
// host), and the register's windows get the address windows of the box
// editors. Installed by the main window; Uninstall empties the slots.
DECLARATION_EXPORT void InstallClientRegisterServices();
DECLARATION_EXPORT void UninstallClientRegisterServices();
