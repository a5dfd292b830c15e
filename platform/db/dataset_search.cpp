// SPDX-License-Identifier: GPL-3.0-or-later
// Orders, the view (range, master link, filter), key search, Locate and
// Lookup, bookmarks and the master-detail link of TDataSet.
#include "platform/db/dataset.h"

#include "platform/db/dataset_p.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/filterexpr_p.h"
#include "platform/db/recordstore_p.h"

#include <QtCore/QHash>
#include <QtCore/QVarLengthArray>

#include <algorithm>

// --- orders ------------------------------------------------------------

std::vector<std::uint32_t> TDataSet::LiveRows() const
{
    // Lists the live rows by row number, not in an index's order; originals, killed rows and
    // others without the RowLive flag are left out. TRowOrder::build starts from this list.
    std::vector<std::uint32_t> rows;
    rows.reserve(m_store->rowCount());
    for (std::uint32_t r = 0; r < m_store->rowCount(); ++r)
        if (m_store->flags[r] == RowLive)
            rows.push_back(r);
    return rows;
}

// Finds the order for this combination of columns, directions, case and uniqueness, or registers a
// new one. It does not build it: the callers see to that through `built` or CurrentOrder. The
// returned pointer stays good when more orders are added, since m_orders holds unique_ptrs.
TRowOrder *TDataSet::OrderFor(const QString &fields, TIndexOptions options, const QString &descFields,
                              const QString &caseInsFields)
{
    // asked at every load of a packet and every change of the index: kept cheap
    const QStringList names = SplitFieldNames(fields);
    const QStringList desc = descFields.isEmpty() ? QStringList() : SplitFieldNames(descFields);
    const QStringList ci = caseInsFields.isEmpty() ? QStringList() : SplitFieldNames(caseInsFields);
    std::vector<TKeyPart> parts;
    parts.reserve(std::size_t(names.size()));
    // For a unique index on column 3 descending and column 7 ignoring case the key becomes
    // "3ds;7ai;!". Two index definitions that come to the same key share one order, so it is
    // sorted and kept up once.
    QString key;
    key.reserve(names.size() * 6 + 1);
    for (const QString &n : names) {
        const TField *f = FieldByName(n);
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup)
            DatabaseError(QStringLiteral("Field '%1' cannot be used in an index").arg(n));
        TKeyPart p;
        p.column = f->StoreColumn();
        p.descending = (options & ixDescending) || desc.contains(n, Qt::CaseInsensitive);
        p.caseInsensitive = (options & ixCaseInsensitive) || ci.contains(n, Qt::CaseInsensitive);
        parts.push_back(p);
        // the order's name among the data set's orders: column, direction, case
        key += QString::number(p.column);
        key += p.descending ? u'd' : u'a';
        key += p.caseInsensitive ? u'i' : u's';
        key += u';';
    }
    const bool unique = options & (ixUnique | ixPrimary);
    if (unique)
        key += u'!';
    for (std::size_t i = 0; i < m_orderKeys.size(); ++i)
        if (m_orderKeys[i] == key)
            return m_orders[i].get();
    auto o = std::make_unique<TRowOrder>();
    o->parts = std::move(parts);
    o->unique = unique;
    m_orders.push_back(std::move(o));
    m_orderKeys.push_back(key);
    return m_orders.back().get();
}

void TDataSet::SelectOrder()
{
    // Field names win over the index name; with neither, or with DEFAULT_ORDER, an order without
    // key parts is taken. An unknown index or field raises before m_current changes.
    TRowOrder *o = nullptr;
    if (!m_indexFieldNames.isEmpty()) {
        o = OrderFor(m_indexFieldNames, 0, QString(), QString());
    } else if (!m_indexName.isEmpty() && m_indexName.compare(u"DEFAULT_ORDER", Qt::CaseInsensitive) != 0) {
        const TIndexDef *d = m_indexDefs.Find(m_indexName);
        if (!d)
            DatabaseError(QStringLiteral("Index '%1' not found").arg(m_indexName));
        o = OrderFor(d->fields, d->options, d->descFields, d->caseInsFields);
    } else {
        o = OrderFor(QString(), 0, QString(), QString());
    }
    // The order being left is no longer kept up, unless it is unique: CheckUnique and LoadPacket
    // still search it for duplicates.
    if (m_current && m_current != o && !m_current->unique)
        m_current->maintained = false;
    m_current = o;
    o->maintained = true;
    InvalidateView();
}

void TDataSet::BuildUniqueOrders()
{
    // Starts afresh, so the order of a deleted index no longer counts. Definitions without fields
    // are skipped, and two definitions that share one order enter it once.
    m_uniqueOrders.clear();
    for (const TIndexDef &d : m_indexDefs.Items()) {
        if (!(d.options & (ixUnique | ixPrimary)) || d.fields.isEmpty())
            continue;
        TRowOrder *o = OrderFor(d.fields, d.options, d.descFields, d.caseInsFields);
        o->maintained = true;
        if (!o->built)
            o->build(*m_store, LiveRows());
        if (std::find(m_uniqueOrders.begin(), m_uniqueOrders.end(), o) == m_uniqueOrders.end())
            m_uniqueOrders.push_back(o);
    }
}

TRowOrder *TDataSet::CurrentOrder()
{
    if (!m_current)
        SelectOrder();
    if (!m_current->built)
        m_current->build(*m_store, LiveRows());
    return m_current;
}

