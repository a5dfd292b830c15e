// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class TDataSet;

// What the main window and its window dispatcher ask of other parts of the
// program: the declaration list, the creation of secondary documents, the
// supplement sheets, the reference windows, printing and so on. The base
// answers for every part that is not built yet: a routine that would open or
// create something says so in a message and answers "no"; a query answers
// "nothing there". The part that builds a routine overrides it in the
// program's services (installed with SetMainServices); tests install fakes.
// Main thread.
class DECLARATION_EXPORT TMainServices
{
public:
    virtual ~TMainServices();

    // ---- the declaration list (TdmList) and its window ----
    // Whether the list's data module exists (it is made on first use).
    virtual bool ListExists();
    virtual bool ListIsEmpty();
    // ND and TYP_DCL of the list's current row (empty, 0 when the list is empty).
    virtual QString ListCurrentND();
    virtual int ListCurrentDeclType();
    // TdmList.LocateDecl: positions the list on the current declaration of
    // `dataset` (null: the data module's Decl).
    virtual bool ListLocateDecl(TDataSet *dataset);
    // TYP_DCL of the list's row with that ND, without moving the list; false when it has no such row.
    virtual bool ListFindDeclType(const QString &nd, int *declType);
    // Positions the list on the row of that ND; false when the list does not show it.
    virtual bool ListLocateND(const QString &nd);
    virtual void ListDeleteCurrentRow();
    // Switches the list's filter off (the rows it hid show again).
    virtual void ListSwitchFilterOff();
    // TdmList.ReloadList: rebuilds the in-memory list.
    virtual void ListReload();
    // The list window's positioning on the current declaration; raises its own errors.
    virtual void EnsureListOnCurrentDecl();

    // ---- a new declaration ----
    virtual bool NewDeclaration(bool clientOptional, int declType, bool fillFromClient);

    // ---- secondary documents, created when missing (true: the window may open) ----
    virtual bool CreateDTS();
    virtual bool CreateKDT(int number, bool moveCosts, bool ask);
    virtual bool CreatePackingApplication();
    virtual bool CreateDealPassport();
    virtual bool CreateSpecification();
    virtual bool CreateConditionalReleaseApplication();
    virtual bool CreateLoadingAct();
    virtual bool CreateClosingApplication();
    virtual bool CreateInspectionAct();
    virtual bool PrepareVehicleCard();
    virtual bool PrepareAccompanyingDocument();
    // Offers the vehicle entry declaration when it is missing; the window opens anyway.
    virtual void OfferVehicleEntryDeclaration();
    // NOMR3 (OKPO) of the register of legal entities' row of INN and KPP;
    // empty when not found or without the register.
    virtual QString RegisterOkpo(const QString &inn, const QString &kpp);
    virtual bool EnsureOpis();
    virtual bool EnsureRWNakl();
    virtual bool EnsureSMGS();
    virtual bool EnsureTTN();
    virtual bool EnsureTTN2();
    virtual bool PrepareUFees();
    virtual bool PrepareDeposit();
    // 0 no window, 1 an invoice of the type existed, 2 one was made now.
    virtual int CreateInvoiceWindow(bool ordinary, bool told);
    // The CMR routine's bit set: 1 alone means no window.
    virtual int CreateCMR(bool told, int form, TDataSet *table);
    // The kinds of the customs value declaration's windows for its form and method.
    virtual int GetDTSMainWindowKind();
    virtual int GetDTSWindowKind();
    virtual bool ShowPriceListDialog();
    // The supplement window of the declaration or of the current adjustment.
    virtual ComPtr<IZRNWindow> OpenOutsideWindow(bool adjustment);
    virtual bool EditXmlPart(const QString &nd, int goodsItem, int partKind, std::optional<int> adjustment,
                             int reserved, bool refresh);

    // ---- supplements and print texts ----
    // The supplement editor of one point of the declaration's type (Part of the supplement sheets).
    virtual void EditOutsidePoint(int point);
    // The supplement editor over a table with its key fields and caption.
    virtual void EditOutsideTable(int point, const QString &table, const QStringList &keyFields,
                                  const QString &caption);
    virtual void EditG44NumberMask();
    virtual void RegenerateXmlPartTexts();
    virtual void UpdateAddressTexts(int graph);
    virtual void GenerateAllOutsideTexts(int graph, bool showErrors);
    virtual void UpdatePartyPrintTexts(int graph);
    // Prints a registered report type with named parameters through the report
    // manager (report/manager/printcalls.h); E_FAIL when there is none.
    virtual HRESULT PrintReport(const GUID &reportType, const QStringList &names, const QStringList &values);

    // ---- field settings ----
    virtual QString FieldSettingsTableName();
    // Switches the field settings to table 1 (the second table) or 0 ("FIELDS").
    virtual void SetFieldsTable(int table);
    virtual bool RestoreDefaultFieldSettings();

    // ---- the secondary documents' data module ----
    // Whether its table of that name holds rows (for the current declaration).
    virtual bool DocumentTableHasRows(const QString &table);
    // Whether its table holds a row of the list's current ND (opened for the
    // test when closed).
    virtual bool ListDeclHasDocument(const QString &table);

