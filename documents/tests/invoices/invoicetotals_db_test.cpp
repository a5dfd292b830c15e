// SPDX-License-Identifier: GPL-3.0-or-later
// The invoice totals read from the rows as stored (SQLite, and the run's
// PostgreSQL server for the instances named Pg): currencies converted group
// by group, places that are no number left out, positions told apart.
#include "declaration/tests/dm_fixture.h"
#include "documents/invoices/invoicewindow.h"
#include "tests/support/qtapp.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "platform/db/field.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/services/zrn_dbtools.h"
#include "data/intf/zrn_record.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The middle part, 100125, reads as the same day as the date SetUp stores in G542 (10 January
// 2025). The tests give this number to the rows they append by hand, so a row with another number
// would not belong to the fixture's declaration.
const QString s_totNd = u"10702020/100125/0000188"_s;

// The test parameter picks the store: false keeps the workplace's default configuration, true puts
// it on a PostgreSQL database made for the test. Each test then starts from one declaration and
// one invoice header in currency 840 without rows, adds its rows through row() and reads them back
// through totals() or the functions under test.
class InvoiceTotalsDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The requirement is checked before the database object is built, because that object
        // needs the server.
        if (GetParam()) {
            DECLDESK_REQUIRE_PG();
            pg = std::make_unique<TPgDataDatabase>("invtot_data_");
        }
        // The database has to exist by now, since its configuration is handed to the workplace
        // here. Without one an empty function is passed.
        w = std::make_unique<TDmWorkplace>(pg ? pg->Configure() : std::function<void(IZRNConfig *)>{});
        m = w->dm.get();
        m->Decl->Open();
        // Push and pop form a pair around this one append; the lock is given back before the
        // declaration is located and the invoice header is added.
        m->PushChangeLock(true);
        TDmWorkplace::append(m->Decl, {{u"ND"_s, s_totNd}, {u"G542"_s, QDate(2025, 1, 10)}});
        m->PopChangeLock();
        // The header and the rows that follow hang on the current declaration. A fatal failure
        // here keeps googletest from running the test body, so no test goes on with an id of 0.
        ASSERT_TRUE(m->LocateDecl(s_totNd));
        for (TcdsTable *t : {m->ODoc, m->ODoc_d})
            if (!t->Active())
                t->Open();
        // The header's currency 840 is the one totals() converts into, so rows in 840 need no
        // rate. Type 2 is the type of the import invoice.
        TDmWorkplace::append(m->ODoc, {{u"ND"_s, s_totNd}, {u"Type"_s, 2}, {u"KodVal"_s, u"840"_s}});
        // Read after the append, because the test does not choose the key: the stored header
        // supplies it, and the totals select their rows by it.
        id = m->ODoc->FieldByName(u"ID"_s)->AsInteger();
    }
    void TearDown() override
    {
        // The workplace goes first, as it still works on the database that the second line
        // removes.
        w.reset();
        pg.reset();
    }

    // Appends and posts one row of the current invoice. Callers name no MainID, yet the totals
    // find the rows by the header's id, so the link is made by the table while the row is added.
    // Fields left out of the map keep what a new row has.
    void row(const QVariantMap &values)
    {
        TcdsTable *rows = m->ODoc_d;
        rows->DisableControls(); // appended by code: to the end
        // The guard enables the controls again also when setting a field or posting throws, so the
        // disable above is matched on each way out.
        const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
        rows->Append();
        // A QVariantMap runs in key order, so the fields are set by name order (G311, G33, G34 and
        // so on), not in the order the test writes them.
        for (auto it = values.begin(); it != values.end(); ++it)
            rows->FieldByName(it.key())->SetAsVariant(it.value());
        rows->Post();
    }
    // Reads the invoice's totals in currency 840 with fixed rates, so the expected sums can be
    // worked out by hand. Further calls in one test read the rows again, which lets a test add a
    // row and compare.
    TInvoiceTotals totals(bool noMerge = false, bool rateG45 = false)
    {
        return ReadInvoiceTotals(m->ODoc_d, id, u"840"_s, noMerge, rateG45,
                                 [this](const QString &a, const QString &b) {
                                     // Each pair asked is kept as text such as "978>840". The list
                                     // is not cleared between calls, so it holds the questions of
                                     // the whole test.
                                     rates << a + u'>' + b;
                                     // A euro counts 1.1 and a rouble 0.01 of the header's
                                     // currency. Other pairs give 1.0, so a pair asked the wrong
                                     // way round leaves the amount unconverted and the expected
                                     // sums fail.
                                     if (a == u"978" && b == u"840")
                                         return 1.1;
                                     if (a == u"643" && b == u"840")
                                         return 0.01;
                                     return 1.0;
                                 });
    }

    // Declared before the workplace, so that also without TearDown the workplace would be
    // destroyed first.
    std::unique_ptr<TPgDataDatabase> pg;
    std::unique_ptr<TDmWorkplace> w;
    Tdm *m = nullptr;
    int id = 0;
    QStringList rates;
};

