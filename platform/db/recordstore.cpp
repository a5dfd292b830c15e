// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/recordstore_p.h"
#include "platform/memory/processend.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/mman.h>

TStorageKind StorageKindOf(TFieldType type)
{
    switch (type) {
    case ftBoolean:
        return TStorageKind::Bool;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftDate:
    case ftTime:
        return TStorageKind::Int32;
    case ftLargeint:
        return TStorageKind::Int64;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
    case ftTimeStamp:
        return TStorageKind::Double;
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftMemo:
    case ftFmtMemo:
    case ftWideMemo:
        return TStorageKind::String;
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes:
        return TStorageKind::Bytes;
    default:
        return TStorageKind::None;
    }
}

void TColumn::setNull(std::uint32_t r)
{
    setNullFlag(r, true);
    // Free the memory of texts at once; numbers keep their stale bits.
    if (kind == TStorageKind::String)
        str(r) = QString();
    else if (kind == TStorageKind::Bytes)
        bytes(r) = QByteArray();
}

void TColumn::copyCell(std::uint32_t from, std::uint32_t to)
{
    setNullFlag(to, isNull(from));
    switch (kind) {
    case TStorageKind::Bool:
        b(to) = b(from);
        break;
    case TStorageKind::Int32:
        i32(to) = i32(from);
        break;
    case TStorageKind::Int64:
        i64(to) = i64(from);
        break;
    case TStorageKind::Double:
        f64(to) = f64(from);
        break;
    case TStorageKind::String:
        str(to) = str(from);
        break;
    case TStorageKind::Bytes:
        bytes(to) = bytes(from);
        break;
    case TStorageKind::None:
        break;
    }
}

namespace {

std::size_t storeSlotSize(TStorageKind k)
{
    switch (k) {
    case TStorageKind::Bool:
        return 1;
    case TStorageKind::Int32:
        return 4;
    case TStorageKind::Int64:
    case TStorageKind::Double:
        return 8;
    case TStorageKind::String:
        return sizeof(QString);
    case TStorageKind::Bytes:
        return sizeof(QByteArray);
    case TStorageKind::None:
        break;
    }
    return 0;
}

} // namespace

int TColumn::compareObjects(std::uint32_t a, std::uint32_t b2, bool caseInsensitive, bool partial) const
{
    if (kind == TStorageKind::Bytes) {
        const int c = bytes(a).compare(bytes(b2));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString &sa = str(a), &sb = str(b2);
    const int c = partial ? QStringView(sa).left(sb.size()).compare(sb, cs) : sa.compare(sb, cs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TKeyProbe::TKeyProbe(const TRecordStore &s, const std::vector<TKeyPart> &parts, std::uint32_t keyRow,
                     int count, bool partialLast)
{
    const int n =
        count < 0 ? static_cast<int>(parts.size()) : std::min(count, static_cast<int>(parts.size()));
    if (n > MaxParts)
        return; // the general comparison serves such keys
    for (int i = 0; i < n; ++i) {
        const TKeyPart &kp = parts[std::size_t(i)];
        const TColumn &c = s.columns[std::size_t(kp.column)];
        TPart &p = m_parts[i];
        p.kind = c.kind;
        p.offset = c.offset;
        p.nullByte = c.nullBit >> 3; // the bitmap starts each row
        p.nullMask = 1u << (c.nullBit & 7);
        p.descending = kp.descending;
        p.partial = partialLast && i == n - 1 && c.kind == TStorageKind::String;
        p.cs = kp.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        p.isNull = c.isNull(keyRow);
        if (p.isNull)
            continue;
        switch (c.kind) {
        case TStorageKind::Bool:
            p.i = c.b(keyRow);
            break;
        case TStorageKind::Int32:
            p.i = c.i32(keyRow);
            break;
        case TStorageKind::Int64:
            p.i = c.i64(keyRow);
            break;
        case TStorageKind::Double:
            p.d = c.f64(keyRow);
            break;
        case TStorageKind::String:
            p.s = c.str(keyRow); // the key row outlives the probe
            break;
        case TStorageKind::Bytes:
            p.b = &c.bytes(keyRow);
            break;
        case TStorageKind::None:
            break;
        }
    }
    m_count = n;
    m_usable = true;
}

namespace {

// The worker that frees the rows of large stores gone, one store after
// another in the order they went. Started at the first and never stopped: a
// store may go while the process's static objects go (a list one of them
// holds), so the worker outlives them all; what it has not freed at the end
// goes back with the process.
class TStoreReleaser
{
public:
    void Post(std::function<void()> release)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_worker.joinable()) {
            try {
                m_worker = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                release(); // no thread to be had: freed here and now
                return;
            }
        }
        m_work.push_back(std::move(release));
        m_changed.notify_all();
    }

private:
    [[noreturn]] void run()
    {
        for (;;) {
            std::function<void()> release;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_work.empty(); });
                release = std::move(m_work.front());
                m_work.pop_front();
            }
            release();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    std::thread m_worker;
};

TStoreReleaser &storeReleaser()
{
    static TStoreReleaser *const releaser = new TStoreReleaser; // never destroyed (above)
    return *releaser;
}

} // namespace

