// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitedrv.h"

#include "data/drivers/sqlitefile.h"
#include "data/drivers/sqlitepreload.h"
#include "data/drivers/sqlitetemplatecopy.h"
#include "data/drivers/sqlprovider.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_variants.h"
#include "data/manager/shippeddb.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/registry/secret.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

// The plain driver has nothing to add: the options stay as CreateConnection set them.
void TSqliteDataModule::PrepareConnection(const QString &, IZRNConfig *, TSqliteOpenOptions &) {}

// Settles how the database opens by the first case that fits: a stored key is used; a plain file
// without a key opens read-only and unencrypted; a database being created gets a new key; anything
// else is refused. CreateConnection calls it before any connection exists, so raising here opens
// nothing.
void TSqliteEncryptDataModule::PrepareConnection(const QString &database, IZRNConfig *config,
                                                 TSqliteOpenOptions &options)
{
    const QString section = QStringLiteral("Databases\\") + database;
    const QString ident = QStringLiteral("dbcipher.key");
    options.encrypted = true;
    // Without a configuration the stored key counts as absent, and no new key can be made either,
    // since there is nowhere to keep it.
    const QString stored = config ? config->ReadString(section, ident, QString()) : QString();
    QString key;
    if (!stored.isEmpty()) {
        const QByteArray bytes = QByteArray::fromBase64(stored.toLatin1());
        // The stored text comes in two forms: the base64 of a protected secret, or a key in clear.
        // The decoded bytes serve to tell them apart; a clear key is used as the text that was
        // stored, not as those bytes.
        if (IsProtectedSecret(bytes)) {
            // A key that is present but cannot be unprotected stops the opening. Going on to the
            // branch that makes a key would overwrite the stored one, and with it the way to read
            // the existing file.
            if (!UnprotectSecret(bytes, &key))
                DatabaseError(
                    QStringLiteral("The key of database %1 cannot be read on this computer").arg(database));
        } else {
            key = stored;
        }
    } else if (IsPlainSqliteFile(DatabaseFileName(database, config))) {
        // A plain database shipped without a key (the program's own
        // nomenclature) is read as it is, never written.
        options.encrypted = false;
        // Both flags end up in the connection's record: encrypted = false lets
        // KeepClosedConnection keep it, while readOnly = true makes plainWritableConnection refuse
        // it. The return leaves options.key unset.
        options.readOnly = true;
        return;
    } else if (options.create && config) {
        // A new database gets a new random key, kept only in protected form.
        QByteArray random(32, Qt::Uninitialized);
        // The 32 random bytes come from the system's generator and become 64 hexadecimal
        // characters, and that text is the key.
        QRandomGenerator::system()->generate(random.begin(), random.end());
        key = QString::fromLatin1(random.toHex());
        config->WriteString(section, ident, QString::fromLatin1(ProtectSecret(key).toBase64()));
        // Saved before the connection is made: a file encrypted with a key that was not yet stored
        // could not be opened again after a crash.
        config->Save();
    } else {
        DatabaseError(QStringLiteral("No key is configured for database %1").arg(database));
    }
    options.key = key.toUtf8();
}

// CreateConnection and SqlitePreloadFiles both take their settings from here, so a connection
// opened ahead at the start and one opened on demand agree on file, read-only flag and timeout.
// Without a configuration the file name is empty and the other fields keep their defaults.
TSqlitePreloadFile TSqliteDataModule::ConfiguredOpening(const QString &database, IZRNConfig *config)
{
    TSqlitePreloadFile opening;
    opening.file = DatabaseFileName(database, config);
    if (!config)
        return opening;
    const QString section = QStringLiteral("Databases\\") + database;
    // A database configured read-only (the shipped reference data) is never
    // written, whatever the rights on its file, and never made.
    opening.readOnly = DatabaseConfiguredReadOnly(config, database);
    bool ok = false;
    const int timeout =
        config->ReadString(section, QStringLiteral("sqlite.busytimeout"), QString()).toInt(&ok);
    // Zero is a valid timeout and is kept; a missing, unreadable or negative value gives the
    // default. So "5000" gives 5000 and "0" gives 0, while "-1", "abc" and an empty setting give
    // 15000.
    opening.busyTimeoutMs = ok && timeout >= 0 ? timeout : 15000;
    return opening;
}

