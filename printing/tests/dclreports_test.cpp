// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration's sheets: the script functions of the boxes, the package of
// sheets and supplement, the print notice and the report list module, over a
// declaration stored on SQLite and on the PostgreSQL server of the test run.
#include "printing/tests/dclreports_fixture.h"

#include "platform/error/zrnerror.h"
#include "printing/reports/dclsheets.h"
#include "printing/reports/outsidereports.h"
#include "printing/reports/reportlistmanager.h"
#include "services/config/zrn_args.h"
#include "report/manager/printcalls.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "tests/support/expectthrow.h"
#include "tests/support/screenshot.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRectF>
#include <QtCore/QRegularExpression>

namespace {

const QString s_crlf = QStringLiteral("\r\n");

// A sheet of the declaration with the goods items given and the data sets
// the sheets add; its box-47 rows are those of the declaration's item 1.
class TTestSheet : public TDCLCustomReport
{
public:
    // The order of the steps matters: ND goes into the filters of both subsets, so it is set
    // before CreateSubset() runs, and the data sets are registered once the subsets exist.
    TTestSheet(Tdm &m, const QList<int> &items)
        : TDCLCustomReport(QStringLiteral("Лист"), QString(), QStringLiteral("FileName1"))
    {
        ND = BoxTextsNd();
        Items = items;
        // This subset holds the whole declaration's goods, not just those in Items. Sorting by G32
        // gives the rows the order of the item numbers.
        goods = m.Doblist->CreateSubset(QStringLiteral("ND"), {TVarRec(ND)}, true, false, -1, false, true);
        goods->SetIndexFieldNames(QStringLiteral("G32"));
        // The filter is fixed to G32 = 1, whatever Items holds, so a test that reads box 47
        // through this sheet has to store its payments under item 1.
        payments = m.decl_G47->CreateSubset(QStringLiteral("ND;G32"), {TVarRec(ND), TVarRec(1)}, true, false,
                                            -1, false, true);
        // These are the names by which script calls such as TBL_PRINT and G32_PRINT refer to the
        // tables. No "DTS" is registered, and IndexAndCasingScenario relies on that to get its
        // error.
        AddDataSet(m.Decl, QStringLiteral("DECL"));
        AddDataSet(m.decl_reg, QStringLiteral("DECL_REG"));
        AddDataSet(goods.get(), QStringLiteral("DOBLIST"));
        // Settings are read here, while the sheet is being made. A test that changes a setting
        // therefore makes a new sheet before it checks the effect.
        ReadSettings();
    }
    // Answers from a field, so a test can switch the blank after the sheet is made, as
    // BlankTypeScenario does.
    QString GetBlankType() override { return blankType; }
    // 40 is the declaration type that the fixture stores, and the same number goes to notPrinted()
    // and into the rows of conditions().
    int GetSettingsType() override { return 40; }
    // Positions count from 1. Other positions get null, which stands for a sheet place without
    // payments. The pointer stays owned by the sheet.
    TDataSet *GetG47DataSet(int position) override { return position == 1 ? payments.get() : nullptr; }
    QString call(const char *name, const QVariantList &args = {})
    {
        // The arguments travel as one QVariant holding a list, and the answer is flattened to
        // text. A test that cares about the type of the answer has to use CallFunction() directly.
        return CallFunction(QLatin1String(name), QVariant(args)).toString();
    }

