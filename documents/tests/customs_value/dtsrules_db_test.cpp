// SPDX-License-Identifier: GPL-3.0-or-later
// A change of the valuation method on a DTS stored in the workplace's
// databases (SQLite, and the PostgreSQL server of the test run): the goods
// items' amounts, currencies and base methods reach the database together,
// or nothing does.
#include "calc/dts/dtskinds.h"
#include "data/client/cdsquery.h"
#include "declaration/main/doccreation.h"
#include "declaration/tests/dm_fixture.h"
#include "documents/customs_value/dts2.h"
#include "documents/customs_value/dtsgoodsrules.h"
#include "services/dialogs/scriptdialogs.h"

namespace {

// Runs a change of the valuation method on a stored DTS and reads the outcome back with separate
// queries. DtsRulesFill must come first: it stores three goods items under one declaration number
// and makes that declaration current, which the other helpers rely on. DtsRulesChangeMethod then
// runs the change in one transaction, and DtsRulesStored turns a column into one comparable
// string. The success case is one function run on both databases; the refused case makes a trigger
// fail the change halfway and expects the old values everywhere.
const QString s_rulesNd = QStringLiteral("10702020/100125/0000078");

// A declaration of three goods items with a form-2 DTS of method 2 whose goods
// sheets carry a rouble price and a section Г row each.
void DtsRulesFill(TDmWorkplace &w)
{
    Tdm &m = *w.dm;
    m.Decl->Open();
    for (TcdsTable *t : {m.dts, m.dts_dob})
        if (!t->Active())
            t->Open();
    // The lock covers the appended rows only; it is popped before CreateDTS, which does its work
    // without it.
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_rulesNd},
                                  {QStringLiteral("G05"), 3},
                                  {QStringLiteral("G221"), QStringLiteral("RUB")},
                                  {QStringLiteral("G542"), QDate(2025, 1, 10)}});
    TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_rulesNd}});
    for (int g32 = 1; g32 <= 3; ++g32)
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_rulesNd}, {QStringLiteral("G32"), g32}});
    m.PopChangeLock();
    // A failed ASSERT returns from this helper alone, and Google Test allows it only in functions
    // that return void.
    ASSERT_TRUE(m.LocateDecl(s_rulesNd));
    TDTSParams params;
    params.Form = 2;
    params.Method = 2;
    params.Goods = {1, 2, 3};
    ASSERT_TRUE(CreateDTS(&params));
    for (int g = 1; g <= 3; ++g) {
        // The amounts become 100, 200 and 300, distinct per goods item, so a partly changed or
        // reordered result shows.
        w.exec(m.dts_dob,
               QStringLiteral("UPDATE \"%1\" SET \"D112\" = %2 WHERE \"ND\" = '%3' AND \"D32\" = %4")
                   .arg(m.dts_dob->TableName)
                   .arg(100 * g)
                   .arg(s_rulesNd)
                   .arg(g));
        w.exec(m.DTS_GG,
               QStringLiteral("INSERT INTO \"%1\" (\"ND\", \"G32\", \"NPOZ\", \"VALKOD\") VALUES ('%2', %3, "
                              "'11', 'USD')")
                   .arg(m.DTS_GG->TableName, s_rulesNd)
                   .arg(g));
    }
    // The SQL above went past the tables, so they have to read their rows again.
    for (TcdsTable *t : {m.dts_dob, m.DTS_GG})
        t->Reload();
}

// One column of the declaration's rows as the database holds them, in key order, joined with ",".
QString DtsRulesStored(TcdsTable *table, const char *field, const char *order)
{
    // A query of its own shows the stored rows, not a table's buffer. An empty amount reads as an
    // empty string, so three cleared rows give ",,".
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    // Identifiers cannot be bound as parameters, so they go into the text; the declaration number
    // is bound.
    q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND ORDER BY \"%3\"")
                      .arg(QLatin1String(field), table->TableName, QLatin1String(order)));
    q->ParamByName(QStringLiteral("ND"))->SetValue(s_rulesNd);
    q->Open();
    QStringList values;
    for (q->First(); !q->Eof(); q->Next())
        values.append(q->Fields(0)->AsString());
    return values.join(u',');
}

