// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dbf/paradoxtable.h"

#include "platform/dbf/tablefile_p.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QtEndian>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Paradox counts days from 1 January of year 1 (day 1); Julian day numbers from 4713 BC.
constexpr qint64 kPxJulianOffset = 1721425;
constexpr qint64 kPxMsPerDay = 86400000;
constexpr int kPxBaseHeader = 0x58;      // common to every version
constexpr int kPxHeaderExtension = 0x78; // version 4 and later
// Unit of the blob file: its header takes the first block, so no blob can start below offset 4096,
// and WriteBlob places each blob on a multiple of this size.
constexpr int kPxBlobBlock = 4096;
// Create rounds the header length up to a multiple of this.
constexpr int kPxHeaderUnit = 0x800;

// Tells which fields end in a 10-byte pointer instead of holding their whole value in the record.
// The answer decides whether a blob file is opened at all, the smallest field length accepted and
// how Encode treats a null.
bool PxIsBlob(TParadoxFieldType t)
{
    switch (t) {
    case TParadoxFieldType::Memo:
    case TParadoxFieldType::Blob:
    case TParadoxFieldType::FormattedMemo:
    case TParadoxFieldType::Ole:
    case TParadoxFieldType::Graphic:
        return true;
    default:
        return false;
    }
}

// 0 when the size is the field's own choice; -1 for an unknown type.
int PxFixedSize(quint8 type)
{
    switch (static_cast<TParadoxFieldType>(type)) {
    case TParadoxFieldType::Date:
    case TParadoxFieldType::Long:
    case TParadoxFieldType::Time:
    case TParadoxFieldType::AutoInc:
        return 4;
    case TParadoxFieldType::Short:
        return 2;
    case TParadoxFieldType::Currency:
    case TParadoxFieldType::Number:
    case TParadoxFieldType::Timestamp:
        return 8;
    case TParadoxFieldType::Logical:
        return 1;
    case TParadoxFieldType::Bcd:
        return 17;
    case TParadoxFieldType::Alpha:
    case TParadoxFieldType::Bytes:
    case TParadoxFieldType::Memo:
    case TParadoxFieldType::Blob:
    case TParadoxFieldType::FormattedMemo:
    case TParadoxFieldType::Ole:
    case TParadoxFieldType::Graphic:
        return 0;
    }
    return -1;
}

// Numbers are stored big-endian with the sign bit flipped, so that the bytes
// sort as the values do; all-zero bytes are a blank field.
std::optional<qint64> PxDecodeInt(const char *p, int size)
{
    // Works for any width up to 8 bytes. In two bytes, 80 05 gives 5, and 7F FF becomes FFFF after
    // the flip, which the sign extension turns into -1.
    quint64 raw = 0;
    for (int i = 0; i < size; ++i)
        raw = (raw << 8) | static_cast<quint8>(p[i]);
    // Tested before the sign bit is flipped: a stored zero is 80 00, so only a blank field has all
    // bytes zero.
    if (raw == 0)
        return std::nullopt;
    const quint64 sign = quint64(1) << (8 * size - 1);
    const quint64 value = raw ^ sign;
    // sign-extend the field's width
    return static_cast<qint64>((value ^ sign) - sign);
}

// Inverse of PxDecodeInt. Bits above the width are dropped silently, so the caller checks the
// range first; the lowest value of the width (-32768 in two bytes) would come out as all zeros,
// which means blank.
void PxEncodeInt(char *p, int size, qint64 value)
{
    const quint64 sign = quint64(1) << (8 * size - 1);
    const quint64 raw = static_cast<quint64>(value) ^ sign;
    for (int i = 0; i < size; ++i)
        p[i] = static_cast<char>((raw >> (8 * (size - 1 - i))) & 0xFF);
}

std::optional<double> PxDecodeDouble(const char *p)
{
    quint64 raw = qFromBigEndian<quint64>(p);
    if (raw == 0)
        return std::nullopt;
    raw = (raw & 0x8000000000000000ULL) ? raw ^ 0x8000000000000000ULL : ~raw;
    return std::bit_cast<double>(raw);
}

// Inverse of PxDecodeDouble. Zero becomes 8000..., so it stays distinct from a blank; only a NaN
// pattern of all ones would map to zero bytes, and Encode refuses values that are not finite.
void PxEncodeDouble(char *p, double value)
{
    quint64 raw = std::bit_cast<quint64>(value);
    raw = (raw & 0x8000000000000000ULL) ? ~raw : raw ^ 0x8000000000000000ULL;
    qToBigEndian<quint64>(raw, p);
}

// Compares without regard to case. An unknown name gives no answer, and ReadHeader then falls back
// to its own default.
std::optional<TCodePage> PxCodePageFromSortOrder(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    if (n == "ancyrr")
        return TCodePage::Cp1251;
    if (n == "cyrr")
        return TCodePage::Cp866;
    return std::nullopt;
}

} // namespace

// Both file objects exist from the start, so the methods ask IsOpen and never test for null. A
// blob file object that stays closed means that no blob file was opened.
TParadoxTable::TParadoxTable()
    : m_file(std::make_unique<TTableFile>()), m_blobFile(std::make_unique<TTableFile>())
{}

TParadoxTable::~TParadoxTable()
{
    Close();
}

// Nothing has to be flushed here: appending and overwriting write the record and the header at
// once, and Rewrite replaces the whole file.
void TParadoxTable::Close()
{
    m_file->Close();
    m_blobFile->Close();
}

QString TParadoxTable::Corrupt(const QString &what) const
{
    return TableCorruptMessage(m_path, what);
}

