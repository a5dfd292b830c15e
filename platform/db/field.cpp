// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/field.h"

#include "platform/db/datapacket.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/recordstore_p.h"

#include <QtCore/QIODevice>

#include <cmath>
#include <limits>
#include <optional>

// Two cached pointers, no lookups. Defined here: only this file's classes
// read cells this way.
inline const TColumn *TField::CellInline(std::uint32_t *row) const
{
    if (!m_col) {
        // unbound: the dataset's open may wait for this first read
        if (!m_dataSet || !m_dataSet->OpenPending())
            return nullptr;
        // The open may bind the field, so m_col is tested again. If it is still null the field has
        // no cell to read, and the caller sees a null value.
        m_dataSet->OpenIfPending();
        if (!m_col)
            return nullptr;
    }
    // The row number is read through the pointer on each call, not kept in the field. No current
    // row and a null cell both end as nullptr, so callers cannot tell the two apart.
    const std::uint32_t r = *m_activeRow;
    if (r == NoRow || m_col->isNull(r))
        return nullptr;
    *row = r;
    return m_col;
}

namespace {

// A display mask of the component library's kind: "0" a digit always shown,
// "#" a digit shown when significant, "." the decimal point, "," grouping.
QString formatFloatMask(const QString &mask, double value)
{
    // For example, mask "#,##0.0#" with -1234.5 and a comma separator: two decimals at most, one
    // at least, so "1234.50" loses one zero, is grouped to "1 234", and comes out as "-1 234,5".
    const qsizetype point = mask.indexOf(u'.');
    int decimals = 0;
    if (point >= 0)
        for (qsizetype i = point + 1; i < mask.size() && (mask[i] == u'0' || mask[i] == u'#'); ++i)
            ++decimals;
    // Counts the zeros directly after the point. Trailing zeros of the number are kept up to this
    // many places and dropped beyond it.
    int minDecimals = 0;
    if (point >= 0)
        for (qsizetype i = point + 1; i < mask.size() && mask[i] == u'0'; ++i)
            ++minDecimals;
    const bool grouping = mask.left(point < 0 ? mask.size() : point).contains(u',');
    // The sign is left out here so that the grouping below counts digits alone; it is put back at
    // the end.
    QString text = QString::number(std::fabs(value), 'f', decimals);
    QString intPart = text, frac;
    const qsizetype dot = text.indexOf(u'.');
    if (dot >= 0) {
        intPart = text.left(dot);
        frac = text.mid(dot + 1);
        while (frac.size() > minDecimals && frac.endsWith(u'0'))
            frac.chop(1);
    }
    // Works from the right, so that an inserted space does not shift the places still to come:
    // 1234567 becomes "1234 567", then "1 234 567".
    if (grouping)
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, u' ');
    QString out = intPart;
    if (!frac.isEmpty())
        out += FormatSettings().decimalSeparator + frac;
    // A negative value that rounds to a bare zero gets no minus: -0.4 under the mask "0" shows as
    // "0", not "-0".
    if (value < 0 && (intPart != u"0" || !frac.isEmpty()))
        out.prepend(u'-');
    return out;
}

// An integer from a field's text: nothing for an empty text, an error for
// anything that is not a whole number.
std::optional<qint64> fieldTextToInt(const QString &text)
{
    // An empty text is kept apart from zero, because the setters clear the field for it while the
    // reading side takes it as 0.
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    if (!ok)
        DatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

// Both bounds are allowed values. The test is made in 64 bits, so callers must run it before they
// narrow the value.
void checkFieldRange(qint64 value, qint64 low, qint64 high, const QString &fieldName)
{
    if (value < low || value > high)
        DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                          .arg(value)
                          .arg(fieldName)
                          .arg(low)
                          .arg(high));
}

