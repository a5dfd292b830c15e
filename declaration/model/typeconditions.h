// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

// The declaration type of the current declaration and its calculation
// conditions (reference table PTypes). Condition tests never fail: without a
// loaded copy of PTypes, or while the data module is loading, they answer false.
DECLARATION_EXPORT int GetDeclType();
DECLARATION_EXPORT bool TypeHasCond(int type, int condition);
DECLARATION_EXPORT bool DeclTypeHasCond(int condition);
DECLARATION_EXPORT bool IsDeclType236();
