// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtsql.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_variants.h"
#include "data/schema/schema.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "data/schema/schemasqlnames.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

// Runs the adjustment files' SQL against a table's database and offers small helpers for reading
// and copying records. KdtSqlQuery builds a TcdsQuery with schema-spelled names and bound values;
// the open, scalar and exec forms stand on it. KdtSqlRows and KdtSqlExecDirect take a
// TKdtStatement instead and go straight to the connection's driver, falling back to the query path
// when the driver is not usable. The copying part matches fields by name and leaves out counter
// fields, which KdtIsAutoInc recognises through a cache shared by its callers.
std::unique_ptr<TcdsQuery> KdtSqlQuery(TcdsTable *table, const QString &text, const QStringList &columns,
                                       const TKdtValues &values)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false; // the names are quoted here, as the schema spells them
    q->SetSQLText(TSchemaSqlNames::CachedText(table, text, columns));
    for (const auto &[name, value] : values)
        q->ParamByName(name)->SetValue(value);
    return q;
}

std::unique_ptr<TcdsQuery> KdtSqlOpen(TcdsTable *table, const QString &text, const QStringList &columns,
                                      const TKdtValues &values)
{
    std::unique_ptr<TcdsQuery> q = KdtSqlQuery(table, text, columns, values);
    q->Open();
    return q;
}

// Gives the first column of the first row. No row and a null value both come back as an invalid
// QVariant, so a caller cannot tell them apart.
QVariant KdtSqlScalar(TcdsTable *table, const QString &text, const QStringList &columns,
                      const TKdtValues &values)
{
    const std::unique_ptr<TcdsQuery> q = KdtSqlOpen(table, text, columns, values);
    if (q->IsEmpty() || q->Fields(0)->IsNull())
        return {};
    return q->Fields(0)->AsVariant();
}

int KdtSqlExec(TcdsTable *table, const QString &text, const QStringList &columns, const TKdtValues &values)
{
    return KdtSqlQuery(table, text, columns, values)->ExecSQL();
}

namespace {

// The driver of the table's connection when it is connected; none otherwise.
ComPtr<IDBDriver2> KdtSqlDriver(TcdsTable *table, TZRNAlias **alias)
{
    *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    // An alias that is set but not connected yields no driver. Callers may use the alias only
    // after testing the driver.
    return *alias && (*alias)->Connected() ? (*alias)->GetAliasDriver() : nullptr;
}

TParams KdtSqlParams(const TKdtValues &values)
{
    TParams params;
    // The parameters start as ftUnknown, and SetParamFromVariant fills each one from its variant.
    for (const auto &[name, value] : values)
        SetParamFromVariant(params.CreateParam(ftUnknown, name, ptInput), value);
    return params;
}

} // namespace

TKdtStatement::TKdtStatement(const QString &text, std::initializer_list<const char *> columns) : m_text(text)
{
    for (const char *c : columns)
        m_columns << QLatin1String(c);
}

// The returned reference points into the statement and is overwritten when it next runs on a table
// with another name. A statement alternating between two tables rebuilds its text at every change.
const QString &TKdtStatement::Sql(const TcdsTable *table)
{
    // the text depends only on the schema's spelling of the table and its columns
    if (m_sql.isEmpty() || table->TableName != m_table) {
        m_sql = TSchemaSqlNames::CachedText(table, m_text, m_columns);
        m_table = table->TableName;
    }
    return m_sql;
}

// Tests for the same row interface as KdtSqlRows, so true means that KdtSqlRows takes its driver
// path for this table.
bool KdtSqlDirect(TcdsTable *table)
{
    TZRNAlias *alias = nullptr;
    const ComPtr<IDBDriver2> driver = KdtSqlDriver(table, &alias);
    ComPtr<IDBQueryRows> rows;
    return driver && SUCCEEDED(driver->QueryInterface(IID_IDBQueryRows, rows.putVoid()));
}

