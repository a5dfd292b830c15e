// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlprovider.h"

#include "data/intf/dbtools.h"
#include "platform/db/datapacket.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/params.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QMap>

#include <algorithm>
#include <cstring>

TZRNSQLProvider::TZRNSQLProvider(TSqlConnection *connection, const QString &tableName, QObject *owner)
    : TZRNDatasetProvider(owner), m_connection(connection), m_tableName(tableName)
{
    SetResolveToDataSet(false);
    SetOptions(poAllowMultiRecordUpdates | poAutoRefresh);
    SetUpdateMode(TUpdateMode::WhereKeyOnly);
}

void TZRNSQLProvider::readColumns() const
{
    if (m_columnsRead)
        return;
    m_columns = m_connection->TableColumns(m_tableName);
    if (m_columns.isEmpty())
        DatabaseError(QStringLiteral("Table does not exist: %1").arg(m_tableName));
    // a field finds its column in one look-up, the first of equal names as before
    m_columnByFolded.reserve(m_columns.size());
    for (int i = 0; i < m_columns.size(); ++i) {
        const QString folded = m_columns[i].toCaseFolded();
        if (!m_columnByFolded.contains(folded))
            m_columnByFolded.insert(folded, i);
    }
    m_columnsRead = true;
}

QString TZRNSQLProvider::Column(const QString &fieldName) const
{
    const auto hit = m_quoted.constFind(fieldName);
    if (hit != m_quoted.constEnd())
        return hit.value();
    readColumns();
    const auto column = m_columnByFolded.constFind(fieldName.toCaseFolded());
    if (column != m_columnByFolded.constEnd())
        return *m_quoted.insert(fieldName,
                                m_connection->Dialect().QuoteIdentifier(m_columns[column.value()]));
    DatabaseError(QStringLiteral("Field '%1' not found").arg(fieldName));
}

bool TZRNSQLProvider::Stored(const QString &fieldName) const
{
    const TField *f = DataSet() ? DataSet()->FindField(fieldName) : nullptr;
    return f && f->FieldKind() == fkData && f->Tag() != 1;
}

namespace {

QVariant sqlProviderCellValue(const TSqlDialect &dialect, TFieldType type, const QVariant &v)
{
    if (v.isNull() || v.metaType().id() != QMetaType::QString)
        return v;
    switch (type) {
    case ftDate:
        return dialect.DateFromText(v.toString());
    case ftDateTime:
    case ftTimeStamp:
        return dialect.DateTimeFromText(v.toString());
    default:
        return v;
    }
}

// What identifies the rows read: the condition and its values (empty for all).
QString sqlProviderRestriction(const QString &where, const QVariantList &values)
{
    return where.isEmpty() ? QString()
                           : where + QChar(0x1F) + QVariant(values).toStringList().join(QChar(0x1F));
}

} // namespace

void TZRNSQLProvider::Reload()
{
    Load(QString(), {});
}

