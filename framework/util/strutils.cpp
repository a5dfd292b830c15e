// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/strutils.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>

// ---- plural forms ----

int PluralIndex(qint64 n)
{
    // The negation is done in unsigned arithmetic, because the smallest qint64 has no positive
    // counterpart: its magnitude 2^63 fits in quint64 but not in qint64.
    const quint64 magnitude = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    quint64 r = magnitude % 100;
    // Remainders 0 to 19 stay whole so that 11 to 14 miss the tests for 1 and 2 to 4. For example
    // 21 becomes 1 and gives form 0, while 111 stays 11 and gives form 2.
    if (r >= 20)
        r = magnitude % 10;
    if (r == 1)
        return 0;
    if (r >= 2 && r <= 4)
        return 1;
    // What is left is 0 and 5 to 19, so zero takes the "many" form.
    return 2;
}

QString PluralForm(qint64 n, const QString &one, const QString &few, const QString &many)
{
    switch (PluralIndex(n)) {
    case 0:
        return one;
    case 1:
        return few;
    default:
        return many;
    }
}

QString PluralRubles(qint64 n)
{
    return PluralForm(n, QStringLiteral("рубль"), QStringLiteral("рубля"), QStringLiteral("рублей"));
}

QString PluralRecords(qint64 n)
{
    return PluralForm(n, QStringLiteral("запись"), QStringLiteral("записи"), QStringLiteral("записей"));
}

QString PluralDeclarations(qint64 n)
{
    return PluralForm(n, QStringLiteral("декларация"), QStringLiteral("декларации"),
                      QStringLiteral("деклараций"));
}

QString PluralKopecks(qint64 n)
{
    return PluralForm(n, QStringLiteral("копейка"), QStringLiteral("копейки"), QStringLiteral("копеек"));
}

// ---- array tests ----

bool StrInArray(const QString &text, const QStringList &array)
{
    return array.contains(text, Qt::CaseSensitive);
}

bool StrInArrayUpper(const QString &text, const QStringList &array)
{
    // Upper-cases the text but not the entries, so the array has to hold upper-case texts for a
    // match.
    return array.contains(text.toUpper(), Qt::CaseSensitive);
}

bool StrInArrayNoCase(const QString &text, const QStringList &array)
{
    return array.contains(text, Qt::CaseInsensitive);
}

bool IndexInArray(const QString &text, const QStringList &array, int &index)
{
    // The index is written on failure too, as -1, so a caller must not use it without looking at
    // the result.
    index = static_cast<int>(array.indexOf(text));
    return index >= 0;
}

bool IntInArray(int n, const QList<int> &array)
{
    return array.contains(n);
}

bool ObjectInArray(const void *object, const QList<const void *> &array)
{
    return array.contains(object);
}

bool IsClassInArray(const QObject *object, const QList<const QMetaObject *> &classes)
{
    // A null object belongs to no class, and this test has to come before metaObject() is called
    // on it.
    if (!object)
        return false;
    const QMetaObject *meta = object->metaObject();
    // Null entries are passed over. inherits() is also true for the object's own class, so an
    // exact match counts as well as a base class.
    for (const QMetaObject *c : classes)
        if (c && meta->inherits(c))
            return true;
    return false;
}

bool GUIDInArray(const GUID &guid, const QList<GUID> &array)
{
    return array.contains(guid);
}

bool CharInArray(QChar c, const QList<QChar> &array)
{
    return array.contains(c);
}

// ---- texts ----

QString IfNil(const QString &a, const QString &b)
{
    return a.isEmpty() ? b : a;
}

QString ArrayItem(int index, const QStringList &array)
{
    // value() returns an empty text for an index outside the list, negative ones included, where
    // at() would assert.
    return array.value(index);
}

QString PrefixIfNotEmpty(const QString &prefix, const QString &text)
{
    return text.isEmpty() ? QString() : prefix + text;
}

QString SuffixIfNotEmpty(const QString &text, const QString &suffix)
{
    return text.isEmpty() ? QString() : text + suffix;
}

QString JoinNonEmptyArray(const QString &separator, const QStringList &parts)
{
    return JoinNonEmptyExcept(separator, parts, {});
}

QString JoinNonEmptyExcept(const QString &separator, const QStringList &parts, const QStringList &excluded)
{
    QStringList kept;
    // Parts are compared with the excluded texts exactly, without trimming; a part of blanks
    // counts as not empty and is kept.
    for (const QString &p : parts)
        if (!p.isEmpty() && !excluded.contains(p, Qt::CaseSensitive))
            kept.append(p);
    return kept.join(separator);
}

QString JoinParts(const QString &p1, const QString &p2, const QString &p3, const QString &p4,
                  const QString &p5, const QString &p6, const QString &p7, const QString &p8)
{
    return JoinNonEmptyArray(QStringLiteral(", "), {p1, p2, p3, p4, p5, p6, p7, p8});
}

QString JoinStrings(const QString &separator, const QStringList &list)
{
    return list.join(separator);
}

void SplitToStringsAny(const QString &text, const QString &separators, QStringList &list)
{
    list.clear();
    qsizetype from = 0;
    // Each pass takes one item up to the next separator. "a,,b" gives "a", "", "b"; ",a" gives "",
    // "a"; "a," gives just "a", because after the last separator the loop condition already fails.
    // Empty text gives an empty list.
    while (from < text.size()) {
        qsizetype at = from;
        while (at < text.size() && !separators.contains(text.at(at)))
            ++at;
        list.append(text.mid(from, at - from).trimmed());
        from = at + 1; // past the separator; a final one leaves nothing behind
    }
}

void SplitToStrings(const QString &text, QChar separator, QStringList &list)
{
    SplitToStringsAny(text, QString(separator), list);
}

