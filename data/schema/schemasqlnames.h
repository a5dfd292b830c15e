// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Names in the SQL texts of the data modules, quoted as the schema spells
// them. The tables and columns were created with these exact names, so an
// unquoted name misses the mixed-case and upper-case ones on PostgreSQL,
// which folds it to lower case; SQLite takes the quoted form as well. A text
// with such names goes out with ConvertQuotes off: the PostgreSQL driver
// would make the quotes string quotes. Values stay ":NAME" parameters.

#include "data/data_global.h"
#include "data/schema/schema.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TcdsTable;

// The name in standard double quotes, inner quotes doubled.
DATA_EXPORT QString QuotedSqlName(const QString &name);

// The quoted names of one table of the schema. Borrows the schema and the
// client table, which must outlive it; main thread only, like the table.
class DATA_EXPORT TSchemaSqlNames
{
public:
    // A client table built from the schema, found there by its TableName:
    // its own fields spell the columns as the database has them.
    explicit TSchemaSqlNames(const TcdsTable *table, const TSchema &schema = TSchema::Declaration());
    // The schema's table of that name (letter case ignored).
    explicit TSchemaSqlNames(const QString &tableName, const TSchema &schema = TSchema::Declaration());

    // The table's and a column's name. Raise EZRNError for a table or column
    // the schema does not know.
    QString Table() const;
    QString Column(const QString &column) const;
    // The column named with its table ("table"."column").
    QString Qualified(const QString &column) const;
    // Whether the table has that column (a field or a column of the schema).
    bool HasColumn(const QString &column) const;
    // The text with %0 replaced by the table and %1 .. %9 by the columns, in
    // order. Raises for a number without a column.
    QString Text(const QString &text, const QStringList &columns) const;
    // Text of the declaration schema's names of a client table, made once per
    // table, text and columns and kept: for statements run at every row of a
    // walk. Raises as Text.
    static QString CachedText(const TcdsTable *table, const QString &text, const QStringList &columns);

private:
    const TSchemaTable &SchemaTable() const;

    const TcdsTable *m_table = nullptr;
    const TSchemaTable *m_schemaTable = nullptr; // none: unknown to the schema
    QString m_name;
};