// Hands out a reference to the slot, so that the lookup and the registration share one table.
TFieldClass &fieldClassSlot(TFieldType type)
{
    // Starts as all null pointers, so a type without a line below, such as ftVariant, has no
    // default class.
    static TFieldClass table[64] = {};
    // The initialiser runs once, on the first call and before a slot is handed out. A class
    // registered later therefore is not overwritten by these defaults.
    static bool filled = [] {
        table[ftString] = &NewField<TStringField>;
        table[ftFixedChar] = &NewField<TStringField>;
        table[ftWideString] = &NewField<TWideStringField>;
        table[ftGuid] = &NewField<TGuidField>;
        table[ftSmallint] = &NewField<TSmallintField>;
        table[ftInteger] = &NewField<TIntegerField>;
        table[ftWord] = &NewField<TWordField>;
        table[ftAutoInc] = &NewField<TAutoIncField>;
        table[ftLargeint] = &NewField<TLargeintField>;
        table[ftBoolean] = &NewField<TBooleanField>;
        table[ftFloat] = &NewField<TFloatField>;
        table[ftCurrency] = &NewField<TCurrencyField>;
        table[ftBCD] = &NewField<TBCDField>;
        table[ftDate] = &NewField<TDateField>;
        table[ftTime] = &NewField<TTimeField>;
        table[ftDateTime] = &NewField<TDateTimeField>;
        table[ftTimeStamp] = &NewField<TDateTimeField>;
        table[ftBlob] = &NewField<TBlobField>;
        table[ftGraphic] = &NewField<TBlobField>;
        table[ftBytes] = &NewField<TBlobField>;
        table[ftVarBytes] = &NewField<TBlobField>;
        table[ftMemo] = &NewField<TMemoField>;
        table[ftFmtMemo] = &NewField<TMemoField>;
        table[ftWideMemo] = &NewField<TWideMemoField>;
        return true;
    }();
    (void)filled;
    static TFieldClass none = nullptr;
    // A type outside the table gets a spare slot that is reset on each such request, so the caller
    // still has a valid reference and reads a null class.
    if (type < 0 || type >= 64) {
        none = nullptr;
        return none;
    }
    return table[type];
}

} // namespace

TFieldClass DefaultFieldClass(TFieldType type)
{
    return fieldClassSlot(type);
}

// Replaces the class for the type in the table all datasets share; later calls of
// DefaultFieldClass return the new one. A type outside the table is ignored without an error.
void RegisterFieldClass(TFieldType type, TFieldClass fieldClass)
{
    if (type >= 0 && type < 64)
        fieldClassSlot(type) = fieldClass;
}

// --- TField ------------------------------------------------------------

TField::TField(TFieldType type, int size) : m_dataType(type), m_size(size) {}

TField::~TField() = default;

