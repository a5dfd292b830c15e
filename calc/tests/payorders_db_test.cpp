// SPDX-License-Identifier: GPL-3.0-or-later
// The payment documents of a declaration stored in the workplace's
// databases: SQLite, and the PostgreSQL server of the test run.
#include "calc/payorders/payorders.h"
#include "declaration/tests/dm_fixture.h"

#include "data/client/cdsquery.h"
#include "platform/db/dbtypes.h"
#include "tests/support/pgserver.h"

namespace {

// Checks on a real workplace database what filling payment documents from box B leaves stored.
// Each scenario in TPayOrdersScenario first writes one declaration with three payments through
// fill(), runs the operation and then compares the stored rows, read by a separate query, with
// what is expected. The tests at the end choose the database: the default workplace or a
// PostgreSQL one made for the test. A new workplace per test keeps their rows apart although they
// share this declaration number.
const QString s_ppDbNd = QStringLiteral("10702020/100125/0000066");

// Keeps the scenarios apart from the choice of database, so SQLite and PostgreSQL run the same
// code. It only refers to the workplace, which therefore has to outlive it; the tests create it as
// a temporary after the workplace.
class TPayOrdersScenario
{
public:
    explicit TPayOrdersScenario(TDmWorkplace &w) : m_w(w), m(*w.dm) {}

    // Common start of the scenarios. It returns void because the ASSERT macros leave the function
    // with a bare return.
    void fill()
    {
        for (TcdsTable *t : {m.Decl, m.decl_GB, m.Decl_PP})
            if (!t->Active())
                t->Open();
        // The change lock keeps the tables' own field rules quiet, so the rows are stored exactly
        // as given. It is released before the code under test runs.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_ppDbNd}});
        int key = 0;
        for (const auto &[gb1, gb2] : {std::pair{"1010", 500.0}, {"2010", 1200.5}, {"5010", 300.0}})
            TDmWorkplace::append(m.decl_GB, {{QStringLiteral("ND"), s_ppDbNd},
                                             {QStringLiteral("GB0"), QStringLiteral("1")},
                                             {QStringLiteral("GB1"), QString::fromLatin1(gb1)},
                                             {QStringLiteral("GB1_1"), QString::number(++key)},
                                             {QStringLiteral("GB2"), gb2},
                                             {QStringLiteral("GB3"), QStringLiteral("643")}});
        m.PopChangeLock();
        // Makes the new declaration the current one before its three payments are counted and the
        // fill starts from them.
        ASSERT_TRUE(m.LocateDecl(s_ppDbNd));
        ASSERT_EQ(m.decl_GB->RecordCount(), 3);
    }
    // The calculation date is deliberately different from the 4 March posted later, so that the
    // later date can only come from SetPaymentDatePosted().
    TPayFillContext context() const
    {
        TPayFillContext c;
        c.Source = m.decl_GB;
        c.Docs = m.Decl_PP;
        c.DeclND = s_ppDbNd;
        c.CalcDate = QDate(2025, 1, 10);
        return c;
    }
    // "GB1:UNIQ:SUMPDOK" of the stored documents.
    QStringList stored() const
    {
        // A separate query reads the database itself, so rows that exist only in the open Decl_PP
        // table would not show up here. Turning ConvertQuotes off keeps the double quotes, which
        // mark identifiers in SQL. The table name has to be put into the text since SQL cannot
        // bind one, while the declaration number is bound.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.Decl_PP);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"GB1\", \"UNIQ\", \"SUMPDOK\" FROM \"%1\" WHERE \"ND\" = :ND "
                                     "ORDER BY \"GB1\", \"UNIQ\"")
                          .arg(m.Decl_PP->TableName));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_ppDbNd);
        q->Open();
        QStringList rows;
        for (q->First(); !q->Eof(); q->Next())
            rows << QStringLiteral("%1:%2:%3")
                        .arg(q->Fields(0)->AsString(), q->Fields(1)->AsString(),
                             PayAmountText(q->Fields(2)->AsFloat()));
        return rows;
    }

    void fillingTwiceStoresTheSameList()
    {
        fill();
        EXPECT_EQ(FillPaymentOrdersFromBoxB(context(), nullptr), 3);
        const QStringList first = stored();
        EXPECT_EQ(first, (QStringList{QStringLiteral("1010:1:500"), QStringLiteral("2010:2:1200.5"),
                                      QStringLiteral("5010:3:300")}));
        // The second run must replace and not append: still three rows numbered 1 to 3, not six
        // and not 4 to 6.
        EXPECT_EQ(FillPaymentOrdersFromBoxB(context(), nullptr), 3);
        EXPECT_EQ(stored(), first);

        SetPaymentDatePosted(QDate(2025, 3, 4));
        // Reopening drops what the table holds in memory, so the dates checked next come from the
        // database.
        m.Decl_PP->Close();
        m.Decl_PP->Open(); // as stored
        // The count makes sure the loop really saw three rows; on an empty table its date checks
        // would pass without running.
        int rows = 0;
        for (m.Decl_PP->First(); !m.Decl_PP->Eof(); m.Decl_PP->Next(), ++rows)
            EXPECT_EQ(
                DateTimeToQDateTime(m.Decl_PP->FieldByName(QStringLiteral("DATPOSTD"))->AsDateTime()).date(),
                QDate(2025, 3, 4));
        EXPECT_EQ(rows, 3);
    }

    // A failure in the middle of the fill leaves the earlier documents stored.
    void aFailedFillKeepsTheDocuments()
    {
        fill();
        ASSERT_EQ(FillPaymentOrdersFromBoxB(context(), nullptr), 3);
        const QStringList before = stored();
        int posts = 0;
        // Throws after the second document of the new fill is posted. By then the old list is
        // being replaced and one new document has gone through, so an unchanged stored list shows
        // that the whole fill is undone and not just the failing row.
        m.Decl_PP->AfterPost = [&posts](TDataSet *) {
            if (++posts == 2)
                throw EZRNError(QStringLiteral("отказ базы"));
        };
        EXPECT_THROW(FillPaymentOrdersFromBoxB(context(), nullptr), EZRNError);
        // Removed before anything else posts, because the handler refers to the local counter.
        m.Decl_PP->AfterPost = {};
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(m.Decl_PP->RecordCount(), 3) << "the table shows what is stored";
    }

    void anAdjustmentSentElectronicallyIsKnown()
    {
        fill();
        // Adjustment 1 is marked as sent, adjustment 2 as not sent, and number 3 is never stored,
        // so a missing row must also answer false.
        for (const auto &[npp, eds] : {std::pair{1, "1"}, {2, "0"}}) {
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.kdt_reg);
            q->ConvertQuotes = false;
            q->SetSQLText(
                QStringLiteral("INSERT INTO \"%1\" (\"ND\", \"NPP\", \"EDS\") VALUES (:ND, :NPP, :EDS)")
                    .arg(m.kdt_reg->TableName));
            q->ParamByName(QStringLiteral("ND"))->SetValue(s_ppDbNd);
            q->ParamByName(QStringLiteral("NPP"))->SetValue(npp);
            q->ParamByName(QStringLiteral("EDS"))->SetValue(QString::fromLatin1(eds));
            q->ExecSQL();
        }
        if (!m.kdt_reg->Active())
            m.kdt_reg->Open();
        EXPECT_TRUE(IsKdtSentElectronically(s_ppDbNd, 1));
        EXPECT_FALSE(IsKdtSentElectronically(s_ppDbNd, 2));
        EXPECT_FALSE(IsKdtSentElectronically(s_ppDbNd, 3));
        // Uses number 1, which answers true for the real declaration. Pasted into the SQL text,
        // this string would make the condition true for every row; as a bound value it is merely a
        // number nobody has.
        EXPECT_FALSE(IsKdtSentElectronically(QStringLiteral("' OR '1'='1"), 1))
            << "the number is a bound value";
    }

