// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_fields.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "platform/db/dbtypes.h"
#include "platform/db/safecall.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QPair>

#include <algorithm>
#include <cstring>

namespace {

// A plain identifier: letters, digits and the underscore of any script (a
// word character in Unicode's sense), at least one.
bool structPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // the names of the program's tables are ASCII: told without decoding
    bool ascii = true;
    for (const QChar q : name) {
        const char16_t c = q.unicode();
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if (c != u'_' && !(c >= u'0' && c <= u'9') && !((c | 0x20) >= u'a' && (c | 0x20) <= u'z'))
            return false;
    }
    if (ascii)
        return true;
    for (const char32_t c : name.toUcs4())
        if (c != U'_' && !QChar::isLetterOrNumber(c))
            return false;
    return true;
}

// Names of the definition reach the DDL text only as plain identifiers.
void structCheckName(const QString &name)
{
    if (!structPlainName(name))
        throw EDBManagerError(QStringLiteral("Недопустимое имя в структуре таблицы: %1").arg(name));
}

QString structQuoted(const QString &name)
{
    structCheckName(name);
    return u'"' + name + u'"';
}

// The engine's column types come from the driver, the same ones its schema
// tables are made with.
ComPtr<IDBSqlDriver> structSqlDriver(IDBDriver2 *driver)
{
    ComPtr<IDBSqlDriver> sql;
    if (FAILED(driver->QueryInterface(IID_IDBSqlDriver, sql.putVoid())) || !sql)
        throw EDBManagerError(
            QStringLiteral("Драйвер %1 не изменяет структуру таблиц SQL").arg(driver->GetDriverType()));
    return sql;
}

struct TStructColumn
{
    QString name; // a plain identifier, quoted in the DDL text
    QString type;
    int dataType = ftUnknown;
    int size = 0;
    bool autoInc = false;
    bool required = false;
};

// A secondary index of the definition, named after its table and position so
// that every start looks for the same name.
struct TStructIndex
{
    QString name;
    bool unique = false;
    QStringList fields;
};

// What a registered definition asks of its table.
struct TStructPlan
{
    QString table;
    QList<TStructColumn> columns;
    QStringList primary; // quoted fields of the primary index, when it is not the auto-increment key
    QList<TStructIndex> indexes;
};

// The driver's column type of a data type and size, by both.
using TStructColumnTypes = QHash<QPair<int, int>, QString>;

// `known`, when given, keeps the column types asked across tables.
TStructPlan structPlan(IZRNDataset *definition, IDBSqlDriver *sql, TStructColumnTypes *known = nullptr)
{
    TStructPlan plan;
    plan.table = definition->GetTableName();
    structCheckName(plan.table);
    // a table's columns have a few types between them: each asked of the driver once
    TStructColumnTypes own;
    TStructColumnTypes &types = known ? *known : own;
    const int fieldCount = definition->GetFieldCount();
    plan.columns.reserve(fieldCount);
    for (int i = 0; i < fieldCount; ++i) {
        ComPtr<IZRNField> f;
        if (FAILED(definition->GetField(i, f.put())) || !f || f->GetFieldKind() != fkData)
            continue;
        TStructColumn c;
        c.name = f->GetFieldName();
        structCheckName(c.name);
        c.autoInc = IsAutoIncFieldIntf(f.get()) || f->GetDataType() == ftAutoInc;
        c.dataType = c.autoInc ? int(ftAutoInc) : f->GetDataType();
        c.size = f->GetSize();
        auto type = types.find({c.dataType, c.size});
        if (type == types.end())
            type = types.insert({c.dataType, c.size}, sql->GetColumnType(c.dataType, c.size, false));
        c.type = *type;
        c.required = f->GetRequired();
        plan.columns.append(std::move(c));
    }
    if (plan.columns.isEmpty())
        throw EDBManagerError(QStringLiteral("Таблица %1 не описана").arg(plan.table));
    const bool hasAutoInc =
        std::any_of(plan.columns.begin(), plan.columns.end(), [](const auto &c) { return c.autoInc; });
    for (int i = 0; i < definition->GetIndexCount(); ++i) {
        ComPtr<IZRNIndex> index;
        if (FAILED(definition->GetIndex(i, index.put())) || !index)
            continue;
        const int options = index->GetOptions();
        if (options & 0x40)
            continue; // the defaults line, not an index
        // An index may spell a column in other letter case ("nd" for "ND"):
        // quoted names are exact on PostgreSQL, so the column's own spelling goes.
        QStringList fields;
        for (const QString &f : SplitFieldNames(index->GetFields())) {
            const auto column = std::find_if(plan.columns.begin(), plan.columns.end(), [&f](const auto &c) {
                return c.name.compare(f, Qt::CaseInsensitive) == 0;
            });
            fields.append(column != plan.columns.end() ? column->name : f);
            structCheckName(fields.last());
        }
        if (fields.isEmpty())
            continue;
        if (options & 1) {
            if (!hasAutoInc)
                for (const QString &f : std::as_const(fields))
                    plan.primary.append(structQuoted(f));
        } else {
            plan.indexes.append({plan.table + u'_' + QString::number(i), bool(options & 2), fields});
        }
    }
    return plan;
}

