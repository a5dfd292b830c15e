// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/zrn_data.h"

#include "data/drivers/sqlprovider.h"
#include "data/drivers/zrn_strings.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"
#include "platform/memory/processend.h"

#include <mutex>
#include <utility>

namespace {

// The mutex is a function static: it is made at the first call, once even when threads race, so
// the order of static initialisation does not matter.
std::mutex &remoteDataCounterLock()
{
    static std::mutex lock;
    return lock;
}
// One count for all modules of the process, so names numbered from it do not repeat between
// modules. Touch it only under remoteDataCounterLock.
int s_remoteDataCounter = 0;

// Raises and does not come back, so OpenConnection may dereference its pointer right after the
// call.
[[noreturn]] void remoteDataNotOpen(const QString &database)
{
    DatabaseError(QStringLiteral("База данных \"%1\" не открыта").arg(database));
}

// Holds the provider server's lock for a scope.
class TRemoteDataLock
{
public:
    // The unlock sits in the destructor, so an early return or an exception in the scope gives the
    // lock back too. The server is borrowed and must outlive the scope.
    explicit TRemoteDataLock(TProviderServer *server) : m_server(server) { m_server->Lock(); }
    ~TRemoteDataLock() { m_server->Unlock(); }
    TRemoteDataLock(const TRemoteDataLock &) = delete;
    TRemoteDataLock &operator=(const TRemoteDataLock &) = delete;

private:
    TProviderServer *m_server;
};

// Detach gives up the local reference without releasing it: the caller of the interface method
// owns one reference and has to release it.
template <typename I, typename Impl> void remoteDataHandOut(ComPtr<Impl> object, I **out)
{
    *out = ComPtr<I>(object.get()).Detach();
}

} // namespace

// Takes the dataset over, but only refers to the module, which the destructor calls: the module
// must still be there when the last reference to this object goes. The provider name is copied,
// not moved, as both the base and m_provider need it.
TCloneTableInfo::TCloneTableInfo(TZRNRemoteDataModule *module, std::unique_ptr<TDataSet> dataSet,
                                 QString databaseName, QString filter, QString driverType,
                                 QString providerName, QString tableName, QString serverId)
    : TZRNTableInfo(std::move(databaseName), std::move(filter), std::move(driverType), providerName,
                    std::move(tableName), std::move(serverId)),
      m_module(module), m_dataSet(std::move(dataSet)), m_provider(providerName)
{}

TCloneTableInfo::~TCloneTableInfo()
{
    // The provider goes before the dataset it reads.
    m_module->UnregisterProvider(m_provider);
    m_dataSet.reset();
}

TZRNRemoteDataModule::TZRNRemoteDataModule() = default;

TZRNRemoteDataModule::~TZRNRemoteDataModule()
{
    // The order matters: providers read the tables' datasets, and the datasets work on the
    // databases' connections, so each goes before what it uses. A derived class's part is already
    // destroyed here, so virtual calls no longer reach its overrides.
    ClearProviders();
    ReleaseAllTables();
    ReleaseAllDatabases();
}

HRESULT TZRNRemoteDataModule::QueryInterface(REFIID iid, void **object)
{
    // Only IDBDriver2 is answered here. Every other interface, and a null out pointer, goes to the
    // base class.
    if (object && iid == IID_IDBDriver2) {
        *object = static_cast<IDBDriver2 *>(this);
        AddRef();
        return S_OK;
    }
    return zrn_data::TAppServer::QueryInterface(iid, object);
}

// The first number given is 1. CreateCloneProvider puts it into the provider name, so several
// clones of one table do not clash.
int TZRNRemoteDataModule::NextCounter()
{
    std::lock_guard guard(remoteDataCounterLock());
    return ++s_remoteDataCounter;
}

// This version ignores the key values and key fields and makes the dataset of the whole table.
std::unique_ptr<TDataSet> TZRNRemoteDataModule::CreateFilteredTableDataset(const QString &database,
                                                                           IZRNDataset *definition,
                                                                           bool builderFlag, const QVariant &,
                                                                           const QString &)
{
    return CreateTableDataset(database, definition, builderFlag);
}