// Renaming is allowed on an attached field as long as the dataset is closed. The dataset finds its
// fields through an index, which must be rebuilt or it would still hold the old name.
void TField::SetFieldName(const QString &name)
{
    if (m_dataSet && m_dataSet->Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_fieldName = name;
    if (m_dataSet)
        m_dataSet->RebuildFieldIndex();
}

// May be changed while the dataset is open, unlike name, kind and size. Dropping m_postFieldsKnown
// keeps the dataset from relying on what it gathered under the old setting.
void TField::SetRequired(bool required)
{
    m_required = required;
    if (m_dataSet)
        m_dataSet->m_postFieldsKnown = false;
}

// The type is fixed as soon as the field belongs to a dataset, even a closed one, so it has to be
// set before the field is added.
void TField::SetDataType(TFieldType type)
{
    if (m_dataSet)
        DatabaseError(QStringLiteral("Cannot change the type of field '%1'").arg(m_fieldName));
    m_dataType = type;
}

void TField::SetFieldKind(TFieldKind kind)
{
    if (m_dataSet && m_dataSet->Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    m_fieldKind = kind;
    if (m_dataSet)
        m_dataSet->m_postFieldsKnown = false;
}

void TField::SetSize(int size)
{
    if (m_dataSet && m_dataSet->Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    // CheckSize is virtual, so the field's own class decides. It throws before the assignment, and
    // a refused size leaves the old one in place.
    CheckSize(size);
    m_size = size;
}

// A plain field has no size, so 0 is the one value accepted here; classes with a size override
// this.
void TField::CheckSize(int size) const
{
    if (size != 0)
        DatabaseError(QStringLiteral("Invalid field size"));
}

// Searches the dataset's list in order, so the cost grows with the number of fields. A field
// without a dataset has index -1.
int TField::Index() const
{
    if (!m_dataSet)
        return -1;
    for (int i = 0; i < m_dataSet->FieldCount(); ++i)
        if (m_dataSet->Fields(i) == this)
            return i;
    return -1;
}

void TField::SetIndex(int index)
{
    if (!m_dataSet)
        return;
    auto &list = m_dataSet->m_fields;
    const int from = Index();
    // An index past either end means the first or last place. It names the final position: moving
    // A to 2 in A, B, C, D first leaves B, C, D and then gives B, C, A, D.
    index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    if (from < 0 || from == index)
        return;
    // The entry is moved out first, because the erase destroys what is left in its place.
    auto item = std::move(list[std::size_t(from)]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + index, std::move(item));
    // The index is rebuilt before the event goes out, so that a listener looking up fields meets
    // the new order.
    m_dataSet->RebuildFieldIndex();
    m_dataSet->DataEvent(TDataEvent::LayoutChange);
}

void TField::SetVisible(bool visible)
{
    // Setting the same value again returns early and spares the links a needless layout change.
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (m_dataSet)
        m_dataSet->DataEvent(TDataEvent::LayoutChange);
}

bool TField::IsNumeric() const
{
    // The storage kind alone does not settle it: dates and times are kept as 32-bit integers and
    // date-times as doubles, so those types are taken out by name.
    switch (StorageKindOf(m_dataType)) {
    case TStorageKind::Int32:
        return m_dataType != ftDate && m_dataType != ftTime;
    case TStorageKind::Int64:
        return true;
    case TStorageKind::Double:
        return m_dataType != ftDateTime && m_dataType != ftTimeStamp;
    default:
        return false;
    }
}

int TField::DefaultWidth() const
{
    return 10;
}

// An out-of-line entry for callers that cannot see the body of CellInline, which is defined in
// this source file.
const TColumn *TField::Cell(std::uint32_t *row) const
{
    return CellInline(row);
}

// The answer depends on the class and the bound column, not on the row. The raw cell may stand in
// for AsVariant when the class says the two are equal and the column has the storage kind of the
// field's type; an unbound field answers false.
bool TField::PacketTakesStoredCell() const
{
    // dates go through their variant: a packet's date cell is made from it
    return m_col && AsVariantIsStoredCell() && m_col->kind == StorageKindOf(m_dataType) &&
           m_dataType != ftDate && m_dataType != ftTime && m_dataType != ftDateTime &&
           m_dataType != ftTimeStamp;
}

// Pass storedCell as true only when PacketTakesStoredCell says so, since the raw path skips
// AsVariant and with it any conversion the class makes.
void TField::WriteToPacket(TPacketWriter &w, bool storedCell) const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    if (!c)
        w.Null(); // AsVariant of a null value is null
    else if (storedCell)
        WriteStoreCell(w, *c, r);
    else
        w.Variant(AsVariant());
}

// The one path by which the Write methods below reach a cell. If BeginFieldWrite throws, nothing
// is stored and EndFieldWrite does not run.
template <typename W> void TField::Write(W &&writer)
{
    if (!m_dataSet || m_column < 0)
        DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(m_fieldName));
    m_dataSet->BeginFieldWrite(this);
    // Row and column are fetched after BeginFieldWrite, so that whatever it changes in the dataset
    // is already taken into account. The column comes from the store by its number, not from the
    // cached m_col.
    const std::uint32_t r = m_dataSet->ActiveRow();
    writer(m_dataSet->m_store->columns[std::size_t(m_column)], r);
    m_dataSet->EndFieldWrite(this);
}

void TField::WriteNull()
{
    Write([](TColumn &c, std::uint32_t r) { c.setNull(r); });
}

void TField::WriteBool(bool v)
{
    Write([v](TColumn &c, std::uint32_t r) {
        c.b(r) = v ? 1 : 0;
        // Without this a cell that was null would go on reading as null, because CellInline looks
        // at the flag before the value. The other typed writers do the same.
        c.setNullFlag(r, false);
    });
}

void TField::WriteInt32(std::int32_t v)
{
    Write([v](TColumn &c, std::uint32_t r) {
        c.i32(r) = v;
        c.setNullFlag(r, false);
    });
}

void TField::WriteInt64(std::int64_t v)
{
    Write([v](TColumn &c, std::uint32_t r) {
        c.i64(r) = v;
        c.setNullFlag(r, false);
    });
}

void TField::WriteDouble(double v)
{
    Write([v](TColumn &c, std::uint32_t r) {
        c.f64(r) = v;
        c.setNullFlag(r, false);
    });
}

// The size counts UTF-16 units and 0 sets no limit. With size 5, "abcdefg" is stored as "abcde"
// while editing or inserting, but kept whole in other states such as dsSetKey. Blob and memo texts
// are not cut.
void TField::WriteString(const QString &v)
{
    // A text longer than the field is cut to its size, as the stored column is.
    // Search keys are never cut, so that a longer value finds nothing.
    const bool cut = m_size > 0 && v.size() > m_size && StorageKindOf(m_dataType) == TStorageKind::String &&
                     !IsBlob() && m_dataSet && IsEditState(m_dataSet->State());
    Write([&](TColumn &c, std::uint32_t r) {
        QString &cell = c.str(r);
        cell = cut ? v.left(m_size) : v;
        if (cell.isNull())
            cell = QStringLiteral(""); // an empty text is a value, not null
        c.setNullFlag(r, false);
    });
}

void TField::WriteBytes(const QByteArray &v)
{
    Write([&v](TColumn &c, std::uint32_t r) {
        // A null byte array is stored as an empty value; to make the cell null, WriteNull is
        // needed.
        c.bytes(r) = v.isNull() ? QByteArray("") : v;
        c.setNullFlag(r, false);
    });
}

// The accessors below end in this call without a return value, so it must leave by an exception on
// every path.
void TField::ConversionError(const QString &typeName) const
{
    DatabaseError(QStringLiteral("Cannot access field '%1' as type %2").arg(m_fieldName, typeName));
}

void TField::InvalidValue(const QString &text) const
{
    DatabaseError(QStringLiteral("'%1' is not a valid value for field '%2'").arg(text, m_fieldName));
}

// Also true when there is no current row or the field is unbound. Asking may itself open the
// dataset if its open was still pending.
bool TField::IsNull() const
{
    std::uint32_t r;
    return CellInline(&r) == nullptr;
}

void TField::Clear()
{
    WriteNull();
}

// The base class refuses this conversion, as it does the others that have no detour through
// another accessor. A field class overrides the ones it supports.
QString TField::AsString() const
{
    ConversionError(QStringLiteral("String"));
}
void TField::SetAsString(const QString &)
{
    ConversionError(QStringLiteral("String"));
}
int TField::AsInteger() const
{
    ConversionError(QStringLiteral("Integer"));
}
void TField::SetAsInteger(int)
{
    ConversionError(QStringLiteral("Integer"));
}
// Goes through AsInteger, so a class with 32-bit values needs to supply just that one.
qint64 TField::AsLargeInt() const
{
    return AsInteger();
}
// Checked before the cast: 3000000000 is above 2147483647 and raises an error instead of wrapping.
// A class whose SetAsInteger calls SetAsLargeInt must override this method, or the two would call
// each other without end.
void TField::SetAsLargeInt(qint64 value)
{
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        InvalidValue(QString::number(value));
    SetAsInteger(static_cast<int>(value));
}
double TField::AsFloat() const
{
    ConversionError(QStringLiteral("Float"));
}
void TField::SetAsFloat(double)
{
    ConversionError(QStringLiteral("Float"));
}
bool TField::AsBoolean() const
{
    ConversionError(QStringLiteral("Boolean"));
}
void TField::SetAsBoolean(bool)
{
    ConversionError(QStringLiteral("Boolean"));
}
TDateTime TField::AsDateTime() const
{
    ConversionError(QStringLiteral("DateTime"));
}
void TField::SetAsDateTime(TDateTime)
{
    ConversionError(QStringLiteral("DateTime"));
}
// Bytes default to the UTF-8 form of the text, so a class that handles strings gets both
// directions; blob fields override them.
QByteArray TField::AsBytes() const
{
    return AsString().toUtf8();
}
void TField::SetAsBytes(const QByteArray &value)
{
    SetAsString(QString::fromUtf8(value));
}

QVariant TField::AsVariant() const
{
    if (IsNull())
        return QVariant();
    return AsString();
}

void TField::SetAsVariant(const QVariant &value)
{
    // An invalid variant and a null one both clear the field, before its type is looked at.
    if (value.isNull() || !value.isValid()) {
        Clear();
        return;
    }
    // The variant's own type picks the setter, so numbers reach the class's range checks without
    // passing through text.
    switch (value.typeId()) {
    case QMetaType::Bool:
        SetAsBoolean(value.toBool());
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        SetAsInteger(value.toInt());
        break;
    // Unsigned 32-bit values go the 64-bit way too, because 4000000000 does not fit an int.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        SetAsLargeInt(value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        SetAsFloat(value.toDouble());
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime: {
        TDateTime dt = 0;
        VariantToDateTime(value, &dt);
        SetAsDateTime(dt);
        break;
    }
    case QMetaType::QByteArray:
        SetAsBytes(value.toByteArray());
        break;
    // Other types are handed over as text and read by the rules of the field's SetAsString.
    default:
        SetAsString(value.toString());
        break;
    }
}

QString TField::GetText(bool) const
{
    return IsNull() ? QString() : AsString();
}

// The text for editing. The handler is called last, for null values as well, and may replace the
// text that GetText made; the final argument tells it that this is not for display.
QString TField::Text() const
{
    QString text = GetText(false);
    if (OnGetText)
        OnGetText(const_cast<TField *>(this), text, false);
    return text;
}

QString TField::DisplayText() const
{
    // Asks for the display form, where a mask or placeholder may apply, and then gives the handler
    // the last word as Text does.
    QString text = GetText(true);
    if (OnGetText)
        OnGetText(const_cast<TField *>(this), text, true);
    return text;
}

void TField::SetText(const QString &text)
{
    // A handler takes the place of ApplyText, so it has to store the value itself or the field
    // stays as it was.
    if (OnSetText)
        OnSetText(this, text);
    else
        ApplyText(text);
}

QVariant TField::OldValue() const
{
    if (!m_dataSet)
        return QVariant();
    return m_dataSet->FieldOldValue(const_cast<TField *>(this));
}

void TField::LoadFromStream(QIODevice *stream)
{
    // No stream counts as an empty one. What that means is up to the class: a text field stores an
    // empty text, an integer field is cleared.
    SetAsBytes(stream ? stream->readAll() : QByteArray());
}

void TField::SaveToStream(QIODevice *stream) const
{
    if (stream)
        stream->write(AsBytes());
}

// --- TStringField ------------------------------------------------------

void TStringField::CheckSize(int size) const
{
    // Size 0 is allowed here and means that WriteString does not cut.
    if (size < 0)
        DatabaseError(QStringLiteral("Invalid field size"));
}

QString TStringField::AsString() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    // A null cell gives a null QString, while a stored empty text gives an empty one that is not
    // null.
    return c ? c->str(r) : QString();
}

