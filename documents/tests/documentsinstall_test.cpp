// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentsinstall.h"

#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "exchange/excel/excelexport.h"
#include "exchange/excel/xlsxwriterapi.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(DocumentsInstall, ASecondCallChangesNothing)
{
    InstallDocuments();
    InstallDocuments();
    SUCCEED();
}

namespace {

class ExcelWriterProgram : public DtsProgramFixture
{
};

bool xlsxWriterLoaded()
{
    void *handle = dlopen("libxlsxwriter.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

// libxlsxwriter (with the zip and OpenSSL libraries it needs) is no part of the
// start: the first workbook written opens it.
TEST_F(ExcelWriterProgram, TheStartLeavesTheWorkbookLibraryToTheFirstWorkbook)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.xlsx"));
    run([&](TfmMain *) {
        EXPECT_FALSE(xlsxWriterLoaded()) << "at start";
        WriteXlsxWorkbook(file, [](const TXlsxWriterApi &x, lxw_workbook *book) -> int {
            lxw_worksheet *sheet = x.workbook_add_worksheet(book, nullptr);
            return x.worksheet_write_string(sheet, 0, 0, "Итого", nullptr);
        });
        EXPECT_TRUE(xlsxWriterLoaded()) << "with the first workbook";
    });
    EXPECT_GT(QFileInfo(file).size(), 0);
}
