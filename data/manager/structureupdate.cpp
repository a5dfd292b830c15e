// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/dbtools.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "platform/db/dbtypes.h"
#include "platform/db/safecall.h"

#include <QtCore/QRegularExpression>

namespace {

// Names of the definition reach the DDL text only as plain identifiers.
QString structQuoted(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[\\w]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    if (!plain.match(name).hasMatch())
        throw EDBManagerError(QStringLiteral("Недопустимое имя в структуре таблицы: %1").arg(name));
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
    QString name;
    QString type;
    int dataType = ftUnknown;
    int size = 0;
    bool autoInc = false;
    bool required = false;
};

} // namespace

void UpdateSqlTableStructure(IDBDriver2 *driver, const QString &database, IZRNDataset *definition,
                             bool *changed)
{
    *changed = false;
    const ComPtr<IDBSqlDriver> sql = structSqlDriver(driver);
    const QString table = definition->GetTableName();
    const QString quotedTable = structQuoted(table);

    QList<TStructColumn> columns;
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
        ComPtr<IZRNField> f;
        if (FAILED(definition->GetField(i, f.put())) || !f || f->GetFieldKind() != fkData)
            continue;
        TStructColumn c;
        c.name = f->GetFieldName();
        c.autoInc = IsAutoIncFieldIntf(f.get()) || f->GetDataType() == ftAutoInc;
        c.dataType = c.autoInc ? int(ftAutoInc) : f->GetDataType();
        c.size = f->GetSize();
        c.type = sql->GetColumnType(c.dataType, c.size, false);
        c.required = f->GetRequired();
        columns.append(c);
    }
    if (columns.isEmpty())
        throw EDBManagerError(QStringLiteral("Таблица %1 не описана").arg(table));
    const bool hasAutoInc =
        std::any_of(columns.begin(), columns.end(), [](const auto &c) { return c.autoInc; });

    const auto exec = [&](const QString &sql) {
        int rows = 0;
        SafeCallCheck(driver->ExecSQL(database, sql, nullptr, false, &rows), sql);
        *changed = true;
    };

    if (!driver->TableExists(database, table)) {
        QStringList parts;
        for (const TStructColumn &c : std::as_const(columns))
            parts.append(structQuoted(c.name) + u' ' + c.type +
                         (c.required && !c.autoInc ? QStringLiteral(" NOT NULL") : QString()));
        QStringList indexes;
        for (int i = 0; i < definition->GetIndexCount(); ++i) {
            ComPtr<IZRNIndex> index;
            if (FAILED(definition->GetIndex(i, index.put())) || !index)
                continue;
            const int options = index->GetOptions();
            if (options & 0x40)
                continue; // the defaults line, not an index
            QStringList fields;
            // An index may spell a column in other letter case ("nd" for "ND"):
            // quoted names are exact on PostgreSQL, so the column's own spelling goes.
            for (const QString &f : SplitFieldNames(index->GetFields())) {
                const auto column = std::find_if(columns.begin(), columns.end(), [&f](const auto &c) {
                    return c.name.compare(f, Qt::CaseInsensitive) == 0;
                });
                fields.append(structQuoted(column != columns.end() ? column->name : f));
            }
            if (fields.isEmpty())
                continue;
            if ((options & 1) && !hasAutoInc) {
                parts.append(QStringLiteral("PRIMARY KEY (%1)").arg(fields.join(QStringLiteral(", "))));
            } else if (!(options & 1)) {
                const QString name = structQuoted(table + u'_' + QString::number(i));
                indexes.append(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                                   .arg((options & 2) ? QStringLiteral("UNIQUE ") : QString(), name,
                                        quotedTable, fields.join(QStringLiteral(", "))));
            }
        }
        exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quotedTable, parts.join(QStringLiteral(", "))));
        for (const QString &sql : std::as_const(indexes))
            exec(sql);
        return;
    }

    // The columns the table has: those of an empty query over it.
    QStringList existing;
    {
        ComPtr<IZRNDataset> model;
        ComPtr<IZRNTableinfo> info;
        SafeCallCheck(driver->OpenQuery(database,
                                        QStringLiteral("select * from %1 where 0=1").arg(quotedTable),
                                        nullptr, false, false, model.put(), info.put()));
        for (int i = 0; model && i < model->GetFieldCount(); ++i) {
            ComPtr<IZRNField> f;
            if (SUCCEEDED(model->GetField(i, f.put())) && f)
                existing.append(f->GetFieldName());
        }
    }
    for (const TStructColumn &c : std::as_const(columns)) {
        if (existing.contains(c.name, Qt::CaseInsensitive))
            continue;
        // A key column cannot be added to a table that has rows; an added
        // column never gets NOT NULL for the same reason.
        exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                 .arg(quotedTable, structQuoted(c.name), sql->GetColumnType(c.dataType, c.size, true)));
    }
}
