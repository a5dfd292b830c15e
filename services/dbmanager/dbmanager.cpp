// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/dbmanager/dbmanager.h"
#include "services/tools/errorlog.h"

#include "data/drivers/bdedrv_module.h"

#include "data/drivers/drivermodules.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "services/modules/appserver.h"
#include "platform/modulekit/zrnmodule.h"
#include "services/python/pybridge.h"
#include "services/python/pydbmanager.h"
#include "services/python/pyevents.h"
#include "services/app/cmdline.h"

#include <QtCore/QDebug>

namespace {

// Ties the database manager to its drivers, aliases and update scripts. The module object creates
// the registries and the script side when it connects, and the manager only if there is a server;
// requests for the registry and script interfaces are passed on to those objects. Drivers must be
// registered before the tables are created, because each listed database needs a driver of its
// type. At shutdown the tables are closed first, then the registries are emptied and the manager
// is disconnected. Update events go to Python, with database parameters turned into a dictionary.
TPyObject dbmDict(IZRNStrings *strings)
{
    QVariantMap map;
    // A null list gives an empty dictionary, not an error.
    for (int i = 0; strings && i < strings->GetCount(); ++i) {
        const QString name = strings->GetName(i);
        // Lines without a name are dropped and the first duplicate wins: "a=1" then "a=2" gives a
        // = 1. Map keys are case-sensitive, so "A" and "a" both stay.
        if (!name.isEmpty() && !map.contains(name))
            map.insert(name, strings->GetValueFromIndex(i));
    }
    return TPyObject::fromVariant(map);
}

// The registries of the module: aliases (held, not owned) and drivers.
class TDbmRegistries final : public TInterfacedObject<IAliasRegistry, IAliasUnregister, IDriverRegistry>
{
public:
    HRESULT RegisterAlias(IZRNAlias *alias) override
    {
        if (!alias)
            return E_POINTER;
        // An empty name is reported by an exception, not by an HRESULT, so callers need to be
        // ready for both. Equal names are not checked for.
        if (alias->GetDatabaseName().isEmpty())
            throw EEmptyDatabasename(QStringLiteral("Указано пустое имя базы данных"));
        m_aliases.append(ComPtr<IUnknown>(static_cast<IUnknown *>(alias)));
        return S_OK;
    }
    int GetAliasCount() override { return int(m_aliases.size()); }
    // The caller gets a reference of its own: the temporary copy takes one and Detach hands it
    // over. A bad index sets the output to null.
    HRESULT GetAlias(int index, IUnknown **alias) override
    {
        if (!alias)
            return E_POINTER;
        *alias =
            index >= 0 && index < m_aliases.size() ? ComPtr<IUnknown>(m_aliases[index]).Detach() : nullptr;
        return *alias ? S_OK : E_INVALIDARG;
    }
    HRESULT UnregisterAlias(const QString &databaseName) override
    {
        // The name must match exactly, letter case included. Only the first match is removed, so a
        // name registered twice needs two calls.
        for (qsizetype i = 0; i < m_aliases.size(); ++i) {
            ComPtr<IZRNAlias> a;
            if (Supports(m_aliases[i], a) && a->GetDatabaseName() == databaseName) {
                m_aliases.removeAt(i);
                return S_OK;
            }
        }
        return S_FALSE;
    }
    HRESULT RegisterDriver(IUnknown *driver) override
    {
        ComPtr<IDBDriver2> d;
        if (!Supports(driver, d))
            return E_NOINTERFACE;
        ComPtr<IDBDriver2> same;
        // Keeps one driver per type: the first registered stays, and a later one of the same type
        // is answered with S_FALSE. That code passes SUCCEEDED, so a caller who must know whether
        // the driver was added compares with S_OK.
        if (FindDriver(d->GetDriverType(), same.put()) == S_OK)
            return S_FALSE;
        m_drivers.append(ComPtr<IUnknown>(driver));
        return S_OK;
    }
    int GetDriverCount() override { return int(m_drivers.size()); }
    HRESULT GetDriver(int index, IDBDriver2 **driver) override
    {
        if (!driver)
            return E_POINTER;
        *driver = nullptr;
        ComPtr<IDBDriver2> d;
        if (index < 0 || index >= m_drivers.size() || !Supports(m_drivers[index], d))
            return E_INVALIDARG;
        *driver = d.Detach();
        return S_OK;
    }
    // A type that isn't found gives S_FALSE and a null driver. Test for S_OK or for the pointer,
    // as SUCCEEDED is true in both cases.
    HRESULT FindDriver(const QString &type, IDBDriver2 **driver) override
    {
        if (!driver)
            return E_POINTER;
        *driver = nullptr;
        for (const ComPtr<IUnknown> &item : std::as_const(m_drivers)) {
            ComPtr<IDBDriver2> d;
            if (Supports(item, d) && d->GetDriverType() == type) {
                *driver = d.Detach();
                return S_OK;
            }
        }
        return S_FALSE;
    }
    void Clear()
    {
        m_aliases.clear();
        m_drivers.clear();
    }

private:
    QList<ComPtr<IUnknown>> m_aliases;
    QList<ComPtr<IUnknown>> m_drivers;
};

class TDBManager final : public TZRNModule
{
public:
    void Initialize() override
    {
        Name = QStringLiteral("Менеджер баз данных");
        Version = QStringLiteral("2.0");
        // These four flags match the four On... handlers overridden below; keep the two in step.
        EventFlags = efStopServer | efPythonInit | efCreateTables | efBeforeStopServer;
        // the script module exists before the interpreter starts
        RegisterDbManagerPythonModule();
    }

protected:
    HRESULT DoConnect() override
    {
        UnloadOrder = 1000;
        m_registries = MakeCom<TDbmRegistries>();
        m_scripts = MakeCom<TDbmUpdateScripts>();
        // Without a server the registries and the script side still exist but m_manager stays
        // null, which is why the event handlers check it.
        if (!Server)
            return S_OK;
        ComPtr<IZRNWindowManager> windows;
        // The window manager is optional: if the server doesn't offer it, windows stays empty and
        // the manager receives null.
        Supports(Server, windows);
        m_manager = MakeCom<TZRNDbManager>(windows.get(), Server.get());
        // The command line is consulted each time the manager calls this, not once at connection.
        m_manager->ForceUpdateSwitch = [] { return HasSwitch(QStringLiteral("f")); };
        Server->AddInterfaceProvider(static_cast<IDBManager2 *>(m_manager.get()));
        return S_OK;
    }
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        // The registries are a separate object, so the request is forwarded to it. Before
        // DoConnect the pointer is empty and the request falls through to the base class.
        if ((iid == IID_IAliasRegistry || iid == IID_IAliasUnregister || iid == IID_IDriverRegistry) &&
            m_registries)
            return m_registries->QueryInterface(iid, object);
        if (iid == IID_IZRNUpdateScripts && m_scripts)
            return m_scripts->QueryInterface(iid, object);
        return TZRNModule::QueryInterfaceMore(iid, object);
    }
    void OnCreateTables() override
    {
        if (!m_manager || !m_registries)
            return;
        TTableList *list = m_manager->OwnTableList();
        for (int i = 0; i < list->GetDatabaseCount(); ++i) {
            const QString type = list->GetDatabaseTypeAt(i);
            ComPtr<IDBDriver2> driver;
            m_registries->FindDriver(type, driver.put());
            // One missing driver stops the whole pass. Databases earlier in the list have already
            // published their tables by then.
            if (!driver)
                throw EDBManagerError(QStringLiteral("Не загружен драйвер для %1").arg(type));
            driver->PublishTables(list->GetDatabaseNameAt(i), list);
        }
    }
    void OnPythonInit() override { RegisterDbManagerPythonModule(); }
    void OnBeforeStopServer() override
    {
        // The event is fired before the manager closes its tables, so that listeners are told
        // while the tables are still open.
        if (Server)
            Server->FireEvent(QStringLiteral("CLOSETABLES"));
        if (m_manager)
            m_manager->CloseTables();
    }
    void OnStopServer() override
    {
        // The registry object itself is kept, so a later request still gets a registry, now empty.
        // The manager is released, and the handlers that check it then do nothing.
        if (m_registries)
            m_registries->Clear();
        if (m_manager)
            m_manager->Disconnect();
        m_manager = nullptr;
    }

private:
    ComPtr<TZRNDbManager> m_manager;
    ComPtr<TDbmRegistries> m_registries;
    ComPtr<TDbmUpdateScripts> m_scripts;
};