    // The second letter is the Latin T, added apart from the Cyrillic Д. A "ДТ" typed wholly in
    // Cyrillic looks the same but compares unequal.
    QString blankType = QStringLiteral("Д") + u'T';
    // The sheet owns both subsets, while AddDataSet() and GetG47DataSet() hand out plain pointers
    // to them, so those pointers are good for the sheet's lifetime at most.
    std::unique_ptr<TcdsTable> goods;
    std::unique_ptr<TcdsTable> payments;
};

// Makes a fresh sheet with new subsets and newly read settings. The items are goods numbers (G32),
// while the script functions take positions within this list, counted from 1.
ComPtr<TTestSheet> Sheet(TDclReportsDb &r, const QList<int> &items = {1})
{
    // The caller holds the reference. Called as a temporary, as in Sheet(r)->call(...), the sheet
    // lives to the end of that statement, which is enough for the returned text.
    return MakeCom<TTestSheet>(r.m, items);
}

// --- box 31 ----------------------------------------------------------------------------------------

void Box31Scenario(TDclReportsDb &r)
{
    // Stores the head without goods, because each case below adds a goods row of its own.
    r.declaration(0);
    struct TCase
    {
        // Shown in the failure message, since the loop runs the cases through one shared check.
        const char *what;
        // Column values of the goods row. TDclReportsDb::goods() adds G32 and, where it is
        // missing, G33.
        QVariantMap goods;
        QString text;
    };
    // The expected texts fix the layout: filled parts are joined by CRLF with no break after the
    // last one, and empty parts leave no blank line. In the last case G31_15AMT "3" and G31_15EDI
    // "шт" become "15-3 шт", while the ACME line carries no number of its own.
    const QList<TCase> cases{
        {"all box 31 fields empty", {}, QString()},
        {"part 2 without part 1 is the first line",
         {{QStringLiteral("G311"), QStringLiteral("5")}},
         QStringLiteral("2-5")},
        {"packing kind 1 prints the packing after the places",
         {{QStringLiteral("G311"), QStringLiteral("5")},
          {QStringLiteral("G3110"), QStringLiteral("1")},
          {QStringLiteral("G313"), QStringLiteral("ящик")}},
         QStringLiteral("2-5 ящик")},
        {"packing kind 0 is without packing",
         {{QStringLiteral("G311"), QStringLiteral("5")},
          {QStringLiteral("G3110"), QStringLiteral("0")},
          {QStringLiteral("G313"), QStringLiteral("ящик")}},
         QStringLiteral("2-5 без упаковки/ящик")},
        {"a packing kind that is no number counts as 0",
         {{QStringLiteral("G3110"), QStringLiteral("x")}},
         QStringLiteral("2-без упаковки")},
        {"the description, containers, period and the numbered parts",
         {{QStringLiteral("G312"), QStringLiteral("Стол")},
          {QStringLiteral("G315C"), QStringLiteral("ACME")},
          {QStringLiteral("G315CN"), QStringLiteral("X1")},
          {QStringLiteral("G3160"), QStringLiteral("2")},
          {QStringLiteral("G3161"), QStringLiteral("MSCU1234567")},
          {QStringLiteral("G31_D1"), QDate(2025, 1, 2)},
          {QStringLiteral("G31_D2"), QDate(2025, 3, 4)},
          {QStringLiteral("G3110_2"), QStringLiteral("AB")},
          {QStringLiteral("G3110_3"), QStringLiteral("12")},
          {QStringLiteral("G31_15AMT"), QStringLiteral("3")},
          {QStringLiteral("G31_15EDI"), QStringLiteral("шт")}},
         QStringLiteral(
             "1-Стол\r\nACME X1\r\n3-Конт. 2 шт. MSCU1234567\r\n7-Поставка в период с 02.01.2025 по "
             "04.03.2025\r\n10-AB:12\r\n15-3 шт")},
    };
    int g32 = 0;
    for (const TCase &c : cases) {
        // Numbers the goods rows 1, 2, 3 and so on, one per case, so that the cases share a
        // declaration without overwriting one another.
        r.goods(++g32, c.goods);
        // The sheet holds just this item, so the position passed to G31_TEXT stays 1 while g32
        // grows. It is made after the row is stored because its constructor creates the goods
        // subset.
        const auto sheet = Sheet(r, {g32});
        EXPECT_EQ(sheet->call("G31_TEXT", {1}), c.text) << c.what;
    }
    // Item 1 exists, but the sheet has a single place, so position 2 has to give an empty text and
    // not an error.
    EXPECT_EQ(Sheet(r, {1})->call("G31_TEXT", {2}), QString()) << "a position beyond the sheet's items";
}

// The macro defines two tests from one scenario, here TDCLCustomReportBox31 and
// TDCLCustomReportBox31Pg. Each gets its own TDclReportsDb, so nothing stored by one scenario
// reaches another.
DCL_REPORTS_TEST(TDCLCustomReportBox31, ComposesTheNumberedParts, Box31Scenario)

// --- box 47, the index, casing ----------------------------------------------------------------------

void Box47Scenario(TDclReportsDb &r)
{
    // Stores goods item 1 but no decl_g47 row, which the first two checks need.
    r.declaration(1);
    const auto sheet = Sheet(r);
    EXPECT_EQ(sheet->call("G47COL", {1, QStringLiteral("G474")}), QString()) << "no rows";
    r.setting("Гр47Дополнение", "Да");
    // The notice stands in the G472 column. The check on G471 and G475 further down shows that
    // those columns stay free of it while the setting is still on.
    EXPECT_EQ(Sheet(r)->call("G47COL", {1, QStringLiteral("G472")}), QStringLiteral("СМ. ДОПОЛНЕНИЕ\r\n"))
        << "also without rows";
    // Letter is left empty on purpose: the setting switched on above is still in force, and with
    // it rows that carry a letter are left out of this box, as ExtraSheetPaymentsScenario shows.
    r.db.row("decl_g47", {{QStringLiteral("G32"), 1},
                          {QStringLiteral("Letter"), QString()},
                          {QStringLiteral("G471"), QStringLiteral("2010")},
                          {QStringLiteral("NPP"), 1},
                          {QStringLiteral("G474"), 100.0},
                          {QStringLiteral("G475"), QStringLiteral("ИУ")}});
    r.db.row("decl_g47", {{QStringLiteral("G32"), 1},
                          {QStringLiteral("Letter"), QString()},
                          {QStringLiteral("G471"), QStringLiteral("5010")},
                          {QStringLiteral("NPP"), 2},
                          {QStringLiteral("G474"), 20.0},
                          {QStringLiteral("G475"), QStringLiteral("ИУ")}});
    const auto paid = Sheet(r);
    // Fields named in one call are joined by a slash within the row, and each row ends in CRLF,
    // the last one too. This differs from G31_TEXT, which has no trailing break.
    EXPECT_EQ(paid->call("G47COL", {1, QStringLiteral("G471"), QStringLiteral("G475")}),
              QStringLiteral("2010/ИУ\r\n5010/ИУ\r\n"));
    // Switches the two columns off for type 40, the type that GetSettingsType() answers.
    r.db.notPrinted(40, QStringLiteral("ctG47:G471"));
    r.db.notPrinted(40, QStringLiteral("ctG47:G475"));
    // With both fields suppressed the rows must vanish. A separator left over from each would
    // print as "/\r\n" twice.
    EXPECT_EQ(Sheet(r)->call("G47COL", {1, QStringLiteral("G471"), QStringLiteral("G475")}), QString())
        << "neither column printed: no line at all";
    // GetG47DataSet(2) is null. Without a data set even the notice is left out, although the
    // setting is on.
    EXPECT_EQ(Sheet(r)->call("G47COL", {2, QStringLiteral("G472")}), QString())
        << "no data set at that position";
}

DCL_REPORTS_TEST(TDCLCustomReportBox47, ListsTheColumnsOfTheItem, Box47Scenario)

void IndexAndCasingScenario(TDclReportsDb &r)
{
    r.declaration(0);
    // Item 1 has a zero G38, which is the divisor of the index, so this row covers the division by
    // zero.
    r.goods(1, {{QStringLiteral("G38"), 0.0}, {QStringLiteral("G46"), 100.0}});
    r.goods(2, {{QStringLiteral("G38"), 4.0}, {QStringLiteral("G46"), 10.0}});
    // The sheet is made before the setting is stored, so the values of item 2 alone must not bring
    // the index out.
    EXPECT_EQ(Sheet(r, {1, 2})->call("CVI", {2}), QString()) << "without the setting";
    r.setting("ПечатьИТС", "Да");
    const auto sheet = Sheet(r, {1, 2});
    EXPECT_EQ(sheet->call("CVI", {1}), QString()) << "no net weight";
    // For item 2 the index is G46 / G38 = 10 / 4, printed with two decimals as 2.50 on a line of
    // its own below the heading.
    EXPECT_EQ(sheet->call("CVI", {2}), QStringLiteral("ИТС:\r\n2.50"));

    r.setting("ПечатьЗаглавнымиБуквами", "Да");
    // A new sheet is needed here, because the one above read its settings before capitals were
    // switched on.
    const auto capitals = Sheet(r, {1, 2});
    // The first argument of JOIN is the separator and the rest are the parts, so "-", "стол",
    // "стул" gives "СТОЛ-СТУЛ" once the capitals are applied.
    EXPECT_EQ(capitals->call("JOIN", {QStringLiteral("-"), QStringLiteral("стол"), QStringLiteral("стул")}),
              QStringLiteral("СТОЛ-СТУЛ"));
    // SheetNo is set by hand because this sheet stands alone, outside a package.
    capitals->SheetNo = 3;
    // Asked without the helper call(), which would turn the number into text and hide its type.
    const QVariant page = capitals->CallFunction(QStringLiteral("DOC_PAGE"), QVariant(QVariantList{}));
    EXPECT_EQ(page.typeId(), QMetaType::Int);
    EXPECT_EQ(page.toInt(), 3);
    // Checks the type alone and leaves the value open.
    EXPECT_EQ(capitals->CallFunction(QStringLiteral("TEXPORT"), QVariant(QVariantList{})).typeId(),
              QMetaType::Bool);
    // An unknown function name is answered with an empty text, whereas an unknown data set name,
    // checked below, throws.
    EXPECT_EQ(capitals->call("NO_SUCH_FUNCTION"), QString());
    // The argument is the number of line breaks: 2 gives two CRLF pairs.
    EXPECT_EQ(capitals->call("STR_CRLF", {2}), QStringLiteral("\r\n\r\n"));
    EXPECT_EQ(capitals->call("G32", {2}), QStringLiteral("2"));
    // The constructor of TTestSheet registers DECL, DECL_REG and DOBLIST, so "DTS" cannot be
    // found, and the message must name it.
    EXPECT_THROW_TEXT(capitals->call("TBL_FIELD", {QStringLiteral("DTS"), QStringLiteral("Form")}), EZRNError,
                      QStringLiteral("Набор данных \"DTS\" не найден."));
}

DCL_REPORTS_TEST(TDCLCustomReportFunctions, AnswerTheIndexAndTheCasing, IndexAndCasingScenario)

void Box54Scenario(TDclReportsDb &r)
{
    r.declaration(1);
    // The number has to close the text of the box, hence endsWith(), whatever else is printed
    // before it.
    EXPECT_TRUE(Sheet(r)->call("G54_TEXT").endsWith(BoxTextsNd())) << "the key absent: the number is printed";
    r.setting("ПечатьНомераВГрафе54", "Нет");
    // Looks through the whole text, so the number may not turn up in another place either.
    EXPECT_FALSE(Sheet(r)->call("G54_TEXT").contains(BoxTextsNd()));
}

DCL_REPORTS_TEST(TDCLCustomReportBox54, PrintsTheNumberUnlessSwitchedOff, Box54Scenario)

// Regression: boxes 2, 8, 9 and 14 printed empty when their names were typed
// on the sheet or loaded (their print texts were made by the participant
// editor alone), box 12 and the box 47 total printed empty though filled,
// and box 54 printed no date.
void FilledBoxesScenario(TDclReportsDb &r)
{
    // The names go into the head's own columns G022, G082, G092 and G142, and the map for DECL_REG
    // is left out. Its G02, G08, G09 and G14 are thus not filled here, and TBL_PRINT has to get
    // the names another way.
    r.declaration(1, {{QStringLiteral("G022"), QStringLiteral("SHANGHAI SCREWS LTD")},
                      {QStringLiteral("G082"), QStringLiteral("ООО ПОЛУЧАТЕЛЬ")},
                      {QStringLiteral("G092"), QStringLiteral("ООО ОТВЕТСТВЕННЫЙ")},
                      {QStringLiteral("G142"), QStringLiteral("ООО ДЕКЛАРАНТ")},
                      {QStringLiteral("G12"), 12345.67},
                      {QStringLiteral("G542"), QDate(2019, 2, 14)}});
    // The row carries a letter, and G47SUM still counts it: 775 is the whole of the expected
    // total.
    r.db.row("decl_g47", {{QStringLiteral("G32"), 1},
                          {QStringLiteral("Letter"), QStringLiteral("2")},
                          {QStringLiteral("G471"), QStringLiteral("2010")},
                          {QStringLiteral("NPP"), 1},
                          {QStringLiteral("G474"), 775.0}});
    r.refreshGoods();
    const auto sheet = Sheet(r);
    // Pairs the box asked of DECL_REG with the name expected in it. contains() leaves room for
    // further text around the name in the box.
    for (const auto &[box, name] :
         {std::pair{"G02", "SHANGHAI SCREWS LTD"}, std::pair{"G08", "ООО ПОЛУЧАТЕЛЬ"},
          std::pair{"G09", "ООО ОТВЕТСТВЕННЫЙ"}, std::pair{"G14", "ООО ДЕКЛАРАНТ"}})
        EXPECT_TRUE(sheet->call("TBL_PRINT", {QStringLiteral("DECL_REG"), QLatin1String(box)})
                        .contains(QString::fromUtf8(name)))
            << box << ": "
            << sheet->call("TBL_PRINT", {QStringLiteral("DECL_REG"), QLatin1String(box)}).toStdString();
    EXPECT_EQ(sheet->call("TBL_PRINT", {QStringLiteral("DECL"), QStringLiteral("G12")}),
              QStringLiteral("12345.67"));
    // The stored QDate(2019, 2, 14) must come out as day, month, year with dots.
    EXPECT_TRUE(sheet->call("G54_TEXT").contains(QStringLiteral("14.02.2019")))
        << sheet->call("G54_TEXT").toStdString();
    EXPECT_EQ(sheet->call("G47SUM", {1}), QStringLiteral("775.00"));
}

DCL_REPORTS_TEST(TDCLCustomReportFilledBoxes, PrintWhateverWayTheirValuesCame, FilledBoxesScenario)

TEST(TDCLCustomReportNumberPart, KeepsDigitsOfThePart)
{
    // The slash separates the parts, and the index counts from 0. The unit is dropped and the
    // decimal mark stays as typed, a comma in this part and a dot in the next one.
    EXPECT_EQ(TDCLCustomReport::GetNumberPart(QStringLiteral("12,5 кг / 10.25 кг"), 0),
              QStringLiteral("12,5"));
    EXPECT_EQ(TDCLCustomReport::GetNumberPart(QStringLiteral("12,5 кг / 10.25 кг"), 1),
              QStringLiteral("10.25"));
    // There is no slash, so part 1 does not exist and the answer is empty. Part 0 is not given in
    // its place.
    EXPECT_EQ(TDCLCustomReport::GetNumberPart(QStringLiteral("12"), 1), QString());
}

TEST(TDCLCustomReportDeclarations, AreTheTwentyFiveLiteralLines)
{
    const QStringList &lines = TDCLCustomReport::DeclarationFunctions();
    // Stops the test on a wrong size, since first() and last() below must not be called on an
    // empty list.
    ASSERT_EQ(lines.size(), 25);
    EXPECT_EQ(
        lines.first(),
        QStringLiteral(
            "function G32_PRINT(Index: Integer; DataSet, FieldName: String; Control: String = '): String"));
    EXPECT_EQ(lines.last(), QStringLiteral("function GBCOL(const FieldName: String): String"));
}

// --- the package ------------------------------------------------------------------------------------

struct TPackageShape
{
    // Holds the caption of each member in package order, the main sheet first.
    QStringList captions;
    // Has entries for the TDCLExtra members alone, so its indexes do not run along with captions:
    // five goods give four captions but two lists here.
    QList<QList<int>> items; // of the additional sheets
};

TPackageShape PackageShape(TDCLPackage &package)
{
    // Reduces a package to what the tests compare, so that one equality check covers both the
    // order of the sheets and how the goods are spread over them.
    TPackageShape shape;
    for (int i = 0; i < package.GetCount(); ++i) {
        // Holds a reference to the member while its caption and items are read.
        const ComPtr<IZRNDocument> member = package.GetDocument(i);
        shape.captions << member->GetCaption();
        // The cast tells additional sheets from the main sheet and the supplement, for which it
        // gives null.
        if (auto *extra = dynamic_cast<TDCLExtra *>(member.get()))
            shape.items << extra->Items;
    }
    return shape;
}

void PackageScenario(TDclReportsDb &r)
{
    // The G07 given here ends in a slash and overrides the fixture's default, so the package
    // caption checked below has to fall back on ND.
    r.declaration(5, {{QStringLiteral("G07"), QStringLiteral("10702020/100125/")}});
    const auto package = MakeCom<TDCLReport>();
    // The same arguments are used for all three builds. SetParams() lays the sheets out anew from
    // the stored goods each time it is called.
    const ComPtr<TZRNArgs> args = TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {BoxTextsNd()});
    package->SetParams(args.get());
    TPackageShape shape = PackageShape(*package);
    EXPECT_EQ(shape.captions,
              (QStringList{QStringLiteral("Основной лист ДТ"), QStringLiteral("Добавочный лист № 1"),
                           QStringLiteral("Добавочный лист № 2"), QStringLiteral("Дополнение ДТ")}));
    // Item 1 belongs to the main sheet. The other four fill sheets of three places: 2, 3 and 4 on
    // the first, and 5 alone on the second.
    EXPECT_EQ(shape.items, (QList<QList<int>>{{2, 3, 4}, {5}}));
    EXPECT_EQ(package->GetCaption(), QStringLiteral("ДТ ") + BoxTextsNd())
        << "no number after the last slash";

