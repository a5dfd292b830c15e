// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/db/fielddefs.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <array>
#include <memory>
#include <vector>

class QIODevice;
class TDataLink;
class TDataSource;
class TRecordStore;
class TRowOrder;
class TFilterExpr;
class TRowLogIndex;
class TMasterLink;
class EDatabaseError;

// The in-memory dataset with the component library's semantics: fields over a
// column store, the states browse / edit / insert / set-key, the events, sort
// orders (index definitions and IndexFieldNames), ranges, filters, key search,
// bookmarks, master-detail links, data links and a change log with its delta.
// TClientDataSet adds the provider. Owned through its QObject parent; fields
// belong to it. Main thread only.
class PLATFORM_EXPORT TDataSet : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TDataSet *)>;
    using TFilterRecordEvent = std::function<void(TDataSet *, bool &accept)>;
    using TErrorEvent = std::function<void(TDataSet *, EDatabaseError &, TDataAction &)>;

    explicit TDataSet(QObject *owner = nullptr);
    ~TDataSet() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // --- fields ---------------------------------------------------------
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    // Another number whenever a field comes, goes, is renamed or moved (never
    // one given before, to any dataset): the fields found by name stay the
    // same while it does.
    quint64 FieldsStamp() const { return m_fieldsStamp; }
    TField *Fields(int index) const; // raises for an index out of range
    TField *FindField(const QString &name) const;
    // The same for a name given as Latin-1 text (mostly a literal): a name
    // asked before at the same place is found again without making a string.
    TField *FindField(QLatin1String name) const;
    TField *FieldByName(const QString &name) const; // raises "Field 'X' not found"
    // The fields of a ";"-separated list, in order; raises for a missing one.
    QList<TField *> GetFieldList(const QString &names) const;
    TFieldDefs &FieldDefs()
    {
        OpenIfPending();
        return m_fieldDefs;
    }
    const TFieldDefs &FieldDefs() const
    {
        OpenIfPending();
        return m_fieldDefs;
    }
    // The class that GetFieldClass gives for the type, named, sized, joined.
    TField *CreateField(TFieldType type, const QString &name, int size = 0, TFieldKind kind = fkData);
    template <typename F> F *AddField(const QString &name, int size = 0, TFieldKind kind = fkData)
    {
        auto f = std::make_unique<F>();
        F *p = f.get();
        AdoptField(std::move(f), name, size, kind);
        return p;
    }
    // Takes a field made elsewhere (the dataset owns it from now on).
    TField *AdoptField(std::unique_ptr<TField> field, const QString &name, int size = 0,
                       TFieldKind kind = fkData);
    // Room for `count` fields in all, so that adding them one by one does
    // not grow the lists again and again.
    void ReserveFields(int count);
    void RemoveField(TField *field);
    void DestroyFields();
    // True while the fields were made from the definitions at open.
    bool DefaultFields() const { return m_defaultFields; }
    virtual TFieldClass GetFieldClass(TFieldType type) const;

    // --- open and close -------------------------------------------------
    void Open();
    void Close();
    bool Active() const { return m_state != dsInactive || m_openPending; }
    void SetActive(bool active) { active ? Open() : Close(); }
    TDataSetState State() const { return m_openPending ? dsBrowse : m_state; }
    // Opening at the first use: a closed dataset with fields of its own
    // counts as open (Active, State, Open does nothing) and opens for real,
    // with its events, when anything reads or changes its records, position,
    // values, definitions, orders, ranges, filters, links or log (a field's
    // value included). Close drops the open not made yet; a failed open
    // leaves it closed, as Open does. Its master's moves are not followed
    // meanwhile: the open follows the master's record of that moment.
    void OpenAtFirstUse();
    bool OpenPending() const { return m_openPending; }
    // Whether nothing but a reader would notice the open made later: a
    // closed dataset with fields of its own and no open, close, scroll,
    // calculation or filter events (open, close and calculation events are
    // fine with OpenCompanions set, when every companion it answers can wait
    // too), whose data sources have no events (but those that ignore what an
    // open tells, TDataSource::HandlersIgnoreOpen) and no observers but the
    // master links of details not open (or waiting too).
    virtual bool OpenCanWaitForFirstUse() const;
    // Opening at the first use with companions: the datasets this one's open
    // events would open now (OpenCompanions, when set) wait with it, each
    // opening it first at its own first use; its own open opens them too, and
    // a close of the open not made yet drops theirs.
    void OpenAtFirstUseWithCompanions();
    // Set beside open, close and calculation events whose only work outside
    // this dataset's own records is opening and closing other datasets: the
    // datasets its open events would open at this moment, in their order
    // (borrowed). Its open may then wait for its first use (the events run
    // then, as they would have at once); unset, such events keep it waiting.
    std::function<QList<TDataSet *>()> OpenCompanions;
    // The open a first use would make, made now; nothing for any other state.
    void OpenIfPending() const
    {
        if (m_openPending) [[unlikely]]
            const_cast<TDataSet *>(this)->OpenPendingNow();
    }
    // Opens an empty dataset with the fields (or the field definitions).
    void CreateDataSet();
    // Removes every record and the change log; stays open.
    void EmptyDataSet();
    // Room for this many more records, so that a writer that knows how many
    // it appends grows the store once instead of copying it as it doubles.
    void ReserveRecords(int count);
    void Refresh();
    // Called after the dataset's properties were set up (a form loaded).
    virtual void Loaded() {}

    // --- navigation -----------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Bof() const
    {
        OpenIfPending();
        return m_bof;
    }
    bool Eof() const
    {
        OpenIfPending();
        return m_eof;
    }
    bool IsEmpty();
    int RecordCount();
    int RecNo(); // 1-based; 0 when empty or inserting
    void SetRecNo(int recNo);

    // --- editing --------------------------------------------------------
    void Insert();
    void Append();
    void Edit();
    virtual void Post();
    void Cancel();
    void Delete();
    // Posts a modified record and cancels an unmodified one.
    void CheckBrowseMode()
    {
        // The common case of every move: nothing to post, nobody to tell.
        OpenIfPending();
        if (m_state != dsBrowse || !m_sources.empty())
            CheckBrowseModeSlow();
    }
    bool Modified() const { return m_modified; }
    // While inserting: whether the new record goes after the last one (Append).
    bool InsertingAtEnd() const { return m_state == dsInsert && m_insertBefore == 0xFFFFFFFFu; }
    void UpdateRecord();
    void ClearFields(); // every field of the edited record to null
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool CanModify() const { return !m_readOnly; }
    bool AutoCalcFields() const { return m_autoCalcFields; }
    void SetAutoCalcFields(bool on) { m_autoCalcFields = on; }

    // --- bookmarks ------------------------------------------------------
    TBookmark GetBookmark();
    void GotoBookmark(TBookmark bookmark); // raises "Record not found" for a stale one
    bool BookmarkValid(TBookmark bookmark);
    int CompareBookmarks(TBookmark a, TBookmark b);

    // --- search ---------------------------------------------------------
    // keyValues: one value, or a QVariantList with one value per key field.
    bool Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = 0);
    // The result field (or a QVariantList of them) at the record found, null
    // when none is found. Does not move.
    QVariant Lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields);

    // --- indexes, keys and ranges ---------------------------------------
    TIndexDefs &IndexDefs()
    {
        OpenIfPending();
        return m_indexDefs;
    }
    QString IndexName() const
    {
        OpenIfPending();
        return m_indexName;
    }
    void SetIndexName(const QString &name);
    QString IndexFieldNames() const
    {
        OpenIfPending();
        return m_indexFieldNames;
    }
    void SetIndexFieldNames(const QString &names);
    int IndexFieldCount() const;
    TField *IndexFields(int index) const;
    void AddIndex(const QString &name, const QString &fields, TIndexOptions options,
                  const QString &descFields = QString(), const QString &caseInsFields = QString(),
                  int groupingLevel = 0);
    void DeleteIndex(const QString &name);
    QStringList GetIndexNames() const;

    void SetKey();
    void EditKey();
    bool GotoKey();
    void GotoNearest();
    virtual bool FindKey(const QVariantList &keyValues);
    void FindNearest(const QVariantList &keyValues);
    int KeyFieldCount() const;
    void SetKeyFieldCount(int count);
    bool KeyExclusive() const;
    void SetKeyExclusive(bool exclusive);

    void SetRangeStart();
    void SetRangeEnd();
    void EditRangeStart();
    void EditRangeEnd();
    void ApplyRange();
    void CancelRange();
    void SetRange(const QVariantList &startValues, const QVariantList &endValues);
    bool HasRange() const { return m_rangeActive; }

    // --- filters --------------------------------------------------------
    QString Filter() const { return m_filterText; }
    void SetFilter(const QString &text);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool on);
    TFilterOptions FilterOptions() const { return m_filterOptions; }
    void SetFilterOptions(TFilterOptions options);

    // --- data links -----------------------------------------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // --- master-detail --------------------------------------------------
    // The detail follows the master's current record: its range on the first
    // index fields is set to the master's MasterFields values.
    TDataSource *MasterSource() const;
    void SetMasterSource(TDataSource *source);
    QString MasterFields() const { return m_masterFields; }
    void SetMasterFields(const QString &fields);
    // Puts a detail on its master's current record now: a master whose
    // controls are disabled tells its details nothing while it moves.
    void FollowMaster();
    // The linked fields of master and detail (both lists cleared first).
    virtual void GetDetailLinkFields(QList<TField *> &masterFields, QList<TField *> &detailFields);

    // --- change log -----------------------------------------------------
    bool LogChanges() const { return m_logChanges; }
    void SetLogChanges(bool on) { m_logChanges = on; }
    int ChangeCount() const;
    TUpdateStatus UpdateStatus();
    void MergeChangeLog();
    void CancelUpdates();
    void RevertRecord();
    // The change log as a packet (see datapacket.h).
    QVariant Delta();
    // The whole dataset (records and change log) as a packet, and back.
    QVariant Data();
    // The rows the dataset shows as Data() gives them, in the order it shows
    // them (Data() keeps the order they came in).
    QVariant DataInViewOrder();
    void SetData(const QVariant &packet);
    // Adds the records of a packet; hitEof marks that no more will come.
    void AppendData(const QVariant &packet, bool hitEof);
    void SaveToStream(QIODevice *stream);
    void LoadFromStream(QIODevice *stream);
    void SaveToFile(const QString &fileName);
    void LoadFromFile(const QString &fileName);

    // Reads the fields at another record without moving (for grid models).
    void ReadRecordAt(int recNo, const std::function<void()> &read);

    // Memory held by the records, orders and log, in bytes (an estimate).
    std::size_t MemoryUsed() const;
    // Checks that the orders, the position, the bookmarks and the change log
    // agree with the records; answers what is wrong, or an empty text.
    // For tests and diagnostics: it walks everything.
    QString CheckIntegrity();

    // --- events ---------------------------------------------------------
    TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TNotifyEvent BeforeRefresh, AfterRefresh;
    TNotifyEvent OnNewRecord, OnCalcFields;
    TFilterRecordEvent OnFilterRecord;
    TErrorEvent OnPostError, OnDeleteError, OnEditError;