const TComObjectRegistration<TDBManager> s_dbmRegistration(CLSID_DBManager);

// The data library's classes (driver modules, data modules) are the host's own.
const bool s_dbmDataClasses = [] {
    // Runs during static initialization, so the factories are in place before
    // RegisterDriverModules asks the server for the driver classes.
    for (const auto &entry : DataClassFactories())
        RegisterInternalClassFactory(entry.first, entry.second.get());
    return true;
}();

} // namespace

int RegisterDriverModules(IZRNServer *server)
{
    (void)s_dbmDataClasses;
    ComPtr<IDriverRegistry> registry;
    // The server must already answer for the driver registry; otherwise nothing is created and the
    // result is 0.
    if (!server || !Supports(static_cast<IUnknown *>(server), registry))
        return 0;
    int count = 0;
    for (const GUID &clsid :
         {CLSID_SqliteDriver, CLSID_EncryptSqliteDriver, CLSID_PGDriver, CLSID_BDEDriver}) {
        ComPtr<IZRNModule> module;
        // A driver that can't be created is skipped and the others are still tried. Only S_OK
        // counts, so a type already registered adds nothing: with two of the four present
        // beforehand, the result is at most 2.
        if (SUCCEEDED(server->CreateModule(clsid, module.put())) && module &&
            registry->RegisterDriver(module.get()) == S_OK)
            ++count;
    }
    return count;
}

