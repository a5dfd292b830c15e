// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/schema/datastruct.h"
#include "declaration/declaration_global.h"
#include "platform/com/comptr.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <optional>

class TField;
class TZRNAlias;
struct IUnknown;

// The declaration data module: every table of a declaration, its customs
// value and adjustment declarations, its other documents and the field
// settings, with the services the rest of the program calls. One instance per
// process (`dm`), created at start-up before the main window. Main thread only.
class DECLARATION_EXPORT Tdm : public TdmStruct
{
    Q_OBJECT
public:
    explicit Tdm(QObject *owner = nullptr);
    ~Tdm() override;

    // The module's own connections beside the three of the structure module.
    TZRNAlias *other_conn = nullptr;
    TZRNAlias *velox_conn = nullptr;
    TZRNAlias *unload_conn = nullptr;

    // "Today" of the numbering, the new records and the modification stamp;
    // tests put a fixed moment here.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // --- hooks of the structure module ---
    // GetG41Rounding: the setting "G41Round" and its precision "G41Precision".
    bool GetG315ADecimals(int &decimals) override;
    // GetAmountDecimals: the setting "ТочностьОкругления42".
    int GetAmountDecimals() override;
    // IsImportDecl (condition 1): box 8 prints as a reference to box 14.
    bool UseG08TextHook() override;
    // IsExportDecl (condition 2): box 2 prints as a reference to box 14.
    bool UseG02TextHook() override;
    // RefToBox14Text and RefToBox2bText.
    QString G14TextHook(const QString &ownText, const QString &g14Text) override;
    QString DtsG2bTextHook(const QString &ownText, const QString &d14Text) override;

    // --- registered data modules, their tables and aliases ---
    // Appends a data module (not owned) to the modules whose tables and
    // aliases go to the data server: this module first, then its companions.
    void RegisterDataModule(QObject *module);
    QList<QObject *> DataModules() const;
    // A registered module by object name ("dd", "Tdm_out", ...), or null.
    QObject *FindDataModule(const QString &name) const;
    // A table of a companion module when that module is registered, else null:
    // the steps that touch companion tables skip the ones not (yet) present.
    TcdsTable *FindModuleTable(const QString &module, const QString &dataset) const;
    // The secondary documents' module, made with this one (never null once created).
    class Tdd *SecondaryDocs() const { return m_dd; }
    // The output-properties module `dm_out`, made with this one (owned here).
    class Tdm_out *OutputTypes() const { return m_out; }
    // The reference-data module `dm_nsi`, made with this one (owned here).
    class Tdm_nsi *ReferenceData() const { return m_nsi.get(); }
    // (Fullname, table) of every client table (no query) not marked FromModule;
    // the modules that register their own tables (Tzrndm) are not listed.
    void ListTables(QList<QPair<QString, TcdsTable *>> &list) const;
    // (database name, alias) of every alias of the registered modules.
    void ListAliases(QList<QPair<QString, TZRNAlias *>> &list) const;
    TZRNAlias *FindAliasByDatabase(const QString &database) const;
    // The module's own tables that have an ND field (built once).
    const QList<TcdsTable *> &GetDeclTables();
    static void SetTablesReadOnly(const QList<TcdsTable *> &list, bool flag);
    // "memdecl" (the declaration list) or a component of dm, then of dd,
    // Tdm_nsi and Tdm_con; null when none has it.
    QObject *FindComponentByName(const QString &name) const;

    // --- state ---
    QStringList &LastValues() { return m_lastValues; }
    QString CurrentG44DocId;
    void PushGoodsPosition();
    // Locates Doblist on the last pushed key and drops it (also when not found).
    void PopGoodsPosition();
    int GoodsPositionDepth() const { return int(m_goodsPositions.size()); }

    // --- life-cycle handlers ---
    void dmCreate();
    void dmDestroy();
    void DeclBeforeOpen(TDataSet *dataSet);
    void DeclAfterOpen(TDataSet *dataSet);
    void DeclBeforeClose(TDataSet *dataSet);
    void DeclBeforeRefresh(TDataSet *dataSet);
    void DeclAfterRefresh(TDataSet *dataSet);
    // Fills the null setting columns of a field-settings row with their defaults.
    void FieldsBeforePost(TDataSet *dataSet);
    void DKD_CONTAfterPost(TDataSet *dataSet);
    // After a post of a table with an ND field: decl_reg.DMODIFY := now.
    void StampDeclModified(TDataSet *dataSet);

