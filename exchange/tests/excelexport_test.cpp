// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/excelexport.h"

#include "framework/grids/dbgrid.h"
#include "platform/db/datasource.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace {

// CODE (string), NAME (string), QTY (integer), PRICE (float), BIG (large integer), PIC (blob).
std::unique_ptr<TDataSet> ExportGoods()
{
    // Builds the shared two-row fixture and hands ownership to the caller. Tests that keep field
    // pointers, for example through MapAll, need this data set to outlive their map.
    auto ds = std::make_unique<TDataSet>();
    ds->FieldDefs().Add(QStringLiteral("CODE"), ftString, 10);
    ds->FieldDefs().Add(QStringLiteral("NAME"), ftString, 300);
    ds->FieldDefs().Add(QStringLiteral("QTY"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("PRICE"), ftFloat);
    ds->FieldDefs().Add(QStringLiteral("BIG"), ftLargeint);
    ds->FieldDefs().Add(QStringLiteral("PIC"), ftBlob);
    ds->CreateDataSet();
    // The values are picked to expose conversion mistakes: "0101" loses its zero if it becomes a
    // number, 5000000000 does not fit in 32 bits, -3 checks the sign, and 12.5 and 0.25 are exact
    // in binary, so they can be compared with plain equality.
    const struct
    {
        const char *code;
        QString name;
        int qty;
        double price;
        qint64 big;
    } rows[] = {{"0101", QStringLiteral("Лошади"), 5, 12.5, 5000000000LL},
                {"0102", QStringLiteral("Крупный рогатый скот"), -3, 0.25, -7}};
    for (const auto &r : rows) {
        ds->Append();
        ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QString::fromLatin1(r.code));
        ds->FieldByName(QStringLiteral("NAME"))->SetAsString(r.name);
        ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(r.qty);
        ds->FieldByName(QStringLiteral("PRICE"))->SetAsFloat(r.price);
        ds->FieldByName(QStringLiteral("BIG"))->SetAsLargeInt(r.big);
        ds->FieldByName(QStringLiteral("PIC"))->SetAsString(QStringLiteral("\x01\x02"));
        ds->Post();
    }
    // Appending leaves the cursor on the last row. Tests rely on starting at "0101", so that one
    // Next() lands on "0102".
    ds->First();
    return ds;
}

// Adds one item per field under the field's own name, in field order, so an item's index equals
// the field's index; PIC, for example, is item 5. The items refer to the fields of ds and do not
// outlive it.
void MapAll(TDataSet *ds, TFieldMap &map)
{
    for (int i = 0; i < ds->FieldCount(); ++i)
        map.AddItem(ds->Fields(i)->FieldName(), ds->Fields(i));
}

// Runs a Python reader over the file; its one line of JSON.
QJsonObject ReadBack(const QString &script, const QString &file)
{
    QProcess python;
    // the distribution's interpreter, where the packaged readers live
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
    // Also false when the interpreter could not be started, not just when it takes longer than a
    // minute.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The expectations above don't stop the test. Output that isn't JSON gives an empty object,
    // whose "rows" is an empty array, so callers must assert the row count before they index into
    // it.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// "rows" includes the header, but "formats" starts at sheet row 2, so formats[0] belongs to the
// same record as rows[1]. json.dumps escapes non-ASCII text by default, which keeps Cyrillic
// independent of the console encoding.
const QString kReadXlsx = QStringLiteral(R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = [[c.value for c in r] for r in sheet.iter_rows()]
formats = [[c.number_format for c in r] for r in sheet.iter_rows(min_row=2)]
print(json.dumps({"sheets": book.sheetnames, "rows": rows, "formats": formats}))
)");

// Here both lists include the header, unlike the formats of the xlsx reader: kinds[1] goes with
// rows[1].
const QString kReadXls = QStringLiteral(R"(
import json, sys, xlrd
# the file names no code page: its texts are in the writer's 1251
book = xlrd.open_workbook(sys.argv[1], encoding_override="cp1251")
sheet = book.sheet_by_index(0)
rows = [[c.value for c in sheet.row(r)] for r in range(sheet.nrows)]
kinds = [[c.ctype for c in sheet.row(r)] for r in range(sheet.nrows)]
print(json.dumps({"rows": rows, "kinds": kinds}))
)");

// Space-separated hex lets a failed comparison show which byte differs.
QByteArray Hex(const QByteArray &bytes)
{
    return bytes.toHex(' ');
}

} // namespace

