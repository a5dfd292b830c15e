// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>

class TDataSet;
class TField;

// Field settings: per settings type (settingstypes.h) and field key, whether
// a field is open for editing, printed, exported, filled automatically, what
// a copy does with it, its default and its title. The store is dm.Fields (the
// users' table PFIELDS, or the base table FIELDS in settings mode); each
// settings type is read once into an in-memory table (its rows merged over
// the built-in defaults) kept in a cache of 25 slots, the newest loaded
// first, so that a query costs one cache scan and one indexed lookup.
// Stored values use 0 for yes and 1 for no. Keys are compared ignoring case.
// Process-wide, main thread only.

// The kinds of a field setting, in their stored order.
enum TFieldSettingKind {
    fsVisible = 0,     // VISIBLE: true unless 1
    fsPrint = 1,       // PRINT: true unless 1
    fsOutput = 2,      // OUTPUT: true unless 1
    fsFill = 3,        // FILL: true unless 1
    fsCopyDefault = 4, // WITHCOPY: true for 0 (replaced by the default on copy)
    fsCopyClear = 5,   // WITHCOPY: true for 2 (cleared on copy)
};

// --- queries (a name is a FIELD key, or with ...ByName a dataset field name) ---
// The core of the queries: the setting of the row found by FIELD (or by
// FieldName); a null value reads as 0 and a table without the column answers
// true; without a row, DefaultFieldSetting decides.
DECLARATION_EXPORT bool GetFieldSetting(int type, const QString &name, TFieldSettingKind kind,
                                        bool byFieldName);
// While one lives, GetFieldSetting (and GetFieldDefaultText) answers a setting
// (a default text) asked before from what it answered then: a loop over the
// goods items asks the same settings for every item, and nothing changes them
// meanwhile. Nested ones share the first.
class DECLARATION_EXPORT TFieldSettingsMemo
{
public:
    TFieldSettingsMemo();
    ~TFieldSettingsMemo();
    TFieldSettingsMemo(const TFieldSettingsMemo &) = delete;
    TFieldSettingsMemo &operator=(const TFieldSettingsMemo &) = delete;

private:
    bool m_outermost;
};
// Open for editing? Never for the grid column DBGRID1:PRICE_KTS under 5002
// and 5005; under a declaration sheet (type below 1000) also DeclTypeFieldRule.
DECLARATION_EXPORT bool IsFieldEditable(int type, const QString &name);
DECLARATION_EXPORT bool IsFieldPrinted(int type, const QString &name);
DECLARATION_EXPORT bool IsFieldExported(int type, const QString &name);
// May the field-change rules fill the field (control name "ct" + field) of
// the settings type automatically? Under a declaration sheet also DeclTypeFieldRule.
DECLARATION_EXPORT bool IsFieldAutoFill(int type, const QString &name);
DECLARATION_EXPORT bool IsFieldAutoFillByName(int type, const QString &name);
DECLARATION_EXPORT bool IsFieldCopyDefault(int type, const QString &name);
DECLARATION_EXPORT bool IsFieldCopyDefaultByName(int type, const QString &name);
DECLARATION_EXPORT bool IsFieldCopyClearByName(int type, const QString &name);

// "DECL_AVT(/):" and the field name.
DECLARATION_EXPORT QString DeclAvtFieldKey(const QString &fieldName);
// The car-information field may be filled automatically under the current declaration type.
DECLARATION_EXPORT bool AvtFieldEnabled(const QString &fieldName);

// The DEFAULT (or NAME) text of the row found by FIELD or by FieldName,
// built-in rows included; empty without a row.
DECLARATION_EXPORT QString GetFieldDefaultRaw(int type, const QString &name, bool byFieldName);
// The default texts of the type by field name in upper case; names without a
// default are left out.
DECLARATION_EXPORT QHash<QString, QString> GetFieldDefaultsByFieldName(int type);
DECLARATION_EXPORT QString GetFieldDefaultText(int type, const QString &name);
DECLARATION_EXPORT QString GetFieldDefaultTextByName(int type, const QString &name);
DECLARATION_EXPORT QString GetFieldStoredTitle(int type, const QString &name, bool byFieldName);
// The hint title: the stored NAME by FIELD through ResolveFieldTitle.
DECLARATION_EXPORT QString GetFieldTitle(int type, const QString &name);
// The stored title when not empty; for an item of a box-44 document sheet
// (out types 130 to 144) the title of "DECL_G44(/):" + the part of the name
// after its first ":" under the declaration's out type 130 (not nested);
// else empty.
DECLARATION_EXPORT QString ResolveFieldTitle(int type, const QString &name, const QString &stored);

