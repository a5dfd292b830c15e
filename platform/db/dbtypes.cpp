// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/dbtypes.h"

#include <QtCore/QLocale>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr qint64 s_epochJulianDay = 2415019; // 30 December 1899
constexpr double s_msPerDay = 86400000.0;

} // namespace

TDateTime QDateToDateTime(QDate value)
{
    if (!value.isValid())
        return 0;
    return static_cast<double>(value.toJulianDay() - s_epochJulianDay);
}

QDate DateTimeToQDate(TDateTime value)
{
    return QDate::fromJulianDay(static_cast<qint64>(std::trunc(value)) + s_epochJulianDay);
}

// The time of day is the absolute fraction, also for days before the epoch.
TDateTime QDateTimeToDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    const double days = QDateToDateTime(value.date());
    const double frac = value.time().msecsSinceStartOfDay() / s_msPerDay;
    return days < 0 ? days - frac : days + frac;
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    const double whole = std::trunc(value);
    qint64 ms = std::llround(std::fabs(value - whole) * s_msPerDay);
    QDate date = DateTimeToQDate(whole);
    if (ms >= qint64(s_msPerDay)) { // rounding reached the next midnight
        ms -= qint64(s_msPerDay);
        date = date.addDays(value < 0 ? -1 : 1);
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime NowDateTime()
{
    return LocalDateTimeAt(QDateTime::currentMSecsSinceEpoch());
}

TDateTime LocalDateTimeAt(qint64 msecs)
{
    constexpr qint64 msPerDay = 86400000, julianDay1970 = 2440588;
    const auto floorDiv = [](qint64 a, qint64 b) { return a / b - (a % b < 0 ? 1 : 0); };
    const qint64 second = floorDiv(msecs, 1000);
    thread_local qint64 s_second = std::numeric_limits<qint64>::min();
    thread_local qint64 s_offsetMs = 0;
    if (second != s_second) {
        s_offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(second * 1000).offsetFromUtc()) * 1000;
        s_second = second;
    }
    const qint64 local = msecs + s_offsetMs;
    const qint64 day = floorDiv(local, msPerDay);
    // as QDateTimeToDateTime reckons the date and the time of day
    const double days = static_cast<double>(day + julianDay1970 - s_epochJulianDay);
    const double frac = static_cast<int>(local - day * msPerDay) / s_msPerDay;
    return days < 0 ? days - frac : days + frac;
}

TFormatSettings &FormatSettings()
{
    static TFormatSettings settings = [] {
        TFormatSettings s;
        const QString point = QLocale::system().decimalPoint();
        s.decimalSeparator = point.isEmpty() ? QChar(u'.') : point.at(0);
        return s;
    }();
    return settings;
}

namespace {

// The significant digits of a number's text (leading zeros not counted,
// trailing ones counted).
int DbTypesFloatTextDigits(const QString &text)
{
    int digits = 0;
    bool leading = true;
    for (const QChar c : text) {
        if (!c.isDigit())
            continue;
        if (leading && c == u'0')
            continue;
        leading = false;
        ++digits;
    }
    return digits;
}

} // namespace

