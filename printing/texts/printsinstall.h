// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "printing/prints_global.h"

// Installs the declaration's prints (the box print texts, the supplement
// windows) behind the hooks the data model and the windows call. Called
// once at start, before the first declaration opens.
PRINTS_EXPORT void InstallDeclarationPrints();