void KdtSqlRows(TcdsTable *table, TKdtStatement &statement, const TKdtValues &values,
                const std::function<void(const QVariantList &)> &row)
{
    TZRNAlias *alias = nullptr;
    const ComPtr<IDBDriver2> driver = KdtSqlDriver(table, &alias);
    ComPtr<IDBQueryRows> rows;
    // The driver must also offer IDBQueryRows; a connected driver without it sends the statement
    // through a query.
    if (driver && SUCCEEDED(driver->QueryInterface(IID_IDBQueryRows, rows.putVoid()))) {
        const QString &sql = statement.Sql(table);
        TParams params = KdtSqlParams(values);
        const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
        SafeCallCheck(rows->QueryRows(alias->Databasename, sql, intf.get(), row, nullptr), sql);
        return;
    }
    const std::unique_ptr<TcdsQuery> q = KdtSqlOpen(table, statement.Text(), statement.Columns(), values);
    // One list is reused for every row on this path, so a callback that needs the cells after it
    // returns has to copy them.
    QVariantList cells;
    for (q->First(); !q->Eof(); q->Next()) {
        cells.clear();
        for (int i = 0; i < q->FieldCount(); ++i)
            cells.append(q->Fields(i)->AsVariant());
        row(cells);
    }
}

int KdtSqlExecDirect(TcdsTable *table, TKdtStatement &statement, const TKdtValues &values)
{
    TZRNAlias *alias = nullptr;
    const ComPtr<IDBDriver2> driver = KdtSqlDriver(table, &alias);
    // Any connected driver will do here, since ExecSQL belongs to IDBDriver2 itself and
    // IDBQueryRows is not needed.
    if (!driver)
        return KdtSqlExec(table, statement.Text(), statement.Columns(), values);
    const QString &sql = statement.Sql(table);
    TParams params = KdtSqlParams(values);
    const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
    int rows = 0;
    SafeCallCheck(driver->ExecSQL(alias->Databasename, sql, intf.get(), false, &rows), sql);
    return rows;
}

// A negative npp or g32 leaves that key out, while 0 is a real key value. With npp 2 and g32 -1
// the key is ND;NPP, provided the table has an NPP field.
std::unique_ptr<TcdsTable> KdtRowsOf(TcdsTable *table, const QString &nd, int npp, int g32)
{
    if (!table || !table->RemoteServer())
        return nullptr;
    QStringList keys{QStringLiteral("ND")};
    TVarRecArray values{TVarRec(QVariant(nd))};
    if (npp >= 0 && table->FindField(QStringLiteral("NPP"))) {
        keys << QStringLiteral("NPP");
        values.push_back(TVarRec(QVariant(npp)));
    }
    if (g32 >= 0 && table->FindField(QStringLiteral("G32"))) {
        keys << QStringLiteral("G32");
        values.push_back(TVarRec(QVariant(g32)));
    }
    return table->CreateSubset(keys.join(u';'), values, false, false, -1, false, true);
}

QString KdtText(TDataSet *dataSet, const char *name)
{
    TField *f = dataSet && dataSet->Active() ? dataSet->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString() : QString();
}

// Null, a missing field, a closed data set and text that is not a whole number all give
// defaultValue. A text field holding "12" gives 12, and one holding "12.5" gives the default.
int KdtInt(TDataSet *dataSet, const char *name, int defaultValue)
{
    TField *f = dataSet && dataSet->Active() ? dataSet->FindField(QLatin1String(name)) : nullptr;
    if (!f || f->IsNull())
        return defaultValue;
    // asked thousands of times a load: an integer field's number is its text's
    if (const auto *integer = dynamic_cast<const TIntegerField *>(f))
        return integer->AsInteger();
    bool ok = false;
    const int value = f->AsString().toInt(&ok);
    return ok ? value : defaultValue;
}

void KdtPostIfEditing(TDataSet *dataSet)
{
    if (dataSet && dataSet->Active())
        PostIfEditing(dataSet);
}

void KdtOpen(TcdsTable *table)
{
    if (table && !table->Active())
        table->Open();
}

// The former flag is kept rather than assumed false, so an inner scope that ends leaves an outer
// one still in force.
TKdtCopyingScope::TKdtCopyingScope() : m_was(dm->Copying())
{
    dm->SetCopying(true);
}

TKdtCopyingScope::~TKdtCopyingScope()
{
    dm->SetCopying(m_was);
}

