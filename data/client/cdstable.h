// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_componentintf.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/intf/zrn_variants.h"
#include "platform/db/clientdataset.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <memory>
#include <vector>

class TZRNAlias;
class TZRNAutoincField;
struct IZRNServer2;

// How the database manager updates a table's data from a distribution database.
enum TUpdateMethod : int { umReplace, umAppend, umAppendAndReplace, umDelete, umNone, umBySecodIndex };

// Set while declaration data is copied in bulk: linked tables are then
// neither opened nor closed, and field-change work may be skipped. Main thread.
DATA_EXPORT extern bool GlobalCopying;

// The table of every data module, window, report and script: a client dataset
// bound to a connection alias, whose posts and deletes go to the server at
// once (unless cached or inside a batch), with temporary negative keys for
// auto-increment fields, fresh GUIDs, key defaults, a readable duplicate-key
// error, the position kept over a refresh, linked tables and lookups by key.
// Owned through its QObject parent (a data module); the interfaces it answers
// (Unknown()) count no references and live as long as the table. Main thread.
class DATA_EXPORT TcdsTable : public TClientDataSet
{
    Q_OBJECT
public:
    using TFieldEvent = std::function<void(TField *)>;

    explicit TcdsTable(QObject *owner = nullptr);
    ~TcdsTable() override;

    // A table with no owner bound to the provider; its fields come from the
    // model when the binding gave none. The caller owns the table.
    static std::unique_ptr<TcdsTable> CreateOnProvider(IZRNTableinfo *provider, IZRNDataset *model,
                                                       IZRNServer2 *database, TZRNAlias *connection);
    // Raises EWrongServerGUID when the connection serves another driver, and
    // "Не задана база данных!" when neither connection nor database is given.
    void BindToProvider(IZRNTableinfo *provider, TZRNAlias *connection, IZRNServer2 *database);

    TDataSet *GetDataSet() { return this; }
    ComPtr<IDBManager2> GetDBManager() const;
    QList<QPointer<TDataSet>> &GetLinkedTables() { return m_linkedTables; }
    void SetCachedUpdates(bool on);
    bool CachedUpdates() const { return m_cachedUpdates; }

    // --- published properties (form resources) ---
    QStringList FraseList;
    const QStringList &Indexes() const { return m_indexes; }
    void SetIndexes(const QStringList &lines); // rebuilds KeyFields
    QString Databasename;
    QString Fullname;
    TUpdateMethod UpdateType = umNone;
    QString TableName;
    TFieldEvent AfterCopying;
    bool AutoCreate = false;
    TNotifyEvent BeforeCopying;
    QStringList UserFields;
    TNotifyEvent OnValCheck;
    TNotifyEvent BeforeUpdate; // metadata: the client table does not fire it
    bool FromModule = false;
    QString HiddenName;
    QPointer<TDataSet> UpdateMaster;
    TNotifyEvent BeforeDataUpdate;
    TNotifyEvent SecondAfterPost; // for the storage-side table; not fired here
    bool ForceCheck = false;
    bool NoPrimary = false;

    // --- run-time state ---
    const QStringList &KeyFields() const { return m_keyFields; }
    bool BatchMode() const { return m_batchMode; }
    // Tells one batch from another: a new number at every BeginBatchPost of any table.
    quint64 BatchNumber() const { return m_batchNumber; }
    int AppliedCount() const { return m_appliedCount; }
    const QString &DriverType() const
    {
        OpenIfPending();
        return m_driverType;
    }
    bool RestorePositionOnRefresh = true;
    bool OpenLinkedOnOpen = true;
    bool FillKeyDefaults = true;
    bool DetailKeyParam = true;
    bool ConvertQuotes = true;
    bool OwnsAlias() const { return bool(m_ownAlias); }
    IZRNTableinfo *ProviderInfo() const
    {
        OpenIfPending();
        return m_providerInfo.get();
    }
    QPointer<TDataSet> RefreshOnFree;
    int NextTempKey() const { return m_nextTempKey; }
    TField *AutoIncField() const
    {
        OpenIfPending();
        return m_autoIncField;
    }
    TField *GuidField() const
    {
        OpenIfPending();
        return m_guidField;
    }
    bool RefreshPending() const { return m_refreshPending; }
    const QVariant &SavedPosition() const { return m_savedPosition; }
    const QVariant &RefreshKey() const { return m_refreshKey; }
    const QString &DesignIndexFieldNames() const { return m_designIndexFieldNames; }
    TNotifyEvent AfterPostHook, AfterPostHook2;

    // --- posting and applying ---
    void Post() override;
    void ApplyChanges(int errorLimit);
    void BeginBatchPost();
    int EndBatchPost();
    // Ends a batch without sending it: its posts not yet applied are taken back.
    void CancelBatchPost();
    void RefreshTable(bool restorePosition);
    void CancelRangeAndRefresh();
    virtual void RefreshIfPending();
    virtual void FireAfterPostHooks();

