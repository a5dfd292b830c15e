// SPDX-License-Identifier: GPL-3.0-or-later
// The dataset's life: fields, open and close, navigation, editing, events,
// data links and calculated fields. Orders, keys and search are in
// dataset_search.cpp; the change log and packets in dataset_log.cpp.
#include "platform/db/dataset.h"

#include "platform/db/datapacket.h"
#include "platform/db/dataset_p.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/filterexpr_p.h"
#include "platform/db/recordstore_p.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

// The store and the log index are made here and not at open, so methods such as MemoryUsed can use
// them on a closed dataset without a null check.
TDataSet::TDataSet(QObject *owner)
    : QObject(owner), m_store(std::make_unique<TRecordStore>()), m_logByRow(std::make_unique<TRowLogIndex>())
{}

TDataSet::~TDataSet()
{
    // No events while going: subclasses are already gone.
    if (m_state != dsInactive) {
        // The state is assigned directly and the sources are told one by one, because SetState
        // would also raise DataEvent.
        m_state = dsInactive;
        for (std::size_t i = 0; i < m_sources.size(); ++i)
            m_sources[i]->NotifyState();
    }
    // The master link goes first. The loop then walks a copy of the source list, since
    // DetachSource erases from m_sources and would invalidate the iterators if a source calls it
    // while being unhooked.
    m_masterLink.reset();
    for (TDataSource *s : std::vector<TDataSource *>(m_sources))
        s->SetDataSet(nullptr);
}

// --- fields ------------------------------------------------------------

TField *TDataSet::Fields(int index) const
{
    // The cast to size_t below needs a non-negative index. The code after this check, as after the
    // other guards in this file, relies on DatabaseError leaving by an exception.
    if (index < 0 || index >= FieldCount())
        DatabaseError(QStringLiteral("Field index out of range"));
    return m_fields[std::size_t(index)].get();
}

namespace {
// The index key of a field name: its upper-case form. Names are mostly
// upper-case ASCII already; they are shared as they are instead of passing
// through the Unicode case tables, and other ASCII names are folded in one
// pass (as toUpper folds them).
QString DataSetIndexKey(const QString &name)
{
    const qsizetype size = name.size();
    const QChar *text = name.constData();
    qsizetype i = 0;
    // The first pass looks for a reason to build a new string. "ID" runs to the end and is
    // returned sharing its data, "Name" stops at index 1. FindField relies on this sharing to see
    // that folding changed nothing.
    for (; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0x80)
            return name.toUpper();
        if (u >= u'a' && u <= u'z')
            break;
    }
    if (i == size)
        return name;
    QString key(size, Qt::Uninitialized);
    QChar *out = key.data();
    // The second pass starts again at 0 and repeats the non-ASCII test, because the first one
    // stopped at the first lower-case letter and has not looked at the characters behind it. In
    // "aé" the é is met only here. Subtracting 32 turns 'a' (97) into 'A' (65).
    for (qsizetype j = 0; j < size; ++j) {
        const char16_t u = text[j].unicode();
        if (u >= 0x80)
            return name.toUpper();
        out[j] = QChar(u >= u'a' && u <= u'z' ? char16_t(u - 32) : u);
    }
    return key;
}
} // namespace

// The name is tried as given, then among the spellings met before, then in upper case. An unknown
// name gives null; FieldByName is the variant that raises.
TField *TDataSet::FindField(const QString &name) const
{
    // the index keeps upper-case names and most callers ask by one: try it
    // as given before making the upper-case copy
    auto it = m_fieldIndex.constFind(name);
    if (it == m_fieldIndex.constEnd()) {
        // a spelling in other letter case found before is kept with its field
        if (const auto known = m_fieldSpellings.constFind(name); known != m_fieldSpellings.constEnd())
            return m_fields[std::size_t(*known)].get();
        const QString upper = DataSetIndexKey(name);
        // The same data pointer means the key is the name itself, which the first look-up has
        // already missed, so a second one cannot succeed.
        if (upper.constData() == name.constData())
            return nullptr;
        it = m_fieldIndex.constFind(upper);
        if (it == m_fieldIndex.constEnd())
            return nullptr;
        // Only hits are remembered, so asking for unknown names does not grow the table. The
        // stored place stays right while fields are appended; removals go through
        // RebuildFieldIndex, which clears the table.
        m_fieldSpellings.insert(name, *it);
    }
    return m_fields[std::size_t(*it)].get();
}

// A cache in front of the QString look-up, keyed by the address of the characters, so a name asked
// for repeatedly from the same literal needs no QString. A name that was not found is cached too,
// as a null field, and is looked up afresh once the stamp changes.
TField *TDataSet::FindField(QLatin1String name) const
{
    // A null place marks a free slot and an empty name may have a null data pointer, so empty
    // names bypass the cache.
    if (name.isEmpty())
        return FindField(QString());
    if (!m_latin1Names)
        m_latin1Names = std::make_unique<std::array<TLatin1Name, 128>>();
    // The slots hold bare field pointers, so they are dropped as soon as the stamp shows that the
    // fields have changed. Clearing the place is enough, because it is tested before the text and
    // the field are used.
    if (m_latin1Stamp != m_fieldsStamp) {
        for (TLatin1Name &n : *m_latin1Names)
            n.place = nullptr;
        m_latin1Stamp = m_fieldsStamp;
    }
    // four slots for the places of one mixed hash: the first names asked
    // keep theirs, a fifth takes turns in the last one
    constexpr std::size_t ways = 4, sets = 128 / ways;
    const auto at = reinterpret_cast<std::uintptr_t>(name.data());
    // The multiplication spreads neighbouring addresses and the shift by 59 keeps the top five
    // bits, a number from 0 to 31. Times four it is the first slot of a set: 7 gives slots 28 to
    // 31.
    TLatin1Name *set =
        m_latin1Names->data() + std::size_t((quint64(at) * 0x9E3779B97F4A7C15ull) >> 59) % sets * ways;
    std::size_t free = ways - 1;
    for (std::size_t i = 0; i < ways; ++i) {
        const TLatin1Name &n = set[i];
        if (!n.place) {
            free = i;
            break;
        }
        // The address alone proves nothing, because a buffer can be refilled with another name at
        // the same place. The length and the bytes are therefore compared with the slot's own
        // copy.
        if (n.place == name.data() && n.text.size() == name.size() &&
            std::memcmp(n.text.constData(), name.data(), std::size_t(name.size())) == 0)
            return n.field;
    }
    TField *field = FindField(QString(name));
    TLatin1Name &slot = set[free];
    slot.place = name.data();
    // This constructor copies the characters. A view of the caller's memory would compare equal to
    // itself whatever was written there later.
    slot.text = QByteArray(name.data(), name.size());
    slot.field = field;
    return field;
}