TEST(MakeSheetName, ReplacesSeparatorsDropsPointsAndCuts)
{
    // Space, slash and backslash each become an underscore, while the point vanishes, so "2.3"
    // turns into "23".
    EXPECT_EQ(MakeSheetName(QStringLiteral("Товары 1/2.3\\4")), QStringLiteral("Товары_1_23_4"));
    // 31 characters is Excel's limit for a worksheet name.
    EXPECT_EQ(MakeSheetName(QString(40, u'Ж')), QString(31, u'Ж'));
    // In titles the comma and the point become spaces instead. The comma's space joins the one
    // already there, hence two in the middle, and the trailing one is not trimmed.
    EXPECT_EQ(CleanColumnTitle(QStringLiteral("Вес, нетто.")), QStringLiteral("Вес  нетто "));
    // The input has 73 characters and is cut to 64.
    EXPECT_EQ(CleanColumnTitle(QStringLiteral("a|b") + QString(70, u'x')).size(), 64);
    EXPECT_TRUE(CleanColumnTitle(QStringLiteral("a|b")) == QStringLiteral("a_b"));
}

TEST(BuildFieldMapFromGrid, TakesCaptionsThenLabelsAndLeavesOutBang)
{
    auto ds = ExportGoods();
    ds->FieldByName(QStringLiteral("NAME"))->SetDisplayLabel(QStringLiteral("Наименование, полное."));
    ds->FieldByName(QStringLiteral("QTY"))->SetDisplayLabel(QStringLiteral("!"));
    // Hiding a field does not take it out of this map: PRICE is still expected below.
    // BuildFieldMapFromLabels differs here, since it skips hidden fields.
    ds->FieldByName(QStringLiteral("PRICE"))->SetVisible(false);
    ds->FieldByName(QStringLiteral("PIC"))->SetDisplayLabel(QStringLiteral("!"));
    TDataSource source;
    source.SetDataSet(ds.get());
    TDBGridEh grid;
    grid.SetDataSource(&source);
    grid.ClearColumns();
    // The lower-case name must still find the field CODE, so columns are matched without regard to
    // case.
    grid.AddColumn(QStringLiteral("code"), QStringLiteral("Код"));
    grid.AddColumn(QStringLiteral("QTY"), QString()); // empty caption: the label "!" leaves it out
    grid.AddColumn(QStringLiteral("BIG"), QStringLiteral("Итог|всего"));

    TFieldMap map;
    ASSERT_TRUE(BuildFieldMapFromGrid(ds.get(), &grid, map));
    QStringList names;
    for (int i = 0; i < map.Count(); ++i)
        names << map.GetItem(i)->Name;
    // Order follows the data set's fields, not the grid's columns. NAME has no column and falls
    // back to its cleaned label, PRICE has neither and keeps its field name, and QTY and PIC drop
    // out through "!".
    EXPECT_EQ(names, (QStringList{QStringLiteral("Код"), QStringLiteral("Наименование  полное "),
                                  QStringLiteral("PRICE"), QStringLiteral("Итог_всего")}));
    EXPECT_EQ(map.GetItem(3)->SourceField, ds->FieldByName(QStringLiteral("BIG")));

    // Without a grid the labels alone decide: six fields less the two marked "!" leave four.
    TFieldMap noGrid;
    ASSERT_TRUE(BuildFieldMapFromGrid(ds.get(), nullptr, noGrid));
    EXPECT_EQ(noGrid.Count(), 4); // CODE, NAME, PRICE, BIG
}

