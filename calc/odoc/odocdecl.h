// SPDX-License-Identifier: GPL-3.0-or-later
// Between a document of the declaration (ODoc, its goods rows ODoc_d) and
// the declaration itself: the document filled from the declaration, its
// goods written back into the goods items, and the spread of additional
// costs by the script package. All act on dm's current ODoc row. Main thread.
#pragma once

#include "calc/calc_global.h"

#include <QtCore/QString>

#include <functional>

// "Из ДТ": after the overwrite question, the header of the current document
// from the declaration and one goods row per goods item, in one transaction.
// Answers whether the document was filled.
CALC_EXPORT bool LoadODocFromDeclaration();

// "В ДТ": the goods rows of the current document into the declaration's
// goods items, those of one commodity code (and country, unless the setting
// "НеОбъединятьтовары" is "Нет") merged when the user agrees, then every
// goods item brought to its final precision; one transaction. Only fields
// whose control may be filled automatically are written. Answers whether the
// goods were written; a failure (a missing rate) raises and changes nothing.
CALC_EXPORT bool UnloadODocToDeclaration();

// "Раскидать расходы": refused (raised) when the declaration has a customs
// value declaration; else split_costs_invoice(ND, document id) of the script
// module gtd.modules.split.split_dt and select_result() of its answer; a
// script error is raised with its message.
// Answers whether that gave a result (the goods rows are read again).
CALC_EXPORT bool SplitODocCosts();

// The box 54 print text of the declaration for a parameter value, for G14
// of a conditional release application. The declaration's prints install it;
// without it the text is left as it is and a message says so.
using TODocBox54Text = std::function<QString(const QString &nd, int parameter)>;
CALC_EXPORT TODocBox54Text SetODocBox54TextRoutine(TODocBox54Text routine);

// The number a text starts with ("12 мест" → 12), 0 without one.
CALC_EXPORT double ODocLeadingNumber(const QString &text);
// A figure at its final precision: `decimals` decimals; quantities
// (decimals < 0) with 6 decimals below 0.001, else 3.
CALC_EXPORT double ODocRound(double value, int decimals);
