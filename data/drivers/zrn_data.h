// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/drivers/sqlconnection.h"
#include "data/drivers/zrn_appserver.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbmanagerintf.h"

#include <QtCore/QMap>

#include <memory>

class TDataSet;
class TZRNRemoteDataModule;

// One open database of a data module: owns its connection.
struct TDatabaseInfo
{
    QString databaseName;
    std::unique_ptr<TSqlConnection> connection;
    QString sectionText; // the configuration section as Name=Value lines
};

// One registered table: owns its server dataset.
struct TTableInfo
{
    QString databaseName;
    QString providerName;
    QString tableName;
    std::unique_ptr<TDataSet> dataSet;
};

// The description of a provider made on demand (clone or query): when the
// last reference goes it unregisters its provider and frees its dataset.
// Holds the data module alive.
class DATA_EXPORT TCloneTableInfo final : public TZRNTableInfo
{
public:
    TCloneTableInfo(TZRNRemoteDataModule *module, std::unique_ptr<TDataSet> dataSet, QString databaseName,
                    QString filter, QString driverType, QString providerName, QString tableName,
                    QString serverId);
    ~TCloneTableInfo() override;

private:
    ComPtr<TZRNRemoteDataModule> m_module;
    std::unique_ptr<TDataSet> m_dataSet;
    QString m_provider;
};

// A driver's data module: the provider server of one storage kind, which
// owns the open databases, one server dataset and provider per registered
// table, and answers the database manager through IDBDriver2. Drivers fill
// the storage operations. IDBDriver2 calls come from the main thread;
// IAppServer calls are serialised by the provider server's lock.
class DATA_EXPORT TZRNRemoteDataModule : public zrn_data::TAppServer, public IDBDriver2
{
public:
    TZRNRemoteDataModule();
    ~TZRNRemoteDataModule() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return zrn_data::TAppServer::AddRef(); }
    ULONG Release() override { return zrn_data::TAppServer::Release(); }

    // Where OpenDatabase reads the configuration (the host's IZRNConfig). Borrowed reference kept.
    void SetConfig(IZRNConfig *config) { m_config = ComPtr<IZRNConfig>(config); }
    IZRNConfig *Config() const { return m_config.get(); }

    // --- storage operations of the driver ---
    virtual std::unique_ptr<TDataSet> CreateTableDataset(const QString &database, IZRNDataset *definition,
                                                         bool builderFlag) = 0;
    // Every driver here ignores the subset and relies on the provider parameters.
    virtual std::unique_ptr<TDataSet> CreateFilteredTableDataset(const QString &database,
                                                                 IZRNDataset *definition, bool builderFlag,
                                                                 const QVariant &keyValues,
                                                                 const QString &keyFields);
    virtual void CloseDataset(TDataSet *dataSet);
    virtual bool RetargetDataset(TTableInfo &table, IZRNDataset *definition) = 0;
    // The open connection; raises (EZRNError or a kind of it) when the
    // database cannot be opened, never answers null.
    virtual std::unique_ptr<TSqlConnection> CreateConnection(const QString &database, IZRNConfig *config,
                                                             bool create) = 0;
    // The host warning shown when a database cannot be opened (empty: none);
    // the caller gets the failure with the error's own text either way.
    virtual QString ConnectionFailureWarning(const std::exception &error);
    // The connection of a database CloseDatabase has just closed, handed
    // over before it goes (nothing else holds it): a driver may keep it for
    // the next opening of the same database, which its CreateConnection
    // answers with it when that finds the same file; the default lets it go.
    virtual void KeepClosedConnection(const QString &database, std::unique_ptr<TSqlConnection> connection);
    virtual bool IsConnected(TSqlConnection *connection) { return connection != nullptr; }
    virtual GUID GetClassId() = 0;
    virtual int LookupSQL(const QString &database, const QString &sql, const QString &fieldName,
                          const TParams &params, QVariant *value);
    // The shared provider steps; drivers make their own provider class.
    virtual TBaseProvider *CreateProvider(TDataSet *dataSet, const QString &name) = 0;

    // The connection of an open database, or null. Borrowed.
    TSqlConnection *Connection(const QString &database) const;
    // The same, raising EDatabaseError naming the database when it is not open.
    TSqlConnection &OpenConnection(const QString &database) const;
    // The next number of the process-wide counter behind provider and query names.
    static int NextCounter();
    // INTERNALCLOSETABLES: every table, provider and database goes; the
    // module can open databases again.
    void InternalCloseTables();
    // The published tables, those whose dataset is still to be made included.
    int TableCount();
    // The published tables whose dataset and provider are made (at their first use).
    int MadeTableCount();

    // A published table's provider, made at its first request.
    TBaseProvider *GetProvider(const QString &name) override;
    HRESULT AS_GetProviderNames(QVariant *result) override;

    // --- IDBDriver2 ---
    QString GetServerId() override;
    HRESULT OpenDatabase(const QString &name, bool create) override;
    HRESULT OpenDatabaseWithConfig(const QString &name, IZRNConfig *config, bool create) override;
    HRESULT GetDatabaseParams(const QString &name, IZRNStrings **params) override;
    HRESULT CreateTableProvider(const QString &database, IZRNDataset *dataset, IZRNTableinfo **info) override;
    HRESULT CreateDetachedDataset(const QString &database, IZRNDataset *dataset,
                                  IZRNDataset **detached) override;
    HRESULT PublishTables(const QString &database, ITableList *tableList) override;
    HRESULT LookupValue(const QString &table, const QString &resultField, const QString &keyFields,
                        const QVariant &keyValues, QVariant *value) override;
    HRESULT QueryTableObject(const QString &table, const QVariant &a, const QVariant &b,
                             IUnknown **object) override;
    HRESULT GetTableInfo(const QString &table, IZRNTableinfo **info) override;
    HRESULT ReleaseTable(const QString &table) override;
    HRESULT CloseDatabase(const QString &database) override;
    HRESULT RebindTable(const QString &table, IZRNDataset *dataset, IZRNTableinfo **info) override;
    HRESULT CloneTable(const QString &table, const QString &keyFields, const QVariant &keyValues,
                       IZRNTableinfo **info) override;
    HRESULT RefreshProvider(const QString &providerName) override;
    // The program delivers its tables without rows (the field settings carry
    // their defaults built in), so restoring a table empties it.
    HRESULT RestoreTable(const QString &table) override;

