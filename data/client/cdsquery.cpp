// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdsquery.h"

#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_variants.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

#include <QtCore/QRegularExpression>

// Turns an SQL text with parameters into an open client dataset or an executed statement. SetSQL
// closes the query and SQLChanged rebuilds m_params, so a parameter has to be in the text before
// it can get a value. Open passes through DoBeforeOpen, where the database manager opens the text
// and the provider it answers is bound. OpenRows instead takes rows from the driver and fills the
// dataset itself, with m_localRows keeping DoBeforeOpen from asking the manager. GetNextValue
// works on a temporary query made by CreateFromTable.
TcdsQuery::TcdsQuery(QObject *owner) : TcdsTable(owner) {}

TcdsQuery::~TcdsQuery()
{
    try {
        Close();
    } catch (...) {
        // a destructor does not throw; the close error has nowhere to go
    }
}

// With a null table the query has no server yet, and opening it then asks no manager.
std::unique_ptr<TcdsQuery> TcdsQuery::CreateFromTable(TcdsTable *table)
{
    auto query = std::make_unique<TcdsQuery>();
    if (table) {
        query->SetRemoteServer(table->RemoteServer());
        query->Fullname = table->Fullname;
    }
    return query;
}

void TcdsQuery::SetSQL(const QStringList &lines)
{
    // An equal text leaves an open query open, with its rows and parameter values.
    QString text = lines.join(u'\n');
    if (text == m_sqlText)
        return;
    Close();
    m_sql = lines;
    m_sqlText = std::move(text);
    SQLChanged();
}

void TcdsQuery::SQLChanged()
{
    // While loading, old values are dropped and the parameters come from the text alone, whatever
    // ParamCheck says.
    if (m_loading) {
        m_params.Clear();
        m_params.ParseSQL(SQLText(), true);
        return;
    }
    Close();
    if (ParamCheck) {
        // The new set is built apart because the old values must stay readable until they are
        // copied. Going from ":ND" to ":ND and :G32" keeps ND's value and adds an unset G32; names
        // gone from the text disappear.
        TParams fresh;
        fresh.ParseSQL(SQLText(), true);
        for (int i = 0; i < fresh.Count(); ++i)
            if (const TParam *old = m_params.FindParam(fresh.Items(i)->Name()))
                fresh.Items(i)->Assign(*old);
        m_params = fresh;
    }
}

void TcdsQuery::SetParams(const TParams &params)
{
    // Names this query does not have are passed over.
    for (int i = 0; i < params.Count(); ++i)
        if (TParam *mine = m_params.FindParam(params.Items(i)->Name()))
            mine->Assign(*params.Items(i));
}

void TcdsQuery::SetParamFromField(TField *field)
{
    if (!field)
        return;
    TParam *p = m_params.FindParam(field->FieldName());
    if (!p)
        return;
    // The parameter takes its type from the field's group; types other than integers and dates go
    // over as text.
    switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
        p->SetAsInteger(field->AsInteger());
        break;
    case ftDate:
        p->SetAsDate(field->AsVariant().toDate());
        break;
    case ftDateTime:
    case ftTimeStamp:
        p->SetAsDateTime(field->AsVariant().toDateTime());
        break;
    default:
        p->SetAsString(field->AsString());
    }
}

void TcdsQuery::SetParamInteger(const QString &name, int value)
{
    if (TParam *p = m_params.FindParam(name))
        p->SetAsInteger(value);
}

TField *TcdsQuery::AddField(const QString &name, TFieldType type, int size, TFieldKind kind)
{
    return CreateField(type, name, size, kind);
}

