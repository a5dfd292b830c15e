// SPDX-License-Identifier: GPL-3.0-or-later
// The change log of TDataSet, its delta, and the dataset as a packet (data,
// streams and files).
#include "platform/db/dataset.h"

#include "platform/db/datapacket.h"
#include "platform/db/dataset_p.h"
#include "platform/db/dberrors.h"
#include "platform/db/recordstore_p.h"

#include <QtCore/QFile>
#include <QtCore/QIODevice>

#include <algorithm>

// The column's storage kind picks the writer call, and each path writes exactly one cell: a null
// and a column of kind None both go out as Null(). The cells of a row therefore keep step with the
// packet's field list, which WritePacket builds in the same order as its columns.
void WriteStoreCell(TPacketWriter &w, const TColumn &c, std::uint32_t row)
{
    if (c.isNull(row)) {
        w.Null();
        return;
    }
    switch (c.kind) {
    case TStorageKind::Bool:
        w.Bool(c.b(row));
        break;
    case TStorageKind::Int32:
        w.Int32(c.i32(row));
        break;
    case TStorageKind::Int64:
        w.Int64(c.i64(row));
        break;
    case TStorageKind::Double:
        w.Double(c.f64(row));
        break;
    case TStorageKind::String:
        w.String(c.str(row));
        break;
    case TStorageKind::Bytes:
        w.Bytes(c.bytes(row));
        break;
    case TStorageKind::None:
        w.Null();
        break;
    }
}

namespace {

// The counterpart of WriteStoreCell. `old` picks the original value of a row instead of the
// current one. A null leaves the cell untouched, so the row must be fresh or null already; a row
// with earlier values would keep them.
void readStoreCell(TColumn &c, std::uint32_t row, const TPacketReader &r, int field, bool old)
{
    if (old ? r.IsOldNull(field) : r.IsNull(field))
        return; // a new row starts null
    switch (c.kind) {
    case TStorageKind::Bool:
        c.b(row) = r.BoolAt(field, old) ? 1 : 0;
        break;
    case TStorageKind::Int32:
        c.i32(row) = r.Int32At(field, old);
        break;
    case TStorageKind::Int64:
        c.i64(row) = r.Int64At(field, old);
        break;
    case TStorageKind::Double:
        c.f64(row) = r.DoubleAt(field, old);
        break;
    case TStorageKind::String:
        c.str(row) = r.StringAt(field, old);
        break;
    case TStorageKind::Bytes:
        c.bytes(row) = r.BytesAt(field, old);
        break;
    case TStorageKind::None:
        return;
    }
    c.setNullFlag(row, false);
}

} // namespace

// --- the log -----------------------------------------------------------

void TDataSet::ClearLog()
{
    m_log.clear();
    m_logByRow->clear();
    m_logLive = 0;
}

int TDataSet::ChangeCount() const
{
    OpenIfPending();
    return m_logLive;
}

// The index is the log's size before the push, so it is the place the entry gets: with three
// entries in the log the new one is number 3. An insert has no original version, hence NoRow.
void TDataSet::LogInsert(std::uint32_t row)
{
    if (!m_logChanges)
        return;
    m_logByRow->insert(row, static_cast<int>(m_log.size()));
    m_log.push_back({TUpdateKind::Insert, row, NoRow});
    ++m_logLive;
}

// Saves the row's values as its original version. With moveValues the two rows trade contents, so
// the caller has to fill `row` itself; without it the row keeps its values and the original is a
// copy. A later edit of the same row adds nothing, so the original stays the one from before the
// first edit.
void TDataSet::LogModify(std::uint32_t row, bool moveValues)
{
    if (!m_logChanges || m_logByRow->contains(row))
        return; // an insert or an earlier edit already holds what the server knows
    const std::uint32_t orig = m_store->originalRow();
    if (moveValues)
        m_store->swapRows(row, orig);
    else
        m_store->copyRow(row, orig);
    m_logByRow->insert(row, static_cast<int>(m_log.size()));
    m_log.push_back({TUpdateKind::Modify, row, orig});
    ++m_logLive;
}