void TZRNSQLProvider::Load(const QString &where, const QVariantList &values)
{
    TDataSet *ds = DataSet();
    if (!ds)
        DatabaseError(QStringLiteral("Provider %1 has no dataset").arg(objectName()));
    if (!ds->Active()) {
        ds->SetLogChanges(false);
        ds->CreateDataSet();
    }
    QList<TField *> fields;
    QStringList select;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField *f = ds->Fields(i);
        if (!Stored(f->FieldName()))
            continue;
        fields.append(f);
        select.append(Column(f->FieldName()));
    }
    const bool logged = ds->LogChanges();
    ds->SetLogChanges(false);
    // the calculated fields follow each read row, not each loaded cell
    const bool autoCalc = ds->AutoCalcFields();
    ds->SetAutoCalcFields(false);
    ds->DisableControls();
    // Read-only fields (the engine's keys) are written here as the table holds them.
    std::vector<bool> readOnly;
    for (TField *f : fields) {
        readOnly.push_back(f->ReadOnly());
        f->SetReadOnly(false);
    }
    const auto restore = [&] {
        for (int i = 0; i < fields.size(); ++i)
            fields[i]->SetReadOnly(readOnly[std::size_t(i)]);
        ds->EnableControls();
        ds->SetAutoCalcFields(autoCalc);
        ds->SetLogChanges(logged);
    };
    try {
        ds->EmptyDataSet();
        QString sql =
            QStringLiteral("select %1 from %2")
                .arg(select.join(QStringLiteral(", ")), m_connection->Dialect().QuoteIdentifier(m_tableName));
        if (!where.isEmpty())
            sql += QStringLiteral(" where ") + where;
        const TSqlDialect &dialect = m_connection->Dialect();
        // A null cell of a field no handler watches is not written: the new
        // record's field is null already (checked, as a new record may get values).
        std::vector<bool> watched;
        for (const TField *f : fields)
            watched.push_back(f->OnChange || f->OnValidate);
        m_connection->Query(sql, values, [&](const QVariantList &row) {
            ds->Append();
            for (int i = 0; i < fields.size(); ++i) {
                const QVariant &v = row[i];
                // (an empty variant first: the drivers' null cells are empty)
                if ((!v.isValid() || v.isNull()) && !watched[std::size_t(i)] && fields[i]->IsNull())
                    continue;
                fields[i]->SetAsVariant(sqlProviderCellValue(dialect, fields[i]->DataType(), v));
            }
            ds->Post();
        });
        ds->First();
    } catch (...) {
        if (IsEditState(ds->State()))
            ds->Cancel();
        restore();
        throw;
    }
    restore();
    m_stale = false;
    m_loaded = sqlProviderRestriction(where, values);
}

QVariant TZRNSQLProvider::GetRecords(int count, int *recsOut, int options, const QString &commandText,
                                     QVariant *params, QVariant *ownerData)
{
    TDataSet *ds = DataSet();
    if (ds && !ds->Active()) {
        // the fields first: the restriction is made of them
        ds->SetLogChanges(false);
        ds->CreateDataSet();
        m_stale = true;
    }
    // Only the rows the request's parameters ask for are read (the ones that
    // name a column of the table; the others restrict nothing, as in the
    // dataset's own match): a detail's rows of one master row, not the table.
    QStringList parts;
    QVariantList values;
    if (params && params->isValid()) {
        TParams p;
        p.Unpack(*params);
        for (int i = 0; i < p.Count(); ++i) {
            const TParam *param = p.Items(i);
            if (param->IsNull() || !Stored(param->Name()))
                continue;
            parts.append(Column(param->Name()) + QStringLiteral(" = ") +
                         m_connection->Dialect().Placeholder(int(values.size())));
            values.append(param->Value());
        }
    }
    const QString where = parts.join(QStringLiteral(" and "));
    const QString wanted = sqlProviderRestriction(where, values);
    // A request for the structure only reads no rows.
    if (count != 0 && (m_stale || count < 0 || (options & grReset) || wanted != m_loaded))
        Load(where, values);
    return TZRNDatasetProvider::GetRecords(count, recsOut, options, commandText, params, ownerData);
}

void TZRNSQLProvider::BeginApply()
{
    // the statements are keyed by field positions: kept while the deltas
    // bring the same fields (a table posting row after row), else made anew
    m_applyChecked = false;
    m_applyListsReady = false;
    m_insertListReady = false;
    m_held = nullptr;
    m_heldRows.clear();
    m_holdsOff = false;
    m_quotedTable = m_connection->Dialect().QuoteIdentifier(m_tableName);
    m_connection->Begin();
}

void TZRNSQLProvider::ApplyHeldRows(TPacketReader &delta)
{
    writeHeldRowsOneByOne(delta);
}

