// SPDX-License-Identifier: GPL-3.0-or-later
// The unpacking of old-format archive pairs (also built into the fuzz target
// of the reader: it needs only the codec and the Paradox tables).
#include "declaration/model/oldarchive.h"

#include "data/codecs/lzrw1.h"
#include "platform/dbf/paradoxtable.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// A new file of the folder: refused when it exists (O_EXCL), owner only.
std::unique_ptr<QFile> OldArchNewFile(const QString &path)
{
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EZRNError(QStringLiteral("Не удалось создать файл %1: %2").arg(path, f->errorString()));
    f->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f;
}

void OldArchUnpack(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Не удалось открыть файл архива %1: %2").arg(from, in.errorString()));
    // The source is opened before the target is created, so an archive that cannot be read leaves
    // no empty file in the folder.
    const std::unique_ptr<QFile> out = OldArchNewFile(to);
    // The codec works through raw pointers to both files. Declared last, it is destroyed first,
    // while they still exist.
    Tlzrw1 codec;
    codec.SetUseStream(true);
    codec.SetInputStream(&in);
    codec.SetOutputStream(out.get());
    codec.Decompress();
}

// The name becomes part of a file name, so only letters, digits and "_" pass: "GB_1" is accepted,
// while "a.b", "../x", an empty name and one longer than 64 characters are refused.
bool OldArchTableName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name)
        if (!c.isLetterOrNumber() && c != u'_')
            return false;
    return true;
}

void OldArchWrite(const QString &path, const QVariant &content)
{
    const std::unique_ptr<QFile> f = OldArchNewFile(path);
    const QByteArray bytes = content.toByteArray();
    if (f->write(bytes) != bytes.size())
        throw EZRNError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, f->errorString()));
}

} // namespace

// Both targets must be new: an archive.db or archive.mb that the unpacking finds already in its
// way ends the call with an exception.
void UnpackOldArchivePair(const QString &file, const QString &folder)
{
    const QDir dir(folder);
    OldArchUnpack(file, dir.filePath(QStringLiteral("archive.db")));
    // completeBaseName drops the last suffix alone, so "d/a.b.db" looks for "d/a.b.zr". A missing
    // companion is no error; archive.mb is then not created.
    const QString companion =
        QFileInfo(file).path() + u'/' + QFileInfo(file).completeBaseName() + QStringLiteral(".zr");
    if (QFileInfo::exists(companion))
        OldArchUnpack(companion, dir.filePath(QStringLiteral("archive.mb")));
}

QStringList ExtractOldArchiveTables(const QString &folder, const QString &file)
{
    const QDir dir(folder);
    const std::unique_ptr<TParadoxTable> archive =
        TParadoxTable::Open(dir.filePath(QStringLiteral("archive.db")));
    const int table = archive->FieldIndex(u"Table");
    const int data = archive->FieldIndex(u"DB");
    const int memo = archive->FieldIndex(u"MB");
    // A negative index means the column is absent. Table and DB are required; without MB, or with
    // an empty MB value in a row, no .mb file is written.
    if (table < 0 || data < 0)
        throw EZRNError(
            QStringLiteral("Файл %1 не является архивом ДТ старого формата: нет полей Table и DB.")
                .arg(QFileInfo(file).fileName()));
    QStringList tables;
    // Rows are checked and written one at a time, so a bad name in row 3 throws when the files of
    // rows 1 and 2 are already in the folder.
    for (qint64 i = 0; i < archive->RecordCount(); ++i) {
        const QString name = archive->Value(i, table).toString().trimmed();
        if (!OldArchTableName(name))
            throw EZRNError(QStringLiteral("В архиве %1 недопустимое имя таблицы \"%2\".")
                                .arg(QFileInfo(file).fileName(), name));
        // "archive" would clash with the archive.db being read here. Case is ignored because "GB"
        // and "gb" are the same file on a case-insensitive file system.
        if (name.compare(u"archive", Qt::CaseInsensitive) == 0 || tables.contains(name, Qt::CaseInsensitive))
            throw EZRNError(QStringLiteral("В архиве %1 таблица \"%2\" повторяется.")
                                .arg(QFileInfo(file).fileName(), name));
        OldArchWrite(dir.filePath(name + QStringLiteral(".db")), archive->Value(i, data));
        if (memo >= 0) {
            const QVariant mb = archive->Value(i, memo);
            if (!mb.toByteArray().isEmpty())
                OldArchWrite(dir.filePath(name + QStringLiteral(".mb")), mb);
        }
        tables << name;
    }
    return tables;
}

QStringList UnpackOldArchive(const QString &file, const QString &folder)
{
    UnpackOldArchivePair(file, folder);
    return ExtractOldArchiveTables(folder, file);
}
