// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/modules/zrn_datamodule.h"

#include "data/client/cdsquery.h"
#include "data/client/zrnalias.h"
#include "data/client/cdstable.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "platform/modulekit/zrn_tlb.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <functional>

namespace {
// Connects a module's aliases and client tables to a running host, and offers free helpers for
// database files, module enumeration and tables added after the start. RegisterTables remembers
// the server in the module and in the process-wide slot returned here, registers aliases before
// tables, and queues tables the list did not take. SubscribeEvents then ties the module's virtual
// methods to host events, and CREATETABLES later works through that queue for provider names.
// GetTnvedVersion falls back on the shared slot when its caller names no server.
ComPtr<IUnknown> &dmLastServer()
{
    // Holds a counted reference, so the last registered server stays referenced until another
    // registration replaces it, a null one included.
    static ComPtr<IUnknown> server;
    return server;
}
} // namespace

// One event subscription bound to the module; detached when the module goes.
class Tzrndm::THandler final : public TInterfacedObject<IZRNAction>
{
public:
    explicit THandler(std::function<void()> call) : m_call(std::move(call)) {}
    HRESULT Execute(IUnknown *) override
    {
        // After Detach the call is empty, so an event that still arrives does nothing and answers
        // S_OK.
        if (m_call)
            m_call();
        return S_OK;
    }
    void Detach() { m_call = nullptr; }

private:
    std::function<void()> m_call;
};

int ComponentTag(const QObject *component)
{
    if (const auto *ds = qobject_cast<const TDataSet *>(component))
        return ds->Tag();
    return component ? component->property("Tag").toInt() : 0;
}

Tzrndm::Tzrndm(QObject *owner) : QObject(owner) {}

Tzrndm::~Tzrndm()
{
    // The server may still hold references to the handlers, so they are emptied here instead of
    // being relied on to vanish with the list.
    for (const ComPtr<THandler> &h : std::as_const(m_handlers))
        h->Detach();
}

void Tzrndm::InitTables(IUnknown *) {}

QObject *Tzrndm::FindComponent(const QString &name) const
{
    return findChild<QObject *>(name, Qt::FindDirectChildrenOnly);
}

void Tzrndm::ListTables(QList<QPair<QString, TcdsTable *>> &list) const
{
    list.clear();
    // A query is kept out by the second cast, so CloseTables and RegisterTables, which both work
    // from this list, leave queries alone.
    for (QObject *c : children())
        if (auto *t = qobject_cast<TcdsTable *>(c);
            t && !qobject_cast<TcdsQuery *>(c) && ComponentTag(c) != PrivateComponentTag)
            list.append({t->Fullname, t});
}

void Tzrndm::ListAliases(QList<QPair<QString, TZRNAlias *>> &list) const
{
    list.clear();
    for (QObject *c : children())
        if (auto *a = qobject_cast<TZRNAlias *>(c); a && ComponentTag(c) != PrivateComponentTag)
            list.append({a->Databasename, a});
}

void Tzrndm::RegisterTables(IUnknown *server)
{
    m_server = ComPtr<IUnknown>(server);
    dmLastServer() = m_server;
    // Runs before the lists are gathered, so components that an override creates here are
    // registered as well.
    InitTables(server);
    ComPtr<ITableList> tables;
    if (server && Supports(server, tables)) {
        QList<QPair<QString, TZRNAlias *>> aliases;
        ListAliases(aliases);
        ComPtr<IAliasRegistry> registry;
        ComPtr<IZRNServer2> server2;
        // The result is not tested: without IZRNServer2 the aliases get a null database pointer
        // through SetDatabase.
        Supports(server, server2);
        if (Supports(server, registry))
            for (const auto &entry : std::as_const(aliases)) {
                registry->RegisterAlias(entry.second->AliasIntf());
                entry.second->SetDatabase(server2.get());
                entry.second->LoadFromFile = true;
            }
        QList<QPair<QString, TcdsTable *>> list;
        ListTables(list);
        for (const auto &entry : std::as_const(list)) {
            TcdsTable *t = entry.second;
            // Compared with S_OK and not with SUCCEEDED, so a table answered with S_FALSE is
            // queued for CreateTables too.
            if (tables->RegisterTable(t->Databasename, t->DatasetIntf()) != S_OK)
                m_pending.append(t);
            // a detail's records come on demand
            if (t->PacketRecords() == -1 && t->MasterSource())
                t->SetPacketRecords(0);
        }
    }
    SubscribeEvents();
}

