// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The payments of the additions to box 47 (D47) of a goods item: every
// addition goes to the payment script (kind 5) as the goods record merged
// with the addition's own fields. Main thread.

#include "calc/bridge/pycalcobj.h"
#include "calc/calc_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>

struct IZRNTnvedManager3;

class CALC_EXPORT TD47Calc : public TPyCalcObj
{
public:
    TD47Calc(int kind, const QString &nd, const QDateTime &date, bool showLog, bool passRecords, int data);
    ~TD47Calc() override;

    // Problems found per addition: 0 code not valid, 1 no quantity in the
    // additional unit, 2 no physical-volume quantity.
    QList<QPair<QString, int>> Warnings;
    ComPtr<IZRNTnvedManager3> TnvedManager;
    int CalcVersion = 0;
    // From FinishCalc on the goods record goes to the script alone.
    bool Finishing = false;

    bool CanCalculate() override;
    bool PassDeclarationRecords(const TPyObject &object) override;
    bool PassItemRecords(const TPyObject &object, int item) override;
    bool AfterCalc() override;
    bool CanCalcItem(int item) override;
    void ShowCalcLog() override;
    bool CalcAllItems() override;
    bool FinishCalc() override;
};

// The additions of the current declaration calculated (kind 5, no protocol window).
CALC_EXPORT bool RunD47Calc();

// "Загрузить из гр. 40": the additions replaced by one per box 40 row, its
// customs value shared by weight. Raises "Графа 40 не содержит данных." for
// an empty box 40; false when the user keeps the current rows.
CALC_EXPORT bool LoadD47FromBoxG40();
// The customs value of a box 40 row's share: its own value without a weight
// of the row or of the whole, else value × weight / whole weight.
CALC_EXPORT double D47WeightShareValue(double value, double weight, double wholeWeight);
// The text into the field of every addition shown, the position kept.
CALC_EXPORT void CopyD47ValueToAll(const QString &fieldName, const QString &text);