    const TSchemaSqlNames goods(QStringLiteral("Doblist"));
    // Leaves items 1 to 4. The three beyond the main sheet fill one additional sheet exactly, and
    // no empty second sheet may follow.
    r.db.exec(goods.Text(QStringLiteral("DELETE FROM %0 WHERE %1 = 5"), {QStringLiteral("G32")}));
    // Makes the package take the other supplement, which shows in the last caption changing from
    // "Дополнение ДТ" to "Дополнение к ДТ".
    r.setting("TABLE_OUTSIDE", "Да");
    package->SetParams(args.get());
    shape = PackageShape(*package);
    EXPECT_EQ(shape.items, (QList<QList<int>>{{2, 3, 4}}));
    EXPECT_EQ(shape.captions.last(), QStringLiteral("Дополнение к ДТ"));

    r.db.exec(goods.Text(QStringLiteral("DELETE FROM %0 WHERE %1 > 1"), {QStringLiteral("G32")}));
    package->SetParams(args.get());
    // With item 1 alone there is nothing for an additional sheet. The supplement is still a member
    // here, because a package lists it whether or not it has data.
    EXPECT_EQ(PackageShape(*package).captions.size(), 2) << "one goods item: main sheet and supplement";
}

DCL_REPORTS_TEST(TDCLPackageBuild, LaysThreeItemsOnEachAdditionalSheet, PackageScenario)

