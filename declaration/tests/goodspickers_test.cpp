// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/goodspickers.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

namespace {

// Checks how typed goods numbers become marks on a list of items and how the marks become text
// again. The parser fills one flag per accepted item and returns the accepted parts as text, while
// GoodsNumberText goes the other way and writes runs of flags. The dialog test joins both
// directions: marking by condition rewrites the number line, and leaving an edited number line
// rewrites the marks. The last test covers the lookup of a declaration and goods number in a
// selection list.
struct TNumberCase
{
    const char *typed;
    int count;
    const char *shown;
    QList<int> marked; // 1-based
};

class GoodsNumberParser : public ::testing::TestWithParam<TNumberCase>
{
};

TEST_P(GoodsNumberParser, MarksTheAcceptedPartsAndShowsThemSortedAsText)
{
    const TNumberCase &c = GetParam();
    QList<bool> marked;
    EXPECT_EQ(ParseGoodsNumberText(QString::fromUtf8(c.typed), c.count, marked), QString::fromUtf8(c.shown));
    QList<int> numbers;
    // Index 0 stands for goods number 1, so i + 1 gives the 1-based numbers of the case.
    for (int i = 0; i < marked.size(); ++i)
        if (marked[i])
            numbers << i + 1;
    EXPECT_EQ(numbers, c.marked);
}

// With 8 items, "7 - 9" is cut to 7-8 and "x" is dropped. The parts are sorted as text, so 10
// comes before 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodsNumberParser,
    ::testing::Values(TNumberCase{"3; 1-2, 7 - 9,x", 8, "1-2, 3, 7-8", {1, 2, 3, 7, 8}},
                      TNumberCase{"12-10, 9, 0", 8, "", {}}, TNumberCase{"5-5", 8, "5-5", {5}},
                      TNumberCase{"007", 8, "7", {7}}, TNumberCase{"2-4-9", 8, "2-4", {2, 3, 4}},
                      TNumberCase{"6-20", 8, "6-8", {6, 7, 8}}, TNumberCase{"2,10", 12, "10, 2", {2, 10}},
                      TNumberCase{"-3-, --, ,,;", 8, "3", {3}}, TNumberCase{"a-b, 1-x, 'x\"", 8, "", {}},
                      TNumberCase{"", 0, "", {}}, TNumberCase{"1", 0, "", {}}));

TEST(GoodsNumberText, RunsOfMarkedItems)
{
    EXPECT_EQ(GoodsNumberText({true, true, true, false, true}), QStringLiteral("1-3, 5"));
    // A run of two is already written as a range, 4-5.
    EXPECT_EQ(GoodsNumberText({false, true, false, true, true}), QStringLiteral("2, 4-5"));
    EXPECT_EQ(GoodsNumberText({false, false}), QString());
}

TEST(TfmGDSList, ConditionIgnoresLetterCaseAndTypedTextMarksItems)
{
    const TSelectionList items{{QStringLiteral("КАБЕЛЬ медный"), 1},
                               {QStringLiteral("провод"), 2},
                               {QStringLiteral("кабель"), 3},
                               {QStringLiteral("Кабель-канал"), 4}};
    TfmGDSList dialog(items, QString(), QString());
    // The condition is passed in lower case and still finds КАБЕЛЬ, кабель and Кабель-канал, which
    // are items 1, 3 and 4.
    dialog.SelectByCondition(QStringLiteral("Кабель").toLower(), true);
    EXPECT_EQ(dialog.Marked(), (QList<bool>{true, false, true, true}));
    EXPECT_EQ(dialog.lstNums()->text(), QStringLiteral("1, 3-4"));
    // With false the matching items lose their marks, here item 4.
    dialog.SelectByCondition(QStringLiteral("канал"), false);
    EXPECT_EQ(dialog.lstNums()->text(), QStringLiteral("1, 3"));

    dialog.lstNums()->setText(QStringLiteral("4; 2-9"));
    // setText clears the modified flag of a QLineEdit, so it is set by hand to look like typing.
    dialog.lstNums()->setModified(true);
    dialog.lstNumsExit();
    // The typed text replaces the marks: item 1 loses its mark, and 2-9 ends at the fourth item.
    EXPECT_EQ(dialog.Marked(), (QList<bool>{false, true, true, true}));
    // Overlapping parts are not merged, so 4 stays beside 2-4.
    EXPECT_EQ(dialog.lstNums()->text(), QStringLiteral("2-4, 4"));
    dialog.UnselectAll();
    EXPECT_EQ(dialog.lstNums()->text(), QString());
}

TEST(IsInSelectionList, WholeDeclarationsAndGoodsNumbers)
{
    // Number 0 in an entry selects the whole declaration, so A matches with goods number 5.
    const TSelectionList list{{QStringLiteral("A"), 0}, {QStringLiteral("B"), 2}};
    EXPECT_TRUE(IsInSelectionList(QStringLiteral("A"), 5, list));
    EXPECT_TRUE(IsInSelectionList(QStringLiteral("B"), 2, list));
    EXPECT_FALSE(IsInSelectionList(QStringLiteral("B"), 3, list));
    // Asking with number 0 finds B although its entry names goods item 2.
    EXPECT_TRUE(IsInSelectionList(QStringLiteral("B"), 0, list));
    EXPECT_FALSE(IsInSelectionList(QStringLiteral("C"), 0, list));
}

} // namespace
