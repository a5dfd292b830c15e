// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/drivers/sqlconnection.h"

#include <QtCore/QHash>
#include <QtCore/QMap>

#include <memory>
#include <utility>

struct pg_conn;
struct pg_result;

// Move-only owners of a libpq connection and result.
class DATA_EXPORT TPgResult
{
public:
    TPgResult() = default;
    explicit TPgResult(pg_result *r) : m_r(r) {}
    TPgResult(TPgResult &&o) noexcept : m_r(std::exchange(o.m_r, nullptr)) {}
    TPgResult &operator=(TPgResult &&o) noexcept;
    TPgResult(const TPgResult &) = delete;
    TPgResult &operator=(const TPgResult &) = delete;
    ~TPgResult();
    pg_result *get() const { return m_r; }

private:
    pg_result *m_r = nullptr;
};

class DATA_EXPORT TPgConn
{
public:
    TPgConn() = default;
    explicit TPgConn(pg_conn *c) : m_c(c) {}
    TPgConn(TPgConn &&o) noexcept : m_c(std::exchange(o.m_c, nullptr)) {}
    TPgConn &operator=(TPgConn &&o) noexcept;
    TPgConn(const TPgConn &) = delete;
    TPgConn &operator=(const TPgConn &) = delete;
    ~TPgConn();
    pg_conn *get() const { return m_c; }

private:
    pg_conn *m_c = nullptr;
};

// Turns ":NAME" markers into "$n" (one number per distinct name, letter case
// ignored), skipping quoted texts, identifiers and "::" casts; names receives
// the names in number order.
DATA_EXPORT QString PgNumberMarkers(const QString &sql, QStringList *names);

// A connection to a PostgreSQL database on libpq. Empty values of the
// parameters are left to libpq's environment. One thread at a time.
class DATA_EXPORT TPgConnection : public TSqlConnection
{
public:
    // Keywords of PQconnectdbParams ("host", "port", "dbname", "user",
    // "password", "sslmode", "sslrootcert", "connect_timeout"). Raises
    // EDatabaseError with libpq's text when the server cannot be reached.
    explicit TPgConnection(const QMap<QString, QString> &params);

    const TSqlDialect &Dialect() const override { return m_dialect; }
    int Execute(const QString &sql, const QVariantList &values = {}) override;
    void Query(const QString &sql, const QVariantList &values, const TRowHandler &row,
               QStringList *columns = nullptr) override;
    int ExecuteParams(const QString &sql, const TParams &params) override;
    void QueryParams(const QString &sql, const TParams &params, const TRowHandler &row,
                     QStringList *columns = nullptr) override;
    qint64 LastInsertId() override;
    QStringList TableColumns(const QString &table) override;
    QStringList ColumnsFilledWhenLeftOut(const QString &table) override;

private:
    TPgResult Run(const QString &sql, const QVariantList &values);
    static QVariantList ParamValues(const QStringList &names, const TParams &params);
    bool EngineInTransaction() const override;
    // The numbered text and the names of a statement, kept per statement text.
    struct TMarkedSql
    {
        QString text;
        QStringList names;
    };
    const TMarkedSql &Marked(const QString &sql);

    TPgConn m_conn;
    TPgDialect m_dialect;
    QHash<QString, TMarkedSql> m_marked;
};