// The first match wins, without regard to case. Create also calls this while it fills m_fields, so
// two names that differ only in case count as duplicates there.
int TParadoxTable::FieldIndex(QStringView name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (QStringView(m_fields.at(i).name).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

std::unique_ptr<TParadoxTable> TParadoxTable::Open(const QString &path, bool exclusive,
                                                   std::optional<TCodePage> codePage)
{
    // The steps below depend on each other: ReadBlocks needs the block, record and header sizes
    // set by ReadHeader, and OpenBlobFile needs the field list. An exception from one of them
    // destroys the half-open table, which closes its files.
    std::unique_ptr<TParadoxTable> t(new TParadoxTable);
    t->m_path = path;
    t->m_exclusive = exclusive;
    // Exclusive access is the only way to write: a shared table is opened for reading, and
    // CheckWritable refuses changes to it.
    t->m_file->Open(path, exclusive ? TTableFile::TAccess::ReadWrite : TTableFile::TAccess::Read,
                    exclusive ? TTableFile::TLock::Exclusive : TTableFile::TLock::Shared);
    t->ReadHeader(codePage);
    t->ReadBlocks();
    t->OpenBlobFile(false);
    return t;
}

void TParadoxTable::ReadHeader(std::optional<TCodePage> codePage)
{
    const qint64 size = m_file->Size();
    if (size < kPxBaseHeader)
        throw EZRNError(Corrupt(QStringLiteral("заголовок обрезан (%1 байт)").arg(size)));
    // The full header length is known only from these first bytes, so they are read alone, and the
    // whole header is read once that length has been checked.
    const QByteArray base = m_file->ReadAt(0, kPxBaseHeader);
    const char *h = base.constData();
    m_recordSize = TableGetU16LE(h);
    m_headerSize = TableGetU16LE(h + 2);
    const quint8 fileType = static_cast<quint8>(h[4]);
    const quint8 blockKb = static_cast<quint8>(h[5]);
    const qint64 headerRecords = TableGetU32LE(h + 6);
    m_fileBlocks = TableGetU16LE(h + 0x0C);
    const int numFields = TableGetU16LE(h + 0x21);
    m_keyFields = TableGetU16LE(h + 0x23);
    const quint32 encryption = TableGetU32LE(h + 0x25);
    m_fileVersion = static_cast<quint8>(h[0x39]);
    // The last number given out, not the next one: Encode increments it before use.
    m_autoInc = TableGetU32LE(h + 0x49);
    if (fileType != 0 && fileType != 2)
        throw EZRNError(
            QStringLiteral("Файл %1 не является таблицей Paradox (тип файла %2).").arg(m_path).arg(fileType));
    // The rest of the method indexes m_header by offset, so the length must cover the fixed part
    // and lie inside the file.
    if (m_headerSize < kPxBaseHeader || m_headerSize > size)
        throw EZRNError(Corrupt(QStringLiteral("длина заголовка %1 не соответствует размеру файла %2")
                                    .arg(m_headerSize)
                                    .arg(size)));
    if (blockKb != 1 && blockKb != 2 && blockKb != 3 && blockKb != 4 && blockKb != 8 && blockKb != 16 &&
        blockKb != 32)
        throw EZRNError(Corrupt(QStringLiteral("неверный размер блока (%1)").arg(blockKb)));
    m_blockSize = blockKb * 1024;
    // Each block starts with a 6-byte head: next block, previous block and used bytes, two bytes
    // each. Requiring one record to fit beside it also keeps the records-per-block figure used
    // elsewhere at 1 or more, and rules out a division by zero.
    if (m_recordSize == 0 || m_recordSize > m_blockSize - 6)
        throw EZRNError(Corrupt(QStringLiteral("неверная длина записи %1").arg(m_recordSize)));
    if (numFields == 0)
        throw EZRNError(Corrupt(QStringLiteral("в таблице нет полей")));
    m_header = m_file->ReadAt(0, m_headerSize);
    h = m_header.constData();
    const bool extended = m_fileVersion >= 5;
    // The second encryption word exists only in the extended header, so it is looked at only when
    // the version and the header length say that it is there.
    if (encryption != 0 || (extended && m_headerSize >= kPxHeaderExtension && TableGetU32LE(h + 0x5C) != 0))
        throw EZRNError(QStringLiteral("Таблица %1 зашифрована; такие таблицы не читаются.").arg(m_path));

    const int fieldInfo = extended ? kPxHeaderExtension : kPxBaseHeader;
    const int tableNameLength = m_fileVersion >= 12 ? 261 : 79;
    // Before the table name come two bytes per field (type and length), then 4 bytes plus 4 per
    // field that are skipped. With version 12 and 3 fields this is 120 + 6 + 4 + 12 = 142, and the
    // name slot ends at 403.
    int pos = fieldInfo + 2 * numFields + 4 + 4 * numFields;
    if (pos + tableNameLength > m_headerSize)
        throw EZRNError(Corrupt(QStringLiteral("описание полей не помещается в заголовок")));
    // Strings of the header: zero-terminated, all inside the header.
    const auto takeString = [&](int maxLength) -> QByteArray {
        const int limit = qMin(m_headerSize, pos + maxLength);
        int end = pos;
        while (end < limit && h[end] != '\0')
            ++end;
        // A string that runs to the end of the header has no terminator and is refused. One that
        // only reaches maxLength is accepted as it stands.
        if (end >= m_headerSize)
            throw EZRNError(Corrupt(QStringLiteral("описание полей не помещается в заголовок")));
        QByteArray s(h + pos, end - pos);
        pos = end + 1;
        return s;
    };
    const QByteArray tableName = takeString(tableNameLength);
    // The table name sits in a slot of fixed width, so the position is computed anew instead of
    // continuing from where the string ended.
    pos = fieldInfo + 2 * numFields + 4 + 4 * numFields + tableNameLength;
    // Kept as raw bytes for now: the code page may depend on the sort order name, which is stored
    // after the field names.
    QList<QByteArray> names;
    for (int i = 0; i < numFields; ++i)
        names.append(takeString(m_headerSize));
    pos += 2 * numFields; // field numbers
    QByteArray sortOrder;
    if (pos < m_headerSize) {
        try {
            sortOrder = takeString(m_headerSize);
        } catch (const EZRNError &) {
            // no language driver name: the defaults below apply
        }
    }

    // Order of precedence: the caller's choice, the code page number in an extended header, the
    // sort order name, and Cp1251 when none of these decides.
    if (codePage) {
        m_codePage = *codePage;
    } else {
        // The check of the field descriptions above has already shown that an extended header
        // reaches well past this offset.
        const quint16 dos = extended ? TableGetU16LE(h + 0x6A) : 0;
        if (dos == 866)
            m_codePage = TCodePage::Cp866;
        else if (dos == 1251)
            m_codePage = TCodePage::Cp1251;
        else
            m_codePage = PxCodePageFromSortOrder(sortOrder).value_or(TCodePage::Cp1251);
    }
    m_tableName = DecodeCodePage(tableName, m_codePage);

    m_fields.clear();
    m_offsets.clear();
    int offset = 0;
    for (int i = 0; i < numFields; ++i) {
        const quint8 type = static_cast<quint8>(h[fieldInfo + 2 * i]);
        const int fieldSize = static_cast<quint8>(h[fieldInfo + 2 * i + 1]);
        const QString name = DecodeCodePage(names.at(i), m_codePage);
        // A type with a fixed size must state exactly that size, and a blob needs at least the 10
        // bytes of its pointer. Other types may have any length but zero.
        const int fixed = PxFixedSize(type);
        if (fixed < 0)
            throw EZRNError(Corrupt(QStringLiteral("поле %1 имеет неизвестный тип 0x%2")
                                        .arg(name)
                                        .arg(type, 2, 16, QLatin1Char('0'))));
        const bool blob = PxIsBlob(static_cast<TParadoxFieldType>(type));
        if (fieldSize == 0 || (fixed && fieldSize != fixed) || (blob && fieldSize < 10))
            throw EZRNError(
                Corrupt(QStringLiteral("поле %1 имеет неверную длину %2").arg(name).arg(fieldSize)));
        m_fields.append({name, static_cast<TParadoxFieldType>(type), fieldSize});
        // Offsets are running sums: fields of 20, 4 and 10 bytes start at 0, 20 and 24.
        m_offsets.append(offset);
        offset += fieldSize;
    }
    // Decode reads each field at its offset without a bounds check. This equality is what
    // guarantees that every field lies inside the bytes of a record.
    if (offset != m_recordSize)
        throw EZRNError(Corrupt(QStringLiteral("длина записи %1 не совпадает с суммой длин полей %2")
                                    .arg(m_recordSize)
                                    .arg(offset)));
    m_recordCount = headerRecords; // checked against the blocks next
}

void TParadoxTable::ReadBlocks()
{
    // Follows the chain of blocks from the first one named in the header and notes for each its
    // number, its record count and the index of its first record. RecordBytes searches this list,
    // so the order of the chain is the order of the records, whatever the block numbers are.
    const qint64 size = m_file->Size();
    const int first = TableGetU16LE(m_header.constData() + 0x0E);
    const qint64 headerRecords = m_recordCount;
    // With 2048-byte blocks and 100-byte records this is 2042 / 100 = 20.
    const int perBlock = (m_blockSize - 6) / m_recordSize;
    m_blocks.clear();
    QSet<int> seen;
    qint64 total = 0;
    for (int number = first; number != 0;) {
        // A block met twice would make the loop endless, so it is reported as damage.
        if (seen.contains(number))
            throw EZRNError(
                Corrupt(QStringLiteral("цепочка блоков данных замкнута на блоке %1").arg(number)));
        seen.insert(number);
        const qint64 at = BlockOffset(number);
        if (at + 6 > size)
            throw EZRNError(Corrupt(QStringLiteral("блок данных %1 за концом файла").arg(number)));
        const QByteArray head = m_file->ReadAt(at, 6);
        const int next = TableGetU16LE(head.constData());
        // Signed: the value is the position of the last record relative to the first. With
        // 100-byte records, 300 means 4 records and 0 means one, while a negative value marks an
        // empty block.
        const int used = static_cast<qint16>(TableGetU16LE(head.constData() + 4));
        const int count = used < 0 ? 0 : used / m_recordSize + 1;
        if ((used >= 0 && used % m_recordSize != 0) || count > perBlock ||
            at + 6 + qint64(count) * m_recordSize > size)
            throw EZRNError(
                Corrupt(QStringLiteral("блок данных %1 содержит неверное число записей").arg(number)));
        // An empty block gets the same first index as the block after it. The search in
        // RecordBytes takes the last block whose first index is not above the one wanted, so it
        // skips the empty one.
        m_blocks.append({static_cast<quint16>(number), count, total});
        total += count;
        number = next;
    }
    // Only a header that promises more records than the blocks hold is an error. When it has
    // fewer, the blocks win: AppendRecord updates the block before the header, so a write that
    // stopped between the two leaves the header one behind.
    if (headerRecords > total)
        throw EZRNError(Corrupt(QStringLiteral("число записей %1 больше, чем в блоках данных (%2)")
                                    .arg(headerRecords)
                                    .arg(total)));
    m_recordCount = total;
    // AppendRecord numbers a new block m_fileBlocks + 1. Raising the count to the highest number
    // in the chain keeps it from overwriting a block in use when the header's count is too low.
    m_fileBlocks = qMax<int>(m_fileBlocks, seen.isEmpty() ? 0 : *std::max_element(seen.begin(), seen.end()));
}

// With `create` false this opens an existing blob file, and its absence is no error yet. With
// `create` true it starts a new file and discards what was there.
void TParadoxTable::OpenBlobFile(bool create)
{
    bool blobs = false;
    for (const TParadoxField &f : std::as_const(m_fields))
        blobs = blobs || PxIsBlob(f.type);
    // A table without blob fields keeps an empty m_blobPath and a closed blob file.
    if (!blobs)
        return;
    m_blobPath = TableCompanionPath(m_path, QStringLiteral(".MB"), !create);
    if (!create && !QFileInfo::exists(m_blobPath))
        return; // reported when a blob outside the record is read
    // No lock is taken on the blob file itself; the one on the table file is the only lock that
    // Open and Create ask for.
    m_blobFile->Open(m_blobPath, m_exclusive ? TTableFile::TAccess::ReadWrite : TTableFile::TAccess::Read,
                     TTableFile::TLock::None, create);
    if (create) {
        // The header fills one whole block, so the first blob lands at offset 4096, the lowest
        // that Decode accepts.
        QByteArray header(kPxBlobBlock, '\0');
        TablePutU16LE(header.data() + 1, 1); // the header is one block
        m_blobFile->Truncate(0);
        m_blobFile->WriteAt(0, header);
    }
}

QByteArray TParadoxTable::RecordBytes(qint64 index) const
{
    // The search below steps back one entry from its result, so the index must already be known to
    // lie in 0..m_recordCount-1.
    TableCheckRecord(*m_file, m_path, index, m_recordCount);
    // Finds the first block that starts after the index; the one before it holds the record. With
    // blocks starting at records 0 and 20, index 25 finds the end of the list, steps back to the
    // second block and reads slot 5.
    auto it = std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), index,
                               [](qint64 i, const TBlock &b) { return i < b.first; });
    const TBlock &b = *(it - 1);
    return m_file->ReadAt(BlockOffset(b.number) + 6 + (index - b.first) * m_recordSize, m_recordSize);
}

