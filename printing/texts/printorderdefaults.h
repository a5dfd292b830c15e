// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/prints_global.h"

#include <QtCore/QString>

class TcdsTable;

// The print order the program ships (resources/printorder): the PRINTORDER
// rows of the points the box texts use, and the default field list of box 44.

// A PRINTORDER table without rows gets the shipped rows, in one
// transaction; a table with rows is left as the user keeps it. Raises on a
// database error (nothing is then stored).
PRINTS_EXPORT void EnsureShippedPrintOrder(TcdsTable *printOrder);
// The shipped ";"-separated field list of box 44 ("DECL_G44").
PRINTS_EXPORT QString ShippedG44PrintOrder();
