// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/deletegoodsdata.h"
#include "declaration/tests/goodsadd_fixture.h"

namespace {

// Checks which rows DeleteGoodsData and DeleteDtsGoodsRows delete, and how many, by seeding two
// declarations and counting what is left in the tables. A test calls fill() first, then a
// deletion, then compares the returned total and the remaining counts; declaration B shows that
// deleting from A stays within A. An item number picks one goods item and -1 the whole
// declaration. Checks that must hold for both fixture classes sit in runItemDeletion() and
// runFailure(), so the derived class changes nothing but the constructor argument.
class TDeleteGoodsData : public TGoodsDbTest
{
protected:
    using TGoodsDbTest::TGoodsDbTest;
    // Declarations A (5 goods items) and B (2): a row per item in a few goods tables.
    void fill()
    {
        for (const auto &[nd, items] : {std::pair{"A", 5}, std::pair{"B", 2}}) {
            const QString n = QLatin1String(nd);
            // A pass adds eight rows, one per table, so A gets 5 * 8 = 40 and B 2 * 8 = 16. The
            // totals expected by the tests rest on this: a table added here changes them.
            for (int g32 = 1; g32 <= items; ++g32) {
                insert(m->Doblist, {{"ND", n}, {"G32", g32}});
                insert(m->TOVG, {{"ND", n}, {"G32", g32}, {"G32G", 1}});
                insert(m->IPODT, {{"ND", n},
                                  {"G32", g32},
                                  {"TRADEMARK", "T"},
                                  {"IPOMode", "1"},
                                  {"IPOCC", "RU"},
                                  {"IPONum", "1"}});
                insert(m->dts_dob, {{"ND", n}, {"D32", g32}});
                insert(m->DTS_GG, {{"ND", n}, {"G32", g32}, {"NPOZ", 1}, {"VALKOD", "840"}});
                insert(m->DTSGDets, {{"ND", n}, {"G32", g32}, {"NPOZ", 1}, {"VALKOD", "840"}});
                insert(m->OUTSIDE, {{"ND", n}, {"NPP", 0}, {"G32", g32}, {"NGR", "31"}, {"TYP_NGR", "1"}});
                insert(dd->xml_parts, {{"ND", n}, {"NPP", 0}, {"G32", g32}});
            }
        }
    }
    void runItemDeletion()
    {
        fill();
        // Item 3 has eight rows and its Doblist row survives, which leaves 7.
        EXPECT_EQ(DeleteGoodsData(QStringLiteral("A"), 3, false), 7);
        for (TcdsTable *t : {m->TOVG, m->IPODT, m->DTS_GG, m->DTSGDets, m->OUTSIDE, dd->xml_parts})
            EXPECT_EQ(count(t, QStringLiteral("A"), 3), 0) << t->objectName().toStdString();
        EXPECT_EQ(count(m->dts_dob, QStringLiteral("A"), 3, "D32"), 0);
        // the goods row stays and nothing is renumbered
        EXPECT_EQ(count(m->Doblist, QStringLiteral("A"), 3), 1);
        EXPECT_EQ(count(m->TOVG, QStringLiteral("A"), 4), 1);
        // Had the later items moved down, 5 would have become 4 and this count would be 0.
        EXPECT_EQ(count(m->TOVG, QStringLiteral("A"), 5), 1);
        EXPECT_EQ(count(m->TOVG, QStringLiteral("B")), 2);
        EXPECT_EQ(count(m->TOVG, QStringLiteral("A")), 4);
    }
    void runFailure()
    {
        fill();
        failDeletesOf(m->DTSGDets); // one of the last steps
        // Rows of other tables are already deleted when this call fails, so the counts of 5 below
        // hold only if those deletions are undone.
        EXPECT_ANY_THROW(DeleteGoodsData(QStringLiteral("A"), -1, false));
        for (TcdsTable *t :
             {m->TOVG, m->IPODT, m->DTS_GG, m->DTSGDets, m->OUTSIDE, dd->xml_parts, m->Doblist})
            EXPECT_EQ(count(t, QStringLiteral("A")), 5) << t->objectName().toStdString();
        EXPECT_EQ(count(m->dts_dob, QStringLiteral("A")), 5);
    }
};

class TDeleteGoodsDataPg : public TDeleteGoodsData
{
protected:
    TDeleteGoodsDataPg() : TDeleteGoodsData(true) {}
};

TEST_F(TDeleteGoodsData, DeletesOneItemsRowsAndKeepsTheOtherNumbers)
{
    runItemDeletion();
}

TEST_F(TDeleteGoodsData, KeepsXmlPartsWhenAsked)
{
    fill();
    // With true, OUTSIDE stays as well as xml_parts: the 7 rows of a plain item deletion less
    // these two give 5.
    EXPECT_EQ(DeleteGoodsData(QStringLiteral("A"), 2, true), 5);
    EXPECT_EQ(count(dd->xml_parts, QStringLiteral("A"), 2), 1);
    EXPECT_EQ(count(m->OUTSIDE, QStringLiteral("A"), 2), 1);
    EXPECT_EQ(count(m->TOVG, QStringLiteral("A"), 2), 0);
}

TEST_F(TDeleteGoodsData, WholeDeclarationTakesTheGoodsRowsAndEmptyOneAnswersZero)
{
    fill();
    // -1 takes the Doblist rows too, hence 5 items * 8 tables = 40.
    EXPECT_EQ(DeleteGoodsData(QStringLiteral("A"), -1, false), 40);
    EXPECT_EQ(count(m->Doblist, QStringLiteral("A")), 0);
    EXPECT_EQ(count(m->Doblist, QStringLiteral("B")), 2);
    EXPECT_EQ(DeleteGoodsData(QStringLiteral("C"), -1, false), 0);
    EXPECT_EQ(DeleteGoodsData(QStringLiteral("A"), 1, false), 0);
}

TEST_F(TDeleteGoodsData, DtsGoodsRowsOfOneItemOrAll)
{
    fill();
    // One row each in DTS_GG and DTSGDets; for both items of B that makes 2 * 2 = 4.
    EXPECT_EQ(DeleteDtsGoodsRows(QStringLiteral("A"), 1), 2);
    EXPECT_EQ(DeleteDtsGoodsRows(QStringLiteral("B"), -1), 4);
    EXPECT_EQ(count(m->DTS_GG, QStringLiteral("A")), 4);
    EXPECT_EQ(count(m->dts_dob, QStringLiteral("A"), 1, "D32"), 1); // the caller deletes that row
}

// A failing step used to leave the earlier steps' deletions done.
TEST_F(TDeleteGoodsData, FailingStepLeavesEveryRow)
{
    runFailure();
}

TEST_F(TDeleteGoodsData, NoDeclarationNumberIsAnError)
{
    // A null number must throw, unlike the unknown number C above, which merely gives 0.
    EXPECT_ANY_THROW(DeleteGoodsData(QString(), -1, false));
}

TEST_F(TDeleteGoodsDataPg, DeletesOneItemsRowsAndKeepsTheOtherNumbers)
{
    runItemDeletion();
}

TEST_F(TDeleteGoodsDataPg, FailingStepLeavesEveryRow)
{
    runFailure();
}

} // namespace
