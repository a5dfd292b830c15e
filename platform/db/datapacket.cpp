// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/datapacket.h"

#include "platform/db/dberrors.h"
#include "platform/db/recordstore_p.h"

#include <QtCore/QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Writes and reads data packets: a header with fields, indexes and properties, then the rows and
// an end marker, with numbers in little-endian order. The writer collects one row at a time
// (BeginRow, the cells in field order, optionally the changed bits, EndRow) and Finish puts the
// header before the rows. The reader walks the whole packet once when it is made, checking each
// length and noting where each row starts. Seek then notes where the cells of one row lie, and the
// value methods decode from those offsets on demand. EndRow and ScanCells must agree on the row
// layout.
constexpr char s_packetMagic[4] = {'D', 'D', 'P', 'K'};
constexpr char s_packetEnd[4] = {'E', 'N', 'D', '!'};
// With the status bit each row starts with a status byte, and a modified row holds two sets of
// cells, old and new.
constexpr quint16 s_flagDelta = 1, s_flagEof = 2, s_flagStatus = 4;

// Does not return, so callers may go on after it as if the test had passed.
[[noreturn]] void badDataPacket(const char *what)
{
    throw EDBClient(QStringLiteral("Invalid data packet: %1").arg(QLatin1String(what)), DBERR_BADPACKET);
}

// Bytes at the end of the buffer: a resize (which grows the capacity
// geometrically) and a copy, far cheaper than the general insert behind
// QByteArray::append.
void packetPutBytes(QByteArray &out, const void *data, qsizetype size)
{
    if (size <= 0)
        return; // (an empty row's values have no data to copy from)
    // The old size is kept before the resize and data() is asked after it, because the resize may
    // move the buffer.
    const qsizetype at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, std::size_t(size));
}

