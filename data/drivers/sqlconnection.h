// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <vector>

class TPacketReader;
class TParams;

// Which cell of a packet row a statement's marker takes: the field's, with
// `old` its original value (of a delta's modified or deleted row).
struct TSqlPacketCell
{
    int field = 0;
    bool old = false;
};

// The SQL that differs between database systems: one object per engine, the
// only place that knows what differs. Stateless; any thread.
class DATA_EXPORT TSqlDialect
{
public:
    virtual ~TSqlDialect() = default;
    // An identifier in the system's quotes, inner quotes doubled. Callers
    // check the name against the known structure first.
    virtual QString QuoteIdentifier(const QString &name) const;
    // The placeholder of the n-th (0-based) bound value.
    virtual QString Placeholder(int n) const = 0;
    // Whether an insert can answer the new key with a RETURNING clause.
    virtual bool HasReturning() const = 0;

    // The declared type of a column that holds a field of that type in CREATE
    // TABLE; `size` is the length of a text (0: the default length, 250). An
    // auto-increment field is the table's row key, numbered by the engine.
    QString ColumnType(TFieldType type, int size) const;
    // The same for a column added to a table that exists (ALTER TABLE ... ADD
    // COLUMN): an auto-increment column is numbered but no key, since a table
    // with rows cannot take a new one.
    QString AddedColumnType(TFieldType type, int size) const;

    // The statement that opens a write transaction; empty for an engine
    // without transactions.
    virtual QString BeginWriteSql() const = 0;
    // The query of a table's indexes, the table's name bound as :TABLENAME:
    // rows of index name, uniqueness and column name, in each index's column
    // order. Empty for an engine without a catalog of its indexes.
    virtual QString IndexListSql() const { return QString(); }
    // The columns of a table's primary key where the index list leaves it
    // out, the table's name bound as :TABLENAME: rows of column name. Empty
    // for an engine whose index list holds it.
    virtual QString PrimaryKeyListSql() const { return QString(); }
    // The whole structure of the database in one query (empty: none).
    virtual QString StructureListSql() const { return QString(); }
    // The declared lengths of a table's text columns, the table's name bound
    // as :TABLENAME: rows of column name and length. Empty for an engine that
    // holds a text of any length in any text column (SQLite).
    virtual QString ColumnLengthListSql() const { return QString(); }

    // Dates and date-times as the texts bound for the engine and read back.
    virtual QString DateText(const QDate &date) const;
    virtual QString DateTimeText(const QDateTime &dateTime) const;
    virtual QDate DateFromText(const QString &text) const;
    virtual QDateTime DateTimeFromText(const QString &text) const;

protected:
    // The column types the engines spell each their own way: a column the
    // engine numbers (the row key, or with `key` false a numbered column
    // that is no key), and bytes.
    virtual QString AutoIncType(bool key) const = 0;
    virtual QString BinaryType() const = 0;
};

// SQLite 3 (plain and encrypted).
class DATA_EXPORT TSqliteDialect final : public TSqlDialect
{
public:
    QString Placeholder(int n) const override { return QStringLiteral("?%1").arg(n + 1); }
    // The library here predates 3.35 on some systems; the key comes from
    // sqlite3_last_insert_rowid inside the same transaction instead.
    bool HasReturning() const override { return false; }
    // Immediate: the write lock is taken at the start, so a second writer
    // waits (busy time-out) instead of failing half-way through its work.
    QString BeginWriteSql() const override { return QStringLiteral("begin immediate"); }
    QString IndexListSql() const override;
    // The row key (an integer primary key) has no index of its own.
    QString PrimaryKeyListSql() const override;
    QString StructureListSql() const override;
    // The kind of a failure from its extended result code.
    static TDbErrorKind ErrorKind(int extendedResultCode);

protected:
    // SQLite numbers only the row key; the provider reads the new number
    // from the engine, so the column is that key.
    QString AutoIncType(bool key) const override;
    QString BinaryType() const override { return QStringLiteral("blob"); }
};

