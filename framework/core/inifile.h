// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <vector>

// An INI file in the ANSI code page (1251) that every call reads from and
// writes to the file directly, as the system's private-profile functions do,
// so several objects and processes see one file: a read takes the text last
// read only while the file's state (inode, size, times, settled for a second)
// is the one it had then. Sections and keys compare without regard to letter
// case; values are trimmed, and a pair of enclosing quotes is removed. A write
// keeps the other lines as they are, lands atomically (temporary file and
// rename, under a lock beside the file) and raises EIniFileException when the
// file cannot be written. Main thread; the object itself holds the file name
// and the writes of an open batch (TIniBatch).
class FRAMEWORK_EXPORT EIniFileException : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

class FRAMEWORK_EXPORT TIniFile
{
public:
    explicit TIniFile(const QString &fileName);
    virtual ~TIniFile();

    QString FileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // A key or value with a line break cannot be stored in the format and
    // raises EIniFileException.
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Decimal (or "0x" hexadecimal) text; the default for anything else.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    void WriteInteger(const QString &section, const QString &key, int value);
    // "0" is false, another number true; the default for anything else.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    void WriteBool(const QString &section, const QString &key, bool value); // "1" / "0"

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const;       // keys
    QStringList ReadSectionValues(const QString &section) const; // Key=Value lines
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

private:
    friend class TIniBatch;
    using TChange = std::function<bool(QStringList &lines)>;

    // The file's lines with the batch's writes applied.
    QStringList lines() const;
    // Writes a change now, or keeps it for the batch.
    void update(TChange change);

    QString m_fileName;
    int m_batchDepth = 0;
    std::vector<TChange> m_batch;
};

// Collects the writes made through one INI object and lands them with Commit
// in a single atomic write of the file, applied under the lock to the file as
// it is then: a process killed halfway through saving leaves all or nothing
// of them. Reads through the object see the collected writes. A batch dropped
// without Commit (an exception) writes nothing; an inner batch joins the outer
// one. Commit raises EIniFileException as a single write would. Borrowed object.
class FRAMEWORK_EXPORT TIniBatch
{
public:
    explicit TIniBatch(TIniFile &ini);
    ~TIniBatch();
    TIniBatch(const TIniBatch &) = delete;
    TIniBatch &operator=(const TIniBatch &) = delete;

    void Commit();

private:
    TIniFile &m_ini;
    bool m_open = true;
};
