// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

class TDataSet;

// The declaration type of the current declaration (Decl.TYP_DCL of the data
// module `dm`) and its calculation conditions (reference table PTypes: a row
// TYPE, IDCOND says that the type has that condition). Condition tests never
// fail: without a loaded copy of PTypes, or while the data module is loading
// (its Copying flag), they answer false. Main thread only.

// TYP_DCL of the current Decl row; 0 when null or without a declaration.
DECLARATION_EXPORT int GetDeclType();
DECLARATION_EXPORT bool TypeHasCond(int type, int condition);
// TypeHasCond for the current declaration's type.
DECLARATION_EXPORT bool DeclTypeHasCond(int condition);

// The in-memory copy of PTypes behind TypeHasCond (index "index1" on
// TYPE;IDCOND): made from the open PTypes table, owned by the data module,
// freed by FreeTypeConditions (PTypes.BeforeClose) or with the module.
DECLARATION_EXPORT void LoadTypeConditions(TDataSet *ptypes);
DECLARATION_EXPORT void FreeTypeConditions();

// --- predicates on the current declaration ("cond n" is DeclTypeHasCond(n)) ---
DECLARATION_EXPORT bool IsDeclTypeCond1(); // import
DECLARATION_EXPORT bool IsDeclTypeCond2(); // export
DECLARATION_EXPORT bool IsDeclTypeCond3();
DECLARATION_EXPORT bool IsDeclTypeCond4();
DECLARATION_EXPORT bool IsDeclTypeCond5();
DECLARATION_EXPORT bool IsDeclTypeCond6();
DECLARATION_EXPORT bool IsDeclTypeCond7(); // transit
DECLARATION_EXPORT bool IsDeclTypeCond19();
DECLARATION_EXPORT bool IsDeclTypeCond24(); // re-import
DECLARATION_EXPORT bool IsDeclTypeCond26();
DECLARATION_EXPORT bool IsDeclTypeCond28();
DECLARATION_EXPORT bool IsDeclTypeCond29();
DECLARATION_EXPORT bool IsDeclTypeCond30();
DECLARATION_EXPORT bool IsDeclTypeCond33(); // periodic
DECLARATION_EXPORT bool IsDeclTypeCond36();
DECLARATION_EXPORT bool IsDeclTypeCond39();
DECLARATION_EXPORT bool IsDeclTypeCond41();
DECLARATION_EXPORT bool IsDeclTypeCond43();
DECLARATION_EXPORT bool IsDeclTypeCond44();
DECLARATION_EXPORT bool IsDeclTypeCond45();
DECLARATION_EXPORT bool IsDeclTypeCond46();
DECLARATION_EXPORT bool IsDeclTypeCond47();
DECLARATION_EXPORT bool IsDeclTypeCond49();
DECLARATION_EXPORT bool IsDeclTypeCond50();
DECLARATION_EXPORT bool IsDeclTypeCond51();
DECLARATION_EXPORT bool IsDeclTypeCond53();
DECLARATION_EXPORT bool IsTransitCond48();      // cond 48 and cond 7
DECLARATION_EXPORT bool IsTransitCond32();      // cond 32 and cond 7
DECLARATION_EXPORT bool IsDeclTypeCond13Or36(); // cond 13 or cond 36
DECLARATION_EXPORT bool IsDeclTypeCond24Only(); // cond 24 and not cond 44
DECLARATION_EXPORT bool IsDeclDepositCase();    // cond 7: Decl.Corrected; otherwise cond 8
DECLARATION_EXPORT bool IsDeclG24Code5();       // cond 14, or Decl.G24 begins with "5"
// cond 5 and cond 50, and the current goods item has G37_3 "45" and G45D 0.
DECLARATION_EXPORT bool IsWarrantyRepairGoods();
// Whether the payments of the B, C and D groups are due: true under cond 43;
// false under the group's condition (20, 21, 22), and under cond 7 without
// Decl.Deposit; otherwise true unless the type is 34 or 192 while the setting
// "ИМ72ТолькоСборы" is not "Нет".
DECLARATION_EXPORT bool IsPayRuleCond20();
DECLARATION_EXPORT bool IsPayRuleCond21();
DECLARATION_EXPORT bool IsPayRuleCond22();
// false under cond 25; true without cond 7; under cond 7 Decl.Deposit.
DECLARATION_EXPORT bool IsPayRuleCond25();
DECLARATION_EXPORT bool IsDeclType31();
DECLARATION_EXPORT bool IsDeclType34Or192();
DECLARATION_EXPORT bool IsDeclType236();
DECLARATION_EXPORT bool IsDeclType252();
DECLARATION_EXPORT bool IsDeclType273();
DECLARATION_EXPORT bool IsDeclType285();
DECLARATION_EXPORT bool IsDeclTypeExportGroup(); // type 2, 230, 231 or 254
DECLARATION_EXPORT bool IsDeclPk121();           // decl_reg.pk121
DECLARATION_EXPORT bool IsDeclAggrOrPk121();     // decl_reg.aggr or decl_reg.pk121

// --- dates of the current declaration ---
// The date of calculations: Decl.G5421 when it is set and (cond 33, or cond
// 24 while "РеимпортРасчетДата" is not "Да"); otherwise Decl.G542.
DECLARATION_EXPORT QDate GetDeclCalcDate();
// The same, with the cond-24 branch only for types other than 285.
DECLARATION_EXPORT QDate GetDeclCalcDateReimport();
// G5421 when it is set under cond 33 or cond 24, else G542.
DECLARATION_EXPORT QDate GetDeclCalcDateAny();
DECLARATION_EXPORT bool IsCalcDateFrom(const QDate &date);
// The table's RELEASEDATE; when it is null and GOD (a year) is not, 1 July of
// that year; else a null date.
DECLARATION_EXPORT QDate GetReleaseDate(TDataSet *table);
// The cross rate of currency a to b on Decl.G542 (raises as the rate look-up does).
DECLARATION_EXPORT double GetRateByDeclDate(const QString &currencyA, const QString &currencyB);
