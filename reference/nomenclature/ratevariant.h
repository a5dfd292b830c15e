// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/nomenclature/showprim.h"
#include "reference/reference_global.h"

#include <QtCore/QString>

struct IZRNDataRecord;

// The choice of a rate variant for one rate kind of one goods item: the
// variants list of the code is shown and the chosen variant, or the base rate,
// is written into the rate fields of the kind. For kind 30 the records are the
// goods item's other-country rows and the nomenclature's other-country rows;
// for every other kind the goods item row and the nomenclature's Tnved row.
// Main thread only.

// The "ОО" default preference (two Cyrillic capital letters O).
REFERENCE_EXPORT QString DefaultRatePreference();

// `text` with `value` right-aligned in cell `cell` (1-based) of `width`
// characters; a short text is padded with blanks first, the characters after
// the cell stay, and a longer value is written whole.
REFERENCE_EXPORT QString PutFixedCell(const QString &text, int cell, int width, const QString &value);
// The cell's characters, empty when the text is shorter than the cell.
REFERENCE_EXPORT QString FixedCell(const QString &text, int cell, int width);

// The variant chosen last in this run of the program (the variants list's
// answer 1 replaces it; a base row leaves it).
REFERENCE_EXPORT TRateVariant &LastChosenRateVariant();

// Writes the answer of the variants list into the goods record: `result` 1 the
// variant `chosen`, RateVariantBaseChosen the base record's rate; anything else
// writes nothing. A field written unconditionally that the goods record lacks
// raises the record layer's error; the optional ones (ImpPref, AkcCode, ECO,
// Stuff, Stuff1) are skipped. The caller posts the goods record (the
// other-country row is posted here).
REFERENCE_EXPORT void WriteRateVariant(int kind, int result, const TRateVariant &chosen, const QString &code,
                                       IZRNDataRecord *goods, IZRNDataRecord *base);

// The variants list of the kind for the code (the choosing list of
// `country`), then WriteRateVariant with its answer.
REFERENCE_EXPORT void ChooseRateVariant(int version, int kind, const QString &code, const QString &baseText,
                                        IZRNDataRecord *goods, IZRNDataRecord *base, int indicator,
                                        const QString &country);
