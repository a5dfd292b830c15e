// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_dbparamsintf.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

// The descriptions through which the database manager and the drivers see
// tables, their fields and indexes and the providers made for them, and the
// interfaces of the manager and the drivers themselves. Header only.
//
// An operation that gives a value returns it; the others answer a status
// (S_OK, S_FALSE for "no" or "nothing", E_FAIL for a refusal, with the text
// for SafeCallCheck). Interfaces handed out through an out parameter carry a
// reference the caller owns.

struct IZRNField;
struct IZRNIndex;
struct IZRNTableinfo;
struct ITableList;

COM_INTERFACE(IZRNField, IUnknown, "{97FD07FA-0B4D-417F-8894-EE8B9D255C63}");
struct IZRNField : IUnknown
{
    virtual QString GetFieldName() = 0;
    virtual int GetDataType() = 0; // TFieldType (GUID 35, auto-increment 14)
    virtual int GetSize() = 0;
    virtual bool GetRequired() = 0;
    virtual int GetFieldKind() = 0; // 0 data, 1 calculated, 2 lookup, 3 internal calculated, 4 aggregate
    virtual QString GetDisplayLabel() = 0;

protected:
    ~IZRNField() = default;
};

// A field description that also answers this is the program's own
// auto-increment field.
COM_INTERFACE(IZRNAutoIncField, IUnknown, "{7F98CF7B-8E0E-4A1F-9325-F9949B0B89AA}");
struct IZRNAutoIncField : IUnknown
{
protected:
    ~IZRNAutoIncField() = default;
};

// Index options: 1 primary, 2 unique, 4 descending, 8 case-insensitive, 64 the
// further flag of index lines.
COM_INTERFACE(IZRNIndex, IUnknown, "{FBB09B67-C64C-45E4-A8B9-21CA807271BD}");
struct IZRNIndex : IUnknown
{
    virtual QString GetName() = 0;
    virtual QString GetFields() = 0; // ";"-separated
    virtual int GetOptions() = 0;

protected:
    ~IZRNIndex() = default;
};

COM_INTERFACE(IZRNDataset, IUnknown, "{72AC2526-CEF2-404B-AA07-71080C3ABAA6}");
struct IZRNDataset : IUnknown
{
    virtual QString GetFullName() = 0;
    virtual HRESULT SetFullName(const QString &name) = 0;
    virtual QString GetTableName() = 0;
    virtual HRESULT SetTableName(const QString &name) = 0;
    virtual int GetFieldCount() = 0;
    virtual HRESULT GetField(int index, IZRNField **field) = 0;
    virtual int GetIndexCount() = 0;
    virtual HRESULT GetIndex(int index, IZRNIndex **index_) = 0;
    virtual QString GetProviderName() = 0;
    virtual HRESULT SetProviderName(const QString &name) = 0;
    virtual int GetUpdateType() = 0; // TUpdateMethod

protected:
    ~IZRNDataset() = default;
};

// The description of one provider that a driver made.
COM_INTERFACE(IZRNTableinfo, IUnknown, "{47616D1E-F451-4C2B-8FF7-463EB0712D84}");
struct IZRNTableinfo : IUnknown
{
    virtual QString GetDatabaseName() = 0;
    virtual QString GetServerId() = 0; // the driver data module's class id, in braces
    virtual QString GetProviderName() = 0;
    virtual QString GetDriverType() = 0;
    virtual QString GetFilter() = 0;
    virtual QString GetTableName() = 0;

protected:
    ~IZRNTableinfo() = default;
};

// Maintenance requests of the database manager's update process.
COM_INTERFACE(IZRNTableMaintenance, IUnknown, "{603BD9A5-AFD6-49EC-BD47-91F5D18459AA}");
struct IZRNTableMaintenance : IUnknown
{
    virtual HRESULT UpdateStructure(bool *changed) = 0;
    virtual HRESULT UpdateData(int method, const QString &sourceDatabase, bool *done) = 0;
    virtual HRESULT Reindex() = 0;
    virtual HRESULT RefreshData() = 0;
    virtual HRESULT BeforeDataUpdate() = 0;
    virtual HRESULT CheckValues(QString *message) = 0;
    virtual HRESULT CheckBusy(QString *message) = 0;
    virtual HRESULT Pack(QString *message) = 0;

protected:
    ~IZRNTableMaintenance() = default;
};