// The same at the end of a row's values, kept in a vector: its inline insert
// costs less again than the resize, and the row's cells come one by one.
void packetPutBytes(std::vector<char> &out, const void *data, qsizetype size)
{
    const char *bytes = static_cast<const char *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Puts the low byte first on every machine: the 32-bit value 258 becomes the bytes 2, 1, 0, 0.
template <typename Buffer, typename T> void packetPutRaw(Buffer &out, T v)
{
    const T le = qToLittleEndian(v);
    packetPutBytes(out, &le, qsizetype(sizeof(T)));
}

template <typename Buffer> void packetPutText(Buffer &out, const QString &s)
{
    // The length counts UTF-16 units, not bytes: "Ab" is the number 2 followed by 4 bytes.
    packetPutRaw<Buffer, quint32>(out, static_cast<quint32>(s.size()));
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The packet's UTF-16 is the string's own: one copy, not one append per
    // character (constData, not utf16(), which copies a literal to end it).
    packetPutBytes(out, s.constData(), s.size() * 2);
#else
    for (QChar c : s)
        packetPutRaw<Buffer, quint16>(out, c.unicode());
#endif
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// A text at the end of a row's values: its length and its units in one step.
void packetPutText(std::vector<char> &out, const QString &s)
{
    // One resize covers the length word and the units, 4 + 4 bytes for "Ab". As a plain function
    // this is preferred to the template above for row values.
    const std::size_t at = out.size(), units = std::size_t(s.size()) * 2;
    out.resize(at + 4 + units);
    const quint32 n = qToLittleEndian(static_cast<quint32>(s.size()));
    std::memcpy(out.data() + at, &n, 4);
    if (units > 0)
        std::memcpy(out.data() + at + 4, s.constData(), units);
}
#endif

// Unlike the forms with a size, which copy bare bytes, this one writes the byte count first, so
// the reader knows where the value ends.
template <typename Buffer> void packetPutBytes(Buffer &out, const QByteArray &b)
{
    packetPutRaw<Buffer, quint32>(out, static_cast<quint32>(b.size()));
    packetPutBytes(out, b.constData(), b.size());
}

// A bounds-checked cursor over the packet bytes.
class TPacketCursor
{
public:
    TPacketCursor(const QByteArray &b, qsizetype pos) : m_b(b), m_pos(pos) {}
    qsizetype pos() const { return m_pos; }
    // Called before bytes are touched: in a packet of 12 bytes, at position 10, a need of 2 passes
    // and a need of 3 throws.
    void need(qsizetype n) const
    {
        if (n < 0 || m_pos + n > m_b.size())
            badDataPacket("truncated");
    }
    template <typename T> T raw()
    {
        need(sizeof(T));
        T v;
        // Copied rather than read through a typed pointer, since values follow each other without
        // padding and may start at an odd position.
        std::memcpy(&v, m_b.constData() + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return qFromLittleEndian(v);
    }
    QString text()
    {
        const quint32 n = raw<quint32>();
        // The room is checked before the string is made, so a damaged length fails here instead of
        // asking for a huge allocation.
        need(qsizetype(n) * 2);
        QString s(qsizetype(n), Qt::Uninitialized);
        units(s.data(), n);
        return s;
    }
    // The same into the string, its storage reused when it has room.
    void textInto(QString &s)
    {
        const quint32 n = raw<quint32>();
        need(qsizetype(n) * 2);
        s.resize(qsizetype(n));
        units(s.data(), n);
    }
    void skip(qsizetype n)
    {
        need(n);
        m_pos += n;
    }
    // Unchecked by itself; callers use need first for as many bytes as they read.
    const char *data() const { return m_b.constData() + m_pos; }

private:
    // n UTF-16 units of a text (their room checked) into out.
    void units(QChar *out, quint32 n)
    {
        const char *p = m_b.constData() + m_pos;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        std::memcpy(out, p, std::size_t(n) * 2);
#else
        for (quint32 i = 0; i < n; ++i) {
            quint16 u;
            std::memcpy(&u, p + 2 * i, 2);
            out[i] = QChar(qFromLittleEndian(u));
        }
#endif
        m_pos += qsizetype(n) * 2;
    }

    // A reference, not a copy: the bytes must outlive the cursor.
    const QByteArray &m_b;
    qsizetype m_pos;
};

// The forms are the engine's storage kinds, by number.
static_assert(int(TPacketCellForm::None) == int(TStorageKind::None) &&
              int(TPacketCellForm::Bool) == int(TStorageKind::Bool) &&
              int(TPacketCellForm::Int32) == int(TStorageKind::Int32) &&
              int(TPacketCellForm::Int64) == int(TStorageKind::Int64) &&
              int(TPacketCellForm::Double) == int(TStorageKind::Double) &&
              int(TPacketCellForm::String) == int(TStorageKind::String) &&
              int(TPacketCellForm::Bytes) == int(TStorageKind::Bytes));

bool packetKnownType(TFieldType t)
{
    // A type counts as known when it has a storage kind, because the row scan finds the length of
    // a cell by that kind.
    return StorageKindOf(t) != TStorageKind::None;
}

} // namespace

TFieldDef TPacketField::ToFieldDef() const
{
    TFieldDef d;
    d.name = name;
    d.dataType = type;
    d.size = size;
    // The two flags are single bits in attrs. FromFieldDef sets the same bits, so both survive a
    // round trip; other bits of attrs have no place in a field definition.
    d.required = attrs & faRequired;
    d.readOnly = attrs & faReadOnly;
    d.providerFlags = providerFlags;
    return d;
}

TPacketField TPacketField::FromFieldDef(const TFieldDef &def)
{
    TPacketField f;
    f.name = def.name;
    f.type = def.dataType;
    f.size = def.size;
    f.attrs = quint16((def.required ? faRequired : 0) | (def.readOnly ? faReadOnly : 0));
    f.providerFlags = def.providerFlags;
    return f;
}

// --- conversions -------------------------------------------------------

QVariant DateCellToVariant(TFieldType type, double dateTime)
{
    // The field's type picks the variant's type: a date alone, a time of day alone, or both for
    // the other types.
    switch (type) {
    case ftDate:
        return DateTimeToQDate(dateTime);
    case ftTime:
        return DateTimeToQDateTime(dateTime).time();
    default:
        return DateTimeToQDateTime(dateTime);
    }
}

// Answers false when the value cannot be read as a date or time; callers must test that before
// they use the output.
bool VariantToDateTime(const QVariant &v, TDateTime *out)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        *out = QDateToDateTime(v.toDate());
        return true;
    case QMetaType::QDateTime:
        *out = QDateTimeToDateTime(v.toDateTime());
        return true;
    case QMetaType::QTime: {
        // A time becomes a fraction of a day: 06:00 is 21600000 ms of 86400000, so 0.25.
        const QTime t = v.toTime();
        *out = t.msecsSinceStartOfDay() / 86400000.0;
        return true;
    }
    case QMetaType::QString:
        return TryStrToDateTime(v.toString(), out);
    default: {
        // Anything else must convert to a number, which is taken as it is as a day count; a failed
        // conversion leaves the output untouched.
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            *out = d;
        return ok;
    }
    }
}

