// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory/processend.h"

namespace {

// Holds one process-wide flag, false until set; it is a plain bool without synchronisation between
// threads.
bool s_processLeavesWithoutTeardown = false;

} // namespace

void SetProcessLeavesWithoutTeardown(bool leaves)
{
    s_processLeavesWithoutTeardown = leaves;
}

bool ProcessLeavesWithoutTeardown()
{
    return s_processLeavesWithoutTeardown;
}
