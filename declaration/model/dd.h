// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/model/formulaparser.h"
#include "platform/db/datasource.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TcdsQuery;
class TcdsTable;
class TDataSet;
class TField;
class TTBCustomItem;
class TTBSubmenuItem;
class TZRNAlias;
class Tdm;

// The client tables of the secondary documents' module, in the module's order.
#define DD_TABLES(X)                                                                                         \
    X(KL54)                                                                                                  \
    X(autodecl)                                                                                              \
    X(OSAGO)                                                                                                 \
    X(TSCODES)                                                                                               \
    X(G33)                                                                                                   \
    X(TTN)                                                                                                   \
    X(PASP)                                                                                                  \
    X(xml_guid)                                                                                              \
    X(KMP)                                                                                                   \
    X(xml_parts)                                                                                             \
    X(g47_repay)                                                                                             \
    X(TTN_272)                                                                                               \
    X(utilhead)                                                                                              \
    X(risk)                                                                                                  \
    X(KL30)                                                                                                  \
    X(TOVSOPR)                                                                                               \
    X(kdt_g47_repay)                                                                                         \
    X(preferido)                                                                                             \
    X(RWNakl)                                                                                                \
    X(Zayv)                                                                                                  \
    X(Zayv_D)                                                                                                \
    X(SMGS)                                                                                                  \
    X(SMGSAdd)                                                                                               \
    X(UpMain)                                                                                                \
    X(UpDobl)                                                                                                \
    X(VVMain)                                                                                                \
    X(VVDobl)                                                                                                \
    X(atd_h)                                                                                                 \
    X(atd_avto)                                                                                              \
    X(Pasport)                                                                                               \
    X(SchetF)                                                                                                \
    X(Uslugi)                                                                                                \
    X(Factura)                                                                                               \
    X(Raznar)                                                                                                \
    X(CMR)                                                                                                   \
    X(CardTs)                                                                                                \
    X(AlkSpr)                                                                                                \
    X(Dov)                                                                                                   \
    X(DBFlags)                                                                                               \
    X(DOCG44U)                                                                                               \
    X(PREF_DOCSU)                                                                                            \
    X(opis_s)                                                                                                \
    X(opis_d)                                                                                                \
    X(MBX)                                                                                                   \
    X(Frase)                                                                                                 \
    X(Struct)                                                                                                \
    X(UnloCFG)

// The data sources inside the module and the tables they show.
#define DD_SOURCES(X)                                                                                        \
    X(dsZayv, Zayv)                                                                                          \
    X(dsSMGS, SMGS)                                                                                          \
    X(dsUpMain, UpMain)                                                                                      \
    X(dsVVMain, VVMain)                                                                                      \
    X(dsAtd_H, atd_h)                                                                                        \
    X(dsFactura, Factura)                                                                                    \
    X(dsOpis_s, opis_s)

// The DTS archive kinds: one archive row per sheet of the customs value
// declaration (1007 holds the goods items' G451, G452 and IsDTS).
enum DtsArchiveKind : int {
    dakDts = 1001,
    dakDtsDob = 1002,
    dakDtsGG = 1003,
    dakDtsDInfo = 1004,
    dakDtsGInfo = 1005,
    dakDtsGDets = 1006,
    dakDoblist = 1007,
    dakDtsAddr = 1008,
};

// The secondary documents' data module: the client tables of the documents
// that travel with a declaration (transport documents, vehicle cards, acts,
// invoices, policies ...) and the small lists of the user's database, linked
// to the current declaration of `dm`, with their handlers and the services
// that act on the declaration as a whole. Made and owned by `dm` (one
// instance, `dd`). Main thread only.
class DECLARATION_EXPORT Tdd : public QObject
{
    Q_OBJECT
public:
    explicit Tdd(Tdm *owner);
    ~Tdd() override;

    TZRNAlias *data_conn = nullptr;
    TZRNAlias *other_conn = nullptr;
    TZRNAlias *unload_conn = nullptr;
    TDataSource *dsDecl = nullptr;
#define DD_TABLE_MEMBER(name) TcdsTable *name = nullptr;
    DD_TABLES(DD_TABLE_MEMBER)
#undef DD_TABLE_MEMBER
#define DD_SOURCE_MEMBER(name, table) TDataSource *name = nullptr;
    DD_SOURCES(DD_SOURCE_MEMBER)
#undef DD_SOURCE_MEMBER