TField *TDataSet::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

// The result follows the order of the names, which matters to callers that pair fields with key
// values. One unknown name raises for the whole list.
QList<TField *> TDataSet::GetFieldList(const QString &names) const
{
    QList<TField *> out;
    for (const QString &n : SplitFieldNames(names))
        out.append(FieldByName(n));
    return out;
}

// Stamps are never given twice, to any dataset: one stamp stands for one
// dataset's fields as they were (a dataset made where another was freed
// never shows that one's stamp).
static quint64 DataSetNewFieldsStamp()
{
    static std::atomic<quint64> s_stamps{0};
    // fetch_add gives the value before the addition, so the first stamp is 1. Relaxed order is
    // enough: the numbers must differ, but they publish no other memory between threads.
    return s_stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Drops what was derived from the fields' places: the cached list, the name index and the
// spellings. The Latin-1 slots are not touched here; they notice the new stamp at their next use.
void TDataSet::RebuildFieldIndex()
{
    m_fieldsStamp = DataSetNewFieldsStamp();
    m_cachedListNames = QString();
    m_cachedList.clear();
    m_fieldIndex.clear();
    m_fieldSpellings.clear();
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_fieldIndex.insert(DataSetIndexKey(m_fields[i]->FieldName()), static_cast<int>(i));
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const
{
    return DefaultFieldClass(type);
}

TField *TDataSet::CreateField(TFieldType type, const QString &name, int size, TFieldKind kind)
{
    const TFieldClass cls = GetFieldClass(type);
    if (!cls)
        DatabaseError(QStringLiteral("Field '%1' is of an unknown type").arg(name));
    std::unique_ptr<TField> f = cls();
    // One field class may serve several types. The new object starts with the class's own type and
    // is switched to the requested one when the class says it serves it.
    if (f->DataType() != type && f->ServesType(type))
        f->SetDataType(type);
    return AdoptField(std::move(f), name, size, kind);
}

// Takes ownership of the field and gives it a name, a kind and its place at the end of m_fields.
// The dataset must be closed, since the store's columns are laid out from the fields at open.
TField *TDataSet::AdoptField(std::unique_ptr<TField> field, const QString &name, int size, TFieldKind kind)
{
    OpenIfPending();
    CheckInactive();
    if (name.isEmpty())
        DatabaseError(QStringLiteral("Field name missing"));
    const QString key = DataSetIndexKey(name);
    // one look-up: the slot is made here and filled below
    const qsizetype known = m_fieldIndex.size();
    // operator[] inserts an entry when the key is missing, so an unchanged size means the name was
    // already there. The reference stays good until the slot is filled because nothing else is
    // inserted into the index in between.
    int &slot = m_fieldIndex[key];
    if (m_fieldIndex.size() == known)
        DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
    field->m_fieldName = name;
    if (size != 0) {
        try {
            field->SetSize(size);
        } catch (...) {
            // The slot made above holds 0 until it is filled. Left behind, it would make this name
            // find the first field.
            m_fieldIndex.remove(key); // the field is not added
            throw;
        }
    }
    field->m_fieldKind = kind;
    field->m_dataSet = this;
    TField *p = field.get();
    m_fields.push_back(std::move(field));
    m_postFieldsKnown = false;
    // The new field only adds its own name: a full rebuild per field would
    // cost a table of many fields the square of their count.
    m_cachedListNames = QString();
    m_cachedList.clear();
    m_fieldsStamp = DataSetNewFieldsStamp();
    slot = static_cast<int>(m_fields.size() - 1);
    // A field added by hand makes the set the dataset's own, so Close keeps it. BindFields, which
    // also comes through here, sets the flag back to true after its loop.
    m_defaultFields = false;
    return p;
}

void TDataSet::ReserveFields(int count)
{
    OpenIfPending();
    if (count <= 0)
        return;
    m_fields.reserve(std::size_t(count));
    m_fieldIndex.reserve(count);
}

// Destroys the field, as the list owns it. Later fields move down one place (without field 1 of
// four, fields 2 and 3 become 1 and 2), so the whole index is rebuilt. An unknown field raises
// nothing.
void TDataSet::RemoveField(TField *field)
{
    OpenIfPending();
    CheckInactive();
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
        if (it->get() == field) {
            m_fields.erase(it);
            m_postFieldsKnown = false;
            break;
        }
    RebuildFieldIndex();
}

void TDataSet::DestroyFields()
{
    OpenIfPending();
    CheckInactive();
    m_fields.clear();
    m_postFieldsKnown = false;
    RebuildFieldIndex();
    m_defaultFields = false;
}

// Makes the fields from the definitions when there are none; otherwise checks
// that every data field has its definition. Then sizes the store.
void TDataSet::BindFields()
{
    // Fields are made through CreateField, which insists on a closed dataset. This branch
    // therefore works during Open only because the state stays dsInactive until InternalOpen has
    // returned.
    if (m_fields.empty()) {
        m_fields.reserve(std::size_t(m_fieldDefs.Count()));
        m_fieldIndex.reserve(m_fieldDefs.Count());
        for (const TFieldDef &d : m_fieldDefs.Items()) {
            TField *f = CreateField(d.dataType, d.name, d.size, fkData);
            f->SetRequired(d.required);
            if (d.readOnly)
                f->SetReadOnly(true);
            f->SetProviderFlags(d.providerFlags);
        }
        m_defaultFields = true;
    } else if (m_fieldDefs.Count() > 0) {
        // The fields mostly follow their definitions' order: the definition
        // at the field's own place is tried first, not a search per field.
        const QList<TFieldDef> &defs = m_fieldDefs.Items();
        // With definitions ID, NAME, CITY and fields ID, CITY, the first field matches at 0 and
        // moves next to 1. CITY does not match NAME there, so Find locates it at 2 and next
        // becomes 3. The pointer subtraction needs Find to answer an element of this same list.
        qsizetype next = 0;
        for (const auto &f : m_fields) {
            if (f->FieldKind() != fkData)
                continue;
            const QString &name = f->FieldName();
            // (mostly in the same letters: compared so before the case-blind way)
            const TFieldDef *d =
                next < defs.size() && defs[next].name.size() == name.size() &&
                        (defs[next].name == name || defs[next].name.compare(name, Qt::CaseInsensitive) == 0)
                    ? &defs[next]
                    : m_fieldDefs.Find(name);
            next = d ? (d - defs.constData()) + 1 : next;
            if (!d)
                DatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName()));
            // Storage kinds are compared, not types, so a field may differ in type from its
            // definition as long as both keep their values in the same form.
            if (StorageKindOf(d->dataType) != StorageKindOf(f->DataType()))
                DatabaseError(
                    QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                        .arg(f->FieldName(), FieldTypeName(f->DataType()), FieldTypeName(d->dataType)));
        }
    }
    ResetStore(Active()); // a refresh loads about as many records again
}