void DtsRulesChangeMethod(int from, int to)
{
    // The method is stored first and the goods items follow in the same transaction, so an
    // exception from the second step must undo the first as well.
    InDtsTransaction([&] {
        StoreDtsMethod(to);
        // For mixed methods the comparison of DTS kinds is skipped and the first argument is
        // false: 0x24 to 0x40 passes (false, true, 0x24).
        const bool mixed = (to & 0x40) != 0;
        ApplyDtsMethodChange(!mixed && DtsKindOf(2, from, {}, {}) != DtsKindOf(2, to, {}, {}), mixed, from);
    });
}

void DtsMethodChangeReachesTheDatabase(TDmWorkplace &w)
{
    DtsRulesFill(w);
    Tdm &m = *w.dm;
    DtsRulesChangeMethod(2, 8);
    EXPECT_EQ(DtsRulesStored(m.dts, "Method", "ND"), u"8");
    EXPECT_EQ(w.count(m.DTS_GG, s_rulesNd), 0);
    EXPECT_EQ(DtsRulesStored(m.dts_dob, "D112", "D32"), u",,") << "the amounts of the boxes are cleared";
    // RUB is the declaration's G221 as DtsRulesFill stored it.
    EXPECT_EQ(DtsRulesStored(m.dts_dob, "D113KV", "D32"), u"RUB,RUB,RUB");
    EXPECT_EQ(DtsRulesStored(m.Doblist, "G451", "G32"), u"4,4,4") << "the method's rule wrote box 45.1";

    // mixed methods: every goods item of method 6 takes the former method as its base
    m.PushChangeLock(true);
    // Items 1 and 3 get method 6 with a base of 9 that the change has to replace; item 2 keeps
    // method 4 and no base.
    w.exec(m.Doblist,
           QStringLiteral("UPDATE \"%1\" SET \"G451\" = '6', \"G452\" = '9' WHERE \"ND\" = '%2' AND "
                          "\"G32\" <> 2")
               .arg(m.Doblist->TableName, s_rulesNd));
    m.Doblist->Reload();
    m.PopChangeLock();
    // The stored method is 8 here, yet the base comes from the argument: 0x24 is 0x20 with 0x04,
    // method 6 on 3, hence "3,,3".
    DtsRulesChangeMethod(0x24, 0x40);
    EXPECT_EQ(DtsRulesStored(m.Doblist, "G452", "G32"), u"3,,3");
}

TEST(DtsMethodChangeDb, TheGoodsItemsChangeWithTheMethod)
{
    TDmWorkplace w;
    DtsMethodChangeReachesTheDatabase(w);
}

TEST(DtsMethodChangeDbPg, TheGoodsItemsChangeWithTheMethod)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace and so destroyed after it: the database outlives its user.
    TPgDataDatabase database("dts_method_");
    TDmWorkplace w(database.Configure());
    DtsMethodChangeReachesTheDatabase(w);
}

TEST(DtsMethodChangeDb, ARefusedWriteOfTheGoodsSheetsKeepsTheMethodAndTheBreakdowns)
{
    TDmWorkplace w;
    DtsRulesFill(w);
    Tdm &m = *w.dm;
    // The trigger, in SQLite's syntax, aborts each UPDATE of the goods sheets. StoreDtsMethod has
    // already run by then, so the old method below proves the rollback.
    w.exec(m.dts_dob, QStringLiteral("CREATE TRIGGER refuse_sheets BEFORE UPDATE ON \"%1\" BEGIN SELECT "
                                     "RAISE(ABORT, 'sheets refused'); END")
                          .arg(m.dts_dob->TableName));
    EXPECT_ANY_THROW(DtsRulesChangeMethod(2, 8));
    EXPECT_EQ(DtsRulesStored(m.dts, "Method", "ND"), u"2");
    EXPECT_EQ(w.count(m.DTS_GG, s_rulesNd), 3);
    EXPECT_EQ(DtsRulesStored(m.dts_dob, "D112", "D32"), u"100,200,300");
    EXPECT_EQ(DtsRulesStored(m.Doblist, "G451", "G32"), u"2,2,2");
    // Read from the open table, not by query: its row must have gone back to 2 too.
    EXPECT_EQ(m.dts->FieldByName(QStringLiteral("Method"))->AsString(), u"2")
        << "the tables show the database";
}

} // namespace
