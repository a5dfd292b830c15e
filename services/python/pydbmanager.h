// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_dbmanagerintf.h"
#include "services/python/pybridge.h"
#include "services/services_global.h"

// The host Python module "zrndbmanager": the database manager for the
// scripts. Functions look the server up on every call; without the service
// they need they answer None, an empty list or dict, or False.

// Adds the module's functions (made when the interpreter starts, or at once
// when it runs). Once per process; later calls do nothing.
SERVICES_EXPORT void RegisterDbManagerPythonModule();

// The table list that update() hands to the manager for a script object:
// the scripts choose the tables (get_table_count, selected(index)) among
// those of the host's list. Lives as long as that call.
class SERVICES_EXPORT TPyTblList final : public TInterfacedObject<ITableList, IDatabaseList>
{
public:
    TPyTblList(TPyObject object, ITableList *tables, IDatabaseList *databases);

    HRESULT RegisterTable(const QString &, IZRNDataset *) override { return E_FAIL; }
    HRESULT GetDataset(int index, IZRNDataset **dataset) override;
    int FindTable(const QString &, const QString &) override { return -1; }
    QString GetDatabaseName(int index) override;
    HRESULT SetDatabaseName(int, const QString &) override { return E_FAIL; }
    int GetTableCount(const QString &databaseFilter) override;
    int GetFirstIndex(const QString &databaseFilter) override;
    int GetNextIndex(const QString &databaseFilter, int index) override;

    // The host's database list, answered through this list.
    int GetDatabaseCount() override;
    QString GetDatabaseNameAt(int index) override;
    QString GetDatabaseTypeAt(int index) override;
    QString GetTypeByName(const QString &name) override;
    HRESULT SetTypeByName(const QString &name, const QString &type) override;
    QString GetConfigAt(int index, const QString &key, const QString &defaultValue) override;
    QString GetConfigByName(const QString &name, const QString &key, const QString &defaultValue) override;
    HRESULT SetConfig(const QString &name, const QString &key, const QString &value) override;
    HRESULT GetSectionParams(const QString &name, IZRNStrings **params) override;

private:
    TPyObject m_object;
    ComPtr<ITableList> m_tables;
    ComPtr<IDatabaseList> m_databases;
};
