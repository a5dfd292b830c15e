// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/dbf/dbffield_p.h"
#include "platform/dbf/tablefile_p.h"

#include <QtCore/QByteArray>

// The memo file of an open table, with the blocks written behind it.
struct TDbfTable::TMemoFile
{
    enum class TKind { Dbt3, Dbt4, Fpt };
    TKind kind = TKind::Dbt3;
    TTableFile file;
    quint32 blockSize = 512;
    quint32 firstBlock = 1;
    quint32 nextFree = 1;    // including blocks waiting in `pending`
    quint32 writtenNext = 1; // as the file has it
    QByteArray pending;      // blocks from writtenNext on
    QByteArray header;       // the header blocks (pack copies them)
    qint64 size = 0;         // of the file, kept so that reading a memo needs no fstat

    void SetNextFree(quint32 next)
    {
        char b[4];
        if (kind == TKind::Fpt)
            TablePutU32BE(b, next);
        else
            TablePutU32LE(b, next);
        file.WriteAt(0, b, 4);
        if (kind == TKind::Fpt)
            TablePutU32BE(header.data(), next);
        else
            TablePutU32LE(header.data(), next);
    }

    // One memo's blocks, padded to whole blocks.
    QByteArray Encode(const QByteArray &content, quint32 fptType) const
    {
        QByteArray out;
        if (kind == TKind::Dbt3) {
            out = content + QByteArray(2, kDbfEndOfFile);
        } else {
            out.resize(8);
            if (kind == TKind::Dbt4) {
                out[0] = char(0xFF);
                out[1] = char(0xFF);
                out[2] = 0x08;
                out[3] = 0x00;
                TablePutU32LE(out.data() + 4, static_cast<quint32>(content.size() + 8));
            } else {
                TablePutU32BE(out.data(), fptType);
                TablePutU32BE(out.data() + 4, static_cast<quint32>(content.size()));
            }
            out += content;
        }
        const qint64 rest = out.size() % blockSize;
        if (rest)
            out.append(QByteArray(blockSize - rest, '\0'));
        return out;
    }
};

// Content of the memo in `block` of a memo file of `size` bytes; `fptType`
// receives the FoxPro block type.
QByteArray DbfReadMemoBlock(const TTableFile &file, qint64 size, quint32 blockSize, quint32 firstBlock,
                            bool fpt, quint32 block, const QString &fieldName, quint32 *fptType);