// Empties the store and forgets whatever refers to its rows: orders, log, keys, edit rows and
// position. Afterwards m_current is null, so a caller that goes on working must select an order
// again, as Open and EmptyDataSet do.
void TDataSet::ResetStore(bool keepMemory)
{
    std::vector<TStorageKind> kinds;
    m_hasCalcFields = false;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        TField *f = m_fields[i].get();
        // A field's column number is its place in m_fields, and the kinds are collected in the
        // same order, so columns[i] belongs to field i.
        f->m_column = static_cast<int>(i);
        kinds.push_back(StorageKindOf(f->DataType()));
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup || f->FieldKind() == fkInternalCalc)
            m_hasCalcFields = true; // internal calculated fields are the handler's to fill
    }
    m_store->reset(kinds, keepMemory);
    m_postFieldsKnown = false;
    FindCalcFields(); // a field's kind changes only while the dataset is closed
    // Done after the store's reset, because the pointers lead into its columns. Through the
    // pointer to m_activeRow the fields follow a change of the active row without being told.
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        m_fields[i]->m_col = &m_store->columns[i];
        m_fields[i]->m_activeRow = &m_activeRow;
    }
    m_orders.clear();
    m_orderKeys.clear();
    m_current = nullptr;
    m_uniqueOrders.clear();
    ClearLog();
    m_editRow = m_undoRow = m_searchRow = m_linkKeyRow = NoRow;
    for (TKeyBuffer &k : m_keys)
        k = TKeyBuffer();
    m_row = NoRow;
    m_pos = -1;
    // Zero stands for "not known yet": AssignAutoInc looks through the live records when it next
    // needs a number.
    m_autoIncNext = 0;
    InvalidateView();
}

// --- open and close ----------------------------------------------------

