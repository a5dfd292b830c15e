// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/manager/zrn_dbmanager_config.h"

#include "data/manager/shippeddb.h"

#include "data/drivers/sqlitefile.h"
#include "data/drivers/zrn_strings.h"
#include "data/intf/dbfileintf.h"
#include "data/intf/dbtemplateintf.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/waitcursor.h"
#include "platform/db/safecall.h"
#include "platform/registry/registry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>

#include <optional>

namespace {

// Routes table and query calls to the driver that serves each database, and runs the maintenance
// of the configured databases: structure update, check, reindex, pack. A table name is resolved
// through m_tableList to its database, and the database to a driver type, taken from the open
// exchange databases or else from the configuration. CheckDatabaseFiles and
// CheckDatabaseFilesBeforeTables look at the database files before the start and may set the due
// mark in the settings; CheckUpdate reads that mark, asks what to update and calls Update, which
// goes database by database and hands each table to UpdateTable. The mark, the kept structure
// digests and the error log are the state these steps share.
struct TDbmProcessText
{
    int flag;
    const char *caption;
    const char *word;
};

// The first flag that holds names the process.
const TDbmProcessText *dbmProcessText(int flags)
{
    // The order decides the text when several flags are set: CheckUpdate passes ufUpdate together
    // with ufReindex, and since ufUpdate stands first the user reads "Обновление...", not
    // "Индексация...".
    static const TDbmProcessText texts[] = {
        {ufCheckStructure, "Проверка структуры...", "проверки структуры таблицы"},
        {ufCheckContents, "Проверка содержимого таблиц...", "проверки содержимого таблицы"},
        {ufUpdate, "Обновление...", "обновления"},
        {ufReindex, "Индексация...", "индексации"},
        {ufRepair, "Лечение...", "лечения"},
        {ufPack, "Упаковка...", "упаковки"},
        {ufCheck, "Проверка...", "проверки"},
    };
    for (const TDbmProcessText &t : texts)
        if (flags & t.flag)
            return &t;
    // Flags that match no row are shown as an update. The index is that of the ufUpdate row, so a
    // row put in above it must move this number too.
    return &texts[2];
}

const QString s_dbmStructures = QStringLiteral("Databases\\Структуры");
// The value kept under this name drives the start: "Да" is due and asks, "silent" is due and asks
// nothing, "Нет" is not due. A missing value reads as "Да" in CheckUpdate and LookAtDatabaseFiles,
// but as "no update ran yet" in UpdateRanBefore.
const QString s_dbmUpdateDue = QStringLiteral("Обновление");
// the digest of a database's last complete structure check (SqlStructureDigest)
const QString s_dbmStructureChecked = QStringLiteral("structure.checked");

// %1 takes the database name. ExecSQL leaves the text as the last error, while RunUpdate throws
// it.
const QString &dbmNotLoadedText()
{
    static const QString text = QStringLiteral("Не загружен драйвер для %1");
    return text;
}

} // namespace

QString UpdateProcessCaption(int flags)
{
    return QString::fromUtf8(dbmProcessText(flags)->caption);
}

// The word is in the genitive because RunUpdate sets it into "Процесс %1 завершен." and "В
// процессе %1 произошла ошибка.": ufPack gives "Процесс упаковки завершен." A new row needs the
// same case.
QString UpdateProcessWord(int flags)
{
    return QString::fromUtf8(dbmProcessText(flags)->word);
}

TZRNDbManager::TZRNDbManager(IZRNWindowManager *windowManager, IZRNServer *server)
    : m_windowManager(windowManager), m_server(server)
{
    // The server may offer no configuration. m_config then stays empty and the methods that read
    // or write settings test it first; m_configStamp stays empty too, which turns the type cache
    // of ConfiguredDatabaseType off.
    Supports(static_cast<IUnknown *>(server), m_config);
    if (m_config)
        m_configStamp = m_config.As<IZRNConfigStamp>();
    m_tableList = MakeCom<TTableList>(m_config.get(), true);
}

TZRNDbManager::~TZRNDbManager() = default;

// From here on FindDriver finds nothing, Scripts() is empty, so the error log is kept in
// m_errorLog, and FireHostEvent answers true without firing. The table list and the configuration
// stay usable.
void TZRNDbManager::Disconnect()
{
    m_windowManager = nullptr;
    m_server = nullptr;
}

// These interfaces are answered by the m_tableList object and not by the manager, so a caller who
// asks the manager for ITableList works on the very list RunUpdate walks by default.
HRESULT TZRNDbManager::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_ITableList || iid == IID_IDatabaseList || iid == IID_ITableUpdateTypes ||
        iid == IID_ITableListListeners)
        return m_tableList->QueryInterface(iid, object);
    return E_NOINTERFACE;
}

// --- drivers -----------------------------------------------------------------

ComPtr<IDBDriver2> TZRNDbManager::FindDriver(const QString &type)
{
    // The result is empty when there is no server, when the server has no driver registry or when
    // the registry gives no driver. It is not an error here: each caller tests the pointer and
    // chooses its own failure.
    ComPtr<IDriverRegistry> registry;
    ComPtr<IDBDriver2> driver;
    if (m_server && Supports(m_server, registry))
        registry->FindDriver(type, driver.put());
    return driver;
}

// An open exchange database goes before the configuration, and its name is matched without regard
// to case because the keys of m_exchange are upper-case. The type is copied out under the lock and
// the lock is left before the driver is looked for, so the registry and the configuration are not
// read while it is held.
ComPtr<IDBDriver2> TZRNDbManager::GetDriverForDatabase(const QString &name)
{
    QString type;
    {
        std::lock_guard guard(m_exchangeLock);
        if (m_exchange.contains(name.toUpper()))
            type = m_exchange.value(name.toUpper()).driverType;
    }
    return FindDriver(type.isEmpty() ? ConfiguredDatabaseType(name) : type);
}

QString TZRNDbManager::ConfiguredDatabaseType(const QString &name)
{
    // Every query asks for its database's driver: the configuration is read
    // (under the registry's file lock) only when it may have changed.
    const quint64 stamp = m_configStamp ? m_configStamp->GetChangeStamp() : 0;
    const QString key = name.toUpper();
    // Stamp 0 means that there is no change counter to go by. The cache is then neither read nor
    // filled, and each call asks the table list.
    if (stamp != 0) {
        std::lock_guard guard(m_databaseTypesLock);
        if (m_databaseTypesStamp == stamp)
            if (const auto it = m_databaseTypes.constFind(key); it != m_databaseTypes.cend())
                return *it;
    }
    // Read outside the lock, so two threads may both read the same type; the second insert merely
    // replaces the first. The stamp was taken before this read: if the configuration changes in
    // between, the entry is filed under the older stamp and the next call, seeing a newer one,
    // reads again.
    const QString type = m_tableList->GetTypeByName(name);
    if (stamp != 0) {
        std::lock_guard guard(m_databaseTypesLock);
        // One stamp covers the whole cache. When a type read at stamp 6 meets entries of stamp 5,
        // all of them go, so types of two configurations are never mixed.
        if (m_databaseTypesStamp != stamp) {
            m_databaseTypes.clear();
            m_databaseTypesStamp = stamp;
        }
        m_databaseTypes.insert(key, type);
    }
    return type;
}

// The search names no database, only the table. A negative index means the table is in no list,
// and the empty driver that follows becomes E_FAIL in the methods below.
ComPtr<IDBDriver2> TZRNDbManager::GetDriverForTable(const QString &table)
{
    const int index = m_tableList->FindTable(QString(), table);
    return index < 0 ? nullptr : GetDriverForDatabase(m_tableList->GetDatabaseName(index));
}

// Without a driver the answer is E_FAIL and value is left as the caller had it.
HRESULT TZRNDbManager::LookupValue(const QString &table, const QString &resultFields,
                                   const QString &keyFields, const QVariant &keyValues, QVariant *value)
{
    const ComPtr<IDBDriver2> d = GetDriverForTable(table);
    return d ? d->LookupValue(table, resultFields, keyFields, keyValues, value) : E_FAIL;
}

HRESULT TZRNDbManager::QueryTableObject(const QString &table, const QVariant &a, const QVariant &b,
                                        IUnknown **object)
{
    // Cleared before the driver is looked for, so that a caller who gets E_FAIL because there is
    // no driver finds null here and not an old pointer. The info results below are cleared first
    // for the same reason.
    if (object)
        *object = nullptr;
    const ComPtr<IDBDriver2> d = GetDriverForTable(table);
    return d ? d->QueryTableObject(table, a, b, object) : E_FAIL;
}

