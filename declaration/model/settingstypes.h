// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

class QObject;
class TDataSet;
class TField;

// The settings type (FieldSettingsDocType) that keys field settings, print
// texts and supplement items: 0 to 999 a declaration sheet (the declaration
// type code), 400 the adjustment declaration sheets, 1000 to 99999 the fixed
// codes of the secondary documents, and 100000 + out type × 1000 + variant a
// supplement sheet item. Routines that depend on "the current declaration"
// read the data module `dm`. Main thread only.

// --- settings types of declaration documents ---
// The settings type of the adjustment declaration sheets: 400.
DECLARATION_EXPORT int GetKdtSettingsType();
// By P_TS of the current vehicle card (dd.CardTs): "С" 2022, "Ш" 2021, else 2020.
DECLARATION_EXPORT int GetCardTsSettingsType();
// The same by the kind mark P_TS of that card table's current card.
DECLARATION_EXPORT int GetCardTsSettingsTypeOf(TDataSet *cards);
// By FORM of the current CMR note (dd.CMR): 1 gives 2040, else 2041.
DECLARATION_EXPORT int GetCmrSettingsType();
// The title the field-properties dialog shows for a fixed code; empty for others.
DECLARATION_EXPORT QString GetSettingsTypeTitle(int settingsType);

// --- supplement sheet items ---
// The older out-type number whose settings a renumbered out type shares.
DECLARATION_EXPORT int RemapOutTypeId(int outType);
// 2 for the out types whose settings all declaration types share (70, 161 to
// 169, 171 to 174, 178, 180 to 199, 205, 207 to 209, and 200 to 299 but 285
// and 295); otherwise the declaration type.
DECLARATION_EXPORT int GetSettingsVariant(int declType, int outType);
// 100000 + R × 1000 + GetSettingsVariant(declType, R), R the remapped out type.
DECLARATION_EXPORT int GetFieldSettingsType(int declType, int outType);
// GetFieldSettingsType of the current declaration type.
DECLARATION_EXPORT int GetDeclFormSettingsType(int outType);
// True when (settingsType − variant − 100000) / 1000 is whole; outType gets it.
DECLARATION_EXPORT bool MatchSettingsTypeForm(int variant, int settingsType, int &outType);
// False below 100000, true otherwise; the first of the variants current
// declaration type, 2 and current DTS settings type that matches sets both
// outputs (none that matches leaves them as they are).
DECLARATION_EXPORT bool SplitSettingsType(int settingsType, int &variant, int &outType);
// The out type of a settings type; −1 below 100000 or when no variant matches.
DECLARATION_EXPORT int GetSettingsTypeForm(int settingsType);
// The type to pair with an out type: the DTS settings type for 200 to 299,
// else the current declaration type.
DECLARATION_EXPORT int GetOutTypeDeclType(int outType);
DECLARATION_EXPORT bool IsG44OutType(int outType); // 130 to 144, 180 to 194
DECLARATION_EXPORT bool IsDtsOutType(int outType); // 200 to 299

// --- keys and fields of items ---
// The transport graphs: "18" 31, "21" 32, "29" 33, else −1.
DECLARATION_EXPORT int GetDkdGraphCode(const QString &graph);
// "DECL_DKD(NGR/<graph>):<field>".
DECLARATION_EXPORT QString MakeDkdFieldKey(const QString &graph, const QString &field);
// False for a negative out type; else "TEXT1" (200 to 299), "G40_NAIM" (43,
// 178) or "G444".
DECLARATION_EXPORT bool GetGoodsDescriptionFieldName(int outType, QString &name);
// The out type of a DTS item by its item digit under the current DTS form;
// 0 without a DTS or for a digit the form does not have.
DECLARATION_EXPORT int GetDtsTypeCode(const QString &digit);
// The item digit of a DTS item out type; empty for others.
DECLARATION_EXPORT QString GetDtsItemDigit(int outType);

// --- document kinds of tables and their settings types ---
// A dataset itself, or the dataset of a field; null otherwise.
DECLARATION_EXPORT TDataSet *GetComponentDataSet(QObject *component);
DECLARATION_EXPORT TDataSet *GetComponentDataSet(TField *field);
// 1 for dm.dts, 21 for the adjustment declaration tables (by table name in
// upper case), 0 for any other and for no table.
DECLARATION_EXPORT int GetTableDocKind(QObject *component);
DECLARATION_EXPORT int GetTableDocKind(TField *field);
// True for a table (or a field of a table) of an adjustment declaration.
DECLARATION_EXPORT bool IsKdtComponent(QObject *component);
DECLARATION_EXPORT bool IsKdtComponent(TField *field);
// Kind 1: the DTS form's settings type; 21: 400; else the declaration type.
DECLARATION_EXPORT int GetDocDeclType(int kind);
// Decl, decl_reg, Doblist: the declaration type; dts: the DTS form's settings
// type; dts_dob: the DTS settings type; kdt, kdt_reg, kdt_dob, kdt_g47,
// kdt_gb: 400; any other table: false.
DECLARATION_EXPORT bool GetTableSettingsType(TDataSet *table, int &settingsType);
// GetTableSettingsType of the component's dataset, else the declaration type.
DECLARATION_EXPORT int GetComponentDeclType(QObject *component);
DECLARATION_EXPORT int GetComponentDeclType(TField *field);
// A table of an out type: that out type and its settings type; else a table
// GetTableSettingsType knows: its settings type in both; else false.
DECLARATION_EXPORT bool GetComponentSettingsType(TDataSet *table, int &outType, int &settingsType);
// The declaration counterparts of the adjustment tables (KDT_DKD → DECL_DKD,
// KDT_G40 → DECL_G40, KDT_G44 → DECL_G44, KDTDINFO → DCLDINFO, KDT_TOVG →
// TOVG, KDT_AVT → DECL_AVT, KDT_PK → PK; exact names); others unchanged.
DECLARATION_EXPORT QString KdtTableToDeclTable(const QString &name);
