// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration data module and the data server: the databases' defaults,
// the registration of the tables and aliases, and the server's events.
#include "declaration/model/dm.h"
#include "declaration/model/packages.h"

#include "data/client/zrnalias.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "data/modules/zrn_datamodule.h"
#include "declaration/model/dm_p.h"
#include "platform/db/field.h"
#include "services/startup/startup.h"

#include <QtCore/QDir>
#include <QtCore/QScopeGuard>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

namespace {

const QString s_dmOtherSettings = QStringLiteral("Настройки\\Прочие");

// One subscription of the module to a server event; it does nothing once the
// module is gone (the server keeps the handler until it stops).
class TDmEventHandler final : public TInterfacedObject<IZRNAction>
{
public:
    TDmEventHandler(Tdm *module, void (Tdm::*method)()) : m_module(module), m_method(method) {}
    HRESULT Execute(IUnknown *) override
    {
        if (m_module)
            (m_module.data()->*m_method)();
        return S_OK;
    }

private:
    QPointer<Tdm> m_module;
    void (Tdm::*m_method)();
};

// The folder of the workplace's database files (where the start-up puts the
// default workplace), made when missing.
QString dmDatabaseFolder()
{
    const QString folder = UserDataFolder() + QStringLiteral("db/");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

void Tdm::SetupDefaultDatabases(IUnknown *server)
{
    ComPtr<IZRNConfig> config;
    ComPtr<IDatabaseList> databases;
    if (!server || !Supports(server, config) || !Supports(server, databases))
        return;
    const QString velox = QStringLiteral("Велокс");
    const QString data = QStringLiteral("Данные");
    const auto param = [&](const QString &database, const char *key) {
        return databases->GetConfigByName(database, QString::fromUtf8(key), QString());
    };
    if (param(velox, "Каталог").isEmpty() && param(velox, "sqlite.file").isEmpty() &&
        param(velox, "pg.servername").isEmpty()) {
        if (config->ReadString(s_dmOtherSettings, QStringLiteral("pg.use"), QString()) != u"True") {
            databases->SetTypeByName(velox, databases->GetTypeByName(data));
            if (const QString folder = param(data, "Каталог"); !folder.isEmpty())
                databases->SetConfig(velox, QStringLiteral("Каталог"), folder);
        } else {
            databases->SetTypeByName(velox, QStringLiteral("POSTGRES"));
            // The password stays in the settings' protected form: the
            // configuration stores it protected again and nothing logs it.
            for (const char *key : {"pg.servername", "pg.port", "pg.username", "pg.password", "pg.dbname"})
                databases->SetConfig(velox, QLatin1String(key),
                                     config->ReadString(s_dmOtherSettings, QLatin1String(key), QString()));
        }
    }
    const QString folder = dmDatabaseFolder();
    // The reference data are the shipped file beside the program, read-only.
    const QString nsi = QStringLiteral("Справочники");
    databases->SetTypeByName(nsi, QStringLiteral("SQLITE"));
    databases->SetConfig(nsi, QStringLiteral("sqlite.file"), GetDb3Folder(true) + QStringLiteral("nsi.db3"));
    databases->SetConfig(nsi, QStringLiteral("readonly"), QStringLiteral("Да"));
    // No export formats are shipped yet: "Выгрузка" stays the workplace's own
    // file, which the structure update makes and the program writes, so it is
    // not marked read-only (a mark an earlier version stored is taken back).
    const QString unload = QStringLiteral("Выгрузка");
    databases->SetTypeByName(unload, QStringLiteral("SQLITE"));
    databases->SetConfig(unload, QStringLiteral("sqlite.file"), folder + QStringLiteral("unload.db3"));
    databases->SetConfig(unload, QStringLiteral("readonly"), QStringLiteral("Нет"));
    for (const auto &[database, file] :
         {std::pair{"Данные", "data.db3"}, std::pair{"Велокс", "velox.db3"},
          std::pair{"Настройки", "config.db3"}, std::pair{"Прочее", "other.db3"}})
        EnsureSqliteFile(databases.get(), QString::fromUtf8(database), folder + QLatin1String(file));
}

void Tdm::RegisterDatabases(IUnknown *server)
{
    m_server = ComPtr<IUnknown>(server);
    SetupDefaultDatabases(server);
    // A module with a registration of its own (the reference data) sets up
    // its database, aliases, tables and events itself.
    for (QObject *module : DataModules())
        if (auto *own = qobject_cast<Tzrndm *>(module))
            own->RegisterTables(server);
    ComPtr<IAliasRegistry> registry;
    ComPtr<ITableList> tables;
    if (server && Supports(server, registry) && Supports(server, tables)) {
        ComPtr<IZRNServer2> database;
        Supports(server, database);
        QList<QPair<QString, TZRNAlias *>> aliases;
        ListAliases(aliases);
        for (const auto &entry : std::as_const(aliases)) {
            registry->RegisterAlias(entry.second->AliasIntf());
            entry.second->SetDatabase(database.get());
            entry.second->LoadFromFile = true;
        }
        QList<QPair<QString, TcdsTable *>> list;
        ListTables(list);
        for (const auto &entry : std::as_const(list)) {
            TcdsTable *t = entry.second;
            tables->RegisterTable(t->Databasename, t->DatasetIntf());
            // a detail's rows come with its master's row
            if (t->MasterSource() && t->PacketRecords() == -1)
                t->SetPacketRecords(0);
        }
    }
    ComPtr<IZRNServer> events;
    if (!server || !Supports(server, events))
        return;
    const auto subscribe = [&](const char *name, void (Tdm::*method)()) {
        const ComPtr<TDmEventHandler> h = MakeCom<TDmEventHandler>(this, method);
        events->SubscribeEvent(QString::fromLatin1(name), static_cast<IZRNAction *>(h.get()));
    };
    subscribe("CLOSETABLES", &Tdm::OnCloseTables);
    subscribe("STOPSERVER", &Tdm::OnStopServer);
    subscribe("BEFORE_PACK_TABLES", &Tdm::PurgeDeletedDecls);
    if (UnloadServerSetupHook())
        UnloadServerSetupHook()(server);
}

std::function<void(IUnknown *)> &UnloadServerSetupHook()
{
    static std::function<void(IUnknown *)> hook;
    return hook;
}

void Tdm::OnCloseTables()
{
    QList<QPair<QString, TcdsTable *>> tables;
    ListTables(tables);
    QList<QPair<QString, TZRNAlias *>> aliases;
    ListAliases(aliases);
    CloseListedTables(tables, aliases);
    m_numberingIndexChecked = false; // the next server may hold other databases
    FreePackageCaches();
    m_nomenclatureVersion.reset();
}

void Tdm::OnStopServer()
{
    QList<QPair<QString, TZRNAlias *>> aliases;
    ListAliases(aliases);
    for (const auto &entry : std::as_const(aliases)) {
        entry.second->Close();
        entry.second->SetDatabase(nullptr);
    }
    m_numberingIndexChecked = false;
    m_nomenclatureVersion.reset();
}

void Tdm::PurgeDeletedDecls()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto done = qScopeGuard([this] {
        Decl->Close();
        QGuiApplication::restoreOverrideCursor();
    });
    QStringList deleted;
    {
        const std::unique_ptr<TcdsQuery> q =
            dmsql::Open(Decl,
                        dmsql::Text(Decl, QStringLiteral("SELECT %1 FROM %0 WHERE CAST(%2 AS INTEGER) = 1"),
                                    {"ND", "DELETED"}),
                        {});
        for (q->First(); !q->Eof(); q->Next())
            deleted.append(q->Fields(0)->AsString());
    }
    if (!Decl->Active())
        Decl->Open();
    for (const QString &nd : std::as_const(deleted))
        if (LocateDecl(nd))
            Decl->Delete();
}

QList<std::function<QObject *(QObject *)>> &CompanionModuleMakers()
{
    static QList<std::function<QObject *(QObject *)>> makers;
    return makers;
}