void TDataSet::LogDelete(std::uint32_t row)
{
    // Looked up before m_logChanges is tested, so a row logged earlier is settled through its
    // entry even when logging is now off.
    const int existing = m_logByRow->find(row);
    if (existing >= 0) {
        TLogEntry &e = m_log[std::size_t(existing)];
        if (e.kind == TUpdateKind::Insert) {
            // The server never saw it.
            m_store->killRow(row);
            // NoRow marks the entry as resolved; CompactLog then removes it and renumbers those
            // behind it, so log positions taken before this call no longer hold.
            e.row = NoRow;
            m_logByRow->remove(row);
            --m_logLive;
            CompactLog();
            return;
        }
        // An edited row that is deleted stays one change: {Modify, 5, 9} becomes {Delete, 5, 9}
        // and m_logLive does not move. RowOriginal takes row 5 out of the live rows, while
        // RevertLogEntry can still bring it back.
        e.kind = TUpdateKind::Delete; // keeps its original version
        m_store->flags[row] = RowOriginal;
        return;
    }
    if (!m_logChanges) {
        m_store->killRow(row);
        return;
    }
    // There was no earlier change, so the row serves as its own original: row 5 gives {Delete, 5,
    // 5}. MergeLogEntry and RevertLogEntry compare orig with row to tell this form from a row that
    // was edited first.
    m_store->flags[row] = RowOriginal;
    m_logByRow->insert(row, static_cast<int>(m_log.size()));
    m_log.push_back({TUpdateKind::Delete, row, row});
    ++m_logLive;
}

TUpdateKind TDataSet::LogEntryKind(int entry) const
{
    return m_log[std::size_t(entry)].kind;
}

// Accepts one change: the current values become the known state and the original version is
// released. `values` holds name and value pairs from index `from` on, which are written into the
// row as well; with from 1 and five elements these are (1, 2) and (3, 4). The entry is marked with
// NoRow and not removed, so positions stay valid while a caller goes through the log; CompactLog
// has to follow.
void TDataSet::MergeLogEntry(int entry, const QVariantList &values, qsizetype from)
{
    TLogEntry &e = m_log[std::size_t(entry)];
    if (e.row == NoRow)
        return;
    switch (e.kind) {
    case TUpdateKind::Insert:
        break;
    case TUpdateKind::Modify:
        m_store->releaseOriginal(e.orig);
        break;
    case TUpdateKind::Delete:
        // A row deleted without an earlier edit is its own original; it must be given back once,
        // by killRow below.
        if (e.orig != e.row)
            m_store->releaseOriginal(e.orig);
        m_store->killRow(e.row);
        break;
    }
    if (values.size() > from && e.kind != TUpdateKind::Delete) {
        // The row leaves the orders while it still has the keys it was filed under, and returns
        // with the new ones. Changing a key in place would break the sorting that the binary
        // searches rely on.
        OrdersErase(e.row);
        for (qsizetype i = from; i + 1 < values.size(); i += 2)
            if (TField *f = FindField(values[i].toString()); f && f->FieldKind() == fkData)
                AssignCell(f, e.row, values[i + 1]);
        OrdersInsert(e.row);
        InvalidateView();
    }
    m_logByRow->remove(e.row);
    e.row = NoRow;
    --m_logLive;
}

