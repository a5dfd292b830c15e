// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"

#include <gtest/gtest.h>

namespace {

// Tests building document numbers of the form code/date/number, reading them back and changing the
// length of their year. The date decides the form: up to the end of 2022 the year has one digit,
// and from 1 January 2023 it has two. Tables hold the cases for building a number and for reading
// its date, and single tests cover the other functions. An unreadable date gives a null QDate when
// read, and reformatting then leaves the number as it was.
struct TDeclNumberCase
{
    const char *code;
    const char *prefix;
    const char *number;
    QDate date;
    const char *expected;
};

class MakeDeclNumberTable : public ::testing::TestWithParam<TDeclNumberCase>
{
};

TEST_P(MakeDeclNumberTable, ChoosesTheYearFormByDate)
{
    const TDeclNumberCase &c = GetParam();
    EXPECT_EQ(MakeDeclNumber(QString::fromUtf8(c.code), QString::fromUtf8(c.prefix),
                             QString::fromUtf8(c.number), c.date),
              QString::fromUtf8(c.expected));
}

// The first two rows sit on either side of the change: 31 December 2022 gives 31122 and the next
// day gives 010123. The others show that a short code is filled with zeros on the left to eight
// characters, blanks around it are dropped, the prefix stands directly before the number, and
// leading zeros of the number are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeDeclNumberTable,
    ::testing::Values(TDeclNumberCase{"10702020", "", "12", QDate(2022, 12, 31), "10702020/31122/12"},
                      TDeclNumberCase{"10702020", "", "12", QDate(2023, 1, 1), "10702020/010123/12"},
                      TDeclNumberCase{"107020", "", "12", QDate(2023, 1, 1), "00107020/010123/12"},
                      TDeclNumberCase{" 10702020 ", "ЭД", "7", QDate(2009, 1, 1), "10702020/01019/ЭД7"},
                      TDeclNumberCase{"10702020", "", "0001234", QDate(2030, 7, 5),
                                      "10702020/050730/0001234"}));

TEST(DocNumber, OtherBuildersFollowTheSameRules)
{
    EXPECT_EQ(MakeDocNumber(QStringLiteral("10702020"), QStringLiteral("5"), QDate(2022, 12, 31)),
              QStringLiteral("10702020/31122/5"));
    EXPECT_EQ(MakeDocNumber(QStringLiteral("10702020"), QStringLiteral("5"), QDate(2023, 1, 1)),
              QStringLiteral("10702020/010123/5"));
    // Here the 0 asks for a two-digit year, so a 2021 date gives 040321 although the date rule
    // alone would give 04031.
    EXPECT_EQ(FormatDocNumberNoPrefix(QStringLiteral("1"), QStringLiteral("5"), 0, QDate(2021, 3, 4)),
              QStringLiteral("00000001/040321/5"));
    EXPECT_EQ(MakeDocNumberLong(QStringLiteral("10702020"), QStringLiteral("5"), QDate(2023, 1, 1)),
              QStringLiteral("10702020/20230101/5"));
    // The result is a number, not text: 2023 gives 23 for two digits and 3 for one.
    EXPECT_EQ(DocYearDigits(0, QDate(2023, 5, 1)), 23);
    EXPECT_EQ(DocYearDigits(1, QDate(2023, 5, 1)), 3);
}

struct TDocDateCase
{
    const char *number;
    QDate expected;
};

class DocNumberDateTable : public ::testing::TestWithParam<TDocDateCase>
{
};

TEST_P(DocNumberDateTable, ReadsEachDateForm)
{
    // The number is added to the message because it tells which row failed.
    EXPECT_EQ(DocNumberDate(QString::fromUtf8(GetParam().number)), GetParam().expected) << GetParam().number;
}

// The length of the date part picks the form: 150322 is day, month and two-digit year, 15032 has a
// one-digit year, and 20230115 starts with the year. One digit does not say which decade is meant,
// so that row takes its year from YearFromDigit.
INSTANTIATE_TEST_SUITE_P(Cases, DocNumberDateTable,
                         ::testing::Values(TDocDateCase{"10702020/150322/0001234", QDate(2022, 3, 15)},
                                           TDocDateCase{"10702020/15032/0001234",
                                                        QDate(YearFromDigit(2), 3, 15)},
                                           TDocDateCase{"10702020/010123/12", QDate(2023, 1, 1)},
                                           TDocDateCase{"10702020/20230115/1", QDate(2023, 1, 15)},
                                           TDocDateCase{"10702020/1503221/1", QDate()}, // 7 characters
                                           TDocDateCase{"10702020/1x0322/1", QDate()},  // not digits
                                           TDocDateCase{"10702020/310222/1", QDate()},  // no 31 February
                                           TDocDateCase{"10702020/-10322/1", QDate()},  // a sign is no digit
                                           TDocDateCase{"10702020", QDate()}));

TEST(DocNumber, TakesNumbersApart)
{
    const QString n = QStringLiteral("10702020/150322/ЭД0001234");
    EXPECT_EQ(DocNumberCustomsCode(n), QStringLiteral("10702020"));
    EXPECT_EQ(DocNumberTail(n, false), QStringLiteral("ЭД0001234"));
    EXPECT_EQ(DocNumberTail(n, true), QStringLiteral("/ЭД0001234"));
    // The blanks around the number do not count: 8 + 1 + 6 + 1 + 7 = 23.
    EXPECT_TRUE(IsDocNumberLength(QStringLiteral(" 10702020/150322/0001234 "))); // 23
    EXPECT_TRUE(IsDocNumberLength(QStringLiteral("10702020/20220315/0001234"))); // 25
    EXPECT_FALSE(IsDocNumberLength(QStringLiteral("10702020/15032/0001234")));   // 22
}

TEST(DocNumber, ReformatsTheYear)
{
    const QString n = QStringLiteral("10702020/15032/0001234");
    const QString y = QString::number(YearFromDigit(2));
    EXPECT_EQ(ReformatDocNumberYear(n, 2), QStringLiteral("10702020/1503%1/0001234").arg(y.right(2)));
    // Four digits go at the end, after day and month. This is not the order that MakeDocNumberLong
    // writes, where the year comes first.
    EXPECT_EQ(ReformatDocNumberYear(n, 4), QStringLiteral("10702020/1503%1/0001234").arg(y));
    // Shortening keeps the last digit of the year, so 22 becomes 2.
    EXPECT_EQ(ReformatDocNumberYear(QStringLiteral("10702020/150322/0001234"), 1),
              QStringLiteral("10702020/15032/0001234"));
    // A number whose date cannot be read stays as it is.
    EXPECT_EQ(ReformatDocNumberYear(QStringLiteral("10702020/1503221/1"), 4),
              QStringLiteral("10702020/1503221/1"));
}

} // namespace