    // --- the data server ---
    // Sets up the databases, hands the aliases and tables to the server's
    // registries and subscribes CLOSETABLES, STOPSERVER and BEFORE_PACK_TABLES.
    // A server without a registry is skipped silently. Reference kept.
    void RegisterDatabases(IUnknown *server);
    void SetupDefaultDatabases(IUnknown *server);
    void OnCloseTables();
    void OnStopServer();
    // Deletes every declaration marked DELETED (each as Decl's delete does).
    void PurgeDeletedDecls();
    IUnknown *Server() const { return m_server.get(); }

    // --- type conditions and dates (typeconditions.cpp) ---
    // PTypes.AfterOpen / PTypes.BeforeClose: build and free the in-memory
    // copy of the calculation conditions and the five condition type lists.
    void PtypesAfterOpen(TDataSet *dataSet);
    void PtypesBeforeClose(TDataSet *dataSet);
    // The TYPE values of the PTypes rows with condition 1, 2, 7, 3 and 33
    // (one integer column "t", ordered on it), by which the declaration list
    // filters declarations by kind. Made on the first PTypes.AfterOpen and
    // refilled on every later one; owned by the module. Null before.
    TDataSet *CondTypeList1 = nullptr;
    TDataSet *CondTypeList2 = nullptr;
    TDataSet *CondTypeList7 = nullptr;
    TDataSet *CondTypeList3 = nullptr;
    TDataSet *CondTypeList33 = nullptr;
    // Doblist.G47_DATE of the current goods item when set, else Decl.G542
    // when set, else today.
    QDate GetGoodsBorderDate();
    // The nomenclature version identifier valid on GetGoodsBorderDate().
    QString GetRateDate();
    // Doblist.G42DATE of the current goods item, or Decl.G542 when it is null.
    QDate GetGoodsG42Date();
    // Decl.G542 on or after 1 April 2025 and the declaration stored in the
    // current transit format (CheckEEC).
    bool IsDeclFrom20250401();

    // --- numbering ---
    // MAX(Valnum) of the workplace and year digits; 0 for none or no number.
    int GetMaxDeclNumber(const QString &place, const QString &year);
    // The next running number as five digits; asks whether to start the new
    // year at one when only last year has numbers.
    QString GetNextDeclNumberText(const QString &place);
    void DeclBeforeInsert(TDataSet *dataSet);
    void DeclNewRecord(TDataSet *dataSet);
    // A new declaration's number is confirmed against the database before it
    // is sent; a number another workplace took meanwhile is replaced.
    void DeclBeforePost(TDataSet *dataSet);
    // MAX(field) + 1 of the table (1 when none).
    int GetNextTableNumber(TcdsTable *table, const QString &field);
    int GetNextODocId();
    // field := MAX(field) + 1 over the rows of its table whose group field
    // holds the value; 1 when none or when the field refuses the number.
    void SetNextNumberInGroup(const QVariant &groupValue, const QString &groupField, TField *field);

    // --- payment documents, adjustment declarations ---
    // The box-B rows of the declaration with their payment documents, opened
    // on decl_GB's database; the setting "UNLOAD_DECLPP" chooses the form.
    std::unique_ptr<TcdsQuery> CreateDeclPPQuery(const QString &nd);
    // OnNewRecord of kdt_dkd, kdt_g44, kdt_g40, kdtdinfo and kdt_pk.
    void SetNPP(TDataSet *dataSet);

    // --- locating and locking ---
    bool LocateDecl(const QString &nd);
    // BLOCK of the declaration (the current one without an ND); empty when free.
    QString GetDeclBlock(const QString &nd = QString());
    bool IsDeclBlocked(const QString &nd = QString());
    // Marks the declaration with this workplace's number when no lock is on
    // it (one conditional update); false when another lock got there first.
    bool LockDecl(const QString &nd = QString());
    // Raises the workplace message (naming the lock's workplace) for a foreign
    // lock unless "NotValidateBlockWorkPlace" is "Да"; false when not locked.
    bool UnlockDecl(const QString &nd = QString());
    void ApplyDeclLock();
    void ClearDeclReadOnly();