// Undoes one change: an inserted row vanishes, an edited or deleted one gets its original values
// back, and a row edited and then deleted has both steps undone at once. As in MergeLogEntry the
// entry is marked and not removed, which leaves the other positions valid until CompactLog.
void TDataSet::RevertLogEntry(int entry)
{
    TLogEntry &e = m_log[std::size_t(entry)];
    if (e.row == NoRow)
        return;
    switch (e.kind) {
    case TUpdateKind::Insert:
        OrdersErase(e.row);
        m_store->killRow(e.row);
        break;
    case TUpdateKind::Modify:
        OrdersErase(e.row);
        m_store->copyRow(e.orig, e.row);
        m_store->releaseOriginal(e.orig);
        OrdersInsert(e.row);
        break;
    case TUpdateKind::Delete:
        if (e.orig != e.row) {
            m_store->copyRow(e.orig, e.row);
            m_store->releaseOriginal(e.orig);
        }
        m_store->flags[e.row] = RowLive;
        OrdersInsert(e.row);
        break;
    }
    m_logByRow->remove(e.row);
    e.row = NoRow;
    --m_logLive;
    m_autoIncNext = 0;
    InvalidateView();
}

void TDataSet::CompactLog()
{
    // The sequence is kept, the positions are not: of entries 0, 1 and 2 with 1 resolved, the old
    // 2 becomes 1. That is why the row map is rebuilt from scratch, and why positions handed out
    // by DeltaPacket do not survive this call.
    m_log.erase(std::remove_if(m_log.begin(), m_log.end(), [](const TLogEntry &e) { return e.row == NoRow; }),
                m_log.end());
    m_logByRow->clear();
    for (std::size_t i = 0; i < m_log.size(); ++i)
        m_logByRow->insert(m_log[i].row, static_cast<int>(i));
    m_logLive = static_cast<int>(m_log.size());
}

void TDataSet::MergeChangeLog()
{
    OpenIfPending();
    CheckActive();
    // No values are passed, so no live row changes and the view can stand. Compaction waits until
    // after the loop, as it would shift the positions being walked.
    for (std::size_t i = 0; i < m_log.size(); ++i)
        MergeLogEntry(static_cast<int>(i), {});
    CompactLog();
}

void TDataSet::CancelUpdates()
{
    OpenIfPending();
    CheckActive();
    if (IsEditState(m_state))
        Cancel();
    // Newest change first: the index is compared and then lowered, so three entries give 2, 1, 0
    // and an empty log gives no pass.
    for (std::size_t i = m_log.size(); i-- > 0;)
        RevertLogEntry(static_cast<int>(i));
    CompactLog();
    Resync();
}

void TDataSet::RevertRecord()
{
    OpenIfPending();
    CheckActive();
    if (IsEditState(m_state))
        Cancel();
    EnsurePos();
    const int entry = m_logByRow->find(m_row);
    if (entry < 0)
        return;
    RevertLogEntry(entry);
    CompactLog();
    Resync();
}

TUpdateStatus TDataSet::UpdateStatus()
{
    OpenIfPending();
    if (m_state == dsInsert)
        return TUpdateStatus::Inserted;
    if (!Active())
        return TUpdateStatus::Unmodified;
    EnsurePos();
    const int entry = m_logByRow->find(m_row);
    if (entry < 0)
        return TUpdateStatus::Unmodified;
    switch (m_log[std::size_t(entry)].kind) {
    case TUpdateKind::Insert:
        return TUpdateStatus::Inserted;
    case TUpdateKind::Modify:
        return TUpdateStatus::Modified;
    case TUpdateKind::Delete:
        return TUpdateStatus::Deleted;
    }
    return TUpdateStatus::Unmodified;
}

// --- packets -----------------------------------------------------------

