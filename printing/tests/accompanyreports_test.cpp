// SPDX-License-Identifier: GPL-3.0-or-later
// The accompanying documents' reports: the shared check marks and sums, the
// general script functions, the loading act's weights, the CMR, rail,
// inspection and deposit packages, the invoices, and every type printed
// through the report list module into the preview and a PDF, over a
// declaration stored on SQLite and on the PostgreSQL server of the test run.
#include "printing/tests/dclreports_fixture.h"

#include "declaration/model/dd.h"
#include "platform/db/clientdataset.h"
#include "platform/error/zrnerror.h"
#include "report/manager/printcalls.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxpreview.h"
#include "printing/reports/accompanyreports.h"
#include "printing/reports/invoicereports.h"
#include "printing/reports/reportlistmanager.h"
#include "printing/reports/transportreports.h"
#include "services/config/zrn_args.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>

namespace {

// Wraps the argument list in one QVariant, as CallFunction takes it, and flattens the answer to
// text. An invalid QVariant and an empty string both come out as an empty text here, so checks
// that must tell the two apart call CallFunction themselves and ask isValid().
QString Call(TZRNCustomReport &report, const char *name, const QVariantList &args = {})
{
    return report.CallFunction(QLatin1String(name), QVariant(args)).toString();
}

// Builds the parameter set the reports are started with: one name, ND, and the declaration's
// number as its value. In SetParams(NdArgs().get()) the temporary pointer owns the arguments until
// the end of that full expression, so the raw pointer must not be stored for a later statement.
ComPtr<TZRNArgs> NdArgs()
{
    // Two parallel lists, names first and values second; a further parameter needs an entry at the
    // same place in both.
    return TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {BoxTextsNd()});
}

// The tables read again after the test wrote their rows.
void Reopen(std::initializer_list<TcdsTable *> tables)
{
    for (TcdsTable *t : tables) {
        // The close has to come before the open: a table that stays open goes on showing the rows
        // it read before the test wrote its own.
        t->Close();
        t->Open();
    }
}

// The report manager, the configuration and the database manager (the
// classifier lookups) as the program's server hands them out.
void RunAccompanyReports(bool pg, void (*scenario)(TDclReportsDb &))
{
    RunDclReports(pg, [&](TDclReportsDb &r) {
        // Declared inside the lambda, so that the services stay offered for the whole scenario and
        // are withdrawn when the lambda ends, while r still exists.
        THostServices host;
        // The cast settles which interface of the manager is offered, whatever the type of the
        // manager pointer is.
        host.add(static_cast<IZRNReportManager *>(r.manager.get()));
        host.add(r.config.get());
        host.add(r.db.w.manager.get());
        scenario(r);
    });
}

