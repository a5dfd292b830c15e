// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/prints_global.h"

// Puts the party and address texts, the supplement windows and the
// transport rule behind the hooks of the data model and the main window.
// Called once at start by InstallDeclarationPrints.
PRINTS_EXPORT void InstallSupplements();
