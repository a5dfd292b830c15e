// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/delayload/delayload.h"

#include <freexl.h>

// libfreexl, the reader of old .xls workbooks, is opened at the first such
// workbook read (platform/delayload/): the program's start does not load it.
#define ZRN_FREEXL_FUNCS(X)                                                                                  \
    X(freexl_open)                                                                                           \
    X(freexl_open_info)                                                                                      \
    X(freexl_close)                                                                                          \
    X(freexl_get_info)                                                                                       \
    X(freexl_get_worksheet_name)                                                                             \
    X(freexl_select_active_worksheet)                                                                        \
    X(freexl_worksheet_dimensions)                                                                           \
    X(freexl_get_cell_value)

struct TFreeXlApi
{
    ZRN_FREEXL_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

// The table, the library opened at the first call. A library that cannot be
// opened raises EZRNError naming it and the loader's reason. Any thread.
EXCHANGE_EXPORT const TFreeXlApi &FreeXlApi();