    // Anchors for menu items that other code and the scripts add at run time.
    TTBCustomItem *TBPopupMenu2 = nullptr;
    TTBSubmenuItem *InvoiceImportRoot = nullptr;
    TTBSubmenuItem *ktsmenu = nullptr;
    TTBSubmenuItem *outsideItem = nullptr;

    // "Today" of the policy numbers; tests put a fixed moment here.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    const QList<TcdsTable *> &Tables() const
    {
        return m_tables;
    }
    TcdsTable *FindTable(const QString &name) const;
    // The module's tables that have an ND field, in component order (built once).
    const QList<TcdsTable *> &GetDeclTables();

    // The field-settings table behind dm.Fields: 0 "FIELDS", 1 "PFIELDS".
    // Raises "Ошибка изменения параметров таблицы %s" when the database
    // manager refuses the table.
    void SetFieldsTable(int index);

    // Insurance policies: the next number of the customs post and year; a
    // number another workplace took meanwhile is refused by the table's
    // unique key and the next one taken.
    bool NewOsagoPolicy();
    // Copies a policy under a new number; `newId` is empty when the source is not found.
    void CopyOsagoPolicy(const QString &id, QString &newId);
    // The policy number of a counter on the current day.
    QString OsagoPolicyNumber(int counter) const;

    // --- the DTS archive (dm.Archive) ---
    void SaveDtsArchive();
    bool FindArchiveVersion(int docId, int version);
    void LoadDtsSheet(int kind);
    // Every sheet, then the goods items' method boxes, in one transaction: a
    // failure shows its message and changes nothing.
    void LoadDts();
    void RestoreDts(int kind);
    // The sheet table of dm of an archive kind, or null.
    TcdsTable *DtsSheetTable(int kind) const;
    // Recomputes and stores the correction mark of the declaration; the
    // adjustment rules install it (none: a message that it is not built yet).
    static std::function<void()> &CorrectionMarkHook();

    // --- print tables of the DTS information (memory tables with the fields
    // of dm.DtsDInfo / dm.DtsGInfo, owned by the caller; the information
    // table passed in is only read) ---
    static std::unique_ptr<TDataSet> BuildDtsDInfoPrintTable(TDataSet *dts, TDataSet *info);
    static std::unique_ptr<TDataSet> BuildDtsGInfoPrintTable(TDataSet *dts, TDataSet *info);

    // --- text handlers of the module's memo and date fields ---
    void DateFieldSetText(TField *sender, const QString &text);
    void MemoGetText(TField *sender, QString &text, bool displayText);
    void MemoSetText(TField *sender, const QString &text);
    void SimpleMemoGetText(TField *sender, QString &text, bool displayText);

    // --- service routines ---
    // The sign (PR_PLAT) of a payment type in the payment-type classifier;
    // empty when the code is not there.
    QString GetPaymentPrPlat(const QString &code);
    // Box B's order with or without the payment letter.
    static void SetGBIndex(TcdsTable *table, bool withLetter);
    // Deletes the declaration's rows of xml_guid; answers their number.
    int DeleteXmlGuids(const QString &nd);
    // One UPDATE of `column` from oldValue to newValue over the current
    // declaration's rows (except those whose exceptColumn holds exceptValue);
    // the table is refreshed at once, or added to `later` for the caller.
    void RenumberColumn(TcdsTable *table, QList<TcdsTable *> *later, const QString &exceptValue,
                        const QString &exceptColumn, const QString &column, int newValue, int oldValue);
    // Adds `number` packages of (sign, kind) to the goods item's package row.
    void AddPackageRow(TcdsTable *table, const QString &nd, bool wholeNumbers, double number,
                       const QString &info, const QString &kind, int sign, int g32);
    // Rewrites every package count of the declaration as a whole number, in
    // one batch; a zero becomes blank unless `test` answers true for its row.
    void FormatPackageQuantities(const QString &nd, const std::function<bool(TDataSet *row)> &test = {});
    // The same for the package rows of `rows` (a writer's own set of them,
    // posted with its other rows).
    void FormatPackageRows(TDataSet *rows, const std::function<bool(TDataSet *row)> &test = {});
    void FillG31Quantities();
    bool FindKdtGoodsG45A(const QString &nd, int npp);
    // Open queries on kdt_gb's database; the caller owns them.
    std::unique_ptr<TcdsQuery> OpenKdtPaymentComparison(const QString &nd, int npp);
    std::unique_ptr<TcdsQuery> OpenKdtPaymentChanges(const QString &nd, int npp);

