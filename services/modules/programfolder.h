// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QString>

// The folder of the running program, with a trailing separator: the module
// files lie in its "modules/" sub-folder. Main thread only.
SERVICES_EXPORT QString ModuleProgramFolder();
// Replaces the folder (tests); an empty text returns to the program's own folder.
SERVICES_EXPORT void SetModuleProgramFolder(const QString &folder);