QString TrimChars(const QString &text, const QString &chars)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // When each character is in the set, this loop runs up to last, the second one does not start,
    // and the result is empty.
    while (first < last && chars.contains(text.at(first)))
        ++first;
    while (last > first && chars.contains(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

QString CopyBefore(const QString &sub, const QString &text, const QString &defaultText)
{
    // An empty sub counts as not found. indexOf would report it at 0, and the default text would
    // then not be used.
    const qsizetype at = sub.isEmpty() ? -1 : text.indexOf(sub);
    return at < 0 ? defaultText : text.left(at);
}

QString CopyAfter(const QString &sub, const QString &text, const QString &defaultText)
{
    const qsizetype at = sub.isEmpty() ? -1 : text.indexOf(sub);
    return at < 0 ? defaultText : text.mid(at + sub.size());
}

QString CopyBetween(QChar open, QChar close, const QString &text)
{
    const qsizetype from = text.indexOf(open);
    if (from < 0)
        return QString();
    // The search starts behind the opening character, so open and close may be the same, as with
    // quotes. The first close after it ends the text; nested pairs are not matched up.
    const qsizetype to = text.indexOf(close, from + 1);
    if (to < 0)
        return QString();
    return text.mid(from + 1, to - from - 1);
}

QString CutToken(QChar c, QString &text)
{
    const qsizetype at = text.indexOf(c);
    QString token;
    // Without the separator the rest of the text is the token and text ends up empty, so a caller
    // can loop until it is empty. "a;b" gives "a", then "b". A final separator yields no extra
    // token in such a loop, as "a;" also leaves empty text behind.
    if (at < 0) {
        token = text;
        text.clear();
    } else {
        token = text.left(at);
        text.remove(0, at + 1);
    }
    return token;
}

int LastCharPos(QChar c, const QString &text)
{
    // The position counts from 1; lastIndexOf's -1 turns into 0 for "not found".
    return static_cast<int>(text.lastIndexOf(c)) + 1;
}

bool SplitAtLastBar(const QString &text, QString &left, QString &right)
{
    // The last bar splits, so "a|b|c" gives "a|b" and "c". left is written before text is read
    // again for the right part, so the two must be different objects.
    const qsizetype at = text.lastIndexOf(QLatin1Char('|'));
    if (at < 0) {
        left = text;
        right.clear();
        return false;
    }
    left = text.left(at);
    right = text.mid(at + 1);
    return true;
}

bool StartsWithUpper(const QString &prefix, const QString &text)
{
    // The prefix is compared as it stands and has to be in upper case already.
    return text.toUpper().startsWith(prefix, Qt::CaseSensitive);
}

QString PathDelimiter(const QString &path, bool include)
{
    if (path.isEmpty())
        return path;
    const QChar slash = QLatin1Char('/');
    if (include)
        return path.endsWith(slash) ? path : path + slash;
    // A lone "/" is kept, since cutting it would turn the root into an empty path.
    if (path.endsWith(slash) && path.size() > 1)
        return path.left(path.size() - 1);
    return path;
}

QString PadLeft(const QString &text, int length, QChar c)
{
    // The false means no truncation: a text longer than length comes back whole.
    return text.rightJustified(length, c, false);
}

QString PadRight(const QString &text, int length, QChar c)
{
    return text.leftJustified(length, c, false);
}

QString ReplaceAllPairs(const QString &text, const QStringList &olds, const QStringList &news,
                        TReplaceFlags flags)
{
    // The lists are read in step, so unequal lengths are refused before anything is replaced.
    if (olds.size() != news.size())
        throw EZRNError(QStringLiteral("ReplaceAllPairs: %1 заменяемых текстов и %2 новых")
                            .arg(olds.size())
                            .arg(news.size()));
    const Qt::CaseSensitivity cs =
        flags.testFlag(TReplaceFlag::IgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString result = text;
    // The pairs work one after another on the same result, so a later pair also sees what an
    // earlier one put in: with "a" to "b" and then "b" to "c", the text "a" ends as "c".
    for (qsizetype i = 0; i < olds.size(); ++i) {
        const QString &from = olds.at(i);
        // An empty old text would match at each position and scatter the new text through the
        // result.
        if (from.isEmpty())
            continue;
        if (flags.testFlag(TReplaceFlag::ReplaceAll)) {
            result.replace(from, news.at(i), cs);
        } else {
            // Without ReplaceAll each pair replaces its first occurrence, searched for in the
            // result of the pairs before it.
            const qsizetype at = result.indexOf(from, 0, cs);
            if (at >= 0)
                result.replace(at, from.size(), news.at(i));
        }
    }
    return result;
}

namespace {

// The lines of a text as a string list reads them: CR LF, CR or LF end a line,
// a break at the very end adds no empty line.
QStringList strutilsTextLines(const QString &text)
{
    QStringList lines;
    qsizetype from = 0;
    const qsizetype n = text.size();
    while (from < n) {
        qsizetype at = from;
        while (at < n && text.at(at) != QLatin1Char('\r') && text.at(at) != QLatin1Char('\n'))
            ++at;
        lines.append(text.mid(from, at - from));
        // Steps onto the LF of a CR LF pair, so that the two end one line and not two.
        // "a\r\n\r\nb" gives "a", "", "b".
        if (at < n && text.at(at) == QLatin1Char('\r') && at + 1 < n && text.at(at + 1) == QLatin1Char('\n'))
            ++at;
        from = at + 1;
    }
    return lines;
}

} // namespace

QString OneLine(const QString &text)
{
    QString result = text;
    // CR LF has to go first; done after the single characters, each pair would become two blanks.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

QString GetLine(const QString &text, int index)
{
    // An index outside the lines gives empty text, which looks the same as an empty line.
    return strutilsTextLines(text).value(index);
}

void MoveToTop(QStringList &list, const QString &text)
{
    // Removes the first equal entry and leaves further duplicates where they are; a text not yet
    // in the list is simply added in front.
    list.removeOne(text);
    list.prepend(text);
}

QString GUIDToPlainString(const GUID &guid)
{
    // Skips one leading character and takes the 36 characters of the 8-4-4-4-12 form, hyphens
    // included.
    return GUIDToString(guid).mid(1, 36);
}

QString NewGUIDString()
{
    const GUID guid = CreateGUID();
    return guid.isNull() ? QString() : GUIDToPlainString(guid);
}

namespace {

bool strutilsIsDigit(QChar c)
{
    // Compares with the ASCII digits, because QChar::isDigit would also accept the digits of other
    // scripts.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

bool IsDigits(const QString &text)
{
    // all_of is true for an empty range, so empty text passes; callers that need a number must
    // test for that themselves.
    return std::all_of(text.begin(), text.end(), strutilsIsDigit);
}

bool IsAllDigits(const QString &text)
{
    return IsDigits(text);
}

bool IsNotDigitChar(QChar c)
{
    return !strutilsIsDigit(c);
}

bool HasNoLatinLetters(const QString &text)
{
    // Tests the 26 basic letters in both cases; accented Latin letters are not counted, and empty
    // text passes.
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    });
}

bool OnlyDigitsAnd(const QString &text, const QString &allowed)
{
    return std::all_of(text.begin(), text.end(),
                       [&](QChar c) { return strutilsIsDigit(c) || allowed.contains(c); });
}

int IncCounter(int &n)
{
    return ++n;
}

bool IsIndividualByCodes(const QString &document, const QString &kpp, const QString &ogrn)
{
    // The order of the tests is the rule: a filled kpp decides against an individual whatever the
    // ogrn says, then the ogrn's length decides, and a mere non-empty document counts when neither
    // did.
    if (!kpp.isEmpty())
        return false;
    if (ogrn.size() == 15)
        return true;
    if (ogrn.size() == 13)
        return false;
    return !document.isEmpty();
}

QString SetFixedSlot(const QString &text, int slot, const QString &value, int width)
{
    // Slots count from 1, and a zero slot or width would give a negative or empty range to
    // replace.
    if (slot < 1 || width < 1)
        throw EZRNError(
            QStringLiteral("SetFixedSlot: недопустимая позиция %1 шириной %2").arg(slot).arg(width));
    // Pads the text up to the end of the wanted slot, so that the range replaced next exists. Slot
    // 3 of width 4 needs at least 12 characters and covers those from 8 to 11.
    QString result = PadRight(text, slot * width);
    // PadLeft does not cut, so a value longer than width would shift the slots behind it.
    result.replace((slot - 1) * width, width, PadLeft(value, width));
    return result;
}

bool IsCodeInFixedList(const QString &text, int slot, const QStringList &codes, int width)
{
    if (slot < 1 || width < 1)
        return false;
    // The cast keeps the product from overflowing int. A slot beyond the end of the text gives an
    // empty part.
    const QString part = text.mid(qsizetype(slot - 1) * width, width).trimmed();
    // A part that fills the whole width and ends in "1" is refused; otherwise its last place is
    // dropped for the lookup. With width 4, "0121" fails and "0122" is looked up as "012".
    if (part.size() == width && part.endsWith(QLatin1Char('1')))
        return false;
    return codes.contains(part.left(width - 1), Qt::CaseSensitive);
}

// ---- numbers ----

namespace {

// A finite value as decimal digits: magnitude = 0.d1d2d3... x 10^exponent,
// with at most 15 significant digits and no trailing zeros ("" for zero).
struct TStrDecimalDigits
{
    bool negative = false;
    // ASCII digits without a point. Empty stands for zero, and that is what the formatting code
    // tests after rounding.
    QByteArray digits;
    int exponent = 0;
};

TStrDecimalDigits strutilsDecimalDigits(double value)
{
    TStrDecimalDigits d;
    // signbit also reports the sign of -0.0, which a comparison with zero would miss.
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    char buf[40];
    // printf's "%.14e" (ties to even), without its locale and for a tenth of the work
    const auto written =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const int n = int(written.ptr - buf);
    // "d.dddddddddddddde+XX", read in place
    const char *e = std::find(buf, buf + n, 'e');
    const char *last = e;
    // The bound keeps the scan behind the point: "1.50000000000000e+02" shrinks to "1.5", and
    // "2.00000000000000e+00" to "2.".
    while (last > buf + 2 && last[-1] == '0') // no trailing zeros
        --last;
    d.digits.reserve(16);
    if (last > buf + 2) {
        d.digits.append(buf[0]);
        d.digits.append(buf + 2, last - (buf + 2));
    } else if (buf[0] != '0') {
        d.digits.append(buf[0]);
    }
    int exponent = 0;
    // from_chars does not accept a plus sign, so a "+" is skipped, while a "-" is left for it to
    // read.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), buf + n, exponent);
    // The printed form has one digit before the point and this one has none, hence the 1 more: 150
    // prints as 1.5e+02 and is held as "15" with exponent 3.
    d.exponent = exponent + 1;
    return d;
}

// Rounds half away from zero to `decimals` digits after the point.
void strutilsRoundDigits(TStrDecimalDigits &d, int decimals)
{
    // The number of leading digits that stay. For 123.456 at two decimals the exponent is 3, so 5
    // digits stay; the sixth, '6', rounds them up to "12346".
    const int keep = d.exponent + decimals;
    if (keep >= d.digits.size())
        return;
    // The first digit lies more than one place behind the last one shown, so the value is below
    // half a unit: 0.004 at one decimal has exponent -2 and keep -1.
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    // keep may be 0, and then the first digit alone decides: 0.06 at one decimal keeps nothing,
    // rounds up and becomes "1" with exponent 0, which is 0.1.
    const bool up = d.digits.at(keep) >= '5';
    d.digits.truncate(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits.at(i) == '9') {
            d.digits[i] = '0';
            --i;
        }
        if (i >= 0) {
            d.digits[i] = static_cast<char>(d.digits.at(i) + 1);
        } else {
            // All kept digits were nines, or none were kept. 9.99 at one decimal goes from "99" to
            // "00" to "100" with exponent 2, and the loop below trims it to "1", which is 10.
            d.digits.prepend('1');
            ++d.exponent;
        }
    }
    // Restores the rule of no trailing zeros, which the formatting relies on to leave out optional
    // decimals.
    while (d.digits.endsWith('0'))
        d.digits.chop(1);
    if (d.digits.isEmpty())
        d.exponent = 0;
}

struct TStrMaskSection
{
    // Literal text before the first digit placeholder; any literal after that, even one between
    // placeholders, goes to the suffix.
    QString prefix;
    QString suffix;
    bool hasDigits = false;
    // Counts the '0' places before the point; '#' there adds nothing, so a mask "#.#" shows 0.5
    // without a leading zero.
    int minInt = 0;
    // The place of the last '0' after the point, while maxDecimals counts both '0' and '#':
    // "0.0#0" gives 3 and 3, "0.0#" gives 1 and 2.
    int minDecimals = 0;
    int maxDecimals = 0;
    bool grouping = false;
};

QStringList strutilsSplitSections(const QString &mask)
{
    // Starts with one section, so last() is valid from the first character and an empty mask still
    // yields one section.
    QStringList sections{QString()};
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.append(QString());
            continue;
        }
        // Quotes are copied along, both because strutilsParseSection reads them again and because
        // a section of two quotes must differ from an empty one.
        sections.last().append(c);
    }
    return sections;
}

TStrMaskSection strutilsParseSection(const QString &section)
{
    TStrMaskSection s;
    bool afterPoint = false;
    QChar quote;
    for (QChar c : section) {
        QString *literal = s.hasDigits ? &s.suffix : &s.prefix;
        if (!quote.isNull()) {
            // Only the quote that opened the literal closes it, so the other kind may stand inside
            // it as text.
            if (c == quote)
                quote = QChar();
            else
                literal->append(c);
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            s.hasDigits = true;
            if (afterPoint) {
                ++s.maxDecimals;
                if (c == QLatin1Char('0'))
                    s.minDecimals = s.maxDecimals;
            } else if (c == QLatin1Char('0')) {
                ++s.minInt;
            }
        } else if (c == QLatin1Char('.') && !afterPoint) {
            afterPoint = true;
        } else if (c == QLatin1Char(',') && !afterPoint) {
            // A comma anywhere before the point switches grouping on; its place does not matter,
            // as groups are always of three. After the point it is a literal, like a second point.
            s.grouping = true;
        } else {
            literal->append(c);
        }
    }
    return s;
}

QString strutilsFormatDigits(const TStrDecimalDigits &d, const TStrMaskSection &s, const QLocale &locale)
{
    QString intPart;
    const int n = static_cast<int>(d.digits.size());
    // Places that the digits do not reach are zeros: "15" with exponent 4 gives "1500". With an
    // exponent of 0 or less the integer part stays empty until minInt fills it.
    for (int i = 0; i < d.exponent; ++i)
        intPart.append(i < n ? QLatin1Char(d.digits.at(i)) : QLatin1Char('0'));
    // rounding left at most maxDecimals digits after the point
    QString fracPart = d.exponent < 0 ? QString(-d.exponent, QLatin1Char('0')) + QString::fromLatin1(d.digits)
                                      : QString::fromLatin1(d.digits.mid(d.exponent));
    // Fills up to the '0' places of the mask; the '#' places stay away, as the digits carry no
    // trailing zeros.
    while (fracPart.size() < s.minDecimals)
        fracPart.append(QLatin1Char('0'));
    if (intPart.size() < s.minInt)
        intPart = QString(s.minInt - intPart.size(), QLatin1Char('0')) + intPart;
    if (s.grouping && intPart.size() > 3) {
        const QString group = locale.groupSeparator();
        // Goes from right to left, so that an insertion does not move the places still to come:
        // 1234567 gets separators at 4 and then at 1.
        for (qsizetype at = intPart.size() - 3; at > 0; at -= 3)
            intPart.insert(at, group);
    }
    QString text = intPart;
    // No decimals means no point either, so "0.##" shows 5 as "5".
    if (!fracPart.isEmpty())
        text += locale.decimalPoint() + fracPart;
    return text;
}

} // namespace

QString FormatFloat(const QString &mask, double value)
{
    // These two tests come first, because the digit conversion expects a finite value.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Made anew for each call and kept out of the parsed masks, so a change of the default locale
    // shows at once.
    const QLocale locale;
    // A mask is read once: every figure of a sheet is formatted by one of a few.
    struct TParsedMask
    {
        QStringList sections;
        TStrMaskSection parsed[3];
    };
    // One cache per thread, so no lock is needed.
    thread_local QHash<QString, TParsedMask> s_masks;
    auto known = s_masks.constFind(mask);
    if (known == s_masks.cend()) {
        // Keeps the cache bounded when callers build masks freely. It is emptied before the
        // insertion, so the iterator taken from insert() stays valid for the rest of the call.
        if (s_masks.size() > 256)
            s_masks.clear();
        TParsedMask m;
        m.sections = strutilsSplitSections(mask);
        // Missing sections are parsed as empty text, so all three entries can be used without a
        // check.
        for (int i = 0; i < 3; ++i)
            m.parsed[i] = strutilsParseSection(i < m.sections.size() ? m.sections.at(i) : QString());
        known = s_masks.insert(mask, m);
    }
    const QStringList &sections = known->sections;
    // The raw text is needed beside the parsed form: after parsing, a missing section and one of
    // two quotes look alike, yet the second is a real section that prints nothing.
    const auto sectionText = [&](int i) { return i < sections.size() ? sections.at(i) : QString(); };

    TStrDecimalDigits digits = strutilsDecimalDigits(value);
    bool useMinus = false;
    TStrMaskSection section = known->parsed[0];
    // A negative section of its own replaces the sign, so its literals have to show it:
    // "0.0;(0.0)" prints -1.5 as "(1.5)". Without one, the first section is used with a minus in
    // front.
    if (!digits.digits.isEmpty() && digits.negative) {
        if (sectionText(1).isEmpty())
            useMinus = true;
        else
            section = known->parsed[1];
    }
    // Has to wait for the choice of section, because the number of decimals belongs to it.
    strutilsRoundDigits(digits, section.maxDecimals);
    // Rounding decides what counts as zero: -0.001 under "0.00" has no digits left and prints
    // "0.00" without a sign. The third section is taken when there is one; otherwise a negative
    // section chosen above is given up for the first.
    if (digits.digits.isEmpty()) {
        // zero, or a value shown as zero at these decimals
        useMinus = false;
        if (!sectionText(2).isEmpty())
            section = known->parsed[2];
        else if (sections.size() > 1 && digits.negative && !sectionText(1).isEmpty())
            section = known->parsed[0];
    }
    QString text = section.prefix;
    // A section without placeholders prints its literals alone; this is how an empty quoted
    // section blanks a zero.
    if (section.hasDigits)
        text += strutilsFormatDigits(digits, section, locale);
    text += section.suffix;
    return useMinus ? QLatin1Char('-') + text : text;
}

QString LeadingNumber(const QString &text)
{
    // The minus is accepted at any place, so "12-3" is taken whole. LeadingNumberToFloat then
    // raises an error for it and does not read it as 12.
    const QString allowed = QStringLiteral("-0123456789") + QLocale().decimalPoint();
    qsizetype n = 0;
    while (n < text.size() && allowed.contains(text.at(n)))
        ++n;
    return text.left(n);
}

double LeadingNumberToFloat(const QString &text)
{
    const QString number = LeadingNumber(text);
    // A text that does not start with a number is 0; an error is raised just for characters that
    // look like a number but do not form one, such as a lone "-".
    if (number.isEmpty())
        return 0;
    bool ok = false;
    const double value = QLocale().toDouble(number, &ok);
    if (!ok)
        throw EZRNError(QStringLiteral("'%1' is not a valid floating point value").arg(number));
    return value;
}

QString IntToStrOrEmpty(qint64 n)
{
    return n == 0 ? QString() : QString::number(n);
}

qint64 RoundHalfUp(double x)
{
    // compares the fraction, so that 0.49999999999999994 does not become 1
    const double whole = std::trunc(x);
    const double fraction = std::fabs(x - whole);
    // The value has to fit in qint64, as converting a larger double, an infinity or a NaN is
    // undefined.
    qint64 result = static_cast<qint64>(whole);
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (fraction >= 0.5)
        result += x < 0 ? -1 : 1;
    return result;
}

double NormalizeFloat(double x)
{
    if (!std::isfinite(x))
        return x;
    // Every figure a sheet formats comes this way: the value that
    // QString::number(x, 'g', 15).toDouble() gives, without its strings where
    // the two roundings agree. Both round to 15 significant digits correctly
    // and read back correctly; they differ only on an exact tie at the 16th
    // digit (Qt rounds it up, to_chars to even), shown by the 17 digits
    // "...50", and on a zero's sign and an overflow: those take Qt's way.
    const auto qtWay = [x] { return QString::number(x, 'g', 15).toDouble(); };
    if (x == 0)
        return qtWay();
    char buf[40];
    // The absolute value keeps a minus from shifting the digits, so digit k, from the second on,
    // stands at index k.
    const auto digits = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 16);
    // "d.dddddddddddddddde[+-]XX": the 16th and 17th digits at 16 and 17
    if (digits.ec != std::errc() || (buf[16] == '5' && buf[17] == '0'))
        return qtWay();
    // Reuses the buffer, whose 17 digits have served their purpose; this time x keeps its sign,
    // since the text is read back as the result.
    const auto written = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
    double y = 0;
    const auto read = std::from_chars(buf, written.ptr, y);
    // The largest double is such an overflow: its 15 digits round up to 1.79769313486232e308,
    // which no longer fits in a double.
    if (written.ec != std::errc() || read.ec != std::errc() || read.ptr != written.ptr)
        return qtWay();
    return y;
}

