// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/numwords.h"

#include "platform/error/zrnerror.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One row of the table: the input, the case flag and the exact UTF-8 text expected, including its
// trailing space.
struct TWordsCase
{
    qint64 number;
    int caseFlag;
    const char *words;
};

QString NumWords(qint64 number, int caseFlag)
{
    return NumberToWords64(number, caseFlag);
}

// Takes the units before the case text so the latter can default to "0"; AmountInWords expects
// them the other way round.
QString NumAmount(const char *amount, const char *units, const char *caseText = "0")
{
    QString words;
    AmountInWords(QString::fromUtf8(amount), QString::fromUtf8(caseText), QString::fromUtf8(units), words);
    return words;
}

} // namespace

class NumberToWordsCases : public ::testing::TestWithParam<TWordsCase>
{
};

TEST_P(NumberToWordsCases, SpellsTheNumber)
{
    const TWordsCase &c = GetParam();
    EXPECT_EQ(NumWords(c.number, c.caseFlag), QString::fromUtf8(c.words));
}

// Thousands are feminine, so 21000 needs "одна" and 22000 "две", while millions take "два". 11000
// keeps "тысяч" although it ends in 1, because 11 to 19 follow their own rule. Empty groups are
// left out: 1001 goes straight from thousands to "один". The lowest 32-bit value is included
// because its absolute value does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberToWordsCases,
    ::testing::Values(TWordsCase{0, 0, ""}, TWordsCase{1, 0, "один "}, TWordsCase{12, 0, "двенадцать "},
                      TWordsCase{11000, 0, "одиннадцать тысяч "},
                      TWordsCase{21000, 0, "двадцать одна тысяча "},
                      TWordsCase{22000, 0, "двадцать две тысячи "}, TWordsCase{2000000, 0, "два миллиона "},
                      TWordsCase{2000000000, 0, "два миллиарда "}, TWordsCase{1001, 0, "одна тысяча один "},
                      TWordsCase{1000000, 0, "один миллион "}, TWordsCase{115, 0, "сто пятнадцать "},
                      TWordsCase{5000, 1, "пяти тысячах "}, TWordsCase{1000, 1, "одной тысячи "},
                      TWordsCase{342, 1, "трехста сорока двух "}, TWordsCase{58, 1, "пятидесяти восьми "},
                      TWordsCase{80, 1, "восьмидесяти "}, TWordsCase{1001, 1, "одной тысячи одном "},
                      TWordsCase{4000, 1, "четырех тысячах "},
                      TWordsCase{2147483647, 0,
                                 "два миллиарда сто сорок семь миллионов четыреста восемьдесят три тысячи "
                                 "шестьсот сорок семь "},
                      TWordsCase{-2147483648LL, 0,
                                 "минус два миллиарда сто сорок семь миллионов четыреста восемьдесят три "
                                 "тысячи шестьсот сорок восемь "},
                      TWordsCase{-5, 0, "минус пять "}, TWordsCase{3000000000000LL, 0, "три триллиона "}));

TEST(NumberToWords, TakesTheThirtyTwoBitRangeAndRefusesWhatHasNoGroupName)
{
    QString words = QStringLiteral("старое");
    NumberToWords(std::numeric_limits<qint32>::max(), 0, words);
    EXPECT_TRUE(words.startsWith(QStringLiteral("два миллиарда ")));
    // The variable still holds the previous words, so the empty result shows that the output is
    // replaced and not appended to.
    NumberToWords(0, 1, words);
    EXPECT_TRUE(words.isEmpty());
    // 10^15 needs a sixth group of three digits, one beyond trillions, and is refused with an
    // exception instead of being spelled in part.
    EXPECT_THROW(NumberToWords64(1'000'000'000'000'000LL, 0), EZRNError);
}

// Comma and point both work as the decimal sign. The minor part always has two digits: "12,5" is
// padded to 50 and "12.567" is cut to 56, not rounded to 57.
TEST(AmountInWords, JoinsTheWordsAndTheMinorPart)
{
    EXPECT_EQ(NumAmount("0", "руб./коп."), QStringLiteral("руб., 00коп."));
    EXPECT_EQ(NumAmount("12,5", "руб./коп."), QStringLiteral("двенадцать руб., 50коп."));
    EXPECT_EQ(NumAmount("12.567", "руб./коп."), QStringLiteral("двенадцать руб., 56коп.")) << "cut to two";
    // Spaces in the unit names are kept, so the one before "руб." follows the trailing space of
    // the words and gives two in a row.
    EXPECT_EQ(NumAmount("12,05", " руб./ коп."), QStringLiteral("двенадцать  руб., 05 коп."));
    EXPECT_EQ(NumAmount("7", "коп."), QStringLiteral("семь , 00коп."))
        << "without a slash all is the minor name";
    EXPECT_EQ(NumAmount("7", ""), QStringLiteral("семь "));
    EXPECT_EQ(NumAmount("5000", "руб./коп.", "1"), QStringLiteral("пяти тысячах руб., 00коп."));
    EXPECT_EQ(NumAmount("abc", "руб./коп."), QStringLiteral("руб., 00коп.")) << "an unreadable amount is 0";
    // With both names empty, the comma and the 00 disappear too and only the words remain.
    EXPECT_EQ(NumAmount("3000000000", "/"), QStringLiteral("три миллиарда ")) << "above the 32-bit range";
}