QByteArray TDataSet::WritePacket(bool deltaOnly, std::vector<int> *entries, bool viewOrder)
{
    // Two forms share this code. The delta holds the unresolved log entries in log order, and
    // `entries` receives the log position of each row written. The full packet holds the live rows
    // with their status, followed by the deleted ones; `entries` is not used there, just as
    // `viewOrder` has no effect on the delta.
    QList<TPacketField> pf;
    std::vector<const TColumn *> cols;
    for (const auto &f : m_fields) {
        if (f->FieldKind() != fkData && (deltaOnly || f->FieldKind() != fkInternalCalc))
            continue;
        TPacketField p;
        p.name = f->FieldName();
        p.type = f->DataType();
        p.size = f->Size();
        p.attrs = quint16((f->Required() ? faRequired : 0) | (f->ReadOnly() ? faReadOnly : 0));
        p.providerFlags = f->ProviderFlags();
        pf.append(p);
        cols.push_back(&m_store->columns[std::size_t(f->m_column)]);
    }
    TPacketWriter w(pf, deltaOnly);
    // The fields written lie in runs of neighbouring columns of the store
    // (the calculated fields between them are left out): a run's null bits
    // are the row's own, and only the cells with a value are visited.
    struct TColumnRun
    {
        int first;  // of the fields written
        int column; // its column in the store
        int count;
    };
    std::vector<TColumnRun> runs;
    // Store columns 0, 1, 2, 4, 5 give two runs: {0, 0, 3} and {3, 4, 2}. nullBit serves as the
    // column's place in the store. Runs are used from an average of four fields per run on, so
    // these five fields would still be written cell by cell.
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const int column = static_cast<int>(cols[i]->nullBit);
        if (!runs.empty() && runs.back().column + runs.back().count == column)
            ++runs.back().count;
        else
            runs.push_back({static_cast<int>(i), column, 1});
    }
    // a few runs of many fields each (else the cells one by one)
    const bool byRuns = runs.size() * 4 <= cols.size();
    // The null bits lie at the start of the row's memory; a set bit means null, and column 10 is
    // bit 2 of byte 1.
    const auto rowNulls = [&](std::uint32_t row) {
        return reinterpret_cast<const unsigned char *>(m_store->row(row));
    };
    auto cells = [&](std::uint32_t row) {
        if (byRuns) {
            const unsigned char *nulls = rowNulls(row);
            for (const TColumnRun &run : runs)
                w.CellsWithNullBits(nulls, run.column, run.count, [&](int k) {
                    WriteStoreCell(w, *cols[std::size_t(run.first + k)], row);
                });
            return;
        }
        for (const TColumn *c : cols)
            if (c->isNull(row))
                w.Null();
            else
                WriteStoreCell(w, *c, row);
    };
    // one for every modified row: the changed flags as the packet keeps them
    std::vector<char> changed((cols.size() + 7) / 8);
    // A modified row goes out as its original cells, then its current cells, then one changed bit
    // per field. LoadPacket gets both versions back from that.
    auto modifiedRow = [&](const TLogEntry &e) {
        w.BeginRow(TUpdateStatus::Modified);
        cells(e.orig);
        std::fill(changed.begin(), changed.end(), '\0');
        if (byRuns) {
            const unsigned char *now = rowNulls(e.row), *before = rowNulls(e.orig);
            for (const TColumnRun &run : runs) {
                // a null cell differs when the original has a value (two nulls are the same cell)
                for (int k = 0; k < run.count; ++k) {
                    const int bit = run.column + k;
                    // Finds the fields that are null now and had a value before. The callback
                    // below is not run for null cells, so these would otherwise go unmarked.
                    if ((now[bit >> 3] >> (bit & 7)) & 1 & ~(before[bit >> 3] >> (bit & 7))) {
                        const int i = run.first + k;
                        changed[std::size_t(i) / 8] = char(changed[std::size_t(i) / 8] | (1 << (i % 8)));
                    }
                }
                w.CellsWithNullBits(now, run.column, run.count, [&](int k) {
                    const int i = run.first + k;
                    const TColumn &c = *cols[std::size_t(i)];
                    WriteStoreCell(w, c, e.row);
                    if (!c.sameCell(e.orig, e.row))
                        changed[std::size_t(i) / 8] = char(changed[std::size_t(i) / 8] | (1 << (i % 8)));
                });
            }
        } else {
            for (std::size_t i = 0; i < cols.size(); ++i) {
                const TColumn &c = *cols[i];
                bool differs;
                if (c.isNull(e.row)) {
                    w.Null();
                    differs = !c.isNull(e.orig); // two nulls are the same cell
                } else {
                    WriteStoreCell(w, c, e.row);
                    differs = !c.sameCell(e.orig, e.row);
                }
                if (differs)
                    changed[i / 8] = char(changed[i / 8] | (1 << (i % 8)));
            }
        }
        w.SetChangedBits(changed.data(), qsizetype(changed.size()));
        w.EndRow();
    };
    if (deltaOnly) {
        w.ExpectRows(m_logLive);
        for (std::size_t i = 0; i < m_log.size(); ++i) {
            const TLogEntry &e = m_log[i];
            if (e.row == NoRow)
                continue;
            if (e.kind == TUpdateKind::Modify) {
                modifiedRow(e);
            } else {
                w.BeginRow(e.kind == TUpdateKind::Insert ? TUpdateStatus::Inserted : TUpdateStatus::Deleted);
                cells(e.kind == TUpdateKind::Insert ? e.row : e.orig);
                w.EndRow();
            }
            // Packet rows and log positions part ways once an entry is resolved: with entry 1 of
            // three resolved, the list becomes {0, 2}.
            if (entries)
                entries->push_back(static_cast<int>(i));
        }
        return w.Finish();
    }
    QList<TIndexDef> indexes = m_indexDefs.Items();
    w.SetIndexes(indexes);
    w.SetEof(m_providerEof);
    w.SetWithStatus(m_logLive > 0);
    std::vector<std::uint32_t> rows;
    // In view order the range, the link and the filter limit what is written; otherwise every live
    // row goes out by its sequence number, whatever index is current. LoadPacket numbers rows as
    // it reads them, so a reload keeps that order.
    if (viewOrder) {
        EnsureView();
        rows.reserve(std::size_t(ViewCount()));
        for (int i = 0; i < ViewCount(); ++i)
            rows.push_back(ViewAt(i));
    } else {
        rows = LiveRows();
        std::sort(rows.begin(), rows.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return m_store->seq[a] < m_store->seq[b]; });
    }
    for (std::uint32_t r : rows) {
        const int entry = m_logByRow->find(r);
        if (entry >= 0 && m_log[std::size_t(entry)].kind == TUpdateKind::Modify) {
            modifiedRow(m_log[std::size_t(entry)]);
            continue;
        }
        // LogDelete takes its row out of the live rows and Modify is handled above, so an entry
        // found here is an insert.
        const bool inserted = entry >= 0;
        w.BeginRow(inserted ? TUpdateStatus::Inserted : TUpdateStatus::Unmodified);
        cells(r);
        w.EndRow();
    }
    // Deleted rows are not live and so were not met above. They are appended from the whole log,
    // in view order too, without regard to range or filter, so that a reload can rebuild their
    // entries.
    for (const TLogEntry &e : m_log)
        if (e.row != NoRow && e.kind == TUpdateKind::Delete) {
            w.BeginRow(TUpdateStatus::Deleted);
            cells(e.orig);
            w.EndRow();
        }
    return w.Finish();
}

