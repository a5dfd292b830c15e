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
#include "tests/support/expectthrow.h"

namespace {

const QString s_crlf = QStringLiteral("\r\n");

// A sheet of the declaration with the goods items given and the data sets
// the sheets add; its box-47 rows are those of the declaration's item 1.
class TTestSheet : public TDCLCustomReport
{
public:
    TTestSheet(Tdm &m, const QList<int> &items)
        : TDCLCustomReport(QStringLiteral("Лист"), QString(), QStringLiteral("FileName1"))
    {
        ND = BoxTextsNd();
        Items = items;
        goods = m.Doblist->CreateSubset(QStringLiteral("ND"), {TVarRec(ND)}, true, false, -1, false, true);
        goods->SetIndexFieldNames(QStringLiteral("G32"));
        payments = m.decl_G47->CreateSubset(QStringLiteral("ND;G32"), {TVarRec(ND), TVarRec(1)}, true, false,
                                            -1, false, true);
        AddDataSet(m.Decl, QStringLiteral("DECL"));
        AddDataSet(m.decl_reg, QStringLiteral("DECL_REG"));
        AddDataSet(goods.get(), QStringLiteral("DOBLIST"));
        ReadSettings();
    }
    QString GetBlankType() override { return blankType; }
    int GetSettingsType() override { return 40; }
    TDataSet *GetG47DataSet(int position) override { return position == 1 ? payments.get() : nullptr; }
    QString call(const char *name, const QVariantList &args = {})
    {
        return CallFunction(QLatin1String(name), QVariant(args)).toString();
    }

    QString blankType = QStringLiteral("Д") + u'T';
    std::unique_ptr<TcdsTable> goods;
    std::unique_ptr<TcdsTable> payments;
};

ComPtr<TTestSheet> Sheet(TDclReportsDb &r, const QList<int> &items = {1})
{
    return MakeCom<TTestSheet>(r.m, items);
}

// --- box 31 ----------------------------------------------------------------------------------------

void Box31Scenario(TDclReportsDb &r)
{
    r.declaration(0);
    struct TCase
    {
        const char *what;
        QVariantMap goods;
        QString text;
    };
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
        r.goods(++g32, c.goods);
        const auto sheet = Sheet(r, {g32});
        EXPECT_EQ(sheet->call("G31_TEXT", {1}), c.text) << c.what;
    }
    EXPECT_EQ(Sheet(r, {1})->call("G31_TEXT", {2}), QString()) << "a position beyond the sheet's items";
}

DCL_REPORTS_TEST(TDCLCustomReportBox31, ComposesTheNumberedParts, Box31Scenario)

// --- box 47, the index, casing ----------------------------------------------------------------------

void Box47Scenario(TDclReportsDb &r)
{
    r.declaration(1);
    const auto sheet = Sheet(r);
    EXPECT_EQ(sheet->call("G47COL", {1, QStringLiteral("G474")}), QString()) << "no rows";
    r.setting("Гр47Дополнение", "Да");
    EXPECT_EQ(Sheet(r)->call("G47COL", {1, QStringLiteral("G472")}), QStringLiteral("СМ. ДОПОЛНЕНИЕ\r\n"))
        << "also without rows";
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
    EXPECT_EQ(paid->call("G47COL", {1, QStringLiteral("G471"), QStringLiteral("G475")}),
              QStringLiteral("2010/ИУ\r\n5010/ИУ\r\n"));
    r.db.notPrinted(40, QStringLiteral("ctG47:G471"));
    r.db.notPrinted(40, QStringLiteral("ctG47:G475"));
    EXPECT_EQ(Sheet(r)->call("G47COL", {1, QStringLiteral("G471"), QStringLiteral("G475")}), QString())
        << "neither column printed: no line at all";
    EXPECT_EQ(Sheet(r)->call("G47COL", {2, QStringLiteral("G472")}), QString())
        << "no data set at that position";
}

DCL_REPORTS_TEST(TDCLCustomReportBox47, ListsTheColumnsOfTheItem, Box47Scenario)