QVariantList TParadoxTable::ReadRecord(qint64 index) const
{
    // The record is read once and all its fields are decoded from the same bytes; only blobs kept
    // outside the record cost further reads.
    const QByteArray bytes = RecordBytes(index);
    QVariantList values;
    values.reserve(m_fields.size());
    for (int i = 0; i < m_fields.size(); ++i)
        values.append(Decode(m_fields.at(i), bytes.constData() + m_offsets.at(i)));
    return values;
}

QVariant TParadoxTable::Value(qint64 index, int field) const
{
    // Only the field number is checked here; the record index is checked by RecordBytes.
    if (field < 0 || field >= m_fields.size())
        throw EZRNError(QStringLiteral("Нет поля с номером %1 в таблице %2.").arg(field).arg(m_path));
    const QByteArray bytes = RecordBytes(index);
    return Decode(m_fields.at(field), bytes.constData() + m_offsets.at(field));
}

QVariant TParadoxTable::Decode(const TParadoxField &field, const char *p) const
{
    switch (field.type) {
    case TParadoxFieldType::Alpha:
        // A text that fills the field has no terminator, so the length is bounded by the field
        // size. A blank text field reads as an empty string, not as null.
        return DecodeCodePage(p, static_cast<qsizetype>(qstrnlen(p, static_cast<size_t>(field.size))),
                              m_codePage);
    case TParadoxFieldType::Short:
    case TParadoxFieldType::Long:
    case TParadoxFieldType::AutoInc: {
        const auto v = PxDecodeInt(p, field.size);
        return v ? QVariant(static_cast<int>(*v)) : QVariant();
    }
    case TParadoxFieldType::Date: {
        const auto v = PxDecodeInt(p, 4);
        if (!v)
            return {};
        // Day 1 gives Julian day 1721426, 1 January of year 1; 1 January 1970 is stored as 719163.
        const QDate d = QDate::fromJulianDay(*v + kPxJulianOffset);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case TParadoxFieldType::Time: {
        const auto v = PxDecodeInt(p, 4);
        if (!v || *v < 0 || *v >= kPxMsPerDay)
            return {};
        return QTime::fromMSecsSinceStartOfDay(static_cast<int>(*v));
    }
    case TParadoxFieldType::Number:
    case TParadoxFieldType::Currency: {
        const auto v = PxDecodeDouble(p);
        return v ? QVariant(*v) : QVariant();
    }
    case TParadoxFieldType::Timestamp: {
        // Milliseconds counted in the same day numbering as dates: one second past midnight on 1
        // January 1970 is 719163 * 86400000 + 1000. The range test comes first so that the
        // rounding and the conversion to a day number work on sane values.
        const auto v = PxDecodeDouble(p);
        if (!v || !std::isfinite(*v) || *v < 0 || *v > 4e14)
            return {};
        const qint64 ms = std::llround(*v);
        const QDate d = QDate::fromJulianDay(ms / kPxMsPerDay + kPxJulianOffset);
        return QDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms % kPxMsPerDay)));
    }
    case TParadoxFieldType::Logical:
        // Zero is blank, 0x80 is false and 0x81 is true; the mask removes the sign bit that tells
        // false from blank.
        return p[0] == 0 ? QVariant() : QVariant((static_cast<quint8>(p[0]) & 0x7F) != 0);
    case TParadoxFieldType::Bcd:
    case TParadoxFieldType::Bytes:
        // Returned as raw bytes; a Bcd value is not converted to a number.
        return QByteArray(p, field.size);
    case TParadoxFieldType::Memo:
    case TParadoxFieldType::Blob:
    case TParadoxFieldType::FormattedMemo:
    case TParadoxFieldType::Ole:
    case TParadoxFieldType::Graphic:
        break;
    }
    // Blobs: the first (size - 10) bytes inline, then offset, length, modification number.
    const int leader = field.size - 10;
    const quint32 offset = TableGetU32LE(p + leader);
    const qint64 length = TableGetU32LE(p + leader + 4);
    QByteArray content;
    // Content that fits the inline part is stored there whole, and the offset is not used. In a
    // 20-byte field the inline part has 10 bytes, so a length of 7 is read from the record, while
    // 11 sends the reader to the blob file for all 11 bytes.
    if (length <= leader) {
        content = QByteArray(p, length);
    } else {
        // The missing file is reported only here, so the table still opens, and records whose
        // blobs fit inline stay readable without it.
        if (!m_blobFile->IsOpen())
            throw EZRNError(QStringLiteral("Не найден файл %1 с полями-примечаниями таблицы %2.")
                                .arg(m_blobPath.isEmpty() ? m_path : m_blobPath, m_path));
        const auto corrupt = [&](const QString &what) {
            return EZRNError(TableCorruptMessage(m_blobPath, what));
        };
        const qint64 size = m_blobFile->Size();
        // The offset carries two values: the low byte is an entry index and the rest is the
        // position of the block.
        const qint64 block = offset & 0xFFFFFF00u;
        const int index = static_cast<int>(offset & 0xFF);
        if (block < kPxBlobBlock || block + 12 > size)
            throw corrupt(QStringLiteral("поле %1 ссылается на блок по смещению %2 вне файла")
                              .arg(field.name)
                              .arg(block));
        const QByteArray head = m_blobFile->ReadAt(block, 12);
        const quint8 type = static_cast<quint8>(head.at(0));
        qint64 dataAt;
        // Index 0xFF means that the blob has a block of type 2 to itself, with the data after 9
        // bytes of head; this is the form WriteBlob produces. Any other index points into a block
        // of type 3 shared by several blobs.
        if (index == 0xFF) {
            if (type != 2)
                throw corrupt(
                    QStringLiteral("поле %1 ссылается на блок неверного типа %2").arg(field.name).arg(type));
            dataAt = block + 9;
        } else {
            if (type != 3 || index >= 64)
                throw corrupt(
                    QStringLiteral("поле %1 ссылается на блок неверного типа %2").arg(field.name).arg(type));
            // Up to 64 entries of 5 bytes follow the 12-byte head, and the first byte of an entry
            // gives the data position in units of 16 bytes. A value of 21 means block + 336, just
            // past the 12 + 64 * 5 = 332 bytes of head and entries.
            const QByteArray entry = m_blobFile->ReadAt(block + 12 + index * 5, 5);
            dataAt = block + 16 * static_cast<quint8>(entry.at(0));
        }
        // The length comes from the record and may claim up to 4 GiB, so it is compared with the
        // file size before anything is read.
        if (dataAt + length > size)
            throw corrupt(QStringLiteral("примечание поля %1 выходит за конец файла").arg(field.name));
        content = m_blobFile->ReadAt(dataAt, length);
    }
    // Only plain memos become text; formatted memos and the other blob types are handed out as
    // bytes.
    if (field.type == TParadoxFieldType::Memo)
        return DecodeCodePage(content, m_codePage);
    return content;
}

