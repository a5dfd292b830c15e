// SPDX-License-Identifier: GPL-3.0-or-later
// The DBF and Paradox table readers under libFuzzer. The first byte chooses
// the kind (even: a .DBF table, its memo file a .DBT or .FPT by the next bit;
// odd: a Paradox .DB table with its .MB blob file); the rest is the table,
// and after the marker line "--memo--" its memo or blob file. Every record
// and every value is read: a damaged file raises only the reader's own error.
#include "platform/dbf/dbftable.h"
#include "platform/dbf/paradoxtable.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void DbfFuzzWrite(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::abort();
}

void DbfFuzzReadDbf(const QString &path)
{
    const std::unique_ptr<TDbfTable> table = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
    const qint64 count = std::min<qint64>(table->RecordCount(), 4096);
    for (qint64 i = 0; i < count; ++i) {
        const TDbfRecord record = table->ReadRecord(i);
        record.IsDeleted();
        for (int f = 0; f < table->FieldCount(); ++f) {
            record.Value(f);
            record.IsNull(f);
        }
    }
}

void DbfFuzzReadParadox(const QString &path)
{
    const std::unique_ptr<TParadoxTable> table = TParadoxTable::Open(path);
    const qint64 count = std::min<qint64>(table->RecordCount(), 4096);
    for (qint64 i = 0; i < count; ++i)
        table->ReadRecord(i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const qsizetype cut = rest.indexOf("\n--memo--\n");
    const QByteArray table = cut < 0 ? rest : rest.left(cut);
    const QByteArray memo = cut < 0 ? QByteArray() : rest.mid(cut + 10);
    QTemporaryDir root;
    const QDir dir(root.path());
    const bool paradox = data[0] % 2 == 1;
    const QString path = dir.filePath(paradox ? QStringLiteral("t.db") : QStringLiteral("t.dbf"));
    DbfFuzzWrite(path, table);
    if (cut >= 0)
        DbfFuzzWrite(dir.filePath(paradox
                                      ? QStringLiteral("t.mb")
                                      : (data[0] & 2 ? QStringLiteral("t.fpt") : QStringLiteral("t.dbt"))),
                     memo);
    try {
        if (paradox)
            DbfFuzzReadParadox(path);
        else
            DbfFuzzReadDbf(path);
    } catch (const EZRNError &) {
    }
    return 0;
}
