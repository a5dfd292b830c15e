// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm_p.h"

#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbparams.h"
#include "data/schema/schemasqlnames.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

namespace dmsql {

namespace {

TZRNAlias *aliasOf(TcdsTable *table)
{
    return qobject_cast<TZRNAlias *>(table->RemoteServer());
}

// The driver serving the table's connection, connected on demand; none when
// the table has no connection to a server. Statements go straight to it: the
// database manager would look the driver up in the configuration again for
// each one.
ComPtr<IDBDriver2> driverOf(TcdsTable *table)
{
    TZRNAlias *alias = aliasOf(table);
    if (!alias || (!alias->Connected() && !alias->Database()))
        return nullptr;
    if (!alias->Connected())
        alias->Open();
    return alias->GetAliasDriver();
}

TParams bound(const TValues &values)
{
    TParams params;
    for (const auto &[name, value] : values)
        SetParamFromVariant(params.CreateParam(ftUnknown, name, ptInput), value);
    return params;
}

std::unique_ptr<TcdsQuery> prepare(TcdsTable *onTable, const QString &sql, const TValues &values)
{
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(onTable);
    // avoid: the PostgreSQL driver turns double quotes into single ones, which
    // would make the quoted names texts
    query->ConvertQuotes = false;
    query->SetSQL({sql});
    for (const auto &[name, value] : values)
        SetParamFromVariant(query->ParamByName(name), value);
    return query;
}

} // namespace

QString Table(const TcdsTable *table)
{
    return TSchemaSqlNames(table).Table();
}

QString Column(const TcdsTable *table, const QString &column)
{
    return TSchemaSqlNames(table).Column(column);
}

bool HasColumn(const TcdsTable *table, const QString &column)
{
    return TSchemaSqlNames(table).HasColumn(column);
}

QString Text(const TcdsTable *table, const QString &text, const QStringList &columns)
{
    return TSchemaSqlNames::CachedText(table, text, columns);
}

std::unique_ptr<TcdsQuery> Open(TcdsTable *onTable, const QString &sql, const TValues &values)
{
    std::unique_ptr<TcdsQuery> query = prepare(onTable, sql, values);
    query->Open();
    return query;
}

namespace {

bool queryRows(TcdsTable *onTable, const QString &sql, const TValues &values,
               const IDBQueryRows::TRowHandler &row, QStringList *columns, bool ahead)
{
    const ComPtr<IDBDriver2> driver = driverOf(onTable);
    ComPtr<IDBQueryRows> rows;
    if (!driver || FAILED(driver->QueryInterface(IID_IDBQueryRows, rows.putVoid())))
        return false;
    TParams params = bound(values);
    const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
    const QString &database = aliasOf(onTable)->Databasename;
    SafeCallCheck(ahead ? rows->QueryRowsAhead(database, sql, intf.get(), row, columns)
                        : rows->QueryRows(database, sql, intf.get(), row, columns),
                  sql);
    return true;
}

} // namespace

bool QueryRows(TcdsTable *onTable, const QString &sql, const TValues &values,
               const IDBQueryRows::TRowHandler &row, QStringList *columns)
{
    return queryRows(onTable, sql, values, row, columns, false);
}

bool QueryRowsAhead(TcdsTable *onTable, const QString &sql, const TValues &values,
                    const IDBQueryRows::TRowHandler &row, QStringList *columns)
{
    return queryRows(onTable, sql, values, row, columns, true);
}

QVariant Scalar(TcdsTable *onTable, const QString &sql, const TValues &values)
{
    const ComPtr<IDBDriver2> driver = driverOf(onTable);
    if (!driver) {
        const std::unique_ptr<TcdsQuery> q = Open(onTable, sql, values);
        return q->IsEmpty() || q->FieldCount() == 0 || q->Fields(0)->IsNull() ? QVariant()
                                                                              : q->Fields(0)->AsVariant();
    }
    TParams params = bound(values);
    const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
    ComPtr<IZRNDataset> model;
    ComPtr<IZRNTableinfo> info;
    TZRNAlias *alias = aliasOf(onTable);
    SafeCallCheck(
        driver->OpenQuery(alias->Databasename, sql, intf.get(), false, false, model.put(), info.put()), sql);
    const std::unique_ptr<TcdsTable> t = TcdsTable::CreateOnProvider(info.get(), model.get(), nullptr, alias);
    t->Open();
    return t->IsEmpty() || t->FieldCount() == 0 || t->Fields(0)->IsNull() ? QVariant()
                                                                          : t->Fields(0)->AsVariant();
}

int Exec(TcdsTable *onTable, const QString &sql, const TValues &values)
{
    TParams params = bound(values);
    return Exec(onTable, sql, params);
}

int Exec(TcdsTable *onTable, const QString &sql, TParams &params)
{
    TZRNAlias *alias = aliasOf(onTable);
    const ComPtr<IDBDriver2> driver = driverOf(onTable);
    const ComPtr<IDBManager2> manager = driver ? nullptr : onTable->GetDBManager();
    if (!alias || (!driver && !manager))
        throw EZRNError(
            QStringLiteral("Таблица \"%1\" не связана с менеджером баз данных").arg(onTable->TableName));
    const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
    int rows = 0;
    SafeCallCheck(driver ? driver->ExecSQL(alias->Databasename, sql, intf.get(), false, &rows)
                         : manager->ExecSQL(alias->Databasename, sql, intf.get(), false, &rows),
                  sql);
    return rows;
}

ComPtr<IDBSqlDriver> SqlDriver(TcdsTable *table)
{
    TZRNAlias *alias = aliasOf(table);
    if (!alias)
        return nullptr;
    if (!alias->Connected())
        alias->Open();
    const ComPtr<IDBDriver2> driver = alias->GetAliasDriver();
    ComPtr<IDBSqlDriver> sql;
    if (driver)
        driver->QueryInterface(IID_IDBSqlDriver, sql.putVoid());
    return sql;
}

bool HasDatabase(TcdsTable *table)
{
    TZRNAlias *alias = aliasOf(table);
    if (!alias || (alias->ServerName().isEmpty() && alias->ServerGUID().isEmpty()))
        return false;
    try {
        return SqlDriver(table) != nullptr;
    } catch (const std::exception &) {
        return false;
    }
}

bool TableStands(TcdsTable *table)
{
    if (table->AutoCreate)
        return true;
    TZRNAlias *alias = aliasOf(table);
    const ComPtr<IDBManager2> manager = table->GetDBManager();
    return !alias || !manager || manager->TableExists(alias->Databasename, table->TableName);
}

QString ErrorText(const std::exception &e)
{
    if (const auto *z = dynamic_cast<const EZRNError *>(&e))
        return z->message();
    return QString::fromUtf8(e.what());
}

void TWriteTransactions::Touch(TcdsTable *table)
{
    TZRNAlias *alias = qobject_cast<TZRNAlias *>(table->RemoteServer());
    const QString database = alias ? alias->Databasename : table->Databasename;
    for (const TOpen &o : std::as_const(m_open))
        if (o.database == database)
            return;
    const ComPtr<IDBSqlDriver> driver = SqlDriver(table);
    if (!driver)
        return;
    SafeCallCheck(driver->BeginWrite(database));
    m_open.append({database, driver});
}

void TWriteTransactions::Commit()
{
    while (!m_open.isEmpty()) {
        const TOpen o = m_open.takeFirst();
        SafeCallCheck(o.driver->CommitWrite(o.database));
    }
}

void TWriteTransactions::Rollback()
{
    while (!m_open.isEmpty()) {
        const TOpen o = m_open.takeLast();
        o.driver->RollbackWrite(o.database);
    }
}

} // namespace dmsql

