// SPDX-License-Identifier: GPL-3.0-or-later
// The goods list of the customs value declaration as the broker reaches it:
// "Документы" > "ДТС" > "Список товаров" (window kind 5) in the program
// started on a new workplace, on a declaration of two goods items.
#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "calc/dts/dtsviewer.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/listwiring.h"
#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_startup.h"
#include "declaration/windows/windowservices.h"
#include "documents/customs_value/dtsgoodslist.h"
#include "documents/customs_value/customsvalueinstall.h"
#include "documents/documentsinstall.h"
#include "framework/core/windowkind.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/texts/printsinstall.h"
#include "calc/decl/declcalc.h"
#include "services/app/cmdline.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/modules/programfolder.h"
#include "services/startup/startup.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/programargs.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

// Checks the goods list of a DTS, first through the rule that decides whether a method change
// keeps the amounts, then through the running program. The program tests pass a body to run(),
// create a declaration of two goods items with known amounts, open the list, and compare its
// summary and cost tables with figures worked out from those amounts. Creating the declaration
// comes first because it sets m_nd, the key that later inserted rows and SQL use. The tests and
// the window meet in the datasets of the global dm, so edits made there appear in the list's
// totals.
TEST(DtsGoodsListRules, AMethodChangeKeepsTheAmountsOnlyForAKindredMethod)
{
    // newText is the method being entered, g451 and g452 the two method fields before the change.
    // When g451 is 6, g452 decides: 3 after 6/2 keeps the amounts because 2 and 3 are kindred,
    // while 4 after 6/1 clears them. With no earlier method, as in 1 after an empty pair, nothing
    // is kept.
    struct TCase
    {
        const char *newText, *g451, *g452;
        bool keeps;
    } cases[] = {
        {"3", "2", "", true},  {"2", "3", "", true},   {"5", "2", "", false}, {"6", "1", "", true},
        {"1", "6", "1", true}, {"4", "6", "1", false}, {"3", "6", "2", true}, {"1", "", "", false},
    };
    // EXPECT lets the loop go on after a mismatch, and the streamed text tells which row failed.
    for (const TCase &c : cases)
        EXPECT_EQ(DtsMethodChangeKeepsAmounts(QLatin1String(c.newText), QLatin1String(c.g451),
                                              QLatin1String(c.g452)),
                  c.keeps)
            << c.newText << " after " << c.g451 << "/" << c.g452;
}

class DtsGoodsListRun : public DtsProgramFixture
{
protected:
    // Opens the window by its kind instead of through the menu. The result is null when the
    // current window is missing or of another type, so callers assert on it before use.
    TfmListDts *openList(TfmMain *main)
    {
        main->ShowDocumentWindow(wkDtsGoodsList);
        ProcessPendingEvents();
        return main->CurrentWindow() ? dynamic_cast<TfmListDts *>(main->CurrentWindow()) : nullptr;
    }
    // row counts from zero, so row 1 is the second goods item. The column is looked up by field
    // name, which keeps the helper independent of the column order.
    static void clickIsDts(TfmListDts *list, int row)
    {
        TZRNGrid *grid = list->Grid();
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (grid->Column(i)->FieldName() == u"IsDts") {
                const QModelIndex index = grid->model()->index(row, i);
                // Emitting clicked() does not move the current cell as a real mouse press would,
                // so the cell is made current first.
                grid->setCurrentIndex(index);
                Q_EMIT grid->clicked(index);
            }
    }
    // The rows of a panel's table, their cells joined with "=".
    static QStringList tableRows(QTableWidget *t)
    {
        // Each cell must hold an item, because QTableWidget::item returns null for a cell that was
        // never set.
        QStringList rows;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells.append(t->item(r, c)->text());
            rows.append(cells.join(u'='));
        }
        return rows;
    }
    static QStringList costRows(TfmListDts *list) { return tableRows(list->RoubleCosts()); }
    // A section Г row of the goods item g.
    void addForeignCost(int g, const char *npoz, const char *currency, double sum, double rate)
    {
        // Puts Doblist on goods item g before the append; ND and G32 are still written explicitly
        // below, so the new row carries its full key.
        dm->Doblist->Locate(QStringLiteral("G32"), g);
        TDataSet *rows = dm->DTS_GG;
        rows->Append();
        // Wrapping the values in QVariant gives the pairs one common type, which the braced list
        // needs to mix text, whole numbers and fractions in a single loop.
        for (const auto &[field, value] :
             {std::pair{"ND", QVariant(m_nd)}, std::pair{"G32", QVariant(g)},
              std::pair{"NPOZ", QVariant(QLatin1String(npoz))},
              std::pair{"VALKOD", QVariant(QLatin1String(currency))}, std::pair{"VALSUM", QVariant(sum)},
              std::pair{"VALKURS", QVariant(rate)}})
            rows->FieldByName(QLatin1String(field))->SetAsVariant(value);
        rows->Post();
    }
};

