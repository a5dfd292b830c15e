// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"
#include "platform/db/fielddefs.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <bit>
#include <cstdint>
#include <vector>

// The data packet: our own binary form of a dataset's structure and rows. It
// is what a provider sends (records), what a client sends back (the delta of
// its change log) and what SaveToStream writes. Inside a QVariant it travels as
// a QByteArray.
//
// Layout (little-endian): "DDPK", u16 version, u16 flags (1 delta, 2 end of
// data, 4 change status per row), u16 field count and per field its name,
// type, size, attributes and provider flags; u16 index count and the index
// definitions; u16 property count and name/value texts; u32 row count, then
// per row a status byte, a null bitmap and the non-null values; "END!".
// With row status, a modified record carries its original values, the new
// values and a bitmap of the changed fields. Texts are UTF-16.
//
// The reader checks every length and type and raises EDBClient with
// DBERR_BADPACKET for anything else, so a truncated, foreign or newer packet
// never loads half.

inline constexpr quint16 PacketVersion = 1;

enum TPacketFieldAttr : quint16 { faRequired = 1, faReadOnly = 2, faHidden = 4 };

struct TPacketField
{
    QString name;
    TFieldType type = ftUnknown;
    int size = 0;
    quint16 attrs = 0;
    TProviderFlags providerFlags = pfInUpdate | pfInWhere;

    TFieldDef ToFieldDef() const;
    static TPacketField FromFieldDef(const TFieldDef &def);
};

// Names of the properties a provider may set on a packet.
inline constexpr char PacketPropTableName[] = "TABLE_NAME";

class PLATFORM_EXPORT TPacketWriter
{
public:
    explicit TPacketWriter(QList<TPacketField> fields, bool delta = false);

    void SetIndexes(const QList<TIndexDef> &indexes) { m_indexes = indexes; }
    void SetProperty(const QString &name, const QString &value) { m_props.insert(name, value); }
    void SetEof(bool eof) { m_eof = eof; }
    void SetWithStatus(bool on) { m_withStatus = on; }
    // How many rows will come, when known: the body is sized once after the first.
    void ExpectRows(int rows) { m_expectedRows = rows; }

    // One row: BeginRow, then one cell per field (for a modified row with
    // status first the original cells, then the new ones, then SetChanged), EndRow.
    void BeginRow(TUpdateStatus status = TUpdateStatus::Unmodified);
    // `count` cells at once, their null bits as a row of a store keeps them
    // (cell k null when bit (first + k) % 8 of byte (first + k) / 8 of `nulls`
    // is set): `value(k)` writes cell k's value with one typed call, called
    // for the cells that are not null in their order. A wide row of few
    // values passes its null cells eight at a time.
    template <typename TValue>
    void CellsWithNullBits(const unsigned char *nulls, int first, int count, TValue &&value)
    {
        const int start = m_cell;
        while (((start + count + 7) >> 3) > m_nullBytes)
            GrowNulls();
        const int shift = start & 7;
        unsigned char *out = reinterpret_cast<unsigned char *>(m_nullBits) + (start >> 3);
        for (int k = 0; k < count; k += 8) {
            const int left = count - k;
            const unsigned valid = left >= 8 ? 0xFFu : (1u << left) - 1u;
            const int at = first + k;
            unsigned bits = unsigned(nulls[at >> 3]) >> (at & 7);
            if ((at & 7) != 0 && left > 8 - (at & 7))
                bits |= unsigned(nulls[(at >> 3) + 1]) << (8 - (at & 7));
            bits &= valid;
            out[k >> 3] = static_cast<unsigned char>(out[k >> 3] | (bits << shift));
            if (shift != 0 && (bits >> (8 - shift)) != 0)
                out[(k >> 3) + 1] = static_cast<unsigned char>(out[(k >> 3) + 1] | (bits >> (8 - shift)));
            for (unsigned present = ~bits & valid; present != 0; present &= present - 1) {
                const int cell = k + std::countr_zero(present);
                m_cell = start + cell;
                value(cell);
            }
        }
        m_cell = start + count;
    }
    void Null()
    {
        if ((m_cell >> 3) >= m_nullBytes)
            GrowNulls();
        m_nullBits[m_cell >> 3] = char(m_nullBits[m_cell >> 3] | (1 << (m_cell & 7)));
        ++m_cell;
    }
    void Bool(bool v);
    void Int32(qint32 v);
    void Int64(qint64 v);
    void Double(double v);
    void String(const QString &v);
    void Bytes(const QByteArray &v);
    // A cell from a variant, converted to the field's type (null for a null variant).
    void Variant(const QVariant &v);
    void SetChanged(const std::vector<bool> &changed);
    // The same from the bits as the packet keeps them: field i in bit i % 8 of byte i / 8.
    void SetChangedBits(const char *bits, qsizetype bytes);
    void EndRow();
    // A whole row from variants (old values only for a modified or deleted delta row).
    void AddRow(const QVariantList &values, TUpdateStatus status = TUpdateStatus::Unmodified,
                const QVariantList &oldValues = {});

