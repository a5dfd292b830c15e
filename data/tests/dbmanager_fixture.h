// SPDX-License-Identifier: GPL-3.0-or-later
// A host for the database manager suites: a server object that records the
// events it fires, creates the SQLite data module by class id, keeps the
// driver registry and answers for its interface providers (the manager);
// and scripts that record the update events and refuse those asked to.
#pragma once

#include "data/client/cdstable.h"
#include "data/drivers/pgdrv.h"
#include "data/drivers/sqlitedrv.h"
#include "data/intf/zrn_fields.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "platform/db/field.h"
#include "tests/support/hostservices.h"

#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

// Lets manager tests run against an SQLite driver without the application around them. The fixture
// writes the database entry to the configuration, registers the driver with the server, builds the
// manager on that server and then adds the manager as an interface provider. A query the server
// passes to QueryInterfaceMore goes to the configuration, the scripts or the providers, which is
// how the manager is reached through the server. Script events all end in one recorder that can
// refuse them by name. Teardown undoes the links in a fixed order, since the objects refer to each
// other.
class TDbmTestScripts final : public TInterfacedObject<IZRNUpdateScripts>
{
public:
    QStringList events;            // "NAME database-or-table"
    QMap<QString, QString> refuse; // event name -> answer text
    // Optional hook, called for each event after it is recorded and before the refusal is looked
    // up, so it can still change refuse for the event in progress.
    std::function<void(const QString &name)> onEvent;

    bool FireDatabaseEvent(const QString &name, const QString &database, IZRNStrings *,
                           QString *answer) override
    {
        return note(name, database, answer);
    }
    bool FireDatabaseTablesEvent(const QString &name, const QString &database, int, IZRNStrings *,
                                 QString *answer) override
    {
        return note(name, database, answer);
    }
    bool FireTableEvent(const QString &name, const QString &table, int, IUnknown *, QString *answer) override
    {
        return note(name, table, answer);
    }
    bool FireTableDataEvent(const QString &name, const QString &table, int, IZRNStrings *,
                            QString *answer) override
    {
        return note(name, table, answer);
    }
    HRESULT ErrorLogClear() override
    {
        log.clear();
        return S_OK;
    }
    HRESULT ErrorLogAppend(const QString &text) override
    {
        log.append(text);
        return S_OK;
    }
    QString ErrorLogText() override { return log.join(u'\n'); }
    QStringList log;

private:
    // All four event methods end here. With refuse holding "X" and "no", event X is recorded,
    // answer becomes "no" and the result is false. An accepted event leaves answer untouched.
    bool note(const QString &name, const QString &what, QString *answer)
    {
        events.append(name + u' ' + what);
        if (onEvent)
            onEvent(name);
        // The presence of the key decides, not its text, so an empty answer refuses too. The name
        // must match in case, unlike the handler names of the server.
        if (!refuse.contains(name))
            return true;
        *answer = refuse.value(name);
        return false;
    }
};

class TDbmTestServer final : public TInterfacedObject<IZRNServer, IZRNServer2, IDriverRegistry>
{
public:
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    ComPtr<TDbmTestScripts> scripts; // none: the manager keeps its own log
    QStringList fired;
    QList<ComPtr<IUnknown>> providers;
    QList<ComPtr<IDBDriver2>> drivers;
    // Keys are upper-cased event names, both when subscribing and when firing, so a handler is
    // found whatever case the caller used.
    QMap<QString, QList<ComPtr<IZRNAction>>> handlers;

