// SPDX-License-Identifier: GPL-3.0-or-later
// The workbook reader on .xls (written by the project's own tools/xls) and
// .xlsx (written by libxlsxwriter) files, and the marker fill of an .xlsx.
#include "exchange/excel/workbook.h"

#include "platform/error/zrnerror.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

namespace {

const QList<QStringList> s_rows = {
    {QStringLiteral("Код"), QStringLiteral("Наименование"), QStringLiteral("Год")},
    {QStringLiteral("W1"), QStringLiteral("Белый перламутр"), QStringLiteral("2019")},
    {QStringLiteral("{VIN} / {MODEL}"), QString(), QStringLiteral("1.5")}};

class WorkbookRead : public ::testing::Test
{
protected:
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    // The rows above in sheet "Цвета", and one cell in sheet "Второй".
    QString writeXls()
    {
        QFile source(path("book.txt"));
        EXPECT_TRUE(source.open(QIODevice::WriteOnly));
        QString text = QStringLiteral("sheet Цвета\n");
        for (const QStringList &row : s_rows)
            text += row.join(u'\t') + u'\n';
        text += QStringLiteral("sheet Второй\nодин\n");
        source.write(text.toUtf8());
        source.close();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/tools/xls/make_xls.py"),
                      QStringLiteral("--out"), path("book.xls"), path("book.txt")});
        python.waitForFinished(60000);
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return path("book.xls");
    }
    QString writeXlsx()
    {
        const QByteArray file = path("book.xlsx").toLocal8Bit();
        lxw_workbook *book = workbook_new(file.constData());
        lxw_worksheet *colors = workbook_add_worksheet(book, "Цвета");
        for (int r = 0; r < s_rows.size(); ++r)
            for (int c = 0; c < s_rows[r].size(); ++c) {
                const QString &cell = s_rows[r][c];
                bool number = false;
                const double value = cell.toDouble(&number);
                if (number)
                    worksheet_write_number(colors, lxw_row_t(r), lxw_col_t(c), value, nullptr);
                else if (!cell.isEmpty())
                    worksheet_write_string(colors, lxw_row_t(r), lxw_col_t(c), cell.toUtf8().constData(),
                                           nullptr);
            }
        lxw_worksheet *second = workbook_add_worksheet(book, "Второй");
        worksheet_write_string(second, 2, 1, "один",
                               nullptr); // B3: two empty rows, an empty column before it
        EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
        return path("book.xlsx");
    }
    QTemporaryDir m_dir;
};

// Both formats give the sheets by name and every cell as text: numbers as
// they were typed, empty cells empty, every row as wide as the sheet.
TEST_F(WorkbookRead, BothFormatsGiveTheSheetsWithCellsAsText)
{
    for (const QString &file : {writeXls(), writeXlsx()}) {
        SCOPED_TRACE(file.toStdString());
        const TWorkbook book = TWorkbook::Read(file);
        EXPECT_EQ(book.SheetNames(), QStringList({QStringLiteral("Цвета"), QStringLiteral("Второй")}));
        const TWorkbookSheet *colors = book.Sheet(QStringLiteral("цвета"));
        ASSERT_NE(colors, nullptr);
        EXPECT_EQ(colors->Rows, s_rows);
        EXPECT_EQ(book.Sheet(QStringLiteral("Второй"))->Rows.last().last(), QStringLiteral("один"));
        EXPECT_EQ(book.Sheet(QStringLiteral("нет такого")), nullptr);
    }
    const TWorkbookSheet second = TWorkbook::Read(path("book.xlsx")).Sheets().last();
    EXPECT_EQ(second.Rows,
              QList<QStringList>(
                  {{QString(), QString()}, {QString(), QString()}, {QString(), QStringLiteral("один")}}));
}

// Files that are no workbook are refused with the file named; nothing is written.
TEST_F(WorkbookRead, FilesThatAreNoWorkbookAreRefused)
{
    QFile fake(path("not.xlsx"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("plain text, no archive");
    fake.close();
    try {
        TWorkbook::Read(path("not.xlsx"));
        ADD_FAILURE() << "no error";
    } catch (const EZRNError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("не является книгой Excel")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("not.xlsx")));
    }
    EXPECT_THROW(FillWorkbookCells(path("not.xlsx"), [](const QString &, const QString &t) { return t; }),
                 EZRNError);
    ASSERT_TRUE(fake.open(QIODevice::ReadOnly));
    EXPECT_EQ(fake.readAll(), QByteArray("plain text, no archive"));
    // a compound file whose workbook is damaged
    QFile xls(writeXls());
    ASSERT_TRUE(xls.resize(1600));
    EXPECT_THROW(TWorkbook::Read(xls.fileName()), EZRNError);
    EXPECT_THROW(TWorkbook::Read(path("missing.xls")), EZRNError);
}

// The marker fill rewrites the cells that hold a "{" in every sheet and
// leaves the others; the result is read again as a workbook and by xlrd.
TEST_F(WorkbookRead, TheFillReplacesTheCellsOfEverySheet)
{
    const QString file = writeXlsx();
    QStringList seen;
    FillWorkbookCells(file, [&seen](const QString &sheet, const QString &text) {
        seen << sheet + u':' + text;
        return QString(text)
            .replace(QStringLiteral("{VIN}"), QStringLiteral("XTA123"))
            .replace(QStringLiteral("{MODEL}"), QStringLiteral("2107"));
    });
    EXPECT_EQ(seen, QStringList{QStringLiteral("Цвета:{VIN} / {MODEL}")});
    const TWorkbook book = TWorkbook::Read(file);
    EXPECT_EQ(book.Sheet(QStringLiteral("Цвета"))->Rows.last().first(), QStringLiteral("XTA123 / 2107"));
    EXPECT_EQ(book.Sheet(QStringLiteral("Цвета"))->Rows[1][1], QStringLiteral("Белый перламутр"));
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, xlrd\nb = xlrd.open_workbook(sys.argv[1])\n"
                        "sys.stdout.buffer.write(b.sheet_by_index(0).cell_value(2, 0).encode('utf-8'))"),
         file});
    python.waitForFinished(60000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()), QStringLiteral("XTA123 / 2107"));
}

} // namespace