void TZRNRemoteDataModule::CloseDataset(TDataSet *dataSet)
{
    if (dataSet)
        dataSet->Close();
}

// Gives the number of rows the query returned, with the value taken from the first one. 0 means no
// row or a database that is not open; the value is then left untouched.
int TZRNRemoteDataModule::LookupSQL(const QString &database, const QString &sql, const QString &fieldName,
                                    const TParams &params, QVariant *value)
{
    TSqlConnection *c = Connection(database);
    if (!c)
        return 0;
    int count = 0;
    QStringList columns;
    c->QueryParams(
        sql, params,
        [&](const QVariantList &row) {
            // The count goes up before the tests, so later rows, and rows without a place for the
            // value, are still counted: three rows give 3 and the first row's value.
            if (count++ != 0 || !value)
                return;
            // With columns ID and NAME and the field "name", at becomes 1. When no column has the
            // name it stays 0, and the first column's value is given.
            int at = 0;
            for (int i = 0; i < columns.size(); ++i)
                if (columns[i].compare(fieldName, Qt::CaseInsensitive) == 0)
                    at = i;
            *value = row.value(at);
        },
        &columns);
    return count;
}

// The pointer is borrowed and may be null. It must not be kept past the closing of the database,
// which can destroy the connection.
TSqlConnection *TZRNRemoteDataModule::Connection(const QString &database) const
{
    // Every statement asks by the same name: its upper-case key is kept
    // from the last call of the thread instead of being made each time.
    thread_local QString t_name, t_key;
    // Both strings start empty, which already fits an empty name. The key is set before the name,
    // so a failure in between cannot leave a name paired with another name's key.
    if (database.size() != t_name.size() || database != t_name) {
        t_key = database.toUpper();
        t_name = database;
    }
    // Only the key is remembered, not the connection: the map is searched each time, so a closed
    // database is not found again through the thread's memory.
    const auto db = m_databases.constFind(t_key);
    return db != m_databases.constEnd() && *db ? (*db)->connection.get() : nullptr;
}

TSqlConnection &TZRNRemoteDataModule::OpenConnection(const QString &database) const
{
    TSqlConnection *c = Connection(database);
    if (!c)
        remoteDataNotOpen(database);
    return *c;
}

QString TZRNRemoteDataModule::ConnectionFailureWarning(const std::exception &error)
{
    // The message of an EZRNError is taken as it is; other exceptions offer only bytes, read as
    // UTF-8. With its prefix this text is never empty, and an empty one would make
    // OpenDatabaseWithConfig show no warning.
    const auto *z = dynamic_cast<const EZRNError *>(&error);
    return QStringLiteral("create_connection_internal: ") +
           (z ? z->message() : QString::fromUtf8(error.what()));
}

// Looks among the made tables, then makes a published one, all under one lock, so two threads
// asking for the same table do not make it twice. Null when the name is neither. The result
// belongs to m_tables and is valid only until the table is released or published again.
TTableInfo *TZRNRemoteDataModule::FindTable(const QString &table)
{
    const QString key = table.toUpper();
    TRemoteDataLock lock(this);
    if (TTableInfo *t = m_tables.value(key).get())
        return t;
    return makePublishedTable(key);
}

// Call it with the server's lock held, as FindTable, GetProvider and AS_GetProviderNames do. It
// moves a table from m_published to m_tables, so a key stands in only one of the two.
TTableInfo *TZRNRemoteDataModule::makePublishedTable(const QString &key)
{
    const auto found = m_published.constFind(key);
    if (found == m_published.constEnd())
        return nullptr;
    // A copy, because forgetPublishedTable erases the entry while its names are still needed
    // below.
    const TPublishedTable published = *found;
    // When this raises, the description is still published and the next use tries again. When it
    // returns null, the description is dropped and the table is unknown from then on.
    std::unique_ptr<TDataSet> ds =
        CreateTableDataset(published.databaseName, published.description.get(), true);
    forgetPublishedTable(key);
    if (!ds)
        return nullptr;
    auto info = std::make_shared<TTableInfo>();
    info->databaseName = published.databaseName;
    info->providerName = published.providerName;
    info->tableName = published.tableName;
    info->dataSet = std::move(ds);
    TDataSet *raw = info->dataSet.get();
    m_tables.insert(key, info);
    CreateProvider(raw, published.providerName);
    return info.get();
}

