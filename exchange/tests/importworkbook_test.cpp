// SPDX-License-Identifier: GPL-3.0-or-later
// The workbook as an import into a document sees it: sheets with their
// visibility, the used range, merged areas, displayed texts, bold and italic,
// alignments; what a file holds (package, Excel 97-2003, 5.0/95, password);
// the .xls route through LibreOffice and the password route through a
// private decrypted copy.
#include "exchange/excel/importworkbook.h"

#include "exchange/tests/workbookfixture.h"
#include "services/tools/officeconverter.h"
#include "services/transfer/zipfile.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <xlsxwriter.h>

#include <gtest/gtest.h>

namespace {

// Adds to the folder fixture one formatted book, written with libxlsxwriter and then altered
// inside its package. The tests build their other files in the same folder.
class ImportWorkbook : public TWorkbookFolderTest
{
protected:
    // A book of three sheets: "Данные" (merges, fonts, alignments, formats),
    // "Скрытый" hidden, "Служебный" very hidden.
    QString writeFormattedBook()
    {
        const QString file = path("formatted.xlsx");
        // The library takes a byte path, so the name is encoded the way Qt encodes file names for
        // the system.
        lxw_workbook *book = workbook_new(QFile::encodeName(file).constData());
        lxw_format *bold = workbook_add_format(book);
        format_set_bold(bold);
        format_set_italic(bold);
        // Horizontal and vertical alignment are separate settings, so the second call does not
        // replace the first.
        format_set_align(bold, LXW_ALIGN_CENTER);
        format_set_align(bold, LXW_ALIGN_VERTICAL_CENTER);
        lxw_format *italicRight = workbook_add_format(book);
        format_set_italic(italicRight);
        format_set_align(italicRight, LXW_ALIGN_RIGHT);
        format_set_align(italicRight, LXW_ALIGN_VERTICAL_TOP);
        lxw_format *money = workbook_add_format(book);
        format_set_num_format(money, "#,##0.00");
        lxw_format *date = workbook_add_format(book);
        format_set_num_format(date, "dd.mm.yyyy");
        lxw_worksheet *data = workbook_add_worksheet(book, "Данные");
        // Rows and columns count from 0: 1, 1 to 2, 3 is the area B2:D3. The grid read back uses
        // the same counting.
        worksheet_merge_range(data, 1, 1, 2, 3, "Заголовок", bold);
        worksheet_write_string(data, 3, 1, "справа", italicRight);
        worksheet_write_number(data, 3, 2, 1234567.5, money);
        // Dates are stored as day numbers and only the format makes them dates: 45292 is 1 January
        // 2024, and 137 days later, 45429, is 17 May 2024.
        worksheet_write_number(data, 3, 3, 45429, date);
        // Row 4, column 25 is Z5, far from the other cells, which stretches the used range to
        // column Z.
        worksheet_write_number(data, 4, 25, 0.25, nullptr);
        lxw_worksheet *hidden = workbook_add_worksheet(book, "Скрытый");
        worksheet_write_string(hidden, 0, 0, "h", nullptr);
        worksheet_hide(hidden);
        lxw_worksheet *service = workbook_add_worksheet(book, "Служебный");
        worksheet_write_string(service, 0, 0, "s", nullptr);
        // Closing writes the file and frees the book, so the package can be read and changed only
        // after this line.
        EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
        // libxlsxwriter has no very hidden sheet: the third sheet is marked so in the package
        QByteArray xml;
        EXPECT_TRUE(zipfile::ReadEntry(file, QStringLiteral("xl/workbook.xml"), xml));
        // If the name were not found, replace() would change nothing and say nothing; the test
        // would then fail at its check for VeryHidden.
        xml.replace("name=\"\xD0\xA1\xD0\xBB\xD1\x83\xD0\xB6\xD0\xB5\xD0\xB1\xD0\xBD\xD1\x8B\xD0\xB9\"",
                    "name=\"\xD0\xA1\xD0\xBB\xD1\x83\xD0\xB6\xD0\xB5\xD0\xB1\xD0\xBD\xD1\x8B\xD0\xB9\" "
                    "state=\"veryHidden\"");
        zipfile::ReplaceEntries(file, {{QStringLiteral("xl/workbook.xml"), xml}});
        return file;
    }
};

TEST_F(ImportWorkbook, ReadsVisibilityRangeMergesTextsFontsAndAlignments)
{
    const auto reader = TWorkbookReader::Open(writeFormattedBook());
    const QList<TWorkbookSheetInfo> sheets = reader->Sheets();
    ASSERT_EQ(sheets.size(), 3);
    EXPECT_EQ(sheets.at(0).State, TWorkbookSheetState::Visible);
    EXPECT_EQ(sheets.at(1).State, TWorkbookSheetState::Hidden);
    EXPECT_EQ(sheets.at(2).State, TWorkbookSheetState::VeryHidden);
    const TWorkbookGrid grid = reader->ReadGrid(QStringLiteral("Данные"));
    // the used range runs from B2 to Z5: no limit to the columns
    EXPECT_EQ(grid.FirstRow(), 1);
    EXPECT_EQ(grid.FirstColumn(), 1);
    EXPECT_EQ(grid.LastRow(), 4);
    EXPECT_EQ(grid.LastColumn(), 25);
    // The cell asked for is the bottom right corner of the merge. AreaAt answers with the whole
    // area, which starts at 1, 1 and spans 2 rows and 3 columns; a cell outside any merge is an
    // area of one row.
    const TWorkbookArea area = grid.AreaAt(2, 3);
    EXPECT_EQ((QList<int>{area.Row, area.Column, area.RowSpan, area.ColumnSpan}), (QList<int>{1, 1, 2, 3}));
    EXPECT_EQ(grid.AreaAt(3, 1).RowSpan, 1);
    const TWorkbookCell &title = grid.Cell(1, 1);
    EXPECT_EQ(title.Text, QStringLiteral("Заголовок"));
    EXPECT_TRUE(title.Bold);
    EXPECT_TRUE(title.Italic);
    EXPECT_EQ(title.HAlign, TWorkbookHAlign::Center);
    EXPECT_EQ(title.VAlign, TWorkbookVAlign::Center);
    const TWorkbookCell &right = grid.Cell(3, 1);
    EXPECT_FALSE(right.Bold);
    EXPECT_TRUE(right.Italic);
    EXPECT_EQ(right.HAlign, TWorkbookHAlign::Right);
    EXPECT_EQ(right.VAlign, TWorkbookVAlign::Top);
    // The displayed text follows Russian habits whatever the format's own signs say: no-break
    // spaces between thousands and a comma before the decimals.
    EXPECT_EQ(grid.Cell(3, 2).Text, QStringLiteral("1\u00A0234\u00A0567,50"));
    EXPECT_EQ(grid.Cell(3, 2).VAlign, TWorkbookVAlign::Bottom) << "Excel's default";
    EXPECT_EQ(grid.Cell(3, 3).Text, QStringLiteral("17.05.2024"));
    EXPECT_EQ(grid.Cell(4, 25).Text, QStringLiteral("0,25"));
    // A cell before the start of the used range may be asked for; it comes back without a value.
    EXPECT_FALSE(grid.Cell(0, 0).HasValue);
    // the values of the plain read stay as they were
    EXPECT_EQ(reader->ReadSheet(QStringLiteral("Данные")).at(3).at(2), QStringLiteral("1234567.5"));
}

TEST(WorkbookDisplayText, NumbersInTheirFormats)
{
    // Each case holds the value, the format and the text expected. Sections are split by ";": the
    // second is for negative numbers and brings its own sign, so -5 in "0;(0)" is (5), and the
    // third is for zero. A percent sign multiplies by 100. A day is 1, so .75 is 18:00 and 1.25 in
    // [h] is 30 hours. "#.##" drops the comma when no decimals follow.
    const QList<std::tuple<double, const char *, const char *>> cases = {
        {1234.5, "General", "1234,5"},
        {-0.1, "General", "-0,1"},
        {3, "0.00", "3,00"},
        {1234567.891, "#,##0", "1\u00A0234\u00A0568"},
        {-1234.5, "#,##0.00;[Red]-#,##0.00", "-1\u00A0234,50"},
        {-5, "0;(0)", "(5)"},
        {0, "0;-0;\"ноль\"", "ноль"},
        {0.125, "0.0%", "12,5%"},
        {1.5, "0.##", "1,5"},
        {2, "#.##", "2"},
        {12345, "0.00E+00", "1,23E+04"},
        {7, "\"№ \"0", "№ 7"},
        {45429.75, "dd.mm.yyyy hh:mm", "17.05.2024 18:00"},
        {45429, "d mmmm yyyy", "17 мая 2024"},
        {0.5, "h:mm:ss", "12:00:00"},
        {1.25, "[h]:mm", "30:00"},
        {42, "@", "42"}};
    for (const auto &[value, format, shown] : cases)
        EXPECT_EQ(WorkbookDisplayText(value, QString::fromUtf8(format)), QString::fromUtf8(shown)) << format;
}

TEST_F(ImportWorkbook, ProbesWhatTheFileHolds)
{
    const QString book = path("book.xlsx");
    ASSERT_EQ(workbook_close(workbook_new(QFile::encodeName(book).constData())), LXW_NO_ERROR);
    const QString zipOnly = path("other.xlsx");
    // The result is a real ZIP with an entry named xl/workbook.xml but without the rest of a
    // workbook, so neither the archive nor that one entry may be enough for the probe.
    zipfile::AddFile(zipOnly, book, QStringLiteral("book.xlsx"));
    zipfile::ReplaceEntries(zipOnly, {{QStringLiteral("xl/workbook.xml"), QByteArray("<workbook/>")}});
    const QString text = path("text.xlsx");
    writeBytes(text, "Код;Наименование\n");
    const QString encrypted = path("secret.xlsx");
    // Eight leading bytes and 504 zeros fill 512 bytes, and the stream name follows in UTF-16: 14
    // characters, 28 bytes. The lengths are given because the data contains zero bytes, at which a
    // plain string would end.
    QByteArray cfb = QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0');
    cfb += QByteArray(reinterpret_cast<const char *>(u"EncryptionInfo"), 28);
    writeBytes(encrypted, cfb);
    EXPECT_EQ(ProbeWorkbook(book, true), TWorkbookKind::Xlsx);
    EXPECT_EQ(ProbeWorkbook(zipOnly, true), TWorkbookKind::NotXlsxPackage)
        << "a ZIP without the other entries";
    // The flag tells which format is expected, and the same text file is judged by it:
    // NotXlsxPackage when a package is expected, NotWorkbook when it is not.
    EXPECT_EQ(ProbeWorkbook(text, true), TWorkbookKind::NotXlsxPackage);
    EXPECT_EQ(ProbeWorkbook(text, false), TWorkbookKind::NotWorkbook);
    EXPECT_EQ(ProbeWorkbook(book, false), TWorkbookKind::NotWorkbook) << "an .xls that is a package";
    EXPECT_EQ(ProbeWorkbook(encrypted, true), TWorkbookKind::Password);
    // A file that does not exist is an answer too, not an exception.
    EXPECT_EQ(ProbeWorkbook(path("none.xls"), false), TWorkbookKind::NotWorkbook);
}

// The .xls of the program's tool (BIFF8 in a compound file), its BIFF5 form and one with a password record.
QString MakeXls(const QString &folder, const QString &name, const QStringList &options)
{
    const QString source = QDir(folder).filePath(name + QStringLiteral(".txt"));
    {
        // The file object lives in a block of its own, so it is closed and its buffer written
        // before the script reads the file.
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        f.write("sheet Лист1\nКод\tЦена\n1\t2.5\n");
    }
    const QString target = QDir(folder).filePath(name + QStringLiteral(".xls"));
    QProcess tool;
    // The script is found through DECLDESK_SOURCE_DIR, so that variable has to be set for the
    // tests that need an .xls.
    tool.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/tools/xls/make_xls.py")} +
            options + QStringList{QStringLiteral("--out"), target, source});
    tool.waitForFinished(30000);
    // A failed script gives an empty name, which the callers check before they use the file.
    return tool.exitCode() == 0 ? target : QString();
}