TRecordStore::~TRecordStore()
{
    // What the rows hold is the store's alone (a text shared with a caller
    // keeps its own count), so it may go on the worker while this thread
    // goes on.
    if (rowCount() >= ReleasedAsideFrom && !ProcessLeavesWithoutTeardown()) {
        storeReleaser().Post([data = std::exchange(m_data, nullptr), mapped = m_mappedBytes,
                              rowSize = m_rowSize, rows = rowCount(), slots = m_objectSlots] {
            destroyRows(data, rowSize, rows, slots);
            releaseData(data, mapped);
        });
        return;
    }
    destroyRows();
    releaseData();
}

void TRecordStore::releaseData(std::byte *data, std::size_t mappedBytes)
{
    if (mappedBytes != 0)
        munmap(data, mappedBytes);
    else
        std::free(data);
}

void TRecordStore::releaseData()
{
    releaseData(m_data, m_mappedBytes);
    m_data = nullptr;
    m_mappedBytes = 0;
    m_blockBytes = 0;
    m_capacity = 0;
}

namespace {

// A text's or bytes' slot that holds no data: the object a default
// constructor makes (no block to release, nothing shared).
bool storeSlotIsBare(const std::byte *slot)
{
    static_assert(sizeof(QString) == sizeof(QByteArray));
    std::uintptr_t words[sizeof(QString) / sizeof(std::uintptr_t)];
    std::memcpy(words, slot, sizeof words);
    std::uintptr_t any = 0;
    for (const std::uintptr_t w : words)
        any |= w;
    return any == 0;
}

// Whether a default-constructed text and bytes are all zero bits (Qt 6's
// are: no block, no data, no size), so that rows cleared to zero hold them.
bool storeZeroBitsAreEmptyObjects()
{
    alignas(QString) std::byte text[sizeof(QString)];
    alignas(QByteArray) std::byte bytes[sizeof(QByteArray)];
    std::memset(text, 0xA5, sizeof text);
    std::memset(bytes, 0xA5, sizeof bytes);
    new (text) QString();
    new (bytes) QByteArray();
    return storeSlotIsBare(text) && storeSlotIsBare(bytes);
}

} // namespace

void TRecordStore::destroyRows()
{
    destroyRows(m_data, m_rowSize, rowCount(), m_objectSlots);
}

