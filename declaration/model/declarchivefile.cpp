// SPDX-License-Identifier: GPL-3.0-or-later
// The reading of a declaration archive file: an SQLite database from outside,
// opened read-only; its names are only compared and quoted, its values bound.
// (Also built into the fuzz target of the archive loader.)
#include "declaration/model/declarchive.h"

#include "data/drivers/sqlitedb.h"

#include <QtCore/QFileInfo>

// Opens the file read-only and gathers the upper-case names of its tables in m_present, which Has,
// Columns, Read and Any consult before a statement is sent. A standard exception from the opening
// or from this first query leaves as an EZRNError with the bare file name and the cause.
TDeclArchiveFile::TDeclArchiveFile(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    try {
        TSqliteOpenOptions options;
        options.readOnly = true;
        m_db = std::make_unique<TSqliteConnection>(file, options);
        m_db->Query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), {},
                    [this](const QVariantList &row) { m_present.insert(row.value(0).toString().toUpper()); });
    } catch (const std::exception &e) {
        throw EZRNError(QStringLiteral("Файл %1 не является архивом деклараций (%2).")
                            .arg(name, QString::fromUtf8(e.what())));
    }
    if (!m_present.contains(QStringLiteral("DECL")))
        throw EZRNError(
            QStringLiteral("В файле %1 нет таблицы деклараций: это не архив деклараций.").arg(name));
}

TDeclArchiveFile::~TDeclArchiveFile() = default;

QString TDeclArchiveFile::Quote(const QString &name)
{
    // The name A"B becomes "A""B", so a quote inside it does not end the identifier.
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

bool TDeclArchiveFile::Has(const QString &table) const
{
    return m_present.contains(table.toUpper());
}

QStringList TDeclArchiveFile::Columns(const QString &table) const
{
    return Has(table) ? m_db->TableColumns(table) : QStringList();
}

void TDeclArchiveFile::Read(const QString &table, const QStringList &columns, const QVariant &nd,
                            const QStringList &order,
                            const std::function<void(const QVariantList &)> &row) const
{
    if (!Has(table) || columns.isEmpty())
        return;
    QSet<QString> present;
    for (const QString &c : m_db->TableColumns(table))
        present.insert(c.toUpper());
    QStringList selected;
    // A column the table lacks keeps its place as NULL, so value i of a row belongs to columns[i]:
    // A, B, C without B gives "A",NULL,"C".
    for (const QString &c : columns)
        selected << (present.contains(c.toUpper()) ? Quote(c) : QStringLiteral("NULL"));
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(selected.join(u','), Quote(table));
    QVariantList values;
    // With a number wanted, a table without an ND column gives no rows instead of the rows of
    // every declaration.
    if (!nd.isNull()) {
        if (!present.contains(QStringLiteral("ND")))
            return;
        sql += QStringLiteral(" WHERE \"ND\" = ?");
        values << nd;
    }
    // Order columns the table lacks are dropped; when none is left there is no ORDER BY and the
    // row order is SQLite's own.
    QStringList ordered;
    for (const QString &o : order)
        if (present.contains(o.toUpper()))
            ordered << Quote(o);
    if (!ordered.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + ordered.join(QStringLiteral(", "));
    m_db->Query(sql, values, row);
}

bool TDeclArchiveFile::Any(const QString &table) const
{
    if (!Has(table))
        return false;
    bool any = false;
    // LIMIT 1 means the callback runs once at most, however large the table is.
    m_db->Query(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(Quote(table)), {},
                [&any](const QVariantList &) { any = true; });
    return any;
}
