// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

// Puts the declaration list into the program: the dispatcher's class
// "TfmListGtd" makes the list window, and the main window's list and
// new-declaration services answer from the list's data module. Called once
// before the start-up steps. Main thread.
DECLARATION_EXPORT void InstallDeclarationList();
