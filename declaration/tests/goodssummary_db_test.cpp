// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/goodssummary.h"
#include "declaration/tests/goodsadd_fixture.h"

#include "framework/grids/dbgrid.h"
#include "framework/util/strutils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtWidgets/QWidget>

namespace {

// Checks the totals that the goods summary works out for one declaration in a background job. Each
// test first calls fill(), which stores declaration A and makes it current, then builds a
// TGoodsSummary, starts the job and reads the figures or the panel's cells once it has ended. The
// job ends in one of two ways: ReleaseSummaryJob() waits for it, or the running event loop
// delivers its finish. A second fixture repeats the plain run with another constructor argument.
class TGoodsSummaryDb : public TGoodsDbTest
{
protected:
    using TGoodsDbTest::TGoodsDbTest;
    // Declaration A: three goods items; item 1 carries the largest figures.
    void fill(bool aggregated, bool units)
    {
        insert(m->Decl, {{"ND", "A"}});
        insert(m->decl_reg, {{"ND", "A"}, {"aggr", aggregated}});
        // The places are free text: the sums take 12, then 3 out of "3 места", and nothing from
        // the empty string. That makes 15 for the three items and 3 without item 1.
        const char *places[] = {"12", "3 места", ""};
        for (int g32 = 1; g32 <= 3; ++g32) {
            QVariantMap row{{"ND", "A"},
                            {"G32", g32},
                            {"G311", places[g32 - 1]},
                            {"G35", g32 == 1 ? 100 : 10},
                            {"G38", g32 == 1 ? 90 : 9},
                            {"G45", 1000.5}};
            if (units) {
                row.insert(QStringLiteral("G315A"), 2.5);
                // Items 1 and 2 share unit 166 and item 3 has 796, so the 2.5 of each item adds up
                // to 5 for unit 166.
                row.insert(QStringLiteral("G41A"), g32 == 3 ? "796" : "166");
                row.insert(QStringLiteral("G315C"), 1);
                row.insert(QStringLiteral("G315CN"), "шт");
            }
            insert(m->Doblist, row);
            insert(m->PK, {{"ND", "A"}, {"G32", g32}, {"PKSIGN", "3"}, {"PKWEIGHT", 5}, {"PKKOLVO", 1}});
            insert(m->PK, {{"ND", "A"}, {"G32", g32}, {"PKSIGN", "0"}, {"PKKOLVO", 4}});
        }
        // C1 comes twice, so a count of 2 shows that distinct containers are counted. All three
        // rows hang on item 1, which the aggregated test relies on.
        for (const char *container : {"C1", "C2", "C1"})
            insert(m->DCLDINFO,
                   {{"ND", "A"}, {"G32", 1}, {"NGR", "31"}, {"TYP_NGR", "03"}, {"TEXT1", container}});
        m->Decl->Refresh();
        ASSERT_TRUE(m->LocateDecl(QStringLiteral("A")));
    }
    void calc(TGoodsSummary &summary)
    {
        // No events are processed between the start and the check, so the job still has to be
        // there; ReleaseSummaryJob() then waits for it and leaves the figures filled.
        summary.SetSummary();
        ASSERT_TRUE(summary.HasJob());
        summary.ReleaseSummaryJob();
        EXPECT_FALSE(summary.HasJob());
    }
    bool thirdPairShown(TGoodsSummary &summary)
    {
        for (int i = 0; i < summary.Grid()->ColumnCount(); ++i)
            if (summary.Grid()->Column(i)->Tag() == 3)
                return summary.Grid()->Column(i)->Visible();
        return false;
    }
    void runPlain()
    {
        fill(false, true);
        QWidget parent;
        TGoodsSummary summary(&parent);
        calc(summary);
        const TGoodsSummaryFigures &f = summary.Figures();
        EXPECT_EQ(f.GoodsCount, 3);
        EXPECT_DOUBLE_EQ(f.Places, 15);
        EXPECT_EQ(f.Containers, 2);
        EXPECT_DOUBLE_EQ(f.GrossWeight, 120);
        EXPECT_DOUBLE_EQ(f.PalletWeight, 15);
        EXPECT_DOUBLE_EQ(f.PackageCount, 12);
        EXPECT_EQ(summary.Value(1, 1), QStringLiteral("3"));
        EXPECT_EQ(summary.Value(1, 2), QStringLiteral("15/2"));
        EXPECT_EQ(summary.Value(2, 1), FormatQuantity(120));
        // Gross weight plus pallet weight: 100 + 10 + 10 = 120, and three pallet rows of 5 make
        // 15, together 135.
        EXPECT_EQ(summary.Value(6, 1), FormatQuantity(135));
        EXPECT_EQ(summary.Value(5, 2), FormatFloat(QStringLiteral("#,##0.00"), 3001.5));
        EXPECT_TRUE(summary.Value(1, 3).contains(FormatFloat(QStringLiteral("#,##0.00"), 5)));
        EXPECT_EQ(summary.Value(2, 3), FormatFloat(QStringLiteral("#,##0.00"), 3) + QStringLiteral("(шт)"));
        EXPECT_TRUE(thirdPairShown(summary));
    }
};

class TGoodsSummaryDbPg : public TGoodsSummaryDb
{
protected:
    TGoodsSummaryDbPg() : TGoodsSummaryDb(true) {}
};

TEST_F(TGoodsSummaryDb, SumsTheDeclarationInTheBackground)
{
    runPlain();
}

TEST_F(TGoodsSummaryDbPg, SumsTheDeclarationInTheBackground)
{
    runPlain();
}

// With the aggregated flag the sums run over items 2 and 3: gross 10 + 10 = 20, pallets 5 + 5 =
// 10.
TEST_F(TGoodsSummaryDb, AggregatedDeclarationLeavesItemOneOutOfTheSums)
{
    fill(true, false);
    QWidget parent;
    TGoodsSummary summary(&parent);
    calc(summary);
    const TGoodsSummaryFigures &f = summary.Figures();
    EXPECT_EQ(f.GoodsCount, 2);
    EXPECT_DOUBLE_EQ(f.GrossWeight, 20);
    EXPECT_DOUBLE_EQ(f.Places, 3);
    EXPECT_DOUBLE_EQ(f.PalletWeight, 10);
    // the container and package counts take every item
    EXPECT_EQ(f.Containers, 2);
    EXPECT_DOUBLE_EQ(f.PackageCount, 12);
    // no units: no third column pair; no DTS: no DTS totals
    EXPECT_FALSE(thirdPairShown(summary));
    for (int i = 0; i < summary.Grid()->ColumnCount(); ++i)
        if (summary.Grid()->Column(i)->Tag() == 4) {
            EXPECT_FALSE(summary.Grid()->Column(i)->Visible());
        }
}

TEST_F(TGoodsSummaryDb, NothingStartsWhileLoadingAndTheEndOfLoadingRecalculates)
{
    fill(false, false);
    QWidget parent;
    TGoodsSummary summary(&parent);
    // While loading is on, a request starts no job; switching loading off starts one without a
    // further SetSummary().
    summary.SetLoading(true);
    summary.SetSummary();
    EXPECT_FALSE(summary.HasJob());
    summary.SetLoading(false);
    EXPECT_TRUE(summary.HasJob());
    summary.ReleaseSummaryJob();
    EXPECT_EQ(summary.Figures().GoodsCount, 3);
}

TEST_F(TGoodsSummaryDb, PostedFinishFillsThePanel)
{
    fill(false, false);
    QWidget parent;
    TGoodsSummary summary(&parent);
    summary.SetSummary();
    QElapsedTimer wait;
    wait.start();
    // The job is never waited for here, so its finish must arrive through the event loop. The ten
    // second limit turns a lost finish into a failed check instead of a hang.
    while (summary.HasJob() && wait.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    EXPECT_FALSE(summary.HasJob());
    EXPECT_EQ(summary.Value(1, 1), QStringLiteral("3"));
}

// A failing query keeps the previous values and raises at the next wait.
TEST_F(TGoodsSummaryDb, FailureKeepsThePanelAndRaisesAtTheNextWait)
{
    fill(false, false);
    QWidget parent;
    TGoodsSummary summary(&parent);
    calc(summary);
    // Dropping a table the summary reads makes the second job fail after the first has filled the
    // panel, so the 3 checked below is the older value.
    w->exec(m->PK, QStringLiteral("DROP TABLE \"PK\""));
    summary.SetSummary();
    EXPECT_ANY_THROW(summary.ReleaseSummaryJob());
    EXPECT_EQ(summary.Value(1, 1), QStringLiteral("3"));
}

} // namespace