void TZRNRemoteDataModule::forgetPublishedTable(const QString &key)
{
    const auto found = m_published.constFind(key);
    if (found == m_published.constEnd())
        return;
    const QString provider = found->providerName.toUpper();
    // The name is removed only while it still leads to this table, so forgetting one table cannot
    // cut off another that has taken the same provider name.
    if (m_publishedProviders.value(provider) == key)
        m_publishedProviders.remove(provider);
    m_published.erase(found);
}

// A published table's provider exists only after its first request, so it is made here before the
// base class looks for it. The inner block gives the lock back before the base is called.
TBaseProvider *TZRNRemoteDataModule::GetProvider(const QString &name)
{
    {
        TRemoteDataLock lock(this);
        if (!FindProvider(name))
            if (const QString key = m_publishedProviders.value(name.toUpper()); !key.isEmpty())
                makePublishedTable(key);
    }
    return zrn_data::TAppServer::GetProvider(name);
}

HRESULT TZRNRemoteDataModule::AS_GetProviderNames(QVariant *result)
{
    const HRESULT made = SafeCall([&]() -> HRESULT {
        TRemoteDataLock lock(this);
        // keys() returns a list of its own, so makePublishedTable may erase entries of m_published
        // during the loop. All tables are made because the base class can list only registered
        // providers.
        for (const QString &key : m_published.keys())
            makePublishedTable(key);
        return S_OK;
    });
    // If making one table fails, the caller gets that failure instead of a list with gaps.
    return FAILED(made) ? made : zrn_data::TAppServer::AS_GetProviderNames(result);
}

// Made and published tables together, without making any. The sum counts no table twice, since a
// key is taken out of one map when it enters the other.
int TZRNRemoteDataModule::TableCount()
{
    TRemoteDataLock lock(this);
    return int(m_tables.size() + m_published.size());
}

int TZRNRemoteDataModule::MadeTableCount()
{
    TRemoteDataLock lock(this);
    return int(m_tables.size());
}

QString TZRNRemoteDataModule::GetServerId()
{
    return GUIDToString(GetClassId());
}

HRESULT TZRNRemoteDataModule::OpenDatabase(const QString &name, bool create)
{
    // Without a configuration of its own the module cannot open by name alone.
    // OpenDatabaseWithConfig can still be given one.
    if (!m_config)
        return E_FAIL;
    return OpenDatabaseWithConfig(name, m_config.get(), create);
}

// S_OK means this call opened the database, S_FALSE that it was open already, E_FAIL that it has
// an entry but is not connected. A blank name raises.
HRESULT TZRNRemoteDataModule::OpenDatabaseWithConfig(const QString &name, IZRNConfig *config, bool create)
{
    return SafeCall([&]() -> HRESULT {
        if (name.trimmed().isEmpty())
            DatabaseError(QStringLiteral("Не задано имя базы данных"));
        const QString key = name.toUpper();
        bool opened = false;
        // A name already in the map gets no second connection, even when the first is no longer
        // connected: the entry stays until the database is closed.
        if (!m_databases.contains(key)) {
            std::unique_ptr<TSqlConnection> c;
            try {
                c = CreateConnection(name, config, create);
            } catch (const std::exception &e) {
                // The user is told as the driver words it; the caller gets the reason itself.
                const QString warning = ConnectionFailureWarning(e);
                if (!warning.isEmpty())
                    ShowWarningMsg(warning);
                throw;
            }
            if (!c)
                remoteDataNotOpen(name);
            auto info = std::make_shared<TDatabaseInfo>();
            info->databaseName = name;
            info->connection = std::move(c);
            // The section is read once, at opening, so GetDatabaseParams answers with the settings
            // as they stood then. For the name Main the key is Databases\Main. Without a
            // configuration the text stays empty.
            if (config)
                info->sectionText = config->GetFullKey(QStringLiteral("Databases\\") + name);
            m_databases.insert(key, info);
            opened = true;
        }
        const auto db = m_databases.value(key);
        if (db && IsConnected(db->connection.get()))
            return opened ? S_OK : S_FALSE;
        return E_FAIL;
    });
}

