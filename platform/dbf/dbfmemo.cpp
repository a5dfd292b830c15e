// SPDX-License-Identifier: GPL-3.0-or-later
// Memo files of dBASE III, dBASE IV and FoxPro tables: opening, block
// pointers and reading.
#include "platform/dbf/dbfmemo_p.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QFileInfo>

#include <cstring>
#include <limits>

// Finds and opens the memo file that belongs to a table, turns the block number held in a record's
// memo field into a file offset, and reads the memo's bytes. OpenMemo needs m_fields and
// m_version, so it runs after the header is parsed; it fills the TMemoFile state (kind, block
// size, first and next free block) that reads and writes depend on. ReadMemo decodes the pointer
// through MemoPointer, then takes the content from the pending buffer or, through
// DbfReadMemoBlock, from disk. PutMemoPointer is the inverse of MemoPointer. Damaged structure is
// reported by throwing EZRNError.
void TDbfTable::OpenMemo()
{
    bool hasMemoField = false;
    for (const TDbfField &f : std::as_const(m_fields))
        hasMemoField = hasMemoField || DbfIsMemoType(f.type);
    if (!hasMemoField)
        return;
    // A plain 0x03 header with memo fields: whichever memo file is there.
    bool foxPro = DbfIsFoxPro(m_version);
    // The dBASE memo file wins when both exist. With neither present foxPro ends up false, so the
    // error below names the dBASE path.
    if (m_version == 0x03 && !QFileInfo::exists(DbfMemoPath(m_path, false, true)))
        foxPro = QFileInfo::exists(DbfMemoPath(m_path, true, true));
    m_memoPath = DbfMemoPath(m_path, foxPro, true);
    if (!QFileInfo::exists(m_memoPath))
        throw EZRNError(QStringLiteral("Не найден файл примечаний %1 таблицы %2.").arg(m_memoPath, m_path));
    m_memo = std::make_unique<TMemoFile>();
    m_memo->kind = foxPro ? TMemoFile::TKind::Fpt
                          : (m_version == 0x8B ? TMemoFile::TKind::Dbt4 : TMemoFile::TKind::Dbt3);
    m_memo->file.Open(m_memoPath,
                      m_mode == TDbfOpenMode::ReadOnly ? TTableFile::TAccess::Read
                                                       : TTableFile::TAccess::ReadWrite,
                      TTableFile::TLock::None);
    const qint64 size = m_memo->file.Size();
    m_memo->size = size;
    const auto corrupt = [&](const QString &what) {
        return EZRNError(TableCorruptMessage(m_memoPath, what));
    };
    if (size < 512)
        throw corrupt(QStringLiteral("заголовок обрезан (%1 байт)").arg(size));
    QByteArray header = m_memo->file.ReadAt(0, 512);
    quint32 next;
    if (m_memo->kind == TMemoFile::TKind::Fpt) {
        next = TableGetU32BE(header.constData());
        m_memo->blockSize = TableGetU16BE(header.constData() + 6);
        if (m_memo->blockSize == 0)
            throw corrupt(QStringLiteral("размер блока равен нулю"));
        // Rounded up, so that the blocks before firstBlock cover at least 512 bytes: a block size
        // of 64 gives (512 + 63) / 64 = 8, one of 1024 gives 1.
        m_memo->firstBlock = (512 + m_memo->blockSize - 1) / m_memo->blockSize;
    } else {
        next = TableGetU32LE(header.constData());
        const quint32 blockSize =
            m_memo->kind == TMemoFile::TKind::Dbt4 ? TableGetU16LE(header.constData() + 20) : 0;
        m_memo->blockSize = blockSize ? blockSize : 512;
        m_memo->firstBlock = 1;
    }
    const qint64 headerBytes = qint64(m_memo->firstBlock) * m_memo->blockSize;
    if (headerBytes > 512)
        header += m_memo->file.ReadAt(512, qMin<qint64>(headerBytes, size) - 512);
    // Pack writes this buffer out whole, so it must span every header block even when the file is
    // shorter: with 1024-byte blocks and a 600-byte file, 88 more bytes are read and the rest is
    // zeros.
    header.resize(headerBytes, '\0');
    m_memo->header = header;
    // Never trust a stale "next free" that would overwrite memos already there.
    const qint64 used = (size + m_memo->blockSize - 1) / m_memo->blockSize;
    // With 512-byte blocks a file of 1100 bytes occupies (1100 + 511) / 512 = 3 blocks, so a
    // stored value of 2 is raised to 3.
    m_memo->nextFree = static_cast<quint32>(qMax<qint64>(qMax<qint64>(next, used), m_memo->firstBlock));
    m_memo->writtenNext = m_memo->nextFree;
}

quint32 TDbfTable::MemoPointer(const TDbfField &field, const char *pointer) const
{
    if (DbfIsVisualFoxPro(m_version))
        return TableGetU32LE(pointer);
    // Outside Visual FoxPro the pointer is decimal text padded with blanks or zero bytes. A blank
    // field gives 0, which callers take as "no memo".
    QByteArray text(pointer, field.length);
    text.replace('\0', ' ');
    text = text.trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qulonglong block = text.toULongLong(&ok);
    if (!ok || block > std::numeric_limits<quint32>::max())
        throw EZRNError(Corrupt(QStringLiteral("неверная ссылка на примечание в поле %1").arg(field.name)));
    return static_cast<quint32>(block);
}

