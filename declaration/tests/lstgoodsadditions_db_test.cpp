// SPDX-License-Identifier: GPL-3.0-or-later
// The goods list with its price columns, summary panel and register command
// over a declaration of the workplace's database.
#include "declaration/goods/goodsprices.h"
#include "declaration/goods/goodssummary.h"
#include "declaration/tests/goodsadd_fixture.h"
#include "declaration/windows/lstgoods.h"

#include "framework/grids/zrn_grid.h"
#include "framework/util/strutils.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

namespace {

// These tests build the goods list window over a real declaration and read back its price column,
// its summary panel and a picture of it. Each test first stores declaration A with a number of
// equal goods items through fill, then creates the window, which computes its summary as a job
// behind the event loop. Summary cells may therefore be read after waitForSummary has run that
// loop. Data changed later through the goods table takes the same path and needs a second wait.
class TLstGoodsAdditions : public TGoodsDbTest
{
protected:
    void fill(int items)
    {
        insert(m->Decl, {{"ND", "A"}});
        for (int g32 = 1; g32 <= items; ++g32)
            insert(m->Doblist, {{"ND", "A"},
                                {"G32", g32},
                                {"G33", "8544429009"},
                                {"G35", 120},
                                {"G38", 100},
                                {"G45", 1000},
                                {"G46", "250"},
                                {"G311", "2"}});
        m->Decl->Refresh();
        ASSERT_TRUE(m->LocateDecl(QStringLiteral("A")));
    }
    static void waitForSummary(TGoodsSummary *summary)
    {
        QElapsedTimer wait;
        wait.start();
        // The loop ends once no job is left and cell (1, 1) has text. After ten seconds it gives
        // up silently, so a stuck job shows up in the caller's comparison.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        } while ((summary->HasJob() || summary->Value(1, 1).isEmpty()) && wait.elapsed() < 10000);
    }
};

TEST_F(TLstGoodsAdditions, ShowsThePriceColumnsAndFillsTheSummary)
{
    fill(3);
    TfmListGoods window(nullptr, nullptr);
    window.resize(1400, 700);
    window.show();
    ASSERT_NE(window.Prices(), nullptr);
    const int perKg = window.Grid()->IndexOfColumn(window.Prices()->Column(TGoodPrices::pcPerKg));
    // A missing column must stop the test here, because the index goes straight into the model.
    // The expected cell value is 1000 / 100 = 10 per item.
    ASSERT_GE(perKg, 0);
    // the indicator cells are computed for each shown record
    EXPECT_EQ(window.Grid()->model()->data(window.Grid()->model()->index(1, perKg)).toString(),
              FormatFloatFixed(10, 2));
    waitForSummary(window.Summary());
    EXPECT_EQ(window.Summary()->Value(1, 1), QStringLiteral("3"));
    // Three items with G311 = 2 each add up to 6.
    EXPECT_EQ(window.Summary()->Value(1, 2), QStringLiteral("6/0"));
    // a posted change of the goods table recalculates
    m->Doblist->Last();
    m->Doblist->Edit();
    m->Doblist->FieldByName(QStringLiteral("G311"))->SetAsString(QStringLiteral("5"));
    m->Doblist->Post();
    waitForSummary(window.Summary());
    // The last item went from 2 to 5, so the sum is 2 + 2 + 5 = 9.
    EXPECT_EQ(window.Summary()->Value(1, 2), QStringLiteral("9/0"));
}

TEST_F(TLstGoodsAdditions, CalculationRequestedDuringABulkCommandWaitsForItsEnd)
{
    fill(2);
    TfmListGoods window(nullptr, nullptr);
    // The first calculation has to be over, or HasJob below could report that one.
    waitForSummary(window.Summary());
    window.Summary()->SetLoading(true);
    window.Summary()->AfterApplyUpdates();
    EXPECT_FALSE(window.Summary()->HasJob());
    window.Summary()->SetLoading(false);
    EXPECT_TRUE(window.Summary()->HasJob());
    window.Summary()->ReleaseSummaryJob();
}

TEST_F(TLstGoodsAdditions, PictureOfTheGoodsListWithItsAdditions)
{
    QString folder = qEnvironmentVariable("DECLDESK_SHOT");
    // The text up to the last slash is kept: "/tmp/a.png" gives "/tmp/". Without a slash
    // lastIndexOf gives -1, the folder becomes empty and the test is skipped, as with an unset
    // variable.
    folder = folder.left(folder.lastIndexOf(u'/') + 1);
    if (folder.isEmpty())
        GTEST_SKIP() << "DECLDESK_SHOT not set";
    fill(12);
    TfmListGoods window(nullptr, nullptr);
    window.resize(1500, 700);
    window.show();
    waitForSummary(window.Summary());
    // the indicator columns in view beside the figures they come from
    for (int i = 0; i < window.Grid()->ColumnCount(); ++i) {
        TColumnEh *c = window.Grid()->Column(i);
        const QString f = c->FieldName();
        if (!f.isEmpty() && f != u"G32" && f != u"G33" && f != u"G35" && f != u"G38" && f != u"G45" &&
            f != u"G46")
            c->SetVisible(false);
        else if (f == u"G46")
            c->SetWidth(80);
        else if (f.isEmpty())
            c->SetWidth(130);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("lstgoods_additions.png")));
}

} // namespace