    HRESULT LoadModules() override { return S_OK; }
    HRESULT UnloadModules() override { return S_OK; }
    // No modules agrees with GetModule and the two create calls, which fail for each request.
    int GetModuleCount() override { return 0; }
    HRESULT GetModule(int, IUnknown **) override { return E_FAIL; }
    HRESULT CreateModule(REFCLSID, IZRNModule **) override { return E_FAIL; }
    HRESULT GetStatus(int *) override { return S_OK; }
    HRESULT SetStatus(int) override { return S_OK; }
    HRESULT ReloadModules(int) override { return S_OK; }
    HRESULT StopServer() override { return S_OK; }
    HRESULT AddInterfaceProvider(IUnknown *p) override
    {
        providers.append(ComPtr<IUnknown>(p));
        return S_OK;
    }
    HRESULT SubscribeEvent(const QString &name, IUnknown *handler) override
    {
        ComPtr<IZRNAction> a;
        // A handler must offer IZRNAction, the interface FireEvent calls; one without it is turned
        // down here rather than at firing time.
        if (!Supports(handler, a))
            return E_FAIL;
        handlers[name.toUpper()].append(a);
        return S_OK;
    }
    HRESULT FireEvent(const QString &name) override
    {
        // The name is recorded as given, even when nobody subscribed, so tests compare it in the
        // caller's own case.
        fired.append(name);
        // value() returns a copy of the list, so a handler may subscribe others while the event
        // runs; they are first called at the next firing.
        for (const ComPtr<IZRNAction> &a : handlers.value(name.toUpper()))
            a->Execute(nullptr);
        return S_OK;
    }
    HRESULT CreateModuleWithParam(REFCLSID, int, IZRNModule **) override { return E_FAIL; }
    // The class id is turned to text because drivers report their server id as a string. The
    // result pointer is cleared first, so an unknown id leaves it null.
    HRESULT CreateObject(REFCLSID clsid, IUnknown **object) override
    {
        *object = nullptr;
        for (const ComPtr<IDBDriver2> &d : std::as_const(drivers))
            if (d->GetServerId() == GUIDToString(clsid)) {
                d->QueryInterface(IID_IAppServer, reinterpret_cast<void **>(object));
                return S_OK;
            }
        return E_FAIL;
    }
    HRESULT RegisterDriver(IUnknown *driver) override
    {
        ComPtr<IDBDriver2> d;
        if (!Supports(driver, d))
            return E_NOINTERFACE;
        drivers.append(d);
        return S_OK;
    }
    int GetDriverCount() override { return int(drivers.size()); }
    // value() gives a null pointer for an index out of range, so -1 or the count itself ends in
    // E_INVALIDARG. Detach hands the reference to the caller, who must release it.
    HRESULT GetDriver(int i, IDBDriver2 **d) override
    {
        *d = ComPtr<IDBDriver2>(drivers.value(i)).Detach();
        return *d ? S_OK : E_INVALIDARG;
    }
    // An unknown type gives S_FALSE, which counts as success for SUCCEEDED, so callers must
    // compare with S_OK or test the pointer.
    HRESULT FindDriver(const QString &type, IDBDriver2 **d) override
    {
        *d = nullptr;
        for (const ComPtr<IDBDriver2> &x : std::as_const(drivers))
            if (x->GetDriverType() == type) {
                *d = ComPtr<IDBDriver2>(x).Detach();
                return S_OK;
            }
        return S_FALSE;
    }

protected:
    // The configuration and scripts are matched by id first; other ids go to the providers in the
    // order they were added, and the first to answer S_OK wins. Without scripts the answer is
    // E_NOINTERFACE, and the providers are not asked.
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        if (iid == IID_IZRNConfig)
            return config->QueryInterface(iid, object);
        if (iid == IID_IZRNUpdateScripts)
            return scripts ? scripts->QueryInterface(iid, object) : E_NOINTERFACE;
        for (const ComPtr<IUnknown> &p : std::as_const(providers))
            if (p->QueryInterface(iid, object) == S_OK)
                return S_OK;
        return E_NOINTERFACE;
    }
};

// A table definition as a data module declares it: an auto-increment key
// ID and the given text fields.
inline std::unique_ptr<TcdsTable> DbmTestTable(const QString &name, const QStringList &textFields)
{
    auto t = std::make_unique<TcdsTable>();
    t->TableName = name;
    t->Fullname = name + QStringLiteral(" (title)");
    t->AddField<TZRNAutoincField>(QStringLiteral("ID"));
    for (const QString &f : textFields)
        t->AddField<TStringField>(f, 20);
    // The index refers to the ID field by name, so the two texts must stay the same.
    t->SetIndexes({QStringLiteral("ID")});
    return t;
}

// The server with the manager and an SQLite driver over database "Данные"
// in a temporary folder.
class DbmSqliteHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal check, because the database file below is placed in this folder.
        ASSERT_TRUE(dir.isValid());
        // The entry is written before the driver gets the configuration, so it is there whenever
        // the driver reads it.
        server->config->set(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                            dir.filePath(QStringLiteral("data.db3")));
        sqlite->SetConfig(server->config.get());
        server->RegisterDriver(static_cast<IDBDriver2 *>(sqlite.get()));
        // The driver is already registered at this point, so the manager finds it from its
        // construction on.
        manager = MakeCom<TZRNDbManager>(nullptr, server.get());
        server->AddInterfaceProvider(static_cast<IDBManager2 *>(manager.get()));
    }
    void TearDown() override
    {
        // The registered tables' interfaces count no references: the list goes first.
        sqlite->InternalCloseTables();
        manager->Disconnect();
        // The server's list holds a reference to the manager, so resetting the member below would
        // not release it while the list still had it.
        server->providers.clear();
        server->drivers.clear();
        manager = nullptr;
    }
    // The list gets only the table's interface, which does not keep the table alive, so the test
    // must own the table until it is closed. A failed ASSERT here leaves this helper only; the
    // test itself goes on.
    void registerTable(TcdsTable *t, const QString &db = QStringLiteral("Данные"))
    {
        ASSERT_EQ(manager->OwnTableList()->RegisterTable(db, t->DatasetIntf()), S_OK);
    }

    // Declared first and so destroyed last: the folder is removed after the driver and the manager
    // are gone.
    QTemporaryDir dir;
    ComPtr<TDbmTestServer> server = MakeCom<TDbmTestServer>();
    ComPtr<TSqliteDataModule> sqlite = MakeCom<TSqliteDataModule>();
    ComPtr<TZRNDbManager> manager;
};
