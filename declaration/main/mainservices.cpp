// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/mainservices.h"

#include "data/client/cdsquery.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/windowclasses.h"
#include "declaration/editors/kl54.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "report/manager/printcalls.h"
#include "declaration/pickers/g44docs.h"
#include "declaration/pickers/g44pref.h"
#include "report/manager/printcalls.h"
#include "declaration/model/dm_p.h"
#include "reference/classifiers/nsipython.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "reference/classifiers/codename.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/currency/fmconversion.h"
#include "reference/currency/fmvaluta.h"
#include "framework/core/hostserver.h"
#include "reference/nomenclature/tnaddinf.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/nomenclature/tnvedversions.h"
#include "reference/registers/reg_tiintf.h"

#include <QtCore/QDebug>

namespace {

// Holds the one replacement object, null until SetMainServices puts something in. Being a
// function-local static, it is built on first use, so a call made during another file's static
// initialisation still finds it ready. The reference lets MainServices read and SetMainServices
// write the same pointer.
std::unique_ptr<TMainServices> &installedServices()
{
    static std::unique_ptr<TMainServices> s_services;
    return s_services;
}

// The checker of IZRNDeclNumberCheck: a count of Decl rows by ND on Decl's database.
std::unique_ptr<TcdsQuery> &declNumberQuery()
{
    // Null means no checker is bound: that is the state before BindDeclNumberChecker succeeds and
    // again after FreeDeclNumberChecker, and CheckDeclNumber tests for it.
    static std::unique_ptr<TcdsQuery> s_query;
    return s_query;
}

} // namespace

// Chooses anew on each call: the installed object if there is one, otherwise a shared
// TMainServices whose methods are the defaults below. Do not keep the returned reference across a
// SetMainServices call, because the object behind it may by then have been destroyed by its new
// owner.
TMainServices &MainServices()
{
    static TMainServices s_base;
    return installedServices() ? *installedServices() : s_base;
}

// Swaps the new object in and hands the previous one to the caller, who then owns it; dropping the
// result destroys it. Passing null goes back to the built-in defaults, and passing an earlier
// result back in restores that object.
std::unique_ptr<TMainServices> SetMainServices(std::unique_ptr<TMainServices> services)
{
    return std::exchange(installedServices(), std::move(services));
}

TMainServices::~TMainServices() = default;

// ---- the declaration list: none until its data module is built ----

bool TMainServices::ListExists()
{
    // This and the other list defaults describe an absent list consistently: it does not exist, it
    // is empty, nothing can be located, and the current values are an empty string and 0. An
    // override should keep these answers in step with each other.
    return false;
}

bool TMainServices::ListIsEmpty()
{
    return true;
}

QString TMainServices::ListCurrentND()
{
    return {};
}

int TMainServices::ListCurrentDeclType()
{
    return 0;
}

bool TMainServices::ListLocateDecl(TDataSet *)
{
    return false;
}

// On this false result the int pointer is left unwritten, so a caller must look at the result
// before using the number.
bool TMainServices::ListFindDeclType(const QString &, int *)
{
    return false;
}

bool TMainServices::ListLocateND(const QString &)
{
    return false;
}

// With no list there is nothing to delete, filter or reload, so this and the next three methods do
// nothing and callers need not ask ListExists first.
void TMainServices::ListDeleteCurrentRow() {}

void TMainServices::ListSwitchFilterOff() {}

void TMainServices::ListReload() {}

void TMainServices::EnsureListOnCurrentDecl() {}

// ---- documents ----

bool TMainServices::NewDeclaration(bool, int, bool)
{
    // All three arguments are ignored here; the caller receives whatever ShowNotBuiltYet returns.
    return ShowNotBuiltYet(QStringLiteral("Создание новой декларации"));
}

bool TMainServices::CreateDTS()
{
    // The leading :: is essential in this and the similar forwarders: without it the name would
    // resolve to the member itself and the call would recurse without end.
    return ::CreateDTS();
}

bool TMainServices::CreateKDT(int number, bool moveCosts, bool ask)
{
    return ::CreateKDT(number, moveCosts, ask);
}

