// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"

#include <QtCore/QString>

// The DTS kind 0..12 of a customs value declaration's form (1..4) and
// valuation-method flags (1 method 1, 2 method 2, 4 method 3, 8 method 4,
// 0x10 method 5, 0x20 method 6, 0x40 mixed methods); a DTS of mixed methods
// takes the goods item's method codes `code1` (box 45.1) and `code2` (box
// 45.2), read as integers. The kind selects the DTS box list and formulas;
// 12 is "none".
CALC_EXPORT int DtsKindOf(int form, int flags, const QString &code1, const QString &code2);

// The DTS kind of the current DTS and goods item of the declaration data
// module (12 without a DTS).
CALC_EXPORT int CurrentDtsKind();

// The field-settings table of a DTS form's sheet: 2001, 2002, 2010, 2011 for
// the forms 1 to 4, 0 for another.
CALC_EXPORT int DTSSheetTableId(int form);