    // --- deletion ---
    // Each group runs in one transaction (joining the one of a declaration's
    // deletion when it runs inside it): on any failure nothing of it is
    // deleted, one message is shown and EAbort is raised.
    void DeleteDtsRecords(const QString &nd);
    void DeleteKdtRecords(const QString &nd);
    void DeleteDeclDocs(const QString &nd);
    void DeleteCardsAndFees(const QString &nd);
    void DeleteOtherDocuments(const QString &nd, bool keepLinked);
    // Removes the current declaration with every row of it, the Decl row
    // included, in one transaction; refused (message, EAbort) for a locked
    // declaration before anything is deleted.
    void DeleteDeclRows(bool notify, bool keepLinked);
    void DeclBeforeDelete(TDataSet *dataSet);
    void DeclAfterDelete(TDataSet *dataSet);

    // --- goods items (goodsmaintenance.cpp) ---
    // Every table of a declaration that holds rows of goods items.
    QList<TcdsTable *> GoodsTables() const;

    // --- main-sheet field rules (mainsheetrules.cpp) ---
    // Bound to the fields and record events of Decl, decl_reg, Decl_dkd,
    // Decl_avt (and kdt_avt), DECL_G50, DCLMarks and DCL_CIM. A rule does
    // nothing under the change lock or while loading, while its field's Tag
    // is positive, or when its table is neither browsing nor editing.
    void BindMainSheetRules();
    void DeclG10Change(TField *sender);
    void DeclG11Change(TField *sender);
    void DeclG15AChange(TField *sender);
    void DeclG15Change(TField *sender);
    void DeclG16Change(TField *sender);
    void DeclG17AChange(TField *sender);
    void DeclG17BChange(TField *sender);
    void DeclG182Change(TField *sender);
    void DeclG212Change(TField *sender);
    void DeclG251Change(TField *sender);
    void DeclG261Change(TField *sender);
    // Raises for unknown delivery terms (bound as the field's validation, so the value is refused).
    void DeclG202Change(TField *sender);
    void DeclG24Change(TField *sender);
    void DeclG533Change(TField *sender);
    void DeclG221Change(TField *sender);
    void DeclG23Change(TField *sender);
    void DeclG542Change(TField *sender);
    void DeclG121Change(TField *sender);
    void DeclG12Change(TField *sender);
    void DeclG024AChange(TField *sender);
    void DeclG024BChange(TField *sender);
    void DeclG024CChange(TField *sender);
    void DeclG021Change(TField *sender);
    void DeclG092Change(TField *sender);
    void DeclG142Change(TField *sender);
    void DeclG022AChange(TField *sender);
    void DeclG144DChange(TField *sender);
    void DeclG30Change(TField *sender);
    void DeclG5451Change(TField *sender);
    void G54DOnChange(TField *sender);
    void G54BOnChange(TField *sender);
    void DeclSkladDataChange(TField *sender);
    void DeclG281Change(TField *sender);
    void decl_regCountryChange(TField *sender);
    void decl_regDocKindChange(TField *sender);
    void decl_regG070Change(TField *sender);
    void decl_regG270Change(TField *sender);
    void decl_regG271Change(TField *sender);
    void decl_regG3012Change(TField *sender);
    void decl_regONLYONEGDSChange(TField *sender);
    void dsDecl_regDataChange(TField *field);
    void DeclAfterInsert(TDataSet *dataSet);
    void DeclBeforeEdit(TDataSet *dataSet);
    void DeclBeforePostRules(TDataSet *dataSet);
    void decl_regNewRecord(TDataSet *dataSet);
    void decl_regBeforeEdit(TDataSet *dataSet);
    void Decl_avtNewRecord(TDataSet *dataSet);
    void Decl_avtBeforePost(TDataSet *dataSet);
    void Decl_avtKODMRKChange(TField *sender);
    // Refuses (raises) an engine power of 8 characters or more than 4 digits.
    void Decl_avtPRIMChange(TField *sender);
    void DECL_G50DocCodeChange(TField *sender);
    void DCLMarksNewRecord(TDataSet *dataSet);
    void DCL_CIMNewRecord(TDataSet *dataSet);
    // Raises "Неверно указан номер товара! %s." for a goods number outside 1..count.
    void CheckGoodsNumber(TDataSet *table);
    void FillCarMarkNames(TField *field);
    QString GetGoodsCurrency();
    void CopyG29G19ToTransport();
    // --- goods-item field rules (goodsrules.cpp) ---
    // Bound to the record events of Doblist and to the fields of Doblist and
    // kdt_dob; guarded like the main-sheet rules.
    void BindGoodsRules();
    void DoblistBeforeOpen(TDataSet *dataSet);
    void DoblistNewRecord(TDataSet *dataSet);
    void DoblistAfterInsert(TDataSet *dataSet);
    // Box 5 and the sheet counts of the header from the goods items, posted.
    void UpdateDeclGoodsCounts();
    void DoblistBeforePost(TDataSet *dataSet);
    void DoblistBeforeDelete(TDataSet *dataSet);
    void DoblistAfterDelete(TDataSet *dataSet);
    // Raises "%d - неверный номер товара!" for a number below 1.
    void DoblistG32Change(TField *sender);
    void DoblistG33Change(TField *sender);
    void DoblistG361Change(TField *sender);
    void DoblistG362Change(TField *sender);
    void DoblistG363Change(TField *sender);
    void DoblistG364Change(TField *sender);
    void DoblistG37_1Change(TField *sender);
    void DoblistG37_2Change(TField *sender);
    void DoblistG37_3Change(TField *sender);
    void DoblistG35Change(TField *sender);
    void DoblistG38Change(TField *sender);
    void DoblistG38_2Change(TField *sender);
    void DoblistG41AChange(TField *sender);
    void DoblistG315Change(TField *sender);
    void DoblistG31_FACT_EDIChange(TField *sender);
    void DoblistG315AChange(TField *sender);
    void DoblistG315CChange(TField *sender);
    // Refuses (raises) a unit of power other than "КВТ" and "Л.С." (bound as the field's validation).
    void DoblistG315CN2Change(TField *sender);
    void DoblistG3911Change(TField *sender);
    void DoblistG3912Change(TField *sender);
    void DoblistG313Change(TField *sender);
    void DoblistG420Change(TField *sender);
    void DoblistG42Change(TField *sender);
    void DoblistG42DATEChange(TField *sender);
    void DoblistG45Change(TField *sender);
    void DoblistG45DChange(TField *sender);