    int RowCount() const { return m_rows; }
    QByteArray Finish();
    QVariant FinishVariant() { return QVariant(Finish()); }

private:
    // A cell with a value: its null bit stays clear.
    void BeginCell()
    {
        if ((m_cell >> 3) >= m_nullBytes)
            GrowNulls();
        ++m_cell;
    }
    // One more byte of null bits for a row longer than its fields say.
    void GrowNulls();
    const TPacketField &CurrentField() const;

    QList<TPacketField> m_fields;
    QList<TIndexDef> m_indexes;
    QVariantMap m_props;
    bool m_delta;
    bool m_eof = true;
    bool m_withStatus = false;
    QByteArray m_body;
    QByteArray m_rowNulls, m_rowChanged;
    std::vector<char> m_rowValues;
    char *m_nullBits = nullptr; // m_rowNulls' bytes, sized for the row's cells at its start
    qsizetype m_nullBytes = 0;
    TUpdateStatus m_status = TUpdateStatus::Unmodified;
    int m_cell = 0;
    int m_rows = 0;
    int m_expectedRows = 0;
    bool m_inRow = false;
};

// How a packet keeps the values of a field: which typed read of the reader
// reads them.
enum class TPacketCellForm : std::uint8_t { None, Bool, Int32, Int64, Double, String, Bytes };

class PLATFORM_EXPORT TPacketReader
{
public:
    // Checks the whole packet; raises EDBClient(DBERR_BADPACKET) when it is not one.
    explicit TPacketReader(const QByteArray &bytes);
    // The bytes of a packet inside a variant; raises when it holds none.
    static QByteArray FromVariant(const QVariant &packet);

    const QList<TPacketField> &Fields() const { return m_fields; }
    int FieldIndex(const QString &name) const;
    const QList<TIndexDef> &Indexes() const { return m_indexes; }
    const QVariantMap &Properties() const { return m_props; }
    bool IsDelta() const { return m_flags & 1; }
    bool Eof() const { return m_flags & 2; }
    int RowCount() const { return static_cast<int>(m_rowOffsets.size()); }

    // Moves to row i (any order) and answers its cells.
    void Seek(int row);
    // The row sought last (-1: none yet).
    int Row() const { return m_row; }
    TUpdateStatus Status() const { return m_status; }
    bool IsNull(int field) const { return m_cells[static_cast<std::size_t>(field)].offset < 0; }
    QVariant Value(int field) const;
    bool IsOldNull(int field) const;
    QVariant OldValue(int field) const;
    bool Changed(int field) const;
    // The null bits of the row's cells as the packet keeps them: cell i in
    // bit i % 8 of byte i / 8 (a modified row's original cells first, then
    // its new ones; an inserted row has the one set).
    const char *NullBits() const { return m_nullBits; }
    TPacketCellForm CellForm(int field) const { return TPacketCellForm(m_kinds[std::size_t(field)]); }
    // Typed reads for the engine (the field's storage kind must match).
    bool BoolAt(int field, bool old = false) const;
    qint32 Int32At(int field, bool old = false) const;
    qint64 Int64At(int field, bool old = false) const;
    double DoubleAt(int field, bool old = false) const;
    QString StringAt(int field, bool old = false) const;
    // The bytes the packet keeps for a cell that is not null (a text's with
    // its length): two cells of one field hold the same value when they are
    // the same bytes.
    QByteArrayView CellBytes(int field, bool old = false) const;
    // The same text into a string whose storage is reused (no string made per cell).
    void StringInto(int field, bool old, QString &out) const;
    QByteArray BytesAt(int field, bool old = false) const;

private:
    struct TCell
    {
        qsizetype offset = -1; // -1: null
    };
    // `cells` null: the row is only checked and skipped
    qsizetype ScanCells(qsizetype pos, std::vector<TCell> *cells);
    const TCell &CellOf(int field, bool old) const;
    QVariant CellValue(int field, const TCell &cell) const;

    QByteArray m_bytes;
    quint16 m_flags = 0;
    QList<TPacketField> m_fields;
    QList<TIndexDef> m_indexes;
    QVariantMap m_props;
    std::vector<qsizetype> m_rowOffsets;
    std::vector<std::uint8_t> m_kinds; // each field's storage kind, looked up once
    std::vector<TCell> m_cells, m_oldCells;
    std::vector<std::uint8_t> m_changed;
    const char *m_nullBits = nullptr; // of the row sought, in m_bytes
    TUpdateStatus m_status = TUpdateStatus::Unmodified;
    int m_row = -1;
};

// Value conversions between variants and the engine's cell forms, shared by
// fields, packets and providers.
PLATFORM_EXPORT QVariant DateCellToVariant(TFieldType type, double dateTime);
PLATFORM_EXPORT bool VariantToDateTime(const QVariant &v, TDateTime *out);