void TRecordStore::destroyRows(std::byte *data, std::uint32_t rowSize, std::uint32_t rows,
                               const std::vector<TObjectSlot> &slots)
{
    for (std::uint32_t r = 0; r < rows; ++r) {
        std::byte *p = data + std::size_t(r) * rowSize;
        for (const TObjectSlot &o : slots) {
            std::byte *slot = p + o.offset;
            if (storeSlotIsBare(slot))
                continue;
            if (o.text)
                reinterpret_cast<QString *>(slot)->~QString();
            else
                reinterpret_cast<QByteArray *>(slot)->~QByteArray();
        }
    }
}

// QString and QByteArray are relocatable, so rows may move as plain bytes.
// A large store lives in its own mapping: growing it remaps the pages instead
// of copying them (realloc copies whatever the heap keeps below its mapping
// threshold), and huge pages cut the faults of filling a large list 500-fold.
void TRecordStore::grow(std::size_t capacity)
{
    constexpr std::size_t MapFrom = std::size_t(4) << 20;
    constexpr std::size_t HugePage = std::size_t(2) << 20;
    const std::size_t bytes = capacity * m_rowSize;
    if (bytes < MapFrom) {
        auto *fresh = static_cast<std::byte *>(std::realloc(m_data, bytes));
        if (!fresh)
            throw std::bad_alloc();
        m_data = fresh;
        m_capacity = capacity;
        m_blockBytes = bytes;
        return;
    }
    const std::size_t mapped = (bytes + HugePage - 1) / HugePage * HugePage;
    void *fresh = m_mappedBytes != 0
                      ? mremap(m_data, m_mappedBytes, mapped, MREMAP_MAYMOVE)
                      : mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED)
        throw std::bad_alloc();
    madvise(fresh, mapped, MADV_HUGEPAGE); // advice only: without huge pages the store works the same
    if (m_mappedBytes == 0) {
        if (m_data)
            std::memcpy(fresh, m_data, std::size_t(rowCount()) * m_rowSize);
        std::free(m_data);
    }
    m_data = static_cast<std::byte *>(fresh);
    m_mappedBytes = mapped;
    m_blockBytes = mapped;
    m_capacity = mapped / m_rowSize;
}

std::uint32_t TRecordStore::appendRow(std::uint8_t flag)
{
    const std::uint32_t r = rowCount();
    if (r + 1 > m_capacity)
        grow(std::max<std::size_t>(16, m_capacity * 2));
    std::byte *p = row(r);
    std::memset(p, 0, m_rowSize);
    static const bool s_zeroIsEmpty = storeZeroBitsAreEmptyObjects();
    if (!s_zeroIsEmpty)
        for (const TObjectSlot &o : m_objectSlots) {
            if (o.text)
                new (p + o.offset) QString();
            else
                new (p + o.offset) QByteArray();
        }
    std::memset(p, 0xFF, (columns.size() + 7) / 8);
    flags.push_back(flag);
    seq.push_back(0);
    return r;
}

void TRecordStore::reset(const std::vector<TStorageKind> &kinds, bool keepMemory)
{
    destroyRows();
    keepMemory = keepMemory && m_blockBytes <= KeptBytesMost;
    if (keepMemory) {
        flags.clear();
        seq.clear();
    } else {
        flags = {};
        seq = {};
        releaseData();
    }
    m_freeScratch.clear();
    m_freeOriginal.clear();
    m_lastSeq = 0;
    ++generation;
    // The null bitmap first, then the slots in field order, each at its own
    // alignment: the leading fields (usually the key) share a cache line
    // with the bitmap. Rows are padded to 8.
    columns.assign(kinds.size(), TColumn());
    m_objectSlots.clear();
    std::uint32_t offset = static_cast<std::uint32_t>((kinds.size() + 7) / 8);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        TColumn &c = columns[i];
        const std::uint32_t size = static_cast<std::uint32_t>(storeSlotSize(kinds[i]));
        const std::uint32_t align = size >= 8 ? 8 : std::max<std::uint32_t>(size, 1);
        offset = (offset + align - 1) / align * align;
        c.kind = kinds[i];
        c.offset = offset;
        c.nullBit = static_cast<std::uint32_t>(i);
        c.store = this;
        offset += size;
        if (kinds[i] == TStorageKind::String || kinds[i] == TStorageKind::Bytes)
            m_objectSlots.push_back({c.offset, kinds[i] == TStorageKind::String});
    }
    m_rowSize = std::max<std::uint32_t>(8, (offset + 7) & ~7u);
    m_capacity = m_blockBytes / m_rowSize; // a kept block holds rows of the new layout
}

