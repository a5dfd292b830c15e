// SPDX-License-Identifier: GPL-3.0-or-later
// dBASE field values: type letters and lengths, number and date texts, and
// the record that reads and writes them.
#include "platform/dbf/dbffield_p.h"

#include "platform/dbf/dbfmemo_p.h"
#include "platform/dbf/tablefile_p.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// Turns the bytes of a dBASE table record into QVariants and back, and keeps the rules on which
// field types and lengths a table version uses. TDbfRecord looks a field up in its table, then
// reads or writes at that field's offset in the record buffer, through the number and date helpers
// for text types and through little-endian access for binary ones. Memo content goes another way:
// SetValue keeps it in m_pendingMemos, and Value and IsNull look there before they ask the table.
// A record holds its table by plain pointer, so the table must outlive it.
bool DbfIsFoxPro(quint8 version)
{
    return version == 0x30 || version == 0x31 || version == 0xF5;
}
// Narrower than DbfIsFoxPro: 0xF5 is left out, so a table of that version keeps 10-byte memo
// fields where the other two use 4 bytes.
bool DbfIsVisualFoxPro(quint8 version)
{
    return version == 0x30 || version == 0x31;
}
// Types whose content lives outside the record, which holds only a pointer to it. Double shares
// the letter B with Binary but is stored in the record itself, so it is not one of them.
bool DbfIsMemoType(TDbfFieldType t)
{
    return t == TDbfFieldType::Memo || t == TDbfFieldType::Binary || t == TDbfFieldType::General;
}

// Not reversible on its own: Binary and Double both answer 'B', and DbfTypeFromChar needs the
// table version to tell them apart. A value outside the enum gives '?'.
char DbfTypeChar(TDbfFieldType t)
{
    switch (t) {
    case TDbfFieldType::Character:
        return 'C';
    case TDbfFieldType::Numeric:
        return 'N';
    case TDbfFieldType::Float:
        return 'F';
    case TDbfFieldType::Date:
        return 'D';
    case TDbfFieldType::Logical:
        return 'L';
    case TDbfFieldType::Memo:
        return 'M';
    case TDbfFieldType::Binary:
        return 'B';
    case TDbfFieldType::General:
        return 'G';
    case TDbfFieldType::Integer:
        return 'I';
    case TDbfFieldType::Double:
        return 'B';
    case TDbfFieldType::DateTime:
        return 'T';
    case TDbfFieldType::Currency:
        return 'Y';
    }
    return '?';
}

// Letters are matched in upper case only; an unknown letter gives nullopt, so the caller decides
// what to do with such a field.
std::optional<TDbfFieldType> DbfTypeFromChar(char c, quint8 version)
{
    switch (c) {
    case 'C':
        return TDbfFieldType::Character;
    case 'N':
        return TDbfFieldType::Numeric;
    case 'F':
        return TDbfFieldType::Float;
    case 'D':
        return TDbfFieldType::Date;
    case 'L':
        return TDbfFieldType::Logical;
    case 'M':
        return TDbfFieldType::Memo;
    case 'G':
        return TDbfFieldType::General;
    case 'B':
        // The one letter whose meaning depends on the version: an 8-byte number in FoxPro tables,
        // a memo type elsewhere.
        return DbfIsFoxPro(version) ? TDbfFieldType::Double : TDbfFieldType::Binary;
    case 'I':
        return TDbfFieldType::Integer;
    case 'T':
        return TDbfFieldType::DateTime;
    case 'Y':
        return TDbfFieldType::Currency;
    default:
        return std::nullopt;
    }
}

// The length a type always has in `version`; 0 when the length is free.
int DbfFixedLength(TDbfFieldType t, quint8 version)
{
    switch (t) {
    case TDbfFieldType::Date:
        return 8;
    case TDbfFieldType::Logical:
        return 1;
    case TDbfFieldType::Memo:
    case TDbfFieldType::Binary:
    case TDbfFieldType::General:
        // The memo pointer is 4 bytes wide in Visual FoxPro and 10 bytes wide in the other
        // versions.
        return DbfIsVisualFoxPro(version) ? 4 : 10;
    case TDbfFieldType::Integer:
        return 4;
    case TDbfFieldType::Double:
    case TDbfFieldType::DateTime:
    case TDbfFieldType::Currency:
        return 8;
    default:
        return 0;
    }
}

