// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/schema/schema.h"

#include "data/drivers/pgdb.h"
#include "data/drivers/sqlconnection.h"
#include "data/intf/zrn_fields.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include <rapidjson/document.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>

namespace {

struct TSchemaTypeName
{
    const char *name;
    TFieldType type;
};

constexpr TSchemaTypeName s_schemaTypeNames[] = {
    {"string", ftString},   {"memo", ftMemo},   {"smallint", ftSmallint}, {"integer", ftInteger},
    {"autoinc", ftAutoInc}, {"float", ftFloat}, {"date", ftDate},         {"datetime", ftDateTime},
    {"boolean", ftBoolean}, {"guid", ftGuid},   {"blob", ftBlob},
};

TUpdateMethod schemaUpdateMethod(const QString &name, const QString &fileName)
{
    static const QPair<const char *, TUpdateMethod> names[] = {
        {"umReplace", umReplace}, {"umAppend", umAppend}, {"umAppendAndReplace", umAppendAndReplace},
        {"umDelete", umDelete},   {"umNone", umNone},     {"umBySecodIndex", umBySecodIndex}};
    for (const auto &n : names)
        if (name == QLatin1String(n.first))
            return n.second;
    throw EZRNError(QStringLiteral("%1: unknown update type \"%2\"").arg(fileName, name));
}

// The schema is read with RapidJSON (Qt's reader took a good part of the
// program's start). What RapidJSON refuses goes to Qt's reader, which has
// the last word on what is JSON and words the errors. Both readers answer
// through the same few questions, and RapidJSON's values come out as
// QJsonValue's conversions give them, so a text reads alike through either.
constexpr unsigned kSchemaParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

struct TRapidJsonReader
{
    using Value = const rapidjson::Value *; // null: missing

    static Value element(const rapidjson::Value &v) { return &v; }

    // The member of that name (the last one, as Qt keeps it); null for a non-object.
    static Value member(Value object, const char *name)
    {
        if (!object || !object->IsObject())
            return nullptr;
        const std::size_t length = std::strlen(name);
        Value found = nullptr;
        for (auto it = object->MemberBegin(); it != object->MemberEnd(); ++it)
            if (it->name.GetStringLength() == length && std::memcmp(it->name.GetString(), name, length) == 0)
                found = &it->value;
        return found;
    }

    static QString string(Value v, const QString &otherwise = QString())
    {
        return v && v->IsString() ? QString::fromUtf8(v->GetString(), v->GetStringLength()) : otherwise;
    }

    // An integral number within int's range; `otherwise` for anything else.
    static int integer(Value v, int otherwise = 0)
    {
        if (!v || !v->IsNumber())
            return otherwise;
        if (v->IsInt())
            return v->GetInt();
        const double d = v->GetDouble();
        return d == std::trunc(d) && d >= std::numeric_limits<int>::min() &&
                       d <= std::numeric_limits<int>::max()
                   ? static_cast<int>(d)
                   : otherwise;
    }

    static bool boolean(Value v, bool otherwise = false)
    {
        return v && v->IsBool() ? v->GetBool() : otherwise;
    }

    // The elements of an array (none for anything else).
    static std::span<const rapidjson::Value> array(Value v)
    {
        if (!v || !v->IsArray())
            return {};
        return {v->Begin(), v->Size()};
    }
};

struct TQtJsonReader
{
    using Value = QJsonValue;

