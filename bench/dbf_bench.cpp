// SPDX-License-Identifier: GPL-3.0-or-later
// The DBF layer writing and reading back 100 000 records of a typical export
// table (ten fields with a memo, dBASE III with .DBT), beside plain buffered
// fwrite/fread of the very same bytes.
#include "bench/ratios.h"
#include "platform/dbf/dbftable.h"

#include <QtCore/QDate>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Times two pairs of benchmarks over one table layout. Field definitions and row values are held
// in function-local statics, and writeTable turns them into a .DBF and its .DBT in a temporary
// folder. The write pair compares that call with stdio writes of bytes taken from a table it made
// earlier; the read pair fetches each field through TDbfTable or pulls fixed-size records and memo
// blocks with fread. The stdio halves depend on the file layout: a header, equal-length records,
// one closing byte, and 512-byte memo blocks.
constexpr int kBenchRecords = 100000;

const QList<TDbfFieldDef> &exportFields()
{
    static const QList<TDbfFieldDef> fields = {
        {QStringLiteral("G071"), TDbfFieldType::Character, 8, 0},
        {QStringLiteral("G072"), TDbfFieldType::Date, 0, 0},
        {QStringLiteral("G073"), TDbfFieldType::Character, 7, 0},
        {QStringLiteral("NZP"), TDbfFieldType::Numeric, 5, 0},
        {QStringLiteral("G32"), TDbfFieldType::Numeric, 3, 0},
        {QStringLiteral("G33"), TDbfFieldType::Character, 10, 0},
        {QStringLiteral("G31"), TDbfFieldType::Character, 100, 0},
        {QStringLiteral("G35"), TDbfFieldType::Numeric, 15, 3},
        {QStringLiteral("G42"), TDbfFieldType::Numeric, 17, 2},
        {QStringLiteral("PRIM"), TDbfFieldType::Memo, 0, 0},
    };
    return fields;
}

// The values of every record, made once: the benchmark times the table, not the caller.
const QList<QVariantList> &exportValues()
{
    // The lists share their QString data implicitly, so the fixed texts are stored once, while the
    // numbered description and note are separate strings per row. Values follow the order of
    // exportFields, because writeTable uses the position as the field index.
    static const QList<QVariantList> values = [] {
        const QString description = QStringLiteral("Части и принадлежности автомобилей, прочие; товар № ");
        const QString note =
            QStringLiteral("Сведения о документах, подтверждающих происхождение товара, запись ");
        const QDate date(2024, 3, 15);
        QList<QVariantList> rows;
        rows.reserve(kBenchRecords);
        for (int i = 0; i < kBenchRecords; ++i) {
            // The numbers are kept within the field widths: i % 100000 has at most five digits for
            // NZP, and i % 999 + 1 runs from 1 to 999 for the three digits of G32. Row 999
            // therefore starts again at 1.
            rows.append(
                {QStringLiteral("10130010"), date, QStringLiteral("0012345"), i % 100000, i % 999 + 1,
                 QStringLiteral("8708999709"), description + QString::number(i), 1234.567 + i, 98765.43 + i,
                 i % 4 == 0 ? QVariant(note + QString::number(i)) : QVariant()}); // a quarter carry a note
        }
        return rows;
    }();
    return values;
}

void writeTable(const QString &path)
{
    const QList<QVariantList> &values = exportValues();
    auto t = TDbfTable::Create(path, exportFields(), {TDbfFormat::DBase3, TCodePage::Cp866, 0});
    for (const QVariantList &row : values) {
        TDbfRecord r = t->NewRecord();
        // A null value is skipped, so PRIM stays as NewRecord left it in three rows out of four.
        for (int f = 0; f < row.size(); ++f)
            if (!row.at(f).isNull())
                r.SetValue(f, row.at(f));
        t->AppendRecord(r);
    }
    t->Close();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the benchmark table");
    return f.readAll();
}

struct TBenchFiles
{
    // Declared first because the two paths below are initialised from it. Its destructor removes
    // the folder with the files in it.
    QTemporaryDir dir;
    QString dbf = dir.filePath(QStringLiteral("DBRTOVAR.DBF"));
    QString dbt = dir.filePath(QStringLiteral("DBRTOVAR.DBT"));
};

// The bytes our writer makes, written back record by record and memo by memo.
void BM_DbfWriteOurs(benchmark::State &state)
{
    TBenchFiles files;
    // Builds the shared values before the loop; otherwise the first timed iteration would pay for
    // making them.
    exportValues();
    for (auto _ : state)
        writeTable(files.dbf);
    state.SetItemsProcessed(state.iterations() * kBenchRecords);
}

