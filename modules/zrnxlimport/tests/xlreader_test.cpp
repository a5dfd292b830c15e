// SPDX-License-Identifier: GPL-3.0-or-later
// The three reading engines over the one workbook reader: their header,
// empty-row and file-kind rules on workbooks the tests write.
#include "modules/zrnxlimport/xlreader.h"

#include "data/client/cdstable.h"
#include "exchange/excel/excelexport.h"
#include "exchange/tests/workbookfixture.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// field names, then each row's texts joined by "|"
QStringList XlReaderDump(TcdsTable &t)
{
    QStringList names;
    for (int i = 0; i < t.FieldCount(); ++i)
        names << t.Fields(i)->FieldName();
    // The titles come first, joined by commas. Empty cells keep their bars, so a row of three
    // columns with only the first filled reads "A1||".
    QStringList out{names.join(u',')};
    // Starts from First(), so the dump does not depend on where the table stood; it leaves the
    // table at its end.
    for (t.First(); !t.Eof(); t.Next()) {
        QStringList cells;
        for (int i = 0; i < t.FieldCount(); ++i)
            cells << t.Fields(i)->AsString();
        out << cells.join(u'|');
    }
    return out;
}

// Gives each test its own workbook with the awkward cases on one sheet, so the engines can be
// compared by what they keep, drop or refuse of the same cells.
class XlReaderEngines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_file = m_dir.filePath(QStringLiteral("goods.xlsx"));
        // Columns A and C have the same title once spaces are trimmed, D has no title but holds a
        // value in the last row, and an empty row stands between the two goods. The second sheet
        // has an empty first row above its data, and a named range is there to be left out of the
        // sheet list.
        ASSERT_TRUE(WriteTestWorkbook(m_file,
                                      {{QStringLiteral("Товары"),
                                        {{QStringLiteral(" Код "), QStringLiteral("Наименование"),
                                          QStringLiteral("Код"), QString(), QStringLiteral("Цена")},
                                         {QStringLiteral("0012"), QStringLiteral("Шины"), QStringLiteral("x"),
                                          QString(), QStringLiteral("#10.5")},
                                         {},
                                         {QStringLiteral("0400"), QStringLiteral("Диски"), QString(),
                                          QStringLiteral("пусто"), QStringLiteral("#7")}}},
                                       {QStringLiteral("Пустой"), {{}, {QStringLiteral("a")}}}},
                                      QStringLiteral("Диапазон")));
    }
    // Removes the folder with the workbook when the fixture is destroyed, after the engines local
    // to the test are gone.
    QTemporaryDir m_dir;
    QString m_file;
};

TEST_F(XlReaderEngines, OleDbTrimsTitlesKeepsTextsAndSkipsEmptyRows)
{
    TADOExcelImport engine(m_file);
    QStringList sheets;
    ASSERT_TRUE(engine.GetSheets(sheets));
    EXPECT_EQ(sheets, (QStringList{QStringLiteral("Товары"), QStringLiteral("Пустой")})) << "no named range";
    std::unique_ptr<TcdsTable> data;
    // " Код " is trimmed to "Код" and kept, as the first of the two. "0012" keeps its leading
    // zeros because the cells are read as text.
    ASSERT_TRUE(engine.OpenSheet(QStringLiteral("Товары"), data));
    // the second "Код" and the untitled column go, and the status names them
    EXPECT_EQ(XlReaderDump(*data),
              (QStringList{QStringLiteral("Код,Наименование,Цена"), QStringLiteral("0012|Шины|10.5"),
                           QStringLiteral("0400|Диски|7")}));
    // The letters are the positions on the sheet, not in the opened table, where "Цена" has moved
    // from the fifth place to the third. D is dropped although one of its cells is filled.
    EXPECT_EQ(engine.SkippedColumns(), (QStringList{QStringLiteral("C (\"Код\")"), QStringLiteral("D")}));
    EXPECT_EQ(data->Fields(0)->DataType(), ftMemo);
    // The data in the second row does not help: with an empty title row this engine throws.
    EXPECT_TRUE(ThrowsWithText<EZRNError>([&] { engine.OpenSheet(QStringLiteral("Пустой"), data); },
                                          QStringLiteral("Лист Пустой не содержит данных")));
}