TEST_F(ImportWorkbook, ExcelVersionsAndPasswordsOfXlsFiles)
{
    const QString xls = MakeXls(m_dir.path(), QStringLiteral("plain"), {});
    const QString old = MakeXls(m_dir.path(), QStringLiteral("old"), {QStringLiteral("--biff5")});
    const QString locked = MakeXls(m_dir.path(), QStringLiteral("locked"), {QStringLiteral("--filepass")});
    ASSERT_FALSE(xls.isEmpty());
    ASSERT_FALSE(old.isEmpty());
    ASSERT_FALSE(locked.isEmpty());
    EXPECT_EQ(ProbeWorkbook(xls, false), TWorkbookKind::Xls);
    EXPECT_EQ(ProbeWorkbook(old, false), TWorkbookKind::Excel95);
    EXPECT_EQ(ProbeWorkbook(locked, false), TWorkbookKind::Password);
    // A sound .xls is still refused where a package is expected.
    EXPECT_EQ(ProbeWorkbook(xls, true), TWorkbookKind::NotXlsxPackage);
}

TEST_F(ImportWorkbook, AnXlsIsReadThroughLibreOfficeOrAsValuesWithout)
{
    const QString xls = MakeXls(m_dir.path(), QStringLiteral("plain"), {});
    ASSERT_FALSE(xls.isEmpty());
    {
        // without LibreOffice: libfreexl's values
        const QString saved = std::exchange(OfficeConverterProgram(), path("no-soffice"));
        TImportWorkbook book(xls);
        // The program's name is a setting shared by the whole process. It is put back as soon as
        // the book is open, because the second half of the test needs the real converter.
        OfficeConverterProgram() = saved;
        EXPECT_FALSE(book.Converted());
        // Without conversion the cell gives the plain value, 2.5 with a point; through LibreOffice
        // the same cell gives the displayed text, 2,5 with a comma.
        EXPECT_EQ(book.Reader().ReadGrid(QStringLiteral("Лист1")).Cell(1, 1).Text, QStringLiteral("2.5"));
    }
    // The skip stands here so that the part without LibreOffice is tested on every machine.
    if (FindOfficeConverter().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    // Declared outside the block, since the folder is looked for again after the book is
    // destroyed.
    QString privateFolder;
    {
        TImportWorkbook book(xls);
        EXPECT_TRUE(book.Converted());
        EXPECT_TRUE(book.Formatted());
        EXPECT_EQ(book.Reader().SheetNames(), QStringList{QStringLiteral("Лист1")});
        EXPECT_EQ(book.Reader().ReadGrid(QStringLiteral("Лист1")).Cell(1, 1).Text, QStringLiteral("2,5"));
        privateFolder = QFileInfo(book.Reader().FileName()).path();
        EXPECT_TRUE(QFileInfo::exists(privateFolder));
    }
    EXPECT_FALSE(QFileInfo::exists(privateFolder)) << "the private copy goes with the book";
}

TEST_F(ImportWorkbook, APasswordOpensAPrivateDecryptedCopy)
{
    // the decrypting tool stood in by a script of the same protocol: the
    // password on its input, "geheim" right; the real tool is msoffcrypto
    const QString book = path("open.xlsx");
    lxw_workbook *w = workbook_new(QFile::encodeName(book).constData());
    worksheet_write_string(workbook_add_worksheet(w, "Лист1"), 0, 0, "тайна", nullptr);
    ASSERT_EQ(workbook_close(w), LXW_NO_ERROR);
    const QString tool = path("decrypt.sh");
    // The script reads one line as the password, ends with code 3 if it is wrong, and otherwise
    // copies the open book to its fourth argument, the place for the decrypted file.
    writeBytes(tool, QStringLiteral("#!/bin/sh\nread p\n[ \"$p\" = geheim ] || exit 3\ncp %1 \"$4\"\n")
                         .arg(book)
                         .toUtf8());
    // setPermissions replaces all rights, so reading and writing are listed along with the right
    // to execute.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString saved = std::exchange(OfficeDecryptProgram(), tool);
    const QString locked = path("locked.xlsx");
    // Just enough for the file to be taken as one with a password. Its contents are not decrypted:
    // the text found below comes from open.xlsx.
    writeBytes(locked, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                           QByteArray(reinterpret_cast<const char *>(u"EncryptionInfo"), 28));
    {
        TImportWorkbook opened(locked, QStringLiteral("geheim"));
        EXPECT_EQ(opened.Reader().ReadGrid(QStringLiteral("Лист1")).Cell(0, 0).Text, QStringLiteral("тайна"));
        // The reader has to work on the copy and not on the locked file.
        EXPECT_NE(opened.Reader().FileName(), locked);
    }
    // Here the script ends with code 3, and the constructor must turn that into an error that
    // names the locked book, not the copy.
    EXPECT_TRUE(ThrowsWithText<EWorkbookError>(
        [&] { TImportWorkbook wrong(locked, QStringLiteral("nein")); },
        QStringLiteral("Неверный пароль книги \"%1\"").arg(QDir::toNativeSeparators(locked))));
    // Put back only after both openings, which need the script. The checks in between are EXPECT
    // ones, so a failed check does not leave the test before this line.
    OfficeDecryptProgram() = saved;
}

} // namespace