void TStringField::SetAsString(const QString &value)
{
    WriteString(value);
}

int TStringField::AsInteger() const
{
    // Read in 64 bits first, so that a number too large for int is reported with its range instead
    // of being narrowed.
    const qint64 v = AsLargeInt();
    checkFieldRange(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), FieldName());
    return static_cast<int>(v);
}

qint64 TStringField::AsLargeInt() const
{
    // Null and empty text read as 0; text that is not a whole number, such as "1.5", raises an
    // error.
    return fieldTextToInt(AsString()).value_or(0);
}

double TStringField::AsFloat() const
{
    const QString s = AsString().trimmed();
    if (s.isEmpty())
        return 0;
    double v = 0;
    // Takes either separator, so "1,5" and "1.5" both give 1.5 whatever the settings say.
    if (!TryStrToFloat(s, &v))
        DatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return v;
}

bool TStringField::AsBoolean() const
{
    const QString s = AsString();
    // Looks at the first character alone and does not trim: "Yes" and "true" are true, while "
    // yes", "1" and any other text are false without an error.
    return !s.isEmpty() && QStringLiteral("TtYy").contains(s.at(0));
}

TDateTime TStringField::AsDateTime() const
{
    const QString s = AsString().trimmed();
    // An empty text gives 0, which as a date is 30 December 1899; callers that must tell the two
    // apart ask IsNull or read the text.
    if (s.isEmpty())
        return 0;
    TDateTime v = 0;
    if (!TryStrToDateTime(s, &v))
        DatabaseError(QStringLiteral("'%1' is not a valid date and time").arg(s));
    return v;
}

