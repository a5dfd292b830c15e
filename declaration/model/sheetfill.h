// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

#include <functional>

class TDataSet;
class TcdsTable;
class TField;

// Filling fields of the declaration and of its customs value declaration
// (DTS) under the field settings, and keeping the goods values, the DTS
// price paid and the sheet counts consistent. Sheet kinds as FindSheetField:
// 1..10 the DTS, 21 the adjustment declaration, others the declaration.
// Main thread only.

// Writes the field (and its companion name fields) when "ct" + name (or
// `control`) may be filled under `type`; with placeholdersOnly only over a
// placeholder (date 01.01.1901, number -1, text "*").
DECLARATION_EXPORT void SetSheetFieldValue(int type, const QString &name, const QString &value,
                                           bool placeholdersOnly, const QString &control, int kind);
// The declaration field's text (Decl, else decl_reg); a date as its day
// number unless displayText. Empty when neither table has the field.
DECLARATION_EXPORT QString GetDeclFieldText(const QString &name, bool displayText);
DECLARATION_EXPORT void SetDtsFieldFromText(const QString &name, const QString &value, const QString &control,
                                            TDataSet *table = nullptr, bool placeholdersOnly = false);
// The DTS settings type of the participant boxes: 2001 for method 1, else 2002.
DECLARATION_EXPORT int GetDtsPartySettingsType();
// DTS box `box` ("02", "09", "14") from declaration graph A (condition 1
// without condition 6) or B, with its extra addresses replaced.
DECLARATION_EXPORT void FillDtsEntityFromDecl(const QString &box, const QString &graphA,
                                              const QString &graphB, TDataSet *table = nullptr,
                                              bool placeholdersOnly = false);
DECLARATION_EXPORT void CopyDtsEntityFromArchive(const QString &box, TDataSet *archive);
DECLARATION_EXPORT void SetDtsCurrency(const QString &currency);
DECLARATION_EXPORT void SetDtsPricePaid(const QString &amount, const QString &currency, bool force);
DECLARATION_EXPORT void RecalcDtsGoodsPrice(bool full);
// Deletes the rows the test picks, in one batch, with the controls disabled.
DECLARATION_EXPORT void DeleteRowsWhere(TDataSet *table, const std::function<bool(TDataSet *)> &match);
// Deletes the table's rows of the current goods item (ND;G32).
DECLARATION_EXPORT void DeleteGoodsRows(TcdsTable *table);
// Doblist.G420 when set, else Decl.G221.
DECLARATION_EXPORT QString GetGoodsCurrency();
// G45 (or, under condition 7, G46) of the current goods item from its
// invoice value G42 at the invoice date, where the field may be filled.
DECLARATION_EXPORT void RecalcGoodsValueFromInvoice();
