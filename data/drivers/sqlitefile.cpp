// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitefile.h"

#include "data/drivers/sqlitepreload.h"
#include "platform/db/dberrors.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <mutex>

#include <unistd.h>

namespace {

// Judges an SQLite file by its rights, its size and its first 100 bytes before a connection is
// opened on it, and turns the result into texts for the user. InspectSqliteFile fills a report,
// and the two text functions read that report back. A damaged file can then be moved aside with
// its journals under a free name. The access check is shared between threads under one mutex, and
// the functions that read a database file's bytes first wait for the preload worker to finish
// opening it.
std::mutex s_accessLock;
TSqliteAccessCheck s_accessCheck;

// Reads a big-endian number, the byte order of the SQLite header: the bytes 0x10 0x00 give (0x10
// << 8) | 0 = 4096. The cast to quint8 keeps a byte above 0x7F from spreading its sign over the
// higher bits. The caller makes sure that `at + bytes` lies within the header.
quint32 headerNumber(const QByteArray &header, int at, int bytes)
{
    quint32 n = 0;
    for (int i = 0; i < bytes; ++i)
        n = (n << 8) | quint8(header.at(at + i));
    return n;
}

// The nearest folder that exists on the way to the file: where a missing
// folder would be made.
QString existingFolderOf(const QString &fileName)
{
    QString folder = QFileInfo(fileName).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        // The root folder is its own parent, so a path that no longer changes ends the climb.
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            break;
        folder = up;
    }
    return folder;
}

bool hasJournal(const QString &fileName)
{
    // QFileInfo gives size 0 for a journal that is not there, so an absent and an empty one both
    // count as none.
    for (const char *suffix : {"-journal", "-wal"})
        if (QFileInfo(fileName + QLatin1String(suffix)).size() > 0)
            return true;
    return false;
}

} // namespace

TSqliteAccessCheck SetSqliteAccessCheck(TSqliteAccessCheck check)
{
    std::lock_guard guard(s_accessLock);
    return std::exchange(s_accessCheck, std::move(check));
}

bool SqliteAccessAllowed(const QString &path, bool write)
{
    {
        // The lock stays held while the installed check runs, so it cannot be replaced under the
        // call. The check itself must therefore not call this function or SetSqliteAccessCheck.
        std::lock_guard guard(s_accessLock);
        if (s_accessCheck)
            return s_accessCheck(path, write);
    }
    return ::access(QFile::encodeName(path).constData(), write ? W_OK : R_OK) == 0;
}

TSqliteFileReport InspectSqliteFile(const QString &fileName, bool encrypted)
{
    TSqliteFileReport r;
    const QFileInfo info(fileName);
    if (!info.exists()) {
        // With only "/data" present, the file "/data/a/b.db" is judged by the right to write
        // "/data".
        const QString folder = existingFolderOf(fileName);
        if (!SqliteAccessAllowed(folder, true)) {
            r.state = TSqliteFileState::NoFolder;
            r.place = folder;
        } else {
            r.state = TSqliteFileState::Missing;
        }
        return r;
    }
    if (!SqliteAccessAllowed(fileName, false)) {
        r.state = TSqliteFileState::NoRead;
        r.place = fileName;
        return r;
    }
    // A database is changed through a journal beside it, in its folder.
    if (!SqliteAccessAllowed(fileName, true)) {
        // Being read-only does not end the inspection: the state may still turn out empty or
        // damaged. The file is asked before the folder, so `place` names the file when both lack
        // the right.
        r.readOnly = true;
        r.place = fileName;
    } else if (!SqliteAccessAllowed(info.absolutePath(), true)) {
        r.readOnly = true;
        r.place = info.absolutePath();
    }
    r.size = info.size();
    // The size needs no header, so an empty file is told even when the database is encrypted.
    if (r.size == 0) {
        r.state = TSqliteFileState::Empty;
        return r;
    }
    if (encrypted)
        return r;
    SettleSqlitePreload(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        r.state = TSqliteFileState::NoRead;
        r.place = fileName;
        return r;
    }
    const QByteArray header = file.read(100);
    static const QByteArray magic("SQLite format 3\0", 16);
    // A file shorter than the magic is compared by the bytes it has: one holding just "SQLit"
    // passes here and is reported as cut short below, while "hello" is no database.
    if (!header.startsWith(magic.left(qMin<qsizetype>(header.size(), magic.size())))) {
        r.state = TSqliteFileState::NotDatabase;
        return r;
    }
    if (header.size() < 100) {
        r.state = TSqliteFileState::CutShort;
        r.expectedSize = 100;
        return r;
    }
    // A hot journal puts the file back as it was when it is opened: its
    // size now tells nothing.
    if (hasJournal(fileName))
        return r;
    // Two bytes cannot hold 65536, so the format stores that page size as 1.
    quint32 pageSize = headerNumber(header, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    // `n & (n - 1)` is zero just for powers of two: 4096 & 4095 is 0, but 1000 & 999 is 992.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) {
        r.state = TSqliteFileState::NotDatabase;
        return r;
    }
    // The page count of the header holds only when it was written with the
    // change counter it carries.
    const quint32 pages = headerNumber(header, 28, 4);
    const bool countValid = pages > 0 && headerNumber(header, 24, 4) == headerNumber(header, 92, 4);
    // Ten pages of 4096 bytes ask for 40960 bytes; without a valid count only the first page is
    // asked for. Widening before the multiplication keeps large databases from overflowing 32
    // bits. A file longer than expected passes.
    const qint64 expected = countValid ? qint64(pages) * pageSize : qint64(pageSize);
    if (r.size < expected) {
        r.state = TSqliteFileState::CutShort;
        r.expectedSize = expected;
    }
    return r;
}