void TDbfTable::PutMemoPointer(const TDbfField &field, char *pointer, quint32 block) const
{
    if (DbfIsVisualFoxPro(m_version)) {
        TablePutU32LE(pointer, block);
        return;
    }
    // Block 12 in a field of length 10 becomes eight spaces and "12"; block 0 becomes all spaces,
    // which MemoPointer reads back as 0.
    const QByteArray text =
        block ? QByteArray::number(block).rightJustified(field.length, ' ') : QByteArray(field.length, ' ');
    std::memcpy(pointer, text.constData(), static_cast<size_t>(field.length));
}

// Content of the memo in `block` of a memo file of `size` bytes; `fptType`
// receives the FoxPro block type.
QByteArray DbfReadMemoBlock(const TTableFile &file, qint64 size, quint32 blockSize, quint32 firstBlock,
                            bool fpt, quint32 block, const QString &fieldName, quint32 *fptType)
{
    const auto corrupt = [&](const QString &what) {
        return EZRNError(TableCorruptMessage(file.Path(), what));
    };
    const qint64 offset = qint64(block) * blockSize;
    if (block < firstBlock)
        throw corrupt(
            QStringLiteral("поле %1 ссылается на блок %2 внутри заголовка").arg(fieldName).arg(block));
    // A FoxPro block must have its whole 8-byte head inside the file. A dBASE III memo has no
    // head, so a last memo shorter than 8 bytes is accepted as long as it starts before the end.
    if (offset + 8 > size && (fpt || offset >= size))
        throw corrupt(
            QStringLiteral("поле %1 ссылается на блок %2 за концом файла").arg(fieldName).arg(block));
    const auto pastEnd = [&] {
        return corrupt(
            QStringLiteral("примечание поля %1 в блоке %2 выходит за конец файла").arg(fieldName).arg(block));
    };
    // One read covers the block head and, mostly, the whole memo.
    QByteArray chunk(static_cast<qsizetype>(qMin<qint64>(qMax<quint32>(blockSize, 512), size - offset)),
                     Qt::Uninitialized);
    file.ReadAt(offset, chunk.data(), chunk.size());
    // Offsets count from the start of the block. A memo longer than the first chunk is read again
    // from the file as a whole.
    const auto fromOffset = [&](qint64 skip, qint64 length) {
        if (skip + length <= chunk.size())
            return chunk.mid(skip, length);
        return file.ReadAt(offset + skip, length);
    };
    if (fpt) {
        if (fptType)
            *fptType = TableGetU32BE(chunk.constData());
        const qint64 length = TableGetU32BE(chunk.constData() + 4);
        if (offset + 8 + length > size)
            throw pastEnd();
        return fromOffset(8, length);
    }
    const char *head = chunk.constData();
    // The caller passes only `fpt`, so dBASE III and IV are told apart by these four bytes in the
    // block itself.
    if (chunk.size() >= 8 && static_cast<quint8>(head[0]) == 0xFF && static_cast<quint8>(head[1]) == 0xFF &&
        head[2] == 0x08 && head[3] == 0x00) {
        // The stored length includes the 8-byte head: a memo of 100 bytes has 108 here, and
        // anything under 8 is corrupt.
        const qint64 length = TableGetU32LE(head + 4);
        if (length < 8 || offset + length > size)
            throw pastEnd();
        return fromOffset(8, length - 8);
    }
    // dBASE III: the text runs to the first end-of-file byte (or the end of the file).
    QByteArray content;
    // The end mark is a single byte, so it cannot straddle two chunks and each chunk can be
    // searched on its own.
    for (qint64 at = offset;;) {
        const qsizetype end = chunk.indexOf(kDbfEndOfFile);
        if (end >= 0)
            return content.isEmpty() ? chunk.left(end) : content + chunk.left(end);
        content += chunk;
        at += chunk.size();
        if (at >= size)
            return content;
        chunk.resize(qMin<qint64>(blockSize, size - at));
        file.ReadAt(at, chunk.data(), chunk.size());
    }
}

QByteArray TDbfTable::ReadMemo(const TDbfField &field, const char *pointer) const
{
    const quint32 block = MemoPointer(field, pointer);
    if (block == 0)
        return {};
    if (!m_memo || !m_memo->file.IsOpen())
        throw EZRNError(QStringLiteral("Таблица %1 закрыта.").arg(m_path));
    const TMemoFile &m = *m_memo;
    // pending starts at block writtenNext: with writtenNext 10 and 512-byte blocks, block 12 lies
    // at byte 1024 of the buffer. The layouts decoded here are those Encode produces.
    if (block >= m.writtenNext && block < m.nextFree) { // written by this table, still in the buffer
        const qint64 at = qint64(block - m.writtenNext) * m.blockSize;
        const char *p = m.pending.constData() + at;
        if (m.kind == TMemoFile::TKind::Fpt)
            return QByteArray(p + 8, TableGetU32BE(p + 4));
        if (m.kind == TMemoFile::TKind::Dbt4)
            return QByteArray(p + 8, TableGetU32LE(p + 4) - 8);
        const qsizetype end = QByteArrayView(p, m.pending.size() - at).indexOf(kDbfEndOfFile);
        return QByteArray(p, end < 0 ? m.pending.size() - at : end);
    }
    return DbfReadMemoBlock(m.file, m.size, m.blockSize, m.firstBlock, m.kind == TMemoFile::TKind::Fpt, block,
                            field.name, nullptr);
}
