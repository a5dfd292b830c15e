// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

class TField;

// Taking corrections back ("Очистить корректировку"): a cleared entry puts its
// first value back into its field, the adjustment's sub-table rows of the
// cleared boxes go, and the goods items' flags follow. One transaction.
// Main thread only.

// Mode -1 everything, 0 the header's entries, -2 every goods item's, n > 0 goods item n.
DOCUMENTS_EXPORT bool RevertCorrections(int mode);
DOCUMENTS_EXPORT void DeleteKdtSubtableRecords(int mode);
// One field back to its previous value: its group, or the field alone; then its table is posted.
DOCUMENTS_EXPORT bool RestoreField(TField *field);
DOCUMENTS_EXPORT bool RestoreFieldGroup(TField *field);
// The entry's first value, else the declaration's value; registered afterwards.
DOCUMENTS_EXPORT bool RestoreFieldFromSource(TField *field);