    // --- adjustment declaration rules (kdtrules.cpp) ---
    // Bound to kdt, kdt_dob, kdt_tovg, kdt_avt, kdtdinfo and KDTMarks.
    void BindKdtRules();
    void kdtAfterOpen(TDataSet *dataSet);
    void kdtBeforePost(TDataSet *dataSet);
    // Deletes the adjustment with every row of it in one transaction; a
    // locked declaration or a failure shows its message and aborts silently.
    void kdtBeforeDelete(TDataSet *dataSet);
    void kdtAfterDelete(TDataSet *dataSet);
    void kdtAfterScroll(TDataSet *dataSet);
    void kdtG05Change(TField *sender);
    void kdtG0231Change(TField *sender);
    void kdtG0231AChange(TField *sender);
    void kdtG0831Change(TField *sender);
    void kdtG0831AChange(TField *sender);
    void kdtG30CNTRYChange(TField *sender);
    void kdtG0281Change(TField *sender);
    void kdtG11Change(TField *sender);
    void kdtG15Change(TField *sender);
    void kdtG15AChange(TField *sender);
    void kdtG16Change(TField *sender);
    void kdtG17AChange(TField *sender);
    void kdtG221Change(TField *sender);
    void kdtG3012Change(TField *sender);
    void kdt_dobNewRecord(TDataSet *dataSet);
    void kdt_dobBeforeDelete(TDataSet *dataSet);
    void kdt_dobBeforeCopying(TDataSet *dataSet);
    void kdt_dobAfterCopying(TField *field);
    void kdt_dobisKTSChange(TField *sender);
    // Spreads a valid code to the adjustment's other goods rows, keeping each row's mark.
    void kdt_dobG37_2Change(TField *sender);
    void kdt_dobG420Change(TField *sender);
    void kdt_dobG42Change(TField *sender);
    void kdt_dobG42DATEChange(TField *sender);
    void kdt_dobG45Change(TField *sender);
    void kdt_tovgBeforeInsert(TDataSet *dataSet);
    void kdt_tovgNewRecord(TDataSet *dataSet);
    void kdt_tovgBeforeDelete(TDataSet *dataSet);
    void kdt_avtNewRecord(TDataSet *dataSet);
    // Refuses (raises) a goods number outside the goods items.
    void kdt_avtBeforePost(TDataSet *dataSet);
    void kdtdinfoBeforeDelete(TDataSet *dataSet);
    void KDTMarksNewRecord(TDataSet *dataSet);

