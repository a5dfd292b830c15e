// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <functional>

class TField;

// The steps of the declaration's calculation that check and fill the
// current declaration of `dm` around the script's run: the rates question,
// box 23, box 36 subfield 4 and the customs value of a goods item. Main
// thread only.

// The answer of the rates question: 2 exit, 6 view the rates, 7 continue,
// 8 change all rates to base rates. 7 without a question when `version`
// (Decl.Version) equals the tariff database's; 2 when no question can be
// shown. The line on the VAT of 22 % shows for a calculation date from
// 01.01.2026 on (or no date).
CALC_EXPORT int AskDeclRatesQuestion(const QString &version, const QString &tariffVersion,
                                     const QDate &on = QDate());
// The tariff database's version ("ТН ВЭД"); empty when it cannot be read.
// Tests replace the source. Returns the previous one.
using TTariffVersionSource = std::function<QString()>;
CALC_EXPORT TTariffVersionSource SetTariffVersionSource(TTariffVersionSource source);
CALC_EXPORT QString CurrentTariffVersion();
// Answers 6 and 8 of the rates question.
CALC_EXPORT void ShowDeclRatesCheck();
CALC_EXPORT void ChangeAllRatesToBase();

// Box 23 := the rate of the invoice currency on the calculation date (4
// decimals), where the type lets box 23 be filled and G221 is set.
CALC_EXPORT void FillDeclG23();
// Box 36 subfield 4 of the current goods item for a simple re-import: the
// ordinary code in place of a mode preference while VAT is paid in box B,
// the type's default back in place of the ordinary code otherwise.
CALC_EXPORT void CheckDeclG364();

// Recomputes box 45 (or, in transit, box 46) of the current goods item from
// box 42 at the cross rate on the invoice date. `answer` is shared between
// calls: 0 not asked, 1 recalculate, 2 keep; a first difference asks,
// unless `currencyRule` (the change of the invoice currency runs) takes 1.
// False only when the answer is 2.
CALC_EXPORT bool CheckItemCustomsValue(int &answer, bool currencyRule = false);
// The program-wide answer of the statistical-value question (0 not asked,
// 1 recalculate, 2 keep), shared with the field rules; the calculation
// resets it when it starts.
CALC_EXPORT int &StatisticalValueAnswer();
// Box 46 := value x the cross rate of `currency` to "840" on the item's
// invoice date (2 decimals). `always` takes answer 1; with `ask` a first
// difference asks (the `word` names what box 46 is compared with).
CALC_EXPORT void CheckStatisticalValue(TField *field, bool always, const QString &currency,
                                       const QString &word, bool ask, double value);

// CheckItemCustomsValue over every goods item with one answer, inside a busy
// bracket when none is open; the goods table is left on its first row.
CALC_EXPORT bool CheckCustomsValueAllItems(bool currencyRule = false);