// ---------------------------------------------------------------------------
// Writing

std::unique_ptr<TParadoxTable> TParadoxTable::Create(const QString &path, const QList<TParadoxField> &fields,
                                                     const TParadoxCreateOptions &options)
{
    // Throws, so the checks below need no return after calling it. All of them run before the file
    // is opened: a refused definition leaves an existing table untouched.
    const auto fail = [&](const QString &why) {
        throw EZRNError(QStringLiteral("Нельзя создать таблицу %1: %2.").arg(path, why));
    };
    std::unique_ptr<TParadoxTable> t(new TParadoxTable);
    t->m_path = path;
    t->m_exclusive = true;
    t->m_codePage = options.codePage;
    // Version 12 makes ReadHeader expect the extended header and the 261-byte table name slot, the
    // layout written below.
    t->m_fileVersion = 0x0C;
    if (fields.isEmpty() || fields.size() > 255)
        fail(QStringLiteral("число полей должно быть от 1 до 255"));
    int offset = 0;
    for (TParadoxField f : fields) {
        if (f.name.trimmed().isEmpty() || f.name.size() > 25)
            fail(QStringLiteral("неверное имя поля \"%1\"").arg(f.name));
        if (t->FieldIndex(f.name) >= 0)
            fail(QStringLiteral("поле %1 описано дважды").arg(f.name));
        const int fixed = PxFixedSize(static_cast<quint8>(f.type));
        // These types can be read, but Encode has no way to store them.
        if (f.type == TParadoxFieldType::FormattedMemo || f.type == TParadoxFieldType::Ole ||
            f.type == TParadoxFieldType::Graphic || f.type == TParadoxFieldType::Bcd || fixed < 0)
            fail(QStringLiteral("тип поля %1 не записывается").arg(f.name));
        // Size 0 asks for the type's fixed size. Types without one need an explicit size, at most
        // 255 because the header keeps it in one byte; a blob needs 10 to 250.
        if (fixed) {
            if (f.size != 0 && f.size != fixed)
                fail(QStringLiteral("поле %1 должно иметь длину %2").arg(f.name).arg(fixed));
            f.size = fixed;
        } else if (PxIsBlob(f.type) ? (f.size < 10 || f.size > 250) : (f.size < 1 || f.size > 255)) {
            fail(QStringLiteral("неверная длина поля %1").arg(f.name));
        }
        t->m_fields.append(f);
        t->m_offsets.append(offset);
        offset += f.size;
    }
    t->m_recordSize = offset;
    int blockKb = 2;
    // Doubles the block until one record fits beside the 6-byte head: a 3000-byte record does not
    // fit the 2042 bytes of a 2 KB block and gets 4 KB. Anything that would need more than 32 KB
    // is refused.
    while (blockKb * 1024 - 6 < offset)
        blockKb *= 2;
    if (blockKb > 32)
        fail(QStringLiteral("запись не помещается в блок"));
    t->m_blockSize = blockKb * 1024;

    const int n = static_cast<int>(fields.size());
    const QByteArray sortOrder = options.codePage == TCodePage::Cp1251 ? "ancyrr" : "cyrr";
    // Cut to 260 bytes so that at least one zero remains in the 261-byte slot.
    QByteArray tableName = EncodeCodePage(QFileInfo(path).fileName(), options.codePage).left(260);
    QByteArray names;
    for (const TParadoxField &f : std::as_const(t->m_fields))
        names += EncodeCodePage(f.name, options.codePage) + '\0';
    // Must add up the same parts, in the same order, that ReadHeader walks through. Three fields
    // named ID, NAME and NOTE with the sort order "cyrr" need 427 bytes, which rounds up to a
    // header of 2048.
    const int used = kPxHeaderExtension + 2 * n + 4 + 4 * n + 261 + static_cast<int>(names.size()) + 2 * n +
                     static_cast<int>(sortOrder.size()) + 1;
    t->m_headerSize = (used + kPxHeaderUnit - 1) / kPxHeaderUnit * kPxHeaderUnit;

    // Whatever is not set below stays zero. That includes the record count, the last
    // auto-increment number and the first block number, and a first block of 0 is how ReadBlocks
    // recognises an empty chain.
    QByteArray h(t->m_headerSize, '\0');
    TablePutU16LE(h.data(), static_cast<quint16>(t->m_recordSize));
    TablePutU16LE(h.data() + 2, static_cast<quint16>(t->m_headerSize));
    h[4] = 2; // data file without a primary key
    h[5] = static_cast<char>(blockKb);
    TablePutU16LE(h.data() + 0x21, static_cast<quint16>(n));
    h[0x39] = static_cast<char>(t->m_fileVersion);
    TablePutU16LE(h.data() + 0x58, 0x0105);
    TablePutU16LE(h.data() + 0x5A, 0x0105);
    TablePutU16LE(h.data() + 0x64, static_cast<quint16>(n + 1));
    TablePutU16LE(h.data() + 0x68, static_cast<quint16>(n));
    // ReadHeader looks at this number before the sort order name, so the two must name the same
    // code page.
    TablePutU16LE(h.data() + 0x6A, options.codePage == TCodePage::Cp1251 ? 1251 : 866);
    int pos = kPxHeaderExtension;
    for (const TParadoxField &f : std::as_const(t->m_fields)) {
        h[pos++] = static_cast<char>(f.type);
        h[pos++] = static_cast<char>(f.size);
    }
    pos += 4 + 4 * n; // run-time pointers of the engine
    std::memcpy(h.data() + pos, tableName.constData(), static_cast<size_t>(tableName.size()));
    pos += 261;
    std::memcpy(h.data() + pos, names.constData(), static_cast<size_t>(names.size()));
    pos += static_cast<int>(names.size());
    for (int i = 0; i < n; ++i, pos += 2)
        TablePutU16LE(h.data() + pos, static_cast<quint16>(i + 1));
    // No terminator is copied: the buffer is zeroed, and `used` has counted one byte more for it.
    std::memcpy(h.data() + pos, sortOrder.constData(), static_cast<size_t>(sortOrder.size()));
    // Kept in memory because UpdateHeader changes this copy in place and later writes take their
    // bytes from it.
    t->m_header = h;
    t->m_tableName = QFileInfo(path).fileName();

    t->m_file->Open(path, TTableFile::TAccess::ReadWrite, TTableFile::TLock::Exclusive, true);
    t->m_file->Truncate(0);
    t->m_file->WriteAt(0, h);
    t->OpenBlobFile(true);
    return t;
}