protected:
    HRESULT CreateCloneProvider(const QString &database, const QString &table,
                                std::unique_ptr<TDataSet> dataSet, const QString &filter,
                                IZRNTableinfo **info);
    // The published table, its dataset and provider made first when it is
    // still to be made; null when none is published by that name.
    TTableInfo *FindTable(const QString &table);

private:
    // A table published with the copy of its description, whose dataset and
    // provider are made at its first use: a start publishes every table of
    // every database, and a run asks for few of them.
    struct TPublishedTable
    {
        QString databaseName;
        QString providerName;
        QString tableName;
        ComPtr<IZRNDataset> description;
    };
    // Makes the dataset and provider of a table published, not made yet
    // (upper-case name); null when it is not one.
    TTableInfo *makePublishedTable(const QString &key);
    void forgetPublishedTable(const QString &key);
    void ReleaseAllTables();
    void ReleaseAllDatabases();

    QMap<QString, std::shared_ptr<TDatabaseInfo>> m_databases; // upper-case name
    // Both under the provider server's lock: a provider's first request may
    // come from any thread.
    QMap<QString, std::shared_ptr<TTableInfo>> m_tables; // upper-case name
    QMap<QString, TPublishedTable> m_published;          // upper-case name: the dataset not made yet
    QMap<QString, QString> m_publishedProviders;         // upper-case provider name -> upper-case table name
    ComPtr<IZRNConfig> m_config;
};
