// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of Excel workbooks under libFuzzer: the input is a workbook
// file as a broker picks it in the import window. Opening it and reading
// every sheet either answers the reader's own error or gives the cells; a
// second read of a sheet gives the same cells, and its grid (formats, displayed
// texts, merged areas) keeps its areas whole. Only the .xlsx side is ours:
// a compound file goes to libfreexl, whose own string decoding reads outside
// its stack buffer on damaged records within seconds (Debian 12's 1.0.6), so
// those inputs are left out here; an .xlsb goes to LibreOffice, which is
// not started here either (the reader then answers that it is missing).
#include "exchange/excel/workbookreader.h"
#include "services/tools/officeconverter.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const QString &WorkbookFuzzFile()
{
    static QTemporaryDir folder;
    static const QString file = folder.filePath(QStringLiteral("input.xls"));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    static const unsigned char compoundFile[] = {0xD0, 0xCF, 0x11, 0xE0};
    if (size >= sizeof compoundFile && std::memcmp(data, compoundFile, sizeof compoundFile) == 0)
        return -1; // not added to the corpus
    static const bool noOffice = [] {
        OfficeConverterProgram() = QStringLiteral("/nonexistent/soffice");
        return true;
    }();
    (void)noOffice;
    const QString &fileName = WorkbookFuzzFile();
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        const std::unique_ptr<TWorkbookReader> reader = TWorkbookReader::Open(fileName);
        for (const QString &sheet : reader->SheetNames()) {
            const TWorkbookRows rows = reader->ReadSheet(sheet);
            if (reader->ReadSheet(sheet) != rows) {
                std::fprintf(stderr, "the sheet reads otherwise the second time\n");
                std::abort();
            }
            // the sheet as the free-form import reads it: formats, displayed texts, merged areas
            const TWorkbookGrid grid = reader->ReadGrid(sheet);
            if (grid.HasRange() && (grid.RowCount() < 1 || grid.ColumnCount() < 1)) {
                std::fprintf(stderr, "a used range without rows or columns\n");
                std::abort();
            }
            for (const TWorkbookArea &area : grid.Areas())
                if (grid.AreaAt(area.Row + area.RowSpan - 1, area.Column + area.ColumnSpan - 1).Row !=
                    area.Row) {
                    std::fprintf(stderr, "a merged area does not cover its last cell\n");
                    std::abort();
                }
        }
        reader->Sheets();
    } catch (const EWorkbookError &) {
        // the reader named what it could not read: that is its answer
    }
    return 0;
}