QString FloatFormatMask(int decimals, QChar c, bool blankZero)
{
    // The suffix leaves the negative section empty, so a negative value keeps
    // its sign and decimals; the third section, an empty literal, blanks zero.
    QString mask = QStringLiteral("0.");
    // A negative count would be no valid length, so it is treated as 0. Two decimals with '#' give
    // "0.##"; with '0' they give "0.00".
    mask += QString(qMax(decimals, 0), c);
    if (blankZero)
        mask += QStringLiteral(";;\"\"");
    return mask;
}

namespace {

// A whole number of up to 15 digits (zero too) as its mask of FloatFormatMask
// shows it, the text made straight: its digits (its normal form is itself),
// the sign of a value not zero, the point and the decimals' zeros of the
// fixed form. False for any other value, which goes through the mask.
bool strutilsFormatWhole(double x, int decimals, bool fixed, bool blankZero, QString *out)
{
    const double magnitude = std::fabs(x);
    // Written as a negated "less than" so that NaN, for which each comparison is false, is refused
    // along with infinities and values of 16 or more digits.
    if (!(magnitude < 1e15) || magnitude != std::trunc(magnitude))
        return false;
    if (magnitude == 0 && blankZero) {
        *out = QString();
        return true;
    }
    QString text = QString::number(qint64(magnitude));
    // The fixed form shows 5 at two decimals as "5", the locale's point and "00"; the other form
    // shows "5", as a mask of '#' places would.
    if (fixed && decimals > 0) {
        text += QLocale().decimalPoint();
        text += QString(decimals, QLatin1Char('0'));
    }
    // The test for zero keeps -0.0 from getting a sign.
    if (magnitude != 0 && x < 0)
        text.prepend(QLatin1Char('-'));
    *out = std::move(text);
    return true;
}

// Powers of ten indexed by the number of decimals. IsShortDecimal limits that index to 0 to 6 and
// has to change along with this table.
constexpr qint64 strutilsDecimalScales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// A value with at most `decimals` decimals (one to six; not zero, below 1e9:
// the nearest double of such a decimal) as its mask of FloatFormatMask shows
// it, the text made straight: the sign, the whole part, the point and the
// decimals, all of them in the fixed form, without the trailing zeros in the
// other. Its normal form is itself and the mask's rounding keeps its digits.
// False for any other value, which goes through the mask.
bool strutilsFormatDecimal(double x, int decimals, bool fixed, QString *out)
{
    qint64 scaled = 0;
    // The short-circuit order matters: scaled is filled, and decimals is known to fit the table,
    // only once IsShortDecimal has returned true.
    if (decimals < 1 || !IsShortDecimal(x, decimals, &scaled))
        return false;
    const qint64 scale = strutilsDecimalScales[decimals];
    qint64 fraction = scaled % scale;
    int shown = decimals;
    // Drops trailing zeros and counts the places left. 12.05 at four decimals is 120500, so the
    // fraction 500 shrinks to 5 with shown at 2.
    if (!fixed)
        for (; shown > 0 && fraction % 10 == 0; --shown)
            fraction /= 10;
    QString text;
    // scaled holds the magnitude, so the sign is added here; for -0.5 the whole part is 0 and
    // could not carry it.
    if (x < 0)
        text += QLatin1Char('-');
    text += QString::number(scaled / scale);
    if (shown > 0) {
        text += QLocale().decimalPoint();
        // The fraction as a number has lost its leading zeros; padding to shown places turns 5
        // back into "05" for 12.05.
        text += QString::number(fraction).rightJustified(shown, QLatin1Char('0'));
    }
    *out = std::move(text);
    return true;
}

} // namespace