bool TDataSet::OrdersInsert(std::uint32_t row)
{
    bool atEnd = false;
    for (const auto &o : m_orders) {
        const bool end = o->insert(*m_store, row);
        if (o.get() == m_current)
            atEnd = end;
    }
    return atEnd;
}

void TDataSet::DropOrders()
{
    for (const auto &o : m_orders)
        o->drop();
}

// Has to run while the row still has the keys it was filed under; MergeLogEntry and RevertLogEntry
// call it before they write cells, and OrdersInsert after.
void TDataSet::OrdersErase(std::uint32_t row)
{
    for (const auto &o : m_orders)
        o->erase(*m_store, row);
}

bool TDataSet::KeysDiffer(std::uint32_t a, std::uint32_t b) const
{
    for (const auto &o : m_orders) {
        if (!o->built)
            continue;
        for (const TKeyPart &p : o->parts)
            if (!m_store->columns[std::size_t(p.column)].sameCell(a, b))
                return true;
    }
    return false;
}

// `except` is the row the key belongs to, so that a record does not count as its own duplicate.
void TDataSet::CheckUnique(std::uint32_t keyRow, std::uint32_t except)
{
    for (TRowOrder *o : m_uniqueOrders) {
        if (!o->built)
            o->build(*m_store, LiveRows());
        if (o->findDuplicate(*m_store, keyRow, except) != NoRow)
            throw EDBClient(QStringLiteral("Key violation."), DBERR_KEYVIOL);
    }
}

// --- the view ----------------------------------------------------------

void TDataSet::InvalidateView()
{
    // Only the flags fall; m_pos and m_row keep their values, which EnsurePosSlow needs to find
    // the record again or to stay near its old place.
    m_viewValid = false;
    m_posValid = false;
}

bool TDataSet::RowPassesFilter(std::uint32_t row)
{
    // Calculated fields are filled in first, as the filter text and the handler may read them. The
    // text is tested before the handler, so OnFilterRecord is not called for a row the text
    // rejects. TTempRow restores row and state on each way out, exceptions included.
    CalcRow(row);
    TTempRow temp(this, row, dsFilter);
    if (m_filterExpr && !m_filterExpr->Matches(m_filterOptions))
        return false;
    bool accept = true;
    if (OnFilterRecord)
        OnFilterRecord(this, accept);
    return accept;
}

// The first row of [begin, end) that does not compare below the key (with
// `afterEqual`, not at or below it), by binary search.
std::vector<std::uint32_t>::const_iterator
TDataSet::SearchOrder(std::vector<std::uint32_t>::const_iterator begin,
                      std::vector<std::uint32_t>::const_iterator end, std::uint32_t keyRow, int count,
                      bool partial, bool afterEqual) const
{
    // The range must be sorted by m_current. With keys 10, 20, 20, 30 and the key 20 the result is
    // position 1, or 3 with afterEqual; a key of 40 gives the end. The probe and compareKeys are
    // two ways to the same comparison, row against key, and have to agree in sign.
    const TKeyProbe probe(*m_store, m_current->parts, keyRow, count, partial);
    if (probe.usable())
        return std::partition_point(begin, end, [&](std::uint32_t r) {
            const int c = probe.compare(*m_store, r);
            return afterEqual ? c <= 0 : c < 0;
        });
    return std::partition_point(begin, end, [&](std::uint32_t r) {
        const int c = m_current->compareKeys(*m_store, r, keyRow, count, partial);
        return afterEqual ? c <= 0 : c < 0;
    });
}

// The first position inside a range that starts at the key. For keys 10, 20, 20, 30 and a start of
// 20 this is 1, or 3 when the start is exclusive.
std::size_t TDataSet::LowerBoundKey(std::uint32_t keyRow, int count, bool partial, bool exclusive)
{
    const auto &rows = m_current->rows(*m_store);
    return static_cast<std::size_t>(SearchOrder(rows.begin(), rows.end(), keyRow, count, partial, exclusive) -
                                    rows.begin());
}

// One past the last row of a range that ends at the key, hence the negated flag: for keys 10, 20,
// 20, 30 an end of 20 gives 3, so both 20s are in, and an exclusive one gives 1.
std::size_t TDataSet::UpperBoundKey(std::uint32_t keyRow, int count, bool exclusive)
{
    const auto &rows = m_current->rows(*m_store);
    return static_cast<std::size_t>(SearchOrder(rows.begin(), rows.end(), keyRow, count, false, !exclusive) -
                                    rows.begin());
}

// How many leading parts of the order take part in a comparison: an explicit fieldCount first, cut
// to the parts there are (5 on a two-part index gives 2), then the number of values assigned, and
// with neither all parts.
int TDataSet::KeyCount(const TKeyBuffer &key) const
{
    const int parts = m_current ? static_cast<int>(m_current->parts.size()) : 0;
    if (key.fieldCount > 0)
        return std::min(key.fieldCount, parts);
    return key.assigned > 0 ? key.assigned : parts;
}