// --- writer ------------------------------------------------------------

TPacketWriter::TPacketWriter(QList<TPacketField> fields, bool delta)
    : m_fields(std::move(fields)), m_delta(delta)
{
    // Rows of a delta mean nothing without their status, so a delta writes it in any case.
    if (delta)
        m_withStatus = true;
}

const TPacketField &TPacketWriter::CurrentField() const
{
    // The remainder serves the second set of a modified row: with 3 fields, cell 4 is field 1
    // again. There must be at least one field.
    return m_fields[m_cell % m_fields.size()];
}

void TPacketWriter::BeginRow(TUpdateStatus status)
{
    m_status = status;
    m_cell = 0;
    // emptied, not freed: the next row reuses the storage of this one; the
    // null bits are made for all the row's cells at once
    const qsizetype cells = m_fields.size() * (m_withStatus && status == TUpdateStatus::Modified ? 2 : 1);
    // One bit per cell, rounded up to bytes: a modified row of 5 fields has 10 cells and takes 2
    // bytes.
    m_rowNulls.fill('\0', (cells + 7) / 8);
    m_nullBits = m_rowNulls.data();
    m_nullBytes = m_rowNulls.size();
    m_rowValues.clear();
    // Left empty on purpose: EndRow reads an empty set of changed bits as "none given".
    m_rowChanged.resize(0);
    m_inRow = true;
}

void TPacketWriter::GrowNulls()
{
    // One byte more makes room for 8 cells. The pointer and size are taken again because the
    // append may move the buffer.
    m_rowNulls.append('\0');
    m_nullBits = m_rowNulls.data();
    m_nullBytes = m_rowNulls.size();
}

// This and the typed methods after it write the value as given, without converting it or comparing
// it with the field. The caller must match the field's storage kind, as the reader finds the next
// cell by that kind's length.
void TPacketWriter::Bool(bool v)
{
    BeginCell();
    packetPutRaw<std::vector<char>, quint8>(m_rowValues, v ? 1 : 0);
}
void TPacketWriter::Int32(qint32 v)
{
    BeginCell();
    packetPutRaw<std::vector<char>, qint32>(m_rowValues, v);
}
void TPacketWriter::Int64(qint64 v)
{
    BeginCell();
    packetPutRaw<std::vector<char>, qint64>(m_rowValues, v);
}
void TPacketWriter::Double(double v)
{
    BeginCell();
    // The bits are carried in an integer so that the byte order is handled as for other numbers;
    // DoubleAt undoes this.
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    packetPutRaw<std::vector<char>, quint64>(m_rowValues, bits);
}
void TPacketWriter::String(const QString &v)
{
    BeginCell();
    packetPutText(m_rowValues, v);
}
void TPacketWriter::Bytes(const QByteArray &v)
{
    BeginCell();
    packetPutBytes(m_rowValues, v);
}

