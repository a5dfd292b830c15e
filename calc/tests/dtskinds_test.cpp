// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dts/dtskinds.h"

#include "declaration/model/dtsgraphs.h"
#include "platform/error/zrnerror.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// Checks the lookups behind the DTS forms: the kind number derived from a form, its method flags
// and two goods codes, the table id of a form, and the box list built for a kind. Two
// parameterized suites pass rows of a case struct through a single test body. The box list tests
// build TDTSGraphList straight from a kind number, so they need neither a declaration nor a
// database.
struct TDtsKindCase
{
    int form;
    // Bit set. The rows below give codes only together with 0x40, the flag under which the codes
    // change the result.
    int flags;
    const char *code1;
    // Read for form 4, and for form 2 when the first code is "6".
    const char *code2;
    int kind;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TDtsKindCase; without it a failing row is printed as raw bytes.
void PrintTo(const TDtsKindCase &c, std::ostream *os)
{
    *os << "form " << c.form << " flags " << c.flags << " codes '" << c.code1 << "' '" << c.code2 << "'";
}

class DtsKindOfCases : public ::testing::TestWithParam<TDtsKindCase>
{
};

// The lowest flag wins when two are set: for form 2, 8 | 0x10 gives 2, as 8 does, and not the 3 of
// 0x10 alone.
TEST_P(DtsKindOfCases, FollowsTheFirstFlagSet)
{
    const TDtsKindCase &c = GetParam();
    EXPECT_EQ(DtsKindOf(c.form, c.flags, QString::fromLatin1(c.code1), QString::fromLatin1(c.code2)), c.kind);
}

// Kind 12 is the answer when nothing matches, as for forms 0 and 5 or form 2 without flags. An
// unknown first code such as "x" gives 1 instead, the same as an empty one. With form 2, flag 0x40
// and code "6", the second code decides: "3" gives 1, while "9" or none gives 4.
INSTANTIATE_TEST_SUITE_P(
    Table, DtsKindOfCases,
    ::testing::Values(
        TDtsKindCase{1, 0x40, "", "", 0}, TDtsKindCase{2, 1 | 8, "", "", 5}, TDtsKindCase{2, 4, "", "", 1},
        TDtsKindCase{2, 8 | 0x10, "", "", 2}, TDtsKindCase{2, 0x10, "", "", 3},
        TDtsKindCase{2, 0x20, "", "", 4}, TDtsKindCase{2, 0x40, "", "", 1}, TDtsKindCase{2, 0x40, "1", "", 5},
        TDtsKindCase{2, 0x40, "5", "", 2}, TDtsKindCase{2, 0x40, "6", "3", 1},
        TDtsKindCase{2, 0x40, "6", "", 4}, TDtsKindCase{2, 0x40, "6", "9", 4},
        TDtsKindCase{2, 0x40, "7", "", 12}, TDtsKindCase{2, 0x40, "x", "", 1}, TDtsKindCase{2, 0, "", "", 12},
        TDtsKindCase{3, 0x20, "", "", 7}, TDtsKindCase{3, 1, "", "", 6}, TDtsKindCase{4, 1, "", "", 8},
        TDtsKindCase{4, 2, "", "", 9}, TDtsKindCase{4, 0x10, "", "", 10}, TDtsKindCase{4, 0x20, "", "", 11},
        TDtsKindCase{4, 0x40, "", "", 9}, TDtsKindCase{4, 0x40, "", "5", 10},
        TDtsKindCase{4, 0x40, "", "6", 11}, TDtsKindCase{4, 0x40, "", "4", 12},
        TDtsKindCase{4, 8, "", "", 12}, TDtsKindCase{0, 1, "", "", 12}, TDtsKindCase{5, 1, "", "", 12}));

// The ids jump from 2002 to 2010, so they cannot be computed from the form number. A form outside
// 1 to 4 gives 0.
TEST(DTSSheetTableId, ByForm)
{
    EXPECT_EQ(DTSSheetTableId(1), 2001);
    EXPECT_EQ(DTSSheetTableId(2), 2002);
    EXPECT_EQ(DTSSheetTableId(3), 2010);
    EXPECT_EQ(DTSSheetTableId(4), 2011);
    EXPECT_EQ(DTSSheetTableId(0), 0);
    EXPECT_EQ(DTSSheetTableId(5), 0);
}

struct TDtsListCase
{
    int kind;
    int count;
    // Not compared when the count is 0. Held as UTF-8 because some labels end in a Cyrillic
    // letter.
    const char *lastLabel;
};

class DtsBoxListSizes : public ::testing::TestWithParam<TDtsListCase>
{
};

TEST_P(DtsBoxListSizes, HoldTheBoxesOfTheKind)
{
    const TDTSGraphList list(GetParam().kind);
    ASSERT_EQ(list.Count(), GetParam().count);
    // For an empty list the index would be -1, which GetGraph rejects with an exception.
    if (list.Count()) {
        EXPECT_EQ(list.GetGraph(list.Count() - 1).Columns[TDTSGraphList::colLabel],
                  QString::fromUtf8(GetParam().lastLabel));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DtsBoxListSizes,
                         ::testing::Values(TDtsListCase{0, 16, "23"}, TDtsListCase{5, 16, "23"},
                                           TDtsListCase{1, 10, "14д"}, TDtsListCase{2, 4, "15"},
                                           TDtsListCase{3, 12, "16"}, TDtsListCase{6, 8, "16"},
                                           TDtsListCase{7, 8, "16"}, TDtsListCase{8, 8, "16"},
                                           TDtsListCase{9, 3, "17б"}, TDtsListCase{10, 3, "17б"},
                                           TDtsListCase{11, 0, ""}, TDtsListCase{12, 0, ""}));

// Kind 4 raised "Выбраный метод ДТС не поддерживается": the method 6 sheet of form 2 could not open.
TEST(DtsBoxList, KindFourHasNoBoxes)
{
    EXPECT_EQ(TDTSGraphList(4).Count(), 0);
    const TDTSGraphList list(0);
    // Kind 0 has 16 boxes, so valid indexes run from 0 to 15 and 16 is the first one past the end.
    EXPECT_THROW_TEXT(list.GetGraph(16), EZRNError, QStringLiteral("Некорректный индекс графы"));
    EXPECT_THROW_TEXT(list.GetGraph(-1), EZRNError, QStringLiteral("Некорректный индекс графы"));
}

TEST(DtsBoxList, LooksBoxesAndFieldsUp)
{
    const TDTSGraphList list(0);
    int index = 0;
    // Names match regardless of letter case; a null name matches nothing.
    EXPECT_TRUE(list.ContainsName(QStringLiteral("d13as")));
    EXPECT_FALSE(list.ContainsName(QString()));
    EXPECT_TRUE(list.HasInColumn(QStringLiteral("D113KV"), TDTSGraphList::colCurrency));
    EXPECT_FALSE(list.HasInColumn(QStringLiteral("D113KV"), TDTSGraphList::colRate));
    EXPECT_FALSE(list.HasInColumn(QStringLiteral("D113KV"), 6));
    // Searches the whole row, not one column, and returns a zero-based index.
    EXPECT_TRUE(list.FindRow(QStringLiteral("D14DK"), index));
    EXPECT_EQ(index, 7); // 14г
    // a name found only in another column is not found in this one
    EXPECT_FALSE(list.FindRowInColumn(QStringLiteral("D13AS"), TDTSGraphList::colRouble, index));
    // A failed search overwrites the 7 left by the earlier one with -1, so callers must not expect
    // the old index to survive.
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(list.FindRowInColumn(QStringLiteral("D13AS"), TDTSGraphList::colAmount, index));
    EXPECT_EQ(index, 2);
    // Maps a field to its neighbour in the same row: the row is found by D17AKV and its amount
    // column is returned. A name in no row, such as G42, comes back unchanged.
    EXPECT_EQ(list.MapName(QStringLiteral("D17AKV"), TDTSGraphList::colAmount), QStringLiteral("D17AS"));
    EXPECT_EQ(list.MapName(QStringLiteral("G42"), TDTSGraphList::colAmount), QStringLiteral("G42"));
    EXPECT_EQ(list.LabelOfField(QStringLiteral("d114")), QStringLiteral("11б"));
    EXPECT_EQ(list.LabelOfField(QStringLiteral("D18")), QString());
    TDTSGraphList::TGraph box;
    EXPECT_TRUE(list.FindByLabel(QStringLiteral("13А"), box));
    EXPECT_EQ(box.Columns[TDTSGraphList::colRate], QStringLiteral("D13AK"));
    EXPECT_EQ(list.ColumnOfLabel(QStringLiteral("11а"), TDTSGraphList::colAmount), QStringLiteral("D111"));
    EXPECT_EQ(list.ColumnOfLabel(QStringLiteral("99"), TDTSGraphList::colAmount), QString());
    QStringList names;
    list.CollectFieldNames(names);
    // A field name is collected once, without duplicates.
    EXPECT_EQ(names.count(QStringLiteral("D114")), 1);
    EXPECT_TRUE(names.contains(QStringLiteral("D21KV")));
}

} // namespace