void TDataSet::EnsureView()
{
    if (m_viewValid)
        return;
    // The view is a half-open stretch of the current order, narrowed in turn by the master link
    // and the range. A link giving [4, 9) and a range giving [6, 12) leave [6, 9). A range end
    // whose key row was never set leaves that side open.
    TRowOrder *o = CurrentOrder();
    const auto &rows = o->rows(*m_store);
    std::size_t lo = 0, hi = rows.size();
    if (m_linkActive) {
        lo = std::max(lo, LowerBoundKey(m_linkKeyRow, m_linkCount, false, false));
        hi = std::min(hi, UpperBoundKey(m_linkKeyRow, m_linkCount, false));
    }
    if (m_rangeActive) {
        const TKeyBuffer &start = m_keys[kiRangeStart], &end = m_keys[kiRangeEnd];
        if (start.row != NoRow)
            lo = std::max(lo, LowerBoundKey(start.row, KeyCount(start), false, start.exclusive));
        if (end.row != NoRow)
            hi = std::min(hi, UpperBoundKey(end.row, KeyCount(end), end.exclusive));
    }
    // Bounds that do not meet, such as lo 9 and hi 4, become the empty view [9, 9) instead of a
    // negative count.
    hi = std::max(lo, hi);
    if (m_filtered && !m_filterText.isEmpty() && !m_filterExpr)
        m_filterExpr = TFilterExpr::Parse(m_filterText, this);
    if (m_filtered && (m_filterExpr || OnFilterRecord)) {
        m_filteredRows.clear();
        for (std::size_t i = lo; i < hi; ++i)
            if (RowPassesFilter(rows[i]))
                m_filteredRows.push_back(rows[i]);
        // Filtered, the view is a list of its own from 0; unfiltered, it points straight into the
        // order's rows. In both cases m_viewLo has to be added to a view position to reach the
        // row, and the rows stay in index order, so the binary searches work on either.
        m_viewRows = &m_filteredRows;
        m_viewLo = 0;
        m_viewHi = m_filteredRows.size();
    } else {
        m_viewRows = &rows;
        m_viewLo = lo;
        m_viewHi = hi;
    }
    m_viewValid = true;
    m_posValid = false;
}

int TDataSet::FindInView(std::uint32_t row)
{
    EnsureView();
    // Rows that are gone are turned away before the search, which would compare their cells. The
    // search then lands where the row would stand; comparing the row number tells whether it is
    // really there, so a record hidden by filter or range gives -1.
    if (row == NoRow || row >= m_store->rowCount() || m_store->flags[row] != RowLive)
        return -1;
    const auto begin = m_viewRows->begin() + std::ptrdiff_t(m_viewLo);
    const auto end = m_viewRows->begin() + std::ptrdiff_t(m_viewHi);
    const auto it = std::lower_bound(
        begin, end, row, [&](std::uint32_t a, std::uint32_t b) { return m_current->less(*m_store, a, b); });
    return it != end && *it == row ? static_cast<int>(it - begin) : -1;
}

void TDataSet::EnsurePosSlow()
{
    EnsureView();
    if (m_posValid)
        return;
    const int n = ViewCount();
    if (n == 0) {
        m_pos = -1;
        m_row = NoRow;
    } else {
        // The record is followed to its new place if it is still in the view. If not, the old
        // position is clamped: position 7 in a view shrunk to five rows becomes 4.
        const int found = FindInView(m_row);
        if (found >= 0) {
            m_pos = found;
        } else {
            // The record left the view (deleted, filtered out, out of range):
            // stay at the same place.
            m_pos = std::clamp(m_pos, 0, n - 1);
            m_row = ViewAt(m_pos);
        }
    }
    m_posValid = true;
    // In other states the fields may be pointed at another row, as TTempRow does, and must stay
    // there.
    if (m_state == dsBrowse)
        m_activeRow = m_row;
}

// --- filters -----------------------------------------------------------

void TDataSet::SetFilter(const QString &text)
{
    OpenIfPending();
    if (text == m_filterText)
        return;
    // The text is parsed now only if the filter is in force. Otherwise m_filterExpr becomes null,
    // and SetFiltered or EnsureView parses the text when it is needed; keeping the old expression
    // would leave the old filter at work.
    std::unique_ptr<TFilterExpr> parsed;
    if (Active() && m_filtered && !text.isEmpty())
        parsed = TFilterExpr::Parse(text, this); // raises before anything changes
    m_filterText = text;
    m_filterExpr = std::move(parsed);
    if (Active() && m_filtered) {
        InvalidateView();
        First();
    }
}

void TDataSet::SetFiltered(bool on)
{
    OpenIfPending();
    if (on == m_filtered)
        return;
    if (Active()) {
        CheckBrowseMode();
        // Parsed before m_filtered is set, so a faulty text raises and leaves the filter off.
        if (on && !m_filterText.isEmpty() && !m_filterExpr)
            m_filterExpr = TFilterExpr::Parse(m_filterText, this);
    }
    m_filtered = on;
    if (Active()) {
        InvalidateView();
        First();
    }
}

void TDataSet::SetFilterOptions(TFilterOptions options)
{
    OpenIfPending();
    if (options == m_filterOptions)
        return;
    m_filterOptions = options;
    if (Active() && m_filtered) {
        InvalidateView();
        First();
    }
}

// --- indexes -----------------------------------------------------------

void TDataSet::SetIndexName(const QString &name)
{
    OpenIfPending();
    // The same name is a no-op only while no field names are set, because those would take
    // precedence in SelectOrder.
    if (name == m_indexName && m_indexFieldNames.isEmpty())
        return;
    SwitchOrder(name, QString());
}

void TDataSet::SetIndexFieldNames(const QString &names)
{
    OpenIfPending();
    if (names == m_indexFieldNames && m_indexName.isEmpty())
        return;
    SwitchOrder(QString(), names);
}