// PostgreSQL.
class DATA_EXPORT TPgDialect final : public TSqlDialect
{
public:
    QString Placeholder(int n) const override { return QStringLiteral("$%1").arg(n + 1); }
    bool HasReturning() const override { return true; }
    QString BeginWriteSql() const override { return QStringLiteral("begin"); }
    QString IndexListSql() const override;
    QString ColumnLengthListSql() const override;
    // The kind of a failure from its SQLSTATE (five characters; null: none).
    static TDbErrorKind ErrorKind(const char *sqlState);

protected:
    QString AutoIncType(bool key) const override;
    QString BinaryType() const override { return QStringLiteral("bytea"); }
};

// A database connection as the SQL providers use it: bound values only,
// one transaction at a time. Not thread-safe: the data module's lock guards it.
class DATA_EXPORT TSqlConnection
{
public:
    using TRowHandler = std::function<void(const QVariantList &row)>;

    virtual ~TSqlConnection() = default;
    virtual const TSqlDialect &Dialect() const = 0;
    // Runs a statement; answers the rows affected. Raises EDatabaseError.
    virtual int Execute(const QString &sql, const QVariantList &values = {}) = 0;
    // Runs a statement whose n-th marker takes the n-th cell of the packet
    // row the reader stands on, as Execute takes those cells' values. An
    // engine that binds a cell as the packet keeps it (no value made per
    // cell) does so.
    virtual int ExecuteCells(const QString &sql, const TPacketReader &row,
                             const std::vector<TSqlPacketCell> &cells);
    // Inserts of several rows in one statement ("values (...), (...)"): how
    // many rows of `cells` markers each one statement takes; 1 where the
    // engine is not given them so (the calls below then raise).
    virtual int RowsAtOnce(int cells) const;
    // Binds the cells of the packet row the reader stands on to the markers
    // after the first `first` of the statement of the text, as ExecuteCells
    // binds them, without running it.
    virtual void BindCellsAt(const QString &sql, int first, const TPacketReader &row,
                             const std::vector<TSqlPacketCell> &cells);
    // Runs the statement of the text with the values bound to it; answers the rows affected.
    virtual int ExecuteBound(const QString &sql);
    // Runs a query; calls the handler per row; columns receives the names.
    virtual void Query(const QString &sql, const QVariantList &values, const TRowHandler &row,
                       QStringList *columns = nullptr) = 0;
    // The same with ":NAME" markers bound by name from the list (letter case
    // ignored); a marker without a parameter raises.
    virtual int ExecuteParams(const QString &sql, const TParams &params) = 0;
    virtual void QueryParams(const QString &sql, const TParams &params, const TRowHandler &row,
                             QStringList *columns = nullptr) = 0;
    // The same for a long answer whose handler neither writes nor reads
    // through this connection: an engine may read the rows on a thread of its
    // own ahead of the handler, which still gets them in their order here.
    virtual void QueryParamsAhead(const QString &sql, const TParams &params, const TRowHandler &row,
                                  QStringList *columns = nullptr)
    {
        QueryParams(sql, params, row, columns);
    }
    // The key the engine gave the last insert of this connection.
    virtual qint64 LastInsertId() = 0;
    // A write transaction (taken at once, so two writers queue, not deadlock).
    // A Begin inside an open transaction nests: it marks a savepoint, its
    // Commit joins the outer work and its Rollback undoes only what ran since
    // its Begin; the outermost Commit or Rollback decides everything. So a
    // caller can hold one transaction (one disk sync) around work that opens
    // its own, such as a provider's apply; what an inner Commit handed to a
    // client is undone by the outer Rollback, so that caller reloads.
    virtual void Begin();
    virtual void Commit();
    virtual void Rollback();
    virtual bool InTransaction() const { return m_depth > 0; }
    // How many Begins are open (0: none).
    int TransactionDepth() const { return m_depth; }
    // The column names of a table, empty when it does not exist.
    virtual QStringList TableColumns(const QString &table) = 0;
    // Whether the table exists (it has a column).
    virtual bool HasTable(const QString &table) { return !TableColumns(table).isEmpty(); }
    // The columns of a table that an insert leaving them out does not make
    // null (a default, an identity or generated column); an engine that
    // cannot tell names every column.
    virtual QStringList ColumnsFilledWhenLeftOut(const QString &table) { return TableColumns(table); }

protected:
    // Whether the engine still holds the transaction open: a failure can end
    // it (a full disk on SQLite), and then there is nothing to roll back.
    virtual bool EngineInTransaction() const = 0;

private:
    int m_depth = 0;
};