void CloseListedTables(const QList<QPair<QString, TcdsTable *>> &tables,
                       const QList<QPair<QString, TZRNAlias *>> &aliases)
{
    for (const auto &entry : tables)
        if (entry.second->Active())
            entry.second->Close();
    for (const auto &entry : aliases)
        entry.second->Close();
}

void Tzrndm::CloseTables()
{
    // Both lists are gathered anew at each call, so tables and aliases added after registration
    // are closed as well.
    QList<QPair<QString, TcdsTable *>> tables;
    ListTables(tables);
    QList<QPair<QString, TZRNAlias *>> aliases;
    ListAliases(aliases);
    CloseListedTables(tables, aliases);
}

void Tzrndm::StopServer() {}

void Tzrndm::CreateTables()
{
    ComPtr<IDBManager2> manager;
    if (!m_server || !Supports(m_server, manager))
        return;
    // The queue is not emptied afterwards, so a second CREATETABLES reads the provider names
    // again. A table deleted meanwhile shows as a null QPointer and is passed over.
    for (const QPointer<TcdsTable> &t : std::as_const(m_pending)) {
        if (!t)
            continue;
        ComPtr<IZRNTableinfo> info;
        if (SUCCEEDED(manager->GetTableInfo(t->TableName, info.put())) && info)
            t->SetProviderName(info->GetProviderName());
        else
            ShowWarningMsg(
                QStringLiteral("Не могу зарегистрировать таблицу %1 в списке таблиц!").arg(t->TableName));
    }
}

void Tzrndm::SubscribeEvents()
{
    ComPtr<IZRNServer> server;
    if (!m_server || !Supports(m_server, server))
        return;
    const QPointer<Tzrndm> self(this);
    // The call goes through a member pointer to a virtual method, so an override in a derived
    // module is the one that runs. The QPointer covers a module already destroyed.
    const auto subscribe = [&](const char *name, void (Tzrndm::*method)()) {
        auto h = MakeCom<THandler>([self, method] {
            if (self)
                (self.data()->*method)();
        });
        // A handler whose subscription failed is not stored and is released when the lambda
        // returns.
        if (SUCCEEDED(server->SubscribeEvent(QString::fromLatin1(name), static_cast<IZRNAction *>(h.get()))))
            m_handlers.append(h);
    };
    subscribe("CLOSETABLES", &Tzrndm::CloseTables);
    subscribe("STOPSERVER", &Tzrndm::StopServer);
    subscribe("CREATETABLES", &Tzrndm::CreateTables);
}

QString GetTnvedVersion(const QString &database, IUnknown *server)
{
    // Returned when there is no host, when the host has no database manager, or when the query
    // succeeds without giving table information.
    QString answer = QStringLiteral("1.0.0.0");
    ComPtr<IUnknown> host(server ? server : dmLastServer().get());
    ComPtr<IDBManager2> manager;
    if (!host || !Supports(host, manager))
        return answer;
    ComPtr<IZRNTableinfo> info;
    SafeCallCheck(manager->OpenQuery(database, QStringLiteral("select version from tnved_version"), nullptr,
                                     false, false, nullptr, info.put()),
                  QStringLiteral("tnved_version"));
    if (!info)
        return answer;
    ComPtr<IZRNServer2> server2;
    Supports(host, server2);
    std::unique_ptr<TcdsTable> table =
        TcdsTable::CreateOnProvider(info.get(), nullptr, server2.get(), nullptr);
    table->Open();
    // No columns or no rows give an empty string here, which the return below turns into the "not
    // set" text, the same as an empty value in the row.
    answer = table->FieldCount() > 0 && !table->Eof() ? table->Fields(0)->AsString() : QString();
    table.reset();
    return answer.isEmpty() ? QStringLiteral("Версия не установлена") : answer;
}