// Takes the index (by name or by fields); an unknown one raises and leaves
// the order as it was. Keeps the current record; cancels the range.
void TDataSet::SwitchOrder(const QString &name, const QString &fields)
{
    if (Active())
        CheckBrowseMode();
    const QString oldName = m_indexName, oldFields = m_indexFieldNames;
    m_indexName = name;
    m_indexFieldNames = fields;
    if (!Active())
        return;
    try {
        SelectOrder();
    } catch (...) {
        m_indexName = oldName;
        m_indexFieldNames = oldFields;
        SelectOrder();
        throw;
    }
    // The range keys were filled by the parts of the old order and do not fit the new one. The
    // link range is worked out anew for the same reason, before Resync rebuilds the view.
    m_rangeActive = false;
    UpdateLinkRange();
    Resync();
}

int TDataSet::IndexFieldCount() const
{
    OpenIfPending();
    if (m_current && Active())
        return static_cast<int>(m_current->parts.size());
    if (!m_indexFieldNames.isEmpty())
        return static_cast<int>(SplitFieldNames(m_indexFieldNames).size());
    if (const TIndexDef *d = m_indexDefs.Find(m_indexName))
        return static_cast<int>(SplitFieldNames(d->fields).size());
    return 0;
}

TField *TDataSet::IndexFields(int index) const
{
    OpenIfPending();
    if (m_current && Active()) {
        if (index < 0 || index >= static_cast<int>(m_current->parts.size()))
            DatabaseError(QStringLiteral("Field index out of range"));
        return FieldOfColumn(m_current->parts[std::size_t(index)].column);
    }
    QString fields = m_indexFieldNames;
    if (fields.isEmpty())
        if (const TIndexDef *d = m_indexDefs.Find(m_indexName))
            fields = d->fields;
    const QStringList names = SplitFieldNames(fields);
    if (index < 0 || index >= names.size())
        DatabaseError(QStringLiteral("Field index out of range"));
    return FieldByName(names[index]);
}

// On a closed dataset, or for an index that is not unique, only the definition is added. A unique
// one on an open dataset is checked at once against the records present and takes part in
// CheckUnique from then on.
void TDataSet::AddIndex(const QString &name, const QString &fields, TIndexOptions options,
                        const QString &descFields, const QString &caseInsFields, int groupingLevel)
{
    OpenIfPending();
    if (Active())
        GetFieldList(fields); // every field must exist
    TIndexDef &d = m_indexDefs.Add(name, fields, options);
    d.descFields = descFields;
    d.caseInsFields = caseInsFields;
    d.groupingLevel = groupingLevel;
    if (!Active() || !(options & (ixUnique | ixPrimary)))
        return;
    // A unique index over records that already repeat a key is refused.
    TRowOrder *o = OrderFor(fields, options, descFields, caseInsFields);
    if (!o->built)
        o->build(*m_store, LiveRows());
    const auto &rows = o->rows(*m_store);
    // The rows are sorted, so equal keys are neighbours: 5, 7, 7, 9 is refused at i = 2.
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (o->compareKeys(*m_store, rows[i - 1], rows[i]) == 0) {
            m_indexDefs.Delete(m_indexDefs.IndexOf(name));
            if (m_current != o)
                o->drop();
            throw EDBClient(QStringLiteral("Key violation."), DBERR_KEYVIOL);
        }
    BuildUniqueOrders();
}

void TDataSet::DeleteIndex(const QString &name)
{
    OpenIfPending();
    const int i = m_indexDefs.IndexOf(name);
    if (i < 0)
        DatabaseError(QStringLiteral("Index '%1' not found").arg(name));
    m_indexDefs.Delete(i);
    if (!Active())
        return;
    if (m_indexName.compare(name, Qt::CaseInsensitive) == 0) {
        m_indexName.clear();
        SelectOrder();
        Resync();
    }
    BuildUniqueOrders();
}

QStringList TDataSet::GetIndexNames() const
{
    OpenIfPending();
    QStringList names;
    for (const TIndexDef &d : m_indexDefs.Items())
        names.append(d.name);
    return names;
}

// --- keys and ranges ---------------------------------------------------

void TDataSet::CheckIndexActive() const
{
    // The default order exists but has no key parts, so it does not count as an index here.
    if (!m_current || m_current->parts.empty())
        DatabaseError(QStringLiteral("No index currently active"));
}

// Begins filling one of the key buffers and enters dsSetKey. The buffer's scratch row is taken at
// first use and kept. With `clear` the old values and settings go; without it they remain, so that
// a part of the key can be changed.
void TDataSet::StartKeyEdit(TKeyIndex which, bool clear)
{
    CheckBrowseMode();
    CurrentOrder();
    TKeyBuffer &key = m_keys[which];
    if (key.row == NoRow)
        key.row = m_store->scratchRow();
    if (clear) {
        m_store->clearRow(key.row);
        key.fieldCount = 0;
        key.assigned = 0;
        key.exclusive = false;
    }
    m_keyIndex = which;
    SetState(dsSetKey);
}

void TDataSet::EndKeyEdit()
{
    if (m_state == dsSetKey)
        SetState(dsBrowse);
}