    // --- customs value declaration rules (dtsrules.cpp) ---
    // Bound to dts, dts_dob, DtsDInfo, DtsGInfo, DTSGDets and the DTS boxes
    // of Doblist (IsDts, G451, G452).
    void BindDtsRules();
    void dtsNewRecord(TDataSet *dataSet);
    // Deletes every row of the DTS, clears the goods items' IsDts, G451 and
    // G452 and the declaration's TYP_DTC in one transaction; a failure shows
    // its message, keeps everything and aborts silently.
    void dtsBeforeDelete(TDataSet *dataSet);
    void dtsAfterDelete(TDataSet *dataSet);
    void dtsFormChange(TField *sender);
    void dtsAfterPost(TDataSet *dataSet);
    void dtsMethodChange(TField *sender);
    void dtsD0231Change(TField *sender);
    void dtsD0281Change(TField *sender);
    void dtsD10B10Change(TField *sender);
    void dtsD07CChange(TField *sender);
    void dtsD08CChange(TField *sender);
    void dtsD09CChange(TField *sender);
    void dtsD09DChange(TField *sender);
    void dtsD09EChange(TField *sender);
    void dtsD202Change(TField *sender);
    void dts_dobBeforeInsert(TDataSet *dataSet);
    void dts_dobNewRecord(TDataSet *dataSet);
    void dts_dobBeforeDelete(TDataSet *dataSet);
    void dts_dobD24A_EIChange(TField *sender);
    void DtsDInfoBeforeInsert(TDataSet *dataSet);
    void DtsDInfoNewRecord(TDataSet *dataSet);
    void DtsDInfoDBVALChange(TField *sender);
    void DtsGInfoBeforeInsert(TDataSet *dataSet);
    void DtsGInfoNewRecord(TDataSet *dataSet);
    void DTSGDetsVALKODChange(TField *sender);
    // IsDts and G451 (also called without a sender): the DTS re-evaluated.
    void DoblistIsDtsChange(TField *sender);
    // Refuses (replaces by "2") a base method outside the DTS form's values.
    void DoblistG452Change(TField *sender);
    void DoblistIsKtsChange(TField *sender);
    // G451 (and G452) of the current goods item, of every goods item, from the DTS.
    void FillG451();
    void FillG451ForAllGoods();
    // The out type the supplement editor is editing (0: none); it sets it.
    int EditedOutType = 0;

    // --- transport, document and inventory rules (transportrules.cpp) ---
    // Bound to Decl_dkd and kdt_dkd, Decl_G44 and kdt_g44, Decl_g40,
    // DtsDInfo, opis_h and Opis, Decl.GA1 and the representative's document.
    void BindTransportRules();
    void Decl_dkdNewRecord(TDataSet *dataSet);
    void Decl_dkdBeforePost(TDataSet *dataSet);
    void Decl_dkdNTRANSChange(TField *sender);
    void Decl_dkdG29Change(TField *sender);
    void Decl_dkdG212Change(TField *sender);
    void Decl_dkdG212_1Change(TField *sender);
    // Refuses (raises) a goods number outside the goods items.
    void Decl_G44BeforePost(TDataSet *dataSet);
    void Decl_G44G441Change(TField *sender);
    // Whether the inventory header's open opens its rows now (opis_hAfterOpen).
    bool OpisOpensWithHeader() const;
    void opis_hAfterOpen(TDataSet *dataSet);
    void opis_hBeforeClose(TDataSet *dataSet);
    void opis_hBeforeDelete(TDataSet *dataSet);
    void opis_hL51Change(TField *sender);
    void OpisBeforeInsert(TDataSet *dataSet);
    void OpisNewRecord(TDataSet *dataSet);
    void OpisBeforeEdit(TDataSet *dataSet);
    void OpisG40Change(TField *sender);
    void OpisLSTATDOCChange(TField *sender);
    void DeclGA1Change(TField *sender);
    void G54POnChange(TField *sender);
    // The inventory line's Npp and typ kept by OpisBeforeEdit, and the
    // status of new lines (3 while lines come from a spreadsheet file).
    int OpisEditedNpp = 0;
    int OpisEditedSection = 0;
    int OpisNewLineStatus = 1;

