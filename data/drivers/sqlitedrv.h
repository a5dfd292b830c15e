// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/drivers/sqlitedb.h"
#include "data/drivers/sqlitepreload.h"
#include "data/intf/dbfileintf.h"
#include "data/intf/dbtemplateintf.h"
#include "data/drivers/zrn_unitable.h"
#include "data/drivers/zrn_data.h"
#include "platform/db/dataset.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <map>
#include <memory>

inline constexpr GUID CLSID_SqliteDataModule = MakeGUID("{9CFF41B4-74E1-4AFF-8C3E-4AFCDD74298A}");
inline constexpr GUID CLSID_SqliteEncryptDataModule = MakeGUID("{04BC92FE-8F11-415C-9936-E67B63F5FEE6}");

// The data module part shared by the SQL drivers: server datasets, SQL
// providers, queries, statements and write transactions over the driver's
// TSqlConnection. Statements on a database that is not open fail naming it.
class DATA_EXPORT TZRNUniRemoteDataModule : public TZRNRemoteDataModule,
                                            public IDBQueryRows,
                                            public IDBSqlDriver
{
public:
    // The SQL of the driver's engine, the one its connections speak.
    virtual const TSqlDialect &SqlDialect() const = 0;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TZRNRemoteDataModule::AddRef(); }
    ULONG Release() override { return TZRNRemoteDataModule::Release(); }

    std::unique_ptr<TDataSet> CreateTableDataset(const QString &database, IZRNDataset *definition,
                                                 bool builderFlag) override;
    bool RetargetDataset(TTableInfo &table, IZRNDataset *definition) override;
    TBaseProvider *CreateProvider(TDataSet *dataSet, const QString &name) override;

    bool TableExists(const QString &database, const QString &table) override;
    HRESULT EmptyTable(const QString &table) override;
    HRESULT OpenQuery(const QString &database, const QString &sql, IZRNParams *params, bool uniDirectional,
                      bool convertQuotes, IZRNDataset **dataset, IZRNTableinfo **info) override;
    HRESULT ExecSQL(const QString &database, const QString &sql, IZRNParams *params, bool convertQuotes,
                    int *rowsAffected) override;
    HRESULT QueryRows(const QString &database, const QString &sql, IZRNParams *params, const TRowHandler &row,
                      QStringList *columns) override;
    HRESULT QueryRowsAhead(const QString &database, const QString &sql, IZRNParams *params,
                           const TRowHandler &row, QStringList *columns) override;

    // IDBSqlDriver
    QString GetColumnType(int dataType, int size, bool added) override;
    QString GetIndexListSql() override { return SqlDialect().IndexListSql(); }
    QString GetStructureListSql() override { return SqlDialect().StructureListSql(); }
    QString GetColumnLengthListSql() override { return SqlDialect().ColumnLengthListSql(); }
    HRESULT BeginWrite(const QString &database) override;
    HRESULT CommitWrite(const QString &database) override;
    HRESULT RollbackWrite(const QString &database) override;

private:
    // QueryRows, or with `ahead` QueryRowsAhead.
    HRESULT queryRows(const QString &database, const QString &sql, IZRNParams *params, const TRowHandler &row,
                      QStringList *columns, bool ahead);
};

// The data module of the plain SQLite driver ("SQLITE"). Configuration of a
// database (section "Databases\<name>"): "sqlite.file", the database file;
// "sqlite.busytimeout", milliseconds to wait for another writer (15000).
class DATA_EXPORT TSqliteDataModule : public TZRNUniRemoteDataModule,
                                      public IDBDatabaseFile,
                                      public IDBStructureTemplate
{
public:
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TZRNUniRemoteDataModule::AddRef(); }
    ULONG Release() override { return TZRNUniRemoteDataModule::Release(); }

    QString GetDriverType() override { return QStringLiteral("SQLITE"); }
    QString GetDriverDescription() override { return QStringLiteral("Работа с форматом SQLITE"); }
    GUID GetClassId() override { return CLSID_SqliteDataModule; }
    const TSqlDialect &SqlDialect() const override;
    // A file that is not there (without `create`), damaged or not readable
    // raises naming it; a sound file the user cannot write opens read-only.
    std::unique_ptr<TSqlConnection> CreateConnection(const QString &database, IZRNConfig *config,
                                                     bool create) override;
    // Each failure's text once: every table of the database would repeat it.
    QString ConnectionFailureWarning(const std::exception &error) override;

    // IDBDatabaseFile, on the file of "sqlite.file"
    HRESULT CheckDatabaseFile(const QString &database, QString *fileName, int *state, bool *readOnly,
                              QString *place, QString *text) override;
    HRESULT RemakeDatabaseFile(const QString &database, const QString &keepAs, QString *keptFile) override;

    // The file and options of the database's settings, before its file's
    // own rights are asked.
    static TSqlitePreloadFile ConfiguredOpening(const QString &database, IZRNConfig *config);

    // IDBStructureTemplate, on plain files only: the encrypted driver has none
    HRESULT CopyStructureTemplate(const QString &database) override;
    HRESULT ClearDatabase(const QString &database) override;
    HRESULT SaveStructureTemplate(const QString &database, const QString &folder) override;