TEST(BuildFieldMapFromLabels, TakesVisibleFieldsWithTheirOwnLabel)
{
    auto ds = ExportGoods();
    ds->FieldByName(QStringLiteral("NAME"))->SetDisplayLabel(QStringLiteral("Наименование"));
    // A label equal to the field name does not count as a label of its own, so CODE is left out;
    // QTY has one but is hidden. That leaves NAME alone.
    ds->FieldByName(QStringLiteral("CODE"))->SetDisplayLabel(QStringLiteral("CODE"));
    ds->FieldByName(QStringLiteral("QTY"))->SetDisplayLabel(QStringLiteral("Количество"));
    ds->FieldByName(QStringLiteral("QTY"))->SetVisible(false);
    TFieldMap map;
    ASSERT_TRUE(BuildFieldMapFromLabels(ds.get(), map));
    ASSERT_EQ(map.Count(), 1);
    EXPECT_EQ(map.GetItem(0)->Name, QStringLiteral("Наименование"));

    // With no labels set there is nothing to map, and the function reports this by returning
    // false.
    auto plain = ExportGoods();
    TFieldMap none;
    EXPECT_FALSE(BuildFieldMapFromLabels(plain.get(), none));
}

TEST(TExcelExport, BindDropsItemsWithoutATargetFieldAndExportCopiesRecords)
{
    auto source = ExportGoods();
    source->Next(); // the second record stays current
    TDataSet target;
    target.FieldDefs().Add(QStringLiteral("Код"), ftString, 10);
    target.FieldDefs().Add(QStringLiteral("Кол"), ftInteger);
    target.CreateDataSet();
    TFieldMap map;
    map.AddItem(QStringLiteral("Код"), source->FieldByName(QStringLiteral("CODE")));
    // The target has no field of this name, so binding must remove the item; the item for QTY then
    // moves from index 2 to 1.
    map.AddItem(QStringLiteral("Картинка"), source->FieldByName(QStringLiteral("PIC")));
    map.AddItem(QStringLiteral("Кол"), source->FieldByName(QStringLiteral("QTY")));
    TExcelExport::BindFieldMap(&target, map);
    ASSERT_EQ(map.Count(), 2);
    EXPECT_EQ(map.GetItem(1)->TargetField, target.FieldByName(QStringLiteral("Кол")));

    TRAWExcelExport exporter;
    exporter.Export(source.get(), &target, map);
    // A null target must be a harmless no-op: it neither throws nor adds records to the earlier
    // target.
    exporter.Export(source.get(), nullptr, map);
    // Both records arrive although the source stood on the second one, so the export starts from
    // the first record itself.
    EXPECT_EQ(target.RecordCount(), 2);
    target.Last();
    EXPECT_EQ(target.FieldByName(QStringLiteral("Кол"))->AsInteger(), -3);
    // The export has to put the source's cursor back where the caller left it.
    EXPECT_EQ(source->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("0102"));
}

TEST(TRAWExcelExport, RecordsAreTheBinaryCells)
{
    // Each record starts with a two-byte identifier and a two-byte length of what follows, both
    // low byte first: "08 00" announces the eight bytes after it.
    EXPECT_EQ(Hex(TRAWExcelExport::BeginRecord()), "09 08 08 00 00 00 10 00 00 00 00 00");
    EXPECT_EQ(Hex(TRAWExcelExport::EndRecord()), "0a 00 00 00");
    // Length 0a is 10: two bytes each for row, column, format and text length, then two text
    // bytes. The text is in code page 1251, where "Я" is df.
    EXPECT_EQ(Hex(TRAWExcelExport::LabelRecord(1, 2, QStringLiteral("Яa"))),
              "04 02 0a 00 01 00 02 00 00 00 02 00 df 61");
    // Length 0e is 14: six bytes for row, column and format, then the eight bytes of the double,
    // low byte first.
    EXPECT_EQ(Hex(TRAWExcelExport::NumberRecord(3, 0, 1.0)),
              "03 02 0e 00 03 00 00 00 00 00 00 00 00 00 00 00 f0 3f");
    // 5 is stored as 5 * 4 + 2 = 22
    EXPECT_EQ(Hex(TRAWExcelExport::IntegerRecord(1, 1, 5)), "7e 02 0a 00 01 00 01 00 00 00 16 00 00 00");
    // Negative values follow the same rule: -1 * 4 + 2 = -2, which is fe ff ff ff.
    EXPECT_EQ(Hex(TRAWExcelExport::IntegerRecord(0, 0, -1)), "7e 02 0a 00 00 00 00 00 00 00 fe ff ff ff");
    // Regression: values past 30 bits wrapped around inside the integer cell.
    EXPECT_EQ(TRAWExcelExport::IntegerRecord(0, 0, (1 << 29) - 1).left(2), QByteArray("\x7E\x02", 2));
    // 2^29 - 1 is the largest value that fits, as 536870911 * 4 + 2 = 2147483646 stays within a
    // signed 32-bit integer. One more would overflow, so the cell is written as a double.
    EXPECT_EQ(TRAWExcelExport::IntegerRecord(0, 0, 1 << 29), TRAWExcelExport::NumberRecord(0, 0, 1 << 29));
    // The lower bound is -2^29; the first value below it also switches to the double form.
    EXPECT_EQ(TRAWExcelExport::IntegerRecord(0, 0, -(1 << 29) - 1),
              TRAWExcelExport::NumberRecord(0, 0, -(1 << 29) - 1));
    // labels hold at most 255 characters
    EXPECT_EQ(TRAWExcelExport::LabelRecord(0, 0, QString(300, u'x')).size(), 12 + 255);
}