// The same text for the common value with at most six decimals between
// 0.001 and 1e9 (amounts, weights, quantities), from the integer it is a
// decimal fraction of: the smallest number of decimals whose fraction is the
// value again gives the shortest digits. False for any other value.
static bool DbTypesShortDecimalText(double value, QString *out)
{
    static const double pow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    const double a = std::fabs(value);
    if (!(a >= 0.001 && a < 1e9))
        return false;
    for (int k = 0; k <= 6; ++k) {
        const long long n = std::llround(a * pow10[k]);
        if (double(n) / pow10[k] != a)
            continue;
        char digits[24];
        const int len = int(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
        if (k == 0) {
            int zeros = 0;
            while (zeros < len - 1 && digits[len - 1 - zeros] == '0')
                ++zeros;
            const int significant = len - zeros;
            if (significant + (significant > 1 ? 1 : 0) + 4 < len)
                return false; // Qt writes "1e+06": its exponent form is the shorter
        }
        char text[40];
        int p = 0;
        if (value < 0)
            text[p++] = '-';
        if (k == 0) {
            std::memcpy(text + p, digits, std::size_t(len));
            p += len;
        } else if (len <= k) {
            text[p++] = '0';
            text[p++] = '.';
            for (int i = 0; i < k - len; ++i)
                text[p++] = '0';
            std::memcpy(text + p, digits, std::size_t(len));
            p += len;
        } else {
            std::memcpy(text + p, digits, std::size_t(len - k));
            p += len - k;
            text[p++] = '.';
            std::memcpy(text + p, digits + len - k, std::size_t(k));
            p += k;
        }
        *out = QString::fromLatin1(text, p);
        return true;
    }
    return false;
}

// The text QString::number(value, 'g', QLocale::FloatingPointShortest) makes,
// read off std::to_chars: the same shortest digits and the same choice of the
// exponent form where it is the shorter, without the locale machinery. Below
// 1e15 the two agree (above it to_chars writes a plain number's every digit);
// false there, and Qt's own path makes the text.
static bool DbTypesShortestText(double value, QString *out)
{
    if (value == 0) {
        *out = QStringLiteral("0"); // -0 as well
        return true;
    }
    if (!(std::fabs(value) < 1e15))
        return false;
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    if (r.ec != std::errc())
        return false;
    *out = QString::fromLatin1(buf, r.ptr - buf);
    return true;
}

QString FloatToStr(double value, int digits)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    const int precision = digits > 0 && digits < 15 ? digits : 15;
    // The shortest text that reads back as the value is the same text when
    // it has no more digits than asked and no exponent, and is far cheaper
    // than rounding to the precision (which takes the bignum path).
    QString s;
    // a short decimal has at most 15 digits (nine before the point, six after) and no exponent
    if (!DbTypesShortDecimalText(value, &s) || precision < 15) {
        if (s.isEmpty() && !DbTypesShortestText(value, &s))
            s = QString::number(value, 'g', QLocale::FloatingPointShortest);
        if (s.contains(u'e') || DbTypesFloatTextDigits(s) > precision)
            s = QString::number(value, 'g', precision);
        if (s.contains(u'e')) {
            s.replace(QStringLiteral("e+"), QStringLiteral("E"));
            s.replace(u'e', u'E');
        }
    }
    const QChar sep = FormatSettings().decimalSeparator;
    if (sep != u'.')
        s.replace(u'.', sep);
    return s;
}

// The plain decimal text ("-123.45", "0,5": digits with at most one point or
// comma and a sign) read straight off its characters: the same correctly
// rounded number as QString::toDouble. False for any other text, which then
// takes Qt's path.
static bool DbTypesPlainDecimal(const QString &text, double *value)
{
    const qsizetype n = text.size();
    if (n == 0 || n > 40)
        return false;
    char buf[48];
    bool point = false;
    int digits = 0;
    const QChar *p = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c >= u'0' && c <= u'9') {
            buf[i] = char(c);
            ++digits;
        } else if ((c == u'.' || c == u',') && !point && digits > 0 && i + 1 < n) {
            buf[i] = '.';
            point = true;
        } else if (c == u'-' && i == 0 && n > 1) {
            buf[i] = '-';
        } else {
            return false;
        }
    }
    double v = 0;
    const std::from_chars_result r = std::from_chars(buf, buf + n, v);
    if (r.ec != std::errc() || r.ptr != buf + n)
        return false;
    *value = v;
    return true;
}

bool FloatTextReadsBack(double value)
{
    const QChar sep = FormatSettings().decimalSeparator;
    if (sep != u'.' && sep != u',')
        return false;
    if (value == 0)
        return !std::signbit(value); // -0 is written "0" and read back as +0
    // n / 10^k with n below 2^53 and 10^k exact is the correctly rounded value of
    // that decimal, so its text of at most 15 digits, in whichever form, reads back.
    static const double pow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    const double a = std::fabs(value);
    if (!(a >= 0.001 && a < 1e9))
        return false;
    for (const double p : pow10)
        if (double(std::llround(a * p)) / p == a)
            return true;
    return false;
}

bool TryStrToFloat(const QString &text, double *value)
{
    double plain = 0;
    if (DbTypesPlainDecimal(text, &plain)) {
        if (value)
            *value = plain;
        return true;
    }
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok && value)
        *value = v;
    return ok;
}

// A date in the short date format; the usual "dd.MM.yyyy" written by hand
// (QDate::toString goes through the calendar and locale for every date).
static QString DbTypesDateText(QDate date, const QString &format)
{
    if (format != u"dd.MM.yyyy" || !date.isValid() || date.year() < 1 || date.year() > 9999)
        return date.toString(format);
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    const char16_t text[10] = {
        char16_t(u'0' + d / 10),   char16_t(u'0' + d % 10),       u'.',
        char16_t(u'0' + m / 10),   char16_t(u'0' + m % 10),       u'.',
        char16_t(u'0' + y / 1000), char16_t(u'0' + y / 100 % 10), char16_t(u'0' + y / 10 % 10),
        char16_t(u'0' + y % 10)};
    return QString(reinterpret_cast<const QChar *>(text), 10);
}