bool TMainServices::CreatePackingApplication()
{
    return ::CreatePackingApplication();
}

bool TMainServices::CreateDealPassport()
{
    return ::CreateDealPassport();
}

bool TMainServices::CreateSpecification()
{
    return ::CreateSpecification();
}

bool TMainServices::CreateConditionalReleaseApplication()
{
    return ::CreateConditionalReleaseApplication();
}

bool TMainServices::CreateLoadingAct()
{
    return ::CreateLoadingAct();
}

bool TMainServices::CreateClosingApplication()
{
    return ::CreateClosingApplication();
}

bool TMainServices::CreateInspectionAct()
{
    return ::CreateInspectionAct();
}

bool TMainServices::PrepareVehicleCard()
{
    return ::PrepareVehicleCard();
}

bool TMainServices::PrepareAccompanyingDocument()
{
    return ::PrepareAccompanyingDocument();
}

void TMainServices::OfferVehicleEntryDeclaration()
{
    ::OfferVehicleEntryDeclaration();
}

// Looks the organisation up in the register service and returns its NOMR3 field, trimmed. Each
// failure on the way, from a missing service to a missing field, ends in an empty string, so the
// caller cannot tell which step failed.
QString TMainServices::RegisterOkpo(const QString &inn, const QString &kpp)
{
    // the register of legal entities, by INN and KPP (KPP empty: by INN alone)
    const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
    // An empty INN stops here, so the register is never searched with a blank key.
    if (!reg || inn.isEmpty())
        return {};
    ComPtr<IZRNDataRecord> record;
    // With a KPP the names in "INN;KPP" and the values in the list pair up by position, so both
    // must keep the same order.
    const HRESULT found = kpp.isEmpty() ? reg->LocateOrganisation(QStringLiteral("INN"), inn, record.put())
                                        : reg->LocateOrganisation(QStringLiteral("INN;KPP"),
                                                                  QVariantList{inn, kpp}, record.put());
    ComPtr<IZRNDataField> field;
    QString okpo;
    // The test is for S_OK exactly, so another success code such as S_FALSE counts as not found.
    // The order of the && chain matters too: record is checked before FindField is called through
    // it, and field is read only after that call has filled it.
    if (found == S_OK && record && record->FindField(QStringLiteral("NOMR3"), field.put()) == S_OK && field)
        field->GetAsString(&okpo);
    return okpo.trimmed();
}

// A hook: code elsewhere assigns a function through the returned reference, and EnsureOpis runs
// it. The other std::function accessors below follow the same pattern, so this file need not know
// who does the work.
std::function<bool()> &InventoryCreator()
{
    static std::function<bool()> s_creator;
    return s_creator;
}

bool TMainServices::EnsureOpis()
{
    // An empty std::function tests false, and calling it would throw std::bad_function_call, hence
    // the check. In the next line the first pair of parentheses fetches the hook and the second
    // runs it.
    if (InventoryCreator())
        return InventoryCreator()();
    return ShowNotBuiltYet(QStringLiteral("Создание описи документов"));
}

// Groups the creators of the transport documents. Each Ensure method tests only its own member, so
// some may be installed while the rest still fall back to the message.
TTransportDocCreators &TransportDocCreators()
{
    static TTransportDocCreators s_creators;
    return s_creators;
}

bool TMainServices::EnsureRWNakl()
{
    if (TransportDocCreators().EnsureRWNakl)
        return TransportDocCreators().EnsureRWNakl();
    return ShowNotBuiltYet(QStringLiteral("Создание железнодорожной накладной"));
}

bool TMainServices::EnsureSMGS()
{
    if (TransportDocCreators().EnsureSMGS)
        return TransportDocCreators().EnsureSMGS();
    return ShowNotBuiltYet(QStringLiteral("Создание накладной малой скорости"));
}

bool TMainServices::EnsureTTN()
{
    if (TransportDocCreators().EnsureTTN)
        return TransportDocCreators().EnsureTTN();
    return ShowNotBuiltYet(QStringLiteral("Создание товарно-транспортной накладной"));
}

