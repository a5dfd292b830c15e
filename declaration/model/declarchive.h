// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <QtCore/QSet>

#include <functional>
#include <memory>
#include <optional>

class TDataSet;
class TcdsTable;
class TZRNAlias;
class TSqliteConnection;
struct TSchemaTable;

// Declaration archive files: an SQLite database holding, for the archived
// declarations, the rows of every table of the declaration database that has
// an ND column, with the same columns. Written from dm's databases and read
// back into them. What an archive holds is data only: table and column names
// are the schema's own (an archive's names are only compared with them) and
// every value is bound. Main thread; works on the declaration data module.

// A compressed archive, which the program cannot read.
class DECLARATION_EXPORT ENotImplemented : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// One table of the archive: its schema table and dm's client table for it.
struct TDeclArchiveTable
{
    QString name; // the schema's table name
    const TSchemaTable *schema = nullptr;
    TcdsTable *table = nullptr;
};

// An archive file opened for reading. Raises EZRNError for a file that is
// no SQLite database or has no table DECL.
class DECLARATION_EXPORT TDeclArchiveFile
{
public:
    explicit TDeclArchiveFile(const QString &file);
    ~TDeclArchiveFile();
    TDeclArchiveFile(const TDeclArchiveFile &) = delete;
    TDeclArchiveFile &operator=(const TDeclArchiveFile &) = delete;

    // A name in double quotes, its own quotes doubled.
    static QString Quote(const QString &name);
    bool Has(const QString &table) const; // any letter case
    QStringList Columns(const QString &table) const;
    // The rows of the columns (null for a column the archive table lacks),
    // of one ND unless `nd` is null, ordered by the columns of `order` it has.
    void Read(const QString &table, const QStringList &columns, const QVariant &nd, const QStringList &order,
              const std::function<void(const QVariantList &)> &row) const;
    bool Any(const QString &table) const;

private:
    std::unique_ptr<TSqliteConnection> m_db;
    QSet<QString> m_present;
};

// The tables of the declaration data module (and its companions) whose
// schema gives them a stored ND column and that stand on a database, DECL first.
DECLARATION_EXPORT QList<TDeclArchiveTable> DeclArchiveTables();

// The scripts' data-import procedures (gtd.db.DATA_IMPORT_PROC_LIST), each
// called with one list of the arguments until one answers true; false when
// none did, the list is missing or the scripts do not run.
DECLARATION_EXPORT bool RunDataImportProcs(const QVariantList &arguments);

// The new ODoc identifiers of a load: the first old identifier gets `first`
// (the next free one), each further new one the last given plus one; an old
// identifier met again gets the same new one.
class DECLARATION_EXPORT TODocIdMap
{
public:
    explicit TODocIdMap(int first);
    int Map(int oldId);
    // "First=<n>" until the first identifier is taken, then "old=new" lines.
    QStringList Lines() const;

private:
    QList<QPair<QString, int>> m_lines;
};

// The decision per archived declaration.
enum TArchiveDecision : quint8 {
    adSkip = 0,
    adSkipAll = 1,
    adReplace = 2,
    adReplaceAll = 3,
    adDeletedOnly = 4, // the number exists only as a deleted declaration: replaced, counted new
    adAdd = 5,
    adAddAll = 6,
    adCancel = 7,
    adNew = 8, // the number is new to the database
};

// The decisions of one load: load mode 0 replace, 1 add, 2 skip (batch,
// without asking), 3 and 4 asked (one file, several files or the transfer).
class DECLARATION_EXPORT TNDActLoadArch
{
public:
    TNDActLoadArch(int mode, bool several) : Several(several), Mode(quint8(mode)) {}
    // The decision for the archive's ND (eds: the archive holds electronic
    // documents, which cannot be added under a new number); asks as the mode
    // says. dm is left on the declaration of that number when there is one.
    quint8 Decide(const QString &nd, bool eds);

    quint8 Existing = adNew;
    quint8 Blocked = adNew;
    bool Several = false;
    quint8 Mode = 3;
};

// What a write or a load asks of the window around it.
struct TDeclArchiveHooks
{
    // A progress level (text, maximum), its step and its end; none: no progress.
    std::function<void(const QString &text, int maximum)> BeginProgress;
    std::function<void()> Step;
    std::function<void()> EndProgress;
    // The pick list over the archive's declarations (ND, ABBR, G011, ...):
    // the numbers taken, none when cancelled. Unset: every declaration.
    std::function<QStringList(TDataSet *declarations)> SelectDecls;
    // A table that failed to load (the text as shown); default: a warning.
    std::function<void(const QString &text)> Warn;
};

// Writes the declarations of the numbers into a new archive file (an old
// file is deleted first: raises "Не могу удалить файл %1" when it stays).
// False, with no file left, when the archive database cannot be made.
DECLARATION_EXPORT bool WriteDeclArchive(const QString &file, const QStringList &numbers,
                                         const TDeclArchiveHooks &hooks = {});

// The result of a load.
struct TDeclArchiveLoad
{
    int visited = -1;   // -1: nothing loaded, else the archive declarations visited
    int added = 0;      // decisions 4 and 8
    int other = 0;      // every other declaration processed
    QStringList loaded; // the numbers loaded, in order
};

// Loads an archive file in a load mode. Each declaration goes in one
// transaction together with the removal of the one it replaces, committed
// only when every table loaded: a damaged archive leaves the database as it
// was. Raises ENotImplemented for ".ZRNZ" and EZRNError for a file that is
// no declaration archive.
DECLARATION_EXPORT TDeclArchiveLoad LoadDeclArchive(const QString &file, int mode,
                                                    const TDeclArchiveHooks &hooks = {});

// The copies of the delivery journals' transfer between a table and the same
// table of an exchange database. Into the exchange: the table (opened when
// closed) is made there; unless `createOnly`, its rows in the range of
// `rangeValues` over `indexFields` are appended (a table tagged 10001 is
// made only); the table's range, order, master link, controls and position
// are put back. Out of the exchange: the rows that pass the filter handler
// (or else the filter text) are appended to the table, a row that cannot be
// posted is left out; position, state and controls are put back.
DECLARATION_EXPORT void CopyTableToExchange(TZRNAlias *exchange, TcdsTable *table, bool createOnly,
                                            const QVariantList &rangeValues, const QString &indexFields);
DECLARATION_EXPORT void CopyExchangeToTable(TZRNAlias *exchange, TcdsTable *table,
                                            const std::function<void(TDataSet *, bool &accept)> &filter,
                                            const QString &filterText);