// Says which types a table of the given format may contain. The five basic types fit each format;
// the binary number and time types need Visual FoxPro.
bool DbfTypeAllowed(TDbfFieldType t, TDbfFormat format)
{
    switch (t) {
    case TDbfFieldType::Character:
    case TDbfFieldType::Numeric:
    case TDbfFieldType::Date:
    case TDbfFieldType::Logical:
    case TDbfFieldType::Memo:
        return true;
    case TDbfFieldType::Float:
        return format != TDbfFormat::DBase3;
    case TDbfFieldType::Binary:
        return format == TDbfFormat::DBase4;
    case TDbfFieldType::General:
        return format == TDbfFormat::FoxPro2 || format == TDbfFormat::VisualFoxPro;
    case TDbfFieldType::Integer:
    case TDbfFieldType::Double:
    case TDbfFieldType::DateTime:
    case TDbfFieldType::Currency:
        return format == TDbfFormat::VisualFoxPro;
    }
    return false;
}

// Accepts 1 to 10 characters, a letter first and then letters, digits or underscores: "ID_1"
// passes, "1ST" and "_ID" do not.
bool DbfValidFieldName(const QString &name)
{
    if (name.isEmpty() || name.size() > 10)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Compared by code against the ASCII ranges, because QChar::isLetter would also let
        // Cyrillic and other letters through.
        const char16_t c = name[i].unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digitOrUnderscore = (c >= '0' && c <= '9') || c == '_';
        if (!(letter || (i > 0 && digitOrUnderscore)))
            return false;
    }
    return true;
}

// The memo file of a table: beside it, with the extension in the same case.
QString DbfMemoPath(const QString &tablePath, bool foxPro, bool preferExisting)
{
    return TableCompanionPath(tablePath, foxPro ? QStringLiteral(".FPT") : QStringLiteral(".DBT"),
                              preferExisting);
}

// Bool is not counted as integral; the logical and integer branches of SetValue test for it
// separately.
bool DbfIsIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool DbfIsFloating(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// A number a caller passes as text: dot or comma as decimal separator.
// A plain decimal text ("-12.50", ".5") read without the locale machinery of
// QString::toDouble (the same correctly rounded value); false for any other
// text, which then takes the general path.
static bool DbfParsePlainDecimal(QStringView text, double *out)
{
    char ascii[64];
    if (text.isEmpty() || text.size() > qsizetype(sizeof ascii))
        return false;
    // Both flags cover the whole text: a second point ends the parse, and a text such as "-" or
    // "." without a digit is refused after the loop.
    bool point = false;
    bool digit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c == u'.' && !point)
            point = true;
        else if (!(c == u'-' && i == 0))
            return false;
        // The cast loses nothing, since only digits, a point and a leading minus get this far.
        ascii[i] = char(c);
    }
    if (!digit)
        return false;
    const char *end = ascii + text.size();
    const std::from_chars_result r = std::from_chars(ascii, end, *out);
    return r.ec == std::errc() && r.ptr == end;
}

// The usual number text, already plain: an optional minus, digits and at
// most one point or comma. Read in one pass, with the answers of the general
// path below; false for any other text.
static bool DbfParseUsualNumber(QStringView text, std::optional<qlonglong> *exact, double *out)
{
    char ascii[64];
    if (text.isEmpty() || text.size() > qsizetype(sizeof ascii))
        return false;
    qsizetype digits = 0;
    bool point = false;
    qulonglong whole = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            ++digits;
            // May wrap for a long text with a decimal point, but is used only without a point and
            // with at most 18 digits, where the largest value, 999999999999999999, fits a
            // qlonglong.
            whole = whole * 10 + (c - u'0');
            ascii[i] = char(c);
        } else if ((c == u'.' || c == u',') && !point) {
            point = true;
            // std::from_chars knows only the point as decimal separator, so a comma is changed
            // while copying: "12,50" becomes "12.50".
            ascii[i] = '.';
        } else if (c == u'-' && i == 0) {
            ascii[i] = '-';
        } else {
            return false;
        }
    }
    if (digits == 0)
        return false;
    if (!point) {
        if (digits > 18) // may not fit: the general path decides
            return false;
        // The minus is applied after the digits are gathered; it can only be the first character,
        // so looking at text[0] is enough.
        const qlonglong n = text[0] == u'-' ? -qlonglong(whole) : qlonglong(whole);
        *exact = n;
        *out = static_cast<double>(n);
        return true;
    }
    const char *end = ascii + text.size();
    const std::from_chars_result r = std::from_chars(ascii, end, *out);
    return r.ec == std::errc() && r.ptr == end;
}