void TRecordStore::reserve(std::size_t rows)
{
    if (rows > m_capacity)
        grow(rows);
    flags.reserve(rows);
    seq.reserve(rows);
}

std::uint32_t TRecordStore::scratchRow()
{
    if (!m_freeScratch.empty()) {
        const std::uint32_t r = m_freeScratch.back();
        m_freeScratch.pop_back();
        flags[r] = RowScratch;
        clearRow(r);
        return r;
    }
    return appendRow(RowScratch);
}

std::uint32_t TRecordStore::scratchCopyOf(std::uint32_t from)
{
    std::uint32_t r;
    if (!m_freeScratch.empty()) {
        r = m_freeScratch.back();
        m_freeScratch.pop_back();
        flags[r] = RowScratch;
    } else {
        r = appendRow(RowScratch);
    }
    copyRow(from, r);
    return r;
}

void TRecordStore::releaseScratch(std::uint32_t r)
{
    if (r == NoRow || r >= rowCount())
        return;
    flags[r] = RowScratch;
    m_freeScratch.push_back(r);
}

std::uint32_t TRecordStore::originalRow()
{
    if (m_freeOriginal.empty())
        return appendRow(RowOriginal);
    const std::uint32_t r = m_freeOriginal.back();
    m_freeOriginal.pop_back();
    flags[r] = RowOriginal;
    return r;
}

void TRecordStore::releaseOriginal(std::uint32_t r)
{
    killRow(r);
    m_freeOriginal.push_back(r);
}

void TRecordStore::killRow(std::uint32_t r)
{
    clearRow(r);
    flags[r] = RowFree;
}

void TRecordStore::copyRow(std::uint32_t from, std::uint32_t to)
{
    if (from == to)
        return;
    // Texts and bytes are assigned (shared, counted); an assigned one holds
    // the very bytes of its source, so one copy of the whole row then brings
    // the bitmap and the numbers without touching them again.
    // (one that already has its source's bits, as two null ones have, is the
    // same object: nothing to count)
    std::byte *target = row(to);
    const std::byte *source = row(from);
    for (const TObjectSlot &o : m_objectSlots) {
        std::byte *t = target + o.offset;
        const std::byte *s = source + o.offset;
        if (std::memcmp(t, s, sizeof(QString)) == 0)
            continue;
        if (o.text)
            *reinterpret_cast<QString *>(t) = *reinterpret_cast<const QString *>(s);
        else
            *reinterpret_cast<QByteArray *>(t) = *reinterpret_cast<const QByteArray *>(s);
    }
    std::memcpy(target, source, m_rowSize);
}

void TRecordStore::swapRows(std::uint32_t a, std::uint32_t b)
{
    // texts and bytes are relocatable: their slots change places bit for bit,
    // the whole rows through one row's buffer (three block copies)
    if (a == b)
        return;
    if (m_swapRow.size() != m_rowSize)
        m_swapRow.resize(m_rowSize);
    std::byte *pa = row(a);
    std::byte *pb = row(b);
    std::memcpy(m_swapRow.data(), pa, m_rowSize);
    std::memcpy(pa, pb, m_rowSize);
    std::memcpy(pb, m_swapRow.data(), m_rowSize);
}