// Rows in dollars, euros and without currency: each group at its own rate
// (none at rate 1); places "мешок" count nothing; the customs value in
// roubles gives the statistical value at the rouble's rate.
TEST_P(InvoiceTotalsDb, EachCurrencyGroupIsConvertedAtItsOwnRate)
{
    // The row that carries the customs value: 9000 in roubles at 0.01 gives the statistical value
    // of 90. It is also the one with a net weight, hence the expected 8.0.
    row({{u"G33"_s, u"8471300000"_s},
         {u"G34"_s, u"CN"_s},
         {u"KodVal"_s, u"840"_s},
         {u"G311"_s, u"3"_s},
         {u"G35"_s, 10.0},
         {u"G38"_s, 8.0},
         {u"G42"_s, 100.0},
         {u"G45"_s, 9000.0}});
    // Same code and country as the first row but another currency: it joins that position, while
    // its amount is converted apart, 200 at 1.1 being 220.
    row({{u"G33"_s, u"8471300000"_s},
         {u"G34"_s, u"CN"_s},
         {u"KodVal"_s, u"978"_s},
         {u"G311"_s, u"мешок"_s},
         {u"G35"_s, 2.5},
         {u"G42"_s, 200.0}});
    row({{u"G33"_s, u"8528520000"_s}, {u"G34"_s, u"DE"_s}, {u"G311"_s, u"4"_s}, {u"G42"_s, 50.0}});

    const TInvoiceTotals t = totals();
    EXPECT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    // 3 from the first row and 4 from the third; the text in the second adds nothing and raises no
    // error.
    EXPECT_EQ(t.places, 7);
    EXPECT_DOUBLE_EQ(t.gross, 12.5);
    EXPECT_DOUBLE_EQ(t.net, 8.0);
    // 100 + 220 + 50 = 370; the last 50 has no currency and goes in unchanged.
    EXPECT_DOUBLE_EQ(t.invoiceValue, 100.0 + 200.0 * 1.1 + 50.0);
    EXPECT_DOUBLE_EQ(t.customsValue, 9000.0);
    EXPECT_DOUBLE_EQ(t.statValue, 90.0);
    EXPECT_FALSE(rates.contains(u"840>840"_s)); // the header's own currency asks no rate
    // the first two rows are one position; the country parts them when goods are never merged
    EXPECT_EQ(t.positions, 2);
    // Still two when countries are told apart, because the two rows of code 8471300000 both come
    // from CN.
    EXPECT_EQ(totals(true).positions, 2);
    // The same code from a second country: merged by code there are still two positions, by code
    // and country three (8471300000 CN, 8471300000 VN, 8528520000 DE).
    row({{u"G33"_s, u"8471300000"_s}, {u"G34"_s, u"VN"_s}});
    EXPECT_EQ(totals(false).positions, 2);
    EXPECT_EQ(totals(true).positions, 3);
}