std::optional<double> DbfParseNumberText(QString text, std::optional<qlonglong> *exact)
{
    if (double usual = 0; DbfParseUsualNumber(text, exact, &usual))
        return usual;
    // Reached by texts the first parse turns down, such as " 12,5 " with blanks around it, which
    // becomes "12.5" here.
    text = text.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (ok) {
        *exact = n;
        return static_cast<double>(n);
    }
    double plain = 0;
    if (DbfParsePlainDecimal(text, &plain))
        return plain;
    const double d = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

// `value` scaled by 10^`scale`, written with `decimals` digits after the point.
QByteArray DbfFixedPointText(qlonglong value, int scale, int decimals)
{
    const bool negative = value < 0;
    // Negated as an unsigned number, because the smallest qlonglong has no positive counterpart
    // and negating it as signed would overflow.
    const qulonglong magnitude = negative ? -static_cast<qulonglong>(value) : static_cast<qulonglong>(value);
    char digits[48];
    char *end = std::to_chars(digits, digits + 24, magnitude).ptr;
    // Adds zeros to bring the digits from `scale` to `decimals`, so `decimals` must not be below
    // `scale`. The integer 12 with scale 0 and 2 decimals becomes "1200", then "12.00".
    end = std::fill_n(end, decimals - scale, '0');
    qsizetype count = end - digits;
    QByteArray text;
    text.reserve(count + 3);
    if (negative && magnitude != 0)
        text += '-';
    // The value 5 with scale 2 and 2 decimals has one digit, so one zero goes in after the point
    // before it.
    if (decimals > 0 && count <= decimals) { // "0.05", not ".05"
        text += '0';
        text += '.';
        text.append(decimals - count, '0');
        text.append(digits, count);
    } else if (decimals > 0) {
        // The last `decimals` digits go behind the point and the rest in front: "1234" with 2
        // decimals gives "12.34".
        text.append(digits, count - decimals);
        text += '.';
        text.append(digits + count - decimals, decimals);
    } else {
        text.append(digits, count);
    }
    return text;
}

// dBASE number text: right-aligned in `length`, `decimals` after the point.
// Answers an empty array with `reason` set when the value cannot be stored.
QByteArray DbfFormatNumber(const QVariant &value, int length, int decimals, QString *reason)
{
    // Decides the path below: when set, the digits are written from the integer without rounding;
    // when empty, `d` is rounded to the field's decimals.
    std::optional<qlonglong> exact;
    double d = 0;
    const bool usual = value.typeId() == QMetaType::QString &&
                       DbfParseUsualNumber(*static_cast<const QString *>(value.constData()), &exact, &d);
    if (usual) {
        // the usual number text, read where the value holds it: no copy made
    } else if (value.isNull() ||
               (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())) {
        // A null or blank text is stored as spaces, which DbfParseNumber reads back as an empty
        // value.
        return QByteArray(length, ' ');
    } else if (DbfIsIntegral(value)) {
        // A larger unsigned value would turn negative in toLongLong, so it is refused before the
        // conversion.
        if (value.typeId() == QMetaType::ULongLong &&
            value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qlonglong>::max())) {
            *reason = QStringLiteral("число не помещается в поле");
            return {};
        }
        exact = value.toLongLong();
    } else if (DbfIsFloating(value)) {
        d = value.toDouble();
    } else if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const std::optional<double> parsed = DbfParseNumberText(value.toString(), &exact);
        if (!parsed) {
            *reason = QStringLiteral("значение не является числом");
            return {};
        }
        d = *parsed;
    } else {
        *reason = QStringLiteral("значение не является числом");
        return {};
    }
    QByteArray text;
    if (exact) {
        text = DbfFixedPointText(*exact, 0, decimals);
    } else {
        // Infinity and NaN have no digits to write, and llround has no defined result for them.
        if (!std::isfinite(d)) {
            *reason = QStringLiteral("значение не является числом");
            return {};
        }
        // Rounded half away from zero, as dBASE does.
        const double scaled = d * std::pow(10.0, decimals);
        // Below 9e15, just under 2^53, a double still holds each whole number exactly and llround
        // cannot overflow. For 0.125 with 2 decimals, 12.5 rounds to 13 and gives "0.13"; -0.125
        // gives "-0.13".
        if (std::fabs(scaled) < 9e15)
            text = DbfFixedPointText(std::llround(scaled), decimals, decimals);
        else
            text = QByteArray::number(d, 'f', decimals); // beyond any field's digits anyway
    }
    // The sign and the point count towards the length: 1234.5 with 2 decimals is "1234.50", 7
    // characters, and is refused by a field of 6.
    if (text.size() > length) {
        *reason = QStringLiteral("число не помещается в поле");
        return {};
    }
    // Success gives exactly `length` bytes, which SetValue relies on when it copies the whole
    // field width.
    return text.rightJustified(length, ' ');
}