// Called first by every method that changes records. Keyed tables are refused because AppendRecord
// adds at the end of the chain without regard to key order.
void TParadoxTable::CheckWritable() const
{
    if (!m_file->IsOpen())
        throw EZRNError(QStringLiteral("Таблица %1 закрыта.").arg(m_path));
    if (!m_exclusive)
        throw EZRNError(QStringLiteral("Таблица %1 открыта только для чтения.").arg(m_path));
    if (m_keyFields > 0)
        throw EZRNError(
            QStringLiteral("Таблица %1 имеет первичный ключ; запись в такие таблицы не поддерживается.")
                .arg(m_path));
}

void TParadoxTable::WriteHeader()
{
    UpdateHeader();
    // The base part is enough: the last value UpdateHeader changes ends at 0x4D, below 0x58, and
    // the field descriptions after it do not change once the table exists.
    m_file->WriteAt(0, m_header.constData(), kPxBaseHeader);
}

// Copies the counters and the ends of the block chain from the members into m_header without
// touching the file. Rewrite relies on this split to build the header of its copy.
void TParadoxTable::UpdateHeader()
{
    char *h = m_header.data();
    TablePutU32LE(h + 6, static_cast<quint32>(m_recordCount));
    TablePutU16LE(h + 0x0A, static_cast<quint16>(m_fileBlocks));
    TablePutU16LE(h + 0x0C, static_cast<quint16>(m_fileBlocks));
    // Blocks are numbered from 1, so 0 stands for no block.
    TablePutU16LE(h + 0x0E, m_blocks.isEmpty() ? 0 : m_blocks.first().number);
    TablePutU16LE(h + 0x10, m_blocks.isEmpty() ? 0 : m_blocks.last().number);
    TablePutU16LE(h + 0x3A, static_cast<quint16>(m_fileBlocks));
    TablePutU32LE(h + 0x49, m_autoInc);
}