// Converts the value to what the current field stores, so callers such as AddRow need not know the
// storage kinds.
void TPacketWriter::Variant(const QVariant &v)
{
    if (v.isNull() || !v.isValid()) {
        Null();
        return;
    }
    // Taken before anything is written, since writing the cell moves on to the next field.
    const TFieldType type = CurrentField().type;
    switch (StorageKindOf(type)) {
    case TStorageKind::Bool:
        Bool(v.toBool());
        return;
    case TStorageKind::Int32:
        if (type == ftDate || type == ftTime) {
            TDateTime dt = 0;
            if (!VariantToDateTime(v, &dt))
                badDataPacket("date value");
            // A date keeps the whole days and a time the milliseconds of the fraction: 2.25 is
            // stored as 2 for a date field and as 21600000 for a time field.
            Int32(type == ftDate ? qint32(std::floor(dt))
                                 : qint32(std::llround((dt - std::floor(dt)) * 86400000.0)));
        } else {
            Int32(v.toInt());
        }
        return;
    case TStorageKind::Int64:
        Int64(v.toLongLong());
        return;
    case TStorageKind::Double:
        if (type == ftDateTime || type == ftTimeStamp) {
            TDateTime dt = 0;
            if (!VariantToDateTime(v, &dt))
                badDataPacket("date-time value");
            Double(dt);
        } else {
            Double(v.toDouble());
        }
        return;
    case TStorageKind::String:
        String(v.toString());
        return;
    case TStorageKind::Bytes:
        Bytes(v.toByteArray());
        return;
    case TStorageKind::None:
        break;
    }
    // A type without a storage kind still fills its cell, so the row's cell count stays right.
    Null();
}

void TPacketWriter::SetChanged(const std::vector<bool> &changed)
{
    // Starts from all zero, so fields beyond the end of the vector count as unchanged. Field 9 is
    // bit 1 of byte 1, which is the order ScanCells reads.
    m_rowChanged.fill('\0', (m_fields.size() + 7) / 8);
    char *bits = m_rowChanged.data(); // one detach check, not one per bit
    for (std::size_t i = 0; i < changed.size() && i < std::size_t(m_fields.size()); ++i)
        if (changed[i])
            bits[i / 8] = char(bits[i / 8] | (1 << (i % 8)));
}

void TPacketWriter::SetChangedBits(const char *bits, qsizetype bytes)
{
    // Takes bits already in the packet's layout. Too few bytes leave the remaining fields
    // unchanged, surplus bytes are cut off.
    const qsizetype size = (m_fields.size() + 7) / 8;
    m_rowChanged.fill('\0', size);
    if (size > 0 && bytes > 0)
        std::memcpy(m_rowChanged.data(), bits, std::size_t(std::min(size, bytes)));
}

void TPacketWriter::EndRow()
{
    const int cellsPerSet = static_cast<int>(m_fields.size());
    const bool twoSets = m_withStatus && m_status == TUpdateStatus::Modified;
    // A modified row needs both sets, so 6 cells for 3 fields. The check comes before m_body is
    // touched, so a bad row leaves the finished ones intact.
    if (m_cell != (twoSets ? 2 * cellsPerSet : cellsPerSet))
        throw EDBClient(
            QStringLiteral("Data packet row has %1 values for %2 fields").arg(m_cell).arg(cellsPerSet),
            DBERR_BADPACKET);
    m_rowNulls.resize((m_cell + 7) / 8, '\0');
    // The row goes out as status, null bits, changed bits, length of the values and the values.
    // ScanCells reads them in this order, so a change here needs the same change there.
    if (m_withStatus)
        packetPutRaw<QByteArray, quint8>(m_body, static_cast<quint8>(m_status));
    m_body.append(m_rowNulls);
    if (twoSets) {
        // No changed bits were given, so every field is marked as changed.
        if (m_rowChanged.isEmpty())
            m_rowChanged = QByteArray((cellsPerSet + 7) / 8, char(0xFF));
        m_body.append(m_rowChanged);
    }
    // The length lets the reader check that the cells it walked fill exactly the space of the
    // values.
    packetPutRaw<QByteArray, quint32>(m_body, static_cast<quint32>(m_rowValues.size()));
    packetPutBytes(m_body, m_rowValues.data(), qsizetype(m_rowValues.size()));
    // The first row serves as the measure for all, with a quarter on top: 400 bytes and 1000
    // expected rows reserve 500000. It has to run before m_rows is raised, and so runs once.
    if (m_rows == 0 && m_expectedRows > 1)
        m_body.reserve(m_body.size() * m_expectedRows + m_body.size() / 4 * m_expectedRows);
    ++m_rows;
    m_inRow = false;
}