// Raises on a closed dataset and does not carry out a pending open, unlike Delta. The positions in
// `entries` fit LogEntryKind, MergeLogEntry and RevertLogEntry until the log is next compacted.
QByteArray TDataSet::DeltaPacket(std::vector<int> *entries)
{
    CheckActive();
    return WritePacket(true, entries);
}

QVariant TDataSet::Delta()
{
    OpenIfPending();
    CheckActive();
    return WritePacket(true, nullptr);
}

QVariant TDataSet::Data()
{
    OpenIfPending();
    if (!Active())
        return QVariant();
    if (IsEditState(m_state))
        CheckBrowseMode();
    return WritePacket(false, nullptr);
}

QVariant TDataSet::DataInViewOrder()
{
    OpenIfPending();
    if (!Active())
        return QVariant();
    if (IsEditState(m_state))
        CheckBrowseMode();
    return WritePacket(false, nullptr, true);
}

// Reads a packet into the store, either as the whole content or, with `append`, behind the rows
// already there. Appending leaves field definitions, index definitions and m_providerEof alone;
// the packet's own end flag is returned for the caller to judge. Rows with a change status also
// rebuild their log entries.
bool TDataSet::LoadPacket(const QByteArray &packet, bool append)
{
    TPacketReader r(packet);
    if (!append) {
        // Persistent fields must all be in the packet, with the same kind of values.
        TFieldDefs defs;
        for (const TPacketField &f : r.Fields()) {
            TFieldDef d = f.ToFieldDef();
            TFieldDef &added = defs.Add(d.name, d.dataType, d.size, d.required);
            added.readOnly = d.readOnly;
            added.providerFlags = d.providerFlags;
        }
        m_fieldDefs = defs;
        BindFields();
        for (const TIndexDef &ix : r.Indexes())
            if (m_indexDefs.IndexOf(ix.name) < 0) {
                TIndexDef &d = m_indexDefs.Add(ix.name, ix.fields, ix.options);
                d.descFields = ix.descFields;
                d.caseInsFields = ix.caseInsFields;
            }
        m_providerEof = r.Eof();
    }
    std::vector<TColumn *> target;
    target.reserve(std::size_t(r.Fields().size()));
    // The fields mostly stand in the packet's order and spelling: the one
    // after the field found last is tried before a look-up by name (no two
    // fields have one name in any letter case).
    std::size_t nextField = 0;
    for (const TPacketField &pf : r.Fields()) {
        TField *f = nextField < m_fields.size() && m_fields[nextField]->FieldName() == pf.name
                        ? m_fields[nextField].get()
                        : FindField(pf.name);
        if (f && f->m_column >= 0 && std::size_t(f->m_column) < m_fields.size() &&
            m_fields[std::size_t(f->m_column)].get() == f)
            nextField = std::size_t(f->m_column) + 1;
        if (!f || (f->FieldKind() != fkData && f->FieldKind() != fkInternalCalc)) {
            target.push_back(nullptr);
            continue;
        }
        if (StorageKindOf(pf.type) != StorageKindOf(f->DataType()))
            DatabaseError(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                              .arg(f->FieldName(), FieldTypeName(f->DataType()), FieldTypeName(pf.type)));
        target.push_back(&m_store->columns[std::size_t(f->m_column)]);
    }
    // The order is built from the old rows first; the new ones then enter through OrdersInsert one
    // at a time.
    if (append)
        CurrentOrder();
    m_store->reserve(m_store->rowCount() + std::size_t(r.RowCount()));
    // A text the same as its column's in the row before shares that row's
    // string: a master's rows repeat its number, codes and names, and a shared
    // string costs neither a copy nor its memory.
    struct TLastText
    {
        QByteArrayView bytes;
        std::uint32_t row = NoRow;
    };
    std::vector<TLastText> lastText(target.size());
    TPacketReader &rd = r;
    for (int i = 0; i < rd.RowCount(); ++i) {
        rd.Seek(i);
        const TUpdateStatus status = rd.Status();
        const bool deleted = status == TUpdateStatus::Deleted;
        const std::uint32_t row = m_store->appendRow(deleted ? RowOriginal : RowLive);
        for (std::size_t f = 0; f < target.size(); ++f) {
            if (!target[f])
                continue;
            TColumn &c = *target[f];
            const int field = static_cast<int>(f);
            if (deleted || c.kind != TStorageKind::String || rd.IsNull(field)) {
                readStoreCell(c, row, rd, field, deleted);
                continue;
            }
            TLastText &last = lastText[f];
            const QByteArrayView bytes = rd.CellBytes(field);
            // With texts A, A, B the second row shares the first row's string and B starts a new
            // one. Nulls pass by without resetting `last`, so A, null, A shares as well.
            if (last.row != NoRow && last.bytes == bytes) {
                c.str(row) = c.str(last.row);
                c.setNullFlag(row, false);
            } else {
                readStoreCell(c, row, rd, field, false);
                last = {bytes, row};
            }
        }
        m_store->seq[row] = m_store->nextSeq();
        if (append && !deleted) {
            // A record that is already here (fetched twice) is not added again.
            bool duplicate = false;
            for (TRowOrder *o : m_uniqueOrders)
                duplicate = duplicate || o->findDuplicate(*m_store, row, row) != NoRow;
            if (duplicate) {
                m_store->killRow(row);
                // The killed row can no longer lend its strings, so the next equal text must be
                // read from the packet again.
                for (TLastText &last : lastText)
                    if (last.row == row)
                        last.row = NoRow;
                continue;
            }
            OrdersInsert(row);
        }
        switch (status) {
        case TUpdateStatus::Unmodified:
            break;
        case TUpdateStatus::Inserted:
            LogInsert(row);
            break;
        case TUpdateStatus::Modified: {
            // LogModify is not used here: it would take the original from the current values,
            // while the packet brings both versions.
            const std::uint32_t orig = m_store->originalRow();
            for (std::size_t f = 0; f < target.size(); ++f)
                if (target[f])
                    readStoreCell(*target[f], orig, rd, static_cast<int>(f), true);
            m_logByRow->insert(row, static_cast<int>(m_log.size()));
            m_log.push_back({TUpdateKind::Modify, row, orig});
            ++m_logLive;
            break;
        }
        case TUpdateStatus::Deleted:
            m_logByRow->insert(row, static_cast<int>(m_log.size()));
            m_log.push_back({TUpdateKind::Delete, row, row});
            ++m_logLive;
            break;
        }
    }
    if (!append) {
        // On a full load the orders are built once all rows are in, instead of row by row.
        BuildUniqueOrders();
        if (Active()) { // a refresh: the order and the link come back
            SelectOrder();
            UpdateLinkRange();
        }
    }
    m_autoIncNext = 0;
    InvalidateView();
    return r.Eof();
}

