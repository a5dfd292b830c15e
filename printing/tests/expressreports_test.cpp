// SPDX-License-Identifier: GPL-3.0-or-later
// The ship stores package, the express cargo registers, the delivery journal
// report and the report list module's complete registration.
#include "printing/tests/vehiclereports_fixture.h"

#include "platform/db/clientdataset.h"
#include "platform/db/dbtypes.h"
#include "platform/error/zrnerror.h"
#include "report/manager/printcalls.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxrender.h"
#include "printing/reports/accompanyreports.h"
#include "printing/reports/dclsheets.h"
#include "printing/reports/deliverylogreport.h"
#include "printing/reports/dtsreports.h"
#include "printing/reports/expressreports.h"
#include "printing/reports/invoicereports.h"
#include "printing/reports/kdtreports.h"
#include "printing/reports/listreports.h"
#include "printing/reports/opisreports.h"
#include "printing/reports/outsidereports.h"
#include "printing/reports/reportlistmanager.h"
#include "printing/reports/servicereports.h"
#include "printing/reports/transportreports.h"
#include "printing/reports/vehiclereports.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

namespace {

// Checks reports through their callable functions: a report or package is built over prepared
// data, its functions are called by name, and the answers are compared with fixed texts. The ship
// stores and express cargo scenarios store a declaration in the database first. The delivery
// journal tests feed in-memory datasets straight to the report and replace the currency lookups
// and the journal hook, which outlive a test and are therefore restored afterwards. The last
// scenario checks the order of the registered report types. ExpressMember casts without a check,
// so the caller has to name the class that really stands at that index.
template <class T> T *ExpressMember(TZRNPackage &package, int index)
{
    return static_cast<T *>(static_cast<IZRNReport *>(package.GetDocument(index).get()));
}

void ShipStoresScenario(TDclReportsDb &r)
{
    r.declaration(0, {{QStringLiteral("G542"), QDate(2025, 1, 10)}});
    // The amounts feed the sums below: G45 gives 100.5 + 200 = 300.50 and G35 gives 10 + 2.5 =
    // 12.50.
    r.goods(1, {{QStringLiteral("G45"), 100.5}, {QStringLiteral("G35"), 10.0}});
    r.goods(2, {{QStringLiteral("G45"), 200.0}, {QStringLiteral("G35"), 2.5}});
    r.refreshGoods();
    {
        // Adds a currency with number 998, letters XYZ and quantity 100, so that G23_KOL can be
        // asked by either code for a value known to this scenario.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_nsi->Valname);
        q->SetSQLText(QStringLiteral("INSERT INTO VALNAME (KOD, BUK, KOL) VALUES ('998', 'XYZ', 100)"));
        q->ExecSQL();
    }
    const auto package = MakeCom<TEK92Report>();
    ASSERT_EQ(package->SetParams(VehicleNdArgs().get()), S_OK);
    ASSERT_EQ(package->GetCount(), 2);
    auto *order = ExpressMember<TEK921Report>(*package, 0);
    auto *application = ExpressMember<TEK922Report>(*package, 1);
    EXPECT_EQ(order->GetName(), QStringLiteral("Поручение на погрузку"));
    EXPECT_EQ(application->GetBlankField(), QStringLiteral("FileName2"));
    EXPECT_EQ(application->GetBlankType(), QStringLiteral("ГТД_ПРИПАСЫ_ЗАЯВ"));
    // Leaves the cursor on item 2, so that the check after BeforePrepare proves the rewind; a walk
    // started from here would skip item 1.
    r.m.Doblist->Last();
    order->BeforePrepare();
    EXPECT_EQ(r.m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 1) << "the goods from the first";

    // Column names are matched without regard to case (g35), CUSTOMS_VALUE equals the G45 sum,
    // GETG071 gives the part before the first slash, and an unknown function or customs code
    // answers an empty text instead of throwing.
    const struct
    {
        const char *name;
        QVariantList args;
        QString text;
    } cases[] = {
        {"FIELD_SUM", {QStringLiteral("G45")}, QStringLiteral("300.50")},
        {"FIELD_SUM", {QStringLiteral("g35")}, QStringLiteral("12.50")},
        {"CUSTOMS_VALUE", {}, QStringLiteral("300.50")},
        {"CUSTOMS_NAME", {QStringLiteral("10001010")}, QStringLiteral("Учебный пост №1")},
        {"CUSTOMS_NAME", {QStringLiteral("99999999")}, QString()},
        {"GETG071", {QStringLiteral("10702020/100125/0000036")}, QStringLiteral("10702020")},
        {"G23_KOL", {QStringLiteral("998")}, QStringLiteral("100")},
        {"G23_KOL", {QStringLiteral("XYZ")}, QStringLiteral("100")}, // by the letter code
        {"NO_SUCH", {}, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportCall(*order, c.name, c.args), c.text) << c.name;
    // only a goods column goes into the sum's text
    for (const QString &bad : {QStringLiteral("NOPE"), QStringLiteral("G45) FROM Decl --")})
        EXPECT_THROW_TEXT(ReportCall(*order, "FIELD_SUM", {bad}), EZRNError,
                          QStringLiteral("FIELD_SUM: поле \"%1\" не найдено в таблице товаров.").arg(bad));
    // FIELD_SUM goes by ND at the moment of the call, so changing it on a prepared report is
    // enough. With no rows to add up the answer is 0.00, not an empty text.
    order->ND = QStringLiteral("нет такой");
    EXPECT_EQ(ReportCall(*order, "FIELD_SUM", {QStringLiteral("G45")}), QStringLiteral("0.00"))
        << "a declaration without goods";
}

VEHICLE_REPORTS_TEST(TEK92Report, PrintsBothSheetsWithTheGoodsSums, ShipStoresScenario)

void ExpressCargoScenario(TDclReportsDb &r)
{
    r.declaration(0);
    r.goods(1, {{QStringLiteral("G37_1"), QStringLiteral("40")}});
    // Item 2 gets no documents and no payments, so the end of the first report's checks can show
    // that the functions follow the current goods row.
    r.goods(2, {});
    r.refreshGoods();
    // The number is decoded as UTF-8 so that it may hold Cyrillic letters, which QLatin1String
    // would garble.
    const auto g44 = [&](int g32, const char *group, const char *code, const char *number, QDate date) {
        r.db.row("Decl_G44", {{QStringLiteral("G32"), g32},
                              {QStringLiteral("GR_DOC"), QLatin1String(group)},
                              {QStringLiteral("G441"), QLatin1String(code)},
                              {QStringLiteral("G442"), QString::fromUtf8(number)},
                              {QStringLiteral("G443"), date}});
    };
    // The rows are not stored in print order: G44_DOCS for group 02 has to leave out this 03
    // document and put 02011, added last, before the two 02020 documents.
    g44(1, "03", "03011", "К-5", QDate(2025, 1, 5));
    g44(1, "02", "02020", "A-1", QDate(2025, 1, 10));
    g44(1, "02", "02020", "", QDate(2025, 1, 11));
    g44(1, "02", "02011", "B-7", QDate(2025, 1, 12));
    // One whole and one fractional amount: G47_TEXT writes 375 without decimals and 1200.5 with
    // one, and closes both lines with \r, the last one too.
    for (const auto &[code, amount] : {std::pair{"1010", 375.0}, std::pair{"2010", 1200.5}})
        r.db.row("decl_g47", {{QStringLiteral("G32"), 1},
                              {QStringLiteral("Letter"), QStringLiteral("И")},
                              {QStringLiteral("G471"), QLatin1String(code)},
                              {QStringLiteral("NPP"), 1},
                              {QStringLiteral("G474"), amount}});
    const auto registry = MakeCom<TExpressCargoReport>();
    ASSERT_EQ(registry->SetParams(VehicleNdArgs().get()), S_OK);
    ASSERT_EQ(registry->BeforePrepare(), S_OK);
    TDataSet *goods = registry->FindDataSet(QStringLiteral("DOBLIST"));
    ASSERT_EQ(goods->RecordCount(), 2);
    // The document and payment functions are given no goods number: they answer for the row on
    // which this dataset stands, so the cursor is set before the calls.
    goods->First();
    // G44_NUMS joins the numbers of one code with a comma and a space, so A-1 and an empty number
    // give "A-1, " with the separator at the end. A code without documents gives an empty text.
    const struct
    {
        const char *name;
        QVariantList args;
        QString text;
    } cases[] = {
        {"G44_NUMS", {QStringLiteral("02020")}, QStringLiteral("A-1, ")}, // an empty number is kept
        {"G44_NUMS", {QStringLiteral("09999")}, QString()},
        {"G44_DOCS",
         {QStringLiteral("02")},
         QStringLiteral("02011 №B-7 от 12.01.2025, 02020 №A-1 от 10.01.2025, 02020 № от 11.01.2025")},
        {"G47_TEXT", {}, QStringLiteral("1010 - 375\r2010 - 1200.5\r")},
        {"TAMREGNAME", {1, QStringLiteral("40")}, QStringLiteral("Выпуск для внутреннего потребления")},
        {"CUSTOM_NAME", {QStringLiteral("10001010")}, QStringLiteral("Учебный пост №1")},
        {"EDIZMNAME", {QStringLiteral("796")}, QStringLiteral("ШТ")},
        {"GETG071", {QStringLiteral("10001010/010125/1")}, QStringLiteral("10001010")},
        {"NO_SUCH", {}, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReportCall(*registry, c.name, c.args), c.text) << c.name;
    // Moving the cursor to item 2 is enough to change the answers from its neighbour's documents
    // and payments to empty texts.
    goods->Next();
    EXPECT_EQ(ReportCall(*registry, "G44_NUMS", {QStringLiteral("02020")}), QString())
        << "an item without documents";
    EXPECT_EQ(ReportCall(*registry, "G47_TEXT"), QString());
    registry->AfterPrepare();

    r.setting("ПечатьЗаглавнымиБуквами", "Да");
    const auto reexport = MakeCom<TRExpressCargoReport>();
    ASSERT_EQ(reexport->SetParams(VehicleNdArgs().get()), S_OK);
    EXPECT_EQ(reexport->GetBlankType(), QStringLiteral("ДТ_РЕЕСТР_РЭКСПРЕСС"));
    EXPECT_EQ(ReportCall(*reexport, "CUSTOM_NAME", {QStringLiteral("10001010")}),
              QStringLiteral("УЧЕБНЫЙ ПОСТ №1"));
}

VEHICLE_REPORTS_TEST(TExpressCargoReport, PrintsEachItemsDocumentsAndPayments, ExpressCargoScenario)

// ---- the delivery journal ----

class DeliveryLogReportTest : public testing::Test
{
protected:
    // The base constructor runs before make, so the manager is initialised and offered as a host
    // service by the time a report is created.
    DeliveryLogReportTest()
    {
        m_manager->Initialize();
        m_host.add(static_cast<IZRNReportManager *>(m_manager.get()));
    }

    // The journal entry (a transit declaration when `transit`) and its goods
    // with the fields named, rows of (currency, amount, date).
    void make(bool transit, const QStringList &goodsFields, const QList<QVariantList> &rows)
    {
        // GET_DBNAME is built from this object name in capitals: tir_master gives TIR_MASTER.DBF.
        master.setObjectName(QStringLiteral("tir_master"));
        // For a carnet the G07 field is left out altogether, not just left empty, and GET_TITLE
        // then uses the letters and the number.
        if (transit)
            master.FieldDefs().Add(QStringLiteral("G07"), ftString, 30);
        master.FieldDefs().Add(QStringLiteral("MDPLETTERS"), ftString, 4);
        master.FieldDefs().Add(QStringLiteral("N_MDP"), ftString, 10);
        master.CreateDataSet();
        master.Append();
        if (transit)
            master.FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10001010/010125/0000001"));
        master.FieldByName(QStringLiteral("MDPLETTERS"))->SetAsString(QStringLiteral("XA"));
        master.FieldByName(QStringLiteral("N_MDP"))->SetAsString(QStringLiteral("1234"));
        master.Post();
        // Field types go by name: G221 is a text of 3 characters, G542 a date, and whatever else
        // is named becomes a number of type ftFloat.
        for (const QString &f : goodsFields)
            detail.FieldDefs().Add(f, f == u"G221" ? ftString : (f == u"G542" ? ftDate : ftFloat),
                                   f == u"G221" ? 3 : 0);
        detail.CreateDataSet();
        // Values are matched to goodsFields by position; row.value(i) gives an invalid variant for
        // a row that is too short rather than failing.
        for (const QVariantList &row : rows) {
            detail.Append();
            for (int i = 0; i < goodsFields.size(); ++i)
                detail.FieldByName(goodsFields.at(i))->SetAsVariant(row.value(i));
            detail.Post();
        }
        report = MakeCom<TDeliveryLogReport>(&master, &detail);
    }
    QVariant call(const char *name, const QVariantList &args = {})
    {
        return report->CallFunction(QLatin1String(name), QVariant(args));
    }

    // Declared ahead of report, so they are destroyed after it; the report was given their
    // addresses.
    TClientDataSet master, detail;
    ComPtr<TDeliveryLogReport> report;

private:
    ComPtr<TTestReportManager> m_manager = MakeCom<TTestReportManager>();
    THostServices m_host;
};

TEST_F(DeliveryLogReportTest, TitlesTheTransitDeclarationOrTheCarnet)
{
    make(true, {QStringLiteral("G42")}, {});
    EXPECT_EQ(call("GET_TITLE"),
              QVariant(QStringLiteral("Список товаров по транзитной декларации 10001010/010125/0000001")))
        << "G07 wins over the carnet's fields";
    EXPECT_EQ(call("GET_DBNAME"), QVariant(QStringLiteral("TIR_MASTER.DBF")));
    // No goods rows were added: the count is 0 and the sum is a formatted 0.00, not an empty text.
    EXPECT_EQ(call("GET_COUNT"), QVariant(0));
    EXPECT_EQ(call("GET_G42SUM", {QStringLiteral("USD")}), QVariant(QStringLiteral("0.00")));
    EXPECT_EQ(call("GET_VALNAME"), QVariant(QString())) << "no currency field";
    EXPECT_EQ(call("GET_DKDID"), QVariant(QString()));
    EXPECT_EQ(call("NO_SUCH"), QVariant(QString())) << "an empty text, not an empty value";
    EXPECT_EQ(call("get_title"), QVariant(QString())) << "names are compared exactly";
    EXPECT_EQ(report->Functions.size(), 7);
}

TEST_F(DeliveryLogReportTest, TitlesACarnetByItsLettersAndNumber)
{
    make(false, {QStringLiteral("G42")}, {});
    EXPECT_EQ(call("GET_TITLE"), QVariant(QStringLiteral("Список товаров по МДП XA 1234")));
}

// Currencies by number and letters, euros at 1.1 dollars on the first day and 1.2 on the second.
class DeliveryLogSumTest : public DeliveryLogReportTest
{
protected:
    // SetDeliveryLogCurrencies hands back the lookups in force before, and TearDown sets them
    // again. That must happen before the fixture is destroyed, because the rate function captures
    // this and counts in rateCalls.
    void SetUp() override
    {
        m_saved =
            SetDeliveryLogCurrencies({[](const QString &code) {
                                          // A code that is not in this short list comes back as it
                                          // is, so a row with USD and a row with 840 both count as
                                          // dollars.
                                          return code == u"840"   ? QStringLiteral("USD")
                                                 : code == u"978" ? QStringLiteral("EUR")
                                                                  : code;
                                      },
                                      [this](const QString &from, const QString &to, double date) {
                                          // Counted before the pair is looked at, so a needless
                                          // request for a rate of 1.0 would show up too. For euros
                                          // to dollars, a date other than the first gets 1.2.
                                          ++rateCalls;
                                          if (from == u"EUR" && to == u"USD")
                                              return DateTimeToQDateTime(date).date() == first ? 1.1 : 1.2;
                                          return 1.0;
                                      }});
    }
    void TearDown() override { SetDeliveryLogCurrencies(m_saved); }
    QVariant sum(const char *currency) { return call("GET_G42SUM", {QLatin1String(currency)}); }

    const QDate first{2025, 1, 10}, second{2025, 1, 11};
    int rateCalls = 0;

private:
    TDeliveryLogCurrencies m_saved;
};

TEST_F(DeliveryLogSumTest, ConvertsEachRowAtItsDaysRateAskedOnce)
{
    const QStringList fields{QStringLiteral("G221"), QStringLiteral("G42"), QStringLiteral("G542")};
    make(true, fields,
         {{QStringLiteral("840"), 10.25, first},
          {QStringLiteral("USD"), 5.5, first},
          {QStringLiteral("978"), 10.0, first},
          {QStringLiteral("978"), 20.0, first},
          {QStringLiteral("978"), 10.0, second}});
    // Puts the goods on the second row, 5.5 USD, to see whether the sum, which has to go through
    // the rows, returns to it.
    detail.First();
    detail.Next();
    // Dollars give 10.25 + 5.5 = 15.75, the first day's 30 euros at 1.1 give 33 and the second
    // day's 10 at 1.2 give 12: together 60.75. The currency asked for may be a number as well as
    // letters.
    EXPECT_EQ(sum("840"), QVariant(QStringLiteral("60.75")));
    EXPECT_EQ(rateCalls, 2) << "one rate per currency and day";
    // Asking again by letters costs no further rate call: the report reuses the two rates it found
    // before.
    EXPECT_EQ(sum("USD"), QVariant(QStringLiteral("60.75")));
    EXPECT_EQ(rateCalls, 2);
    EXPECT_EQ(detail.FieldByName(QStringLiteral("G42"))->AsFloat(), 5.5)
        << "a band walking the goods stays on its row";
    // The sum must leave the dataset's controls enabled; a leftover disable would keep whatever is
    // bound to it from updating.
    EXPECT_FALSE(detail.ControlsDisabled());
    // Unlike the sum, GET_G42 and GET_VALNAME answer for the current row, still the second one.
    EXPECT_EQ(call("GET_G42"), QVariant(QStringLiteral("5.50")));
    EXPECT_EQ(call("GET_VALNAME"), QVariant(QStringLiteral("USD")));
    EXPECT_EQ(call("GET_COUNT"), QVariant(5));
}

TEST_F(DeliveryLogSumTest, SumsG45WithoutG42AndAnswersZeroWithoutADate)
{
    // Without a G42 column the sum falls back to G45: 3 + 4.5 = 7.50. Rows already in the currency
    // asked for need no rate, hence no call.
    make(false, {QStringLiteral("G221"), QStringLiteral("G45"), QStringLiteral("G542")},
         {{QStringLiteral("USD"), 3.0, first}, {QStringLiteral("USD"), 4.5, first}});
    EXPECT_EQ(sum("USD"), QVariant(QStringLiteral("7.50"))) << "the plain amounts in their own currency";
    EXPECT_EQ(rateCalls, 0);
}

TEST_F(DeliveryLogSumTest, AnswersZeroWhenTheGoodsLackTheDate)
{
    // Without G542 the sum is 0.00 even though the one row is already in dollars, while GET_G42
    // does not need the date and still gives 3.00.
    make(false, {QStringLiteral("G221"), QStringLiteral("G42")}, {{QStringLiteral("USD"), 3.0}});
    EXPECT_EQ(sum("USD"), QVariant(QStringLiteral("0.00")));
    EXPECT_EQ(call("GET_G42"), QVariant(QStringLiteral("3.00")));
}

void DeliveryPrintScenario(TDclReportsDb &r)
{
    const TDeliveryJournalHook saved = SetDeliveryJournalHook(nullptr);
    const TDeliveryLogCurrencies savedCurrencies = SetDeliveryLogCurrencies(
        {[](const QString &code) { return code == u"643" ? QStringLiteral("RUB") : QStringLiteral("USD"); },
         [](const QString &, const QString &, double) { return 90.0; }});
    EXPECT_THROW_TEXT(PrintDeliveryJournal(), EZRNError,
                      QStringLiteral("Нет документа журнала по доставке для печати."));
    TClientDataSet master, detail;
    master.setObjectName(QStringLiteral("tir"));
    master.FieldDefs().Add(QStringLiteral("G07"), ftString, 30);
    master.CreateDataSet();
    master.Append();
    master.FieldByName(QStringLiteral("G07"))->SetAsString(QStringLiteral("10001010/010125/0000007"));
    master.Post();
    detail.FieldDefs().Add(QStringLiteral("G32"), ftInteger);
    detail.FieldDefs().Add(QStringLiteral("G312"), ftString, 60);
    detail.FieldDefs().Add(QStringLiteral("G221"), ftString, 3);
    detail.FieldDefs().Add(QStringLiteral("G42"), ftFloat);
    detail.FieldDefs().Add(QStringLiteral("G542"), ftDate);
    detail.CreateDataSet();
    // The hook returns the addresses of local datasets, so it has to be replaced before this
    // function returns. The detail is open but has no rows yet, which raises EEmptyDocument, a
    // different type from the EZRNError raised without a hook.
    SetDeliveryJournalHook([&] { return TDeliveryJournalPrint{&master, &detail, nullptr}; });
    EXPECT_THROW_TEXT(PrintDeliveryJournal(), EEmptyDocument,
                      QStringLiteral("Журнал по доставке: нет товаров для печати."));
    detail.Append();
    detail.FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
    detail.FieldByName(QStringLiteral("G312"))->SetAsString(QStringLiteral("ЗАПЧАСТИ"));
    detail.FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("840"));
    detail.FieldByName(QStringLiteral("G42"))->SetAsFloat(150);
    detail.FieldByName(QStringLiteral("G542"))->SetAsVariant(QDate(2025, 1, 10));
    detail.Post();
    TDialogAnswers dialogs;
    EXPECT_EQ(PrintDeliveryJournal(), S_OK);
    ASSERT_TRUE(r.manager->Preview());
    EXPECT_EQ(r.manager->Preview()->PageCount(), 1);
    // the journal's own blank with the title and the total in roubles
    const auto report = MakeCom<TDeliveryLogReport>(&master, &detail);
    // The report is built and prepared a second time here, apart from the preview, to have pages
    // that can be exported to a PDF and read back as text.
    const std::shared_ptr<TfrxPreparedPages> pages =
        r.manager->PrepareDocument(report->AsDocument(), nullptr);
    // The process number in the name keeps test processes running at the same time from writing to
    // one file.
    const QString file =
        QDir::tempPath() + QStringLiteral("/delivery-journal-%1.pdf").arg(QCoreApplication::applicationPid());
    ExportFrxToPdf(*pages, file);
    const QString text = ReportPdfText(file);
    // The 150 dollars at the flat rate of 90 give 13500.00 after the slash, and the master's
    // object name tir gives TIR.DBF.
    for (const char *expected : {"Список товаров по транзитной декларации 10001010/010125/0000007", "TIR.DBF",
                                 "150.00", "USD", "1 / 13500.00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    QFile::remove(file);
    SetDeliveryJournalHook(saved);
    SetDeliveryLogCurrencies(savedCurrencies);
}

VEHICLE_REPORTS_TEST(TDeliveryLogReport, PrintsTheJournalsEntryOnItsBlank, DeliveryPrintScenario)

// ---- the report list ----

void EveryTypeScenario(TDclReportsDb &r)
{
    r.declaration(0);
    // Held until the scenario ends, so the module is alive while its types are looked up in the
    // manager.
    const auto module = ConnectReportList(r);
    ASSERT_TRUE(dmReports);
    // The order is part of the check: entry i must have the name that the manager lists at i. A
    // type registered in between has to be added here at the same place, and the two counts of 49
    // raised.
    const QList<GUID> types{
        IID_TDCLReport,
        IID_TDCLPrimaryReport,
        IID_TDCLTableOutsideReport,
        IID_TDCLTextOutsideReport,
        IID_TDTSReport,
        IID_TDTSArchiveReport,
        IID_TDTSTextOutsideReport,
        IID_TDTSDetails,
        IID_TKDTReport,
        IID_TKDTTextOutsideReport,
        IID_TOpisReport,
        IID_TDocumentSet,
        IID_TZVReport,
        IID_TDCLListReport,
        IID_TDCLEnumReport,
        IID_TExpressCargoReport,
        IID_TRExpressCargoReport,
        IID_TCTSPackage,
        IID_TPTSPackage,
        IID_TRDPackage,
        IID_TTTNReport,
        IID_TTTN272Report,
        IID_TPurchOrderReport,
        IID_TATDPackage,
        IID_TInvoiceImReport,
        IID_TInvoiceExReport,
        IID_TInvoiceListReport,
        IID_TBFSReport,
        IID_TFactureReport,
        IID_TActReport,
        IID_TPKOReport,
        IID_TEK92Report,
        IID_TEK921Report,
        IID_TEK922Report,
        IID_TCMR2Package,
        IID_TCMR1Package,
        IID_TAutoDeclReport,
        IID_TPackReport,
        IID_TSpecReport,
        IID_TLoadActReport,
        IID_TTSNReport,
        IID_TRaznReport,
        IID_TCloseAppReport,
        IID_TCReleaseReport,
        IID_TCompReport,
        IID_TRWBillPackage,
        IID_TSMGSPackage,
        IID_TPasport,
        IID_TDepositPackage,
    };
    ComPtr<IZRNStrings> names;
    ASSERT_EQ(r.manager->GetReportTypes(names.put()), S_OK);
    // Asserted before the loop, which reads names by the index of types and would otherwise run
    // past a shorter list.
    ASSERT_EQ(names->GetCount(), 49);
    QSet<int> ids;
    for (int i = 0; i < types.size(); ++i) {
        ComPtr<IZRNDocument> found;
        ASSERT_EQ(r.manager->FindReportType(types.at(i), found.put()), S_OK) << i;
        EXPECT_EQ(found->GetName(), names->GetString(i)) << "type " << i + 1 << " at its place";
        // Two entries that led to the same ID would leave the set with fewer than 49 members.
        ids.insert(found->GetID());
    }
    EXPECT_EQ(ids.size(), 49) << "each type is registered once";
}

VEHICLE_REPORTS_TEST(TZRNReportListManagerTypes, FindsEachOfTheFortyNineTypesAtItsPlace, EveryTypeScenario)

} // namespace