bool IsShortDecimal(double x, int decimals, qint64 *scaled)
{
    if (decimals < 0 || decimals > 6)
        return false;
    const double magnitude = std::fabs(x);
    // The negated comparison also refuses NaN. Below 1e9 and with at most six decimals the scaled
    // value stays under about 1e15, where doubles hold whole numbers exactly.
    if (!(magnitude < 1e9) || magnitude == 0)
        return false;
    const qint64 scale = strutilsDecimalScales[decimals];
    const qint64 whole = std::llround(magnitude * double(scale));
    // Dividing back is the real test, as the multiplication may have rounded. 0.125 at two
    // decimals gives 13 and 0.13, which differs, so it is refused; 0.1 gives 10 and comes back as
    // 0.1.
    if (double(whole) / double(scale) != magnitude)
        return false;
    // Filled just on success, with the magnitude and no sign; callers that want the bare test may
    // pass null.
    if (scaled)
        *scaled = whole;
    return true;
}

std::optional<double> PlainDecimalValue(const QString &text)
{
    char buf[24] = {};
    const qsizetype n = text.size();
    // A text longer than the buffer is refused, not cut. from_chars gets the end pointer, so a
    // full buffer needs no terminator.
    if (n == 0 || n > qsizetype(sizeof buf))
        return std::nullopt;
    bool digits = false, point = false;
    // Narrower than from_chars itself, which would also take "inf", "nan" and "1e5". A minus may
    // stand only in front, and neither a plus nor a comma is accepted, whatever the locale.
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9')
            digits = true;
        else if (c == u'.' && !point)
            point = true;
        else if (!(c == u'-' && i == 0))
            return std::nullopt;
        buf[i] = char(c);
    }
    double value = 0;
    const auto read = std::from_chars(buf, buf + n, value);
    // Refuses "-", "." and "-.", which pass the loop without a digit, and any text that was not
    // read to its end.
    if (!digits || read.ec != std::errc() || read.ptr != buf + n)
        return std::nullopt;
    return value;
}

