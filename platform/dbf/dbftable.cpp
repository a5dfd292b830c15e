// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dbf/dbftable.h"

#include "platform/dbf/dbffield_p.h"
#include "platform/dbf/dbfmemo_p.h"

#include "platform/dbf/tablefile_p.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------------------
// Table

TDbfTable::TDbfTable() : m_file(std::make_unique<TTableFile>()) {}

// Reads, creates and changes dBASE and FoxPro tables record by record, keeping header, records and
// memo file in step. Open and Create both yield a table with its fields known, its file open and,
// where there are memo fields, a TMemoFile. Appended records gather in m_pendingRecords and their
// memos in the memo file's pending buffer; FlushPending writes both, and DropPending returns to
// the last written state. m_recordCount includes pending records, m_writtenCount only those in the
// file. The destructor swallows errors from Close, so a failed last flush is seen only by calling
// Close or Flush.
TDbfTable::~TDbfTable()
{
    try {
        Close();
    } catch (const std::exception &) {
        // the caller who needs to know calls Close itself
    }
}

QString TDbfTable::Corrupt(const QString &what) const
{
    return TableCorruptMessage(m_path, what);
}

std::unique_ptr<TDbfTable> TDbfTable::Open(const QString &path, TDbfOpenMode mode,
                                           std::optional<TCodePage> codePage)
{
    std::unique_ptr<TDbfTable> t(new TDbfTable);
    t->m_path = path;
    t->m_mode = mode;
    t->m_file->Open(
        path, mode == TDbfOpenMode::ReadOnly ? TTableFile::TAccess::Read : TTableFile::TAccess::ReadWrite,
        mode == TDbfOpenMode::Exclusive ? TTableFile::TLock::Exclusive : TTableFile::TLock::Shared);
    // ReadHeader must come before OpenMemo, which looks at the field types and the version byte.
    // If either throws, the unique_ptr destroys the half-built table and its destructor closes the
    // file.
    t->ReadHeader(codePage);
    t->OpenMemo();
    return t;
}

// Parses the fixed 32 bytes, then one 32-byte descriptor per field, and checks the sizes against
// the file before any record is read. Field offsets are summed from the lengths; the offsets a
// FoxPro header stores in its descriptors are not used.
void TDbfTable::ReadHeader(std::optional<TCodePage> codePage)
{
    const qint64 size = m_file->Size();
    if (size < 32)
        throw EZRNError(Corrupt(QStringLiteral("заголовок обрезан (%1 байт)").arg(size)));
    const QByteArray fixed = m_file->ReadAt(0, 32);
    m_version = static_cast<quint8>(fixed.at(0));
    switch (m_version) {
    case 0x03:
        m_format = TDbfFormat::DBase3;
        break;
    case 0x83:
        m_format = TDbfFormat::DBase3;
        break;
    case 0x8B:
        m_format = TDbfFormat::DBase4;
        break;
    case 0xF5:
        m_format = TDbfFormat::FoxPro2;
        break;
    case 0x30:
    case 0x31:
        m_format = TDbfFormat::VisualFoxPro;
        break;
    default:
        throw EZRNError(QStringLiteral("Файл %1 не является таблицей dBASE или FoxPro (байт версии 0x%2).")
                            .arg(m_path)
                            .arg(m_version, 2, 16, QLatin1Char('0')));
    }
    m_recordCount = TableGetU32LE(fixed.constData() + 4);
    m_headerLength = TableGetU16LE(fixed.constData() + 8);
    m_recordLength = TableGetU16LE(fixed.constData() + 10);
    m_tableFlags = static_cast<quint8>(fixed.at(28));
    m_languageDriver = static_cast<quint8>(fixed.at(29));
    // The smallest header holds the fixed part, one field descriptor and the terminator: 65 bytes.
    if (m_headerLength < 32 + 32 + 1 || m_headerLength > size)
        throw EZRNError(Corrupt(QStringLiteral("длина заголовка %1 не соответствует размеру файла %2")
                                    .arg(m_headerLength)
                                    .arg(size)));
    m_header = m_file->ReadAt(0, m_headerLength);

    m_fields.clear();
    int pos = 32;
    // Byte 0 of a record is the deletion flag, so fields start at 1. Lengths 10 and 8 give offsets
    // 1 and 11 and leave the sum at 19, the least record length accepted below.
    int offset = 1;
    while (pos < m_headerLength && m_header.at(pos) != kDbfFieldTerminator) {
        // A descriptor that would cross the end of the header ends the loop; the terminator check
        // after it then raises the error.
        if (pos + 32 > m_headerLength)
            break;
        const char *d = m_header.constData() + pos;
        // The name may fill all 11 bytes without a closing zero, so the search for its end is
        // bounded.
        const int nameLength = static_cast<int>(qstrnlen(d, 11));
        TDbfField f;
        f.name = QString::fromLatin1(d, nameLength).trimmed();
        const char typeChar = d[11];
        f.length = static_cast<quint8>(d[16]);
        f.decimals = static_cast<quint8>(d[17]);
        f.offset = offset;
        const std::optional<TDbfFieldType> type = DbfTypeFromChar(typeChar, m_version);
        if (f.name.isEmpty())
            throw EZRNError(Corrupt(QStringLiteral("поле %1 без имени").arg(m_fields.size() + 1)));
        if (!type)
            throw EZRNError(Corrupt(QStringLiteral("поле %1 имеет неизвестный тип '%2'")
                                        .arg(f.name, QString::fromLatin1(&typeChar, 1))));
        f.type = *type;
        const int fixedLength = DbfFixedLength(f.type, m_version);
        // Numeric and Float fields may be up to 32 wide here, although Create makes none wider
        // than 20.
        if (f.length == 0 || (fixedLength && f.length != fixedLength) ||
            ((f.type == TDbfFieldType::Numeric || f.type == TDbfFieldType::Float) && f.length > 32))
            throw EZRNError(
                Corrupt(QStringLiteral("поле %1 имеет неверную длину %2").arg(f.name).arg(f.length)));
        offset += f.length;
        m_fields.append(f);
        pos += 32;
    }
    if (pos >= m_headerLength || m_header.at(pos) != kDbfFieldTerminator)
        throw EZRNError(Corrupt(QStringLiteral("нет признака конца описания полей")));
    if (m_fields.isEmpty())
        throw EZRNError(Corrupt(QStringLiteral("в таблице нет полей")));
    // A record longer than its fields is accepted. Records are read and written whole, so the
    // extra bytes travel with them.
    if (m_recordLength < offset)
        throw EZRNError(Corrupt(
            QStringLiteral("длина записи %1 меньше суммы длин полей %2").arg(m_recordLength).arg(offset)));
    // A header of 97 bytes and 3 records of 20 need 157 bytes. A file of exactly that size passes,
    // so the end-of-file byte after the last record is not required.
    if (m_headerLength + m_recordCount * m_recordLength > size)
        throw EZRNError(
            Corrupt(QStringLiteral("число записей %1 больше, чем помещается в файле").arg(m_recordCount)));
    m_writtenCount = m_recordCount;

    // A code page given by the caller overrides the language driver byte of the header.
    if (codePage)
        m_codePage = *codePage;
    else if (m_languageDriver == kDbfLdid1251)
        m_codePage = TCodePage::Cp1251;
    else
        m_codePage = TCodePage::Cp866; // 0x65, 0x26 and the DOS default of these sets
}

