// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

class TDBGridEh;

// The payment grids of box 47 (decl_g47, kdt_g47) and box B (Decl_GB,
// kdt_GB) on the declaration sheets: their columns, the first seven being
// those of the paper form, and their state by the sheet's editable state and
// the field settings. Main thread.

// The table name of a payment grid's dataset in lower case ("decl_g47",
// "decl_gb", "kdt_g47", "kdt_gb"), or empty for any other grid.
DECLARATION_EXPORT QString PaymentGridTable(TDBGridEh *grid);
// The columns of a payment grid (nothing for another grid).
DECLARATION_EXPORT void SetPaymentGridLayout(TDBGridEh *grid);
// Outside the adjustment mode the grid is shown; columns past the seventh
// only when editable or in the adjustment mode; a column is read-only
// (title colour) unless the adjustment mode, the editable state or its field
// setting ("<grid>:<field>") opens it.
DECLARATION_EXPORT void UpdatePaymentGridColumns(TDBGridEh *grid, bool editable);