void IndexAndCasingScenario(TDclReportsDb &r)
{
    r.declaration(0);
    r.goods(1, {{QStringLiteral("G38"), 0.0}, {QStringLiteral("G46"), 100.0}});
    r.goods(2, {{QStringLiteral("G38"), 4.0}, {QStringLiteral("G46"), 10.0}});
    EXPECT_EQ(Sheet(r, {1, 2})->call("CVI", {2}), QString()) << "without the setting";
    r.setting("ПечатьИТС", "Да");
    const auto sheet = Sheet(r, {1, 2});
    EXPECT_EQ(sheet->call("CVI", {1}), QString()) << "no net weight";
    EXPECT_EQ(sheet->call("CVI", {2}), QStringLiteral("ИТС:\r\n2.50"));

    r.setting("ПечатьЗаглавнымиБуквами", "Да");
    const auto capitals = Sheet(r, {1, 2});
    EXPECT_EQ(capitals->call("JOIN", {QStringLiteral("-"), QStringLiteral("стол"), QStringLiteral("стул")}),
              QStringLiteral("СТОЛ-СТУЛ"));
    capitals->SheetNo = 3;
    const QVariant page = capitals->CallFunction(QStringLiteral("DOC_PAGE"), QVariant(QVariantList{}));
    EXPECT_EQ(page.typeId(), QMetaType::Int);
    EXPECT_EQ(page.toInt(), 3);
    EXPECT_EQ(capitals->CallFunction(QStringLiteral("TEXPORT"), QVariant(QVariantList{})).typeId(),
              QMetaType::Bool);
    EXPECT_EQ(capitals->call("NO_SUCH_FUNCTION"), QString());
    EXPECT_EQ(capitals->call("STR_CRLF", {2}), QStringLiteral("\r\n\r\n"));
    EXPECT_EQ(capitals->call("G32", {2}), QStringLiteral("2"));
    EXPECT_THROW_TEXT(capitals->call("TBL_FIELD", {QStringLiteral("DTS"), QStringLiteral("Form")}), EZRNError,
                      QStringLiteral("Набор данных \"DTS\" не найден."));
}

DCL_REPORTS_TEST(TDCLCustomReportFunctions, AnswerTheIndexAndTheCasing, IndexAndCasingScenario)

void Box54Scenario(TDclReportsDb &r)
{
    r.declaration(1);
    EXPECT_TRUE(Sheet(r)->call("G54_TEXT").endsWith(BoxTextsNd())) << "the key absent: the number is printed";
    r.setting("ПечатьНомераВГрафе54", "Нет");
    EXPECT_FALSE(Sheet(r)->call("G54_TEXT").contains(BoxTextsNd()));
}

DCL_REPORTS_TEST(TDCLCustomReportBox54, PrintsTheNumberUnlessSwitchedOff, Box54Scenario)

TEST(TDCLCustomReportNumberPart, KeepsDigitsOfThePart)
{
    EXPECT_EQ(TDCLCustomReport::GetNumberPart(QStringLiteral("12,5 кг / 10.25 кг"), 0),
              QStringLiteral("12,5"));
    EXPECT_EQ(TDCLCustomReport::GetNumberPart(QStringLiteral("12,5 кг / 10.25 кг"), 1),
              QStringLiteral("10.25"));
    EXPECT_EQ(TDCLCustomReport::GetNumberPart(QStringLiteral("12"), 1), QString());
}

TEST(TDCLCustomReportDeclarations, AreTheTwentyFiveLiteralLines)
{
    const QStringList &lines = TDCLCustomReport::DeclarationFunctions();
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
    QStringList captions;
    QList<QList<int>> items; // of the additional sheets
};

TPackageShape PackageShape(TDCLPackage &package)
{
    TPackageShape shape;
    for (int i = 0; i < package.GetCount(); ++i) {
        const ComPtr<IZRNDocument> member = package.GetDocument(i);
        shape.captions << member->GetCaption();
        if (auto *extra = dynamic_cast<TDCLExtra *>(member.get()))
            shape.items << extra->Items;
    }
    return shape;
}