// The window reads the totals on a worker thread over a second connection
// of the rows' database: the posted rows come out as on the rows' own one.
TEST_P(InvoiceTotalsDb, AWorkerOnASecondConnectionReadsThePostedRows)
{
    row({{u"G33"_s, u"8471300000"_s},
         {u"KodVal"_s, u"978"_s},
         {u"G311"_s, u"3"_s},
         {u"G35"_s, 2.5},
         {u"G42"_s, 100.0},
         {u"G45"_s, 500.0}});
    row({{u"G33"_s, u"8528520000"_s}, {u"G311"_s, u"4"_s}, {u"G35"_s, 1.0}, {u"G42"_s, 50.0}});
    // The clone is owned by the test and outlives the worker, which gets a bare pointer to it and
    // is joined before the test ends.
    const std::unique_ptr<TExchangeAlias> second =
        CloneExchangeAlias(qobject_cast<TZRNAlias *>(m->ODoc_d->RemoteServer()));
    ASSERT_NE(second, nullptr);
    // The query is prepared on the test's thread, before the worker starts, and the worker
    // receives it finished.
    const TInvoiceTotalsSql sql = MakeInvoiceTotalsSql(m->ODoc_d, false);
    TInvoiceTotalsFigures figures;
    // The lambda holds references to the test's locals, so nothing here may read the figures
    // before join() returns; the join also makes the worker's writes visible to this thread.
    std::thread worker(
        [&] { figures = ReadInvoiceTotalsFigures(second.get(), m->ODoc_d->Fullname, sql, id); });
    worker.join();
    EXPECT_TRUE(figures.totals.error.isEmpty()) << figures.totals.error.toStdString();
    // The worker brings unconverted figures; the rates are applied afterwards on the test's
    // thread, so the rate function is not called from the worker.
    const TInvoiceTotals t = ApplyInvoiceRates(
        figures, u"840"_s, false, [](const QString &a, const QString &) { return a == u"978" ? 1.1 : 1.0; });
    // The same rows read over the table's own connection, for comparison. The two rate functions
    // differ for roubles (1.0 above, 0.01 in totals()), so the statistical value is not compared.
    const TInvoiceTotals own = totals();
    EXPECT_EQ(t.places, 7);
    EXPECT_EQ(t.positions, 2);
    EXPECT_DOUBLE_EQ(t.gross, 3.5);
    // 100 euros at 1.1 plus 50 without currency: 160.
    EXPECT_DOUBLE_EQ(t.invoiceValue, 100.0 * 1.1 + 50.0);
    EXPECT_DOUBLE_EQ(t.invoiceValue, own.invoiceValue);
    EXPECT_DOUBLE_EQ(t.customsValue, own.customsValue);
}

// Another invoice's rows count nothing; an invoice without rows totals zero.
TEST_P(InvoiceTotalsDb, OnlyTheInvoicesOwnRowsCount)
{
    row({{u"G33"_s, u"8471300000"_s}, {u"G311"_s, u"5"_s}, {u"G42"_s, 10.0}});
    // Called directly because totals() is bound to the fixture's id. The database holds one
    // header, so id + 1000 belongs to no invoice.
    const TInvoiceTotals none = ReadInvoiceTotals(m->ODoc_d, id + 1000, u"840"_s, false, false,
                                                  [](const QString &, const QString &) { return 1.0; });
    EXPECT_TRUE(none.error.isEmpty()) << none.error.toStdString();
    EXPECT_EQ(none.places, 0);
    EXPECT_EQ(none.positions, 0);
    EXPECT_DOUBLE_EQ(none.invoiceValue, 0.0);
    // The stored row does count under its own id, so the zeros above come from the choice of
    // invoice and not from an empty table.
    EXPECT_EQ(totals().places, 5);
}

