// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

// Installs the goods item maintenance of this library where the lower
// floors call it: the declaration model's deletion and renumbering of goods
// items, its box 36 defaults and mode-preference test, its correction-mark
// updates (by statements, and through the CORRECT table for the adjustment's
// address lists), and the goods list's routines (adding, copying, deleting).
// Called once at start, before the first declaration opens. Main thread.
EXCHANGE_EXPORT void InstallGoodsMaintenance();
