// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/db/dataset.h"
#include "platform/encoding/codepage.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QStringList>

#include <functional>

class TThreadDatabase;

// A table file that does not match its table's description (raised when no
// update is asked for).
class DATA_EXPORT ECheckStructureException : public EZRNError
{
public:
    explicit ECheckStructureException(QString message) : EZRNError(std::move(message)) {}
};

// The table types the maintenance interface answers.
inline constexpr int dsTableParadox = 1;
inline constexpr int dsTableDbase = 2;

// The BDE's default language drivers and the code pages they stand for:
// "ANCYRR" for Paradox tables (1251), "DB866RU0" for dBASE tables (866).
DATA_EXPORT QString DsDefaultLanguageDriver(bool dbase);
// The code page of a language driver name (letter case ignored); 1251 for one we do not know.
DATA_EXPORT TCodePage DsLanguageDriverCodePage(const QString &driver);

// A table of a BDE database (a Paradox .DB or a dBASE .DBF file in the
// database's folder) with its own description: key and index list, display
// name, update method, automatic creation. It creates, checks, restructures,
// reindexes, packs and merges its own file, and answers the database
// manager's table interfaces (Interfaces()).
//
// Indexes: the files keep no index of their own (the Paradox writer keeps no
// primary index, the dBASE one no .MDX). The `Indexes` list is built into
// the dataset's in-memory indexes at Reindex; index files another program
// left beside the table would go stale at our first write, so the structure
// check asks for a reindex while they are there, and Reindex deletes them.
// A keyed Paradox file (which the writer refuses) is not current: the update
// rebuilds it without the key.
//
// Reading the records is the dataset's (TDriverTable); this class works on
// the files. Main thread, or serialised by the data module.
class DATA_EXPORT TDSTable : public TDataSet
{
    Q_OBJECT
public:
    explicit TDSTable(TThreadDatabase *database, QObject *owner = nullptr);
    ~TDSTable() override;

    TThreadDatabase *Database() const { return m_database; }
    void SetDatabase(TThreadDatabase *database);
    QString DatabaseName() const;
    // The table name without its extension; a ".DBF" name keeps the dBASE kind.
    QString TableName() const { return m_tableName; }
    void SetTableName(const QString &name);
    bool IsDbase() const { return m_dbase; }
    int TableType() const { return m_dbase ? dsTableDbase : dsTableParadox; }
    // The table's data file in the database folder.
    QString FileName() const;
    // The database folder; with the separator at its end when asked (empty stays empty).
    QString GetTablePath(bool withSeparator) const;

    // --- the description ---
    bool AutoCreate() const { return m_autoCreate; }
    void SetAutoCreate(bool on) { m_autoCreate = on; }
    // Upper-case names of fields an update by key leaves alone in existing rows.
    const QStringList &UserFields() const { return m_userFields; }
    void SetUserFields(const QStringList &names);
    int UpdateType() const { return m_updateType; }
    void SetUpdateType(int type) { m_updateType = type; }
    QString FullName() const { return m_fullName; }
    void SetFullName(const QString &name) { m_fullName = name; }
    // Item 0 the key fields, each further item a secondary index: markers
    // ("/d" descending, "/u" unique, "/c" case-sensitive), then the fields.
    const QStringList &Indexes() const { return m_indexes; }
    void SetIndexes(const QStringList &items) { m_indexes = items; }
    bool FromModule = false;
    QString HiddenName;
    // When set, UpdateData takes its source file's name from this table.
    TDSTable *UpdateMaster = nullptr;
    bool ForceCheck = false;
    TNotifyEvent OnValCheck, BeforeUpdate, BeforeDataUpdate, SecondAfterPost;

    // The open database of a name: UpdateData's source. Set by the data module.
    using TDatabaseLookup = std::function<TThreadDatabase *(const QString &)>;
    void SetDatabaseLookup(TDatabaseLookup lookup) { m_lookup = std::move(lookup); }

    // The options of index item `position` and its field list.
    static TIndexOptions IndexItemOptions(const QString &item, int position, bool dbase, QString *fields);
    // "sIndex_<number>" for a list of several fields, else the trimmed field.
    static QString MakeIndexName(int number, const QString &fields);

    // --- operations ---
    // Opens the table (the dataset reads the file).
    virtual void OpenTable() = 0;
    // Creates the table file from the stored data fields (blobs and memos of size 1).
    void CreateTable();
    // True when the file needed (or, with update, received) creation,
    // restructuring or reindexing. Without update a mismatch raises
    // ECheckStructureException.
    bool CheckStructure(bool update);
    // Deletes the index files and builds the indexes; false after a message.
    bool Reindex();
    // Merges the table of this name from the folder of the open database
    // `sourceDatabase`; the source is consumed. False after a message.
    bool UpdateData(TUpdateMethod mode, const QString &sourceDatabase, bool clearSourceIndexes);
    void SelectIndex(const QString &nameOrFields);
    QString GetCurrentIndex() const;
    int DataFieldCount() const;
    // The "Table is busy" message when another holder has the file, else empty.
    QString CheckBusy();
    // Removes deleted records and unused blob or memo blocks.
    void Pack();
    // The post-error handler of every table.
    void PostError(EDatabaseError &error, TDataAction &action);

    // The interfaces of the table (IZRNDataset and the maintenance ones); they
    // count no references and live as long as the table.
    IUnknown *Interfaces() const;
    // The object whose references the interfaces count (a holder of the table); none by default.
    void SetOuterUnknown(IUnknown *outer);

    // The fields kept in the file.
    QList<TField *> StoredFields() const;

protected:
    void DoAfterPost() override;
    // The dataset no longer tells what the file holds.
    virtual void FileReplaced() {}
    // Whether a failed post is shown to the user (else it reaches the caller).
    virtual bool PostErrorsShown() const { return true; }

private:
    class TIntf;

    QString CompanionPath(const QString &suffix) const;
    bool FileIsCurrent(bool raise) const;
    bool StaleIndexFiles() const;
    void Restructure();
    void CopyInto(const QString &target, const QString &source, bool packOnly);
    void DeleteTableFiles(const QString &folder, const QString &name) const;
    void ClearIndexes();
    void BuildIndexes();
    // Selects the index of that name or fields, if there is one, without a message.
    void SelectIndexQuietly(const QString &text);

    TThreadDatabase *m_database;
    QString m_tableName, m_fullName;
    bool m_dbase = false;
    int m_updateType = umNone;
    bool m_autoCreate = false;
    QStringList m_userFields, m_indexes;
    TDatabaseLookup m_lookup;
    std::unique_ptr<TIntf> m_intf;
};
