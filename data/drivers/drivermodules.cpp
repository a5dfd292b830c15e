// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/drivermodules.h"

#include "data/drivers/bdedrv.h"

#include "data/drivers/pgdrv.h"
#include "data/drivers/sqlitedrv.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "platform/modulekit/zrnmodule.h"

namespace {

// A driver data module as the host creates it: configured from the server,
// subscribed to INTERNALCLOSETABLES (detached again when it goes), and
// telling the aliases which data module serves their database.
template <typename Base> class TDrvHostedModule final : public Base
{
public:
    TDrvHostedModule()
    {
        const TZRNServiceCache &services = ZRNServices();
        if (services.Config)
            Base::SetConfig(services.Config.get());
        // Borrowed this: the handler is detached before the module goes.
        if (auto e = TZRNEvent::CreateWithHandler(
                QStringLiteral("INTERNALCLOSETABLES"), [this](TZRNEvent &) { Base::InternalCloseTables(); },
                this))
            m_events.append(e);
    }
    // The handler captured this and calls into Base, so it has to be detached here, while the Base
    // part is still whole; Base's own destructor runs only after this body.
    ~TDrvHostedModule() override
    {
        for (const ComPtr<TZRNEvent> &e : std::as_const(m_events))
            e->Detach();
    }

    HRESULT OpenDatabaseWithConfig(const QString &name, IZRNConfig *config, bool create) override
    {
        // Only an exact S_OK reaches the aliases. Another success code or a failure goes back to
        // the caller with the aliases unchanged.
        const HRESULT hr = Base::OpenDatabaseWithConfig(name, config, create);
        if (hr == S_OK)
            TellAliases(name);
        return hr;
    }

private:
    // Every alias whose database name equals the opened one, letter case ignored, gets the server
    // id; the loop doesn't stop at the first hit, so aliases for "Main" and "MAIN" are both
    // updated. Without a server or an alias registry nothing happens.
    void TellAliases(const QString &name)
    {
        ComPtr<IAliasRegistry> registry;
        if (!ZRNServices().Server || !Supports(ZRNServices().Server, registry))
            return;
        const QString id = Base::GetServerId();
        for (int i = 0; i < registry->GetAliasCount(); ++i) {
            ComPtr<IUnknown> item;
            ComPtr<IZRNAlias> alias;
            if (SUCCEEDED(registry->GetAlias(i, item.put())) && Supports(item, alias) &&
                alias->GetDatabaseName().compare(name, Qt::CaseInsensitive) == 0)
                alias->SetServerGUID(id);
        }
    }

    QList<ComPtr<TZRNEvent>> m_events;
};

// The module object of one driver: creates the driver's data module through
// the server on connection and answers IDBDriver2 with it.
class TDrvDriverModule : public TZRNModule
{
public:
    // Only the pointer to the name is kept, so the text must outlive the module. The derived
    // drivers pass string literals, which do; Initialize decodes them as UTF-8.
    TDrvDriverModule(const char *name, const GUID &dataModule) : m_name(name), m_dataModule(dataModule) {}

    void Initialize() override
    {
        Name = QString::fromUtf8(m_name);
        Version = QStringLiteral("1.0");
    }

protected:
    // Connection succeeds even when the data module can't be created. m_driver then stays null and
    // QueryInterfaceMore leaves IDBDriver2 to the base class, so a caller learns of the failure
    // only when it asks for that interface.
    HRESULT DoConnect() override
    {
        EventFlags |= efStopServer;
        Supports(Server, m_manager);
        ComPtr<IZRNServer2> server2;
        if (Supports(Server, server2)) {
            ComPtr<IUnknown> object;
            if (SUCCEEDED(server2->CreateObject(m_dataModule, object.put())))
                Supports(object, m_driver);
        }
        return S_OK;
    }
    // Dropping both pointers here lets go of the data module before the server is gone; later
    // IDBDriver2 requests fall through to the base class.
    void OnStopServer() override
    {
        m_driver = nullptr;
        m_manager = nullptr;
    }
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        if (iid == IID_IDBDriver2 && m_driver)
            return m_driver->QueryInterface(iid, object);
        return TZRNModule::QueryInterfaceMore(iid, object);
    }

private:
    const char *m_name;
    GUID m_dataModule;
    ComPtr<IDBManager2> m_manager;
    ComPtr<IDBDriver2> m_driver;
};

class TSqliteDriver final : public TDrvDriverModule
{
public:
    TSqliteDriver() : TDrvDriverModule("Драйвер для работы с SQLITE", CLSID_SqliteDataModule) {}
};

class TEncryptSqliteDriver final : public TDrvDriverModule
{
public:
    TEncryptSqliteDriver()
        : TDrvDriverModule("Драйвер для работы с encrypted SQLITE", CLSID_SqliteEncryptDataModule)
    {}
};

class TPGDriver final : public TDrvDriverModule
{
public:
    TPGDriver() : TDrvDriverModule("Драйвер для работы с Postgres.", CLSID_PGDataModule) {}
};

template <typename T> void drvRegisterDataModule(const GUID &clsid)
{
    // The factory wraps the plain data module class T in TDrvHostedModule, so objects made through
    // the class id get the configuration, event and alias handling. The returned pointer takes its
    // own reference before the local one is released.
    RegisterComObjectFactory(clsid, [] {
        ComPtr<TDrvHostedModule<T>> module = MakeCom<TDrvHostedModule<T>>();
        return ComPtr<IUnknown>(static_cast<IAppServer *>(module.get()));
    });
}

// The initializer runs once, during static initialization. The three driver registrations are
// function statics so that they live on after the lambda returns. For BDE only the data module is
// registered here; its driver module has its own registration object.
const bool s_drvRegistered = [] {
    static const TComObjectRegistration<TSqliteDriver> sqlite(CLSID_SqliteDriver);
    static const TComObjectRegistration<TEncryptSqliteDriver> encrypted(CLSID_EncryptSqliteDriver);
    static const TComObjectRegistration<TPGDriver> pg(CLSID_PGDriver);
    drvRegisterDataModule<TSqliteDataModule>(CLSID_SqliteDataModule);
    drvRegisterDataModule<TSqliteEncryptDataModule>(CLSID_SqliteEncryptDataModule);
    drvRegisterDataModule<TPGDataModule>(CLSID_PGDataModule);
    drvRegisterDataModule<TBDEDataModule>(CLSID_BDEDataModule);
    return true;
}();

} // namespace

QList<QPair<GUID, ComPtr<IClassFactory>>> DataClassFactories()
{
    (void)s_drvRegistered;
    // Each entry pairs a class id with a counted reference to its factory, so the caller's list
    // keeps the factories alive by itself.
    QList<QPair<GUID, ComPtr<IClassFactory>>> list;
    for (const ComPtr<TComObjectFactory> &f : ComObjectFactories())
        list.append({f->ClassID(), ComPtr<IClassFactory>(f.get())});
    return list;
}