HRESULT TZRNDbManager::OpenQuery(const QString &database, const QString &sql, IZRNParams *params,
                                 bool uniDirectional, bool convertQuotes, IZRNDataset **dataset,
                                 IZRNTableinfo **info)
{
    if (info)
        *info = nullptr;
    const ComPtr<IDBDriver2> d = GetDriverForDatabase(database);
    return d ? d->OpenQuery(database, sql, params, uniDirectional, convertQuotes, dataset, info) : E_FAIL;
}

HRESULT TZRNDbManager::ExecSQL(const QString &database, const QString &sql, IZRNParams *params,
                               bool convertQuotes, int *rowsAffected)
{
    // The driver counts into a local, so the caller may pass null for rowsAffected. The count is
    // handed on even when the statement failed, therefore the HRESULT has to be looked at first.
    int rows = 0;
    const ComPtr<IDBDriver2> d = GetDriverForDatabase(database);
    if (!d) {
        // Nothing ran: never answered as a statement that changed no rows.
        if (rowsAffected)
            *rowsAffected = 0;
        SetLastErrorText(dbmNotLoadedText().arg(database));
        return E_FAIL;
    }
    const HRESULT hr = d->ExecSQL(database, sql, params, convertQuotes, &rows);
    if (rowsAffected)
        *rowsAffected = rows;
    return hr;
}

HRESULT TZRNDbManager::GetTableInfo(const QString &table, IZRNTableinfo **info)
{
    if (info)
        *info = nullptr;
    const ComPtr<IDBDriver2> d = GetDriverForTable(table);
    return d ? d->GetTableInfo(table, info) : E_FAIL;
}

// False also stands for "no driver for this database", so the answer alone does not prove that the
// table is absent.
bool TZRNDbManager::TableExists(const QString &database, const QString &table)
{
    const ComPtr<IDBDriver2> d = GetDriverForDatabase(database);
    return d && d->TableExists(database, table);
}

HRESULT TZRNDbManager::ReleaseTable(const QString &table)
{
    const ComPtr<IDBDriver2> d = GetDriverForTable(table);
    return d ? d->ReleaseTable(table) : E_FAIL;
}

HRESULT TZRNDbManager::EmptyTable(const QString &table)
{
    const ComPtr<IDBDriver2> d = GetDriverForTable(table);
    return d ? d->EmptyTable(table) : E_FAIL;
}

HRESULT TZRNDbManager::RebindTable(const QString &table, IZRNDataset *dataset, IZRNTableinfo **info)
{
    if (info)
        *info = nullptr;
    const ComPtr<IDBDriver2> d = GetDriverForTable(table);
    return d ? d->RebindTable(table, dataset, info) : E_FAIL;
}

HRESULT TZRNDbManager::CloneTable(const QString &table, const QString &keyFields, const QVariant &keyValues,
                                  IZRNTableinfo **info)
{
    if (info)
        *info = nullptr;
    const ComPtr<IDBDriver2> d = GetDriverForTable(table);
    return d ? d->CloneTable(table, keyFields, keyValues, info) : E_FAIL;
}

// The database name only picks the driver; the driver itself is told the provider name and nothing
// else.
HRESULT TZRNDbManager::RefreshProvider(const QString &database, const QString &providerName)
{
    const ComPtr<IDBDriver2> d = GetDriverForDatabase(database);
    return d ? d->RefreshProvider(providerName) : E_FAIL;
}

// Makes a list of its own from the same configuration, apart from m_tableList. Detach passes the
// reference to the caller, who has to release it.
HRESULT TZRNDbManager::CreateTableList(bool useConfiguredPaths, ITableList **list)
{
    if (!list)
        return E_POINTER;
    *list = ComPtr<ITableList>(MakeCom<TTableList>(m_config.get(), useConfiguredPaths).get()).Detach();
    return S_OK;
}

// The answers of the two events are not looked at: the result is S_OK even if a handler refuses.
// RunUpdate fires the same two events itself, because there each has its own condition.
HRESULT TZRNDbManager::CloseTables()
{
    FireHostEvent(QStringLiteral("CLOSETABLES"));
    FireHostEvent(QStringLiteral("INTERNALCLOSETABLES"));
    return S_OK;
}

// --- events and the error log -------------------------------------------------

bool TZRNDbManager::FireHostEvent(const QString &name)
{
    // No server counts as success, while any answer of the server other than S_OK counts as false.
    // CloseTables and RunUpdate ignore the result.
    return !m_server || m_server->FireEvent(name) == S_OK;
}

// Asked of the server on every call and not kept, so that after Disconnect the callers see at once
// that there are no scripts. They all have to expect an empty result.
ComPtr<IZRNUpdateScripts> TZRNDbManager::Scripts()
{
    ComPtr<IZRNUpdateScripts> scripts;
    if (m_server)
        Supports(m_server, scripts);
    return scripts;
}

// Both logs are emptied, the manager's own and that of the scripts, because which of them is used
// depends on whether scripts are to be had at the moment of each call.
void TZRNDbManager::ErrorLogClear()
{
    m_errorLog.clear();
    if (const auto s = Scripts())
        s->ErrorLogClear();
}

// The text goes to one log only: to the scripts' when there are scripts, else to m_errorLog.
// ErrorLogText chooses in the same way, so a change to this choice has to be made in both.
void TZRNDbManager::ErrorLogAppend(const QString &text)
{
    if (text.isEmpty())
        return;
    if (const auto s = Scripts())
        s->ErrorLogAppend(text);
    else
        m_errorLog.append(text);
}

QString TZRNDbManager::ErrorLogText()
{
    if (const auto s = Scripts())
        return s->ErrorLogText();
    return m_errorLog.join(QStringLiteral("\r\n"));
}

// Builds the parameters RunUpdate hands to the update scripts. With the data location
// /home/u/.local/share and a program file app.exe the folder is /home/u/.local/share/app/update/;
// completeBaseName cuts only the last suffix, so app.v2.exe would give app.v2. The slash is added
// only where the location lacks one.
ComPtr<IZRNStrings> TZRNDbManager::UpdateSourceParams() const
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.endsWith(u'/'))
        data += u'/';
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    auto source = MakeCom<TZRNStringList>();
    source->SetValue(QStringLiteral("type"), QStringLiteral("BDE"));
    source->SetValue(QStringLiteral("Каталог"), QStringLiteral("%1%2/update/").arg(data, program));
    return ComPtr<IZRNStrings>(source.get());
}

// --- the update process -------------------------------------------------------

HRESULT TZRNDbManager::Update(const QString &databaseFilter, int flags, ITableList *tables)
{
    // One update at a time: a call that comes while RunUpdate is at work, say from the handler of
    // an event it fires, is refused instead of being nested. The flag is set and cleared by
    // RunUpdate.
    if (m_busy)
        return E_FAIL;
    // RunUpdate throws again whatever it caught after it has tidied up, so its exceptions end
    // here.
    return SafeCall([&] { return RunUpdate(databaseFilter, flags, tables); });
}

namespace {

// The structure update of a database file's tables as one write transaction,
// each table in its own savepoint inside it: one wait for the disk where
// each table was one (a new workplace makes some two hundred tables, a
// second or more on a disk). Server databases and other drivers write each
// table on its own as before. Rolled back when left without Commit (an
// exception on the way).
class TFileStructureBatch
{
public:
    // The transaction begins only if it is wanted, the driver serves database files and speaks
    // SQL, and BeginWrite succeeds. In every other case m_sql is empty, the whole object does
    // nothing, and each table is written on its own.
    TFileStructureBatch(IDBDriver2 *driver, const QString &database, bool wanted) : m_database(database)
    {
        ComPtr<IDBDatabaseFile> file;
        if (!wanted || FAILED(driver->QueryInterface(IID_IDBDatabaseFile, file.putVoid())) || !file ||
            FAILED(driver->QueryInterface(IID_IDBSqlDriver, m_sql.putVoid())) || !m_sql)
            return;
        // Dropping the driver keeps Commit and the destructor from ending a transaction that never
        // began.
        if (FAILED(m_sql->BeginWrite(m_database)))
            m_sql.reset();
    }
    ~TFileStructureBatch()
    {
        if (m_sql)
            m_sql->RollbackWrite(m_database);
    }
    // A copy would hold the same transaction and roll it back a second time.
    TFileStructureBatch(const TFileStructureBatch &) = delete;
    TFileStructureBatch &operator=(const TFileStructureBatch &) = delete;

