// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An archive of the older format made by a test: the Paradox table
// "archive" (Table, DB, MB) over the given tables' files, its data and memo
// files each packed with LZRW1/KH as "<name>.zrn" and "<name>.zr".

#include "data/codecs/lzrw1.h"
#include "platform/dbf/paradoxtable.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>

#include <gtest/gtest.h>

inline void OldArchivePack(const QString &from, const QString &to)
{
    QFile in(from), out(to);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << from.toStdString();
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << to.toStdString();
    Tlzrw1 codec;
    codec.SetUseStream(true);
    codec.SetCompressMode(TCompressMode::Fast);
    codec.SetInputStream(&in);
    codec.SetOutputStream(&out);
    codec.Compress();
}

struct TOldArchiveEntry
{
    QString table;
    QByteArray db; // the table's data file
    QByteArray mb; // its memo file, may be empty
};

// The file read whole; empty when it cannot be read.
inline QByteArray OldArchiveFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes "<folder>/<name>.zrn" and "<folder>/<name>.zr" (working in
// "<folder>/work") and answers the first.
inline QString MakeOldArchivePair(const QString &folder, const QString &name,
                                  const QList<TOldArchiveEntry> &entries)
{
    const QDir dir(folder);
    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    {
        auto archive = TParadoxTable::Create(work + QStringLiteral("/archive.db"),
                                             {{QStringLiteral("Table"), TParadoxFieldType::Alpha, 64},
                                              {QStringLiteral("DB"), TParadoxFieldType::Blob, 20},
                                              {QStringLiteral("MB"), TParadoxFieldType::Blob, 20}});
        for (const TOldArchiveEntry &e : entries)
            archive->AppendRecord({e.table, e.db, e.mb});
    }
    const QString file = dir.filePath(name + QStringLiteral(".zrn"));
    OldArchivePack(work + QStringLiteral("/archive.db"), file);
    OldArchivePack(work + QStringLiteral("/archive.mb"), dir.filePath(name + QStringLiteral(".zr")));
    return file;
}