QString FormatFloatUpTo(double x, int decimals, bool blankZero)
{
    // Tries the cheap ways first: whole numbers, then short decimals, both made without a mask.
    // Each must give the same text as the mask would, so a change to the mask's rules has to be
    // made in those helpers too.
    QString whole;
    if (strutilsFormatWhole(x, decimals, false, blankZero, &whole))
        return whole;
    if (strutilsFormatDecimal(x, decimals, false, &whole))
        return whole;
    return FormatFloat(FloatFormatMask(decimals, QLatin1Char('#'), blankZero), NormalizeFloat(x));
}

QString FormatFloatFixed(double x, int decimals, bool blankZero)
{
    QString whole;
    if (strutilsFormatWhole(x, decimals, true, blankZero, &whole))
        return whole;
    if (strutilsFormatDecimal(x, decimals, true, &whole))
        return whole;
    // The general way: noise beyond 15 digits is removed before the mask rounds. The '0' places
    // keep all decimals, where FormatFloatUpTo uses '#'.
    return FormatFloat(FloatFormatMask(decimals, QLatin1Char('0'), blankZero), NormalizeFloat(x));
}

QString FormatFloat2(double x, bool blankZero)
{
    return FormatFloatUpTo(x, 2, blankZero);
}

QString FormatFloat4(double x, bool blankZero)
{
    return FormatFloatUpTo(x, 4, blankZero);
}