// Keeps the order of `databases` and leaves out those of other drivers, encrypted databases that
// have a key, and those without a file name. Without a configuration the list is empty.
QList<TSqlitePreloadFile> SqlitePreloadFiles(IZRNConfig *config, const QStringList &databases)
{
    QList<TSqlitePreloadFile> files;
    if (!config)
        return files;
    for (const QString &database : databases) {
        // the driver the table list gives the database: no type and no
        // folder of tables is SQLite
        const QString section = QStringLiteral("Databases\\") + database;
        const QString type = config->ReadString(section, QStringLiteral("type"), QString());
        // A database with no type counts as SQLite only while its "Каталог" setting is empty too;
        // a type that is set decides alone, in any letter case.
        const bool plain = type.isEmpty()
                               ? config->ReadString(section, QStringLiteral("Каталог"), QString()).isEmpty()
                               : type.compare(QLatin1String("SQLITE"), Qt::CaseInsensitive) == 0;
        // the encrypted driver's database without a key: a plain file (the
        // shipped nomenclature) it opens as the plain driver would, read-only
        // (the worker leaves a file that is no plain database to the driver)
        const bool plainOfCipher =
            type.compare(QLatin1String("DBCIPHER"), Qt::CaseInsensitive) == 0 &&
            config->ReadString(section, QStringLiteral("dbcipher.key"), QString()).isEmpty();
        if (!plain && !plainOfCipher)
            continue;
        TSqlitePreloadFile f = TSqliteDataModule::ConfiguredOpening(database, config);
        // Matches what TSqliteEncryptDataModule::PrepareConnection decides for a plain file
        // without a key, so the file is opened ahead with the same rights the driver will ask for.
        f.readOnly = f.readOnly || plainOfCipher;
        if (!f.file.trimmed().isEmpty())
            files.append(f);
    }
    return files;
}

// Looks for a connection in order of cost: the one kept from the last closing, then one the
// preload opened, then a new one. The file is inspected and the options are completed first,
// because a connection that is already open may be used only if it fits them.
std::unique_ptr<TSqlConnection> TSqliteDataModule::CreateConnection(const QString &database,
                                                                    IZRNConfig *config, bool create)
{
    const TSqlitePreloadFile configured = ConfiguredOpening(database, config);
    const QString &file = configured.file;
    const bool configuredReadOnly = configured.readOnly;
    TSqliteOpenOptions options;
    // A database configured read-only is not created even when the caller asks for it; if its file
    // is missing, the missing file is reported instead.
    options.create = create && !configuredReadOnly;
    options.busyTimeoutMs = configured.busyTimeoutMs;
    // What is wrong with the file is told in its own words, before the
    // library's: it names the file and the right that is missing.
    const TSqliteFileReport report = InspectSqliteFile(file, EncryptedFiles());
    // A missing file is no problem when it is to be created: only its folder is made here, and the
    // library makes the file on opening. In other cases a problem text that is not empty stops the
    // opening.
    if (report.state == TSqliteFileState::Missing && options.create)
        QDir().mkpath(QFileInfo(file).absolutePath());
    else if (const QString problem = SqliteFileProblemText(database, file, report); !problem.isEmpty())
        DatabaseError(problem);
    // Opened for writing, the library would take the file read-only
    // without a word and fail at the first change.
    options.readOnly = report.readOnly || configuredReadOnly;
    // Must come before the kept and preloaded connections are tried: it can still change readOnly
    // and encrypted, which takeKeptConnection compares.
    PrepareConnection(database, config, options);
    // A kept connection still has its record in m_openedAs, so it is returned without a new
    // insert.
    if (std::unique_ptr<TSqlConnection> kept = takeKeptConnection(database, file, options))
        return kept;
    // Taken from the final options, after PrepareConnection, since later decisions about this
    // connection rest on the record.
    TOpenedAs openedAs{file, options.readOnly, options.encrypted, options.busyTimeoutMs};
    std::unique_ptr<TSqliteConnection> connection =
        TakePreloadedSqliteConnection(file, options, &openedAs.device, &openedAs.inode);
    if (!connection) {
        connection = std::make_unique<TSqliteConnection>(file, options);
        // Asked after the connection is made, because a new file has no inode before that. When
        // the file cannot be identified, both numbers become 0, and KeepClosedConnection will not
        // keep such a connection.
        if (!SqliteFileIdentity(file, &openedAs.device, &openedAs.inode))
            openedAs.device = openedAs.inode = 0;
    }
    // The key is the bare address, so the record must go when the connection does: a later
    // connection could be given the same address and be taken for this one.
    m_openedAs.insert(connection.get(), openedAs);
    return connection;
}