void KdtAppendCopies(TDataSet *target, TDataSet *source, const TKdtValues &preset)
{
    if (!target || !source || !source->Active())
        return;
    // The field pairs are worked out once before the walk, so both data sets must keep their
    // fields while the records are copied.
    QList<QPair<TField *, TField *>> pairs;
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *from = source->Fields(i);
        TField *to = target->FindField(from->FieldName());
        if (to && to->FieldKind() == fkData && !KdtIsAutoInc(to))
            pairs.append(qMakePair(to, from));
    }
    // The walk moves the source's cursor and leaves it at the end; a caller that needs the old
    // position must restore it.
    for (source->First(); !source->Eof(); source->Next()) {
        target->Append();
        // Null source fields are not written, so the appended record keeps whatever value Append
        // gave it there.
        for (const auto &[to, from] : pairs)
            if (!from->IsNull())
                to->SetAsVariant(from->AsVariant());
        // Preset values come after the copied ones and therefore win over a same-named source
        // field. Names the target lacks are skipped.
        for (const auto &[name, value] : preset)
            if (TField *f = target->FindField(name))
                f->SetAsVariant(value);
        target->Post();
    }
}

namespace {

// Whether the field numbers its rows, asked of the field itself and of the schema.
bool KdtFieldIsCounter(const TField *field)
{
    if (IsAutoIncField(field))
        return true;
    // a data set of a key's rows types its fields from the rows: the schema tells
    const auto *table = qobject_cast<const TcdsTable *>(field->DataSet());
    const TSchemaTable *st = table ? TSchema::Declaration().FindTable(table->TableName) : nullptr;
    if (!st)
        return false;
    // The schema's column names are compared without regard to case.
    for (const TSchemaColumn &c : st->columns)
        if (c.type == ftAutoInc && c.name.compare(field->FieldName(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool KdtIsAutoInc(const TField *field)
{
    if (!field)
        return false;
    const TDataSet *ds = field->DataSet();
    // A field outside any data set can be judged by its own type only, as there is no table name
    // to look up in the schema.
    if (!ds)
        return KdtFieldIsCounter(field);
    // Asked for every field of every row a creation or a transfer copies: the
    // counter fields of a data set are gathered once while it keeps its fields
    // (a stamp no other set of fields ever shows) and its table.
    struct TCounters
    {
        quint64 stamp = 0;
        QString table;
        QSet<const TField *> fields;
    };
    static QHash<const TDataSet *, TCounters> s_counters;
    const auto *cds = qobject_cast<const TcdsTable *>(ds);
    const QString table = cds ? cds->TableName : QString();
    auto it = s_counters.find(ds);
    // The data set's address alone is not enough as a key: changed fields or another table name
    // also force the counters to be gathered again.
    if (it == s_counters.end() || it->stamp != ds->FieldsStamp() || it->table != table) {
        // Clearing invalidates the iterator found above; it is set afresh by the insert below
        // before it is read again.
        if (s_counters.size() > 1024) // data sets come and go: the stale ones are dropped now and then
            s_counters.clear();
        TCounters c{ds->FieldsStamp(), table, {}};
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (KdtFieldIsCounter(ds->Fields(i)))
                c.fields.insert(ds->Fields(i));
        it = s_counters.insert(ds, c);
    }
    return it->fields.contains(field);
}

bool KdtNumbersRows(TcdsTable *table)
{
    if (!table)
        return false;
    for (int i = 0; i < table->FieldCount(); ++i)
        if (table->Fields(i)->FieldKind() == fkData && KdtIsAutoInc(table->Fields(i)))
            return true;
    return false;
}

void KdtShowGoodsItem(TcdsTable *table, int g32)
{
    if (!dm || !table || g32 < 1)
        return;
    // These tables follow the current record of kdt_dob, so it is enough to move that one.
    for (TcdsTable *t : {dm->kdt_avt, dm->kdt_g44, dm->kdt_g40, dm->kdt_g47, dm->KDTMarks, dm->kdtdinfo,
                         dm->kdt_pk, dm->kdt_tovg})
        if (t == table) {
            // Locate is skipped when the item is already current, which spares the dependent
            // tables a needless move.
            if (KdtInt(dm->kdt_dob, "G32") != g32)
                dm->kdt_dob->Locate(QStringLiteral("G32"), g32);
            return;
        }
    for (TcdsTable *t : {dm->DCLMarks, dm->PK, dm->TOVG})
        if (t == table) {
            // For these declaration tables IsGoodsItemPresent is called for its effect on the
            // goods list; its result is not used.
            IsGoodsItemPresent(g32);
            return;
        }
}
