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
    int AppliedCount() const { return m_appliedCount; }
    const QString &DriverType() const { return m_driverType; }
    bool RestorePositionOnRefresh = true;
    bool OpenLinkedOnOpen = true;
    bool FillKeyDefaults = true;
    bool DetailKeyParam = true;
    bool ConvertQuotes = true;
    bool OwnsAlias() const { return bool(m_ownAlias); }
    IZRNTableinfo *ProviderInfo() const { return m_providerInfo.get(); }
    QPointer<TDataSet> RefreshOnFree;
    int NextTempKey() const { return m_nextTempKey; }
    TField *AutoIncField() const { return m_autoIncField; }
    TField *GuidField() const { return m_guidField; }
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

protected:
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
    void OpenLinkedTables();
    void FreeOwnAlias();
    QVariantList ToVariants(const TVarRecArray &values) const;
    void HandlePostError(EDatabaseError &error, TDataAction &action);

    QStringList m_indexes;
    QStringList m_keyFields;
    bool m_cachedUpdates = false;
    bool m_batchMode = false;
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

// Splits key field names as a delimited list does: ";", blanks and control
// characters separate names, a double-quoted part is one name.
DATA_EXPORT QStringList SplitKeyFieldNames(const QString &text);