// Takes ownership in every case. A connection that is not kept closes when the parameter is
// destroyed. A null one has no record and is turned away before InTransaction is called on it.
void TSqliteDataModule::KeepClosedConnection(const QString &database,
                                             std::unique_ptr<TSqlConnection> connection)
{
    const auto openedAs = m_openedAs.constFind(connection.get());
    if (openedAs == m_openedAs.constEnd() || openedAs->encrypted || openedAs->inode == 0 ||
        connection->InTransaction()) {
        m_openedAs.remove(connection.get());
        return;
    }
    // The record is copied, not moved: the entry in m_openedAs stays while the connection is kept,
    // and its next user relies on it.
    TKeptConnection kept{*openedAs, std::move(connection)};
    // one kept a database: an older one goes (its record with it)
    if (const auto older = m_kept.find(database.toUpper()); older != m_kept.end()) {
        // The record is removed while the older connection still exists to give its address;
        // erasing the entry then closes that connection.
        m_openedAs.remove(older->second.connection.get());
        m_kept.erase(older);
    }
    m_kept.insert_or_assign(database.toUpper(), std::move(kept));
}

std::unique_ptr<TSqlConnection> TSqliteDataModule::takeKeptConnection(const QString &database,
                                                                      const QString &file,
                                                                      const TSqliteOpenOptions &options)
{
    const auto found = m_kept.find(database.toUpper());
    if (found == m_kept.end())
        return nullptr;
    // Moved out of the map before anything is compared, so the entry is gone whether it fits or
    // not. If it does not fit, `kept` closes the connection when the function returns.
    TKeptConnection kept = std::move(found->second);
    m_kept.erase(found);
    const TOpenedAs &was = kept.openedAs;
    quint64 device = 0, inode = 0;
    // The path alone does not prove it is the same file. If the connection opened inode 100 and
    // the file was then moved aside and made anew as inode 200, the connection would still read
    // the old file; the device and inode show the difference.
    if (was.file == file && was.readOnly == options.readOnly && was.encrypted == options.encrypted &&
        was.busyTimeoutMs == options.busyTimeoutMs && SqliteFileIdentity(file, &device, &inode) &&
        device == was.device && inode == was.inode)
        return std::move(kept.connection);
    m_openedAs.remove(kept.connection.get());
    return nullptr;
}

// An empty result means there is nothing new to tell. The texts are remembered for the life of the
// module or until RemakeDatabaseFile clears them.
QString TSqliteDataModule::ConnectionFailureWarning(const std::exception &error)
{
    // told once: every table of the database would repeat it
    const QString text = TZRNUniRemoteDataModule::ConnectionFailureWarning(error);
    if (m_toldFailures.contains(text))
        return QString();
    m_toldFailures.insert(text);
    return text;
}

const TSqlDialect &TSqliteDataModule::SqlDialect() const
{
    // One instance serves all modules of this class and lives until the program ends, so callers
    // may hold the reference.
    static const TSqliteDialect dialect;
    return dialect;
}

QString TSqliteDataModule::DatabaseFileName(const QString &database, IZRNConfig *config)
{
    return config ? config->ReadString(QStringLiteral("Databases\\") + database,
                                       QStringLiteral("sqlite.file"), QString())
                  : QString();
}

// Inspects the file without opening a connection. S_OK means sound and writable; any other state
// is S_FALSE, with the details in the output pointers, each of which may be null. The readOnly
// answer comes from the file inspection, not from a read-only setting in the configuration.
HRESULT TSqliteDataModule::CheckDatabaseFile(const QString &database, QString *fileName, int *state,
                                             bool *readOnly, QString *place, QString *text)
{
    return SafeCall([&]() -> HRESULT {
        const QString file = DatabaseFileName(database, Config());
        const TSqliteFileReport report = InspectSqliteFile(file, EncryptedFiles());
        if (fileName)
            *fileName = file;
        if (state)
            *state = int(report.state);
        if (readOnly)
            *readOnly = report.readOnly;
        if (place)
            *place = report.place;
        if (text) {
            *text = SqliteFileProblemText(database, file, report);
            // A sound file may still need a word: with no problem to describe, the text explains
            // why the file is read-only.
            if (text->isEmpty())
                *text = SqliteReadOnlyText(file, report);
        }
        return report.state == TSqliteFileState::Sound && !report.readOnly ? S_OK : S_FALSE;
    });
}

