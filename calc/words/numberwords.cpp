// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/words/numberwords.h"

#include <array>

namespace {

// Nominative and oblique forms, by digit 0..9 (0 has no word).
using TWordsPair = std::array<const char *, 2>;

// Each word carries its own trailing blank and the entry for 0 is empty, so the parts can be
// joined without separators or tests for zero.
const std::array<TWordsPair, 10> s_wordsHundreds{{{"", ""},
                                                  {"сто ", "ста "},
                                                  {"двести ", "двухста "},
                                                  {"триста ", "трехста "},
                                                  {"четыреста ", "четыреста "},
                                                  {"пятьсот ", "пятиста "},
                                                  {"шестьсот ", "шестиста "},
                                                  {"семьсот ", "семиста "},
                                                  {"восемьсот ", "восьмиста "},
                                                  {"девятьсот ", "девятиста "}}};

// Entry 1 is empty because a tens digit of 1 is spelled from s_wordsTeens instead.
const std::array<TWordsPair, 10> s_wordsTens{{{"", ""},
                                              {"", ""},
                                              {"двадцать ", "двадцати "},
                                              {"тридцать ", "тридцати "},
                                              {"сорок ", "сорока "},
                                              {"пятьдесят ", "пятидесяти "},
                                              {"шестьдесят ", "шестидесяти "},
                                              {"семьдесят ", "семидесяти "},
                                              {"восемьдесят ", "восьмидесяти "},
                                              {"девяносто ", "девяноста "}}};

// Indexed by the units digit once the tens digit is 1: 15 takes entry 5.
const std::array<TWordsPair, 10> s_wordsTeens{{{"десять ", "десяти "},
                                               {"одиннадцать ", "одиннадцати "},
                                               {"двенадцать ", "двенадцати "},
                                               {"тринадцать ", "тринадцати "},
                                               {"четырнадцать ", "четырнадцати "},
                                               {"пятнадцать ", "пятнадцати "},
                                               {"шестнадцать ", "шестнадцати "},
                                               {"семнадцать ", "семнадцати "},
                                               {"восемнадцать ", "восемнадцати "},
                                               {"девятнадцать ", "девятнадцати "}}};

// Masculine forms, used for the units, millions and higher groups. In the thousands, 1 and 2 are
// replaced by the feminine pairs below.
const std::array<TWordsPair, 10> s_wordsUnits{{{"", ""},
                                               {"один ", "одном "},
                                               {"два ", "двух "},
                                               {"три ", "трех "},
                                               {"четыре ", "четырех "},
                                               {"пять ", "пяти "},
                                               {"шесть ", "шести "},
                                               {"семь ", "семи "},
                                               {"восемь ", "восьми "},
                                               {"девять ", "девяти "}}};

// The thousands are feminine.
const TWordsPair s_wordsThousandOne{"одна ", "одной "};
// The feminine differs in the nominative; the oblique word equals the one in s_wordsUnits.
const TWordsPair s_wordsThousandTwo{"две ", "двух "};

// Group names by group (2 thousands .. 5 trillions): one, two to four, the others.
struct TWordsGroupName
{
    // The forms after 1, after 2 to 4, and after everything else including 11 to 19. In the
    // oblique case `few` and `many` are the same word.
    TWordsPair one, few, many;
};

// The thousands stand at index 0, so a group number is reduced by 2 before it is used here.
const std::array<TWordsGroupName, 4> s_wordsGroupNames{{
    {{"тысяча ", "тысячи "}, {"тысячи ", "тысячах "}, {"тысяч ", "тысячах "}},
    {{"миллион ", "миллионе "}, {"миллиона ", "миллионах "}, {"миллионов ", "миллионах "}},
    {{"миллиард ", "миллиарде "}, {"миллиарда ", "миллиардах "}, {"миллиардов ", "миллиардах "}},
    {{"триллион ", "триллионе "}, {"триллиона ", "триллионах "}, {"триллионов ", "триллионах "}},
}};

// `form` indexes the pair directly and has to be 0 or 1; NumberToWords reduces its mode to these.
QString wordsOf(const TWordsPair &pair, int form)
{
    return QString::fromUtf8(pair[std::size_t(form)]);
}

// The words of one group of three digits and its name; `group` 1 is the units.
QString wordsGroup(int value, int group, int form)
{
    // Expects 0 to 999, as a larger value would run past the hundreds table. 342 splits into 3, 4
    // and 2.
    const int h = value / 100, t = value / 10 % 10, u = value % 10;
    QString words = wordsOf(s_wordsHundreds[std::size_t(h)], form);
    // The teens word covers both the tens and the units digit, so no units word may follow it.
    if (t == 1) {
        words += wordsOf(s_wordsTeens[std::size_t(u)], form);
    } else {
        words += wordsOf(s_wordsTens[std::size_t(t)], form);
        // Reached with a tens digit other than 1: 22 thousand becomes "двадцать две тысячи ",
        // while 12 thousand was spelled by the teens.
        if (group == 2 && u == 1)
            words += wordsOf(s_wordsThousandOne, form);
        else if (group == 2 && u == 2)
            words += wordsOf(s_wordsThousandTwo, form);
        else
            words += wordsOf(s_wordsUnits[std::size_t(u)], form);
    }
    // An empty group adds no name, so 1 000 005 reads "один миллион пять " without a word for the
    // thousands.
    if (group < 2 || value == 0 || group - 2 >= int(s_wordsGroupNames.size()))
        return words;
    const TWordsGroupName &name = s_wordsGroupNames[std::size_t(group - 2)];
    // Must come before the tests on the units digit, or 11 thousand would take the form for 1
    // instead of "тысяч ".
    if (t == 1)
        return words + wordsOf(name.many, form);
    if (u == 1)
        return words + wordsOf(name.one, form);
    if (u >= 2 && u <= 4)
        return words + wordsOf(name.few, form);
    // Units digits 0 and 5 to 9 end here, for example "сто тысяч ".
    return words + wordsOf(name.many, form);
}

} // namespace

// 21 002 is cut into 21 and 2 and gives "двадцать одна тысяча два ".
QString NumberToWords(qint64 value, int mode)
{
    if (value <= 0)
        return QString();
    const int form = mode == 1 ? 1 : 0;
    // the groups from the left; more than five groups are spelled without a name
    QList<int> groups;
    // Prepending puts the highest group first. Zero groups inside the number are kept, since the
    // group number is worked out from the position: 1 000 005 gives 1, 0, 5.
    for (qint64 rest = value; rest > 0; rest /= 1000)
        groups.prepend(int(rest % 1000));
    QString words;
    // Counts the group number down to 1 for the last entry, the units.
    for (int i = 0; i < groups.size(); ++i)
        words += wordsGroup(groups.at(i), int(groups.size()) - i, form);
    return words;
}