    // False with the error when the transaction could not be written (it is
    // rolled back then).
    bool Commit(QString *error)
    {
        // No transaction was begun, so there is nothing to write and nothing that could fail.
        if (!m_sql)
            return true;
        // Moved out before the commit: m_sql is empty from here on, so the destructor leaves the
        // transaction alone and the only rollback after a failed commit is the one below.
        const ComPtr<IDBSqlDriver> sql = std::move(m_sql);
        if (SUCCEEDED(sql->CommitWrite(m_database)))
            return true;
        *error = QStringLiteral("Не удалось записать структуру таблиц базы данных %1").arg(m_database);
        sql->RollbackWrite(m_database);
        return false;
    }

private:
    QString m_database;
    ComPtr<IDBSqlDriver> m_sql;
};

// Whether none of the list's tables of the database exists yet.
bool dbmNoTableYet(IDBDriver2 *driver, const QString &database, ITableList *list)
{
    // The list is walked by index, and a negative index ends the walk. A definition that cannot be
    // had is passed over, and the first table found in the database settles the answer.
    for (int i = list->GetFirstIndex(database); i >= 0; i = list->GetNextIndex(database, i)) {
        ComPtr<IZRNDataset> ds;
        if (SUCCEEDED(list->GetDataset(i, ds.put())) && ds &&
            driver->TableExists(database, ds->GetTableName()))
            return false;
    }
    return true;
}

// A table as its database's schema holds it: the statement that made it and
// those of its indexes, in the order they were made.
struct TDbmSchemaTable
{
    QString create;
    QStringList indexes;
};

} // namespace

// Fills a database from a ready template and then proves the copy against the definitions. Either
// every table it brought matches and their names go into m_madeFromTemplate, where UpdateTable
// takes them as made, or the database is emptied again and the update makes each table itself.
// Nothing is done when the driver has no templates or cannot run the row query.
void TZRNDbManager::TakeStructureTemplate(IDBDriver2 *driver, const QString &database, ITableList *list)
{
    ComPtr<IDBStructureTemplate> templates;
    ComPtr<IDBQueryRows> rows;
    if (!Supports(driver, templates) || !Supports(driver, rows) ||
        templates->CopyStructureTemplate(database) != S_OK)
        return;
    bool fits = true;
    QHash<QString, TDbmSchemaTable> brought;
    try {
        // Keyed by the exact table name. The names in the schema are looked up here as they are
        // spelled, so a difference in case alone makes the template unfit.
        QHash<QString, ComPtr<IZRNDataset>> wanted;
        for (int i = list->GetFirstIndex(database); i >= 0; i = list->GetNextIndex(database, i)) {
            ComPtr<IZRNDataset> ds;
            if (SUCCEEDED(list->GetDataset(i, ds.put())) && ds)
                wanted.insert(ds->GetTableName(), ds);
        }
        SafeCallCheck(
            rows->QueryRows(
                database,
                QStringLiteral("select type, name, tbl_name, sql from sqlite_master order by rowid"), nullptr,
                [&](const QVariantList &row) {
                    // Rows come in rowid order, so the index statements of a table are gathered in
                    // the order they were made, which is how MadeBy gets them.
                    const QString type = row.value(0).toString();
                    const QString name = row.value(1).toString();
                    // SQLite makes sqlite_sequence itself for AUTOINCREMENT columns. No definition
                    // names it, so it is passed over here and must not count as a foreign table.
                    if (type == u"table" && name != u"sqlite_sequence")
                        brought[name].create = row.value(3).toString();
                    else if (type == u"index" && !row.value(3).isNull())
                        brought[row.value(2).toString()].indexes.append(row.value(3).toString());
                    else if (type != u"table" && type != u"index")
                        fits = false; // a view or trigger no definition makes
                },
                nullptr),
            database);
        // A copy that brought no table at all does not count as a match.
        fits = fits && !brought.isEmpty();
        TSqlTableCreateMatch made(driver);
        // One table without a definition, or made by another statement, rejects the whole
        // template. The other direction is allowed: with definitions A, B and C and a template of
        // A and B the copy fits, and C is made by UpdateTable because its name is not noted as
        // brought.
        for (auto t = brought.cbegin(); fits && t != brought.cend(); ++t) {
            const auto definition = wanted.constFind(t.key());
            fits = definition != wanted.cend() && made.MadeBy(definition->get(), t->create, t->indexes);
        }
    } catch (const EZRNError &e) {
        // A schema that could not be read is treated like one that does not match: the database is
        // emptied, and the update goes on without the template.
        qWarning().noquote() << "the structure template of" << database << "was not read:" << e.message();
        fits = false;
    }
    if (!fits) {
        // The copied tables must not stay once the template is rejected. If they cannot be removed
        // the update ends with an exception, since it would otherwise build on tables that were
        // not proved.
        if (FAILED(templates->ClearDatabase(database)))
            throw EDBManagerError(
                QStringLiteral("Не удалось создать заново пустую базу данных %1").arg(database));
        return;
    }
    // UpdateTable takes each name out when it comes to that table. What is left after a failure
    // are the tables the update never reached, and RunUpdate drops them.
    for (auto t = brought.cbegin(); t != brought.cend(); ++t)
        m_madeFromTemplate.insert(t.key());
}

