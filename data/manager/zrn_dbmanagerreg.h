// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_aliasintf.h"
#include "data/intf/zrn_dbmanagerintf.h"

#include <QtCore/QString>

// The further interfaces of the database manager and its module object: the
// alias and driver registries, the table list's extra faces, the dataset
// factory, and the script side of the update process. Header only.

// The table list's configured update types per registration.
COM_INTERFACE(ITableUpdateTypes, IUnknown, "{622C7DA9-0FD5-4B36-B5FD-6AAC2A9CD124}");
struct ITableUpdateTypes : IUnknown
{
    virtual HRESULT GetUpdateType(int index, int *value) = 0;
    virtual HRESULT SetUpdateType(int index, int value) = 0;

protected:
    ~ITableUpdateTypes() = default;
};

// Asked before a table is registered; may replace the dataset. S_OK ends the asking.
COM_INTERFACE(ITableListListener, IUnknown, "{4CE0EFB9-E645-4195-A17D-4A4A77830704}");
struct ITableListListener : IUnknown
{
    virtual HRESULT BeforeRegisterTable(const QString &database, IZRNDataset **dataset) = 0;

protected:
    ~ITableListListener() = default;
};

COM_INTERFACE(ITableListListeners, IUnknown, "{5E85F9B9-BD54-4E9B-8B49-546392CB4288}");
struct ITableListListeners : IUnknown
{
    virtual HRESULT AddListener(IUnknown *listener) = 0;

protected:
    ~ITableListListeners() = default;
};

COM_INTERFACE(IDatasetFactory, IUnknown, "{4C2E4927-E910-4401-858D-FD600BDDC6C0}");
struct IDatasetFactory : IUnknown
{
    virtual HRESULT CreateDataset(const QString &database, IZRNDataset *dataset, bool updateStructure,
                                  IZRNTableinfo **info) = 0;

protected:
    ~IDatasetFactory() = default;
};

COM_INTERFACE(ITableInfoSource, IUnknown, "{3DE0AD1F-7722-4454-A2FD-6AE6E8B7992A}");
struct ITableInfoSource : IUnknown
{
    virtual HRESULT GetTableInfo(const QString &table, IZRNTableinfo **info) = 0;

protected:
    ~ITableInfoSource() = default;
};

COM_INTERFACE(IAliasRegistry, IUnknown, "{D3853058-A08D-493C-9F01-F0EF15B27879}");
struct IAliasRegistry : IUnknown
{
    // Raises EEmptyDatabasename for an alias without a database name.
    virtual HRESULT RegisterAlias(IZRNAlias *alias) = 0;
    virtual int GetAliasCount() = 0;
    virtual HRESULT GetAlias(int index, IUnknown **alias) = 0;

protected:
    ~IAliasRegistry() = default;
};

COM_INTERFACE(IAliasUnregister, IUnknown, "{036FE674-E010-47A4-B58C-51F97E60E12C}");
struct IAliasUnregister : IUnknown
{
    virtual HRESULT UnregisterAlias(const QString &databaseName) = 0;

protected:
    ~IAliasUnregister() = default;
};

COM_INTERFACE(IDriverRegistry, IUnknown, "{872551F8-B373-4F49-9BD0-7FE697C47755}");
struct IDriverRegistry : IUnknown
{
    // Ignored (S_FALSE) when a driver of the same type is registered.
    virtual HRESULT RegisterDriver(IUnknown *driver) = 0;
    virtual int GetDriverCount() = 0;
    virtual HRESULT GetDriver(int index, IDBDriver2 **driver) = 0;
    // S_FALSE and null when no driver has that type (compared exactly).
    virtual HRESULT FindDriver(const QString &type, IDBDriver2 **driver) = 0;

protected:
    ~IDriverRegistry() = default;
};

// The main window's list of tables changed by the scripts.
COM_INTERFACE(IChangedTables, IUnknown, "{B78CFCCC-8B11-42C3-A806-0DC14D54A5C9}");
struct IChangedTables : IUnknown
{
    virtual HRESULT AddChangedTable(const QString &table) = 0;

protected:
    ~IChangedTables() = default;
};

// The script side of the update process (gtd.events and gtd.errors), offered
// by the host's database manager module. Each Fire answers the script's
// verdict; `answer` receives its text. Without this service every event is
// accepted and the error log is kept by the manager itself.
COM_INTERFACE(IZRNUpdateScripts, IUnknown, "{98943E3C-F7F1-430E-BB75-4533973BA725}");
struct IZRNUpdateScripts : IUnknown
{
    // fire_event_str(name, database, params as a dict)
    virtual bool FireDatabaseEvent(const QString &name, const QString &database, IZRNStrings *params,
                                   QString *answer) = 0;
    // fire_event_str(name, database, flags, update source as a dict)
    virtual bool FireDatabaseTablesEvent(const QString &name, const QString &database, int flags,
                                         IZRNStrings *source, QString *answer) = 0;
    // fire_event_str(name, table, index, dataset handle)
    virtual bool FireTableEvent(const QString &name, const QString &table, int index, IUnknown *dataset,
                                QString *answer) = 0;
    // fire_event_str(name, table, update type, update source as a dict)
    virtual bool FireTableDataEvent(const QString &name, const QString &table, int updateType,
                                    IZRNStrings *source, QString *answer) = 0;
    virtual HRESULT ErrorLogClear() = 0;
    virtual HRESULT ErrorLogAppend(const QString &text) = 0;
    virtual QString ErrorLogText() = 0;

protected:
    ~IZRNUpdateScripts() = default;
};

inline constexpr GUID CLSID_DBManager = MakeGUID("{15999F6B-2416-4779-8FA8-4A698DDBDD64}");
