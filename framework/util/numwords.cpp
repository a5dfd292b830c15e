// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/numwords.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QStringList>

namespace {

// The word tables: [case][digit], case 0 nominative, 1 oblique.
const char *const s_wordsHundreds[2][10] = {
    {"", "сто ", "двести ", "триста ", "четыреста ", "пятьсот ", "шестьсот ", "семьсот ", "восемьсот ",
     "девятьсот "},
    {"", "ста ", "двухста ", "трехста ", "четыреста ", "пятиста ", "шестиста ", "семиста ", "восьмиста ",
     "девятиста "},
};
// Entries 0 and 1 are empty: a zero has no word, and a tens digit of 1 is served by the teens
// table.
const char *const s_wordsTens[2][10] = {
    {"", "", "двадцать ", "тридцать ", "сорок ", "пятьдесят ", "шестьдесят ", "семьдесят ", "восемьдесят ",
     "девяносто "},
    {"", "", "двадцати ", "тридцати ", "сорока ", "пятидесяти ", "шестидесяти ", "семидесяти ",
     "восьмидесяти ", "девяноста "},
};
// Indexed by the last digit, so entry 0 is ten and entry 9 nineteen.
const char *const s_wordsTeens[2][10] = {
    {"десять ", "одиннадцать ", "двенадцать ", "тринадцать ", "четырнадцать ", "пятнадцать ", "шестнадцать ",
     "семнадцать ", "восемнадцать ", "девятнадцать "},
    {"десяти ", "одиннадцати ", "двенадцати ", "тринадцати ", "четырнадцати ", "пятнадцати ", "шестнадцати ",
     "семнадцати ", "восемнадцати ", "девятнадцати "},
};
// Units of every group but the thousands.
const char *const s_wordsUnits[2][10] = {
    {"", "один ", "два ", "три ", "четыре ", "пять ", "шесть ", "семь ", "восемь ", "девять "},
    {"", "одном ", "двух ", "трех ", "четырех ", "пяти ", "шести ", "семи ", "восьми ", "девяти "},
};
// The thousands are feminine: only one and two differ.
const char *const s_wordsThousandUnits[2][3] = {{"", "одна ", "две "}, {"", "одной ", "двух "}};

// Group names: [group 2..5][case][form], form 0 teens, 1 last digit one,
// 2 last digit two to four, 3 any other.
const char *const s_wordsGroupNames[4][2][4] = {
    {{"тысяч ", "тысяча ", "тысячи ", "тысяч "}, {"тысячах ", "тысячи ", "тысячах ", "тысячах "}},
    {{"миллионов ", "миллион ", "миллиона ", "миллионов "},
     {"миллионах ", "миллионе ", "миллионах ", "миллионах "}},
    {{"миллиардов ", "миллиард ", "миллиарда ", "миллиардов "},
     {"миллиардах ", "миллиарде ", "миллиардах ", "миллиардах "}},
    {{"триллионов ", "триллион ", "триллиона ", "триллионов "},
     {"триллионах ", "триллионе ", "триллионах ", "триллионах "}},
};

// Fifteen digits make five groups: the units and the four named in s_wordsGroupNames. Raising the
// limit needs another row there, or the lookup runs past the table.
constexpr qint64 s_wordsLimit = 999'999'999'999'999;

// The words of the non-negative digit text.
QString WordsOfDigits(QString digits, int caseFlag)
{
    // Zero gives no words at all, not a word for zero.
    if (digits == u"0")
        return QString();
    // Only 1 selects the oblique case; other values count as nominative, which keeps the table
    // index in range.
    const int c = caseFlag == 1 ? 1 : 0;
    // Fills up to whole groups of three: "12345" becomes "012345", read as 012 and 345.
    while (digits.size() % 3 != 0)
        digits.prepend(u'0');
    const int groups = int(digits.size() / 3);
    QString words;
    for (int g = 0; g < groups; ++g) {
        const int group = groups - g; // 1 units, 2 thousands, ...
        const int h = digits[g * 3].digitValue();
        const int t = digits[g * 3 + 1].digitValue();
        const int u = digits[g * 3 + 2].digitValue();
        words += QString::fromUtf8(s_wordsHundreds[c][h]);
        // Ten to nineteen are one word, which replaces both the tens and the units word.
        if (t == 1) {
            words += QString::fromUtf8(s_wordsTeens[c][u]);
        } else {
            words += QString::fromUtf8(s_wordsTens[c][t]);
            // The thousands table has entries for 0 to 2 only; from three on the common units are
            // used.
            if (group == 2 && u <= 2)
                words += QString::fromUtf8(s_wordsThousandUnits[c][u]);
            else
                words += QString::fromUtf8(s_wordsUnits[c][u]);
        }
        // The units group has no name, and an empty group must not leave one behind: 1000005 is
        // "один миллион пять ", without thousands.
        if (group < 2 || h + t + u == 0)
            continue;
        // The teens come first, since 11 ends in one but takes "тысяч", while 21 takes "тысяча"
        // and 23 "тысячи".
        const int form = t == 1 ? 0 : u == 1 ? 1 : (u >= 2 && u <= 4) ? 2 : 3;
        words += QString::fromUtf8(s_wordsGroupNames[group - 2][c][form]);
    }
    return words;
}

} // namespace

