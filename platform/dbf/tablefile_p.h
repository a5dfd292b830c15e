// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstdint>

// A table file of the DBF and Paradox layers: a POSIX descriptor with
// positioned reads and writes that raise EZRNError naming the file, and the
// whole-file lock that stands in for the Windows share modes. Move-only.
class TTableFile
{
public:
    enum class TAccess { Read, ReadWrite };
    // Shared: others may open shared too; Exclusive: nobody else may open it.
    enum class TLock { None, Shared, Exclusive };

    TTableFile() = default;
    ~TTableFile();
    TTableFile(TTableFile &&other) noexcept;
    TTableFile &operator=(TTableFile &&other) noexcept;
    TTableFile(const TTableFile &) = delete;
    TTableFile &operator=(const TTableFile &) = delete;

    // Opens an existing file; `create` makes it when missing (never truncates:
    // the lock is taken first, so a busy file is never damaged).
    void Open(const QString &path, TAccess access, TLock lock, bool create = false);
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_fd >= 0; }
    const QString &Path() const noexcept { return m_path; }

    qint64 Size() const;
    // Reads exactly `size` bytes; a short read raises `shortReadMessage` (or a
    // generic "file truncated" text naming the file).
    void ReadAt(qint64 offset, char *data, qint64 size, const QString &shortReadMessage = QString()) const;
    QByteArray ReadAt(qint64 offset, qint64 size, const QString &shortReadMessage = QString()) const;
    // Reads up to `size` bytes, answering how many were there.
    qint64 ReadSome(qint64 offset, char *data, qint64 size) const;
    void WriteAt(qint64 offset, const char *data, qint64 size);
    void WriteAt(qint64 offset, const QByteArray &bytes) { WriteAt(offset, bytes.constData(), bytes.size()); }
    void Truncate(qint64 size);
    void Sync();

    // A short advisory lock over the first header byte for the length of one
    // change made by a shared writer (open file description locks, so another
    // table object of this process is kept out as well).
    void LockForWrite();
    void UnlockForWrite() noexcept;

private:
    [[noreturn]] void ThrowErrno(const QString &what, int error) const;

    int m_fd = -1;
    QString m_path;
};

// RAII form of LockForWrite for shared writers; does nothing when `active` is false.
class TTableWriteLock
{
public:
    TTableWriteLock(TTableFile &file, bool active) : m_file(active ? &file : nullptr)
    {
        if (m_file)
            m_file->LockForWrite();
    }
    ~TTableWriteLock()
    {
        if (m_file)
            m_file->UnlockForWrite();
    }
    TTableWriteLock(const TTableWriteLock &) = delete;
    TTableWriteLock &operator=(const TTableWriteLock &) = delete;

private:
    TTableFile *m_file;
};

// Little- and big-endian integers in byte buffers (the formats mix both).
inline std::uint16_t TableGetU16LE(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<std::uint16_t>(u[0] | (u[1] << 8));
}
inline std::uint32_t TableGetU32LE(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return std::uint32_t(u[0]) | (std::uint32_t(u[1]) << 8) | (std::uint32_t(u[2]) << 16) |
           (std::uint32_t(u[3]) << 24);
}
inline std::uint32_t TableGetU32BE(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) |
           std::uint32_t(u[3]);
}
inline std::uint16_t TableGetU16BE(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<std::uint16_t>((u[0] << 8) | u[1]);
}
inline void TablePutU16LE(char *p, std::uint16_t v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}
inline void TablePutU32LE(char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void TablePutU32BE(char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}
inline void TablePutU16BE(char *p, std::uint16_t v)
{
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v & 0xFF);
}

// Shared checks and texts of the DBF and Paradox tables.

// "File X is damaged: what."
QString TableCorruptMessage(const QString &path, const QString &what);
// Raises "table closed" or "no record" unless 0 <= index < count on an open file.
void TableCheckRecord(const TTableFile &file, const QString &path, qint64 index, qint64 count);
// Raises the refusal of a value for a field, naming value, field and file.
[[noreturn]] void TableRefuseValue(const QVariant &value, const QString &field, const QString &path,
                                   const QString &why);
// A companion file beside a table (memo, blob): its extension in the case of
// the table's own; with `preferExisting` the other case when only that exists.
QString TableCompanionPath(const QString &tablePath, const QString &upperSuffix, bool preferExisting);
// Renames a finished copy over the file it replaces.
void TableReplaceFile(const QString &from, const QString &to);
