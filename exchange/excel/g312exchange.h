// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

// Lends the goods description editor of box 31 the Excel export of its
// characteristics and the scripts' dictionary selection of their fields
// (called once at start).
EXCHANGE_EXPORT void InstallGoodsDescriptionExchange();