private:
    TDmWorkplace &m_w;
    Tdm &m;
};

// The default workplace runs this on SQLite.
TEST(PaymentOrdersDb, FillingTwiceStoresTheSameList)
{
    TDmWorkplace w;
    TPayOrdersScenario(w).fillingTwiceStoresTheSameList();
}

TEST(PaymentOrdersDb, AFailedFillKeepsTheDocuments)
{
    TDmWorkplace w;
    TPayOrdersScenario(w).aFailedFillKeepsTheDocuments();
}

TEST(PaymentOrdersDb, AnAdjustmentSentElectronicallyIsKnown)
{
    TDmWorkplace w;
    TPayOrdersScenario(w).anAdjustmentSentElectronicallyIsKnown();
}

TEST(PaymentOrdersDbPg, FillingTwiceStoresTheSameList)
{
    // Has to come first, as the lines below need the test run's server.
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace, so it is destroyed after it and the connection is gone before
    // the database is.
    TPgDataDatabase database("pp_fill_");
    TDmWorkplace w(database.Configure());
    TPayOrdersScenario(w).fillingTwiceStoresTheSameList();
}

TEST(PaymentOrdersDbPg, AFailedFillKeepsTheDocuments)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("pp_fail_");
    TDmWorkplace w(database.Configure());
    TPayOrdersScenario(w).aFailedFillKeepsTheDocuments();
}

} // namespace