    // --- other documents (odocrules.cpp) ---
    void BindODocRules();
    void ODocAfterOpen(TDataSet *dataSet);
    void ODocBeforeInsert(TDataSet *dataSet);
    void ODocNewRecord(TDataSet *dataSet);
    // A new document's ID taken meanwhile by another workplace is replaced.
    void ODocBeforePost(TDataSet *dataSet);
    void ODocBeforeDelete(TDataSet *dataSet);
    void ODocCalcFields(TDataSet *dataSet);
    void ODoc_dBeforeOpen(TDataSet *dataSet);
    // A line inserted before the current one moves the lines from it on up
    // (through negative numbers, in one transaction).
    void ODoc_dBeforeInsert(TDataSet *dataSet);
    void ODoc_dNewRecord(TDataSet *dataSet);
    void ODoc_dBeforeCancel(TDataSet *dataSet);
    // A cancelled insert closes its gap again.
    void ODoc_dAfterCancel(TDataSet *dataSet);
    void ODoc_dG33Change(TField *sender);
    void ODoc_dG42Change(TField *sender);
    void ODoc_dKodValChange(TField *sender);
    // --- goods packages and sub-rows (packages.cpp) ---
    // Bound to Doblist, PK, kdt_pk, TOVG, kdt_tovg, IPODT, DoblistCC,
    // DCLDINFO and kdtdinfo.
    void BindPackageRules();
    void DoblistPKWEIGHT3Change(TField *sender);
    void PKPKVIDChange(TField *sender);
    void PKPKWEIGHTChange(TField *sender);
    // The calculated package weights PKWEIGHT1..3 of a goods row.
    void DoblistCalcFields(TDataSet *dataSet);
    void TOVGBeforeInsert(TDataSet *dataSet);
    void TOVGNewRecord(TDataSet *dataSet);
    void TOVGBeforeDelete(TDataSet *dataSet);
    void TOVGCODE_EDIChange(TField *sender);
    // Raises "Неправильный номер товара" for a goods number outside 1..count.
    void IPODTBeforePost(TDataSet *dataSet);
    void IPODTAfterPost(TDataSet *dataSet);
    void DoblistCCNewRecord(TDataSet *dataSet);
    void DCLDINFOBeforeDelete(TDataSet *dataSet);
    void DCLDINFOCODE_EDIChange(TField *sender);
    void DCLDINFOIND_TEXTChange(TField *sender);
    void DCLDINFOTEXT2Change(TField *sender);
    // Builds the caches of the declaration's PK rows of sign 1 (PKKOLVO)
    // and 3 (PKWEIGHT); again for another declaration or when forced.
    void PreparePackageCaches(bool force);
    // The caches rebuilt and the goods table refreshed with every package
    // weight recomputed.
    void RefreshGoodsWithPackages();
    bool PackageRefresh = false;

    // --- payment rules (paymentrules.cpp) ---
    // Bound to box B of Decl, decl_GB, decl_G47, Decl_PP, D47 and decl_reg's
    // aggr and pk121.
    void BindPaymentRules();
    void DeclGB24Change(TField *sender);
    void DeclGB34Change(TField *sender);
    void decl_GBBeforePost(TDataSet *dataSet);
    void decl_GBGB3Change(TField *sender);
    void decl_G47G471Change(TField *sender);
    QString decl_G47G472GetText(TField *sender, bool displayText);
    void Decl_PPNewRecord(TDataSet *dataSet);
    void Decl_PPBeforePost(TDataSet *dataSet);
    void Decl_47rubChange(TField *sender);
    void D47NewRecord(TDataSet *dataSet);
    void D47AfterDelete(TDataSet *dataSet);
    void D47G33Change(TField *sender);
    void D47G34Change(TField *sender);
    void D47G364Change(TField *sender);
    void D47G42Change(TField *sender);
    void decl_regaggrChange(TField *sender);

    // decl_reg.pk121 and aggr as they were before the current edit.
    bool PrevPk121 = false;
    bool PrevAggr = false;

    // The script procedures of the data-import list (RunDataImportProcs),
    // called before a declaration's rows go; the export and import subsystem
    // installs them. Arguments: the parameters of "Данные", the table name,
    // the ND.
    using TDataImportProcs =
        std::function<void(const QStringList &source, const QString &table, const QString &nd)>;
    static TDataImportProcs SetDataImportProcs(TDataImportProcs procs);

private:
    class TDeletion;
    friend class TDeletion;