QString FormatFloat6(double x, bool blankZero)
{
    return FormatFloatUpTo(x, 6, blankZero);
}

QString FormatFloatMoney(double x, bool blankZero)
{
    return FormatFloatFixed(x, 2, blankZero);
}

TRoundedDigits RoundedDecimalDigits(double x, int decimals)
{
    TRoundedDigits d;
    d.negative = std::signbit(x);
    // Zero, infinities and NaN come back with just the sign set, so a caller that must tell them
    // apart has to test x itself.
    if (x == 0 || !std::isfinite(x))
        return d;
    char buf[48];
    const double magnitude = std::fabs(x);
    // The shortest digits that read back as the value are its 15 significant
    // digits whenever there are no more than 15 of them (any decimal of 15
    // digits survives the way to a double and back); they come cheaper than
    // the digits of a given precision, which stay for the rest.
    auto written = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    // Near the bottom of the double range a value holds fewer than 15 good digits, so its shortest
    // form is not its 15-digit form: the smallest double is 5e-324 in one and
    // 4.94065645841247e-324 in the other.
    const bool normalRange = magnitude >= 1e-290 && magnitude <= 1e290;
    if (!normalRange || std::find(buf, written.ptr, 'e') - buf > 16) // "d." and more than 14 digits
        written = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
    // "d.dddddddddddddde[+-]XX" (the shortest form: "de[+-]XX" for one digit)
    const char *e = std::find(buf, written.ptr, 'e');
    d.digits[d.count++] = buf[0];
    // With a single digit there is no point; the start then equals e and nothing more is copied.
    for (const char *c = buf + (e - buf > 1 ? 2 : 1); c < e; ++c)
        d.digits[d.count++] = *c;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), written.ptr, d.exponent);
    d.exponent += 1;
    // The same count as in strutilsRoundDigits, with negative decimals taken as 0. Both must round
    // alike, or RoundToDecimals would part from the formatted text.
    const int keep = d.exponent + qMax(decimals, 0);
    if (keep < 0) {
        d.count = 0;
        return d;
    }
    if (keep < d.count) {
        const bool up = d.digits[keep] >= '5';
        d.count = keep;
        if (up) {
            int i = keep - 1;
            while (i >= 0 && d.digits[i] == '9')
                d.digits[i--] = '0';
            if (i >= 0) {
                ++d.digits[i];
            } else {
                // All kept digits were nines, or none were kept. 0.995 at two decimals goes from
                // "99" to "100" with exponent 1, trimmed below to "1", which is 1. Fewer digits
                // are kept than were read, so there is room for the one added.
                std::memmove(d.digits + 1, d.digits, static_cast<size_t>(d.count));
                d.digits[0] = '1';
                ++d.count;
                ++d.exponent;
            }
        }
    }
    while (d.count > 0 && d.digits[d.count - 1] == '0')
        --d.count;
    return d;
}

