// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform_global.h"

// Whether this process ends without its teardown once its end has saved and
// closed what it must (the program's end step, EndProcessAfterSteps): what the
// heap holds, the descriptors and their locks go back with the process. While
// it is set, code that only frees memory or closes a file that has nothing to
// write may leave that to the process's end; a save, a rollback or a message
// to another process still runs. Set by the program's end step alone, never in
// tests of the end's own work or in benchmarks. Main thread.
PLATFORM_EXPORT void SetProcessLeavesWithoutTeardown(bool leaves);
PLATFORM_EXPORT bool ProcessLeavesWithoutTeardown();