// --- the deletion's transaction ----------------------------------------------------

Tdm::TDeletion::~TDeletion()
{
    if (m_committed)
        return;
    // A failure here means the connection lost the transaction with the
    // failure that ends it: nothing is left to roll back.
    for (const TOpen &o : std::as_const(m_open))
        if (FAILED(o.driver->RollbackWrite(o.database)))
            TakeLastErrorText();
}

void Tdm::TDeletion::Begin(TcdsTable *table)
{
    TZRNAlias *alias = qobject_cast<TZRNAlias *>(table->RemoteServer());
    const QString database = alias ? alias->Databasename : table->Databasename;
    for (const TOpen &o : std::as_const(m_open))
        if (o.database == database)
            return;
    const ComPtr<IDBSqlDriver> driver = dmsql::SqlDriver(table);
    if (!driver)
        return; // the table drivers of the old format have no transactions
    SafeCallCheck(driver->BeginWrite(database));
    m_open.append({database, table, driver});
}

void Tdm::TDeletion::Fail(TcdsTable *table, const std::exception &e, const QString &failure)
{
    if (dynamic_cast<const EDeclDeleteError *>(&e))
        throw EDeclDeleteError(static_cast<const EDeclDeleteError &>(e).message());
    const QString text = dmsql::ErrorText(e);
    if (!failure.isEmpty())
        throw EDeclDeleteError(failure + text);
    throw EDeclDeleteError(QStringLiteral("Ошибка при удалении \"%1\" (%2)").arg(table->Fullname, text));
}

void Tdm::TDeletion::Delete(TcdsTable *table, const QString &nd, const QString &failure, bool refresh)
{
    if (!table)
        return;
    try {
        Begin(table);
        if (!table->AutoCreate) {
            // a table made only on demand may be missing: nothing of it to delete
            TZRNAlias *alias = qobject_cast<TZRNAlias *>(table->RemoteServer());
            const ComPtr<IDBManager2> manager = table->GetDBManager();
            if (alias && manager && !manager->TableExists(alias->Databasename, table->TableName))
                return;
        }
        const int rows =
            dmsql::Exec(table, dmsql::Text(table, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"), {"ND"}),
                        {{QStringLiteral("ND"), nd}});
        if (refresh && rows > 0 && !m_changed.contains(table))
            m_changed.append(table);
    } catch (const std::exception &e) {
        Fail(table, e, failure);
    }
}

int Tdm::TDeletion::Exec(TcdsTable *table, const QString &sql, const dmsql::TValues &values,
                         const QString &failure)
{
    try {
        Begin(table);
        const int rows = dmsql::Exec(table, sql, values);
        if (rows > 0 && !m_changed.contains(table))
            m_changed.append(table);
        return rows;
    } catch (const std::exception &e) {
        Fail(table, e, failure);
    }
}

QVariant Tdm::TDeletion::Scalar(TcdsTable *table, const QString &sql, const dmsql::TValues &values)
{
    try {
        Begin(table);
        return dmsql::Scalar(table, sql, values);
    } catch (const std::exception &e) {
        Fail(table, e, QString());
    }
}

void Tdm::TDeletion::Commit()
{
    for (qsizetype i = 0; i < m_open.size(); ++i) {
        try {
            SafeCallCheck(m_open[i].driver->CommitWrite(m_open[i].database));
        } catch (const std::exception &e) {
            m_open.remove(0, i); // the committed ones stay, this one and the rest roll back
            Fail(m_open.first().table, e, QString());
        }
    }
    m_committed = true;
    // The client tables show the rows that are gone no more.
    for (const QPointer<TcdsTable> &t : std::as_const(m_changed))
        if (t && t->Active())
            t->Reload();
}
