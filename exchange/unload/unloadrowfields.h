// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class TDataSet;
class TField;

// Fields that only the unload receivers get: the DBF layouts are fixed, the
// XML the map scripts build needs more. After a record's configured fields
// are written, its row function sends these straight to the receivers of
// the record (between its StartRecord and EndRecord), never into the DBF
// record. A settings type below 0 sends without the Output check. Fields a
// source lacks are skipped. Main thread only.

// The tag a dataset field carries when the supplement tables' writer is to
// send it, and the one it carries when not.
inline constexpr int UnloadOutputTag = 241;

// --- the write primitives (receiver table first) ---
// "ct%s" (or the given format) filled with the field name.
EXCHANGE_EXPORT QString UnloadControlName(const QString &name, const QString &format);
// Sends when the settings type is negative or the control is output; answers whether it sent.
EXCHANGE_EXPORT bool SendUnloadValue(const QString &table, const QString &name, const QVariant &value,
                                     const QString &format, int settingsType);
EXCHANGE_EXPORT bool WriteUnloadFieldValue(const QString &table, const QString &name, TField *field,
                                           const QString &format, int settingsType);
EXCHANGE_EXPORT bool WriteUnloadFieldByName(const QString &table, const QString &name,
                                            const QString &sourceName, const QString &format,
                                            int settingsType, TDataSet *dataSet);
// The control name from the field's own name, the value unchanged.
EXCHANGE_EXPORT bool WriteUnloadRawFieldValue(const QString &table, const QString &name, TField *field,
                                              const QString &format, int settingsType);
// With a settings type of 1 or more the per-box verdict of the file decides first.
EXCHANGE_EXPORT bool WriteListedUnloadField(const QString &table, const QString &name, TDataSet *dataSet,
                                            const QString &format, int settingsType);
EXCHANGE_EXPORT bool WriteUnloadFieldList(const QString &table, TDataSet *dataSet, const QStringList &names,
                                          const QString &format, int settingsType);
// An indicator mark (G44INDMARK, G54INDMARK_x, D54INDMARK_x) with the
// replacements the settings ask for.
EXCHANGE_EXPORT void WriteIndMarkValue(const QString &table, const QString &name, TField *field,
                                       const QString &format, int settingsType);
// GTDNUMBER (G07) and GTDND (ND) of the current declaration.
EXCHANGE_EXPORT void WriteDeclNumberFields(const QString &table);
// The name field's text when set, else the classifier's short name of the code.
EXCHANGE_EXPORT QString CountryShortNameOf(TField *codeField, TField *nameField);
// Tags every field UnloadOutputTag when its control (prefix + name) is output, else 0.
EXCHANGE_EXPORT void MarkExportedFields(int settingsType, TDataSet *dataSet, const QString &prefix);
EXCHANGE_EXPORT void MarkExportedFieldsByOutType(int declType, int outTypeIndex, TDataSet *dataSet);

// --- the row functions of the member files ---
EXCHANGE_EXPORT void DeclHeadRowFields(int settingsType, TDataSet *source, const QString &table);
EXCHANGE_EXPORT void GoodsRowFields(int settingsType, TDataSet *source, const QString &table);
EXCHANGE_EXPORT void G44DocRowFields(int settingsType, TDataSet *source, const QString &table);
EXCHANGE_EXPORT void PaymentRowFields(int settingsType, TDataSet *source, const QString &table);
EXCHANGE_EXPORT void TransportRowFields(int settingsType, TDataSet *source, const QString &table);
EXCHANGE_EXPORT void GoodsVehicleRowFields(int settingsType, TDataSet *source, const QString &table);
EXCHANGE_EXPORT void ComponentRowFields(int settingsType, TDataSet *source, const QString &table);
// The customs value declaration's head, goods lines and information rows;
// tables ending in "_1.DBF" are the stored copy's.
EXCHANGE_EXPORT void DtsHeadRowFields(int settingsType, TDataSet *source, const QString &table);
EXCHANGE_EXPORT void DtsGoodsRowFields(int settingsType, TDataSet *source, const QString &table);
EXCHANGE_EXPORT void DtsInfoRowFields(int settingsType, TDataSet *source, const QString &table);
EXCHANGE_EXPORT void VehicleCardRowFields(int settingsType, TDataSet *source, const QString &table);
// The inventory of documents' export: its lines, head and sheet.
EXCHANGE_EXPORT void InventoryDocFields(const QString &table, TDataSet *line);
EXCHANGE_EXPORT void InventoryHeadFields(const QString &table, TDataSet *head);
EXCHANGE_EXPORT void InventorySheetFields(const QString &table, TDataSet *sheet, TDataSet *head);

// One receiver record of a party's address: prefix "G02", infix "" or "A".
// With `townFlag` an empty TOWN takes the city and no CITY is sent.
EXCHANGE_EXPORT void WriteAddressRecord(const QString &table, const QString &prefix, const QString &infix,
                                        bool townFlag, int settingsType, TDataSet *dataSet,
                                        const QString &mainValue);
// Every record of the address rows, NGR followed by the infix.
EXCHANGE_EXPORT void WriteAddressTable(const QString &table, const QString &infix, TDataSet *addresses,
                                       int settingsType);
