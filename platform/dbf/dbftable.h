// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/encoding/codepage.h"
#include "platform/platform_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

class TTableFile;

// dBASE and FoxPro tables (.DBF) with their memo files (.DBT, .FPT).
//
// Formats: dBASE III (0x03, 0x83 with a .DBT memo), dBASE IV (0x8B, .DBT with
// block headers), FoxPro 2 (0xF5, .FPT memo), Visual FoxPro (0x30, .FPT memo).
// Texts are converted with code page 866 or 1251: the caller's choice, else the
// header's language driver byte (0x65/0x26 -> 866, 0xC9 -> 1251), else 866.
//
// Value rules: character fields are right-padded with spaces (and cut to the
// field length when longer); numbers are right-aligned with the field's
// decimals, and a number that does not fit raises EZRNError (the record keeps
// its previous value); dates are "YYYYMMDD"; logicals 'T', 'F', '?' (null).
// Every damaged file is reported by EZRNError naming the file.
//
// One thread uses a table at a time. Records returned by a table read its memo
// file on demand and must not outlive it (borrowed).

enum class TDbfFormat {
    DBase3,       // 0x03; 0x83 with memo fields
    DBase4,       // 0x03; 0x8B with memo fields
    FoxPro2,      // 0x03; 0xF5 with memo fields
    VisualFoxPro, // 0x30
};

enum class TDbfFieldType {
    Character, // C
    Numeric,   // N
    Float,     // F
    Date,      // D
    Logical,   // L
    Memo,      // M: text
    Binary,    // B in dBASE tables: binary memo
    General,   // G: binary memo (OLE)
    Integer,   // I (Visual FoxPro): 32-bit
    Double,    // B in FoxPro tables: 64-bit floating point
    DateTime,  // T (Visual FoxPro)
    Currency,  // Y (Visual FoxPro): 64-bit, four decimals
};

enum class TDbfOpenMode {
    ReadOnly,  // shared with other readers and shared writers
    Shared,    // read and write; others may open it too; each change locks the header briefly
    Exclusive, // read and write; no other open succeeds while it is open; needed by Pack and Zap
};

struct TDbfFieldDef
{
    QString name; // 1..10 characters: a Latin letter, then letters, digits, '_'
    TDbfFieldType type = TDbfFieldType::Character;
    int length = 0; // 0 takes the type's fixed length (D, L, M, I, B, T, Y, G)
    int decimals = 0;
};

struct TDbfField
{
    QString name;
    TDbfFieldType type;
    int length;
    int decimals;
    int offset; // within the record, after the deleted flag
};

struct TDbfCreateOptions
{
    TDbfFormat format = TDbfFormat::DBase3;
    TCodePage codePage = TCodePage::Cp866;
    int memoBlockSize = 0; // 0: 512 for .DBT, 64 for .FPT; dBASE III is always 512
};

class TDbfTable;

// One record: its bytes in the table's layout plus memo values set but not yet
// written. Made by TDbfTable::NewRecord or ReadRecord; borrows the table.
class PLATFORM_EXPORT TDbfRecord
{
public:
    bool IsDeleted() const;
    void SetDeleted(bool deleted);

    // The value of a field: QString (C, M), qlonglong or double (N, F; null
    // when blank), QDate (D; null when blank), bool (L; null for '?'),
    // QByteArray (B binary, G), int (I), double (B double, Y), QDateTime (T).
    QVariant Value(int field) const;
    QVariant Value(QStringView name) const;
    bool IsNull(int field) const;
    // Stores a value; a null QVariant blanks the field. Raises EZRNError when
    // the value cannot be stored (the field keeps its previous content).
    void SetValue(int field, const QVariant &value);
    void SetValue(QStringView name, const QVariant &value);

    const QByteArray &Bytes() const { return m_bytes; }

private:
    friend class TDbfTable;
    TDbfRecord(const TDbfTable *table, QByteArray bytes);

    const TDbfTable *m_table;
    QByteArray m_bytes;
    // Memo values waiting for the next write of the record, by field index.
    QList<std::optional<QByteArray>> m_pendingMemos;
};

