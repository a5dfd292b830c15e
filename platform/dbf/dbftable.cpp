// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dbf/dbftable.h"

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

namespace {

constexpr char kDbfFieldTerminator = 0x0D;
constexpr char kDbfEndOfFile = 0x1A;
constexpr int kDbfVfpBacklink = 263;
constexpr qint64 kDbfWriteBehind = 1 << 20; // bytes of appended records kept before a write
constexpr qint64 kDbfReadAhead = 64 * 1024;

constexpr quint8 kDbfLdid866 = 0x65;
constexpr quint8 kDbfLdid866Oem = 0x26;
constexpr quint8 kDbfLdid1251 = 0xC9;

bool DbfIsFoxPro(quint8 version)
{
    return version == 0x30 || version == 0x31 || version == 0xF5;
}
bool DbfIsVisualFoxPro(quint8 version)
{
    return version == 0x30 || version == 0x31;
}
bool DbfIsMemoType(TDbfFieldType t)
{
    return t == TDbfFieldType::Memo || t == TDbfFieldType::Binary || t == TDbfFieldType::General;
}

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

bool DbfValidFieldName(const QString &name)
{
    if (name.isEmpty() || name.size() > 10)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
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
std::optional<double> DbfParseNumberText(QString text, std::optional<qlonglong> *exact)
{
    text = text.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (ok) {
        *exact = n;
        return static_cast<double>(n);
    }
    const double d = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

// `value` scaled by 10^`scale`, written with `decimals` digits after the point.
QByteArray DbfFixedPointText(qlonglong value, int scale, int decimals)
{
    const bool negative = value < 0;
    const qulonglong magnitude = negative ? -static_cast<qulonglong>(value) : static_cast<qulonglong>(value);
    char digits[48];
    char *end = std::to_chars(digits, digits + 24, magnitude).ptr;
    end = std::fill_n(end, decimals - scale, '0');
    qsizetype count = end - digits;
    QByteArray text;
    text.reserve(count + 3);
    if (negative && magnitude != 0)
        text += '-';
    if (decimals > 0 && count <= decimals) { // "0.05", not ".05"
        text += '0';
        text += '.';
        text.append(decimals - count, '0');
        text.append(digits, count);
    } else if (decimals > 0) {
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
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()))
        return QByteArray(length, ' ');
    std::optional<qlonglong> exact;
    double d = 0;
    if (DbfIsIntegral(value)) {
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
        if (!std::isfinite(d)) {
            *reason = QStringLiteral("значение не является числом");
            return {};
        }
        // Rounded half away from zero, as dBASE does.
        const double scaled = d * std::pow(10.0, decimals);
        if (std::fabs(scaled) < 9e15)
            text = DbfFixedPointText(std::llround(scaled), decimals, decimals);
        else
            text = QByteArray::number(d, 'f', decimals); // beyond any field's digits anyway
    }
    if (text.size() > length) {
        *reason = QStringLiteral("число не помещается в поле");
        return {};
    }
    return text.rightJustified(length, ' ');
}

QVariant DbfParseNumber(const char *data, int length, int decimals)
{
    const char *begin = data;
    const char *end = data + length;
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
    const char *from = text[0] == '+' ? text + 1 : text;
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

bool DbfBlank(const char *data, int length)
{
    for (int i = 0; i < length; ++i)
        if (data[i] != ' ' && data[i] != '\0')
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Memo file state

struct TDbfTable::TMemoFile
{
    enum class TKind { Dbt3, Dbt4, Fpt };
    TKind kind = TKind::Dbt3;
    TTableFile file;
    quint32 blockSize = 512;
    quint32 firstBlock = 1;
    quint32 nextFree = 1;    // including blocks waiting in `pending`
    quint32 writtenNext = 1; // as the file has it
    QByteArray pending;      // blocks from writtenNext on
    QByteArray header;       // the header blocks (pack copies them)
    qint64 size = 0;         // of the file, kept so that reading a memo needs no fstat

    void SetNextFree(quint32 next)
    {
        char b[4];
        if (kind == TKind::Fpt)
            TablePutU32BE(b, next);
        else
            TablePutU32LE(b, next);
        file.WriteAt(0, b, 4);
        if (kind == TKind::Fpt)
            TablePutU32BE(header.data(), next);
        else
            TablePutU32LE(header.data(), next);
    }

    // One memo's blocks, padded to whole blocks.
    QByteArray Encode(const QByteArray &content, quint32 fptType) const
    {
        QByteArray out;
        if (kind == TKind::Dbt3) {
            out = content + QByteArray(2, kDbfEndOfFile);
        } else {
            out.resize(8);
            if (kind == TKind::Dbt4) {
                out[0] = char(0xFF);
                out[1] = char(0xFF);
                out[2] = 0x08;
                out[3] = 0x00;
                TablePutU32LE(out.data() + 4, static_cast<quint32>(content.size() + 8));
            } else {
                TablePutU32BE(out.data(), fptType);
                TablePutU32BE(out.data() + 4, static_cast<quint32>(content.size()));
            }
            out += content;
        }
        const qint64 rest = out.size() % blockSize;
        if (rest)
            out.append(QByteArray(blockSize - rest, '\0'));
        return out;
    }
};

// ---------------------------------------------------------------------------
// Records

TDbfRecord::TDbfRecord(const TDbfTable *table, QByteArray bytes) : m_table(table), m_bytes(std::move(bytes))
{}

bool TDbfRecord::IsDeleted() const
{
    return m_bytes.at(0) == '*';
}

void TDbfRecord::SetDeleted(bool deleted)
{
    m_bytes[0] = deleted ? '*' : ' ';
}

static int DbfRecordFieldIndex(const TDbfTable *table, QStringView name)
{
    const int i = table->FieldIndex(name);
    if (i < 0)
        throw EZRNError(
            QStringLiteral("Поле %1 не найдено в таблице %2.").arg(name.toString(), table->FileName()));
    return i;
}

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

bool TDbfRecord::IsNull(int field) const
{
    const TDbfField &f = DbfRecordField(m_table, field);
    const char *p = m_bytes.constData() + f.offset;
    if (f.type == TDbfFieldType::Character)
        return DbfBlank(p, f.length);
    if (DbfIsMemoType(f.type)) {
        if (field < m_pendingMemos.size() && m_pendingMemos.at(field))
            return m_pendingMemos.at(field)->isEmpty();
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
        default:
            return {};
        }
    case TDbfFieldType::Memo:
    case TDbfFieldType::Binary:
    case TDbfFieldType::General: {
        const QByteArray content = field < m_pendingMemos.size() && m_pendingMemos.at(field)
                                       ? *m_pendingMemos.at(field)
                                       : m_table->ReadMemo(f, p);
        if (f.type == TDbfFieldType::Memo)
            return DecodeCodePage(content, m_table->m_codePage);
        return content;
    }
    case TDbfFieldType::Integer:
        return static_cast<int>(qFromLittleEndian<qint32>(p));
    case TDbfFieldType::Double:
        return qFromLittleEndian<double>(p);
    case TDbfFieldType::Currency:
        return static_cast<double>(qFromLittleEndian<qint64>(p)) / 10000.0;
    case TDbfFieldType::DateTime: {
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
    char *p = m_bytes.data() + f.offset;
    QString reason;
    const auto fail = [&](const QString &why) { TableRefuseValue(value, f.name, m_table->FileName(), why); };
    const bool null = value.isNull();
    switch (f.type) {
    case TDbfFieldType::Character: {
        QByteArray bytes = null ? QByteArray() : EncodeCodePage(value.toString(), m_table->m_codePage);
        bytes.truncate(f.length); // dBASE keeps what fits
        std::memset(p, ' ', static_cast<size_t>(f.length));
        std::memcpy(p, bytes.constData(), static_cast<size_t>(bytes.size()));
        return;
    }
    case TDbfFieldType::Numeric:
    case TDbfFieldType::Float: {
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
        if (!d || !d->isValid() || d->year() < 1 || d->year() > 9999)
            fail(QStringLiteral("неверная дата"));
        const int parts[3] = {d->year(), d->month(), d->day()};
        const int widths[3] = {4, 2, 2};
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
        if (value.typeId() == QMetaType::Bool || DbfIsIntegral(value)) {
            p[0] = value.toLongLong() != 0 ? 'T' : 'F';
            return;
        }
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
        if (m_pendingMemos.size() < m_table->FieldCount())
            m_pendingMemos.resize(m_table->FieldCount());
        m_pendingMemos[field] = content;
        return;
    }
    case TDbfFieldType::Integer: {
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
                ok = d && std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 1e10;
                n = exact ? *exact : (ok ? static_cast<qlonglong>(*d) : 0);
            }
            if (!ok)
                fail(QStringLiteral("значение не является целым числом"));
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
        if (f.type == TDbfFieldType::Double) {
            qToLittleEndian<double>(d, p);
            return;
        }
        constexpr double kLimit = 9.2e14; // 2^63 / 10000, with room for rounding
        if (std::fabs(d) >= kLimit)
            fail(QStringLiteral("число не помещается в поле"));
        const qint64 scaled = exact ? *exact * 10000 : std::llround(d * 10000.0);
        qToLittleEndian<qint64>(scaled, p);
        return;
    }
    case TDbfFieldType::DateTime: {
        if (null || DbfBlankDateVariant(value)) {
            std::memset(p, 0, 8);
            return;
        }
        QDateTime dt;
        if (value.typeId() == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else
            dt = QDateTime::fromString(value.toString().trimmed(), Qt::ISODate);
        if (!dt.isValid())
            fail(QStringLiteral("неверные дата и время"));
        TablePutU32LE(p, static_cast<quint32>(dt.date().toJulianDay()));
        TablePutU32LE(p + 4, static_cast<quint32>(dt.time().msecsSinceStartOfDay()));
        return;
    }
    }
}

// ---------------------------------------------------------------------------
// Table

TDbfTable::TDbfTable() : m_file(std::make_unique<TTableFile>()) {}

TDbfTable::~TDbfTable()
{
    try {
        Close();
    } catch (const std::exception &) {
        // the caller who needs to know calls Close itself
    }
}

QString TDbfTable::Corrupt(const QString &what) const
{
    return TableCorruptMessage(m_path, what);
}

std::unique_ptr<TDbfTable> TDbfTable::Open(const QString &path, TDbfOpenMode mode,
                                           std::optional<TCodePage> codePage)
{
    std::unique_ptr<TDbfTable> t(new TDbfTable);
    t->m_path = path;
    t->m_mode = mode;
    t->m_file->Open(
        path, mode == TDbfOpenMode::ReadOnly ? TTableFile::TAccess::Read : TTableFile::TAccess::ReadWrite,
        mode == TDbfOpenMode::Exclusive ? TTableFile::TLock::Exclusive : TTableFile::TLock::Shared);
    t->ReadHeader(codePage);
    t->OpenMemo();
    return t;
}

void TDbfTable::ReadHeader(std::optional<TCodePage> codePage)
{
    const qint64 size = m_file->Size();
    if (size < 32)
        throw EZRNError(Corrupt(QStringLiteral("заголовок обрезан (%1 байт)").arg(size)));
    const QByteArray fixed = m_file->ReadAt(0, 32);
    m_version = static_cast<quint8>(fixed.at(0));
    switch (m_version) {
    case 0x03:
        m_format = TDbfFormat::DBase3;
        break;
    case 0x83:
        m_format = TDbfFormat::DBase3;
        break;
    case 0x8B:
        m_format = TDbfFormat::DBase4;
        break;
    case 0xF5:
        m_format = TDbfFormat::FoxPro2;
        break;
    case 0x30:
    case 0x31:
        m_format = TDbfFormat::VisualFoxPro;
        break;
    default:
        throw EZRNError(QStringLiteral("Файл %1 не является таблицей dBASE или FoxPro (байт версии 0x%2).")
                            .arg(m_path)
                            .arg(m_version, 2, 16, QLatin1Char('0')));
    }
    m_recordCount = TableGetU32LE(fixed.constData() + 4);
    m_headerLength = TableGetU16LE(fixed.constData() + 8);
    m_recordLength = TableGetU16LE(fixed.constData() + 10);
    m_tableFlags = static_cast<quint8>(fixed.at(28));
    m_languageDriver = static_cast<quint8>(fixed.at(29));
    if (m_headerLength < 32 + 32 + 1 || m_headerLength > size)
        throw EZRNError(Corrupt(QStringLiteral("длина заголовка %1 не соответствует размеру файла %2")
                                    .arg(m_headerLength)
                                    .arg(size)));
    m_header = m_file->ReadAt(0, m_headerLength);

    m_fields.clear();
    int pos = 32;
    int offset = 1;
    while (pos < m_headerLength && m_header.at(pos) != kDbfFieldTerminator) {
        if (pos + 32 > m_headerLength)
            break;
        const char *d = m_header.constData() + pos;
        const int nameLength = static_cast<int>(qstrnlen(d, 11));
        TDbfField f;
        f.name = QString::fromLatin1(d, nameLength).trimmed();
        const char typeChar = d[11];
        f.length = static_cast<quint8>(d[16]);
        f.decimals = static_cast<quint8>(d[17]);
        f.offset = offset;
        const std::optional<TDbfFieldType> type = DbfTypeFromChar(typeChar, m_version);
        if (f.name.isEmpty())
            throw EZRNError(Corrupt(QStringLiteral("поле %1 без имени").arg(m_fields.size() + 1)));
        if (!type)
            throw EZRNError(Corrupt(QStringLiteral("поле %1 имеет неизвестный тип '%2'")
                                        .arg(f.name, QString::fromLatin1(&typeChar, 1))));
        f.type = *type;
        const int fixedLength = DbfFixedLength(f.type, m_version);
        if (f.length == 0 || (fixedLength && f.length != fixedLength) ||
            ((f.type == TDbfFieldType::Numeric || f.type == TDbfFieldType::Float) && f.length > 32))
            throw EZRNError(
                Corrupt(QStringLiteral("поле %1 имеет неверную длину %2").arg(f.name).arg(f.length)));
        offset += f.length;
        m_fields.append(f);
        pos += 32;
    }
    if (pos >= m_headerLength || m_header.at(pos) != kDbfFieldTerminator)
        throw EZRNError(Corrupt(QStringLiteral("нет признака конца описания полей")));
    if (m_fields.isEmpty())
        throw EZRNError(Corrupt(QStringLiteral("в таблице нет полей")));
    if (m_recordLength < offset)
        throw EZRNError(Corrupt(
            QStringLiteral("длина записи %1 меньше суммы длин полей %2").arg(m_recordLength).arg(offset)));
    if (m_headerLength + m_recordCount * m_recordLength > size)
        throw EZRNError(
            Corrupt(QStringLiteral("число записей %1 больше, чем помещается в файле").arg(m_recordCount)));
    m_writtenCount = m_recordCount;

    if (codePage)
        m_codePage = *codePage;
    else if (m_languageDriver == kDbfLdid1251)
        m_codePage = TCodePage::Cp1251;
    else
        m_codePage = TCodePage::Cp866; // 0x65, 0x26 and the DOS default of these sets
}

void TDbfTable::OpenMemo()
{
    bool hasMemoField = false;
    for (const TDbfField &f : std::as_const(m_fields))
        hasMemoField = hasMemoField || DbfIsMemoType(f.type);
    if (!hasMemoField)
        return;
    // A plain 0x03 header with memo fields: whichever memo file is there.
    bool foxPro = DbfIsFoxPro(m_version);
    if (m_version == 0x03 && !QFileInfo::exists(DbfMemoPath(m_path, false, true)))
        foxPro = QFileInfo::exists(DbfMemoPath(m_path, true, true));
    m_memoPath = DbfMemoPath(m_path, foxPro, true);
    if (!QFileInfo::exists(m_memoPath))
        throw EZRNError(QStringLiteral("Не найден файл примечаний %1 таблицы %2.").arg(m_memoPath, m_path));
    m_memo = std::make_unique<TMemoFile>();
    m_memo->kind = foxPro ? TMemoFile::TKind::Fpt
                          : (m_version == 0x8B ? TMemoFile::TKind::Dbt4 : TMemoFile::TKind::Dbt3);
    m_memo->file.Open(m_memoPath,
                      m_mode == TDbfOpenMode::ReadOnly ? TTableFile::TAccess::Read
                                                       : TTableFile::TAccess::ReadWrite,
                      TTableFile::TLock::None);
    const qint64 size = m_memo->file.Size();
    m_memo->size = size;
    const auto corrupt = [&](const QString &what) {
        return EZRNError(TableCorruptMessage(m_memoPath, what));
    };
    if (size < 512)
        throw corrupt(QStringLiteral("заголовок обрезан (%1 байт)").arg(size));
    QByteArray header = m_memo->file.ReadAt(0, 512);
    quint32 next;
    if (m_memo->kind == TMemoFile::TKind::Fpt) {
        next = TableGetU32BE(header.constData());
        m_memo->blockSize = TableGetU16BE(header.constData() + 6);
        if (m_memo->blockSize == 0)
            throw corrupt(QStringLiteral("размер блока равен нулю"));
        m_memo->firstBlock = (512 + m_memo->blockSize - 1) / m_memo->blockSize;
    } else {
        next = TableGetU32LE(header.constData());
        const quint32 blockSize =
            m_memo->kind == TMemoFile::TKind::Dbt4 ? TableGetU16LE(header.constData() + 20) : 0;
        m_memo->blockSize = blockSize ? blockSize : 512;
        m_memo->firstBlock = 1;
    }
    const qint64 headerBytes = qint64(m_memo->firstBlock) * m_memo->blockSize;
    if (headerBytes > 512)
        header += m_memo->file.ReadAt(512, qMin<qint64>(headerBytes, size) - 512);
    header.resize(headerBytes, '\0');
    m_memo->header = header;
    // Never trust a stale "next free" that would overwrite memos already there.
    const qint64 used = (size + m_memo->blockSize - 1) / m_memo->blockSize;
    m_memo->nextFree = static_cast<quint32>(qMax<qint64>(qMax<qint64>(next, used), m_memo->firstBlock));
    m_memo->writtenNext = m_memo->nextFree;
}

std::unique_ptr<TDbfTable> TDbfTable::Create(const QString &path, const QList<TDbfFieldDef> &defs,
                                             const TDbfCreateOptions &options)
{
    const auto fail = [&](const QString &why) {
        throw EZRNError(QStringLiteral("Нельзя создать таблицу %1: %2.").arg(path, why));
    };
    std::unique_ptr<TDbfTable> t(new TDbfTable);
    t->m_path = path;
    t->m_mode = TDbfOpenMode::Exclusive;
    t->m_format = options.format;
    t->m_codePage = options.codePage;
    t->m_languageDriver = options.codePage == TCodePage::Cp1251 ? kDbfLdid1251 : kDbfLdid866;
    if (defs.isEmpty())
        fail(QStringLiteral("нет полей"));
    const int maxFields = options.format == TDbfFormat::DBase3 ? 128 : 255;
    if (defs.size() > maxFields)
        fail(QStringLiteral("полей больше %1").arg(maxFields));

    bool memo = false;
    for (const TDbfFieldDef &d : defs)
        memo = memo || DbfIsMemoType(d.type);
    switch (options.format) {
    case TDbfFormat::DBase3:
        t->m_version = memo ? 0x83 : 0x03;
        break;
    case TDbfFormat::DBase4:
        t->m_version = memo ? 0x8B : 0x03;
        break;
    case TDbfFormat::FoxPro2:
        t->m_version = memo ? 0xF5 : 0x03;
        break;
    case TDbfFormat::VisualFoxPro:
        t->m_version = 0x30;
        break;
    }
    // dBASE IV and FoxPro 2 without memo fields share dBASE III's header; keep
    // the memo layout rules of the format asked for.
    const quint8 layoutVersion = options.format == TDbfFormat::VisualFoxPro ? 0x30 : t->m_version;

    int offset = 1;
    for (const TDbfFieldDef &d : defs) {
        if (!DbfValidFieldName(d.name))
            fail(QStringLiteral("неверное имя поля \"%1\"").arg(d.name));
        for (const TDbfField &other : std::as_const(t->m_fields))
            if (other.name.compare(d.name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("поле %1 описано дважды").arg(d.name));
        if (!DbfTypeAllowed(d.type, options.format))
            fail(QStringLiteral("тип поля %1 не поддерживается этим форматом").arg(d.name));
        TDbfField f{d.name, d.type, d.length, d.decimals, offset};
        const int fixedLength = DbfFixedLength(d.type, layoutVersion);
        if (fixedLength) {
            if (f.length != 0 && f.length != fixedLength)
                fail(QStringLiteral("поле %1 должно иметь длину %2").arg(d.name).arg(fixedLength));
            f.length = fixedLength;
            f.decimals = 0;
        } else if (d.type == TDbfFieldType::Character) {
            if (f.length < 1 || f.length > 254)
                fail(QStringLiteral("длина символьного поля %1 должна быть от 1 до 254").arg(d.name));
            f.decimals = 0;
        } else {
            if (f.length < 1 || f.length > 20)
                fail(QStringLiteral("длина числового поля %1 должна быть от 1 до 20").arg(d.name));
            if (f.decimals < 0 || f.decimals > 15 || (f.decimals > 0 && f.decimals > f.length - 2))
                fail(QStringLiteral("неверное число знаков после запятой в поле %1").arg(d.name));
        }
        offset += f.length;
        t->m_fields.append(f);
    }
    if (offset > 65535)
        fail(QStringLiteral("запись длиннее 65535 байт"));
    t->m_recordLength = offset;
    const bool vfp = options.format == TDbfFormat::VisualFoxPro;
    t->m_headerLength = 32 + 32 * static_cast<int>(defs.size()) + 1 + (vfp ? kDbfVfpBacklink : 0);
    t->m_tableFlags = vfp && memo ? 0x02 : 0x00;

    quint32 blockSize = 0;
    if (memo) {
        const bool fpt = options.format == TDbfFormat::FoxPro2 || vfp;
        if (options.format == TDbfFormat::DBase3) {
            blockSize = 512;
        } else if (fpt) {
            blockSize = options.memoBlockSize ? static_cast<quint32>(options.memoBlockSize) : 64;
            if (blockSize < 32 || blockSize > 16384)
                fail(QStringLiteral("размер блока примечаний должен быть от 32 до 16384"));
        } else {
            blockSize = options.memoBlockSize ? static_cast<quint32>(options.memoBlockSize) : 512;
            if (blockSize % 512 != 0 || blockSize > 32768)
                fail(QStringLiteral("размер блока примечаний должен быть кратен 512 и не больше 32768"));
        }
    }

    QByteArray header(t->m_headerLength, '\0');
    header[0] = static_cast<char>(t->m_version);
    TablePutU16LE(header.data() + 8, static_cast<quint16>(t->m_headerLength));
    TablePutU16LE(header.data() + 10, static_cast<quint16>(t->m_recordLength));
    header[28] = static_cast<char>(t->m_tableFlags);
    header[29] = static_cast<char>(t->m_languageDriver);
    for (int i = 0; i < t->m_fields.size(); ++i) {
        const TDbfField &f = t->m_fields.at(i);
        char *d = header.data() + 32 + 32 * i;
        const QByteArray name = f.name.toLatin1();
        std::memcpy(d, name.constData(), static_cast<size_t>(name.size()));
        d[11] = DbfTypeChar(f.type);
        if (DbfIsFoxPro(t->m_version))
            TablePutU32LE(d + 12, static_cast<quint32>(f.offset));
        d[16] = static_cast<char>(f.length);
        d[17] = static_cast<char>(f.decimals);
    }
    header[32 + 32 * defs.size()] = kDbfFieldTerminator;
    const QByteArray date = t->HeaderCountBytes(0);
    std::memcpy(header.data() + 1, date.constData(), 7);
    t->m_header = header;

    t->m_file->Open(path, TTableFile::TAccess::ReadWrite, TTableFile::TLock::Exclusive, true);
    t->m_file->Truncate(0);
    t->m_file->WriteAt(0, header + QByteArray(1, kDbfEndOfFile));

    if (memo) {
        const bool fpt = options.format == TDbfFormat::FoxPro2 || vfp;
        t->m_memoPath = DbfMemoPath(path, fpt, false);
        t->m_memo = std::make_unique<TMemoFile>();
        TMemoFile &m = *t->m_memo;
        m.kind =
            fpt ? TMemoFile::TKind::Fpt
                : (options.format == TDbfFormat::DBase4 ? TMemoFile::TKind::Dbt4 : TMemoFile::TKind::Dbt3);
        m.blockSize = blockSize;
        m.firstBlock = fpt ? (512 + blockSize - 1) / blockSize : 1;
        m.nextFree = m.writtenNext = m.firstBlock;
        m.header = QByteArray(static_cast<qsizetype>(m.firstBlock * blockSize), '\0');
        if (fpt) {
            TablePutU32BE(m.header.data(), m.firstBlock);
            TablePutU16BE(m.header.data() + 6, static_cast<quint16>(blockSize));
        } else {
            TablePutU32LE(m.header.data(), m.firstBlock);
            if (m.kind == TMemoFile::TKind::Dbt3) {
                m.header[16] = 0x03;
            } else {
                const QByteArray base = QFileInfo(path).completeBaseName().toUpper().toLatin1().left(8);
                std::memcpy(m.header.data() + 8, base.constData(), static_cast<size_t>(base.size()));
                TablePutU16LE(m.header.data() + 20, static_cast<quint16>(blockSize));
            }
        }
        m.file.Open(t->m_memoPath, TTableFile::TAccess::ReadWrite, TTableFile::TLock::None, true);
        m.file.Truncate(0);
        m.file.WriteAt(0, m.header);
        m.size = m.header.size();
    }
    return t;
}

void TDbfTable::Close()
{
    if (!m_file->IsOpen())
        return;
    try {
        FlushPending();
    } catch (...) {
        m_file->Close();
        if (m_memo)
            m_memo->file.Close();
        throw;
    }
    m_file->Close();
    if (m_memo)
        m_memo->file.Close();
}

void TDbfTable::Flush()
{
    FlushPending();
}

int TDbfTable::FieldIndex(QStringView name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (QStringView(m_fields.at(i).name).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TDbfTable::HasProductionIndex() const
{
    return (m_tableFlags & 0x01) != 0;
}

void TDbfTable::ClearProductionIndexFlag()
{
    CheckWritable("ClearProductionIndexFlag");
    m_tableFlags &= static_cast<quint8>(~0x01);
    m_header[28] = static_cast<char>(m_tableFlags);
    m_file->WriteAt(28, m_header.constData() + 28, 1);
}

void TDbfTable::CheckWritable(const char *operation) const
{
    if (!m_file->IsOpen())
        throw EZRNError(QStringLiteral("Таблица %1 закрыта.").arg(m_path));
    if (m_mode == TDbfOpenMode::ReadOnly)
        throw EZRNError(QStringLiteral("Таблица %1 открыта только для чтения (%2).")
                            .arg(m_path, QString::fromLatin1(operation)));
}

void TDbfTable::CheckIndex(qint64 index) const
{
    TableCheckRecord(*m_file, m_path, index, m_recordCount);
}

QByteArray TDbfTable::HeaderCountBytes(qint64 count) const
{
    QByteArray b(7, '\0');
    const QDate today = QDate::currentDate();
    b[0] = static_cast<char>(today.year() - 1900);
    b[1] = static_cast<char>(today.month());
    b[2] = static_cast<char>(today.day());
    TablePutU32LE(b.data() + 3, static_cast<quint32>(count));
    return b;
}

void TDbfTable::ReloadCounts()
{
    if (m_mode != TDbfOpenMode::Shared)
        return;
    // Another shared writer may have appended since: its count and memo blocks count.
    const qint64 size = m_file->Size();
    const QByteArray counts = m_file->ReadAt(4, 4);
    const qint64 count = TableGetU32LE(counts.constData());
    if (m_headerLength + count * m_recordLength > size)
        throw EZRNError(
            Corrupt(QStringLiteral("число записей %1 больше, чем помещается в файле").arg(count)));
    m_recordCount = m_writtenCount = count;
    if (m_memo) {
        const QByteArray next = m_memo->file.ReadAt(0, 4);
        const qint64 stored = m_memo->kind == TMemoFile::TKind::Fpt ? TableGetU32BE(next.constData())
                                                                    : TableGetU32LE(next.constData());
        m_memo->size = m_memo->file.Size();
        const qint64 used = (m_memo->size + m_memo->blockSize - 1) / m_memo->blockSize;
        m_memo->nextFree = m_memo->writtenNext =
            static_cast<quint32>(qMax<qint64>(qMax<qint64>(stored, used), m_memo->firstBlock));
    }
    m_cacheFirst = -1;
}

TDbfRecord TDbfTable::NewRecord() const
{
    QByteArray bytes(m_recordLength, ' ');
    for (const TDbfField &f : m_fields) {
        char *p = bytes.data() + f.offset;
        switch (f.type) {
        case TDbfFieldType::Logical:
            p[0] = '?';
            break;
        case TDbfFieldType::Integer:
        case TDbfFieldType::Double:
        case TDbfFieldType::DateTime:
        case TDbfFieldType::Currency:
            std::memset(p, 0, static_cast<size_t>(f.length));
            break;
        case TDbfFieldType::Memo:
        case TDbfFieldType::Binary:
        case TDbfFieldType::General:
            if (DbfIsVisualFoxPro(m_version))
                std::memset(p, 0, static_cast<size_t>(f.length));
            break;
        default:
            break;
        }
    }
    return TDbfRecord(this, std::move(bytes));
}

TDbfRecord TDbfTable::ReadRecord(qint64 index) const
{
    CheckIndex(index);
    if (index >= m_writtenCount) {
        const qint64 at = (index - m_writtenCount) * m_recordLength;
        return TDbfRecord(this, m_pendingRecords.mid(at, m_recordLength));
    }
    const qint64 cached = m_cacheFirst < 0 ? 0 : m_readCache.size() / m_recordLength;
    if (m_cacheFirst < 0 || index < m_cacheFirst || index >= m_cacheFirst + cached) {
        const qint64 count =
            qMin<qint64>(qMax<qint64>(1, kDbfReadAhead / m_recordLength), m_writtenCount - index);
        m_cacheFirst = -1;
        m_readCache.resize(count * m_recordLength);
        m_file->ReadAt(m_headerLength + index * m_recordLength, m_readCache.data(), m_readCache.size(),
                       Corrupt(QStringLiteral("запись %1 обрывается раньше конца файла").arg(index + 1)));
        m_cacheFirst = index;
    }
    return TDbfRecord(this, m_readCache.mid((index - m_cacheFirst) * m_recordLength, m_recordLength));
}

bool TDbfTable::IsDeleted(qint64 index) const
{
    return ReadRecord(index).IsDeleted();
}

quint32 TDbfTable::MemoPointer(const TDbfField &field, const char *pointer) const
{
    if (DbfIsVisualFoxPro(m_version))
        return TableGetU32LE(pointer);
    QByteArray text(pointer, field.length);
    text.replace('\0', ' ');
    text = text.trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qulonglong block = text.toULongLong(&ok);
    if (!ok || block > std::numeric_limits<quint32>::max())
        throw EZRNError(Corrupt(QStringLiteral("неверная ссылка на примечание в поле %1").arg(field.name)));
    return static_cast<quint32>(block);
}

void TDbfTable::PutMemoPointer(const TDbfField &field, char *pointer, quint32 block) const
{
    if (DbfIsVisualFoxPro(m_version)) {
        TablePutU32LE(pointer, block);
        return;
    }
    const QByteArray text =
        block ? QByteArray::number(block).rightJustified(field.length, ' ') : QByteArray(field.length, ' ');
    std::memcpy(pointer, text.constData(), static_cast<size_t>(field.length));
}

// Content of the memo in `block` of a memo file of `size` bytes; `fptType`
// receives the FoxPro block type.
static QByteArray DbfReadMemoBlock(const TTableFile &file, qint64 size, quint32 blockSize, quint32 firstBlock,
                                   bool fpt, quint32 block, const QString &fieldName, quint32 *fptType)
{
    const auto corrupt = [&](const QString &what) {
        return EZRNError(TableCorruptMessage(file.Path(), what));
    };
    const qint64 offset = qint64(block) * blockSize;
    if (block < firstBlock)
        throw corrupt(
            QStringLiteral("поле %1 ссылается на блок %2 внутри заголовка").arg(fieldName).arg(block));
    if (offset + 8 > size && (fpt || offset >= size))
        throw corrupt(
            QStringLiteral("поле %1 ссылается на блок %2 за концом файла").arg(fieldName).arg(block));
    const auto pastEnd = [&] {
        return corrupt(
            QStringLiteral("примечание поля %1 в блоке %2 выходит за конец файла").arg(fieldName).arg(block));
    };
    // One read covers the block head and, mostly, the whole memo.
    QByteArray chunk(static_cast<qsizetype>(qMin<qint64>(qMax<quint32>(blockSize, 512), size - offset)),
                     Qt::Uninitialized);
    file.ReadAt(offset, chunk.data(), chunk.size());
    const auto fromOffset = [&](qint64 skip, qint64 length) {
        if (skip + length <= chunk.size())
            return chunk.mid(skip, length);
        return file.ReadAt(offset + skip, length);
    };
    if (fpt) {
        if (fptType)
            *fptType = TableGetU32BE(chunk.constData());
        const qint64 length = TableGetU32BE(chunk.constData() + 4);
        if (offset + 8 + length > size)
            throw pastEnd();
        return fromOffset(8, length);
    }
    const char *head = chunk.constData();
    if (chunk.size() >= 8 && static_cast<quint8>(head[0]) == 0xFF && static_cast<quint8>(head[1]) == 0xFF &&
        head[2] == 0x08 && head[3] == 0x00) {
        const qint64 length = TableGetU32LE(head + 4);
        if (length < 8 || offset + length > size)
            throw pastEnd();
        return fromOffset(8, length - 8);
    }
    // dBASE III: the text runs to the first end-of-file byte (or the end of the file).
    QByteArray content;
    for (qint64 at = offset;;) {
        const qsizetype end = chunk.indexOf(kDbfEndOfFile);
        if (end >= 0)
            return content.isEmpty() ? chunk.left(end) : content + chunk.left(end);
        content += chunk;
        at += chunk.size();
        if (at >= size)
            return content;
        chunk.resize(qMin<qint64>(blockSize, size - at));
        file.ReadAt(at, chunk.data(), chunk.size());
    }
}

QByteArray TDbfTable::ReadMemo(const TDbfField &field, const char *pointer) const
{
    const quint32 block = MemoPointer(field, pointer);
    if (block == 0)
        return {};
    if (!m_memo || !m_memo->file.IsOpen())
        throw EZRNError(QStringLiteral("Таблица %1 закрыта.").arg(m_path));
    const TMemoFile &m = *m_memo;
    if (block >= m.writtenNext && block < m.nextFree) { // written by this table, still in the buffer
        const qint64 at = qint64(block - m.writtenNext) * m.blockSize;
        const char *p = m.pending.constData() + at;
        if (m.kind == TMemoFile::TKind::Fpt)
            return QByteArray(p + 8, TableGetU32BE(p + 4));
        if (m.kind == TMemoFile::TKind::Dbt4)
            return QByteArray(p + 8, TableGetU32LE(p + 4) - 8);
        const qsizetype end = QByteArrayView(p, m.pending.size() - at).indexOf(kDbfEndOfFile);
        return QByteArray(p, end < 0 ? m.pending.size() - at : end);
    }
    return DbfReadMemoBlock(m.file, m.size, m.blockSize, m.firstBlock, m.kind == TMemoFile::TKind::Fpt, block,
                            field.name, nullptr);
}

QByteArray TDbfTable::PrepareRecordBytes(const TDbfRecord &record)
{
    if (record.m_table != this)
        throw EZRNError(QStringLiteral("Запись принадлежит другой таблице, а не %1.").arg(m_path));
    QByteArray bytes = record.m_bytes;
    for (int i = 0; i < record.m_pendingMemos.size(); ++i) {
        if (!record.m_pendingMemos.at(i))
            continue;
        const TDbfField &f = m_fields.at(i);
        const QByteArray &content = *record.m_pendingMemos.at(i);
        quint32 block = 0;
        if (!content.isEmpty()) {
            const QByteArray blocks = m_memo->Encode(content, f.type == TDbfFieldType::Memo ? 1 : 2);
            block = m_memo->nextFree;
            m_memo->pending += blocks;
            m_memo->nextFree += static_cast<quint32>(blocks.size() / m_memo->blockSize);
        }
        PutMemoPointer(f, bytes.data() + f.offset, block);
    }
    return bytes;
}

void TDbfTable::FlushPending()
{
    if (!m_file->IsOpen())
        return;
    const bool memoPending = m_memo && !m_memo->pending.isEmpty();
    if (m_pendingRecords.isEmpty() && !memoPending)
        return;
    try {
        // Memo blocks first: a failure afterwards leaves only unused blocks.
        if (memoPending) {
            const qint64 end = qint64(m_memo->writtenNext) * m_memo->blockSize + m_memo->pending.size();
            m_memo->file.WriteAt(qint64(m_memo->writtenNext) * m_memo->blockSize, m_memo->pending);
            m_memo->size = qMax(m_memo->size, end);
            m_memo->SetNextFree(m_memo->nextFree);
            m_memo->writtenNext = m_memo->nextFree;
            m_memo->pending.resize(0); // keeps the buffer for the next batch
        }
        if (!m_pendingRecords.isEmpty()) {
            m_pendingRecords.append(kDbfEndOfFile);
            m_file->WriteAt(m_headerLength + m_writtenCount * m_recordLength, m_pendingRecords);
            m_pendingRecords.resize(0);
            // The count goes last, so a reader never sees records that are not there.
            const QByteArray counts = HeaderCountBytes(m_recordCount);
            m_file->WriteAt(1, counts);
            std::memcpy(m_header.data() + 1, counts.constData(), 7);
            m_writtenCount = m_recordCount;
        }
    } catch (...) {
        DropPending();
        throw;
    }
}

void TDbfTable::DropPending() noexcept
{
    m_pendingRecords.clear();
    m_recordCount = m_writtenCount;
    try {
        m_file->Truncate(m_headerLength + m_writtenCount * m_recordLength);
        m_file->WriteAt(m_headerLength + m_writtenCount * m_recordLength, &kDbfEndOfFile, 1);
        m_file->WriteAt(1, HeaderCountBytes(m_writtenCount));
    } catch (const std::exception &) {
        // the header still holds the count written before
    }
    if (m_memo) {
        m_memo->pending.clear();
        m_memo->nextFree = m_memo->writtenNext;
        try {
            m_memo->file.Truncate(qint64(m_memo->writtenNext) * m_memo->blockSize);
            m_memo->SetNextFree(m_memo->writtenNext);
            m_memo->size = m_memo->file.Size();
        } catch (const std::exception &) {
            // unused blocks at the end harm no reader
        }
    }
}

qint64 TDbfTable::AppendRecord(const TDbfRecord &record)
{
    CheckWritable("AppendRecord");
    if (m_recordCount >= std::numeric_limits<quint32>::max())
        throw EZRNError(QStringLiteral("Таблица %1 заполнена.").arg(m_path));
    TTableWriteLock lock(*m_file, m_mode == TDbfOpenMode::Shared);
    ReloadCounts();
    if (m_pendingRecords.capacity() < kDbfWriteBehind)
        m_pendingRecords.reserve(kDbfWriteBehind + m_recordLength + 1);
    m_pendingRecords += PrepareRecordBytes(record);
    const qint64 index = m_recordCount++;
    if (m_mode != TDbfOpenMode::Exclusive || m_pendingRecords.size() >= kDbfWriteBehind)
        FlushPending();
    return index;
}

void TDbfTable::WriteRecord(qint64 index, const TDbfRecord &record)
{
    CheckWritable("WriteRecord");
    FlushPending();
    TTableWriteLock lock(*m_file, m_mode == TDbfOpenMode::Shared);
    ReloadCounts();
    CheckIndex(index);
    QByteArray bytes = PrepareRecordBytes(record);
    try {
        FlushPending(); // the memo blocks
        m_file->WriteAt(m_headerLength + index * m_recordLength, bytes);
        m_file->WriteAt(1, HeaderCountBytes(m_recordCount));
    } catch (...) {
        DropPending();
        throw;
    }
    m_cacheFirst = -1;
}

void TDbfTable::SetDeleted(qint64 index, bool deleted)
{
    CheckWritable("SetDeleted");
    FlushPending();
    TTableWriteLock lock(*m_file, m_mode == TDbfOpenMode::Shared);
    ReloadCounts();
    CheckIndex(index);
    const char flag = deleted ? '*' : ' ';
    m_file->WriteAt(m_headerLength + index * m_recordLength, &flag, 1);
    m_cacheFirst = -1;
}

void TDbfTable::Zap()
{
    CheckWritable("Zap");
    if (m_mode != TDbfOpenMode::Exclusive)
        throw EZRNError(QStringLiteral("Таблица %1 должна быть открыта монопольно.").arg(m_path));
    m_pendingRecords.clear();
    m_file->Truncate(m_headerLength);
    m_file->WriteAt(m_headerLength, &kDbfEndOfFile, 1);
    const QByteArray counts = HeaderCountBytes(0);
    m_file->WriteAt(1, counts);
    std::memcpy(m_header.data() + 1, counts.constData(), 7);
    m_recordCount = m_writtenCount = 0;
    if (m_memo) {
        m_memo->pending.clear();
        m_memo->file.Truncate(qint64(m_memo->firstBlock) * m_memo->blockSize);
        m_memo->size = qint64(m_memo->firstBlock) * m_memo->blockSize;
        m_memo->nextFree = m_memo->writtenNext = m_memo->firstBlock;
        m_memo->SetNextFree(m_memo->firstBlock);
    }
    m_cacheFirst = -1;
}

void TDbfTable::Pack()
{
    CheckWritable("Pack");
    if (m_mode != TDbfOpenMode::Exclusive)
        throw EZRNError(QStringLiteral("Таблица %1 должна быть открыта монопольно.").arg(m_path));
    FlushPending();

    // The packed copies are written beside the originals, then renamed over
    // them; the copy of the table is locked before it takes the table's name.
    const QString tablePack = m_path + QStringLiteral(".pack~");
    const QString memoPack = m_memoPath + QStringLiteral(".pack~");
    TTableFile table;
    TTableFile memo;
    const auto removeCopies = [&] {
        table.Close();
        memo.Close();
        QFile::remove(tablePack);
        if (m_memo)
            QFile::remove(memoPack);
    };
    qint64 kept = 0;
    quint32 memoNext = m_memo ? m_memo->firstBlock : 0;
    try {
        table.Open(tablePack, TTableFile::TAccess::ReadWrite, TTableFile::TLock::Exclusive, true);
        table.Truncate(0);
        if (m_memo) {
            memo.Open(memoPack, TTableFile::TAccess::ReadWrite, TTableFile::TLock::None, true);
            memo.Truncate(0);
            memo.WriteAt(0, m_memo->header);
        }
        QByteArray out;
        QByteArray memoOut;
        qint64 tableAt = m_headerLength;
        qint64 memoAt = m_memo ? qint64(m_memo->firstBlock) * m_memo->blockSize : 0;
        for (qint64 i = 0; i < m_recordCount; ++i) {
            TDbfRecord r = ReadRecord(i);
            if (r.IsDeleted())
                continue;
            QByteArray bytes = r.m_bytes;
            for (const TDbfField &f : std::as_const(m_fields)) {
                if (!DbfIsMemoType(f.type))
                    continue;
                char *pointer = bytes.data() + f.offset;
                const quint32 block = MemoPointer(f, pointer);
                quint32 newBlock = 0;
                if (block) {
                    quint32 type = f.type == TDbfFieldType::Memo ? 1 : 2;
                    const QByteArray content =
                        DbfReadMemoBlock(m_memo->file, m_memo->size, m_memo->blockSize, m_memo->firstBlock,
                                         m_memo->kind == TMemoFile::TKind::Fpt, block, f.name, &type);
                    if (!content.isEmpty()) {
                        const QByteArray blocks = m_memo->Encode(content, type);
                        newBlock = memoNext;
                        memoNext += static_cast<quint32>(blocks.size() / m_memo->blockSize);
                        memoOut += blocks;
                    }
                }
                PutMemoPointer(f, pointer, newBlock);
            }
            out += bytes;
            ++kept;
            if (out.size() >= kDbfWriteBehind) {
                table.WriteAt(tableAt, out);
                tableAt += out.size();
                out.clear();
            }
            if (memoOut.size() >= kDbfWriteBehind) {
                memo.WriteAt(memoAt, memoOut);
                memoAt += memoOut.size();
                memoOut.clear();
            }
        }
        out.append(kDbfEndOfFile);
        table.WriteAt(tableAt, out);
        QByteArray header = m_header;
        const QByteArray counts = HeaderCountBytes(kept);
        std::memcpy(header.data() + 1, counts.constData(), 7);
        table.WriteAt(0, header);
        table.Sync();
        if (m_memo) {
            memo.WriteAt(memoAt, memoOut);
            char next[4];
            if (m_memo->kind == TMemoFile::TKind::Fpt)
                TablePutU32BE(next, memoNext);
            else
                TablePutU32LE(next, memoNext);
            memo.WriteAt(0, next, 4);
            memo.Sync();
        }
        if (m_memo)
            TableReplaceFile(memoPack, m_memoPath);
        TableReplaceFile(tablePack, m_path);
        m_header = header;
    } catch (...) {
        removeCopies();
        throw;
    }
    *m_file = std::move(table);
    m_recordCount = m_writtenCount = kept;
    m_cacheFirst = -1;
    if (m_memo) {
        m_memo->file = std::move(memo);
        m_memo->size = qint64(memoNext) * m_memo->blockSize;
        m_memo->nextFree = m_memo->writtenNext = memoNext;
        if (m_memo->kind == TMemoFile::TKind::Fpt)
            TablePutU32BE(m_memo->header.data(), memoNext);
        else
            TablePutU32LE(m_memo->header.data(), memoNext);
    }
}
