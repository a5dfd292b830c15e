// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

#include <functional>

class TField;

// The helpers of the main-sheet field rules of dm (Tdm::BindMainSheetRules).
// Main thread only.

// A country code field: not found beeps and shows "Код страны не найден в
// справочнике!" (false); found replaces the value by the 2-letter code and
// answers its short name. An empty value or a missing classifier: false, no message.
DECLARATION_EXPORT bool CheckCountryCode(TField *field, QString &name);
// A country name field: the country's 2-letter code ("???" when none, which
// is an error unless the name is "РАЗНЫЕ").
DECLARATION_EXPORT bool CheckCountryName(TField *field, QString &code);
// The address country code and its name field.
DECLARATION_EXPORT void FillCountryName(TField *codeField, TField *nameField);
// The name of the person's document kind (classifier nsdul) into the name field.
DECLARATION_EXPORT void FillDocKindName(TField *codeField, TField *nameField);
// The goods item's country rates (DoblistCC) from the nomenclature.
DECLARATION_EXPORT void RefreshCountryRates(const QString &version, const QString &goodsCode,
                                            const QString &origin, const QString &dispatch,
                                            const QString &trading);
// Box 36 of every goods item filled again.
DECLARATION_EXPORT void RefillAllGoodsPreferences();
// May the transport row's field be filled (by the current Decl_dkd row's NGR)?
DECLARATION_EXPORT bool IsDkdFieldAutoFill(const QString &name);
// Runs `step` on every goods item of dm.Doblist with the controls disabled,
// posts them in one batch and restores the current goods item, also when a
// step fails (the error passes on).
DECLARATION_EXPORT void ForEachGoodsItem(const std::function<void()> &step);
// The text matches the mask ("*" any run, "?" one character), letter case ignored.
DECLARATION_EXPORT bool MatchesMask(const QString &text, const QString &mask);
