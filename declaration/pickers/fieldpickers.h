// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

class TField;

// The country and preference pickers of the declaration's own fields (the
// countries of boxes 10, 11, 15, 16, 17, 18, 21, 34 and 54, the preferences
// of box 36), matched by table and field. False for any other field: the
// window's own choice runs. A cancelled picker changes nothing. Main thread.
DECLARATION_EXPORT bool PickDeclFieldValue(TField *field, int docType);