    // --- declaration boxes, goods values and sheet counts ---
    // Clears the boxes the declaration's type and transport flags leave empty.
    void ClearGraphsByDeclType();
    // Clears one group of boxes (2, 6, 18, 21, 25, 26, 29; 99 all of them).
    void ClearGraphGroup(int group);
    // The text refers to box 14 ("графу 14 ДТ").
    static bool HasG14Reference(const QString &text);
    // The rules of G42, G420 and G42DATE of the current goods item.
    void SyncGoodsValue(TField *field);
    // What the payment calculation's object of a goods item tells (may be absent).
    struct TGoodsScriptObject
    {
        std::function<bool()> HasG45Rate;
    };
    void CheckGoodsStatisticalValue(TField *field, const TGoodsScriptObject *scriptObject, bool ask);
    // G42 := quantity (G315C, else G38) x G45D for declaration type 252.
    void SetG42ForType252();
    // G031 and G032 (the sheet count) filled, or cleared without `fill`.
    void SetSheetCountFields(bool fill);
    // One goods item on the main sheet, three on every additional one.
    static int PagesForItems(int count);

    // --- handlers ---
    void VVMainBeforeOpen(TDataSet *dataSet);
    void VVMainBeforeInsert(TDataSet *dataSet);
    void VVMainNewRecord(TDataSet *dataSet);
    void VVMainBeforeDelete(TDataSet *dataSet);
    void VVMainAfterDelete(TDataSet *dataSet);
    void CMRNewRecord(TDataSet *dataSet);
    void CMRAfterDelete(TDataSet *dataSet);
    void atd_hAfterOpen(TDataSet *dataSet);
    void atd_hBeforeClose(TDataSet *dataSet);
    void atd_hBeforeDelete(TDataSet *dataSet);
    void atd_hBeforeEdit(TDataSet *dataSet);
    void atd_hBeforePost(TDataSet *dataSet);
    void atd_hCalcFields(TDataSet *dataSet);
    void autodeclVVTypChange(TField *sender);
    void SchetFKOLChange(TField *sender);

    // --- vehicle cards (cardtsrules.cpp) ---
    void BindCardTsRules();
    // A card moved to another goods item (0 or beyond the count: the last
    // item) leaves its item renumbered and becomes the last card of the new one.
    void CardTsG32Change(TField *sender);
    void CardTsVINChange(TField *sender);
    void CardTsKODIZGOTChange(TField *sender);
    void CardTsSTRIZGChange(TField *sender);
    void CardTsTIPTSChange(TField *sender);
    void CardTsNameTipTsChange(TField *sender);
    void CardTsTIPTS_SChange(TField *sender);
    void CardTsNameTipTs_sChange(TField *sender);
    void CardTsZVETChange(TField *sender);
    void CardTsPOWERLSChange(TField *sender);
    void CardTsKODMRKChange(TField *sender);
    void CardTsRELEASEDATEChange(TField *sender);
    void CardTsCOD_DOCChange(TField *sender);
    void CardTsFEESBASEChange(TField *sender);
    void CardTsNewRecord(TDataSet *dataSet);
    void CardTsAfterDelete(TDataSet *dataSet);
    void TSCODESCalcFields(TDataSet *dataSet);
    // The declaration's cards built from its vehicles (numbered over the
    // whole declaration), in one transaction; false without vehicles or when
    // the user keeps the existing cards.
    bool LoadCardTsFromAvt(const QString &nd, bool confirm);
    void CopyCardTs(const QString &sourceND, const QString &destND, bool clearFees, int destG32,
                    int sourceG32);
    // The filling of a card from the declaration (FillCardTsFromDecl of the
    // main window's creation routines, installed when the library loads).
    static std::function<void(TDataSet *cards)> &FillCardTsFromDeclHook();
    void SchetFWithNDSChange(TField *sender);

