// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

// Lends the contract calculation the configured Excel writer and the Excel
// import module (called once at start).
EXCHANGE_EXPORT void InstallContractExcel();