void TcdsQuery::DoBeforeOpen()
{
    TcdsTable::DoBeforeOpen();
    // OpenRows already holds the rows, so asking the manager here would run the statement a second
    // time.
    if (m_localRows)
        return;
    auto *alias = qobject_cast<TZRNAlias *>(RemoteServer());
    const ComPtr<IDBManager2> manager = alias ? alias->DBManager() : nullptr;
    if (!manager)
        return;
    // Persistent fields are the model the driver types the columns by.
    IZRNDataset *model = FieldCount() > 0 ? DatasetIntf() : nullptr;
    // The pointer goes in and comes out of OpenQuery, which may exchange it. The reference added
    // here is the one Attach takes over below.
    if (model)
        model->AddRef();
    ComPtr<IZRNTableinfo> info;
    auto params = MakeCom<TZRNParams>(&m_params);
    const HRESULT hr = manager->OpenQuery(alias->Databasename, SQLText(), params.get(), UniDirectional,
                                          ConvertQuotes, &model, info.put());
    // Attached before the result is checked, so the reference is released also when SafeCallCheck
    // throws.
    const ComPtr<IZRNDataset> answered = ComPtr<IZRNDataset>::Attach(model);
    SafeCallCheck(hr, QStringLiteral("OpenQuery"));
    if (!info)
        return;
    SetProviderName(info->GetProviderName());
    // Persistent fields win; the answered columns define fields and index lines for a query that
    // has none.
    if (FieldCount() == 0 && answered) {
        QStringList indexes;
        BuildFieldsFromTableInfo(this, &indexes, answered.get(), false, nullptr, true, false);
        SetIndexes(indexes);
    }
    SetProviderInfo(info.get());
}

void TcdsQuery::OpenRows()
{
    auto *alias = qobject_cast<TZRNAlias *>(RemoteServer());
    const QString text = SQLText();
    // Quotes matter here when the text contains one; ConvertQuotes alone does not prevent the
    // direct way.
    if (!alias || FieldCount() > 0 || (ConvertQuotes && text.contains(u'"')) ||
        (!alias->Connected() && !alias->Database())) {
        Open();
        return;
    }
    Close();
    if (!alias->Connected())
        alias->Open();
    ComPtr<IDBQueryRows> driver;
    if (const ComPtr<IDBDriver2> d = alias->GetAliasDriver();
        !d || FAILED(d->QueryInterface(IID_IDBQueryRows, driver.putVoid())) || !driver) {
        Open();
        return;
    }
    // All rows are collected first: the column types are judged from them, and the fields must
    // exist before the first Append.
    QList<QVariantList> rows;
    QStringList columns;
    auto params = MakeCom<TZRNParams>(&m_params);
    SafeCallCheck(driver->QueryRows(
                      alias->Databasename, text, params.get(),
                      [&rows](const QVariantList &row) { rows.append(row); }, &columns),
                  QStringLiteral("OpenQuery"));
    FieldDefs().Clear();
    for (int col = 0; col < columns.size(); ++col)
        FieldDefs().Add(columns[col], QueryColumnType(rows, col), 0);
    SetProviderName(QString());
    // Set before CreateDataSet, since opening the dataset runs DoBeforeOpen.
    m_localRows = true;
    const bool logged = LogChanges();
    try {
        CreateDataSet();
        // The rows are the stored state and not changes. With logging on, each Append would count
        // as a pending insert.
        SetLogChanges(false);
        for (const QVariantList &row : std::as_const(rows)) {
            Append();
            for (int col = 0; col < row.size() && col < FieldCount(); ++col)
                Fields(col)->SetAsVariant(row[col]);
            Post();
        }
    } catch (...) {
        // The flag and the log setting are put back on failure too, otherwise the next ordinary
        // Open would skip the manager.
        m_localRows = false;
        SetLogChanges(logged);
        Close();
        throw;
    }
    m_localRows = false;
    SetLogChanges(logged);
    // The last Append left the cursor at the end.
    First();
}