QVariant TStringField::AsVariant() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? QVariant(c->str(r)) : QVariant();
}

TGuidField::TGuidField()
{
    SetDataType(ftGuid);
    // Inside this constructor the check that runs is already TGuidField's own, which accepts 38
    // and nothing else.
    SetSize(38);
}

void TGuidField::CheckSize(int size) const
{
    if (size != 38)
        DatabaseError(QStringLiteral("Invalid field size"));
}

// --- numbers -----------------------------------------------------------

QString TNumericField::GetText(bool displayText) const
{
    if (IsNull())
        return QString();
    // The mask shapes the display text alone. The editing text stays the plain AsString form,
    // without grouping spaces that reading a number would refuse.
    if (displayText && !DisplayFormat().isEmpty())
        return formatFloatMask(DisplayFormat(), AsFloat());
    return AsString();
}

QString TIntegerField::AsString() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? QString::number(c->i32(r)) : QString();
}

void TIntegerField::SetAsString(const QString &value)
{
    // An empty text clears the field; a number goes on to SetAsLargeInt and meets the range check
    // of the actual class.
    if (const auto v = fieldTextToInt(value))
        SetAsLargeInt(*v);
    else
        Clear();
}

int TIntegerField::AsInteger() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? c->i32(r) : 0;
}