HRESULT TSqliteDataModule::RemakeDatabaseFile(const QString &database, const QString &keepAs,
                                              QString *keptFile)
{
    return SafeCall([&]() -> HRESULT {
        // Cleared first, so it stays empty when there was no file to move or when a step before
        // the move fails.
        if (keptFile)
            keptFile->clear();
        // The database is closed before its file is moved. If the closing keeps the connection for
        // reuse, takeKeptConnection will find another inode at the path and let it go.
        CloseDatabase(database);
        const QString file = DatabaseFileName(database, Config());
        if (file.trimmed().isEmpty())
            DatabaseError(QStringLiteral("Не задано имя базы данных"));
        if (QFileInfo::exists(file)) {
            const QString kept = MoveDamagedSqliteFile(file, keepAs);
            if (keptFile)
                *keptFile = kept;
        }
        // The remade file starts afresh: a failure already told about the old file must be told
        // again if it happens with the new one.
        m_toldFailures.clear();
        return OpenDatabase(database, true);
    });
}

// Gives null when the database has no open connection or there is no definition. The fields are
// built from the definition, not read from the database.
std::unique_ptr<TDataSet> TZRNUniRemoteDataModule::CreateTableDataset(const QString &database,
                                                                      IZRNDataset *definition,
                                                                      bool builderFlag)
{
    TSqlConnection *c = Connection(database);
    if (!c || !definition)
        return nullptr;
    auto table = std::make_unique<TZRNUniTable>(c);
    table->SetTableName(definition->GetTableName());
    QStringList indexes;
    BuildFieldsFromTableInfo(table.get(), &indexes, definition, builderFlag, nullptr, true, false);
    table->FullName = definition->GetFullName();
    for (int i = 0; i < definition->GetIndexCount(); ++i) {
        ComPtr<IZRNIndex> index;
        // An index the definition fails to hand over is skipped; the dataset is still made with
        // the others.
        if (SUCCEEDED(definition->GetIndex(i, index.put())) && index)
            table->IndexList.append(TZRNUniTable::IndexLine(index.get()));
    }
    return table;
}

// Points an existing dataset at another table without replacing the dataset object, so references
// to it stay good. False means it is not one of this driver's datasets or there is no definition,
// and nothing was changed.
bool TZRNUniRemoteDataModule::RetargetDataset(TTableInfo &table, IZRNDataset *definition)
{
    auto *t = dynamic_cast<TZRNUniTable *>(table.dataSet.get());
    if (!t || !definition)
        return false;
    const bool active = t->Active();
    // Closed before the name changes, so that rows of the old table are not left under the new
    // name; `active` remembers whether to load again.
    t->Close();
    t->SetTableName(definition->GetTableName());
    if (auto *p = dynamic_cast<TZRNSQLProvider *>(FindProvider(table.providerName))) {
        // The provider knows its table by name: a new one for the new table.
        auto fresh = std::make_unique<TZRNSQLProvider>(t->Connection(), t->TableName());
        // The same object name lets table.providerName find the new provider as it found the old
        // one.
        fresh->setObjectName(p->objectName());
        fresh->SetDataSet(t);
        RegisterProvider(std::move(fresh));
    }
    // The provider is looked up again by name, because the one registered above is the one that
    // must load the rows; the earlier pointer may no longer be good.
    if (active)
        if (auto *p = dynamic_cast<TZRNSQLProvider *>(FindProvider(table.providerName)))
            p->Reload();
    return true;
}

TBaseProvider *TZRNUniRemoteDataModule::CreateProvider(TDataSet *dataSet, const QString &name)
{
    auto *t = dynamic_cast<TZRNUniTable *>(dataSet);
    if (!t)
        return nullptr;
    auto p = std::make_unique<TZRNSQLProvider>(t->Connection(), t->TableName());
    p->setObjectName(name);
    p->SetDataSet(t);
    // Taken before the move, since registration takes the ownership; the caller gets a pointer it
    // must not delete.
    TBaseProvider *raw = p.get();
    RegisterProvider(std::move(p));
    return raw;
}

bool TZRNUniRemoteDataModule::TableExists(const QString &database, const QString &table)
{
    TSqlConnection *c = Connection(database);
    // A database that is not open answers false, the same as a missing table.
    return c && c->HasTable(table);
}