// Answers the bytes to put in the record for this field. Longer content goes to the blob file at
// once, before the record that points to it is written, so a record never refers to data not yet
// stored.
QByteArray TParadoxTable::WriteBlob(const TParadoxField &field, const QByteArray &content)
{
    const int leader = field.size - 10;
    QByteArray pointer(field.size, '\0');
    // The start of the content is copied inline even when the whole of it goes to the blob file;
    // Decode then ignores this copy.
    std::memcpy(pointer.data(), content.constData(),
                static_cast<size_t>(qMin<qsizetype>(leader, content.size())));
    // An empty value is all zero bytes: length 0, no blob.
    if (content.isEmpty())
        return pointer;
    TablePutU32LE(pointer.data() + leader + 4, static_cast<quint32>(content.size()));
    if (content.size() <= leader)
        return pointer;
    // Still closed at this point means that the table was opened without finding its blob file, so
    // a new one is started.
    if (!m_blobFile->IsOpen())
        OpenBlobFile(true);
    // One block of its own for each blob: 9 bytes of head, then the data.
    const qint64 at = (m_blobFile->Size() + kPxBlobBlock - 1) / kPxBlobBlock * kPxBlobBlock;
    // 5000 bytes with 9 bytes of head take 2 blocks. Each blob is added at the rounded-up end of
    // the file, and the blocks of a value it replaces stay as they are.
    const qint64 blocks = (9 + content.size() + kPxBlobBlock - 1) / kPxBlobBlock;
    // The block position must fit in the upper 24 bits of a 32-bit offset, and the block count in
    // the 16-bit field of the head.
    if (at + blocks * kPxBlobBlock > 0xFFFFFF00LL || blocks > 0xFFFF)
        throw EZRNError(QStringLiteral("Файл %1 переполнен.").arg(m_blobPath));
    QByteArray data(blocks * kPxBlobBlock, '\0');
    data[0] = 2;
    TablePutU16LE(data.data() + 1, static_cast<quint16>(blocks));
    TablePutU32LE(data.data() + 3, static_cast<quint32>(content.size()));
    TablePutU16LE(data.data() + 7, 1);
    std::memcpy(data.data() + 9, content.constData(), static_cast<size_t>(content.size()));
    m_blobFile->WriteAt(at, data);
    // The position is a multiple of 4096, so its low byte is free for the 0xFF that marks a block
    // with a single blob: a blob at 0x2000 gets the offset 0x20FF.
    TablePutU32LE(pointer.data() + leader, static_cast<quint32>(at) | 0xFF);
    TablePutU16LE(pointer.data() + leader + 8, 1);
    return pointer;
}

