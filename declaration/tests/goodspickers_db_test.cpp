// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/goodspickers.h"
#include "declaration/tests/goodsadd_fixture.h"

#include "data/client/cdsquery.h"
#include "framework/grids/dbgrid.h"

#include <QtCore/QScopeGuard>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

namespace {

// fill() stores three declarations and makes X current, and the tests then run the filter, the
// picker or the D47 lines against them. Rows go in by direct SQL, so the open tables have to be
// refreshed before they can be used.
class TGoodsPickers : public TGoodsDbTest
{
protected:
    using TGoodsDbTest::TGoodsDbTest;
    // Declaration X (2 goods items) with a box-40 document of kind "01" naming
    // declaration S, whose registration number holds a quote.
    void fill(const QString &g07)
    {
        insert(m->Decl, {{"ND", "S"}, {"G07", g07}, {"G022", "Отправитель S"}});
        // T carries another registration number, so it must not turn up in the filter made from
        // X's document.
        insert(m->Decl, {{"ND", "T"}, {"G07", "10702030/010125/0000002"}});
        insert(m->Decl, {{"ND", "X"}});
        for (int g32 : {1, 2}) {
            insert(m->Doblist, {{"ND", "S"}, {"G32", g32}, {"G33", "8544"}, {"G312C", "Кабель"}});
            insert(m->Doblist, {{"ND", "T"}, {"G32", g32}});
            insert(m->Doblist, {{"ND", "X"}, {"G32", g32}});
        }
        // The document holds the registration number in three parts. For 10702030/020125/00'01
        // they are 10702030, the date 2 January 2025 (020125) and 00'01, the section after the
        // second slash.
        insert(m->Decl_g40, {{"ND", "X"},
                             {"G32", 1},
                             {"G40_DOCTYP", "01"},
                             {"G40_1", "10702030"},
                             {"G40_2", QDate(2025, 1, 2)},
                             {"G40_3", g07.section(u'/', 2)}});
        // Decl was opened in SetUp, before these rows were inserted behind its back; without the
        // refresh LocateDecl would not find X.
        m->Decl->Refresh();
        ASSERT_TRUE(m->LocateDecl(QStringLiteral("X")));
        // Makes goods item 1 of X current, which is the item the D47 test expects its lines to
        // belong to.
        m->Doblist->First();
    }
    void runFilter()
    {
        // a number holding ' or " is a bound value, never SQL text
        for (const char *tail : {"00'01", "00\"01"}) {
            SCOPED_TRACE(tail);
            // Every pass stores S, T and X anew, so the rows of the previous pass are removed
            // first.
            w->exec(m->Decl, QStringLiteral("DELETE FROM \"Decl\""));
            w->exec(m->Doblist, QStringLiteral("DELETE FROM \"Doblist\""));
            w->exec(m->Decl_g40, QStringLiteral("DELETE FROM \"Decl_g40\""));
            fill(QStringLiteral("10702030/020125/") + QLatin1String(tail));
            const TSelectionList filter = PreviousDocFilter(QStringLiteral("X"), 1);
            EXPECT_EQ(filter, (TSelectionList{{QStringLiteral("S"), 0}}));
        }
        // The document belongs to goods item 1, so item 2 of the same declaration gives no filter.
        EXPECT_TRUE(PreviousDocFilter(QStringLiteral("X"), 2).isEmpty());
    }
};

class TGoodsPickersPg : public TGoodsPickers
{
protected:
    TGoodsPickersPg() : TGoodsPickers(true) {}
};

TEST_F(TGoodsPickers, BoxFortyNumbersFilterTheDeclarationsTheyName)
{
    runFilter();
}

TEST_F(TGoodsPickersPg, BoxFortyNumbersFilterTheDeclarationsTheyName)
{
    runFilter();
}

TEST_F(TGoodsPickers, PickerOpensFilteredToThePreviousDeclaration)
{
    fill(QStringLiteral("10702030/020125/0000001"));
    // The test owns the query and the picker gets a plain pointer. The picker is declared later
    // and so is destroyed first.
    std::unique_ptr<TcdsQuery> rows = OpenGoodsPickerRows();
    // Three declarations with two goods items each.
    EXPECT_EQ(rows->RecordCount(), 6);
    TfmSelDoblist picker;
    // The filter list is filled before ShowPicker, which then opens with the filter box checked
    // and just the two items of S.
    picker.FilterList() = PreviousDocFilter(QStringLiteral("X"), 1);
    picker.ShowPicker(rows.get(), 3, 1, false);
    EXPECT_TRUE(picker.FilterBox()->isChecked());
    EXPECT_EQ(rows->RecordCount(), 2);
    EXPECT_EQ(rows->FieldByName(QStringLiteral("G022"))->AsString(), QStringLiteral("Отправитель S"));
    // The total still counts the rows hidden by the filter.
    EXPECT_EQ(picker.Counter()->text(), QStringLiteral("Всего товаров: 6. Товаров в списке: 2."));
    picker.UnFilterGoods();
    EXPECT_FALSE(picker.FilterBox()->isChecked());
    EXPECT_EQ(rows->RecordCount(), 6);
    // the current declaration is made current again
    EXPECT_EQ(m->Decl->FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("X"));
}

TEST_F(TGoodsPickers, SearchStepsThroughTheHits)
{
    fill(QStringLiteral("10702030/020125/0000001"));
    std::unique_ptr<TcdsQuery> rows = OpenGoodsPickerRows();
    TfmSelDoblist picker;
    picker.ShowPicker(rows.get(), 3, 1, false);
    int answer = 1;
    // Replaces the search dialog. With answer 1 it returns two hits, T item 2 and X item 1; with
    // any other answer it leaves the list as it was passed.
    const auto previous = SetGoodsSearchDialog([&](const QString &title, TSelectionList &list, int kind) {
        EXPECT_EQ(title, QStringLiteral("Поиск информации"));
        EXPECT_EQ(kind, 1);
        if (answer == 1)
            list = {{QStringLiteral("T"), 2}, {QStringLiteral("X"), 1}};
        return answer;
    });
    // The replacement captures answer by reference, so the former dialog must be back before this
    // test returns.
    const auto restore = qScopeGuard([&] { SetGoodsSearchDialog(previous); });
    picker.FindGoods();
    EXPECT_EQ(rows->FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("T"));
    EXPECT_EQ(rows->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    // FindGoods stops on the first of the two hits, so there is a next one but no previous one.
    EXPECT_TRUE(picker.NextEnabled());
    EXPECT_FALSE(picker.PrevEnabled());
    picker.SearchFound(1);
    EXPECT_EQ(rows->FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("X"));
    // Queued before the call because the step past the last hit asks this question. With No the
    // picker stays on X.
    answers.answer(idNo); // "Повторить поиск от начала списка"
    picker.SearchFound(1);
    EXPECT_EQ(rows->FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("X"));
    answer = 7;
    // "Искомая информация не найдена!" is answered by its OK
    picker.FindGoods();
    EXPECT_TRUE(picker.FoundList().isEmpty());
    EXPECT_FALSE(picker.NextEnabled());
}

TEST_F(TGoodsPickers, AdditionLinesTakeTheSourceGoodsAndNumberFromOne)
{
    fill(QStringLiteral("10702030/020125/0000001"));
    m->D47->Open();
    // ND and G32 of the new line come from the current item, X 1, while G33 comes from the source
    // item, S 2.
    AddGoodsToD47(QStringLiteral("S"), 2);
    ASSERT_EQ(m->D47->RecordCount(), 1);
    EXPECT_EQ(m->D47->FieldByName(QStringLiteral("G32_1"))->AsInteger(), 1);
    EXPECT_EQ(m->D47->FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("X"));
    EXPECT_EQ(m->D47->FieldByName(QStringLiteral("G32"))->AsInteger(), 1);
    EXPECT_EQ(m->D47->FieldByName(QStringLiteral("G33"))->AsString(), QStringLiteral("8544"));
    AddGoodsToD47(QStringLiteral("S"), 1);
    EXPECT_EQ(m->D47->FieldByName(QStringLiteral("G32_1"))->AsInteger(), 2);
    // Counted by a query on the database, so both lines are known to be stored and not just held
    // in the open table.
    EXPECT_EQ(count(m->D47, QStringLiteral("X"), 1), 2);
}

} // namespace