bool TMainServices::EnsureTTN2()
{
    if (TransportDocCreators().EnsureTTN2)
        return TransportDocCreators().EnsureTTN2();
    return ShowNotBuiltYet(QStringLiteral("Создание транспортной накладной"));
}

std::function<bool()> &UtilFeesWindowPreparer()
{
    static std::function<bool()> s_prepare;
    return s_prepare;
}

bool TMainServices::PrepareUFees()
{
    if (UtilFeesWindowPreparer())
        return UtilFeesWindowPreparer()();
    return ShowNotBuiltYet(QStringLiteral("Расчет утилизационного сбора"));
}

std::function<bool()> &DepositPreparer()
{
    static std::function<bool()> s_prepare;
    return s_prepare;
}

bool TMainServices::PrepareDeposit()
{
    if (DepositPreparer())
        return DepositPreparer()();
    return ShowNotBuiltYet(QStringLiteral("Расчет депозита"));
}

std::function<int(bool ordinary, bool told)> &InvoiceWindowCreator()
{
    static std::function<int(bool, bool)> s_creator;
    return s_creator;
}

// Without a hook the message is shown and the result is 0; the arguments reach only the hook.
int TMainServices::CreateInvoiceWindow(bool ordinary, bool told)
{
    if (InvoiceWindowCreator())
        return InvoiceWindowCreator()(ordinary, told);
    ShowNotBuiltYet(QStringLiteral("Создание инвойса"));
    return 0;
}

std::function<int(bool forced, int form, TDataSet *source)> &CmrCreator()
{
    static std::function<int(bool, int, TDataSet *)> s_creator;
    return s_creator;
}

// The fallback result here is 1, unlike the 0 of CreateInvoiceWindow, so the int results of the
// two methods must not be read alike.
int TMainServices::CreateCMR(bool told, int form, TDataSet *table)
{
    if (CmrCreator())
        return CmrCreator()(told, form, table);
    ShowNotBuiltYet(QStringLiteral("Создание CMR"));
    return 1;
}

namespace {

// Both routines start empty, and each is tested on its own, so one sheet can have a computed kind
// while the other uses its generic one.
struct TMainDtsWindowKinds
{
    std::function<int()> mainKind;
    std::function<int()> goodsKind;
};

TMainDtsWindowKinds &MainDtsWindowKinds()
{
    static TMainDtsWindowKinds kinds;
    return kinds;
}

// Without the calculation the sheets are unknown: the generic kinds open.
int MainDtsWindowKind(const std::function<int()> &routine, int generic)
{
    if (routine)
        return routine();
    // One flag serves both sheets: std::exchange returns the old value, so the first call without
    // a routine logs the warning and later ones stay silent, whichever sheet asks.
    static bool logged = false;
    if (!std::exchange(logged, true))
        qWarning().noquote() << "the DTS sheets' window kinds come with the payment calculation, which is "
                                "not installed: the generic sheets open";
    return generic;
}

} // namespace

// Replaces both routines at once; passing an empty function for one brings its generic kind back.
void SetDtsWindowKindRoutines(std::function<int()> mainKind, std::function<int()> goodsKind)
{
    MainDtsWindowKinds() = {std::move(mainKind), std::move(goodsKind)};
}

int TMainServices::GetDTSMainWindowKind()
{
    // The routine is looked up at each call, so one installed later takes effect at once. Until
    // then the answer is 3 here and 142 in GetDTSWindowKind.
    return MainDtsWindowKind(MainDtsWindowKinds().mainKind, 3);
}

int TMainServices::GetDTSWindowKind()
{
    return MainDtsWindowKind(MainDtsWindowKinds().goodsKind, 142);
}

std::function<bool()> &PriceListDialogRoutine()
{
    static std::function<bool()> s_routine;
    return s_routine;
}

bool TMainServices::ShowPriceListDialog()
{
    if (PriceListDialogRoutine())
        return PriceListDialogRoutine()();
    return ShowNotBuiltYet(QStringLiteral("Окно \"Список услуг\""));
}

TOutsideWindowOpener &OutsideWindowOpener()
{
    static TOutsideWindowOpener s_opener;
    return s_opener;
}