// E_FAIL means that no such table is known here or that its dataset is of another kind.
HRESULT TZRNUniRemoteDataModule::EmptyTable(const QString &table)
{
    return SafeCall([&]() -> HRESULT {
        TTableInfo *t = FindTable(table);
        auto *ds = t ? dynamic_cast<TZRNUniTable *>(t->dataSet.get()) : nullptr;
        if (!ds)
            return E_FAIL;
        // The table name becomes part of the statement text, so the dialect has to quote it: a
        // parameter cannot stand for an identifier.
        ds->Connection()->Execute(QStringLiteral("delete from ") +
                                  ds->Connection()->Dialect().QuoteIdentifier(ds->TableName()));
        // The statement goes past the dataset, which would go on showing the deleted rows until
        // its provider reloads.
        if (ds->Active())
            if (auto *p = dynamic_cast<TZRNSQLProvider *>(FindProvider(t->providerName)))
                p->Reload();
        return S_OK;
    });
}

// Runs the query into a dataset held in memory and registers a read-only provider for it. `info`
// must not be null; `dataset` may be, and on entry it may hold a dataset whose field types are to
// be used.
HRESULT TZRNUniRemoteDataModule::OpenQuery(const QString &database, const QString &sql, IZRNParams *params,
                                           bool, bool, IZRNDataset **dataset, IZRNTableinfo **info)
{
    return SafeCall([&]() -> HRESULT {
        *info = nullptr;
        TSqlConnection *c = &OpenConnection(database);
        // The dataset, its provider and the table info share this name, for example "query7"; the
        // counter keeps the names of separate queries apart.
        const QString name = QStringLiteral("query%1").arg(NextCounter());
        TParams copy;
        const TParams &values = ParamsOfIntf(params, copy);
        // The caller's dataset, when given, fixes the field types by name.
        ComPtr<IZRNDataset> given(dataset ? *dataset : nullptr);
        // Matches column names in any letter case. A column the given dataset lacks, or no given
        // dataset at all, gives ftUnknown and leaves the size at the caller's 0.
        const auto givenType = [&given](const QString &column, int *size) {
            if (given)
                for (int i = 0; i < given->GetFieldCount(); ++i) {
                    ComPtr<IZRNField> f;
                    if (SUCCEEDED(given->GetField(i, f.put())) &&
                        f->GetFieldName().compare(column, Qt::CaseInsensitive) == 0) {
                        *size = f->GetSize();
                        return TFieldType(f->GetDataType());
                    }
                }
            return ftUnknown;
        };
        auto ds = std::make_unique<TDataSet>();
        ds->SetName(name);
        ds->SetLogChanges(false);
        const auto appendRow = [&ds](const QVariantList &r) {
            ds->Append();
            for (int col = 0; col < r.size(); ++col)
                ds->Fields(col)->SetAsVariant(r[col]);
            ds->Post();
        };
        // Typed by the model, rows go straight into the dataset; otherwise
        // they are held until the first non-null value of each column tells
        // its type.
        QList<QVariantList> rows;
        QStringList columns;
        bool streaming = false;
        c->QueryParams(
            sql, values,
            [&](const QVariantList &row) {
                if (streaming) {
                    appendRow(row);
                    return;
                }
                // Reached while no field is defined yet. The test for empty `columns` matters
                // because all_of is true for an empty list, which would start streaming into a
                // dataset without fields.
                if (ds->FieldDefs().Count() == 0 && !columns.isEmpty()) {
                    QList<std::pair<TFieldType, int>> types;
                    for (const QString &column : std::as_const(columns)) {
                        int size = 0;
                        types.append({givenType(column, &size), size});
                    }
                    // One untyped column is enough to hold all rows: if the given dataset knows ID
                    // but not NAME, the types are {ID's type, ftUnknown} and streaming stays
                    // false.
                    streaming = std::all_of(types.begin(), types.end(),
                                            [](const auto &t) { return t.first != ftUnknown; });
                    if (streaming) {
                        for (int col = 0; col < columns.size(); ++col)
                            ds->FieldDefs().Add(columns[col], types[col].first, types[col].second);
                        ds->CreateDataSet();
                        appendRow(row);
                        return;
                    }
                }
                rows.append(row);
            },
            &columns);
        // Also covers a query that returned no rows: the row handler never ran, so the fields are
        // defined here and the dataset is empty but open. Types from the given dataset still come
        // before those guessed from values.
        if (!streaming) {
            for (int col = 0; col < columns.size(); ++col) {
                int size = 0;
                TFieldType type = givenType(columns[col], &size);
                if (type == ftUnknown)
                    type = QueryColumnType(rows, col);
                ds->FieldDefs().Add(columns[col], type, size);
            }
            ds->CreateDataSet();
            for (const QVariantList &r : std::as_const(rows))
                appendRow(r);
        }
        // Appending leaves the cursor on the last row; the reader expects to start at the first.
        ds->First();
        auto provider = std::make_unique<TZRNDatasetProvider>();
        provider->setObjectName(name);
        provider->SetDataSet(ds.get());
        provider->SetOptions(poReadOnly);
        RegisterProvider(std::move(provider));
        // Taken before `ds` is moved into the table info below, which owns the dataset from then
        // on; the provider and the wrapper refer to the same object.
        TDataSet *raw = ds.get();
        if (dataset) {
            // The caller's reference to the given dataset is released before its pointer is
            // overwritten. `given` holds its own pointer for the lookups above, which are finished
            // by now.
            if (*dataset)
                (*dataset)->Release();
            *dataset = ComPtr<IZRNDataset>(MakeCom<TZRNDataset>(raw, false, name, name).get()).Detach();
        }
        auto clone = MakeCom<TCloneTableInfo>(this, std::move(ds), database, QString(), GetDriverType(), name,
                                              name, GetServerId());
        *info = ComPtr<IZRNTableinfo>(clone.get()).Detach();
        return S_OK;
    });
}

