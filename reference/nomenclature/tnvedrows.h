// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/db/params.h"
#include "reference/reference_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

class TcdsQuery;
class TcdsTable;
class TDataSet;

// The rows interface of the driver of the table's connection when the driver
// runs in this process (connected on demand), with the connection's database
// name; null else.
REFERENCE_EXPORT ComPtr<IDBQueryRows> TnvedRowsDriver(TcdsTable *table, QString *database = nullptr);

// The first value of the first row of a statement on the connection of a
// nomenclature table, its parameters bound by name; none without a row. The
// driver's rows are read when the driver runs in this process (no dataset is
// made for one value), else a query's.
REFERENCE_EXPORT std::optional<QVariant> TnvedFirstValue(TcdsTable *table, const QString &sql,
                                                         TParams &params);

// The rows of one statement on the connection of a nomenclature table, asked
// again and again with other values (a code check, the rate row of a code):
// the statement's text stays the same, so the driver keeps it prepared, and
// the rows fill one dataset whose fields are made once. The rows, the fields'
// names and their types are the ones TcdsQuery::OpenRows gives; the fields are
// made again only when a column's value comes in another type. Without a
// driver in this process the rows are opened as a query. Main thread.
class REFERENCE_EXPORT TTnvedKeptRows
{
public:
    TTnvedKeptRows(TcdsTable *table, const QString &sql);
    ~TTnvedKeptRows();
    TTnvedKeptRows(const TTnvedKeptRows &) = delete;
    TTnvedKeptRows &operator=(const TTnvedKeptRows &) = delete;

    // The statement's parameters (":NAME" in the text), bound at each Open.
    TParams &Params() { return m_params; }
    // Runs the statement; the dataset is borrowed: it holds the rows until
    // the next Open or Reset, on its first row.
    TDataSet *Open();
    // Forgets the rows and the fields (the connection is closed or changes).
    void Reset();

private:
    TcdsTable *m_table;
    const QString m_sql;
    TParams m_params;
    QStringList m_columns;
    std::unique_ptr<TDataSet> m_rows;
    std::unique_ptr<TcdsQuery> m_query; // the rows opened as a query
};