void TDataSet::CheckActive() const
{
    // A waiting open is carried out here, so the check below sees the state after it and does not
    // report a closed dataset.
    OpenIfPending();
    if (m_state == dsInactive)
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TDataSet::CheckInactive() const
{
    // A dataset waiting for its first use counts as open here. This check does not itself start
    // the open.
    if (m_openPending)
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (m_state != dsInactive)
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

void TDataSet::OpenAtFirstUse()
{
    if (Active())
        return;
    // Fields built from definitions appear only during the open itself, so a dataset without its
    // own would have none to show while it waits.
    if (m_fields.empty())
        DatabaseError(QStringLiteral("Only a dataset with fields of its own opens at its first use"));
    m_openPending = true;
}

void TDataSet::OpenAtFirstUseWithCompanions()
{
    OpenAtFirstUse();
    if (!OpenCompanions)
        return;
    // Companions that are null, already active or this dataset itself are passed over. The others
    // get a link back to their leader, which OpenPendingNow and Close test before they act on
    // them.
    for (TDataSet *companion : OpenCompanions()) {
        if (!companion || companion == this || companion->Active())
            continue;
        companion->OpenAtFirstUse();
        companion->m_pendingLeader = this;
        m_pendingCompanions.append(companion);
    }
}

// Tells whether a delayed open would go unnoticed. Handlers that watch closing or scrolling, a
// record filter, default fields or a missing field list rule it out at once.
bool TDataSet::OpenCanWaitForFirstUse() const
{
    if (Active() || m_fields.empty() || m_defaultFields || AfterClose || BeforeScroll || AfterScroll ||
        OnFilterRecord)
        return false;
    // These handlers are acceptable when the dataset names its companions and each one that is not
    // waiting yet could wait as well. The question is put to them recursively.
    if (BeforeOpen || AfterOpen || BeforeClose || OnCalcFields) {
        if (!OpenCompanions)
            return false;
        for (const TDataSet *companion : OpenCompanions())
            if (companion && companion != this && !companion->OpenPending() &&
                !companion->OpenCanWaitForFirstUse())
                return false;
    }
    for (const TDataSource *source : m_sources) {
        if (!source->HandlersIgnoreOpen &&
            (source->OnDataChange || source->OnStateChange || source->OnUpdateData))
            return false;
        // Of the links, only master links may be attached. Their detail must be closed or waiting
        // itself, since a detail that is really open needs the master's record now.
        for (TDataLink *link : source->m_links) {
            const auto *master = dynamic_cast<const TMasterLink *>(link);
            if (!master || (master->Detail()->Active() && !master->Detail()->OpenPending()))
                return false;
        }
    }
    return true;
}

void TDataSet::OpenPendingNow()
{
    // a companion's open comes after its leader's, as their events made them
    if (const QPointer<TDataSet> leader = std::exchange(m_pendingLeader, nullptr);
        leader && leader->m_openPending) {
        // m_pendingLeader has already been emptied, so the leader's own loop over its companions
        // passes this dataset by and control comes back here. The leader's events may have opened
        // or closed it meanwhile, hence the test that follows.
        leader->OpenPendingNow();
        if (!m_openPending)
            return;
    }
    // Cleared before Open: with the flag still set, the first OpenIfPending in a handler would
    // start the same open again.
    m_openPending = false;
    const QList<QPointer<TDataSet>> companions = std::exchange(m_pendingCompanions, {});
    Open();
    // what the events left waiting opens now: they ran while it still counted as open
    for (const QPointer<TDataSet> &companion : companions)
        if (companion && companion->m_openPending && companion->m_pendingLeader == this)
            companion->OpenPendingNow();
}

// BeforeOpen runs outside the try, because at that point there is nothing to undo. The state
// becomes dsBrowse only after the records and the order are in place. Sources and AfterOpen are
// told last, so an exception from them leaves the dataset open.
void TDataSet::Open()
{
    if (Active())
        return;
    DoBeforeOpen();
    try {
        InternalOpen();
        SelectOrder();
        m_state = dsBrowse;
        m_modified = false;
        UpdateLinkRange();
        m_row = NoRow;
        // Position 0 is a request and not yet a result: EnsurePos turns it into a row of the view,
        // which UpdateLinkRange may just have narrowed.
        m_pos = 0;
        m_posValid = false;
        EnsurePos();
        m_bof = true;
        m_eof = ViewCount() == 0;
        UpdateActiveRow();
        CalcCurrent();
    } catch (...) {
        // The state goes back without an event, as no source was told of the open. It must come
        // before DestroyFields, which raises unless the dataset is inactive.
        m_state = dsInactive;
        ResetStore();
        if (m_defaultFields)
            DestroyFields();
        throw;
    }
    DataEvent(TDataEvent::UpdateState);
    DoAfterOpen();
    DoAfterScroll();
}

// A waiting packet comes first, then the request of CreateDataSet for an empty dataset. With
// neither there is nothing to open from.
void TDataSet::InternalOpen()
{
    if (!m_pendingPacket.isEmpty()) {
        // The packet is taken out before it is loaded, so a load that fails is not repeated by the
        // next Open.
        const QByteArray packet = std::exchange(m_pendingPacket, QByteArray());
        LoadPacket(packet, false);
        return;
    }
    if (m_createEmpty) {
        m_createEmpty = false;
        // Without definitions they are derived from the fields, including the internal calculated
        // ones. With definitions but no fields, BindFields works the other way round.
        if (m_fieldDefs.Count() == 0)
            for (const auto &f : m_fields)
                if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) {
                    TFieldDef &d = m_fieldDefs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
                    d.providerFlags = f->ProviderFlags();
                }
        BindFields();
        // Must follow BindFields, whose ResetStore clears m_uniqueOrders.
        BuildUniqueOrders();
        return;
    }
    DatabaseError(QStringLiteral("Missing data provider or data packet"));
}

void TDataSet::CreateDataSet()
{
    CheckInactive();
    if (m_fields.empty() && m_fieldDefs.Count() == 0)
        DatabaseError(QStringLiteral("Field definitions are required"));
    m_createEmpty = true;
    try {
        Open();
    } catch (...) {
        // BeforeOpen can raise before InternalOpen has taken the request. Left set, it would turn
        // a later plain Open into the creation of an empty dataset.
        m_createEmpty = false;
        throw;
    }
}

// A waiting open is simply called off, without events. Otherwise the state changes first, so the
// sources hear of the closing before the store is emptied, and DestroyFields finds the dataset
// inactive. Fields of the dataset's own survive.
void TDataSet::Close()
{
    if (std::exchange(m_openPending, false)) {
        // nothing was read, nothing to tell; the companions' opens go with it
        m_pendingLeader = nullptr;
        for (const QPointer<TDataSet> &companion : std::exchange(m_pendingCompanions, {}))
            if (companion && companion->m_openPending && companion->m_pendingLeader == this)
                companion->Close();
        return;
    }
    if (!Active())
        return;
    DoBeforeClose();
    SetState(dsInactive);
    m_rangeActive = false;
    m_linkActive = false;
    ResetStore();
    if (m_defaultFields)
        DestroyFields();
    DoAfterClose();
}

void TDataSet::EmptyDataSet()
{
    OpenIfPending();
    CheckActive();
    if (IsEditState(m_state))
        Cancel();
    // The dataset stays open and keeps its memory. The rows go without entries in the change log,
    // because ResetStore clears the log as well. The unique orders, the current order and the link
    // range are then set up again for the empty store.
    ResetStore(true);
    BuildUniqueOrders();
    SelectOrder();
    UpdateLinkRange();
    m_pos = 0;
    Resync();
}

void TDataSet::ReserveRecords(int count)
{
    OpenIfPending();
    CheckActive();
    if (count > 0) // each new record takes a fresh row; a few more for the edit buffers
        m_store->reserve(std::size_t(m_store->rowCount()) + std::size_t(count) + 4);
}

void TDataSet::Refresh()
{
    OpenIfPending();
    CheckBrowseMode();
    DoBeforeRefresh();
    InternalRefresh();
    Resync();
    DoAfterRefresh();
}

void TDataSet::InternalRefresh() {}

// --- state -------------------------------------------------------------

void TDataSet::SetState(TDataSetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    // A change of state clears the flag, and the active row is set before the event goes out, so
    // whoever reads a field in answer to it gets the row of the new state.
    m_modified = false;
    UpdateActiveRow();
    DataEvent(TDataEvent::UpdateState);
}

// Decides which row the fields show, since they read through a pointer to m_activeRow: the record
// itself while browsing, the working copy while editing, the key buffer while a key is entered.
// Other states keep what is set.
void TDataSet::UpdateActiveRow()
{
    switch (m_state) {
    case dsBrowse:
        m_activeRow = m_row;
        break;
    case dsEdit:
    case dsInsert:
        m_activeRow = m_editRow;
        break;
    case dsSetKey:
        m_activeRow = m_keys[m_keyIndex].row;
        break;
    case dsInactive:
        m_activeRow = NoRow;
        break;
    default:
        break;
    }
}

void TDataSet::CheckCanModify() const
{
    if (!CanModify())
        DatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

void TDataSet::BeginFieldWrite(TField *field)
{
    OpenIfPending();
    switch (m_state) {
    case dsEdit:
    case dsInsert:
        if (field->ReadOnly())
            DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->FieldName()));
        // The old cell is saved only when a validator could reject the new value. One scratch row
        // serves for this and is kept for later writes.
        if (field->OnValidate) {
            if (m_undoRow == NoRow)
                m_undoRow = m_store->scratchRow();
            m_store->columns[std::size_t(field->m_column)].copyCell(m_activeRow, m_undoRow);
        }
        break;
    case dsSetKey:
    case dsNewValue: // the engine's own assignments into key and search rows
        break;
    // While calculated fields are worked out, writing to a data field is refused, as it would
    // change the record during a mere scroll or read.
    case dsCalcFields:
        if (field->FieldKind() == fkData)
            DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->FieldName()));
        break;
    default:
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    }
    if (m_activeRow == NoRow)
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
}

void TDataSet::EndFieldWrite(TField *field)
{
    if (m_state == dsSetKey) {
        // Keeps the highest key part filled so far, plus one. In an order of three parts, writing
        // the second gives 2, and writing the first afterwards leaves it at 2.
        TKeyBuffer &key = m_keys[m_keyIndex];
        if (m_current)
            for (std::size_t i = 0; i < m_current->parts.size(); ++i)
                if (m_current->parts[i].column == field->m_column)
                    key.assigned = std::max(key.assigned, static_cast<int>(i) + 1);
        return;
    }
    if (!IsEditState(m_state))
        return;
    if (field->OnValidate) {
        // The new value is already in the cell when the validator runs, so it can read the field
        // as usual. If it raises, the cell saved by BeginFieldWrite is put back.
        try {
            field->OnValidate(field);
        } catch (...) {
            m_store->columns[std::size_t(field->m_column)].copyCell(m_undoRow, m_activeRow);
            throw;
        }
    }
    // Writing a calculated or lookup field does not make the record modified. OnChange, the
    // recalculation and the event follow in this order, so controls that redraw find the
    // calculated values up to date.
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)
        m_modified = true;
    if (field->OnChange)
        field->OnChange(field);
    if (m_autoCalcFields && m_hasCalcFields)
        CalcRow(m_activeRow);
    DataEvent(TDataEvent::FieldChange, reinterpret_cast<qintptr>(field));
}