// The setters of this class end in SetAsLargeInt, which calls this check, so a narrower type needs
// to override just this method.
void TIntegerField::CheckRange(qint64 value) const
{
    checkFieldRange(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max(),
                    FieldName());
}

void TSmallintField::CheckRange(qint64 value) const
{
    checkFieldRange(value, -32768, 32767, FieldName());
}

void TWordField::CheckRange(qint64 value) const
{
    // Both ends are valid, so 65535 is stored while 65536 and -1 raise an error.
    checkFieldRange(value, 0, 65535, FieldName());
}

void TIntegerField::SetAsInteger(int value)
{
    SetAsLargeInt(value);
}

void TIntegerField::SetAsLargeInt(qint64 value)
{
    // Must come before the cast and the write: a refused value leaves the cell as it was and does
    // not begin a field write.
    CheckRange(value);
    WriteInt32(static_cast<std::int32_t>(value));
}

void TIntegerField::SetAsFloat(double value)
{
    // Rounds to the nearest whole number with halves away from zero: 2.5 is stored as 3 and -2.5
    // as -3.
    SetAsLargeInt(std::llround(value));
}

QVariant TIntegerField::AsVariant() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? QVariant(c->i32(r)) : QVariant();
}

TAutoIncField::TAutoIncField() : TIntegerField(ftAutoInc)
{
    // The field counts as read only, and its provider flags are set to pfInWhere alone, which
    // leaves pfInUpdate off.
    SetReadOnly(true);
    SetProviderFlags(pfInWhere);
}

QString TLargeintField::AsString() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? QString::number(c->i64(r)) : QString();
}

void TLargeintField::SetAsString(const QString &value)
{
    if (const auto v = fieldTextToInt(value))
        WriteInt64(*v);
    else
        Clear();
}

int TLargeintField::AsInteger() const
{
    const qint64 v = AsLargeInt();
    // A stored value outside the int range raises an error rather than losing its upper bits;
    // AsLargeInt reads it whole.
    checkFieldRange(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), FieldName());
    return static_cast<int>(v);
}

qint64 TLargeintField::AsLargeInt() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? c->i64(r) : 0;
}

void TLargeintField::SetAsLargeInt(qint64 value)
{
    WriteInt64(value);
}

void TLargeintField::SetAsFloat(double value)
{
    WriteInt64(std::llround(value));
}

QVariant TLargeintField::AsVariant() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? QVariant(qlonglong(c->i64(r))) : QVariant();
}