void PackageScenario(TDclReportsDb &r)
{
    r.declaration(5, {{QStringLiteral("G07"), QStringLiteral("10702020/100125/")}});
    const auto package = MakeCom<TDCLReport>();
    const ComPtr<TZRNArgs> args = TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {BoxTextsNd()});
    package->SetParams(args.get());
    TPackageShape shape = PackageShape(*package);
    EXPECT_EQ(shape.captions,
              (QStringList{QStringLiteral("Основной лист ДТ"), QStringLiteral("Добавочный лист № 1"),
                           QStringLiteral("Добавочный лист № 2"), QStringLiteral("Дополнение ДТ")}));
    EXPECT_EQ(shape.items, (QList<QList<int>>{{2, 3, 4}, {5}}));
    EXPECT_EQ(package->GetCaption(), QStringLiteral("ДТ ") + BoxTextsNd())
        << "no number after the last slash";

    const TSchemaSqlNames goods(QStringLiteral("Doblist"));
    r.db.exec(goods.Text(QStringLiteral("DELETE FROM %0 WHERE %1 = 5"), {QStringLiteral("G32")}));
    r.setting("TABLE_OUTSIDE", "Да");
    package->SetParams(args.get());
    shape = PackageShape(*package);
    EXPECT_EQ(shape.items, (QList<QList<int>>{{2, 3, 4}}));
    EXPECT_EQ(shape.captions.last(), QStringLiteral("Дополнение к ДТ"));

    r.db.exec(goods.Text(QStringLiteral("DELETE FROM %0 WHERE %1 > 1"), {QStringLiteral("G32")}));
    package->SetParams(args.get());
    EXPECT_EQ(PackageShape(*package).captions.size(), 2) << "one goods item: main sheet and supplement";
}

DCL_REPORTS_TEST(TDCLPackageBuild, LaysThreeItemsOnEachAdditionalSheet, PackageScenario)

void BlankTypeScenario(TDclReportsDb &r)
{
    r.declaration(1, {{QStringLiteral("G542"), QDate(2025, 3, 31)}});
    EXPECT_EQ(DeclarationBlankType(), QStringLiteral("Д") + u'T');
    r.conditions({7});
    EXPECT_EQ(DeclarationBlankType(), QStringLiteral("ТД"));
    const auto sheet = Sheet(r);
    sheet->blankType = QStringLiteral("EEC_TD");
    EXPECT_EQ(sheet->call("TVTT"), QStringLiteral("true"));
}

DCL_REPORTS_TEST(TDCLPrimaryBlankType, FollowsTheTransitCondition, BlankTypeScenario)

void MarkPrintedScenario(TDclReportsDb &r)
{
    r.declaration(1, {{QStringLiteral("Status"), 4}});
    const auto sheet = MakeCom<TDCLPrimary>();
    EXPECT_EQ(sheet->MarkPrinted(), S_OK);
    EXPECT_EQ(r.m.Decl->FieldByName(QStringLiteral("Status"))->AsInteger(), 5);
    std::unique_ptr<TcdsQuery> stored = TcdsQuery::CreateFromTable(r.m.Decl);
    stored->ConvertQuotes = false;
    const TSchemaSqlNames decl(QStringLiteral("Decl"));
    stored->SetSQLText(decl.Text(QStringLiteral("SELECT %1 FROM %0"), {QStringLiteral("Status")}));
    stored->Open();
    EXPECT_EQ(stored->Fields(0)->AsInteger(), 5) << "posted";

    r.db.exec(decl.Text(QStringLiteral("UPDATE %0 SET %1 = 0, %2 = 'X'"),
                        {QStringLiteral("Status"), QStringLiteral("BLOCK")}));
    r.m.Decl->Refresh();
    EXPECT_EQ(sheet->MarkPrinted(), S_OK);
    EXPECT_EQ(r.m.Decl->FieldByName(QStringLiteral("Status"))->AsInteger(), 0) << "a blocked declaration";
}

DCL_REPORTS_TEST(TDCLPrimaryMarkPrinted, SetsStatusBitOneUnlessBlocked, MarkPrintedScenario)

} // namespace
