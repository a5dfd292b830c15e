// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QList>
#include <QtCore/QString>

class TDataSet;
class QTreeWidget;
struct IZRNTnvedManager3;

// One unit of measure of a commodity code: its three-digit code and kind
// (1 main, 2 first additional, 3 other additional, 4 physical volume).
struct TUnitOfMeasure
{
    QString code;
    int kind = 0;
    bool operator==(const TUnitOfMeasure &other) const = default;
};
using TUnitList = QList<TUnitOfMeasure>;

// The units of the code in the version: kilogram first, then the units the
// record (the goods row, may be null) names, else those of the nomenclature
// record; each code once, with the kind met first. False, with the list left
// as it was, without a manager (`manager` null: the application's) or
// without a nomenclature record of the code.
CALC_EXPORT bool CollectUnits(int version, const QString &code, TDataSet *record, TUnitList &units,
                              IZRNTnvedManager3 *manager = nullptr);

// The units of measure of a code in a list: kind, code and full name of the
// unit classifier. Modal; owned by its caller.
class CALC_EXPORT TfmshowEdizm : public TDForm
{
    Q_OBJECT
public:
    explicit TfmshowEdizm(QWidget *parent = nullptr);

    QTreeWidget *List = nullptr;

    // Fills the list; false when the units cannot be collected.
    bool Fill(int version, const QString &code, TDataSet *record, IZRNTnvedManager3 *manager = nullptr);
};

// Shows the window for the code; always true.
CALC_EXPORT bool ShowUnitsOfMeasure(int version, const QString &code, TDataSet *record);