// The "*" defaults of a new header take the declaration's values; other
// values stay; a date field's "*" (01.01.1901) never gets a joined text.
TEST_P(InvoiceTotalsDb, TheHeaderPlaceholdersTakeTheDeclarationsValues)
{
    TcdsTable *decl = m->Decl;
    decl->Edit();
    // Field names are plain Latin, but the values hold Cyrillic in UTF-8, hence the two different
    // conversions below.
    for (const auto &[field, value] : {std::pair{"G022", "ACME LTD"},
                                       {"G023", "LONDON"},
                                       {"G082", "ООО РОМАШКА"},
                                       {"G083", "МОСКВА"},
                                       {"G081", "123"},
                                       {"G221", "USD"},
                                       {"G092", "ДЕКЛАРАНТ"},
                                       {"G093", "ТВЕРЬ"},
                                       {"G17B", "КИТАЙ"},
                                       {"G202", "FCA"},
                                       {"G2021", "ШАНХАЙ"},
                                       {"G541FIO", "ИВАНОВ"}})
        decl->FieldByName(QLatin1String(field))->SetAsString(QString::fromUtf8(value));
    // Posted before the header is filled, so the values are in the record and not in a pending
    // edit.
    decl->Post();
    TcdsTable *reg = m->decl_reg;
    if (!reg->Active())
        reg->Open();
    // The registration record may or may not exist already. An empty table gets one with the
    // declaration's number, otherwise the present one is edited, so no second record appears.
    if (reg->IsEmpty()) {
        reg->Append();
        reg->FieldByName(u"ND"_s)->SetAsString(s_totNd);
    } else {
        reg->Edit();
    }
    for (const auto &[field, value] : {std::pair{"G5441NM", "ИВАН"},
                                       {"G5441MDNM", "ИВАНОВИЧ"},
                                       {"G143POST", "170000"},
                                       {"G143CITY", "ТВЕРЬ"},
                                       {"G143STREET", "ЛЕНИНА"}})
        reg->FieldByName(QLatin1String(field))->SetAsString(QString::fromUtf8(value));
    reg->Post();
    // Puts the header back to its placeholders and leaves it in edit state, so the fill runs on an
    // open edit. G21 gets a real value, 30, to show that what is no placeholder stays.
    const auto placeholders = [this] {
        TcdsTable *odoc = m->ODoc;
        odoc->Edit();
        for (const char *field : {"G02", "G08", "G09", "G442", "G444", "Num", "KodVal", "Sign1", "UslPost"})
            odoc->FieldByName(QLatin1String(field))->SetAsString(u"*"_s);
        odoc->FieldByName(u"Dat"_s)->SetAsDateTime(QDateToDateTime(QDate(1901, 1, 1)));
        odoc->FieldByName(u"G21"_s)->SetAsString(u"30"_s);
    };
    const auto text = [this](const char *field) {
        return m->ODoc->FieldByName(QLatin1String(field))->AsString();
    };

    placeholders();
    FillInvoiceHeaderFromDecl(true);
    // With true the name and the town go to separate fields (G02 and G023, G08 and G083). The call
    // with false further down joins them into one field with a line break.
    EXPECT_EQ(text("G02"), u"ACME LTD");
    EXPECT_EQ(text("G023"), u"LONDON");
    EXPECT_EQ(text("G08"), u"ООО РОМАШКА");
    EXPECT_EQ(text("G083"), u"МОСКВА");
    EXPECT_EQ(text("G081"), u"123");
    EXPECT_EQ(text("G442"), u"ДЕКЛАРАНТ\r\nТВЕРЬ");
    // The declaration has nothing for this field, and the "*" is still removed instead of being
    // left in the document.
    EXPECT_EQ(text("G444"), u"");
    EXPECT_EQ(text("Num"), u""); // no customs value declaration
    // This call empties the placeholder date; the call with false replaces it by the declaration's
    // date from G542.
    EXPECT_TRUE(m->ODoc->FieldByName(u"Dat"_s)->IsNull());
    EXPECT_EQ(text("KodVal"), u"USD");
    EXPECT_EQ(text("G21"), u"30");
    // Ends the edit that placeholders() began, so the next call can open a new one.
    m->ODoc->Post();

    placeholders();
    FillInvoiceHeaderFromDecl(false);
    EXPECT_EQ(text("G09"), u"ООО РОМАШКА\r\nМОСКВА");
    EXPECT_EQ(text("G08"), u"ООО РОМАШКА\r\nМОСКВА");
    EXPECT_EQ(text("G02"), u"КИТАЙ");
    EXPECT_EQ(text("UslPost"), u"FCA ШАНХАЙ");
    // Surname from the declaration's G541FIO, first name and patronymic from the registration
    // record: the signature is joined from two tables.
    EXPECT_EQ(text("Sign1"), u"ИВАНОВ ИВАН ИВАНОВИЧ");
    EXPECT_EQ(text("G14"), u"170000, ТВЕРЬ, ЛЕНИНА") << "the declarant's address of the registration record";
    EXPECT_EQ(DateTimeToQDate(m->ODoc->FieldByName(u"Dat"_s)->AsDateTime()), QDate(2025, 1, 10));
    EXPECT_EQ(text("Num"), u"");
    m->ODoc->Post();
}