// Every table word ends with a space, so the result does too: 12345 gives "двенадцать тысяч триста
// сорок пять ".
QString NumberToWords64(qint64 number, int caseFlag)
{
    if (number < -s_wordsLimit || number > s_wordsLimit)
        throw EZRNError(QStringLiteral("Число %1 слишком велико для записи прописью").arg(number));
    // Negating cannot overflow here, as the range check has already passed.
    if (number < 0)
        return QStringLiteral("минус ") + WordsOfDigits(QString::number(-number), caseFlag);
    return WordsOfDigits(QString::number(number), caseFlag);
}

void NumberToWords(qint32 number, int caseFlag, QString &words)
{
    // Every qint32 lies within the limit, so the size error cannot arise on this path.
    words = NumberToWords64(number, caseFlag);
}

// Spells the whole part and leaves the fraction in digits: "21,5" with the units "руб./коп." gives
// "двадцать один руб., 50коп.". A space before the minor unit has to come from unitNames itself.
void AmountInWords(const QString &amount, const QString &caseText, const QString &unitNames, QString &words)
{
    QString major, minor;
    if (const qsizetype slash = unitNames.indexOf(u'/'); slash >= 0) {
        major = unitNames.left(slash);
        minor = unitNames.mid(slash + 1);
    } else {
        // Without a slash the single name belongs to the fraction, and the whole part gets none.
        minor = unitNames;
    }
    QString whole = amount, minorText;
    qsizetype point = amount.indexOf(u',');
    if (point < 0)
        point = amount.indexOf(u'.');
    if (point >= 0) {
        whole = amount.left(point);
        // Padded, then cut to two digits without rounding: "5" gives "50" and "567" gives "56".
        minorText = (amount.mid(point + 1) + QStringLiteral("00")).left(2) + minor;
    } else if (!minor.isEmpty()) {
        // A whole amount still shows its fraction as "00" when a minor unit is named.
        minorText = QStringLiteral("00") + minor;
    }
    // read wide: an amount above two milliards is no reason to spell nothing
    bool ok = false;
    qint64 number = whole.trimmed().toLongLong(&ok);
    // Text that is no number counts as zero and so adds no words, leaving just the major unit's
    // name.
    if (!ok)
        number = 0;
    bool caseOk = false;
    int caseFlag = caseText.trimmed().toInt(&caseOk);
    if (!caseOk)
        caseFlag = 0;
    // Throws for a number beyond fifteen digits, and words then keeps its former value.
    const QString text = NumberToWords64(number, caseFlag) + major;
    QStringList parts;
    // Empty parts are left out so that no stray ", " appears: "0" with the unit "коп." gives just
    // "00коп.".
    for (const QString &part : {text, minorText})
        if (!part.isEmpty())
            parts << part;
    words = parts.join(QStringLiteral(", "));
}