bool IsPlainSqliteFile(const QString &fileName)
{
    SettleSqlitePreload(fileName);
    QFile file(fileName);
    static const QByteArray magic("SQLite format 3\0", 16);
    // A file of fewer than 16 bytes gives a shorter read, which does not equal the magic.
    return file.open(QIODevice::ReadOnly) && file.read(magic.size()) == magic;
}

QString SqliteFileProblemText(const QString &database, const QString &fileName,
                              const TSqliteFileReport &report)
{
    const QString file = QDir::toNativeSeparators(fileName);
    switch (report.state) {
    case TSqliteFileState::Sound:
    case TSqliteFileState::Empty:
        return QString();
    case TSqliteFileState::Missing:
        return QStringLiteral("Файл базы данных «%1» не найден: %2.").arg(database, file);
    case TSqliteFileState::NotDatabase:
        return QStringLiteral("Файл базы данных «%1» повреждён: %2 не является базой данных SQLite.")
            .arg(database, file);
    case TSqliteFileState::CutShort:
        return QStringLiteral("Файл базы данных «%1» повреждён: %2 обрезан (в нём %3 байт из %4).")
            .arg(database, file)
            .arg(report.size)
            .arg(report.expectedSize);
    case TSqliteFileState::NoRead:
        return QStringLiteral("Нет права на чтение файла базы данных «%1»: %2.").arg(database, file);
    case TSqliteFileState::NoFolder:
        return QStringLiteral("Нет права на запись в папку %1: в ней нельзя создать базу данных «%2» (%3).")
            .arg(QDir::toNativeSeparators(report.place), database, QFileInfo(fileName).fileName());
    }
    return QString();
}

QString SqliteReadOnlyText(const QString &fileName, const TSqliteFileReport &report)
{
    if (!report.readOnly)
        return QString();
    // The paths are compared as text, so `fileName` must be spelled as it was for the inspection
    // that filled the report.
    if (report.place == fileName)
        return QStringLiteral("нет права на запись в файл %1").arg(QDir::toNativeSeparators(fileName));
    return QStringLiteral("нет права на запись в папку %1").arg(QDir::toNativeSeparators(report.place));
}

QString DamagedSqliteFileName(const QString &fileName)
{
    const QString base = fileName + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = base;
    // A second file kept within the same second ends in "-2", a third in "-3".
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + u'-' + QString::number(n);
    return name;
}

QString MoveDamagedSqliteFile(const QString &fileName, const QString &keepAs)
{
    const QString kept = keepAs.isEmpty() ? DamagedSqliteFileName(fileName) : keepAs;
    // QFile::rename does not overwrite, so a kept name already in use raises the error instead of
    // losing a file. A missing main file is no error: its journals are still moved.
    if (QFileInfo::exists(fileName) && !QFile::rename(fileName, kept))
        DatabaseError(QStringLiteral("Файл %1 нельзя переименовать в %2")
                          .arg(QDir::toNativeSeparators(fileName), QDir::toNativeSeparators(kept)));
    // A journal left beside the old file would be played into the new one.
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        // A journal that cannot be renamed is deleted, and only when that fails too is the error
        // raised. By then the main file may already bear its kept name.
        const QString journal = fileName + QLatin1String(suffix);
        if (QFileInfo::exists(journal) && !QFile::rename(journal, kept + QLatin1String(suffix)) &&
            !QFile::remove(journal))
            DatabaseError(QStringLiteral("Файл %1 нельзя убрать").arg(QDir::toNativeSeparators(journal)));
    }
    return kept;
}