// Fills a key buffer in one go, without entering dsSetKey: value i goes to part i of the current
// order. Two values on a three-part index set fieldCount to 2, so the third part is not compared.
// An empty list leaves fieldCount and assigned at 0, which KeyCount reads as all parts, here all
// null.
void TDataSet::SetKeyFields(TKeyIndex which, const QVariantList &values)
{
    CheckBrowseMode();
    TRowOrder *o = CurrentOrder();
    CheckIndexActive();
    if (values.size() > static_cast<qsizetype>(o->parts.size()))
        DatabaseError(QStringLiteral("Too many key values: the index has %1 fields").arg(o->parts.size()));
    TKeyBuffer &key = m_keys[which];
    if (key.row == NoRow)
        key.row = m_store->scratchRow();
    m_store->clearRow(key.row);
    for (qsizetype i = 0; i < values.size(); ++i)
        AssignCell(FieldOfColumn(o->parts[std::size_t(i)].column), key.row, values[i]);
    key.fieldCount = static_cast<int>(values.size());
    key.assigned = key.fieldCount;
    key.exclusive = false;
}

void TDataSet::SetKey()
{
    OpenIfPending();
    StartKeyEdit(kiLookup, true);
}
void TDataSet::EditKey()
{
    OpenIfPending();
    StartKeyEdit(kiLookup, false);
}
void TDataSet::SetRangeStart()
{
    OpenIfPending();
    StartKeyEdit(kiRangeStart, true);
}
void TDataSet::SetRangeEnd()
{
    OpenIfPending();
    StartKeyEdit(kiRangeEnd, true);
}
void TDataSet::EditRangeStart()
{
    OpenIfPending();
    StartKeyEdit(kiRangeStart, false);
}
void TDataSet::EditRangeEnd()
{
    OpenIfPending();
    StartKeyEdit(kiRangeEnd, false);
}

int TDataSet::KeyFieldCount() const
{
    OpenIfPending();
    return m_keys[m_keyIndex].fieldCount;
}
void TDataSet::SetKeyFieldCount(int count)
{
    OpenIfPending();
    m_keys[m_keyIndex].fieldCount = count;
}
bool TDataSet::KeyExclusive() const
{
    OpenIfPending();
    return m_keys[m_keyIndex].exclusive;
}
// Works on the buffer last opened by StartKeyEdit, which SetKeyFields does not change. It takes
// effect when the key is next used; for a range in force that is the next rebuild of the view,
// which is not triggered here.
void TDataSet::SetKeyExclusive(bool exclusive)
{
    OpenIfPending();
    m_keys[m_keyIndex].exclusive = exclusive;
}

// Searches the view and not the whole order, so a record outside range, link or filter is not
// found. EnsurePos must come before the view's iterators are taken, as it brings the view up to
// date. A miss leaves the position alone, though DoBeforeScroll has already run.
bool TDataSet::GotoKey()
{
    OpenIfPending();
    CheckBrowseMode();
    CheckIndexActive();
    DoBeforeScroll();
    EnsurePos();
    const TKeyBuffer &key = m_keys[kiLookup];
    if (key.row == NoRow)
        return false;
    const int count = KeyCount(key);
    const auto begin = m_viewRows->begin() + std::ptrdiff_t(m_viewLo);
    const auto end = m_viewRows->begin() + std::ptrdiff_t(m_viewHi);
    const auto it = SearchOrder(begin, end, key.row, count, false, false);
    // SearchOrder gives the first row not below the key, which may be a later one, so equality has
    // to be checked.
    if (it == end || m_current->compareKeys(*m_store, *it, key.row, count) != 0)
        return false;
    MoveTo(static_cast<int>(it - begin));
    m_bof = m_eof = false;
    DataEvent(TDataEvent::DataSetChange);
    DoAfterScroll();
    return true;
}

void TDataSet::GotoNearest()
{
    OpenIfPending();
    CheckBrowseMode();
    CheckIndexActive();
    DoBeforeScroll();
    EnsurePos();
    const TKeyBuffer &key = m_keys[kiLookup];
    const int n = ViewCount();
    if (key.row != NoRow && n > 0) {
        const int count = KeyCount(key);
        const auto begin = m_viewRows->begin() + std::ptrdiff_t(m_viewLo);
        const auto end = m_viewRows->begin() + std::ptrdiff_t(m_viewHi);
        // There is no test for equality: the first row at or after the key is taken, or the first
        // one after it if the key is exclusive. Past the end the last record serves: in five rows,
        // index 5 becomes 4.
        const auto it = SearchOrder(begin, end, key.row, count, true, key.exclusive);
        MoveTo(std::min(static_cast<int>(it - begin), n - 1));
        m_bof = m_eof = false;
        DataEvent(TDataEvent::DataSetChange);
    }
    DoAfterScroll();
}

bool TDataSet::FindKey(const QVariantList &keyValues)
{
    OpenIfPending();
    SetKeyFields(kiLookup, keyValues);
    return GotoKey();
}

void TDataSet::FindNearest(const QVariantList &keyValues)
{
    OpenIfPending();
    SetKeyFields(kiLookup, keyValues);
    GotoNearest();
}

// Puts the two range buffers in force as they stand and goes to the first record. CancelRange
// leaves the buffers filled, so the same range can be applied again.
void TDataSet::ApplyRange()
{
    OpenIfPending();
    CheckBrowseMode();
    CheckIndexActive();
    m_rangeActive = true;
    InvalidateView();
    First();
}

void TDataSet::CancelRange()
{
    OpenIfPending();
    CheckBrowseMode();
    if (!m_rangeActive)
        return;
    m_rangeActive = false;
    InvalidateView();
    Resync();
}

