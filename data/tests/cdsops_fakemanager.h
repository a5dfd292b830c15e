// SPDX-License-Identifier: GPL-3.0-or-later
// A host whose server object is also the database manager: the manager
// records the SQL it is given (with the parameters as they were at the call)
// and hands queries and clones to a driver data module, when one is set;
// and a working database in SQLite behind it.
#pragma once

#include "data/client/zrnalias.h"
#include "data/drivers/pgdrv.h"
#include "data/drivers/sqlitedrv.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_dbparamsintf.h"
#include "platform/com/guid.h"
#include "platform/modulekit/zrn_tlb.h"
#include "platform/db/dberrors.h"
#include "tests/support/dbstubs.h"
#include "tests/support/hostservices.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>

#include <QtCore/QList>
#include <QtCore/QStringList>

struct TRecordedParam
{
    QString name;
    QVariant value;
    int dataType = 0;
};

struct TRecordedSql
{
    QString database, sql;
    QList<TRecordedParam> params;
};

class TFakeManagerHost final : public TStubDBManager<IZRNServer2>
{
public:
    // The driver module the alias creates, and the driver that answers
    // OpenQuery, ExecSQL and CloneTable when set (else the answers below).
    GUID driverClsid{};
    ComPtr<IUnknown> driverObject;
    ComPtr<IDBDriver2> driver;
    int rowsAffected = 0;
    QList<TRecordedSql> executed;
    QStringList refreshed;                  // database + "/" + provider
    QList<QPair<QString, QVariant>> clones; // key fields, key values
    QString exchangeName = QStringLiteral("exchange_1"), exchangeGuid;
    QStringList closedExchanges;
    ComPtr<IUnknown> lastExchangeConfig;

    HRESULT CreateModuleWithParam(REFCLSID, int, IZRNModule **) override { return E_NOTIMPL; }
    HRESULT CreateObject(REFCLSID clsid, IUnknown **object) override
    {
        *object = nullptr;
        if (!driverObject || clsid != driverClsid)
            return E_FAIL;
        *object = ComPtr<IUnknown>(driverObject).Detach();
        return S_OK;
    }

    HRESULT OpenQuery(const QString &database, const QString &sql, IZRNParams *params, bool uni, bool quotes,
                      IZRNDataset **dataset, IZRNTableinfo **info) override
    {
        record(database, sql, params);
        if (!driver)
            return E_FAIL;
        return driver->OpenQuery(database, sql, params, uni, quotes, dataset, info);
    }
    HRESULT ExecSQL(const QString &database, const QString &sql, IZRNParams *params, bool quotes,
                    int *rows) override
    {
        record(database, sql, params);
        if (driver)
            return driver->ExecSQL(database, sql, params, quotes, rows);
        *rows = rowsAffected;
        return S_OK;
    }
    // Answered with a provider of this name when set.
    QString exchangeProvider;
    HRESULT CreateExchangeDataset(const QString &database, IZRNDataset *dataset, bool,
                                  IZRNTableinfo **info) override
    {
        if (exchangeProvider.isEmpty())
            return E_FAIL;
        *info = MakeCom<TZRNTableInfo>(database, QString(), QStringLiteral("SQLITE"), exchangeProvider,
                                       dataset->GetTableName(), exchangeGuid)
                    .Detach();
        return S_OK;
    }
    HRESULT OpenExchangeDatabase(IUnknown *configuration, QString *name, QString *serverId) override
    {
        lastExchangeConfig = configuration;
        *name = exchangeName;
        *serverId = exchangeGuid;
        return S_OK;
    }
    HRESULT CloseExchangeDatabase(const QString &name) override
    {
        closedExchanges << name;
        return S_OK;
    }
    HRESULT CloneTable(const QString &table, const QString &keyFields, const QVariant &keyValues,
                       IZRNTableinfo **info) override
    {
        clones.append({keyFields, keyValues});
        if (driver)
            return driver->CloneTable(table, keyFields, keyValues, info);
        *info = MakeCom<TZRNTableInfo>(QString(), QString(), QStringLiteral("SQLITE"),
                                       QStringLiteral("prv_SUBSET"), table, GUIDToString(driverClsid))
                    .Detach();
        return S_OK;
    }
    HRESULT RefreshProvider(const QString &database, const QString &provider) override
    {
        refreshed << database + u'/' + provider;
        return S_OK;
    }

private:
    void record(const QString &database, const QString &sql, IZRNParams *params)
    {
        TRecordedSql call{database, sql, {}};
        for (int i = 0; params && i < params->GetCount(); ++i) {
            ComPtr<IZRNParam> p;
            if (params->GetParam(i, p.put()) == S_OK)
                call.params.append({p->GetName(), p->GetValue(), p->GetDataType()});
        }
        executed.append(call);
    }
};

