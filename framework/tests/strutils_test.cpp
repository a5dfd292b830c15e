// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/strutils.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QLocale>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Fixes the locale for one test and gives the previous one back.
class TLocaleScope
{
public:
    // m_saved is built before this body runs, and a default constructed QLocale takes the current
    // default. So the old locale is already kept when the new one is set.
    explicit TLocaleScope(const QLocale &locale) { QLocale::setDefault(locale); }
    ~TLocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

// Russian settings bring a decimal comma and dates with the day first; the tests for separators
// and date texts depend on both.
const QLocale kRussian(QLocale::Russian, QLocale::Russia);

// ---- plural forms ----

class PluralIndexCases : public ::testing::TestWithParam<std::pair<qint64, int>>
{
};

TEST_P(PluralIndexCases, PicksTheRussianForm)
{
    // The value is added to the message because the parameter is a pair, and the number alone
    // shows which case failed.
    EXPECT_EQ(PluralIndex(GetParam().first), GetParam().second) << GetParam().first;
}

// The last digit picks the form, except that 11 to 14 in the last two digits take form 2: 101
// gives 0 but 111 gives 2. The sign does not count, so -22 goes with 22.
INSTANTIATE_TEST_SUITE_P(StrUtils, PluralIndexCases,
                         ::testing::Values(std::pair<qint64, int>{1, 0}, std::pair<qint64, int>{21, 0},
                                           std::pair<qint64, int>{101, 0}, std::pair<qint64, int>{2, 1},
                                           std::pair<qint64, int>{3, 1}, std::pair<qint64, int>{4, 1},
                                           std::pair<qint64, int>{22, 1}, std::pair<qint64, int>{0, 2},
                                           std::pair<qint64, int>{5, 2}, std::pair<qint64, int>{11, 2},
                                           std::pair<qint64, int>{12, 2}, std::pair<qint64, int>{14, 2},
                                           std::pair<qint64, int>{19, 2}, std::pair<qint64, int>{25, 2},
                                           std::pair<qint64, int>{111, 2}, std::pair<qint64, int>{-1, 0},
                                           std::pair<qint64, int>{-22, 1}));

TEST(StrUtilsPlural, NamedFormsFollowTheIndex)
{
    // 11 falls under the exception for 11 to 14, while 21 ends in 1 and takes the singular; 104
    // ends in 4 and takes the form for few.
    EXPECT_EQ(PluralRecords(11), QStringLiteral("записей"));
    EXPECT_EQ(PluralRecords(21), QStringLiteral("запись"));
    EXPECT_EQ(PluralRecords(104), QStringLiteral("записи"));
    EXPECT_EQ(PluralRecords(0), QStringLiteral("записей"));
    EXPECT_EQ(PluralRubles(2), QStringLiteral("рубля"));
    EXPECT_EQ(PluralKopecks(5), QStringLiteral("копеек"));
    EXPECT_EQ(PluralDeclarations(1), QStringLiteral("декларация"));
}

// ---- arrays ----

TEST(StrUtilsArrays, SearchesAndEmptyArrays)
{
    // The same lower case text fails in StrInArray and is found by StrInArrayUpper, so the array
    // is meant to hold upper case entries.
    const QStringList upper{QStringLiteral("ДТ"), QStringLiteral("ABC")};
    EXPECT_TRUE(StrInArray(QStringLiteral("ДТ"), upper));
    EXPECT_FALSE(StrInArray(QStringLiteral("дт"), upper));
    EXPECT_TRUE(StrInArrayUpper(QStringLiteral("дт"), upper));
    EXPECT_TRUE(StrInArrayNoCase(QStringLiteral("Декларация"), {QStringLiteral("ДЕКЛАРАЦИЯ")}));
    EXPECT_FALSE(StrInArrayNoCase(QStringLiteral("x"), {}));
    // Starts at 7 so that both outcomes are seen to overwrite it: the first of two equal entries
    // gives 1, and a miss gives -1.
    int index = 7;
    EXPECT_TRUE(IndexInArray(QStringLiteral("b"), {"a", "b", "b"}, index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(IndexInArray(QStringLiteral("c"), {}, index));
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(IntInArray(3, {1, 3}));
    EXPECT_FALSE(IntInArray(3, {}));
    // Both integers are 0, so the failing search below shows that addresses are compared, not
    // values.
    int a = 0, b = 0;
    EXPECT_TRUE(ObjectInArray(&b, {&a, &b}));
    EXPECT_FALSE(ObjectInArray(&b, {&a}));
    const GUID g = MakeGUID("{068827A5-1A9E-42A9-8417-3B1C4296B213}");
    EXPECT_TRUE(GUIDInArray(g, {GUID_NULL, g}));
    EXPECT_FALSE(GUIDInArray(g, {}));
    EXPECT_TRUE(CharInArray(QChar(u'ж'), {QChar(u'a'), QChar(u'ж')}));
    QTimer timer;
    // A base class is enough: QTimer is a QObject but not a QThread. A null object matches
    // nothing.
    EXPECT_TRUE(IsClassInArray(&timer, {&QThread::staticMetaObject, &QObject::staticMetaObject}));
    EXPECT_FALSE(IsClassInArray(&timer, {&QThread::staticMetaObject}));
    EXPECT_FALSE(IsClassInArray(nullptr, {&QObject::staticMetaObject}));
}

// ---- texts ----

struct SplitCase
{
    QString text;
    QStringList parts;
};

// gtest finds this by argument lookup and uses it to print the parameter in readable form.
void PrintTo(const SplitCase &c, std::ostream *os)
{
    *os << '"' << c.text.toStdString() << '"';
}

class SplitToStringsCases : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitToStringsCases, KeepsInnerEmptyPartsOnly)
{
    // The old entry must vanish: the function replaces the list's content and does not append to
    // it.
    QStringList list{QStringLiteral("old")};
    SplitToStrings(GetParam().text, QLatin1Char(','), list);
    EXPECT_EQ(list, GetParam().parts) << GetParam().text.toStdString();
}

// Parts are trimmed, and the empty rest after a final separator is dropped, so "a,,b," gives three
// parts. In "a,b, " a space follows the last comma, so a third part exists and is trimmed to an
// empty one. A lone comma gives one empty part, an empty text none.
INSTANTIATE_TEST_SUITE_P(StrUtils, SplitToStringsCases,
                         ::testing::Values(SplitCase{"a,,b,", {"a", "", "b"}},
                                           SplitCase{" a , b ", {"a", "b"}}, SplitCase{"", {}},
                                           SplitCase{",", {""}}, SplitCase{"a", {"a"}},
                                           SplitCase{"a,b, ", {"a", "b", ""}}));

TEST(StrUtilsTexts, SplitToStringsAnyUsesEverySeparator)
{
    QStringList list;
    // Each character of the second argument separates on its own; the space before c is trimmed
    // and the final semicolon adds no part.
    SplitToStringsAny(QStringLiteral("a;b, c;"), QStringLiteral(";,"), list);
    EXPECT_EQ(list, QStringList({"a", "b", "c"}));
}

TEST(StrUtilsTexts, CuttingTexts)
{
    // Takes the text between the first opening mark and the closing mark after it, so the second
    // pair is ignored. A closing mark that comes first does not count, and the next line gives an
    // empty text.
    EXPECT_EQ(CopyBetween(QLatin1Char('('), QLatin1Char(')'), QStringLiteral("x(ab)c(d)")),
              QStringLiteral("ab"));
    EXPECT_EQ(CopyBetween(QLatin1Char('('), QLatin1Char(')'), QStringLiteral("x)a(b")), QString());
    EXPECT_EQ(CopyBetween(QLatin1Char('('), QLatin1Char(')'), QStringLiteral("xab")), QString());
    // Both CopyBefore and CopyAfter cut at the first separator: a::b::c gives a and b::c. When the
    // separator is missing the default in the third argument is returned, and CopyBefore does the
    // same for an empty separator.
    EXPECT_EQ(CopyBefore(QStringLiteral("::"), QStringLiteral("a::b::c"), QStringLiteral("d")),
              QStringLiteral("a"));
    EXPECT_EQ(CopyBefore(QStringLiteral("::"), QStringLiteral("abc"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(CopyBefore(QString(), QStringLiteral("abc"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(CopyAfter(QStringLiteral("::"), QStringLiteral("a::b::c"), QStringLiteral("d")),
              QStringLiteral("b::c"));
    EXPECT_EQ(CopyAfter(QStringLiteral("::"), QStringLiteral("abc"), QStringLiteral("d")),
              QStringLiteral("d"));

    // CutToken changes its argument: the token and its separator are taken off the front, so
    // repeated calls walk through the text. Without a separator the whole text is the token and
    // nothing is left.
    QString text = QStringLiteral("a|b|c");
    EXPECT_EQ(CutToken(QLatin1Char('|'), text), QStringLiteral("a"));
    EXPECT_EQ(text, QStringLiteral("b|c"));
    text = QStringLiteral("abc");
    EXPECT_EQ(CutToken(QLatin1Char('|'), text), QStringLiteral("abc"));
    EXPECT_TRUE(text.isEmpty());

    // Positions count from 1, which leaves 0 free for not found: the last dot in a.b.c is at index
    // 3 and gives 4.
    EXPECT_EQ(LastCharPos(QLatin1Char('.'), QStringLiteral("a.b.c")), 4);
    EXPECT_EQ(LastCharPos(QLatin1Char('.'), QStringLiteral("abc")), 0);
    QString left, right;
    EXPECT_TRUE(SplitAtLastBar(QStringLiteral("a|b|c"), left, right));
    EXPECT_EQ(left, QStringLiteral("a|b"));
    EXPECT_EQ(right, QStringLiteral("c"));
    // Without a bar the whole text goes to the left and the right is emptied, so values from an
    // earlier call do not linger.
    EXPECT_FALSE(SplitAtLastBar(QStringLiteral("abc"), left, right));
    EXPECT_EQ(left, QStringLiteral("abc"));
    EXPECT_TRUE(right.isEmpty());

    // Characters are taken off at both ends alone; the dash inside stays.
    EXPECT_EQ(TrimChars(QStringLiteral("--a-b--"), QStringLiteral("-")), QStringLiteral("a-b"));
    EXPECT_EQ(TrimChars(QStringLiteral("---"), QStringLiteral("-")), QString());
    // Just the second text is put in upper case. The prefix must come in upper case already, which
    // is why дт does not even match дт-1.
    EXPECT_TRUE(StartsWithUpper(QStringLiteral("ДТ"), QStringLiteral("дт-1")));
    EXPECT_FALSE(StartsWithUpper(QStringLiteral("дт"), QStringLiteral("дт-1")));
}

TEST(StrUtilsTexts, JoiningAndPadding)
{
    // Empty parts vanish together with their separator, so 2 is followed directly by 4.
    EXPECT_EQ(JoinParts("1", "2", "", "4", "5", "6", "7", "8"), QStringLiteral("1, 2, 4, 5, 6, 7, 8"));
    EXPECT_EQ(JoinParts(""), QString());
    // Drops the empty entry and also the dash, which the last argument names as one to leave out.
    EXPECT_EQ(JoinNonEmptyExcept(QStringLiteral("/"), {"a", "", "-", "b"}, {"-"}), QStringLiteral("a/b"));
    EXPECT_EQ(JoinStrings(QStringLiteral(";"), {}), QString());
    // Unlike the two joins above, JoinStrings keeps empty entries, so the separators still show
    // the positions.
    EXPECT_EQ(JoinStrings(QStringLiteral(";"), {"a", "", "b"}), QStringLiteral("a;;b"));
    EXPECT_EQ(PrefixIfNotEmpty(QStringLiteral("№ "), QStringLiteral("5")), QStringLiteral("№ 5"));
    // The prefix appears only when there is something to prefix, so an empty number does not leave
    // a lone sign behind.
    EXPECT_EQ(PrefixIfNotEmpty(QStringLiteral("№ "), QString()), QString());
    EXPECT_EQ(SuffixIfNotEmpty(QString(), QStringLiteral(" г.")), QString());
    EXPECT_EQ(IfNil(QString(), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(ArrayItem(1, {"a", "b"}), QStringLiteral("b"));
    // An index past the end gives an empty text instead of an error.
    EXPECT_EQ(ArrayItem(2, {"a", "b"}), QString());
    EXPECT_EQ(PadLeft(QStringLiteral("7"), 3, QLatin1Char('0')), QStringLiteral("007"));
    EXPECT_EQ(PadRight(QStringLiteral("7"), 3), QStringLiteral("7  "));
    // Padding never cuts: a text longer than the width comes back whole.
    EXPECT_EQ(PadLeft(QStringLiteral("1234"), 3), QStringLiteral("1234"));
    EXPECT_EQ(PathDelimiter(QStringLiteral("/a/b"), true), QStringLiteral("/a/b/"));
    EXPECT_EQ(PathDelimiter(QStringLiteral("/a/b/"), true), QStringLiteral("/a/b/"));
    EXPECT_EQ(PathDelimiter(QStringLiteral("/a/b/"), false), QStringLiteral("/a/b"));
    // The root keeps its only delimiter, since removing it would leave no path at all. The next
    // line keeps an empty path empty, because adding a slash would turn it into the root.
    EXPECT_EQ(PathDelimiter(QStringLiteral("/"), false), QStringLiteral("/"));
    EXPECT_EQ(PathDelimiter(QString(), true), QString());
}

TEST(StrUtilsTexts, LinesAndRecentItems)
{
    // CR LF counts as one break and gives one space, as a lone CR or LF does.
    EXPECT_EQ(OneLine(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a b c d"));
    const QString text = QStringLiteral("one\r\ntwo\n\nfour\r");
    EXPECT_EQ(GetLine(text, 1), QStringLiteral("two"));
    EXPECT_EQ(GetLine(text, 2), QString());
    EXPECT_EQ(GetLine(text, 3), QStringLiteral("four"));
    EXPECT_EQ(GetLine(text, 4), QString());
    EXPECT_EQ(GetLine(text, -1), QString());

    QStringList recent{"a", "b", "c"};
    MoveToTop(recent, QStringLiteral("a"));
    EXPECT_EQ(recent, QStringList({"a", "b", "c"}));
    // The others keep their order: c moves from the end of a, b, c and gives c, a, b. An unknown
    // text is inserted at the front.
    MoveToTop(recent, QStringLiteral("c"));
    EXPECT_EQ(recent, QStringList({"c", "a", "b"}));
    MoveToTop(recent, QStringLiteral("new"));
    EXPECT_EQ(recent, QStringList({"new", "c", "a", "b"}));
}

TEST(StrUtilsTexts, ReplaceAllPairsInOrder)
{
    // Each pair works on the result of the one before: ab becomes bb by the first pair and cc by
    // the second. Changing the order of the pairs can change the result.
    EXPECT_EQ(ReplaceAllPairs(QStringLiteral("ab ab"), {"a", "b"}, {"b", "c"}), QStringLiteral("cc cc"));
    // With empty flags just the first occurrence is replaced.
    EXPECT_EQ(ReplaceAllPairs(QStringLiteral("ab ab"), {"a"}, {"x"}, {}), QStringLiteral("xb ab"));
    EXPECT_EQ(ReplaceAllPairs(QStringLiteral("Ab aB"), {"ab"}, {"-"},
                              TReplaceFlag::ReplaceAll | TReplaceFlag::IgnoreCase),
              QStringLiteral("- -"));
    // The two lists must have the same length, since b would have no replacement here.
    EXPECT_THROW(ReplaceAllPairs(QStringLiteral("a"), {"a", "b"}, {"c"}), EZRNError);
}

TEST(StrUtilsTexts, GuidTexts)
{
    const GUID g = MakeGUID("{068827A5-1A9E-42A9-8417-3B1C4296B213}");
    EXPECT_EQ(GUIDToPlainString(g), QStringLiteral("068827A5-1A9E-42A9-8417-3B1C4296B213"));
    const QString fresh = NewGUIDString();
    // 36 characters is the form without braces. They are put back below because GUIDFromString
    // reads the braced form here.
    ASSERT_EQ(fresh.size(), 36);
    EXPECT_TRUE(GUIDFromString(QLatin1Char('{') + fresh + QLatin1Char('}')).has_value());
    EXPECT_NE(fresh, NewGUIDString());
}

TEST(StrUtilsTexts, CharacterClasses)
{
    // An empty text passes as digits, so a caller that needs a number must test for emptiness as
    // well.
    EXPECT_TRUE(IsDigits(QString()));
    EXPECT_TRUE(IsAllDigits(QStringLiteral("0123456789")));
    EXPECT_FALSE(IsDigits(QStringLiteral("12a")));
    EXPECT_FALSE(IsDigits(QStringLiteral("١٢"))); // other scripts' digits are not 0-9
    EXPECT_TRUE(IsNotDigitChar(QLatin1Char('x')));
    EXPECT_FALSE(IsNotDigitChar(QLatin1Char('5')));
    EXPECT_TRUE(HasNoLatinLetters(QStringLiteral("Улица 5")));
    EXPECT_FALSE(HasNoLatinLetters(QStringLiteral("Улица z")));
    // The second argument lists the characters allowed besides digits, one by one.
    EXPECT_TRUE(OnlyDigitsAnd(QStringLiteral("10/12-3"), QStringLiteral("/-")));
    EXPECT_FALSE(OnlyDigitsAnd(QStringLiteral("10.5"), QStringLiteral("/-")));
    int n = 4;
    // The counter is changed in place and the new value is returned, not the old one.
    EXPECT_EQ(IncCounter(n), 5);
    EXPECT_EQ(n, 5);
}

TEST(StrUtilsTexts, IndividualByCodes)
{
    // The codes are weighed in order. A filled kpp rules an individual out even with 15 digits in
    // ogrn. Without kpp, 15 digits say yes and 13 say no, whatever the document. With ogrn empty,
    // the document decides.
    const struct
    {
        const char *document, *kpp, *ogrn;
        bool individual;
    } cases[] = {
        {"паспорт", "770101001", "123456789012345", false},
        {"", "", "123456789012345", true},
        {"паспорт", "", "1234567890123", false},
        {"паспорт", "", "", true},
        {"", "", "", false},
        {"", "", "12345", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsIndividualByCodes(QString::fromUtf8(c.document), QString::fromUtf8(c.kpp),
                                      QString::fromUtf8(c.ogrn)),
                  c.individual)
            << c.document << "/" << c.kpp << "/" << c.ogrn;
}

TEST(StrUtilsTexts, FixedSlots)
{
    // Slots count from 1 and the value is set to the right of its slot. Slot 2 of width 3 in an
    // empty text needs three spaces for slot 1, then one space and 12.
    EXPECT_EQ(SetFixedSlot(QString(), 2, QStringLiteral("12"), 3), QStringLiteral("    12"));
    // The old content of the slot is overwritten as a whole, so x becomes two spaces and x while
    // the neighbours stay where they are.
    EXPECT_EQ(SetFixedSlot(QStringLiteral("aaabbbccc"), 2, QStringLiteral("x"), 3),
              QStringLiteral("aaa  xccc"));
    EXPECT_THROW(SetFixedSlot(QString(), 0, QStringLiteral("x"), 3), EZRNError);
    // With width 3 the slots are " 12", "121" and " 3 ".
    const QString list = QStringLiteral(" 12121 3 ");
    EXPECT_TRUE(IsCodeInFixedList(list, 1, {"12"}, 3));  // " 12" trimmed, first two chars
    EXPECT_FALSE(IsCodeInFixedList(list, 2, {"12"}, 3)); // "121" fills the slot and ends in 1
    EXPECT_FALSE(IsCodeInFixedList(list, 3, {"12"}, 3));
    EXPECT_TRUE(IsCodeInFixedList(list, 3, {"3"}, 3));
    // A slot beyond the end of the list reads as no match, not as an error.
    EXPECT_FALSE(IsCodeInFixedList(list, 9, {"12"}, 3));
}

// ---- numbers ----

struct FormatCase
{
    // A plain function pointer that takes just the value; the small functions below fix the
    // decimals, the blank zero and the mask for it.
    QString (*format)(double);
    double value;
    const char *expected;
    const char *what;
};

QString fmt2(double x)
{
    return FormatFloat2(x);
}
QString fmt2Blank(double x)
{
    return FormatFloat2(x, true);
}
QString fmt4(double x)
{
    return FormatFloat4(x);
}
QString fmt6(double x)
{
    return FormatFloat6(x);
}
QString money(double x)
{
    return FormatFloatMoney(x);
}
QString moneyBlank(double x)
{
    return FormatFloatMoney(x, true);
}
QString upTo0(double x)
{
    return FormatFloatUpTo(x, 0);
}
QString fixed3(double x)
{
    return FormatFloatFixed(x, 3);
}
QString fixed3Blank(double x)
{
    return FormatFloatFixed(x, 3, true);
}
QString grouped(double x)
{
    return FormatFloat(QStringLiteral("#,##0.00"), x);
}
// Three sections for positive, negative and zero. The negative one has no minus sign, so the sign
// is lost on purpose: -2.57 shows as 2.6.
QString oldBlankMask(double x)
{
    return FormatFloat(QStringLiteral("0.##;0.0;\"\""), x);
}
// Covers both kinds of quotes; the text inside them is copied and not read as part of the mask.
QString literals(double x)
{
    return FormatFloat(QStringLiteral("\"= \"0.0' кг'"), x);
}

// Prints the short description, since gtest would otherwise show the raw bytes of the struct.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.what;
}

class FormatFloatCases : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatFloatCases, FormatsWithTheMask)
{
    // The expected texts use a point for decimals and a comma for groups, so the test must not
    // depend on the locale of the machine.
    const TLocaleScope c(QLocale::c());
    EXPECT_EQ(GetParam().format(GetParam().value).toStdString(), GetParam().expected) << GetParam().what;
}

// Halves are judged on the decimal digits, not on the binary value: 2.675 is stored slightly below
// the half and still gives 2.68. What rounds to zero counts as zero, so 0.001 is blank in blank
// mode and -0.001 loses its sign. A carry may add a digit: 999.9996 gives 1000.000.
INSTANTIATE_TEST_SUITE_P(
    StrUtils, FormatFloatCases,
    ::testing::Values(
        FormatCase{fmt2Blank, 0, "", "blank zero"}, FormatCase{fmt2, 0, "0", "zero shown"},
        FormatCase{fmt2, 2.5, "2.5", "trailing zeros dropped"},
        FormatCase{fmt2, 2.675, "2.68", "decimal halves round up"},
        FormatCase{fmt2, 0.1 + 0.2, "0.3", "representation noise"},
        FormatCase{fmt2Blank, -2.5, "-2.5", "negative keeps sign and decimals"},
        FormatCase{fmt2Blank, -2.555, "-2.56", "negative halves away from zero"},
        FormatCase{fmt2Blank, 0.001, "", "rounds to zero: blank"},
        FormatCase{fmt2, -0.001, "0", "negative rounding to zero has no sign"},
        FormatCase{fmt4, 1.23456, "1.2346", "four decimals"},
        FormatCase{fmt6, 1.0000005, "1.000001", "six decimals"},
        FormatCase{money, 2, "2.00", "money always two"}, FormatCase{moneyBlank, 0, "", "money blank zero"},
        FormatCase{moneyBlank, -3, "-3.00", "money negative"}, FormatCase{upTo0, 2.5, "3", "no decimals"},
        FormatCase{upTo0, -2.5, "-3", "no decimals, negative"}, FormatCase{fixed3, 1.5, "1.500", "fixed"},
        FormatCase{fixed3Blank, 0, "", "fixed blank"},
        FormatCase{fixed3, 999.9996, "1000.000", "carry into a new digit"},
        FormatCase{fmt2, 1e20, "100000000000000000000", "large"},
        FormatCase{fmt6, 0.000001, "0.000001", "small"},
        FormatCase{grouped, 1234567.891, "1,234,567.89", "grouping"},
        FormatCase{grouped, 0.5, "0.50", "grouping small"},
        FormatCase{oldBlankMask, -2.57, "2.6", "explicit negative section used as written"},
        FormatCase{literals, 2.25, "= 2.3 кг", "quoted literals"}));

TEST(StrUtilsNumbers, QuantityAndRateChooseDecimals)
{
    const TLocaleScope c(QLocale::c());
    // Small amounts get more decimals: 0.0005 takes six where 0.5 takes three. Rates switch
    // between six and two, since 0.005 with two decimals would read 0.01.
    EXPECT_EQ(FormatQuantity(0.0005), QStringLiteral("0.000500"));
    EXPECT_EQ(FormatQuantity(0.5), QStringLiteral("0.500"));
    EXPECT_EQ(FormatQuantity(0), QString());
    EXPECT_EQ(FormatRate(0.005), QStringLiteral("0.005000"));
    EXPECT_EQ(FormatRate(12.3456), QStringLiteral("12.35"));
    EXPECT_EQ(FormatRate(0), QString());
}

TEST(StrUtilsNumbers, MasksAndLocaleSeparator)
{
    // A # drops trailing zeros and a 0 keeps them. For a blank zero the mask gains an empty
    // negative section and a quoted empty zero section.
    EXPECT_EQ(FloatFormatMask(2, QLatin1Char('#'), true), QStringLiteral("0.##;;\"\""));
    EXPECT_EQ(FloatFormatMask(3, QLatin1Char('0'), false), QStringLiteral("0.000"));
    const TLocaleScope ru(kRussian);
    EXPECT_EQ(FormatFloatMoney(2), QStringLiteral("2,00"));
    // The empty negative section falls back to the first one with a minus sign, so negative values
    // do not go blank along with zero.
    EXPECT_EQ(FormatFloat2(-1.5, true), QStringLiteral("-1,5"));
    EXPECT_EQ(LeadingNumber(QStringLiteral("12,5 кг")), QStringLiteral("12,5"));
    // The comma belongs to the number because the default locale is Russian here; the unit may
    // follow without a space.
    EXPECT_DOUBLE_EQ(LeadingNumberToFloat(QStringLiteral("12,5кг")), 12.5);
    EXPECT_DOUBLE_EQ(RoundToDecimals(2.675, 2), 2.68);
}

TEST(StrUtilsNumbers, LeadingNumbers)
{
    const TLocaleScope c(QLocale::c());
    EXPECT_EQ(LeadingNumber(QStringLiteral("-3.5x7")), QStringLiteral("-3.5"));
    EXPECT_EQ(LeadingNumber(QStringLiteral("x7")), QString());
    // A text without a leading number counts as 0 and raises nothing, so the caller cannot tell it
    // from a real zero.
    EXPECT_DOUBLE_EQ(LeadingNumberToFloat(QStringLiteral("")), 0);
    EXPECT_DOUBLE_EQ(LeadingNumberToFloat(QStringLiteral("abc")), 0);
    EXPECT_DOUBLE_EQ(LeadingNumberToFloat(QStringLiteral("-3.5 кг")), -3.5);
    // A minus inside is taken as part of the number, so the whole of 1-2 fails to convert and does
    // not quietly give 1. A lone minus fails the same way.
    EXPECT_THROW(LeadingNumberToFloat(QStringLiteral("1-2")), EZRNError);
    EXPECT_THROW(LeadingNumberToFloat(QStringLiteral("-")), EZRNError);
    EXPECT_EQ(IntToStrOrEmpty(0), QString());
    EXPECT_EQ(IntToStrOrEmpty(-5), QStringLiteral("-5"));
    // The sum is really 0.30000000000000004; keeping 15 significant digits removes that tail.
    EXPECT_DOUBLE_EQ(NormalizeFloat(0.1 + 0.2), 0.3);
    EXPECT_DOUBLE_EQ(RoundToDecimals(1.005, 2), 1.01);
}

// NormalizeFloat reads its 15 digits without strings: the value Qt's text
// of them reads back as, for every magnitude, sign, tie and subnormal.
TEST(StrUtilsNumbers, NormalizeFloatIsQtsFifteenDigitsReadBack)
{
    // Picked for the hard spots: 1e14 + 0.5 is an exact tie at the fifteenth digit, 2.5e-310 and
    // -4.9e-324 are subnormal, and the largest double rounds up past itself at 15 digits.
    std::vector<double> values{0.0,
                               -0.0,
                               0.1 + 0.2,
                               1e14 + 0.5,
                               1e15 + 0.5,
                               123456789012345.67,
                               2.5e-310,
                               -4.9e-324,
                               1.7976931348623157e308,
                               0.30000000000000004,
                               1.0 / 3,
                               -2.0 / 3,
                               9.9999999999999995e-5,
                               999999999999999.4,
                               0.5,
                               1e21,
                               1e-7};
    // A fixed start value gives the same sequence on each run, so a failure can be repeated. It
    // must not be zero, since shifts and xors would then yield nothing but zeros.
    std::uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        double x = 0;
        // Copying raw bits reaches magnitudes that arithmetic on random numbers would hardly meet.
        // Patterns for infinity and NaN are filtered out by the next check.
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x))
            values.push_back(x);
        values.push_back(double(bits % 100000000) / 1000); // figures with three decimals
    }
    for (const double x : values) {
        const double expected = QString::number(x, 'g', 15).toDouble();
        const double got = NormalizeFloat(x);
        // Compares bytes because == holds 0.0 and -0.0 equal, and the sign of zero matters here.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << QString::number(x, 'g', 17).toStdString();
    }
    // NaN differs from itself, so it needs its own check; infinity passes through unchanged.
    EXPECT_TRUE(std::isnan(NormalizeFloat(std::nan(""))));
    EXPECT_EQ(NormalizeFloat(-INFINITY), -INFINITY);
}

TEST(StrUtilsNumbers, RoundHalfUpIsSymmetric)
{
    // Halves go away from zero on both sides, so -2.5 gives -3. The value just below one half must
    // give 0, although adding 0.5 to it in double arithmetic already yields 1.
    const struct
    {
        double x;
        qint64 rounded;
    } cases[] = {{2.5, 3},
                 {2.4999, 2},
                 {-2.5, -3},
                 {-2.4, -2},
                 {-0.5, -1},
                 {0, 0},
                 {7, 7},
                 {-7, -7},
                 {0.49999999999999994, 0},
                 {1e15 + 0.5, 1000000000000001}};
    for (const auto &c : cases)
        EXPECT_EQ(RoundHalfUp(c.x), c.rounded) << c.x;
}

// Rounding works on the digits the two-decimal text would show; it must give
// the value that text reads back as, in either locale.
TEST(StrUtilsNumbers, RoundToDecimalsReadsAsTheFormattedText)
{
    // The reference way: format, then read back under the same default locale. When the text
    // cannot be read as a number the value itself is expected.
    const auto viaText = [](double x, int decimals) {
        bool ok = false;
        const double v = QLocale().toDouble(FormatFloatUpTo(x, decimals), &ok);
        return ok ? v : x;
    };
    const double edges[] = {0,       -0.0,    0.5,          -0.5,    0.004999,  0.005, -0.005,        1.005,
                            2.675,   9.995,   99.995,       -99.995, 0.1 + 0.2, 1e15,  123456789.125, 1e20,
                            -3.3e22, 1e-7,    5e-7,         -5e-7,   4.5e-3,    0.95,  999999.9999,   1e300,
                            -1e-300, 2.5e-16, 12345.6789e10};
    // Both locales are needed because the reference text has a point in one and a comma in the
    // other, while the rounded value must not depend on that.
    for (const QLocale &locale : {QLocale::c(), kRussian}) {
        const TLocaleScope scope(locale);
        for (const double x : edges)
            for (int d = -1; d <= 8; ++d)
                EXPECT_EQ(RoundToDecimals(x, d), viaText(x, d)) << x << " " << d;
        quint64 seed = 88172645463325252ull;
        for (int i = 0; i < 20000; ++i) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            // Gives whole numbers from -1000000000 to 1000000000 divided by a power of ten from 0
            // to 8, so many have more decimals than are kept.
            const double x = (static_cast<double>(seed % 2000000001) - 1e9) / std::pow(10.0, seed % 9);
            // Taken from the high bits, so the decimals, 0 to 6, are not tied directly to the low
            // bits that feed the value.
            const int d = static_cast<int>(seed >> 40) % 7;
            // ASSERT ends the test at the first difference, which spares thousands of messages.
            ASSERT_EQ(RoundToDecimals(x, d), viaText(x, d)) << x << " " << d;
        }
    }
    EXPECT_TRUE(std::isnan(RoundToDecimals(std::nan(""), 2)));
    EXPECT_EQ(RoundToDecimals(-0.004, 2), 0.0);
    // The comparison above would accept -0.0 as well; the sign bit shows that a plain zero comes
    // back.
    EXPECT_FALSE(std::signbit(RoundToDecimals(-0.004, 2)));
}

// ---- dates ----

TEST(StrUtilsDates, MonthEndsAndRanges)
{
    // 2024 is a leap year, so the end has to come from the calendar and not from a fixed table.
    EXPECT_EQ(EndOfMonth(QDate(2024, 2, 15)), QDate(2024, 2, 29));
    EXPECT_EQ(EndOfMonth(QDate(2023, 12, 1)), QDate(2023, 12, 31));
    EXPECT_TRUE(EndOfMonth(QDate()).isNull());

    // The range includes its start and excludes its end, so ranges that follow each other do not
    // share a day. A missing limit leaves that side open.
    const QDate start(2024, 1, 10), end(2024, 2, 10);
    EXPECT_TRUE(DateInRange(start, end, QDate())); // empty date
    EXPECT_TRUE(DateInRange(start, end, start));   // start included
    EXPECT_FALSE(DateInRange(start, end, end));    // end excluded
    EXPECT_FALSE(DateInRange(start, end, start.addDays(-1)));
    EXPECT_TRUE(DateInRange(start, QDate(), QDate(2030, 1, 1))); // open end
    EXPECT_FALSE(DateInRange(start, QDate(), start.addDays(-1)));
    EXPECT_TRUE(DateInRange(QDate(), end, QDate(1990, 1, 1))); // open start
}

TEST(StrUtilsDates, TwoDigitYears)
{
    // 0 to 59 belong to the 2000s and 60 to 99 to the 1900s. 100 is still read as 2100, and from
    // 101 on the listed years stay as they are.
    const struct
    {
        int year, full;
    } cases[] = {{0, 2000}, {59, 2059}, {60, 1960}, {99, 1999}, {100, 2100}, {101, 101}, {2024, 2024}};
    for (const auto &c : cases)
        EXPECT_EQ(FullYear(c.year), c.full) << c.year;
    // One digit is completed from the reference year and may run one year ahead: with 2026, 7
    // gives 2027 but 8 falls back to 2018. Of a larger number the last digit counts, so 16 acts as
    // 6.
    EXPECT_EQ(YearFromDigit(6, 2026), 2026);
    EXPECT_EQ(YearFromDigit(7, 2026), 2027);
    EXPECT_EQ(YearFromDigit(8, 2026), 2018);
    EXPECT_EQ(YearFromDigit(16, 2026), 2026);
    // The date is built in the year 24, itself a leap year, so 29 February is valid both before
    // and after the year is completed.
    EXPECT_EQ(NormalizeDateYear(QDate(24, 2, 29)), QDate(2024, 2, 29));
    EXPECT_EQ(NormalizeDateYear(QDate(1998, 5, 1)), QDate(1998, 5, 1));
}

TEST(StrUtilsDates, ReadingDateTexts)
{
    const TLocaleScope ru(kRussian);
    EXPECT_EQ(NormalizeDateText(QStringLiteral("1.2.23")), QStringLiteral("01.02.2023"));
    // A year with leading zeros still counts as a short one: 0065 is 65 and gives 1965.
    EXPECT_EQ(NormalizeDateText(QStringLiteral("01.02.0065")), QStringLiteral("01.02.1965"));
    EXPECT_EQ(NormalizeDateText(QString()), QString());
    // A day the month does not have raises an error; it is not moved into March.
    EXPECT_THROW(NormalizeDateText(QStringLiteral("31.02.2023")), EZRNError);

    // An empty text is a missing date and no error, so callers get a null date to test for.
    EXPECT_TRUE(StrToDateChecked(QString()).isNull());
    EXPECT_EQ(StrToDateChecked(QStringLiteral("15.03.24")), QDate(2024, 3, 15));
    EXPECT_EQ(StrToDateChecked(QStringLiteral("31.12.2100")), QDate(2100, 12, 31));
    // 1899 and 2101 lie just outside the accepted years, while 31.12.2100 above is still inside.
    // The last text has 13 as its month.
    for (const char *bad : {"01.01.1899", "01.01.2101", "abc", "12.13.2020"}) {
        try {
            StrToDateChecked(QString::fromUtf8(bad));
            // Reached only when nothing was thrown, which is the failure here.
            ADD_FAILURE() << bad << " was accepted";
        } catch (const EZRNError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Недопустимая дата: ") + QString::fromUtf8(bad));
        }
    }
}

TEST(StrUtilsDates, DayOrderFollowsTheLocale)
{
    // The same function reads the month first under US settings; 15 could not be a month, so a
    // wrong order would be noticed.
    const TLocaleScope us(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(StrToDateChecked(QStringLiteral("3/15/2024")), QDate(2024, 3, 15));
}

// The count of months may be negative, and a null date is a valid input that stays null.
struct MonthCase
{
    int months;
    QDate date;
    QDate expected;
};

void PrintTo(const MonthCase &c, std::ostream *os)
{
    *os << c.date.toString(Qt::ISODate).toStdString() << " + " << c.months;
}

class IncMonthClampedCases : public ::testing::TestWithParam<MonthCase>
{
};

TEST_P(IncMonthClampedCases, MovesMissingDaysIntoTheNextMonth)
{
    // Compared as ISO texts, so a failure shows readable dates and two null dates are equal as
    // empty texts.
    EXPECT_EQ(IncMonthClamped(GetParam().months, GetParam().date).toString(Qt::ISODate).toStdString(),
              GetParam().expected.toString(Qt::ISODate).toStdString());
}

// A day missing in the target month runs over into the next: 31 January 2023 plus one month is 3
// days past 28 February, so 3 March. 31 January 2024 also gives 3 March, as the overrun is counted
// from 28, while 29 January 2024 finds its day and stays in February. Going back works alike: 31
// March 2023 minus one gives 3 March.
INSTANTIATE_TEST_SUITE_P(StrUtils, IncMonthClampedCases,
                         ::testing::Values(MonthCase{1, QDate(2023, 1, 31), QDate(2023, 3, 3)},
                                           MonthCase{1, QDate(2024, 1, 31), QDate(2024, 3, 3)},
                                           MonthCase{1, QDate(2024, 1, 30), QDate(2024, 3, 2)},
                                           MonthCase{1, QDate(2024, 1, 29), QDate(2024, 2, 29)},
                                           MonthCase{1, QDate(2023, 1, 29), QDate(2023, 3, 1)},
                                           MonthCase{12, QDate(2024, 2, 29), QDate(2025, 3, 1)},
                                           MonthCase{1, QDate(2023, 3, 31), QDate(2023, 5, 1)},
                                           MonthCase{1, QDate(2023, 8, 31), QDate(2023, 10, 1)},
                                           MonthCase{-1, QDate(2023, 3, 31), QDate(2023, 3, 3)},
                                           MonthCase{1, QDate(2023, 5, 30), QDate(2023, 6, 30)},
                                           MonthCase{1, QDate(2023, 12, 31), QDate(2024, 1, 31)},
                                           MonthCase{1, QDate(2023, 1, 15), QDate(2023, 2, 15)},
                                           MonthCase{1, QDate(), QDate()}));

// ---- host shortcuts ----

class TShortcutsScope
{
public:
    // SetHostShortcuts hands back the set it replaces, and the destructor installs that again.
    // Without this, callbacks that refer to a finished test's variables would stay in place for
    // later tests.
    explicit TShortcutsScope(THostShortcuts s) : m_saved(SetHostShortcuts(std::move(s))) {}
    ~TShortcutsScope() { SetHostShortcuts(std::move(m_saved)); }

private:
    THostShortcuts m_saved;
};

TEST(StrUtilsHost, MissingServicesDoNothing)
{
    // An empty set stands for a program without a host window; each call must then fall back
    // quietly.
    const TShortcutsScope none{THostShortcuts{}};
    ComPtr<IUnknown> window;
    GetServerService(window);
    EXPECT_FALSE(window);
    quintptr handle = 5;
    EXPECT_FALSE(GetCurrentWindowHandle(handle));
    // With no callback the kind is -1, which keeps it apart from the kinds a host reports.
    EXPECT_EQ(GetActiveWindowKind(), -1);
    EXPECT_NO_THROW({
        BeginWindowUpdate();
        EndWindowUpdate();
        SetWindowDoubleBuffered(true);
        StartProgress(QStringLiteral("x"), 10);
        StartProgress2(QStringLiteral("x"), 10);
        StepProgressIndicator();
        StopProgress();
    });
}

TEST(StrUtilsHost, ProgressCallsReachTheIndicatorAndRaiseFailures)
{
    QStringList calls;
    // The callbacks refer to calls, which is declared earlier than the scope object and so still
    // exists when that object puts the old set back.
    THostShortcuts host;
    host.initProgress = [&](const QString &caption, int maximum) {
        calls << QStringLiteral("init %1 %2").arg(caption).arg(maximum);
        return S_OK;
    };
    host.stepProgress = [&] {
        calls << QStringLiteral("step");
        return S_OK;
    };
    // The failing result code must come out of StopProgress as an EOleError, while the S_OK
    // results above pass silently.
    host.deinitProgress = [] { return E_FAIL; };
    host.activeWindowKind = [] { return 3; };
    const TShortcutsScope scope(host);
    StartProgress(QStringLiteral("Загрузка"), 5);
    StepProgressIndicator();
    EXPECT_THROW(StopProgress(), EOleError);
    // Compares the whole list, so an extra or a missing call would show as well, and the caption
    // and maximum are seen to arrive unchanged.
    EXPECT_EQ(calls, QStringList({"init Загрузка 5", "step"}));
    EXPECT_EQ(GetActiveWindowKind(), 3);
}

} // namespace

// The rounded digits are the value's 15 significant digits ("%.14e") rounded
// half up at the decimals, whether the value's shortest digits are fewer than
// 15 (the quick way) or not.
TEST(StrUtilsNumbers, RoundedDigitsAreTheFifteenDigitsRoundedHalfUp)
{
    // A slow reference worked on text. For 2.675 and 2 decimals the digits start 2675 with
    // exponent 1, so 3 are kept; the next digit is 5, which turns 267 into 268, read as 0.268
    // times ten to the 1.
    const auto expected = [](double x, int decimals) {
        char text[64];
        std::snprintf(text, sizeof text, "%.14e", std::fabs(x));
        std::string digits{text[0]};
        // Index 1 is the decimal point and index 16 the letter e, so this takes the 14 digits
        // between them. The exponent is read from index 17.
        digits += std::string(text + 2, text + 16);
        // One is added because the digits are read as a fraction after the point, where printf
        // puts one digit before it.
        int exponent = std::atoi(text + 17) + 1;
        const int keep = exponent + std::max(decimals, 0);
        // Below zero even the first digit lies too far right to round up, so nothing remains. At
        // exactly zero that digit still decides: 0.5 without decimals becomes 1.
        if (keep < 0)
            return std::pair{std::string(), 0};
        if (keep < int(digits.size())) {
            const bool up = digits[std::size_t(keep)] >= '5';
            digits.resize(std::size_t(keep));
            if (up) {
                int i = keep - 1;
                // Nines turn to zeros until a digit can take the carry. If none can, a 1 goes in
                // front and the exponent grows: 9.995 with 2 decimals turns 999 into 1000 with
                // exponent 2, which is 10.
                while (i >= 0 && digits[std::size_t(i)] == '9')
                    digits[std::size_t(i--)] = '0';
                if (i >= 0)
                    ++digits[std::size_t(i)];
                else
                    digits.insert(digits.begin(), '1'), ++exponent;
            }
        }
        // Trailing zeros carry no value in this form, and an empty text stands for zero, whose
        // exponent is set to 0.
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        return std::pair{digits, digits.empty() ? 0 : exponent};
    };
    const auto check = [&expected](double x, int decimals) {
        const TRoundedDigits d = RoundedDecimalDigits(x, decimals);
        const auto [digits, exponent] = expected(x, decimals);
        // The length comes from count, so digits need not end in a zero byte. The exponent is
        // compared only when there are digits, as it has no meaning for zero.
        if (std::string(d.digits, std::size_t(d.count)) != digits ||
            (d.count > 0 && d.exponent != exponent)) {
            ADD_FAILURE() << x << " " << decimals << ": " << std::string(d.digits, std::size_t(d.count))
                          << "e" << d.exponent << " against " << digits << "e" << exponent;
            return false;
        }
        return true;
    };
    // Mixes short decimals, values that need more than 15 digits, and the limits of the type: the
    // smallest subnormal, the smallest normal and the largest double.
    const double edges[] = {0.5,
                            1.005,
                            2.675,
                            9.995,
                            99.995,
                            0.1 + 0.2,
                            1e15,
                            123456789.125,
                            1e20,
                            3.3e22,
                            1e-7,
                            5e-7,
                            4.5e-3,
                            0.95,
                            999999.9999,
                            1e300,
                            1e-300,
                            2.5e-16,
                            5e-324,
                            2.2250738585072014e-308,
                            1.7976931348623157e308,
                            0.3,
                            1.0 / 3,
                            2.0 / 3,
                            8080.0,
                            123.45 * 80,
                            9999999999999.995,
                            0.125,
                            1e16 + 2,
                            123456789012345.6,
                            0.1234567890123456};
    for (const double x : edges)
        for (int d = -1; d <= 8; ++d)
            check(x, d);
    quint64 seed = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 50000; ++i) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        const double cents = static_cast<double>(seed % 2000000001) / 100.0;
        // One high bit picks the kind of value: times 80 and divided by 3 tends to give long digit
        // strings, and division by a power of ten gives short ones, so both ways are met.
        const double x = (seed >> 60) % 2 ? cents * 80.0 / 3.0 : cents / std::pow(10.0, seed % 9);
        if (!check(x, static_cast<int>(seed >> 40) % 7))
            break;
    }
    // A value that rounds away leaves no digits at all, not a single 0.
    EXPECT_EQ(RoundedDecimalDigits(-0.004, 2).count, 0);
    EXPECT_TRUE(RoundedDecimalDigits(-2.5, 0).negative);
}

// A figure's digits are printf's "%.14e" digits, whatever the C locale: exact
// ties at the fifteenth digit go to the even digit, and any double gives the
// same digits by both ways.
TEST(FormatFloatDigits, AreTheDigitsPrintfGives)
{
    // Both values are exact ties at the fifteenth digit: that digit is 0, already even, in the
    // first and stays, while in the second it is 1 and goes up to 2.
    EXPECT_EQ(FormatFloat(QStringLiteral("0.##"), 100000000000000.5), QStringLiteral("100000000000000"));
    EXPECT_EQ(FormatFloat(QStringLiteral("0.##"), 100000000000001.5), QStringLiteral("100000000000002"));
    // The seed is fixed, so each run tests the same numbers.
    std::mt19937_64 random(20261220);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v))
            continue;
        // Every second value is brought to an ordinary size: dividing by its power of two leaves 1
        // up to 2, which is then scaled by a power from -60 to 59. Raw bits alone would mostly
        // give huge or tiny numbers.
        if (i % 2)
            v = std::ldexp(std::fabs(v) / std::ldexp(1.0, std::ilogb(v)), int(random() % 120) - 60);
        char printed[40], converted[40];
        const int n = std::snprintf(printed, sizeof printed, "%.14e", std::fabs(v));
        // snprintf follows the C locale and may write a comma, while to_chars always writes a
        // point.
        std::replace(printed, printed + n, ',', '.');
        const auto end = std::to_chars(converted, converted + sizeof converted, std::fabs(v),
                                       std::chars_format::scientific, 14);
        // to_chars adds no zero byte, so its text is bounded by the returned pointer.
        ASSERT_EQ(std::string(printed, std::size_t(n)), std::string(converted, end.ptr)) << i;
    }
}

// Whole numbers take a short way to their text: it is the text the mask's way
// gives, signs, zeros, the fifteen-digit edge and the decimals' zeros included.
TEST(FormatFloatWhole, IsTheTextTheMaskGives)
{
    // Includes both zeros, the step from 15 to 16 digits at 1e15, and two values that are not
    // whole and must not be taken for whole ones.
    std::vector<double> values{0.0,
                               -0.0,
                               1,
                               -1,
                               7,
                               10,
                               100,
                               -250,
                               999999,
                               1e14,
                               999999999999999.0,
                               -999999999999999.0,
                               1e15,
                               -1e15,
                               123456789012345.0,
                               2.5,
                               -0.5,
                               1e16};
    std::mt19937_64 random(20261220);
    // Whole numbers up to a thousand million either way; every third is multiplied by 1000 to
    // reach longer texts.
    for (int i = 0; i < 2000; ++i)
        values.push_back(double(std::int64_t(random() % 2000000001) - 1000000000) * (i % 3 ? 1 : 1000));
    for (const double x : values)
        for (int decimals = -1; decimals <= 6; ++decimals)
            for (const bool blankZero : {false, true}) {
                // Names the value, the decimals and the blank mode in a failure, which the two
                // compared texts alone would not reveal.
                SCOPED_TRACE(testing::Message() << x << " " << decimals << " " << blankZero);
                // The reference goes through the mask with a value normalised beforehand, so the
                // short way must match that rounding as well as the layout. -1 decimals is
                // included as an input below the usual range.
                ASSERT_EQ(
                    FormatFloatUpTo(x, decimals, blankZero),
                    FormatFloat(FloatFormatMask(decimals, QLatin1Char('#'), blankZero), NormalizeFloat(x)));
                ASSERT_EQ(
                    FormatFloatFixed(x, decimals, blankZero),
                    FormatFloat(FloatFormatMask(decimals, QLatin1Char('0'), blankZero), NormalizeFloat(x)));
            }
}

// Decimals take a short way to their text too: the text the mask's way gives,
// under a point and a comma, for values with up to and beyond the decimals
// shown, halves at the last decimal, the edges of the range and others.
TEST(FormatFloatDecimal, IsTheTextTheMaskGives)
{
    std::vector<double> values{0.001,       -0.001,    0.0005,    0.0015,   2.675,
                               1.005,       -42.125,   0.1 + 0.2, 1.0 / 3,  999999999.999999,
                               999999999.5, 1e9 + 0.5, 1e-7,      0.000001, 123456.789};
    std::mt19937_64 random(20261221);
    for (int i = 0; i < 3000; ++i) {
        // Dividing by up to ten to the 7 gives as many as seven decimals, while the loop below
        // also asks for fewer, so rounding is met as well as padding.
        const double scale = std::pow(10.0, double(random() % 8));
        values.push_back(double(std::int64_t(random() % 4000000001) - 2000000000) / scale);
        const std::uint64_t bits = random();
        double any = 0;
        // Infinity and NaN are not filtered out here; the two ways must agree on them too.
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
    }
    // Holds the default locale from before the loop, which sets its own and would otherwise leave
    // the Russian one to later tests.
    const QLocale kept;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)}) {
        QLocale::setDefault(locale);
        for (const double x : values)
            for (int decimals = 1; decimals <= 7; ++decimals)
                for (const bool blankZero : {false, true}) {
                    SCOPED_TRACE(testing::Message() << x << " " << decimals << " " << blankZero << " "
                                                    << locale.name().toStdString());
                    ASSERT_EQ(FormatFloatUpTo(x, decimals, blankZero),
                              FormatFloat(FloatFormatMask(decimals, QLatin1Char('#'), blankZero),
                                          NormalizeFloat(x)));
                    ASSERT_EQ(FormatFloatFixed(x, decimals, blankZero),
                              FormatFloat(FloatFormatMask(decimals, QLatin1Char('0'), blankZero),
                                          NormalizeFloat(x)));
                }
    }
    QLocale::setDefault(kept);
}