void TDataSet::SetRange(const QVariantList &startValues, const QVariantList &endValues)
{
    OpenIfPending();
    CheckBrowseMode();
    SetKeyFields(kiRangeStart, startValues);
    SetKeyFields(kiRangeEnd, endValues);
    ApplyRange();
}

// --- Locate and Lookup -------------------------------------------------

void TDataSet::AssignCell(TField *field, std::uint32_t row, const QVariant &value)
{
    // Does not move the row within the orders; for a row that stands in them the caller pairs this
    // with OrdersErase and OrdersInsert, as MergeLogEntry does.
    TColumn &c = m_store->columns[std::size_t(field->m_column)];
    if (value.isNull() || !value.isValid()) {
        c.setNull(row);
        return;
    }
    // Values already of the column's kind go straight in; the rest through
    // the field's own conversion.
    const int type = value.typeId();
    if (c.kind == TStorageKind::String && type == QMetaType::QString && !field->IsBlob()) {
        c.str(row) = value.toString();
        c.setNullFlag(row, false);
        return;
    }
    if (c.kind == TStorageKind::Int32 && type == QMetaType::Int && field->DataType() != ftDate &&
        field->DataType() != ftTime && field->DataType() != ftSmallint && field->DataType() != ftWord) {
        c.i32(row) = value.toInt();
        c.setNullFlag(row, false);
        return;
    }
    // The field writes to the active row, so that is pointed at the target for this call and put
    // back afterwards, even if the conversion raises.
    TTempRow temp(this, row, dsNewValue);
    field->SetAsVariant(value);
}

QVariantList TDataSet::ToValueList(const QVariant &values, int count) const
{
    QVariantList list;
    // One field may be given as a bare value, 7 as well as {7}; two fields need a list of two, or
    // the mismatch raises.
    if (count == 1 && values.typeId() != QMetaType::QVariantList)
        list.append(values);
    else
        list = values.toList();
    if (list.size() != count)
        DatabaseError(
            QStringLiteral("The number of key values (%1) differs from the number of key fields (%2)")
                .arg(list.size())
                .arg(count));
    return list;
}

bool TDataSet::RowMatches(std::uint32_t row, const QList<TField *> &fields, std::uint32_t keyRow,
                          TLocateOptions options) const
{
    for (const TField *f : fields) {
        const TColumn &c = m_store->columns[std::size_t(f->m_column)];
        const bool text = c.kind == TStorageKind::String;
        if (c.compare(row, keyRow, text && (options & loCaseInsensitive), text && (options & loPartialKey)) !=
            0)
            return false;
    }
    return true;
}

// The first record of the view whose fields equal the values; NoRow when none.
// Uses a binary search when the current order starts with the fields.
std::uint32_t TDataSet::FindByValues(const QList<TField *> &fields, const QVariantList &values,
                                     TLocateOptions options, int *pos)
{
    EnsureView();
    if (m_searchRow == NoRow)
        m_searchRow = m_store->scratchRow();
    // Only the searched fields are compared: only they are assigned.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i]->FieldKind() == fkCalculated || fields[i]->FieldKind() == fkLookup)
            DatabaseError(
                QStringLiteral("Field '%1' cannot be used in a search").arg(fields[i]->FieldName()));
        AssignCell(fields[i], m_searchRow, values[i]);
    }
    const int n = ViewCount();
    // Whether the order's parts from `offset` on are the fields.
    const auto orderedFrom = [&](qsizetype offset) {
        // The fields must follow the parts in the same sequence: on an index (A, B) a search for
        // A, B or for A alone can qualify, one for B, A does not.
        if (offset + fields.size() > static_cast<qsizetype>(m_current->parts.size()))
            return false;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const TKeyPart &p = m_current->parts[std::size_t(offset + i)];
            const bool text = m_store->columns[std::size_t(p.column)].kind == TStorageKind::String;
            // An order that ignores case cannot find an exact-case key, and
            // partial keys need the text parts to be prefixes in the order.
            if (!(p.column == fields[i]->m_column &&
                  (!text || p.caseInsensitive == bool(options & loCaseInsensitive)) &&
                  (!(options & loPartialKey) || !text || (i == fields.size() - 1 && !p.descending))))
                return false;
        }
        return true;
    };
    bool ordered = orderedFrom(0);
    // A detail's view holds only the rows of its master's key, the order's
    // first parts: within it the rows are in the order of the parts after
    // them, so fields that are those parts are searched with the link's key
    // in front (a detail's goods row looked up by its number).
    qsizetype offset = 0;
    if (!ordered && !fields.isEmpty() && m_linkActive && m_linkOrder == m_current && m_linkKeyRow != NoRow &&
        m_linkCount > 0 && m_linkCount == m_linkValues.size() && orderedFrom(m_linkCount)) {
        ordered = true;
        offset = m_linkCount;
        // With the link at 12 and a search for number 3, the search row becomes (12, 3) and two
        // parts are compared. If a link field is also among those searched, the link's value would
        // overwrite the one asked for, so the search falls back to the scan below.
        for (qsizetype i = 0; ordered && i < offset; ++i) {
            TField *link = FieldOfColumn(m_current->parts[std::size_t(i)].column);
            ordered = link && !fields.contains(link);
            if (ordered)
                AssignCell(link, m_searchRow, m_linkValues[i]);
        }
    }
    if (ordered) {
        const int count = static_cast<int>(offset + fields.size());
        const bool partial = options & loPartialKey;
        const auto begin = m_viewRows->begin() + std::ptrdiff_t(m_viewLo);
        const auto end = begin + n;
        const auto it = SearchOrder(begin, end, m_searchRow, count, partial, false);
        // The binary search ends at the first row not below the key; RowMatches decides whether it
        // is a hit, by the same test the scan uses.
        if (it != end && RowMatches(*it, fields, m_searchRow, options)) {
            *pos = static_cast<int>(it - begin);
            return *it;
        }
        return NoRow;
    }
    for (int i = 0; i < n; ++i) {
        const std::uint32_t r = ViewAt(i);
        if (RowMatches(r, fields, m_searchRow, options)) {
            *pos = i;
            return r;
        }
    }
    return NoRow;
}