// Without an opener the result is null, so callers must test it before use; in that case the
// adjustment flag only selects which message text appears.
ComPtr<IZRNWindow> TMainServices::OpenOutsideWindow(bool adjustment)
{
    if (OutsideWindowOpener())
        return OutsideWindowOpener()(adjustment);
    ShowNotBuiltYet(adjustment ? QStringLiteral("Окно дополнений к КДТ")
                               : QStringLiteral("Окно дополнений к ДТ"));
    return nullptr;
}

TXmlPartEditor &XmlPartEditorHook()
{
    static TXmlPartEditor editor;
    return editor;
}

// The hook takes its arguments in another order than this method: refresh comes before reserved,
// and the adjustment goes last. A missing adjustment is passed as 0, so the editor cannot tell it
// from an explicit 0.
bool TMainServices::EditXmlPart(const QString &nd, int goodsItem, int partKind, std::optional<int> adjustment,
                                int reserved, bool refresh)
{
    if (const TXmlPartEditor &editor = XmlPartEditorHook())
        return editor(nd, goodsItem, partKind, refresh, reserved, adjustment.value_or(0));
    return ShowNotBuiltYet(QStringLiteral("Редактор XML-частей декларации"));
}

// ---- supplements and print texts ----

std::function<void(int)> &OutsidePointEditor()
{
    static std::function<void(int)> s_editor;
    return s_editor;
}

std::function<void(int, const QString &, const QStringList &, const QString &)> &OutsideTableEditor()
{
    static std::function<void(int, const QString &, const QStringList &, const QString &)> s_editor;
    return s_editor;
}

// Has no result, so the caller is not told whether the editor ran or only the message was shown.
void TMainServices::EditOutsidePoint(int point)
{
    if (OutsidePointEditor())
        OutsidePointEditor()(point);
    else
        ShowNotBuiltYet(QStringLiteral("Редактор дополнений"));
}

void TMainServices::EditOutsideTable(int point, const QString &table, const QStringList &keyFields,
                                     const QString &caption)
{
    if (OutsideTableEditor())
        OutsideTableEditor()(point, table, keyFields, caption);
    else
        ShowNotBuiltYet(QStringLiteral("Редактор дополнений"));
}

std::function<void()> &G44MaskBookOpener()
{
    static std::function<void()> s_opener;
    return s_opener;
}

void TMainServices::EditG44NumberMask()
{
    if (G44MaskBookOpener())
        G44MaskBookOpener()();
    else
        ShowNotBuiltYet(QStringLiteral("Справочник масок номеров документов графы 44"));
}

std::function<void()> &XmlPartTextsRegenerator()
{
    static std::function<void()> s_regenerator;
    return s_regenerator;
}

std::function<void(IZRNServer *server)> &XmlMappingRegistrar()
{
    static std::function<void(IZRNServer * server)> s_registrar;
    return s_registrar;
}

// Without a hook this goes to LogMissingReference, not to ShowNotBuiltYet as the editors above do.
void TMainServices::RegenerateXmlPartTexts()
{
    if (XmlPartTextsRegenerator())
        XmlPartTextsRegenerator()();
    else
        LogMissingReference(QStringLiteral("Перегенерация текстов XML-частей (пока не входит в программу)"));
}

void TMainServices::UpdateAddressTexts(int graph)
{
    RunAddressTexts(graph);
}

std::function<void(int graph, bool showErrors)> &OutsideTextsGenerator()
{
    static std::function<void(int, bool)> s_generator;
    return s_generator;
}

// showErrors reaches only the installed generator; the fallback function takes the graph alone, so
// the flag is dropped there.
void TMainServices::GenerateAllOutsideTexts(int graph, bool showErrors)
{
    if (OutsideTextsGenerator())
        OutsideTextsGenerator()(graph, showErrors);
    else
        ::GenerateAllOutsideTexts(graph); // logged as missing until it is installed
}

void TMainServices::UpdatePartyPrintTexts(int graph)
{
    ::UpdatePartyPrintTexts(graph);
}