TEST(TRAWExcelExport, FileReadsBackWithXlrd)
{
    TTestWorkplace wp;
    auto ds = ExportGoods();
    ds->Next();
    ds->Edit();
    // Longer than a label can hold, so the file must carry the cut text and still be readable.
    // Editing the second row also leaves the cursor there for the position check after the export.
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QString(300, u'Щ'));
    ds->Post();
    TFieldMap map;
    MapAll(ds.get(), map);
    const QString file = wp.path(QStringLiteral("goods.xls"));
    TRAWExcelExport().ExportToFile(file, QStringLiteral("ignored"), map, ds.get());
    EXPECT_EQ(ds->FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("0102"));

    const QJsonObject book = ReadBack(kReadXls, file);
    const QJsonArray rows = book[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 3);
    // The binary format keeps the blob's column, whereas the ADO workbook leaves it out.
    EXPECT_EQ(rows[0].toArray()[5].toString(), QStringLiteral("PIC"));
    const QJsonArray first = rows[1].toArray();
    EXPECT_EQ(first[1].toString(), QStringLiteral("Лошади"));
    EXPECT_EQ(first[2].toDouble(), 5.0);
    EXPECT_EQ(first[3].toDouble(), 12.5);
    EXPECT_EQ(first[4].toString(), QStringLiteral("5000000000")); // large integers are labels
    EXPECT_EQ(rows[2].toArray()[1].toString(), QString(255, u'Щ'));
    EXPECT_EQ(rows[2].toArray()[2].toDouble(), -3.0);
    const QJsonArray kinds = book[QStringLiteral("kinds")].toArray()[1].toArray();
    EXPECT_EQ(kinds[2].toInt(), 2); // xlrd's number kind
    EXPECT_EQ(kinds[1].toInt(), 1); // text
}

TEST(TXlsxExcelExport, AdoWorkbookKeepsColumnTypesAndLeavesOutBlobs)
{
    TTestWorkplace wp;
    auto ds = ExportGoods();
    TFieldMap map;
    MapAll(ds.get(), map);
    const QString file = wp.path(QStringLiteral("goods.xlsx"));
    TADOExcelExport().ExportToFile(file, QStringLiteral("Товары_1"), map, ds.get());

    const QJsonObject book = ReadBack(kReadXlsx, file);
    EXPECT_EQ(book[QStringLiteral("sheets")].toArray(), QJsonArray{QStringLiteral("Товары_1")});
    const QJsonArray rows = book[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 3);
    // Five titles instead of six: PIC gets no column at all.
    EXPECT_EQ(rows[0].toArray(), (QJsonArray{"CODE", "NAME", "QTY", "PRICE", "BIG"}));
    // "0101" must come back as a string with its zero. BIG is a real number here, not a label as
    // in the binary file; JSON numbers compare as doubles, which hold 5000000000 exactly.
    EXPECT_EQ(rows[1].toArray(), (QJsonArray{"0101", "Лошади", 5, 12.5, 5000000000.0}));
    const QJsonArray formats = book[QStringLiteral("formats")].toArray()[0].toArray();
    // "@" is Excel's text format, which keeps codes such as "0101" from turning into numbers when
    // a cell is edited.
    EXPECT_EQ(formats[0].toString(), QStringLiteral("@"));
    EXPECT_EQ(formats[1].toString(), QStringLiteral("@"));
    EXPECT_EQ(formats[2].toString(), QStringLiteral("General"));
}