bool TDbmUpdateScripts::FireDatabaseEvent(const QString &name, const QString &database, IZRNStrings *params,
                                          QString *answer)
{
    // Without Python the event counts as accepted and the answer text is left untouched.
    if (!PythonAvailable())
        return true;
    return FireScriptEventStr(name, database, dbmDict(params), answer);
}

bool TDbmUpdateScripts::FireDatabaseTablesEvent(const QString &name, const QString &database, int flags,
                                                IZRNStrings *source, QString *answer)
{
    if (!PythonAvailable())
        return true;
    // Here the list is handed over as a list, not as the dictionary FireDatabaseEvent builds, and
    // flags travels as the event's number.
    return FireScriptEventStrings(name, database, flags, answer, source);
}

bool TDbmUpdateScripts::FireTableEvent(const QString &name, const QString &table, int index,
                                       IUnknown *dataset, QString *answer)
{
    if (!PythonAvailable())
        return true;
    return FireScriptEventRecord(name, table, index, answer, dataset);
}

bool TDbmUpdateScripts::FireTableDataEvent(const QString &name, const QString &table, int updateType,
                                           IZRNStrings *source, QString *answer)
{
    if (!PythonAvailable())
        return true;
    return FireScriptEventStrings(name, table, updateType, answer, source);
}

namespace {
// Runs one call of the scripts' error log; false when the scripts cannot answer.
bool dbmErrorLog(const std::function<void()> &call)
{
    if (!PythonAvailable())
        return false;
    // Only EZRNError is turned into false; other exceptions pass through to the caller.
    try {
        call();
        return true;
    } catch (const EZRNError &e) {
        qWarning().noquote() << "gtd.errors:" << e.message();
        return false;
    }
}
} // namespace

HRESULT TDbmUpdateScripts::ErrorLogClear()
{
    m_log.clear();
    if (!PythonStartPending()) // scripts not started yet have logged nothing
        dbmErrorLog([] { ::ErrorLogClear(); });
    return S_OK;
}

HRESULT TDbmUpdateScripts::ErrorLogAppend(const QString &text)
{
    // Text the scripts didn't take is kept in m_log, so a failing script log loses no message.
    if (!dbmErrorLog([&] { ::ErrorLogAppend(text); }))
        m_log.append(text);
    return S_OK;
}

QString TDbmUpdateScripts::ErrorLogText()
{
    QString scripts;
    const bool answered = dbmErrorLog([&] { scripts = ::ErrorLogText(); });
    const QString own = m_log.join(QStringLiteral("\r\n"));
    if (!answered)
        return own;
    // Script text comes first and the kept lines follow, whatever order they were logged in: "a"
    // from the scripts and "b" kept here give "a", CR LF, "b". An empty side adds no separator.
    return own.isEmpty() ? scripts : scripts.isEmpty() ? own : scripts + QStringLiteral("\r\n") + own;
}