// Works only for a database in the map, open or with a lost connection; otherwise E_FAIL with a
// null result. The caller owns the list handed out.
HRESULT TZRNRemoteDataModule::GetDatabaseParams(const QString &name, IZRNStrings **params)
{
    if (!params)
        return E_POINTER;
    *params = nullptr;
    const auto db = m_databases.value(name.toUpper());
    if (!db)
        return E_FAIL;
    *params = TZRNStringList::FromText(db->sectionText).Detach();
    return S_OK;
}

// For a table that need not be published: it enters neither m_tables nor m_published, and its
// dataset and provider live as long as the info object handed out.
HRESULT TZRNRemoteDataModule::CreateTableProvider(const QString &database, IZRNDataset *dataset,
                                                  IZRNTableinfo **info)
{
    return SafeCall([&]() -> HRESULT {
        *info = nullptr;
        std::unique_ptr<TDataSet> ds = CreateTableDataset(database, dataset, true);
        if (!ds)
            return E_FAIL;
        return CreateCloneProvider(database, dataset->GetTableName(), std::move(ds), QString(), info);
    });
}

HRESULT TZRNRemoteDataModule::CreateCloneProvider(const QString &database, const QString &table,
                                                  std::unique_ptr<TDataSet> dataSet, const QString &filter,
                                                  IZRNTableinfo **info)
{
    if (!dataSet)
        return E_FAIL;
    // For the table "a.b" and the number 3 the name is prv_INTERNAL_A_B_3.
    const QString name = ProviderNameFor(QStringLiteral("INTERNAL_") + table, NextCounter());
    // On failure the dataset is freed with the parameter that owns it.
    if (!CreateProvider(dataSet.get(), name))
        return E_FAIL;
    // Moving the unique_ptr does not move the dataset itself, so the pointer given to the provider
    // above stays valid. From here on the clone's destructor unregisters the provider and frees
    // the dataset.
    auto clone = MakeCom<TCloneTableInfo>(this, std::move(dataSet), database, filter, GetDriverType(), name,
                                          table, GetServerId());
    remoteDataHandOut(clone, info);
    return S_OK;
}

// Not supported at this level: the caller gets E_FAIL and a null result.
HRESULT TZRNRemoteDataModule::CreateDetachedDataset(const QString &, IZRNDataset *, IZRNDataset **detached)
{
    if (detached)
        *detached = nullptr;
    return E_FAIL;
}

HRESULT TZRNRemoteDataModule::PublishTables(const QString &database, ITableList *tableList)
{
    return SafeCall([&]() -> HRESULT {
        // A failed open is accepted when the connection exists: a database opened through
        // OpenDatabaseWithConfig can be there although the module has no configuration, in which
        // case OpenDatabase returns E_FAIL.
        if (FAILED(OpenDatabase(database, false)) && !Connection(database))
            return E_FAIL;
        // Each table's dataset and provider are made at its first use, from
        // its description as it stands now.
        for (int i = tableList->GetFirstIndex(database); i >= 0; i = tableList->GetNextIndex(database, i)) {
            ComPtr<IZRNDataset> def;
            // A table whose definition cannot be had is skipped; the others are still published
            // and the result is S_OK.
            if (FAILED(tableList->GetDataset(i, def.put())) || !def)
                continue;
            const QString table = def->GetTableName();
            const QString key = table.toUpper();
            const QString provider = ProviderNameFor(table);
            const QString providerKey = provider.toUpper();
            // Copied before the lock is taken, so the lock covers only the exchange of entries.
            const ComPtr<IZRNDataset> description = MakeCom<TZRNDescriptionCopy>(def.get());
            {
                TRemoteDataLock lock(this);
                // a table published again replaces its dataset and provider
                UnregisterProvider(provider);
                // Comes after the provider is unregistered, because dropping the table can free
                // the dataset that the provider reads.
                m_tables.remove(key);
                forgetPublishedTable(key);
                // Another table may hold the same provider name: after A.B, publishing A-B gives
                // prv_A_B again. The earlier description is dropped so that the name leads to one
                // table only.
                forgetPublishedTable(m_publishedProviders.value(providerKey));
                m_published.insert(key, TPublishedTable{database, provider, table, description});
                m_publishedProviders.insert(providerKey, key);
            }
            def->SetProviderName(provider);
        }
        return S_OK;
    });
}

