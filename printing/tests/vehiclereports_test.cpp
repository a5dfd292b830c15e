// SPDX-License-Identifier: GPL-3.0-or-later
// The vehicle card and passport packages, the recycling fee forms and the
// broker's service documents over a declaration stored on SQLite and on the
// PostgreSQL server of the test run.
#include "printing/tests/vehiclereports_fixture.h"

#include "declaration/model/dd.h"
#include "platform/error/zrnerror.h"
#include "report/manager/printcalls.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxrender.h"
#include "printing/reports/expressreports.h"
#include "printing/reports/reportlistmanager.h"
#include "printing/reports/reportsdata.h"
#include "printing/reports/servicereports.h"
#include "printing/reports/vehiclereports.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>

namespace {

// Gives the concrete report at an index of a package. The casts are not checked at run time, so
// the caller has to know which class stands there. The pointer returned owns nothing: the package
// must go on holding the document while it is used.
template <class T> T *PackageMember(TZRNPackage &package, int index)
{
    return static_cast<T *>(static_cast<IZRNReport *>(package.GetDocument(index).get()));
}

// Three vehicles: a car with a fee on item 1, a chassis with a fee on item 1,
// a self-propelled machine without a fee on item 2.
void VehicleFixture(TDclReportsDb &r, int goods = 2)
{
    // The PDF scenario passes 0 here, because ExpressFixture writes items 1 and 2 itself.
    r.declaration(goods);
    // The car. ZVET carries a trailing blank that the colour lookup must cope with, and LISTCOL
    // names two further colours. There is a year in GOD but no RELEASEDATE, which the fee form has
    // to make up for.
    r.db.row("CardTs", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("NPP"), 1},
                        {QStringLiteral("P_TS"), QStringLiteral("А")},
                        {QStringLiteral("VIN"), QStringLiteral("VIN-A")},
                        {QStringLiteral("ZVET"), QStringLiteral("905 ")},
                        {QStringLiteral("LISTCOL"), QStringLiteral("01,02")},
                        {QStringLiteral("TIPDV"), QStringLiteral("1")},
                        {QStringLiteral("EKOCLASS"), QStringLiteral("5")},
                        {QStringLiteral("IZGOTOV"), QStringLiteral("ТОЙОТА")},
                        {QStringLiteral("STRIZG"), QStringLiteral("392")},
                        {QStringLiteral("LENGTH"), 4500},
                        {QStringLiteral("WIDTH"), 1800},
                        {QStringLiteral("HEIGHT"), 1500},
                        {QStringLiteral("NAMESOB"), QStringLiteral("ООО ВЛАДЕЛЕЦ")},
                        {QStringLiteral("FAM"), QStringLiteral("ИВАНОВ")},
                        {QStringLiteral("OBDVIG"), 1998.0},
                        {QStringLiteral("POWERKW"), 110.0},
                        {QStringLiteral("GOD"), 2020},
                        {QStringLiteral("FEESSUM"), 1000.5}});
    // The chassis differs where the rules branch: colours 77 and 78 get no reference row, there is
    // no EKOCLASS, and RELEASEDATE is filled. Its fee of 200 adds to the 1000.50 of the car.
    r.db.row("CardTs", {{QStringLiteral("G32"), 1},
                        {QStringLiteral("NPP"), 2},
                        {QStringLiteral("P_TS"), QStringLiteral("Ш")},
                        {QStringLiteral("VIN"), QStringLiteral("VIN-SH")},
                        {QStringLiteral("ZVET"), QStringLiteral("905")},
                        {QStringLiteral("LISTCOL"), QStringLiteral("77,78")},
                        {QStringLiteral("TIPDV"), QStringLiteral("1")},
                        {QStringLiteral("RELEASEDATE"), QDate(2024, 3, 5)},
                        {QStringLiteral("FEESSUM"), 200.0}});
    // The machine has no FEESSUM, so it gets a card and a passport but no fee form until the fee
    // scenario gives it a fee.
    r.db.row("CardTs", {{QStringLiteral("G32"), 2},
                        {QStringLiteral("NPP"), 1},
                        {QStringLiteral("P_TS"), QStringLiteral("С")},
                        {QStringLiteral("VIN"), QStringLiteral("VIN-C")}});
    ReferenceRow("Zvet", QStringLiteral("905"), QStringLiteral("МНОГОЦВЕТНЫЙ"));
    ReferenceRow("Zvet", QStringLiteral("01"), QStringLiteral("БЕЛЫЙ"));
    ReferenceRow("Zvet", QStringLiteral("02"), QStringLiteral("ЧЕРНЫЙ"));
    ReferenceRow("TipDv", QStringLiteral("1"), QStringLiteral("БЕНЗИНОВЫЙ"));
    // Opened again so that both tables read the rows just stored.
    ReopenTables({dd->CardTs, dd->utilhead});
}

