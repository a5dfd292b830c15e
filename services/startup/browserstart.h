// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <functional>

// The start of the embedded browser's run time, called once by the program
// start; the browser library installs its starter (InstallBrowser). Without
// one, as in the tests of the lower floors, the start answers false. Main thread.
SERVICES_EXPORT bool StartEmbeddedBrowser();

using TEmbeddedBrowserStarter = std::function<bool()>;
// Installs the starter (an empty one restores the default); returns the previous one.
SERVICES_EXPORT TEmbeddedBrowserStarter SetEmbeddedBrowserStarter(TEmbeddedBrowserStarter starter);
