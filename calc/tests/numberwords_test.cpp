// SPDX-License-Identifier: GPL-3.0-or-later
// Whole numbers in Russian words: the groups, the teens, the feminine
// thousands, the group names' forms and the oblique case.
#include "calc/words/numberwords.h"

#include <gtest/gtest.h>

namespace {

// Compares the words for a number with an exact expected text, one table row per test. Mode 0 rows
// expect the nominative and mode 1 rows the oblique case, and the trailing space counts as part of
// the result.
struct TNumberWordsCase
{
    // 64 bits wide, because the row with 3000000000 does not fit a 32-bit int.
    qint64 value;
    int mode;
    const char *words;
};

class NumberToWordsCases : public testing::TestWithParam<TNumberWordsCase>
{
};

TEST_P(NumberToWordsCases, SpellsTheGroups)
{
    const TNumberWordsCase &c = GetParam();
    EXPECT_EQ(NumberToWords(c.value, c.mode).toStdString(), std::string(c.words)) << c.value;
}

// Zero and negative numbers give an empty text. An empty group is skipped with its name, so
// 1000001 has no thousands. The teens decide the form before the last digit does: 12000 takes
// "тысяч", although 2002 takes "тысячи".
INSTANTIATE_TEST_SUITE_P(NumberToWords, NumberToWordsCases,
                         testing::Values(TNumberWordsCase{0, 0, ""}, TNumberWordsCase{-5, 0, ""},
                                         TNumberWordsCase{1234, 0, "одна тысяча двести тридцать четыре "},
                                         TNumberWordsCase{11, 0, "одиннадцать "},
                                         TNumberWordsCase{110, 0, "сто десять "},
                                         TNumberWordsCase{12000, 0, "двенадцать тысяч "},
                                         TNumberWordsCase{21000, 0, "двадцать одна тысяча "},
                                         TNumberWordsCase{2002, 0, "две тысячи два "},
                                         TNumberWordsCase{5000000, 0, "пять миллионов "},
                                         TNumberWordsCase{1000001, 0, "один миллион один "},
                                         TNumberWordsCase{3000000000LL, 0, "три миллиарда "},
                                         TNumberWordsCase{200, 1, "двухста "},
                                         TNumberWordsCase{1001, 1, "одной тысячи одном "},
                                         TNumberWordsCase{4000, 1, "четырех тысячах "}));

} // namespace