// "Из ДТ": a goods item's group names (its characteristics group's texts
// joined) and its first certificate of box 44 go into its row.
TEST_P(InvoiceTotalsDb, TheLoadFromTheDeclarationTakesGroupNamesAndCertificates)
{
    for (TcdsTable *t : {m->Doblist, m->DCLDINFO, m->Decl_G44, m->TOVG})
        if (!t->Active())
            t->Open();
    // One goods item, one goods group and the texts below share the number and the item 1; G32G
    // ties the texts to their group.
    TDmWorkplace::append(m->Doblist, {{u"ND"_s, s_totNd}, {u"G32"_s, 1}, {u"G33"_s, u"8471300000"_s}});
    TDmWorkplace::append(m->TOVG, {{u"ND"_s, s_totNd}, {u"G32"_s, 1}, {u"G32G"_s, 1}});
    // The first text ends with a blank and the expected name has exactly one between the words, so
    // joining must not add another.
    for (const auto &[uniq, text] : {std::pair{1, "НОУТБУКИ "}, {2, "ПОРТАТИВНЫЕ"}})
        TDmWorkplace::append(m->DCLDINFO, {{u"ND"_s, s_totNd},
                                           {u"G32"_s, 1},
                                           {u"NGR"_s, u"31"_s},
                                           {u"TYP_NGR"_s, u"G1"_s},
                                           {u"G32G"_s, 1},
                                           {u"UNIQ"_s, uniq},
                                           {u"TEXT1"_s, QString::fromUtf8(text)}});
    TDmWorkplace::append(m->Decl_G44, {{u"ND"_s, s_totNd},
                                       {u"G32"_s, 1},
                                       {u"GR_DOC"_s, u"01"_s},
                                       {u"G441"_s, u"01191"_s},
                                       {u"G442"_s, u"RU Д-CN.001"_s},
                                       {u"G443"_s, QDate(2024, 5, 6)}});
    // Asserted, because the checks below read a row that a failed load would not have made.
    ASSERT_TRUE(LoadInvoiceFromDeclaration(true, true));
    TcdsTable *rows = m->ODoc_d;
    rows->First();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->FieldByName(u"G312"_s)->AsString(), u"НОУТБУКИ ПОРТАТИВНЫЕ"_s);
    EXPECT_EQ(rows->FieldByName(u"G441"_s)->AsString(), u"01191"_s);
    EXPECT_EQ(rows->FieldByName(u"G4460"_s)->AsString(), u"RU Д-CN.001"_s);
    EXPECT_EQ(DateTimeToQDate(rows->FieldByName(u"G4460D"_s)->AsDateTime()), QDate(2024, 5, 6));
}