void TRecordStore::clearRow(std::uint32_t r)
{
    // as every cell's setNull: texts and bytes freed, numbers keep their bits
    std::byte *p = row(r);
    for (const TObjectSlot &o : m_objectSlots) {
        std::byte *slot = p + o.offset;
        if (storeSlotIsBare(slot))
            continue;
        if (o.text)
            *reinterpret_cast<QString *>(slot) = QString();
        else
            *reinterpret_cast<QByteArray *>(slot) = QByteArray();
    }
    std::memset(p, 0xFF, (columns.size() + 7) / 8);
}

std::int64_t TRecordStore::seqBetween(std::int64_t before, std::int64_t after) const
{
    if (after - before < 2)
        return 0;
    return before + (after - before) / 2;
}

void TRecordStore::renumberSeq(const std::vector<std::uint32_t> &orderedRows)
{
    m_lastSeq = 0;
    for (std::uint32_t r : orderedRows)
        seq[r] = nextSeq();
}

std::size_t TRecordStore::bytesUsed() const
{
    std::size_t n = m_capacity * m_rowSize + flags.capacity() + seq.capacity() * sizeof(std::int64_t);
    for (std::uint32_t r = 0; r < rowCount(); ++r)
        for (const TObjectSlot &o : m_objectSlots) {
            const std::byte *slot = row(r) + o.offset;
            if (o.text) {
                const QString &s = *reinterpret_cast<const QString *>(slot);
                if (!s.isEmpty())
                    n += sizeof(char16_t) * std::size_t(s.capacity() + 1) + 16; // payload and its header
            } else if (const auto &b = *reinterpret_cast<const QByteArray *>(slot); !b.isEmpty()) {
                n += std::size_t(b.capacity() + 1) + 16;
            }
        }
    return n;
}

namespace {

// The first key part as one number whose order agrees with the part's own
// wherever two numbers differ: integers as they are. Equal numbers fall back
// to the full comparison. Nothing for parts that have no such number.
std::optional<std::int64_t> orderPrefixKey(const TColumn &c, const TKeyPart &p, std::uint32_t r)
{
    std::int64_t k = 0;
    if (c.isNull(r)) {
        k = std::numeric_limits<std::int64_t>::min();
    } else {
        switch (c.kind) {
        case TStorageKind::Bool:
            k = c.b(r);
            break;
        case TStorageKind::Int32:
            k = c.i32(r);
            break;
        case TStorageKind::Int64:
            k = std::max(c.i64(r), std::numeric_limits<std::int64_t>::min() + 1);
            break;
        default: // texts sort through their own pool

            return std::nullopt;
        }
    }
    return p.descending ? ~k : k;
}

} // namespace

void TRowOrder::build(const TRecordStore &s, const std::vector<std::uint32_t> &liveRows)
{
    m_buf.clear();
    built = true;
    if (!parts.empty() && !liveRows.empty()) {
        const TColumn &c = s.columns[std::size_t(parts[0].column)];
        if (c.kind == TStorageKind::String) {
            buildTextOrder(s, liveRows);
            return;
        }
        if (orderPrefixKey(c, parts[0], liveRows[0])) {
            // Sorting numbers first keeps most comparisons off the rows.
            struct TSortItem
            {
                std::int64_t key;
                std::uint32_t row;
            };
            std::vector<TSortItem> items;
            items.reserve(liveRows.size());
            for (std::uint32_t r : liveRows)
                items.push_back({*orderPrefixKey(c, parts[0], r), r});
            std::sort(items.begin(), items.end(), [&](const TSortItem &a, const TSortItem &b) {
                return a.key != b.key ? a.key < b.key : less(s, a.row, b.row);
            });
            m_main.resize(items.size());
            for (std::size_t i = 0; i < items.size(); ++i)
                m_main[i] = items[i].row;
            return;
        }
    }
    m_main = liveRows;
    std::sort(m_main.begin(), m_main.end(), [&](std::uint32_t a, std::uint32_t b) { return less(s, a, b); });
}