void BlankTypeScenario(TDclReportsDb &r)
{
    r.declaration(1, {{QStringLiteral("G542"), QDate(2025, 3, 31)}});
    // No conditions have been loaded yet, so this is the default blank, spelt with the Latin T.
    EXPECT_EQ(DeclarationBlankType(), QStringLiteral("Д") + u'T');
    // Replaces the conditions of type 40 with number 7 alone, which switches the blank to "ТД".
    r.conditions({7});
    EXPECT_EQ(DeclarationBlankType(), QStringLiteral("ТД"));
    const auto sheet = Sheet(r);
    // TVTT depends on what GetBlankType() answers, so the field is changed on the finished sheet.
    // The blank found above does not reach TTestSheet by itself.
    sheet->blankType = QStringLiteral("EEC_TD");
    EXPECT_EQ(sheet->call("TVTT"), QStringLiteral("true"));
}

DCL_REPORTS_TEST(TDCLPrimaryBlankType, FollowsTheTransitCondition, BlankTypeScenario)

void MarkPrintedScenario(TDclReportsDb &r)
{
    // Starts from a status with another bit set, to show that marking adds bit 1 and keeps the
    // rest: 4 | 1 = 5.
    r.declaration(1, {{QStringLiteral("Status"), 4}});
    const auto sheet = MakeCom<TDCLPrimary>();
    EXPECT_EQ(sheet->MarkPrinted(), S_OK);
    EXPECT_EQ(r.m.Decl->FieldByName(QStringLiteral("Status"))->AsInteger(), 5);
    // Reads the row back through a query of its own. The check on r.m.Decl above would also pass
    // if the new value stood only in that data set's edit buffer.
    std::unique_ptr<TcdsQuery> stored = TcdsQuery::CreateFromTable(r.m.Decl);
    stored->ConvertQuotes = false;
    const TSchemaSqlNames decl(QStringLiteral("Decl"));
    stored->SetSQLText(decl.Text(QStringLiteral("SELECT %1 FROM %0"), {QStringLiteral("Status")}));
    stored->Open();
    EXPECT_EQ(stored->Fields(0)->AsInteger(), 5) << "posted";

    // Clears the status as well as setting BLOCK. Otherwise the 5 left from above would hide
    // whether the second call changed anything.
    r.db.exec(decl.Text(QStringLiteral("UPDATE %0 SET %1 = 0, %2 = 'X'"),
                        {QStringLiteral("Status"), QStringLiteral("BLOCK")}));
    // The row was changed by SQL behind the open data set, which has to read it again before
    // MarkPrinted() looks at BLOCK.
    r.m.Decl->Refresh();
    // A blocked declaration is no error: the call still reports S_OK and leaves the status alone.
    EXPECT_EQ(sheet->MarkPrinted(), S_OK);
    EXPECT_EQ(r.m.Decl->FieldByName(QStringLiteral("Status"))->AsInteger(), 0) << "a blocked declaration";
}

DCL_REPORTS_TEST(TDCLPrimaryMarkPrinted, SetsStatusBitOneUnlessBlocked, MarkPrintedScenario)

} // namespace

namespace {

// --- printing through the report manager -----------------------------------------------------------

// A word of the PDF's text layer with its place in millimetres from the page's top left.
struct TPdfWord
{
    // Counts from 1. Zero means that no page has been seen yet.
    int page = 0;
    QRectF rect;
    QString text;
};

// Runs pdftotext in its bounding box mode and picks the words out of the HTML it writes to
// standard output. If the tool cannot be run, the output and so the list are empty, and the checks
// then report the texts as not printed.
QList<TPdfWord> PdfWords(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), fileName, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QList<TPdfWord> words;
    int page = 0;
    // The tool gives coordinates in points, 72 to the inch, and the inch has 25.4 mm. An xMin of
    // 144 becomes 50.8 mm.
    const double mm = 25.4 / 72;
    // Expects a whole word element on one line. The text is taken as it stands in the HTML, so an
    // "&" in a printed text would come back as an entity.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (const QString &line : html.split(u'\n')) {
        // The page element comes before its words, so the counter is already right when they are
        // read.
        if (line.contains(QLatin1String("<page ")))
            ++page;
        const QRegularExpressionMatch m = word.match(line);
        if (m.hasMatch())
            words << TPdfWord{page,
                              QRectF(QPointF(m.captured(1).toDouble() * mm, m.captured(2).toDouble() * mm),
                                     QPointF(m.captured(3).toDouble() * mm, m.captured(4).toDouble() * mm)),
                              m.captured(5)};
    }
    return words;
}

