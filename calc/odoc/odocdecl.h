// SPDX-License-Identifier: GPL-3.0-or-later
// Between a document of the declaration (ODoc, its goods rows ODoc_d) and
// the declaration itself: the document filled from the declaration, its
// goods written back into the goods items, and the spread of additional
// costs by the script package. All act on dm's current ODoc row. Main thread.
#pragma once

#include "calc/calc_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <functional>

// "Из ДТ": after the overwrite question, the header of the current document
// from the declaration and one goods row per goods item, in one transaction.
// Answers whether the document was filled.
CALC_EXPORT bool LoadODocFromDeclaration();

// Whose rules "В ДТ" follows: the documents' window's, or the goods schedule's
// (merged by the code alone, a row without currency in the header's, a
// missing rate counted as 1 after the warning, the header's transport
// document in every new goods item, the amount of a goods item with a
// customs value sheet handed to the sheet in its own currency).
enum TODocDeclWriteKind { odwDocument, odwSpecification };

// "В ДТ": the goods rows of the current document into the declaration's
// goods items, those of one commodity code (and, for a document, country,
// unless the setting "НеОбъединятьтовары" is "Нет") merged when the user
// agrees, the amounts added as they are and every goods item brought to its
// final precision once after the last row; one transaction. Only fields
// whose control may be filled automatically are written. Answers whether the
// goods were written; a failure (for a document, a missing rate) raises and
// changes nothing.
CALC_EXPORT bool UnloadODocToDeclaration(TODocDeclWriteKind kind = odwDocument);

// "Раскидать расходы": refused (raised) when the declaration has a customs
// value declaration; else split_costs_invoice(ND, document id) of the script
// module gtd.modules.split.split_dt and select_result() of its answer; a
// script error is raised with its message.
// Answers whether that gave a result (the goods rows are read again).
CALC_EXPORT bool SplitODocCosts();

// The box 54 print text of the declaration for a parameter value, for G14
// of a conditional release application. The declaration's prints install it;
// without it (a program without its prints) the text is left as it is.
using TODocBox54Text = std::function<QString(const QString &nd, int parameter)>;
CALC_EXPORT TODocBox54Text SetODocBox54TextRoutine(TODocBox54Text routine);

// How many units of `to` one unit of `from` is worth at the date; an empty
// code is the rouble; a rate not found is warned about (once a run) and
// counts as 1.
CALC_EXPORT double ODocRateOrOne(const QString &from, const QString &to, const QDate &date);

// The number a text starts with ("12 мест" → 12), 0 without one.
CALC_EXPORT double ODocLeadingNumber(const QString &text);
// A figure at its final precision: `decimals` decimals; quantities
// (decimals < 0) with 6 decimals below 0.001, else 3.
CALC_EXPORT double ODocRound(double value, int decimals);