QString TFloatField::GetText(bool displayText) const
{
    // The precision applies to display text without a mask. With precision 3 the value 1.23456
    // shows as 1.23, while a DisplayFormat takes precedence over it and the editing text ignores
    // it.
    if (!displayText || m_precision <= 0 || !DisplayFormat().isEmpty() || IsNull())
        return TNumericField::GetText(displayText);
    return FloatToStr(AsFloat(), m_precision);
}

QString TFloatField::AsString() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    // The text has at most 15 significant digits, so the sum 0.1 + 0.2 reads "0.3". Writing that
    // text back can change the last bits; AsFloat and SetAsFloat carry the exact value.
    return c ? FloatToStr(c->f64(r)) : QString();
}

void TFloatField::SetAsString(const QString &value)
{
    const QString s = value.trimmed();
    if (s.isEmpty()) {
        Clear();
        return;
    }
    double v = 0;
    if (!TryStrToFloat(s, &v))
        DatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    WriteDouble(v);
}

int TFloatField::AsInteger() const
{
    // Rounds like SetAsFloat of the integer fields, so 2.5 gives 3; null counts as 0 through
    // AsFloat.
    return static_cast<int>(std::llround(AsFloat()));
}

qint64 TFloatField::AsLargeInt() const
{
    return std::llround(AsFloat());
}

double TFloatField::AsFloat() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? c->f64(r) : 0.0;
}

void TFloatField::SetAsFloat(double value)
{
    WriteDouble(value);
}

QVariant TFloatField::AsVariant() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? QVariant(c->f64(r)) : QVariant();
}

// --- Boolean -----------------------------------------------------------

QString TBooleanField::AsString() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    if (!c)
        return QString();
    // DisplayValues holds the text for true, a semicolon, then the text for false. A missing part
    // gives an empty text, as value() does not fail on a short list.
    const QStringList parts = DisplayValues.split(u';');
    if (c->b(r))
        return parts.value(0);
    return parts.value(1);
}

void TBooleanField::SetAsString(const QString &value)
{
    const QString s = value.trimmed();
    if (s.isEmpty()) {
        Clear();
        return;
    }
    const QStringList parts = DisplayValues.split(u';');
    // The display texts are accepted in any letter case, and "True" and "False" work beside them.
    // An empty second part cannot match by accident, because an empty input has already cleared
    // the field.
    if (s.compare(parts.value(0), Qt::CaseInsensitive) == 0 || s.compare(u"True", Qt::CaseInsensitive) == 0)
        SetAsBoolean(true);
    else if (s.compare(parts.value(1), Qt::CaseInsensitive) == 0 ||
             s.compare(u"False", Qt::CaseInsensitive) == 0)
        SetAsBoolean(false);
    else
        DatabaseError(QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(s, FieldName()));
}

bool TBooleanField::AsBoolean() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    // Null reads as false, so code that treats the two differently has to ask IsNull.
    return c && c->b(r);
}

void TBooleanField::SetAsBoolean(bool value)
{
    WriteBool(value);
}

QVariant TBooleanField::AsVariant() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    return c ? QVariant(bool(c->b(r))) : QVariant();
}

// --- dates -------------------------------------------------------------

TDateTime TDateTimeField::AsDateTime() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    if (!c)
        return 0;
    // The cell's unit follows the type: whole days for a date, milliseconds since midnight for a
    // time, and a double of days for the rest. A time cell of 43200000 gives 0.5, which is noon.
    switch (DataType()) {
    case ftDate:
        return c->i32(r);
    case ftTime:
        return c->i32(r) / 86400000.0;
    default:
        return c->f64(r);
    }
}

void TDateTimeField::SetAsDateTime(TDateTime value)
{
    switch (DataType()) {
    case ftDate:
        // Cuts towards zero, dropping the time of day: 1.75 becomes day 1 and -1.25 becomes day
        // -1.
        WriteInt32(static_cast<std::int32_t>(std::trunc(value)));
        break;
    case ftTime:
        // The fraction is taken without its sign, since the time of day counts forward even before
        // day 0: both 1.25 and -1.25 give 21600000 ms, six in the morning.
        WriteInt32(
            static_cast<std::int32_t>(std::llround(std::fabs(value - std::trunc(value)) * 86400000.0)));
        break;
    default:
        WriteDouble(value);
        break;
    }
}