// Builds a select with the key values as parameters and gives the first matching row's value.
// E_FAIL when the table is unknown, its database is not open or no row matches. Uses the table's
// dataset for its fields, so a published table is made first.
HRESULT TZRNRemoteDataModule::LookupValue(const QString &table, const QString &resultField,
                                          const QString &keyFields, const QVariant &keyValues,
                                          QVariant *value)
{
    return SafeCall([&]() -> HRESULT {
        TTableInfo *t = FindTable(table);
        TSqlConnection *c = t ? Connection(t->databaseName) : nullptr;
        if (!t || !c || !t->dataSet)
            return E_FAIL;
        // Names go into the text only after they are found among the table's fields.
        const TSqlDialect &d = c->Dialect();
        const auto checked = [&](const QString &name) {
            if (!t->dataSet->FindField(name.trimmed()))
                DatabaseError(QStringLiteral("Field '%1' not found").arg(name.trimmed()));
            return d.QuoteIdentifier(name.trimmed());
        };
        QStringList results;
        for (const QString &f : SplitFieldNames(resultField))
            results.append(checked(f));
        // The condition (0=0) is true for each row, so every key below can start with " and ". For
        // NAME from T by ID the text is: select NAME from T where (0=0) and (ID = :ID), with the
        // names quoted by the dialect. Without keys any row matches.
        QString sql = QStringLiteral("select %1 from %2 where (0=0)")
                          .arg(results.join(QStringLiteral(", ")), d.QuoteIdentifier(t->tableName));
        TParams params;
        const QStringList keys = SplitFieldNames(keyFields);
        // Several keys take their values from a list. A single key takes the value itself or the
        // only element of a list; a longer list is passed on whole.
        if (keys.size() > 1)
            SetParamsFromVariantArray(keyFields, keyValues, params);
        else if (keys.size() == 1) // one key: its value, also when it comes as a list of one
            SetParamByName(params, keys.first(),
                           keyValues.typeId() == QMetaType::QVariantList && keyValues.toList().size() == 1
                               ? keyValues.toList().first()
                               : keyValues);
        for (int i = 0; i < params.Count(); ++i) {
            const QString n = params.Items(i)->Name();
            sql += QStringLiteral(" and (%1 = :%2)").arg(checked(n), QString(n).remove(u'"'));
        }
        return LookupSQL(t->databaseName, sql, resultField, params, value) > 0 ? S_OK : E_FAIL;
    });
}