// "Из ДТ": a pallet (packages of sign 3) gives its count, weight and kind,
// never the text of its information in the weight column; the unit of box
// 31.5 comes with its short name from the units classifier.
TEST_P(InvoiceTotalsDb, TheLoadFromTheDeclarationTakesThePalletsInformationAndTheUnitsName)
{
    for (TcdsTable *t : {m->Doblist, m->TOVG, m->PK})
        if (!t->Active())
            t->Open();
    // Only the unit's codes are stored here. The expected "ШТ" is in none of the appended records,
    // so it has to be looked up.
    TDmWorkplace::append(m->Doblist, {{u"ND"_s, s_totNd},
                                      {u"G32"_s, 1},
                                      {u"G33"_s, u"8471300000"_s},
                                      {u"G315C"_s, u"12"_s},
                                      {u"G315CN"_s, u"796"_s}});
    TDmWorkplace::append(m->TOVG, {{u"ND"_s, s_totNd}, {u"G32"_s, 1}, {u"G32G"_s, 1}});
    // The information text "3" differs from the weight 12.5, so a mix-up of the two columns shows
    // in G31_23.
    TDmWorkplace::append(m->PK, {{u"ND"_s, s_totNd},
                                 {u"G32"_s, 1},
                                 {u"PKSIGN"_s, 3},
                                 {u"PKVID"_s, u"PX"_s},
                                 {u"PKKOLVO"_s, 2},
                                 {u"PKWEIGHT"_s, 12.5},
                                 {u"PKINF"_s, u"3"_s}});
    ASSERT_TRUE(LoadInvoiceFromDeclaration(true, true));
    TcdsTable *rows = m->ODoc_d;
    rows->First();
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(rows->FieldByName(u"G31_22"_s)->AsInteger(), 2);
    EXPECT_DOUBLE_EQ(rows->FieldByName(u"G31_23"_s)->AsFloat(), 12.5);
    EXPECT_EQ(rows->FieldByName(u"G31_24"_s)->AsString(), u"PX"_s);
    EXPECT_EQ(rows->FieldByName(u"G315C"_s)->AsString(), u"12"_s);
    EXPECT_EQ(rows->FieldByName(u"G315CC"_s)->AsString(), u"ШТ"_s);
}

// A row the Excel import writes joins the invoice; "~...~" is taken as it
// stands, other texts are left to the import; the row's currency goes to a
// header without one.
TEST_P(InvoiceTotalsDb, TheExcelRowsJoinTheInvoiceAndGiveItTheirCurrency)
{
    // SetUp gave the header the currency 840; it is cleared so that the row's currency has an
    // empty place to go to.
    m->ODoc->Edit();
    m->ODoc->FieldByName(u"KodVal"_s)->Clear();
    m->ODoc->Post();
    // It gets the declaration number and the invoice id at once, and PostRecord writes both into
    // the row, as the MainID and ND checks show.
    TZRNXLSInvoiceCustomize customize(s_totNd, id);
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(m->ODoc_d, false);
    TcdsTable *rows = m->ODoc_d;
    rows->DisableControls();
    const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
    rows->Append();
    ComPtr<IZRNDataField> name, currency;
    ASSERT_EQ(record->FindField(u"G312A"_s, name.put()), S_OK);
    ASSERT_EQ(record->FindField(u"KODVAL"_s, currency.put()), S_OK);
    // The tildes are removed and the leading zeros stay, which a conversion to a number would
    // lose.
    EXPECT_EQ(customize.SetFieldValue(name.get(), u"~00012~"_s), S_OK);
    EXPECT_EQ(rows->FieldByName(u"G312A"_s)->AsString(), u"00012");
    // A result other than S_OK tells the importer to store the text itself.
    EXPECT_EQ(customize.SetFieldValue(name.get(), u"00012"_s), E_FAIL);
    currency->SetAsString(u"978"_s);
    // Called while the row is still being inserted, because it fills in fields of the record that
    // the Post below stores.
    EXPECT_EQ(customize.PostRecord(record.get()), S_OK);
    rows->Post();
    EXPECT_EQ(rows->FieldByName(u"MainID"_s)->AsInteger(), id);
    EXPECT_EQ(rows->FieldByName(u"ND"_s)->AsString(), s_totNd);
    // Done after the row is posted, and on the header, so it is a separate step from the row's own
    // handling.
    customize.ApplyCurrencyToHeader();
    EXPECT_FALSE(m->ODoc->FieldByName(u"KodVal"_s)->AsString().isEmpty());
}

