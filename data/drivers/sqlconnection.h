// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

class TParams;

// The SQL that differs between database systems. One object per driver.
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
};

class DATA_EXPORT TSqliteDialect final : public TSqlDialect
{
public:
    QString Placeholder(int n) const override { return QStringLiteral("?%1").arg(n + 1); }
    // The library here predates 3.35 on some systems; the key comes from
    // sqlite3_last_insert_rowid inside the same transaction instead.
    bool HasReturning() const override { return false; }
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
    // Runs a query; calls the handler per row; columns receives the names.
    virtual void Query(const QString &sql, const QVariantList &values, const TRowHandler &row,
                       QStringList *columns = nullptr) = 0;
    // The same with ":NAME" markers bound by name from the list (letter case
    // ignored); a marker without a parameter raises.
    virtual int ExecuteParams(const QString &sql, const TParams &params) = 0;
    virtual void QueryParams(const QString &sql, const TParams &params, const TRowHandler &row,
                             QStringList *columns = nullptr) = 0;
    // The key the engine gave the last insert of this connection.
    virtual qint64 LastInsertId() = 0;
    // A write transaction (taken at once, so two writers queue, not deadlock).
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // The column names of a table, empty when it does not exist.
    virtual QStringList TableColumns(const QString &table) = 0;
};
