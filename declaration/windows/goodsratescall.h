// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

struct TGoodsRatesCheckContext;

// The current declaration's goods tables and routines for the goods rates
// check window.
DECLARATION_EXPORT TGoodsRatesCheckContext DeclGoodsRatesContext();
// The goods rates check of the current declaration in the nomenclature
// version of its current goods item (border date, else declaration date,
// else today).
DECLARATION_EXPORT void ShowDeclGoodsRatesCheck();
// Every rate of every goods item replaced by the base rates, after the question.
DECLARATION_EXPORT void ReplaceDeclRatesWithBase();