// A working database behind the fake manager, reached through `alias`
// (database "main"): a temporary SQLite file (TSqliteManagedDb) or a database
// of its own on the test run's PostgreSQL server (TPgManagedDb), dropped at
// the end. `Backend` sets up the driver's configuration.
template <typename Backend> struct TManagedDb
{
    static constexpr bool needsPg = Backend::needsPg;
    QTemporaryDir dir;
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    ComPtr<typename Backend::Module> module = MakeCom<typename Backend::Module>();
    ComPtr<TFakeManagerHost> host = MakeCom<TFakeManagerHost>();
    TZRNAlias alias;
    QString pgName; // the server's database, when made there

    TManagedDb() = default;
    TManagedDb(const TManagedDb &) = delete;
    TManagedDb &operator=(const TManagedDb &) = delete;
    ~TManagedDb()
    {
        if (pgName.isEmpty())
            return;
        module->InternalCloseTables(); // the server drops no database in use
        Backend::Drop(pgName);
    }

    bool Open()
    {
        if (!dir.isValid())
            return false;
        Backend::Configure(config.get(), QStringLiteral("main"), dir, &pgName);
        module->SetConfig(config.get());
        if (module->OpenDatabase(QStringLiteral("main"), true) != S_OK)
            return false;
        host->driverClsid = module->GetClassId();
        host->driverObject = ComPtr<IUnknown>(static_cast<IAppServer *>(module.get()));
        host->driver = ComPtr<IDBDriver2>(static_cast<IDBDriver2 *>(module.get()));
        alias.Databasename = QStringLiteral("main");
        alias.SetDatabase(host.get());
        alias.SetServerGUID(module->GetServerId());
        return true;
    }
    // Runs a statement with the parameters given as name, value pairs.
    bool Exec(const QString &sql, const QList<QPair<QString, QVariant>> &values = {})
    {
        TParams params;
        for (const auto &[name, value] : values)
            SetParamFromVariant(params.CreateParam(ftUnknown, name, ptInput), value);
        const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
        int rows = 0;
        return module->ExecSQL(QStringLiteral("main"), sql, intf.get(), false, &rows) == S_OK;
    }
};

struct TSqliteDbBackend
{
    static constexpr bool needsPg = false;
    using Module = TSqliteDataModule;
    static void Configure(TFakeConfig *config, const QString &database, const QTemporaryDir &dir, QString *)
    {
        config->set(QStringLiteral("Databases\\") + database, QStringLiteral("sqlite.file"),
                    dir.filePath(database + QStringLiteral(".db3")));
    }
    static void Drop(const QString &) {}
};

struct TPgDbBackend
{
    static constexpr bool needsPg = true;
    using Module = TPGDataModule;
    // A fresh lower-case database name on the server for the configured one.
    static void Configure(TFakeConfig *config, const QString &database, const QTemporaryDir &, QString *made)
    {
        *made = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString section = QStringLiteral("Databases\\") + database;
        config->set(section, QStringLiteral("pg.dbname"), *made);
        config->set(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
    }
    static void Drop(const QString &name)
    {
        try {
            TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
            admin.Execute(
                QStringLiteral("drop database if exists %1").arg(admin.Dialect().QuoteIdentifier(name)));
        } catch (const EZRNError &) {
            // a server gone at the end of the run takes its databases along
        }
    }
};

using TSqliteManagedDb = TManagedDb<TSqliteDbBackend>;
using TPgManagedDb = TManagedDb<TPgDbBackend>;

// Names the SQLite and PostgreSQL cases of a typed suite ("Sqlite", "Pg"),
// the PostgreSQL ones labelled for the test server.
struct TManagedDbNames
{
    template <typename T> static std::string GetName(int) { return T::needsPg ? "Pg" : "Sqlite"; }
};
