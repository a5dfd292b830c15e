// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <vector>

class TcdsTable;
class TDataSet;

// How a customs value field of the unload layout translates.
enum class TDtsFieldMap { NotItsTable, Translated, NoRule };

// The customs value declaration's loader beside the declaration's map
// object while a file with a customs value declaration loads: translates
// the layout's customs value fields for the form and valuation method,
// takes a few fields itself, keeps the latest version (the "_last" tables)
// in memory and, at the end, archives the earlier version and makes the
// latest one current. Works on the data module `dm`. Main thread only.
class EXCHANGE_EXPORT TDTSLoader
{
public:
    // Archives and deletes the declaration's current customs value
    // declaration when it has one.
    explicit TDTSLoader(QString nd);
    ~TDTSLoader();
    TDTSLoader(const TDTSLoader &) = delete;
    TDTSLoader &operator=(const TDTSLoader &) = delete;

    // One of SBRHEAD, SBRSSTC, SBRSSCV, SBRDDTC, SBRDINFO followed by "_last".
    static bool IsLastName(const QString &name);
    // The name without "_last".
    static QString BaseName(const QString &name);

    // The temporary table of a "_last" name (made on first use).
    TcdsTable *CreateTempTable(const QString &name);
    // The temporary table name + "_last" (the name itself when it ends so).
    TcdsTable *TableByName(const QString &name);
    // The temporary table (useTemp) or the real one of a layout name.
    TcdsTable *TargetOf(const QString &name, bool useTemp);
    // The field translation of a "_last" table; `table` becomes its base name.
    TDtsFieldMap MapField(QString &table, const QString &field, QString &name);
    // True when the loader took the field itself.
    bool HandleField(const QString &table, QVariant &value, const QString &name);
    void AfterRecord(TcdsTable *target, const QString &table);
    void AfterTable(TcdsTable *target, const QString &table);
    void Finish();

    bool HasTempTables() const { return !m_temp.empty(); }

private:
    void Recalculate();
    void CopyLatestVersion();
    QString JoinCode(TcdsTable *info, const QString &code);

    QString m_nd;
    std::vector<std::unique_ptr<TcdsTable>> m_temp;
};

// The SBRSSTC rules by the goods item's valuation method and the head's form
// (goods and head: the declaration's Doblist and Dts when none are given).
EXCHANGE_EXPORT TDtsFieldMap MapDtsField(const QString &table, const QString &field, QString &name,
                                         TDataSet *goods = nullptr, TDataSet *head = nullptr);

// Whether gtd.modules.xmlarch is imported already.
EXCHANGE_EXPORT bool IsXmlArchLoaded();
// The archive document the script's select_archive_document chooses: the
// three texts in and out (empty when missing); true when three came back.
EXCHANGE_EXPORT bool SelectArchiveDocument(QString &archId, QString &archDocId, QString &archDocumentId);
