// SPDX-License-Identifier: GPL-3.0-or-later
// The DTS recalculation of a whole declaration on a database (SQLite, and the
// PostgreSQL server of the test run): what it stores and what the open tables
// show afterwards.
#include "declaration/tests/dm_fixture.h"

#include "calc/dts/dtscalc.h"
#include "calc/tests/storedrows.h"
#include "data/client/cdsquery.h"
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

// Three goods items in dollars with a transport cost in euros and a dollar
// payment of box 17 each, and a stale section Г row; the goods list stands on
// the second item. Regression guard of the run's batching: the section Г rows
// written by statements, the goods list's details left behind during the walk.
void DtsDbRecalcDeclaration(TDmWorkplace &w)
{
    Tdm &m = *w.dm;
    TTestRefData ref;
    m.Decl->Open();
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_dtsDbNd},
                                  {QStringLiteral("TYP_DCL"), 1},
                                  {QStringLiteral("G542"), QDate(2026, 1, 16)},
                                  {QStringLiteral("G221"), QStringLiteral("USD")}});
    TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_dtsDbNd}});
    for (int g = 1; g <= 3; ++g)
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_dtsDbNd}, {QStringLiteral("G32"), g}});
    m.dts->Open();
    TDmWorkplace::append(m.dts, {{QStringLiteral("ND"), s_dtsDbNd},
                                 {QStringLiteral("Form"), QStringLiteral("1")},
                                 {QStringLiteral("Method"), QStringLiteral("1")}});
    m.dts_dob->Open();
    for (int g = 1; g <= 3; ++g)
        TDmWorkplace::append(m.dts_dob, {{QStringLiteral("ND"), s_dtsDbNd},
                                         {QStringLiteral("D32"), g},
                                         {QStringLiteral("D111"), 100.0 * g},
                                         {QStringLiteral("D113KV"), QStringLiteral("USD")},
                                         {QStringLiteral("D15S"), 10.0},
                                         {QStringLiteral("D15KV"), QStringLiteral("EUR")}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_dtsDbNd));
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

} // namespace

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
