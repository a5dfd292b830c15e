// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;
class TDataSet;
class TField;

// What a goods item takes over from the tariff when its commodity code (G33)
// is entered, changed or confirmed: the payment rates through the
// nomenclature service, the additional-information code of box 33, the
// letters of boxes 33.1, 33.5 and 33.6, the marking flags, the additional
// units of boxes 31.5 and 41 and the quantities that follow from the net
// weight; and the fills of G315A and G42 from the goods characteristics
// (TOVG). Unit codes are the first three characters of a unit text; their
// names come from the units classifier Edizm. Main thread only.

// Applies the code of the table's current row (null table: dm.Doblist; for
// dm.Doblist or dm.kdt_dob the rates come from dm.Doblist). `version` is the
// tariff version; `edit` the box 33 edit that asked for it (its modified mark
// is cleared); modes 6 and 8 apply the rates; `state` carries the answer of
// the additional-information question from item to item (2: the user
// cancelled it for the whole run). Answers 1 when the rates were applied,
// else `mode`. Raises "Код %s отсутвует в базе ТН ВЭД за %d год" for a code
// the tariff version lacks, and the tariff tables' errors when their rows
// cannot be read.
// The code is in the tariff version, but the tariff has no rate row for it
// (or no nomenclature is connected): the text names the goods item, the code
// and what is missing. The calculation says it and goes on with the item's own
// rates.
class CALC_EXPORT ENoTariffRates : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

CALC_EXPORT int ApplyCommodityCodeEx(int version, QWidget *edit, int mode, bool reserved, int &state,
                                     TDataSet *table, bool prefFlag);
CALC_EXPORT int ApplyCommodityCode(int version, QWidget *edit, int mode, bool reserved, int state,
                                   TDataSet *table, bool prefFlag);

// The additional-information code G334 of the table's current row: asks
// (state not 0) whether to choose one when the classifier has entries for the
// code, then opens the classifier's picker. Answers the state: 6 yes, 7 no, 2
// cancelled (also when no question can be shown).
CALC_EXPORT int CheckTnAddInfo(int state, TDataSet *table);

// G315A from the sum of the characteristics' KOLVO in the unit G41A.
CALC_EXPORT void FillQuantityG315A(TDataSet *table, int item);
// G42 from the sum of the characteristics' G42.
CALC_EXPORT void FillG42FromTovg(TDataSet *table, int item);
// field := weight in the unit, up to 6 decimals, when the field is empty and
// the unit's quantity follows from the weight. Answers whether it wrote.
CALC_EXPORT bool FillWeightQuantity(TField *field, const QString &unit, double weight);
// The first three characters of the unit equal an element (letter case counts).
CALC_EXPORT bool UnitInList(const QString &unit, const QStringList &list);
// EDI2 of the code's tariff row in the goods item's version; false without the row.
CALC_EXPORT bool GetTnvedUnit2(const QString &code, QString &unit);

// Makes the field rules and the declaration windows apply codes with these routines.
CALC_EXPORT void InstallCommodityCodeApplication();
