// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_configstamp.h"
#include "data/data_global.h"
#include "data/drivers/sqlitefile.h"
#include "data/intf/dbfileintf.h"
#include "data/intf/dbstartcheckintf.h"
#include "data/manager/tablelist.h"
#include "data/manager/zrn_dbmanagerreg.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>

class DATA_EXPORT EDBManagerError : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

class DATA_EXPORT EEmptyTableName : public EDBManagerError
{
public:
    using EDBManagerError::EDBManagerError;
};

// Update flags of IDBManager2::Update.
enum TUpdateFlag : int {
    ufUpdate = 0x0001,
    ufReindex = 0x0002,
    ufRepair = 0x0004,
    ufPack = 0x0008,
    ufUpdateData = 0x0010,
    ufReserved = 0x0020,
    ufCheck = 0x0040,
    ufReportSuccess = 0x0100,
    ufCheckStructure = 0x0200,
    ufCheckContents = 0x0400,
    ufExchange = 0x2000,
    ufInternalClose = 0x4000,
};

// The caption of the progress and the word of the messages for a set of flags.
DATA_EXPORT QString UpdateProcessCaption(int flags);
DATA_EXPORT QString UpdateProcessWord(int flags);

// Makes missing tables, adds missing columns and makes missing secondary
// indexes of a registered table's definition through the driver (the SQL
// drivers, which have no maintenance object of their own). Names are checked
// as plain identifiers and quoted; `changed` tells whether anything was
// executed. Raises EDBManagerError.
DATA_EXPORT void UpdateSqlTableStructure(IDBDriver2 *driver, const QString &database, IZRNDataset *definition,
                                         bool *changed);
// The statements that make the table of a registered definition on a
// database without it, as UpdateSqlTableStructure runs them: the table, then
// each secondary index. Raises EDBManagerError.
DATA_EXPORT QStringList SqlTableCreateStatements(IDBDriver2 *driver, IZRNDataset *definition);
// Whether a table and its indexes were made by the statements of
// SqlTableCreateStatements, told without the statements being made (a new
// workplace's structure templates are compared so, some hundred and fifty
// tables); the driver's column types are asked once for all the tables.
// Raises EDBManagerError as SqlTableCreateStatements does.
class DATA_EXPORT TSqlTableCreateMatch
{
public:
    explicit TSqlTableCreateMatch(IDBDriver2 *driver);
    ~TSqlTableCreateMatch();
    TSqlTableCreateMatch(const TSqlTableCreateMatch &) = delete;
    TSqlTableCreateMatch &operator=(const TSqlTableCreateMatch &) = delete;

    // `create` the table's statement, `indexes` those of its secondary
    // indexes in the order they were made.
    bool MadeBy(IZRNDataset *definition, QStringView create, const QStringList &indexes);

private:
    struct TState;
    IDBDriver2 *m_driver;
    std::unique_ptr<TState> m_state;
};
// What the table of a registered definition lacks in the database (the
// table, columns, secondary indexes or an index over other fields), one text
// each; empty when the structure is complete. Raises EDBManagerError.
DATA_EXPORT QStringList CheckSqlTableStructure(IDBDriver2 *driver, const QString &database,
                                               IZRNDataset *definition);
// A digest of the registered definitions of a database's tables together with
// the structure the database has (IDBSqlDriver::GetStructureListSql): equal
// digests give equal results of CheckSqlTableStructure, so a database whose
// digest is the one of its last complete check need not be checked table by
// table. Empty when the driver cannot list its structure. Raises EDBManagerError.
DATA_EXPORT QString SqlStructureDigest(IDBDriver2 *driver, const QString &database,
                                       const QList<IZRNDataset *> &definitions);