    // --- keys and position ---
    QVariant GetKeyValues();
    bool LocateKey(const QVariant &values);
    void SavePosition();
    bool RestorePosition();
    QVariant BeginKeepPosition();
    void EndKeepPosition(const QVariant &values);
    void SetKeyRange(const QVariantList &values);
    void SetRangeValues(const QVariantList &startValues, const QVariantList &endValues);
    bool FindKeyValues(const TVarRecArray &values);
    bool FindKeyOnServer(const TVarRecArray &values);
    QString LookupValue(const QString &resultField, const QString &keyFields, const TVarRecArray &keyValues,
                        const QVariant &defaultValue);
    QString LookupValueByIndex(const QString &resultField, const QString &keyFields,
                               const TVarRecArray &keyValues, const QString &defaultText);
    bool FindKey(const QVariantList &keyValues) override;

    // --- indexes ---
    TIndexData SaveIndex() const;
    void RestoreIndex(const TIndexData &data);
    void SetTableIndexFields(const QString &fields);
    QString FindIndexStartingWith(const QString &fields) const;
    QString JoinIndexFieldNames() const;
    static QString MakeIndexName(int number, const QString &fields);
    // The options and field list of an index line ("/u/dNAME;DATE").
    static int IndexLineOptions(const QString &line, int position, bool noPrimary, QString *fields);

    void GetDetailLinkFields(QList<TField *> &masterFields, QList<TField *> &detailFields) override;
    TFieldClass GetFieldClass(TFieldType type) const override;
    void Loaded() override;

    // The interfaces of the table (IZRNDataset, IZRNTableMaintenance,
    // IZRNTableUpdateType, IZRNTableType); not counted.
    IUnknown *Unknown();
    IZRNDataset *DatasetIntf();

    // --- record value lists (NAME=VALUE per field, see GetFieldValues) ---
    void GetRecordValues(TFieldLines &list);
    // Sets the value of each field (by upper-cased name) in the target; a line
    // made here gets the field attached.
    void MergeRecordValues(TFieldLines &target);
    // True when every field not named (case-insensitive) has an empty text.
    bool IsRecordEmpty(const QStringList &names);
    // One value list per record, from the first to the end, without the named fields.
    void CollectRecords(QList<TFieldLines> &list, const QStringList &names);

    // --- copying records; names[i] gets texts[i] ---
    void DuplicateRecord(const QStringList &names, TDataSet *source, const QStringList &texts);
    // Fills only the empty fields of the current record from the source's.
    void FillFromRecord(TDataSet *source, const QStringList &names, const QStringList &texts);
    void CopyFieldsWithValues(TDataSet *destination, const QStringList &names, bool overwrite,
                              const QStringList &texts);
    void AppendWithValues(TDataSet *destination, const QStringList &names, bool overwrite,
                          const QStringList &texts);
    // Appends a copy of each source record (a missing named field raises);
    // the batch ends and the source is deleted when asked, also on failure.
    void AppendFrom(TDataSet *source, const QStringList &names, const QStringList &texts, bool freeSource,
                    const std::function<void(TcdsTable *)> &perRecord = {});
    using TClientDataSet::ClearFields;
    void ClearFields(const QStringList &names);
    void SetFieldTextIfDiffers(const QString &name, const QString &text);
    // An untouched new record is cancelled; anything else edited is posted.
    void PostOrDiscard();
    // FIELD=PHRASE lines of FraseList take the value named PHRASE from values.
    void ApplyPhrases(const QStringList &values, bool overwrite);

    // --- filling a column (the position is kept; BeforeCopying/AfterCopying fire) ---
    void FillField(const QString &text, TField *field);
    // Only records whose key text is in keys; found keys leave the list.
    void FillFieldForKeys(const QString &text, TField *field, QStringList &keys, TField *keyField);
    // The current texts of the fields go to every record, or (with keys) to
    // the records whose key is listed; each record is posted on its own.
    void FillFieldsFromCurrent(const QList<TField *> &fields, QStringList *keys, TField *keyField);

    // --- deleting and SQL through the database manager ---
    int DeleteAll(bool refresh);
    // Deletes the rows whose key fields (";"-separated fields of this table)
    // equal the values, through a statement with bound parameters; answers
    // the rows affected.
    int DeleteWhere(const QString &keyFields, const TVarRecArray &keyValues, bool reload);
    void Reload();
    // A select gives a new open table on the query (none without a manager or
    // provider); another statement gives none.
    std::unique_ptr<TcdsTable> RunSQL(const QString &sql, bool isSelect, int packetSize, bool refresh);
    void OpenLike(TcdsTable *model, bool plain);
    std::unique_ptr<TcdsTable> CreateSubset(const QString &keyFields, const TVarRecArray &keyValues,
                                            bool copyFieldSettings, bool copyEvents, int packetSize,
                                            bool refreshSourceOnFree, bool open);
    void BindSubsetInto(TcdsTable *other, bool open);
    std::unique_ptr<TcdsTable> CloneToAlias(TZRNAlias *exchangeAlias, bool updateStructure);
    void AddMissingFieldDefs(TDataSet *source, const QStringList &names);
    int CountLinkedTables();
    // Besides the dataset's own conditions: no linked tables, no index by
    // name and the index fields of its design in place (what its open and
    // close would set or clear).
    bool OpenCanWaitForFirstUse() const override;

protected:
    // The description of the provider the table was opened on (a query's own).
    void SetProviderInfo(IZRNTableinfo *info) { m_providerInfo = info; }
    void DoAfterClose() override;
    void DoAfterDelete() override;
    void DoAfterOpen() override;
    void DoAfterRefresh() override;
    void DoBeforeClose() override;
    void DoBeforeOpen() override;
    void DoBeforePost() override;
    void DoBeforeRefresh() override;
    void DoOnNewRecord() override;
    void InternalRefresh() override;

private:
    class TIntf;
    void ApplyStep();
    const std::vector<TField *> &KeyFieldList();
    void FillColumn(const QString &text, TField *field, QStringList *keys, TField *keyField);
    void OpenLinkedTables();
    void FreeOwnAlias();
    QVariantList ToVariants(const TVarRecArray &values) const;
    void HandlePostError(EDatabaseError &error, TDataAction &action);