// Compares the text written into it with a given text, piece by piece,
// without keeping it: what a statement of the plan would be is told without
// the statement being made.
class TStructTextMatch
{
public:
    explicit TStructTextMatch(QStringView text) : m_text(text) {}
    // a QStringView or a QLatin1String
    template <class TPiece> TStructTextMatch &operator+=(TPiece piece)
    {
        m_same = m_same && piece.size() <= m_text.size() - m_at && m_text.sliced(m_at, piece.size()) == piece;
        m_at += piece.size();
        return *this;
    }
    TStructTextMatch &operator+=(char16_t unit) { return *this += QStringView(&unit, 1); }
    bool Same() const { return m_same && m_at == m_text.size(); }

private:
    QStringView m_text;
    qsizetype m_at = 0;
    bool m_same = true;
};

// A name of the plan, checked when the plan was made, in double quotes.
template <class TOut> void structPutQuoted(TOut &out, const QString &name)
{
    out += u'"';
    out += QStringView(name);
    out += u'"';
}

template <class TOut>
void structPutCreateIndex(TOut &out, const TStructPlan &plan, const TStructIndex &index, bool ifMissing)
{
    out += QLatin1String("CREATE ");
    if (index.unique)
        out += QLatin1String("UNIQUE ");
    out += QLatin1String("INDEX ");
    if (ifMissing)
        out += QLatin1String("IF NOT EXISTS ");
    structPutQuoted(out, index.name);
    out += QLatin1String(" ON ");
    structPutQuoted(out, plan.table);
    out += QLatin1String(" (");
    for (const QString &f : index.fields) {
        if (&f != &index.fields.first())
            out += QLatin1String(", ");
        structPutQuoted(out, f);
    }
    out += u')';
}

template <class TOut> void structPutCreateTable(TOut &out, const TStructPlan &plan)
{
    out += QLatin1String("CREATE TABLE ");
    structPutQuoted(out, plan.table);
    out += QLatin1String(" (");
    for (const TStructColumn &c : plan.columns) {
        if (&c != &plan.columns.first())
            out += QLatin1String(", ");
        structPutQuoted(out, c.name);
        out += u' ';
        out += QStringView(c.type);
        if (c.required && !c.autoInc)
            out += QLatin1String(" NOT NULL");
    }
    if (!plan.primary.isEmpty()) {
        out += QLatin1String(", PRIMARY KEY (");
        for (const QString &f : plan.primary) {
            if (&f != &plan.primary.first())
                out += QLatin1String(", ");
            out += QStringView(f);
        }
        out += u')';
    }
    out += u')';
}

QString structCreateIndex(const TStructPlan &plan, const TStructIndex &index, bool ifMissing)
{
    QString text;
    structPutCreateIndex(text, plan, index, ifMissing);
    return text;
}

// What makes the plan's table on a database without it, in order: the
// table, then each secondary index.
QStringList structCreateStatements(const TStructPlan &plan)
{
    // the statement is written in one text: a table has up to some
    // hundreds of columns, and a new workplace makes every table
    QString create;
    qsizetype length = plan.table.size() + 20;
    for (const TStructColumn &c : plan.columns)
        length += c.name.size() + c.type.size() + 15;
    create.reserve(length);
    structPutCreateTable(create, plan);
    QStringList statements{create};
    for (const TStructIndex &index : plan.indexes)
        statements.append(structCreateIndex(plan, index, false));
    return statements;
}

