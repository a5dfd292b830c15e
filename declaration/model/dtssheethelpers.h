// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class TDataSet;
class TField;

// Routines over the sheets of the current declaration's customs value
// declaration (DTS) as a whole: the costs of an old DTS kept while a new one
// is made, the cost graphs of the goods sheets, the party texts of the party
// boxes' print texts and the rouble prices of form 2. Main thread only.

// --- the kept costs: copies of dts_dob and DTSGDets of the current declaration ---
// Takes the copies (the earlier ones go first).
DECLARATION_EXPORT void LoadDtsDetailTables();
DECLARATION_EXPORT void ClearDtsCostCopies();
DECLARATION_EXPORT bool HasDtsCostCopies();
// Puts the kept costs of the current goods item (Doblist.G32) into the new
// DTS: under method 1 its cost detail rows and the currency, rate and amount
// of every graph; otherwise its price paid from the kept customs value.
// Nothing for a goods item without kept rows.
DECLARATION_EXPORT void RestoreDtsGoodsCosts();
// field := the text of the same-named field of the source's current row,
// written only when it differs; nothing for a null field or a source without it.
DECLARATION_EXPORT void CopyFieldFromTable(TField *field, TDataSet *source);
// The field is one of D111, D112, D113K, D113KV of dm.dts_dob.
DECLARATION_EXPORT bool IsDtsBaseAmountField(const TField *field);

// --- the cost graphs ---
// The graphs of the current goods sheet recalculated for every kind of the
// DTS form, under the change lock; nothing without a DTS.
DECLARATION_EXPORT void RecalcDtsGraphsByForm();
DECLARATION_EXPORT void RecalcDtsGraphLists(const QList<int> &kinds);
DECLARATION_EXPORT void CollectDtsGraphFields(const QList<int> &kinds, QStringList &list);
// Deletes the cost rows (DTS_GG, DTSGDets) of the goods item (every item for
// a number below 1) and empties its graph fields of the DTS form's kinds.
// A DTS form outside 1..4 clears nothing. Database errors pass on.
DECLARATION_EXPORT void ClearDtsGoodsData(const QString &nd, int goodsNumber);

// --- party texts of boxes 2, 8, 9, 14; document kinds 0 declaration, 1 DTS, 21 adjustment ---
DECLARATION_EXPORT QString GetSheetFieldText(int kind, int box, const QString &suffix);
// out := text, joined with the sheet field's text by the separator when the
// control "ctG" + box + suffix is printed under the kind's settings type.
DECLARATION_EXPORT void AppendPrintedField(int kind, const QString &text, int box, QString &out,
                                           const QString &separator, const QString &suffix);
DECLARATION_EXPORT QString BuildPartyRegText(int kind, int box);
DECLARATION_EXPORT bool HasPartyRegPart822(int kind, int box);
DECLARATION_EXPORT QString BuildPartyIdText(int box, int kind);

// Form 2 under methods 2-3 or mixed methods: the rouble goods sheets take the
// price paid again and every goods item's DTS figures are recalculated; the
// answer says whether the DTS is such.
DECLARATION_EXPORT bool RecalcDtsRubleGoods();
