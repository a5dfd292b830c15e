// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/startup/startup.h"

// The command line "decldesk -exec --nocef" for a start-up run in a test: no
// splash and no browser. The texts live as long as the process.
inline void SetExecWithoutBrowserArgs(TStartupContext &context)
{
    static char a0[] = "decldesk", a1[] = "-exec", a2[] = "--nocef";
    static char *argv[] = {a0, a1, a2, nullptr};
    static int argc = 3;
    context.argc = &argc;
    context.argv = argv;
}

// The command line "decldesk -exec": no splash, the browser started.
inline void SetExecWithBrowserArgs(TStartupContext &context)
{
    static char a0[] = "decldesk", a1[] = "-exec";
    static char *argv[] = {a0, a1, nullptr};
    static int argc = 2;
    context.argc = &argc;
    context.argv = argv;
}