// The layout mode keeps words together in lines. It serves for phrases of several words and for
// their order down the page, which the single words of PdfWords() cannot show.
QString PdfLayout(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

namespace {

// The region of a box of the template on its page, in millimetres.
QRectF TemplateBox(const QString &component, const QString &box)
{
    // Takes the template from dmReports, so the fixture's TdmReports has to be in place.
    TfrxReport *report = dmReports->Template(component);
    // Looks at the template's first page alone, whose margins are used below.
    const auto *page = dynamic_cast<const TfrxReportPage *>(report->Child(0));
    const TfrxComponent *frame = report->FindObject(QStringLiteral("zrnFrame") + box);
    // A box name without a frame gives an empty rectangle, so the check fails in the ordinary way
    // and no null pointer is followed.
    if (!page || !frame)
        return QRectF();
    // Frames are placed relative to the margins, PDF words relative to the corner of the page.
    // With a left margin of 5 mm a frame at 10 mm starts at 15 mm on paper.
    return QRectF(page->LeftMargin() + frame->Left(), page->TopMargin() + frame->Top(), frame->Width(),
                  frame->Height());
}

// The goods items' texts and the boxes the main sheet is checked on.
void FillPrintedDeclaration(TDclReportsDb &r, int goods)
{
    // The texts are joined by hyphens and hold no blanks, because PdfWords() splits at blanks and
    // the checks look for one whole word. The goods are added below, as they need more columns
    // than declaration() fills.
    r.declaration(0,
                  {{QStringLiteral("G011"), QStringLiteral("ИМ")},
                   {QStringLiteral("G012"), QStringLiteral("40")},
                   {QStringLiteral("G221"), QStringLiteral("USD")},
                   {QStringLiteral("G222"), 12345.67},
                   {QStringLiteral("G541FIO"), QStringLiteral("ИВАНОВ")}},
                  {{QStringLiteral("G02"), QStringLiteral("ОТПРАВИТЕЛЬ-ГРАФЫ-2")},
                   {QStringLiteral("G08"), QStringLiteral("ПОЛУЧАТЕЛЬ-ГРАФЫ-8")},
                   {QStringLiteral("G14"), QStringLiteral("ДЕКЛАРАНТ-ГРАФЫ-14")}});
    // Gives each item a text that can be told apart in the PDF: item 4 prints "ТОВАР-4". With no
    // goods, as in ReportListScenario, the loop does nothing.
    for (int i = 1; i <= goods; ++i)
        r.goods(i, {{QStringLiteral("G312"), QStringLiteral("ТОВАР-%1").arg(i)},
                    {QStringLiteral("G33"), QStringLiteral("84713000%1").arg(i % 10)},
                    {QStringLiteral("G38"), 10.0 * i}});
    // One payment for item 1, the item of the main sheet. It is stored even if no goods were asked
    // for.
    r.db.row("decl_g47", {{QStringLiteral("G32"), 1},
                          {QStringLiteral("Letter"), QString()},
                          {QStringLiteral("G471"), QStringLiteral("2010")},
                          {QStringLiteral("NPP"), 1},
                          {QStringLiteral("G474"), 775.0},
                          {QStringLiteral("G475"), QStringLiteral("ИУ")}});
    // goods() writes the rows without reopening Doblist, so it is reopened once at the end.
    r.refreshGoods();
}

void PdfScenario(TDclReportsDb &r)
{
    FillPrintedDeclaration(r, 5);
    // ExportReport() finds the document by its IID among the registered types, so the registration
    // comes first.
    r.manager->RegisterReportType(MakeCom<TDCLReport>()->AsDocument());
    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts"));
    // The folder must exist before the export writes into it, and without it the remaining checks
    // mean nothing.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/declaration-5-items.pdf");
    ASSERT_EQ(ExportReport(IID_TDCLReport, file, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);

    const QList<TPdfWord> words = PdfWords(file);
    // Answers an empty text on success and otherwise the reason, so that a failed comparison shows
    // whether the word is missing or misplaced.
    const auto inBox = [&](const QString &box, const QString &text, int page = 1) {
        // Half a millimetre is allowed on each side, for words that touch the frame.
        const QRectF region = TemplateBox(QStringLiteral("frxDTPrimary"), box).adjusted(-0.5, -0.5, 0.5, 0.5);
        QString found = QStringLiteral("not printed");
        for (const TPdfWord &w : words) {
            if (w.page == page && w.text == text) {
                if (region.contains(w.rect))
                    return QString();
                // The search goes on after a misplaced word, since the same text may stand in
                // several places of the page and one hit inside the box is enough.
                found = QStringLiteral("outside the box");
            }
        }
        return found;
    };
    struct TCase
    {
        const char *box;
        QString text;
    };
    // G31 expects "1-ТОВАР-1", where the leading "1-" is the number of the description part that
    // G31_TEXT puts before G312. G33 of item 1 is "84713000" followed by 1.
    for (const TCase &c :
         {TCase{"G01", QStringLiteral("ИМ")}, TCase{"G02", QStringLiteral("ОТПРАВИТЕЛЬ-ГРАФЫ-2")},
          TCase{"G08", QStringLiteral("ПОЛУЧАТЕЛЬ-ГРАФЫ-8")},
          TCase{"G14", QStringLiteral("ДЕКЛАРАНТ-ГРАФЫ-14")}, TCase{"G22", QStringLiteral("USD")},
          TCase{"G31", QStringLiteral("1-ТОВАР-1")}, TCase{"G33", QStringLiteral("847130001")},
          TCase{"G47", QStringLiteral("2010")}, TCase{"G54", BoxTextsNd()}})
        EXPECT_EQ(inBox(QLatin1String(c.box), c.text), QString()) << c.box << " " << c.text.toStdString();

    // goods items 2 to 4 on the first additional sheet, 5 on the second, each in its column
    const auto onSheet = [&](const QString &text) {
        // Gives the first page that has the word, or 0, which matches none of the expected pages,
        // if it is not printed.
        for (const TPdfWord &w : words)
            if (w.text == text)
                return w.page;
        return 0;
    };
    // Pages follow the package: page 1 is the main sheet with item 1, page 2 takes items 2 to 4
    // and page 3 takes item 5.
    EXPECT_EQ(onSheet(QStringLiteral("1-ТОВАР-2")), 2);
    EXPECT_EQ(onSheet(QStringLiteral("1-ТОВАР-4")), 2);
    EXPECT_EQ(onSheet(QStringLiteral("1-ТОВАР-5")), 3);
    // Item 4 is the third of {2, 3, 4}, so its description belongs in the frame zrnFrameG31_3 of
    // the additional sheet's template.
    const QRectF third = TemplateBox(QStringLiteral("frxDTExtra"), QStringLiteral("G31_3"));
    for (const TPdfWord &w : words) {
        // Finding no such word would pass unnoticed here. The check above that "1-ТОВАР-4" is on
        // page 2 rules that out.
        if (w.text == QStringLiteral("1-ТОВАР-4")) {
            EXPECT_TRUE(third.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.rect))
                << "the third position of sheet 2";
        }
    }
    const QString layout = PdfLayout(file);
    // The heading is two words, so it is looked for in the layout text and not in the word list.
    EXPECT_TRUE(layout.contains(QStringLiteral("ДОБАВОЧНЫЙ ЛИСТ"))) << layout.toStdString();

    // page images for the eye
    QProcess images;
    // The last argument is a file name prefix to which pdftoppm adds the page number. It pads the
    // number to the width of the page count, so the "-1.png" below holds for fewer than ten pages.
    images.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), file,
                  folder + QStringLiteral("/declaration-5-items")});
    EXPECT_TRUE(images.waitForFinished(60000));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/declaration-5-items-1.png")));
}

DCL_REPORTS_TEST(TDCLReportPdf, PrintsEachBoxInsideItsRegion, PdfScenario)

} // namespace

