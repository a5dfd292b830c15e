// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

// The rules of a goods item's packages and sub-rows are methods of `Tdm`
// (dm.h, bound by Tdm::BindPackageRules); these are the helpers beside them.
// Main thread only.

// "Поддоны общим весом %s кг."; empty for an empty weight.
DECLARATION_EXPORT QString PalletText(const QString &weight);
// Forgets the two package caches (the tables close).
DECLARATION_EXPORT void FreePackageCaches();
