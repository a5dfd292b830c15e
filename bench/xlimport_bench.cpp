// SPDX-License-Identifier: GPL-3.0-or-later
// The Excel import module's row transfer of 99, 333 and 999 goods rows (code,
// name, net and gross weight, unit, price) read from a workbook into a table
// with the goods list's columns, beside the same reader and the same cell
// texts set and posted in a plain loop.
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "exchange/tests/workbookfixture.h"
#include "modules/zrnxlimport/xlreader.h"
#include "modules/zrnxlimport/xltransfer.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Measures the import of goods rows from a workbook through the module's transfer and through a
// hand-written loop. Both read the same generated file, open the sheet anew in each round and fill
// a fresh in-memory table. The order of these names is shared by everything here: position i is
// the sheet's column i, the tag of the destination field and the index in the plain loop.
// Reordering the headings, the names or the cells alone would put values into the wrong fields.
const char *const s_xlBenchFields[] = {"G33", "G312", "G38", "G35", "G41A", "G42"};

// The workbook of n goods rows, written once per size.
QString XlBenchWorkbook(int n)
{
    // Static, so the workbooks outlive the single benchmark and are removed with the folder at the
    // end of the program.
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    auto found = files.find(n);
    if (found != files.end())
        return found->second;
    TTestSheet sheet{QStringLiteral("Товары"), {}};
    sheet.rows.append({QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Нетто"),
                       QStringLiteral("Брутто"), QStringLiteral("Ед"), QStringLiteral("Цена")});
    // The texts look like hand-typed ones, with spaces inside codes and prices and a decimal
    // comma. Row i = 7 has the code 8418 10 1007, the net weight 7,5 and the price 1 207,75.
    for (int i = 0; i < n; ++i)
        sheet.rows.append({QStringLiteral("8418 10 %1").arg(1000 + i),
                           QStringLiteral("Товар номер %1").arg(i), QStringLiteral("%1,5").arg(i),
                           QStringLiteral("#%1").arg(i + 1), QStringLiteral("шт"),
                           QStringLiteral("1 2%1,75").arg(i % 100, 2, 10, QLatin1Char('0'))});
    const QString file = dir.filePath(QStringLiteral("goods%1.xlsx").arg(n));
    WriteTestWorkbook(file, {sheet});
    // Noted only after the file is written, so a later call with the same n returns the path
    // without writing again.
    files[n] = file;
    return file;
}

std::unique_ptr<TDataSet> XlBenchDoblist()
{
    auto ds = std::make_unique<TDataSet>();
    ds->setObjectName(QStringLiteral("DOBLIST"));
    ds->FieldDefs().Add(QStringLiteral("G33"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("G312"), ftString, 250);
    ds->FieldDefs().Add(QStringLiteral("G38"), ftFloat);
    ds->FieldDefs().Add(QStringLiteral("G35"), ftFloat);
    // Three characters are just enough for the unit code 796 that both benchmarks store here.
    ds->FieldDefs().Add(QStringLiteral("G41A"), ftString, 3);
    ds->FieldDefs().Add(QStringLiteral("G42"), ftFloat);
    ds->CreateDataSet();
    return ds;
}

void BM_XlImportTransfer(benchmark::State &state)
{
    const QString file = XlBenchWorkbook(int(state.range(0)));
    const TXLSUnitLookup saved = XLSUnitLookup();
    // Knows the unit only in capitals, while the sheet's cells hold it in small letters; any other
    // text gives an empty code.
    XLSUnitLookup() = [](const QString &text) { return text == u"ШТ" ? QStringLiteral("796") : QString(); };
    for (auto _ : state) {
        TADOExcelImport engine(file);
        std::unique_ptr<TcdsTable> sheet;
        engine.OpenSheet(QStringLiteral("Товары"), sheet);
        auto dest = XlBenchDoblist();
        // The records are made over plain pointers to the sheet and the table. Being declared
        // after them, they are released first at the end of the round.
        const ComPtr<IZRNDataRecord> source = MakeCom<TZRNCdsDataRecord>(sheet.get(), false);
        const ComPtr<IZRNDataRecord> target = MakeCom<TZRNDataRecord>(dest.get(), false);
        TXLSTransfer t;
        t.Source = source.get();
        t.Dest = target.get();
        for (int i = 0; i < 6; ++i) {
            ComPtr<IZRNDataField> f;
            target->FieldByName(QLatin1String(s_xlBenchFields[i]), f.put());
            // The tag carries the zero-based column, so G33 is tied to column 0 and G42 to column
            // 5, the same pairs as in the plain loop.
            f->SetTag(i);
            t.Fields.append(f);
        }
        t.Mode = 4;
        benchmark::DoNotOptimize(TransferXLSRows(t));
    }
    XLSUnitLookup() = saved;
    // Gives the library the row count for the growth estimate that Complexity() asks for at the
    // registration.
    state.SetComplexityN(state.range(0));
}

void BM_XlImportPlainLoop(benchmark::State &state)
{
    const QString file = XlBenchWorkbook(int(state.range(0)));
    for (auto _ : state) {
        TADOExcelImport engine(file);
        std::unique_ptr<TcdsTable> sheet;
        engine.OpenSheet(QStringLiteral("Товары"), sheet);
        auto dest = XlBenchDoblist();
        QList<TField *> from, to;
        for (int i = 0; i < 6; ++i) {
            // Fields are looked up once before the rows, so the loop below pays only for reading,
            // setting and posting.
            from.append(sheet->Fields(i));
            to.append(dest->FieldByName(QLatin1String(s_xlBenchFields[i])));
        }
        for (sheet->First(); !sheet->Eof(); sheet->Next()) {
            dest->Append();
            for (int i = 0; i < 6; ++i) {
                QString text = from[i]->AsString();
                // Spaces go from the code and from numbers: 8418 10 1007 becomes 8418101007 and 1
                // 207,75 becomes 1207,75. The name in column 1 is text and keeps its spaces.
                if (i == 0 || to[i]->IsNumeric())
                    text.remove(u' ');
                // The unit is written as a constant, the code that the other benchmark's lookup
                // gives for the sheet's single unit.
                to[i]->SetAsString(i == 4 ? QStringLiteral("796") : text);
            }
            dest->Post();
        }
        benchmark::DoNotOptimize(dest->RecordCount());
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_XlImportTransfer)->Unit(benchmark::kMillisecond)->Arg(99)->Arg(333)->Arg(999)->Complexity();
BENCHMARK(BM_XlImportPlainLoop)->Unit(benchmark::kMillisecond)->Arg(99)->Arg(333)->Arg(999)->Complexity();
const TRatioPair s_xlImport999("Excel import module, 999 goods rows", "BM_XlImportTransfer/999",
                               "BM_XlImportPlainLoop/999");
const TRatioPair s_xlImport333("Excel import module, 333 goods rows", "BM_XlImportTransfer/333",
                               "BM_XlImportPlainLoop/333");

} // namespace