protected:
    // Completes the options before the connection opens; raises to refuse.
    virtual void PrepareConnection(const QString &database, IZRNConfig *config, TSqliteOpenOptions &options);
    // Whether the files carry no readable header (the encrypted driver).
    virtual bool EncryptedFiles() const { return false; }
    static QString DatabaseFileName(const QString &database, IZRNConfig *config);
    // Kept for the database's next opening when it is out of any
    // transaction; an encrypted one goes.
    void KeepClosedConnection(const QString &database, std::unique_ptr<TSqlConnection> connection) override;

private:
    // How a connection this module made was opened.
    struct TOpenedAs
    {
        QString file;
        bool readOnly = false;
        bool encrypted = false;
        int busyTimeoutMs = 0;
        quint64 device = 0, inode = 0; // the file it opened
    };
    // A connection of a closed database, for its next opening: the structure
    // update closes each database it made, and the tables are published from
    // it right after; a new connection would read the whole schema again.
    // It answers only an opening of the same file (the same device and
    // inode: the open connection keeps the file's inode from being reused)
    // with the same options; any other opening lets it go.
    struct TKeptConnection
    {
        TOpenedAs openedAs;
        std::unique_ptr<TSqlConnection> connection;
    };
    std::unique_ptr<TSqlConnection> takeKeptConnection(const QString &database, const QString &file,
                                                       const TSqliteOpenOptions &options);
    // The open database's connection when this module made it writable and
    // plain, out of any transaction; null otherwise.
    TSqliteConnection *plainWritableConnection(const QString &database) const;
    // Puts a copy of the file `source` in place of the connection's file
    // while that is still the empty one the connection made: written beside
    // it under a name of its own, synced once and renamed over it, then the
    // connection opens it. The library's copy into the empty file syncs its
    // journal, the folder and the file (four waits for the disk); a process
    // cut short here leaves the empty file or the whole copy, never a part of
    // it. False, with the file as it was, where that cannot be done.
    bool placeTemplateFile(TSqliteConnection *connection, const QString &source);
    // Removes the copies beside `fileName` that processes no longer running
    // left there; those of a running process stay.
    static void removeAbandonedTemplateCopies(const QString &fileName);

    QSet<QString> m_toldFailures;
    std::map<QString, TKeptConnection> m_kept;           // upper-case database name
    QHash<const TSqlConnection *, TOpenedAs> m_openedAs; // the connections this module made
};

// The databases among `databases` configured for the plain driver (section
// "Databases\<name>", type SQLITE), as it would open them, and those of the
// encrypted driver without a key, as it opens a plain file (read-only): what
// a start hands PreloadSqliteConnections. Reads the configuration on the
// caller's thread.
DATA_EXPORT QList<TSqlitePreloadFile> SqlitePreloadFiles(IZRNConfig *config, const QStringList &databases);

// The data module of the encrypted SQLite driver ("DBCIPHER"), on SQLCipher.
// The database key is a secret of the installation: a random key made when
// the database is created, kept protected (platform/registry) in the
// database's section as "dbcipher.key"; a key stored in clear is still read.
// A plain SQLite file without a key (the shipped nomenclature) opens as it
// is, read-only.
class DATA_EXPORT TSqliteEncryptDataModule : public TSqliteDataModule
{
public:
    QString GetDriverType() override { return QStringLiteral("DBCIPHER"); }
    QString GetDriverDescription() override { return QStringLiteral("Работа с зашифрованным SQLITE"); }
    GUID GetClassId() override { return CLSID_SqliteEncryptDataModule; }

protected:
    void PrepareConnection(const QString &database, IZRNConfig *config, TSqliteOpenOptions &options) override;
    bool EncryptedFiles() const override { return true; }
};
