// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

// Lends the goods items' tables (characteristics, serial numbers, labels and
// the supplement tables) the Excel import module (called once at start).
EXCHANGE_EXPORT void InstallGoodsExcel();