HRESULT TZRNUniRemoteDataModule::QueryInterface(REFIID iid, void **object)
{
    // The cast picks the part of the object that belongs to the interface asked for. With several
    // bases these parts have different addresses, so storing plain `this` would give the caller
    // the wrong one. The caller owns the added reference.
    if (object && iid == IID_IDBQueryRows) {
        *object = static_cast<IDBQueryRows *>(this);
        AddRef();
        return S_OK;
    }
    if (object && iid == IID_IDBSqlDriver) {
        *object = static_cast<IDBSqlDriver *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNRemoteDataModule::QueryInterface(iid, object);
}

HRESULT TZRNUniRemoteDataModule::QueryRows(const QString &database, const QString &sql, IZRNParams *params,
                                           const TRowHandler &row, QStringList *columns)
{
    return queryRows(database, sql, params, row, columns, false);
}

HRESULT TZRNUniRemoteDataModule::QueryRowsAhead(const QString &database, const QString &sql,
                                                IZRNParams *params, const TRowHandler &row,
                                                QStringList *columns)
{
    return queryRows(database, sql, params, row, columns, true);
}

// Serves both public forms, which differ only in the connection method called. The rows go to the
// handler one by one and no dataset is built.
HRESULT TZRNUniRemoteDataModule::queryRows(const QString &database, const QString &sql, IZRNParams *params,
                                           const TRowHandler &row, QStringList *columns, bool ahead)
{
    return SafeCall([&]() -> HRESULT {
        TSqlConnection &c = OpenConnection(database);
        // Declared here because `values` may refer to it: it has to live until the query is
        // finished.
        TParams copy;
        const TParams &values = ParamsOfIntf(params, copy);
        if (ahead)
            c.QueryParamsAhead(sql, values, row, columns);
        else
            c.QueryParams(sql, values, row, columns);
        return S_OK;
    });
}

// `rowsAffected` must not be null. It is set to 0 before anything can fail, so a failed statement
// reports no rows.
HRESULT TZRNUniRemoteDataModule::ExecSQL(const QString &database, const QString &sql, IZRNParams *params,
                                         bool, int *rowsAffected)
{
    return SafeCall([&]() -> HRESULT {
        *rowsAffected = 0;
        TSqlConnection &c = OpenConnection(database);
        TParams copy;
        const TParams &values = ParamsOfIntf(params, copy);
        *rowsAffected = c.ExecuteParams(sql, values);
        return S_OK;
    });
}

QString TZRNUniRemoteDataModule::GetColumnType(int dataType, int size, bool added)
{
    const TSqlDialect &d = SqlDialect();
    return added ? d.AddedColumnType(TFieldType(dataType), size) : d.ColumnType(TFieldType(dataType), size);
}

// The transaction belongs to the database's connection. Until CommitWrite or RollbackWrite ends
// it, KeepClosedConnection will not keep that connection, and copying or clearing the structure is
// refused.
HRESULT TZRNUniRemoteDataModule::BeginWrite(const QString &database)
{
    return SafeCall([&]() -> HRESULT {
        OpenConnection(database).Begin();
        return S_OK;
    });
}

HRESULT TZRNUniRemoteDataModule::CommitWrite(const QString &database)
{
    return SafeCall([&]() -> HRESULT {
        OpenConnection(database).Commit();
        return S_OK;
    });
}

HRESULT TZRNUniRemoteDataModule::RollbackWrite(const QString &database)
{
    return SafeCall([&]() -> HRESULT {
        TSqlConnection &c = OpenConnection(database);
        // Read before the rollback, which ends the transaction. S_FALSE tells the caller that
        // there was none to undo.
        const bool open = c.InTransaction();
        c.Rollback();
        return open ? S_OK : S_FALSE;
    });
}

TSqliteConnection *TSqliteDataModule::plainWritableConnection(const QString &database) const
{
    auto *c = dynamic_cast<TSqliteConnection *>(Connection(database));
    // A database that is not open, or a connection of another kind, gives the end iterator, so the
    // test below returns before `c` is used.
    const auto openedAs = c ? m_openedAs.constFind(c) : m_openedAs.constEnd();
    if (openedAs == m_openedAs.constEnd() || openedAs->readOnly || openedAs->encrypted || c->InTransaction())
        return nullptr;
    return c;
}

// Fills a new, empty database from a ready file. S_FALSE means the template does not apply and the
// database was left alone: encrypted, read-only, in a transaction, without a template, or no
// longer empty.
HRESULT TSqliteDataModule::CopyStructureTemplate(const QString &database)
{
    return SafeCall([&]() -> HRESULT {
        TSqliteConnection *c = EncryptedFiles() ? nullptr : plainWritableConnection(database);
        const QString folder = StructureTemplateFolder();
        if (!c || folder.isEmpty())
            return S_FALSE;
        // The template bears the database file's own name: for /data/main.db and the folder
        // /templates it is /templates/main.db.
        const QString source = QDir(folder).filePath(QFileInfo(c->FileName()).fileName());
        if (!QFileInfo(source).isFile())
            return S_FALSE;
        // the question the connection asked when it opened: no statement more
        bool empty = false;
        // Each table, index, view and trigger has a row in sqlite_master, so a count of 0 means no
        // structure at all. `empty` stays false if no row arrives, and nothing is overwritten
        // then.
        c->Query(QStringLiteral("select count(*) from sqlite_master"), {},
                 [&](const QVariantList &row) { empty = row.value(0).toLongLong() == 0; });
        if (!empty)
            return S_FALSE;
        // Replacing the file is tried first; when it is not possible the file is unchanged, and
        // the library's own copy does the work through the open connection.
        if (!placeTemplateFile(c, source))
            c->CopyDatabaseFrom(source);
        return S_OK;
    });
}

// A start cut short between a copy's write and its rename leaves the copy
// beside the file (`<file>.tmp.<pid>.<n>`); the empty file it was meant for
// brings the next start here again, which removes the copies of processes
// that are gone. A live process's copy may still be renamed: it stays.
void TSqliteDataModule::removeAbandonedTemplateCopies(const QString &fileName)
{
    const QFileInfo file(fileName);
    QDir folder = file.dir();
    const QString prefix = file.fileName() + QStringLiteral(".tmp.");
    for (const QString &name : folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System)) {
        // For main.db the name main.db.tmp.4242.7 leaves "4242" and "7". A name without exactly
        // these two numbers was not made as such a copy and is left alone.
        const QStringList parts = name.mid(prefix.size()).split(u'.');
        if (parts.size() != 2)
            continue;
        bool pidRead = false, numberRead = false;
        const qint64 pid = parts.at(0).toLongLong(&pidRead);
        parts.at(1).toULongLong(&numberRead);
        // Zero and negative values would make kill address process groups, and a value too large
        // for pid_t would turn into another number in the cast. This process's own copies stay, as
        // they may still be waiting for use.
        if (!pidRead || !numberRead || pid <= 0 || pid > std::numeric_limits<pid_t>::max() ||
            pid == ::getpid())
            continue;
        // Signal 0 sends nothing and just checks that the process exists. Only ESRCH proves it is
        // gone; a refusal for lack of rights means that it is running under another user.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            folder.remove(name);
    }
}