COM_INTERFACE(IZRNTableUpdateType, IUnknown, "{EE624287-1AE4-48D7-ABF9-0AC753B5B680}");
struct IZRNTableUpdateType : IUnknown
{
    virtual int GetUpdateType() = 0;
    virtual HRESULT SetUpdateType(int value) = 0;

protected:
    ~IZRNTableUpdateType() = default;
};

// The storage table type (-1 for a client table).
COM_INTERFACE(IZRNTableType, IUnknown, "{57A2B59E-7106-4E74-B3EF-CF53D31EC0BD}");
struct IZRNTableType : IUnknown
{
    virtual int GetTableType() = 0;

protected:
    ~IZRNTableType() = default;
};

// The structure check of a storage table.
COM_INTERFACE(IZRNTableStructureCheck, IUnknown, "{05862784-8A82-4627-B16F-0F74FEC93334}");
struct IZRNTableStructureCheck : IUnknown
{
    // Compares the structure with the definition; the differences go to errorText.
    virtual HRESULT CheckStructure(bool force, QString *errorText) = 0;
    // Reserved; answers E_FAIL.
    virtual HRESULT CheckStructureEx(bool flag) = 0;

protected:
    ~IZRNTableStructureCheck() = default;
};

// The database (alias) name of a storage table.
COM_INTERFACE(IZRNTableDatabaseName, IUnknown, "{D736DB4C-99F8-4800-9C6E-2E5183D02818}");
struct IZRNTableDatabaseName : IUnknown
{
    virtual HRESULT GetTableDatabaseName(QString *name) = 0;
    virtual HRESULT SetTableDatabaseName(const QString &name) = 0;

protected:
    ~IZRNTableDatabaseName() = default;
};

// The registry of tables by database.
COM_INTERFACE(ITableList, IUnknown, "{09B8EAA1-9027-4CEA-9B6D-9A8909D10EBF}");
struct ITableList : IUnknown
{
    virtual HRESULT RegisterTable(const QString &database, IZRNDataset *dataset) = 0;
    virtual HRESULT GetDataset(int index, IZRNDataset **dataset) = 0;
    virtual int FindTable(const QString &databaseFilter, const QString &tableName) = 0; // -1 when absent
    virtual QString GetDatabaseName(int index) = 0;
    virtual HRESULT SetDatabaseName(int index, const QString &name) = 0;
    virtual int GetTableCount(const QString &databaseFilter) = 0;
    virtual int GetFirstIndex(const QString &databaseFilter) = 0;
    virtual int GetNextIndex(const QString &databaseFilter, int index) = 0;

protected:
    ~ITableList() = default;
};

COM_INTERFACE(IDatabaseList, IUnknown, "{5107686D-1372-45D4-BCC5-63D7B70FFE7F}");
struct IDatabaseList : IUnknown
{
    virtual int GetDatabaseCount() = 0;
    virtual QString GetDatabaseNameAt(int index) = 0;
    virtual QString GetDatabaseTypeAt(int index) = 0;
    virtual QString GetTypeByName(const QString &name) = 0;
    virtual HRESULT SetTypeByName(const QString &name, const QString &type) = 0;
    virtual QString GetConfigAt(int index, const QString &key, const QString &defaultValue) = 0;
    virtual QString GetConfigByName(const QString &name, const QString &key, const QString &defaultValue) = 0;
    virtual HRESULT SetConfig(const QString &name, const QString &key, const QString &value) = 0;
    virtual HRESULT GetSectionParams(const QString &name, IZRNStrings **params) = 0;

protected:
    ~IDatabaseList() = default;
};