const QList<TField *> &TDataSet::CachedFieldList(const QString &names)
{
    // Callers locate on the same fields again and again.
    if (names != m_cachedListNames || m_cachedListNames.isNull()) {
        // The names are stored after the look-up, so names that raise leave the old pair intact. A
        // null m_cachedListNames does not count as a hit, even for empty names. The reference
        // returned holds its fields until a call with other names.
        m_cachedList = GetFieldList(names);
        m_cachedListNames = names;
    }
    return m_cachedList;
}

bool TDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    OpenIfPending();
    CheckBrowseMode();
    const QList<TField *> &fields = CachedFieldList(keyFields);
    const QVariantList values = ToValueList(keyValues, static_cast<int>(fields.size()));
    DoBeforeScroll();
    int pos = -1;
    if (FindByValues(fields, values, options, &pos) == NoRow)
        return false;
    MoveTo(pos);
    m_bof = m_eof = false;
    DataEvent(TDataEvent::DataSetChange);
    DoAfterScroll();
    return true;
}

// Finds the record as Locate does, but without case or partial options and without moving: the
// fields are pointed at it just for reading. A miss gives an invalid QVariant, one result field
// its bare value, several a list in the order asked for.
QVariant TDataSet::Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields)
{
    OpenIfPending();
    if (!Active())
        return QVariant();
    if (IsEditState(m_state))
        CheckBrowseMode();
    const QList<TField *> fields = GetFieldList(keyFields);
    const QVariantList values = ToValueList(keyValues, static_cast<int>(fields.size()));
    const QList<TField *> results = GetFieldList(resultFields);
    int pos = -1;
    const std::uint32_t row = FindByValues(fields, values, 0, &pos);
    if (row == NoRow)
        return QVariant();
    CalcRow(row);
    TTempRow temp(this, row, dsBrowse);
    if (results.size() == 1)
        return results.first()->AsVariant();
    QVariantList out;
    for (TField *f : results)
        out.append(f->AsVariant());
    return out;
}

// --- bookmarks ---------------------------------------------------------

TBookmark TDataSet::GetBookmark()
{
    OpenIfPending();
    if (!Active())
        return NullBookmark;
    EnsurePos();
    if (m_row == NoRow || m_state == dsInsert)
        return NullBookmark;
    // The store's generation is in the upper half, the row in the lower: generation 3 and row 5
    // give 12884901893. BookmarkValid can thereby refuse a bookmark from another generation.
    return (TBookmark(m_store->generation) << 32) | m_row;
}

bool TDataSet::BookmarkValid(TBookmark bookmark)
{
    OpenIfPending();
    if (!Active() || bookmark == NullBookmark || (bookmark >> 32) != TBookmark(m_store->generation))
        return false;
    const std::uint32_t row = static_cast<std::uint32_t>(bookmark & 0xFFFFFFFF);
    return row < m_store->rowCount() && m_store->flags[row] == RowLive;
}

void TDataSet::GotoBookmark(TBookmark bookmark)
{
    OpenIfPending();
    CheckBrowseMode();
    // A valid bookmark can still point at a record that the range or filter hides; that raises
    // like a missing one, before DoBeforeScroll runs.
    const int pos =
        BookmarkValid(bookmark) ? FindInView(static_cast<std::uint32_t>(bookmark & 0xFFFFFFFF)) : -1;
    if (pos < 0)
        DatabaseError(QStringLiteral("Record not found"));
    DoBeforeScroll();
    MoveTo(pos);
    m_bof = m_eof = false;
    DataEvent(TDataEvent::DataSetChange);
    DoAfterScroll();
}

int TDataSet::CompareBookmarks(TBookmark a, TBookmark b)
{
    OpenIfPending();
    if (a == b)
        return 0;
    // A null bookmark sorts before others. If either is no longer valid the plain numbers are
    // compared; two valid ones compare by the current order, whether or not they are in the view.
    if (a == NullBookmark)
        return -1;
    if (b == NullBookmark)
        return 1;
    if (!BookmarkValid(a) || !BookmarkValid(b))
        return a < b ? -1 : 1;
    TRowOrder *o = CurrentOrder();
    const auto ra = static_cast<std::uint32_t>(a & 0xFFFFFFFF),
               rb = static_cast<std::uint32_t>(b & 0xFFFFFFFF);
    return o->less(*m_store, ra, rb) ? -1 : 1;
}

// --- master-detail -----------------------------------------------------

TDataSource *TDataSet::MasterSource() const
{
    return m_masterLink ? m_masterLink->DataSource() : nullptr;
}