class PLATFORM_EXPORT TDbfTable
{
public:
    // Creates (or overwrites) the table and its memo file and answers it open
    // exclusively. Raises EZRNError for invalid definitions or a busy file.
    static std::unique_ptr<TDbfTable> Create(const QString &path, const QList<TDbfFieldDef> &fields,
                                             const TDbfCreateOptions &options = {});
    static std::unique_ptr<TDbfTable> Open(const QString &path, TDbfOpenMode mode,
                                           std::optional<TCodePage> codePage = std::nullopt);
    ~TDbfTable();
    TDbfTable(const TDbfTable &) = delete;
    TDbfTable &operator=(const TDbfTable &) = delete;

    // Writes what is pending and closes; the destructor does the same but
    // swallows errors, so call Close to learn of a failed write.
    void Close();
    // Writes pending appends of an exclusive table now.
    void Flush();

    const QString &FileName() const { return m_path; }
    QString MemoFileName() const { return m_memoPath; }
    TDbfFormat Format() const { return m_format; }
    quint8 VersionByte() const { return m_version; }
    TCodePage CodePage() const { return m_codePage; }
    quint8 LanguageDriver() const { return m_languageDriver; }
    TDbfOpenMode Mode() const { return m_mode; }
    bool HasMemo() const { return !m_memoPath.isEmpty(); }
    // The production index flag (byte 28: .MDX / structural .CDX). Index files
    // are not maintained here; ClearProductionIndexFlag lets a table whose index
    // is to be rebuilt open without it.
    bool HasProductionIndex() const;
    void ClearProductionIndexFlag();

    const QList<TDbfField> &Fields() const { return m_fields; }
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    int FieldIndex(QStringView name) const; // case-insensitive; -1 when absent
    qint64 RecordCount() const { return m_recordCount; }
    int RecordLength() const { return m_recordLength; }

    TDbfRecord NewRecord() const;
    TDbfRecord ReadRecord(qint64 index) const; // 0-based
    void WriteRecord(qint64 index, const TDbfRecord &record);
    // Appends; answers the new record's index. An append that fails leaves the
    // file readable with the record count it had before.
    qint64 AppendRecord(const TDbfRecord &record);
    void SetDeleted(qint64 index, bool deleted);
    bool IsDeleted(qint64 index) const;

    // Remove deleted records and memo blocks no record refers to (exclusive).
    void Pack();
    // Remove every record and memo (exclusive).
    void Zap();

private:
    friend class TDbfRecord;
    struct TMemoFile;
    TDbfTable();

    void ReadHeader(std::optional<TCodePage> codePage);
    void OpenMemo();
    void CheckWritable(const char *operation) const;
    void CheckIndex(qint64 index) const;
    void ReloadCounts();
    QByteArray HeaderCountBytes(qint64 count) const;
    // Memo access: raw content of the memo a pointer names (no pointer: empty).
    QByteArray ReadMemo(const TDbfField &field, const char *pointer) const;
    quint32 MemoPointer(const TDbfField &field, const char *pointer) const;
    void PutMemoPointer(const TDbfField &field, char *pointer, quint32 block) const;
    // Puts the pending memos of `record` into the memo write buffer and
    // answers the record bytes with their pointers.
    QByteArray PrepareRecordBytes(const TDbfRecord &record);
    void FlushPending();
    void DropPending() noexcept;
    QString Corrupt(const QString &what) const;

    QString m_path;
    QString m_memoPath;
    TDbfOpenMode m_mode = TDbfOpenMode::ReadOnly;
    TDbfFormat m_format = TDbfFormat::DBase3;
    quint8 m_version = 0x03;
    quint8 m_languageDriver = 0;
    TCodePage m_codePage = TCodePage::Cp866;
    int m_headerLength = 0;
    int m_recordLength = 0;
    qint64 m_recordCount = 0;
    QList<TDbfField> m_fields;
    quint8 m_tableFlags = 0;
    QByteArray m_header; // the header as read or written (pack copies it)
    std::unique_ptr<TTableFile> m_file;
    std::unique_ptr<TMemoFile> m_memo;

    // Write-behind of an exclusive table: appended records (and their memo
    // blocks) not yet in the file; the header keeps the written count.
    QByteArray m_pendingRecords;
    qint64 m_writtenCount = 0;
    // Read-ahead of sequential reads: the bytes of records [m_cacheFirst, +n).
    mutable QByteArray m_readCache;
    mutable qint64 m_cacheFirst = -1;
};