ComPtr<IDBQueryRows> structRows(IDBDriver2 *driver)
{
    ComPtr<IDBQueryRows> rows;
    if (FAILED(driver->QueryInterface(IID_IDBQueryRows, rows.putVoid())) || !rows)
        throw EDBManagerError(
            QStringLiteral("Драйвер %1 не читает структуру таблиц").arg(driver->GetDriverType()));
    return rows;
}

// The table's columns as the database has them; empty when there is no table.
QStringList structExistingColumns(IDBDriver2 *driver, const QString &database, const QString &table)
{
    if (!driver->TableExists(database, table))
        return {};
    QStringList columns;
    SafeCallCheck(structRows(driver)->QueryRows(
                      database, QStringLiteral("select * from %1 where 0=1").arg(structQuoted(table)),
                      nullptr, [](const QVariantList &) {}, &columns),
                  table);
    return columns;
}

struct TExistingIndex
{
    bool unique = false;
    QStringList fields; // lower case
};

// The indexes the database has on the table, by lower-case name.
// The rows of a catalog query about one table, its name bound as :TABLENAME.
void structTableRows(IDBDriver2 *driver, const QString &database, const QString &sql, const QString &table,
                     const IDBQueryRows::TRowHandler &row)
{
    TParams values;
    SetParamByName(values, QStringLiteral("TABLENAME"), table);
    const ComPtr<IZRNParams> params = MakeCom<TZRNParams>(&values);
    SafeCallCheck(structRows(driver)->QueryRows(database, sql, params.get(), row, nullptr), table);
}

QMap<QString, TExistingIndex> structExistingIndexes(IDBDriver2 *driver, const QString &database,
                                                    const QString &table, IDBSqlDriver *dialect)
{
    QMap<QString, TExistingIndex> indexes;
    structTableRows(driver, database, dialect->GetIndexListSql(), table, [&](const QVariantList &row) {
        TExistingIndex &index = indexes[row.value(0).toString().toLower()];
        index.unique = row.value(1).toBool();
        index.fields.append(row.value(2).toString().toLower());
    });
    return indexes;
}

// The declared length of a text column of the plan; 0 for a column of
// another type.
int structWantedLength(const TStructColumn &column)
{
    const QString &type = column.type;
    if (!type.startsWith(QLatin1String("varchar(")) || !type.endsWith(u')'))
        return 0;
    return QStringView(type).sliced(8, type.size() - 9).toInt();
}

// The text columns of the plan that the database keeps shorter than their
// definitions (a text longer than the column would be refused); empty for
// an engine that keeps no lengths. Columns are only ever widened: a wider
// column than its definition keeps what it holds.
QList<TStructColumn> structShortColumns(IDBDriver2 *driver, const QString &database, const TStructPlan &plan,
                                        IDBSqlDriver *dialect)
{
    const QString sql = dialect->GetColumnLengthListSql();
    if (sql.isEmpty())
        return {};
    QMap<QString, int> lengths;
    structTableRows(driver, database, sql, plan.table, [&](const QVariantList &row) {
        lengths[row.value(0).toString().toLower()] = row.value(1).toInt();
    });
    QList<TStructColumn> shorter;
    for (const TStructColumn &c : plan.columns) {
        const auto found = lengths.constFind(c.name.toLower());
        if (found != lengths.constEnd() && *found < structWantedLength(c))
            shorter.append(c);
    }
    return shorter;
}

bool structSameIndex(const TStructIndex &wanted, const TExistingIndex &existing)
{
    QStringList fields;
    for (const QString &f : wanted.fields)
        fields.append(f.toLower());
    return wanted.unique == existing.unique && fields == existing.fields;
}

// The digest of a database's structure check: two 64-bit hashes over the
// 16-bit units of what is fed, four units at a time, without the texts being
// put together first. It only tells a changed structure from the one checked
// (a differing digest costs one complete check), so it need not be a
// cryptographic one, only the same in every process. Each step of a lane
// maps its state one to one, so an input that differs in one word differs
// in both lanes; texts end with a zero unit, so none runs into the next.
class TStructDigest
{
public:
    void AddText(QStringView text)
    {
        const char16_t *units = text.utf16();
        qsizetype n = text.size(), i = 0;
        for (; i < n && m_filled; ++i)
            addUnit(units[i]);
        for (; i + 4 <= n; i += 4) {
            quint64 word;
            std::memcpy(&word, units + i, sizeof(word));
            mix(word);
        }
        for (; i < n; ++i)
            addUnit(units[i]);
        addUnit(0);
    }
    void AddMark(char16_t mark) { addUnit(mark); }
    void AddNumber(int value)
    {
        addUnit(char16_t(quint32(value) & 0xFFFF));
        addUnit(char16_t(quint32(value) >> 16));
    }
    QString Hex()
    {
        while (m_filled)
            addUnit(0);
        quint64 parts[2] = {m_lanes[0] ^ m_count, m_lanes[1] ^ (m_count << 1)};
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(parts), sizeof(parts)).toHex());
    }