    static Value element(const QJsonValue &v) { return v; }
    static Value member(const Value &object, const char *name)
    {
        return object.toObject().value(QLatin1StringView(name));
    }
    static QString string(const Value &v, const QString &otherwise = QString())
    {
        return v.toString(otherwise);
    }
    static int integer(const Value &v, int otherwise = 0) { return v.toInt(otherwise); }
    static bool boolean(const Value &v, bool otherwise = false) { return v.toBool(otherwise); }
    static QJsonArray array(const Value &v) { return v.toArray(); }
};

template <typename J> QStringList schemaStringList(const typename J::Value &value)
{
    QStringList list;
    for (const auto &v : J::array(value))
        list.append(J::string(J::element(v)));
    return list;
}

QString schemaSqlType(const TSchemaColumn &c, TSchemaSql sql)
{
    const bool pg = sql == TSchemaSql::Postgres;
    switch (c.type) {
    case ftString:
        return QStringLiteral("varchar(%1)").arg(c.size > 0 ? c.size : 250);
    case ftGuid:
        return QStringLiteral("varchar(38)");
    case ftMemo:
        return QStringLiteral("text");
    case ftSmallint:
        return QStringLiteral("smallint");
    case ftInteger:
        return QStringLiteral("integer");
    case ftAutoInc:
        // SQLite numbers only the row key; the provider reads the new number
        // from the engine, so the column is that key on both systems.
        return pg ? QStringLiteral("serial primary key")
                  : QStringLiteral("integer primary key autoincrement");
    case ftFloat:
        return QStringLiteral("double precision");
    case ftDate:
        return QStringLiteral("date");
    case ftDateTime:
        return QStringLiteral("timestamp");
    case ftBoolean:
        return QStringLiteral("boolean");
    case ftBlob:
        return pg ? QStringLiteral("bytea") : QStringLiteral("blob");
    default:
        return QStringLiteral("text");
    }
}

// Adds the tables of one file's root object to `tables` (the schema's own list).
template <typename J>
void readSchemaTables(const typename J::Value &root, const QString &fileName, const TSchema &schema,
                      QList<TSchemaTable> &tables)
{
    const QString database = J::string(J::member(root, "database"));
    if (database.isEmpty())
        throw EZRNError(QStringLiteral("%1: no database name").arg(fileName));
    for (const auto &tv : J::array(J::member(root, "tables"))) {
        const typename J::Value o = J::element(tv);
        TSchemaTable t;
        t.database = database;
        t.dataset = J::string(J::member(o, "dataset"));
        t.name = J::string(J::member(o, "name"));
        t.title = J::string(J::member(o, "title"));
        t.alias = J::string(J::member(o, "alias"));
        t.module = J::string(J::member(o, "module"));
        t.indexes = schemaStringList<J>(J::member(o, "indexes"));
        t.sortOrder = J::string(J::member(o, "sortOrder"));
        const typename J::Value master = J::member(o, "master");
        t.masterSource = J::string(J::member(master, "source"));
        t.masterFields = J::string(J::member(master, "fields"));
        t.fieldCount = J::integer(J::member(o, "fieldCount"));
        t.gap = J::integer(J::member(o, "gap"));
        t.updateType =
            schemaUpdateMethod(J::string(J::member(o, "updateType"), QStringLiteral("umReplace")), fileName);
        t.autoCreate = J::boolean(J::member(o, "autoCreate"), true);
        t.autoCalcFields = J::boolean(J::member(o, "autoCalcFields"), true);
        t.noPrimary = J::boolean(J::member(o, "noPrimary"), false);
        t.packetRecords = J::integer(J::member(o, "packetRecords"), -1);
        t.fraseList = schemaStringList<J>(J::member(o, "fraseList"));
        t.userFields = schemaStringList<J>(J::member(o, "userFields"));
        if (t.dataset.isEmpty() || t.name.isEmpty())
            throw EZRNError(QStringLiteral("%1: a table without a name").arg(fileName));
        if (schema.FindDataset(t.dataset, t.module))
            throw EZRNError(QStringLiteral("%1: table %2 is given twice").arg(fileName, t.dataset));
        // The names seen, letter case folded: asking FindColumn for each new
        // column would cost a table of many columns the square of their count.
        QSet<QString> seen;
        for (const auto &cv : J::array(J::member(o, "columns"))) {
            const typename J::Value co = J::element(cv);
            TSchemaColumn c;
            c.name = J::string(J::member(co, "name"));
            bool ok = false;
            c.type = TSchema::TypeFromName(J::string(J::member(co, "type")), &ok);
            if (!ok || c.name.isEmpty())
                throw EZRNError(
                    QStringLiteral("%1: bad column \"%2\" in table %3").arg(fileName, c.name, t.name));
            const QString folded = c.name.toCaseFolded();
            if (seen.contains(folded))
                throw EZRNError(
                    QStringLiteral("%1: column %2 of table %3 is given twice").arg(fileName, c.name, t.name));
            seen.insert(folded);
            c.size = J::integer(J::member(co, "size"));
            c.inferred = J::boolean(J::member(co, "inferred"));
            c.calculated = J::boolean(J::member(co, "calculated"));
            c.label = J::string(J::member(co, "label"));
            c.uses = schemaStringList<J>(J::member(co, "uses"));
            t.columns.append(c);
        }
        tables.append(t);
    }
}

} // namespace

