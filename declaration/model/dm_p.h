// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the parts of the declaration data module share: SQL over the known
// schema and the deletion's transaction. Not exported.

#include "declaration/model/dm.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>

class TParams;

namespace dmsql {

using TValues = QList<QPair<QString, QVariant>>;

// The table's name and a column's name as the declaration schema spells
// them, quoted (TSchemaSqlNames). Raises EZRNError for a table or column the
// schema does not know.
QString Table(const TcdsTable *table);
QString Column(const TcdsTable *table, const QString &column);
// The text with %0 replaced by the quoted table and %1, %2 ... by the quoted
// columns, in order. Values go in as ":NAME" parameters, never into the text.
QString Text(const TcdsTable *table, const QString &text, const QStringList &columns);
// Whether the schema gives the table that column.
bool HasColumn(const TcdsTable *table, const QString &column);

// A query on the table's database, its parameters bound from the values, opened.
std::unique_ptr<TcdsQuery> Open(TcdsTable *onTable, const QString &sql, const TValues &values);
// The rows of the query handed to `row` one by one, straight from the
// driver of the table's database; false, with nothing run, when that driver
// cannot hand rows out (the caller then opens a query). Raises on a failure.
bool QueryRows(TcdsTable *onTable, const QString &sql, const TValues &values,
               const IDBQueryRows::TRowHandler &row, QStringList *columns);
// The same for a long list whose handler uses no database while it runs:
// the driver may read the rows ahead of it on a thread of its own.
bool QueryRowsAhead(TcdsTable *onTable, const QString &sql, const TValues &values,
                    const IDBQueryRows::TRowHandler &row, QStringList *columns);
// The first column of the first row; null for no row.
QVariant Scalar(TcdsTable *onTable, const QString &sql, const TValues &values);
// A statement on the table's database; answers the rows affected.
int Exec(TcdsTable *onTable, const QString &sql, const TValues &values);
// The same with the parameters as they stand (a list kept for many statements
// of one text, its values set again between them, is not made for each).
int Exec(TcdsTable *onTable, const QString &sql, TParams &params);
// The SQL driver of the table's database, connected on demand; none when the
// table is bound to no driver or its driver has no SQL (the table files).
ComPtr<IDBSqlDriver> SqlDriver(TcdsTable *table);
// Whether the table is bound to a database that can run statements (a
// memory table of the tests is not); never raises.
bool HasDatabase(TcdsTable *table);
// The text of any exception of the program.
QString ErrorText(const std::exception &e);
// Whether the table is in its database: a table made only on demand (not
// AutoCreate) may be missing, and then holds nothing to change.
bool TableStands(TcdsTable *table);

// One write transaction per database that the statements of a run touch,
// begun on the first table of each; what is not committed is rolled back when
// the object goes.
class TWriteTransactions
{
public:
    TWriteTransactions() = default;
    ~TWriteTransactions() { Rollback(); }
    TWriteTransactions(const TWriteTransactions &) = delete;
    TWriteTransactions &operator=(const TWriteTransactions &) = delete;
    void Touch(TcdsTable *table);
    void Commit();
    void Rollback();

private:
    struct TOpen
    {
        QString database;
        ComPtr<IDBSqlDriver> driver;
    };
    QList<TOpen> m_open;
};

} // namespace dmsql

// One write transaction per database for a run of deletions: statements go
// in through the database manager of their table, the changed open tables
// are refreshed after the commit, and whatever is not committed is rolled
// back when the object goes. A failed step raises EDeclDeleteError with the
// one message the user is shown.
class Tdm::TDeletion
{
public:
    TDeletion() = default;
    ~TDeletion();
    TDeletion(const TDeletion &) = delete;
    TDeletion &operator=(const TDeletion &) = delete;

    // Deletes the ND's rows of the table (none: a companion module that is not
    // registered). A table the database lacks and that is not created
    // automatically is skipped. `failure` replaces the default message; the
    // table is refreshed after the commit unless told not to.
    void Delete(TcdsTable *table, const QString &nd, const QString &failure = QString(), bool refresh = true);
    // Any other statement of the deletion on the table's database.
    int Exec(TcdsTable *table, const QString &sql, const dmsql::TValues &values,
             const QString &failure = QString());
    QVariant Scalar(TcdsTable *table, const QString &sql, const dmsql::TValues &values);
    void Commit();

private:
    void Begin(TcdsTable *table);
    [[noreturn]] void Fail(TcdsTable *table, const std::exception &e, const QString &failure);

    struct TOpen
    {
        QString database;
        TcdsTable *table; // a table of that database, for its statements
        ComPtr<IDBSqlDriver> driver;
    };
    QList<TOpen> m_open;
    QList<QPointer<TcdsTable>> m_changed;
    bool m_committed = false;
};

// A failed deletion step: the message the user is shown.
class EDeclDeleteError : public EZRNError
{
public:
    using EZRNError::EZRNError;
};