// The value FormatFloatUpTo's text reads back as: 15 significant digits,
// rounded half away from zero, worked out on the digits without the text.
double RoundToDecimals(double x, int decimals)
{
    if (!std::isfinite(x))
        return x;
    char buf[48];
    const auto written = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
    double normal = 0;
    std::from_chars(buf, written.ptr, normal);
    const TRoundedDigits d = RoundedDecimalDigits(normal, decimals);
    // A plain positive zero, so a small negative value does not come back as -0.0.
    if (d.count == 0)
        return 0.0;
    // "-0.DIGITSeEXP" read back
    char text[48];
    char *t = text;
    if (d.negative)
        *t++ = '-';
    *t++ = '0';
    *t++ = '.';
    // The digits are meant as 0.DIGITS, so they can be copied unchanged: -12.345 at two decimals
    // becomes "1235" with exponent 2 and is read back from "-0.1235e2" as -12.35.
    std::memcpy(t, d.digits, static_cast<size_t>(d.count));
    t += d.count;
    *t++ = 'e';
    t = std::to_chars(t, text + sizeof text, d.exponent).ptr;
    double value = 0;
    std::from_chars(text, t, value);
    return value;
}

QString FormatQuantity(double x)
{
    // Small values get more places, as 0.0004 would otherwise round to nothing: it shows as
    // 0.000400. Zero, or what rounds to zero, is blank.
    return FormatFloatFixed(x, x < 0.001 ? 6 : 3, true);
}

QString FormatRate(double x)
{
    return FormatFloatFixed(x, x < 0.01 ? 6 : 2, true);
}

// ---- dates ----

QDate EndOfMonth(const QDate &date)
{
    if (!date.isValid())
        return QDate();
    return QDate(date.year(), date.month(), date.daysInMonth());
}

bool DateInRange(const QDate &start, const QDate &end, const QDate &date)
{
    // An invalid date counts as inside any range, so records without a date are not filtered out.
    if (!date.isValid())
        return true;
    // The start day belongs to the range and the end day does not; an invalid bound leaves that
    // side open.
    const bool fromStart = !start.isValid() || date >= start;
    if (!end.isValid())
        return fromStart;
    return fromStart && date < end;
}

int FullYear(int year)
{
    // Years outside 0 to 100 are taken as full already. Of the rest, 0 to 59 become 2000 to 2059,
    // 60 to 99 become 1960 to 1999, and 100 becomes 2100.
    if (year < 0 || year > 100)
        return year;
    if (year == 100)
        return 2100;
    return year >= 60 ? 1900 + year : 2000 + year;
}

int YearFromDigit(int digit, int currentYear)
{
    // The result is the year ending in the digit among the ten that end with next year. With 2024
    // as the current year, 5 gives 2025 and 6 gives 2016.
    const int last = currentYear + 1;
    // The second remainder keeps the value in 0 to 9 for negative input as well, since % takes the
    // sign of its left side.
    const int wanted = ((digit % 10) + 10) % 10;
    return last - ((((last - wanted) % 10) + 10) % 10);
}

QDate NormalizeDateYear(const QDate &date)
{
    if (!date.isValid())
        return date;
    const QDate full(FullYear(date.year()), date.month(), date.day());
    // If the day does not exist in the full year, the date is returned as it came.
    return full.isValid() ? full : date;
}