// The database manager: which databases and tables exist, which driver
// serves each, the update process, the exchange databases. Offered through
// the server object as IDBManager2; its own table list answers ITableList
// and IDatabaseList. The drivers come from the server's IDriverRegistry, the
// script verdicts from its IZRNUpdateScripts. Main thread (exchange
// databases are opened under a lock).
class DATA_EXPORT TZRNDbManager final
    : public TInterfacedObject<IDBManager2, IDatasetFactory, ITableInfoSource, IDBStartCheck>
{
public:
    // Borrowed references kept; the configuration is the server's.
    TZRNDbManager(IZRNWindowManager *windowManager, IZRNServer *server);
    ~TZRNDbManager() override;

    TTableList *OwnTableList() const { return m_tableList.get(); }
    // The command-line switch "f" (update forced); none: not given.
    std::function<bool()> ForceUpdateSwitch;
    // Shows the choice of databases; none: the dialog "Обновление данных".
    std::function<bool(QString &selection)> ChooseDatabases;
    // The manager's own error log, used while the scripts offer none.
    const QStringList &OwnErrorLog() const { return m_errorLog; }
    bool Busy() const { return m_busy; }
    // Makes the structure update due ("Обновление" = "Да" under
    // "Databases\Структуры") unless it is due silently already.
    void MarkUpdateDue();
    // Releases the server and window manager (the module's STOPSERVER).
    void Disconnect();

    // IDBManager2
    HRESULT Update(const QString &databaseFilter, int flags, ITableList *tables) override;
    HRESULT CheckUpdate(bool run) override;
    HRESULT CreateTableList(bool useConfiguredPaths, ITableList **list) override;
    HRESULT LookupValue(const QString &table, const QString &resultFields, const QString &keyFields,
                        const QVariant &keyValues, QVariant *value) override;
    HRESULT QueryTableObject(const QString &table, const QVariant &a, const QVariant &b,
                             IUnknown **object) override;
    HRESULT OpenQuery(const QString &database, const QString &sql, IZRNParams *params, bool uniDirectional,
                      bool convertQuotes, IZRNDataset **dataset, IZRNTableinfo **info) override;
    HRESULT ExecSQL(const QString &database, const QString &sql, IZRNParams *params, bool convertQuotes,
                    int *rowsAffected) override;
    HRESULT GetTableInfo(const QString &table, IZRNTableinfo **info) override;
    bool TableExists(const QString &database, const QString &table) override;
    HRESULT CreateExchangeDataset(const QString &exchangeDatabase, IZRNDataset *dataset, bool updateStructure,
                                  IZRNTableinfo **info) override;
    HRESULT ReleaseTable(const QString &table) override;
    HRESULT OpenExchangeDatabase(IUnknown *configuration, QString *name, QString *serverId) override;
    HRESULT CloseExchangeDatabase(const QString &name) override;
    HRESULT EmptyTable(const QString &table) override;
    HRESULT RebindTable(const QString &table, IZRNDataset *dataset, IZRNTableinfo **info) override;
    HRESULT CloseTables() override;
    HRESULT CloneTable(const QString &table, const QString &keyFields, const QVariant &keyValues,
                       IZRNTableinfo **info) override;
    HRESULT RefreshProvider(const QString &database, const QString &providerName) override;

    // IDBStartCheck: a database file that is missing or damaged is made again
    // when the user lets it (the damaged file is kept beside), a shipped
    // read-only one is restored from the program's copy or told and left out, one without any of its tables
    // gets its update due silently, one whose tables lack what their definitions ask gets it due as any
    // update; read-only ones are told once.
    HRESULT CheckDatabaseFiles(bool run) override;
    HRESULT CheckDatabaseFilesBeforeTables(const std::function<bool()> &goOn) override;

    // IDatasetFactory
    HRESULT CreateDataset(const QString &database, IZRNDataset *dataset, bool updateStructure,
                          IZRNTableinfo **info) override;

    ComPtr<IDBDriver2> GetDriverForDatabase(const QString &name);
    ComPtr<IDBDriver2> GetDriverForTable(const QString &table);
    ComPtr<IDBDriver2> FindDriver(const QString &type);

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    struct TExchangeInfo
    {
        QString name;
        QString driverType;
    };

    // A database whose file needs the user or the update before the start.
    struct TFileFinding
    {
        QString database;
        QString fileName;
        QString place; // the file or folder that lacks a right
        QString text;  // what is wrong, or why it is read-only
        ComPtr<IDBDatabaseFile> files;
        TSqliteFileState state = TSqliteFileState::Sound;
        bool readOnly = false;
        bool noTables = false;    // sound, but without any of its registered tables
        QStringList behind;       // what its tables lack of their definitions
        bool reference = false;   // shipped read-only ("readonly" = "Да"): restored, never made empty
        bool lostContent = false; // without a byte, though an update has made its tables before
    };
    // Puts the program's own copy of a damaged or missing shipped database in
    // place (the damaged file kept beside); answers the text to tell, and
    // whether it was restored.
    QString RestoreShippedDatabase(const TFileFinding &f, bool *restored);
    // What the database's tables lack (CheckSqlTableStructure of each), or
    // nothing at once when its structure digest is that of its last complete check.
    QStringList checkDatabaseStructure(IDBDriver2 *driver, const QString &database,
                                       const QList<ComPtr<IZRNDataset>> &tables);
    // The digest of the database's structure with the definitions of all its
    // registered tables (SqlStructureDigest; `tables` when the caller has
    // them); empty when its driver cannot tell one. `checked`: the digest its
    // last complete check or update kept.
    QString databaseStructureDigest(IDBDriver2 *driver, const QString &database, QString *checked = nullptr,
                                    const QList<ComPtr<IZRNDataset>> *tables = nullptr);
    QList<ComPtr<IZRNDataset>> databaseTables(const QString &database);
    // Keeps the digest as the one of a complete check or update that found
    // nothing behind.
    void keepStructureDigest(const QString &database, const QString &digest);
    // `tablesMadeBefore`: an update of the workplace has run to its end, so an
    // empty file has lost what it held.
    QList<TFileFinding> InspectDatabaseFiles(bool updateDue, bool tablesMadeBefore = false);
    // Whether an update of the workplace's tables has run before (the
    // structures' setting records it).
    bool UpdateRanBefore() const;
    // One look at the files: the findings, whether the update is due, and
    // whether a finding needs the user or an update before the tables open.
    struct TFilesLook
    {
        QList<TFileFinding> findings;
        bool updateDue = false;
        bool wanted = false;
    };
    TFilesLook LookAtDatabaseFiles();
    // Settles what the look found (SettleDatabaseFiles) and makes the update
    // due where it found tables to make or behind their definitions.
    HRESULT SettleLook(const TFilesLook &look);
    // Tells what the findings need and makes the databases the user lets it
    // make; E_ABORT when the program is to end (a right is missing, or the
    // user restores a file first).
    HRESULT SettleDatabaseFiles(const QList<TFileFinding> &findings, bool *tablesWanted);
    HRESULT RunUpdate(const QString &filter, int flags, ITableList *tables);
    // Gives the open database, when it holds nothing yet, the tables of its
    // structure template (IDBStructureTemplate) if each table there is one
    // the list's definitions make, with the same statements for it and its
    // indexes; the names of the tables it brought go into m_madeFromTemplate,
    // and a copy that does not fit is undone.
    void TakeStructureTemplate(IDBDriver2 *driver, const QString &database, ITableList *list);
    HRESULT UpdateTable(const QString &database, IDBDriver2 *driver, bool &changed, QString &error, int flags,
                        IZRNStrings *source, IZRNDataset *dataset, int index);
    bool UpdateSingleTable(const QString &database, IZRNDataset *dataset, IDBDriver2 *driver);
    HRESULT MakeDataset(IDBDriver2 *driver, const QString &database, IZRNDataset *dataset,
                        bool updateStructure, IZRNTableinfo **info);
    bool FireHostEvent(const QString &name);
    ComPtr<IZRNUpdateScripts> Scripts();
    void ErrorLogClear();
    void ErrorLogAppend(const QString &text);
    QString ErrorLogText();
    ComPtr<IZRNStrings> UpdateSourceParams() const;
    // The configured type of a database, read again whenever the
    // configuration may have changed (its change stamp moved or is unknown).
    QString ConfiguredDatabaseType(const QString &name);

    ComPtr<IZRNWindowManager> m_windowManager;
    ComPtr<IZRNServer> m_server;
    ComPtr<IZRNConfig> m_config;
    ComPtr<TTableList> m_tableList;
    bool m_busy = false;
    bool m_structureBehind = false; // a structure check found a table behind its definition
    // Tables of the database being updated that its structure template made
    // and the update has not reached yet: each counts as made when reached.
    QSet<QString> m_madeFromTemplate;
    QStringList m_errorLog;
    QSet<QString> m_toldReadOnly;            // files whose read-only state was told
    QMap<QString, TExchangeInfo> m_exchange; // upper-case name
    std::mutex m_exchangeLock;
    ComPtr<IZRNConfigStamp> m_configStamp;   // null when the configuration tells none
    QHash<QString, QString> m_databaseTypes; // upper-case name; read at m_databaseTypesStamp
    quint64 m_databaseTypesStamp = 0;
    std::mutex m_databaseTypesLock;
};

// The choice of databases for an update ("Обновление данных"): fills the
// dialog from the list, answers false on cancel; on confirm `selection`
// becomes the ticked names joined by ";", or empty when all are ticked.
DATA_EXPORT bool ChooseDatabasesForUpdate(IDatabaseList *databases, QString &selection);