HRESULT TZRNDbManager::RunUpdate(const QString &filter, int flags, ITableList *tables)
{
    m_busy = true;
    HRESULT result = S_OK;
    const ComPtr<IZRNStrings> source = UpdateSourceParams();
    const bool exchange = flags & ufExchange;
    const QString word = UpdateProcessWord(flags);
    ComPtr<IZRNProgress> progress;
    if (m_windowManager)
        Supports(m_windowManager, progress);
    std::optional<TWaitCursor> cursor; // the hourglass for the length of the update

    // Gathers over all the tables of the run: UpdateTable sets it when a check finds an SQL table
    // behind its definition, and finish turns it into the due mark, so that the next CheckUpdate
    // offers the update.
    m_structureBehind = false;
    // Every way out reports, ends the progress and clears the busy flag.
    const auto finish = [&] {
        if (m_structureBehind)
            MarkUpdateDue();
        // The log and not the result decides the message. Any text in it gives the warning; the
        // success message needs an empty log and ufReportSuccess.
        const QString log = ErrorLogText();
        if (!log.isEmpty())
            ShowWarningMsg(QStringLiteral("Процесс %1 завершен c ошибками.\r\n%2").arg(word, log));
        else if (flags & ufReportSuccess)
            ShowInfoMsg(QStringLiteral("Процесс %1 завершен.").arg(word));
        if (progress)
            progress->DeinitProgress();
        cursor.reset();
        m_busy = false;
    };
    try {
        // An exchange run closes no tables and tells the host nothing; all of these events belong
        // to the configured databases.
        if (!exchange) {
            if (!(flags & ufCheckStructure))
                FireHostEvent(QStringLiteral("CLOSETABLES"));
            if (flags & ufInternalClose)
                FireHostEvent(QStringLiteral("INTERNALCLOSETABLES"));
            FireHostEvent(QStringLiteral("MAINBEFOREUPDATE"));
            if (flags & ufUpdateData)
                FireHostEvent(QStringLiteral("MAINBEFOREDATAUPDATE"));
            // INTERNALCLOSETABLES comes last, after the handlers of the two events before it have
            // run, and it is fired here even if ufInternalClose has already fired it above.
            if (flags & ufPack) {
                FireHostEvent(QStringLiteral("CREATETABLES"));
                FireHostEvent(QStringLiteral("BEFORE_PACK_TABLES"));
                FireHostEvent(QStringLiteral("INTERNALCLOSETABLES"));
            }
        }
        // Cleared after the host events, so whatever they put into the log is gone and finish
        // shows only what the databases and tables report from here on.
        ErrorLogClear();
        flags &= ~ufReserved;

        // A caller's list takes the place of the manager's own. It also marks the run as partial:
        // with it no structure digest is compared or kept, and the UPDATE_DATABASE and
        // CHECK_DATABASE_STRUCTURE events are not fired.
        ComPtr<ITableList> list(tables ? tables : static_cast<ITableList *>(m_tableList.get()));
        // The length is the number of tables under the filter, and StepProgress is called once for
        // each table done. The tables of a database that is passed over make no step, so the bar
        // may end short of its length.
        if (progress)
            progress->InitProgress(UpdateProcessCaption(flags), list->GetTableCount(filter));
        cursor.emplace();

        QStringList databases;
        // In an exchange run the filter is the name of the one database to work on and not a
        // choice among several.
        if (exchange) {
            databases.append(filter);
        } else {
            ComPtr<IDatabaseList> dbList;
            // A caller's list that cannot name its databases borrows the names from the manager's
            // list; the tables still come from the caller's.
            if (!Supports(list, dbList))
                dbList = ComPtr<IDatabaseList>(static_cast<IDatabaseList *>(m_tableList.get()));
            for (int i = 0; i < dbList->GetDatabaseCount(); ++i)
                databases.append(dbList->GetDatabaseNameAt(i));
        }
        const ComPtr<IZRNUpdateScripts> scripts = Scripts();
        // An event that ends the process keeps its text in the log.
        const auto endWith = [&](const QString &answer) {
            // Each use is followed by a break, so a refusal ends the run for the databases still
            // to come as well, not only for this one.
            ErrorLogAppend(answer);
            result = E_FAIL;
        };

        for (const QString &db : std::as_const(databases)) {
            ComPtr<IDBDriver2> driver;
            bool opened = false;
            if (!exchange) {
                if (!DatabaseInFilter(filter, db))
                    continue;
                // nothing of a read-only database can be updated: it stays as shipped
                if (IsReadOnlyDatabaseValue(
                        m_tableList->GetConfigByName(db, QStringLiteral("readonly"), QString())))
                    continue;
                driver = GetDriverForDatabase(db);
                // A missing driver leaves by an exception, whereas a database that does not open
                // is written to the log and ends the loop.
                if (!driver)
                    throw EDBManagerError(dbmNotLoadedText().arg(db));
                const HRESULT hr = driver->OpenDatabase(db, !(flags & ufCheckStructure));
                if (FAILED(hr)) {
                    endWith(QStringLiteral("Ошибка открытия базы данных %1").arg(db));
                    break;
                }
                // Only S_OK makes this run responsible for closing the database. Another success
                // code leaves opened false, and the database is then not closed here.
                opened = hr == S_OK;
            } else {
                driver = GetDriverForDatabase(db);
                if (!driver) {
                    endWith(QStringLiteral("Невозможно загрузить драйвер баз данных"));
                    break;
                }
            }
            ComPtr<IZRNStrings> params;
            driver->GetDatabaseParams(db, params.put());
            // The scripts get a list in any case, an empty one when the driver gives no
            // parameters.
            if (!params)
                params = ComPtr<IZRNStrings>(MakeCom<TZRNStringList>().get());
            if (db == QStringLiteral("ТН ВЭД")) {
                // No events, tables or digests for this database: it is only closed again if it
                // was opened here. InspectDatabaseFiles passes over the same name.
                if (opened)
                    driver->CloseDatabase(db);
                continue;
            }
            QString answer;
            if (scripts && !scripts->FireDatabaseEvent(exchange ? QStringLiteral("BEFORE_UPDATE_ARCHIVE")
                                                                : QStringLiteral("BEFORE_UPDATE_DATABASE"),
                                                       db, params.get(), &answer)) {
                endWith(answer);
                break;
            }
            answer.clear();
            // Without scripts the tables are always wanted. A script that says no has two ways:
            // with a text in answer it ends the whole process further down, with an empty answer
            // only the tables are passed over and the remaining events of this database still
            // fire.
            const bool tablesWanted =
                !scripts || scripts->FireDatabaseTablesEvent(QStringLiteral("UPDATE_DATABASE_TABLES"), db,
                                                             flags, source.get(), &answer);
            // A check of all the tables of a database whose structure and
            // definitions are those its last complete check or update left
            // has nothing to find: it is not made table by table (the start's
            // check of the files skips it alike). A complete update or check
            // keeps the digest it leaves.
            const bool wholeDatabase = !exchange && !tables && (flags & (ufUpdate | ufCheckStructure));
            QString digest, checked;
            if (tablesWanted && wholeDatabase && (flags & ufCheckStructure))
                digest = databaseStructureDigest(driver.get(), db, &checked);
            // The test for an empty digest matters: a digest that could not be made and a missing
            // stored one are both empty, and as equals they would skip a database that was never
            // checked.
            const bool unchanged = !digest.isEmpty() && digest == checked;
            if (tablesWanted && !unchanged) {
                // The build that makes the templates makes every table itself.
                const QString templatesOut = qEnvironmentVariable(StructureTemplatesOutVar);
                const bool anew = !exchange && (flags & ufUpdate) && wholeDatabase;
                // Has to be asked before the loop makes the tables. A template is saved only from
                // a database that had none of the listed tables, so that all of them come from
                // this run.
                const bool templateWanted =
                    anew && !templatesOut.isEmpty() && dbmNoTableYet(driver.get(), db, list.get());
                m_madeFromTemplate.clear();
                // Runs on every way out of the block, exceptions included, so names left from one
                // database cannot be taken for tables of the next, which may hold a table of the
                // same name.
                const auto forget = qScopeGuard([this] { m_madeFromTemplate.clear(); });
                // Comes before the batch begins its write transaction, because the template is
                // copied in, or the database emptied again, as a whole.
                if (anew && templatesOut.isEmpty())
                    TakeStructureTemplate(driver.get(), db, list.get());
                // Lives to the end of this block: an exception thrown by a table rolls back,
                // through the destructor, all that the batch has written so far.
                TFileStructureBatch batch(driver.get(), db, !exchange && (flags & ufUpdate));
                bool failed = false;
                for (int i = list->GetFirstIndex(db); i >= 0; i = list->GetNextIndex(db, i)) {
                    ComPtr<IZRNDataset> ds;
                    // A definition that cannot be had is no failure; the table is passed over
                    // without a step of the progress.
                    if (FAILED(list->GetDataset(i, ds.put())) || !ds)
                        continue;
                    QString error;
                    bool changed = false;
                    if (FAILED(UpdateTable(db, driver.get(), changed, error, flags, source.get(), ds.get(),
                                           i))) {
                        // Some steps fail without a text, for instance a refused UpdateStructure.
                        // The table name then stands in, so the log says at least where it
                        // happened.
                        if (error.isEmpty())
                            error = ds->GetTableName();
                        ErrorLogAppend(QStringLiteral("В процессе %1 произошла ошибка.").arg(word) +
                                       QStringLiteral("\r\n") + error);
                        result = E_FAIL;
                        // The first table that fails ends this loop, and through failed also the
                        // loop over the databases after the work done so far is committed.
                        failed = true;
                        break;
                    }
                    if (progress)
                        progress->StepProgress();
                }
                // a table the template brought that the update did not reach
                // is not made, as without the template
                if (failed)
                    for (const QString &table : std::as_const(m_madeFromTemplate)) {
                        int rows = 0;
                        const QString drop = QStringLiteral("DROP TABLE \"%1\"").arg(table);
                        // Runs before Commit, so with a batch the drops are written together with
                        // the tables that were kept. A drop that fails is added to the log and the
                        // others are still tried.
                        if (FAILED(driver->ExecSQL(db, drop, nullptr, false, &rows)))
                            ErrorLogAppend(drop);
                    }
                // what the tables before a failed one made is kept, as when
                // each was written on its own
                QString error;
                if (!batch.Commit(&error)) {
                    ErrorLogAppend(QStringLiteral("В процессе %1 произошла ошибка.").arg(word) +
                                   QStringLiteral("\r\n") + error);
                    result = E_FAIL;
                    failed = true;
                }
                if (failed) {
                    if (opened)
                        driver->CloseDatabase(db);
                    break;
                }
                // An update left digest empty above, so its digest is made only now, after the
                // commit, and covers the tables it has just changed.
                if (wholeDatabase) // a check changes nothing: its digest is the one it began with
                    keepStructureDigest(db, digest.isEmpty() ? databaseStructureDigest(driver.get(), db)
                                                             : digest);
                // Saved after the commit, so that the template is taken from written tables. A
                // failure is only logged and does not turn the update into a failed one.
                if (templateWanted) {
                    ComPtr<IDBStructureTemplate> templates;
                    if (!Supports(driver, templates) ||
                        FAILED(templates->SaveStructureTemplate(db, templatesOut)))
                        qWarning().noquote() << "no structure template of" << db << "was saved";
                }
            } else if (!tablesWanted && !answer.isEmpty()) {
                endWith(answer);
                break;
            }
            // Closed before the database events below, so their handlers do not run with this
            // opening still in place. If the close fails, opened stays true and the exception at
            // the end of the loop reports the database as in use, after the events have fired.
            if (opened && SUCCEEDED(driver->CloseDatabase(db)))
                opened = false;
            answer.clear();
            if (scripts) {
                if ((flags & ufUpdate) && !tables &&
                    !scripts->FireDatabaseEvent(QStringLiteral("UPDATE_DATABASE"), db, params.get(),
                                                &answer)) {
                    endWith(answer);
                    break;
                }
                if ((flags & ufCheckStructure) && !tables &&
                    !scripts->FireDatabaseEvent(QStringLiteral("CHECK_DATABASE_STRUCTURE"), db, params.get(),
                                                &answer)) {
                    endWith(answer);
                    break;
                }
                // Unlike the two events above, this one is fired for a caller's own list too.
                if ((flags & ufReindex) && !scripts->FireDatabaseEvent(QStringLiteral("REINDEX_DATABASE"), db,
                                                                       params.get(), &answer)) {
                    result = E_FAIL;
                    break;
                }
                // The answer is not looked at: by now this event can no longer stop the process.
                scripts->FireDatabaseEvent(QStringLiteral("AFTER_UPDATE_DATABASE"), db, params.get(),
                                           &answer);
            }
            if (opened)
                throw EDBManagerError(QStringLiteral("База данных %1 используется").arg(db));
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return result;
}

// Does one table, either checking its structure or changing it, never both in one call. The first
// step that fails sets ok to false and the later ones are left out, except AFTER_UPDATE_TABLE,
// which fires in any case. The error text is meant for the log, and changed is only ever raised,
// never reset.
HRESULT TZRNDbManager::UpdateTable(const QString &database, IDBDriver2 *driver, bool &changed, QString &error,
                                   int flags, IZRNStrings *source, IZRNDataset *dataset, int index)
{
    const QString table = dataset->GetTableName();
    ComPtr<IZRNDataset> detached;
    // The outcome shows in detached alone: a driver that leaves it empty is an SQL driver whose
    // tables the manager compares and alters itself. With a detached dataset the table does its
    // own maintenance.
    driver->CreateDetachedDataset(database, dataset, detached.put());
    ComPtr<IZRNTableMaintenance> maintenance;
    ComPtr<IZRNTableStructureCheck> structure;
    if (detached) {
        Supports(detached, maintenance);
        Supports(detached, structure);
    }
    const ComPtr<IZRNUpdateScripts> scripts = Scripts();
    const auto tableEvent = [&](const QString &name) {
        QString answer;
        // Without scripts every event agrees. The answer reaches error only on a refusal, so an
        // agreeing script cannot leave a text behind.
        if (!scripts || scripts->FireTableEvent(name, table, index, dataset, &answer))
            return true;
        error = answer;
        return false;
    };

    bool ok = true;
    if (flags & ufCheckStructure) {
        // Three cases: a dataset that can check itself does so, and no script is asked; without a
        // detached dataset the manager compares the table with its definition; a detached dataset
        // without the check interface leaves the matter to the CHECK_TABLE_STRUCTURE event alone.
        if (structure) {
            ok = SUCCEEDED(structure->CheckStructure(false, &error));
        } else {
            if (!detached) {
                // An SQL database: the manager compares the table with its definition.
                try {
                    const QStringList missing = CheckSqlTableStructure(driver, database, dataset);
                    // Only a real difference marks the structure as behind. An exception below
                    // fails the check as well, but says nothing about the table, and so does not
                    // make an update due.
                    if (!missing.isEmpty()) {
                        error = missing.join(QStringLiteral("\r\n"));
                        m_structureBehind = true;
                        ok = false;
                    }
                } catch (const EZRNError &e) {
                    error = e.message();
                    ok = false;
                }
            }
            ok = ok && tableEvent(QStringLiteral("CHECK_TABLE_STRUCTURE"));
        }
    } else {
        bool structureChanged = false;
        // Asked before anything is changed, so a table that is in use fails with its structure
        // untouched.
        if (maintenance)
            ok = SUCCEEDED(maintenance->CheckBusy(&error));
        if (ok && (flags & ufUpdate)) {
            ok = tableEvent(QStringLiteral("BEFORE_UPDATE_TABLE"));
            if (ok) {
                if (maintenance) {
                    ok = SUCCEEDED(maintenance->UpdateStructure(&structureChanged));
                } else if (m_madeFromTemplate.remove(table)) {
                    // Remove has taken the name off the list, so a failure later in the run no
                    // longer drops this table. Raising structureChanged also spares it the reindex
                    // below.
                    structureChanged = true; // made by the copy of the template
                } else {
                    try {
                        UpdateSqlTableStructure(driver, database, dataset, &structureChanged);
                    } catch (const EZRNError &e) {
                        error = e.message();
                        ok = false;
                    }
                }
                changed = changed || structureChanged;
            }
            ok = ok && tableEvent(QStringLiteral("UPDATE_TABLE"));
        }
        // The data script needs a source. UpdateSingleTable passes none, so a table made for a
        // dataset never has its data updated here.
        if (ok && source && (flags & ufUpdateData) && !(flags & ufExchange) && scripts) {
            QString answer;
            ok = scripts->FireTableDataEvent(QStringLiteral("UPDATE_TABLE_DATA"), table,
                                             dataset->GetUpdateType(), source, &answer);
            if (!ok)
                error = answer;
        }
        // A table whose structure has just changed is not reindexed. Under ufUpdate and ufReindex,
        // as CheckUpdate passes them, an unchanged table is therefore reindexed and a changed one
        // is not.
        if (ok && (flags & ufReindex) && !structureChanged)
            ok =
                maintenance ? SUCCEEDED(maintenance->Reindex()) : tableEvent(QStringLiteral("REINDEX_TABLE"));
        if (ok && maintenance && (flags & ufPack))
            ok = SUCCEEDED(maintenance->Pack(&error));
        if (ok && maintenance && (flags & ufCheck))
            ok = SUCCEEDED(maintenance->CheckValues(&error));
        // Fired for both kinds of table, whereas CheckValues and Pack above exist only where the
        // dataset does its own maintenance.
        if (ok && (flags & ufCheck))
            ok = tableEvent(QStringLiteral("VALCHKTABLES"));
    }
    QString afterError;
    // The text is set aside because a refused AFTER_UPDATE_TABLE writes into error too. If the
    // table failed with "A" and the event then refuses with "B", "A" is put back and reported; "B"
    // is reported only when all before it went well.
    std::swap(afterError, error);
    const bool after = tableEvent(QStringLiteral("AFTER_UPDATE_TABLE"));
    if (ok) {
        ok = after;
    } else {
        error = afterError;
    }
    return ok ? S_OK : E_FAIL;
}

// Makes or updates one table outside RunUpdate, for MakeDataset. It fires the database events
// around the table itself, but neither clears the log nor shows a message, so its errors are added
// to those already there.
bool TZRNDbManager::UpdateSingleTable(const QString &database, IZRNDataset *dataset, IDBDriver2 *driver)
{
    ComPtr<IZRNStrings> params;
    // Stricter than RunUpdate, which goes on with an empty list: without the parameters the table
    // is not touched.
    if (FAILED(driver->GetDatabaseParams(database, params.put())) || !params)
        return false;
    const ComPtr<IZRNUpdateScripts> scripts = Scripts();
    QString answer;
    if (scripts &&
        !scripts->FireDatabaseEvent(QStringLiteral("BEFORE_UPDATE_ARCHIVE"), database, params.get(), &answer))
        return false;
    bool changed = false;
    QString error;
    int flags = ufUpdate | ufReindex;
    // The null source leaves the data script out, and -1 tells the table events that the dataset
    // has no place in a table list.
    const bool ok = SUCCEEDED(UpdateTable(database, driver, changed, error, flags, nullptr, dataset, -1));
    if (!ok)
        ErrorLogAppend(error);
    // Fired after a failed table as well; only a refused BEFORE event above leaves without it.
    if (scripts)
        scripts->FireDatabaseEvent(QStringLiteral("AFTER_UPDATE_DATABASE"), database, params.get(), &answer);
    return ok;
}

void TZRNDbManager::MarkUpdateDue()
{
    if (!m_config)
        return;
    // "silent" stays: it is due already and asks nothing
    const QString due = m_config->ReadString(s_dbmStructures, s_dbmUpdateDue, QStringLiteral("Да"));
    // Since a missing value is read as "Да", this also writes the mark on a workplace that has
    // none yet.
    if (due != QStringLiteral("silent"))
        m_config->WriteString(s_dbmStructures, s_dbmUpdateDue, QStringLiteral("Да"));
}

bool TZRNDbManager::UpdateRanBefore() const
{
    if (!m_config)
        return false;
    // "Нет" is written when an update ends, "Да" when a check finds tables
    // behind their definitions; a new workplace holds "silent" or nothing
    const QString due = m_config->ReadString(s_dbmStructures, s_dbmUpdateDue, QString());
    // Read with an empty default, unlike in the other places, so that a missing value is not
    // mistaken for a "Да" that some check has written.
    return due == QStringLiteral("Нет") || due == QStringLiteral("Да");
}

// --- the database files before the start --------------------------------------

QList<ComPtr<IZRNDataset>> TZRNDbManager::databaseTables(const QString &database)
{
    // Besides the walk by index each name is compared once more for exact equality, so only tables
    // filed under precisely this name are taken. The returned references keep the definitions
    // alive for callers who work with bare pointers.
    QList<ComPtr<IZRNDataset>> tables;
    for (int t = m_tableList->GetFirstIndex(database); t >= 0; t = m_tableList->GetNextIndex(database, t))
        if (m_tableList->GetDatabaseName(t) == database)
            if (ComPtr<IZRNDataset> ds; SUCCEEDED(m_tableList->GetDataset(t, ds.put())) && ds)
                tables.append(ds);
    return tables;
}

QString TZRNDbManager::databaseStructureDigest(IDBDriver2 *driver, const QString &database, QString *checked,
                                               const QList<ComPtr<IZRNDataset>> *tables)
{
    // Filled only when the caller brings no tables. It has to outlive definitions, which holds
    // bare pointers into it.
    const QList<ComPtr<IZRNDataset>> own = tables ? QList<ComPtr<IZRNDataset>>() : databaseTables(database);
    QList<IZRNDataset *> definitions;
    for (const ComPtr<IZRNDataset> &t : tables ? *tables : own)
        definitions.append(t.get());
    QString digest;
    try {
        // If this throws, the digest stays empty. Callers read that as "not known": nothing is
        // skipped because of it, and it is never stored.
        digest = SqlStructureDigest(driver, database, definitions);
    } catch (const EZRNError &e) {
        qWarning().noquote() << "structure digest of" << database << ':' << e.message();
    }
    // The stored digest is read only when the caller wants to compare. Without a configuration it
    // is empty.
    if (checked)
        *checked = m_config ? m_config->ReadString(QStringLiteral("Databases\\") + database,
                                                   s_dbmStructureChecked, QString())
                            : QString();
    return digest;
}

void TZRNDbManager::keepStructureDigest(const QString &database, const QString &digest)
{
    // An empty digest is not written, so one that could not be made leaves the last stored one in
    // place.
    if (!digest.isEmpty() && m_config)
        m_config->WriteString(QStringLiteral("Databases\\") + database, s_dbmStructureChecked, digest);
}

QStringList TZRNDbManager::checkDatabaseStructure(IDBDriver2 *driver, const QString &database,
                                                  const QList<ComPtr<IZRNDataset>> &tables)
{
    // A database whose structure and definitions are those of its last
    // complete check has nothing behind: the digest says so in one query
    // instead of three a table.
    QString checked;
    const QString digest = databaseStructureDigest(driver, database, &checked, &tables);
    if (!digest.isEmpty() && checked == digest)
        return {};
    QStringList behind;
    // A table that could not be checked does not stop the others, but it keeps the digest from
    // being stored. The next start then checks this database again instead of taking it as done.
    bool complete = true;
    for (const ComPtr<IZRNDataset> &definition : tables) {
        try {
            behind += CheckSqlTableStructure(driver, database, definition.get());
        } catch (const EZRNError &e) {
            complete = false;
            qWarning().noquote() << "structure check of" << database << ':' << e.message();
        }
    }
    if (complete && behind.isEmpty())
        keepStructureDigest(database, digest);
    return behind;
}

// Gathers what is wrong with each database's file without changing the file itself. With updateDue
// set, what the update would make or mend anyway is not reported; tablesMadeBefore tells an empty
// file of a new workplace from one that has lost its tables.
QList<TZRNDbManager::TFileFinding> TZRNDbManager::InspectDatabaseFiles(bool updateDue, bool tablesMadeBefore)
{
    QList<TFileFinding> findings;
    for (int i = 0; i < m_tableList->GetDatabaseCount(); ++i) {
        TFileFinding f;
        f.database = m_tableList->GetDatabaseNameAt(i);
        if (f.database == QStringLiteral("ТН ВЭД")) // the update leaves it alone too
            continue;
        const QList<ComPtr<IZRNDataset>> tables = databaseTables(f.database);
        // With no tables defined for it, the database has nothing the program could miss.
        if (tables.isEmpty())
            continue;
        const ComPtr<IDBDriver2> driver = GetDriverForDatabase(f.database);
        // Drivers that keep no database files of their own, server databases for instance, have
        // nothing to look at here.
        if (!driver || !Supports(driver, f.files))
            continue;
        int state = 0;
        if (FAILED(
                f.files->CheckDatabaseFile(f.database, &f.fileName, &state, &f.readOnly, &f.place, &f.text)))
            continue;
        f.state = TSqliteFileState(state);
        // Comes from the settings and marks a database shipped as read-only, while readOnly was
        // reported by the driver for the file as it lies on the disk. The two are treated
        // differently all the way down.
        f.reference = IsReadOnlyDatabaseValue(
            m_tableList->GetConfigByName(f.database, QStringLiteral("readonly"), QString()));
        if (f.state == TSqliteFileState::Missing && updateDue && !f.reference)
            continue; // the update makes it
        // An empty file is normal before the first update. Once an update has run it means that
        // the tables are gone, so SettleDatabaseFiles treats it as damaged and asks, instead of
        // quietly filling it again.
        if (f.state == TSqliteFileState::Empty && tablesMadeBefore && !f.reference) {
            f.lostContent = true;
            f.text = QStringLiteral("Файл базы данных «%1» пуст: в %2 нет ни одного байта, хотя программа "
                                    "уже создавала в нём свои таблицы.")
                         .arg(f.database, QDir::toNativeSeparators(f.fileName));
        }
        if (f.state == TSqliteFileState::Sound && SUCCEEDED(driver->OpenDatabase(f.database, false))) {
            // True only if not one of the tables exists. A database with 1 of its 40 tables does
            // not count here; the missing 39 are found as behind their definitions.
            f.noTables = std::none_of(tables.begin(), tables.end(), [&](const ComPtr<IZRNDataset> &t) {
                return driver->TableExists(f.database, t->GetTableName());
            });
            // A table behind its definition (an update cut short, say)
            // makes the update due; a due update mends it anyway.
            if (!f.noTables && !updateDue && !f.readOnly && !f.reference)
                f.behind = checkDatabaseStructure(driver.get(), f.database, tables);
        }
        // a shipped database is read-only by design: only its damage is a finding
        if (f.reference
                ? f.state != TSqliteFileState::Sound || f.noTables
                : f.state != TSqliteFileState::Sound || f.readOnly || f.noTables || !f.behind.isEmpty())
            findings.append(f);
    }
    return findings;
}

// Gives back the text for the user whether or not the database could be restored, and restored
// tells which it was. Failures do not leave as EZRNError but become part of the text, so the start
// can go on without this database.
QString TZRNDbManager::RestoreShippedDatabase(const TFileFinding &f, bool *restored)
{
    *restored = false;
    const QString file = QDir::toNativeSeparators(f.fileName);
    const QString problem =
        !f.text.isEmpty()
            ? f.text
            : QStringLiteral("В файле базы данных «%1» нет её таблиц: %2.").arg(f.database, file);
    // Empty when the program carries no copy of this database; the method then only tells the
    // problem.
    const QString source = ShippedDatabaseSource(f.database);
    // In these two states rights are missing, and a fresh copy could not be written or read any
    // better.
    const bool restorable = f.state != TSqliteFileState::NoRead && f.state != TSqliteFileState::NoFolder;
    QString reason;
    if (!source.isEmpty() && restorable) {
        try {
            // Closed first, so the driver does not hold the file while it is moved away and
            // replaced.
            if (const ComPtr<IDBDriver2> driver = GetDriverForDatabase(f.database))
                driver->CloseDatabase(f.database);
            // Stays empty when there was no file, and then the closing text does not speak of a
            // saved damaged one.
            const QString kept =
                QFileInfo::exists(f.fileName) ? MoveDamagedSqliteFile(f.fileName, QString()) : QString();
            QDir().mkpath(QFileInfo(f.fileName).absolutePath());
            // QFile::copy does not overwrite, so it works only because the old file has been moved
            // away above. A folder that could not be made shows here too, as a failed copy.
            if (!QFile::copy(source, f.fileName))
                throw EZRNError(QStringLiteral("Не удалось записать файл %1.").arg(file));
            // the copy takes the resource's rights; the program opens it read-only anyway
            QFile::setPermissions(f.fileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
            *restored = true;
            return problem + u' ' +
                   (kept.isEmpty() ? QStringLiteral("Программа восстановила базу данных из своих ресурсов.")
                                   : QStringLiteral("Программа восстановила базу данных из своих ресурсов, "
                                                    "повреждённый файл сохранён как %1.")
                                         .arg(QFileInfo(kept).fileName()));
        } catch (const EZRNError &e) {
            reason = u' ' + e.message();
        }
    }
    return problem + reason +
           QStringLiteral(
               " Программа продолжит работу без этой базы данных: её таблицы недоступны, пока файл не "
               "будет восстановлен.");
}

// Works in a fixed order: shipped databases first, then missing rights, then a question for each
// damaged or missing file, and the gathered messages at the end. E_ABORT means that the program
// must not go on. tablesWanted is only ever set to true here, so the caller has to start it at
// false.
HRESULT TZRNDbManager::SettleDatabaseFiles(const QList<TFileFinding> &findings, bool *tablesWanted)
{
    // A shipped read-only database is never made empty nor updated: it comes
    // back from the program's own copy, or the start goes on without it.
    QStringList restored, unavailable;
    for (const TFileFinding &f : findings)
        if (f.reference) {
            bool done = false;
            const QString text = RestoreShippedDatabase(f, &done);
            (done ? restored : unavailable).append(text);
        }

    // Rights the program cannot give itself: told at once, and the start ends.
    QStringList refused;
    QMap<QString, QStringList> folders; // folder -> the databases that cannot be made in it
    for (const TFileFinding &f : findings) {
        if (f.reference)
            continue;
        if (f.state == TSqliteFileState::NoRead)
            refused.append(f.text);
        else if (f.state == TSqliteFileState::NoFolder)
            folders[f.place].append(u'«' + f.database + u'»');
    }
    // One line for each folder, not for each database: if «A» and «B» both lack the same folder,
    // the user reads once that «A», «B» cannot be made there, with the plural "базы данных".
    for (auto it = folders.cbegin(); it != folders.cend(); ++it)
        refused.append(
            QStringLiteral("Нет права на запись в папку %1: в ней нельзя создать %2 %3.")
                .arg(QDir::toNativeSeparators(it.key()),
                     it->size() > 1 ? QStringLiteral("базы данных") : QStringLiteral("базу данных"),
                     it->join(QStringLiteral(", "))));
    if (!refused.isEmpty()) {
        ShowErrorMsg(
            refused.join(QStringLiteral("\r\n")) +
                QStringLiteral("\r\n\r\nДайте вашей учётной записи это право и запустите программу снова."),
            QStringLiteral("Программа не может открыть базы данных"));
        return E_ABORT;
    }

    QStringList readOnly;
    for (const TFileFinding &f : findings) {
        if (f.reference)
            continue;
        // Files that exist but cannot be used as they are. They are kept under another name,
        // whereas a missing file has nothing to keep.
        const bool damaged = f.state == TSqliteFileState::NotDatabase ||
                             f.state == TSqliteFileState::CutShort || f.lostContent;
        if (damaged || f.state == TSqliteFileState::Missing) {
            // Worked out before the question, because the text promises this name and
            // RemakeDatabaseFile is given the same one.
            const QString keepAs = damaged ? DamagedSqliteFileName(f.fileName) : QString();
            qWarning().noquote() << "database file to settle before the start:" << f.text;
            QString text = f.text + QStringLiteral("\r\n\r\nВосстановите файл из резервной копии и запустите "
                                                   "программу снова или создайте новую пустую базу данных");
            text += damaged ? QStringLiteral(": повреждённый файл останется рядом под именем %1.")
                                  .arg(QFileInfo(keepAs).fileName())
                            : QStringLiteral(".");
            const int choice = ChooseCommandLink(
                text,
                {QStringLiteral("Создать новую пустую базу данных"), QStringLiteral("Закрыть программу")},
                QStringLiteral("База данных «%1» недоступна").arg(f.database), 2);
            // Only the first link goes on. Any other answer ends the start, before this file is
            // touched.
            if (choice != 1)
                return E_ABORT;
            QString kept;
            try {
                SafeCallCheck(f.files->RemakeDatabaseFile(f.database, keepAs, &kept));
            } catch (const EZRNError &e) {
                ShowErrorMsg(QStringLiteral("Базу данных «%1» не удалось создать заново.\r\n%2")
                                 .arg(f.database, e.message()));
                // Without the database there is nothing to go on with, so a failed attempt ends
                // the start just as a refusal does.
                return E_ABORT;
            }
            *tablesWanted = true;
        } else if (f.state == TSqliteFileState::Empty || f.noTables) {
            *tablesWanted = *tablesWanted || !f.readOnly;
        }
        const bool openable = f.state == TSqliteFileState::Sound || f.state == TSqliteFileState::Empty;
        // The file name is remembered for as long as the manager lives, so a second look in the
        // same session does not repeat the message. Files that were damaged or missing are not
        // openable here and have had their own question.
        if (openable && f.readOnly && !m_toldReadOnly.contains(f.fileName)) {
            m_toldReadOnly.insert(f.fileName);
            readOnly.append(QStringLiteral("«%1»: %2").arg(f.database, f.text));
        }
    }
    if (!unavailable.isEmpty())
        ShowErrorMsg(unavailable.join(QStringLiteral("\r\n")));
    if (!restored.isEmpty())
        ShowInfoMsg(restored.join(QStringLiteral("\r\n")));
    if (!readOnly.isEmpty())
        ShowWarningMsg(
            QStringLiteral("Базы данных открыты только для чтения, изменения в них сохранить нельзя:\r\n") +
            readOnly.join(QStringLiteral("\r\n")));
    return S_OK;
}

// Reads the due mark and inspects the files, without asking the user anything. look.wanted says
// whether the findings need action; a sound file that is merely read-only is among the findings
// but does not raise it.
TZRNDbManager::TFilesLook TZRNDbManager::LookAtDatabaseFiles()
{
    TFilesLook look;
    const QString due = m_config ? m_config->ReadString(s_dbmStructures, s_dbmUpdateDue, QStringLiteral("Да"))
                                 : QStringLiteral("Да");
    // ForceUpdateSwitch may be unset, so it is tested before it is called. Without a configuration
    // the update counts as due.
    look.updateDue = (ForceUpdateSwitch && ForceUpdateSwitch()) || due == QStringLiteral("silent") ||
                     due == QStringLiteral("Да");
    // When an update is due anyway the structures are not compared, which saves the longest part
    // of the look.
    look.findings = InspectDatabaseFiles(look.updateDue, UpdateRanBefore());
    // a read-only database is only told: no update can change it
    look.wanted = std::any_of(look.findings.begin(), look.findings.end(), [](const TFileFinding &f) {
        if (f.reference)
            return true; // damaged: restored or told
        // The file can be opened, so it matters only if tables are to be made or mended and the
        // file can be written. Every other state, such as a missing file or missing rights, is
        // wanted without further tests.
        if (f.state == TSqliteFileState::Sound || f.state == TSqliteFileState::Empty)
            return (f.noTables || f.state == TSqliteFileState::Empty || !f.behind.isEmpty()) && !f.readOnly;
        return true;
    });
    return look;
}

HRESULT TZRNDbManager::SettleLook(const TFilesLook &look)
{
    bool tablesWanted = false;
    // Any answer but S_OK, such as E_ABORT, goes back as it is, and the due mark is left alone.
    if (const HRESULT hr = SettleDatabaseFiles(look.findings, &tablesWanted); hr != S_OK)
        return hr;
    // A database the program has just made, or one without any of its
    // tables, gets them without a question; existing tables behind
    // their definitions ask, as any update does.
    if (look.updateDue || !m_config)
        return S_OK;
    // Goes before tables that are behind: if one database has just been made and another is
    // behind, "silent" is written and CheckUpdate runs without the question.
    if (tablesWanted)
        m_config->WriteString(s_dbmStructures, s_dbmUpdateDue, QStringLiteral("silent"));
    else if (std::any_of(look.findings.begin(), look.findings.end(),
                         [](const TFileFinding &f) { return !f.behind.isEmpty(); }))
        MarkUpdateDue();
    return S_OK;
}

// With run false it only answers whether something needs action, S_OK for yes and S_FALSE for no,
// and changes nothing. With run true it looks again and settles what it finds.
HRESULT TZRNDbManager::CheckDatabaseFiles(bool run)
{
    return SafeCall([&]() -> HRESULT {
        const TFilesLook look = LookAtDatabaseFiles();
        if (!run)
            return look.wanted ? S_OK : S_FALSE;
        return SettleLook(look);
    });
}

// S_OK means that nothing has been settled yet, because the look found something to act on or goOn
// said no. S_FALSE means that the files are settled and the start can go on to the tables. Any
// other code comes from SettleLook and is passed on.
HRESULT TZRNDbManager::CheckDatabaseFilesBeforeTables(const std::function<bool()> &goOn)
{
    return SafeCall([&]() -> HRESULT {
        // one look for both questions: the structures' check of every
        // database is most of it
        const TFilesLook look = LookAtDatabaseFiles();
        if (look.wanted || (goOn && !goOn()))
            return S_OK;
        // Nothing wanted does not mean nothing to do: read-only files are still told to the user
        // here.
        const HRESULT hr = SettleLook(look);
        return hr == S_OK ? S_FALSE : hr;
    });
}

// With run false it only tells whether an update is due: S_OK if it is, E_FAIL if not. With run
// true it also carries the update out, and S_FALSE then means that the user declined.
HRESULT TZRNDbManager::CheckUpdate(bool run)
{
    return SafeCall([&]() -> HRESULT {
        const QString &section = s_dbmStructures;
        const QString due = m_config ? m_config->ReadString(section, s_dbmUpdateDue, QStringLiteral("Да"))
                                     : QStringLiteral("Да");
        const bool silent = due == QStringLiteral("silent");
        const bool forced = ForceUpdateSwitch && ForceUpdateSwitch();
        if (!forced && !silent && due != QStringLiteral("Да"))
            return E_FAIL;
        if (!run)
            return S_OK;
        QString selection;
        if (!silent) {
            if (m_config)
                selection = m_config->ReadString(section, QStringLiteral("Список"), QString());
            // The hook ChooseDatabases, when set, takes the place of the dialog. In both cases
            // selection goes in as last stored and comes back as chosen.
            const bool confirmed = ChooseDatabases ? ChooseDatabases(selection)
                                                   : ChooseDatabasesForUpdate(m_tableList.get(), selection);
            // Stored before the answer is looked at, so the selection is written even when the
            // user declines.
            if (m_config)
                m_config->WriteString(section, QStringLiteral("Список"), selection);
            // The due mark stays as it was, so the next call asks again.
            if (!confirmed)
                return S_FALSE;
        }
        // the structure digests the update keeps and its end go into one
        // save of the settings, after the tables are written
        HoldRegistryChanges();
        HRESULT hr = E_FAIL;
        try {
            hr = Update(selection, ufInternalClose | ufUpdateData | ufUpdate | ufReindex, nullptr);
            // Only a complete success takes the mark away. After a failure or an exception it
            // stays, and the update is offered again.
            if (hr == S_OK && m_config)
                m_config->WriteString(section, s_dbmUpdateDue, QStringLiteral("Нет"));
        } catch (...) {
            // The hold on the settings has to be let go on this way out too, or the changes
            // gathered since HoldRegistryChanges would stay held.
            ReleaseRegistryChangesLogged();
            throw;
        }
        // a failed save is logged, as each of the settings' writes was
        ReleaseRegistryChangesLogged();
        return hr;
    });
}

// --- exchange databases and datasets --------------------------------------------

HRESULT TZRNDbManager::OpenExchangeDatabase(IUnknown *configuration, QString *name, QString *serverId)
{
    return SafeCall([&]() -> HRESULT {
        std::unique_lock guard(m_exchangeLock);
        ComPtr<IZRNConfig> config;
        Supports(configuration, config);
        const int count = int(m_exchange.size());
        QString exchangeName = QStringLiteral("EXCHANGEDB%1").arg(count);
        // Takes the lowest free number. With EXCHANGEDB0 and EXCHANGEDB2 open, count is 2 and the
        // loop stops at EXCHANGEDB1; with 0 and 1 open it finds no gap, and the name set above,
        // EXCHANGEDB2, is used.
        for (int i = 0; i < count; ++i)
            if (!m_exchange.contains(QStringLiteral("EXCHANGEDB%1").arg(i))) {
                exchangeName = QStringLiteral("EXCHANGEDB%1").arg(i);
                break;
            }
        const QString type = config ? config->ReadString(QStringLiteral("Databases\\") + exchangeName,
                                                         QStringLiteral("type"), QStringLiteral("SQLITE"))
                                    : QStringLiteral("SQLITE");
        guard.unlock(); // FindDriver does not touch the exchange list
        const ComPtr<IDBDriver2> driver = FindDriver(type);
        guard.lock();
        if (!driver)
            return E_FAIL;
        // Name and server id are handed out before the database is opened, so they are filled even
        // when the opening fails; the result tells whether they are of use.
        if (name)
            *name = exchangeName;
        if (serverId)
            *serverId = driver->GetServerId();
        const HRESULT hr = driver->OpenDatabaseWithConfig(exchangeName, config.get(), true);
        // Entered only once it is open. From then on GetDriverForDatabase finds its driver by this
        // type instead of asking the configuration.
        if (SUCCEEDED(hr))
            m_exchange.insert(exchangeName.toUpper(), TExchangeInfo{exchangeName, type});
        return hr;
    });
}

HRESULT TZRNDbManager::CloseExchangeDatabase(const QString &name)
{
    ComPtr<IDBDriver2> driver;
    bool wasExchange = false;
    QString type;
    {
        std::lock_guard guard(m_exchangeLock);
        if (m_exchange.contains(name.toUpper())) {
            wasExchange = true;
            // The entry is taken out and its type kept in one step under the lock. The type is
            // needed below, since with the entry gone GetDriverForDatabase would ask the
            // configuration about a name that exists only here. The entry stays gone even if the
            // close then fails.
            type = m_exchange.take(name.toUpper()).driverType;
        }
    }
    driver = wasExchange ? FindDriver(type) : GetDriverForDatabase(name);
    return driver ? driver->CloseDatabase(name) : E_FAIL;
}

// Asks the driver for a table provider and, if allowed, brings the table up to its definition.
// Each failure on the way is S_FALSE, and info is written only on success, so the callers set it
// to null beforehand.
HRESULT TZRNDbManager::MakeDataset(IDBDriver2 *driver, const QString &database, IZRNDataset *dataset,
                                   bool updateStructure, IZRNTableinfo **info)
{
    if (!driver)
        return S_FALSE;
    ComPtr<IZRNTableinfo> made;
    bool updated = false;
    if (FAILED(driver->CreateTableProvider(database, dataset, made.put())) || !made) {
        // An SQL driver needs the table before its provider: make it, then try again.
        if (!updateStructure || !UpdateSingleTable(database, dataset, driver))
            return S_FALSE;
        // The table has just been made by its definition, so the update further down would only
        // repeat the work and its events.
        updated = true;
        if (FAILED(driver->CreateTableProvider(database, dataset, made.put())) || !made)
            return S_FALSE;
    }
    // For a table that already existed. If its update fails, the provider made above is released
    // and not handed out.
    if (updateStructure && !updated && !UpdateSingleTable(database, dataset, driver))
        return S_FALSE;
    *info = made.Detach();
    return S_OK;
}

HRESULT TZRNDbManager::CreateExchangeDataset(const QString &exchangeDatabase, IZRNDataset *dataset,
                                             bool updateStructure, IZRNTableinfo **info)
{
    return SafeCall([&]() -> HRESULT {
        *info = nullptr;
        if (!dataset || dataset->GetTableName().isEmpty())
            throw EEmptyTableName(
                QStringLiteral("TZRNDbManager.create_exchange_dataset - не указано имя таблицы"));
        ComPtr<IDBDriver2> driver;
        {
            // The lock is held for this test only: GetDriverForDatabase takes the same lock itself
            // and must be called after it is released.
            std::lock_guard guard(m_exchangeLock);
            if (!m_exchange.contains(exchangeDatabase.toUpper()))
                return S_FALSE;
        }
        driver = GetDriverForDatabase(exchangeDatabase);
        return MakeDataset(driver.get(), exchangeDatabase, dataset, updateStructure, info);
    });
}

HRESULT TZRNDbManager::CreateDataset(const QString &database, IZRNDataset *dataset, bool updateStructure,
                                     IZRNTableinfo **info)
{
    return SafeCall([&]() -> HRESULT {
        *info = nullptr;
        if (!dataset || dataset->GetTableName().isEmpty())
            throw EEmptyTableName(QStringLiteral("TZRNDbManager.create_dataset - не указано имя таблицы"));
        // An empty driver is not tested here; MakeDataset answers it with S_FALSE.
        const ComPtr<IDBDriver2> driver = GetDriverForDatabase(database);
        // a read-only database's tables are opened as they are, never made or changed
        if (IsReadOnlyDatabaseValue(
                m_tableList->GetConfigByName(database, QStringLiteral("readonly"), QString())))
            updateStructure = false;
        return MakeDataset(driver.get(), database, dataset, updateStructure, info);
    });
}
