// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/drivers/dstable.h"
#include "data/drivers/zrn_data.h"
#include "data/drivers/zrn_sessionmanager.h"
#include "platform/db/dataset.h"

#include <QtCore/QHash>

#include <atomic>
#include <memory>
#include <optional>

class TDbfTable;
class TParadoxTable;

inline constexpr GUID CLSID_BDEDataModule = MakeGUID("{197A04F0-BCDC-4BBD-A541-94C272355441}");

// The SQL a table engine would run is not available over table files: every
// statement answers this error.
DATA_EXPORT QString BdeNotSupportedText(const QString &operation);

// The SQL text of a BDE database: the engine's quote character, named markers.
class DATA_EXPORT TBdeDialect final : public TSqlDialect
{
public:
    QString Placeholder(int n) const override { return QStringLiteral(":P%1").arg(n + 1); }
    bool HasReturning() const override { return false; }
    // The table files keep no transactions.
    QString BeginWriteSql() const override { return QString(); }

protected:
    // The engine's local SQL names; no statement runs over the table files.
    QString AutoIncType(bool) const override { return QStringLiteral("autoinc"); }
    QString BinaryType() const override { return QStringLiteral("blob"); }
};

// One open BDE database: a folder of table files. Off the main thread it has
// its own session (name "S<n>") with a private folder. The statement calls
// of TSqlConnection are the engine's SQL and raise "not supported".
class DATA_EXPORT TThreadDatabase final : public TSqlConnection
{
public:
    TThreadDatabase(QString databaseName, QString componentName, QString folder);
    ~TThreadDatabase() override;

    const QString &DatabaseName() const { return m_databaseName; }
    const QString &ComponentName() const { return m_componentName; }
    // The folder of the tables (the "PATH" parameter), with a trailing separator.
    const QString &Path() const { return m_path; }
    // Empty for the default session.
    const QString &SessionName() const { return m_sessionName; }
    TSessionInfo *Session() const { return m_session.get(); }
    // Gives the database its own session; the session's folder lives as long as the database.
    void UseSession(const QString &name);
    bool Connected() const { return m_connected; }
    // Checks the folder; raises EBdeEngineError when it is missing.
    void Open();
    void Close() { m_connected = false; }
    // The data module's count of open databases: this one counts until it is freed.
    void SetOpenCounter(std::shared_ptr<std::atomic_int> counter);

    // The table file of a table name: "X.DBF" names a dBASE file, every other
    // name (with or without an extension) the Paradox file "X.DB". An existing
    // file is found whatever the letter case. Raises for a name that leaves the folder.
    QString TableFile(const QString &tableName) const;

    const TSqlDialect &Dialect() const override { return m_dialect; }
    int Execute(const QString &sql, const QVariantList &values = {}) override;
    void Query(const QString &sql, const QVariantList &values, const TRowHandler &row,
               QStringList *columns = nullptr) override;
    int ExecuteParams(const QString &sql, const TParams &params) override;
    void QueryParams(const QString &sql, const TParams &params, const TRowHandler &row,
                     QStringList *columns = nullptr) override;
    qint64 LastInsertId() override { return 0; }
    void Begin() override {}
    void Commit() override {}
    void Rollback() override {}
    bool InTransaction() const override { return false; }
    // The fields of the table file; empty when there is none.
    QStringList TableColumns(const QString &table) override;

protected:
    bool EngineInTransaction() const override { return false; }

private:
    QString m_databaseName, m_componentName, m_path, m_sessionName;
    std::unique_ptr<TSessionInfo> m_session;
    std::shared_ptr<std::atomic_int> m_openCounter;
    TBdeDialect m_dialect;
    bool m_connected = false;
};

// An error of the table engine itself (folder or table file), as opposed to
// any other failure while a database opens.
class DATA_EXPORT EBdeEngineError : public EZRNError
{
public:
    explicit EBdeEngineError(QString message) : EZRNError(std::move(message)) {}
};