bool TSqliteDataModule::placeTemplateFile(TSqliteConnection *connection, const QString &source)
{
    const auto openedAs = m_openedAs.find(connection);
    const QByteArray target = QFile::encodeName(connection->FileName());
    struct stat made;
    // The path must still lead to the very file the connection opened, and it must have no bytes.
    // Anything else may hold data that the rename would destroy.
    if (openedAs == m_openedAs.end() || ::stat(target.constData(), &made) != 0 || made.st_size != 0 ||
        quint64(made.st_dev) != openedAs->device || quint64(made.st_ino) != openedAs->inode)
        return false;
    removeAbandonedTemplateCopies(connection->FileName());
    // the copy the start wrote ahead, given the rights the library gave the
    // file it made
    QByteArray part = QFile::encodeName(TakeSqliteTemplateCopy(connection->FileName(), source));
    // The mask drops the file type from the mode and keeps the rights: 0100644 becomes 0644. If
    // the rights cannot be set, the copy is deleted and a new one is written below.
    bool written = !part.isEmpty() && ::chmod(part.constData(), made.st_mode & 07777) == 0;
    if (!part.isEmpty() && !written)
        ::unlink(part.constData());
    if (!written) {
        QByteArray bytes;
        if (!ReadSqliteTemplate(QFile::encodeName(source), &bytes))
            return false;
        part = SqliteTemplateCopyName(target);
        // The new copy is written beside the target under its own name, as a rename replaces a
        // file in one step only within one file system.
        if (!WriteSqliteTemplateCopy(part, bytes, made.st_mode & 07777))
            return false;
        written = true;
    }
    // nobody may have written into the empty file meanwhile, another
    // process neither: its pages would be lost with it
    struct stat still;
    // The same conditions as at the start, asked again right before the rename because writing the
    // copy took time. If one fails, the copy is deleted and the caller falls back to the library's
    // copy.
    if (!written || ::stat(target.constData(), &still) != 0 || still.st_size != 0 ||
        still.st_ino != made.st_ino || still.st_dev != made.st_dev ||
        ::rename(part.constData(), target.constData()) != 0) {
        ::unlink(part.constData());
        return false;
    }
    // the preload worker may have opened the empty file: the connection's
    // close must not drop the locks of its descriptor
    SettleSqlitePreload(connection->FileName());
    // After the rename the connection still has the old, empty file open, which no longer has a
    // name; it must open the path again to see the template.
    connection->ReopenPlainFile();
    // The file now at the path has another inode. With the old one on record, takeKeptConnection
    // would reject this connection at the next opening.
    if (!SqliteFileIdentity(connection->FileName(), &openedAs->device, &openedAs->inode))
        openedAs->device = openedAs->inode = 0;
    return true;
}