    // --- the other secondary documents (otherdocrules.cpp) ---
    void BindOtherDocRules();
    void ZayvAfterOpen(TDataSet *dataSet);
    void ZayvBeforeDelete(TDataSet *dataSet);
    void ZayvNewRecord(TDataSet *dataSet);
    void KL54BeforeEdit(TDataSet *dataSet);
    void KL54BeforePost(TDataSet *dataSet);
    void KL54CalcFields(TDataSet *dataSet);
    void KL54NewRecord(TDataSet *dataSet);
    void KMPKMPKODChange(TField *sender);
    void KMPKMPPRVALChange(TField *sender);
    void FacturaBeforeOpen(TDataSet *dataSet);
    void FacturaAfterClose(TDataSet *dataSet);
    // The service lines and the invoice bit of the declaration change in one
    // transaction with the invoice's own delete.
    void FacturaBeforeDelete(TDataSet *dataSet);
    void RWNaklNewRecord(TDataSet *dataSet);
    void RWNaklAfterDelete(TDataSet *dataSet);
    void SMGSAfterOpen(TDataSet *dataSet);
    void SMGSBeforeDelete(TDataSet *dataSet);
    void SMGSAfterDelete(TDataSet *dataSet);
    void SMGSNewRecord(TDataSet *dataSet);
    void SMGSAddNewRecord(TDataSet *dataSet);
    void SMGSAddAfterDelete(TDataSet *dataSet);
    void UpMainBeforeOpen(TDataSet *dataSet);
    void UpMainBeforeDelete(TDataSet *dataSet);
    void AlkSprCNTRCODEChange(TField *sender);
    void AlkSprG0831Change(TField *sender);
    void AlkSprG29Change(TField *sender);
    void AlkSprG29TPCODEChange(TField *sender);
    void AlkSprVolChange(TField *sender);
    void opis_sAfterOpen(TDataSet *dataSet);
    void opis_sBeforeClose(TDataSet *dataSet);
    void opis_sBeforeDelete(TDataSet *dataSet);
    void opis_sBeforeDataUpdate(TDataSet *dataSet);
    void opis_dBeforeEdit(TDataSet *dataSet);
    void opis_dBeforeInsert(TDataSet *dataSet);
    void opis_dNewRecord(TDataSet *dataSet);
    void opis_dBeforeDataUpdate(TDataSet *dataSet);
    void StructAfterOpen(TDataSet *dataSet);
    void StructBeforeClose(TDataSet *dataSet);
    void FraseNewRecord(TDataSet *dataSet);
    // Offered to the goods-characteristics tables: NAME_EDI := the unit's short name.
    void TOVGCODE_EDIChange(TField *sender);

    // --- filling the declaration from the vehicle cards (cardfill.cpp) ---
    // Every goods item's cards into the declaration, after the options
    // dialog; `version` goes into the declaration's Version mark.
    void FillDeclFromCards(const QString &version);
    // The current card into the current goods item.
    void TransferCardToDecl(bool fillCharacteristics, bool releaseDateInName, QStringList &unmatched,
                            int &groupCounter, const QString &separator, bool sumPower, bool matchCode);
    // A document of graph 44 of goods item g32 (into `table`, else the
    // item's documents of that code); true when a row was written.
    bool AddG44Document(int g32, const QString &number, const QDate &date, const QString &code,
                        bool clearFirst, const QDate &endDate, const QDate &startDate, const QString &g444,
                        const QString &g445, TDataSet *table = nullptr);

    // --- favourite marks of the workplace (dd.preferido) ---
    // The marks of this workplace and table; reopened only for another pair.
    void OpenFavourites(const QString &tableName);
    void SetFavourite(const QString &tableName, const QString &guid, bool mark);
    bool IsFavourite(const QString &tableName, const QString &guid);

    // --- formulas of the broker's invoices ---
    // The value of a formula variable of the current invoice; found is false
    // (value 0) for a name that is none of the invoice's variables.
    void FctParserGetVar(const QString &name, double &value, bool &found);
    // The invoice's parser, its variables answered by FctParserGetVar; null
    // (logged) while no parser is installed.
    IFormulaParser *FctParser();
    // Evaluates a price formula of the invoice; false with a message when the
    // formula is wrong or no parser is installed.
    bool EvaluateInvoiceFormula(const QString &formula, double &value);