private:
    void addUnit(char16_t unit)
    {
        m_word |= quint64(unit) << (16 * m_filled);
        if (++m_filled == 4) {
            mix(m_word);
            m_word = 0;
            m_filled = 0;
        }
    }
    void mix(quint64 word)
    {
        m_lanes[0] = (m_lanes[0] ^ word) * 0x100000001b3ull;
        m_lanes[1] = (m_lanes[1] ^ word) * 0x9e3779b97f4a7c15ull;
        m_lanes[1] ^= m_lanes[1] >> 29;
        ++m_count;
    }

    quint64 m_lanes[2] = {0xcbf29ce484222325ull, 0x6a09e667f3bcc909ull};
    quint64 m_word = 0;
    int m_filled = 0;
    quint64 m_count = 0; // words mixed
};

} // namespace

void UpdateSqlTableStructure(IDBDriver2 *driver, const QString &database, IZRNDataset *definition,
                             bool *changed)
{
    *changed = false;
    const ComPtr<IDBSqlDriver> sql = structSqlDriver(driver);
    const TStructPlan plan = structPlan(definition, sql.get());
    const QString quotedTable = structQuoted(plan.table);

    const auto exec = [&](const QString &sql) {
        int rows = 0;
        SafeCallCheck(driver->ExecSQL(database, sql, nullptr, false, &rows), sql);
        *changed = true;
    };

    const QStringList existing = structExistingColumns(driver, database, plan.table);
    if (existing.isEmpty()) {
        const QStringList statements = structCreateStatements(plan);
        // The table and its indexes are one transaction: one write to the
        // disk where each statement was one (a new workplace makes some two
        // hundred tables), and a run cut short leaves no table without some
        // of its indexes.
        SafeCallCheck(sql->BeginWrite(database), plan.table);
        try {
            for (const QString &statement : statements)
                exec(statement);
        } catch (...) {
            sql->RollbackWrite(database);
            *changed = false;
            throw;
        }
        SafeCallCheck(sql->CommitWrite(database), plan.table);
        return;
    }

    for (const TStructColumn &c : plan.columns) {
        if (existing.contains(c.name, Qt::CaseInsensitive))
            continue;
        // A key column cannot be added to a table that has rows; an added
        // column never gets NOT NULL for the same reason.
        exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                 .arg(quotedTable, structQuoted(c.name), sql->GetColumnType(c.dataType, c.size, true)));
    }
    for (const TStructColumn &c : structShortColumns(driver, database, plan, sql.get()))
        exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3")
                 .arg(quotedTable, structQuoted(c.name), sql->GetColumnType(c.dataType, c.size, true)));
    const QMap<QString, TExistingIndex> indexes =
        structExistingIndexes(driver, database, plan.table, sql.get());
    for (const TStructIndex &index : plan.indexes) {
        const auto found = indexes.constFind(index.name.toLower());
        if (found != indexes.constEnd()) {
            if (structSameIndex(index, *found))
                continue;
            // an index of that name over other fields: made again as described
            exec(QStringLiteral("DROP INDEX %1").arg(structQuoted(index.name)));
        }
        exec(structCreateIndex(plan, index, true));
    }
}

QStringList SqlTableCreateStatements(IDBDriver2 *driver, IZRNDataset *definition)
{
    const ComPtr<IDBSqlDriver> sql = structSqlDriver(driver);
    return structCreateStatements(structPlan(definition, sql.get()));
}

struct TSqlTableCreateMatch::TState
{
    ComPtr<IDBSqlDriver> sql;
    TStructColumnTypes types;
};

TSqlTableCreateMatch::TSqlTableCreateMatch(IDBDriver2 *driver) : m_driver(driver) {}

TSqlTableCreateMatch::~TSqlTableCreateMatch() = default;

