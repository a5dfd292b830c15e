// SPDX-License-Identifier: GPL-3.0-or-later
// The DTS recalculation of a whole declaration on a database (SQLite, and the
// PostgreSQL server of the test run): what it stores and what the open tables
// show afterwards.
#include "declaration/tests/dm_fixture.h"

#include "calc/dts/dtscalc.h"
#include "calc/tests/storedrows.h"
#include "data/client/cdsquery.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/tests/cardfill_fixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "tests/support/pgserver.h"

namespace {

const QString s_dtsDbNd = QStringLiteral("10702020/160126/0000009");

// The rows of the table for the declaration, read from the database, one text each in key order.
QStringList DtsDbRows(TcdsTable *table, const QString &columns)
{
    return StoredRowTexts(
        table,
        QStringLiteral("SELECT %1 FROM \"%2\" WHERE \"ND\" = :ND ORDER BY \"G32\", \"NPOZ\", \"VALKOD\"")
            .arg(columns, table->TableName),
        s_dtsDbNd);
}

// The declaration in dollars with its DTS of form 1 on the first method and
// a sheet of those fields for each goods item, with the goods items
// themselves when asked; the declaration made current.
void DtsDbFirstMethodDeclaration(Tdm &m, bool withGoods, const QList<QVariantMap> &sheets)
{
    m.Decl->Open();
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_dtsDbNd},
                                  {QStringLiteral("TYP_DCL"), 1},
                                  {QStringLiteral("G542"), QDate(2026, 1, 16)},
                                  {QStringLiteral("G221"), QStringLiteral("USD")}});
    TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_dtsDbNd}});
    for (int g = 1; withGoods && g <= sheets.size(); ++g)
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_dtsDbNd}, {QStringLiteral("G32"), g}});
    m.dts->Open();
    TDmWorkplace::append(m.dts, {{QStringLiteral("ND"), s_dtsDbNd},
                                 {QStringLiteral("Form"), QStringLiteral("1")},
                                 {QStringLiteral("Method"), QStringLiteral("1")}});
    m.dts_dob->Open();
    for (int g = 1; g <= sheets.size(); ++g) {
        QVariantMap sheet = sheets[g - 1];
        sheet.insert(QStringLiteral("ND"), s_dtsDbNd);
        sheet.insert(QStringLiteral("D32"), g);
        TDmWorkplace::append(m.dts_dob, sheet);
    }
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_dtsDbNd));
}

// Three goods items in dollars with a transport cost in euros and a dollar
// payment of box 17 each, and a stale section Г row; the goods list stands on
// the second item. Regression guard of the run's batching: the section Г rows
// written by statements, the goods list's details left behind during the walk.
void DtsDbRecalcDeclaration(TDmWorkplace &w)
{
    Tdm &m = *w.dm;
    TTestRefData ref;
    QList<QVariantMap> sheets;
    for (int g = 1; g <= 3; ++g)
        sheets << QVariantMap{{QStringLiteral("D111"), 100.0 * g},
                              {QStringLiteral("D113KV"), QStringLiteral("USD")},
                              {QStringLiteral("D15S"), 10.0},
                              {QStringLiteral("D15KV"), QStringLiteral("EUR")}};
    ASSERT_NO_FATAL_FAILURE(DtsDbFirstMethodDeclaration(m, true, sheets));
    m.PushChangeLock(true);
    for (int g = 1; g <= 3; ++g) {
        ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{s_dtsDbNd, g}));
        TDmWorkplace::append(m.DTSGDets, {{QStringLiteral("ND"), s_dtsDbNd},
                                          {QStringLiteral("G32"), g},
                                          {QStringLiteral("NPOZ"), QStringLiteral("17")},
                                          {QStringLiteral("VALKOD"), QStringLiteral("USD")},
                                          {QStringLiteral("VALSUM"), 5.0}});
    }
    TDmWorkplace::append(m.DTS_GG, {{QStringLiteral("ND"), s_dtsDbNd},
                                    {QStringLiteral("G32"), 3},
                                    {QStringLiteral("NPOZ"), QStringLiteral("13а")},
                                    {QStringLiteral("VALKOD"), QStringLiteral("EUR")},
                                    {QStringLiteral("VALSUM"), 1.0}});
    m.PopChangeLock();
    ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{s_dtsDbNd, 2}));

    ASSERT_TRUE(RecalcDeclarationDTS(s_dtsDbNd));

    // stored: the stale row gone, two rows a goods item
    EXPECT_EQ(DtsDbRows(m.DTS_GG, QStringLiteral("\"G32\", \"NPOZ\", \"VALKOD\", \"VALSUM\", \"VALKURS\"")),
              (QStringList{QStringLiteral("1 15 EUR 10 100"), QStringLiteral("1 17 USD 5 80"),
                           QStringLiteral("2 15 EUR 10 100"), QStringLiteral("2 17 USD 5 80"),
                           QStringLiteral("3 15 EUR 10 100"), QStringLiteral("3 17 USD 5 80")}));
    EXPECT_EQ(DtsDbRows(m.DTSGDets, QStringLiteral("\"G32\", \"VALSUM\", \"VALKURS\"")),
              (QStringList{QStringLiteral("1 5 80"), QStringLiteral("2 5 80"), QStringLiteral("3 5 80")}));
    // the goods list and its details stand on the second item again
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("D32"))->AsInteger(), 2);
    QStringList shown;
    for (m.DTS_GG->First(); !m.DTS_GG->Eof(); m.DTS_GG->Next())
        shown << m.DTS_GG->FieldByName(QStringLiteral("G32"))->AsString() + u' ' +
                     m.DTS_GG->FieldByName(QStringLiteral("NPOZ"))->AsString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("2 15"), QStringLiteral("2 17")}));
    ASSERT_FALSE(m.DTSGDets->IsEmpty());
    EXPECT_EQ(m.DTSGDets->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    EXPECT_EQ(m.DTSGDets->FieldByName(QStringLiteral("VALKURS"))->AsString(), u"80");
    EXPECT_EQ(m.DTSGDets->ChangeCount(), 0);
    // 100 dollars a goods item at 80, 10 euros at 100, 5 dollars of transport
    for (TcdsTable *t : {m.Doblist, m.dts_dob})
        t->Refresh();
    for (int g = 1; g <= 3; ++g) {
        const QString value = QString::number(8000 * g + 1400);
        ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{s_dtsDbNd, g}));
        EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G42"))->AsString(), QString::number(100 * g)) << g;
        EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G45"))->AsString(), value) << g;
        EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("D32"))->AsInteger(), g);
        EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("D17A"))->AsString(), u"400") << g;
        EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("D23A"))->AsString(), value) << g;
        EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("TAMST_R0"))->AsString(), value) << g;
    }
}