// Makes two tests of one scenario: the name on SQLite, and the same name in a suite with Pg
// appended, so TCMRPackage also gives TCMRPackagePg. The scenario is passed as a plain function
// pointer, so it cannot be a lambda with captures; it returns void because the ASSERT_ macros
// leave a function by a bare return. Such a return ends the scenario, not the surrounding test
// body.
#define ACCOMPANY_REPORTS_TEST(suite, name, scenario)                                                        \
    TEST(suite, name)                                                                                        \
    {                                                                                                        \
        RunAccompanyReports(false, scenario);                                                                \
    }                                                                                                        \
    TEST(suite##Pg, name)                                                                                    \
    {                                                                                                        \
        DECLDESK_REQUIRE_PG();                                                                               \
        RunAccompanyReports(true, scenario);                                                                 \
    }

// Runs pdftotext on the file and returns what it prints: -layout keeps the columns in their
// places, and the last "-" sends the text to standard output instead of a file. If the program
// does not start, the text is empty, and the caller's search for the expected texts fails.
QString AccompanyPdfText(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    // Blocks until the tool is done, for at most 60 seconds; the output is read after that, so
    // that it is complete.
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// ---- the shared routines, without a database ----------------------------------------------------

struct TCheckCase
{
    const char *text;
    // The mark expected from XCheckText, "X" or an empty string; the expectation for XNCheckText
    // is derived from it.
    const char *x;
};

class XCheckTextCases : public testing::TestWithParam<TCheckCase>
{
};

TEST_P(XCheckTextCases, MarksTrueTextsOnly)
{
    const TCheckCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(XCheckText(text), QString::fromUtf8(c.x)) << c.text;
    // XNCheckText must be the exact opposite. For "0" the expected x is "", whose first character
    // is the terminating zero, so "X" is expected here; for "true" it is the empty text.
    EXPECT_EQ(XNCheckText(text), c.x[0] ? QString() : QStringLiteral("X")) << c.text;
}

// Letter case does not matter, and both 1 and -1 count as true. Not every number other than zero
// does: "2" gives no mark, the same as "0", "false" and an empty text.
INSTANTIATE_TEST_SUITE_P(XCheckText, XCheckTextCases,
                         testing::Values(TCheckCase{"true", "X"}, TCheckCase{"TRUE", "X"},
                                         TCheckCase{"1", "X"}, TCheckCase{"-1", "X"}, TCheckCase{"0", ""},
                                         TCheckCase{"", ""}, TCheckCase{"false", ""}, TCheckCase{"2", ""}));

// A data set held in memory with a number N to recognise the row by, a float V and a text T to
// sum. The framework builds a new fixture for each test, so rows added in one are not seen in
// another.
class FieldSumTest : public testing::Test
{
protected:
    void SetUp() override
    {
        rows.FieldDefs().Add(QStringLiteral("N"), ftInteger);
        rows.FieldDefs().Add(QStringLiteral("V"), ftFloat);
        rows.FieldDefs().Add(QStringLiteral("T"), ftString, 20);
        // The fields have to be defined before this call, which creates the data set from the
        // definitions and opens it.
        rows.CreateDataSet();
    }
    // Appends one row and posts it, which leaves the cursor on the new row; a test that depends on
    // the position has to set it afterwards.
    void add(int n, const QVariant &v, const QString &t)
    {
        rows.Append();
        rows.FieldByName(QStringLiteral("N"))->SetAsInteger(n);
        // Set as a variant, so that an invalid QVariant can leave the field null; a double
        // parameter could not express that.
        rows.FieldByName(QStringLiteral("V"))->SetAsVariant(v);
        rows.FieldByName(QStringLiteral("T"))->SetAsString(t);
        rows.Post();
    }
    // Tells which row the cursor stands on, by its N.
    int current() { return rows.FieldByName(QStringLiteral("N"))->AsInteger(); }

    TClientDataSet rows;
};

TEST_F(FieldSumTest, SumsEmptyMissingAndNullAsZero)
{
    EXPECT_EQ(FieldSum(&rows, QStringLiteral("V")), 0.0) << "no rows";
    EXPECT_EQ(FieldSumKeepPosition(&rows, QStringLiteral("V")), 0.0);
    // The T texts cover a number with a decimal comma, a word and an empty text; the V values
    // cover two numbers and a null.
    add(1, 1.5, QStringLiteral("2,5"));
    add(2, QVariant(), QStringLiteral("НЕТ"));
    add(3, 2.25, QString());
    // A field name the data set lacks and a null data set both give 0 instead of an error, in both
    // variants of the sum.
    EXPECT_EQ(FieldSum(&rows, QStringLiteral("NOPE")), 0.0);
    EXPECT_EQ(FieldSumKeepPosition(&rows, QStringLiteral("NOPE")), 0.0);
    EXPECT_EQ(FieldSum(nullptr, QStringLiteral("V")), 0.0);
    EXPECT_EQ(FieldSumKeepPosition(nullptr, QStringLiteral("V")), 0.0);
    // 1.5 + 0 + 2.25 = 3.75, with the null of the second row taken as 0.
    EXPECT_DOUBLE_EQ(FieldSum(&rows, QStringLiteral("V")), 3.75) << "a null value counts as 0";
    // "2,5" is read as 2.5, so the comma works as the decimal sign; "НЕТ" and the empty text add
    // 0.
    EXPECT_DOUBLE_EQ(FieldSum(&rows, QStringLiteral("T")), 2.5) << "texts by their number, others as 0";
}

TEST_F(FieldSumTest, KeepsThePositionOnlyWhenAsked)
{
    for (int i = 1; i <= 4; ++i)
        add(i, double(i), QString());
    // Moves to the second of four rows, neither the first nor the last, so that a sum which ends
    // at either end of the rows is noticed.
    rows.First();
    rows.Next();
    // 1 + 2 + 3 + 4 = 10: the sum covers all the rows, those before the cursor included, and not
    // just the rows from the cursor on.
    EXPECT_DOUBLE_EQ(FieldSumKeepPosition(&rows, QStringLiteral("V")), 10.0);
    EXPECT_EQ(current(), 2) << "a band walking the rows stays on its row";
    // If the sum switches the controls off while it walks, it has to switch them on again, or the
    // windows bound to the rows would stop refreshing.
    EXPECT_FALSE(rows.ControlsDisabled());
    EXPECT_DOUBLE_EQ(FieldSum(&rows, QStringLiteral("V")), 10.0);
    EXPECT_TRUE(rows.Eof()) << "the plain sum leaves the rows at their end";
}

TEST(MoneyWordsText, SpellsTheWholePart)
{
    // The space at the end belongs to the result, so a template can put the currency's name
    // straight after it.
    EXPECT_EQ(MoneyWordsText(QStringLiteral("1234"), 0),
              QStringLiteral("одна тысяча двести тридцать четыре "));
    // The fraction is cut off, not rounded: 1234,99 is still spelled as 1234.
    EXPECT_EQ(MoneyWordsText(QStringLiteral("1234,99"), 0),
              QStringLiteral("одна тысяча двести тридцать четыре "));
    // A text that is no number gives an empty result, not the word for zero.
    EXPECT_EQ(MoneyWordsText(QStringLiteral("много"), 0), QString());
}

// ---- the general functions and the single reports ------------------------------------------------

// The invoice header (ID 7, unit `unit`) with its goods rows.
void InvoiceFixture(TDclReportsDb &r, const QString &unit, const QList<QVariantMap> &goods)
{
    r.db.row("ODoc", {{QStringLiteral("ID"), 7},
                      {QStringLiteral("Type"), 2},
                      {QStringLiteral("Num"), QStringLiteral("INV-1")},
                      {QStringLiteral("Dat"), QDate(2025, 1, 10)},
                      {QStringLiteral("KodVal"), QStringLiteral("840")},
                      {QStringLiteral("SmallInt1"), unit}});
    // Counts the goods rows from 1 in list order, so a test can find the n-th row of its list by
    // G32 = n.
    int g32 = 0;
    // Each row is taken by value, so the keys added below do not change the caller's list.
    for (QVariantMap row : goods) {
        // Ties the row to the header written above with ID 7; the two numbers have to change
        // together.
        row.insert(QStringLiteral("MainID"), 7);
        row.insert(QStringLiteral("G32"), ++g32);
        // A currency given by the caller is kept; the header's own code, 840, is the default.
        if (!row.contains(QStringLiteral("KodVal")))
            row.insert(QStringLiteral("KodVal"), QStringLiteral("840"));
        r.db.row("ODoc_d", row);
    }
    // Both tables are read again, so that the report sees the header and its rows as soon as this
    // function returns.
    Reopen({r.m.ODoc, r.m.ODoc_d});
}

// Takes one TTN report from an empty table through a filled one to an edited one. The steps build
// on each other: the row written in the middle is the one the later calls read, and the setting
// changed near the end stays on from there.
void ExtFunctionsScenario(TDclReportsDb &r)
{
    r.declaration(0);
    Tdd &d = *dd;
    const auto ttn = MakeCom<TTTNReport>();
    Reopen({d.TTN});
    ttn->SetParams(NdArgs().get());
    EXPECT_EQ(ttn->HasData(), 0);
    // PrintReport is given just the type's IID, so the manager has to know the report before it is
    // called.
    r.manager->RegisterReportType(ttn->AsDocument());
    // With no rows the print ends in an exception that names the document by its caption; HasData
    // returning 0 above is the same condition asked directly.
    EXPECT_THROW_TEXT(
        PrintReport(IID_TTTNReport, {QStringLiteral("ND")}, {BoxTextsNd()}), EZRNError,
        QStringLiteral("Документ \"Товарно-транспортная накладная\" не содержит данных для печати."));
    // The arguments are the data set, the field and the number format. The format applies to an
    // empty sum as well, hence "0.00" and not "0".
    const QVariantList sumG45{QStringLiteral("TTN"), QStringLiteral("G45"), QStringLiteral("0.00")};
    EXPECT_EQ(Call(*ttn, "FIELD_SUM", sumG45), QStringLiteral("0.00")) << "an empty data set";

    r.db.row("TTN", {{QStringLiteral("NPP"), 1},
                     {QStringLiteral("NUM"), QStringLiteral("накладная 7")},
                     {QStringLiteral("G45"), QStringLiteral("10,25")}});
    Reopen({d.TTN});
    // The parameters are set again after the table was reopened, and HasData now answers for the
    // new row.
    ttn->SetParams(NdArgs().get());
    EXPECT_EQ(ttn->HasData(), 1);
    // Stored as "10,25" with a comma and returned as "10.25": the text is read as a number and
    // written anew by the format.
    EXPECT_EQ(Call(*ttn, "FIELD_SUM", sumG45), QStringLiteral("10.25")) << "a memo's text read as its number";
    EXPECT_EQ(
        Call(*ttn, "FIELD_SUM", {QStringLiteral("TTN"), QStringLiteral("NOPE"), QStringLiteral("0.00")}),
        QStringLiteral("0.00"))
        << "a field the data set lacks";
    // An unknown data set is an error with a message, while an unknown field of a known data set
    // just counts as 0.
    EXPECT_THROW_TEXT(Call(*ttn, "FIELD_SUM", {QStringLiteral("NOPE"), QStringLiteral("G45"), QString()}),
                      EZRNError, QStringLiteral("Набор данных \"NOPE\" не найден."));
    EXPECT_THROW_TEXT(Call(*ttn, "TBL_FIELD", {QStringLiteral("NOPE"), QStringLiteral("G45")}), EZRNError,
                      QStringLiteral("Набор данных \"NOPE\" не найден."));
    // For an unknown function this report answers an empty string held in a QVariant. The check
    // goes past Call, which would turn an invalid answer into the same text.
    EXPECT_EQ(ttn->CallFunction(QStringLiteral("NO_SUCH_FUNCTION"), QVariant(QVariantList{})),
              QVariant(QString()));

    struct TCase
    {
        const char *name;
        QVariantList args;
        QString text;
    };
    // TBL_FIELD reads the row the cursor is on, so the cursor is put on the TTN row before the
    // cases run.
    d.TTN->First();
    // Lookups by a known code give its name (840 gives USD, 796 gives ШТ); an unknown code such as
    // 999 or 000 gives an empty text and no error.
    const QList<TCase> cases{
        {"TBL_FIELD", {QStringLiteral("TTN"), QStringLiteral("NUM")}, QStringLiteral("накладная 7")},
        {"TBL_FIELD", {QStringLiteral("TTN"), QStringLiteral("NOPE")}, QString()},
        {"XCHECK", {QStringLiteral("true")}, QStringLiteral("X")},
        {"XNCHECK", {QStringLiteral("0")}, QStringLiteral("X")},
        {"VALNAME", {QStringLiteral("840")}, QStringLiteral("USD")},
        {"VALNAME", {QStringLiteral("999")}, QString()},
        {"EDIZMNAME", {QStringLiteral("796")}, QStringLiteral("ШТ")},
        {"OKSMTNAME", {QStringLiteral("643")}, QStringLiteral("Российская Федерация")},
        {"OKSMTNAME", {QStringLiteral("000")}, QString()},
        {"MONEYSTR", {QStringLiteral("1234"), 0}, QStringLiteral("одна тысяча двести тридцать четыре ")},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Call(*ttn, c.name, c.args), c.text)
            << c.name << " " << c.args.value(0).toString().toStdString();

    r.setting("ПечатьЗаглавнымиБуквами", "Да");
    // The parameters are given again after the setting changed; the same field that answered
    // "накладная 7" now comes back in capitals.
    ttn->SetParams(NdArgs().get());
    EXPECT_EQ(Call(*ttn, "TBL_FIELD", {QStringLiteral("TTN"), QStringLiteral("NUM")}),
              QStringLiteral("НАКЛАДНАЯ 7"));

    // a pending edit of the user's window is what prints
    d.TTN->Edit();
    d.TTN->FieldByName(QStringLiteral("NUM"))->SetAsString(QStringLiteral("НОВЫЙ"));
    // The edit above is left without a Post on purpose: BeforePrepare has to post it, which the
    // return to dsBrowse shows.
    ttn->BeforePrepare();
    EXPECT_EQ(d.TTN->State(), dsBrowse);
    // The table is read again before the search, so that finding the new number proves it reached
    // the database and not just the rows in memory.
    Reopen({d.TTN});
    EXPECT_TRUE(d.TTN->Locate(QStringLiteral("NUM"), QStringLiteral("НОВЫЙ")));

    // a band walking the goods rows stays on its row while the footer sums them
    InvoiceFixture(r, QStringLiteral("0"),
                   {{{QStringLiteral("G42"), QStringLiteral("100")}},
                    {{QStringLiteral("G42"), QStringLiteral("20.5")}}});
    const auto specification = MakeCom<TSpecReport>();
    specification->SetParams(NdArgs().get());
    r.m.ODoc_d->Last();
    // 100 + 20.5, written with two decimals; G42 is filled with texts here, and they are added as
    // numbers.
    EXPECT_EQ(Call(*specification, "FIELD_SUM",
                   {QStringLiteral("ODOC_D"), QStringLiteral("G42"), QStringLiteral("0.00")}),
              QStringLiteral("120.50"));
    EXPECT_EQ(r.m.ODoc_d->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
}

ACCOMPANY_REPORTS_TEST(TZRNExtCustomReport, AnswersTheGeneralFunctions, ExtFunctionsScenario)

void LoadActWeightScenario(TDclReportsDb &r)
{
    r.declaration(0);
    // One goods item and the weight the act must print for it.
    struct TCase
    {
        QVariantMap goods;
        const char *weight; // the field whose text is the weight
        QString unit;
    };
    // A quantity other than zero in G315A, or in G315C, is printed with its own unit, from G315 or
    // G315CN. Otherwise the act falls back to G38 in КГ: the first item has 0.0 and "0" in both,
    // so it prints 125.5 КГ, while the second prints 3 ШТ and not its G38 of 9.
    const QList<TCase> cases{
        {{{QStringLiteral("G315A"), 0.0},
          {QStringLiteral("G315C"), QStringLiteral("0")},
          {QStringLiteral("G38"), 125.5}},
         "G38",
         QStringLiteral("КГ")},
        {{{QStringLiteral("G315A"), 3.0},
          {QStringLiteral("G315"), QStringLiteral("ШТ")},
          {QStringLiteral("G38"), 9.0}},
         "G315A",
         QStringLiteral("ШТ")},
        {{{QStringLiteral("G315C"), QStringLiteral("7")},
          {QStringLiteral("G315CN"), QStringLiteral("М2")},
          {QStringLiteral("G38"), 9.0}},
         "G315C",
         QStringLiteral("М2")},
        {{{QStringLiteral("G315C"), QStringLiteral("ACME")}, {QStringLiteral("G38"), 4.0}},
         "G38",
         QStringLiteral("КГ")}, // a text that is no number counts as 0
    };
    // The goods number is the index plus one, which the loop below uses to find the item of each
    // case.
    for (int i = 0; i < cases.size(); ++i)
        r.goods(i + 1, cases.at(i).goods);
    r.refreshGoods();
    const auto act = MakeCom<TLoadActReport>();
    act->SetParams(NdArgs().get());
    for (int i = 0; i < cases.size(); ++i) {
        // The weight functions take no arguments and answer for the current goods row, so the
        // cursor has to be on the case's item; if it is not found, the comparisons below would
        // mean nothing.
        ASSERT_TRUE(r.m.Doblist->Locate(QStringLiteral("G32"), i + 1));
        // Compared with the field's own display text instead of a fixed string, so the check does
        // not depend on how the number is formatted.
        EXPECT_EQ(Call(*act, "GET_WEIGHT"),
                  r.m.Doblist->FieldByName(QLatin1String(cases.at(i).weight))->Text())
            << "goods item " << i + 1;
        EXPECT_EQ(Call(*act, "GET_WEIGHT_UNIT"), cases.at(i).unit) << "goods item " << i + 1;
    }
    EXPECT_EQ(Call(*act, "VALNAME", {QStringLiteral("840")}), QString())
        << "the act has no general functions";
}

ACCOMPANY_REPORTS_TEST(TLoadActReport, TakesTheWeightInItsUnit, LoadActWeightScenario)

// ---- the packages -----------------------------------------------------------------------------

void CmrScenario(TDclReportsDb &r)
{
    r.declaration(1);
    const auto package = MakeCom<TCMR1Package>();
    // The package refuses in SetParams, before it has made any sheets, when the declaration has no
    // CMR rows.
    EXPECT_THROW_TEXT(package->SetParams(NdArgs().get()), EEmptyDocument,
                      QStringLiteral("CMR: отсутствуют данные для печати"));
    // These rows are written without a Reopen; the next SetParams of the package has to find them
    // by itself.
    r.db.row("CMR", {{QStringLiteral("NPP"), 1}, {QStringLiteral("NUMCMR"), QStringLiteral("A-1")}});
    r.db.row("CMR", {{QStringLiteral("NPP"), 2}, {QStringLiteral("NUMCMR"), QStringLiteral("A-2")}});
    r.db.row("Decl_g44", {{QStringLiteral("G32"), 1},
                          {QStringLiteral("G441"), QStringLiteral("02015")},
                          {QStringLiteral("G442"), QStringLiteral("CMR-77")},
                          {QStringLiteral("G443"), QDate(2025, 1, 15)}});
    // A document with a code but no G442, for the check that GET_G44_DOC prints nothing when there
    // is no number.
    r.db.row("Decl_g44", {{QStringLiteral("G32"), 1}, {QStringLiteral("G441"), QStringLiteral("04021")}});
    // The same package object is used again after the failed call, so the exception must not leave
    // it unusable.
    ASSERT_EQ(package->SetParams(NdArgs().get()), S_OK);
    ASSERT_EQ(package->GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        // The raw pointer is used after the temporary handle from GetDocument is gone, so it
        // relies on the package holding its sheets; the package must outlive it.
        auto *sheet = dynamic_cast<TCMRReport *>(package->GetDocument(i).get());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->GetName(), QStringLiteral("Лист CMR № %1").arg(i + 1));
        EXPECT_EQ(sheet->GetCaption(), sheet->GetName());
        EXPECT_EQ(sheet->GetBlankType(), QStringLiteral("CMR"));
        // Puts the CMR data set on this sheet's row. The sheets share that data set, so each one
        // has to be prepared just before its fields are read: sheet 1 then shows A-1 and sheet 2
        // shows A-2.
        sheet->BeforePrepare();
        EXPECT_EQ(Call(*sheet, "TBL_FIELD", {QStringLiteral("CMR"), QStringLiteral("NUMCMR")}), QString())
            << "the CMR sheet has no general functions";
        EXPECT_EQ(
            sheet->FindDataSet(QStringLiteral("CMR"))->FieldByName(QStringLiteral("NUMCMR"))->AsString(),
            QStringLiteral("A-%1").arg(i + 1));
    }
    auto *sheet = dynamic_cast<TCMRReport *>(package->GetDocument(0).get());
    // CR joins its arguments with line breaks and drops empty ones, so "a", "" and "c" give two
    // lines with no blank line between them.
    EXPECT_EQ(Call(*sheet, "CR", {QStringLiteral("a"), QString(), QStringLiteral("c")}),
              QStringLiteral("a\r\nc"));
    // Just the start of the text is compared, the number and the day; how the month and the year
    // follow is left open.
    EXPECT_TRUE(
        Call(*sheet, "GET_G44_DOC", {QStringLiteral("02015")}).startsWith(QStringLiteral("CMR-77 от 15")));
    EXPECT_EQ(Call(*sheet, "GET_G44_DOC", {QStringLiteral("04021")}), QString()) << "without a number";
    // The optional second argument is the goods item. The document belongs to item 1, so asking
    // for item 2 finds nothing.
    EXPECT_EQ(Call(*sheet, "GET_G44_DOC", {QStringLiteral("02015"), 2}), QString()) << "another goods item";

    // The second package makes the same sheets from the same rows; the blank type is what selects
    // the other form.
    const auto second = MakeCom<TCMR2Package>();
    second->SetParams(NdArgs().get());
    EXPECT_EQ(dynamic_cast<TCMRReport *>(second->GetDocument(1).get())->GetBlankType(),
              QStringLiteral("CMR-2"));
}

ACCOMPANY_REPORTS_TEST(TCMRPackage, MakesASheetPerRow, CmrScenario)

void RailBillScenario(TDclReportsDb &r)
{
    r.declaration(0);
    struct TCase
    {
        QVariantMap row;
        // One character for each part, X where the part is marked and - where it is not.
        const char *marks; // parts 1 to 4
    };
    // G22 has three states: true marks part 1, false part 2, and null neither, so null must not be
    // read as false. G23 set to true marks part 3 and wins over G24; with G23 false, a text in G24
    // marks part 4.
    const QList<TCase> cases{
        {{}, "----"},
        {{{QStringLiteral("G22"), true}}, "X---"},
        {{{QStringLiteral("G22"), false}}, "-X--"},
        {{{QStringLiteral("G23"), true}}, "--X-"},
        {{{QStringLiteral("G23"), false}, {QStringLiteral("G24"), QStringLiteral("ПЛОМБЫ")}}, "---X"},
        {{{QStringLiteral("G23"), true}, {QStringLiteral("G24"), QStringLiteral("ПЛОМБЫ")}}, "--X-"},
    };
    for (int i = 0; i < cases.size(); ++i) {
        QVariantMap row = cases.at(i).row;
        // NPP is the index plus one, so sheet i of the package belongs to case i and the caption
        // shows the same number.
        row.insert(QStringLiteral("NPP"), i + 1);
        r.db.row("RWNakl", row);
    }
    Reopen({dd->RWNakl});
    const auto package = MakeCom<TRWBillPackage>();
    package->SetParams(NdArgs().get());
    // One sheet for each row, the one with no marks included.
    ASSERT_EQ(package->GetCount(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        auto *sheet = dynamic_cast<TRWBillReport *>(package->GetDocument(i).get());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->GetCaption(), QStringLiteral("Лист накладной № %1").arg(i + 1));
        // Moves to the sheet's own row; without it the four marks below would be read from
        // whichever row is current.
        sheet->BeforePrepare();
        QString marks;
        for (int part = 1; part <= 4; ++part)
            marks += Call(*sheet, "RWNAKL_G22", {part}) == u"X" ? u'X' : u'-';
        EXPECT_EQ(marks, QLatin1String(cases.at(i).marks)) << "row " << i + 1;
        // Part 5 is outside 1 to 4 and gives an invalid QVariant, not an empty text. Call would
        // hide the difference, so the function is called directly.
        EXPECT_FALSE(sheet->CallFunction(QStringLiteral("RWNAKL_G22"), QVariant(QVariantList{5})).isValid());
    }
}

ACCOMPANY_REPORTS_TEST(TRWBillPackage, MarksTheFourPartsOfBox22, RailBillScenario)

void InspectionActScenario(TDclReportsDb &r)
{
    r.declaration(0);
    r.db.row("atd_h", {{QStringLiteral("ATD_TYPE"), QStringLiteral("1")},
                       {QStringLiteral("NUM"), QStringLiteral("15")},
                       {QStringLiteral("ADDINFO"), QStringLiteral("первая\r\nвторая")}});
    // The single vehicle has NPP 4, so the sheet's caption shows whether it uses the row's own
    // number or the sheet's place in the package.
    r.db.row("atd_avto", {{QStringLiteral("ATD_TYPE"), QStringLiteral("1")},
                          {QStringLiteral("NPP"), 4},
                          {QStringLiteral("MODEL"), QStringLiteral("МОДЕЛЬ 4")}});
    Reopen({dd->atd_h});
    // The table is opened here just when it is not open already; the cursor is then set to the
    // first vehicle in either case.
    if (!dd->atd_avto->Active())
        dd->atd_avto->Open();
    dd->atd_avto->First();
    const auto package = MakeCom<TATDPackage>();
    package->SetParams(NdArgs().get());
    ASSERT_EQ(package->GetCount(), 3) << "main sheet, back and the vehicle's sheet";
    // The sheets come in a fixed order: the main sheet, its back, then the vehicles' sheets, which
    // are of another class.
    auto *primary = dynamic_cast<TATDReport *>(package->GetDocument(0).get());
    auto *extra = dynamic_cast<TATDExtra *>(package->GetDocument(2).get());
    ASSERT_TRUE(primary && extra);
    // The back is the same report class as the main sheet and differs in the blank it takes,
    // FileName2; the vehicle's sheet takes FileName3.
    EXPECT_EQ(dynamic_cast<TATDReport *>(package->GetDocument(1).get())->GetBlankField(),
              QStringLiteral("FileName2"));
    EXPECT_EQ(extra->GetBlankField(), QStringLiteral("FileName3"));
    EXPECT_EQ(extra->GetCaption(), QStringLiteral("Добавочный лист № 4"));
    extra->BeforePrepare();
    EXPECT_EQ(dd->atd_avto->FieldByName(QStringLiteral("MODEL"))->AsString(), QStringLiteral("МОДЕЛЬ 4"));

    // One vehicle row gives 1 + 2 = 3. The answer is compared as a QVariant holding a number, not
    // as text.
    EXPECT_EQ(primary->CallFunction(QStringLiteral("RECORDCOUNT"),
                                    QVariant(QVariantList{QStringLiteral("ATD_AVTO")})),
              QVariant(3))
        << "the count and two";
    const QString lines = QStringLiteral("первая\r\nвторая");
    // Lines are counted from 0, so index 1 is the second of the two; index 2 is past the end and
    // gives an empty text.
    EXPECT_EQ(Call(*primary, "STRING_BY_INDEX", {lines, 1}), QStringLiteral("вторая"));
    EXPECT_EQ(Call(*primary, "STRING_BY_INDEX", {lines, 2}), QString());
    EXPECT_EQ(Call(*primary, "XCHECK", {QStringLiteral("True")}), QStringLiteral("X"));
    // The act has its own set of functions; a name outside it gives an invalid QVariant, unlike
    // the TTN report, which answers an empty string.
    EXPECT_FALSE(primary->CallFunction(QStringLiteral("VALNAME"), QVariant(QVariantList{})).isValid());
    EXPECT_THROW_TEXT(Call(*primary, "RECORDCOUNT", {QStringLiteral("NOPE")}), EZRNError,
                      QStringLiteral("Набор данных \"NOPE\" не найден."));
}

ACCOMPANY_REPORTS_TEST(TATDPackage, PrintsTheActWithASheetPerVehicle, InspectionActScenario)

void DepositScenario(TDclReportsDb &r)
{
    r.declaration(2);
    Reopen({r.m.ODoc, r.m.ODoc_d});
    const auto package = MakeCom<TDepositPackage>();
    // The declaration has goods, but the package makes its sheets from the invoice rows, and
    // without them SetParams refuses.
    EXPECT_THROW_TEXT(package->SetParams(NdArgs().get()), EEmptyDocument,
                      QStringLiteral("Отсутствуют данные для печати."));
    // G311 holds the number of the declaration's goods item that the invoice row belongs to; the
    // payments are looked up by it.
    InvoiceFixture(
        r, QStringLiteral("0"),
        {{{QStringLiteral("G311"), QStringLiteral("1")}}, {{QStringLiteral("G311"), QStringLiteral("2")}}});
    // Writes one payment row for goods item 1. The letter is Cyrillic and so needs the UTF-8
    // conversion; the kind is plain digits.
    const auto pay = [&](const char *letter, const char *kind, double amount, const QVariant &type) {
        r.db.row("decl_g47", {{QStringLiteral("G32"), 1},
                              {QStringLiteral("Letter"), QString::fromUtf8(letter)},
                              {QStringLiteral("G471"), QLatin1String(kind)},
                              {QStringLiteral("NPP"), 1},
                              {QStringLiteral("G474"), amount},
                              {QStringLiteral("G475"), type}});
    };
    // The payments are written out of order, 5010 before 1010, so that the sorted columns below
    // cannot come from the order of writing. The first has no type and is still listed.
    pay("И", "5010", 7.25, QVariant());
    pay("И", "1010", 10.5, QStringLiteral("ИУ"));
    pay("И", "2010", 20, QStringLiteral("УН"));
    pay("", "2020", 30, QStringLiteral("ИУ"));
    ASSERT_EQ(package->SetParams(NdArgs().get()), S_OK);
    ASSERT_EQ(package->GetCount(), 2);
    auto *first = dynamic_cast<TDepositReport *>(package->GetDocument(0).get());
    auto *second = dynamic_cast<TDepositReport *>(package->GetDocument(1).get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetCaption(), QStringLiteral("Лист расчета 1"));
    EXPECT_EQ(second->GetCaption(), QStringLiteral("Лист расчета 2"));
    EXPECT_EQ(Call(*first, "GETCOLUMN", {1, QStringLiteral("G474")}), QString()) << "before the queries open";
    // Opens the sheet's queries, which GETCOLUMN reads. The order is BeforePrepare, the calls,
    // AfterPrepare; outside that span a column is empty and no error is raised.
    first->BeforePrepare();
    // Each value ends with a line break, the last one too. The rows come in the order of the kind,
    // 1010 with 10.50 and then 5010 with 7.25, and the G471 column follows the same order, so the
    // two columns line up in print.
    EXPECT_EQ(Call(*first, "GETCOLUMN", {1, QStringLiteral("G474")}), QStringLiteral("10.50\r\n7.25\r\n"))
        << "no \"УН\" rows, no rows without a letter";
    EXPECT_EQ(Call(*first, "GETCOLUMN", {1, QStringLiteral("G471")}), QStringLiteral("1010\r\n5010\r\n"));
    EXPECT_EQ(Call(*first, "GETCOLUMN", {2, QStringLiteral("G474")}), QString()) << "no adjustment's rows";
    EXPECT_EQ(Call(*first, "GETCOLUMN", {1, QStringLiteral("NOPE")}), QString());
    first->AfterPrepare();
    EXPECT_EQ(Call(*first, "GETCOLUMN", {1, QStringLiteral("G474")}), QString()) << "the queries are freed";
    // The second sheet belongs to goods item 2, which has no payments, so it must not show those
    // of item 1.
    second->BeforePrepare();
    EXPECT_EQ(Call(*second, "GETCOLUMN", {1, QStringLiteral("G474")}), QString());
    second->AfterPrepare();

    // Made directly and not by the package, with a number that fits no goods row; preparing it
    // must give empty columns and no exception.
    const auto lost = MakeCom<TDepositReport>(3, 99);
    lost->SetParams(NdArgs().get());
    lost->BeforePrepare();
    EXPECT_EQ(Call(*lost, "GETCOLUMN", {1, QStringLiteral("G474")}), QString()) << "a goods number not found";
}

ACCOMPANY_REPORTS_TEST(TDepositPackage, ListsTheGoodsRowsPayments, DepositScenario)

void InvoiceScenario(TDclReportsDb &r)
{
    r.declaration(0);
    const auto invoice = MakeCom<TInvoiceImReport>();
    Reopen({r.m.ODoc, r.m.ODoc_d});
    invoice->SetParams(NdArgs().get());
    EXPECT_EQ(invoice->HasData(), 0) << "no header row";
    // The four rows cover weight alone, weight with a quantity in pieces, a weight large enough
    // for tonnes, and no weight at all. All cost 100, so each price is 100 divided by the
    // quantity.
    InvoiceFixture(r, QStringLiteral("0"),
                   {{{QStringLiteral("G42"), QStringLiteral("100")}, {QStringLiteral("G38"), 40.0}},
                    {{QStringLiteral("G42"), QStringLiteral("100")},
                     {QStringLiteral("G38"), 9.0},
                     {QStringLiteral("G315A"), 8.0},
                     {QStringLiteral("G41A"), QStringLiteral("796")}},
                    {{QStringLiteral("G42"), QStringLiteral("100")}, {QStringLiteral("G38"), 2500.0}},
                    {{QStringLiteral("G42"), QStringLiteral("100")}}});
    invoice->SetParams(NdArgs().get());
    EXPECT_EQ(invoice->HasData(), 1);
    struct TCase
    {
        // The header's SmallInt1, which chooses the quantity that the price is divided by.
        const char *unit;
        int g32;
        QString price, quantity;
    };
    // Unit 1 divides by G315A: 100 / 8 = 12.50, with the name ШТ from code 796. Units 0 and 2
    // divide by G38: 100 / 40 = 2.50 and 100 / 9 = 11.11. Unit 3 counts tonnes: 2500 kg is 2.5 т,
    // so 100 / 2.5 = 40.00. A unit outside these, such as 7, leaves both texts empty.
    const QList<TCase> cases{
        {"0", 1, QStringLiteral("2.50USD"), QStringLiteral("40 кг")},
        {"1", 2, QStringLiteral("12.50USD"), QStringLiteral("8 ШТ")},
        {"2", 2, QStringLiteral("11.11USD"), QStringLiteral("9 кг")},
        {"3", 3, QStringLiteral("40.00USD"), QStringLiteral("2.5 т")},
        {"0", 4, QString(), QStringLiteral(" кг")}, // no weight: no price
        {"7", 1, QString(), QString()},
    };
    for (const TCase &c : cases) {
        // The unit is changed in the header row itself and posted before the functions are called,
        // since they take no arguments and read the tables as they stand.
        r.m.ODoc->Edit();
        r.m.ODoc->FieldByName(QStringLiteral("SmallInt1"))->SetAsString(QLatin1String(c.unit));
        r.m.ODoc->Post();
        // Price and quantity are those of the current goods row, so the row is found again for
        // each case.
        ASSERT_TRUE(r.m.ODoc_d->Locate(QStringLiteral("G32"), c.g32));
        EXPECT_EQ(Call(*invoice, "ODOC_PRICE"), c.price) << "unit " << c.unit << ", row " << c.g32;
        EXPECT_EQ(Call(*invoice, "ODOC_QTY"), c.quantity) << "unit " << c.unit << ", row " << c.g32;
    }
    // This FIELD_SUM takes the field alone, with no data set and no format: it sums the invoice's
    // goods rows, 4 × 100 = 400, and writes the number without decimals.
    EXPECT_EQ(Call(*invoice, "FIELD_SUM", {QStringLiteral("G42")}), QStringLiteral("400"));
    // 40 + 9 + 2500 = 2549; the row without a weight adds 0.
    EXPECT_EQ(Call(*invoice, "FIELD_SUM", {QStringLiteral("G38")}), QStringLiteral("2549"));
    EXPECT_EQ(Call(*invoice, "FIELD_SUM", {QStringLiteral("NOPE")}), QStringLiteral("0"));
    EXPECT_EQ(Call(*invoice, "MONEYSTR", {QStringLiteral("1234")}),
              QStringLiteral("одна тысяча двести тридцать четыре "));
    const auto exported = MakeCom<TInvoiceExReport>();
    exported->SetParams(NdArgs().get());
    EXPECT_EQ(Call(*exported, "VALNAME", {QStringLiteral("978")}), QStringLiteral("EUR"));
    EXPECT_EQ(Call(*exported, "ODOC_PRICE"), QString()) << "the export invoice answers two functions";
}

ACCOMPANY_REPORTS_TEST(TInvoiceImReport, PricesAndCountsByTheInvoicesUnit, InvoiceScenario)

void InvoiceListScenario(TDclReportsDb &r)
{
    r.declaration(0);
    // The rows are written with the higher code first, so that 8471 standing first later on can
    // come from the sorting alone.
    InvoiceFixture(r, QStringLiteral("0"),
                   {{{QStringLiteral("G33"), QStringLiteral("9403")}},
                    {{QStringLiteral("G33"), QStringLiteral("8471")}}});
    // The table is shared with the rest of the program, so the report has to leave its order as it
    // found it; this is the value to compare with.
    const QString before = r.m.ODoc_d->JoinIndexFieldNames();
    const auto list = MakeCom<TInvoiceListReport>();
    list->SetParams(NdArgs().get());
    list->BeforePrepare();
    // MainID stays in front because it ties the rows to their invoice; the sorting by the goods
    // code comes after it.
    EXPECT_EQ(r.m.ODoc_d->JoinIndexFieldNames(), QStringLiteral("MainID;G33;G34;G334"));
    r.m.ODoc_d->First();
    EXPECT_EQ(r.m.ODoc_d->FieldByName(QStringLiteral("G33"))->AsString(), QStringLiteral("8471"));
    list->AfterPrepare();
    EXPECT_EQ(r.m.ODoc_d->JoinIndexFieldNames(), before);
    EXPECT_EQ(list->SavedIndexFields, before);
    // The same again through the manager, which has to call both the step before and the step
    // after preparing, or the index fields would stay changed.
    const std::shared_ptr<TfrxPreparedPages> pages =
        r.manager->PrepareDocument(list->AsDocument(), NdArgs().get());
    EXPECT_EQ(pages->Count(), 1);
    EXPECT_EQ(r.m.ODoc_d->JoinIndexFieldNames(), before) << "after a whole print";
}

ACCOMPANY_REPORTS_TEST(TInvoiceListReport, PutsTheIndexBackAfterPrinting, InvoiceListScenario)

// ---- every type through the report list module ----------------------------------------------

// One row in each document's tables.
void FillAccompanyingDocuments(TDclReportsDb &r)
{
    // The values written here are the ones PrintEveryTypeScenario looks for in the PDF texts, and
    // the number of rows decides its page counts; a change here has to be made there too.
    r.declaration(0);
    // The weight of 125.5 is what the load act prints, as no other quantity is given for the item.
    r.goods(1, {{QStringLiteral("G312"), QStringLiteral("СТОЛЫ ОФИСНЫЕ")}, {QStringLiteral("G38"), 125.5}});
    r.goods(2, {});
    r.refreshGoods();
    const QString nd = BoxTextsNd();
    r.db.row("TTN", {{QStringLiteral("NPP"), 1},
                     {QStringLiteral("NUM"), QStringLiteral("ТТН-101")},
                     {QStringLiteral("CONSIGNOR"), QStringLiteral("ООО ГРУЗООТПРАВИТЕЛЬ")},
                     {QStringLiteral("G45"), QStringLiteral("1500")}});
    r.db.row("TTN_272", {{QStringLiteral("DOCNUM"), QStringLiteral("ТН-272")},
                         {QStringLiteral("G011"), QStringLiteral("ООО ПЕРЕВОЗЧИК")}});
    r.db.row("autodecl", {{QStringLiteral("G07"), QStringLiteral("ВД-55")}});
    r.db.row("UpMain", {{QStringLiteral("Num"), QStringLiteral("УП-3")},
                        {QStringLiteral("Declarant"), QStringLiteral("ООО ДЕКЛАРАНТ")}});
    r.db.row("UpDobl", {{QStringLiteral("G32"), 1}, {QStringLiteral("G312"), QStringLiteral("КОРОБКИ")}});
    r.db.row("tovsopr", {{QStringLiteral("G022"), QStringLiteral("ООО ПОЛУЧАТЕЛЬ ТСН")}});
    r.db.row("Raznar", {{QStringLiteral("Num"), QStringLiteral("РН-9")},
                        {QStringLiteral("Dogovor"), QStringLiteral("ДОГ-1")}});
    r.db.row("Zayv", {{QStringLiteral("G5441"), QStringLiteral("ДТ-ЗАКР")},
                      {QStringLiteral("G082"), QStringLiteral("ООО ЗАЯВИТЕЛЬ")}});
    r.db.row("Zayv_D", {{QStringLiteral("NTRANS"), QStringLiteral("А123ВС")}});
    r.db.row("KMP", {{QStringLiteral("G32"), 1},
                     {QStringLiteral("KMPFB"), 1},
                     {QStringLiteral("KMPK"), 1},
                     {QStringLiteral("KMPNM"), QStringLiteral("КОМПОНЕНТ СТАНКА")},
                     {QStringLiteral("KMPPR"), 250.0}});
    r.db.row("Pasport", {{QStringLiteral("PASP_S"), QStringLiteral("ПС-2025")},
                         {QStringLiteral("FIRMA"), QStringLiteral("ООО БАНК")}});
    r.db.row("CMR", {{QStringLiteral("NPP"), 1},
                     {QStringLiteral("NUMCMR"), QStringLiteral("CMR-1")},
                     {QStringLiteral("G09"), QStringLiteral("МЕБЕЛЬ")}});
    // The second row gives each CMR package its second page.
    r.db.row("CMR", {{QStringLiteral("NPP"), 2}, {QStringLiteral("NUMCMR"), QStringLiteral("CMR-2")}});
    r.db.row("RWNakl", {{QStringLiteral("NPP"), 1},
                        {QStringLiteral("G10"), QStringLiteral("ЖД-10")},
                        {QStringLiteral("G22"), true}});
    r.db.row("SMGS", {{QStringLiteral("NPP"), 1}, {QStringLiteral("G03"), QStringLiteral("СМГС-3")}});
    r.db.row("atd_h", {{QStringLiteral("ATD_TYPE"), QStringLiteral("1")},
                       {QStringLiteral("NUM"), QStringLiteral("АКТ-15")}});
    // One vehicle adds one sheet to the act's main sheet and back, which makes its three pages.
    r.db.row("atd_avto", {{QStringLiteral("ATD_TYPE"), QStringLiteral("1")},
                          {QStringLiteral("NPP"), 1},
                          {QStringLiteral("MODEL"), QStringLiteral("КАМАЗ")}});
    // Tied to goods item 1, with the letter and the type that the deposit sheet lists, so 375.00
    // shows up there.
    r.db.row("decl_g47", {{QStringLiteral("G32"), 1},
                          {QStringLiteral("Letter"), QStringLiteral("И")},
                          {QStringLiteral("G471"), QStringLiteral("1010")},
                          {QStringLiteral("NPP"), 1},
                          {QStringLiteral("G474"), 375.0},
                          {QStringLiteral("G475"), QStringLiteral("ИУ")}});
    // G311 "1" links this row to the payment above for the deposit sheet; 100 / 40 gives the
    // invoice's price of 2.50USD.
    InvoiceFixture(r, QStringLiteral("0"),
                   {{{QStringLiteral("G311"), QStringLiteral("1")},
                     {QStringLiteral("G312A"), QStringLiteral("СТУЛЬЯ")},
                     {QStringLiteral("G33"), QStringLiteral("9401")},
                     {QStringLiteral("G42"), QStringLiteral("100")},
                     {QStringLiteral("G38"), 40.0}}});
    Tdd &d = *dd;
    Reopen({d.TTN, d.TTN_272, d.autodecl, d.UpMain, d.TOVSOPR, d.Raznar, d.Zayv, d.KMP, d.Pasport, d.CMR,
            d.RWNakl, d.SMGS, d.atd_h});
    // These tables are opened just when they are closed, and then set to their first row; they
    // come after the tables above have been read again.
    for (TcdsTable *t : {d.UpDobl, d.Zayv_D, d.atd_avto}) {
        if (!t->Active())
            t->Open();
        t->First();
    }
    (void)nd;
}

struct TPrintedType
{
    GUID type;
    // Used twice: as the name of the picture and PDF files and as the label in a failure's trace.
    // It has to be unique in the list, or one type's files would overwrite another's.
    const char *file;
    // Each of these has to be found in the text of the exported PDF.
    QStringList texts;
    // The pages expected in the preview, which for the packages is the sum over their sheets.
    int pages;
};

void PrintEveryTypeScenario(TDclReportsDb &r)
{
    FillAccompanyingDocuments(r);
    dmReports = nullptr; // the module makes its own
    const auto module = MakeCom<TZRNReportListManager>();
    module->Initialize();
    // After connecting, the types can be printed by their IID alone; nothing is registered by hand
    // here.
    ASSERT_EQ(module->Connect(static_cast<IZRNServer *>(r.db.w.server.get())), S_OK);
    const QList<TPrintedType> types{
        {IID_TTTNReport,
         "ttn",
         {QStringLiteral("ТОВАРНО-ТРАНСПОРТНАЯ НАКЛАДНАЯ № ТТН-101"), QStringLiteral("ООО ГРУЗООТПРАВИТЕЛЬ")},
         1},
        {IID_TTTN272Report,
         "ttn272",
         {QStringLiteral("ТРАНСПОРТНАЯ НАКЛАДНАЯ № ТН-272"), QStringLiteral("ООО ПЕРЕВОЗЧИК")},
         1},
        {IID_TPurchOrderReport, "purch-order", {QStringLiteral("НА ПЕРЕВОЗКУ ГРУЗА № ТН-272")}, 1},
        {IID_TATDPackage,
         "atd",
         {QStringLiteral("АКТ ТАМОЖЕННОГО ДОСМОТРА (ОСМОТРА) № АКТ-15"), QStringLiteral("КАМАЗ")},
         3},
        {IID_TInvoiceImReport,
         "invoice",
         {QStringLiteral("ИНВОЙС № INV-1"), QStringLiteral("СТУЛЬЯ"), QStringLiteral("2.50USD")},
         1},
        {IID_TInvoiceExReport,
         "invoice-ex",
         {QStringLiteral("ЭКСПОРТНЫЙ ИНВОЙС № INV-1"), QStringLiteral("СТУЛЬЯ")},
         1},
        {IID_TInvoiceListReport,
         "invoice-list",
         {QStringLiteral("СПИСОК ТОВАРОВ ПО ИНВОЙСУ № INV-1"), QStringLiteral("9401")},
         1},
        {IID_TCMR2Package,
         "cmr2",
         {QStringLiteral("CMR № CMR-1"), QStringLiteral("CMR № CMR-2"), QStringLiteral("вариант 2")},
         2},
        {IID_TCMR1Package, "cmr", {QStringLiteral("CMR № CMR-1"), QStringLiteral("МЕБЕЛЬ")}, 2},
        {IID_TAutoDeclReport,
         "autodecl",
         {QStringLiteral("ДЕКЛАРАЦИЯ НА ТРАНСПОРТНОЕ СРЕДСТВО"), QStringLiteral("ВД-55")},
         1},
        {IID_TPackReport,
         "pack",
         {QStringLiteral("ЗАЯВЛЕНИЕ НА УПАКОВКУ № УП-3"), QStringLiteral("КОРОБКИ")},
         1},
        {IID_TSpecReport,
         "specification",
         {QStringLiteral("СПЕЦИФИКАЦИЯ № INV-1"), QStringLiteral("СТУЛЬЯ")},
         1},
        {IID_TLoadActReport,
         "load-act",
         {QStringLiteral("АКТ ЗАГРУЗКИ № INV-1"), QStringLiteral("125.5")},
         1},
        {IID_TTSNReport,
         "tsn",
         {QStringLiteral("ТОВАРОСОПРОВОДИТЕЛЬНАЯ НАКЛАДНАЯ"), QStringLiteral("ООО ПОЛУЧАТЕЛЬ ТСН")},
         1},
        {IID_TRaznReport,
         "raznar",
         {QStringLiteral("РАЗНАРЯДКА НА ВЫДАЧУ ГРУЗОВ № РН-9"), QStringLiteral("ДОГ-1")},
         1},
        {IID_TCloseAppReport, "close-app", {QStringLiteral("ДТ-ЗАКР"), QStringLiteral("А123ВС")}, 1},
        {IID_TCReleaseReport, "c-release", {QStringLiteral("ЗАЯВЛЕНИЕ НА УСЛОВНЫЙ ВЫПУСК № INV-1")}, 1},
        {IID_TCompReport,
         "comp",
         {QStringLiteral("ПОСТАВКА КОМПОНЕНТАМИ – ОБЩИЙ СПИСОК"), QStringLiteral("КОМПОНЕНТ СТАНКА")},
         1},
        {IID_TRWBillPackage, "rwbill", {QStringLiteral("ЖЕЛЕЗНОДОРОЖНАЯ НАКЛАДНАЯ № ЖД-10")}, 2},
        {IID_TSMGSPackage, "smgs", {QStringLiteral("НАКЛАДНАЯ СМГС № СМГС-3")}, 1},
        {IID_TPasport,
         "pasport",
         {QStringLiteral("ПАСПОРТ СДЕЛКИ № ПС-2025"), QStringLiteral("ООО БАНК")},
         1},
        {IID_TDepositPackage,
         "deposit",
         {QStringLiteral("РАСЧЕТ РАЗМЕРА ОБЕСПЕЧЕНИЯ"), QStringLiteral("375.00")},
         1},
    };
    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Stands in for the user for the whole loop and collects the texts of dialogs; the check after
    // the loop demands that there were none.
    TDialogAnswers dialogs;
    for (const TPrintedType &t : types) {
        SCOPED_TRACE(t.file);
        // the positions the packages start from
        for (TcdsTable *table : {dd->RWNakl, dd->atd_avto, r.m.ODoc_d, r.m.Doblist})
            table->First();
        ASSERT_EQ(PrintReport(t.type, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
        TfrxPreviewWindow *preview = r.manager->Preview();
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->PageCount(), t.pages);
        preview->resize(1100, 1000);
        preview->FitPage();
        // Lets the pending resize and paint events run, so that the picture shows the fitted page
        // and not the window's earlier state.
        QCoreApplication::processEvents();
        SaveWidgetScreenshot(preview,
                             folder + QStringLiteral("/accompany-%1.png").arg(QLatin1String(t.file)));
        // The print into the preview may have moved the cursors, so they are set back and the
        // export starts from the same rows.
        for (TcdsTable *table : {dd->RWNakl, dd->atd_avto, r.m.ODoc_d, r.m.Doblist})
            table->First();
        const QString file = folder + QStringLiteral("/accompany-%1.pdf").arg(QLatin1String(t.file));
        // The export is given the type and the parameters again and not the preview's pages, so
        // both ways of printing are tested.
        ASSERT_EQ(ExportReport(t.type, file, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
        const QString text = AccompanyPdfText(file);
        for (const QString &expected : t.texts)
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'\n').toStdString();
}

ACCOMPANY_REPORTS_TEST(TAccompanyReportsPdf, PrintsEveryTypeIntoThePreviewAndPdf, PrintEveryTypeScenario)

// A declaration without any accompanying document: every type says so instead of printing an empty form.
void NothingToPrintScenario(TDclReportsDb &r)
{
    r.declaration(1);
    Tdd &d = *dd;
    // With no document rows written, the tables are read again so that each of them is open and
    // empty.
    Reopen({d.TTN, d.TTN_272, d.autodecl, d.UpMain, d.TOVSOPR, d.Raznar, d.Zayv, d.KMP, d.Pasport, d.CMR,
            d.RWNakl, d.SMGS, d.atd_h, r.m.ODoc, r.m.ODoc_d});
    dmReports = nullptr;
    const auto module = MakeCom<TZRNReportListManager>();
    module->Initialize();
    ASSERT_EQ(module->Connect(static_cast<IZRNServer *>(r.db.w.server.get())), S_OK);
    // Builds the message the single reports give, with the document's caption in quotes; the
    // captions are compared letter for letter.
    const auto noData = [](const char *caption) {
        return QStringLiteral("Документ \"%1\" не содержит данных для печати.")
            .arg(QString::fromUtf8(caption));
    };
    // The purchase order gives the caption of the transport invoice, as it prints from the same
    // TTN_272 row. The CMR and deposit packages have messages of their own, those their SetParams
    // raises.
    const QList<QPair<GUID, QString>> types{
        {IID_TTTNReport, noData("Товарно-транспортная накладная")},
        {IID_TTTN272Report, noData("Транспортная накладная")},
        {IID_TPurchOrderReport, noData("Транспортная накладная")},
        {IID_TATDPackage, noData("Акт томоженного досмотра")},
        {IID_TInvoiceImReport, noData("Инвойс")},
        {IID_TInvoiceExReport, noData("Экспортный инвойс")},
        {IID_TInvoiceListReport, noData("Список товаров по инвойсу")},
        {IID_TCMR2Package, QStringLiteral("CMR: отсутствуют данные для печати")},
        {IID_TCMR1Package, QStringLiteral("CMR: отсутствуют данные для печати")},
        {IID_TAutoDeclReport, noData("Выездная декларация")},
        {IID_TPackReport, noData("Заявление на упаковку")},
        {IID_TSpecReport, noData("Спецификация")},
        {IID_TLoadActReport, noData("Акт загрузки")},
        {IID_TTSNReport, noData("Товаросопроводительная накладная")},
        {IID_TRaznReport, noData("Разнарядка на выдачу грузов")},
        {IID_TCloseAppReport, noData("Заявление на закрытие ДТ")},
        {IID_TCReleaseReport, noData("Заявление на условный выпуск")},
        {IID_TCompReport, noData("Поставка компонентами – общий список")},
        {IID_TRWBillPackage, noData("Ж/д накладная")},
        {IID_TSMGSPackage, noData("Ж/д накладная малой скорости")},
        {IID_TPasport, noData("Паспорт сделки")},
        {IID_TDepositPackage, QStringLiteral("Отсутствуют данные для печати.")},
    };
    for (const auto &[type, message] : types)
        EXPECT_THROW_TEXT(PrintReport(type, {QStringLiteral("ND")}, {BoxTextsNd()}), EZRNError, message);
    // Passes both when no preview was made and when there is one without pages; the null check has
    // to come first.
    EXPECT_FALSE(r.manager->Preview() && r.manager->Preview()->PageCount() > 0) << "nothing was shown";
}

ACCOMPANY_REPORTS_TEST(TAccompanyReportsEmpty, SayThereIsNothingToPrint, NothingToPrintScenario)

} // namespace