void TPacketWriter::AddRow(const QVariantList &values, TUpdateStatus status, const QVariantList &oldValues)
{
    BeginRow(status);
    if (m_withStatus && status == TUpdateStatus::Modified) {
        // The old values go first and the new ones second, the order in which ScanCells splits
        // them.
        for (const QVariant &v : oldValues)
            Variant(v);
        std::vector<bool> changed(std::size_t(m_fields.size()), false);
        for (qsizetype i = 0; i < values.size(); ++i) {
            Variant(values[i]);
            // A field is marked when its new value differs from the old one, or when there is no
            // old value to compare: old 1, "A" and new 1, "B" mark field 1 only.
            changed[std::size_t(i)] = i >= oldValues.size() || values[i] != oldValues[i];
        }
        SetChanged(changed);
    } else {
        for (const QVariant &v : values)
            Variant(v);
    }
    EndRow();
}

// The rows are already encoded in m_body, so only the header is built here, now that the row count
// and the flags are settled.
QByteArray TPacketWriter::Finish()
{
    QByteArray out;
    out.reserve(m_body.size() + 256);
    out.append(s_packetMagic, 4);
    packetPutRaw<QByteArray, quint16>(out, PacketVersion);
    packetPutRaw<QByteArray, quint16>(out, quint16((m_delta ? s_flagDelta : 0) | (m_eof ? s_flagEof : 0) |
                                                   (m_withStatus ? s_flagStatus : 0)));
    packetPutRaw<QByteArray, quint16>(out, static_cast<quint16>(m_fields.size()));
    for (const TPacketField &f : m_fields) {
        packetPutText(out, f.name);
        packetPutRaw<QByteArray, quint16>(out, static_cast<quint16>(f.type));
        packetPutRaw<QByteArray, qint32>(out, f.size);
        packetPutRaw<QByteArray, quint16>(out, f.attrs);
        packetPutRaw<QByteArray, quint16>(out, static_cast<quint16>(f.providerFlags));
    }
    packetPutRaw<QByteArray, quint16>(out, static_cast<quint16>(m_indexes.size()));
    for (const TIndexDef &ix : m_indexes) {
        packetPutText(out, ix.name);
        packetPutText(out, ix.fields);
        packetPutRaw<QByteArray, quint32>(out, ix.options);
        packetPutText(out, ix.descFields);
        packetPutText(out, ix.caseInsFields);
    }
    packetPutRaw<QByteArray, quint16>(out, static_cast<quint16>(m_props.size()));
    for (auto it = m_props.cbegin(); it != m_props.cend(); ++it) {
        packetPutText(out, it.key());
        // Properties travel as text, so a number set as a property is read back as a string.
        packetPutText(out, it.value().toString());
    }
    packetPutRaw<QByteArray, quint32>(out, static_cast<quint32>(m_rows));
    out.append(m_body);
    out.append(s_packetEnd, 4);
    return out;
}

// --- reader ------------------------------------------------------------