// The server dataset of one table file of a BDE database: a Paradox table
// (.DB) or a dBASE table (.DBF). Reload reads the file's records (deleted
// dBASE records are skipped); every later post and delete goes back to the
// file: at once, or, between BeginWrite and CommitWrite (a provider's apply),
// all together at the commit, with the file held exclusively for the whole
// apply. Borrows the database. Main thread, or serialised by the data module.
class DATA_EXPORT TDriverTable : public TDSTable
{
    Q_OBJECT
public:
    explicit TDriverTable(TThreadDatabase *database, QObject *owner = nullptr);
    ~TDriverTable() override;

    bool Transactional() const { return m_transactional; }
    void SetTransactional(bool on) { m_transactional = on; }

    // Reads the file; a table without fields takes the file's.
    void OpenTable() override { Reload(); }
    // Opens (or re-reads) the dataset from the file; the range stays.
    void Reload();
    // Reloads when the file changed since it was read or the table is closed.
    void EnsureCurrent();
    // The provider's parameters: a range on the parameters' fields, or none.
    void PSSetParams(const TParams &params);
    const TParams &RangeParams() const { return m_rangeParams; }
    // Removes every record of the file.
    void EmptyTable();

    // An apply: the file is opened exclusively (and re-read first when someone
    // else changed it); changes collect until CommitWrite writes them or
    // RollbackWrite drops them. Any range is lifted for the apply.
    void BeginWrite();
    void CommitWrite();
    void RollbackWrite() noexcept;

protected:
    void InternalRefresh() override;
    void FileReplaced() override { m_stamp = {}; }
    bool PostErrorsShown() const override;
    void DoBeforePost() override;
    void DoAfterPost() override;
    void DoBeforeDelete() override;
    void DoAfterDelete() override;

private:
    struct TStamp
    {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        bool operator==(const TStamp &) const = default;
    };
    struct TPending
    {
        qint64 fileIndex = -1; // -1: a new record
        bool dirty = false;
        bool deleted = false;
        QVariantList values; // the stored fields' values after the last post
    };
    struct TOpenFile;

    TStamp FileStamp() const;
    void AddFieldsFromFile();
    std::unique_ptr<TOpenFile> OpenFile(bool write) const;
    void ReadFrom(TOpenFile &file, const TStamp &stamp);
    void Flush();
    void FlushTo(TOpenFile &file);
    qint64 NextAutoInc(TField *field);

    bool m_transactional = false;

    TStamp m_stamp;
    bool m_loading = false;
    bool m_inApply = false;
    bool m_inserting = false;
    TBookmark m_deleting = NullBookmark;
    QHash<TBookmark, qint64> m_fileIndex; // record -> its place in the file
    QHash<TBookmark, TPending> m_pending;
    QList<TBookmark> m_pendingOrder;
    QHash<QString, qint64> m_autoIncNext; // upper-case field name -> next number of this apply
    std::unique_ptr<TOpenFile> m_writeFile;
    std::optional<TParams> m_suspendedRange;
    TParams m_rangeParams;
};

// Holds a detached driver table and frees it with the last reference; answers
// IZRNDataset with the table's fields, indexes and names, and the table's
// maintenance interfaces (structure check and update, reindex, merge, busy
// check, pack), which count their references here.
class DATA_EXPORT TTblDataset final : public TInterfacedObject<IZRNDataset>
{
public:
    explicit TTblDataset(std::unique_ptr<TDriverTable> table);
    ~TTblDataset() override;
    TDriverTable *Table() const { return m_table.get(); }

