// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

class TDataSet;

// Questions about the customs value declaration (DTS) of the current
// declaration: its form (dts.Form 1..4), its valuation-method flags
// (dts.Method) and the method of a goods item (G451, G452). A null dataset
// means dm.dts, respectively dm.Doblist. They write nothing unless said so.
// Main thread only.

// Adds 1, 2, ... up to Decl.G05 (nothing when it is below 1) to the goods
// numbers the new DTS covers (TDTSParams.AddAllGoods).
DECLARATION_EXPORT void AddAllGoods(TDTSParams &params);

// The process-wide flag, true while an adjustment sheet is worked on.
DECLARATION_EXPORT bool GetKdtMode();
DECLARATION_EXPORT void SetKdtMode(bool value);

// The valuation-method index of the DTS for the goods item: 0 method 1, 1
// methods 2 and 3, 2 method 4, 3 method 5, 4 method 6, 255 when it cannot be
// told. Without method flags a DTS counts as method 1. A DTS of mixed methods
// takes the method text `g451` ("?": the goods item's G451; not a number or
// above 6: method 2) and for method 6 the goods item's G452.
DECLARATION_EXPORT int CheckDTSMethod(TDataSet *dts, TDataSet *goods, const QString &g451);

DECLARATION_EXPORT bool IsDtsForm1(TDataSet *dts = nullptr);
DECLARATION_EXPORT bool IsDtsForm2(TDataSet *dts = nullptr);
DECLARATION_EXPORT bool IsDtsForm3(TDataSet *dts = nullptr);
DECLARATION_EXPORT bool IsDtsForm4(TDataSet *dts = nullptr);
DECLARATION_EXPORT bool IsDatasetFormIn(TDataSet *dataSet, const QSet<int> &forms);
DECLARATION_EXPORT bool IsDtsMethod1(TDataSet *dts, TDataSet *goods, const QString &g452);
DECLARATION_EXPORT bool IsDtsMethod23(TDataSet *dts, TDataSet *goods, const QString &g452);
DECLARATION_EXPORT bool IsDtsMethod4(TDataSet *dts, TDataSet *goods, const QString &g452);
DECLARATION_EXPORT bool IsDtsMethod5(TDataSet *dts, TDataSet *goods, const QString &g452);
DECLARATION_EXPORT bool IsDtsMethod6(TDataSet *dts, TDataSet *goods, const QString &g452);
DECLARATION_EXPORT bool IsCurDtsMethod1(const QString &g452);
DECLARATION_EXPORT bool IsCurDtsMethod23(const QString &g452);
DECLARATION_EXPORT bool IsCurDtsMethod4(const QString &g452);
DECLARATION_EXPORT bool IsCurDtsMethod5(const QString &g452);
DECLARATION_EXPORT bool IsCurDtsMethod6(const QString &g452);
// Flags has bit 0x40, or the form is 4 and the flags are exactly 32.
DECLARATION_EXPORT bool IsMethodFlag40Set(int form, int flags);
DECLARATION_EXPORT bool DtsHasMethodFlag40(TDataSet *dts);
DECLARATION_EXPORT bool CurDtsHasMethodFlag40();
DECLARATION_EXPORT bool IsDtsForm4Flag20(TDataSet *dts);
DECLARATION_EXPORT bool IsCurDtsForm4Flag20();
// An aggregated or simplified declaration whose DTS has "simpledts" set.
DECLARATION_EXPORT bool IsSimpleDts(TDataSet *dts = nullptr);

// The graph-list kind 0..12 of a DTS goods sheet (12: none).
DECLARATION_EXPORT int GetDtsKind(TDataSet *dts, TDataSet *goods);
DECLARATION_EXPORT int GetCurDtsKind();

// The box-45 method code of the current goods item from dm.dts (empty when
// there is none).
DECLARATION_EXPORT QString GetDtsMethodCode(bool onlyMarkedGoods);
DECLARATION_EXPORT bool CanFillG451FromDts();
// Doblist.G452 from the lowest method bit (1..5) when G451 is 6, else cleared; posts Doblist.
DECLARATION_EXPORT void SetG452FromMethodFlags(int flags);
DECLARATION_EXPORT int MethodFlagNumber(int flags);
DECLARATION_EXPORT QString FormatMethodText(int flags, const QString &text);
// The method label of a goods sheet: "6(%s)" with G452 (or "6") for mixed
// methods (0x40); else n = 1..5 for exactly one of the bits 0x01..0x10 (0
// otherwise): "6(%d)" of n, or "6" when n is 0, with bit 0x20; "%d" of n without.
inline QString FormatDtsMethodLabel(int flags, const QString &g452)
{
    return FormatMethodText(flags, g452);
}
// Null or closed datasets become dm.dts and dm.Doblist.
DECLARATION_EXPORT void ResolveDtsDatasets(TDataSet *&dts, TDataSet *&goods);
DECLARATION_EXPORT int GetGoodsValuationMethod(TDataSet *dts, TDataSet *goods);
