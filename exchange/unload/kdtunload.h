// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class TDataSet;
class TField;

// The adjustment declaration (KDT) in an export: what its corrections send
// to the unload receivers (UnloadStartTable ... UnloadEndTable), and the
// routines that send one data set as an unload table, which the declaration
// export uses for its own tables as well. A KDT sends only what was corrected
// (table CORRECT). The output checks use the KDT settings type 400: a field
// goes out when its control "ct" + name is marked for output. Main thread only.

// A field's value supplied by the caller: true when it set `value`.
using TKdtFieldCallback = std::function<bool(const QString &field, QVariant &value, TDataSet *dataSet)>;

// One unload table for the time the object lives: made, it starts the table
// (named as given, else the upper-cased table name of a client table, else
// the data set's upper-cased object name); destroyed, it ends it. The data
// set is borrowed.
class EXCHANGE_EXPORT TMapKTDTable
{
public:
    explicit TMapKTDTable(TDataSet *dataSet, const QString &name = QString());
    ~TMapKTDTable();
    TMapKTDTable(const TMapKTDTable &) = delete;
    TMapKTDTable &operator=(const TMapKTDTable &) = delete;

    const QString &Name() const { return m_name; }
    // Every record from the first; with the bracket the table is started
    // and ended once more around them.
    void WriteAll(bool withTableBracket, const TKdtFieldCallback &callback = {});

private:
    QString m_name;
    TDataSet *m_dataSet;
};

// Mode 0: the last correction of the current declaration; 1: the current
// one; 2: all from the first; above 2: from the current one to the last.
// The positions of kdt and kdt_dob are put back afterwards, also when an
// error ends the unload (the open tables KTDTOVAR and KTDHEAD are ended first).
EXCHANGE_EXPORT void UnloadKDT(int mode);
// The XML map name of a document kind from the scripts (gtd.xmlmap.vers get_mapname).
EXCHANGE_EXPORT QString GetXmlMapName(const QString &kind);
EXCHANGE_EXPORT QString GetKtdMapName();
// Asks "Выгрузить КДТ" when (marking or not quiet) and the setting
// "ВопросВыгрКДТ_устарел" is "Да"; with `mark` and a yes kdt_reg.EDS is set.
EXCHANGE_EXPORT bool ConfirmUnloadKDT(bool quiet, bool mark);

// The sending of one data set as an unload table. A routine that writes the
// data set frees it (the pointer is reset); an empty data set is left to the
// caller, but by UnloadKdtTableFields, which always frees it.
// The fields whose control (prefix + field name) is marked for output, of every record.
EXCHANGE_EXPORT void UnloadKdtTable(std::unique_ptr<TDataSet> &dataSet, const QString &name, int settingsType,
                                    const QString &prefix);
// The same, the keys built from the out-type form (GetOutTypeKey) under the
// settings type of the document type and form.
EXCHANGE_EXPORT void UnloadKdtTableEx(std::unique_ptr<TDataSet> &dataSet, const QString &name, int docType,
                                      int form);
// Every field of every record under its upper-cased name.
EXCHANGE_EXPORT void UnloadKdtTableFields(std::unique_ptr<TDataSet> &dataSet, const QString &name);
// All records or the current one, each field under its upper-cased name.
EXCHANGE_EXPORT void UnloadKdtDetail(std::unique_ptr<TDataSet> &dataSet, bool allRecords, const QString &name,
                                     bool withTableBracket);
// The records of a data set (the current one, or all from the first) with
// their fields in field order; the name defaults to the upper-cased object
// name. A field that cannot be read or sent is shown with its value and
// table, and the next field follows.
EXCHANGE_EXPORT void WriteDataSetRecords(TDataSet *dataSet, bool allRecords, const QString &name,
                                         const TKdtFieldCallback &callback, bool withTableBracket);

// ---- what the unload asks of the adjustment declarations' module ----
// The module's busy flag, set while UnloadKDT runs.
EXCHANGE_EXPORT bool KdtModuleBusy();
// Drops the cached correction list of the KDT unload.
EXCHANGE_EXPORT void ClearKdtCorrectionCache();
// The correction list of the current declaration holds the name for the
// adjustment and goods item (read once per adjustment into the cache).
EXCHANGE_EXPORT bool IsKdtFieldInCorrections(const QString &name, int npp, int g32);
// The field of the current record of a KDT table (kdt, kdt_reg: goods item 0;
// kdt_dob and its details: their G32) is among the corrections.
EXCHANGE_EXPORT bool IsRecordFieldCorrected(TField *field);
// The declaration's goods number of a KDT goods item: the same number, but 0
// for numbers above 1 of a declaration marked aggregated or pk121 unless the
// setting "ВыгружатьВОбщих2" is "Нет".
EXCHANGE_EXPORT int KdtSourceGoodsNumber(int g32);
// Opens the KDT tables of dm that are not active.
EXCHANGE_EXPORT void OpenKDTTables();
// kdt_dob shows only the goods items of the correction (ISKTS; with the goods
// item 1 as well for an aggregated or pk121 declaration whose KDT counts goods),
// or all again; then its first goods item is current. The adjustment core
// (documents/adjustment) uses these as well: one copy.
EXCHANGE_EXPORT void SetKdtGoodsFilter(bool on);

// The export's step of the adjustment declaration: asked (ConfirmUnloadKDT), then
// UnloadKDT of the current correction with the KDT flag, else of the last.
EXCHANGE_EXPORT void UnloadAdjustmentOfExport(bool silent, bool electronicCopy, bool kdtFlag);
