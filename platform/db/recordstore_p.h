// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Row storage of a dataset: every record is one packed row of fixed size (a
// null bitmap and one slot per field, texts and bytes as their Qt objects),
// so that reading a record touches one place in memory. Rows are identified
// by their number in the store; a record keeps its row for its whole life,
// edits are copied into it. Besides the live records the store holds the
// original versions that the change log needs, and scratch rows (edit and key
// buffers). Internal to the engine.

enum class TStorageKind : std::uint8_t { None, Bool, Int32, Int64, Double, String, Bytes };

TStorageKind StorageKindOf(TFieldType type);

inline constexpr std::uint32_t NoRow = 0xFFFFFFFFu;

class TPacketWriter;
class TRecordStore;
struct TColumn;

// A row's cell into a packet as the store holds it (null as null).
void WriteStoreCell(TPacketWriter &w, const TColumn &c, std::uint32_t row);

// One field's slot in every row: its kind, where it lies, its null bit.
struct TColumn
{
    TStorageKind kind = TStorageKind::None;
    std::uint32_t offset = 0;
    std::uint32_t nullBit = 0;
    TRecordStore *store = nullptr;

    inline std::byte *slot(std::uint32_t r) const;
    bool isNull(std::uint32_t r) const
    {
        return (std::to_integer<unsigned>(nullByte(r)) >> (nullBit & 7)) & 1u;
    }
    void setNullFlag(std::uint32_t r, bool isNullValue)
    {
        std::byte &b = nullByte(r);
        const std::byte mask{static_cast<unsigned char>(1u << (nullBit & 7))};
        b = isNullValue ? (b | mask) : (b & ~mask);
    }
    std::uint8_t &b(std::uint32_t r) const { return *reinterpret_cast<std::uint8_t *>(slot(r)); }
    std::int32_t &i32(std::uint32_t r) const { return *reinterpret_cast<std::int32_t *>(slot(r)); }
    std::int64_t &i64(std::uint32_t r) const { return *reinterpret_cast<std::int64_t *>(slot(r)); }
    double &f64(std::uint32_t r) const { return *reinterpret_cast<double *>(slot(r)); }
    QString &str(std::uint32_t r) const { return *reinterpret_cast<QString *>(slot(r)); }
    QByteArray &bytes(std::uint32_t r) const { return *reinterpret_cast<QByteArray *>(slot(r)); }

    void setNull(std::uint32_t r);
    void copyCell(std::uint32_t from, std::uint32_t to);
    // Order of two cells: null first; texts binary or ignoring case; `partial`
    // compares a text `a` only over the length of `b` (a key prefix).
    // Numbers inline (the hot path of sorts and searches), texts out of line.
    Q_ALWAYS_INLINE int compare(std::uint32_t a, std::uint32_t b, bool caseInsensitive,
                                bool partial = false) const;
    int compareObjects(std::uint32_t a, std::uint32_t b, bool caseInsensitive, bool partial) const;
    bool sameCell(std::uint32_t a, std::uint32_t b) const { return compare(a, b, false) == 0; }

private:
    inline std::byte &nullByte(std::uint32_t r) const;
};

enum TRowFlag : std::uint8_t {
    RowFree = 0,
    RowLive = 1,     // a record of the dataset
    RowOriginal = 2, // an original version kept for the change log
    RowScratch = 4,  // an edit or key buffer
};

class TRecordStore
{
public:
    TRecordStore() = default;
    ~TRecordStore();
    TRecordStore(const TRecordStore &) = delete;
    TRecordStore &operator=(const TRecordStore &) = delete;

    std::vector<TColumn> columns;
    std::vector<std::uint8_t> flags;
    std::vector<std::int64_t> seq; // the default (arrival) order of the records
    std::uint32_t generation = 1;  // part of every bookmark

