// SPDX-License-Identifier: GPL-3.0-or-later
// The DBF layer as the unload benchmarks' baseline: a written member file's
// records read back field by field, and the same records appended into a
// fresh copy of the member's template.
#pragma once

#include "platform/dbf/dbftable.h"

#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QVariant>

#include <memory>

inline QList<QVariantList> BenchReadDbfRecords(const QString &path)
{
    QList<QVariantList> records;
    const std::unique_ptr<TDbfTable> written =
        TDbfTable::Open(path, TDbfOpenMode::ReadOnly, TCodePage::Cp1251);
    for (qint64 i = 0; i < written->RecordCount(); ++i) {
        const TDbfRecord r = written->ReadRecord(i);
        QVariantList values;
        for (int f = 0; f < written->FieldCount(); ++f)
            values.append(r.Value(f));
        records.append(values);
    }
    return records;
}

inline void BenchAppendDbfRecords(const QString &path, const QByteArray &templ,
                                  const QList<QVariantList> &records)
{
    QFile::remove(path);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(templ);
    file.close();
    const std::unique_ptr<TDbfTable> t = TDbfTable::Open(path, TDbfOpenMode::Exclusive, TCodePage::Cp1251);
    for (const QVariantList &values : records) {
        TDbfRecord r = t->NewRecord();
        for (int f = 0; f < values.size(); ++f)
            if (!values[f].isNull())
                r.SetValue(f, values[f]);
        t->AppendRecord(r);
    }
    t->Close();
}
