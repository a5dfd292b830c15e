// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/schema/datastruct.h"
#include "declaration/declaration_global.h"

#include <QtCore/QDate>

// The declaration data module: every table of a declaration, its customs
// value and adjustment declarations, its other documents and the field
// settings, with the services the rest of the program calls. One instance per
// process (`dm`), created at start-up before the main window. Main thread only.
class DECLARATION_EXPORT Tdm : public TdmStruct
{
    Q_OBJECT
public:
    explicit Tdm(QObject *owner = nullptr);
    ~Tdm() override;

    // --- type conditions and dates (typeconditions.cpp) ---
    // PTypes.AfterOpen / PTypes.BeforeClose: build and free the in-memory
    // copy of the calculation conditions and the five condition type lists.
    void PtypesAfterOpen(TDataSet *dataSet);
    void PtypesBeforeClose(TDataSet *dataSet);
    // The TYPE values of the PTypes rows with condition 1, 2, 7, 3 and 33
    // (one integer column "t", ordered on it), by which the declaration list
    // filters declarations by kind. Made on the first PTypes.AfterOpen and
    // refilled on every later one; owned by the module. Null before.
    TDataSet *CondTypeList1 = nullptr;
    TDataSet *CondTypeList2 = nullptr;
    TDataSet *CondTypeList7 = nullptr;
    TDataSet *CondTypeList3 = nullptr;
    TDataSet *CondTypeList33 = nullptr;
    // Doblist.G47_DATE of the current goods item when set, else Decl.G542
    // when set, else today.
    QDate GetGoodsBorderDate();
    // The nomenclature version identifier valid on GetGoodsBorderDate().
    QString GetRateDate();
    // Doblist.G42DATE of the current goods item, or Decl.G542 when it is null.
    QDate GetGoodsG42Date();
    // Decl.G542 on or after 1 April 2025 and the declaration stored in the
    // current transit format (CheckEEC).
    bool IsDeclFrom20250401();
};

// The one declaration data module of the process, or null before it exists.
DECLARATION_EXPORT extern Tdm *dm;