    std::byte *row(std::uint32_t r) const { return m_data + std::size_t(r) * m_rowSize; }
    std::uint32_t rowCount() const { return static_cast<std::uint32_t>(flags.size()); }
    std::uint32_t rowSize() const { return m_rowSize; }
    // A new row at the end, every cell null.
    std::uint32_t appendRow(std::uint8_t flag);
    // A scratch row, reused when one is free, every cell null.
    std::uint32_t scratchRow();
    // A scratch row holding a copy of the row `from` (the copy writes every
    // cell, so a reused row is not cleared first).
    std::uint32_t scratchCopyOf(std::uint32_t from);
    // Back to the free scratch rows; its cells are cleared when it is reused.
    void releaseScratch(std::uint32_t r);
    // A row for a record's original version in the change log, reused once
    // its log entry is gone: no bookmark ever names one, and a list edited
    // apply after apply would otherwise grow its store by every edited row.
    std::uint32_t originalRow();
    void releaseOriginal(std::uint32_t r);
    // Drops a row's values; the row number is not reused for records, so an
    // old bookmark never finds a different record.
    void killRow(std::uint32_t r);
    void copyRow(std::uint32_t from, std::uint32_t to);
    // Exchanges every cell of the two rows (nothing is copied).
    void swapRows(std::uint32_t a, std::uint32_t b);
    void clearRow(std::uint32_t r);
    // Empties the store and lays rows out for fields of these kinds. With
    // keepMemory its block stays for the rows to come (a list reloaded while
    // it stays open fills the same pages again instead of fresh ones that
    // fault in one by one), unless the block is over KeptBytesMost.
    void reset(const std::vector<TStorageKind> &kinds, bool keepMemory = false);
    // Room for this many rows in all, so that appending up to them moves nothing.
    void reserve(std::size_t rows);
    std::int64_t nextSeq() { return m_lastSeq += SeqStep; }
    // A sequence number between two neighbours, or 0 when there is no room.
    std::int64_t seqBetween(std::int64_t before, std::int64_t after) const;
    void renumberSeq(const std::vector<std::uint32_t> &orderedRows);
    std::size_t bytesUsed() const;

    static constexpr std::int64_t SeqStep = std::int64_t(1) << 20;
    static constexpr std::size_t KeptBytesMost = std::size_t(16) << 20;

    // From this many rows a store that goes frees its rows' texts and its
    // block on a worker (a list of 100 000 rows frees millions of texts).
    static constexpr std::uint32_t ReleasedAsideFrom = 4096;

private:
    friend struct TColumn;
    struct TObjectSlot
    {
        std::uint32_t offset;
        bool text;
    };
    // Destroys the texts and bytes of the rows and frees the block: the
    // store's, or one handed to the worker.
    static void destroyRows(std::byte *data, std::uint32_t rowSize, std::uint32_t rows,
                            const std::vector<TObjectSlot> &slots);
    static void releaseData(std::byte *data, std::size_t mappedBytes);
    void destroyRows();
    void grow(std::size_t capacity);
    void releaseData();

    std::byte *m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_mappedBytes = 0; // a store of its own mapping, else a heap block
    std::size_t m_blockBytes = 0;  // the block's size (rows of another layout once kept)
    std::uint32_t m_rowSize = 0;
    // Texts and bytes, built and destroyed per row: where each lies in a row,
    // so that a walk over them touches this list and the row, not the columns.
    std::vector<TObjectSlot> m_objectSlots;
    std::vector<std::uint32_t> m_freeScratch;
    std::vector<std::uint32_t> m_freeOriginal;
    std::int64_t m_lastSeq = 0;
    std::vector<std::byte> m_swapRow; // one row's bytes while two rows change places
};

std::byte *TColumn::slot(std::uint32_t r) const
{
    return store->row(r) + offset;
}
// The null bitmap starts each row.
std::byte &TColumn::nullByte(std::uint32_t r) const
{
    return store->row(r)[nullBit >> 3];
}

