// SPDX-License-Identifier: GPL-3.0-or-later
// The correction marks of an adjustment declaration kept in step with its
// edits, on SQLite and on the PostgreSQL server of the test run.
#include "exchange/goods/correctionmarks.h"

#include "declaration/editors/addresslists.h"
#include "declaration/model/corrections.h"
#include "exchange/tests/goods_fixture.h"
#include "exchange/tests/unload_fixture.h"

#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

namespace {

class TMarksScenario
{
public:
    explicit TMarksScenario(TGoodsWorkplace &g) : g(g)
    {
        g.m.Decl->Open();
        for (int g32 : {1, 2})
            g.insert(g.m.kdt_dob, nd, QStringLiteral("G32"), g32, 1, {{QStringLiteral("NPP"), 1}});
        // open, as in the adjustment's window: the flag's writes reload them
        for (TcdsTable *t : {g.m.kdt_dob, g.m.correct})
            if (!t->Active())
                t->Open();
    }
    // The marks of the adjustment: "G32 FIELDNAME FIRSTVALUE SIGN".
    QStringList marks() const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(g.m.correct);
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT \"G32\", \"FIELDNAME\", \"FIRSTVALUE\", \"SIGN\" FROM \"correct\" "
                           "WHERE \"ND\" = :ND AND \"NPP\" = 1 ORDER BY \"G32\", \"FIELDNAME\""));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        q->Open();
        QStringList rows;
        for (q->First(); !q->Eof(); q->Next())
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(q->Fields(0)->AsString(), q->Fields(1)->AsString(), q->Fields(2)->AsString(),
                             q->Fields(3)->AsString());
        return rows;
    }
    bool flagged(int g32) const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(g.m.kdt_dob);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT CASE WHEN \"ISKTS\" THEN 1 ELSE 0 END AS \"F\" FROM \"Kdt_dob\" "
                                     "WHERE \"ND\" = :ND AND \"NPP\" = 1 AND "
                                     "\"G32\" = :G32"));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
        q->Open();
        // read as a number: the flag is an integer on SQLite and a boolean on PostgreSQL
        return q->Fields(0)->AsInteger() == 1;
    }

    void run()
    {
        // a first change marks the value and flags the goods item
        UpdateCorrection(nd, 1, 1, QStringLiteral("G37_2"), QStringLiteral("A"), QStringLiteral("B"));
        EXPECT_EQ(marks(), QStringList{"1 G37_2 A 1"});
        EXPECT_TRUE(flagged(1));
        EXPECT_FALSE(flagged(2));
        // a further change keeps the first value
        UpdateCorrection(nd, 1, 1, QStringLiteral("G37_2"), QStringLiteral("B"), QStringLiteral("C"));
        EXPECT_EQ(marks(), QStringList{"1 G37_2 A 1"});
        // a second mark of the item keeps the flag while the first goes
        UpdateCorrection(nd, 1, 1, QStringLiteral("G332"), QStringLiteral("x"), QStringLiteral("y"));
        UpdateCorrection(nd, 1, 1, QStringLiteral("G37_2"), QStringLiteral("C"), QStringLiteral("A"));
        EXPECT_EQ(marks(), QStringList{"1 G332 x 1"});
        EXPECT_TRUE(flagged(1));
        // back to the first value: no mark, no flag
        UpdateCorrection(nd, 1, 1, QStringLiteral("G332"), QStringLiteral("y"), QStringLiteral("x"));
        EXPECT_TRUE(marks().isEmpty());
        EXPECT_FALSE(flagged(1));

        // equal values without a mark make none, in both forms
        UpdateCorrection(nd, 1, 2, QStringLiteral("G37_2"), QStringLiteral("A"), QStringLiteral("A"));
        UpdateCorrectionInTable(nd, 1, 2, QStringLiteral("G37_2"), QStringLiteral("A"), QStringLiteral("A"));
        EXPECT_TRUE(marks().isEmpty());
        // the table form: add, keep for equal values, remove at the first value
        UpdateCorrectionInTable(nd, 1, 2, QStringLiteral("ADDR_LIST_G14"), QStringLiteral("h1"),
                                QStringLiteral("h2"));
        EXPECT_EQ(marks(), QStringList{"2 ADDR_LIST_G14 h1 1"});
        EXPECT_TRUE(flagged(2));
        UpdateCorrectionInTable(nd, 1, 2, QStringLiteral("ADDR_LIST_G14"), QStringLiteral("h1"),
                                QStringLiteral("h1"));
        EXPECT_EQ(marks().size(), 1) << "equal values keep the mark";
        UpdateCorrection(nd, 1, 2, QStringLiteral("ADDR_LIST_G14"), QStringLiteral("h1"),
                         QStringLiteral("h1"));
        EXPECT_TRUE(marks().isEmpty()) << "the query form removes it at its first value";
        EXPECT_FALSE(flagged(2));

        EXPECT_TRUE(InsertCorrection(nd, 1, 2, QStringLiteral("G33"), QStringLiteral("0101")));
        EXPECT_TRUE(HasCorrections(nd, 1, 2));
        EXPECT_TRUE(DeleteCorrection(nd, 1, 2, QStringLiteral("G33")));
        EXPECT_FALSE(DeleteCorrection(nd, 1, 2, QStringLiteral("G33")));
        EXPECT_FALSE(HasCorrections(nd, 1, 2));
    }

    TGoodsWorkplace &g;
    const QString nd = TGoodsWorkplace::nd();
};

