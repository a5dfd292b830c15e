// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"
#include "exchange/unload/unloadfiles.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtCore/QVariant>

#include <functional>
#include <optional>

class TDataSet;
class TField;

// The field level of the DBF export: for one source record, the rows of the
// unload configuration (table unlocfg) of its file decide which output fields
// are written, where each value comes from (a field-value function, the
// source record or the declaration's register record), and every value goes
// into the DBF record and to the unload receivers. Main thread only.

// Copies the configured fields of `fileName` into the record being appended
// to `dbf` and sends each to the receivers under `receiver` (the file name
// when empty). A value the DBF field cannot take is collected as an unload
// value problem and still sent. Answers true.
EXCHANGE_EXPORT bool CopyFieldsByUnloadConfig(TUnloadDbf &dbf, TDataSet *source, int arm,
                                              const QString &receiver, const TSettingsTypeFunc &settingsType,
                                              const TUnloadFieldValueFunc &fieldValue,
                                              const QString &fileName, int version = 0);

// While one exists the configuration rows of a file are read once and
// reused (a table write); without one they are read for every record.
class EXCHANGE_EXPORT TUnloadConfigScope
{
public:
    TUnloadConfigScope();
    ~TUnloadConfigScope();
    TUnloadConfigScope(const TUnloadConfigScope &) = delete;
    TUnloadConfigScope &operator=(const TUnloadConfigScope &) = delete;
};

// The number of the outermost scope in force (-1 when none): caches of one
// table write keep their rows while it stays the same.
EXCHANGE_EXPORT int UnloadConfigGeneration();

// A reference answer (a classifier look-up, a declaration-level rule) kept
// for its key while one table write lasts; without a scope it is computed
// each time.
EXCHANGE_EXPORT QVariant UnloadMemo(const QString &key, const std::function<QVariant()> &compute);

// The Output setting of a control under a settings type (kept per table write).
EXCHANGE_EXPORT bool UnloadIsFieldExported(int settingsType, const QString &control);

// The unit-of-measure code of a short name (kept per table write).
EXCHANGE_EXPORT QString UnloadEdIzmCode(const QString &shortName);

// The rows of the declaration ND in the table's database table, column names
// in capitals (one bound statement).
class TcdsTable;
EXCHANGE_EXPORT QList<QVariantMap> UnloadDeclRows(TcdsTable *table, const QString &nd);

// 0 no verdict (the row's control decides), 1 not output, 3 output.
EXCHANGE_EXPORT int GetFieldOutputVerdict(const QString &fileName, const QString &field, TDataSet *source);
// The customs value declaration marked equal to an earlier one keeps only its key fields.
EXCHANGE_EXPORT bool IsSbrssFieldAllowed(const QString &fileName, const QString &field,
                                         const QString &receiver);
// A float field as its shown digits when they have a decimal separator and no
// exponent, else the field's value; an absent field gives the empty text.
EXCHANGE_EXPORT QVariant FieldToUnloadValue(TField *field);
// The output fields common to every member file (TYP_DTC, DMODIFY, G36, G071 ...).
EXCHANGE_EXPORT bool CommonUnloadFieldValue(const QString &field, QVariant &value, bool &ok,
                                            TDataSet *source);
EXCHANGE_EXPORT void SetFieldTextIfPresent(TDataSet *dataSet, const QString &fieldName, const QString &text);

// --- what later parts of the program answer (installed when they exist) ---

// The Output key prefix ("DECL_G44(130/1)") and the sheet form's settings
// type of the print-text item that serves a box 44 documents dataset;
// nullopt when none serves it. The stand-in logs once that the print-text
// items are not built and answers nullopt.
struct TUnloadPunktKey
{
    QString prefix;
    int settingsType = 0;
};
using TUnloadPunktKeyHook = std::function<std::optional<TUnloadPunktKey>(TDataSet *source)>;
EXCHANGE_EXPORT TUnloadPunktKeyHook &UnloadPunktKeyHook();

// The tables of a stored customs value declaration written beside the
// current one (head, goods lines, goods table); null while none goes along.
struct TUnloadDtsTables
{
    TDataSet *head = nullptr;
    TDataSet *lines = nullptr;
    TDataSet *goods = nullptr;
};
EXCHANGE_EXPORT TUnloadDtsTables &StoredUnloadDts();

// Small field helpers of the export (absent fields read as empty).
EXCHANGE_EXPORT TField *UnloadField(TDataSet *dataSet, const QString &name);
EXCHANGE_EXPORT QString UnloadText(TDataSet *dataSet, const QString &name);
EXCHANGE_EXPORT bool UnloadFlag(TDataSet *dataSet, const QString &name);
