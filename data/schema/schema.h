// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "data/data_global.h"
#include "platform/db/fielddefs.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class TDataSet;
class TField;
class TSqlConnection;
class TSqlDialect;
struct TSchemaCompact;

// One column of a declaration table. `inferred` marks a type taken from how
// the column is used rather than from a stated layout; `uses` names the kinds
// of code that read or write it ("key", "rule", "window", "print", "export",
// ...). A calculated column exists only in the dataset, never in the database;
// an internal calculated one is computed by the table's handler when a row
// is fetched or changed and stays with the row in memory. `noUpdate` leaves
// the column out of every update sent to the database; `hidden` keeps it out
// of the grids until asked for; `precision` is the number of significant
// digits a float shows (0: the field's own).
struct DATA_EXPORT TSchemaColumn
{
    QString name;
    TFieldType type = ftString;
    int size = 0;
    bool inferred = false;
    bool calculated = false;
    bool internalCalc = false;
    bool hidden = false;
    bool noUpdate = false;
    int precision = 0;
    QString label;
    QString displayFormat;
    QStringList uses;

    // Whether the database holds the column (neither kind of calculated).
    bool Stored() const { return !calculated && !internalCalc; }
};
Q_DECLARE_TYPEINFO(TSchemaColumn, Q_RELOCATABLE_TYPE); // lists of them grow without copying

// One table: its dataset name on the data module, its table name in the
// database, keys (the first index), sort order, master link and options.
// `fieldCount` is the number of fields the table has; `gap` the number of
// them whose names the schema does not know (fieldCount - columns.size()).
struct DATA_EXPORT TSchemaTable
{
    QString dataset;
    QString name;
    QString title;
    QString database;
    QString alias;
    QString module; // the data module that holds the table: empty for the structure module
    QStringList indexes;
    QString sortOrder;
    QString masterSource; // a data source name ("dsDecl"), or empty
    QString masterFields;
    int fieldCount = 0;
    int gap = 0;
    TUpdateMethod updateType = umReplace;
    bool autoCreate = true;
    bool autoCalcFields = true;
    bool noPrimary = false;
    int packetRecords = -1;
    QStringList fraseList;
    QStringList userFields;
    QStringList params; // text parameters of the table's requests, null until set
    QList<TSchemaColumn> columns;

    // The column of that name (letter case ignored), or null.
    const TSchemaColumn *FindColumn(const QString &name) const;
    QStringList KeyFields() const;
    // The column whose values the database numbers, or null.
    const TSchemaColumn *AutoIncColumn() const;
};
Q_DECLARE_TYPEINFO(TSchemaTable, Q_RELOCATABLE_TYPE);

// The declaration database schema: every table of every database, read from
// the JSON files embedded in the data library (":/schema/*.json"). Plain data,
// read-only after loading; safe to share between threads.
class DATA_EXPORT TSchema
{
public:
    TSchema() = default;

    // The schema of the embedded files, made on first use from the compact
    // form the build makes of them (the same tables LoadFromJson reads from
    // the files, without reading JSON). Raises EZRNError when it is empty
    // (a build fault).
    static const TSchema &Declaration();

    // Adds the tables of one schema file. Raises EZRNError naming the file
    // for bad JSON, an unknown column type or a duplicate table.
    void LoadFromJson(const QByteArray &json, const QString &fileName);
    void LoadFromFile(const QString &path);

    const QList<TSchemaTable> &Tables() const { return m_tables; }
    QStringList Databases() const;
    QList<const TSchemaTable *> TablesOf(const QString &database) const;
    // By table name, letter case ignored; null when unknown.
    const TSchemaTable *FindTable(const QString &name) const;
    // By dataset name (letter case ignored) on the given module (empty: the
    // structure module); null when unknown.
    const TSchemaTable *FindDataset(const QString &dataset, const QString &module = QString()) const;

    // The type names of the schema files ("string", "memo", ...).
    static TFieldType TypeFromName(const QString &name, bool *ok = nullptr);
    static QString TypeName(TFieldType type);

private:
    void IndexTablesFrom(qsizetype first);
    void LoadCompact(const TSchemaCompact &compact);

    QList<TSchemaTable> m_tables;
    QHash<QString, qsizetype> m_byName;    // case-folded name -> the first table of it
    QHash<QString, qsizetype> m_byDataset; // case-folded module, zero, dataset -> the first table
};

// The field definitions of a table (calculated columns left out).
DATA_EXPORT TFieldDefs SchemaFieldDefs(const TSchemaTable &table);

// Gives the dataset one field per column, in schema order, replacing the
// fields it has: auto-increment columns as TZRNAutoincField, GUID columns as
// TZRNGUIDFIeld, calculated columns as calculated fields, with the columns'
// labels, marks and formats. The dataset must be
// closed. Answers the fields made, in column order (owned by the dataset).
DATA_EXPORT QList<TField *> CreateSchemaFields(TDataSet *dataSet, const TSchemaTable &table);
// The same for a client table, which also takes the table's index list.
DATA_EXPORT QList<TField *> CreateSchemaFields(TcdsTable *table, const TSchemaTable &schemaTable);

// The column's definition in CREATE TABLE (quoted name and the dialect's
// type); an auto-increment column is the table's row key.
DATA_EXPORT QString SchemaColumnSql(const TSchemaColumn &column, const TSqlDialect &dialect);
// CREATE TABLE and CREATE INDEX statements of a table: the first index is
// unique (unless the table has no primary key), the others plain.
DATA_EXPORT QStringList SchemaCreateStatements(const TSchemaTable &table, const TSqlDialect &dialect);
// Creates every table of the database that the connection lacks, in one
// transaction; answers the names of the tables created. Existing tables are
// left as they are. Raises EDatabaseError (nothing created) on a failure.
DATA_EXPORT QStringList CreateSchemaTables(TSqlConnection &connection, const TSchema &schema,
                                           const QString &database);