void TRowOrder::buildTextOrder(const TRecordStore &s, const std::vector<std::uint32_t> &liveRows)
{
    // Every text of the first part copied once into one pool, folded unit by
    // unit as QString's case-insensitive comparison folds them (a pair's low
    // half carries the folded character's, its high half stays). The part
    // all texts share is skipped, the next four units make a number: the sort
    // compares numbers, then the pool, and goes back to the rows only for
    // equal texts. The order is the binary order of the (folded) units, as
    // QString::compare gives it.
    const TKeyPart &first = parts[0];
    const TColumn &c = s.columns[std::size_t(first.column)];
    struct TText
    {
        std::uint64_t key;
        std::uint32_t begin;
        std::uint32_t length;
        std::uint32_t row;
        bool isNull;
    };
    std::vector<char16_t> pool;
    std::vector<TText> items;
    items.reserve(liveRows.size());
    for (std::uint32_t r : liveRows) {
        const bool isNull = c.isNull(r);
        const auto begin = static_cast<std::uint32_t>(pool.size());
        if (!isNull) {
            const QString &text = c.str(r);
            if (!first.caseInsensitive) {
                pool.insert(pool.end(), text.utf16(), text.utf16() + text.size());
            } else {
                char16_t last = 0;
                for (const QChar ch : text) {
                    const char16_t u = ch.unicode();
                    if (QChar::isLowSurrogate(u) && QChar::isHighSurrogate(last))
                        pool.push_back(
                            QChar::lowSurrogate(QChar::toCaseFolded(QChar::surrogateToUcs4(last, u))));
                    else
                        pool.push_back(static_cast<char16_t>(QChar::toCaseFolded(char32_t(u))));
                    last = u;
                }
            }
        }
        items.push_back({0, begin, static_cast<std::uint32_t>(pool.size()) - begin, r, isNull});
    }
    std::uint32_t shared = std::numeric_limits<std::uint32_t>::max();
    const TText *model = nullptr;
    for (const TText &t : items) {
        if (t.isNull)
            continue;
        if (!model) {
            model = &t;
            shared = t.length;
            continue;
        }
        std::uint32_t n = 0;
        const std::uint32_t most = std::min(shared, t.length);
        while (n < most && pool[t.begin + n] == pool[model->begin + n])
            ++n;
        shared = n;
        if (shared == 0)
            break;
    }
    if (!model)
        shared = 0;
    constexpr std::uint32_t KeyUnits = 4;
    for (TText &t : items) {
        std::uint64_t k = 0;
        for (std::uint32_t i = 0; i < KeyUnits; ++i)
            k = (k << 16) | (t.isNull || shared + i >= t.length ? 0u : pool[t.begin + shared + i]);
        t.key = k;
    }
    const auto firstPart = [&](const TText &a, const TText &b) {
        if (a.isNull || b.isNull)
            return a.isNull == b.isNull ? 0 : (a.isNull ? -1 : 1);
        if (a.key != b.key)
            return a.key < b.key ? -1 : 1;
        const char16_t *pa = pool.data() + a.begin, *pb = pool.data() + b.begin;
        const std::uint32_t n = std::min(a.length, b.length);
        for (std::uint32_t i = shared; i < n; ++i)
            if (pa[i] != pb[i])
                return pa[i] < pb[i] ? -1 : 1;
        return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
    };
    std::sort(items.begin(), items.end(), [&](const TText &a, const TText &b) {
        const int k = firstPart(a, b);
        if (k != 0)
            return (first.descending ? -k : k) < 0;
        return less(s, a.row, b.row);
    });
    m_main.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        m_main[i] = items[i].row;
}

