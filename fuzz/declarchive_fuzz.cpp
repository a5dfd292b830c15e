// SPDX-License-Identifier: GPL-3.0-or-later
// The reading side of the declaration archive loader under libFuzzer. An odd
// first byte: the rest is the archive file itself. An even one: the rest
// gives the names and values of a small archive made here (numbers, table
// and column names with quotes, separators and statements in them). Either
// way the reader raises only its own errors.
#include "data/drivers/sqlitedb.h"
#include "declaration/model/declarchive.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>

namespace {

// The archive of the pieces of the input: a table DECL and a table named by
// the second piece, each with a column named by the third, the first piece
// as ND.
void DeclArchFuzzMake(const QString &file, const QByteArray &input)
{
    const QList<QByteArray> parts = input.split('\0');
    const QString nd = QString::fromUtf8(parts.value(0));
    const QString table = QString::fromUtf8(parts.value(1, "DOBLIST"));
    const QString column = QString::fromUtf8(parts.value(2, "G32"));
    TSqliteOpenOptions options;
    options.create = true;
    TSqliteConnection db(file, options);
    for (const QString &t : {QStringLiteral("DECL"), table}) {
        db.Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"ND\" TEXT, %2 TEXT)")
                       .arg(TDeclArchiveFile::Quote(t), TDeclArchiveFile::Quote(column)));
        db.Execute(QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(TDeclArchiveFile::Quote(t)),
                   {nd, QString::fromUtf8(parts.value(3))});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    QTemporaryDir root;
    const QString file = QDir(root.path()).filePath(QStringLiteral("in.zrnx"));
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        if (data[0] % 2 == 1) {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                return 0;
            f.write(rest);
        } else {
            DeclArchFuzzMake(file, rest);
        }
    } catch (const EZRNError &) {
        return 0; // names SQLite itself refuses make no archive
    }
    try {
        const TDeclArchiveFile archive(file);
        QStringList numbers;
        const QStringList columns = archive.Columns(QStringLiteral("DECL"));
        archive.Read(QStringLiteral("DECL"), columns, QVariant(), columns, [&](const QVariantList &row) {
            if (numbers.size() < 4)
                numbers << row.value(0).toString();
        });
        const QList<QByteArray> parts = rest.split('\0');
        const QStringList tables = {QStringLiteral("DOBLIST"), QStringLiteral("ODOC"),
                                    QStringLiteral("EDS_IDS"), QString::fromUtf8(parts.value(1))};
        for (const QString &t : tables) {
            archive.Any(t);
            for (const QString &nd : std::as_const(numbers))
                archive.Read(t, archive.Columns(t), nd, {QStringLiteral("G32")}, [](const QVariantList &) {});
        }
    } catch (const EZRNError &) {
    }
    return 0;
}