TEST_F(XlReaderEngines, AutomationTakesTitlesAsTheyAreAndAnswersFalseForNoHeader)
{
    TOLEExcelImport engine(m_file);
    std::unique_ptr<TcdsTable> data;
    ASSERT_TRUE(engine.OpenSheet(QStringLiteral("Товары"), data));
    // Without trimming, " Код " and "Код" are different titles, so column C stays, and its empty
    // cell in the last row shows as two bars together. The untitled column and the empty row still
    // go.
    EXPECT_EQ(XlReaderDump(*data),
              (QStringList{QStringLiteral(" Код ,Наименование,Код,Цена"), QStringLiteral("0012|Шины|x|10.5"),
                           QStringLiteral("0400|Диски||7")}));
    // The same sheet that makes the engine above throw is answered here with false, so a caller
    // has to check the result.
    EXPECT_FALSE(engine.OpenSheet(QStringLiteral("Пустой"), data));
}

TEST_F(XlReaderEngines, DaoReadsOnlyTheBinaryWorkbooksAndKeepsEveryRow)
{
    // The refusal comes from the constructor, before any sheet is asked for.
    EXPECT_TRUE(
        ThrowsWithText<EZRNError>([&] { TDAOExcelImport engine(m_file); },
                                  QStringLiteral("Недопустимый формат файла. Технология доступа DAO "
                                                 "предусматривает работу с файлами в формате Excel 97-2003 "
                                                 "(.xls)")));
    const QString xls = m_dir.filePath(QStringLiteral("old.xls"));
    QFile f(xls);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Rows and columns count from zero. Column 1 gets no title and row 2 no record at all, which
    // gives the two gaps checked below.
    f.write(TRAWExcelExport::BeginRecord() + TRAWExcelExport::LabelRecord(0, 0, QStringLiteral("Код")) +
            TRAWExcelExport::LabelRecord(0, 2, QStringLiteral("Вес")) +
            TRAWExcelExport::LabelRecord(1, 0, QStringLiteral("A1")) +
            TRAWExcelExport::NumberRecord(3, 2, 2.5) + TRAWExcelExport::EndRecord());
    f.close();
    TDAOExcelImport engine(xls);
    QStringList sheets;
    ASSERT_TRUE(engine.GetSheets(sheets));
    std::unique_ptr<TcdsTable> data;
    // The records name no sheet, so the name is taken from the engine's own list.
    ASSERT_TRUE(engine.OpenSheet(sheets.first(), data));
    // The untitled second column is kept and named by its position from one, F2. The missing row 2
    // comes back as "||" instead of being skipped.
    EXPECT_EQ(XlReaderDump(*data), (QStringList{QStringLiteral("Код,F2,Вес"), QStringLiteral("A1||"),
                                                QStringLiteral("||"), QStringLiteral("||2.5")}));
}

TEST(XlReaderChoice, TheSettingChoosesTheEngineAndRefusesOtherValuesAndFileKinds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.xlsx"));
    ASSERT_TRUE(WriteTestWorkbook(file, {{QStringLiteral("Лист1"), {{QStringLiteral("a")}}}}));
    // The temporary engine lives until the end of the statement, long enough for the cast, whose
    // result is only compared with null.
    EXPECT_NE(dynamic_cast<TADOExcelImport *>(CreateExcelImport(0, file).get()), nullptr);
    EXPECT_NE(dynamic_cast<TOLEExcelImport *>(CreateExcelImport(2, file).get()), nullptr);
    // A value outside the known engines throws instead of falling back to one of them.
    EXPECT_TRUE(ThrowsWithText<EZRNError>([&] { CreateExcelImport(3, file); },
                                          QStringLiteral("Не выбран механизм импорта из Excel")));
    const QString text = dir.filePath(QStringLiteral("a.txt"));
    // The content is the same workbook, so the extension alone causes the refusal, and the message
    // names the full path.
    QFile::copy(file, text);
    EXPECT_TRUE(ThrowsWithText<EZRNError>([&] { CreateExcelImport(0, text); },
                                          QStringLiteral("Недопустимое расширение файла (%1)").arg(text)));
}

} // namespace