bool TRowOrder::insert(const TRecordStore &s, std::uint32_t r)
{
    if (!built)
        return false;
    if (!maintained) {
        drop();
        return false;
    }
    // Arrivals in order (the usual bulk load) go straight to the end.
    if (m_buf.empty() && (m_main.empty() || less(s, m_main.back(), r))) {
        m_main.push_back(r);
        return true;
    }
    // Arrivals in their own order (rows of one master loaded among others')
    // go to the end of the side buffer after one comparison.
    if (m_buf.empty() || less(s, m_buf.back(), r)) {
        m_buf.push_back(r);
    } else {
        auto pos = std::upper_bound(m_buf.begin(), m_buf.end(), r,
                                    [&](std::uint32_t a, std::uint32_t b) { return less(s, a, b); });
        m_buf.insert(pos, r);
    }
    // A side buffer of about the square root of the size keeps both the
    // inserts into it and the merges cheap.
    const std::size_t limit =
        std::max<std::size_t>(64, static_cast<std::size_t>(std::sqrt(double(m_main.size()))) * 2);
    if (m_buf.size() > limit)
        merge(s);
    return false;
}

void TRowOrder::erase(const TRecordStore &s, std::uint32_t r)
{
    if (!built)
        return;
    if (!maintained) {
        drop();
        return;
    }
    auto cmp = [&](std::uint32_t a, std::uint32_t b) { return less(s, a, b); };
    auto it = std::lower_bound(m_buf.begin(), m_buf.end(), r, cmp);
    if (it != m_buf.end() && *it == r) {
        m_buf.erase(it);
        return;
    }
    it = std::lower_bound(m_main.begin(), m_main.end(), r, cmp);
    if (it != m_main.end() && *it == r) {
        m_main.erase(it);
        return;
    }
    // Not where its key says: the key changed under us. Rebuild on next use.
    drop();
}

void TRowOrder::drop()
{
    built = false;
    m_main = {};
    m_buf = {};
}

const std::vector<std::uint32_t> &TRowOrder::rows(const TRecordStore &s)
{
    if (!m_buf.empty())
        merge(s);
    return m_main;
}

void TRowOrder::merge(const TRecordStore &s)
{
    const auto rowLess = [&](std::uint32_t a, std::uint32_t b) { return less(s, a, b); };
    // A few arrivals (the order read after each post) go to their places by
    // binary search; a merge would compare every row of the order each time.
    if (m_buf.size() * 16 <= m_main.size()) {
        std::size_t at = 0;
        for (const std::uint32_t r : m_buf) { // sorted: each place lies after the last
            at = static_cast<std::size_t>(
                std::upper_bound(m_main.begin() + static_cast<std::ptrdiff_t>(at), m_main.end(), r, rowLess) -
                m_main.begin());
            m_main.insert(m_main.begin() + static_cast<std::ptrdiff_t>(at), r);
            ++at;
        }
        m_buf.clear();
        return;
    }
    // Only the rows from the buffer's first to its last need comparing: those
    // before and after them are copied as they stand, the result is the full
    // merge's. Rows that arrive together mostly land in one gap of the order.
    const auto from = std::lower_bound(m_main.begin(), m_main.end(), m_buf.front(), rowLess);
    const auto to = std::upper_bound(from, m_main.end(), m_buf.back(), rowLess);
    std::vector<std::uint32_t> out;
    out.reserve(m_main.size() + m_buf.size());
    out.insert(out.end(), m_main.begin(), from);
    std::merge(from, to, m_buf.begin(), m_buf.end(), std::back_inserter(out), rowLess);
    out.insert(out.end(), to, m_main.end());
    m_main.swap(out);
    m_buf.clear();
}

std::uint32_t TRowOrder::findDuplicate(const TRecordStore &s, std::uint32_t keyRow,
                                       std::uint32_t except) const
{
    auto keyLess = [&](std::uint32_t a, std::uint32_t key) { return compareKeys(s, a, key) < 0; };
    for (const std::vector<std::uint32_t> *v : {&m_main, &m_buf}) {
        for (auto it = std::lower_bound(v->begin(), v->end(), keyRow, keyLess);
             it != v->end() && compareKeys(s, *it, keyRow) == 0; ++it) {
            if (*it != except)
                return *it;
        }
    }
    return NoRow;
}
