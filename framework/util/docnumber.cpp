// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/docnumber.h"

#include "framework/util/strutils.h"

#include <QtCore/QStringList>

namespace {

// Builds customs document numbers and takes them apart again. MakeDocNumber goes through
// MakeDeclNumber, which compares the date with this boundary to choose the year mode and leaves
// the layout to FormatDocNumber. In the other direction DocNumberDate recognises the date part by
// its length, and ReformatDocNumberYear joins the pieces again around a new year.
const QDate s_docTwoDigitYearsFrom(2023, 1, 1);

QString docPaddedCode(const QString &code)
{
    // Pads but does not cut: "1010" becomes "00001010", while a code longer than 8 characters
    // stays whole.
    return code.trimmed().rightJustified(8, QLatin1Char('0'));
}

// A run of exactly `length` decimal digits from `pos`, or -1.
int docDigits(const QString &text, int pos, int length)
{
    // mid() returns a shorter piece near the end of the text, hence the size check.
    const QString part = text.mid(pos, length);
    if (part.size() != length || !IsDigits(part))
        return -1;
    return part.toInt();
}

} // namespace

int DocYearDigits(int mode, const QDate &date)
{
    return mode == 0 ? date.year() % 100 : date.year() % 10;
}

QString FormatDocNumber(const QString &code, const QString &prefix, const QString &number, int mode,
                        const QDate &date)
{
    // Each arg() call fills the lowest placeholders left, so the calls must keep this order. Code
    // 10702010, 5 March 2024, mode 0 and number 0000001 give "10702010/050324/0000001".
    return QStringLiteral("%1/%2%3/%4%5")
        .arg(docPaddedCode(code), date.toString(QStringLiteral("ddMM")))
        .arg(DocYearDigits(mode, date))
        .arg(prefix, number);
}

QString FormatDocNumberNoPrefix(const QString &code, const QString &number, int mode, const QDate &date)
{
    return FormatDocNumber(code, QString(), number, mode, date);
}

QString MakeDeclNumber(const QString &code, const QString &prefix, const QString &number, const QDate &date)
{
    // 31 December 2022 gives "31122", 1 January 2023 gives "010123".
    return FormatDocNumber(code, prefix, number, date < s_docTwoDigitYearsFrom ? 1 : 0, date);
}

QString MakeDocNumber(const QString &code, const QString &number, const QDate &date)
{
    return MakeDeclNumber(code, QString(), number, date);
}

QString MakeDocNumberLong(const QString &code, const QString &number, const QDate &date)
{
    return code + u'/' + date.toString(QStringLiteral("yyyyMMdd")) + u'/' + number;
}

QString DocNumberCustomsCode(const QString &number)
{
    return number.section(u'/', 0, 0);
}

QDate DocNumberDate(const QString &number)
{
    const QStringList parts = number.split(u'/');
    if (parts.size() < 2)
        return QDate();
    const QString &d = parts[1];
    int day = -1, month = -1, year = -1;
    switch (d.size()) {
    case 5:
        day = docDigits(d, 0, 2);
        month = docDigits(d, 2, 2);
        year = docDigits(d, 4, 1);
        // Only a digit that was read is expanded; -1 has to survive for the check after the
        // switch.
        if (year >= 0)
            year = YearFromDigit(year);
        break;
    case 6:
        day = docDigits(d, 0, 2);
        month = docDigits(d, 2, 2);
        year = docDigits(d, 4, 2);
        if (year >= 0)
            year = FullYear(year);
        break;
    case 8:
        year = docDigits(d, 0, 4);
        month = docDigits(d, 4, 2);
        day = docDigits(d, 6, 2);
        break;
    default:
        return QDate();
    }
    if (day < 0 || month < 0 || year < 0)
        return QDate();
    return QDate(year, month, day); // null when the day or month is out of range
}

QString DocNumberTail(const QString &number, bool withSlash)
{
    const int slash = int(number.lastIndexOf(u'/'));
    if (slash < 0)
        return number;
    return number.mid(withSlash ? slash : slash + 1);
}

bool IsDocNumberLength(const QString &text)
{
    const qsizetype n = text.trimmed().size();
    // For example 8 + 1 + 6 + 1 + 7 = 23, and with a "yyyymmdd" date part 25. The content is not
    // looked at.
    return n == 23 || n == 25;
}

QString ReformatDocNumberYear(const QString &number, int yearWidth)
{
    const QDate date = DocNumberDate(number);
    if (!date.isValid())
        return number;
    QString year;
    // Zero-padded, so 2005 gives "05".
    if (yearWidth == 2)
        year = QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
    else if (yearWidth == 4)
        year = QString::number(date.year());
    else
        year = QString::number(date.year() % 10);
    // Width 4 writes "ddmmyyyy", which DocNumberDate cannot read back: it takes 8 characters as
    // "yyyymmdd", and "01012024" would have month 20.
    return DocNumberCustomsCode(number) + u'/' + date.toString(QStringLiteral("ddMM")) + year +
           DocNumberTail(number, true);
}
