// SPDX-License-Identifier: GPL-3.0-or-later
// The Excel export of ten columns (three integers, three floats, four texts)
// through the field map and its mechanisms beside the same cells written by a
// plain loop over the same writer from vectors: the binary writer (its 65 535
// rows, the most its row numbers hold) and the .xlsx writer (100 000 rows).
#include "bench/ratios.h"
#include "exchange/excel/excelexport.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <vector>

namespace {

// Data rows start at row 1, under the header in row 0, so the last one lands on row 65535; one row
// more would go past the limit.
constexpr int s_rawRows = 65535;
// Also the length of the shared vector in ExcelBenchRows, so it must not fall below s_rawRows: the
// binary benchmarks index the same vector without a range check.
constexpr int s_xlsxRows = 100000;

// Both sides lay the columns out alike: integers in 0 to 2, floats in 3 to 5, texts in 6 to 9. The
// offsets 3 and 6 in the loops below rest on these array sizes.
struct TExcelBenchRow
{
    int ints[3];
    double floats[3];
    QString texts[4];
};

// The values follow from the row number alone, so each run writes the same cells: row 2 gives
// integers 2, 4, 6, floats 0.5, 1.5, 2.5 and texts ending in 2-0 to 2-3.
TExcelBenchRow ExcelBenchRow(int i)
{
    TExcelBenchRow r;
    for (int c = 0; c < 3; ++c) {
        r.ints[c] = i * (c + 1);
        r.floats[c] = i * 0.25 + c;
    }
    for (int c = 0; c < 4; ++c)
        r.texts[c] = QStringLiteral("Товар %1-%2").arg(i).arg(c);
    return r;
}

// Built once, on the first call, and shared by reference. The benchmarks reach it before their
// timed loops, so making the rows is not measured.
const std::vector<TExcelBenchRow> &ExcelBenchRows()
{
    static const std::vector<TExcelBenchRow> rows = [] {
        std::vector<TExcelBenchRow> v;
        v.reserve(s_xlsxRows);
        for (int i = 0; i < s_xlsxRows; ++i)
            v.push_back(ExcelBenchRow(i));
        return v;
    }();
    return rows;
}

// The fields are defined before CreateDataSet and in column order, since the fill below finds them
// by index. The row count may not exceed s_xlsxRows.
std::unique_ptr<TDataSet> ExcelBenchDataSet(int rows)
{
    auto ds = std::make_unique<TDataSet>();
    for (int c = 0; c < 3; ++c)
        ds->FieldDefs().Add(QStringLiteral("I%1").arg(c), ftInteger);
    for (int c = 0; c < 3; ++c)
        ds->FieldDefs().Add(QStringLiteral("F%1").arg(c), ftFloat);
    // The longest text, that of row 99999, has 13 characters, well within the size of 40.
    for (int c = 0; c < 4; ++c)
        ds->FieldDefs().Add(QStringLiteral("S%1").arg(c), ftString, 40);
    ds->CreateDataSet();
    const auto &data = ExcelBenchRows();
    for (int i = 0; i < rows; ++i) {
        ds->Append();
        for (int c = 0; c < 3; ++c) {
            ds->Fields(c)->SetAsInteger(data[i].ints[c]);
            ds->Fields(3 + c)->SetAsFloat(data[i].floats[c]);
        }
        for (int c = 0; c < 4; ++c)
            ds->Fields(6 + c)->SetAsString(data[i].texts[c]);
        ds->Post();
    }
    return ds;
}

// Adds the fields in data set order, which is also the order in which the baselines write their
// columns.
void ExcelBenchMap(TDataSet *ds, TFieldMap &map)
{
    for (int i = 0; i < ds->FieldCount(); ++i)
        map.AddItem(ds->Fields(i)->FieldName(), ds->Fields(i));
}

// The data set and the map are made before the loop, so an iteration covers only the exporter
// object and its export to the same path.
void BM_ExcelRawOurs(benchmark::State &state)
{
    QTemporaryDir dir;
    auto ds = ExcelBenchDataSet(s_rawRows);
    TFieldMap map;
    ExcelBenchMap(ds.get(), map);
    for (auto _ : state)
        TRAWExcelExport().ExportToFile(dir.filePath(QStringLiteral("b.xls")), QString(), map, ds.get());
}

void BM_ExcelRawBaseline(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto &data = ExcelBenchRows();
    for (auto _ : state) {
        QSaveFile file(dir.filePath(QStringLiteral("b.xls")));
        file.open(QIODevice::WriteOnly);
        // The stream is gathered in memory in the order opening record, header row, cells row by
        // row, closing record, then written in one call.
        QByteArray out = TRAWExcelExport::BeginRecord();
        for (int c = 0; c < 10; ++c)
            out.append(TRAWExcelExport::LabelRecord(0, c, QStringLiteral("C%1").arg(c)));
        for (int i = 0; i < s_rawRows; ++i) {
            for (int c = 0; c < 3; ++c)
                out.append(TRAWExcelExport::IntegerRecord(i + 1, c, data[i].ints[c]));
            for (int c = 0; c < 3; ++c)
                out.append(TRAWExcelExport::NumberRecord(i + 1, 3 + c, data[i].floats[c]));
            for (int c = 0; c < 4; ++c)
                out.append(TRAWExcelExport::LabelRecord(i + 1, 6 + c, data[i].texts[c]));
        }
        out.append(TRAWExcelExport::EndRecord());
        file.write(out);
        // QSaveFile writes to a temporary file; without the commit its destructor would drop the
        // output and no b.xls would appear.
        file.commit();
    }
}

void BM_ExcelXlsxOurs(benchmark::State &state)
{
    QTemporaryDir dir;
    auto ds = ExcelBenchDataSet(s_xlsxRows);
    TFieldMap map;
    ExcelBenchMap(ds.get(), map);
    for (auto _ : state)
        TADOExcelExport().ExportToFile(dir.filePath(QStringLiteral("b.xlsx")), QStringLiteral("Лист"), map,
                                       ds.get());
}

void BM_ExcelXlsxBaseline(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto &data = ExcelBenchRows();
    // Named arrays keep the encoded paths alive for as long as the library holds pointers into
    // them.
    const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("b.xlsx")));
    const QByteArray tmp = QFile::encodeName(dir.path());
    for (auto _ : state) {
        lxw_workbook_options options{};
        // In this mode the library flushes each row once a later one begins, so cells have to be
        // written in ascending row order, as the loops below do.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char *>(tmp.constData());
        lxw_workbook *book = workbook_new_opt(name.constData(), &options);
        lxw_worksheet *sheet = workbook_add_worksheet(book, "Лист");
        lxw_format *text = workbook_add_format(book);
        format_set_num_format(text, "@");
        for (int c = 0; c < 10; ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), QStringLiteral("C%1").arg(c).toUtf8().constData(),
                                   nullptr);
        for (int i = 0; i < s_xlsxRows; ++i) {
            const lxw_row_t row = lxw_row_t(i + 1);
            for (int c = 0; c < 3; ++c)
                worksheet_write_number(sheet, row, lxw_col_t(c), data[i].ints[c], nullptr);
            for (int c = 0; c < 3; ++c)
                worksheet_write_number(sheet, row, lxw_col_t(3 + c), data[i].floats[c], nullptr);
            for (int c = 0; c < 4; ++c)
                worksheet_write_string(sheet, row, lxw_col_t(6 + c), data[i].texts[c].toUtf8().constData(),
                                       text);
        }
        // Assembles the .xlsx file and frees the workbook with its sheet and format, so it belongs
        // inside the timed loop.
        workbook_close(book);
    }
}

} // namespace

BENCHMARK(BM_ExcelRawOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcelRawBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcelXlsxOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcelXlsxBaseline)->Unit(benchmark::kMillisecond);

// The pairs find their benchmarks by name, so renaming a function means changing the string here
// too.
static const TRatioPair s_excelRawRatio("excel export binary writer 65 535 rows", "BM_ExcelRawOurs",
                                        "BM_ExcelRawBaseline");
static const TRatioPair s_excelXlsxRatio("excel export xlsx 100 000 rows", "BM_ExcelXlsxOurs",
                                         "BM_ExcelXlsxBaseline");