QString GetDb3Folder(bool create)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/db3/");
    if (create && !QDir(folder).exists())
        QDir().mkpath(folder);
    return folder;
}

QString GetProgramFileName()
{
    return QCoreApplication::applicationFilePath();
}

void EnsureSqliteFile(IDatabaseList *databases, const QString &database, const QString &defaultFile)
{
    // A file already configured is left as it is, and so is a database whose type is not exactly
    // "SQLITE".
    if (!databases || databases->GetTypeByName(database) != QStringLiteral("SQLITE") ||
        !databases->GetConfigByName(database, QStringLiteral("sqlite.file"), QString()).isEmpty())
        return;
    databases->SetTypeByName(database, QStringLiteral("SQLITE"));
    databases->SetConfig(database, QStringLiteral("sqlite.file"), defaultFile);
}

HRESULT TEnumInfo::Next(IModuleInfo **info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    // The lock covers both the list and the position, so calls from several threads do not hand
    // out the same item twice.
    std::lock_guard guard(*m_lock);
    // The position moves on only after a success. With a foreign item at index 2, the third call
    // and those after it answer S_FALSE while that item stays there.
    if (m_position < m_list->size()) {
        ComPtr<IModuleInfo> item;
        if (Supports(m_list->at(m_position), item)) {
            *info = item.Detach();
            ++m_position;
            return S_OK;
        }
    }
    return S_FALSE;
}

void CreateMissingModuleTables(IZRNServer *server, const QString &database, const QList<TcdsTable *> &tables)
{
    IUnknown *host = server;
    ComPtr<IDBManager2> manager;
    ComPtr<IDatasetFactory> factory;
    if (!Supports(host, manager) || !Supports(host, factory))
        return;
    // The database is opened at most once, at the first missing table; when no table is missing,
    // the driver is not touched.
    bool opened = false;
    for (TcdsTable *t : tables) {
        if (manager->TableExists(database, t->TableName))
            continue;
        if (!opened) {
            // the database itself is made when the workplace has none yet
            ComPtr<IDatabaseList> databases;
            ComPtr<IDriverRegistry> drivers;
            ComPtr<IDBDriver2> driver;
            if (Supports(host, databases) && Supports(host, drivers) &&
                drivers->FindDriver(databases->GetTypeByName(database), driver.put()) == S_OK && driver)
                driver->OpenDatabase(database, true);
            // Set even when no driver was found, so the lookup is not repeated for the remaining
            // tables.
            opened = true;
        }
        ComPtr<IZRNTableinfo> info;
        factory->CreateDataset(database, t->DatasetIntf(), true, info.put());
    }
}

void BindExchangeProviders(IZRNServer *server, TZRNAlias *alias, const QList<TcdsTable *> &tables)
{
    const QString database = alias->Databasename;
    IUnknown *host = server;
    ComPtr<IDBManager2> manager;
    ComPtr<IDatabaseList> databases;
    ComPtr<IDriverRegistry> drivers;
    ComPtr<IDBDriver2> driver;
    // FindDriver answers S_FALSE, a success code, for an unknown type, hence the comparison with
    // S_OK.
    if (!Supports(host, manager) || !Supports(host, databases) || !Supports(host, drivers) ||
        drivers->FindDriver(databases->GetTypeByName(database), driver.put()) != S_OK || !driver)
        return;
    // the driver publishes them as it publishes a database's tables when it opens it
    ComPtr<ITableList> own;
    // A separate list holds just the tables passed in, so publishing covers these and not the
    // tables of the manager's other lists.
    if (manager->CreateTableList(false, own.put()) != S_OK || !own)
        return;
    for (TcdsTable *t : tables)
        own->RegisterTable(database, t->DatasetIntf());
    // An alias that already has a server GUID keeps it; the driver's id fills an empty one after
    // successful publishing.
    if (driver->PublishTables(database, own.get()) == S_OK && alias->ServerGUID().isEmpty())
        alias->SetServerGUID(driver->GetServerId());
}
