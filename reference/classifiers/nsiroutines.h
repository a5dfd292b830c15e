// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QString>

// Installs what the reference data offer the floors below them: the customs
// offices for the settings dialog, and the program's own copy of the shipped
// reference database from which the start restores a missing or damaged
// file. Called once the reference-data module exists; main thread.
REFERENCE_EXPORT void InstallReferenceRoutines();

// The resource holding the program's own copy of db3/nsi.db3.
REFERENCE_EXPORT QString ShippedNsiResource();