// The album's invoice document of the rows as stored: read back by the
// scripts over their own connection (PostgreSQL's numbers and dates included),
// the rows in their order, the sums and the date as the album writes them.
TEST_P(InvoiceTotalsDb, TheXmlUnloadReadsTheStoredInvoice)
{
    TXmlScripts scripts;
    m->Decl->Edit();
    for (const auto &[name, value] : {std::pair{"G15A", "DE"}, {"G11", "CN"}, {"G17A", "RU"}})
        m->Decl->FieldByName(QLatin1String(name))->SetAsString(QLatin1String(value));
    m->Decl->Post();
    m->ODoc->Edit();
    for (const auto &[name, value] :
         {std::pair{"KodVal", "USD"}, {"G02", "ACME LTD"}, {"G08", "BUYER"}, {"Num", "A/1"}})
        m->ODoc->FieldByName(QLatin1String(name))->SetAsString(QLatin1String(value));
    m->ODoc->FieldByName(u"Dat"_s)->SetAsDateTime(QDateToDateTime(QDate(2025, 1, 9)));
    m->ODoc->Post();
    // The row numbered 2 is stored first and number 1 after it, so storage order and document
    // order differ; the last check asks for A before B.
    row({{u"G32"_s, 2},
         {u"G312"_s, u"B"_s},
         {u"G42"_s, 0.2},
         {u"G311"_s, u"мешок"_s},
         {u"G202"_s, u"FCA"_s}});
    // 0.1 and 0.2 have no exact binary form and add up to slightly more than 0.3 as doubles. The
    // file must still say 0.3.
    row({{u"G32"_s, 1}, {u"G312"_s, u"A"_s}, {u"G42"_s, 0.1}, {u"G311"_s, u"3"_s}, {u"G38"_s, 1.25}});

    const QString folder = w->wp.path(u"xml"_s);
    QDir().mkpath(folder);
    QString path;
    // A Python exception arrives as EPythonError; its message becomes the failure text, and FAIL
    // leaves the test before the path is used.
    try {
        path = TPyObject::import(u"gtd.xmlmap.gtddocs"_s)
                   .callMethod(u"write_invoice"_s, {id, folder, QVariant(), u"DOC-1"_s})
                   .toVariant()
                   .toString();
    } catch (const EPythonError &e) {
        FAIL() << e.message().toStdString();
    }
    // The number A/1 becomes A_1 in the file name, since a slash would be taken as a folder.
    EXPECT_EQ(path, folder + u"/Invoice_A_1.xml"_s);
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(in.readAll());
    // Places are 3, because "мешок" adds none, and the net weight is that of the one row which has
    // it.
    for (const char *part :
         {"<cat_ru:DocumentID>DOC-1</cat_ru:DocumentID>", "<inv:CurrencyCode>USD</inv:CurrencyCode>",
          "<inv:PlacesQuantity>3</inv:PlacesQuantity>", "<inv:GCost>0.3</inv:GCost>",
          "<inv:NetWeightQuantity>1.25</inv:NetWeightQuantity>",
          "<catComFin_ru:DeliveryTermsStringCode>FCA</catComFin_ru:DeliveryTermsStringCode>",
          "<inv:TradingCountryCode>CN</inv:TradingCountryCode>",
          "<cat_ru:PrDocumentDate>2025-01-09</cat_ru:PrDocumentDate>"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << "\n" << text.toStdString();
    EXPECT_LT(text.indexOf(u">A</catComFin_ru:GoodsDescription>"_s),
              text.indexOf(u">B</catComFin_ru:GoodsDescription>"_s));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, InvoiceTotalsDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, InvoiceTotalsDb, ::testing::Values(true));

} // namespace