    QString GetFullName() override { return m_table->FullName(); }
    HRESULT SetFullName(const QString &name) override;
    QString GetTableName() override { return m_table->TableName(); }
    HRESULT SetTableName(const QString &name) override;
    int GetFieldCount() override { return m_table->FieldCount(); }
    HRESULT GetField(int index, IZRNField **field) override;
    int GetIndexCount() override { return m_table->IndexDefs().Count(); }
    HRESULT GetIndex(int index, IZRNIndex **index_) override;
    QString GetProviderName() override { return m_providerName; }
    HRESULT SetProviderName(const QString &name) override;
    int GetUpdateType() override { return m_table->UpdateType(); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    std::unique_ptr<TDriverTable> m_table;
    QString m_providerName;
};

// The provider of a driver table: resolves to the table (its posts and
// deletes reach the file at the end of the apply) and takes parameters as a
// range on the table.
class DATA_EXPORT TPDoxDataProvider final : public TZRNDatasetProvider
{
    Q_OBJECT
public:
    explicit TPDoxDataProvider(QObject *owner = nullptr);

    QVariant GetRecords(int count, int *recsOut, int options, const QString &commandText, QVariant *params,
                        QVariant *ownerData) override;
    QVariant ApplyUpdates(const QVariant &delta, int maxErrors, int *errorCount,
                          QVariant *ownerData) override;

protected:
    void SetParams(const TParams &params) override;
    void BeginApply() override;
    void CommitApply() override;
    void RollbackApply() override;

private:
    TDriverTable *Table() const;
    bool m_reload = true;
};

// The data module of the BDE driver ("BDE"): databases are folders of table
// files (configuration "Databases\<name>", key "Каталог"). Single instance.
class DATA_EXPORT TBDEDataModule : public TZRNRemoteDataModule
{
public:
    TBDEDataModule();

    QString GetDriverType() override { return QStringLiteral("BDE"); }
    QString GetDriverDescription() override { return QStringLiteral("Работа с таблицами Paradox"); }
    GUID GetClassId() override { return CLSID_BDEDataModule; }

    std::unique_ptr<TDataSet> CreateTableDataset(const QString &database, IZRNDataset *definition,
                                                 bool builderFlag) override;
    bool RetargetDataset(TTableInfo &table, IZRNDataset *definition) override;
    // Raises for a missing or blank folder. With `create` a missing folder is made.
    std::unique_ptr<TSqlConnection> CreateConnection(const QString &database, IZRNConfig *config,
                                                     bool create) override;
    // An error of the table engine (a missing folder): the "Ошибка BDE"
    // warning; any other failure the shared "create_connection_internal" one.
    QString ConnectionFailureWarning(const std::exception &error) override;
    bool IsConnected(TSqlConnection *connection) override;
    TBaseProvider *CreateProvider(TDataSet *dataSet, const QString &name) override;
    int LookupSQL(const QString &database, const QString &sql, const QString &fieldName,
                  const TParams &params, QVariant *value) override;

    // The open database of that name, or null. Borrowed.
    TThreadDatabase *Database(const QString &name) const;
    // How many sessions were opened off the main thread.
    int SessionCount() const;

    HRESULT CreateDetachedDataset(const QString &database, IZRNDataset *dataset,
                                  IZRNDataset **detached) override;
    bool TableExists(const QString &database, const QString &table) override;
    HRESULT EmptyTable(const QString &table) override;
    HRESULT OpenQuery(const QString &database, const QString &sql, IZRNParams *params, bool uniDirectional,
                      bool convertQuotes, IZRNDataset **dataset, IZRNTableinfo **info) override;
    HRESULT ExecSQL(const QString &database, const QString &sql, IZRNParams *params, bool convertQuotes,
                    int *rowsAffected) override;
    // Looks the key up in the table's records (there is no SQL to ask).
    HRESULT LookupValue(const QString &table, const QString &resultField, const QString &keyFields,
                        const QVariant &keyValues, QVariant *value) override;

private:
    int m_sessionCounter = 0;
    // Outlives the module's members: the base class frees the databases later.
    std::shared_ptr<std::atomic_int> m_openCount;
};