int TcdsQuery::ExecSQL()
{
    // Cleared first, so a statement that throws or finds no manager does not leave the count of an
    // earlier one.
    RowsAffected = 0;
    auto *alias = qobject_cast<TZRNAlias *>(RemoteServer());
    const ComPtr<IDBManager2> manager = alias ? alias->DBManager() : nullptr;
    if (!manager)
        return 0;
    int rows = 0;
    auto params = MakeCom<TZRNParams>(&m_params);
    // A connected table's statements go straight to its driver: the manager
    // would look the driver up in the configuration again for each one.
    const ComPtr<IDBDriver2> driver = alias->Connected() ? alias->GetAliasDriver() : nullptr;
    SafeCallCheck(driver
                      ? driver->ExecSQL(alias->Databasename, SQLText(), params.get(), ConvertQuotes, &rows)
                      : manager->ExecSQL(alias->Databasename, SQLText(), params.get(), ConvertQuotes, &rows),
                  QStringLiteral("ExecSQL"));
    RowsAffected = rows;
    return rows;
}

int TcdsQuery::GetNextValue(TcdsTable *table, const QString &fieldName, const QString &condition)
{
    // Unicode letters count as word characters, so Cyrillic names pass, while blanks, quotes and
    // semicolons raise.
    static const QRegularExpression plain(QStringLiteral("^[\\w.]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // The names come from the program's own tables; still, nothing else reaches the text.
    if (!table || !plain.match(fieldName).hasMatch() || !plain.match(table->TableName).hasMatch())
        DatabaseError(QStringLiteral("GetNextValue: недопустимое имя поля или таблицы"));
    std::unique_ptr<TcdsQuery> query = CreateFromTable(table);
    const QString extra = condition.isEmpty() ? QString() : QStringLiteral("and (%1)").arg(condition);
    query->SetSQLText(
        QStringLiteral("select max(%1) from %2 where (0=0) %3").arg(fieldName, table->TableName, extra));
    query->Open();
    bool ok = false;
    // Over no rows the maximum is null and its text does not convert, so the answer is 0 + 1 = 1;
    // a maximum of 41 gives 42.
    const int value = query->FieldCount() > 0 ? query->Fields(0)->AsString().toInt(&ok) : 0;
    return (ok ? value : 0) + 1;
}

int TcdsQuery::GetNextValue(TcdsTable *table, const QString &fieldName, const QStringList &keyFields,
                            const QVariantList &keyValues)
{
    static const QRegularExpression plain(QStringLiteral("^[\\w.]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    bool namesOk = table && plain.match(fieldName).hasMatch() && plain.match(table->TableName).hasMatch();
    for (const QString &k : keyFields)
        namesOk = namesOk && plain.match(k).hasMatch();
    if (!namesOk || keyFields.size() != keyValues.size())
        DatabaseError(QStringLiteral("GetNextValue: недопустимое имя поля или таблицы"));
    std::unique_ptr<TcdsQuery> query = CreateFromTable(table);
    // The text below quotes its own identifiers, and these quotes must reach the driver as they
    // are.
    query->ConvertQuotes = false;
    QStringList where{QStringLiteral("(0=0)")};
    // Keys ND and G32 give `"ND" = :K0 and "G32" = :K1`. Numbered parameter names do not depend on
    // the characters of the field names, and the second loop binds by the same numbers.
    for (int i = 0; i < keyFields.size(); ++i)
        where << QStringLiteral("\"%1\" = :K%2").arg(keyFields[i]).arg(i);
    query->SetSQLText(QStringLiteral("select max(\"%1\") from \"%2\" where %3")
                          .arg(fieldName, table->TableName, where.join(QStringLiteral(" and "))));
    for (int i = 0; i < keyValues.size(); ++i)
        query->ParamByName(QStringLiteral("K%1").arg(i))->SetValue(keyValues[i]);
    query->Open();
    bool ok = false;
    const int value = query->FieldCount() > 0 ? query->Fields(0)->AsString().toInt(&ok) : 0;
    return (ok ? value : 0) + 1;
}