TEST(CorrectionMarksDb, FollowTheValuesAndFlagTheGoodsItem)
{
    TGoodsWorkplace g;
    TMarksScenario(g).run();
}

TEST(CorrectionMarksDbPg, FollowTheValuesAndFlagTheGoodsItem)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("marks_");
    TGoodsWorkplace g(database.Configure());
    TMarksScenario(g).run();
}

// The adjustment's address lists, edited and closed with OK, with the
// routines the program installs: a changed list marks its box's correction
// with the digest it opened with, further changes keep that mark, and the
// list brought back to its first content withdraws it.
TEST(CorrectionMarksDb, AnAdjustmentsAddressListMarksItsChangeUntilItsFirstContentIsBack)
{
    TGoodsWorkplace g;
    const TGoodsInstalled installed;
    TMarksScenario scenario(g);
    // the adjustment's sheet 1 of the current declaration
    g.m.PushChangeLock(true);
    TDmWorkplace::append(g.m.Decl, {{QStringLiteral("ND"), scenario.nd}});
    g.m.PopChangeLock();
    ASSERT_TRUE(g.m.LocateDecl(scenario.nd));
    TDmWorkplace::append(g.m.kdt, {{QStringLiteral("ND"), scenario.nd}, {QStringLiteral("NPP"), 1}});
    // the list of the box, `change` made to its rows; its first digest
    const auto edit = [&g](const char *box, const std::function<void(TcdsTable *)> &change) {
        TfmKDTAddrList list(nullptr, QLatin1String(box), g.m.KdtAddr);
        change(list.AddressTable());
        list.done(QDialog::Accepted);
        return list.FirstDigest();
    };
    const auto setCity = [](const char *city) {
        return [city](TcdsTable *rows) {
            if (rows->IsEmpty())
                rows->Append();
            else
                rows->Edit();
            rows->FieldByName(QStringLiteral("CITY"))->SetAsString(QString::fromUtf8(city));
            rows->Post();
        };
    };
    TDmWorkplace::append(g.m.KdtAddr, {{QStringLiteral("ND"), scenario.nd},
                                       {QStringLiteral("NPP"), 1},
                                       {QStringLiteral("NGR"), QStringLiteral("G02")},
                                       {QStringLiteral("CITY"), QStringLiteral("Москва")}});
    const QString first = edit("G02", [](TcdsTable *) {});
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(scenario.marks().isEmpty()) << "unchanged: no mark";
    edit("G02", setCity("Тверь"));
    EXPECT_EQ(scenario.marks(), QStringList{QStringLiteral("0 ADDR_LIST_G02 %1 1").arg(first)});
    edit("G02", setCity("Псков"));
    EXPECT_EQ(scenario.marks(), QStringList{QStringLiteral("0 ADDR_LIST_G02 %1 1").arg(first)})
        << "the first digest is kept";
    edit("G14", setCity("Тула"));
    EXPECT_EQ(scenario.marks().value(1), QStringLiteral("0 ADDR_LIST_G14  1"))
        << "opened empty: the empty digest";
    edit("G02", setCity("Москва"));
    EXPECT_EQ(scenario.marks(), QStringList{QStringLiteral("0 ADDR_LIST_G14  1")})
        << "back at its first content";
    edit("G14", [](TcdsTable *rows) { rows->Delete(); });
    EXPECT_TRUE(scenario.marks().isEmpty()) << "emptied again, as it first was";
}

TEST(CorrectionMarksHash, JoinsTheRowsWithBars)
{
    const std::unique_ptr<TClientDataSet> empty = UnloadMem({{"A", ftString}, {"B", ftString}}, {});
    QString digest = QStringLiteral("kept");
    EXPECT_FALSE(ComputeRowsHash(empty.get(), {QStringLiteral("A"), QStringLiteral("B")}, digest));
    EXPECT_EQ(digest, QStringLiteral("kept"));
    const std::unique_ptr<TClientDataSet> rows =
        UnloadMem({{"A", ftString}, {"B", ftString}}, {{QStringLiteral("a1"), QStringLiteral("b1")},
                                                       {QStringLiteral("a2"), QStringLiteral("b2")}});
    rows->First();
    QString expected;
    ASSERT_TRUE(ComputeTextHash(QStringLiteral("a1|b1|a2|b2"), expected));
    ASSERT_TRUE(ComputeRowsHash(rows.get(), {QStringLiteral("A"), QStringLiteral("B")}, digest));
    EXPECT_EQ(digest, expected);
    rows->First();
    rows->Next();
    ASSERT_TRUE(ComputeRowsHash(rows.get(), {QStringLiteral("A"), QStringLiteral("B")}, digest));
    ASSERT_TRUE(ComputeTextHash(QStringLiteral("a2|b2"), expected));
    EXPECT_EQ(digest, expected) << "from the current record on";
}

} // namespace
