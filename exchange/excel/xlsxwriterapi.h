// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "platform/delayload/delayload.h"

#include <QtCore/QString>

#include <xlsxwriter.h>

// libxlsxwriter, with the zip and OpenSSL libraries it brings, is opened at
// the first workbook written (platform/delayload/): the program's start loads
// none of them. The workbook writers call it through this table.
#define ZRN_XLSXWRITER_FUNCS(X)                                                                              \
    X(workbook_new_opt)                                                                                      \
    X(workbook_add_worksheet)                                                                                \
    X(workbook_add_format)                                                                                   \
    X(workbook_close)                                                                                        \
    X(format_set_num_format)                                                                                 \
    X(worksheet_set_column)                                                                                  \
    X(worksheet_write_blank)                                                                                 \
    X(worksheet_write_boolean)                                                                               \
    X(worksheet_write_number)                                                                                \
    X(worksheet_write_string)                                                                                \
    X(lxw_strerror)

struct TXlsxWriterApi
{
    ZRN_XLSXWRITER_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

// The table, the library opened at the first call; nullptr with the loader's
// reason in `error` when it cannot be opened. Any thread.
EXCHANGE_EXPORT const TXlsxWriterApi *XlsxWriterApi(QString *error = nullptr);
