// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TDataSet;
class TDataSource;
class TField;
class TcdsQuery;
class TcdsTable;

// The client filter of the declaration list: mode 0 none, 1 INN and KPP,
// 2 INN only; which boxes (2, 8, 9, 14) are compared; the client.
struct TClientParams
{
    quint8 Mode = 0;
    bool Box2 = false;
    bool Box8 = false;
    bool Box9 = false;
    bool Box14 = false;
    QString INN;
    QString KPP;
    QString Name;
};

// The list's client filter and hide switches; one per process.
struct TDTListParams
{
    TClientParams Client;
    bool HideBlocked = false; // HIDEBlockedDT
    bool HideIssued = false;  // HIDEIssuedDT
};
DECLARATION_EXPORT TDTListParams &DTListParams();

// The list options by position, as the configuration copies them from the
// settings section "Список деклараций" (positions 1 to 4 are not used here).
enum TDeclListFlag : int {
    dlfContract = 0,       // "Контракт": contract numbers into G444
    dlfAll = 5,            // "Все": every declaration kind passes
    dlfImport = 6,         // "Импорт": types with condition 1
    dlfExport = 7,         // "Экспорт": condition 2
    dlfTemporary = 8,      // "ВремВвоз": condition 3
    dlfDkd = 9,            // "ДКД": condition 7
    dlfPeriod = 10,        // "Период": condition 33
    dlfDateLimit = 11,     // "ОграничениеСписка"
    dlfGoodsList = 12,     // "СписокТоваров": the goods grid of the window
    dlfTransportDocs = 13, // "ТранспортДок": transport numbers into G442
    dlfWorkPlace = 14,     // "ОграничениеСпискаРабМесто"
};
DECLARATION_EXPORT bool DeclListFlag(TDeclListFlag flag);
DECLARATION_EXPORT void SetDeclListFlag(TDeclListFlag flag, bool value);
// The settings key of a flag ("Контракт" ...).
DECLARATION_EXPORT QString DeclListFlagKey(TDeclListFlag flag);
// Copies the list options and the parameters from the list settings
// (ApplyDeclListOptions); later loads of the settings copy them again.
DECLARATION_EXPORT void ApplyDeclListOptions();

// Marking mode: the program's first argument starts with "CC" (any case).
// Only then does the list carry the user's mark VN.
DECLARATION_EXPORT bool IsDeclListMarkingMode();
DECLARATION_EXPORT void SetDeclListMarkingMode(bool on);

// Midnight of `today` minus "ОграничениеМесяц" calendar months (default 1),
// the day of the month kept or clamped to the end of the target month.
DECLARATION_EXPORT QDate GetListDateLimit(const QDate &today = QDate::currentDate());
// The text of ND from one character before its last "/" to its end; empty
// when ND has no "/".
DECLARATION_EXPORT QString DeclNumberTail(const QString &nd);

// The list of declarations that the list window shows and that the main
// window, the export and the document windows use to find the current
// declaration: an in-memory table with one row per declaration of the
// database, loaded by one query over dm's tables, narrowed by the list
// settings, filtered in memory by kind groups, client and a set of numbers,
// and kept in step with every post of dm.Decl. One per process, created on
// first use (GetListData). Owns its list table, which a reload replaces
// (listReplaced tells when). Main thread.
class DECLARATION_EXPORT TdmList : public QObject
{
    Q_OBJECT
public:
    explicit TdmList(QObject *owner = nullptr);
    ~TdmList() override;

    // The list table: null before the first load; replaced by every reload.
    TDataSet *List() const { return m_list.get(); }

    // Rebuilds the list from the database (nothing while dm.Decl is closed).
    void ReloadList();
    // Applies the filter again; keeps the current row when it still passes.
    void Refilter();
    // dataSet dm.Decl: positions the list on dm's declaration; any other (or
    // null): makes the list row's declaration current in dm.
    bool LocateDecl(TDataSet *dataSet);
    // Positions the list on ND; on failure the row stays.
    bool LocateND(const QString &nd);
    // Rows that pass the filter; -1 while the list is closed.
    int GetRecordCount();
    bool IsEmpty() { return GetRecordCount() < 1; }
    int LoadedCount() const { return m_loadedCount; }
    QString GetStatusText();
    // ND and TYP_DCL of the current row (empty, 0 for none).
    QString CurrentND() const;
    int CurrentDeclType() const;
    // TYP_DCL of the shown row of ND, without moving; false without such a row.
    bool FindDeclType(const QString &nd, int *type);
    // Takes the current row out of the list (its declaration was deleted).
    void DeleteCurrentRow();

