// SPDX-License-Identifier: GPL-3.0-or-later
// The goods rates check over a declaration stored in the workplace's
// databases: SQLite, and the PostgreSQL server of the test run.
#include "declaration/tests/dm_fixture.h"

#include "data/drivers/pgdb.h"
#include "declaration/windows/goodsratescall.h"
#include "reference/nomenclature/goodsratescheck.h"
#include "tests/support/pgserver.h"

namespace {

// Stores a small declaration, opens the goods rates check on it and compares the check's rows with
// the stored goods. Both tests run the same scenario and differ only in the database the workplace
// is built on, so a query that works on one server alone shows up here. The declaration must be
// located before the context is taken, because the context gets its number from there.
const QString s_ratesCheckNd = QStringLiteral("10702020/100125/0000078");

// Three goods items, the second with two other-country rows: the check has
// one row per goods item with the goods fields and its first other-country row.
void GoodsRatesCheckScenario(TDmWorkplace &w)
{
    Tdm &m = *w.dm;
    m.Decl->Open();
    // Held while the rows are appended. It must be released by the matching PopChangeLock before
    // the declaration is located.
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_ratesCheckNd}});
    TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_ratesCheckNd}});
    for (int g32 = 1; g32 <= 3; ++g32)
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_ratesCheckNd},
                                         {QStringLiteral("G32"), g32},
                                         {QStringLiteral("G33"), QStringLiteral("220410110%1").arg(g32)},
                                         {QStringLiteral("G312C"), QStringLiteral("ТОВАР %1").arg(g32)},
                                         {QStringLiteral("NDS"), QStringLiteral("20")}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_ratesCheckNd));
    // Both rows belong to goods item 2 and differ in CC alone. A plain join would therefore give
    // four check rows instead of three.
    for (const char *cc : {"156", "392"})
        w.exec(m.DoblistCC,
               QStringLiteral(
                   "INSERT INTO \"%1\" (\"ND\", \"G32\", \"CODE\", \"PRZ\", \"CC\", \"MIN\", \"TYPEMIN\") "
                   "VALUES ('%2', 2, '1', '30', '%3', '5', '1')")
                   .arg(m.DoblistCC->TableName, s_ratesCheckNd, QLatin1String(cc)));
    // Takes the number of the declaration located above. Import is then set by hand.
    TGoodsRatesCheckContext context = DeclGoodsRatesContext();
    EXPECT_EQ(context.ND, s_ratesCheckNd);
    context.Import = true;
    TfmGoodsRates window(2022, context);
    TDataSet *check = window.Check();
    ASSERT_EQ(check->RecordCount(), 3) << "one row per goods item";
    QStringList seen;
    // Each row becomes one text, G32=G312C/CCMIN/TEXT_3. Items 1 and 3 have no other-country row,
    // so nothing stands between their slashes, while item 2 shows its minimum of 5.
    for (check->First(); !check->Eof(); check->Next())
        seen << check->FieldByName(QStringLiteral("G32"))->AsString() + u'=' +
                    check->FieldByName(QStringLiteral("G312C"))->AsString() + u'/' +
                    check->FieldByName(QStringLiteral("CCMIN"))->AsString() + u'/' +
                    check->FieldByName(QStringLiteral("TEXT_3"))->AsString();
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1=ТОВАР 1//20%"), QStringLiteral("2=ТОВАР 2/5/20%"),
                                 QStringLiteral("3=ТОВАР 3//20%")}));
    // The loop has run to the end, so MODE is read where it left the cursor.
    EXPECT_EQ(check->FieldByName(QStringLiteral("MODE"))->AsInteger(), 2)
        << "without the nomenclature no rate is known";
}

TEST(GoodsRatesCheckDb, TheCheckRowsComeFromTheGoodsAndTheirOtherCountryRows)
{
    TDmWorkplace w;
    GoodsRatesCheckScenario(w);
}

TEST(GoodsRatesCheckDbPg, TheCheckRowsComeFromTheGoodsAndTheirOtherCountryRows)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace, so it is destroyed after it and the database outlives its
    // user.
    TPgDataDatabase database("grc_data_");
    TDmWorkplace w(database.Configure());
    GoodsRatesCheckScenario(w);
}

} // namespace