namespace {

// --- supplements -------------------------------------------------------------------------------------

ComPtr<TZRNArgs> DeclArgs(int npp = 0)
{
    // NPP is the number of an adjustment. The default 0 asks for the declaration itself.
    return TZRNArgs::CreateFromArrays({QStringLiteral("ND"), QStringLiteral("NPP")}, {BoxTextsNd(), npp});
}

void TextSupplementScenario(TDclReportsDb &r)
{
    // Set before the goods are stored, so that the supplement has just the stored OUTSIDE texts to
    // go by and starts out without data.
    r.setting("ОборотнаяАвтоматически", "Нет");
    r.declaration(2);
    const auto supplement = MakeCom<TDCLTextOutsideReport>();
    supplement->SetParams(DeclArgs().get());
    EXPECT_EQ(supplement->HasData(), 0) << "no stored text and no goods item text";
    r.manager->RegisterReportType(supplement->AsDocument());
    // Printing through the manager has to refuse an empty document with an error that names it by
    // its caption.
    EXPECT_THROW_TEXT(PrintReport(IID_TDCLTextOutsideReport, {QStringLiteral("ND")}, {BoxTextsNd()}),
                      EZRNError, QStringLiteral("Документ \"Дополнение ДТ\" не содержит данных для печати."));

    const TSchemaSqlNames goods(QStringLiteral("Doblist"));
    // %0 to %2 stand for the table and column names, while the text itself is bound as parameter
    // T. Item 1 stays without a text, so one item has to be enough.
    r.db.exec(goods.Text(QStringLiteral("UPDATE %0 SET %1 = :T WHERE %2 = 2"),
                         {QStringLiteral("OUTSIDE"), QStringLiteral("G32")}),
              {{QStringLiteral("T"), QStringLiteral("ТЕКСТ ТОВАРА 2")}});
    // The supplement has to be given its parameters again to take in the text stored since the
    // first call.
    supplement->SetParams(DeclArgs().get());
    EXPECT_EQ(supplement->HasData(), 1) << "a goods item's stored text is enough";
    EXPECT_EQ(supplement->CallFunction(QStringLiteral("DT_TYPE"), QVariant(QVariantList{})).toString(),
              QStringLiteral("Д") + u'T');
    EXPECT_EQ(supplement->CallFunction(QStringLiteral("G07"), QVariant(QVariantList{})).toString(),
              QStringLiteral("10702020/100125/0000036"));

    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/declaration-text-supplement.pdf");
    ASSERT_EQ(ExportReport(IID_TDCLTextOutsideReport, file, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
    const QString layout = PdfLayout(file);
    EXPECT_TRUE(layout.contains(QStringLiteral("ТЕКСТ ТОВАРА 2"))) << layout.toStdString();
    // The heading repeats the Latin T of the blank type, so the expected text must be spelt the
    // same way.
    EXPECT_TRUE(layout.contains(QStringLiteral("ДОПОЛНЕНИЕ К ДT № 10702020/100125/0000036")))
        << layout.toStdString();
}

DCL_REPORTS_TEST(TDCLTextOutside, PrintsTheGoodsItemsStoredTexts, TextSupplementScenario)

void TableSupplementScenario(TDclReportsDb &r)
{
    r.setting("ОборотнаяАвтоматически", "Нет");
    r.declaration(3, {{QStringLiteral("OUTSIDE"), QStringLiteral("ДОПОЛНЕНИЕ ДЕКЛАРАЦИИ")}});
    // One letter more than the 60 that GROUP_NAME keeps by default, so the name is cut at the
    // smallest length that needs it.
    const QString group = QString(61, u'г');
    // The group text is spread over two rows told apart by UNIQ: 30 letters here and 31 in the
    // next row. The full name checked below proves that they are joined in this order with nothing
    // between.
    r.db.row("DCLDINFO", {{QStringLiteral("G32"), 2},
                          {QStringLiteral("G32G"), 1},
                          {QStringLiteral("NGR"), QStringLiteral("31")},
                          {QStringLiteral("TYP_NGR"), 1},
                          {QStringLiteral("UNIQ"), 1},
                          {QStringLiteral("TEXT1"), group.left(30)}});
    r.db.row("DCLDINFO", {{QStringLiteral("G32"), 2},
                          {QStringLiteral("G32G"), 1},
                          {QStringLiteral("NGR"), QStringLiteral("31")},
                          {QStringLiteral("TYP_NGR"), 1},
                          {QStringLiteral("UNIQ"), 2},
                          {QStringLiteral("TEXT1"), group.mid(30)}});
    // Puts the shared Doblist on item 2, a place that can be told from the first row when
    // AfterPrepare() has restored it.
    ASSERT_TRUE(r.m.Doblist->Locate(QStringLiteral("G32"), 2));

    const auto supplement = MakeCom<TDCLTableOutsideReport>();
    const auto call = [&](const char *name, const QVariantList &args = {}) {
        return supplement->CallFunction(QLatin1String(name), QVariant(args)).toString();
    };
    supplement->SetParams(DeclArgs().get());
    EXPECT_EQ(supplement->HasData(), 1);
    // BeforePrepare() and AfterPrepare() work as a pair: what lies between may move Doblist, and
    // the second call brings the goods position back.
    supplement->BeforePrepare();
    r.m.Doblist->First(); // the template walks the goods items
    // The arguments are the item (G32) and the group (G32G). The 61 letters come back as 60 and
    // three dots.
    EXPECT_EQ(call("GROUP_NAME", {2, 1}), QString(60, u'г') + QStringLiteral("..."));
    // Zero lifts the limit, so the same call now returns all 61 letters.
    supplement->MaxGroupNameLen = 0;
    EXPECT_EQ(call("GROUP_NAME", {2, 1}), group) << "no limit";
    EXPECT_EQ(call("G32_OUTSIDE", {3}), QString()) << "neither text: no line breaks";
    EXPECT_EQ(call("DT_NUM"), QStringLiteral("10702020/100125/0000036"));
    EXPECT_EQ(call("G31_TEXT", {1}), QString());
    supplement->AfterPrepare();
    EXPECT_EQ(r.m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 2)
        << "the goods position comes back";

    // Adjustment 3 gets a number of its own, and DT_NUM adds the adjustment number to it in two
    // digits, "/03".
    r.db.adjust(3, {}, {{QStringLiteral("G07"), QStringLiteral("10702020/200125/0000003")}});
    // The same supplement object is pointed at another document. DT_NUM must follow the new
    // arguments and keep nothing of the declaration's number.
    supplement->SetParams(DeclArgs(3).get());
    EXPECT_EQ(call("DT_NUM"), QStringLiteral("10702020/200125/0000003/03"));
    r.db.adjust(1, {}, {{QStringLiteral("G07"), QStringLiteral("10702020/200125/0000001")}});
    supplement->SetParams(DeclArgs(1).get());
    EXPECT_EQ(call("DT_NUM"), QStringLiteral("10702020/200125/0000001"))
        << "the first adjustment: the number alone";
}

DCL_REPORTS_TEST(TDCLTableOutside, AnswersTheGoodsItemsAndGroups, TableSupplementScenario)

TEST(TDTSTextOutside, TheReverseSideTextCanBeReplaced)
{
    // SetDTSOutsideText() hands back the function that was in place, which is kept so that it can
    // be restored at the end.
    const TDTSOutsideText previous = SetDTSOutsideText([](const QString &nd, int flags, int form) {
        return QStringLiteral("%1 %2 %3").arg(nd).arg(flags).arg(form);
    });
    // Three different values show that the arguments reach the replacement in their order.
    EXPECT_EQ(DTSOutsideText(QStringLiteral("1"), 73, 2), QStringLiteral("1 73 2"));
    // The replacement holds beyond this test, so the earlier function is put back for the tests
    // that follow.
    SetDTSOutsideText(previous);
}

// --- the report list module -----------------------------------------------------------------------

void ReportListScenario(TDclReportsDb &r)
{
    // Stores a head and a payment but no goods, as the last part of the scenario needs.
    FillPrintedDeclaration(r, 0);
    dmReports = nullptr; // the module makes its own
    const auto module = MakeCom<TZRNReportListManager>();
    module->Initialize();
    QString name;
    module->GetName(&name);
    EXPECT_EQ(name, QStringLiteral("Отчеты в программе Ворсилан"));
    // Asking for a number also uses it up. If the start takes none, the next request gives exactly
    // one more.
    const int before = r.manager->NewDocumentID();
    ASSERT_EQ(module->Connect(static_cast<IZRNServer *>(r.db.w.server.get())), S_OK);
    // Connect() has to set the global again after it was cleared above, and the preparation of the
    // sheets further down depends on it.
    ASSERT_TRUE(dmReports);
    // each report takes a document number when made
    EXPECT_EQ(r.manager->NewDocumentID(), before + 1)
        << "the start makes no report: the types come at the first need";
    // This is the first request for the types, and so the moment at which the module makes its
    // reports.
    ComPtr<IZRNStrings> types;
    ASSERT_EQ(r.manager->GetReportTypes(types.put()), S_OK);
    QStringList names;
    for (int i = 0; i < types->GetCount(); ++i)
        names << types->GetString(i);
    // every report type of the program once, in the order the report list shows them
    EXPECT_EQ(names, (QStringList{QStringLiteral("ДТ"),
                                  QStringLiteral("Основной лист ДТ"),
                                  QStringLiteral("Дополнение"),
                                  QStringLiteral("Дополнение ДТ"),
                                  QStringLiteral("ДТС"),
                                  QStringLiteral("ДТС"),
                                  QStringLiteral("Дополнение ДТС"),
                                  QStringLiteral("Детализация расходов"),
                                  QStringLiteral("КДТ"),
                                  QStringLiteral("Дополнение КДТ"),
                                  QStringLiteral("Опись документов"),
                                  QStringLiteral("ДТ"),
                                  QStringLiteral("Заявление о выпуске"),
                                  QStringLiteral("Список товаров по ДТ"),
                                  QStringLiteral("Перечень товаров по ДТ"),
                                  QStringLiteral("Реестр экспресс-грузов"),
                                  QStringLiteral("Реестр реэксп./реимп. экспресс-грузов"),
                                  QStringLiteral("Карточка транспортного средства"),
                                  QStringLiteral("Паспорт транспортного средства (ПТС)"),
                                  QStringLiteral("Утилизационный сбор"),
                                  QStringLiteral("Товарно-транспортная накладная"),
                                  QStringLiteral("Транспортная накладная"),
                                  QStringLiteral("Транспортная накладная"),
                                  QStringLiteral("Акт томоженного досмотра"),
                                  QStringLiteral("Инвойс"),
                                  QStringLiteral("Экспортный инвойс"),
                                  QStringLiteral("Список товаров по инвойсу"),
                                  QStringLiteral("Счет за услуги"),
                                  QStringLiteral("Счет-фактура"),
                                  QStringLiteral("Акт выполненных работ"),
                                  QStringLiteral("Приходный ордер"),
                                  QStringLiteral("Погрузка судовых припасов"),
                                  QStringLiteral("Поручение на погрузку"),
                                  QStringLiteral("Заявление на припасы"),
                                  QStringLiteral("CMR"),
                                  QStringLiteral("CMR"),
                                  QStringLiteral("Выездная декларация"),
                                  QStringLiteral("Заявление на упаковку"),
                                  QStringLiteral("Спецификация"),
                                  QStringLiteral("Акт загрузки"),
                                  QStringLiteral("Товаросопроводительная накладная"),
                                  QStringLiteral("Разнарядка на выдачу грузов"),
                                  QStringLiteral("Заявление на закрытие ДТ"),
                                  QStringLiteral("Заявление на условный выпуск"),
                                  QStringLiteral("Поставка компонентами – общий список"),
                                  QStringLiteral("Ж/д накладная"),
                                  QStringLiteral("Ж/д накладная малой скорости"),
                                  QStringLiteral("Паспорт сделки"),
                                  QStringLiteral("Расчет размера обеспечения")}));

    // a declaration without goods: the main sheet alone, its item boxes empty
    r.setting("ОборотнаяАвтоматически", "Нет");
    // Prepares the whole package without printing it. The lambda keeps the lookup and its
    // reference to the document local.
    const std::shared_ptr<TfrxPreparedPages> pages = [&] {
        ComPtr<IZRNDocument> found;
        r.manager->FindReportType(IID_TDCLReport, found.put());
        const ComPtr<TZRNArgs> args = DeclArgs();
        return r.manager->PrepareDocument(found.get(), args.get());
    }();
    // The package has two members, the main sheet and the supplement. The supplement has no data,
    // so its pages are dropped and one page remains.
    EXPECT_EQ(pages->Count(), 1) << "the empty supplement is left out";
    ComPtr<IZRNDocument> primary;
    r.manager->FindReportType(IID_TDCLPrimaryReport, primary.put());
    ASSERT_TRUE(primary);
    // The main sheet is also a report type of its own and must prepare without a goods item to
    // fill its boxes.
    EXPECT_EQ(r.manager->PrepareDocument(primary.get(), DeclArgs().get())->Count(), 1);
}

DCL_REPORTS_TEST(TZRNReportListManager, RegistersTheDeclarationsReportTypes, ReportListScenario)

} // namespace

namespace {

void KdtSupplementScenario(TDclReportsDb &r)
{
    r.setting("ОборотнаяАвтоматически", "Нет");
    r.declaration(1);
    // The first map holds the adjustment's own columns, here its supplement text, and the second
    // its number.
    r.db.adjust(2, {{QStringLiteral("OUTSIDE"), QStringLiteral("текст кдт")}},
                {{QStringLiteral("G07"), QStringLiteral("10702020/200125/0000002")}});
    // The goods row of adjustment 2. Its text is what makes NoGoodsText false below.
    r.db.row("kdt_dob", {{QStringLiteral("NPP"), 2},
                         {QStringLiteral("G32"), 1},
                         {QStringLiteral("ISKTS"), true},
                         {QStringLiteral("OUTSIDE"), QStringLiteral("ТОВАР КДТ")}});
    const auto supplement = MakeCom<TKDTTextOutsideReport>();
    const auto call = [&](const char *name) {
        return supplement->CallFunction(QLatin1String(name), QVariant(QVariantList{})).toString();
    };
    supplement->SetParams(DeclArgs(2).get());
    EXPECT_EQ(supplement->HasData(), 1);
    EXPECT_EQ(supplement->SupplementText, QStringLiteral("текст кдт"));
    EXPECT_FALSE(supplement->NoGoodsText);
    EXPECT_EQ(call("DT_TYPE"), QStringLiteral("КДТ"));
    // The adjustment's number is followed by "/02", the same rule as for DT_NUM of the table
    // supplement.
    EXPECT_EQ(call("G07"), QStringLiteral("10702020/200125/0000002/02"));
    r.setting("ПечатьЗаглавнымиБуквами", "Да");
    // Repeated after the setting, so that the check runs with capitals switched on. TBL_FIELD must
    // still give the stored small letters.
    supplement->SetParams(DeclArgs(2).get());
    EXPECT_EQ(supplement
                  ->CallFunction(QStringLiteral("TBL_FIELD"),
                                 QVariant(QVariantList{QStringLiteral("DECL"), QStringLiteral("OUTSIDE")}))
                  .toString(),
              QStringLiteral("текст кдт"))
        << "TBL_FIELD keeps the letters";
}

DCL_REPORTS_TEST(TKDTTextOutside, PrintsTheAdjustmentsSupplement, KdtSupplementScenario)

} // namespace

namespace {

void ExtraSheetPaymentsScenario(TDclReportsDb &r)
{
    r.declaration(4);
    // Stores one payment. NPP stays 1 for each of them, and the rows differ by item, letter and
    // kind.
    const auto pay = [&](int g32, const char *letter, const char *kind, double amount) {
        r.db.row("decl_g47", {{QStringLiteral("G32"), g32},
                              {QStringLiteral("Letter"), QLatin1String(letter)},
                              {QStringLiteral("G471"), QLatin1String(kind)},
                              {QStringLiteral("NPP"), 1},
                              {QStringLiteral("G474"), amount},
                              {QStringLiteral("G475"), QStringLiteral("ИУ")}});
    };
    // The one row with a letter. It shows how the box and its sums treat such rows without the
    // setting and with it.
    pay(2, "A", "1010", 50);
    pay(2, "", "2010", 100);
    pay(3, "", "2010", 100);
    pay(3, "", "5010", 20);
    pay(4, "", "2010", 100);
    pay(1, "", "2010", 999); // the main sheet's item is no part of the sheet's sums

    const auto sheetOf = [&] {
        // Builds a new package for each call, so that the sheet is made under the settings in
        // force at that moment.
        const auto package = MakeCom<TDCLReport>();
        package->SetParams(DeclArgs().get());
        // Member 0 is the main sheet and member 1 the first additional one, with items 2, 3 and 4.
        // The returned reference keeps the sheet alive after the package is gone.
        return ComPtr<IZRNDocument>(package->GetDocument(1));
    };
    const auto call = [](IZRNDocument *sheet, const char *name, const QVariantList &args) {
        return dynamic_cast<TDCLExtra *>(sheet)->CallFunction(QLatin1String(name), QVariant(args)).toString();
    };
    ComPtr<IZRNDocument> sheet = sheetOf();
    auto *extra = dynamic_cast<TDCLExtra *>(sheet.get());
    ASSERT_TRUE(extra);
    // Called before the columns are read, as a preparation would do, and matched by AfterPrepare()
    // below.
    extra->BeforePrepare();
    EXPECT_EQ(call(sheet.get(), "G47SUMCOL", {QStringLiteral("G471")}),
              QStringLiteral("1010\r\n2010\r\n5010\r\n"));
    // Kind 2010 adds up to 100 + 100 + 100 = 300 over items 2 to 4, and 1010 and 5010 keep their
    // single amounts. The lines stand in the order of the kinds above, so the two columns line up.
    // The 999 of item 1 would show as 1299.
    EXPECT_EQ(call(sheet.get(), "G47SUMCOL", {QStringLiteral("G474")}), QStringLiteral("50\r\n300\r\n20\r\n"))
        << "one line per kind and method, the sheet's items summed";
    // Position 1 is item 2 here. Its row without a letter comes before the one with a letter, so
    // the order differs from the sorted sums above.
    EXPECT_EQ(call(sheet.get(), "G47COL", {1, QStringLiteral("G471")}), QStringLiteral("2010\r\n1010\r\n"));
    EXPECT_EQ(call(sheet.get(), "G31_TEXT", {4}), QString()) << "a position beyond the sheet's three items";
    extra->AfterPrepare();

    r.setting("Гр47Дополнение", "Да");
    // The old sheet is released by this assignment, so the plain pointer in extra has to be taken
    // again before it is used.
    sheet = sheetOf();
    extra = dynamic_cast<TDCLExtra *>(sheet.get());
    extra->BeforePrepare();
    EXPECT_EQ(call(sheet.get(), "G47COL", {1, QStringLiteral("G471")}), QStringLiteral("2010\r\n"))
        << "the rows with a letter go to the supplement";
    extra->AfterPrepare();
}

DCL_REPORTS_TEST(TDCLExtraPayments, SumsTheSheetsItemsByKindAndMethod, ExtraSheetPaymentsScenario)

} // namespace

namespace {

void ComponentsScenario(TDclReportsDb &r)
{
    r.declaration(0, {{QStringLiteral("G12"), 1000.0}, {QStringLiteral("G12COMP"), 250.0}});
    // G31_12TEXT carries two values divided by a slash. GetNumberPart() takes them apart, the
    // first to stand beside G35 and the second beside G38.
    r.goods(1, {{QStringLiteral("G35"), 12.5},
                {QStringLiteral("G38"), 10.0},
                {QStringLiteral("G31_12TEXT"), QStringLiteral("3,5 кг / 2.25 кг")},
                {QStringLiteral("G46"), 700.0},
                {QStringLiteral("G46COMP"), 70.0}});
    // Made before the condition is loaded, so that it gives the plain values to compare with.
    const auto plain = Sheet(r);
    const auto print = [](TTestSheet &sheet, const char *field) {
        return sheet.call("G32_PRINT", {1, QStringLiteral("DOBLIST"), QLatin1String(field)});
    };
    // The plain texts are read first and reused in the expectations, so that this test checks how
    // the values are joined and does not depend on how numbers are formatted.
    const QString g35 = print(*plain, "G35");
    const QString g38 = print(*plain, "G38");
    const QString g46 = print(*plain, "G46");
    const QString g46comp = print(*plain, "G46COMP");
    const QString g12comp = plain->call("TBL_PRINT", {QStringLiteral("DECL"), QStringLiteral("G12COMP")});
    const QString g12 = plain->call("TBL_PRINT", {QStringLiteral("DECL"), QStringLiteral("G12")});
    EXPECT_FALSE(g35.contains(u'/'));
    r.conditions({39}); // the delivery of separate components
    const auto components = Sheet(r);
    // The added part is copied as typed: "3,5" keeps its comma here, and "2.25" keeps its dot in
    // the next check.
    EXPECT_EQ(print(*components, "G35"), g35 + QStringLiteral("/3,5"));
    EXPECT_EQ(print(*components, "G38"), g38 + QStringLiteral("/2.25"));
    // G46 takes its second value from the separate column G46COMP, not from the text of
    // G31_12TEXT. G12 does the same with G12COMP.
    EXPECT_EQ(print(*components, "G46"), g46 + u'/' + g46comp);
    EXPECT_EQ(components->call("TBL_PRINT", {QStringLiteral("DECL"), QStringLiteral("G12")}),
              g12 + u'/' + g12comp);
}

DCL_REPORTS_TEST(TDCLCustomReportComponents, JoinTheComponentsValues, ComponentsScenario)

} // namespace

namespace {

void TableSupplementPdfScenario(TDclReportsDb &r)
{
    r.setting("ОборотнаяАвтоматически", "Нет");
    r.declaration(2, {{QStringLiteral("OUTSIDE"), QStringLiteral("ДОПОЛНЕНИЕ ДЕКЛАРАЦИИ")}});
    // The group needs this row of its own, and the text printed as its name comes from the
    // DCLDINFO row with the same G32 and G32G. Item 1 is left without groups.
    r.db.row("TOVG", {{QStringLiteral("G32"), 2},
                      {QStringLiteral("G32G"), 1},
                      {QStringLiteral("G31_11"), QStringLiteral("Ф")}});
    r.db.row("DCLDINFO", {{QStringLiteral("G32"), 2},
                          {QStringLiteral("G32G"), 1},
                          {QStringLiteral("NGR"), QStringLiteral("31")},
                          {QStringLiteral("TYP_NGR"), 1},
                          {QStringLiteral("UNIQ"), 1},
                          {QStringLiteral("TEXT1"), QStringLiteral("КРЕСЛА ОФИСНЫЕ")}});
    // Reopens Doblist after the rows were stored, before the report is prepared.
    r.refreshGoods();
    r.manager->RegisterReportType(MakeCom<TDCLTableOutsideReport>()->AsDocument());
    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/declaration-table-supplement.pdf");
    ASSERT_EQ(ExportReport(IID_TDCLTableOutsideReport, file, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
    const QString layout = PdfLayout(file);
    // Checks that each text is there at all. The order checks below need this, as indexOf() gives
    // -1 for a missing text and would let the comparison mislead.
    for (const QString &text :
         {QStringLiteral("ДОПОЛНЕНИЕ К ДT № 10702020/100125/0000036"), QStringLiteral("Товар № 1"),
          QStringLiteral("Товар № 2"), QStringLiteral("Графа 31.1 - Описание и характеристики товара:"),
          QStringLiteral("Группа 1: КРЕСЛА ОФИСНЫЕ")})
        EXPECT_TRUE(layout.contains(text)) << text.toStdString() << "\n" << layout.toStdString();
    EXPECT_LT(layout.indexOf(QStringLiteral("Товар № 2")), layout.indexOf(QStringLiteral("КРЕСЛА")))
        << "the group under its goods item";
    // indexOf() finds the first occurrence. Item 1 has no box 31 text, so the heading may not
    // appear before the number of item 2.
    EXPECT_LT(layout.indexOf(QStringLiteral("Товар № 2")), layout.indexOf(QStringLiteral("Графа 31.1")))
        << "the goods item's box 31 text under its number";
}

DCL_REPORTS_TEST(TDCLTableOutsidePdf, PrintsTheGoodsItemsWithTheirGroups, TableSupplementPdfScenario)

} // namespace