void BM_DbfWriteFwrite(benchmark::State &state)
{
    TBenchFiles files;
    writeTable(files.dbf);
    const QByteArray dbf = fileBytes(files.dbf);
    const QByteArray dbt = fileBytes(files.dbt);
    auto table = TDbfTable::Open(files.dbf, TDbfOpenMode::ReadOnly);
    // The header size is what remains after the records and the single end-of-file byte are taken
    // off. The table is opened just to learn the record count and length, and is released before
    // timing starts.
    const int header = static_cast<int>(dbf.size() - table->RecordCount() * table->RecordLength() - 1);
    const int length = table->RecordLength();
    table.reset();
    const QByteArray dbfOut = QFile::encodeName(files.dir.filePath(QStringLiteral("PLAIN.DBF")));
    const QByteArray dbtOut = QFile::encodeName(files.dir.filePath(QStringLiteral("PLAIN.DBT")));
    for (auto _ : state) {
        FILE *d = std::fopen(dbfOut.constData(), "wb");
        FILE *m = std::fopen(dbtOut.constData(), "wb");
        std::fwrite(dbf.constData(), 1, static_cast<size_t>(header), d);
        std::fwrite(dbt.constData(), 1, 512, m);
        // Block 0 of the memo file is its header, so the first note starts at byte 512.
        qsizetype memoAt = 512;
        for (int i = 0; i < kBenchRecords; ++i) {
            std::fwrite(dbf.constData() + header + qsizetype(i) * length, 1, static_cast<size_t>(length), d);
            // The same i % 4 rule as in exportValues, so memo writes fall between the record
            // writes where the table has its notes. Record 0 takes the block at 512, record 4 the
            // one at 1024.
            if (i % 4 == 0 && memoAt < dbt.size()) {
                std::fwrite(dbt.constData() + memoAt, 1, 512, m);
                memoAt += 512;
            }
        }
        std::fwrite("\x1A", 1, 1, d);
        std::fclose(d);
        std::fclose(m);
    }
    state.SetItemsProcessed(state.iterations() * kBenchRecords);
}

void BM_DbfReadOurs(benchmark::State &state)
{
    TBenchFiles files;
    writeTable(files.dbf);
    for (auto _ : state) {
        // Opening is inside the timed loop, as fopen is in the fread half, so both sides pay for
        // it on each iteration.
        auto t = TDbfTable::Open(files.dbf, TDbfOpenMode::ReadOnly);
        for (qint64 i = 0; i < t->RecordCount(); ++i) {
            const TDbfRecord r = t->ReadRecord(i);
            for (int f = 0; f < t->FieldCount(); ++f)
                benchmark::DoNotOptimize(r.Value(f));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBenchRecords);
}

void BM_DbfReadFread(benchmark::State &state)
{
    TBenchFiles files;
    writeTable(files.dbf);
    const QByteArray dbfPath = QFile::encodeName(files.dbf);
    const QByteArray dbtPath = QFile::encodeName(files.dbt);
    // The temporary table is gone at the end of this statement, so it holds no handle while the
    // loop runs.
    const int length = TDbfTable::Open(files.dbf, TDbfOpenMode::ReadOnly)->RecordLength();
    const int header = static_cast<int>(fileBytes(files.dbf).size() - qint64(kBenchRecords) * length - 1);
    QByteArray record(length, '\0');
    QByteArray block(512, '\0');
    for (auto _ : state) {
        FILE *d = std::fopen(dbfPath.constData(), "rb");
        FILE *m = std::fopen(dbtPath.constData(), "rb");
        // Both files are positioned once past their headers; after that the reads are purely
        // sequential, with one memo block for each fourth record.
        std::fseek(d, header, SEEK_SET);
        std::fseek(m, 512, SEEK_SET);
        for (int i = 0; i < kBenchRecords; ++i) {
            benchmark::DoNotOptimize(std::fread(record.data(), 1, static_cast<size_t>(length), d));
            if (i % 4 == 0)
                benchmark::DoNotOptimize(std::fread(block.data(), 1, 512, m));
        }
        std::fclose(d);
        std::fclose(m);
    }
    state.SetItemsProcessed(state.iterations() * kBenchRecords);
}

BENCHMARK(BM_DbfWriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbfWriteFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbfReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbfReadFread)->Unit(benchmark::kMillisecond);

// The strings repeat the function names registered above, so renaming a benchmark means changing
// them here too.
const TRatioPair s_dbfWriteRatio("DBF write 100 000 records with memo", "BM_DbfWriteOurs",
                                 "BM_DbfWriteFwrite");
const TRatioPair s_dbfReadRatio("DBF read 100 000 records with memo", "BM_DbfReadOurs", "BM_DbfReadFread");

} // namespace