    QStringList m_indexes;
    QStringList m_keyFields;
    // The key's fields as found by name (null where none is), while the
    // fields stamp stays m_keyFieldsStamp; ~0: not found yet.
    std::vector<TField *> m_keyFieldList;
    quint64 m_keyFieldsStamp = ~quint64(0);
    bool m_cachedUpdates = false;
    bool m_batchMode = false;
    quint64 m_batchNumber = 0;
    int m_appliedCount = 0;
    QString m_driverType;
    std::unique_ptr<TZRNAlias> m_ownAlias;
    ComPtr<IZRNTableinfo> m_providerInfo;
    int m_nextTempKey = -1;
    TField *m_autoIncField = nullptr;
    TField *m_guidField = nullptr;
    bool m_refreshPending = false;
    QVariant m_savedPosition;
    QVariant m_refreshKey;
    QString m_designIndexFieldNames;
    QList<QPointer<TDataSet>> m_linkedTables;
    std::unique_ptr<TIntf> m_intf;
};

// While on (main thread), the linked tables a table opens whose open can wait
// (TcdsTable::OpenCanWaitForFirstUse) open at their first use instead
// (TDataSet::OpenAtFirstUse); the start turns it on for its tables, which the
// list does not read, and opens them once the list stands. Answers the
// setting before.
DATA_EXPORT bool SetLinkedTablesOpenAtFirstUse(bool on);
// Opens every table the setting left waiting whose open still waits, in the
// order they were left; the first failure goes to the caller after the others
// opened. Forgets them.
DATA_EXPORT void OpenLinkedTablesLeftForFirstUse();

// A connection given for a provider of another driver.
class DATA_EXPORT EWrongServerGUID : public EZRNError
{
public:
    EWrongServerGUID() : EZRNError(QStringLiteral("Неправильно задан идентификатор сервера")) {}
};

// A change the server refused: the table's name and the server's text.
class DATA_EXPORT EApplyError : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// --- dataset helpers --------------------------------------------------------

DATA_EXPORT void EditIfBrowsing(TDataSet *dataSet);
DATA_EXPORT void PostIfEditing(TDataSet *dataSet);
DATA_EXPORT void CancelIfEditing(TDataSet *dataSet);
// None for an empty name or a missing field.
DATA_EXPORT TField *FindFieldByName(TDataSet *dataSet, const QString &name);
// A data field that is neither a GUID nor an auto-increment field.
DATA_EXPORT bool IsCopyableField(const TField *field);

// The record value list of the current record: NAME=TEXT per field in field
// order, each with its field; a date or time is its day number with up to 15
// significant digits, a null one an empty line.
DATA_EXPORT TFieldLines GetFieldValues(TDataSet *dataSet);
// Without the fields of those names (case-sensitive).
DATA_EXPORT TFieldLines GetFieldValuesExcept(TDataSet *dataSet, const QStringList &names);
// Edit first; each line sets its copyable field (without overwrite only a
// null one); a date-time from the day number, an empty value leaving it.
DATA_EXPORT void SetFieldValues(TDataSet *dataSet, const QStringList &list, bool overwrite);
// "|" and the text of every field with tag 1, in field order.
DATA_EXPORT QString JoinTaggedFieldValues(TDataSet *dataSet);
// Appends to the destination a copy of the source's current record (of the
// destination's own without a source).
DATA_EXPORT void AppendRecordCopy(TDataSet *destination, bool overwrite, TDataSet *source);
// Field by field by name, copyable destination fields only.
DATA_EXPORT void CopyFieldValues(TDataSet *source, TDataSet *destination, bool overwrite);
DATA_EXPORT void AppendFieldValues(TDataSet *source, TDataSet *destination, bool overwrite);
// count 0: all from the first record; negative: all from the current one;
// positive: at most that many from the current one. Answers the number copied.
DATA_EXPORT int CopyRecordsFrom(TDataSet *destination, TDataSet *source, int count);

// Splits key field names as a delimited list does: ";", blanks and control
// characters separate names, a double-quoted part is one name.
DATA_EXPORT QStringList SplitKeyFieldNames(const QString &text);