TEST(TXlsxExcelExport, AutomationWorkbookKeepsEveryItem)
{
    TTestWorkplace wp;
    auto ds = ExportGoods();
    TFieldMap map;
    MapAll(ds.get(), map);
    const QString file = wp.path(QStringLiteral("auto.xlsx"));
    TOLEExcelExport().ExportToFile(file, QStringLiteral("Лист"), map, ds.get());
    const QJsonArray rows = ReadBack(kReadXlsx, file)[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 3);
    // All six fields, the blob included, in contrast to the ADO export of the same map.
    EXPECT_EQ(rows[0].toArray().size(), 6);
    EXPECT_EQ(rows[2].toArray()[2].toDouble(), -3.0);
}

// The dialog flow of ExportFieldMapToExcel with the mechanism of the setting.
class ExportFieldMapToExcelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = MakeCom<TFakeConfig>();
        // The export finds its setting through the host services, so the fake must be registered
        // before a test calls it. The test keeps its own reference in order to change values
        // later.
        host.add(static_cast<IZRNConfig *>(config.get()));
        ds = ExportGoods();
        MapAll(ds.get(), map);
    }
    // The setting is read anew on each export, so a test may switch it between calls: "3" gives
    // .xls, "0" gives .xlsx, and "7" is rejected.
    void setMechanism(const QString &value)
    {
        config->set(QStringLiteral("Настройки\\Прочие"), QStringLiteral("МеханизмExcel"), value);
    }

    TTestWorkplace wp;
    THostServices host;
    ComPtr<TFakeConfig> config;
    std::unique_ptr<TDataSet> ds;
    // Points at the fields of ds, so it is declared after ds and destroyed before it.
    TFieldMap map;
    // Replies have to be queued before the export call that opens the dialogs.
    TDialogAnswers answers;
};

TEST_F(ExportFieldMapToExcelTest, AppendsTheExtensionAndSaysItIsDone)
{
    setMechanism(QStringLiteral("3"));
    // The name has no extension; the export must add the one that suits the mechanism.
    answers.answerFile(wp.path(QStringLiteral("out")));
    ExportFieldMapToExcel(ds.get(), map, QStringLiteral("Лист 1"));
    EXPECT_TRUE(QFileInfo::exists(wp.path(QStringLiteral("out.xls"))));
    ASSERT_EQ(answers.fileRequests().size(), 1);
    EXPECT_EQ(answers.fileRequests()[0].filter,
              QStringLiteral("Файлы Excel (*.xls)|*.xls|Все файлы (*.*)|*.*"));
    // A single message also shows that no overwrite question came up, since out.xls did not exist
    // yet.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Операция завершена.")});

    setMechanism(QStringLiteral("0"));
    answers.answerFile(wp.path(QStringLiteral("out")));
    ExportFieldMapToExcel(ds.get(), map, QStringLiteral("Лист 1"));
    EXPECT_TRUE(QFileInfo::exists(wp.path(QStringLiteral("out.xlsx"))));
    // Requests accumulate over the test, so the second export's dialog is at index 1.
    EXPECT_EQ(answers.fileRequests()[1].filter,
              QStringLiteral("Файлы Excel (*.xlsx)|*.xlsx|Все файлы (*.*)|*.*"));
}

TEST_F(ExportFieldMapToExcelTest, NoToTheOverwriteQuestionKeepsTheOldFile)
{
    setMechanism(QStringLiteral("3"));
    const QString file = wp.writeFile(QStringLiteral("old.xls"), "old");
    answers.answerFile(file);
    answers.answer(idNo);
    ExportFieldMapToExcel(ds.get(), map, QStringLiteral("x"));
    ASSERT_FALSE(answers.shown().isEmpty());
    EXPECT_TRUE(answers.shown()[0].text.startsWith(QStringLiteral("Внимание! Файл ")));
    // The overwrite question is the one text shown.
    EXPECT_EQ(answers.texts().size(), 1); // no "done" message
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");

    answers.answerFile(file);
    answers.answer(idYes);
    ExportFieldMapToExcel(ds.get(), map, QStringLiteral("x"));
    // The old content was three bytes long, so a larger size shows that the file was really
    // replaced.
    EXPECT_TRUE(QFileInfo(file).size() > 3);
}

