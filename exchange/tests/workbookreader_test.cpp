// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/workbookreader.h"

#include "exchange/excel/excelexport.h"
#include "exchange/excel/fieldmap.h"
#include "exchange/tests/workbookfixture.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/tools/officeconverter.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Checks TWorkbookReader on real files in the fixture's temporary folder: packages from
// WriteTestWorkbook, an .xls from the program's own exporter, and bytes put together by hand. The
// reading tests go through TWorkbookReader::Open, then SheetNames and ReadSheet, while the last
// one looks at WorkbookFileInUse alone. Refusals are matched by the Russian text of
// EWorkbookError, so a change of wording in the reader must be made here too. The tests share no
// files; the one process-wide setting touched, the path of the office converter, is put back by
// the test that changes it.
class WorkbookReader : public TWorkbookFolderTest
{
};

TEST_F(WorkbookReader, ReadsWorksheetsByNameWithCellsAsTexts)
{
    const QString file = path("goods.xlsx");
    // "0012" has no "#", so it is stored as a string cell and must keep its zeros, while "#3" and
    // "#1234.5" become number cells. The fixture writes nothing for an empty text, so the third
    // row has no cells at all and the fourth has only column C; the reader must work out their
    // places from the cell positions.
    ASSERT_TRUE(
        WriteTestWorkbook(file,
                          {{QStringLiteral("Товары"),
                            {{QStringLiteral("Код"), QStringLiteral("Кол-во"), QStringLiteral("Цена")},
                             {QStringLiteral("0012"), QStringLiteral("#3"), QStringLiteral("#1234.5")},
                             {},
                             {QString(), QString(), QStringLiteral("#0.1")}}},
                           {QStringLiteral("Лист 2"), {{QStringLiteral("x")}}}},
                          QStringLiteral("Область")));
    const auto reader = TWorkbookReader::Open(file);
    // the named range is no sheet
    EXPECT_EQ(reader->SheetNames(), (QStringList{QStringLiteral("Товары"), QStringLiteral("Лист 2")}));
    const TWorkbookRows rows = reader->ReadSheet(QStringLiteral("Товары"));
    // An ASSERT, since the lines below index up to rows[3] and would run past the end of a shorter
    // list.
    ASSERT_EQ(rows.size(), 4);
    // A number cell holds a double, so 3 must come back as "3", with no decimal tail.
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("0012"), QStringLiteral("3"), QStringLiteral("1234.5")}));
    // The row is padded to the width of the sheet: three empty texts, not an empty list.
    EXPECT_EQ(rows[2], (QStringList{QString(), QString(), QString()})) << "an empty row keeps its place";
    // 0.1 has no exact binary form; the text must be the short one and not the digits of the
    // stored double.
    EXPECT_EQ(rows[3][2], QStringLiteral("0.1"));
    EXPECT_TRUE(ThrowsWithText<EWorkbookError>(
        [&] { reader->ReadSheet(QStringLiteral("Нет такого")); },
        QStringLiteral("Не удалось прочитать файл \"%1\": нет листа \"Нет такого\"")
            .arg(QDir::toNativeSeparators(file))));
}

TEST_F(WorkbookReader, ReadsTheProgramsOwnXlsExport)
{
    // One record with a string, an integer and a float field, so that each kind of cell passes
    // through the exporter and back.
    TDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("NAME"), ftString, 50);
    ds.FieldDefs().Add(QStringLiteral("QTY"), ftInteger);
    ds.FieldDefs().Add(QStringLiteral("PRICE"), ftFloat);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Шины"));
    ds.FieldByName(QStringLiteral("QTY"))->SetAsInteger(12);
    ds.FieldByName(QStringLiteral("PRICE"))->SetAsFloat(99.25);
    ds.Post();
    TFieldMap map;
    for (const char *f : {"NAME", "QTY", "PRICE"})
        map.AddItem(QLatin1String(f), ds.FieldByName(QLatin1String(f)));
    const QString file = path("export.xls");
    TRAWExcelExport().ExportToFile(file, QString(), map, &ds);
    const auto reader = TWorkbookReader::Open(file);
    // The sheet is expected under the base name of the file, "export".
    ASSERT_EQ(reader->SheetNames(), QStringList{QStringLiteral("export")});
    const TWorkbookRows rows = reader->ReadSheet(QStringLiteral("export"));
    // One record gives two rows; the record is rows[1], and what rows[0] holds is not checked.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("Шины"), QStringLiteral("12"), QStringLiteral("99.25")}));
}

