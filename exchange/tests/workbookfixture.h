// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Workbooks the tests write with libxlsxwriter: sheets of text cells, where
// a cell written "#<number>" becomes a number cell and an empty text no cell.

#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QtCore/QTemporaryDir>

#include <xlsxwriter.h>

#include <gtest/gtest.h>

// A test with a folder of its own for the workbooks it writes.
class TWorkbookFolderTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    void writeBytes(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
};

struct TTestSheet
{
    QString name;
    QList<QStringList> rows;
};

inline bool WriteTestWorkbook(const QString &fileName, const QList<TTestSheet> &sheets,
                              const QString &definedName = QString())
{
    const QByteArray path = QFile::encodeName(fileName);
    lxw_workbook *book = workbook_new(path.constData());
    if (!book)
        return false;
    for (const TTestSheet &sheet : sheets) {
        lxw_worksheet *ws = workbook_add_worksheet(book, sheet.name.toUtf8().constData());
        for (int r = 0; r < sheet.rows.size(); ++r)
            for (int c = 0; c < sheet.rows[r].size(); ++c) {
                const QString &text = sheet.rows[r][c];
                if (text.isEmpty())
                    continue;
                if (text.startsWith(u'#'))
                    worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), text.mid(1).toDouble(), nullptr);
                else
                    worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(),
                                           nullptr);
            }
    }
    if (!definedName.isEmpty() && !sheets.isEmpty())
        workbook_define_name(book, definedName.toUtf8().constData(),
                             QStringLiteral("=%1!$A$1:$B$2").arg(sheets.first().name).toUtf8().constData());
    return workbook_close(book) == LXW_NO_ERROR;
}