// Needs an open, plain, writable database outside a transaction. Unlike CopyStructureTemplate,
// which answers S_FALSE, it treats anything else as a failure, because the caller asked for a
// change that was not made.
HRESULT TSqliteDataModule::ClearDatabase(const QString &database)
{
    return SafeCall([&]() -> HRESULT {
        TSqliteConnection *c = EncryptedFiles() ? nullptr : plainWritableConnection(database);
        if (!c)
            return E_FAIL;
        c->CopyDatabaseFrom(QString());
        return S_OK;
    });
}

HRESULT TSqliteDataModule::SaveStructureTemplate(const QString &database, const QString &folder)
{
    return SafeCall([&]() -> HRESULT {
        TSqliteConnection *c = EncryptedFiles() ? nullptr : plainWritableConnection(database);
        if (!c || folder.isEmpty())
            return E_FAIL;
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(QFileInfo(c->FileName()).fileName());
        // An older template of that name is removed first, so the copy starts from no file and
        // nothing of the old one is left in it.
        QFile::remove(target);
        c->CopyDatabaseTo(target);
        return S_OK;
    });
}

HRESULT TSqliteDataModule::QueryInterface(REFIID iid, void **object)
{
    if (object && iid == IID_IDBDatabaseFile) {
        *object = static_cast<IDBDatabaseFile *>(this);
        AddRef();
        return S_OK;
    }
    // The encrypted driver does not offer this interface, so a caller learns from the query itself
    // that templates are not to be had; the request then goes on to the base class.
    if (object && iid == IID_IDBStructureTemplate && !EncryptedFiles()) {
        *object = static_cast<IDBStructureTemplate *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNUniRemoteDataModule::QueryInterface(iid, object);
}
