// SPDX-License-Identifier: GPL-3.0-or-later
// The goods routines on a declaration stored in the workplace's databases:
// SQLite, and the PostgreSQL server of the test run.
#include "declaration/tests/dm_fixture.h"

#include "data/drivers/pgdb.h"
#include "declaration/model/goodsrules.h"
#include "declaration/windows/goodsitems.h"
#include "tests/support/pgserver.h"

namespace {

const QString s_goodsNd = QStringLiteral("10702020/100125/0000077");

// Items 1 to 3 with a payment line on item 3; a new item after item 1 moves
// items 2 and 3 and the payment up by one, on the database too.
void GoodsInsertScenario(TDmWorkplace &w)
{
    Tdm &m = *w.dm;
    m.Decl->Open();
    m.PushChangeLock(true); // the test gives the number
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_goodsNd}});
    TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_goodsNd}});
    for (int g32 = 1; g32 <= 3; ++g32)
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_goodsNd},
                                         {QStringLiteral("G32"), g32},
                                         {QStringLiteral("G33"), QStringLiteral("940%1").arg(g32)},
                                         {QStringLiteral("G40"), QStringLiteral("ДОКУМЕНТ %1").arg(g32)}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_goodsNd));
    w.exec(
        m.decl_G47,
        QStringLiteral("INSERT INTO \"%1\" (\"ND\", \"G32\", \"Letter\", \"G471\", \"NPP\") VALUES ('%2', 3, "
                       "'A', '2010', 1)")
            .arg(m.decl_G47->TableName, s_goodsNd));

    const auto column = [&](TcdsTable *table, const char *name) {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"G32\", \"%1\" FROM \"%2\" WHERE \"ND\" = :ND ORDER BY \"G32\"")
                          .arg(table->FieldByName(QLatin1String(name))->FieldName(), table->TableName));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_goodsNd);
        q->Open();
        QStringList values;
        for (q->First(); !q->Eof(); q->Next())
            values << q->Fields(0)->AsString() + u'=' + q->Fields(1)->AsString();
        return values;
    };
    TDialogAnswers answers;
    GoodsItemRoutines().InsertGoodsItem(s_goodsNd, 1);
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'|').toStdString();
    EXPECT_EQ(column(m.Doblist, "G33"), (QStringList{QStringLiteral("1=9401"), QStringLiteral("2="),
                                                     QStringLiteral("3=9402"), QStringLiteral("4=9403")}));
    EXPECT_EQ(column(m.Doblist, "G40")[1], QStringLiteral("2=ДОКУМЕНТ 1"))
        << "inherited from the item before";
    EXPECT_EQ(column(m.decl_G47, "G471"), QStringList{QStringLiteral("4=2010")});
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 2) << "the new item is current";
    EXPECT_EQ(m.Doblist->RecordCount(), 4);
}

TEST(GoodsItemsDb, ANewItemInTheMiddleMovesTheLaterItemsAndTheirRows)
{
    TDmWorkplace w;
    GoodsInsertScenario(w);
}

TEST(GoodsItemsDbPg, ANewItemInTheMiddleMovesTheLaterItemsAndTheirRows)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("gi_data_");
    TDmWorkplace w(database.Configure());
    GoodsInsertScenario(w);
}

// A new goods item takes the express mark of goods item 1 as stored: within
// one batch of posts (nothing reaches the stored rows before its end) it is
// read once, and the next batch reads what the last one stored.
TEST(GoodsItemsDb, TheFirstItemsMarkIsReadOncePerBatchOfPosts)
{
    TDmWorkplace w;
    Tdm &m = *w.dm;
    m.Decl->Open();
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_goodsNd}});
    TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_goodsNd},
                                     {QStringLiteral("G32"), 1},
                                     {QStringLiteral("G32_2"), QStringLiteral("ЭКГ")}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_goodsNd));
    const auto storeMark = [&m](const QString &mark) {
        m.PushChangeLock(true);
        m.Doblist->First();
        m.Doblist->Edit();
        m.Doblist->FieldByName(QStringLiteral("G32_2"))->SetAsString(mark);
        m.Doblist->Post();
        m.PopChangeLock();
    };

    m.Doblist->BeginBatchPost();
    EXPECT_EQ(GetFirstItemExpressMark(s_goodsNd), QStringLiteral("ЭКГ"));
    storeMark(QString()); // posted, not stored yet
    EXPECT_EQ(GetFirstItemExpressMark(s_goodsNd), QStringLiteral("ЭКГ"));
    m.Doblist->EndBatchPost();
    EXPECT_EQ(GetFirstItemExpressMark(s_goodsNd), QString());

    storeMark(QStringLiteral("ЭКГ"));
    m.Doblist->BeginBatchPost();
    EXPECT_EQ(GetFirstItemExpressMark(s_goodsNd), QStringLiteral("ЭКГ")) << "the batch before is forgotten";
    m.Doblist->EndBatchPost();
}

} // namespace
