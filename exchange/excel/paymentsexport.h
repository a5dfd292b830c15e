// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The declaration list's "Выгрузка платежей в Excel": the goods of the
// current declaration with their customs value and payments, one row per
// goods description, the declaration's fee spread over the rows by customs
// value and a totals row, written as one sheet of a new workbook (.xlsx).
// Main thread.

#include "exchange/exchange_global.h"

#include <QtCore/QString>

#include <memory>

class TcdsTable;
class TDataSet;

// The export table: 71 fields (NPP, NAME_ORG, GD1 ... PP) without a
// connection, labelled with their header texts. The caller owns it.
EXCHANGE_EXPORT std::unique_ptr<TcdsTable> CreatePaymentsTable();
// Fills the table from the current declaration of `dm`: the rows of every
// goods item, the declaration's values, the fee spread and the totals row.
// The goods cursor comes back to the item it was on. False when the
// declaration has no goods (nothing added).
EXCHANGE_EXPORT bool FillPaymentsTable(TcdsTable *table);
// Writes the dataset's visible labelled fields as one sheet (row 0 the
// header texts, "." as blanks; text columns 35 wide). An empty `fileName`
// asks for one (and gets the chosen name); an existing file is replaced
// only after a Yes. False when the dataset is empty, no file was chosen or
// replacing was refused; a failed write raises EZRNError naming the file
// and leaves no new file behind.
EXCHANGE_EXPORT bool ExportDataSetToXls(TDataSet *dataSet, QString &fileName);
// The whole command; false when nothing was exported.
EXCHANGE_EXPORT bool ExportGoodsPaymentsToExcel();

// Makes the list's command run ExportGoodsPaymentsToExcel (once at start).
EXCHANGE_EXPORT void InstallPaymentsExcelExport();
