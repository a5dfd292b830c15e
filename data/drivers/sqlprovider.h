// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/drivers/sqlconnection.h"
#include "data/drivers/zrn_appserver.h"
#include "platform/db/datapacket.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <array>
#include <optional>
#include <vector>

// A provider over one database table: records come from the table (read into
// its server dataset), a delta is resolved through SQL in one transaction
// with prepared statements: only changed fields are written, fields tagged 1
// (calculated on the server dataset) never. New auto-increment keys are taken
// from the engine inside the transaction. Borrows the connection and the
// dataset; the dataset's fields are the table's columns.
class DATA_EXPORT TZRNSQLProvider : public TZRNDatasetProvider
{
    Q_OBJECT
public:
    // The table's columns are read at the first read or write, which raises
    // EDatabaseError when the table does not exist.
    TZRNSQLProvider(TSqlConnection *connection, const QString &tableName, QObject *owner = nullptr);

    const QString &TableName() const { return m_tableName; }
    // Reads the table into the server dataset again.
    void Reload();
    // The next request reads the table again (its rows changed elsewhere).
    void Invalidate() { m_stale = true; }

    QVariant GetRecords(int count, int *recsOut, int options, const QString &commandText, QVariant *params,
                        QVariant *ownerData) override;

protected:
    void ApplyDeltaRow(TUpdateKind kind, TPacketReader &delta, TServerValues *refreshed) override;
    void ApplyHeldRows(TPacketReader &delta) override;
    void BeginApply() override;
    void CommitApply() override;
    void RollbackApply() override;

private:
    // Reads the rows that meet the condition (on the table's own quoted
    // columns, values bound), all rows without one.
    void Load(const QString &where, const QVariantList &values);

    // What one field of the delta being applied is.
    struct TApplyField
    {
        bool stored = false;  // a data field of the table, not tagged 1
        bool autoInc = false; // numbered by the engine
        bool key = false;     // of the table's unique key (TableKey)
        // No default, identity or generation fills the column: an insert
        // leaves it out when its cell is null (the row stored is the same).
        bool nullLeftOut = false;
        QString column; // quoted; made on first use
    };

    QString Column(const QString &fieldName) const; // quoted, or raises
    bool Stored(const QString &fieldName) const;
    const QList<TApplyField> &ApplyFields(const QList<TPacketField> &fields);
    const QString &ApplyColumn(const QList<TPacketField> &fields, int i);
    // The fields the server dataset marks as the key, when the database
    // holds a unique index or primary key on those columns or on some of
    // them (a key that holds the row key); empty otherwise. Read once.
    const QStringList &TableKey();
    // Whether the engine fills the field's column when an insert leaves it out.
    bool FilledWhenLeftOut(const QString &fieldName);

    TSqlConnection *m_connection;
    QString m_tableName;
    // The table's columns, read at the first need (most published tables are
    // never opened); raises when the table does not exist.
    void readColumns() const;
    mutable bool m_columnsRead = false;
    mutable QStringList m_columns;
    mutable QHash<QString, int> m_columnByFolded; // case-folded column name -> its place in m_columns
    bool m_stale = true;
    QString m_loaded;                         // the condition and values of the rows read, empty for all
    mutable QHash<QString, QString> m_quoted; // field name -> quoted column
    // A statement made for a shape of fields: its text and, for an insert,
    // the cells its markers take (the same for every row of that shape).
    struct TShapeStatement
    {
        QString sql;
        std::vector<TSqlPacketCell> cells;
        // An insert of `rowsAtOnce` rows of the shape in one statement (the
        // engine's markers allowing; 1: none), made at its first need.
        int rowsAtOnce = 0;
        QString rowsSql;
    };
    QHash<QByteArray, TShapeStatement> m_statements; // which fields -> statement
    // The statement made for a shape of fields (as m_used), or null; the
    // last shapes found are compared first, so that the rows of a delta,
    // which mostly repeat one or two shapes, hash nothing.
    TShapeStatement *findStatement(const QByteArray &shape);
    TShapeStatement &addStatement(const QByteArray &shape);
    void rememberStatement(const QByteArray &shape, TShapeStatement *statement);
    void forgetStatements();
    struct TKnownShape
    {
        QByteArray shape; // its own copy
        TShapeStatement *statement = nullptr;
    };
    // Inserted rows held back for a statement of several (their statement
    // and rows, bound to its markers in order), written once it has its
    // rows; another row, or the end of the delta, writes them one by one.
    TShapeStatement *m_held = nullptr;
    std::vector<int> m_heldRows;
    // Holds the row the reader stands on when it can go with others; false
    // when it is to be written now.
    bool holdInsertedRow(TShapeStatement &statement, TPacketReader &delta);
    // Writes the held rows one statement a row, each failure that row's;
    // the reader stands on its row again after.
    void writeHeldRowsOneByOne(TPacketReader &delta);
    // The same as a row of another statement comes.
    void endHold(TPacketReader &delta);
    bool m_holdsOff = false; // no more rows held in this apply
    std::array<TKnownShape, 2> m_knownShapes;
    std::size_t m_nextKnownShape = 0;
    QList<TApplyField> m_applyFields;                  // of the current apply's fields
    QList<QPair<QString, TFieldType>> m_applyFieldsOf; // those fields' names and types
    bool m_applyChecked = false;                       // the current apply's fields compared
    // Of the current apply's fields: those a modify may set, and those its
    // condition names (the same for every row of one delta); made at its first row.
    std::vector<int> m_setFields, m_whereFields;
    bool m_applyListsReady = false;
    // Of the current apply's fields: those an insert may give a value (a
    // stored field numbered by the engine or in the update), of them those
    // the engine numbers, and the null bits (as the packet keeps them) of
    // those an insert leaves out when null; made at its first row.
    std::vector<int> m_insertFields, m_insertAutoInc;
    QByteArray m_insertLeftOutBits;
    bool m_insertListReady = false;
    QString m_quotedTable;
    QByteArray m_used;                   // the shape of the row being applied
    std::vector<TSqlPacketCell> m_cells; // the cells a modify or delete binds
    std::optional<QStringList> m_tableKey;
    // The table's columns (case-folded) that an insert leaving them out does
    // not make null; read once.
    std::optional<QSet<QString>> m_filledWhenLeftOut;
    // Insert statements made that leave null columns out, while the deltas
    // bring the same fields: rows of many null patterns go with all columns
    // once this reaches a few, so few wide statements are prepared.
    int m_nullShapes = 0;
};