// The print length of a field (print settings "Печать", key FieldName|type);
// 0, no limit, when absent or not a number.
DECLARATION_EXPORT QString MakePrintLenKey(const QString &fieldName, int type);
DECLARATION_EXPORT int GetFieldPrintLen(int type, const QString &fieldName);
// The field's edit text when "ct" + its name is printed; empty otherwise and
// for no field.
DECLARATION_EXPORT QString GetFieldPrintText(int type, TField *field);
// The text when the control is printed, else empty.
DECLARATION_EXPORT QString GetPrintableText(int type, const QString &text, const QString &name);

// Assigns the text (only when it differs; an empty text clears) when the
// control may be filled automatically.
DECLARATION_EXPORT void SetFieldIfAutoFill(TField *field, const QString &value, int type,
                                           const QString &name);
// When the field's settings (by FieldName, under its table's settings type)
// allow filling and its default is "*": assigns the value (a date field only
// a non-empty text, read as a date). A conversion or assignment error is
// shown as a warning naming the field and the call ends normally.
DECLARATION_EXPORT void FillFieldFromSource(TField *field, const QString &value);
// The same, asking the settings of one field and assigning to another.
DECLARATION_EXPORT void FillFieldFromSourceFor(TField *settingsField, TField *targetField,
                                               const QString &value);

// --- defaults and rules ---
// The stored value (0 yes, 1 no) a missing setting column gets: 1 for
// fsVisible under supplement types (100000 and above), for fsCopyClear, and
// for fsFill of a goods description field; 0 otherwise.
DECLARATION_EXPORT int DefaultFieldSetting(int type, TFieldSettingKind kind, const QString &name);
// For the BeforePost handler of the settings tables: every null setting
// column of the row being posted (VISIBLE, PRINT, FILL, OUTPUT, WITHCOPY)
// takes DefaultFieldSetting of its kind (WITHCOPY that of fsCopyClear) for
// the row's TYPE and FIELD. The table must be in an edit state.
DECLARATION_EXPORT void FillNullFieldSettings(TDataSet *settingsTable);
// The name holds the goods description field of the type's out type (the
// type itself below 100000): "TEXT1", "G40_NAIM" or "G444".
DECLARATION_EXPORT bool IsGoodsDescriptionField(int type, const QString &name);
// The declaration sheets' rule: with "АвтоподсветкаПолей" = "Да", Decl and
// Doblist open and the name in a transport or place graph, the current
// declaration's kind (conditions 1 and 2, decl_reg isOutside, isPerevozka,
// isVTT) closes the graphs that do not apply.
DECLARATION_EXPORT bool DeclTypeFieldRule(bool allowed, const QString &name);
// The name (exact case) is one of the controls of graph 2, 6, 18, 21, 25, 26
// or 29; 99 is any of them; any other graph false.
DECLARATION_EXPORT bool IsFieldInGraph(int graph, const QString &name);
DECLARATION_EXPORT bool IsPriceKtsField(const QString &name); // "price_kts"
// The key of a grid column: "DBGrid1:" + the field name.
DECLARATION_EXPORT QString MakeGridFieldKey(const QString &fieldName);

// --- the store ---
// Settings mode: dm.Fields is bound to the base table FIELDS.
DECLARATION_EXPORT bool IsFieldSettingsMode();
// The in-memory settings table of a type (borrowed; valid until its slot is
// dropped, evicted or cleared): a hit does not reorder the slots; a miss
// loads the type into slot 1, the 25th slot's table going.
DECLARATION_EXPORT TDataSet *GetCachedFieldSettings(int type);
DECLARATION_EXPORT void DropCachedSettings(int type);
DECLARATION_EXPORT void ClearFieldSettingsCache();
// Asks, then restores dm.Fields' table to its delivered contents through the
// database driver; true on success. The cache is cleared after a Yes.
DECLARATION_EXPORT bool RestoreDefaultFieldSettings();
