// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <functional>

// The start of the embedded browser's run time, called once by the program
// start. Until the browser integration installs its starter, the start
// answers that the browser could not start. Main thread.
SERVICES_EXPORT bool StartEmbeddedBrowser();

using TEmbeddedBrowserStarter = std::function<bool()>;
// Installs the starter (an empty one restores the default); returns the previous one.
SERVICES_EXPORT TEmbeddedBrowserStarter SetEmbeddedBrowserStarter(TEmbeddedBrowserStarter starter);
