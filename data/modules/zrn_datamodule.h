// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/modulesintf.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <mutex>

class TcdsTable;
class TZRNAlias;
struct IZRNServer;

// Components with this tag are private to their data module.
inline constexpr int PrivateComponentTag = 1001;

// The tag of a data module's component: a dataset's Tag, else the
// component's "Tag" property (0 when none).
DATA_EXPORT int ComponentTag(const QObject *component);
// Closes every open table of the list, then every alias of the other list:
// what CLOSETABLES does to a data module's tables and connections.
DATA_EXPORT void CloseListedTables(const QList<QPair<QString, TcdsTable *>> &tables,
                                   const QList<QPair<QString, TZRNAlias *>> &aliases);

// Makes the tables of the list that the database lacks (the database too
// when the workplace has none yet): a module made after the program opened
// its databases (an extension module imported then, a library loaded at its
// first need) has them now rather than at the next start.
DATA_EXPORT void CreateMissingModuleTables(IZRNServer *server, const QString &database,
                                           const QList<TcdsTable *> &tables);

// Gives each table the provider the host's database manager publishes for it:
// a module made after the program opened its databases has its tables
// opened by name at once (the host's own tables get theirs at the start).
DATA_EXPORT void BindExchangeProviders(IZRNServer *server, TZRNAlias *alias,
                                       const QList<TcdsTable *> &tables);

// The base of the data modules that hold aliases and client tables for other
// subsystems: RegisterTables binds them to the running host in one step, then
// the module follows the host's events (CLOSETABLES closes its tables,
// CREATETABLES reads the provider names of the tables the table list did not
// take, STOPSERVER). Owns its components as QObject children; main thread.
class DATA_EXPORT Tzrndm : public QObject
{
    Q_OBJECT
public:
    explicit Tzrndm(QObject *owner = nullptr);
    ~Tzrndm() override;

    virtual void InitTables(IUnknown *server);
    // The module's own component of that name, or null.
    virtual QObject *FindComponent(const QString &name) const;
    // Registers the aliases and tables with the server's registries and
    // subscribes the events (also when the server has no table list).
    virtual void RegisterTables(IUnknown *server);
    // (Fullname, table) of every table that is not a query and not private.
    virtual void ListTables(QList<QPair<QString, TcdsTable *>> &list) const;
    // (Databasename, alias) of every alias that is not private.
    virtual void ListAliases(QList<QPair<QString, TZRNAlias *>> &list) const;
    virtual void CloseTables();
    virtual void StopServer();
    virtual void CreateTables();
    virtual void SubscribeEvents();

    const QList<QPointer<TcdsTable>> &PendingTables() const { return m_pending; }

private:
    class THandler;
    ComPtr<IUnknown> m_server;
    QList<QPointer<TcdsTable>> m_pending;
    QList<ComPtr<THandler>> m_handlers;
};

// The nomenclature version of a database ("select version from
// tnved_version"): "1.0.0.0" without a database manager, "Версия не
// установлена" for an empty value. `server` null: the last server a data
// module was registered with. Errors of the query propagate.
DATA_EXPORT QString GetTnvedVersion(const QString &database, IUnknown *server = nullptr);
// The folder "db3/" beside the program, made with its parents when asked.
DATA_EXPORT QString GetDb3Folder(bool create);
DATA_EXPORT QString GetProgramFileName();
// An SQLite database without a file gets the default file.
DATA_EXPORT void EnsureSqliteFile(IDatabaseList *databases, const QString &database,
                                  const QString &defaultFile);

// Enumerates the module information among a list of interfaces (not owned,
// read under `lock`); an item that is not module information ends it.
class DATA_EXPORT TEnumInfo final : public TInterfacedObject<IEnumModuleInfo>
{
public:
    TEnumInfo(const QList<ComPtr<IUnknown>> *list, std::mutex *lock) : m_list(list), m_lock(lock) {}
    HRESULT Next(IModuleInfo **info) override;

private:
    const QList<ComPtr<IUnknown>> *m_list;
    std::mutex *m_lock;
    int m_position = 0;
};
