// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dbf/tablefile_p.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Wraps one POSIX descriptor and its path, and adds helpers that check records, word errors and
// name companion files. Open takes the descriptor and its lock together. Reads and writes then
// pass explicit offsets, so no shared file position has to be kept between calls. Failed system
// calls go through ThrowErrno, which puts m_path into the message. Close, also run by this
// destructor, gives back both descriptor and lock.
TTableFile::~TTableFile()
{
    Close();
}

TTableFile::TTableFile(TTableFile &&other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    // Leaves the source closed, so its destructor cannot close the descriptor that now belongs
    // here.
    other.m_fd = -1;
}

TTableFile &TTableFile::operator=(TTableFile &&other) noexcept
{
    if (this != &other) {
        // The descriptor held so far must go first, or overwriting m_fd would leak it along with
        // its lock.
        Close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

// The text needs %1 for the path and %2 for the system's reason. Both are filled in one pass, so a
// percent sign in the path is not expanded again.
void TTableFile::ThrowErrno(const QString &what, int error) const
{
    throw EZRNError(what.arg(m_path, qt_error_string(error)));
}

void TTableFile::Open(const QString &path, TAccess access, TLock lock, bool create)
{
    Close();
    // Set before anything can fail, since ThrowErrno names the file from m_path.
    m_path = path;
    int flags = (access == TAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (create)
        flags |= O_CREAT;
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        ThrowErrno(QStringLiteral("Не удалось открыть файл %1: %2"), errno);
    if (lock != TLock::None) {
        int rc;
        do {
            // LOCK_NB makes a busy file fail at once with EWOULDBLOCK instead of waiting for its
            // holder.
            rc = ::flock(fd, (lock == TLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                throw EZRNError(
                    lock == TLock::Exclusive
                        ? QStringLiteral("Файл %1 уже открыт другой программой и не может быть "
                                         "открыт монопольно.")
                              .arg(path)
                        : QStringLiteral("Файл %1 открыт монопольно другой программой.").arg(path));
            }
            ThrowErrno(QStringLiteral("Не удалось заблокировать файл %1: %2"), error);
        }
    }
    // Stored only after the lock is held, so an Open that throws leaves the object closed.
    m_fd = fd;
}

void TTableFile::Close() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd); // drops the flock as well
    m_fd = -1;
}

qint64 TTableFile::Size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) < 0)
        ThrowErrno(QStringLiteral("Ошибка чтения файла %1: %2"), errno);
    return st.st_size;
}

// Loops because pread may return less than asked; only the end of the file ends it early. Asking
// for 10 bytes at offset 95 of a 100-byte file gets 5, then 0, and answers 5, which ReadAt turns
// into an error.
qint64 TTableFile::ReadSome(qint64 offset, char *data, qint64 size) const
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, data + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(QStringLiteral("Ошибка чтения файла %1: %2"), errno);
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void TTableFile::ReadAt(qint64 offset, char *data, qint64 size, const QString &shortReadMessage) const
{
    if (ReadSome(offset, data, size) != size) {
        throw EZRNError(
            shortReadMessage.isEmpty()
                ? QStringLiteral("Файл %1 повреждён: данные обрываются раньше конца файла.").arg(m_path)
                : shortReadMessage);
    }
}

QByteArray TTableFile::ReadAt(qint64 offset, qint64 size, const QString &shortReadMessage) const
{
    QByteArray bytes(size, Qt::Uninitialized);
    ReadAt(offset, bytes.data(), size, shortReadMessage);
    return bytes;
}

void TTableFile::WriteAt(qint64 offset, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, static_cast<size_t>(size - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(QStringLiteral("Ошибка записи в файл %1: %2"), errno);
        }
        // A partial write goes on from the first byte not yet written.
        done += n;
    }
}

// A size beyond the present end extends the file with zero bytes.
void TTableFile::Truncate(qint64 size)
{
    int rc;
    do {
        rc = ::ftruncate(m_fd, size);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        ThrowErrno(QStringLiteral("Ошибка записи в файл %1: %2"), errno);
}

void TTableFile::Sync()
{
    if (::fdatasync(m_fd) < 0)
        ThrowErrno(QStringLiteral("Ошибка записи в файл %1: %2"), errno);
}

void TTableFile::LockForWrite()
{
    // Open file description locks require l_pid to be 0, which the zeroing ensures.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    int rc;
    do {
        // Waits until the other holder lets go, unlike the lock in Open, which fails at once.
        rc = ::fcntl(m_fd, F_OFD_SETLKW, &fl);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0)
        ThrowErrno(QStringLiteral("Не удалось заблокировать файл %1: %2"), errno);
}

// The result is ignored because TTableWriteLock calls this from its destructor, where nothing may
// be thrown.
void TTableFile::UnlockForWrite() noexcept
{
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    ::fcntl(m_fd, F_OFD_SETLK, &fl);
}

QString TableCorruptMessage(const QString &path, const QString &what)
{
    return QStringLiteral("Файл %1 повреждён: %2.").arg(path, what);
}

void TableCheckRecord(const TTableFile &file, const QString &path, qint64 index, qint64 count)
{
    if (!file.IsOpen())
        throw EZRNError(QStringLiteral("Таблица %1 закрыта.").arg(path));
    // Indexes count from 0 but the message from 1: index 5 of 5 records is reported as record 6.
    if (index < 0 || index >= count)
        throw EZRNError(
            QStringLiteral("Нет записи %1 в таблице %2 (записей: %3).").arg(index + 1).arg(path).arg(count));
}

void TableRefuseValue(const QVariant &value, const QString &field, const QString &path, const QString &why)
{
    QString text = value.toString();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("...");
    throw EZRNError(QStringLiteral("Значение \"%1\" нельзя записать в поле %2 таблицы %3: %4.")
                        .arg(text, field, path, why));
}

// The suffix passed in must bring its own dot, since base loses it. With ".FPT", "data.dbf" gives
// "data.fpt" and "DATA.DBF" gives "DATA.FPT"; a mixed-case or absent extension counts as upper
// case.
QString TableCompanionPath(const QString &tablePath, const QString &upperSuffix, bool preferExisting)
{
    const QString suffix = QFileInfo(tablePath).suffix();
    const QString base = suffix.isEmpty() ? tablePath : tablePath.left(tablePath.size() - suffix.size() - 1);
    const bool lowerCase = !suffix.isEmpty() && suffix == suffix.toLower();
    const QString first = base + (lowerCase ? upperSuffix.toLower() : upperSuffix);
    if (preferExisting && !QFileInfo::exists(first)) {
        const QString second = base + (lowerCase ? upperSuffix : upperSuffix.toLower());
        if (QFileInfo::exists(second))
            return second;
    }
    // When neither spelling exists, the answer is still the name matching the table's case.
    return first;
}

void TableReplaceFile(const QString &from, const QString &to)
{
    // rename swaps the name in one step, so others see either the old file or the new; both paths
    // must lie on one file system.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw EZRNError(QStringLiteral("Не удалось заменить файл %1: %2").arg(to, qt_error_string(errno)));
}
