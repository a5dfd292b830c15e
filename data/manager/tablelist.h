// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

class DATA_EXPORT EEmptyDatabasename : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// Whether a database is in the scope of a filter: an empty filter takes every
// database, else the filter is a ";"-separated list of whole names (letter
// case ignored).
DATA_EXPORT bool DatabaseInFilter(const QString &filter, const QString &database);

// The registry of tables by database, in registration order. Holds a
// reference to each registered dataset and, when given, the configuration
// (the configured "Path" and "UpdateType" of each table). Main thread.
class DATA_EXPORT TTableList final
    : public TInterfacedObject<ITableList, IDatabaseList, ITableUpdateTypes, ITableListListeners>
{
public:
    TTableList(IZRNConfig *config, bool useConfiguredPaths);

    // Raises EEmptyDatabasename for an empty database name; refuses (E_FAIL) a
    // (database, table) pair that is already registered.
    HRESULT RegisterTable(const QString &database, IZRNDataset *dataset) override;
    HRESULT GetDataset(int index, IZRNDataset **dataset) override;
    int FindTable(const QString &databaseFilter, const QString &tableName) override;
    QString GetDatabaseName(int index) override;
    HRESULT SetDatabaseName(int index, const QString &name) override;
    int GetTableCount(const QString &databaseFilter) override;
    int GetFirstIndex(const QString &databaseFilter) override;
    int GetNextIndex(const QString &databaseFilter, int index) override;

    // IDatabaseList: the databases' configuration ("Databases\<name>").
    int GetDatabaseCount() override { return int(m_databases.size()); }
    QString GetDatabaseNameAt(int index) override { return m_databases.value(index); }
    QString GetDatabaseTypeAt(int index) override { return GetTypeByName(GetDatabaseNameAt(index)); }
    // "type" when set; else "BDE" with a "Каталог"; else "SQLITE".
    QString GetTypeByName(const QString &name) override;
    HRESULT SetTypeByName(const QString &name, const QString &type) override;
    QString GetConfigAt(int index, const QString &key, const QString &defaultValue) override;
    QString GetConfigByName(const QString &name, const QString &key, const QString &defaultValue) override;
    HRESULT SetConfig(const QString &name, const QString &key, const QString &value) override;
    HRESULT GetSectionParams(const QString &name, IZRNStrings **params) override;

    // ITableUpdateTypes: E_FAIL when the dataset has no update type.
    HRESULT GetUpdateType(int index, int *value) override;
    HRESULT SetUpdateType(int index, int value) override;

    // ITableListListeners: each is asked (ITableListListener) before a registration.
    HRESULT AddListener(IUnknown *listener) override;

    // The distinct database names, in order of first registration.
    const QStringList &Databases() const { return m_databases; }

private:
    struct TEntry
    {
        QString database;
        QString table;
        ComPtr<IZRNDataset> dataset;
    };
    static QString BaseName(const QString &table);
    static QString pairKey(QStringView database, QStringView table);

    QList<TEntry> m_entries;
    // how many entries hold each (database, table) pair, letter case folded
    QHash<QString, int> m_pairs;
    QList<ComPtr<IUnknown>> m_listeners;
    QStringList m_databases;
    ComPtr<IZRNConfig> m_config;
    bool m_useConfiguredPaths;
    bool m_defaultUpdateTypes = true;
};
