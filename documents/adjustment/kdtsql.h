// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The statements of the adjustment declarations' files: bound values over the
// column names the declaration schema gives. Not exported.

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class TcdsQuery;
class TcdsTable;
class TDataSet;
class TField;

using TKdtValues = QList<QPair<QString, QVariant>>;

// The query on the table's database: %0 the table, %1 ... the columns, the values bound.
std::unique_ptr<TcdsQuery> KdtSqlQuery(TcdsTable *table, const QString &text, const QStringList &columns,
                                       const TKdtValues &values);
// Opened; its rows read.
std::unique_ptr<TcdsQuery> KdtSqlOpen(TcdsTable *table, const QString &text, const QStringList &columns,
                                      const TKdtValues &values);
QVariant KdtSqlScalar(TcdsTable *table, const QString &text, const QStringList &columns,
                      const TKdtValues &values);
int KdtSqlExec(TcdsTable *table, const QString &text, const QStringList &columns, const TKdtValues &values);
// A statement as above, its text made once for the table it last ran on
// (the register's look-ups run several times a goods item).
class TKdtStatement
{
public:
    TKdtStatement(const QString &text, std::initializer_list<const char *> columns);
    const QString &Sql(const TcdsTable *table);
    const QString &Text() const { return m_text; }
    const QStringList &Columns() const { return m_columns; }

private:
    QString m_text;
    QStringList m_columns;
    QString m_table;
    QString m_sql;
};

// Whether the table's statements go straight to a driver (else through queries).
bool KdtSqlDirect(TcdsTable *table);
// The statement straight on the driver of the table's database, without a
// query data set in between: the rows handed to `row` in column order; a
// table without such a driver (the tests' memory tables) goes through a query.
void KdtSqlRows(TcdsTable *table, TKdtStatement &statement, const TKdtValues &values,
                const std::function<void(const QVariantList &)> &row);
int KdtSqlExecDirect(TcdsTable *table, TKdtStatement &statement, const TKdtValues &values);

// The rows of (ND[, NPP][, G32]) of the table, as a data set of its own; the
// key fields the table lacks are left out. Null without a database.
std::unique_ptr<TcdsTable> KdtRowsOf(TcdsTable *table, const QString &nd, int npp, int g32);

// The field's text of the current record; empty without the field.
QString KdtText(TDataSet *dataSet, const char *name);
int KdtInt(TDataSet *dataSet, const char *name, int defaultValue = 0);
void KdtPostIfEditing(TDataSet *dataSet);
void KdtOpen(TcdsTable *table);

// Sets the data module's loading flag (its field rules stay silent) for its lifetime.
class TKdtCopyingScope
{
public:
    TKdtCopyingScope();
    ~TKdtCopyingScope();
    TKdtCopyingScope(const TKdtCopyingScope &) = delete;
    TKdtCopyingScope &operator=(const TKdtCopyingScope &) = delete;

private:
    bool m_was;
};

// Appends a copy of every source record into the target: same-named data
// fields but the auto-increment ones, then the preset field values; each posted.
void KdtAppendCopies(TDataSet *target, TDataSet *source, const TKdtValues &preset = {});

// An auto-increment field, by its type or by the schema's column.
bool KdtIsAutoInc(const TField *field);

// Whether the module's table numbers its rows itself (an auto-increment
// column): its new rows then go through the table, whose temporary keys the
// database replaces; a data set of a key's rows would number them wrongly.
bool KdtNumbersRows(TcdsTable *table);
// The goods item of a table shown under the adjustment's or the declaration's
// goods list made current there (nothing for other tables).
void KdtShowGoodsItem(TcdsTable *table, int g32);