TPacketReader::TPacketReader(const QByteArray &bytes) : m_bytes(bytes)
{
    TPacketCursor c(m_bytes, 0);
    c.need(4);
    // The marker is tested before anything else is read, so foreign bytes are reported as such and
    // not as a damaged packet.
    if (std::memcmp(c.data(), s_packetMagic, 4) != 0)
        badDataPacket("not a data packet");
    c.skip(4);
    const quint16 version = c.raw<quint16>();
    if (version != PacketVersion)
        badDataPacket("unsupported version");
    m_flags = c.raw<quint16>();
    const quint16 fieldCount = c.raw<quint16>();
    for (quint16 i = 0; i < fieldCount; ++i) {
        TPacketField f;
        f.name = c.text();
        f.type = static_cast<TFieldType>(c.raw<quint16>());
        f.size = c.raw<qint32>();
        f.attrs = c.raw<quint16>();
        f.providerFlags = c.raw<quint16>();
        // Refuses types without a storage kind here, so the row scan has a length rule for each
        // field.
        if (!packetKnownType(f.type) || f.name.isEmpty())
            badDataPacket("field definition");
        m_fields.append(f);
        // Kept in step with m_fields, one entry per field, so the scan of each cell looks up its
        // kind directly.
        m_kinds.push_back(std::uint8_t(StorageKindOf(f.type)));
    }
    const quint16 indexCount = c.raw<quint16>();
    for (quint16 i = 0; i < indexCount; ++i) {
        TIndexDef ix;
        ix.name = c.text();
        ix.fields = c.text();
        ix.options = c.raw<quint32>();
        ix.descFields = c.text();
        ix.caseInsFields = c.text();
        m_indexes.append(ix);
    }
    const quint16 propCount = c.raw<quint16>();
    for (quint16 i = 0; i < propCount; ++i) {
        const QString name = c.text();
        m_props.insert(name, c.text());
    }
    const quint32 rows = c.raw<quint32>();
    // Each row needs at least its length word, so a huge count in a short
    // packet fails here rather than in the allocation.
    if (qsizetype(rows) > (m_bytes.size() - c.pos()) / 4)
        badDataPacket("row count");
    m_rowOffsets.reserve(rows);
    qsizetype pos = c.pos();
    for (quint32 r = 0; r < rows; ++r) {
        m_rowOffsets.push_back(pos);
        // A full scan without storing cells: it finds where the next row starts, and a damaged row
        // fails when the packet is opened rather than at a later Seek.
        pos = ScanCells(pos, nullptr);
    }
    TPacketCursor end(m_bytes, pos);
    end.need(4);
    // The marker must also be the very end; surplus bytes after it make the packet invalid.
    if (std::memcmp(end.data(), s_packetEnd, 4) != 0 || pos + 4 != m_bytes.size())
        badDataPacket("end marker");
    // Gives each field a null cell until the first Seek.
    m_cells.resize(std::size_t(m_fields.size()));
}

QByteArray TPacketReader::FromVariant(const QVariant &packet)
{
    // The type is tested because toByteArray would also turn a text into bytes.
    if (packet.typeId() != QMetaType::QByteArray)
        badDataPacket("no packet in the variant");
    return packet.toByteArray();
}