void TDataSet::SetMasterSource(TDataSource *source)
{
    OpenIfPending();
    if (source && source->DataSet() == this)
        DatabaseError(QStringLiteral("Circular datalinks are not allowed"));
    if (!m_masterLink)
        m_masterLink = std::make_unique<TMasterLink>(this);
    m_masterLink->SetDataSource(source);
    if (Active())
        MasterChanged();
}

void TDataSet::SetMasterFields(const QString &fields)
{
    OpenIfPending();
    if (fields == m_masterFields)
        return;
    m_masterFields = fields;
    m_masterFieldNames = SplitFieldNames(fields);
    if (Active())
        MasterChanged();
}

QList<TField *> TDataSet::MasterLinkFields() const
{
    TDataSource *src = MasterSource();
    TDataSet *master = src ? src->DataSet() : nullptr;
    if (!master || !master->Active() || m_masterFields.isEmpty())
        return {};
    // Asked by every detail at every move and every key write of its master:
    // the fields are looked up once while the master keeps its fields (a
    // stamp no other set of fields ever shows) and the detail its link names.
    struct TLinkFields
    {
        const TDataSet *master = nullptr;
        quint64 stamp = 0;
        QString names;
        QList<TField *> fields;
    };
    // Made once per thread and never freed: a thread-local table would end
    // before the data sets that static objects and exit handlers still move
    // at the program's end (the main thread's thread-local objects go first).
    thread_local auto *s_table = new QHash<const TDataSet *, TLinkFields>;
    QHash<const TDataSet *, TLinkFields> &s_links = *s_table;
    TLinkFields &known = s_links[this];
    if (known.master == master && known.stamp == master->FieldsStamp() && known.names == m_masterFields)
        return known.fields;
    QList<TField *> out;
    out.reserve(m_masterFieldNames.size());
    for (const QString &name : m_masterFieldNames)
        out.append(master->FieldByName(name));
    if (s_links.size() > 4096) { // details come and go: the stale ones are dropped now and then
        // clear() destroys the entry `known` refers to, so this branch inserts anew instead of
        // assigning to it.
        s_links.clear();
        s_links.insert(this, {master, master->FieldsStamp(), m_masterFields, out});
    } else {
        known = {master, master->FieldsStamp(), m_masterFields, out};
    }
    return out;
}

void TDataSet::GetDetailLinkFields(QList<TField *> &masterFields, QList<TField *> &detailFields)
{
    OpenIfPending();
    masterFields.clear();
    detailFields.clear();
    TDataSource *src = MasterSource();
    if (!src || !src->DataSet() || m_masterFields.isEmpty())
        return;
    masterFields = src->DataSet()->GetFieldList(m_masterFields);
    // Pairs by position: master field i belongs to field i of the detail's index. A shorter index
    // leaves detailFields shorter than masterFields.
    for (int i = 0; i < masterFields.size() && i < IndexFieldCount(); ++i)
        detailFields.append(IndexFields(i));
}

void TDataSet::UpdateLinkRange()
{
    UpdateLinkRange(MasterLinkFields());
}

void TDataSet::UpdateLinkRange(const QList<TField *> &master)
{
    QVarLengthArray<QVariant, 4> values; // asked at every key write of the master
    for (const TField *f : master)
        values.append(f->AsVariant());
    // The same values in the same order: the range and the view stand (a
    // master put into edit or posted tells its details at every step).
    if (m_linkActive && m_linkKeyRow != NoRow && !master.isEmpty() && m_linkOrder == m_current &&
        m_linkCount == master.size() && values.size() == m_linkValues.size()) {
        // The type is compared as well, since QVariant finds numbers of different types equal,
        // such as int 1 and qlonglong 1.
        bool same = true;
        for (qsizetype i = 0; same && i < values.size(); ++i)
            same = values[i].typeId() == m_linkValues[i].typeId() && values[i] == m_linkValues[i];
        if (same)
            return;
    }
    // The old link is dropped first: if there is no master, or the index is too short and this
    // raises, the view is not limited by a stale key.
    m_linkActive = false;
    m_linkOrder = nullptr;
    InvalidateView();
    if (master.isEmpty())
        return;
    TRowOrder *o = CurrentOrder();
    if (o->parts.size() < std::size_t(master.size()))
        DatabaseError(QStringLiteral("The detail needs an index on the %1 link fields").arg(master.size()));
    if (m_linkKeyRow == NoRow)
        m_linkKeyRow = m_store->scratchRow();
    // only the key parts of the row are compared: each is written below
    for (qsizetype i = 0; i < master.size(); ++i)
        AssignCell(FieldOfColumn(o->parts[std::size_t(i)].column), m_linkKeyRow, values[i]);
    m_linkCount = static_cast<int>(master.size());
    m_linkActive = true;
    // Kept for the comparison above and for FindByValues, which puts them in front of its own key.
    // m_linkOrder tells both when another order has been selected since.
    m_linkValues = QVariantList(values.cbegin(), values.cend());
    m_linkOrder = m_current;
}

void TDataSet::FollowMaster()
{
    OpenIfPending();
    if (Active() && MasterSource() && MasterSource()->DataSet())
        MasterChanged();
}

// The detail's own edit is settled before its rows change, then the link is renewed, and First
// runs even if the link values stayed the same.
void TDataSet::MasterChanged()
{
    CheckBrowseMode();
    UpdateLinkRange();
    First();
}