// The whole definition is checked before a file is opened, so a refused one leaves an existing
// table at `path` as it was. `fail` throws, which is why nothing after a call to it deals with the
// rejected case.
std::unique_ptr<TDbfTable> TDbfTable::Create(const QString &path, const QList<TDbfFieldDef> &defs,
                                             const TDbfCreateOptions &options)
{
    const auto fail = [&](const QString &why) {
        throw EZRNError(QStringLiteral("Нельзя создать таблицу %1: %2.").arg(path, why));
    };
    std::unique_ptr<TDbfTable> t(new TDbfTable);
    t->m_path = path;
    t->m_mode = TDbfOpenMode::Exclusive;
    t->m_format = options.format;
    t->m_codePage = options.codePage;
    t->m_languageDriver = options.codePage == TCodePage::Cp1251 ? kDbfLdid1251 : kDbfLdid866;
    if (defs.isEmpty())
        fail(QStringLiteral("нет полей"));
    const int maxFields = options.format == TDbfFormat::DBase3 ? 128 : 255;
    if (defs.size() > maxFields)
        fail(QStringLiteral("полей больше %1").arg(maxFields));

    bool memo = false;
    for (const TDbfFieldDef &d : defs)
        memo = memo || DbfIsMemoType(d.type);
    // The version byte is all the header says about the format: a DBase4 or FoxPro2 table created
    // without memo fields gets 0x03 and comes back from Open as DBase3.
    switch (options.format) {
    case TDbfFormat::DBase3:
        t->m_version = memo ? 0x83 : 0x03;
        break;
    case TDbfFormat::DBase4:
        t->m_version = memo ? 0x8B : 0x03;
        break;
    case TDbfFormat::FoxPro2:
        t->m_version = memo ? 0xF5 : 0x03;
        break;
    case TDbfFormat::VisualFoxPro:
        t->m_version = 0x30;
        break;
    }
    // dBASE IV and FoxPro 2 without memo fields share dBASE III's header; keep
    // the memo layout rules of the format asked for.
    const quint8 layoutVersion = options.format == TDbfFormat::VisualFoxPro ? 0x30 : t->m_version;

    int offset = 1;
    for (const TDbfFieldDef &d : defs) {
        if (!DbfValidFieldName(d.name))
            fail(QStringLiteral("неверное имя поля \"%1\"").arg(d.name));
        // FieldIndex ignores case and answers the first match, so a second field differing only in
        // case could not be reached by name.
        for (const TDbfField &other : std::as_const(t->m_fields))
            if (other.name.compare(d.name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("поле %1 описано дважды").arg(d.name));
        if (!DbfTypeAllowed(d.type, options.format))
            fail(QStringLiteral("тип поля %1 не поддерживается этим форматом").arg(d.name));
        TDbfField f{d.name, d.type, d.length, d.decimals, offset};
        const int fixedLength = DbfFixedLength(d.type, layoutVersion);
        if (fixedLength) {
            // A length of 0 asks for the type's own length; any other value has to match it.
            if (f.length != 0 && f.length != fixedLength)
                fail(QStringLiteral("поле %1 должно иметь длину %2").arg(d.name).arg(fixedLength));
            f.length = fixedLength;
            f.decimals = 0;
        } else if (d.type == TDbfFieldType::Character) {
            if (f.length < 1 || f.length > 254)
                fail(QStringLiteral("длина символьного поля %1 должна быть от 1 до 254").arg(d.name));
            f.decimals = 0;
        } else {
            if (f.length < 1 || f.length > 20)
                fail(QStringLiteral("длина числового поля %1 должна быть от 1 до 20").arg(d.name));
            // The point and at least one digit before it need room: length 5 allows 3 decimals, as
            // in 9.999.
            if (f.decimals < 0 || f.decimals > 15 || (f.decimals > 0 && f.decimals > f.length - 2))
                fail(QStringLiteral("неверное число знаков после запятой в поле %1").arg(d.name));
        }
        offset += f.length;
        t->m_fields.append(f);
    }
    // The header stores the record length in 16 bits. The sum already includes the deletion flag,
    // since offset started at 1.
    if (offset > 65535)
        fail(QStringLiteral("запись длиннее 65535 байт"));
    t->m_recordLength = offset;
    const bool vfp = options.format == TDbfFormat::VisualFoxPro;
    // Three fields take 32 + 96 + 1 = 129 bytes, or 392 in Visual FoxPro with its 263 extra bytes
    // after the terminator.
    t->m_headerLength = 32 + 32 * static_cast<int>(defs.size()) + 1 + (vfp ? kDbfVfpBacklink : 0);
    t->m_tableFlags = vfp && memo ? 0x02 : 0x00;

    quint32 blockSize = 0;
    if (memo) {
        const bool fpt = options.format == TDbfFormat::FoxPro2 || vfp;
        if (options.format == TDbfFormat::DBase3) {
            blockSize = 512;
        } else if (fpt) {
            // An option of 0 selects the default of 64. The size is stored in 16 bits of the memo
            // header, which the upper limits here and below fit.
            blockSize = options.memoBlockSize ? static_cast<quint32>(options.memoBlockSize) : 64;
            if (blockSize < 32 || blockSize > 16384)
                fail(QStringLiteral("размер блока примечаний должен быть от 32 до 16384"));
        } else {
            blockSize = options.memoBlockSize ? static_cast<quint32>(options.memoBlockSize) : 512;
            if (blockSize % 512 != 0 || blockSize > 32768)
                fail(QStringLiteral("размер блока примечаний должен быть кратен 512 и не больше 32768"));
        }
    }

    QByteArray header(t->m_headerLength, '\0');
    header[0] = static_cast<char>(t->m_version);
    TablePutU16LE(header.data() + 8, static_cast<quint16>(t->m_headerLength));
    TablePutU16LE(header.data() + 10, static_cast<quint16>(t->m_recordLength));
    header[28] = static_cast<char>(t->m_tableFlags);
    header[29] = static_cast<char>(t->m_languageDriver);
    for (int i = 0; i < t->m_fields.size(); ++i) {
        const TDbfField &f = t->m_fields.at(i);
        char *d = header.data() + 32 + 32 * i;
        const QByteArray name = f.name.toLatin1();
        std::memcpy(d, name.constData(), static_cast<size_t>(name.size()));
        d[11] = DbfTypeChar(f.type);
        // Only FoxPro versions carry the field's offset in the descriptor; elsewhere these four
        // bytes stay zero.
        if (DbfIsFoxPro(t->m_version))
            TablePutU32LE(d + 12, static_cast<quint32>(f.offset));
        d[16] = static_cast<char>(f.length);
        d[17] = static_cast<char>(f.decimals);
    }
    // Placed by the number of fields and not at the end of the header, because in Visual FoxPro
    // the zeroed backlink area follows it.
    header[32 + 32 * defs.size()] = kDbfFieldTerminator;
    const QByteArray date = t->HeaderCountBytes(0);
    std::memcpy(header.data() + 1, date.constData(), 7);
    t->m_header = header;

    t->m_file->Open(path, TTableFile::TAccess::ReadWrite, TTableFile::TLock::Exclusive, true);
    // Old content is cut only after the file has been opened with the exclusive lock.
    t->m_file->Truncate(0);
    // An empty table is the header followed by the end-of-file byte. The first flush writes its
    // records from that byte on and puts a new mark after them.
    t->m_file->WriteAt(0, header + QByteArray(1, kDbfEndOfFile));

    if (memo) {
        const bool fpt = options.format == TDbfFormat::FoxPro2 || vfp;
        t->m_memoPath = DbfMemoPath(path, fpt, false);
        t->m_memo = std::make_unique<TMemoFile>();
        TMemoFile &m = *t->m_memo;
        m.kind =
            fpt ? TMemoFile::TKind::Fpt
                : (options.format == TDbfFormat::DBase4 ? TMemoFile::TKind::Dbt4 : TMemoFile::TKind::Dbt3);
        m.blockSize = blockSize;
        // The header takes whole blocks. With a block size of 100 it is (512 + 99) / 100 = 6
        // blocks, so the header buffer has 600 bytes and the first memo goes to block 6.
        m.firstBlock = fpt ? (512 + blockSize - 1) / blockSize : 1;
        m.nextFree = m.writtenNext = m.firstBlock;
        m.header = QByteArray(static_cast<qsizetype>(m.firstBlock * blockSize), '\0');
        if (fpt) {
            TablePutU32BE(m.header.data(), m.firstBlock);
            TablePutU16BE(m.header.data() + 6, static_cast<quint16>(blockSize));
        } else {
            TablePutU32LE(m.header.data(), m.firstBlock);
            if (m.kind == TMemoFile::TKind::Dbt3) {
                m.header[16] = 0x03;
            } else {
                // At most eight characters, so the name stays within bytes 8 to 15; a shorter one
                // is followed by the zeros already there.
                const QByteArray base = QFileInfo(path).completeBaseName().toUpper().toLatin1().left(8);
                std::memcpy(m.header.data() + 8, base.constData(), static_cast<size_t>(base.size()));
                TablePutU16LE(m.header.data() + 20, static_cast<quint16>(blockSize));
            }
        }
        m.file.Open(t->m_memoPath, TTableFile::TAccess::ReadWrite, TTableFile::TLock::None, true);
        m.file.Truncate(0);
        m.file.WriteAt(0, m.header);
        m.size = m.header.size();
    }
    return t;
}

void TDbfTable::Close()
{
    if (!m_file->IsOpen())
        return;
    // Both files are closed even when the flush fails, and the error still reaches the caller.
    // FlushPending has dropped the unwritten data by then, and a second Close returns at once.
    try {
        FlushPending();
    } catch (...) {
        m_file->Close();
        if (m_memo)
            m_memo->file.Close();
        throw;
    }
    m_file->Close();
    if (m_memo)
        m_memo->file.Close();
}

void TDbfTable::Flush()
{
    FlushPending();
}

int TDbfTable::FieldIndex(QStringView name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (QStringView(m_fields.at(i).name).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TDbfTable::HasProductionIndex() const
{
    return (m_tableFlags & 0x01) != 0;
}

void TDbfTable::ClearProductionIndexFlag()
{
    CheckWritable("ClearProductionIndexFlag");
    m_tableFlags &= static_cast<quint8>(~0x01);
    // The copy in m_header has to change as well: Pack writes that copy as the header of the new
    // file and would otherwise bring the flag back.
    m_header[28] = static_cast<char>(m_tableFlags);
    m_file->WriteAt(28, m_header.constData() + 28, 1);
}

void TDbfTable::CheckWritable(const char *operation) const
{
    if (!m_file->IsOpen())
        throw EZRNError(QStringLiteral("Таблица %1 закрыта.").arg(m_path));
    if (m_mode == TDbfOpenMode::ReadOnly)
        throw EZRNError(QStringLiteral("Таблица %1 открыта только для чтения (%2).")
                            .arg(m_path, QString::fromLatin1(operation)));
}

void TDbfTable::CheckIndex(qint64 index) const
{
    TableCheckRecord(*m_file, m_path, index, m_recordCount);
}

// Builds header bytes 1 to 7: the date as year minus 1900, month and day, then the count, low byte
// first. For 300 records on 5 March 2024 they are 124, 3, 5, 0x2C, 0x01, 0, 0. Writing them in one
// piece keeps date and count together.
QByteArray TDbfTable::HeaderCountBytes(qint64 count) const
{
    QByteArray b(7, '\0');
    const QDate today = QDate::currentDate();
    b[0] = static_cast<char>(today.year() - 1900);
    b[1] = static_cast<char>(today.month());
    b[2] = static_cast<char>(today.day());
    TablePutU32LE(b.data() + 3, static_cast<quint32>(count));
    return b;
}

// Callers hold the write lock, so the values read stay true until they have written. Nothing may
// be pending, because the counts and block numbers held in memory are replaced; AppendRecord
// ensures this by flushing before it returns in shared mode.
void TDbfTable::ReloadCounts()
{
    if (m_mode != TDbfOpenMode::Shared)
        return;
    // Another shared writer may have appended since: its count and memo blocks count.
    const qint64 size = m_file->Size();
    const QByteArray counts = m_file->ReadAt(4, 4);
    const qint64 count = TableGetU32LE(counts.constData());
    if (m_headerLength + count * m_recordLength > size)
        throw EZRNError(
            Corrupt(QStringLiteral("число записей %1 больше, чем помещается в файле").arg(count)));
    m_recordCount = m_writtenCount = count;
    if (m_memo) {
        const QByteArray next = m_memo->file.ReadAt(0, 4);
        const qint64 stored = m_memo->kind == TMemoFile::TKind::Fpt ? TableGetU32BE(next.constData())
                                                                    : TableGetU32LE(next.constData());
        m_memo->size = m_memo->file.Size();
        const qint64 used = (m_memo->size + m_memo->blockSize - 1) / m_memo->blockSize;
        // Both numbers become equal because no memo block is waiting in the buffer.
        m_memo->nextFree = m_memo->writtenNext =
            static_cast<quint32>(qMax<qint64>(qMax<qint64>(stored, used), m_memo->firstBlock));
    }
    // The cached records may have been changed by another writer too.
    m_cacheFirst = -1;
}

// Each type gets its own form of "empty": spaces for text, '?' for Logical, zero bytes for the
// binary types. Visual FoxPro memo pointers are binary and get zeros, the others stay blank;
// MemoPointer reads both as 0, no memo.
TDbfRecord TDbfTable::NewRecord() const
{
    QByteArray bytes(m_recordLength, ' ');
    for (const TDbfField &f : m_fields) {
        char *p = bytes.data() + f.offset;
        switch (f.type) {
        case TDbfFieldType::Logical:
            p[0] = '?';
            break;
        case TDbfFieldType::Integer:
        case TDbfFieldType::Double:
        case TDbfFieldType::DateTime:
        case TDbfFieldType::Currency:
            std::memset(p, 0, static_cast<size_t>(f.length));
            break;
        case TDbfFieldType::Memo:
        case TDbfFieldType::Binary:
        case TDbfFieldType::General:
            if (DbfIsVisualFoxPro(m_version))
                std::memset(p, 0, static_cast<size_t>(f.length));
            break;
        default:
            break;
        }
    }
    return TDbfRecord(this, std::move(bytes));
}

TDbfRecord TDbfTable::ReadRecord(qint64 index) const
{
    CheckIndex(index);
    // Records not yet flushed are served from the buffer, whose first record has index
    // m_writtenCount.
    if (index >= m_writtenCount) {
        const qint64 at = (index - m_writtenCount) * m_recordLength;
        return TDbfRecord(this, m_pendingRecords.mid(at, m_recordLength));
    }
    const qint64 cached = m_cacheFirst < 0 ? 0 : m_readCache.size() / m_recordLength;
    if (m_cacheFirst < 0 || index < m_cacheFirst || index >= m_cacheFirst + cached) {
        // Reads ahead from the requested record on: with 100-byte records, 65536 / 100 = 655 of
        // them at once, fewer near the end. Pending records are left out because they are not in
        // the file.
        const qint64 count =
            qMin<qint64>(qMax<qint64>(1, kDbfReadAhead / m_recordLength), m_writtenCount - index);
        // Marked empty before the buffer is overwritten. If the read throws, a later call must not
        // take the half-filled buffer for the old records.
        m_cacheFirst = -1;
        m_readCache.resize(count * m_recordLength);
        m_file->ReadAt(m_headerLength + index * m_recordLength, m_readCache.data(), m_readCache.size(),
                       Corrupt(QStringLiteral("запись %1 обрывается раньше конца файла").arg(index + 1)));
        m_cacheFirst = index;
    }
    return TDbfRecord(this, m_readCache.mid((index - m_cacheFirst) * m_recordLength, m_recordLength));
}

bool TDbfTable::IsDeleted(qint64 index) const
{
    return ReadRecord(index).IsDeleted();
}

// Answers the record's bytes with final memo pointers. As a side effect new memo blocks are queued
// in `pending` and nextFree moves on, so the caller has to follow with FlushPending, or with
// DropPending on failure.
QByteArray TDbfTable::PrepareRecordBytes(const TDbfRecord &record)
{
    if (record.m_table != this)
        throw EZRNError(QStringLiteral("Запись принадлежит другой таблице, а не %1.").arg(m_path));
    QByteArray bytes = record.m_bytes;
    for (int i = 0; i < record.m_pendingMemos.size(); ++i) {
        // The list is indexed like m_fields. An unset entry means the memo was not touched and its
        // old pointer stays; a set but empty one clears the pointer to 0.
        if (!record.m_pendingMemos.at(i))
            continue;
        const TDbfField &f = m_fields.at(i);
        const QByteArray &content = *record.m_pendingMemos.at(i);
        quint32 block = 0;
        if (!content.isEmpty()) {
            const QByteArray blocks = m_memo->Encode(content, f.type == TDbfFieldType::Memo ? 1 : 2);
            // A changed memo always gets new blocks, and the old ones stay unused until Pack. In a
            // FoxPro file with 64-byte blocks, 100 bytes of content and the 8-byte head are padded
            // to 128, so nextFree grows by 2.
            block = m_memo->nextFree;
            m_memo->pending += blocks;
            m_memo->nextFree += static_cast<quint32>(blocks.size() / m_memo->blockSize);
        }
        PutMemoPointer(f, bytes.data() + f.offset, block);
    }
    return bytes;
}

void TDbfTable::FlushPending()
{
    if (!m_file->IsOpen())
        return;
    const bool memoPending = m_memo && !m_memo->pending.isEmpty();
    if (m_pendingRecords.isEmpty() && !memoPending)
        return;
    try {
        // Memo blocks first: a failure afterwards leaves only unused blocks.
        if (memoPending) {
            const qint64 end = qint64(m_memo->writtenNext) * m_memo->blockSize + m_memo->pending.size();
            m_memo->file.WriteAt(qint64(m_memo->writtenNext) * m_memo->blockSize, m_memo->pending);
            m_memo->size = qMax(m_memo->size, end);
            // Updated after the blocks are written, so the stored pointer does not run ahead of
            // the data. writtenNext follows last, and from then on ReadMemo looks for these blocks
            // in the file.
            m_memo->SetNextFree(m_memo->nextFree);
            m_memo->writtenNext = m_memo->nextFree;
            m_memo->pending.resize(0); // keeps the buffer for the next batch
        }
        if (!m_pendingRecords.isEmpty()) {
            // The end mark goes out in the same write as the records. The write begins where the
            // previous mark stood: with a 97-byte header and 3 written records of 20, at byte 157.
            m_pendingRecords.append(kDbfEndOfFile);
            m_file->WriteAt(m_headerLength + m_writtenCount * m_recordLength, m_pendingRecords);
            m_pendingRecords.resize(0);
            // The count goes last, so a reader never sees records that are not there.
            const QByteArray counts = HeaderCountBytes(m_recordCount);
            m_file->WriteAt(1, counts);
            std::memcpy(m_header.data() + 1, counts.constData(), 7);
            m_writtenCount = m_recordCount;
        }
    } catch (...) {
        // Dropped before rethrowing, so that neither a later flush nor Close tries the same data
        // again.
        DropPending();
        throw;
    }
}

// Returns to the last written state after a failure. Indexes that AppendRecord gave out for
// pending records are no longer valid afterwards. The counts in memory are reset first, so they
// hold even if the file operations fail, and table and memo file are restored separately so that
// trouble with one does not keep the other from being tried.
void TDbfTable::DropPending() noexcept
{
    m_pendingRecords.clear();
    m_recordCount = m_writtenCount;
    try {
        // Cuts off records that were partly written; the end mark they had overwritten is then put
        // back.
        m_file->Truncate(m_headerLength + m_writtenCount * m_recordLength);
        m_file->WriteAt(m_headerLength + m_writtenCount * m_recordLength, &kDbfEndOfFile, 1);
        m_file->WriteAt(1, HeaderCountBytes(m_writtenCount));
    } catch (const std::exception &) {
        // the header still holds the count written before
    }
    if (m_memo) {
        m_memo->pending.clear();
        m_memo->nextFree = m_memo->writtenNext;
        try {
            m_memo->file.Truncate(qint64(m_memo->writtenNext) * m_memo->blockSize);
            m_memo->SetNextFree(m_memo->writtenNext);
            m_memo->size = m_memo->file.Size();
        } catch (const std::exception &) {
            // unused blocks at the end harm no reader
        }
    }
}

// Answers the index of the new record, which in exclusive mode may exist only in memory until the
// buffer reaches 1 MiB, or until Flush, Close or another operation that flushes. In the shared
// mode it is written before the call returns.
qint64 TDbfTable::AppendRecord(const TDbfRecord &record)
{
    CheckWritable("AppendRecord");
    if (m_recordCount >= std::numeric_limits<quint32>::max())
        throw EZRNError(QStringLiteral("Таблица %1 заполнена.").arg(m_path));
    // The lock is taken before the counts are reloaded and held until the flush is done; otherwise
    // two writers could choose the same index and the same memo blocks.
    TTableWriteLock lock(*m_file, m_mode == TDbfOpenMode::Shared);
    ReloadCounts();
    // Leaves room for the record that crosses the limit and for the end mark, so the buffer need
    // not grow while it fills. Flushing keeps the capacity, but DropPending releases it.
    if (m_pendingRecords.capacity() < kDbfWriteBehind)
        m_pendingRecords.reserve(kDbfWriteBehind + m_recordLength + 1);
    m_pendingRecords += PrepareRecordBytes(record);
    const qint64 index = m_recordCount++;
    if (m_mode != TDbfOpenMode::Exclusive || m_pendingRecords.size() >= kDbfWriteBehind)
        FlushPending();
    return index;
}

void TDbfTable::WriteRecord(qint64 index, const TDbfRecord &record)
{
    CheckWritable("WriteRecord");
    // Pending records are written first, because `index` may name one of them and the write below
    // goes straight to the file.
    FlushPending();
    TTableWriteLock lock(*m_file, m_mode == TDbfOpenMode::Shared);
    ReloadCounts();
    CheckIndex(index);
    QByteArray bytes = PrepareRecordBytes(record);
    try {
        // The memo blocks reach the file before the record that points to them. If this fails, the
        // old record still stands with its old memos.
        FlushPending(); // the memo blocks
        m_file->WriteAt(m_headerLength + index * m_recordLength, bytes);
        // The count is unchanged; the write brings the date in the header up to date.
        m_file->WriteAt(1, HeaderCountBytes(m_recordCount));
    } catch (...) {
        DropPending();
        throw;
    }
    m_cacheFirst = -1;
}

void TDbfTable::SetDeleted(qint64 index, bool deleted)
{
    CheckWritable("SetDeleted");
    FlushPending();
    TTableWriteLock lock(*m_file, m_mode == TDbfOpenMode::Shared);
    ReloadCounts();
    CheckIndex(index);
    const char flag = deleted ? '*' : ' ';
    // Only the flag byte changes. The record keeps its index and its content, and stays in the
    // count until Pack.
    m_file->WriteAt(m_headerLength + index * m_recordLength, &flag, 1);
    m_cacheFirst = -1;
}

void TDbfTable::Zap()
{
    CheckWritable("Zap");
    if (m_mode != TDbfOpenMode::Exclusive)
        throw EZRNError(QStringLiteral("Таблица %1 должна быть открыта монопольно.").arg(m_path));
    // Discarded rather than flushed, since they would be erased at once.
    m_pendingRecords.clear();
    m_file->Truncate(m_headerLength);
    m_file->WriteAt(m_headerLength, &kDbfEndOfFile, 1);
    const QByteArray counts = HeaderCountBytes(0);
    m_file->WriteAt(1, counts);
    std::memcpy(m_header.data() + 1, counts.constData(), 7);
    m_recordCount = m_writtenCount = 0;
    if (m_memo) {
        m_memo->pending.clear();
        // Only the header blocks remain, so the next memo goes to firstBlock again.
        m_memo->file.Truncate(qint64(m_memo->firstBlock) * m_memo->blockSize);
        m_memo->size = qint64(m_memo->firstBlock) * m_memo->blockSize;
        m_memo->nextFree = m_memo->writtenNext = m_memo->firstBlock;
        m_memo->SetNextFree(m_memo->firstBlock);
    }
    m_cacheFirst = -1;
}

// Copies the records not marked deleted into a new table and the memos they point to into a new
// memo file, which also sheds blocks no record uses. Later records move up: with five records and
// index 1 deleted, old index 3 becomes 2, so indexes held by callers are stale afterwards.
void TDbfTable::Pack()
{
    CheckWritable("Pack");
    if (m_mode != TDbfOpenMode::Exclusive)
        throw EZRNError(QStringLiteral("Таблица %1 должна быть открыта монопольно.").arg(m_path));
    // Needed for the memos above all: DbfReadMemoBlock, used below, reads the file only and knows
    // nothing of the pending buffer.
    FlushPending();

    // The packed copies are written beside the originals, then renamed over
    // them; the copy of the table is locked before it takes the table's name.
    const QString tablePack = m_path + QStringLiteral(".pack~");
    const QString memoPack = m_memoPath + QStringLiteral(".pack~");
    TTableFile table;
    TTableFile memo;
    const auto removeCopies = [&] {
        table.Close();
        memo.Close();
        QFile::remove(tablePack);
        if (m_memo)
            QFile::remove(memoPack);
    };
    qint64 kept = 0;
    // The next free block of the new memo file, which is numbered afresh from the first block
    // after the header.
    quint32 memoNext = m_memo ? m_memo->firstBlock : 0;
    try {
        table.Open(tablePack, TTableFile::TAccess::ReadWrite, TTableFile::TLock::Exclusive, true);
        table.Truncate(0);
        if (m_memo) {
            memo.Open(memoPack, TTableFile::TAccess::ReadWrite, TTableFile::TLock::None, true);
            memo.Truncate(0);
            memo.WriteAt(0, m_memo->header);
        }
        QByteArray out;
        QByteArray memoOut;
        qint64 tableAt = m_headerLength;
        qint64 memoAt = m_memo ? qint64(m_memo->firstBlock) * m_memo->blockSize : 0;
        for (qint64 i = 0; i < m_recordCount; ++i) {
            TDbfRecord r = ReadRecord(i);
            if (r.IsDeleted())
                continue;
            QByteArray bytes = r.m_bytes;
            for (const TDbfField &f : std::as_const(m_fields)) {
                if (!DbfIsMemoType(f.type))
                    continue;
                char *pointer = bytes.data() + f.offset;
                const quint32 block = MemoPointer(f, pointer);
                quint32 newBlock = 0;
                if (block) {
                    // For FoxPro the read replaces this with the type stored in the block, so the
                    // copy keeps it. In dBASE files the value stays as set, and Encode ignores it.
                    quint32 type = f.type == TDbfFieldType::Memo ? 1 : 2;
                    const QByteArray content =
                        DbfReadMemoBlock(m_memo->file, m_memo->size, m_memo->blockSize, m_memo->firstBlock,
                                         m_memo->kind == TMemoFile::TKind::Fpt, block, f.name, &type);
                    if (!content.isEmpty()) {
                        const QByteArray blocks = m_memo->Encode(content, type);
                        // With 64-byte blocks and memoNext 8, a memo filling two blocks gets
                        // pointer 8 and the next one 10. Each pointer is copied by itself, so two
                        // records sharing a block end up with a copy each.
                        newBlock = memoNext;
                        memoNext += static_cast<quint32>(blocks.size() / m_memo->blockSize);
                        memoOut += blocks;
                    }
                }
                // Written in every case: a pointer whose memo turned out empty becomes 0 instead
                // of keeping a block number of the old file.
                PutMemoPointer(f, pointer, newBlock);
            }
            out += bytes;
            ++kept;
            // Written in batches of about 1 MiB, so memory use does not grow with the table;
            // tableAt and memoAt remember where the next batch goes.
            if (out.size() >= kDbfWriteBehind) {
                table.WriteAt(tableAt, out);
                tableAt += out.size();
                out.clear();
            }
            if (memoOut.size() >= kDbfWriteBehind) {
                memo.WriteAt(memoAt, memoOut);
                memoAt += memoOut.size();
                memoOut.clear();
            }
        }
        out.append(kDbfEndOfFile);
        table.WriteAt(tableAt, out);
        QByteArray header = m_header;
        const QByteArray counts = HeaderCountBytes(kept);
        std::memcpy(header.data() + 1, counts.constData(), 7);
        // The header goes in after the records because the number kept is known only now. The end
        // mark was already added to the last batch.
        table.WriteAt(0, header);
        table.Sync();
        if (m_memo) {
            memo.WriteAt(memoAt, memoOut);
            char next[4];
            if (m_memo->kind == TMemoFile::TKind::Fpt)
                TablePutU32BE(next, memoNext);
            else
                TablePutU32LE(next, memoNext);
            memo.WriteAt(0, next, 4);
            memo.Sync();
        }
        if (m_memo)
            TableReplaceFile(memoPack, m_memoPath);
        TableReplaceFile(tablePack, m_path);
        // Taken over only after the replacements succeeded; until then m_header goes on describing
        // the old table.
        m_header = header;
    } catch (...) {
        removeCopies();
        throw;
    }
    *m_file = std::move(table);
    m_recordCount = m_writtenCount = kept;
    m_cacheFirst = -1;
    if (m_memo) {
        m_memo->file = std::move(memo);
        // Encode pads to whole blocks, so the size follows from the block count and needs no
        // query.
        m_memo->size = qint64(memoNext) * m_memo->blockSize;
        m_memo->nextFree = m_memo->writtenNext = memoNext;
        // Brings the header in memory in line with the pointer already written to the file.
        if (m_memo->kind == TMemoFile::TKind::Fpt)
            TablePutU32BE(m_memo->header.data(), memoNext);
        else
            TablePutU32LE(m_memo->header.data(), memoNext);
    }
}
