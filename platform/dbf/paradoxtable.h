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

// Paradox tables (.DB) with their blob file (.MB): the older storage of the
// system and of the exchange and update folders.
//
// Reads data files of Paradox 3 to 7, keyed or not; the primary index (.PX)
// and secondary indexes are not read: records come in the order of the data
// blocks. Writes tables without a key (records in insertion order) and blobs
// in whole-block form; writing needs an exclusive open. Texts use code page
// 866 or 1251: the caller's choice, else the table's DOS code page, else its
// language driver ("ancyrr" 1251, "cyrr" 866), else 1251.
// Damaged files raise EZRNError naming the file. One thread at a time.
enum class TParadoxFieldType : quint8 {
    Alpha = 0x01,         // A: text of the field's size
    Date = 0x02,          // D
    Short = 0x03,         // S: 16-bit
    Long = 0x04,          // I: 32-bit
    Currency = 0x05,      // $
    Number = 0x06,        // N: 64-bit floating point
    Logical = 0x09,       // L
    Memo = 0x0C,          // M: text blob
    Blob = 0x0D,          // B: binary blob
    FormattedMemo = 0x0E, // F (read as raw bytes)
    Ole = 0x0F,           // O (read as raw bytes)
    Graphic = 0x10,       // G (read as raw bytes)
    Time = 0x14,          // T: milliseconds since midnight
    Timestamp = 0x15,     // @
    AutoInc = 0x16,       // +
    Bcd = 0x17,           // # (read as raw bytes)
    Bytes = 0x18,         // Y (read as raw bytes)
};

struct TParadoxField
{
    QString name; // up to 25 characters
    TParadoxFieldType type = TParadoxFieldType::Alpha;
    int size = 0; // A, Y: 1..255; blobs: 10 + the inline part (10..250); 0 for fixed sizes
};

struct TParadoxCreateOptions
{
    TCodePage codePage = TCodePage::Cp1251;
};

class PLATFORM_EXPORT TParadoxTable
{
public:
    // Opens for reading (shared) or for writing (exclusive).
    static std::unique_ptr<TParadoxTable> Open(const QString &path, bool exclusive = false,
                                               std::optional<TCodePage> codePage = std::nullopt);
    // Creates (or overwrites) an unkeyed table; answers it open exclusively.
    static std::unique_ptr<TParadoxTable> Create(const QString &path, const QList<TParadoxField> &fields,
                                                 const TParadoxCreateOptions &options = {});
    ~TParadoxTable();
    TParadoxTable(const TParadoxTable &) = delete;
    TParadoxTable &operator=(const TParadoxTable &) = delete;

    void Close();

    const QString &FileName() const { return m_path; }
    QString BlobFileName() const { return m_blobPath; }
    const QString &TableName() const { return m_tableName; }
    TCodePage CodePage() const { return m_codePage; }
    int FileVersion() const { return m_fileVersion; } // 3 .. 12 (0x0C: Paradox 7)
    bool IsKeyed() const { return m_keyFields > 0; }
    int KeyFieldCount() const { return m_keyFields; }

    const QList<TParadoxField> &Fields() const { return m_fields; }
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    int FieldIndex(QStringView name) const; // case-insensitive; -1 when absent
    qint64 RecordCount() const { return m_recordCount; }

    // Values: QString (A, M), QDate (D), int (S, I, +), double (N, $),
    // bool (L), QTime (T), QDateTime (@), QByteArray (B, F, O, G, #, Y);
    // a blank field gives a null QVariant (A and M: an empty text).
    QVariantList ReadRecord(qint64 index) const; // 0-based
    QVariant Value(qint64 index, int field) const;

    // The last auto-increment number given (the header's counter).
    quint32 AutoIncValue() const { return m_autoInc; }

    // Writing (exclusive open of an unkeyed table only: a keyed table's
    // primary index is not maintained here). A list shorter than the fields
    // leaves the rest blank; an empty auto-increment field takes the next number.
    qint64 AppendRecord(const QVariantList &values);
    void WriteRecord(qint64 index, const QVariantList &values);
    void DeleteRecord(qint64 index);
    // Removes several records in one rewrite; the later records move up.
    void DeleteRecords(QList<qint64> indexes);
    void Empty();

private:
    struct TBlock
    {
        quint16 number;
        int count;
        qint64 first; // index of its first record
    };
    TParadoxTable();

    void ReadHeader(std::optional<TCodePage> codePage);
    void ReadBlocks();
    void OpenBlobFile(bool create);
    QString Corrupt(const QString &what) const;
    QByteArray RecordBytes(qint64 index) const;
    QVariant Decode(const TParadoxField &field, const char *p) const;
    QByteArray Encode(const QList<QVariant> &values, const QByteArray &previous);
    QByteArray WriteBlob(const TParadoxField &field, const QByteArray &content);
    void CheckWritable() const;
    qint64 BlockOffset(int number) const { return m_headerSize + qint64(number - 1) * m_blockSize; }
    void UpdateHeader(); // the counts into m_header
    void WriteHeader();
    void Rewrite(const QList<QByteArray> &records);

    QString m_path;
    QString m_blobPath;
    QString m_tableName;
    bool m_exclusive = false;
    TCodePage m_codePage = TCodePage::Cp1251;
    int m_fileVersion = 0x0C;
    int m_recordSize = 0;
    int m_headerSize = 0;
    int m_blockSize = 0;
    int m_keyFields = 0;
    quint32 m_autoInc = 0;
    qint64 m_recordCount = 0;
    int m_fileBlocks = 0;
    QList<TParadoxField> m_fields;
    QList<int> m_offsets;
    QList<TBlock> m_blocks; // in chain order
    QByteArray m_header;
    std::unique_ptr<TTableFile> m_file;
    std::unique_ptr<TTableFile> m_blobFile;
};