// The totals count every goods item but sum only those in the DTS; a form-1
// DTS of method 1 sums boxes 11а and 11б into the box-12 row.
TEST_F(DtsGoodsListRun, TheListTotalsTheGoodsItemsInTheDtsAndTogglesOncePerHalfSecond)
{
    run([&](TfmMain *main) {
        // Each pair holds the amounts of goods items 1 and 2. D23A gives the rouble value 1000 +
        // 500 = 1500, D23B the dollar value 10 + 5 = 15, and D112 the price 900 + 400 = 1300.
        ASSERT_TRUE(newDeclarationWithDts(main, 1, 1,
                                          {{"D23A", {1000, 500}},
                                           {"D23B", {10, 5}},
                                           {"D112", {900, 400}},
                                           {"D114", {50, 20}},
                                           {"D17A", {30, 10}}}))
            << m_dialogs.texts().join(u'\n').toStdString();
        main->Item(QStringLiteral("N35"))->Click();
        ProcessPendingEvents();
        auto *list = dynamic_cast<TfmListDts *>(main->CurrentWindow());
        ASSERT_NE(list, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // A window that is not built announces itself with this message, so its absence shows that
        // the menu item led to a real one.
        EXPECT_TRUE(m_dialogs.texts().filter(QStringLiteral("пока не входит")).isEmpty());
        EXPECT_EQ(list->DocumentName(), QStringLiteral("ДТС-1 - список товаров"));
        EXPECT_TRUE(list->Item(QStringLiteral("btnSplitCosts"))->Enabled());
        EXPECT_EQ(list->GetWindowKind(), int(wkDtsGoodsList));
        EXPECT_EQ(list->SummaryText(QStringLiteral("Всего товаров")), u"2");
        EXPECT_EQ(list->SummaryText(QStringLiteral("Из них в ДТС")), u"2");
        EXPECT_EQ(list->SummaryText(QStringLiteral("Таможенная стоимость (рубли)")), u"1,500.00");
        EXPECT_EQ(list->SummaryText(QStringLiteral("Цена сделки (рубли)")), u"1,300.00");
        // Box 11а is 900 + 400 = 1300 and 11б is 50 + 20 = 70, which makes 1370 for box 12. Adding
        // box 17, 30 + 10 = 40, gives the total of 1410.
        EXPECT_EQ(costRows(list),
                  (QStringList{QStringLiteral("11а=1300.00"), QStringLiteral("11б=70.00"),
                               QStringLiteral("17=40.00"), QStringLiteral("Итого по графе 12:=1370.00"),
                               QStringLiteral("Итого:=1410.00")}));

        // section Г summed per position and currency over the goods items, the rate of the first row
        addForeignCost(1, "17", "USD", 10, 90);
        addForeignCost(2, "17", "USD", 5, 95);
        addForeignCost(2, "17", "EUR", 3, 100);
        // isHidden() reads the widget's own hidden state, so the check on the panel around the
        // table does not depend on whether the main window is on screen.
        EXPECT_TRUE(list->ForeignCosts()->parentWidget()->isHidden());
        list->Item(QStringLiteral("mGRG"))->Click();
        EXPECT_FALSE(list->ForeignCosts()->parentWidget()->isHidden());
        // The dollar rows merge to 10 + 5 = 15 at the first rate, 90, not 95. The euro row comes
        // first although it was added last.
        EXPECT_EQ(tableRows(list->ForeignCosts()), (QStringList{QStringLiteral("17=EUR=3.00=100.0000"),
                                                                QStringLiteral("17=USD=15.00=90.0000")}));

        // two clicks at once toggle the second goods item once; it leaves the sums but not the count
        clickIsDts(list, 1);
        // This click falls within the half second after the first one. Were it accepted, the flag
        // would flip back and the check below would find the item still in the DTS.
        clickIsDts(list, 1);
        // Fields read the current row, so the dataset has to stand on goods item 2 before IsDts is
        // checked.
        dm->Doblist->Locate(QStringLiteral("G32"), 2);
        EXPECT_FALSE(dm->Doblist->FieldByName(QStringLiteral("IsDts"))->AsBoolean())
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(list->SummaryText(QStringLiteral("Из них в ДТС")), u"1");
        // The count is checked before this call, the sums after it. Without the second item they
        // drop to 1500 - 500 = 1000 roubles and 15 - 5 = 10 dollars.
        list->RebuildTotals();
        EXPECT_EQ(list->SummaryText(QStringLiteral("Всего товаров")), u"2");
        EXPECT_EQ(list->SummaryText(QStringLiteral("Таможенная стоимость (рубли)")), u"1,000.00");
        EXPECT_EQ(list->SummaryText(QStringLiteral("Таможенная стоимость (USD)")), u"10.00");

        // TBItem2 puts both goods items into the DTS and TBItem1 takes both out. With none left,
        // the value line is empty, not "0.00".
        list->Item(QStringLiteral("TBItem2"))->Click();
        EXPECT_EQ(list->SummaryText(QStringLiteral("Из них в ДТС")), u"2");
        list->Item(QStringLiteral("TBItem1"))->Click();
        EXPECT_EQ(list->SummaryText(QStringLiteral("Из них в ДТС")), u"0");
        EXPECT_EQ(list->SummaryText(QStringLiteral("Таможенная стоимость (рубли)")), QString());
    });
}

// Form 2 of method 6 has no box list: the totals take the method-6 sums (one
// of them a text field) and list no costs.
TEST_F(DtsGoodsListRun, AFormTwoMethodSixDtsTotalsWithoutBoxes)
{
    run([&](TfmMain *main) {
        // The method is a bit mask in which method n is bit n - 1, so 0x20 means method 6. The
        // sums are 700 + 300 = 1000 roubles and 7 + 3 = 10 dollars.
        ASSERT_TRUE(newDeclarationWithDts(main, 2, 0x20, {{"D13A", {700, 300}}, {"D13AS", {7, 3}}}))
            << m_dialogs.texts().join(u'\n').toStdString();
        TfmListDts *list = openList(main);
        ASSERT_NE(list, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(m_dialogs.texts().isEmpty()) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(list->SummaryText(QStringLiteral("Таможенная стоимость (рубли)")), u"1,000.00");
        EXPECT_EQ(list->SummaryText(QStringLiteral("Таможенная стоимость (USD)")), u"10.00");
        // With no boxes to list, only the closing total remains, and it stays at zero although the
        // value above is not.
        EXPECT_EQ(costRows(list), QStringList{QStringLiteral("Итого:=0.00")});
    });
}

// Form 2 of methods 1 and 5 per goods item: the method columns are editable;
// a change from 2 to 3 keeps the goods item's amounts, from 2 to 5 clears them.
TEST_F(DtsGoodsListRun, AMethodTypedInTheGridKeepsOrClearsTheGoodsItemsAmounts)
{
    run([&](TfmMain *main) {
        // 0x01 and 0x10 select methods 1 and 5, and 0x40 marks the method as chosen per goods
        // item.
        ASSERT_TRUE(newDeclarationWithDts(main, 2, 0x40 | 0x01 | 0x10, {{"D17A", {900, 400}}}))
            << m_dialogs.texts().join(u'\n').toStdString();
        TfmListDts *list = openList(main);
        ASSERT_NE(list, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(list->DocumentName(), QStringLiteral("ДТС-2 - список товаров"));
        EXPECT_FALSE(list->Item(QStringLiteral("btnSplitCosts"))->Enabled())
            << "the costs of a DTS of methods per goods item are not spread";
        for (int i = 0; i < list->Grid()->ColumnCount(); ++i) {
            TColumnEh *column = list->Grid()->Column(i);
            if (column->FieldName() == u"G451" || column->FieldName() == u"G452") {
                EXPECT_TRUE(column->Visible()) << column->FieldName().toStdString();
                EXPECT_FALSE(column->ReadOnly()) << column->FieldName().toStdString();
            }
        }
        // Enters a method for goods item 1 through the dataset and returns true when its D17A was
        // cleared. Post runs only if the row is still being edited after the assignment.
        const auto typeMethod = [](const char *text) {
            dm->Doblist->Locate(QStringLiteral("G32"), 1);
            dm->Doblist->Edit();
            dm->Doblist->FieldByName(QStringLiteral("G451"))->SetAsString(QLatin1String(text));
            if (IsEditState(dm->Doblist->State()))
                dm->Doblist->Post();
            ProcessPendingEvents();
            // dts_dob follows the current row of Doblist, so this reads the sheet of the goods
            // item located above.
            return dm->dts_dob->FieldByName(QStringLiteral("D17A"))->IsNull();
        };
        EXPECT_TRUE(typeMethod("2")) << "method 1 to 2 clears";
        // The change to method 2 has emptied D17A. Without a new amount here, the next check would
        // find the field empty whether or not method 3 keeps amounts.
        dm->dts_dob->Edit();
        dm->dts_dob->FieldByName(QStringLiteral("D17A"))->SetAsFloat(900);
        dm->dts_dob->Post();
        // The calls build on one another: G451 goes to 2, then 3, then 5, so the last change
        // starts from 3.
        EXPECT_FALSE(typeMethod("3")) << "a kindred method keeps the amounts";
        EXPECT_TRUE(typeMethod("5")) << m_dialogs.texts().join(u'\n').toStdString();
        // Moving Doblist to item 2 brings up that item's sheet, whose 400 was never re-entered and
        // so shows that the clearing touched item 1 only.
        dm->Doblist->Locate(QStringLiteral("G32"), 2);
        EXPECT_EQ(dm->dts_dob->FieldByName(QStringLiteral("D17A"))->AsFloat(), 400.0)
            << "the other goods item keeps its amounts";
    });
}

} // namespace

namespace {

// A panel's own close button clears its flag; showing "ДТС №2" again redraws
// the totals from what the database holds.
TEST_F(DtsGoodsListRun, APanelClosesByItsButtonAndTheViewersSwitchRedrawsTheTotals)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 1, 1, {{"D23A", {1000, 500}}}))
            << m_dialogs.texts().join(u'\n').toStdString();
        TfmListDts *list = openList(main);
        ASSERT_NE(list, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // The panel has to be open at the start, otherwise the cleared flag after the click would
        // prove nothing.
        ASSERT_TRUE(list->PanelFlags() & TfmListDts::pfSummary);
        auto *close = list->findChild<QToolButton *>(QStringLiteral("btnClose_twSum"));
        ASSERT_NE(close, nullptr);
        close->click();
        EXPECT_FALSE(list->PanelFlags() & TfmListDts::pfSummary);
        // The menu item's check mark must follow the panel flag, because the next click on MSum
        // relies on it to open the panel again.
        EXPECT_FALSE(list->Item(QStringLiteral("MSum"))->Checked());
        list->Item(QStringLiteral("MSum"))->Click();
        EXPECT_TRUE(list->PanelFlags() & TfmListDts::pfSummary);

        // the second goods item's value changed behind the list's back
        std::unique_ptr<TcdsQuery> update = TcdsQuery::CreateFromTable(dm->dts_dob);
        // Set before the SQL text, since the statement puts its table and column names in double
        // quotes.
        update->ConvertQuotes = false;
        update->SetSQLText(
            QStringLiteral("UPDATE \"Dts_dob\" SET \"D23A\" = 700 WHERE \"ND\" = :ND AND \"D32\" = 2"));
        update->ParamByName(QStringLiteral("ND"))->SetValue(m_nd);
        update->ExecSQL();
        // The direct UPDATE bypasses dts_dob, so the list still shows 1000 + 500 = 1500 and the
        // later change can only come from the redraw.
        EXPECT_EQ(list->SummaryText(QStringLiteral("Таможенная стоимость (рубли)")), u"1,500.00");
        // Showing the second DTS makes the list read the stored rows again, which gives 1000 + 700
        // = 1700.
        TDtsViewer::Instance(true)->ShowSecond();
        EXPECT_EQ(list->SummaryText(QStringLiteral("Таможенная стоимость (рубли)")), u"1,700.00");
    });
}

} // namespace