bool TZRNSQLProvider::holdInsertedRow(TShapeStatement &statement, TPacketReader &delta)
{
    // (a hook that looks at each row before it is written sees the rows before it written)
    if (statement.cells.empty() || BeforeUpdateRecord || m_holdsOff)
        return false;
    if (statement.rowsAtOnce == 0)
        statement.rowsAtOnce = m_connection->RowsAtOnce(int(statement.cells.size()));
    const int rows = statement.rowsAtOnce;
    if (rows <= 1)
        return false;
    // a statement is begun only when the delta has the rows to fill it
    if (m_held != &statement && delta.RowCount() - delta.Row() < rows)
        return false;
    if (statement.rowsSql.isEmpty()) {
        const int columns = int(statement.cells.size());
        const qsizetype values = statement.sql.lastIndexOf(QStringLiteral(" values ("));
        const TSqlDialect &d = m_connection->Dialect();
        QString sql = statement.sql.left(values + 8);
        for (int r = 0; r < rows; ++r) {
            sql += r == 0 ? QStringLiteral("(") : QStringLiteral(", (");
            for (int c = 0; c < columns; ++c) {
                if (c > 0)
                    sql += QStringLiteral(", ");
                sql += d.Placeholder(r * columns + c);
            }
            sql += u')';
        }
        statement.rowsSql = sql;
    }
    m_connection->BindCellsAt(statement.rowsSql, int(m_heldRows.size() * statement.cells.size()), delta,
                              statement.cells);
    m_held = &statement;
    m_heldRows.push_back(delta.Row());
    if (qsizetype(m_heldRows.size()) < rows)
        return true;
    // Written in a savepoint of their own: a row refused undoes its
    // statement's rows whatever the refusal's kind, and the rows go one by
    // one to find it.
    bool opened = false;
    try {
        m_connection->Begin();
        opened = true;
        m_connection->ExecuteBound(statement.rowsSql);
        m_connection->Commit();
        m_held = nullptr;
        m_heldRows.clear();
        return true;
    } catch (const EZRNError &) {
        if (opened)
            m_connection->Rollback();
    }
    writeHeldRowsOneByOne(delta);
    return true;
}

void TZRNSQLProvider::endHold(TPacketReader &delta)
{
    // Rows of shapes that take turns would each be bound twice: after a
    // statement that had few of its rows, the rows go a row a statement.
    constexpr std::size_t fewRows = 8;
    if (m_held && m_heldRows.size() < fewRows)
        m_holdsOff = true;
    writeHeldRowsOneByOne(delta);
}

void TZRNSQLProvider::writeHeldRowsOneByOne(TPacketReader &delta)
{
    if (!m_held)
        return;
    const TShapeStatement &statement = *std::exchange(m_held, nullptr);
    const std::vector<int> rows = std::exchange(m_heldRows, {});
    const int current = delta.Row();
    for (const int row : rows) {
        delta.Seek(row);
        try {
            m_connection->ExecuteCells(statement.sql, delta, statement.cells);
        } catch (const EZRNError &e) {
            if (RowFailed(row, e))
                break;
        }
    }
    if (current >= 0)
        delta.Seek(current);
}

const QList<TZRNSQLProvider::TApplyField> &TZRNSQLProvider::ApplyFields(const QList<TPacketField> &fields)
{
    if (!m_applyChecked) {
        m_applyChecked = true;
        bool same = m_applyFieldsOf.size() == fields.size();
        for (qsizetype i = 0; same && i < fields.size(); ++i)
            same = m_applyFieldsOf[i].first == fields[i].name && m_applyFieldsOf[i].second == fields[i].type;
        if (!same) {
            forgetStatements();
            m_statements.clear();
            m_nullShapes = 0;
            m_applyFields.clear();
            m_applyFieldsOf.clear();
            for (const TPacketField &f : fields)
                m_applyFieldsOf.append({f.name, f.type});
        }
    }
    // Every row of one delta has the same fields: what each one is, once.
    if (m_applyFields.size() != fields.size()) {
        m_applyFields.clear();
        for (const TPacketField &f : fields) {
            const TField *field = DataSet() ? DataSet()->FindField(f.name) : nullptr;
            TApplyField a;
            a.stored = field && field->FieldKind() == fkData && field->Tag() != 1;
            a.autoInc = f.type == ftAutoInc || IsAutoIncField(field);
            a.key = TableKey().contains(f.name, Qt::CaseInsensitive);
            a.nullLeftOut = a.stored && !a.autoInc && !FilledWhenLeftOut(f.name);
            m_applyFields.append(a);
        }
    }
    return m_applyFields;
}

