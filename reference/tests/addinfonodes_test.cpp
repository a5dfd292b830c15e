// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/addinfonodes.h"

#include <gtest/gtest.h>

namespace {

// Checks the comparing, counting and joining of sign sets, and the list of additional-information
// nodes. The sign comparisons run from a table of cases, one per TSignsCase. The node functions
// work on one shared list, so their test empties it before and after.
struct TSignsCase
{
    const char *mine;
    const char *other; // null: no other set
    int answer;
};

class SignsCompare : public ::testing::TestWithParam<TSignsCase>
{
};

TEST_P(SignsCompare, AnswersByTheShorterFilledCount)
{
    const TSignsCase &c = GetParam();
    const TSigns mine{QString::fromLatin1(c.mine)};
    // The empty text only stands in to build the object; Compare receives a null pointer when
    // there is no other set.
    const TSigns other{QString::fromLatin1(c.other ? c.other : "")};
    EXPECT_EQ(mine.Compare(c.other ? &other : nullptr), c.answer);
}

// A set that is the start of a longer one answers 2, differing signs or no other set -1, and equal
// sets 0. The fifth and sixth letters of "abcdef" make no difference.
INSTANTIATE_TEST_SUITE_P(Cases, SignsCompare,
                         ::testing::Values(TSignsCase{"ab", "abc", 2}, TSignsCase{"ab", "ac", -1},
                                           TSignsCase{"abcd", "abcd", 0}, TSignsCase{"", "", 0},
                                           TSignsCase{"", "a", 2}, TSignsCase{"a", nullptr, -1},
                                           TSignsCase{"abcdef", "abcd", 0}));

TEST(Signs, CountsOnlyLeadingSignsAndJoinsThem)
{
    TSigns s{QStringLiteral("12")};
    EXPECT_EQ(s.SetCount(), 2);
    EXPECT_FALSE(s.AllSet());
    s.Sign4 = QStringLiteral("4");
    EXPECT_EQ(s.SetCount(), 2) << "a gap ends the count";
    // Joining skips the gap that ended the count: "1", "2", empty, "4" gives "124".
    EXPECT_EQ(SignsText(&s), QStringLiteral("124"));
    EXPECT_EQ(s.GetSign(5), QString());
    EXPECT_TRUE(AllSignsEmpty(nullptr));
    EXPECT_TRUE(TSigns(QStringLiteral("1234")).AllSet());
}

TEST(AddInfoNodes, ListKeepsDisplayOrderAndKnowsLastSiblings)
{
    ResetAddInfoNodes();
    AddAddInfoNode(QStringLiteral("8471300000"), QStringLiteral("Машины"), 1, 0, QString(), QString());
    AddAddInfoNode(QStringLiteral("8471300000"), QStringLiteral("Первая"), 2, 1, QStringLiteral("1"), {});
    AddAddInfoNode(QStringLiteral("8471300000"), QStringLiteral("Вторая"), 2, 2, QStringLiteral("2000"), {});
    // Inserted at index 2, it pushes "2000" to index 3, and the levels now read 1, 2, 3, 2.
    InsertAddInfoNode(2, QStringLiteral("8471300000"), QStringLiteral("Под"), 3, 3, QStringLiteral("11"),
                      QStringLiteral("Полное"));
    ASSERT_EQ(AddInfoNodeCount(), 4);
    EXPECT_EQ(GetAddInfoNodeText(GetAddInfoNode(0)), QStringLiteral("8471300000"))
        << "a code node shows its code";
    EXPECT_EQ(GetAddInfoNodeText(GetAddInfoNode(2)), QStringLiteral("11"));
    EXPECT_EQ(GetAddInfoNodeName(GetAddInfoNode(2)), QStringLiteral("Под"));
    EXPECT_FALSE(IsLastSibling(1)) << "\"2000\" follows at the same level";
    EXPECT_TRUE(IsLastSibling(2)) << "the next node is shallower";
    EXPECT_TRUE(IsLastSibling(3)) << "the end of the list";
    EXPECT_FALSE(IsLastAtLevel(2, 2)) << "node 1 has a later sibling";
    // No second node of level 1 follows the root.
    EXPECT_TRUE(IsLastAtLevel(3, 1));
    const std::unique_ptr<TNodeAI> taken = DeleteAddInfoNode(2);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->FullName, QStringLiteral("Полное")) << "the caller holds the taken node";
    // Three nodes remain after the removal, so index 3 is already past the end; such an index
    // gives null and no failure.
    EXPECT_EQ(GetAddInfoNode(3), nullptr);
    EXPECT_EQ(DeleteAddInfoNode(7), nullptr);
    ResetAddInfoNodes();
    EXPECT_EQ(AddInfoNodeCount(), 0);
}

} // namespace