TEST_F(ExportFieldMapToExcelTest, BadInputStopsBeforeAnyFileIsTouched)
{
    setMechanism(QStringLiteral("7"));
    EXPECT_THROW_TEXT(ExportFieldMapToExcel(ds.get(), map, QStringLiteral("x")), EZRNError,
                      QStringLiteral("Не выбран механизм экспорта в Excel"));
    // An unknown mechanism is refused before the file dialog opens.
    EXPECT_TRUE(answers.fileRequests().isEmpty());

    setMechanism(QStringLiteral("0"));
    TFieldMap empty;
    EXPECT_THROW_TEXT(ExportFieldMapToExcel(ds.get(), empty, QStringLiteral("x")), EZRNError,
                      QStringLiteral("Отсутствует список соответствия полей"));
    EXPECT_THROW_TEXT(ExportFieldMapToExcel(nullptr, map, QStringLiteral("x")), EZRNError,
                      QStringLiteral("Отсутствуют данные для выгрузки"));
    // A data set without records is refused with the same message as a null one.
    TDataSet none;
    none.FieldDefs().Add(QStringLiteral("A"), ftString, 5);
    none.CreateDataSet();
    EXPECT_THROW_TEXT(ExportDataSetToExcel(&none, nullptr, QStringLiteral("x")), EZRNError,
                      QStringLiteral("Отсутствуют данные для выгрузки"));
    // With no grid, "!" on every label leaves no field to export, so building the map fails
    // although there are records.
    for (int i = 0; i < ds->FieldCount(); ++i)
        ds->Fields(i)->SetDisplayLabel(QStringLiteral("!"));
    EXPECT_THROW_TEXT(ExportDataSetToExcel(ds.get(), nullptr, QStringLiteral("x")), EZRNError,
                      QStringLiteral("Не удалось построить список соответствия полей"));
    EXPECT_TRUE(answers.fileRequests().isEmpty());
}

TEST_F(ExportFieldMapToExcelTest, ReadOnlyTargetFailsAndStaysAsItWas)
{
    for (const char *mechanism : {"0", "3"}) {
        setMechanism(QString::fromLatin1(mechanism));
        // Yields ro0.xlsx and ro3.xls. The extension already suits the mechanism, so the export
        // targets exactly this file.
        const QString file =
            wp.writeFile(QStringLiteral("ro") + QString::fromLatin1(mechanism) +
                             (mechanism[0] == '3' ? QStringLiteral(".xls") : QStringLiteral(".xlsx")),
                         "keep");
        QFile::setPermissions(file, QFileDevice::ReadOwner);
        answers.answerFile(file);
        // The overwrite is agreed to, so the error must come from the write-protected file and not
        // from a refusal.
        answers.answer(idYes);
        EXPECT_THROW(ExportFieldMapToExcel(ds.get(), map, QStringLiteral("x")), EZRNError) << mechanism;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "keep");
        // Looks for a leftover hidden file whose name contains ".ro", such as a temporary one
        // named after the target. Dot files are listed only with QDir::Hidden, and the targets
        // themselves don't match because their names start with "ro".
        EXPECT_EQ(
            QFileInfo(file).dir().entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".ro")).size(),
            0);
    }
}

TEST(TRAWExcelExport, RefusesMoreRowsThanTheFormatNumbers)
{
    TTestWorkplace wp;
    TDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("N"), ftInteger);
    ds.CreateDataSet();
    // Rows are numbered in two bytes, 0 to 65535, and the header takes row 0. These 65536 records
    // would need row 65536, one past the end.
    for (int i = 0; i < 65536; ++i) {
        ds.Append();
        ds.Fields(0)->SetAsInteger(i);
        ds.Post();
    }
    TFieldMap map;
    map.AddItem(QStringLiteral("N"), ds.Fields(0));
    const QString file = wp.path(QStringLiteral("big.xls"));
    EXPECT_THROW(TRAWExcelExport().ExportToFile(file, QString(), map, &ds), EZRNError);
    // The refusal must not leave a partial file behind.
    EXPECT_FALSE(QFileInfo::exists(file));
}
