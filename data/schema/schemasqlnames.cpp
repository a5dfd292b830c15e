// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/schema/schemasqlnames.h"

#include "data/client/cdstable.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

// Turns table and column names, in whatever letter case the caller uses, into quoted SQL
// identifiers spelled as the schema or the client table's fields spell them. Text fills numbered
// marks in a statement through Table and Column, and CachedText keeps the finished statements for
// the whole process. A name that cannot be resolved raises EZRNError rather than reaching the SQL.
// A quote inside a name is doubled, so a"b becomes "a""b".
QString QuotedSqlName(const QString &name)
{
    QString inner = name;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

// An unknown table leaves a null pointer here and raises nothing until SchemaTable is called.
TSchemaSqlNames::TSchemaSqlNames(const TcdsTable *table, const TSchema &schema)
    : m_table(table), m_schemaTable(schema.FindTable(table->TableName)), m_name(table->TableName)
{}

TSchemaSqlNames::TSchemaSqlNames(const QString &tableName, const TSchema &schema)
    : m_schemaTable(schema.FindTable(tableName)), m_name(tableName)
{}

const TSchemaTable &TSchemaSqlNames::SchemaTable() const
{
    if (!m_schemaTable)
        throw EZRNError(QStringLiteral("Таблица %1 не описана в структуре базы данных").arg(m_name));
    return *m_schemaTable;
}

QString TSchemaSqlNames::Table() const
{
    return QuotedSqlName(SchemaTable().name);
}

QString TSchemaSqlNames::Column(const QString &column) const
{
    // The table's own fields were made from the same structure and spell the
    // names as the database columns were created.
    if (const TField *f = m_table ? m_table->FindField(column) : nullptr)
        return QuotedSqlName(f->FieldName());
    const TSchemaTable &st = SchemaTable();
    const TSchemaColumn *c = st.FindColumn(column);
    if (!c)
        throw EZRNError(QStringLiteral("Поле %1 не описано в таблице %2").arg(column, st.name));
    return QuotedSqlName(c->name);
}

QString TSchemaSqlNames::Qualified(const QString &column) const
{
    return Table() + u'.' + Column(column);
}

// Unlike Column, answers false for an unknown table or column instead of raising.
bool TSchemaSqlNames::HasColumn(const QString &column) const
{
    if (m_table && m_table->FindField(column))
        return true;
    return m_schemaTable && m_schemaTable->FindColumn(column);
}

QString TSchemaSqlNames::Text(const QString &text, const QStringList &columns) const
{
    QString out;
    out.reserve(text.size() + 16 * (columns.size() + 1));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only one digit is read: "%12" gives column 1 followed by "2", so columns past the ninth
        // cannot be reached. A % without a digit after it is copied as it stands.
        if (c == u'%' && i + 1 < text.size() && text[i + 1].isDigit()) {
            // %0 is the table and %1 is columns[0]; the increment steps over the digit.
            const int n = text[++i].digitValue();
            if (n == 0)
                out += Table();
            else if (n <= columns.size())
                out += Column(columns[n - 1]);
            else
                throw EZRNError(QStringLiteral("SQL text without column %1: %2").arg(n).arg(text));
        } else {
            out += c;
        }
    }
    return out;
}

QString TSchemaSqlNames::CachedText(const TcdsTable *table, const QString &text, const QStringList &columns)
{
    // the statement depends only on the schema's spelling of the table and its columns
    static QHash<QString, QString> s_texts;
    static QMutex s_lock; // a worker's query may make its text too
    QString key = table->TableName + u'\n' + text;
    for (const QString &column : columns)
        key += u'\n' + column;
    {
        const QMutexLocker locked(&s_lock);
        if (const auto found = s_texts.constFind(key); found != s_texts.cend())
            return *found;
    }
    // Made outside the lock, so two threads may both build the same text; the later insert just
    // replaces an equal one. If Text raises, nothing is stored.
    QString sql = TSchemaSqlNames(table).Text(text, columns);
    const QMutexLocker locked(&s_lock);
    s_texts.insert(key, sql);
    return sql;
}