void TDataSet::SetData(const QVariant &packet)
{
    OpenIfPending();
    if (!packet.isValid() || packet.isNull()) {
        Close();
        m_pendingPacket.clear();
        return;
    }
    const QByteArray bytes = TPacketReader::FromVariant(packet);
    const TPacketReader check(bytes); // a foreign packet fails before the dataset closes
    Close();
    m_pendingPacket = bytes;
    try {
        Open();
    } catch (...) {
        // A packet that failed to open must not be tried again by a later Open.
        m_pendingPacket.clear();
        throw;
    }
}

// On a closed dataset this is a plain SetData. hitEof can set m_providerEof but does not clear it,
// and the end flag that LoadPacket returns is not used.
void TDataSet::AppendData(const QVariant &packet, bool hitEof)
{
    OpenIfPending();
    if (!Active()) {
        SetData(packet);
        if (hitEof)
            m_providerEof = true;
        return;
    }
    CheckBrowseMode();
    LoadPacket(TPacketReader::FromVariant(packet), true);
    if (hitEof)
        m_providerEof = true;
    Resync();
}

void TDataSet::SaveToStream(QIODevice *stream)
{
    OpenIfPending();
    CheckActive();
    if (!stream)
        DatabaseError(QStringLiteral("No stream to save to"));
    const QVariant data = Data();
    const QByteArray bytes = data.toByteArray();
    // A short write counts as a failure, as well as the -1 of an error.
    if (stream->write(bytes) != bytes.size())
        DatabaseError(QStringLiteral("Cannot write the dataset: %1").arg(stream->errorString()));
}

void TDataSet::LoadFromStream(QIODevice *stream)
{
    OpenIfPending();
    if (!stream)
        DatabaseError(QStringLiteral("No stream to load from"));
    SetData(stream->readAll());
}

void TDataSet::SaveToFile(const QString &fileName)
{
    OpenIfPending();
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        DatabaseError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    SaveToStream(&file);
    // QFile buffers its writes, so a full disk may show up only here, after write has reported
    // success.
    if (!file.flush())
        DatabaseError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

void TDataSet::LoadFromFile(const QString &fileName)
{
    OpenIfPending();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        DatabaseError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    LoadFromStream(&file);
}
