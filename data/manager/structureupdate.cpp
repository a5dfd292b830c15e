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

QString structColumnType(IZRNField *field, bool pg)
{
    const int size = field->GetSize();
    switch (field->GetDataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
        return pg && size > 0 ? QStringLiteral("VARCHAR(%1)").arg(size) : QStringLiteral("TEXT");
    case ftGuid:
        return pg ? QStringLiteral("VARCHAR(38)") : QStringLiteral("TEXT");
    case ftSmallint:
    case ftWord:
    case ftInteger:
        return QStringLiteral("INTEGER");
    case ftLargeint:
        return pg ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    case ftBoolean:
        return pg ? QStringLiteral("BOOLEAN") : QStringLiteral("INTEGER");
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return pg ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    case ftDate:
        return QStringLiteral("DATE");
    case ftTime:
        return QStringLiteral("TIME");
    case ftDateTime:
    case ftTimeStamp:
        return QStringLiteral("TIMESTAMP");
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
        return pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    default:
        return QStringLiteral("TEXT");
    }
}

struct TStructColumn
{
    QString name;
    QString type;
    bool autoInc = false;
    bool required = false;
};

} // namespace

void UpdateSqlTableStructure(IDBDriver2 *driver, const QString &database, IZRNDataset *definition,
                             bool *changed)
{
    *changed = false;
    const bool pg = driver->GetDriverType() == QStringLiteral("POSTGRES");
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
        c.type = c.autoInc
                     ? (pg ? QStringLiteral("SERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY"))
                     : structColumnType(f.get(), pg);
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
            for (const QString &f : SplitFieldNames(index->GetFields()))
                fields.append(structQuoted(f));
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
        const QString type = c.autoInc ? (pg ? QStringLiteral("SERIAL") : QStringLiteral("INTEGER")) : c.type;
        exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(quotedTable, structQuoted(c.name), type));
    }
}
