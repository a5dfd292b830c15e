// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

class TDataSet;

// The goods items of a customs value declaration (DTS) over its sheets: items
// of one sheet group share a sheet, three to a sheet, group 4 one item per
// sheet. The layout is kept for the program's run; every build replaces it
// and the position queries read the last one built. Main thread only.

struct TDTSDiffEntry
{
    int Item = 0;     // goods item number
    int Sheet = 0;    // the sheet's 1-based place in the layout
    int Position = 0; // 1-based place on the sheet
};

struct TDTSDiffList
{
    int Group = 0;
    QList<TDTSDiffEntry> Entries;
};

// The sheet group 1..5 of a goods item by the DTS form, its method flags
// and the item's G451, G452.
CALC_EXPORT int GetDtsGoodsGroup(int form, int flags, const QString &g451, const QString &g452);
// The layout of the declaration's goods items marked IsDts.
CALC_EXPORT void BuildDtsSheetLayout(const QString &nd, int form, int flags);
// The layout of the rows of a goods dataset marked IsDts (every row when it
// has no such field), in the order of G32; the dataset's row stays.
CALC_EXPORT void BuildDtsSheetLayoutFrom(const QString &nd, int form, int flags, TDataSet *goods);
// The entry of the goods item in the last layout; zeros when it is not there.
CALC_EXPORT TDTSDiffEntry GetDtsSheetPosition(int form, int flags, const QString &g451, int item,
                                              const QString &g452);
CALC_EXPORT int GetDtsSheetCount();
CALC_EXPORT const QList<TDTSDiffList> &DtsSheetLayout();
// The declaration's goods items marked IsDts.
CALC_EXPORT int CountDtsGoods(const QString &nd);
// D10A of the current DTS (the number of additional sheets), written only
// when its text changes; nothing without a DTS.
CALC_EXPORT void RefreshDTSAfterChange();