void VehicleCardScenario(TDclReportsDb &r)
{
    VehicleFixture(r);
    // 2021 is the settings type of the chassis card alone, so this hides the VIN there while the
    // car goes on printing its own.
    r.db.notPrinted(2021, QStringLiteral("ctVIN"));
    const auto package = MakeCom<TCTSPackage>();
    ASSERT_EQ(package->SetParams(VehicleNdArgs().get()), S_OK);
    ASSERT_EQ(package->GetCount(), 3) << "one card per vehicle";
    QStringList captions;
    // The caption is made of the goods item and the number of the vehicle within it, so item 1
    // with two vehicles gives 1\1 and 1\2.
    for (int i = 0; i < 3; ++i)
        captions << package->GetDocument(i)->GetCaption();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Карточка: 1\\1"), QStringLiteral("Карточка: 1\\2"),
                                     QStringLiteral("Карточка: 2\\1")}));

    // Each card is prepared, questioned and finished before the next one is begun. The settings
    // type follows P_TS: А gives 2020, Ш gives 2021 and С gives 2022.
    TCTSReport *car = PackageMember<TCTSReport>(*package, 0);
    car->BeforePrepare();
    EXPECT_EQ(car->GetSettingsType(), 2020);
    // Values are looked up and joined, and empty parts leave no separator behind. Colour 905 gives
    // the name and 01,02 the list in parentheses; engine type 1 with class 5 gives БЕНЗИНОВЫЙ(ЕВРО
    // 5); country 392 adds Япония to the maker. JOIN takes the separator first, so an empty part
    // and Б give Б without a dash. An unknown function yields an empty text and no error, which a
    // template would print as a blank.
    const struct
    {
        const char *name;
        QVariantList args;
        QString text;
    } cases[] = {
        {"TBL_PRINT", {QStringLiteral("CARDTS"), QStringLiteral("VIN"), QString()}, QStringLiteral("VIN-A")},
        {"COLOR", {}, QStringLiteral("МНОГОЦВЕТНЫЙ (БЕЛЫЙ, ЧЕРНЫЙ)")},
        {"TIPDVIG", {}, QStringLiteral("БЕНЗИНОВЫЙ(ЕВРО 5)")},
        {"DIMS", {}, QStringLiteral("4500/1800/1500")},
        {"OWNER", {}, QStringLiteral("ООО ВЛАДЕЛЕЦ ИВАНОВ")},
        {"MANUFACTURER", {}, QStringLiteral("ТОЙОТА (Япония)")},
        {"COUNTRY", {QStringLiteral("643")}, QStringLiteral("Российская Федерация")},
        {"JOIN", {QStringLiteral("-"), QString(), QStringLiteral("Б")}, QStringLiteral("Б")},
        {"VIDDVIG", {}, QString()},
        {"NO_SUCH", {}, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportCall(*car, c.name, c.args), c.text) << c.name;
    car->AfterPrepare();

    // the chassis prints under its own field settings; its listed colours are unknown
    TCTSReport *chassis = PackageMember<TCTSReport>(*package, 1);
    chassis->BeforePrepare();
    EXPECT_EQ(chassis->GetSettingsType(), 2021);
    // VIN-SH is stored in the row; the empty text comes from the field setting written at the
    // start.
    EXPECT_EQ(ReportCall(*chassis, "TBL_PRINT", {QStringLiteral("CARDTS"), QStringLiteral("VIN"), QString()}),
              QString());
    // Neither 77 nor 78 is found, so the whole parenthesis is left out and not printed empty.
    EXPECT_EQ(ReportCall(*chassis, "COLOR"), QStringLiteral("МНОГОЦВЕТНЫЙ"));
    EXPECT_EQ(ReportCall(*chassis, "TIPDVIG"), QStringLiteral("БЕНЗИНОВЫЙ")) << "no class, no parenthesis";
    chassis->AfterPrepare();
    TCTSReport *machine = PackageMember<TCTSReport>(*package, 2);
    machine->BeforePrepare();
    EXPECT_EQ(machine->GetSettingsType(), 2022);
    machine->AfterPrepare();

    // Built from the same three vehicles, one document each, with the same item and number in the
    // caption.
    const auto passports = MakeCom<TPTSPackage>();
    ASSERT_EQ(passports->SetParams(VehicleNdArgs().get()), S_OK);
    ASSERT_EQ(passports->GetCount(), 3);
    EXPECT_EQ(passports->GetDocument(2)->GetCaption(), QStringLiteral("ПТС: 2\\1"));
}

