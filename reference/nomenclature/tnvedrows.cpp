// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnvedrows.h"

#include "data/client/cdsquery.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_variants.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

// Runs statements on the connection of a nomenclature table and gives back one value or a whole
// dataset. Each run first asks TnvedRowsDriver for a driver in this process and reads its rows
// directly; without one a TcdsQuery does the work. TTnvedKeptRows parses its parameters once,
// here, so callers set values through Params and then call Open, which refills the dataset it
// already has when the column types still fit. Reset has to come before a change of connection, as
// rows and fields otherwise stay.
TTnvedKeptRows::TTnvedKeptRows(TcdsTable *table, const QString &sql) : m_table(table), m_sql(sql)
{
    m_params.ParseSQL(m_sql, true);
}

TTnvedKeptRows::~TTnvedKeptRows() = default;

void TTnvedKeptRows::Reset()
{
    m_rows.reset();
    m_query.reset();
    // Names are asked of the driver only while this list is empty, so clearing it makes the next
    // Open read them again. The parameter values stay.
    m_columns.clear();
}

ComPtr<IDBQueryRows> TnvedRowsDriver(TcdsTable *table, QString *database)
{
    auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    // An alias that is neither connected nor has a Database is not opened here; the caller then
    // takes the query path.
    if (!alias || (!alias->Connected() && !alias->Database()))
        return nullptr;
    if (!alias->Connected())
        alias->Open();
    ComPtr<IDBQueryRows> rows;
    if (const ComPtr<IDBDriver2> d = alias->GetAliasDriver();
        !d || FAILED(d->QueryInterface(IID_IDBQueryRows, rows.putVoid())) || !rows)
        return nullptr;
    if (database)
        *database = alias->Databasename;
    return rows;
}

std::optional<QVariant> TnvedFirstValue(TcdsTable *table, const QString &sql, TParams &params)
{
    QString database;
    if (const ComPtr<IDBQueryRows> driver = TnvedRowsDriver(table, &database)) {
        std::optional<QVariant> first;
        const auto intf = MakeCom<TZRNParams>(&params);
        SafeCallCheck(driver->QueryRows(
                          database, sql, intf.get(),
                          [&first](const QVariantList &row) {
                              // The callback cannot stop the driver, so later rows still arrive
                              // and are ignored. A null in the first row still counts as a value,
                              // unlike a result without rows.
                              if (!first)
                                  first = row.value(0);
                          },
                          nullptr),
                      QStringLiteral("OpenQuery"));
        return first;
    }
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->SetSQLText(sql);
    q->SetParams(params);
    q->OpenRows();
    if (q->IsEmpty())
        return std::nullopt;
    return q->Fields(0)->AsVariant();
}

TDataSet *TTnvedKeptRows::Open()
{
    QString database;
    const ComPtr<IDBQueryRows> driver = TnvedRowsDriver(m_table, &database);
    if (!driver) {
        // The choice of path is made at each Open, and the dataset of the other path is dropped,
        // so a pointer from an earlier Open may no longer be valid.
        m_rows.reset();
        if (!m_query) {
            m_query = TcdsQuery::CreateFromTable(m_table);
            m_query->SetSQLText(m_sql);
        }
        m_query->SetParams(m_params);
        m_query->OpenRows();
        return m_query.get();
    }
    m_query.reset();
    QList<QVariantList> rows;
    const bool named = !m_columns.isEmpty();
    QStringList columns;
    auto params = MakeCom<TZRNParams>(&m_params);
    SafeCallCheck(driver->QueryRows(
                      database, m_sql, params.get(), [&rows](const QVariantList &row) { rows.append(row); },
                      named ? nullptr : &columns),
                  QStringLiteral("OpenQuery"));
    if (!named)
        m_columns = columns;
    const int count = int(m_columns.size());
    // a column's type comes from its first value that is not null, as a
    // query types it; a column of nulls reads the same in any type
    bool same = m_rows && m_rows->Active() && m_rows->FieldCount() == count;
    // Compares the new values with the fields already made. A column that was an integer and now
    // holds just nulls keeps its field; if its first value is now a text, the dataset is made
    // again.
    for (int col = 0; same && col < count; ++col) {
        const bool valued = std::any_of(rows.cbegin(), rows.cend(),
                                        [col](const QVariantList &r) { return !r.value(col).isNull(); });
        same = !valued || QueryColumnType(rows, col) == m_rows->Fields(col)->DataType();
    }
    if (same) {
        // Emptying keeps the field objects, so pointers to them survive this Open; the other
        // branch destroys them with the old dataset.
        m_rows->EmptyDataSet();
    } else {
        m_rows = std::make_unique<TDataSet>();
        for (int col = 0; col < count; ++col)
            m_rows->FieldDefs().Add(m_columns[col], QueryColumnType(rows, col), 0);
        // Set before the rows are filled, so that they are not logged as changes.
        m_rows->SetLogChanges(false);
        m_rows->CreateDataSet();
    }
    for (const QVariantList &row : std::as_const(rows)) {
        m_rows->Append();
        for (int col = 0; col < row.size() && col < count; ++col)
            m_rows->Fields(col)->SetAsVariant(row[col]);
        m_rows->Post();
    }
    // Appending leaves the cursor on the last row; callers expect the first.
    m_rows->First();
    return m_rows.get();
}