// An .xlsb is read through the .xlsx copy LibreOffice makes of it (it takes
// the file by its content: here a package saved under that name); without
// LibreOffice the reader says so, naming the file.
TEST_F(WorkbookReader, AnXlsbWorkbookIsReadThroughLibreOffice)
{
    const QString binary = path("book.xlsb");
    ASSERT_TRUE(WriteTestWorkbook(
        binary, {{QStringLiteral("Лист1"), {{QStringLiteral("Код")}, {QStringLiteral("0012")}}}}));
    // The skip leaves out the rest of the test, the check of the "not installed" message at its
    // end included.
    if (FindOfficeConverter().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const auto reader = TWorkbookReader::Open(binary);
    // The reader works on a converted copy but must go on giving the name the caller opened; the
    // error text below is held to the same rule.
    EXPECT_EQ(reader->FileName(), binary);
    ASSERT_EQ(reader->SheetNames(), QStringList{QStringLiteral("Лист1")});
    EXPECT_EQ(reader->ReadSheet(QStringLiteral("Лист1")),
              (TWorkbookRows{{QStringLiteral("Код")}, {QStringLiteral("0012")}}));
    EXPECT_TRUE(
        ThrowsWithText<EWorkbookError>([&] { reader->ReadSheet(QStringLiteral("Нет")); },
                                       QStringLiteral("Не удалось прочитать файл \"%1\": нет листа \"Нет\"")
                                           .arg(QDir::toNativeSeparators(binary))));

    // The converter's path is shared by the whole process, so the old value is copied before the
    // path is pointed at a file that does not exist.
    const QString saved = OfficeConverterProgram();
    OfficeConverterProgram() = path("no-office");
    // The guard restores the path however the test is left, by an exception too. It holds `saved`
    // by reference, which works because `saved` is declared earlier and so destroyed later.
    const auto restore = qScopeGuard([&saved] { OfficeConverterProgram() = saved; });
    EXPECT_TRUE(ThrowsWithText<EWorkbookError>(
        [&] { TWorkbookReader::Open(binary); },
        QStringLiteral("LibreOffice не установлен: без него файл \"%1\" не преобразовать в формат xlsx. "
                       "Установите пакет libreoffice-calc.")
            .arg(QDir::toNativeSeparators(binary))));
}

TEST_F(WorkbookReader, BadFilesAreRefusedNamingTheFile)
{
    const QString text = path("text.xls");
    writeBytes(text, "Код;Наименование\n1;2\n");
    const QString encrypted = path("secret.xlsx");
    // The signature of a compound file under an .xlsx name: Office keeps an encrypted package in
    // such a container. Only zeros follow, 512 bytes in all, so the password message has to come
    // from the container itself. The explicit length 8 keeps the array independent of a
    // terminating null.
    writeBytes(encrypted, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
    const QString notZip = path("broken.xlsx");
    // Begins like a ZIP archive but has no directory, so a look at the first four bytes accepts it
    // and only opening the archive fails.
    writeBytes(notZip, QByteArray("PK\x03\x04", 4) + QByteArray(40, 'x'));
    const auto shown = [](const QString &f) { return QDir::toNativeSeparators(f); };
    EXPECT_TRUE(ThrowsWithText<EWorkbookError>(
        [&] { TWorkbookReader::Open(path("none.xlsx")); },
        QStringLiteral("Файл \"%1\" не найден").arg(shown(path("none.xlsx")))));
    EXPECT_TRUE(ThrowsWithText<EWorkbookError>(
        [&] { TWorkbookReader::Open(text); },
        QStringLiteral("Файл \"%1\" не является книгой Excel").arg(shown(text))));
    EXPECT_TRUE(ThrowsWithText<EWorkbookError>(
        [&] { TWorkbookReader::Open(encrypted); },
        QStringLiteral("Книга \"%1\" защищена паролем: снимите пароль в Excel и сохраните книгу заново")
            .arg(shown(encrypted))));
    try {
        TWorkbookReader::Open(notZip);
        ADD_FAILURE() << "a broken package was read";
    } catch (const EWorkbookError &e) {
        // The whole message is compared, so details of the archive's own error added to it would
        // fail the test.
        EXPECT_EQ(e.message(), QStringLiteral("Файл \"%1\" не является книгой Excel").arg(shown(notZip)));
    }
}

// Found by the fuzz target: a damaged part of the package came out as the
// archive's own error, past every caller that waits for the reader's, and
// the next read of the sheet went on without the shared texts.
TEST_F(WorkbookReader, ADamagedSharedStringsPartRefusesEveryReadOfTheSheet)
{
    const QString file = path("damaged.xlsx");
    ASSERT_TRUE(WriteTestWorkbook(file, {{QStringLiteral("Лист1"),
                                          {{QStringLiteral("Длинный текст ячейки, сжатый в архиве"),
                                            QStringLiteral("ещё один текст, сжатый в архиве")}}}}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    const QByteArray name("xl/sharedStrings.xml");
    // The fixed part of a ZIP local header is 30 bytes and the name follows it, so the header
    // starts 30 before the name. If the name is not found, -1 - 30 gives -31 and the check below
    // stops the test.
    const qsizetype header = bytes.indexOf(name) - 30; // the local header comes first
    ASSERT_GE(header, 0);
    ASSERT_EQ(bytes.mid(header, 4), QByteArray("PK\x03\x04", 4));
    // ZIP numbers are little-endian. The uchar casts keep bytes from 0x80 up from turning negative
    // where char is signed.
    const auto u16 = [&](qsizetype at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    // The header holds the length of the name at 26 and of the extra field at 28; the packed data
    // starts after both. The name here has 20 characters, so without an extra field the data is at
    // header + 50.
    const qsizetype data = header + 30 + u16(header + 26) + u16(header + 28);
    // Inverts up to ten bytes inside the packed data and leaves the headers and the directory
    // alone, so the package still opens and the damage shows only when the part is unpacked.
    for (qsizetype i = data + 2; i < data + 12 && i < bytes.size(); ++i)
        bytes[i] = char(~bytes[i]);
    writeBytes(file, bytes);
    // Stands outside the try: opening the damaged book must succeed, and the refusal belongs to
    // ReadSheet.
    const auto reader = TWorkbookReader::Open(file);
    // The second pass uses the same reader, to see that a failed read leaves nothing behind that
    // would let the next one through.
    for (int read = 0; read < 2; ++read) {
        try {
            reader->ReadSheet(QStringLiteral("Лист1"));
            ADD_FAILURE() << "read " << read << " gave cells of a damaged book";
        } catch (const EWorkbookError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("повреждён"))) << e.message().toStdString();
        }
    }
}

TEST_F(WorkbookReader, AFileIsInUseWhileLockedOrWithLibreOfficesLockFile)
{
    const QString file = path("book.xlsx");
    ASSERT_TRUE(WriteTestWorkbook(file, {{QStringLiteral("Лист1"), {{QStringLiteral("a")}}}}));
    EXPECT_FALSE(WorkbookFileInUse(file));
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file description, so the function's own open of the file
    // meets the lock even within this process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_TRUE(WorkbookFileInUse(file));
    ::close(fd);
    // Closing the only descriptor released the lock. This also shows the file is free again before
    // the lock file is tried, so each cause is tested alone.
    EXPECT_FALSE(WorkbookFileInUse(file));
    // LibreOffice's lock file lies beside the book and is named ".~lock.", the book's name and
    // "#". No flock is held here, so the answer rests on this file.
    writeBytes(path(".~lock.book.xlsx#"), "user");
    EXPECT_TRUE(WorkbookFileInUse(file));
}

} // namespace