HRESULT TMainServices::PrintReport(const GUID &reportType, const QStringList &names,
                                   const QStringList &values)
{
    // The global PrintReport takes variants, so the texts are copied one by one. Order is kept,
    // which leaves values[i] beside names[i]; the two lengths are not compared here.
    QVariantList texts;
    for (const QString &v : values)
        texts.append(v);
    return ::PrintReport(reportType, names, texts);
}

// ---- field settings ----

QString TMainServices::FieldSettingsTableName()
{
    // Gives an empty name while either the data module or its Fields table is missing.
    return dm && dm->Fields ? dm->Fields->TableName : QString();
}

void TMainServices::SetFieldsTable(int table)
{
    if (dd)
        dd->SetFieldsTable(table);
}

bool TMainServices::RestoreDefaultFieldSettings()
{
    return ::RestoreDefaultFieldSettings();
}

// ---- the secondary documents' data module ----

namespace {

// Whether dd's table holds a row of that declaration, asked of the database so
// that a closed table need not be opened for a menu mark.
bool MainServicesDeclHasRows(const QString &table, const QString &nd)
{
    // A null dd, an unknown table name or an empty ND all give false before any query is sent.
    TcdsTable *t = dd ? dd->FindTable(table) : nullptr;
    if (!t || nd.isEmpty())
        return false;
    // The declaration number travels as the bound parameter :ND and not as part of the SQL text,
    // so quotes inside it cannot break the statement.
    const QVariant count = dmsql::Scalar(
        t, dmsql::Text(t, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}),
        {{QStringLiteral("ND"), nd}});
    // An invalid result converts to 0 and so reads as no rows; a count of 3 gives true.
    return count.toInt() > 0;
}

} // namespace

// Takes one of two routes: an open table is asked directly, while for a closed one the rows are
// counted in the database under the ND of the open Decl. If Decl is closed as well, the answer is
// false.
bool TMainServices::DocumentTableHasRows(const QString &table)
{
    TcdsTable *t = dd ? dd->FindTable(table) : nullptr;
    if (t && t->Active()) // it follows the current declaration, rows not yet posted included
        return !t->IsEmpty();
    return dm && dm->Decl->Active() &&
           MainServicesDeclHasRows(table, dm->Decl->FieldByName(QStringLiteral("ND"))->AsString());
}

// Uses the ND of the list's current row, not that of Decl, so it also serves declarations that are
// not open. It always asks the database, so rows not yet posted are not counted.
bool TMainServices::ListDeclHasDocument(const QString &table)
{
    const TdmList *list = ExistingListData();
    return list && MainServicesDeclHasRows(table, list->CurrentND());
}

// ---- reference data and windows ----

QString TMainServices::DeclTypeText(int type)
{
    TcdsTable *types = dm_nsi ? dm_nsi->Table(QStringLiteral("Types")) : nullptr;
    if (!types)
        return {};
    // The table has to be open before Lookup can search it.
    types->Open();
    const QVariantList values =
        types->Lookup(QStringLiteral("TYPE"), type, QStringLiteral("ABBR;NAME")).toList();
    // A type that is not found yields a value that converts to an empty list, so this size check
    // also covers the no-match case.
    if (values.size() != 2)
        return {};
    // Lookup returns the fields in the order requested, ABBR then NAME, and the text puts them the
    // other way round: ABBR "AB" with NAME "Some type" gives "Some type - AB".
    return QStringLiteral("%1 - %2").arg(values[1].toString().trimmed(), values[0].toString().trimmed());
}

void TMainServices::ShowCurrencyConverter(const QDate &date)
{
    ::ShowCurrencyConverter(date.isValid() ? QDateTimeToDateTime(date.startOfDay()) : 0);
}

void TMainServices::ShowValutaRates(const QString &code, const QDate &date)
{
    ::ShowValutaRates(code, date);
}