// Reads number text back from a field. With 0 decimals the answer is a qlonglong where possible,
// so large integers keep all their digits; otherwise it is a double. Blank fields give an empty
// QVariant.
QVariant DbfParseNumber(const char *data, int length, int decimals)
{
    const char *begin = data;
    const char *end = data + length;
    // Padding may be spaces or NUL bytes, on either side.
    while (begin < end && (*begin == ' ' || *begin == '\0'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\0'))
        --end;
    if (begin == end)
        return {};
    char text[40];
    const qsizetype n = qMin<qsizetype>(end - begin, sizeof(text));
    std::memcpy(text, begin, static_cast<size_t>(n));
    std::replace(text, text + n, ',', '.');
    // std::from_chars does not accept a leading plus, so it is stepped over.
    const char *from = text[0] == '+' ? text + 1 : text;
    // A field without decimals may still hold text such as "1.5"; the integer parse then stops at
    // the point and the double parse below takes over.
    if (decimals == 0) {
        qlonglong value = 0;
        const auto r = std::from_chars(from, text + n, value);
        if (r.ec == std::errc() && r.ptr == text + n)
            return value;
    }
    double value = 0;
    const auto r = std::from_chars(from, text + n, value);
    if (r.ec == std::errc() && r.ptr == text + n)
        return value;
    return {}; // overflow stars or garbage: nothing to show
}

// Takes a date, the date part of a date and time, or text in one of three layouts, so 5 March 2024
// may come as "20240305", "2024-03-05" or "05.03.2024". A QDate or QDateTime is passed on even
// when invalid, so the caller still has to check isValid.
std::optional<QDate> DbfDateFromVariant(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        for (const QString &format :
             {QStringLiteral("yyyyMMdd"), QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd.MM.yyyy")}) {
            const QDate d = QDate::fromString(text, format);
            if (d.isValid())
                return d;
        }
    }
    return std::nullopt;
}

// An empty text or an invalid date blanks a date field.
bool DbfBlankDateVariant(const QVariant &value)
{
    // Checked before any conversion, so that an empty input clears the field instead of being
    // refused as a wrong date.
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().trimmed().isEmpty();
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    default:
        return false;
    }
}

// NUL bytes count as blank just like spaces; a length of 0 is blank too.
bool DbfBlank(const char *data, int length)
{
    for (int i = 0; i < length; ++i)
        if (data[i] != ' ' && data[i] != '\0')
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Records

TDbfRecord::TDbfRecord(const TDbfTable *table, QByteArray bytes) : m_table(table), m_bytes(std::move(bytes))
{}

// The first byte of the record is the deletion mark, '*' for deleted and a space otherwise, so the
// buffer must never be empty.
bool TDbfRecord::IsDeleted() const
{
    return m_bytes.at(0) == '*';
}

void TDbfRecord::SetDeleted(bool deleted)
{
    m_bytes[0] = deleted ? '*' : ' ';
}

// Raises for an unknown name, so the by-name overloads never pass -1 on as a field number.
static int DbfRecordFieldIndex(const TDbfTable *table, QStringView name)
{
    const int i = table->FieldIndex(name);
    if (i < 0)
        throw EZRNError(
            QStringLiteral("Поле %1 не найдено в таблице %2.").arg(name.toString(), table->FileName()));
    return i;
}

// The bounds check comes before the field's offset is used, since Value and SetValue turn that
// offset into a raw pointer into the record.
static const TDbfField &DbfRecordField(const TDbfTable *table, int field)
{
    if (field < 0 || field >= table->FieldCount())
        throw EZRNError(
            QStringLiteral("Нет поля с номером %1 в таблице %2.").arg(field).arg(table->FileName()));
    return table->Fields().at(field);
}

QVariant TDbfRecord::Value(QStringView name) const
{
    return Value(DbfRecordFieldIndex(m_table, name));
}

void TDbfRecord::SetValue(QStringView name, const QVariant &value)
{
    SetValue(DbfRecordFieldIndex(m_table, name), value);
}

// Each kind of field has its own idea of null: blank bytes for text, no content for memos, and an
// empty answer from Value for the rest. Integer, Double and Currency are therefore never null;
// their zero is an ordinary value.
bool TDbfRecord::IsNull(int field) const
{
    const TDbfField &f = DbfRecordField(m_table, field);
    const char *p = m_bytes.constData() + f.offset;
    if (f.type == TDbfFieldType::Character)
        return DbfBlank(p, f.length);
    if (DbfIsMemoType(f.type)) {
        // Content set on this record counts before the stored pointer, which SetValue does not
        // change. The size check is needed because the list stays short until the first memo is
        // set.
        if (field < m_pendingMemos.size() && m_pendingMemos.at(field))
            return m_pendingMemos.at(field)->isEmpty();
        // Pointer 0 means no memo, so the answer needs no read of the content.
        return m_table->MemoPointer(f, p) == 0;
    }
    return Value(field).isNull();
}

QVariant TDbfRecord::Value(int field) const
{
    const TDbfField &f = DbfRecordField(m_table, field);
    const char *p = m_bytes.constData() + f.offset;
    switch (f.type) {
    case TDbfFieldType::Character: {
        int n = f.length;
        // Only trailing padding is removed; leading spaces are part of the text.
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0'))
            --n;
        return DecodeCodePage(p, n, m_table->m_codePage);
    }
    case TDbfFieldType::Numeric:
    case TDbfFieldType::Float:
        return DbfParseNumber(p, f.length, f.decimals);
    case TDbfFieldType::Date: {
        if (DbfBlank(p, 8))
            return {};
        int ymd[3] = {0, 0, 0};
        const int widths[3] = {4, 2, 2};
        const char *c = p;
        // Walks the 4, 2 and 2 digits of year, month and day: "20240305" gives 2024, 3 and 5. A
        // byte that is not a digit makes the whole date empty, and so does an impossible day such
        // as "20240230".
        for (int part = 0; part < 3; ++part)
            for (int i = 0; i < widths[part]; ++i, ++c) {
                if (*c < '0' || *c > '9')
                    return {};
                ymd[part] = ymd[part] * 10 + (*c - '0');
            }
        const QDate d(ymd[0], ymd[1], ymd[2]);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case TDbfFieldType::Logical:
        switch (p[0]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
            return true;
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            return false;
        // The '?' that SetValue writes for null, a space or any other byte reads as unknown.
        default:
            return {};
        }
    case TDbfFieldType::Memo:
    case TDbfFieldType::Binary:
    case TDbfFieldType::General: {
        const QByteArray content = field < m_pendingMemos.size() && m_pendingMemos.at(field)
                                       ? *m_pendingMemos.at(field)
                                       : m_table->ReadMemo(f, p);
        // Only Memo is text and gets decoded; Binary and General content is returned as raw bytes.
        if (f.type == TDbfFieldType::Memo)
            return DecodeCodePage(content, m_table->m_codePage);
        return content;
    }
    case TDbfFieldType::Integer:
        return static_cast<int>(qFromLittleEndian<qint32>(p));
    case TDbfFieldType::Double:
        return qFromLittleEndian<double>(p);
    case TDbfFieldType::Currency:
        // Stored as a 64-bit count of ten-thousandths: 125000 reads as 12.5.
        return static_cast<double>(qFromLittleEndian<qint64>(p)) / 10000.0;
    case TDbfFieldType::DateTime: {
        // Two 32-bit halves: the Julian day, then the milliseconds since midnight. Noon on 1
        // January 2000 is 2451545 and 43200000. Day 0 marks an empty field, whatever the time half
        // holds.
        const quint32 day = TableGetU32LE(p);
        const quint32 ms = TableGetU32LE(p + 4);
        if (DbfBlank(p, 8) || day == 0)
            return {};
        const QDate d = QDate::fromJulianDay(day);
        const QTime t = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
        if (!d.isValid() || !t.isValid())
            return {};
        return QDateTime(d, t);
    }
    }
    return {};
}

void TDbfRecord::SetValue(int field, const QVariant &value)
{
    const TDbfField &f = DbfRecordField(m_table, field);
    // The non-const data() detaches a shared buffer, so the write does not reach other copies of
    // these bytes.
    char *p = m_bytes.data() + f.offset;
    QString reason;
    // Must not return: the branches below go on to use the parsed value or the formatted text as
    // if it were there.
    const auto fail = [&](const QString &why) { TableRefuseValue(value, f.name, m_table->FileName(), why); };
    const bool null = value.isNull();
    switch (f.type) {
    case TDbfFieldType::Character: {
        // Encoded before it is cut, because the field length counts bytes. The field is then
        // filled with spaces, so a shorter text leaves nothing of the old one behind.
        QByteArray bytes = null ? QByteArray() : EncodeCodePage(value.toString(), m_table->m_codePage);
        bytes.truncate(f.length); // dBASE keeps what fits
        std::memset(p, ' ', static_cast<size_t>(f.length));
        std::memcpy(p, bytes.constData(), static_cast<size_t>(bytes.size()));
        return;
    }
    case TDbfFieldType::Numeric:
    case TDbfFieldType::Float: {
        // An empty array can only mean refusal here, since even a null value is formatted as a
        // field full of spaces.
        const QByteArray text = DbfFormatNumber(value, f.length, f.decimals, &reason);
        if (text.isEmpty())
            fail(reason);
        std::memcpy(p, text.constData(), static_cast<size_t>(f.length));
        return;
    }
    case TDbfFieldType::Date: {
        if (null || DbfBlankDateVariant(value)) {
            std::memset(p, ' ', 8);
            return;
        }
        const std::optional<QDate> d = DbfDateFromVariant(value);
        // The field has four digits for the year, so only 1 to 9999 can be written.
        if (!d || !d->isValid() || d->year() < 1 || d->year() > 9999)
            fail(QStringLiteral("неверная дата"));
        const int parts[3] = {d->year(), d->month(), d->day()};
        const int widths[3] = {4, 2, 2};
        // Writes each part from its last digit backwards, which fills in leading zeros: month 3
        // becomes "03". `at` moves by the width of the part just written, giving offsets 0, 4 and
        // 6.
        for (int part = 0, at = 0; part < 3; at += widths[part++])
            for (int i = widths[part] - 1, v = parts[part]; i >= 0; --i, v /= 10)
                p[at + i] = static_cast<char>('0' + v % 10);
        return;
    }
    case TDbfFieldType::Logical: {
        if (null) {
            p[0] = '?';
            return;
        }
        // Any number other than 0 counts as true.
        if (value.typeId() == QMetaType::Bool || DbfIsIntegral(value)) {
            p[0] = value.toLongLong() != 0 ? 'T' : 'F';
            return;
        }
        // Words are compared in upper case and without outer blanks; "Y" and "TRUE" are stored as
        // 'T', "N" and "FALSE" as 'F'. An empty text means unknown.
        const QString text = value.toString().trimmed().toUpper();
        if (text.isEmpty() || text == QLatin1String("?"))
            p[0] = '?';
        else if (text == QLatin1String("T") || text == QLatin1String("Y") || text == QLatin1String("TRUE"))
            p[0] = 'T';
        else if (text == QLatin1String("F") || text == QLatin1String("N") || text == QLatin1String("FALSE"))
            p[0] = 'F';
        else
            fail(QStringLiteral("значение не является логическим"));
        return;
    }
    case TDbfFieldType::Memo:
    case TDbfFieldType::Binary:
    case TDbfFieldType::General: {
        // Stays empty for a null value, which IsNull then reports as null. Text is encoded for
        // Memo fields only; the binary types insist on a QByteArray.
        QByteArray content;
        if (!null) {
            if (value.typeId() == QMetaType::QByteArray)
                content = value.toByteArray();
            else if (f.type == TDbfFieldType::Memo)
                content = EncodeCodePage(value.toString(), m_table->m_codePage);
            else
                fail(QStringLiteral("ожидаются двоичные данные"));
        }
        // dBASE III memos end at the first end-of-file byte
        if (m_table->m_memo->kind == TDbfTable::TMemoFile::TKind::Dbt3 && content.contains(kDbfEndOfFile))
            fail(QStringLiteral("текст содержит символ 1Ah, недопустимый в примечаниях dBASE III"));
        // Grown to one entry per field on the first memo write, so records whose memos are never
        // set carry no list.
        if (m_pendingMemos.size() < m_table->FieldCount())
            m_pendingMemos.resize(m_table->FieldCount());
        m_pendingMemos[field] = content;
        return;
    }
    case TDbfFieldType::Integer: {
        // The field has no null form, so a null value is stored as 0 and reads back as 0.
        qlonglong n = 0;
        if (!null) {
            bool ok = false;
            if (DbfIsIntegral(value) || value.typeId() == QMetaType::Bool) {
                n = value.toLongLong(&ok);
            } else {
                std::optional<qlonglong> exact;
                const std::optional<double> d = DbfIsFloating(value)
                                                    ? std::optional<double>(value.toDouble())
                                                    : DbfParseNumberText(value.toString(), &exact);
                // Refuses fractions such as 2.5, and the 1e10 bound keeps the cast to qlonglong
                // defined.
                ok = d && std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 1e10;
                n = exact ? *exact : (ok ? static_cast<qlonglong>(*d) : 0);
            }
            if (!ok)
                fail(QStringLiteral("значение не является целым числом"));
            // A whole number such as 3000000000 passes the check above and is refused here, with
            // the reason that it does not fit.
            if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
                fail(QStringLiteral("число не помещается в поле"));
        }
        qToLittleEndian<qint32>(static_cast<qint32>(n), p);
        return;
    }
    case TDbfFieldType::Double:
    case TDbfFieldType::Currency: {
        double d = 0;
        std::optional<qlonglong> exact;
        if (!null) {
            std::optional<double> parsed;
            if (DbfIsIntegral(value)) {
                // Kept beside the double so that Currency can scale it in integer arithmetic.
                exact = value.toLongLong();
                parsed = static_cast<double>(*exact);
            } else if (DbfIsFloating(value)) {
                parsed = value.toDouble();
            } else {
                parsed = DbfParseNumberText(value.toString(), &exact);
            }
            if (!parsed || !std::isfinite(*parsed))
                fail(QStringLiteral("значение не является числом"));
            d = *parsed;
        }
        // Double takes any finite value, so it is written before the Currency limit is applied.
        if (f.type == TDbfFieldType::Double) {
            qToLittleEndian<double>(d, p);
            return;
        }
        constexpr double kLimit = 9.2e14; // 2^63 / 10000, with room for rounding
        if (std::fabs(d) >= kLimit)
            fail(QStringLiteral("число не помещается в поле"));
        // An integer is scaled without rounding; anything else is rounded to four decimals, so
        // 12.34567 becomes 123457 and reads back as 12.3457. The limit above keeps both products
        // inside 64 bits.
        const qint64 scaled = exact ? *exact * 10000 : std::llround(d * 10000.0);
        qToLittleEndian<qint64>(scaled, p);
        return;
    }
    case TDbfFieldType::DateTime: {
        if (null || DbfBlankDateVariant(value)) {
            // Zero bytes make the day 0, which Value reads as empty.
            std::memset(p, 0, 8);
            return;
        }
        // A plain date is stored as midnight of that day; values of other types go through their
        // text, which must be in ISO form such as 2024-03-05T12:30:00.
        QDateTime dt;
        if (value.typeId() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else
            dt = QDateTime::fromString(value.toString().trimmed(), Qt::ISODate);
        if (!dt.isValid())
            fail(QStringLiteral("неверные дата и время"));
        // Same layout as Value reads, day first; the validity check has to come before, as an
        // invalid date has no usable Julian day.
        TablePutU32LE(p, static_cast<quint32>(dt.date().toJulianDay()));
        TablePutU32LE(p + 4, static_cast<quint32>(dt.time().msecsSinceStartOfDay()));
        return;
    }
    }
}