QString DateToStr(TDateTime value)
{
    return DbTypesDateText(DateTimeToQDate(value), FormatSettings().shortDateFormat);
}

QString TimeToStr(TDateTime value)
{
    return DateTimeToQDateTime(value).time().toString(FormatSettings().longTimeFormat);
}

QString DateTimeToStr(TDateTime value)
{
    const QDateTime dt = DateTimeToQDateTime(value);
    if (dt.time().msecsSinceStartOfDay() == 0)
        return DbTypesDateText(dt.date(), FormatSettings().shortDateFormat);
    return DbTypesDateText(dt.date(), FormatSettings().shortDateFormat) + u' ' +
           dt.time().toString(FormatSettings().longTimeFormat);
}

int DecimalDigitsAt(QStringView text, qsizetype from, int count)
{
    if (from < 0 || from + count > text.size())
        return -1;
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t d = text[i].unicode();
        if (d < u'0' || d > u'9')
            return -1;
        v = v * 10 + (d - u'0');
    }
    return v;
}

QDate IsoDateFromText(QStringView text)
{
    if (text.size() == 10 && text[4] == u'-' && text[7] == u'-') {
        const int y = DecimalDigitsAt(text, 0, 4), m = DecimalDigitsAt(text, 5, 2),
                  d = DecimalDigitsAt(text, 8, 2);
        if (y >= 0 && m >= 0 && d >= 0)
            return QDate(y, m, d);
    }
    return QDate::fromString(text, Qt::ISODate);
}

bool TryStrToDateTime(const QString &text, TDateTime *value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // The form the SQL drivers give dates in, read without the local-time
    // conversions of the format parser (each asks the time zone again).
    if (t.size() == 10 && t[4] == u'-' && t[7] == u'-') {
        const QDate date = IsoDateFromText(t);
        if (date.isValid()) {
            *value = QDateToDateTime(date);
            return true;
        }
    }
    const TFormatSettings &fs = FormatSettings();
    const QString formats[] = {
        fs.shortDateFormat + u' ' + fs.longTimeFormat,
        fs.shortDateFormat + QStringLiteral(" hh:mm"),
        fs.shortDateFormat,
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"),
        QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd"),
        fs.longTimeFormat,
        QStringLiteral("hh:mm"),
    };
    for (const QString &f : formats) {
        const QDateTime dt = QDateTime::fromString(t, f);
        if (dt.isValid()) {
            // A time alone is the fraction of day 0.
            const bool timeOnly = !f.contains(u'd');
            *value = timeOnly ? dt.time().msecsSinceStartOfDay() / s_msPerDay : QDateTimeToDateTime(dt);
            return true;
        }
    }
    return false;
}

QString FieldTypeName(TFieldType type)
{
    switch (type) {
    case ftString:
        return QStringLiteral("String");
    case ftSmallint:
        return QStringLiteral("SmallInt");
    case ftInteger:
        return QStringLiteral("Integer");
    case ftWord:
        return QStringLiteral("Word");
    case ftBoolean:
        return QStringLiteral("Boolean");
    case ftFloat:
        return QStringLiteral("Float");
    case ftCurrency:
        return QStringLiteral("Currency");
    case ftBCD:
        return QStringLiteral("BCD");
    case ftDate:
        return QStringLiteral("Date");
    case ftTime:
        return QStringLiteral("Time");
    case ftDateTime:
        return QStringLiteral("DateTime");
    case ftBytes:
        return QStringLiteral("Bytes");
    case ftVarBytes:
        return QStringLiteral("VarBytes");
    case ftAutoInc:
        return QStringLiteral("AutoInc");
    case ftBlob:
        return QStringLiteral("Blob");
    case ftMemo:
        return QStringLiteral("Memo");
    case ftGraphic:
        return QStringLiteral("Graphic");
    case ftFmtMemo:
        return QStringLiteral("FmtMemo");
    case ftFixedChar:
        return QStringLiteral("FixedChar");
    case ftWideString:
        return QStringLiteral("WideString");
    case ftLargeint:
        return QStringLiteral("LargeInt");
    case ftVariant:
        return QStringLiteral("Variant");
    case ftGuid:
        return QStringLiteral("Guid");
    case ftTimeStamp:
        return QStringLiteral("TimeStamp");
    case ftWideMemo:
        return QStringLiteral("WideMemo");
    default:
        return QStringLiteral("Unknown");
    }
}