void TMainServices::ShowTnvedWindow(const QDate &date)
{
    const ComPtr<IZRNTnvedWindows> windows = HostService<IZRNTnvedWindows>();
    if (!windows) {
        ShowNotBuiltYet(QStringLiteral("Окно ТН ВЭД"));
        return;
    }
    // The date is taken at the start of its day, and an invalid date is passed on as 0.
    const TDateTime day = date.isValid() ? QDateTimeToDateTime(date.startOfDay()) : 0;
    windows->BrowseCode(GetTnvedVersionForDate(true, day), QString());
}

void TMainServices::ShowTnvedAddInfo(const QDate &date)
{
    // GetTnvedVersionForDate is inside the try as well, so an EZRNError from either call becomes a
    // message and does not reach the caller. Exceptions of other types still pass through; the
    // other handlers below work the same way.
    try {
        const TDateTime day = date.isValid() ? QDateTimeToDateTime(date.startOfDay()) : 0;
        ShowTnAddInfClassifier(GetTnvedVersionForDate(true, day));
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TMainServices::ShowDeclarantDirectory()
{
    try {
        ShowKL54Directory();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TMainServices::ShowCountries(const QString &caption)
{
    // Oksmt is read straight from the data module, so the module must be tested first; the caption
    // then serves as the message.
    if (!dm_nsi) {
        ShowNotBuiltYet(caption);
        return;
    }
    ShowCodeName(CodeNameClass<TfmOksmt_ex>(), dm_nsi->Oksmt, caption, true);
}

void TMainServices::ShowKtamList(const QString &caption)
{
    try {
        ::ShowKtamList(caption, QDateTime());
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TMainServices::ShowWarehouses()
{
    try {
        ShowSkladClassifier(NowDateTime());
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TMainServices::ShowTerms(const QString &caption)
{
    // One null check below covers both cases: no data module, or no table of that name in it.
    TcdsTable *terms = dm_nsi ? dm_nsi->Table(QStringLiteral("Sroki")) : nullptr;
    if (!terms) {
        ShowNotBuiltYet(QStringLiteral("Справочник \"%1\"").arg(caption));
        return;
    }
    ShowCodeName(CodeNameClass<TfmCodeName>(), terms, caption, true);
}

void TMainServices::ShowPreferences(const QString &type, const QString &caption)
{
    TcdsTable *preferences = dm_nsi ? dm_nsi->Table(QStringLiteral("Kod_pref")) : nullptr;
    if (!preferences) {
        ShowNotBuiltYet(QStringLiteral("Справочник \"%1\"").arg(caption));
        return;
    }
    ShowCodeNameOfType(CodeNameClass<TfmTypeCode>(), preferences, type, true, caption);
}

void TMainServices::ShowG44DocKinds(const QString &caption)
{
    try {
        SelectG44DocCode(caption, QString(), true, QString());
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// ---- the number checker ----

bool TMainServices::BindDeclNumberChecker()
{
    if (!dm || !dm->Decl)
        return false;
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(dm->Decl);
    if (!query)
        return false;
    // avoid: the PostgreSQL driver would make the quoted names texts
    query->ConvertQuotes = false;
    query->SetSQLText(
        dmsql::Text(dm->Decl, QStringLiteral("SELECT COUNT(*) AS CNT FROM %0 WHERE %1 = :ND"), {"ND"}));
    declNumberQuery() = std::move(query);
    return true;
}

// May be called with nothing bound. Afterwards CheckDeclNumber answers 0 until
// BindDeclNumberChecker succeeds again.
void TMainServices::FreeDeclNumberChecker()
{
    declNumberQuery().reset();
}

// Returns 1 if at least one Decl row has this number and 0 otherwise. It also returns 0 when no
// checker is bound, so 0 alone does not prove that the number is free.
int TMainServices::CheckDeclNumber(const QString &nd)
{
    TcdsQuery *query = declNumberQuery().get();
    if (!query)
        return 0;
    // The query is kept between calls, so it is closed before the parameter changes; the Open
    // below then runs it with the new number.
    query->Close();
    query->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
    query->Open();
    const int count = query->FieldCount() > 0 ? query->Fields(0)->AsInteger() : 0;
    query->Close();
    // The count is reduced to a flag: 3 matching rows give 1, the same as a single one.
    return count > 0 ? 1 : 0;
}