    // The group whose phrases the dictionary shows; new phrases take it.
    QString FraseGrafa;
    // LRec and LRazdel of the inventory template line that entered edit last.
    int OpisOldLRec = 0;
    int OpisOldLRazdel = 0;

private:
    // The goods items take back G451, G452 and IsDTS from the archive
    // (through a client table where the driver hands out no rows).
    void LoadDtsGoods();
    void LoadDtsGoodsByTable(class TClientDataSet *stored, const QStringList &names);
    void BuildTables();
    void BindHandlers();
    bool Loading() const;
    // The companions of a table whose open events open `table` unless a
    // declaration is loading (TDataSet::OpenCompanions), so that the start's
    // open of the table can wait for its first use.
    std::function<QList<TDataSet *>()> OpensUnlessLoading(TcdsTable *table);
    bool Locked() const;
    QString CurrentND() const;
    int NextVVMainId();
    int NextOsagoCounter();

    void RenumberRows(TcdsTable *table, const QString &field, const QString &locateFields);
    Tdm *m_dm; // owner
    std::unique_ptr<IFormulaParser> m_fctParser;
    bool m_kl54Preferido = false;
    bool m_kmpKodGuard = false;
    bool m_kmpValGuard = false;
    bool m_alkCountryGuard = false;
    bool m_alkOfficeGuard = false;
    bool m_tovgEdiGuard = false;
    int m_opisLastRec = 0;
    int m_opisRazdel = 1;
    QList<TcdsTable *> m_tables;
    QList<TcdsTable *> m_declTables;
    bool m_declTablesBuilt = false;
    bool m_vvTypGuard = false;
    bool m_syncGoodsValueGuard = false;
    bool m_g42For252Guard = false;
    // Exact package counts behind the rounded PKKOLVO texts, by row.
    QHash<QString, double> m_packageSums;
};

// The one secondary documents' data module, or null before dm makes it.
DECLARATION_EXPORT extern Tdd *dd;

// The workplace number of the program settings ("ДекларантРабочееМесто"), "00" when empty.
DECLARATION_EXPORT QString GetWorkplace();

// The calculated names of a vehicle card (installed by the card window).
DECLARATION_EXPORT void CardTsCalcFields(TDataSet *cards);

// --- field defaults and text entry ---

// Writes the field-settings defaults of the settings type into the data
// fields of the datasets' current records. A field that refuses its default
// is named in a warning and the others are still filled.
DECLARATION_EXPORT void ApplyFieldDefaults(int type, const QList<TDataSet *> &dataSets, bool onlyEmpty,
                                           bool allFields);
DECLARATION_EXPORT bool IsDefaultableField(TField *field, bool allFields);
// Adds text to a string field; what does not fit goes into the supplement.
DECLARATION_EXPORT void SetTextWithSupplement(TField *main, TField *supplement, const QString &text,
                                              bool forceAppend, const QString &separator, bool addMarker,
                                              int maxLength);
// Head (at most `limit` characters, not cutting a word) and rest of a text.
DECLARATION_EXPORT QPair<QString, QString> SplitAtWordBoundary(const QString &text, int limit);
// The edit button of grid columns: -1 no field, 0 neither date nor number,
// 1 nothing changed, 2 value written.
DECLARATION_EXPORT int PickFieldValue(TField *field);
// The calendar and the calculator that PickFieldValue opens; the dialogs
// install them (none: a message that they are not built yet, and no change).
DECLARATION_EXPORT std::function<bool(QDate &date)> &SelectDateHook();
DECLARATION_EXPORT std::function<bool(double &value)> &CalculatorHook();
DECLARATION_EXPORT TField *FindSheetField(int kind, const QString &name, bool goods);

// --- service routines of the declaration ---
DECLARATION_EXPORT void PostTablesByName(const QString &names);
DECLARATION_EXPORT void RefreshTablesByName(const QString &names);
DECLARATION_EXPORT bool ParsePalletWeight(TField *field, QString &sum, bool warn);
DECLARATION_EXPORT QString PalletWeightText(const QString &weight);
DECLARATION_EXPORT bool IsGoodsItemPresent(int g32);
DECLARATION_EXPORT bool IsCustomsCode50(const QString &code);
DECLARATION_EXPORT void ClearDeclPayDocs(bool onlyCurrentAdjustment);