bool TSqlTableCreateMatch::MadeBy(IZRNDataset *definition, QStringView create, const QStringList &indexes)
{
    if (!m_state) {
        auto state = std::make_unique<TState>();
        state->sql = structSqlDriver(m_driver);
        m_state = std::move(state);
    }
    const TStructPlan plan = structPlan(definition, m_state->sql.get(), &m_state->types);
    if (plan.indexes.size() != indexes.size())
        return false;
    TStructTextMatch table(create);
    structPutCreateTable(table, plan);
    if (!table.Same())
        return false;
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        TStructTextMatch index(indexes[i]);
        structPutCreateIndex(index, plan, plan.indexes[i], false);
        if (!index.Same())
            return false;
    }
    return true;
}

QString SqlStructureDigest(IDBDriver2 *driver, const QString &database,
                           const QList<IZRNDataset *> &definitions)
{
    const ComPtr<IDBSqlDriver> sql = structSqlDriver(driver);
    const QString listing = sql->GetStructureListSql();
    if (listing.isEmpty())
        return QString();
    TStructDigest digest;
    // all of each definition that its check's plan is made of
    for (IZRNDataset *definition : definitions) {
        digest.AddMark(u'T');
        digest.AddText(definition->GetTableName());
        ComPtr<IZRNDescribedDataSet> described;
        if (TDataSet *ds = Supports(static_cast<IUnknown *>(definition), described)
                               ? described->DescribedDataSet()
                               : nullptr) {
            // a client table's fields as its description hands them out
            for (int i = 0; i < ds->FieldCount(); ++i) {
                const TField *f = ds->Fields(i);
                if (f->FieldKind() != fkData)
                    continue;
                digest.AddText(f->FieldName());
                digest.AddNumber(IsZRNAutoincField(f) ? int(ftAutoInc) : int(f->DataType()));
            }
        } else {
            for (int i = 0; i < definition->GetFieldCount(); ++i) {
                ComPtr<IZRNField> f;
                if (FAILED(definition->GetField(i, f.put())) || !f || f->GetFieldKind() != fkData)
                    continue;
                digest.AddText(f->GetFieldName());
                digest.AddNumber(IsAutoIncFieldIntf(f.get()) ? int(ftAutoInc) : f->GetDataType());
            }
        }
        for (int i = 0; i < definition->GetIndexCount(); ++i) {
            ComPtr<IZRNIndex> index;
            if (FAILED(definition->GetIndex(i, index.put())) || !index)
                continue;
            digest.AddMark(u'I');
            digest.AddNumber(i);
            digest.AddNumber(index->GetOptions());
            digest.AddText(index->GetFields());
        }
    }
    digest.AddMark(u'S');
    SafeCallCheck(structRows(driver)->QueryRows(
                      database, listing, nullptr,
                      [&](const QVariantList &row) {
                          for (const QVariant &cell : row)
                              digest.AddText(cell.toString());
                      },
                      nullptr),
                  database);
    return digest.Hex();
}

QStringList CheckSqlTableStructure(IDBDriver2 *driver, const QString &database, IZRNDataset *definition)
{
    const ComPtr<IDBSqlDriver> sql = structSqlDriver(driver);
    const TStructPlan plan = structPlan(definition, sql.get());
    const QStringList existing = structExistingColumns(driver, database, plan.table);
    if (existing.isEmpty())
        return {QStringLiteral("Нет таблицы %1").arg(plan.table)};
    QStringList differences;
    for (const TStructColumn &c : plan.columns)
        if (!existing.contains(c.name, Qt::CaseInsensitive))
            differences.append(QStringLiteral("В таблице %1 нет поля %2").arg(plan.table, c.name));
    for (const TStructColumn &c : structShortColumns(driver, database, plan, sql.get()))
        differences.append(QStringLiteral("Поле %1 таблицы %2 короче описания").arg(c.name, plan.table));
    const QMap<QString, TExistingIndex> indexes =
        structExistingIndexes(driver, database, plan.table, sql.get());
    for (const TStructIndex &index : plan.indexes) {
        const auto found = indexes.constFind(index.name.toLower());
        if (found == indexes.constEnd())
            differences.append(QStringLiteral("В таблице %1 нет индекса %2").arg(plan.table, index.name));
        else if (!structSameIndex(index, *found))
            differences.append(
                QStringLiteral("Индекс %1 таблицы %2 не совпадает с описанием").arg(index.name, plan.table));
    }
    return differences;
}