QVariant TDataSet::FieldOldValue(TField *field)
{
    OpenIfPending();
    if (!Active() || m_state == dsInsert)
        return QVariant();
    EnsurePos();
    if (m_row == NoRow)
        return QVariant();
    // During an edit m_row still holds the record as it was, since the changes are in m_editRow.
    // Outside an edit a logged change leads to its original version, an inserted record has no old
    // value, and an unlogged one answers its present value.
    std::uint32_t row = m_row;
    const int entry = m_logByRow->find(m_row);
    if (m_state != dsEdit && entry >= 0) {
        const TLogEntry &e = m_log[std::size_t(entry)];
        if (e.kind == TUpdateKind::Insert)
            return QVariant();
        row = e.orig;
    }
    TTempRow temp(this, row, dsOldValue);
    return field->AsVariant();
}

// --- navigation --------------------------------------------------------

void TDataSet::MoveTo(int pos)
{
    // The position must lie inside the view; the callers here check for an empty view and limit
    // their target first. Calculated fields are filled before the callers send their events.
    m_pos = pos;
    m_row = ViewAt(pos);
    m_posValid = true;
    if (m_state == dsBrowse)
        m_activeRow = m_row;
    else
        UpdateActiveRow();
    CalcCurrent();
}

void TDataSet::First()
{
    OpenIfPending();
    CheckBrowseMode();
    DoBeforeScroll();
    EnsurePos();
    const int n = ViewCount();
    if (n > 0)
        MoveTo(0);
    // Set after the move and also when the cursor was on the first record already. An empty view
    // is at both ends at once.
    m_bof = true;
    m_eof = n == 0;
    DataEvent(TDataEvent::DataSetChange);
    DoAfterScroll();
}

void TDataSet::Last()
{
    OpenIfPending();
    CheckBrowseMode();
    DoBeforeScroll();
    // The last record is known only when the provider has nothing more to send, so the remaining
    // packets are fetched before the position is taken.
    while (!m_providerEof && FetchNextPacket()) {
    }
    EnsurePos();
    const int n = ViewCount();
    if (n > 0)
        MoveTo(n - 1);
    m_eof = true;
    m_bof = n == 0;
    DataEvent(TDataEvent::DataSetChange);
    DoAfterScroll();
}

void TDataSet::Next()
{
    OpenIfPending();
    MoveBy(1);
}

void TDataSet::Prior()
{
    OpenIfPending();
    MoveBy(-1);
}

// Moves by as many records as there are and answers how far it got. At an end already reached it
// answers 0, but BeforeScroll and AfterScroll still run.
int TDataSet::MoveBy(int distance)
{
    OpenIfPending();
    CheckBrowseMode();
    DoBeforeScroll();
    EnsurePos();
    int moved = 0;
    if ((distance > 0 && !m_eof) || (distance < 0 && !m_bof)) {
        m_bof = m_eof = false;
        int n = ViewCount();
        int target = m_pos + distance;
        while (distance > 0 && target >= n && !m_providerEof && FetchNextPacket()) {
            EnsurePos();
            n = ViewCount();
        }
        // With 10 records, moving by 5 from position 8 aims at 13, is cut to 9 and answers 1. Next
        // on the last record aims at 10, is cut back to 9 and moves nothing, but sets m_eof, which
        // is what ends a loop over the records.
        if (target >= n) {
            target = n - 1;
            m_eof = true;
        }
        if (target < 0) {
            target = 0;
            m_bof = true;
        }
        if (n == 0) {
            m_bof = m_eof = true;
        } else {
            moved = target - m_pos;
            if (moved != 0) {
                MoveTo(target);
                DataEvent(TDataEvent::DataSetScroll, moved);
            }
        }
    }
    DoAfterScroll();
    return moved;
}

bool TDataSet::IsEmpty()
{
    OpenIfPending();
    if (!Active())
        return true;
    if (m_state == dsInsert)
        return false;
    EnsureView();
    return ViewCount() == 0;
}

int TDataSet::RecordCount()
{
    OpenIfPending();
    CheckActive();
    EnsureView();
    return ViewCount();
}

int TDataSet::RecNo()
{
    OpenIfPending();
    if (!Active() || m_state == dsInsert)
        return 0;
    EnsurePos();
    return ViewCount() == 0 ? 0 : m_pos + 1;
}

void TDataSet::SetRecNo(int recNo)
{
    OpenIfPending();
    CheckBrowseMode();
    EnsurePos();
    const int n = ViewCount();
    if (n == 0)
        return;
    // Record numbers start at 1 and are limited to the view: 25 in a view of 10 records becomes
    // position 9. Asking for the current record returns without events and leaves the end flags
    // alone.
    const int target = std::clamp(recNo, 1, n) - 1;
    if (target == m_pos)
        return;
    DoBeforeScroll();
    MoveTo(target);
    m_bof = m_eof = false;
    DataEvent(TDataEvent::DataSetChange);
    DoAfterScroll();
}

void TDataSet::Resync()
{
    // Changes that move records invalidate the position themselves; an
    // arrival at the end keeps it valid and needs no search.
    EnsurePos();
    const int n = ViewCount();
    // Both flags are false for a view with records, even when the cursor is on the first or the
    // last one; a further move finds the end again.
    m_bof = m_eof = n == 0;
    UpdateActiveRow();
    CalcCurrent();
    DataEvent(TDataEvent::DataSetChange);
}

// --- editing -----------------------------------------------------------

template <typename Op> void TDataSet::CheckOperation(Op &&op, const TErrorEvent &onError)
{
    // Runs the operation until it succeeds or the handler gives up. Fail, which also stands
    // without a handler, passes the original error on, Abort replaces it by EAbort, and another
    // answer tries again. The operation must therefore leave things so that it can be repeated.
    for (;;) {
        try {
            op();
            return;
        } catch (EDatabaseError &e) {
            TDataAction action = TDataAction::Fail;
            if (onError)
                onError(this, e, action);
            if (action == TDataAction::Fail)
                throw;
            if (action == TDataAction::Abort)
                throw EAbort();
        }
    }
}

