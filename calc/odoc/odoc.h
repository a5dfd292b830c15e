// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration's own commercial documents (ODoc with their goods rows in
// ODoc_d): the names of their types and the copy of one document's goods
// into another of the same declaration.
#pragma once

#include "calc/calc_global.h"

#include <QtCore/QString>

// 1 "Спецификация", 2 "Инвойс", 3 "Акт загрузки", 4 "Заявление на условный
// выпуск"; any other type has no name.
CALC_EXPORT QString ODocTypeName(int type);

// Invoices (2) and type 5 keep the goods description in G312A, the others in G312.
CALC_EXPORT bool ODocKeepsDescriptionInG312A(int type);

// ID of the declaration's first document of the type, 0 when it has none.
CALC_EXPORT int FindODocId(const QString &nd, int type);

// The contract number of a G444 text "number от date": the text up to the
// first " ОТ " in any case, or all of it.
CALC_EXPORT QString ODocContractNumber(const QString &g444);

// Replaces the goods of the current declaration's document of `toType` with
// those of its document of `fromType`, the description moved between G312
// and G312A as the types keep it. Either document missing is said and
// nothing changes; the user confirms the overwrite. Answers whether the rows
// were copied. The deletion and the copy are one transaction.
CALC_EXPORT bool LoadFromLinkedDocument(int fromType, int toType);