// Plain decimals read without the text machinery give what QString::toDouble
// gives; anything else is left to it.
TEST(PlainDecimalValue, IsWhatToDoubleGivesOrNothing)
{
    // These forms are accepted, even without digits on one side of the point. 9007199254740993 is
    // one above 2 to the 53 and has no exact double, so the rounding must match too.
    for (const char *text : {"0", "-0", "100", "50.25", "-12.50", ".5", "5.", "007", "0.1",
                             "12345678901234567890123", "0.30000000000000004", "9007199254740993"}) {
        SCOPED_TRACE(text);
        bool ok = false;
        const double expected = QString::fromLatin1(text).toDouble(&ok);
        ASSERT_TRUE(ok);
        const std::optional<double> plain = PlainDecimalValue(QString::fromLatin1(text));
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(std::memcmp(&*plain, &expected, sizeof expected), 0); // the sign of zero too
    }
    for (const char *text : {"", "-", ".", "1e5", "+1", " 1", "1 ", "1.2.3", "--1", "1-", "0x10", "inf",
                             "nan", "1,5", "123456789012345678901234567"})
        EXPECT_FALSE(PlainDecimalValue(QString::fromLatin1(text)).has_value()) << text;
    std::mt19937_64 random(20261220);
    for (int i = 0; i < 5000; ++i) {
        // The fraction is padded to nine digits with zeros on the left, so 5 becomes .000000005
        // and not .5.
        const QString text = QStringLiteral("%1%2.%3")
                                 .arg(i % 2 ? QStringLiteral("-") : QString())
                                 .arg(random() % 100000000)
                                 .arg(random() % 1000000000, 9, 10, QLatin1Char('0'));
        // A missing value turns into -1, which does not match the random number, so a refusal
        // fails the test as a wrong value does.
        ASSERT_EQ(PlainDecimalValue(text).value_or(-1), text.toDouble()) << text.toStdString();
    }
}
