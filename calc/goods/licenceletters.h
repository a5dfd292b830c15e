// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"

#include <QtCore/QString>

class TDataSet;
class TField;
struct IZRNDataRecord;

// The letters of box 33 of a goods item: "С" (prohibitions and restrictions,
// field G331), "М" (compulsory marking, G335) and "П" (traceability, G336),
// from the nomenclature record of the goods code and the marks of the goods
// item itself. The record's attributes are read by name (LicImp, LicImp_PR,
// Double, Double_PR, LicExp, LicExp_PR, Reg, Reg_PR, MARK, MARK_PR; "1" is
// set). Main thread only.

// "С" or empty. Import types (condition 1) look at the import licence and
// dual-use marks, export types (condition 2) at the export licence and the
// registration; any other type gets no letter. With `interactive` a goods
// item marked SAFETY asks before the letter is set.
CALC_EXPORT QString GetLicenceLetter(TDataSet *goods, IZRNDataRecord *record, bool interactive);
// "М" or empty (import types only, unless the goods item is marked MARK).
CALC_EXPORT QString GetMarkingLetter(TDataSet *goods, IZRNDataRecord *record);
// "П" when the goods item's TRACE is "1".
CALC_EXPORT QString GetTraceLetter(TDataSet *goods);
// True when there is no G33_C or the "С" command fixed it (bit value 4).
CALC_EXPORT bool IsLicenceLetterFixed(TField *g33c);

// The "С" command over every row of the goods dataset: the decision code in
// G33_C (0 no nomenclature record, 1 no letter or a licensing document in
// box 44, 3 letter due; 4 added to any non-zero code) and G331 from it. Needs
// the busy bracket and the nomenclature manager of the host (raises before
// any row changes without them). A row whose post fails is cancelled and the
// walk goes on. Nothing without a G33_C field.
CALC_EXPORT void SetLicenceLettersOfGoods(TDataSet *goods);