    void CompleteMasterLinks();
    void BindHandlers();
    void FillLinkedTables();
    void RegisterControlNames();
    void EnsureNumberingIndex();
    QString NextNumberAfter(const QString &year, const QString &place, int taken);
    QString NomenclatureVersion();
    void RenumberAfterRefusedInsert(TDataSet *dataSet);
    void DeleteDeclGroups(TDeletion &deletion, const QString &nd, bool keepLinked, bool header);
    void RunDeletion(const std::function<void(TDeletion &)> &steps);
    void DoblistClearDtsMarks(const QString &nd);

    class Tdd *m_dd = nullptr;            // owned as a child
    class Tdm_out *m_out = nullptr;       // owned as a child
    std::unique_ptr<class Tdm_nsi> m_nsi; // made without an owner, freed with this module
    QList<QPointer<QObject>> m_modules;
    QList<QPair<QString, TZRNAlias *>> m_aliases;
    QList<TcdsTable *> m_declTables;
    bool m_declTablesBuilt = false;
    QStringList m_lastValues;
    QList<QVariant> m_goodsPositions;
    QString m_savedND;
    ComPtr<IUnknown> m_server;
    TDeletion *m_deletion = nullptr; // the declaration's deletion under way
    bool m_headerPending = false;    // the deletion under way takes the Decl row too
    bool m_headerDeleted = false;    // the Decl row went with its declaration's rows
    bool m_numberingIndexChecked = false;
    bool m_numberingIndex = false; // the unique index on Year;Place;Valnum stands
    std::optional<QString> m_nomenclatureVersion;
    bool m_newDeclPending = false; // an inserted Decl row not yet in the database
    bool m_renumberNeeded = false; // the database refused the number just sent
    int m_renumberTries = 0;
    bool m_stamping = false;
    // the time of the modification stamp, taken once per batch of posts
    quint64 m_stampBatch = 0;
    QDateTime m_stampBatchTime;
};

// The one declaration data module of the process, or null before it exists.
DECLARATION_EXPORT extern Tdm *dm;

// What the unload export does on each data server the module registers with
// (the layouts' load of a fresh workplace, the DBF service of the scripts);
// installed by the exchange library, empty without it.
DECLARATION_EXPORT std::function<void(IUnknown *server)> &UnloadServerSetupHook();
// Makers of the companion modules of higher libraries (the contracts'): each
// Tdm runs them when it is made, after its own companions, and registers what
// they answer (a module the Tdm owns; a maker finds the one it made before).
DECLARATION_EXPORT QList<std::function<QObject *(QObject *owner)>> &CompanionModuleMakers();

// The text of a field of the current row of a table of dm (then of dd); a
// leading "_" of the table name is dropped. The buffer comes back unchanged
// when the table, its rows or the field are missing. A date-time gives its day
// serial (with the fraction) as text.
DECLARATION_EXPORT QString GetTableFieldValueText(const QString &tableName, const QString &fieldName,
                                                  const QString &buffer);
// Runs Decl's BeforeInsert numbering and answers the new ND (`NewKey`).
DECLARATION_EXPORT QString GenerateNextND();
// The key a BeforeInsert handler hands to the OnNewRecord handler of its table.
DECLARATION_EXPORT QString &NewKey();

// Deletes the declaration's rows of one table (bound ND) and refreshes it
// when open. Failures are shown ("Невозможно удалить данные из таблицы %s.
// Декларация заблокирована." for a locked one) and not raised.
DECLARATION_EXPORT void DeleteTableRecords(TcdsTable *table, const QString &nd);
// kdt.G05 := the goods items of the current adjustment declaration marked ISKTS in the table.
DECLARATION_EXPORT void RecountKdtGoods(TcdsTable *table);

// The document-field registry of the declaration windows: control names
// ("%s_%d" of a base name and a number) with the field each stands for, as
// "control=label/flag" entries in registration order.
DECLARATION_EXPORT QString MakeIndexedName(const QString &name, int number);
DECLARATION_EXPORT void RegisterDocField(const QString &entry, const QString &label, TField *field,
                                         QChar flag);
DECLARATION_EXPORT const QList<QPair<QString, TField *>> &DocFieldRegistry();
DECLARATION_EXPORT void ClearDocFieldRegistry();

// The long month names that date texts use (genitive: "января" ...).
DECLARATION_EXPORT QStringList &LongMonthNames();