    // The filter set: ND of the declarations a search chose.
    void FilterDialog();
    void ClearFilter();
    void AddToFilter(const QString &nd);
    const QStringList &FilterSet() const { return m_filterSet; }
    void SetFilterSet(const QStringList &numbers);

    void SetClientFilterMode(int mode);
    // Data3.ini, section "fmListGtd", key "CheckBox1".
    void StoreClientFilterMode(int mode);
    void SetShowAll(bool on);
    bool ShowAll() const { return m_showAll; }
    // Marks the current declaration of dm exported (STATUS bit 2).
    void MarkUnloaded();
    // Refreshes the table's view and forgets the cached count.
    void RefreshView();

    // Writes one value into the row of ND: mode 0 appends the row when it is
    // missing, 1 finds or appends it and copies the value when it differs, 2
    // only positions. A field named G442 goes into G444. Answers 1 when a row
    // was appended or a value changed.
    int UpsertRow(const QString &nd, TField *field, int mode);

    // The handlers of the module's sources on dm.Decl and dm.Decl_G44.
    void dsDeclUpdateData(TDataSource *source);
    void dsDecl_G44DataChange(TDataSource *source, TField *field);
    // After dm.Decl posted: the row written under a number that the post
    // replaced (taken meanwhile by another workplace) moves to the final one.
    void DeclPosted();
    // Whether the list row (the record being filtered or the current one)
    // matches the client filter.
    bool MatchesClient();

Q_SIGNALS:
    // A reload put a new list table in place of the old one.
    void listReplaced();

private:
    void LoadClientFilter();
    void LoadRecord(TDataSet *row, bool &accept);
    void FilterRecord(TDataSet *row, bool &accept);
    void BuildKindSets();
    bool PassesKindFilter(int type) const;
    void TakeFieldRefs();
    void SwitchFilter(bool on);
    // Opens the list for writing one row (controls off, order on ND, filter
    // off, busy mark); the answer closes it again and lands on landOn's ND.
    std::function<void()> BeginRowWrite(const std::function<QString()> &landOn);
    // A new row of ND with its computed columns (the list in browse state).
    void AppendRow(const QString &nd);

    QStringList m_filterSet;
    QSet<QString> m_filterLookup;
    // box-44 documents of goods item 1 while the list loads: ND -> (GR_DOC, G442)
    QHash<QString, QList<QPair<QString, QString>>> m_box44;
    bool m_box44Open = false;
    QString m_indexFieldNames = QStringLiteral("ND");
    quint8 m_clientFilterMode = 0;
    QStringList m_transportNumbers, m_contractNumbers;
    bool m_showAll = false;
    int m_cachedCount = -1;
    int m_loadedCount = 0;
    bool m_busy = false;
    bool m_g44Changing = false;
    QString m_postedND; // the ND dsDeclUpdateData wrote, until dm.Decl has posted
    QPointer<QObject> m_hookedDecl;
    std::function<void(TDataSet *)> m_previousAfterPost;
    std::unique_ptr<TDataSet> m_list;
    TDataSource *m_dsDecl = nullptr;
    TDataSource *m_dsDecl_G44 = nullptr;
    // the kind groups of the declaration types, copied from dm's lists
    QSet<int> m_kinds[5];

    // references to the list fields
    TField *m_typ = nullptr, *m_nd = nullptr, *m_g073 = nullptr;
    TField *m_inn[4] = {}, *m_kpp[4] = {};
};

// The one list of the process, made on first use (null while it is being made).
DECLARATION_EXPORT TdmList *GetListData();
// The list when it exists, without making it.
DECLARATION_EXPORT TdmList *ExistingListData();
DECLARATION_EXPORT void FreeListData();
// True without a list or when it shows no row.
DECLARATION_EXPORT bool IsListMissingOrEmpty();
// The list query, built and opened on dm.Decl's connection; the caller owns
// it. Database errors pass to the caller.
DECLARATION_EXPORT std::unique_ptr<TcdsQuery> CreateDeclListQuery();
DECLARATION_EXPORT void SaveClientFilterMode(int mode);
// Makes the list row's declaration current in dm unless it already is;
// raises "Не создан список деклараций" without a list and "В таблице
// деклараций не найдена запись с номером %s" when dm does not find it.
DECLARATION_EXPORT void EnsureListOnCurrentDecl();