const TSchemaColumn *TSchemaTable::FindColumn(const QString &name) const
{
    for (const TSchemaColumn &c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QStringList TSchemaTable::KeyFields() const
{
    return indexes.isEmpty() ? QStringList() : SplitFieldNames(indexes.first());
}

const TSchemaColumn *TSchemaTable::AutoIncColumn() const
{
    for (const TSchemaColumn &c : columns)
        if (c.type == ftAutoInc && !c.calculated)
            return &c;
    return nullptr;
}

TFieldType TSchema::TypeFromName(const QString &name, bool *ok)
{
    for (const TSchemaTypeName &n : s_schemaTypeNames)
        if (name == QLatin1String(n.name)) {
            if (ok)
                *ok = true;
            return n.type;
        }
    if (ok)
        *ok = false;
    return ftUnknown;
}

QString TSchema::TypeName(TFieldType type)
{
    for (const TSchemaTypeName &n : s_schemaTypeNames)
        if (n.type == type)
            return QLatin1String(n.name);
    return QString();
}

void TSchema::LoadFromJson(const QByteArray &json, const QString &fileName)
{
    // Parsed in place (the names and texts stay in the buffer), which needs
    // a text without NUL bytes; anything else goes to Qt's reader first.
    QByteArray buffer = json;
    const bool plainText = !json.contains('\0');
    rapidjson::Document doc;
    if (plainText)
        doc.ParseInsitu<kSchemaParseFlags>(buffer.data());
    if (!plainText || doc.HasParseError()) {
        // A text Qt takes that RapidJSON does not (a lone surrogate escape,
        // say) is read from Qt's document.
        QJsonParseError error;
        const QJsonDocument qtDoc = QJsonDocument::fromJson(json, &error);
        if (qtDoc.isNull())
            throw EZRNError(
                QStringLiteral("%1: %2 at %3").arg(fileName, error.errorString()).arg(error.offset));
        readSchemaTables<TQtJsonReader>(qtDoc.isObject() ? QJsonValue(qtDoc.object()) : QJsonValue(),
                                        fileName, *this, m_tables);
        return;
    }
    readSchemaTables<TRapidJsonReader>(&doc, fileName, *this, m_tables);
}

void TSchema::LoadFromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Cannot read the schema file %1").arg(path));
    LoadFromJson(f.readAll(), path);
}

const TSchema &TSchema::Declaration()
{
    static const TSchema schema = [] {
        TSchema s;
        const QDir dir(QStringLiteral(":/schema"));
        const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            throw EZRNError(QStringLiteral("The schema resources are missing"));
        for (const QString &name : files)
            s.LoadFromFile(dir.filePath(name));
        return s;
    }();
    return schema;
}

QStringList TSchema::Databases() const
{
    QStringList names;
    for (const TSchemaTable &t : m_tables)
        if (!names.contains(t.database))
            names.append(t.database);
    return names;
}

QList<const TSchemaTable *> TSchema::TablesOf(const QString &database) const
{
    QList<const TSchemaTable *> list;
    for (const TSchemaTable &t : m_tables)
        if (t.database.compare(database, Qt::CaseInsensitive) == 0)
            list.append(&t);
    return list;
}

const TSchemaTable *TSchema::FindTable(const QString &name) const
{
    for (const TSchemaTable &t : m_tables)
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const TSchemaTable *TSchema::FindDataset(const QString &dataset, const QString &module) const
{
    for (const TSchemaTable &t : m_tables)
        if (t.module.compare(module, Qt::CaseInsensitive) == 0 &&
            t.dataset.compare(dataset, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

TFieldDefs SchemaFieldDefs(const TSchemaTable &table)
{
    TFieldDefs defs;
    for (const TSchemaColumn &c : table.columns)
        if (!c.calculated)
            defs.Add(c.name, c.type, c.type == ftString || c.type == ftGuid ? c.size : 0);
    return defs;
}

QList<TField *> CreateSchemaFields(TDataSet *dataSet, const TSchemaTable &table)
{
    if (dataSet->Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    dataSet->DestroyFields();
    QList<TField *> made;
    for (const TSchemaColumn &c : table.columns) {
        const TFieldKind kind = c.calculated ? fkCalculated : fkData;
        TField *f = nullptr;
        if (c.type == ftAutoInc)
            f = dataSet->AddField<TZRNAutoincField>(c.name, 0, kind);
        else if (c.type == ftGuid)
            f = dataSet->AddField<TZRNGUIDFIeld>(c.name, c.size > 0 ? c.size : 38, kind);
        else
            f = dataSet->CreateField(c.type, c.name, c.type == ftString ? c.size : 0, kind);
        if (!c.label.isEmpty())
            f->SetDisplayLabel(c.label);
        made.append(f);
    }
    return made;
}

QList<TField *> CreateSchemaFields(TcdsTable *table, const TSchemaTable &schemaTable)
{
    QList<TField *> made = CreateSchemaFields(static_cast<TDataSet *>(table), schemaTable);
    table->SetIndexes(schemaTable.indexes);
    return made;
}

TSchemaSql SchemaSqlOf(const TSqlConnection &connection)
{
    return dynamic_cast<const TPgDialect *>(&connection.Dialect()) ? TSchemaSql::Postgres
                                                                   : TSchemaSql::Sqlite;
}

QString SchemaColumnSql(const TSchemaColumn &column, TSchemaSql sql, const TSqlConnection &connection)
{
    return connection.Dialect().QuoteIdentifier(column.name) + QLatin1Char(' ') + schemaSqlType(column, sql);
}

QStringList SchemaCreateStatements(const TSchemaTable &table, TSchemaSql sql,
                                   const TSqlConnection &connection)
{
    const TSqlDialect &d = connection.Dialect();
    QStringList columns;
    for (const TSchemaColumn &c : table.columns)
        if (!c.calculated)
            columns.append(SchemaColumnSql(c, sql, connection));
    QStringList statements{QStringLiteral("create table %1 (%2)")
                               .arg(d.QuoteIdentifier(table.name), columns.join(QStringLiteral(", ")))};
    const TSchemaColumn *autoInc = table.AutoIncColumn();
    for (int i = 0; i < table.indexes.size(); ++i) {
        QStringList fields = SplitFieldNames(table.indexes[i]);
        if (fields.isEmpty())
            continue;
        // The row key alone is indexed already.
        if (autoInc && fields.size() == 1 && fields[0].compare(autoInc->name, Qt::CaseInsensitive) == 0)
            continue;
        QStringList quoted;
        for (const QString &f : std::as_const(fields)) {
            const TSchemaColumn *c = table.FindColumn(f);
            if (!c || c->calculated)
                DatabaseError(QStringLiteral("Index %1 of table %2 names an unknown column %3")
                                  .arg(table.indexes[i], table.name, f));
            quoted.append(d.QuoteIdentifier(c->name));
        }
        const bool unique = i == 0 && !table.noPrimary;
        statements.append(QStringLiteral("create %1index %2 on %3 (%4)")
                              .arg(unique ? QStringLiteral("unique ") : QString(),
                                   d.QuoteIdentifier(QStringLiteral("ix_%1_%2").arg(table.name).arg(i)),
                                   d.QuoteIdentifier(table.name), quoted.join(QStringLiteral(", "))));
    }
    return statements;
}

QStringList CreateSchemaTables(TSqlConnection &connection, const TSchema &schema, const QString &database)
{
    const TSchemaSql sql = SchemaSqlOf(connection);
    QStringList created;
    connection.Begin();
    try {
        for (const TSchemaTable *t : schema.TablesOf(database)) {
            if (!connection.TableColumns(t->name).isEmpty())
                continue;
            for (const QString &statement : SchemaCreateStatements(*t, sql, connection))
                connection.Execute(statement);
            created.append(t->name);
        }
        connection.Commit();
    } catch (...) {
        connection.Rollback();
        throw;
    }
    return created;
}