Q_ALWAYS_INLINE int TColumn::compare(std::uint32_t a, std::uint32_t b2, bool caseInsensitive,
                                     bool partial) const
{
    const bool na = isNull(a), nb = isNull(b2);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    auto threeWay = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (kind) {
    case TStorageKind::Bool:
        return threeWay(b(a), b(b2));
    case TStorageKind::Int32:
        return threeWay(i32(a), i32(b2));
    case TStorageKind::Int64:
        return threeWay(i64(a), i64(b2));
    case TStorageKind::Double:
        return threeWay(f64(a), f64(b2));
    case TStorageKind::String:
    case TStorageKind::Bytes:
        return compareObjects(a, b2, caseInsensitive, partial);
    case TStorageKind::None:
        break;
    }
    return 0;
}

// Which log entry a row has: a vector indexed by row (-1: none), cheaper than
// a hash on the post path of every record. Clearing resets only the rows set
// since the last clear: a table that applies every post clears its log each
// time, and filling the whole vector again then cost a pass over all its rows
// per post.
class TRowLogIndex
{
public:
    int find(std::uint32_t row) const { return row < m_entry.size() ? m_entry[row] : -1; }
    bool contains(std::uint32_t row) const { return find(row) >= 0; }
    void insert(std::uint32_t row, int entry)
    {
        if (row >= m_entry.size())
            m_entry.resize(std::max<std::size_t>(row + 1, m_entry.size() * 2), -1);
        if (m_entry[row] < 0) {
            ++m_count;
            if (m_set.size() < m_entry.size())
                m_set.push_back(row);
            else
                m_setOverflow = true; // more inserts than rows: the clear fills the whole vector
        }
        m_entry[row] = entry;
    }
    void remove(std::uint32_t row)
    {
        if (row < m_entry.size() && m_entry[row] >= 0) {
            m_entry[row] = -1;
            --m_count;
        }
    }
    void clear()
    {
        if (m_setOverflow)
            std::fill(m_entry.begin(), m_entry.end(), -1);
        else
            for (const std::uint32_t row : m_set)
                m_entry[row] = -1;
        m_set.clear();
        m_setOverflow = false;
        m_count = 0;
    }
    int size() const { return m_count; }
    std::size_t bytesUsed() const
    {
        return m_entry.capacity() * sizeof(std::int32_t) + m_set.capacity() * sizeof(std::uint32_t);
    }

private:
    std::vector<std::int32_t> m_entry;
    std::vector<std::uint32_t> m_set; // the rows set since the last clear
    bool m_setOverflow = false;
    int m_count = 0;
};

// One part of a sort key.
struct TKeyPart
{
    int column = 0;
    bool descending = false;
    bool caseInsensitive = false;
};