// A driver's data module as the database manager sees it.
COM_INTERFACE(IDBDriver2, IUnknown, "{0FBB945A-984F-4078-B04B-F9ADC3860A2F}");
struct IDBDriver2 : IUnknown
{
    virtual QString GetDriverType() = 0;
    virtual QString GetDriverDescription() = 0;
    virtual QString GetServerId() = 0;
    virtual HRESULT OpenDatabase(const QString &name, bool create) = 0;
    virtual HRESULT OpenDatabaseWithConfig(const QString &name, IZRNConfig *config, bool create) = 0;
    virtual HRESULT GetDatabaseParams(const QString &name, IZRNStrings **params) = 0;
    virtual HRESULT CreateTableProvider(const QString &database, IZRNDataset *dataset,
                                        IZRNTableinfo **info) = 0;
    virtual HRESULT CreateDetachedDataset(const QString &database, IZRNDataset *dataset,
                                          IZRNDataset **detached) = 0;
    virtual HRESULT PublishTables(const QString &database, ITableList *tableList) = 0;
    virtual HRESULT LookupValue(const QString &table, const QString &resultField, const QString &keyFields,
                                const QVariant &keyValues, QVariant *value) = 0;
    virtual HRESULT QueryTableObject(const QString &table, const QVariant &a, const QVariant &b,
                                     IUnknown **object) = 0;
    virtual HRESULT OpenQuery(const QString &database, const QString &sql, IZRNParams *params,
                              bool uniDirectional, bool convertQuotes, IZRNDataset **dataset,
                              IZRNTableinfo **info) = 0;
    virtual HRESULT ExecSQL(const QString &database, const QString &sql, IZRNParams *params,
                            bool convertQuotes, int *rowsAffected) = 0;
    virtual HRESULT GetTableInfo(const QString &table, IZRNTableinfo **info) = 0;
    virtual bool TableExists(const QString &database, const QString &table) = 0;
    virtual HRESULT ReleaseTable(const QString &table) = 0;
    virtual HRESULT CloseDatabase(const QString &database) = 0;
    virtual HRESULT EmptyTable(const QString &table) = 0;
    virtual HRESULT RebindTable(const QString &table, IZRNDataset *dataset, IZRNTableinfo **info) = 0;
    virtual HRESULT CloneTable(const QString &table, const QString &keyFields, const QVariant &keyValues,
                               IZRNTableinfo **info) = 0;
    virtual HRESULT RefreshProvider(const QString &providerName) = 0;
    // Puts a registered table back to the contents the program delivers it
    // with; S_OK on success.
    virtual HRESULT RestoreTable(const QString &table) = 0;

protected:
    ~IDBDriver2() = default;
};

// The rows of a query handed to the caller one at a time, for drivers that
// run in the caller's process: a large read-only list is then built once,
// without a server dataset and a data packet in between. The handler is
// called with the values of each row in the order of the columns, whose names
// `columns` receives; parameters are bound by name as for OpenQuery.
COM_INTERFACE(IDBQueryRows, IUnknown, "{767F705A-4A8A-49F3-A7C4-DCC6F567C9CD}");
struct IDBQueryRows : IUnknown
{
    using TRowHandler = std::function<void(const QVariantList &row)>;
    virtual HRESULT QueryRows(const QString &database, const QString &sql, IZRNParams *params,
                              const TRowHandler &row, QStringList *columns) = 0;
    // The same for a long list whose handler uses no database meanwhile: the
    // driver may read the rows on a thread of its own ahead of the handler,
    // which still gets them one at a time, in their order, on the caller's.
    virtual HRESULT QueryRowsAhead(const QString &database, const QString &sql, IZRNParams *params,
                                   const TRowHandler &row, QStringList *columns) = 0;

protected:
    ~IDBQueryRows() = default;
};

