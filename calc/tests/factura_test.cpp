// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/invoices/factura.h"

#include "declaration/model/dd.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/modelfixture.h"
#include "tests/support/pgserver.h"

#include <gtest/gtest.h>

namespace {

// Checks how NextFacturaNumber derives a number from the invoices of the current year, the stored
// number setting and the division code, and what NewFactura writes to the invoice and to its
// declaration. The first tests run on datasets created by the fixture, with a parameterized suite
// feeding in the number cases. The last two share one body that reads the numbers from a database,
// once on the default workplace and once on PostgreSQL. Everything hangs on this date, which the
// replaced clock returns, so "this year" is 2026 whenever the tests run.
const QDate s_facturaDay(2026, 3, 10);

class Factura : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // Without this clock the year limit would follow the day of the run, and the invoices
        // dated 2026 would drop out of the numbering later.
        module.Now = [] { return QDateTime(s_facturaDay, QTime(10, 0)); };
        // the service lines first: opening the invoices opens them
        for (TcdsTable *t : {module.SecondaryDocs()->SchetF, invoices()}) {
            // Detached from its master, the table is not narrowed to the current declaration, so
            // invoices added with just a number and a date still count.
            t->SetMasterSource(nullptr);
            t->SetCachedUpdates(true);
            t->CreateDataSet();
        }
        // Status 3 has bits 0 and 1 set and bit 2 clear, which lets a test see the invoice bit
        // arrive as 3 + 4 = 7.
        declare(1, {{QStringLiteral("Status"), 3},
                    {QStringLiteral("G082"), QStringLiteral("ООО Клиент")},
                    {QStringLiteral("G084C"), QStringLiteral("7701000001")}});
    }
    TcdsTable *invoices() { return module.SecondaryDocs()->Factura; }
    void invoice(const char *number, const QDate &date)
    {
        append(invoices(),
               {{QStringLiteral("NUM"), QString::fromUtf8(number)}, {QStringLiteral("DAT"), date}});
    }
};

struct TFacturaCase
{
    const char *setting;
    const char *division;
    QList<const char *> today;
    QList<const char *> earlier; // this year, before today
    const char *number;
    // In the cases an empty setting stays empty, while a filled one ends one past the number
    // handed out: "17" with invoice 17 gives 18 and leaves 19.
    const char *settingAfter;
};

class FacturaNumbers : public Factura, public ::testing::WithParamInterface<TFacturaCase>
{
};

// The number before the slash counts as a number: "9/1" and "10/1" give 11, "25/03" gives 26, and
// "abc" adds nothing, so numbering starts at 1.
TEST_P(FacturaNumbers, TheNextNumberOfTheYear)
{
    const TFacturaCase &c = GetParam();
    setSetting("НомерСчетаФактуры", c.setting);
    setSetting("КодПодразделения", c.division);
    for (const char *n : c.today)
        invoice(n, s_facturaDay);
    for (const char *n : c.earlier)
        invoice(n, QDate(2026, 1, 20));
    // Were it counted, the result would be 901, so each case also checks the year limit.
    invoice("900", QDate(2025, 12, 30)); // last year's numbering is over
    // This call also moves the setting on, so it has to run before the setting is compared.
    EXPECT_EQ(NextFacturaNumber(), QString::fromUtf8(c.number));
    EXPECT_EQ(ListValue(ProgramSettings(), QStringLiteral("НомерСчетаФактуры")),
              QString::fromUtf8(c.settingAfter));
}

// Regression: the last number by text order ("9/1" after "10/1") and only
// today's invoices decided, so numbers of the year came twice.
INSTANTIATE_TEST_SUITE_P(Cases, FacturaNumbers,
                         ::testing::Values(TFacturaCase{"", "", {}, {}, "1", ""},
                                           TFacturaCase{"", "01", {}, {}, "1/01", ""},
                                           TFacturaCase{"17", "", {"17"}, {}, "18", "19"},
                                           TFacturaCase{"x", "", {}, {}, "1", "2"},
                                           TFacturaCase{"", "", {"25/03"}, {}, "26", ""},
                                           TFacturaCase{"", "", {"9/1", "10/1"}, {}, "11", ""},
                                           TFacturaCase{"", "", {"2"}, {"41"}, "42", ""},
                                           TFacturaCase{"5", "", {}, {"5", "6"}, "7", "8"},
                                           TFacturaCase{"", "", {"abc"}, {}, "1", ""}));