// A search key taken out of its key row once, so that each step of a binary
// search compares a row's slots with plain values and nothing else.
class TKeyProbe
{
public:
    // The first `count` parts of the order (all when count < 0) from keyRow.
    TKeyProbe(const TRecordStore &s, const std::vector<TKeyPart> &parts, std::uint32_t keyRow, int count,
              bool partialLast = false);
    bool usable() const { return m_usable; }
    // The row against the key, as TRowOrder::compareKeys would answer.
    int compare(const TRecordStore &s, std::uint32_t r) const
    {
        const std::byte *row = s.row(r);
        for (int i = 0; i < m_count; ++i) {
            const TPart &p = m_parts[i];
            const bool rowNull = (std::to_integer<unsigned>(row[p.nullByte]) & p.nullMask) != 0;
            int c = 0;
            if (rowNull || p.isNull) {
                c = rowNull == p.isNull ? 0 : (rowNull ? -1 : 1);
            } else {
                switch (p.kind) {
                case TStorageKind::Bool:
                case TStorageKind::Int32:
                case TStorageKind::Int64: {
                    const std::int64_t v = p.kind == TStorageKind::Int32
                                               ? *reinterpret_cast<const std::int32_t *>(row + p.offset)
                                           : p.kind == TStorageKind::Int64
                                               ? *reinterpret_cast<const std::int64_t *>(row + p.offset)
                                               : *reinterpret_cast<const std::uint8_t *>(row + p.offset);
                    c = v < p.i ? -1 : (v > p.i ? 1 : 0);
                    break;
                }
                case TStorageKind::Double: {
                    const double v = *reinterpret_cast<const double *>(row + p.offset);
                    c = v < p.d ? -1 : (v > p.d ? 1 : 0);
                    break;
                }
                case TStorageKind::String: {
                    QStringView v(*reinterpret_cast<const QString *>(row + p.offset));
                    if (p.partial)
                        v = v.left(p.s.size());
                    const int k = v.compare(p.s, p.cs);
                    c = k < 0 ? -1 : (k > 0 ? 1 : 0);
                    break;
                }
                case TStorageKind::Bytes: {
                    const int k = reinterpret_cast<const QByteArray *>(row + p.offset)->compare(*p.b);
                    c = k < 0 ? -1 : (k > 0 ? 1 : 0);
                    break;
                }
                case TStorageKind::None:
                    break;
                }
            }
            if (c != 0)
                return p.descending ? -c : c;
        }
        return 0;
    }

private:
    struct TPart
    {
        TStorageKind kind = TStorageKind::None;
        std::uint32_t offset = 0;
        std::uint32_t nullByte = 0;
        unsigned nullMask = 0;
        bool descending = false;
        bool partial = false;
        bool isNull = true;
        Qt::CaseSensitivity cs = Qt::CaseSensitive;
        std::int64_t i = 0;
        double d = 0;
        QStringView s;
        const QByteArray *b = nullptr;
    };
    static constexpr int MaxParts = 8;
    TPart m_parts[MaxParts];
    int m_count = 0;
    bool m_usable = false;
};

// The records in the order of a key: a sorted vector of rows, kept up to date
// through a small sorted side buffer so that a run of inserts costs little, and
// merged when the order is read. Ties fall back to the arrival order, so the
// order is total and a row's place is found by binary search.
class TRowOrder
{
public:
    std::vector<TKeyPart> parts;
    bool unique = false;
    bool maintained = false; // kept up to date on every change; else dropped and rebuilt
    bool built = false;

    // Compares the first `count` parts of two rows (all when count < 0).
    int compareKeys(const TRecordStore &s, std::uint32_t a, std::uint32_t b, int count = -1,
                    bool partialLast = false, bool forceCaseInsensitive = false) const
    {
        const int n =
            count < 0 ? static_cast<int>(parts.size()) : std::min(count, static_cast<int>(parts.size()));
        for (int i = 0; i < n; ++i) {
            const TKeyPart &p = parts[static_cast<std::size_t>(i)];
            const int c = s.columns[static_cast<std::size_t>(p.column)].compare(
                a, b, p.caseInsensitive || forceCaseInsensitive, partialLast && i == n - 1);
            if (c != 0)
                return p.descending ? -c : c;
        }
        return 0;
    }
    bool less(const TRecordStore &s, std::uint32_t a, std::uint32_t b) const
    {
        const int c = compareKeys(s, a, b);
        return c < 0 || (c == 0 && s.seq[a] < s.seq[b]);
    }

    void build(const TRecordStore &s, const std::vector<std::uint32_t> &liveRows);
    // True when the row went to the end of the order (an arrival in order).
    bool insert(const TRecordStore &s, std::uint32_t r);
    void erase(const TRecordStore &s, std::uint32_t r);
    void drop();
    // The merged, sorted rows.
    const std::vector<std::uint32_t> &rows(const TRecordStore &s);
    // A live row other than `except` whose key equals that of `keyRow`, or NoRow.
    std::uint32_t findDuplicate(const TRecordStore &s, std::uint32_t keyRow, std::uint32_t except) const;
    std::size_t bytesUsed() const { return (m_main.capacity() + m_buf.capacity()) * sizeof(std::uint32_t); }

private:
    void merge(const TRecordStore &s);
    void buildTextOrder(const TRecordStore &s, const std::vector<std::uint32_t> &liveRows);
    std::vector<std::uint32_t> m_main;
    std::vector<std::uint32_t> m_buf;
};