// Builds the bytes of a record. An empty `previous` means an append, starting from an all-blank
// record; otherwise the old bytes are the starting point, and fields without a value in the list
// keep them.
QByteArray TParadoxTable::Encode(const QList<QVariant> &values, const QByteArray &previous)
{
    const bool append = previous.isEmpty();
    QByteArray bytes = append ? QByteArray(m_recordSize, '\0') : previous;
    if (values.size() > m_fields.size())
        throw EZRNError(QStringLiteral("В таблице %1 только %2 полей.").arg(m_path).arg(m_fields.size()));
    // Counted in a local and stored only after every field has been accepted, so a refused value
    // uses up no number.
    quint32 autoInc = m_autoInc;
    for (int i = 0; i < m_fields.size(); ++i) {
        const TParadoxField &f = m_fields.at(i);
        char *p = bytes.data() + m_offsets.at(i);
        const QVariant value = i < values.size() ? values.at(i) : QVariant();
        const auto fail = [&](const QString &why) { TableRefuseValue(value, f.name, m_path, why); };
        // Comes before the test for a short list, so an appended record gets its number even when
        // the caller leaves the field out. On an overwrite, null keeps the existing number.
        if (f.type == TParadoxFieldType::AutoInc && value.isNull()) {
            if (append)
                PxEncodeInt(p, 4, ++autoInc);
            continue;
        }
        if (i >= values.size())
            continue;
        // In Qt 6 a QVariant holding an invalid date or time is not null itself, so these are
        // recognised separately and stored as blank too.
        const bool invalidDate = (value.typeId() == QMetaType::QDate && !value.toDate().isValid()) ||
                                 (value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid()) ||
                                 (value.typeId() == QMetaType::QTime && !value.toTime().isValid());
        // Blob fields go on to the switch, where a null becomes empty content and WriteBlob
        // supplies the zero pointer.
        if ((value.isNull() || invalidDate) && !PxIsBlob(f.type)) {
            std::memset(p, 0, static_cast<size_t>(f.size));
            continue;
        }
        switch (f.type) {
        case TParadoxFieldType::Alpha: {
            // Cut after encoding, because the field size counts bytes.
            const QByteArray text = EncodeCodePage(value.toString(), m_codePage).left(f.size);
            std::memset(p, 0, static_cast<size_t>(f.size));
            std::memcpy(p, text.constData(), static_cast<size_t>(text.size()));
            break;
        }
        case TParadoxFieldType::Bytes: {
            const QByteArray raw = value.toByteArray().left(f.size);
            std::memset(p, 0, static_cast<size_t>(f.size));
            std::memcpy(p, raw.constData(), static_cast<size_t>(raw.size()));
            break;
        }
        case TParadoxFieldType::Short:
        case TParadoxFieldType::Long:
        case TParadoxFieldType::AutoInc: {
            bool ok = false;
            const qlonglong n = value.toLongLong(&ok);
            // the lowest value of the width would read back as blank
            const qlonglong limit = f.size == 2 ? 32767 : 2147483647;
            // toLongLong would round a fraction, so a double must be whole: 2.0 is stored, 2.5 is
            // refused.
            if (!ok ||
                (value.typeId() == QMetaType::Double && std::floor(value.toDouble()) != value.toDouble()))
                fail(QStringLiteral("значение не является целым числом"));
            if (n < -limit || n > limit)
                fail(QStringLiteral("число не помещается в поле"));
            PxEncodeInt(p, f.size, n);
            // A number supplied by the caller moves the counter up, so later automatic numbers do
            // not repeat it: with the counter at 7, storing 20 makes the next one 21, while
            // storing 3 changes nothing.
            if (f.type == TParadoxFieldType::AutoInc && n > 0)
                autoInc = qMax(autoInc, static_cast<quint32>(n));
            break;
        }
        case TParadoxFieldType::Number:
        case TParadoxFieldType::Currency: {
            bool ok = false;
            // Strings may use a decimal comma: "12,5" is stored as 12.5.
            const double d =
                value.typeId() == QMetaType::QString
                    ? value.toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok)
                    : value.toDouble(&ok);
            if (!ok || !std::isfinite(d))
                fail(QStringLiteral("значение не является числом"));
            PxEncodeDouble(p, d);
            break;
        }
        case TParadoxFieldType::Date: {
            const QDate d =
                value.typeId() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate();
            // Dates before year 1 would give day numbers below 1, the start of the count.
            if (!d.isValid() || d.year() < 1)
                fail(QStringLiteral("неверная дата"));
            PxEncodeInt(p, 4, d.toJulianDay() - kPxJulianOffset);
            break;
        }
        case TParadoxFieldType::Time: {
            const QTime t =
                value.typeId() == QMetaType::QDateTime ? value.toDateTime().time() : value.toTime();
            if (!t.isValid())
                fail(QStringLiteral("неверное время"));
            // Midnight is 0 and is stored as 80 00 00 00, so it does not read back as blank.
            PxEncodeInt(p, 4, t.msecsSinceStartOfDay());
            break;
        }
        case TParadoxFieldType::Timestamp: {
            // A plain date is taken as midnight of that day.
            const QDateTime dt = value.typeId() == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0))
                                                                    : value.toDateTime();
            if (!dt.isValid() || dt.date().year() < 1)
                fail(QStringLiteral("неверные дата и время"));
            PxEncodeDouble(p, static_cast<double>((dt.date().toJulianDay() - kPxJulianOffset) * kPxMsPerDay +
                                                  dt.time().msecsSinceStartOfDay()));
            break;
        }
        case TParadoxFieldType::Logical:
            p[0] = static_cast<char>(value.toBool() ? 0x81 : 0x80);
            break;
        case TParadoxFieldType::Memo:
        case TParadoxFieldType::Blob: {
            // A byte array given for a memo is stored as it is, so it must already be in the
            // table's code page; anything else is turned into text and encoded.
            const QByteArray content =
                value.isNull() ? QByteArray()
                : (f.type == TParadoxFieldType::Memo && value.typeId() != QMetaType::QByteArray)
                    ? EncodeCodePage(value.toString(), m_codePage)
                    : value.toByteArray();
            const QByteArray pointer = WriteBlob(f, content);
            std::memcpy(p, pointer.constData(), static_cast<size_t>(f.size));
            break;
        }
        default:
            fail(QStringLiteral("тип поля не записывается"));
        }
    }
    m_autoInc = autoInc;
    return bytes;
}

qint64 TParadoxTable::AppendRecord(const QVariantList &values)
{
    CheckWritable();
    // Encode moves the counter before the record is in the file, so the old value is kept for a
    // failed write.
    const quint32 autoIncBefore = m_autoInc;
    const QByteArray bytes = Encode(values, QByteArray());
    const int perBlock = (m_blockSize - 6) / m_recordSize;
    const qint64 sizeBefore = m_file->Size();
    try {
        if (!m_blocks.isEmpty() && m_blocks.last().count < perBlock) {
            TBlock &last = m_blocks.last();
            const qint64 at = BlockOffset(last.number);
            // The record goes into the free space first, where readers do not look. The used size
            // written next makes it visible: with 3 records of 100 bytes it becomes 300, which
            // ReadBlocks reads as 4 records.
            m_file->WriteAt(at + 6 + qint64(last.count) * m_recordSize, bytes);
            char used[2];
            TablePutU16LE(used, static_cast<quint16>(last.count * m_recordSize));
            m_file->WriteAt(at + 4, used, 2); // the record counts from here on
            ++last.count;
        } else {
            // Block numbers are 16-bit in the file.
            if (m_fileBlocks >= 0xFFFF)
                throw EZRNError(QStringLiteral("Таблица %1 заполнена.").arg(m_path));
            const int number = m_fileBlocks + 1;
            // The zeroed head already says no next block and a used size of 0, which means one
            // record. Only the link back to the previous block has to be set.
            QByteArray block(m_blockSize, '\0');
            TablePutU16LE(block.data() + 2, m_blocks.isEmpty() ? 0 : m_blocks.last().number);
            std::memcpy(block.data() + 6, bytes.constData(), static_cast<size_t>(bytes.size()));
            m_file->WriteAt(BlockOffset(number), block);
            // The new block is complete before the old last block points to it, so the chain never
            // leads to an unwritten block.
            if (!m_blocks.isEmpty()) {
                char next[2];
                TablePutU16LE(next, static_cast<quint16>(number));
                m_file->WriteAt(BlockOffset(m_blocks.last().number), next, 2);
            }
            // The running count before the increment is the index of the new block's first record.
            m_blocks.append({static_cast<quint16>(number), 1, m_recordCount});
            m_fileBlocks = number;
        }
        ++m_recordCount;
        WriteHeader();
    } catch (...) {
        // Gives back a number that Encode had taken for this record.
        m_autoInc = autoIncBefore;
        try {
            m_file->Truncate(sizeBefore);
        } catch (const std::exception &) {
            // the chain still ends where it did
        }
        throw;
    }
    return m_recordCount - 1;
}