protected:
    // Steps a subclass extends; each runs the matching event.
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeRefresh();
    virtual void DoAfterRefresh();
    virtual void DoOnNewRecord();
    void DoBeforeScroll()
    {
        if (BeforeScroll)
            BeforeScroll(this);
    }
    void DoAfterScroll()
    {
        if (AfterScroll)
            AfterScroll(this);
    }

    // Opening: fills the store. The base loads what SetData or
    // LoadFromStream gave, or an empty store for CreateDataSet; the client
    // dataset fetches from its provider.
    virtual void InternalOpen();
    // Refresh: the base re-reads nothing.
    virtual void InternalRefresh();
    // The master's record changed (or the master opened or closed).
    virtual void MasterChanged();
    // Asked when a move reaches the last record while more may come; true
    // when records were added.
    virtual bool FetchNextPacket() { return false; }

    // Loads a packet into the store; `append` keeps the records that are there
    // and skips records whose unique key is already present. Answers the
    // packet's end-of-data mark.
    bool LoadPacket(const QByteArray &packet, bool append);
    void CheckActive() const;
    void CheckInactive() const;
    void SetState(TDataSetState state);
    void DataEvent(TDataEvent event, qintptr info = 0)
    {
        if (m_disableCount > 0 || !m_sources.empty())
            NotifySources(event, info);
    }
    // Re-reads the position after the rows changed; no scroll events.
    void Resync();
    // The link fields of a detail: the master's values of the current record.
    QList<TField *> MasterLinkFields() const;

    // The change log for the client's apply: the delta, and for each of its
    // rows the log entry it came from.
    QByteArray DeltaPacket(std::vector<int> *entries);
    TUpdateKind LogEntryKind(int entry) const;
    // Forgets log entry `entry` as applied; `values` (field name, value, ...
    // in pairs) are written into the record without logging: values the
    // server assigned.
    // The pairs start at `from`.
    void MergeLogEntry(int entry, const QVariantList &values, qsizetype from = 0);
    // Undoes one log entry.
    void RevertLogEntry(int entry);
    // Drops forgotten entries; call after a run of MergeLogEntry.
    void CompactLog();
    // Forgets every sorted order; each is rebuilt on its next use. Cheaper than
    // moving many rows one by one (each move shifts the whole order).
    void DropOrders();

    bool m_providerEof = true;
    // New records of a dataset fed by a provider number their auto-increment
    // fields -1, -2 ... until the server gives the real value, so that a
    // local number never takes one the server gave another record.
    bool m_tempAutoInc = false;