int TPacketReader::FieldIndex(const QString &name) const
{
    // Names compare without regard to case, and the first match wins; -1 means no such field.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Reads one row at `pos`: fills the cell offsets (and the status, old cells
// and changed bits into the members when `cells` is m_cells) and answers the
// position after it. Every length is checked against the packet.
qsizetype TPacketReader::ScanCells(qsizetype pos, std::vector<TCell> *cells)
{
    TPacketCursor c(m_bytes, pos);
    TUpdateStatus status = TUpdateStatus::Unmodified;
    if (m_flags & s_flagStatus) {
        const quint8 s = c.raw<quint8>();
        // Checked before the cast, so that the status is one of the four numbers 0 to 3.
        if (s > 3)
            badDataPacket("row status");
        status = static_cast<TUpdateStatus>(s);
    }
    const int n = static_cast<int>(m_fields.size());
    const bool twoSets = (m_flags & s_flagStatus) && status == TUpdateStatus::Modified;
    // A modified row of 3 fields has 6 cells, the old ones 0 to 2 and the new ones 3 to 5, under
    // one run of null bits.
    const int cellCount = twoSets ? 2 * n : n;
    const qsizetype nullBytes = (cellCount + 7) / 8;
    c.need(nullBytes);
    const char *nulls = c.data();
    c.skip(nullBytes);
    const char *changed = nullptr;
    if (twoSets) {
        c.need((n + 7) / 8);
        changed = c.data();
        c.skip((n + 7) / 8);
    }
    const quint32 valueBytes = c.raw<quint32>();
    const qsizetype valuesStart = c.pos();
    c.need(qsizetype(valueBytes));
    // All cells start as null; the loop below gives an offset only to those with a value.
    if (cells)
        cells->assign(std::size_t(cellCount), TCell{});
    // the cells with a value, found eight null bits at a time (most of a
    // wide table's cells are null)
    for (qsizetype b = 0; b < nullBytes; ++b) {
        const int first = int(b) * 8;
        // Masks the unused bits of the last byte: with 10 cells the second byte starts at cell 8
        // and has 2 left, so the mask is 3.
        const unsigned valid = cellCount - first >= 8 ? 0xFFu : (1u << (cellCount - first)) - 1u;
        // A set null bit means no value, hence the inversion. Each round clears the lowest bit, so
        // cells come in ascending order, as their values are stored: null bits 0101 for 4 cells
        // leave cells 1 and 3.
        for (unsigned present = ~unsigned(static_cast<unsigned char>(nulls[b])) & valid; present != 0;
             present &= present - 1) {
            const int i = first + std::countr_zero(present);
            if (cells)
                (*cells)[std::size_t(i)].offset = c.pos();
            // Both sets share the field kinds: with 3 fields, cell 4 uses the kind of field 1.
            switch (TStorageKind(m_kinds[std::size_t(i < n ? i : i - n)])) {
            case TStorageKind::Bool:
                c.skip(1);
                break;
            case TStorageKind::Int32:
                c.skip(4);
                break;
            case TStorageKind::Int64:
            case TStorageKind::Double:
                c.skip(8);
                break;
            case TStorageKind::String:
                // Reading the length moves past its word, then the skip passes the units, two
                // bytes each, and checks that they are there.
                c.skip(qsizetype(c.raw<quint32>()) * 2);
                break;
            case TStorageKind::Bytes:
                c.skip(qsizetype(c.raw<quint32>()));
                break;
            case TStorageKind::None:
                badDataPacket("field type");
            }
        }
    }
    // The cells must end exactly where the row's length says; otherwise the offsets just found
    // cannot be relied on.
    if (c.pos() != valuesStart + qsizetype(valueBytes))
        badDataPacket("row length");
    if (cells == &m_cells) {
        m_status = status;
        // Points into the packet bytes. For a modified row the bits of the old cells come first,
        // then those of the new ones.
        m_nullBits = nulls;
        m_oldCells.clear();
        // An inserted row counts as changed in all fields, other rows in none; for a modified row
        // the stored bits replace this below.
        m_changed.assign(std::size_t(n), status == TUpdateStatus::Inserted ? 1 : 0);
        if (twoSets) {
            // both sets in the vectors' own storage: no allocation per row
            m_oldCells.assign(cells->begin(), cells->begin() + n);
            // Moves the new set to the front, so m_cells holds the current values for every
            // status. The target lies before the source, so the forward copy may run within one
            // vector.
            std::copy(cells->begin() + n, cells->end(), cells->begin());
            cells->resize(std::size_t(n));
            for (int i = 0; i < n; ++i)
                m_changed[std::size_t(i)] = (changed[i / 8] & (1 << (i % 8))) != 0;
        }
    }
    return c.pos();
}

void TPacketReader::Seek(int row)
{
    if (row < 0 || row >= RowCount())
        badDataPacket("row out of range");
    ScanCells(m_rowOffsets[std::size_t(row)], &m_cells);
    // Set after the scan, so a row that fails to scan does not become the current one.
    m_row = row;
}

const TPacketReader::TCell &TPacketReader::CellOf(int field, bool old) const
{
    // An unmodified or deleted row holds its original values as its only set.
    if (old && !m_oldCells.empty())
        return m_oldCells[std::size_t(field)];
    return m_cells[std::size_t(field)];
}

bool TPacketReader::IsOldNull(int field) const
{
    // A negative offset is the mark of a null cell; real offsets start at 0.
    return CellOf(field, true).offset < 0;
}

bool TPacketReader::Changed(int field) const
{
    return m_changed[std::size_t(field)] != 0;
}

bool TPacketReader::BoolAt(int field, bool old) const
{
    // This and the typed methods after it need a cell with a value after a Seek: a null cell has
    // no position to read from. CellValue tests for that first.
    return m_bytes.at(CellOf(field, old).offset) != 0;
}

qint32 TPacketReader::Int32At(int field, bool old) const
{
    qint32 v;
    std::memcpy(&v, m_bytes.constData() + CellOf(field, old).offset, 4);
    return qFromLittleEndian(v);
}

qint64 TPacketReader::Int64At(int field, bool old) const
{
    qint64 v;
    std::memcpy(&v, m_bytes.constData() + CellOf(field, old).offset, 8);
    return qFromLittleEndian(v);
}

double TPacketReader::DoubleAt(int field, bool old) const
{
    quint64 bits;
    std::memcpy(&bits, m_bytes.constData() + CellOf(field, old).offset, 8);
    bits = qFromLittleEndian(bits);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

QString TPacketReader::StringAt(int field, bool old) const
{
    // Starts at the length word, which text() reads to learn how many units follow.
    TPacketCursor c(m_bytes, CellOf(field, old).offset);
    return c.text();
}

// Answers a view of the stored bytes without decoding them, so it holds only as long as the
// packet's bytes do.
QByteArrayView TPacketReader::CellBytes(int field, bool old) const
{
    const qsizetype at = CellOf(field, old).offset;
    const char *p = m_bytes.constData() + at;
    qsizetype size = 0;
    switch (TStorageKind(m_kinds[std::size_t(field)])) {
    case TStorageKind::Bool:
        size = 1;
        break;
    case TStorageKind::Int32:
        size = 4;
        break;
    case TStorageKind::Int64:
    case TStorageKind::Double:
        size = 8;
        break;
    case TStorageKind::String:
    case TStorageKind::Bytes: {
        quint32 n;
        std::memcpy(&n, p, 4);
        n = qFromLittleEndian(n);
        // The length word is part of the view: the text "Ab" gives 4 + 2 * 2 = 8 bytes, a byte
        // value of 2 gives 6.
        size = 4 + qsizetype(n) * (TStorageKind(m_kinds[std::size_t(field)]) == TStorageKind::String ? 2 : 1);
        break;
    }
    case TStorageKind::None:
        break;
    }
    return QByteArrayView(p, size);
}

void TPacketReader::StringInto(int field, bool old, QString &out) const
{
    TPacketCursor c(m_bytes, CellOf(field, old).offset);
    // Meant for reading many rows into one string, whose storage is used again when it is large
    // enough.
    c.textInto(out);
}

QByteArray TPacketReader::BytesAt(int field, bool old) const
{
    TPacketCursor c(m_bytes, CellOf(field, old).offset);
    const quint32 n = c.raw<quint32>();
    // Copies the bytes, so the result does not depend on the reader.
    return QByteArray(c.data(), qsizetype(n));
}

QVariant TPacketReader::CellValue(int field, const TCell &cell) const
{
    if (cell.offset < 0)
        return QVariant();
    // The set is told by address: a cell that is not the one in m_cells comes from m_oldCells.
    // Callers must therefore pass a reference to the stored cell, not a copy.
    const bool old = &cell != &m_cells[std::size_t(field)];
    const TFieldType type = m_fields[field].type;
    switch (StorageKindOf(type)) {
    case TStorageKind::Bool:
        return BoolAt(field, old);
    case TStorageKind::Int32: {
        const qint32 v = Int32At(field, old);
        // Dates are stored as whole days and times as milliseconds since midnight, so 21600000 in
        // a time field becomes 06:00. This is the reverse of TPacketWriter::Variant.
        if (type == ftDate)
            return DateCellToVariant(type, v);
        if (type == ftTime)
            return QTime::fromMSecsSinceStartOfDay(v);
        return v;
    }
    case TStorageKind::Int64:
        return Int64At(field, old);
    case TStorageKind::Double: {
        const double v = DoubleAt(field, old);
        if (type == ftDateTime || type == ftTimeStamp)
            return DateCellToVariant(type, v);
        return v;
    }
    case TStorageKind::String:
        return StringAt(field, old);
    case TStorageKind::Bytes:
        return BytesAt(field, old);
    case TStorageKind::None:
        break;
    }
    return QVariant();
}

QVariant TPacketReader::Value(int field) const
{
    return CellValue(field, m_cells[std::size_t(field)]);
}

QVariant TPacketReader::OldValue(int field) const
{
    // For a row that has only one set, CellOf answers the current cell, so the old value equals
    // Value().
    return CellValue(field, CellOf(field, true));
}