namespace {

QString strutilsInvalidDate(const QString &text)
{
    return QStringLiteral("Недопустимая дата: %1").arg(text);
}

// Reads a date as the user types it: day, month and year in the locale's
// order, separated by ".", "/", "-" or blanks; a year of one or two digits
// goes through FullYear, a missing year is this year. Null when not a date.
QDate strutilsReadDate(const QString &text)
{
    static const QRegularExpression fieldsRx(
        QStringLiteral("^\\s*(\\d+)[./\\- ]+(\\d+)(?:[./\\- ]+(\\d+))?\\s*$"));
    const QRegularExpressionMatch m = fieldsRx.match(text);
    if (!m.hasMatch())
        return QDate();
    // Only the order of the letters in the locale's short format matters: "dd.MM.yyyy" gives 0,
    // "M/d/yyyy" gives 1, "yyyy-MM-dd" gives 2. The separators typed need not match it.
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    const qsizetype dayAt = format.indexOf(QLatin1Char('d'));
    const qsizetype monthAt = format.indexOf(QLatin1Char('M'));
    const qsizetype yearAt = format.indexOf(QLatin1Char('y'));
    // field order: 0 = day first, 1 = month first, 2 = year first
    int order = 0;
    if (yearAt >= 0 && yearAt < dayAt && yearAt < monthAt)
        order = 2;
    else if (monthAt >= 0 && monthAt < dayAt)
        order = 1;
    const bool hasYear = m.hasCaptured(3);
    QString dayText, monthText, yearText;
    if (order == 2 && hasYear) {
        yearText = m.captured(1);
        monthText = m.captured(2);
        dayText = m.captured(3);
    } else if (order == 2) {
        monthText = m.captured(1);
        dayText = m.captured(2);
    } else {
        dayText = m.captured(order == 0 ? 1 : 2);
        monthText = m.captured(order == 0 ? 2 : 1);
        yearText = m.captured(3);
    }
    int year = QDate::currentDate().year();
    if (hasYear) {
        year = yearText.toInt();
        // The length as typed decides, not the value: "24" becomes 2024, while "0024" stays the
        // year 24 here.
        if (yearText.size() <= 2)
            year = FullYear(year);
    }
    // A day or month that does not exist, such as 31.02, makes an invalid date, which both callers
    // turn into an error.
    return QDate(year, monthText.toInt(), dayText.toInt());
}

} // namespace

QString NormalizeDateText(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QString();
    const QDate date = strutilsReadDate(text);
    if (!date.isValid())
        throw EZRNError(strutilsInvalidDate(text));
    // Expands years that were typed with leading zeros and so passed the reader unchanged: "0024"
    // ends as 2024 here, whereas StrToDateChecked refuses it.
    return NormalizeDateYear(date).toString(QStringLiteral("dd.MM.yyyy"));
}

QDate StrToDateChecked(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QDate();
    const QDate date = strutilsReadDate(text);
    if (!date.isValid() || date.year() < 1900 || date.year() > 2100)
        throw EZRNError(strutilsInvalidDate(text));
    return date;
}

QDate IncMonthClamped(int months, const QDate &date)
{
    if (!date.isValid())
        return date;
    // addMonths cuts a day that does not exist to the month's last one; the branches below replace
    // that with a day at the start of the next month.
    const QDate usual = date.addMonths(months);
    const int day = date.day();
    const int month = usual.month();
    if (month == 2) {
        // 29 January 2023 plus one month gives 1 March, not 28 February. Days 30 and 31 give 2 and
        // 3 March in leap years too.
        if (day == 29 && !QDate::isLeapYear(usual.year()))
            return QDate(usual.year(), 3, 1);
        if (day == 30)
            return QDate(usual.year(), 3, 2);
        if (day == 31)
            return QDate(usual.year(), 3, 3);
    } else if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) {
        // 31 March plus one month gives 1 May. The month is at most 11 here, so adding 1 stays
        // within the year.
        return QDate(usual.year(), month + 1, 1);
    }
    return usual;
}

// ---- host shortcuts ----

namespace {

THostShortcuts &strutilsHostShortcuts()
{
    // One set for the whole process, created on first use; no lock guards later reads and
    // replacements.
    static THostShortcuts shortcuts;
    return shortcuts;
}

} // namespace

THostShortcuts SetHostShortcuts(THostShortcuts shortcuts)
{
    // Hands back the previous set, so that a caller can put it in again later.
    return std::exchange(strutilsHostShortcuts(), std::move(shortcuts));
}

void GetServerService(ComPtr<IUnknown> &window)
{
    const THostShortcuts &host = strutilsHostShortcuts();
    // Without a host function the pointer is overwritten with null, so an old value does not
    // survive the call.
    window = host.currentWindow ? host.currentWindow() : ComPtr<IUnknown>();
}

bool GetCurrentWindowHandle(quintptr &handle)
{
    // Cleared first, so the handle is 0 when no host function is set.
    handle = 0;
    const THostShortcuts &host = strutilsHostShortcuts();
    return host.currentWindowHandle && host.currentWindowHandle(handle);
}

int GetActiveWindowKind()
{
    const THostShortcuts &host = strutilsHostShortcuts();
    // -1 stands for "no host function set".
    return host.activeWindowKind ? host.activeWindowKind() : -1;
}

void BeginWindowUpdate()
{
    // Without a host function this does nothing, so code using it also runs where no window host
    // exists.
    if (const auto &call = strutilsHostShortcuts().beginWindowUpdate)
        call();
}

void EndWindowUpdate()
{
    if (const auto &call = strutilsHostShortcuts().endWindowUpdate)
        call();
}

void SetWindowDoubleBuffered(bool on)
{
    if (const auto &call = strutilsHostShortcuts().setWindowDoubleBuffered)
        call(on);
}

void StartProgress(const QString &caption, int maximum)
{
    // The host's result goes through OleCheck, unlike that of the window calls above; with no
    // function set there is nothing to check and the call does nothing.
    if (const auto &call = strutilsHostShortcuts().initProgress)
        OleCheck(call(caption, maximum));
}

void StartProgress2(const QString &caption, int value)
{
    if (const auto &call = strutilsHostShortcuts().initProgress2)
        OleCheck(call(caption, value));
}

void StopProgress()
{
    if (const auto &call = strutilsHostShortcuts().deinitProgress)
        OleCheck(call());
}

void StepProgressIndicator()
{
    if (const auto &call = strutilsHostShortcuts().stepProgress)
        OleCheck(call());
}