// Two goods items on the first method of form 1 and their vehicle cards: the
// cards' costs become the cost lines of their own goods item, several cards'
// amounts adding up per line and currency (a numeric currency code as its
// letters), and the goods item's customs value is figured from them. Filled
// again, the lines are made anew, not added to.
void DtsDbCardCosts(TDmWorkplace &w)
{
    Tdm &m = *w.dm;
    TTestRefData ref;
    const TCardFillRun fill;
    const TDeclCalcServices calcServices = DeclCalcServices();
    const auto restore = qScopeGuard([&calcServices] { DeclCalcServices() = calcServices; });
    InstallDtsCalc();
    const QVariantMap sheet{{QStringLiteral("D111"), 1000.0},
                            {QStringLiteral("D113KV"), QStringLiteral("USD")}};
    ASSERT_NO_FATAL_FAILURE(DtsDbFirstMethodDeclaration(m, false, {sheet, sheet}));
    TcdsTable *cards = dd->CardTs;
    const auto goodsWithCards = [&](int g, const QList<QVariantMap> &costs) {
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_dtsDbNd}, {QStringLiteral("G32"), g}});
        if (!cards->Active())
            cards->Open();
        int npp = 0;
        for (const QVariantMap &values : costs) {
            cards->Append();
            cards->FieldByName(QStringLiteral("NPP"))->SetAsInteger(++npp);
            cards->FieldByName(QStringLiteral("MINMASS"))->SetAsFloat(1500);
            for (auto it = values.begin(); it != values.end(); ++it)
                cards->FieldByName(it.key())->SetAsVariant(it.value());
            cards->Post();
        }
    };
    goodsWithCards(1, {{{QStringLiteral("D17A"), 100.0},
                        {QStringLiteral("D17AKV"), QStringLiteral("USD")},
                        {QStringLiteral("D17B"), 20.0},
                        {QStringLiteral("D17BKV"), QStringLiteral("840")}},
                       {{QStringLiteral("D17A"), 50.0},
                        {QStringLiteral("D17AKV"), QStringLiteral("USD")},
                        {QStringLiteral("D17B1"), 5.0},
                        {QStringLiteral("D17B1KV"), QStringLiteral("EUR")}}});
    goodsWithCards(2, {{{QStringLiteral("D17C"), 30.0},
                        {QStringLiteral("D17CKV"), QStringLiteral("USD")},
                        {QStringLiteral("D17C1KV"), QStringLiteral("EUR")}}});

    const QStringList lines{QStringLiteral("1 17 USD 150"), QStringLiteral("1 18 EUR 5"),
                            QStringLiteral("1 18 USD 20"), QStringLiteral("2 19 USD 30")};
    for (int run = 1; run <= 2; ++run) {
        dd->FillDeclFromCards(QStringLiteral("-1"));
        EXPECT_EQ(DtsDbRows(m.DTSGDets, QStringLiteral("\"G32\", \"NPOZ\", \"VALKOD\", \"VALSUM\"")), lines)
            << "run " << run;
    }
    // the first goods item's costs in roubles: transport 150 dollars at 80, loading 20 dollars
    // and 5 euros at 100
    m.dts_dob->Refresh();
    ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{s_dtsDbNd, 1}));
    EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("D32"))->AsInteger(), 1);
    EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("D17A"))->AsString(), u"12000");
    EXPECT_EQ(m.dts_dob->FieldByName(QStringLiteral("D17B"))->AsString(), u"2100");
}

} // namespace

TEST(DtsCalcDb, VehicleCardsFillTheCostLinesOfTheirGoodsItems)
{
    TDmWorkplace w;
    DtsDbCardCosts(w);
}

TEST(DtsCalcDbPg, VehicleCardsFillTheCostLinesOfTheirGoodsItems)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("calc_dtscards_");
    TDmWorkplace w(database.Configure());
    DtsDbCardCosts(w);
}

TEST(DtsCalcDb, TheDeclarationRunStoresAndShowsEveryItem)
{
    TDmWorkplace w;
    DtsDbRecalcDeclaration(w);
}

TEST(DtsCalcDbPg, TheDeclarationRunStoresAndShowsEveryItem)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("calc_dtsrun_");
    TDmWorkplace w(database.Configure());
    DtsDbRecalcDeclaration(w);
}