// Makes two tests of the scenario: TCTSPackage runs it with pg false and TCTSPackagePg with pg
// true, so what it expects must hold on both databases.
VEHICLE_REPORTS_TEST(TCTSPackage, MakesOneCardPerVehicleWithItsKindsSettings, VehicleCardScenario)

void RecyclingFeeScenario(TDclReportsDb &r)
{
    VehicleFixture(r);
    const auto package = MakeCom<TRDPackage>();
    ASSERT_EQ(package->SetParams(VehicleNdArgs().get()), S_OK);
    // Cars and chassis share one form, so two vehicles with fees still make a single document.
    ASSERT_EQ(package->GetCount(), 1) << "the self-propelled machine has no fee";
    auto *cars = PackageMember<TRDReportA>(*package, 0);
    EXPECT_EQ(cars->GetName(), QStringLiteral("На автомобили/шасси"));
    EXPECT_EQ(cars->GetBlankType(), QStringLiteral("УТИЛИЗАЦ__СБОР"));
    EXPECT_EQ(cars->CardSet->RecordCount(), 2);
    // GET_SPEC and CARDTS_RELEASE answer for the current row of CardSet, so the set has to stand
    // on the car before the table of cases is run.
    cars->CardSet->First();
    // FEES_SUM adds up the whole set, 1000.5 + 200.0, and writes two decimals: 1200.50. The other
    // vehicle values belong to the car alone: its 1998.0 and 110.0 lose their decimals in
    // GET_SPEC. GETG071 keeps what stands before the first slash of the declaration number. A date
    // that is null formats as an empty text.
    const struct
    {
        const char *name;
        QVariantList args;
        QVariant value;
    } cases[] = {
        {"FEES_SUM", {}, QStringLiteral("1200.50")},
        {"TIPDVIG", {}, QStringLiteral("БЕНЗИНОВЫЙ")},
        {"GET_SPEC", {}, QStringLiteral("1998 см3\r\n110 кВт")},
        {"GETG071", {QStringLiteral("10702020/100125/0000036")}, QStringLiteral("10702020")},
        {"CUSTOM_NAME", {QStringLiteral("10001010")}, QStringLiteral("Учебный пост №1")},
        {"FORMAT_DATE", {QStringLiteral("dd.mm.yyyy"), QDate(2025, 1, 10)}, QStringLiteral("10.01.2025")},
        {"FORMAT_DATE", {QStringLiteral("dd.mm.yyyy"), QVariant()}, QString()},
        {"CARDTS_RELEASE", {}, QDate(2020, 7, 1)}, // no release date: 1 July of the year
        {"NO_SUCH", {}, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cars->CallFunction(QLatin1String(c.name), QVariant(c.args)), c.value) << c.name;
    // Summing walks over the rows, yet the template calls it in the middle of printing them, so
    // the set must come back to the row it stood on.
    EXPECT_EQ(cars->CallFunction(QStringLiteral("FEES_SUM"), QVariant(QVariantList{})),
              QStringLiteral("1200.50"));
    EXPECT_EQ(cars->CardSet->FieldByName(QStringLiteral("NPP"))->AsInteger(), 1) << "the sum keeps the row";
    cars->CardSet->Next();
    // A stored release date comes back as formatted text, whereas the date made up from the year
    // for the car was a date value. Code that reads the result must accept both.
    EXPECT_EQ(cars->CallFunction(QStringLiteral("CARDTS_RELEASE"), QVariant(QVariantList{})),
              QVariant(QStringLiteral("05.03.2024")));

    // with a fee for the machine both forms print
    r.db.exec(QStringLiteral("UPDATE \"CardTs\" SET \"FEESSUM\" = :F WHERE \"G32\" = 2"),
              {{QStringLiteral("F"), 50.0}});
    // SetParams builds the list of documents anew from the table, so the package can be used
    // again. The pointer taken from the old list is not used beyond this point.
    ASSERT_EQ(package->SetParams(VehicleNdArgs().get()), S_OK);
    ASSERT_EQ(package->GetCount(), 2);
    EXPECT_EQ(package->GetDocument(1)->GetName(), QStringLiteral("На самоходные ТС"));

    // no fee at all, then no kind at all: each with its own message
    r.db.exec(QStringLiteral("UPDATE \"CardTs\" SET \"FEESSUM\" = NULL"));
    EXPECT_THROW_TEXT(package->SetParams(VehicleNdArgs().get()), EEmptyDocument,
                      QStringLiteral("Утилизационный сбор не расчитан. Отсутствуют данные для печати."));
    // The fee is filled again on purpose: with FEESSUM still empty the refusal could not be told
    // from the one above. With 10 in each row, the empty kind is the sole reason left.
    r.db.exec(QStringLiteral("UPDATE \"CardTs\" SET \"P_TS\" = NULL, \"FEESSUM\" = 10"));
    EXPECT_THROW_TEXT(
        package->SetParams(VehicleNdArgs().get()), EEmptyDocument,
        QStringLiteral("Не заполнен тип карточки транспортного средства. Отсутствуют данные для печати."));
}

VEHICLE_REPORTS_TEST(TRDPackage, PrintsAFormPerKindWithCalculatedFees, RecyclingFeeScenario)

// ---- the service documents ----

struct TMoneyCase
{
    // units is a pair of names split by a slash, the main unit and the small one; left empty, the
    // currency decides the names.
    const char *amount, *currency, *units, *words;
};

class MoneyToWordsTextCases : public testing::TestWithParam<TMoneyCase>
{
};

TEST_P(MoneyToWordsTextCases, SpellsTheAmountWithItsUnits)
{
    const TMoneyCase &c = GetParam();
    EXPECT_EQ(MoneyToWordsText(QString::fromUtf8(c.amount), QString::fromUtf8(c.currency),
                               QString::fromUtf8(c.units)),
              QString::fromUtf8(c.words));
}

// Comma and point both separate the decimals, and 2.5 reads as 50 of the small unit. The main unit
// agrees with the number, as in двадцать один рубль. A whole amount says nothing of kopecks, but
// with units given by the caller the small part is written even as 00, and their names are not
// inflected. An empty currency counts as roubles. Zero is spelled out, while text that is no
// number gives an empty result.
INSTANTIATE_TEST_SUITE_P(MoneyToWordsText, MoneyToWordsTextCases,
                         testing::Values(TMoneyCase{"1800", "643", "", "одна тысяча восемьсот рублей"},
                                         TMoneyCase{"21,05", "643", "", "двадцать один рубль, 05 копеек"},
                                         TMoneyCase{"2.5", "", "", "два рубля, 50 копеек"},
                                         TMoneyCase{"3", "643", "у.е./цент", "три у.е., 00 цент"},
                                         TMoneyCase{"0", "643", "", "ноль рублей"},
                                         TMoneyCase{"много", "643", "", ""}));

// The invoice У-15, made current.
void ServiceFixture(TDclReportsDb &r)
{
    Tdd &d = *dd;
    r.db.row("Factura", {{QStringLiteral("NUM"), QStringLiteral("У-15")},
                         {QStringLiteral("DAT"), QDate(2025, 2, 1)},
                         {QStringLiteral("SALER"), QStringLiteral("ООО БРОКЕР")},
                         {QStringLiteral("SALERINN"), QStringLiteral("7700000001")},
                         {QStringLiteral("KLIENT"), QStringLiteral("ООО КЛИЕНТ")},
                         {QStringLiteral("NPKO"), QStringLiteral("ПКО-3")}});
    // Opening a table loses its position, so the reopening comes before the search. The service
    // reports print the invoice that is current in Factura.
    ReopenTables({d.Factura, d.SchetF});
    // A failed ASSERT leaves just this helper; the scenario that called it runs on.
    ASSERT_TRUE(d.Factura->Locate(QStringLiteral("NUM"), QStringLiteral("У-15")));
}

// Its two service lines.
void ServiceLines(TDclReportsDb &r)
{
    Tdd &d = *dd;
    // Dividing by the line number gives two different lines: 1000 + 200 = 1200 and 500 + 100 =
    // 600. The totals are then 1500 without tax and 1800 with it.
    for (int npp : {1, 2})
        r.db.row("SchetF",
                 {{QStringLiteral("NUM"), QStringLiteral("У-15")},
                  {QStringLiteral("Dat"), QDate(2025, 2, 1)},
                  {QStringLiteral("NPP"), npp},
                  {QStringLiteral("USLUGA"), QStringLiteral("Декларирование %1").arg(npp)},
                  {QStringLiteral("SUMMA"), 1000.0 / npp},
                  {QStringLiteral("SumNDS"), 200.0 / npp},
                  {QStringLiteral("WithNDS"), 1200.0 / npp}},
                 d.SchetF);
    // The new lines are read by opening both tables again, which moves Factura off У-15, so it has
    // to be found once more.
    ReopenTables({d.Factura, d.SchetF});
    ASSERT_TRUE(d.Factura->Locate(QStringLiteral("NUM"), QStringLiteral("У-15")));
}

void ServiceDocumentsScenario(TDclReportsDb &r)
{
    r.declaration(0);
    Tdd &d = *dd;
    ServiceFixture(r);
    // The invoice has no lines yet. Setting the parameters is accepted; the refusal comes from
    // BeforePrepare, which counts the services.
    const auto invoice = MakeCom<TBFSReport>();
    invoice->SetParams(VehicleNdArgs().get());
    EXPECT_THROW_TEXT(invoice->BeforePrepare(), EZRNError,
                      QStringLiteral("По данному счету не введено ни одной услуги!"));

    ServiceLines(r);
    r.setting("ФирмаНазвание", "ООО БРОКЕР");
    // The same report object is used again after the refusal, with its parameters given anew.
    invoice->SetParams(VehicleNdArgs().get());
    ASSERT_EQ(invoice->BeforePrepare(), S_OK);
    // BeforePrepare fills this one-row set of sums: 1000 + 500 = 1500 and 1200 + 600 = 1800.
    TDataSet *totals = invoice->FindDataSet(QStringLiteral("TS"));
    EXPECT_DOUBLE_EQ(totals->FieldByName(QStringLiteral("SUMMA"))->AsFloat(), 1500.0);
    EXPECT_DOUBLE_EQ(totals->FieldByName(QStringLiteral("WITHNDS"))->AsFloat(), 1800.0);
    // DOC and the party names are put together from the current invoice and leave out what is
    // empty, such as the tax number of the client. An unknown setting, an unknown unit code, VAL
    // without arguments and an unknown function all give an empty text, so a template goes on
    // printing.
    const struct
    {
        const char *name;
        QVariantList args;
        QString text;
    } cases[] = {
        {"DOC", {}, QStringLiteral("Универсальный передаточный документ № У-15 от 01.02.2025")},
        {"NAME_L", {}, QStringLiteral("ООО БРОКЕР, ИНН 7700000001")},
        {"NAME_R", {}, QStringLiteral("ООО КЛИЕНТ")}, // no INN, no trailing comma
        {"CONFIG", {QStringLiteral("ФирмаНазвание")}, QStringLiteral("ООО БРОКЕР")},
        {"CONFIG", {QStringLiteral("НетТакого")}, QString()},
        {"EDIZM", {QStringLiteral("999999")}, QString()},
        {"FR_MONEYSTR",
         {QStringLiteral("1800"), QStringLiteral("643")},
         QStringLiteral("одна тысяча восемьсот рублей")},
        {"VAL", {}, QString()},
        {"NO_SUCH", {}, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportCall(*invoice, c.name, c.args), c.text) << c.name;
    invoice->AfterPrepare();
    EXPECT_FALSE(invoice->FindDataSet(QStringLiteral("TS"))->Active()) << "the totals are closed";

    // The date is cleared in the edit buffer and never posted; Cancel below brings it back for the
    // rest of the scenario. DOC reads the invoice at the time of the call, and without a date it
    // drops the word от as well.
    d.Factura->Edit();
    d.Factura->FieldByName(QStringLiteral("DAT"))->Clear();
    EXPECT_EQ(ReportCall(*invoice, "DOC"), QStringLiteral("Универсальный передаточный документ № У-15"))
        << "an invoice without a date";
    d.Factura->Cancel();

    // the four documents differ in their name, blank and type only
    const struct
    {
        ComPtr<TDOCReport> report;
        GUID type;
        const char *blank;
    } documents[] = {{MakeCom<TBFSReport>(), IID_TBFSReport, "СЧЕТ_ЗА_УСЛУГИ"},
                     {MakeCom<TFactureReport>(), IID_TFactureReport, "INVOICE"},
                     {MakeCom<TActReport>(), IID_TActReport, "АКТ_ВЫП_РАБОТ"},
                     {MakeCom<TPKOReport>(), IID_TPKOReport, "СЧЕТ_П.К.О"}};
    // The report list finds these documents by their type, so each has to answer to its own
    // identifier. Each must also register the same number of functions for its template.
    for (const auto &doc : documents) {
        ComPtr<IUnknown> typed;
        EXPECT_EQ(doc.report->QueryInterface(doc.type, typed.putVoid()), S_OK) << doc.blank;
        EXPECT_EQ(doc.report->GetBlankType(), QString::fromUtf8(doc.blank));
        EXPECT_EQ(doc.report->Functions.size(), 8);
    }
}

VEHICLE_REPORTS_TEST(TDOCReport, PrintsTheInvoiceWithItsTotalsAndParties, ServiceDocumentsScenario)

// ---- every new type into the preview and a PDF ----

// Goods for the ship stores and the express cargo registers: item 1 with two
// waybills and two payments, item 2 without.
void ExpressFixture(TDclReportsDb &r)
{
    // The two values of G45 add up to 13500 + 500 = 14000, the total that the ship stores form is
    // checked for.
    r.goods(1, {{QStringLiteral("G312"), QStringLiteral("ЗАПЧАСТИ К ДВИГАТЕЛЮ")},
                {QStringLiteral("G37_1"), QStringLiteral("40")},
                {QStringLiteral("G315A"), 3.0},
                {QStringLiteral("G315"), QStringLiteral("796")},
                {QStringLiteral("G35"), 12.5},
                {QStringLiteral("G42"), 150.0},
                {QStringLiteral("G45"), 13500.0}});
    // Item 2 has a name and G45 but no quantity, waybill or payment, so the registers also meet a
    // line with gaps.
    r.goods(2,
            {{QStringLiteral("G312"), QStringLiteral("ПРОВИЗИЯ СУДОВАЯ")}, {QStringLiteral("G45"), 500.0}});
    r.refreshGoods();
    // Two documents of one item, which the express register has to join in a single cell as
    // WB-101, WB-102.
    for (const char *number : {"WB-101", "WB-102"})
        r.db.row("Decl_G44", {{QStringLiteral("G32"), 1},
                              {QStringLiteral("GR_DOC"), QStringLiteral("02")},
                              {QStringLiteral("G441"), QStringLiteral("02020")},
                              {QStringLiteral("G442"), QLatin1String(number)},
                              {QStringLiteral("G443"), QDate(2025, 1, 9)}});
    // Each payment is expected as code and amount, with no decimals for a whole sum: 1010 - 375
    // and 2010 - 1350.
    for (const auto &[code, amount] : {std::pair{"1010", 375.0}, std::pair{"2010", 1350.0}})
        r.db.row("decl_g47", {{QStringLiteral("G32"), 1},
                              {QStringLiteral("Letter"), QStringLiteral("И")},
                              {QStringLiteral("G471"), QLatin1String(code)},
                              {QStringLiteral("NPP"), 1},
                              {QStringLiteral("G474"), amount}});
}

// One report to print: its type, the tail of the artifact file names, the texts its PDF must
// contain, and the page count of its preview.
struct TVehiclePrinted
{
    GUID type;
    const char *file;
    QStringList texts;
    int pages;
};

void PrintNewTypesScenario(TDclReportsDb &r)
{
    // No goods here, since ExpressFixture adds both items. ServiceLines goes last because its rows
    // belong to the invoice that ServiceFixture stores, and it leaves Factura standing on that
    // invoice.
    VehicleFixture(r, 0);
    ExpressFixture(r);
    ServiceFixture(r);
    ServiceLines(r);
    // Printing by type works through this module's registrations, so it is held in a local
    // variable until the scenario ends.
    const auto module = ConnectReportList(r);
    ASSERT_TRUE(dmReports);
    // The page counts follow from the fixtures: three vehicles give three cards and three
    // passports, while the fee package has one page, as the machine has no fee. The ek92 form has
    // two pages, made of the texts of ek92-1 and ek92-2, which also print alone.
    const QList<TVehiclePrinted> types{
        {IID_TCTSPackage,
         "card-ts",
         {QStringLiteral("КАРТОЧКА ТРАНСПОРТНОГО СРЕДСТВА"), QStringLiteral("VIN-SH"),
          QStringLiteral("МНОГОЦВЕТНЫЙ (БЕЛЫЙ, ЧЕРНЫЙ)"), QStringLiteral("ТОЙОТА (Япония)")},
         3},
        {IID_TPTSPackage,
         "pts",
         {QStringLiteral("ПАСПОРТ ТРАНСПОРТНОГО СРЕДСТВА"), QStringLiteral("VIN-C")},
         3},
        {IID_TRDPackage,
         "rec-duty",
         {QStringLiteral("РАСЧЕТ СУММЫ УТИЛИЗАЦИОННОГО СБОРА"), QStringLiteral("VIN-A"),
          QStringLiteral("1200.50"), QStringLiteral("05.03.2024"), QStringLiteral("01.07.2020")},
         1},
        {IID_TBFSReport,
         "bfs",
         {QStringLiteral("СЧЕТ № У-15 от 01.02.2025"), QStringLiteral("Декларирование 2"),
          QStringLiteral("одна тысяча восемьсот рублей"), QStringLiteral("ООО БРОКЕР, ИНН 7700000001")},
         1},
        {IID_TFactureReport,
         "facture-ex",
         {QStringLiteral("УНИВЕРСАЛЬНЫЙ ПЕРЕДАТОЧНЫЙ ДОКУМЕНТ"),
          QStringLiteral("Универсальный передаточный документ № У-15 от 01.02.2025")},
         1},
        {IID_TActReport,
         "act",
         {QStringLiteral("АКТ № У-15 от 01.02.2025"), QStringLiteral("Декларирование 1")},
         1},
        {IID_TPKOReport,
         "pko",
         {QStringLiteral("ПРИХОДНЫЙ КАССОВЫЙ ОРДЕР № ПКО-3"), QStringLiteral("ООО КЛИЕНТ")},
         1},
        {IID_TEK92Report,
         "ek92",
         {QStringLiteral("ПОРУЧЕНИЕ НА ПОГРУЗКУ СУДОВЫХ ПРИПАСОВ"),
          QStringLiteral("ЗАЯВЛЕНИЕ НА СУДОВЫЕ ПРИПАСЫ"), QStringLiteral("14000.00"),
          QStringLiteral("ПРОВИЗИЯ СУДОВАЯ")},
         2},
        {IID_TEK921Report, "ek92-1", {QStringLiteral("ПОРУЧЕНИЕ НА ПОГРУЗКУ СУДОВЫХ ПРИПАСОВ")}, 1},
        {IID_TEK922Report, "ek92-2", {QStringLiteral("ЗАЯВЛЕНИЕ НА СУДОВЫЕ ПРИПАСЫ")}, 1},
        {IID_TExpressCargoReport,
         "express",
         {QStringLiteral("РЕЕСТР ЭКСПРЕСС-ГРУЗОВ"), QStringLiteral("WB-101, WB-102"),
          QStringLiteral("1010 - 375"), QStringLiteral("2010 - 1350"),
          QStringLiteral("ЗАПЧАСТИ К ДВИГАТЕЛЮ")},
         1},
        {IID_TRExpressCargoReport, "r-express", {QStringLiteral("РЕЕСТР ЭКСПРЕСС-ГРУЗОВ")}, 1},
    };
    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Set up before the first print so that it catches a dialog from any of the reports; the last
    // line of the scenario demands that there was none.
    TDialogAnswers dialogs;
    for (const TVehiclePrinted &t : types) {
        SCOPED_TRACE(t.file);
        ASSERT_EQ(PrintReport(t.type, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
        // Asked for again after each print, since the manager decides which window it shows.
        TfrxPreviewWindow *preview = r.manager->Preview();
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->PageCount(), t.pages);
        preview->resize(1100, 1000);
        preview->FitPage();
        // Lets the window take its new size and draw the page before the picture is taken.
        QCoreApplication::processEvents();
        SaveWidgetScreenshot(preview, folder + QStringLiteral("/vehicle-%1.png").arg(QLatin1String(t.file)));
        const QString file = folder + QStringLiteral("/vehicle-%1.pdf").arg(QLatin1String(t.file));
        // The export is called apart from the preview, so both ways of output are run for each
        // type. The texts are looked for in the PDF as pdftotext lays it out.
        ASSERT_EQ(ExportReport(t.type, file, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
        const QString text = ReportPdfText(file);
        for (const QString &expected : t.texts)
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    }
    // the invoice of the old form is shipped for the users' own report types
    const auto facture = MakeCom<TDOCReport>(
        QStringLiteral("Счет-фактура"), QStringLiteral("INVOICE"), QStringLiteral("FileName1"),
        ReportTemplate(QStringLiteral("frxFacture")), IID_TFactureReport);
    // Takes the path without preview or type lookup: the report is put together by hand from a
    // template, prepared into pages and then exported. It prints the invoice У-15 on which Factura
    // still stands.
    const std::shared_ptr<TfrxPreparedPages> pages =
        r.manager->PrepareDocument(facture->AsDocument(), VehicleNdArgs().get());
    ASSERT_TRUE(pages);
    const QString file = folder + QStringLiteral("/vehicle-facture.pdf");
    ExportFrxToPdf(*pages, file);
    EXPECT_TRUE(ReportPdfText(file).contains(QStringLiteral("СЧЕТ-ФАКТУРА № У-15 от 01.02.2025")));
    // A message or question during printing fails the scenario, and its text is shown.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'\n').toStdString();
}

VEHICLE_REPORTS_TEST(TVehicleReportsPdf, PrintsEveryNewTypeIntoThePreviewAndPdf, PrintNewTypesScenario)

} // namespace