TZRNSQLProvider::TShapeStatement *TZRNSQLProvider::findStatement(const QByteArray &shape)
{
    for (const TKnownShape &k : m_knownShapes)
        if (k.statement && k.shape == shape)
            return k.statement;
    const auto found = m_statements.find(shape);
    if (found == m_statements.end())
        return nullptr;
    rememberStatement(shape, &found.value());
    return &found.value();
}

TZRNSQLProvider::TShapeStatement &TZRNSQLProvider::addStatement(const QByteArray &shape)
{
    // an insertion may move the table's values
    forgetStatements();
    TShapeStatement &statement = m_statements.insert(shape, TShapeStatement()).value();
    rememberStatement(shape, &statement);
    return statement;
}

void TZRNSQLProvider::rememberStatement(const QByteArray &shape, TShapeStatement *statement)
{
    TKnownShape &k = m_knownShapes[m_nextKnownShape];
    m_nextKnownShape = (m_nextKnownShape + 1) % m_knownShapes.size();
    // copied, not shared: the shape being built is written again at the next row
    k.shape.resize(shape.size());
    std::memcpy(k.shape.data(), shape.constData(), std::size_t(shape.size()));
    k.statement = statement;
}

void TZRNSQLProvider::forgetStatements()
{
    for (TKnownShape &k : m_knownShapes)
        k.statement = nullptr;
}

const QString &TZRNSQLProvider::ApplyColumn(const QList<TPacketField> &fields, int i)
{
    TApplyField &a = m_applyFields[i];
    if (a.column.isEmpty())
        a.column = Column(fields[i].name);
    return a.column;
}

bool TZRNSQLProvider::FilledWhenLeftOut(const QString &fieldName)
{
    if (!m_filledWhenLeftOut) {
        QSet<QString> folded;
        for (const QString &column : m_connection->ColumnsFilledWhenLeftOut(m_tableName))
            folded.insert(column.toCaseFolded());
        m_filledWhenLeftOut = std::move(folded);
    }
    // the column the field writes, as Column finds it
    readColumns();
    const auto column = m_columnByFolded.constFind(fieldName.toCaseFolded());
    return column == m_columnByFolded.constEnd() ||
           m_filledWhenLeftOut->contains(m_columns[column.value()].toCaseFolded());
}

const QStringList &TZRNSQLProvider::TableKey()
{
    if (m_tableKey)
        return *m_tableKey;
    m_tableKey.emplace();
    QStringList key;
    if (const TDataSet *ds = DataSet())
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (const TField *f = ds->Fields(i); f->ProviderFlags() & pfInKey && f->FieldKind() == fkData)
                key.append(f->FieldName().toUpper());
    const QString sql = m_connection->Dialect().IndexListSql();
    if (key.isEmpty() || sql.isEmpty())
        return *m_tableKey;
    TParams params;
    params.CreateParam(ftString, QStringLiteral("TABLENAME"), ptInput)->SetValue(m_tableName);
    QList<QStringList> unique; // the columns of each unique index, and of the primary key
    QString index;
    m_connection->QueryParams(sql, params, [&unique, &index](const QVariantList &row) {
        if (!row.value(1).toBool())
            return;
        if (unique.isEmpty() || row.value(0).toString() != index) {
            index = row.value(0).toString();
            unique.append(QStringList());
        }
        unique.last().append(row.value(2).toString().toUpper());
    });
    if (const QString primary = m_connection->Dialect().PrimaryKeyListSql(); !primary.isEmpty()) {
        QStringList columns;
        m_connection->QueryParams(primary, params, [&columns](const QVariantList &row) {
            columns.append(row.value(0).toString().toUpper());
        });
        unique.append(columns);
    }
    std::sort(key.begin(), key.end());
    // A key holding all the columns of a unique index (the row key, say)
    // names one row at most, as the index's own columns do.
    for (const QStringList &columns : std::as_const(unique))
        if (!columns.isEmpty() && std::all_of(columns.cbegin(), columns.cend(),
                                              [&key](const QString &c) { return key.contains(c); })) {
            *m_tableKey = key;
            break;
        }
    return *m_tableKey;
}