// No table objects at this level: the result is nulled, so a caller that ignores the code does not
// use an old pointer.
HRESULT TZRNRemoteDataModule::QueryTableObject(const QString &, const QVariant &, const QVariant &,
                                               IUnknown **object)
{
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT TZRNRemoteDataModule::GetTableInfo(const QString &table, IZRNTableinfo **info)
{
    *info = nullptr;
    QString database, provider, name;
    {
        // the names only: the provider is made at its first request
        const QString key = table.toUpper();
        TRemoteDataLock lock(this);
        // The names are copied out under the lock, as another thread may release the table as soon
        // as it is given back. The info object is then made from the copies.
        if (const TTableInfo *t = m_tables.value(key).get()) {
            database = t->databaseName;
            provider = t->providerName;
            name = t->tableName;
        } else if (const auto p = m_published.constFind(key); p != m_published.constEnd()) {
            database = p->databaseName;
            provider = p->providerName;
            name = p->tableName;
        } else {
            return E_FAIL;
        }
    }
    remoteDataHandOut(
        MakeCom<TZRNTableInfo>(database, QString(), GetDriverType(), provider, name, GetServerId()), info);
    return S_OK;
}

HRESULT TZRNRemoteDataModule::ReleaseTable(const QString &table)
{
    const QString key = table.toUpper();
    TRemoteDataLock lock(this);
    // A table only published has no dataset or provider yet, so dropping its description is
    // enough.
    if (m_published.contains(key)) {
        forgetPublishedTable(key);
        return S_OK;
    }
    // This shared pointer keeps the table alive through the steps below. Being declared after the
    // lock, it goes first, so a dataset it frees as last owner is freed with the lock still held.
    const auto t = m_tables.value(key);
    if (!t)
        return E_FAIL;
    UnregisterProvider(t->providerName);
    m_tables.remove(key);
    return S_OK;
}

HRESULT TZRNRemoteDataModule::CloseDatabase(const QString &database)
{
    // The names are collected first, because ReleaseTable removes entries from the maps these
    // loops run over. They serve as keys again, since a table is stored under its name in upper
    // case.
    QStringList names;
    {
        TRemoteDataLock lock(this);
        for (const auto &t : std::as_const(m_tables))
            if (t->databaseName.compare(database, Qt::CaseInsensitive) == 0)
                names.append(t->tableName);
        for (const TPublishedTable &t : std::as_const(m_published))
            if (t.databaseName.compare(database, Qt::CaseInsensitive) == 0)
                names.append(t.tableName);
    }
    for (const QString &n : std::as_const(names))
        ReleaseTable(n);
    const std::shared_ptr<TDatabaseInfo> info = m_databases.take(database.toUpper());
    // With a count of 1 nobody else holds the database, so its connection may be passed on.
    // Otherwise it stays with the remaining holders and goes with the last of them.
    if (info && info.use_count() == 1 && info->connection)
        KeepClosedConnection(info->databaseName, std::move(info->connection));
    return S_OK;
}

// This version keeps nothing: the connection is destroyed with the parameter.
void TZRNRemoteDataModule::KeepClosedConnection(const QString &, std::unique_ptr<TSqlConnection>) {}

HRESULT TZRNRemoteDataModule::RebindTable(const QString &table, IZRNDataset *dataset, IZRNTableinfo **info)
{
    return SafeCall([&]() -> HRESULT {
        *info = nullptr;
        // Called for its effect as well: a table only published is made here, so that the lookup
        // in m_tables finds it.
        if (!FindTable(table))
            return E_FAIL;
        const auto t = m_tables.value(table.toUpper());
        // When the dataset cannot be retargeted the table stays as it was, and the info given
        // back, still with S_OK, describes the old table.
        if (RetargetDataset(*t, dataset)) {
            TRemoteDataLock lock(this);
            // The map's key has to follow the table's name. Going from ORDERS to ORDERS2, the
            // entry moves to the new key while the provider keeps its old name, so clients can go
            // on using it. The shared pointer t holds the table between the remove and the insert.
            m_tables.remove(table.toUpper());
            t->tableName = dataset->GetTableName();
            forgetPublishedTable(t->tableName.toUpper()); // replaced, as a made one is
            m_tables.insert(t->tableName.toUpper(), t);
        }
        return GetTableInfo(t->tableName, info);
    });
}

HRESULT TZRNRemoteDataModule::CloneTable(const QString &table, const QString &keyFields,
                                         const QVariant &keyValues, IZRNTableinfo **info)
{
    return SafeCall([&]() -> HRESULT {
        *info = nullptr;
        TTableInfo *t = FindTable(table);
        if (!t)
            return E_FAIL;
        // The definition is taken from the table's dataset, not from the published description,
        // which is gone once the table is made.
        auto def = MakeCom<TZRNDataset>(t->dataSet.get(), false, t->providerName, t->tableName);
        std::unique_ptr<TDataSet> ds =
            keyFields.isEmpty()
                ? CreateTableDataset(t->databaseName, def.get(), true)
                : CreateFilteredTableDataset(t->databaseName, def.get(), true, keyValues, keyFields);
        // A null dataset needs no test here, as CreateCloneProvider answers it with E_FAIL. The
        // key field names are handed on as the clone's filter.
        return CreateCloneProvider(t->databaseName, t->tableName, std::move(ds), keyFields, info);
    });
}

HRESULT TZRNRemoteDataModule::RefreshProvider(const QString &providerName)
{
    return SafeCall([&]() -> HRESULT {
        {
            // a provider still to be made has read nothing yet
            TRemoteDataLock lock(this);
            if (!FindProvider(providerName) && m_publishedProviders.contains(providerName.toUpper()))
                return S_OK;
        }
        // May find nothing; both casts of a null pointer then give null, and the call ends with
        // S_OK.
        TBaseProvider *p = GetProvider(providerName);
        // Tested first because a TZRNSQLProvider is a TDataSetProvider too: in the other order its
        // open dataset would be read again at once.
        if (auto *sql = dynamic_cast<TZRNSQLProvider *>(p)) {
            sql->Invalidate(); // read again by the next request, only the rows it asks for
        } else if (auto *ds = dynamic_cast<TDataSetProvider *>(p);
                   ds && ds->DataSet() && ds->DataSet()->Active()) {
            ds->DataSet()->Refresh();
        }
        return S_OK;
    });
}

HRESULT TZRNRemoteDataModule::RestoreTable(const QString &table)
{
    return EmptyTable(table);
}

void TZRNRemoteDataModule::ReleaseAllTables()
{
    TRemoteDataLock lock(this);
    // Closed and unpublished, the tables hold only memory (their fields,
    // some 18 thousand instructions a table to free; the published ones'
    // copies of their definitions): in a process that leaves it goes back
    // with the process.
    struct TLeftToTheEnd
    {
        QList<QMap<QString, std::shared_ptr<TTableInfo>>> tables;
        QList<QMap<QString, TPublishedTable>> published;
        QList<QMap<QString, QString>> publishedProviders;
    };
    // The object is never deleted, so no destructor runs over its contents when the process ends.
    // Each module that is released adds its own maps to the lists.
    static TLeftToTheEnd *s_leftToTheEnd = nullptr;
    const bool leaves = ProcessLeavesWithoutTeardown();
    if (leaves && !s_leftToTheEnd)
        s_leftToTheEnd = new TLeftToTheEnd;
    if (leaves) {
        // The exchange leaves the member empty, so lookups and counts afterwards see no tables,
        // just as after a clear.
        s_leftToTheEnd->published.append(std::exchange(m_published, {}));
        s_leftToTheEnd->publishedProviders.append(std::exchange(m_publishedProviders, {}));
    } else {
        m_published.clear();
        m_publishedProviders.clear();
    }
    for (const auto &t : std::as_const(m_tables)) {
        // Done in a leaving process too, since only the freeing of memory is skipped there. The
        // provider goes before its dataset is closed.
        UnregisterProvider(t->providerName);
        CloseDataset(t->dataSet.get());
    }
    if (leaves) {
        // Only after the loop, which still needs the tables in m_tables.
        s_leftToTheEnd->tables.append(std::exchange(m_tables, {}));
        return;
    }
    m_tables.clear();
}

void TZRNRemoteDataModule::ReleaseAllDatabases()
{
    // Unlike CloseDatabase, this does not offer the connections to KeepClosedConnection. A
    // database with another holder lives on until that one lets go.
    m_databases.clear();
}

// Empties the module without ending it: the configuration stays, so databases can be opened and
// tables published again. Connections go last, as the tables' datasets work on them.
void TZRNRemoteDataModule::InternalCloseTables()
{
    ReleaseAllTables();
    ClearProviders();
    ReleaseAllDatabases();
}
