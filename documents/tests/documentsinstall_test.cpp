// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentsinstall.h"

#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "exchange/excel/excelexport.h"
#include "exchange/excel/importworkbook.h"
#include "exchange/excel/xlsxwriterapi.h"
#include "exchange/unload/xsltview.h"
#include "platform/error/zrnerror.h"
#include "report/engine/frxprinter.h"
#include "report/engine/frxrender.h"

#include <QtCore/QFile>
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

bool libraryLoaded(const char *soname)
{
    void *handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

bool xlsxWriterLoaded()
{
    return libraryLoaded("libxlsxwriter.so.4");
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

// libxml2 and libxslt (the XML check and the customs' view) and libfreexl (old
// .xls workbooks) are no part of the start either: each comes with its first use.
TEST_F(ExcelWriterProgram, TheStartLeavesTheXmlAndOldWorkbookLibrariesToTheirFirstUse)
{
    QTemporaryDir folder;
    const QString xls = folder.filePath(QStringLiteral("old.xls"));
    QFile file(xls);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // a compound file's signature and nothing of a workbook behind it
    file.write(QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0'));
    file.close();
    run([&](TfmMain *) {
        for (const char *soname : {"libxml2.so.2", "libxslt.so.1", "libfreexl.so.1"})
            EXPECT_FALSE(libraryLoaded(soname)) << soname << " at start";
        EXPECT_THROW(TransformXmlForView("<Unknown/>"), EZRNError); // no stylesheet for it
        EXPECT_TRUE(libraryLoaded("libxml2.so.2"));
        EXPECT_TRUE(libraryLoaded("libxslt.so.1"));
        EXPECT_EQ(ProbeWorkbook(xls, false), TWorkbookKind::NotWorkbook);
        EXPECT_TRUE(libraryLoaded("libfreexl.so.1"));
    });
}

// Qt Print Support (the printer's side of printing, in the printer library) and
// libqrencode are no part of the start: the first print and the first QR code
// open them.
TEST_F(ExcelWriterProgram, TheStartLeavesThePrinterAndQrCodeLibrariesToTheirFirstUse)
{
    run([&](TfmMain *) {
        for (const char *soname : {"libQt6PrintSupport.so.6", "libdecldesk_printer.so", "libqrencode.so.4"})
            EXPECT_FALSE(libraryLoaded(soname)) << soname << " at start";
        int modules = 0;
        EXPECT_FALSE(EncodeFrxQRCode(QStringLiteral("10000001/010125/0000001"), &modules).isEmpty());
        EXPECT_EQ(modules, 25); // 23 bytes: version 2 at level M
        EXPECT_TRUE(libraryLoaded("libqrencode.so.4"));
        EXPECT_EQ(FrxPrinterLibrary().version, FrxPrinterLibraryVersion);
        EXPECT_TRUE(libraryLoaded("libQt6PrintSupport.so.6"));
    });
}
