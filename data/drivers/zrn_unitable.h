// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/drivers/sqlconnection.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/db/dataset.h"
#include "platform/db/params.h"

#include <QtCore/QStringList>

#include <memory>

// The server dataset of one table of the SQL drivers: the table's name, the
// connection it reads through (borrowed from the data module), and a
// description of itself through IZRNDataset for the database manager and the
// scripts. The interface counts no references: the table's owner (the data
// module) frees it. Main thread or under the data module's lock.
class DATA_EXPORT TZRNUniTable : public TDataSet
{
    Q_OBJECT
public:
    explicit TZRNUniTable(TSqlConnection *connection, QObject *owner = nullptr);
    ~TZRNUniTable() override;

    TSqlConnection *Connection() const { return m_connection; }
    const QString &TableName() const { return m_tableName; }
    void SetTableName(const QString &name) { m_tableName = name; }

    // One line per index: options "/d" (descending), "/u" (unique), "/c"
    // (case-sensitive), in that order, then the ";"-separated fields.
    QStringList IndexList;
    QString FullName;

    IZRNDataset *DatasetIntf();

    // The index line of a description's index.
    static QString IndexLine(IZRNIndex *index);
    // Name, options and fields of index line i (the first is primary and unique).
    static void DescribeIndexLine(const QString &line, int i, QString *name, int *options, QString *fields);

    // The provider's parameters before a fetch: the same parameters again
    // change nothing (answers false); others become the condition
    // "A = :A AND B = :B" (answers true).
    bool SetProviderParams(const TParams &params);
    const QString &WhereCondition() const { return m_where; }
    const TParams &Params() const { return m_params; }

private:
    class TIntf;
    TSqlConnection *m_connection;
    QString m_tableName;
    QString m_where;
    TParams m_params;
    std::unique_ptr<TIntf> m_intf;
};