void TZRNSQLProvider::CommitApply()
{
    try {
        m_connection->Commit();
    } catch (...) {
        // PostgreSQL refuses to release the apply's savepoint once a row
        // failed in it: undo the apply's level, so the transaction it sits in
        // stays the caller's to commit or roll back
        m_connection->Rollback();
        throw;
    }
    m_stale = true;
}

void TZRNSQLProvider::RollbackApply()
{
    m_connection->Rollback();
}

void TZRNSQLProvider::ApplyDeltaRow(TUpdateKind kind, TPacketReader &delta, TServerValues *refreshed)
{
    const QList<TPacketField> &fields = delta.Fields();
    const QList<TApplyField> &info = ApplyFields(fields);
    const TSqlDialect &d = m_connection->Dialect();
    const QString &table = m_quotedTable;
    if (kind == TUpdateKind::Insert) {
        const qsizetype nullBytes = (fields.size() + 7) / 8;
        if (!m_insertListReady) {
            m_insertFields.clear();
            m_insertAutoInc.clear();
            m_insertLeftOutBits.fill('\0', nullBytes);
            for (int i = 0; i < fields.size(); ++i)
                if (info[i].stored && (info[i].autoInc || (fields[i].providerFlags & pfInUpdate))) {
                    m_insertFields.push_back(i);
                    if (info[i].autoInc)
                        m_insertAutoInc.push_back(i);
                    else if (info[i].nullLeftOut)
                        m_insertLeftOutBits[i / 8] = char(m_insertLeftOutBits[i / 8] | (1 << (i % 8)));
                }
            m_insertListReady = true;
        }
        // The shape: which of the columns nothing fills when they are left
        // out have a value (a null cell of one is left out: fewer cells to
        // bind and values to code, the same row stored), read from the
        // row's null bits, and which numbered columns take the client's number.
        int autoInc = -1;
        const char *nulls = delta.NullBits();
        const char *leftOutBits = m_insertLeftOutBits.constData();
        m_used.resize(1 + nullBytes + qsizetype(m_insertAutoInc.size()));
        char *used = m_used.data();
        used[0] = 'I';
        bool leftOut = false;
        for (qsizetype b = 0; b < nullBytes; ++b) {
            used[1 + b] = char(~nulls[b] & leftOutBits[b]);
            leftOut = leftOut || used[1 + b] != leftOutBits[b];
        }
        for (std::size_t k = 0; k < m_insertAutoInc.size(); ++k) {
            const int i = m_insertAutoInc[k];
            // Null or the client's temporary (non-positive) number: the
            // engine numbers the row inside this transaction.
            const bool numbered = delta.IsNull(i) || delta.Value(i).toLongLong() <= 0;
            if (numbered)
                autoInc = i;
            used[1 + nullBytes + qsizetype(k)] = numbered ? '0' : '1';
        }
        constexpr int maxNullShapes = 8;
        // The same fields give the same text, so the prepared statement is reused.
        TShapeStatement *known = findStatement(m_used);
        if (!known && leftOut) {
            if (m_nullShapes < maxNullShapes) {
                ++m_nullShapes;
            } else {
                // rows of many null patterns: the columns all named
                std::memcpy(used + 1, leftOutBits, std::size_t(nullBytes));
                known = findStatement(m_used);
            }
        }
        // rows held for another statement go first (and before a new
        // statement moves the table's values)
        if (m_held && (known != m_held || autoInc >= 0)) {
            endHold(delta);
            if (ApplyStopped())
                return;
        }
        TShapeStatement &statement = known ? *known : addStatement(m_used);
        if (statement.sql.isEmpty()) {
            QStringList cols, marks;
            std::size_t k = 0;
            for (const int i : m_insertFields) {
                const bool named = info[i].autoInc       ? m_used[1 + nullBytes + qsizetype(k++)] == '1'
                                   : info[i].nullLeftOut ? (m_used[1 + i / 8] & (1 << (i % 8))) != 0
                                                         : true;
                if (!named)
                    continue;
                statement.cells.push_back({i, false});
                cols.append(ApplyColumn(fields, i));
                marks.append(d.Placeholder(int(marks.size())));
            }
            statement.sql = cols.isEmpty() ? QStringLiteral("insert into %1 default values").arg(table)
                                           : QStringLiteral("insert into %1 (%2) values (%3)")
                                                 .arg(table, cols.join(QStringLiteral(", ")),
                                                      marks.join(QStringLiteral(", ")));
        }
        // (a row the engine numbers is written alone: its number goes back)
        if (autoInc < 0 && holdInsertedRow(statement, delta))
            return;
        m_connection->ExecuteCells(statement.sql, delta, statement.cells);
        if (autoInc >= 0)
            *refreshed << fields[autoInc].name << m_connection->LastInsertId();
        return;
    }

    endHold(delta);
    if (ApplyStopped())
        return;
    // The cells the markers take, reused from row to row: clearing keeps its storage.
    std::vector<TSqlPacketCell> &cells = m_cells;
    cells.clear();
    // Which fields a modify sets and which the condition names, by value or
    // as null: the same pattern gives the same text (made once per apply), so
    // the prepared statement is found again without building or hashing it.
    const qsizetype n = fields.size();
    if (!m_applyListsReady) {
        m_setFields.clear();
        m_whereFields.clear();
        for (int i = 0; i < n; ++i)
            if ((fields[i].providerFlags & pfInUpdate) && info[i].stored)
                m_setFields.push_back(i);
        // The key the client marks; else the table's unique key (the client's
        // own fields often carry no key marks), then every field marked for
        // the condition.
        bool anyKey = false;
        qsizetype tableKeyFields = 0;
        for (int i = 0; i < n; ++i) {
            anyKey = anyKey || (fields[i].providerFlags & pfInKey);
            tableKeyFields += info[i].key && info[i].stored;
        }
        const bool anyTableKey = tableKeyFields > 0 && tableKeyFields == TableKey().size();
        for (int i = 0; i < n; ++i) {
            const TPacketField &f = fields[i];
            const bool use = anyKey        ? bool(f.providerFlags & pfInKey)
                             : anyTableKey ? info[i].key
                                           : bool(f.providerFlags & pfInWhere);
            if (use && info[i].stored && f.type != ftBlob && f.type != ftMemo && f.type != ftWideMemo)
                m_whereFields.push_back(i);
        }
        m_applyListsReady = true;
    }
    m_used.fill('0', 2 * n + 1);
    char *used = m_used.data();
    used[0] = kind == TUpdateKind::Modify ? 'U' : 'D';
    if (kind == TUpdateKind::Modify) {
        bool any = false;
        for (const int i : m_setFields) {
            if (!delta.Changed(i))
                continue;
            used[1 + i] = '1';
            cells.push_back({i, false});
            any = true;
        }
        if (!any)
            return;
    }
    if (m_whereFields.empty())
        DatabaseError(QStringLiteral("Unable to find record. No key specified"));
    for (const int i : m_whereFields) {
        if (delta.IsOldNull(i)) {
            used[1 + n + i] = 'N';
        } else {
            used[1 + n + i] = '1';
            cells.push_back({i, true});
        }
    }
    TShapeStatement *known = findStatement(m_used);
    QString &sql = (known ? *known : addStatement(m_used)).sql;
    if (sql.isEmpty()) {
        int marks = 0;
        QStringList sets, parts;
        for (int i = 0; i < n; ++i)
            if (m_used[1 + i] == '1')
                sets.append(ApplyColumn(fields, i) + QStringLiteral(" = ") + d.Placeholder(marks++));
        for (int i = 0; i < n; ++i) {
            const char use = m_used[1 + n + i];
            if (use == 'N')
                parts.append(ApplyColumn(fields, i) + QStringLiteral(" is null"));
            else if (use == '1')
                parts.append(ApplyColumn(fields, i) + QStringLiteral(" = ") + d.Placeholder(marks++));
        }
        sql = kind == TUpdateKind::Modify
                  ? QStringLiteral("update %1 set %2").arg(table, sets.join(QStringLiteral(", ")))
                  : QStringLiteral("delete from %1").arg(table);
        sql += QStringLiteral(" where ") + parts.join(QStringLiteral(" and "));
    }
    if (m_connection->ExecuteCells(sql, delta, cells) == 0)
        DatabaseError(QStringLiteral("Record not found or changed by another user"));
}