QString TDateTimeField::AsString() const
{
    // Tested first because AsDateTime returns 0 for null, and that would be written out as a real
    // date.
    if (IsNull())
        return QString();
    const TDateTime v = AsDateTime();
    switch (DataType()) {
    case ftDate:
        return DateToStr(v);
    case ftTime:
        return TimeToStr(v);
    default:
        return DateTimeToStr(v);
    }
}

void TDateTimeField::SetAsString(const QString &value)
{
    const QString s = value.trimmed();
    if (s.isEmpty()) {
        Clear();
        return;
    }
    TDateTime v = 0;
    if (!TryStrToDateTime(s, &v))
        DatabaseError(QStringLiteral("'%1' is not a valid date and time").arg(s));
    // Goes through the typed setter, so a text with date and time put into a date field keeps the
    // day alone, and in a time field the time alone.
    SetAsDateTime(v);
}

QString TDateTimeField::GetText(bool displayText) const
{
    if (IsNull())
        return QString();
    // The format is a Qt date and time pattern here, not the digit mask of the numeric fields.
    if (displayText && !DisplayFormat().isEmpty())
        return DateTimeToQDateTime(AsDateTime()).toString(DisplayFormat());
    return AsString();
}

QVariant TDateTimeField::AsVariant() const
{
    if (IsNull())
        return QVariant();
    // Null was dealt with above, so a 0 that arrives here is a real value.
    return DateCellToVariant(DataType(), AsDateTime());
}

void TDateTimeField::SetAsVariant(const QVariant &value)
{
    if (value.isNull() || !value.isValid()) {
        Clear();
        return;
    }
    TDateTime v = 0;
    // Unlike the base class this does not choose by the variant's type: whatever VariantToDateTime
    // can convert is accepted, and the rest raises an error.
    if (!VariantToDateTime(value, &v))
        DatabaseError(QStringLiteral("'%1' is not a valid date and time").arg(value.toString()));
    SetAsDateTime(v);
}

// --- blobs -------------------------------------------------------------

QString TBlobField::AsString() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    if (!c)
        return QString();
    // Reading goes by the kind of the bound column: text is returned as it is, bytes are decoded
    // as UTF-8.
    return c->kind == TStorageKind::String ? c->str(r) : QString::fromUtf8(c->bytes(r));
}

void TBlobField::SetAsString(const QString &value)
{
    // Writing goes by the field's type, so the column must be of the matching kind: a text cell
    // for memo-like types, UTF-8 bytes for the others.
    if (StorageKindOf(DataType()) == TStorageKind::String)
        WriteString(value);
    else
        WriteBytes(value.toUtf8());
}

QByteArray TBlobField::AsBytes() const
{
    std::uint32_t r;
    const TColumn *c = CellInline(&r);
    if (!c)
        return QByteArray();
    // The mirror of AsString: a text column is encoded as UTF-8, while bytes are returned
    // unchanged.
    return c->kind == TStorageKind::String ? c->str(r).toUtf8() : c->bytes(r);
}

void TBlobField::SetAsBytes(const QByteArray &value)
{
    if (StorageKindOf(DataType()) == TStorageKind::String)
        WriteString(QString::fromUtf8(value));
    else
        WriteBytes(value);
}

QVariant TBlobField::AsVariant() const
{
    if (IsNull())
        return QVariant();
    // The variant holds a string or a byte array according to the type, so SetAsVariant on a like
    // field takes it back without loss of kind.
    if (StorageKindOf(DataType()) == TStorageKind::String)
        return AsString();
    return AsBytes();
}

QString TBlobField::GetText(bool displayText) const
{
    // The display text is a placeholder, so a grid does not show the content: small letters stand
    // for null, capitals for a stored value, even an empty one.
    if (displayText)
        return IsNull() ? QStringLiteral("(blob)") : QStringLiteral("(BLOB)");
    return AsString();
}

QString TMemoField::GetText(bool displayText) const
{
    // The same convention with the memo's own word; the editing text still gives the full content.
    if (displayText)
        return IsNull() ? QStringLiteral("(memo)") : QStringLiteral("(MEMO)");
    return AsString();
}