private:
    friend class TField;
    friend class TDataSource;
    friend class TMasterLink;
    friend class TFilterExpr;
    struct TTempRow;
    friend struct TTempRow;

    struct TKeyBuffer
    {
        std::uint32_t row = 0xFFFFFFFFu;
        int fieldCount = 0; // 0: the index fields up to the last one assigned
        int assigned = 0;
        bool exclusive = false;
    };
    enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCount };
    struct TLogEntry
    {
        TUpdateKind kind;
        std::uint32_t row;  // the record; NoRow once merged
        std::uint32_t orig; // its original version (the record itself for a delete of an unchanged one)
    };

    std::uint32_t ActiveRow() const { return m_activeRow; }
    void OpenPendingNow();
    void UpdateActiveRow();
    void BeginFieldWrite(TField *field);
    void EndFieldWrite(TField *field);
    QVariant FieldOldValue(TField *field);
    void CheckCanModify() const;
    void AttachSource(TDataSource *source);
    void DetachSource(TDataSource *source);
    void RebuildFieldIndex();
    void NotifySources(TDataEvent event, qintptr info);
    void CheckBrowseModeSlow();
    const QList<TField *> &CachedFieldList(const QString &names);
    void BindFields();
    // keepMemory: the records' block stays for those to come (a reload while open).
    void ResetStore(bool keepMemory = false);

    TRowOrder *CurrentOrder();
    TRowOrder *OrderFor(const QString &fields, TIndexOptions options, const QString &descFields,
                        const QString &caseInsFields);
    void SelectOrder();
    void SwitchOrder(const QString &name, const QString &fields);
    void BuildUniqueOrders();
    void EnsureView();
    void EnsurePos()
    {
        if (!m_viewValid || !m_posValid)
            EnsurePosSlow();
    }
    void EnsurePosSlow();
    void InvalidateView();
    int FindInView(std::uint32_t row);
    int ViewCount() const { return static_cast<int>(m_viewHi - m_viewLo); }
    std::uint32_t ViewAt(int pos) const { return (*m_viewRows)[m_viewLo + std::size_t(pos)]; }
    TField *FieldOfColumn(int column) const;
    bool RowPassesFilter(std::uint32_t row);
    // Answers whether the row went to the end of the current order.
    bool OrdersInsert(std::uint32_t row);
    void OrdersErase(std::uint32_t row);
    bool KeysDiffer(std::uint32_t a, std::uint32_t b) const;
    void CheckUnique(std::uint32_t keyRow, std::uint32_t except);
    void CalcRow(std::uint32_t row);
    void FindCalcFields();
    void CalcCurrent()
    {
        if (m_hasCalcFields)
            CalcRow(m_activeRow);
    }
    std::vector<std::uint32_t> LiveRows() const;
    void MoveTo(int pos);
    void BeginInsert(bool append);
    void InternalPost();
    void InternalCancel();
    void InternalDelete();
    void CheckRequiredFields();
    void AssignAutoInc(std::uint32_t row);
    template <typename Op> void CheckOperation(Op &&op, const TErrorEvent &onError);
    void StartKeyEdit(TKeyIndex which, bool clear);
    void EndKeyEdit();
    void SetKeyFields(TKeyIndex which, const QVariantList &values);
    int KeyCount(const TKeyBuffer &key) const;
    void CheckIndexActive() const;
    std::vector<std::uint32_t>::const_iterator SearchOrder(std::vector<std::uint32_t>::const_iterator begin,
                                                           std::vector<std::uint32_t>::const_iterator end,
                                                           std::uint32_t keyRow, int count, bool partial,
                                                           bool afterEqual) const;
    std::size_t LowerBoundKey(std::uint32_t keyRow, int count, bool partial, bool exclusive);
    std::size_t UpperBoundKey(std::uint32_t keyRow, int count, bool exclusive);
    std::uint32_t FindByValues(const QList<TField *> &fields, const QVariantList &values,
                               TLocateOptions options, int *pos);
    QVariantList ToValueList(const QVariant &values, int count) const;
    void AssignCell(TField *field, std::uint32_t row, const QVariant &value);
    bool RowMatches(std::uint32_t row, const QList<TField *> &fields, std::uint32_t keyRow,
                    TLocateOptions options) const;
    // The record's values as the server knows them go to the log; with
    // `moveValues` they move there, leaving the row's cells null.
    void LogModify(std::uint32_t row, bool moveValues = false);
    void LogInsert(std::uint32_t row);
    void LogDelete(std::uint32_t row);
    void ClearLog();
    void UpdateLinkRange();
    void UpdateLinkRange(const QList<TField *> &masterFields);
    QByteArray WritePacket(bool deltaOnly, std::vector<int> *entries, bool viewOrder = false);

    std::vector<std::unique_ptr<TField>> m_fields;
    QHash<QString, int> m_fieldIndex; // upper-case name -> position
    // names asked for in other letter case -> position, found once by their upper case
    mutable QHash<QString, int> m_fieldSpellings;
    quint64 m_fieldsStamp = 0;
    // Latin-1 names asked for, in a slot chosen by where their text lies: the
    // place, the text (another one may lie there later) and its field or null,
    // as of the fields stamp. Made at the first such question.
    struct TLatin1Name
    {
        const char *place = nullptr;
        QByteArray text;
        TField *field = nullptr;
    };
    mutable std::unique_ptr<std::array<TLatin1Name, 128>> m_latin1Names;
    mutable quint64 m_latin1Stamp = 0;
    // the calculated and lookup fields in field order, as of the fields stamp (CalcRow)
    std::vector<TField *> m_calcFields;
    quint64 m_calcFieldsStamp = 0;
    TFieldDefs m_fieldDefs;
    TIndexDefs m_indexDefs;
    std::unique_ptr<TRecordStore> m_store;
    std::vector<std::unique_ptr<TRowOrder>> m_orders;
    std::vector<QString> m_orderKeys;
    TRowOrder *m_current = nullptr;
    std::vector<TRowOrder *> m_uniqueOrders;

    // The view: rows of the current order inside the ranges and the filter.
    bool m_viewValid = false;
    std::size_t m_viewLo = 0, m_viewHi = 0;
    std::vector<std::uint32_t> m_filteredRows;
    const std::vector<std::uint32_t> *m_viewRows = nullptr;

    std::uint32_t m_row = 0xFFFFFFFFu; // current record
    int m_pos = -1;                    // its place in the view, valid with m_posValid
    bool m_posValid = false;
    bool m_bof = true, m_eof = true;
    std::uint32_t m_activeRow = 0xFFFFFFFFu;
    std::uint32_t m_editRow = 0xFFFFFFFFu;   // edit buffer or the new record
    std::uint32_t m_undoRow = 0xFFFFFFFFu;   // a cell saved while a value is validated
    std::uint32_t m_searchRow = 0xFFFFFFFFu; // the values of a Locate or Lookup
    std::uint32_t m_insertBefore = 0xFFFFFFFFu;
    std::uint32_t m_rowBeforeInsert = 0xFFFFFFFFu;
    TDataSetState m_state = dsInactive;
    bool m_openPending = false;
    // While the open waits: the companions that wait with it, or the dataset
    // whose open this one's waits with.
    QList<QPointer<TDataSet>> m_pendingCompanions;
    QPointer<TDataSet> m_pendingLeader;
    bool m_modified = false;
    bool m_readOnly = false;
    bool m_autoCalcFields = true;
    bool m_defaultFields = false;
    bool m_hasCalcFields = false;
    bool m_createEmpty = false;
    bool m_logChanges = true;
    int m_tag = 0;
    std::int64_t m_autoIncNext = 0; // 0: not known yet
    // The data fields a post numbers and those it checks for a value, found
    // again after the fields or a field's required mark change.
    std::vector<TField *> m_autoIncFields, m_requiredFields;
    bool m_postFieldsKnown = false;
    void FindPostFields();
    QByteArray m_pendingPacket;

    QString m_indexName, m_indexFieldNames;
    TKeyBuffer m_keys[kiCount];
    TKeyIndex m_keyIndex = kiLookup;
    bool m_rangeActive = false;

    QString m_filterText;
    bool m_filtered = false;
    TFilterOptions m_filterOptions = 0;
    std::unique_ptr<TFilterExpr> m_filterExpr;

    std::vector<TDataSource *> m_sources;
    QString m_cachedListNames;
    QList<TField *> m_cachedList;
    int m_disableCount = 0;
    TDataSetState m_disableState = dsInactive;
    bool m_enableLayout = false;

    QString m_masterFields;
    QStringList m_masterFieldNames; // m_masterFields split
    std::unique_ptr<TMasterLink> m_masterLink;
    bool m_linkActive = false;
    std::uint32_t m_linkKeyRow = 0xFFFFFFFFu;
    int m_linkCount = 0;
    // the master values and the order the active range was set for
    QVariantList m_linkValues;
    const TRowOrder *m_linkOrder = nullptr;

    std::vector<TLogEntry> m_log;
    int m_logLive = 0;
    std::unique_ptr<TRowLogIndex> m_logByRow; // record row -> log entry
};

// Sets the text (clears the field for an empty text) unless the field already
// has it; puts the dataset into edit state first when needed.
PLATFORM_EXPORT void SetFieldValueIfChanged(TField *field, const QString &text);
