// SPDX-License-Identifier: GPL-3.0-or-later
// The goods boxes marked on the main sheet, and the payment grids' columns.
#include "declaration/tests/modelfixture.h"
#include "declaration/windows/goodshighlight.h"
#include "declaration/windows/gtdwindow.h"
#include "declaration/windows/paymentgrids.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "tests/support/dialoganswers.h"

namespace {

const QString s_highlightNd = QStringLiteral("10702020/100125/0000001");
constexpr int s_highlightImport = 40;

// Each test calls sheet() to store one goods item and open the main window on it, runs
// HighlightGoodsFields, and then asks fillable() which boxes still take input.
class GoodsHighlight : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        loadConditions({{s_highlightImport, 1}});
        // Highlighting depends on this setting, so it is switched on for every test; one test
        // turns it off to see that nothing is locked.
        setSetting("АвтоподсветкаПолей", "Да");
    }
    void sheet(const QVariantMap &goodsValues, const QVariantMap &reg = {})
    {
        declare(s_highlightImport, {}, reg);
        QVariantMap values = goodsValues;
        // Inserted after the caller's values, so ND and G32 given in goodsValues would be
        // replaced. The item is always number 1.
        values.insert(QStringLiteral("ND"), s_highlightNd);
        values.insert(QStringLiteral("G32"), 1);
        append(module.Doblist, values);
        // Created last, when the declaration and its goods item already exist.
        window = std::make_unique<TfmGTD>(nullptr, nullptr);
    }
    bool fillable(const char *name)
    {
        auto *edit = window->findChild<TDBEdit *>(QLatin1String(name));
        // A box that is not found fails the test here, so EXPECT_FALSE(fillable(...)) cannot pass
        // quietly on a misspelt name.
        EXPECT_TRUE(edit) << name;
        return edit && !edit->isReadOnly();
    }

    TDialogAnswers answers;
    // Declared after answers, so the window is destroyed while answers still exists.
    std::unique_ptr<TfmGTD> window;
};

TEST_F(GoodsHighlight, AGoodsItemWithoutACodeHasNoPhysicalUnits)
{
    sheet({});
    HighlightGoodsFields(window.get(), true);
    for (const char *name : {"ctG315C", "ctG315CN", "ctG315C2", "ctG315CN2"})
        EXPECT_FALSE(fillable(name)) << name;
    // A box outside the unit group stays open, which shows that the sheet was not locked as a
    // whole.
    EXPECT_TRUE(fillable("ctG42"));
    EXPECT_FALSE(fillable("ctG315A")) << "no additional unit";
}

TEST_F(GoodsHighlight, AnExciseInTonnesOfFuelAsksForTheAdditionalUnit)
{
    sheet({{QStringLiteral("G33"), QStringLiteral("2710124110")},
           {QStringLiteral("AKCEDI"), QStringLiteral("168")},
           {QStringLiteral("LICIMP"), 1},
           {QStringLiteral("G41A"), QStringLiteral("112")}});
    HighlightGoodsFields(window.get(), true);
    EXPECT_TRUE(fillable("ctG315C"));
    EXPECT_TRUE(fillable("ctG315CN"));
    EXPECT_FALSE(fillable("ctG315CN2")) << "the second unit's name is never typed";
    EXPECT_TRUE(fillable("ctG331")) << "an import licence";
    EXPECT_TRUE(fillable("ctG315A"));
    // the same excise on another code needs no unit
    edit(module.Doblist, {{QStringLiteral("G33"), QStringLiteral("8703231981")}});
    // The same window is evaluated again with just G33 changed. ctG315C was open a moment ago, so
    // a new run must also be able to close a box.
    HighlightGoodsFields(window.get(), true);
    EXPECT_FALSE(fillable("ctG315C"));
}

TEST_F(GoodsHighlight, ItemOneOfAGeneralDeclarationHasNoPriceOrValue)
{
    sheet({{QStringLiteral("G33"), QStringLiteral("8703231981")}}, {{QStringLiteral("aggr"), true}});
    HighlightGoodsFields(window.get(), true);
    EXPECT_FALSE(fillable("ctG42"));
    EXPECT_FALSE(fillable("ctG45"));
    // Passing false on the same window opens ctG42 again, so the lock from the call before does
    // not stick.
    HighlightGoodsFields(window.get(), false);
    EXPECT_TRUE(fillable("ctG42")) << "only on the main sheet";
}

TEST_F(GoodsHighlight, OffOrInAllFieldsModeNothingChanges)
{
    // These are the values that lock ctG42 in the general declaration test, so a box left open
    // here is due to the setting or the mode.
    sheet({{QStringLiteral("G33"), QStringLiteral("8703231981")}}, {{QStringLiteral("aggr"), true}});
    setSetting("АвтоподсветкаПолей", "Нет");
    HighlightGoodsFields(window.get(), true);
    EXPECT_TRUE(fillable("ctG42"));
    // Switched back on so that the all-fields mode alone keeps the box open in the second half.
    setSetting("АвтоподсветкаПолей", "Да");
    window->SetAllFields(true);
    HighlightGoodsFields(window.get(), true);
    EXPECT_TRUE(fillable("ctG42"));
}

TEST_F(GoodsHighlight, PaymentGridsShowTheirFirstSevenColumnsUnlessEditable)
{
    sheet({});
    auto *gb = window->findChild<TDBGridEh *>(QStringLiteral("ctGB"));
    auto *g47 = window->findChild<TDBGridEh *>(QStringLiteral("ctG47"));
    ASSERT_TRUE(gb && g47);
    EXPECT_EQ(PaymentGridTable(gb), QStringLiteral("decl_gb"));
    EXPECT_EQ(PaymentGridTable(g47), QStringLiteral("decl_g47"));
    for (TDBGridEh *grid : {gb, g47}) {
        SCOPED_TRACE(grid->objectName().toStdString());
        UpdatePaymentGridColumns(grid, false);
        EXPECT_FALSE(grid->isHidden()) << "shown outside the adjustment mode";
        int visible = 0;
        for (int i = 0; i < grid->ColumnCount(); ++i)
            visible += grid->Column(i)->Visible() ? 1 : 0;
        EXPECT_EQ(visible, 7);
        // With seven columns or fewer in the grid, the count above would not prove that any were
        // hidden.
        EXPECT_GT(grid->ColumnCount(), 7);
        UpdatePaymentGridColumns(grid, true);
        // The last column lies beyond the first seven, so it becomes visible just through the
        // editable call.
        EXPECT_TRUE(grid->Column(grid->ColumnCount() - 1)->Visible());
        EXPECT_FALSE(grid->Column(0)->ReadOnly());
    }
    // Column indexes start at 0, so this is the fourth column.
    EXPECT_EQ(g47->Column(3)->FieldName(), QStringLiteral("G474"));
}

} // namespace
