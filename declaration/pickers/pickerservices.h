// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

// Installs the pickers where the rest of the declaration asks for them: the
// code picker's window, the customs offices' countries of the field rules,
// the scripts' goods item choice (decldesk.choose_goods_items).
DECLARATION_EXPORT void InstallDeclarationPickers();