void TDataSet::CheckBrowseModeSlow()
{
    CheckActive();
    DataEvent(TDataEvent::CheckBrowseMode);
    switch (m_state) {
    case dsEdit:
    case dsInsert:
        // Lets the controls write what is still being typed into the fields first. That can set
        // m_modified, which then decides between posting the record and dropping it.
        UpdateRecord();
        if (m_modified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        EndKeyEdit();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord()
{
    OpenIfPending();
    if (!IsEditState(m_state) && m_state != dsSetKey)
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    DataEvent(TDataEvent::UpdateRecord);
}

void TDataSet::BeginInsert(bool append)
{
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
    EnsurePos();
    // Kept for InternalCancel, which returns to this record. m_insertBefore is a separate matter:
    // NoRow there makes InternalPost number the record as the latest arrival.
    m_rowBeforeInsert = m_row;
    m_insertBefore = append ? NoRow : m_row;
    // A new record always takes a fresh row, so no old bookmark can find it.
    m_editRow = m_store->appendRow(RowScratch);
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        InternalCancel();
        SetState(dsBrowse);
        Resync();
        throw;
    }
    // Values set by the master link or by OnNewRecord do not count as changes, so leaving a new
    // record untouched cancels it instead of posting it.
    m_modified = false;
    DataEvent(TDataEvent::DataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert()
{
    OpenIfPending();
    BeginInsert(false);
}

void TDataSet::Append()
{
    OpenIfPending();
    BeginInsert(true);
}

void TDataSet::Edit()
{
    OpenIfPending();
    if (IsEditState(m_state))
        return;
    CheckActive();
    EnsurePos();
    // Editing an empty dataset starts a new record instead, with the events of an insert.
    if (ViewCount() == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    // The edit works on a scratch copy and the record itself stays as it was until InternalPost,
    // so cancelling only has to release the copy.
    CheckOperation([this] { m_editRow = m_store->scratchCopyOf(m_row); }, OnEditError);
    SetState(dsEdit);
    DataEvent(TDataEvent::RecordChange);
    DoAfterEdit();
}

void TDataSet::Post()
{
    OpenIfPending();
    UpdateRecord();
    // UpdateRecord also accepts the entry of a key, for which there is nothing to post.
    if (!IsEditState(m_state))
        return;
    DataEvent(TDataEvent::CheckBrowseMode);
    DoBeforePost();
    // When the post fails the exception leaves before the state changes, so the dataset is still
    // editing and the entered values are kept.
    CheckOperation([this] { InternalPost(); }, OnPostError);
    SetState(dsBrowse);
    Resync();
    DoAfterPost();
}

// Collects the fields that a post has to look at, so a bulk append to a wide table does not walk
// the whole field list per record. Whatever changes the fields clears m_postFieldsKnown, as these
// are bare pointers.
void TDataSet::FindPostFields()
{
    m_autoIncFields.clear();
    m_requiredFields.clear();
    for (const auto &f : m_fields) {
        if (f->FieldKind() != fkData)
            continue;
        if (f->DataType() == ftAutoInc)
            m_autoIncFields.push_back(f.get());
        if (f->Required())
            m_requiredFields.push_back(f.get());
    }
    m_postFieldsKnown = true;
}

void TDataSet::CheckRequiredFields()
{
    if (!m_postFieldsKnown)
        FindPostFields();
    for (const TField *f : m_requiredFields)
        if (m_store->columns[std::size_t(f->m_column)].isNull(m_editRow))
            DatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->DisplayLabel()));
}

void TDataSet::AssignAutoInc(std::uint32_t row)
{
    if (!m_postFieldsKnown)
        FindPostFields();
    for (const TField *f : m_autoIncFields) {
        TColumn &c = m_store->columns[std::size_t(f->m_column)];
        // Temporary numbers run downwards from -1 and so stay apart from positive keys. With live
        // values 5 and 12 the lowest start is 0, so new records get -1 and then -2; a record that
        // brings -7 moves the next one to -8.
        if (m_tempAutoInc) {
            if (m_autoIncNext == 0) {
                std::int64_t low = 0;
                for (std::uint32_t r : LiveRows())
                    if (!c.isNull(r))
                        low = std::min<std::int64_t>(low, c.i32(r));
                m_autoIncNext = low - 1;
            }
            if (c.isNull(row)) {
                c.i32(row) = static_cast<std::int32_t>(m_autoIncNext--);
                c.setNullFlag(row, false);
            } else if (c.i32(row) <= m_autoIncNext) {
                m_autoIncNext = c.i32(row) - 1;
            }
            continue;
        }
        // Permanent numbers run upwards: live values 5 and 12 give 13 next, and a record that
        // brings 20 moves the next one to 21. A dataset without records starts at 1.
        if (m_autoIncNext == 0) {
            std::int64_t top = 0;
            for (std::uint32_t r : LiveRows())
                if (!c.isNull(r))
                    top = std::max<std::int64_t>(top, c.i32(r));
            m_autoIncNext = top + 1;
        }
        if (c.isNull(row)) {
            c.i32(row) = static_cast<std::int32_t>(m_autoIncNext++);
            c.setNullFlag(row, false);
        } else if (c.i32(row) >= m_autoIncNext) {
            m_autoIncNext = c.i32(row) + 1;
        }
    }
}

void TDataSet::InternalPost()
{
    const std::uint32_t row = m_editRow;
    if (m_state == dsInsert) {
        // The number is assigned before the check for required fields, since the key itself may be
        // one. The checks come before the record enters the orders or the log, so a failure leaves
        // the edit row ready for another try.
        AssignAutoInc(row);
        CheckRequiredFields();
        CheckUnique(row, NoRow);
        std::int64_t seq = 0;
        TRowOrder *order = CurrentOrder();
        // A place before another record means something only in an order without key parts, which
        // is sorted by arrival, and only while that record is still live.
        if (m_insertBefore != NoRow && order->parts.empty() && m_store->flags[m_insertBefore] == RowLive) {
            // Insert before the current record in the arrival order.
            auto place = [&]() -> std::int64_t {
                const auto &rows = order->rows(*m_store);
                auto it = std::lower_bound(
                    rows.begin(), rows.end(), m_insertBefore,
                    [&](std::uint32_t a, std::uint32_t b) { return order->less(*m_store, a, b); });
                const std::int64_t before = it == rows.begin() ? 0 : m_store->seq[*(it - 1)];
                return m_store->seqBetween(before, m_store->seq[m_insertBefore]);
            };
            seq = place();
            // Zero is taken as no free number between the two neighbours. The rows are then
            // numbered anew and the place is looked for once more, because both neighbours'
            // numbers have changed.
            if (seq == 0) {
                m_store->renumberSeq(order->rows(*m_store));
                seq = place();
            }
        }
        m_store->seq[row] = seq != 0 ? seq : m_store->nextSeq();
        m_store->flags[row] = RowLive;
        // An arrival after the last record of the view extends it in place:
        // a bulk append (to a plain table, or to a detail's rows of one
        // master) then never searches for its position. It lands there when
        // it belongs to the view (a detail's row has the master's values in
        // its link fields) and sorts after the view's last record; every
        // record beyond the view sorts after it.
        const std::size_t tail = m_viewHi;
        // Evaluated at once, before OrdersInsert changes the rows it compares with. A filtered
        // view or an active range is left to the general way.
        const auto viewTail = [&] {
            if (!m_viewValid || m_viewRows == &m_filteredRows || m_rangeActive)
                return false;
            const std::vector<std::uint32_t> &rows = order->rows(*m_store);
            if (m_viewRows != &rows ||
                (m_linkActive ? order->compareKeys(*m_store, row, m_linkKeyRow, m_linkCount) != 0
                              : m_viewLo != 0 || tail != rows.size()))
                return false;
            return tail == m_viewLo || order->less(*m_store, rows[tail - 1], row);
        }();
        OrdersInsert(row);
        LogInsert(row);
        m_row = row;
        m_editRow = NoRow;
        m_insertBefore = NoRow;
        // Checks that the record really landed at the view's end. With m_viewLo 0 and tail 3 it
        // must be at index 3; m_viewHi then becomes 4 and the position 3.
        if (viewTail && order->rows(*m_store).size() > tail && order->rows(*m_store)[tail] == row) {
            m_viewHi = tail + 1;
            m_pos = static_cast<int>(tail - m_viewLo);
            m_posValid = true;
            return;
        }
    } else {
        CheckRequiredFields();
        CheckUnique(row, m_row);
        const bool keysChanged = KeysDiffer(m_row, row);
        // The orders find a record by its keys, so it is taken out while m_row still has the old
        // values and put back after the swap has brought in the new ones.
        if (keysChanged)
            OrdersErase(m_row);
        // The old values move to the log's original version (when it takes
        // one), the edited ones into the record: rows swapped, not copied;
        // the scratch row is cleared or overwritten when it is used again.
        LogModify(m_row, true);
        m_store->swapRows(row, m_row);
        m_store->releaseScratch(row);
        if (keysChanged)
            OrdersInsert(m_row);
        AssignAutoInc(m_row);
        // With its keys as they were and no filter to pass again the record
        // keeps its place: the view and the position stay valid (a loop that
        // edits every record then never searches for where it is).
        if (!keysChanged && !m_filtered) {
            m_editRow = NoRow;
            m_insertBefore = NoRow;
            return;
        }
    }
    m_editRow = NoRow;
    m_insertBefore = NoRow;
    InvalidateView();
}

// After a cancelled insert the cursor returns to the record it was on before. The position is only
// marked as unknown, and EnsurePos finds it again in the Resync that follows.
void TDataSet::InternalCancel()
{
    if (m_editRow != NoRow)
        m_store->releaseScratch(m_editRow);
    if (m_state == dsInsert)
        m_row = m_rowBeforeInsert;
    m_editRow = NoRow;
    m_insertBefore = NoRow;
    m_posValid = false;
}

void TDataSet::Cancel()
{
    OpenIfPending();
    if (!IsEditState(m_state))
        return;
    DataEvent(TDataEvent::CheckBrowseMode);
    DoBeforeCancel();
    InternalCancel();
    SetState(dsBrowse);
    Resync();
    DoAfterCancel();
}

void TDataSet::InternalDelete()
{
    const int pos = m_pos;
    const std::uint32_t row = m_row;
    // The record leaves the orders first, while its key values are still in place to find it by. A
    // delete during an edit also gives up the working copy, without posting it.
    OrdersErase(row);
    if (m_state == dsEdit) {
        m_store->releaseScratch(m_editRow);
        m_editRow = NoRow;
    }
    LogDelete(row);
    InvalidateView();
    m_row = NoRow;
    m_pos = pos; // the next record takes its place; the previous one at the end
}

void TDataSet::Delete()
{
    OpenIfPending();
    CheckActive();
    // A new record is not in the orders or the log yet, so deleting it is the same as cancelling
    // it.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    EnsurePos();
    if (ViewCount() == 0)
        DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    CheckCanModify();
    DataEvent(TDataEvent::CheckBrowseMode);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    SetState(dsBrowse);
    Resync();
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::ClearFields()
{
    OpenIfPending();
    if (!IsEditState(m_state))
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    // Writes the cells directly, so neither OnValidate nor OnChange runs; one RecordChange event
    // stands for the lot. Read-only and non-data fields keep their values.
    for (const auto &f : m_fields)
        if (f->FieldKind() == fkData && !f->ReadOnly())
            m_store->columns[std::size_t(f->m_column)].setNull(m_editRow);
    m_modified = true;
    DataEvent(TDataEvent::RecordChange);
}

// --- events ------------------------------------------------------------

namespace {

inline void fireDataSetEvent(const TDataSet::TNotifyEvent &e, TDataSet *ds)
{
    if (e)
        e(ds);
}

} // namespace

void TDataSet::DoBeforeOpen()
{
    fireDataSetEvent(BeforeOpen, this);
}
void TDataSet::DoAfterOpen()
{
    fireDataSetEvent(AfterOpen, this);
}
void TDataSet::DoBeforeClose()
{
    fireDataSetEvent(BeforeClose, this);
}
void TDataSet::DoAfterClose()
{
    fireDataSetEvent(AfterClose, this);
}
void TDataSet::DoBeforeInsert()
{
    fireDataSetEvent(BeforeInsert, this);
}
void TDataSet::DoAfterInsert()
{
    fireDataSetEvent(AfterInsert, this);
}
void TDataSet::DoBeforeEdit()
{
    fireDataSetEvent(BeforeEdit, this);
}
void TDataSet::DoAfterEdit()
{
    fireDataSetEvent(AfterEdit, this);
}
void TDataSet::DoBeforePost()
{
    fireDataSetEvent(BeforePost, this);
}
void TDataSet::DoAfterPost()
{
    fireDataSetEvent(AfterPost, this);
}
void TDataSet::DoBeforeCancel()
{
    fireDataSetEvent(BeforeCancel, this);
}
void TDataSet::DoAfterCancel()
{
    fireDataSetEvent(AfterCancel, this);
}
void TDataSet::DoBeforeDelete()
{
    fireDataSetEvent(BeforeDelete, this);
}
void TDataSet::DoAfterDelete()
{
    fireDataSetEvent(AfterDelete, this);
}
void TDataSet::DoBeforeRefresh()
{
    fireDataSetEvent(BeforeRefresh, this);
}
void TDataSet::DoAfterRefresh()
{
    fireDataSetEvent(AfterRefresh, this);
}

void TDataSet::DoOnNewRecord()
{
    // A new detail record takes the master's key values.
    const QList<TField *> master = MasterLinkFields();
    // Master fields and key parts are paired by position, up to the shorter of the two lists. The
    // handler runs afterwards, so it sees the link values and can replace them.
    if (!master.isEmpty() && m_current) {
        for (int i = 0; i < master.size() && i < static_cast<int>(m_current->parts.size()); ++i)
            if (TField *f = FieldOfColumn(m_current->parts[std::size_t(i)].column))
                f->SetAsVariant(master[i]->AsVariant());
    }
    fireDataSetEvent(OnNewRecord, this);
}

// --- data links --------------------------------------------------------

void TDataSet::AttachSource(TDataSource *source)
{
    // A source attached twice is kept once and so hears of an event once.
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        m_sources.push_back(source);
}

void TDataSet::DetachSource(TDataSource *source)
{
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void TDataSet::NotifySources(TDataEvent event, qintptr info)
{
    // While controls are disabled events are dropped, not queued. Only a layout change or a
    // closing is remembered, so EnableControls knows that refreshing the data alone will not do.
    if (m_disableCount > 0) {
        if (event == TDataEvent::LayoutChange || (event == TDataEvent::UpdateState && m_state == dsInactive))
            m_enableLayout = true;
        return;
    }
    // By index: a link may attach or detach another source while it is told.
    for (std::size_t i = 0; i < m_sources.size(); ++i)
        m_sources[i]->Notify(event, info);
}

void TDataSet::DisableControls()
{
    OpenIfPending();
    // Calls may be nested; the outermost one notes the state that EnableControls compares with.
    if (m_disableCount++ == 0) {
        m_disableState = m_state;
        m_enableLayout = false;
    }
}

void TDataSet::EnableControls()
{
    OpenIfPending();
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    // One or two events make up for those dropped. A dataset closed and reopened meanwhile has the
    // same state as before, so no UpdateState is sent, but the closing set m_enableLayout and the
    // controls get a LayoutChange.
    if (m_disableState != m_state)
        DataEvent(TDataEvent::UpdateState);
    if (m_disableState != dsInactive && m_state != dsInactive)
        DataEvent(m_enableLayout ? TDataEvent::LayoutChange : TDataEvent::DataSetChange);
}

// --- calculated fields -------------------------------------------------

TField *TDataSet::FieldOfColumn(int column) const
{
    for (const auto &f : m_fields)
        if (f->m_column == column)
            return f.get();
    return nullptr;
}

// Internal calculated fields are left out: CalcRow clears the fields listed here before it fills
// them, and would otherwise wipe stored values. The stamp tells CalcRow when the list is out of
// date.
void TDataSet::FindCalcFields()
{
    m_calcFields.clear();
    for (const auto &f : m_fields)
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup)
            m_calcFields.push_back(f.get());
    m_calcFieldsStamp = m_fieldsStamp;
}

void TDataSet::CalcRow(std::uint32_t row)
{
    if (!m_hasCalcFields || row == NoRow)
        return;
    // a scroll of a table of many fields with a few calculated ones looks at those alone
    if (m_calcFieldsStamp != m_fieldsStamp)
        FindCalcFields();
    // Makes this row the active one in the calculating state while the method runs, so the fields
    // below and the handler read and write it, whatever record the cursor is on.
    TTempRow temp(this, row, dsCalcFields);
    // Cleared first, so a lookup without an open dataset, or a field that the handler leaves
    // alone, shows null and not the result of an earlier calculation.
    for (TField *f : m_calcFields)
        m_store->columns[std::size_t(f->m_column)].setNull(row);
    for (TField *f : m_calcFields) {
        if (f->FieldKind() != fkLookup || !f->LookupDataSet() || !f->LookupDataSet()->Active())
            continue;
        const QList<TField *> keys = GetFieldList(f->KeyFields);
        QVariantList values;
        for (TField *k : keys)
            values.append(k->AsVariant());
        // A single key field passes its bare value, several pass a list in the order of KeyFields.
        // The lookups are done before OnCalcFields, so the handler can use their results.
        const QVariant key = values.size() == 1 ? values.first() : QVariant(values);
        AssignCell(f, row, f->LookupDataSet()->Lookup(f->LookupKeyFields, key, f->LookupResultField));
    }
    if (OnCalcFields)
        OnCalcFields(this);
}

void TDataSet::ReadRecordAt(int recNo, const std::function<void()> &read)
{
    OpenIfPending();
    CheckActive();
    EnsureView();
    if (recNo < 1 || recNo > ViewCount())
        DatabaseError(QStringLiteral("Record not found"));
    std::uint32_t row = ViewAt(recNo - 1);
    // Reads the record without moving the cursor. The one being edited is read from its working
    // copy, so unposted changes show; another may not have been visited yet, so its calculated
    // fields are filled first.
    if (row == m_row && IsEditState(m_state))
        row = m_editRow;
    else
        CalcRow(row);
    TTempRow temp(this, row, m_state);
    read();
}

std::size_t TDataSet::MemoryUsed() const
{
    OpenIfPending();
    // Capacities are counted, not sizes, so memory that is reserved but not yet filled is
    // included.
    std::size_t n = m_store->bytesUsed() + m_filteredRows.capacity() * sizeof(std::uint32_t) +
                    m_log.capacity() * sizeof(TLogEntry) + m_logByRow->bytesUsed();
    for (const auto &o : m_orders)
        n += o->bytesUsed();
    return n;
}

void SetFieldValueIfChanged(TField *field, const QString &text)
{
    // The comparison is made on the text, and equal text returns before Edit is called, so
    // confirming an unchanged value does not put the dataset into edit mode. Empty text clears the
    // field instead of being parsed as a value.
    if (!field || field->Text() == text)
        return;
    TDataSet *ds = field->DataSet();
    if (ds && !IsEditState(ds->State()))
        ds->Edit();
    if (text.isEmpty())
        field->Clear();
    else
        field->SetText(text);
}