// A new invoice of the declaration bills its client and sets bit 2 of
// Status; a second one leaves every bit as it is.
TEST_F(Factura, AnInvoiceOfTheDeclarationBillsItsClient)
{
    loadConditions({{1, 1}});
    setSetting("БрокерНаименование", "Брокер");
    NewFactura(true);
    NewFactura(true);
    TcdsTable *t = invoices();
    ASSERT_EQ(t->RecordCount(), 2);
    QStringList numbers;
    for (t->First(); !t->Eof(); t->Next())
        numbers << t->FieldByName(QStringLiteral("NUM"))->AsString();
    // Sorted because the order of the rows in the table is not what is being checked.
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // The loop has left the table on its last row, so these fields belong to that one invoice.
    EXPECT_EQ(t->FieldByName(QStringLiteral("KLIENT"))->AsString(), u"ООО Клиент");
    EXPECT_EQ(t->FieldByName(QStringLiteral("KLIENTINN"))->AsString(), u"7701000001");
    EXPECT_EQ(t->FieldByName(QStringLiteral("SALER"))->AsString(), u"Брокер");
    EXPECT_EQ(t->FieldByName(QStringLiteral("ND"))->AsString(),
              module.Decl->FieldByName(QStringLiteral("ND"))->AsString());
    // 3 + 4 = 7 after two invoices; toggling the bit would have brought it back to 3.
    EXPECT_EQ(module.Decl->FieldByName(QStringLiteral("Status"))->AsInteger(), 7);
    EXPECT_TRUE(DeclHasFactura());
    SetDeclFacturaFlag(false);
    EXPECT_EQ(module.Decl->FieldByName(QStringLiteral("Status"))->AsInteger(), 3);
    EXPECT_FALSE(DeclHasFactura());
}

// The numbers of the year read from the database, with bound dates.
void FacturaDbNumbers(TDmWorkplace &w)
{
    // With both settings empty, the stored invoices alone decide the number.
    TDmSettings::set("НомерСчетаФактуры", "");
    TDmSettings::set("КодПодразделения", "");
    w.dm->Now = [] { return QDateTime(s_facturaDay, QTime(9, 0)); };
    w.dm->Decl->Open();
    TcdsTable *t = w.dm->SecondaryDocs()->Factura;
    t->Open();
    // The February invoice holds the highest number of the year, so 40 + 1 = 41; today's rows
    // alone would give 11, and the December one 701.
    for (const auto &[num, date] : {std::pair{"9/1", s_facturaDay},
                                    {"10/1", s_facturaDay},
                                    {"40", QDate(2026, 2, 1)},
                                    {"700", QDate(2025, 12, 31)}})
        TDmWorkplace::append(
            t, {{QStringLiteral("NUM"), QString::fromLatin1(num)}, {QStringLiteral("DAT"), date}});
    EXPECT_EQ(NextFacturaNumber(), u"41");
    NewFactura(false);
    EXPECT_EQ(t->RecordCount(), 5);
    EXPECT_EQ(NextFacturaNumber(), u"42") << "the new invoice is stored";
}

TEST(FacturaDb, NumbersComeFromTheYearOnTheDatabase)
{
    TDmWorkplace w;
    FacturaDbNumbers(w);
}

TEST(FacturaDbPg, NumbersComeFromTheYearOnTheDatabase)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("factura_");
    // Declared after the database, so it is destroyed first and does not outlive what it is
    // connected to.
    TDmWorkplace w(database.Configure());
    FacturaDbNumbers(w);
}

} // namespace