void TParadoxTable::WriteRecord(qint64 index, const QVariantList &values)
{
    CheckWritable();
    // Also checks the index, before Encode can write a blob or move the auto-increment counter.
    const QByteArray previous = RecordBytes(index);
    const QByteArray bytes = Encode(values, previous);
    auto it = std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), index,
                               [](qint64 i, const TBlock &b) { return i < b.first; });
    const TBlock &b = *(it - 1);
    m_file->WriteAt(BlockOffset(b.number) + 6 + (index - b.first) * m_recordSize, bytes);
    // The record count is unchanged, but Encode may have raised the auto-increment counter, which
    // is stored in the header.
    WriteHeader();
}

void TParadoxTable::DeleteRecord(qint64 index)
{
    DeleteRecords({index});
}

void TParadoxTable::DeleteRecords(QList<qint64> indexes)
{
    CheckWritable();
    // The copy loop below walks the records and this list side by side, which works only when the
    // list is sorted and free of duplicates: 5, 2, 5 becomes 2, 5.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // All indexes are checked before anything changes, so one bad index deletes nothing.
    for (const qint64 index : std::as_const(indexes))
        TableCheckRecord(*m_file, m_path, index, m_recordCount);
    if (indexes.isEmpty())
        return;
    // The surviving records are held in memory and copied byte for byte. Their blob pointers stay
    // valid because the blob file is not touched.
    QList<QByteArray> records;
    records.reserve(m_recordCount - indexes.size());
    auto next = indexes.cbegin();
    for (qint64 i = 0; i < m_recordCount; ++i) {
        if (next != indexes.cend() && *next == i) {
            ++next;
            continue;
        }
        records.append(RecordBytes(i));
    }
    Rewrite(records);
}

void TParadoxTable::Empty()
{
    CheckWritable();
    // The table is replaced first: if that fails, its records are still there and so are their
    // blobs. Afterwards the blob file is cut back to its header block. The auto-increment counter
    // runs on.
    Rewrite({});
    if (m_blobFile->IsOpen())
        m_blobFile->Truncate(kPxBlobBlock);
}

// Writes the table anew beside itself and renames it over the old file, so a
// failure leaves the old table whole.
void TParadoxTable::Rewrite(const QList<QByteArray> &records)
{
    const int perBlock = (m_blockSize - 6) / m_recordSize;
    // Rounds up: 45 records at 20 per block give 3 blocks with 20, 20 and 5 records, and no
    // records give no blocks.
    const int blockCount = static_cast<int>((records.size() + perBlock - 1) / perBlock);
    if (blockCount > 0xFFFF)
        throw EZRNError(QStringLiteral("Таблица %1 заполнена.").arg(m_path));
    QList<TBlock> blocks;
    QByteArray data(qint64(blockCount) * m_blockSize, '\0');
    for (int b = 0; b < blockCount; ++b) {
        char *block = data.data() + qint64(b) * m_blockSize;
        const int count = static_cast<int>(qMin<qint64>(perBlock, records.size() - qint64(b) * perBlock));
        // Blocks are numbered from 1 in file order, so block b + 1 is followed by b + 2, and the
        // last one ends the chain with 0.
        TablePutU16LE(block, b + 1 < blockCount ? static_cast<quint16>(b + 2) : 0);
        // The previous block's number, which is 0 for the first block.
        TablePutU16LE(block + 2, static_cast<quint16>(b));
        // Position of the last record, not the byte count; the count is at least 1 here because
        // blocks are made only for existing records.
        TablePutU16LE(block + 4, static_cast<quint16>((count - 1) * m_recordSize));
        for (int r = 0; r < count; ++r)
            std::memcpy(block + 6 + r * m_recordSize, records.at(qint64(b) * perBlock + r).constData(),
                        static_cast<size_t>(m_recordSize));
        blocks.append({static_cast<quint16>(b + 1), count, qint64(b) * perBlock});
    }
    const QString copyPath = m_path + QStringLiteral(".pack~");
    // Once it has replaced the old file, this handle is moved into m_file, so later calls work on
    // the new file.
    TTableFile copy;
    // UpdateHeader takes its values from the members, so they must hold the new state while the
    // copy is written. The old ones are kept for the way back.
    const qint64 countBefore = m_recordCount;
    const int fileBlocksBefore = m_fileBlocks;
    QList<TBlock> blocksBefore = m_blocks;
    try {
        copy.Open(copyPath, TTableFile::TAccess::ReadWrite, TTableFile::TLock::Exclusive, true);
        // Removes what an earlier file of the same name may have left.
        copy.Truncate(0);
        m_blocks = blocks;
        m_recordCount = records.size();
        m_fileBlocks = blockCount;
        UpdateHeader();
        // The whole header this time, field descriptions included, because the copy starts empty;
        // block 1 follows directly after it.
        copy.WriteAt(0, m_header);
        copy.WriteAt(m_headerSize, data);
        // Done before the replacement, so that the new content is written out before it takes the
        // place of the old table.
        copy.Sync();
        TableReplaceFile(copyPath, m_path);
    } catch (...) {
        // Brings the members and m_header back in line with the old file, which is still in place.
        m_blocks = blocksBefore;
        m_recordCount = countBefore;
        m_fileBlocks = fileBlocksBefore;
        UpdateHeader();
        // Closed before removal, as some platforms refuse to delete an open file.
        copy.Close();
        QFile::remove(copyPath);
        throw;
    }
    *m_file = std::move(copy);
}
