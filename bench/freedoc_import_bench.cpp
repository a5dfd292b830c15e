// SPDX-License-Identifier: GPL-3.0-or-later
// A sheet of 999 rows and 10 columns (and of a third of that) imported into
// the free-form window (ImportExcelFile, replacing the body); beside it, in
// the same run, the workbook read by the program's reader and its cells
// put into a QTextTable directly with a QTextCursor.
#include "bench/benchfreedoc.h"
#include "bench/ratios.h"
#include "exchange/excel/workbookreader.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>

#include <benchmark/benchmark.h>

#include <xlsxwriter.h>

#include <map>
#include <memory>
#include <utility>

namespace {

class TFreeDocImportBench
{
public:
    TFreeDocImportBench()
    {
        EnsureFreeDocBenchScripts();
        for (int rows : {333, 999}) {
            const QString file = m_dir.filePath(QStringLiteral("sheet%1.xlsx").arg(rows));
            lxw_workbook *book = workbook_new(QFile::encodeName(file).constData());
            lxw_worksheet *sheet = workbook_add_worksheet(book, "Товары");
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < 10; ++c) {
                    if (c % 3 == 0)
                        worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), r * 10 + c + 0.5, nullptr);
                    else
                        worksheet_write_string(
                            sheet, lxw_row_t(r), lxw_col_t(c),
                            QStringLiteral("Товар %1-%2").arg(r).arg(c).toUtf8().constData(), nullptr);
                }
            if (workbook_close(book) != LXW_NO_ERROR)
                qFatal("no workbook");
            m_files[rows] = file;
        }
    }
    void Open() { m_window = OpenFreeDocBenchWindow(); }
    void Close() { delete std::exchange(m_window, nullptr); }
    void Import(int rows)
    {
        QString message;
        if (!m_window->ImportExcelFile(m_files[rows], &message, true, 1, false, 6, 1))
            qFatal("nothing imported: %s", qPrintable(message));
    }
    // The same sheet read by the reader, its texts put into a table of a plain document.
    void Plain(int rows)
    {
        const auto reader = TWorkbookReader::Open(m_files[rows]);
        const TWorkbookRows cells = reader->ReadSheet(reader->SheetNames().first());
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        QTextTable *table = cursor.insertTable(int(cells.size()), 10);
        for (int r = 0; r < cells.size(); ++r)
            for (int c = 0; c < 10; ++c)
                table->cellAt(r, c).firstCursorPosition().insertText(cells.at(r).value(c));
        cursor.endEditBlock();
        if (table->rows() != rows)
            qFatal("the plain table is short");
    }

private:
    QTemporaryDir m_dir;
    std::map<int, QString> m_files;
    TfmFreeDoc *m_window = nullptr;
};

TFreeDocImportBench &FreeDocImportBench()
{
    // kept to the end of the run: its window must not outlive the application
    static TFreeDocImportBench *bench = new TFreeDocImportBench;
    return *bench;
}

void BM_FreeDocImportSheet(benchmark::State &state)
{
    TFreeDocImportBench &b = FreeDocImportBench();
    b.Open();
    for (auto _ : state)
        b.Import(int(state.range(0)));
    b.Close();
}
BENCHMARK(BM_FreeDocImportSheet)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_FreeDocPlainSheet(benchmark::State &state)
{
    TFreeDocImportBench &b = FreeDocImportBench();
    for (auto _ : state)
        b.Plain(int(state.range(0)));
}
BENCHMARK(BM_FreeDocPlainSheet)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair
    s_freeDocImport("sheet of 999 rows x 10 columns into the free-form window / the reader and a "
                    "QTextTable filled directly (goal 3x)",
                    "BM_FreeDocImportSheet/999", "BM_FreeDocPlainSheet/999");
const TRatioPair
    s_freeDocImportLinear("free-form sheet import of 999 rows / of 333 rows (a third of the size)",
                          "BM_FreeDocImportSheet/999", "BM_FreeDocImportSheet/333");

} // namespace