// What a SQL driver offers beyond IDBDriver2: the column types of its engine
// and one write transaction per open database, the database connection's
// own: the statements run through ExecSQL belong to it until it is committed
// or rolled back. The table drivers of the old format, which have no
// transactions, do not answer it.
COM_INTERFACE(IDBSqlDriver, IUnknown, "{57AD77B7-DC85-4531-B113-E29E1F8111B5}");
struct IDBSqlDriver : IUnknown
{
    // The declared type of a column for a field of that type (TFieldType)
    // and size (the length of a text; 0: the default); `added`: a column
    // added to a table that exists (an auto-increment one is then no key).
    virtual QString GetColumnType(int dataType, int size, bool added) = 0;
    // Fail, with the text naming the database, when it is not open.
    virtual HRESULT BeginWrite(const QString &database) = 0;
    virtual HRESULT CommitWrite(const QString &database) = 0;
    // S_FALSE when the database has no transaction open.
    virtual HRESULT RollbackWrite(const QString &database) = 0;
    // The query of a table's indexes, the table's name bound as :TABLENAME:
    // rows of index name, uniqueness and column name, in each index's column order.
    virtual QString GetIndexListSql() = 0;
    // The query of the whole structure of a database (every table's columns
    // and indexes, as the engine keeps them) in a fixed order; empty when
    // the engine has none that is cheap.
    virtual QString GetStructureListSql() = 0;
    // The query of the declared lengths of a table's text columns, the
    // table's name bound as :TABLENAME: rows of column name and length;
    // empty when the engine keeps no length to a text column.
    virtual QString GetColumnLengthListSql() = 0;

protected:
    ~IDBSqlDriver() = default;
};

// The database manager.
COM_INTERFACE(IDBManager2, IUnknown, "{4B83D772-AA33-476A-89A3-956F602FEF98}");
struct IDBManager2 : IUnknown
{
    virtual HRESULT Update(const QString &databaseFilter, int flags, ITableList *tables) = 0;
    virtual HRESULT CheckUpdate(bool run) = 0;
    virtual HRESULT CreateTableList(bool useConfiguredPaths, ITableList **list) = 0;
    virtual HRESULT LookupValue(const QString &table, const QString &resultFields, const QString &keyFields,
                                const QVariant &keyValues, QVariant *value) = 0;
    virtual HRESULT QueryTableObject(const QString &table, const QVariant &a, const QVariant &b,
                                     IUnknown **object) = 0;
    // `dataset` is in and out: the model of the fields, filled by the driver.
    virtual HRESULT OpenQuery(const QString &database, const QString &sql, IZRNParams *params,
                              bool uniDirectional, bool convertQuotes, IZRNDataset **dataset,
                              IZRNTableinfo **info) = 0;
    virtual HRESULT ExecSQL(const QString &database, const QString &sql, IZRNParams *params,
                            bool convertQuotes, int *rowsAffected) = 0;
    virtual HRESULT GetTableInfo(const QString &table, IZRNTableinfo **info) = 0;
    virtual bool TableExists(const QString &database, const QString &table) = 0;
    virtual HRESULT CreateExchangeDataset(const QString &exchangeDatabase, IZRNDataset *dataset,
                                          bool updateStructure, IZRNTableinfo **info) = 0;
    virtual HRESULT ReleaseTable(const QString &table) = 0;
    virtual HRESULT OpenExchangeDatabase(IUnknown *configuration, QString *name, QString *serverId) = 0;
    virtual HRESULT CloseExchangeDatabase(const QString &name) = 0;
    virtual HRESULT EmptyTable(const QString &table) = 0;
    virtual HRESULT RebindTable(const QString &table, IZRNDataset *dataset, IZRNTableinfo **info) = 0;
    virtual HRESULT CloseTables() = 0;
    virtual HRESULT CloneTable(const QString &table, const QString &keyFields, const QVariant &keyValues,
                               IZRNTableinfo **info) = 0;
    virtual HRESULT RefreshProvider(const QString &database, const QString &providerName) = 0;

protected:
    ~IDBManager2() = default;
};