    // ---- reference data, windows and dialogs ----
    // The declaration type's parent name and its name joined by " - " (reference table Types).
    virtual QString DeclTypeText(int type);
    virtual void ShowCurrencyConverter(const QDate &date);
    virtual void ShowValutaRates(const QString &code, const QDate &date);
    virtual void ShowTnvedWindow(const QDate &date);
    virtual void ShowTnvedAddInfo(const QDate &date);
    virtual void ShowDeclarantDirectory();
    virtual void ShowCountries(const QString &caption);
    virtual void ShowKtamList(const QString &caption);
    virtual void ShowWarehouses();
    virtual void ShowTerms(const QString &caption);
    virtual void ShowPreferences(const QString &type, const QString &caption);
    virtual void ShowG44DocKinds(const QString &caption);

    // ---- the key-value checker over Decl (IZRNDeclNumberCheck) ----
    // Binds it to Decl by "ND" (true on success), frees it, and asks it: 1 when the value exists.
    virtual bool BindDeclNumberChecker();
    virtual void FreeDeclNumberChecker();
    virtual int CheckDeclNumber(const QString &nd);
};

// The supplement windows' opener the prints install (none: OpenOutsideWindow
// says that the window is not built yet).
using TOutsideWindowOpener = std::function<ComPtr<IZRNWindow>(bool adjustment)>;
DECLARATION_EXPORT TOutsideWindowOpener &OutsideWindowOpener();
// The box 44 mask book's opener the prints install (none: EditG44NumberMask
// says that it is not built yet).
DECLARATION_EXPORT std::function<void()> &G44MaskBookOpener();
// The XML parts' print-text regeneration of the current declaration the prints
// install (none: RegenerateXmlPartTexts says that it is not built yet).
DECLARATION_EXPORT std::function<void()> &XmlPartTextsRegenerator();
// Offers the adjustment declarations' XML mapping object to the server once
// the scripts run (installed by the documents' library; none: not offered).
DECLARATION_EXPORT std::function<void(IZRNServer *server)> &XmlMappingRegistrar();
// The supplement texts' regeneration the prints install (none: the list's
// service, which names it missing in the log).
DECLARATION_EXPORT std::function<void(int graph, bool showErrors)> &OutsideTextsGenerator();
// The supplement editor's openers the prints install (none: EditOutsidePoint
// and EditOutsideTable say that the editor is not built yet).
DECLARATION_EXPORT std::function<void(int point)> &OutsidePointEditor();
DECLARATION_EXPORT
std::function<void(int point, const QString &table, const QStringList &keyFields, const QString &caption)> &
OutsideTableEditor();
// The CMR routine the prints install (none: CreateCMR says that it is not
// built yet and answers 1).
DECLARATION_EXPORT std::function<int(bool forced, int form, TDataSet *source)> &CmrCreator();
// The creations of the transport documents (the rail note, the small-speed
// bill, the road waybills), installed by the documents' library; until then
// each says that it is not built and creates nothing.
struct TTransportDocCreators
{
    std::function<bool()> EnsureRWNakl, EnsureSMGS, EnsureTTN, EnsureTTN2;
};
DECLARATION_EXPORT TTransportDocCreators &TransportDocCreators();

// The invoice routine the invoice window installs (none: CreateInvoiceWindow
// says that it is not built yet and answers 0).
DECLARATION_EXPORT std::function<int(bool ordinary, bool told)> &InvoiceWindowCreator();
// The inventory of the current declaration made (or found) before its window
// opens, installed by the documents' library; answers whether it may open.
DECLARATION_EXPORT std::function<bool()> &InventoryCreator();

// The recycling fee's preparation the fee window installs: true when the
// declaration has vehicle cards and the fee header is ready (none:
// PrepareUFees says that it is not built yet and answers false).
DECLARATION_EXPORT std::function<bool()> &UtilFeesWindowPreparer();
// The deposit calculation found or created before its window opens, installed
// by the documents' library (none: PrepareDeposit says that it is not built
// yet and answers false).
DECLARATION_EXPORT std::function<bool()> &DepositPreparer();

// The price list dialog the documents install (none: ShowPriceListDialog
// says that it is not built yet); answers whether it closed with OK.
DECLARATION_EXPORT std::function<bool()> &PriceListDialogRoutine();

// The services in use (the base until others are installed). Never null.
DECLARATION_EXPORT TMainServices &MainServices();
// Installs services (null: the base again); answers the ones replaced.
DECLARATION_EXPORT std::unique_ptr<TMainServices> SetMainServices(std::unique_ptr<TMainServices> services);
// The kinds of the customs value declaration's main sheet and goods sheet,
// which the payment calculation installs at start (it knows the archived DTS
// and the goods item's valuation method).
DECLARATION_EXPORT void SetDtsWindowKindRoutines(std::function<int()> mainKind,
                                                 std::function<int()> goodsKind);

// The editor of the declaration's XML parts that EditXmlPart of the base
// calls (ND, goods item, part kind, flag, reserved, NPP); installed by the
// prints at start, empty until then.
using TXmlPartEditor =
    std::function<bool(const QString &nd, int goodsItem, int partKind, bool flag, int reserved, int npp)>;
DECLARATION_EXPORT TXmlPartEditor &XmlPartEditorHook();
