// SPDX-License-Identifier: GPL-3.0-or-later
// The window dispatcher: every document window opens here, by window kind.
#include "declaration/main/mainform.h"

#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/core/windowhandles.h"
#include "framework/core/windowkind.h"
#include "framework/windows/zrn_documentintf.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>

#include <algorithm>
#include <initializer_list>

namespace {

// Opens the document windows of the main window by kind number and routes keys, tool buttons and
// document commands to the window shown. OpenDocumentWindow first checks whether the current
// window already answers the request, then has openKind prepare the data and create the window by
// class name, and finally records the kind in the history and shows the window. A null window from
// openKind means that there is nothing to show, and the history stays as it was. The kind recorded
// may differ from the kind asked for, because openKind rewrites it through its second parameter.
// m_windowOpening refuses nested openings, which is why the settings dialog waits until it is
// cleared.
bool dsDeclOpen()
{
    return dm && dm->Decl && dm->Decl->Active();
}

// A null or closed table counts as 0 records, so callers can compare the count without checking
// the table first.
int dsRecordCount(TDataSet *table)
{
    return table && table->Active() ? table->RecordCount() : 0;
}

// Gives 0 for a null, closed or empty table and for a missing field as well, so a caller cannot
// tell these from a stored 0.
int dsFieldInt(TDataSet *table, const char *name)
{
    const TField *field =
        table && table->Active() && !table->IsEmpty() ? table->FindField(QString::fromLatin1(name)) : nullptr;
    return field ? field->AsInteger() : 0;
}

QWidget *dsWidgetOf(IZRNWindow *window)
{
    // Stays 0 when there is no window or the window reports no handle, and both cases end in
    // nullptr.
    quintptr handle = 0;
    if (window)
        window->GetHandle(&handle);
    return handle ? WidgetFromHandle(handle) : nullptr;
}

// The return value tells whether the window has the interface; what the method itself returned
// goes to *result, which is written only in that case.
template <typename I>
bool dsCall(IUnknown *window, HRESULT (I::*method)(QObject *), QObject *argument, HRESULT *result)
{
    ComPtr<I> intf;
    if (!Supports(window, intf))
        return false;
    *result = (intf.get()->*method)(argument);
    return true;
}

// The one method of a document interface of the window; false when the window lacks it.
bool dsCallDocumentMethod(IUnknown *window, REFIID iid, QObject *argument, HRESULT *result)
{
    if (iid == IID_IZRNDocumentPrint)
        return dsCall(window, &IZRNDocumentPrint::Print, argument, result);
    if (iid == IID_IZRNDocumentOutput)
        return dsCall(window, &IZRNDocumentOutput::Output, argument, result);
    if (iid == IID_IZRNDocumentCheck)
        return dsCall(window, &IZRNDocumentCheck::Check, argument, result);
    if (iid == IID_IZRNDocumentFind)
        return dsCall(window, &IZRNDocumentFind::Find, argument, result);
    if (iid == IID_IZRNDocumentLock)
        return dsCall(window, &IZRNDocumentLock::Lock, argument, result);
    // An interface outside this list is treated like one the window lacks, and *result keeps the
    // caller's value.
    return false;
}

// Indexed by kind - wkPril6 in openKind, so the order has to follow the numbers of the kinds:
// wkPril6 itself takes "TfmPril6", and the kind two above it takes "TfmTir_ek".
const char *const dsRegisterClasses[] = {"TfmPril6",  "TfmTir6",   "TfmTir_ek", "TfmTir_im",
                                         "TfmTir_tr", "TfmTir_pr", "TfmGTD_OUT"};

ComPtr<IZRNWindow> dsCreate(const char *className, int parameter = 0)
{
    return CreateDocumentWindow(QString::fromLatin1(className), parameter);
}

// The windows of the secondary documents whose command asks for and writes a
// new record before its window opens.
QStringList dsRecordWindowClasses(int kind)
{
    const auto list = [](std::initializer_list<const char *> names) {
        QStringList classes;
        for (const char *name : names)
            classes.append(QString::fromLatin1(name));
        return classes;
    };
    // Kinds whose command may end in one of several windows share one list. The first name is the
    // one shown to the user when none of them is registered.
    switch (kind) {
    case wkCmr:
    case wkCmrList:
    case wkCmrNote:
    case wkCmrNote2:
        return list({"TfmCMRList", "TfmCMR", "TfmCMR2"});
    case wkInvoice:
    case wkExportInvoice:
    case wkInvoiceList:
    case wkExportInvoiceOrList:
        return list({"TfmInvoice", "TfmInvoiceList"});
    case wkSpecif:
        return list({"TfmSpecif"});
    case wkAtdAvto:
        return list({"TfmAtd_avto"});
    case wkRWNakl:
        return list({"TfmRWNakl"});
    case wkSmgs:
        return list({"TfmSMGS"});
    case wkSmgsAdd:
        return list({"TfmSMGSadd"});
    case wkUpZayv:
        return list({"TfmUpZayv"});
    case wkAktZagr:
        return list({"TfmAktZagr"});
    case wkTovSopr:
        return list({"TfmTovSopr"});
    case wkZayv:
        return list({"TfmZayv"});
    case wkPreGtd:
        return list({"TfmpreGTD"});
    case wkAutoDecl:
        return list({"TfrAutoDecl"});
    case wkTtn:
        return list({"TfmTTN"});
    case wkTtn2:
        return list({"TfmTTN2"});
    case wkOpis:
        return list({"TfmOpis"});
    case wkCardTs:
        return list({"TfmCardTs"});
    case wkPasport:
        return list({"TfmPasport"});
    case wkUFees:
        return list({"TfmUFees"});
    case wkDeposit:
        return list({"TfmDeposit"});
    default:
        return {};
    }
}

// Until a document's window is in the program its command says so once and
// asks nothing, so that no empty record is left behind.
bool dsRecordWindowBuilt(int kind)
{
    const QStringList classes = dsRecordWindowClasses(kind);
    // One registered class is enough. An empty list means that the kind is outside this group, and
    // the check does not hold it back.
    if (classes.isEmpty() || std::any_of(classes.begin(), classes.end(), IsWindowClassRegistered))
        return true;
    ShowNotBuiltYet(WindowNotBuiltText(classes.first()));
    return false;
}

} // namespace

ComPtr<IZRNWindow> TfmMain::OpenDocumentWindow(int kind)
{
    ComPtr<IZRNWindow> window;
    // Creating a window can run code that asks for another one; such a nested request gets null
    // while the first is under way.
    if (m_windowOpening)
        return window;

    IZRNHistoryManager *history = History();
    // The history compares openers by address, and a class with several interfaces has several
    // IUnknown addresses. The same cast is used in CanGoBackOnEsc, so the pointers can match.
    IUnknown *self = static_cast<IZRNShowWindow *>(this);
    if (IZRNWindow *shown = CurrentWindow()) {
        int current = history ? history->GetCurrentData() : -1;
        const ComPtr<IZRNHistoryEnum> pairs = ComPtr<IZRNHistoryManager>(history).As<IZRNHistoryEnum>();
        bool mine = false;
        // With a single history entry of one of the start kinds, the window shown is taken as the
        // declaration list, whoever is recorded as its opener.
        if (pairs && pairs->Count() == 1 &&
            (current == wkDeclList || current == wkDefault || current == wkNoWindow)) {
            current = wkDeclList; // the list shown at start
            mine = true;
        } else if (history) {
            ComPtr<IUnknown> opener;
            history->GetCurrent(opener.put());
            // The kind number of an entry is compared below only if this window opened it; a
            // number from another opener is not matched against the kinds here.
            mine = opener.get() == self;
        }
        if (mine) {
            if (kind == wkDeclList && (current == wkNoWindow || current == wkDefault))
                return window;
            // The request is already met: the shown window is returned without a new history entry
            // and without the focus event below.
            if (current == kind || (kind == wkDefault && current == wkDeclList))
                return ComPtr<IZRNWindow>(shown);
        }
        // lets the shown window finish its edit before another one replaces it
        if (QWidget *widget = dsWidgetOf(shown)) {
            QEvent focusChanged(MessageEvent(MessageFocusChanged));
            // sendEvent returns after the event has been handled, so the edit is dealt with before
            // openKind touches the tables.
            QCoreApplication::sendEvent(widget, &focusChanged);
        }
    }

    // Starts as the kind asked for; openKind changes it where the window opened stands under
    // another kind.
    int recorded = kind;
    bool settings = false;
    m_windowOpening = true;
    try {
        // Without an open declaration table no kind opens, not even the settings.
        if (dsDeclOpen()) {
            if (kind == wkSettings)
                settings = true; // runs once the dock may change again
            else
                window = openKind(kind, recorded);
        }
    } catch (const ECannotCreateWindow &) {
        // A window that cannot be created is treated as nothing to open. Other exceptions go on to
        // the caller, but only after the flag is cleared, since otherwise later requests would be
        // refused.
        window = nullptr;
    } catch (...) {
        m_windowOpening = false;
        throw;
    }
    m_windowOpening = false;
    if (settings)
        runSettingsDialog();
    // Nothing was created, so the history and the window shown stay untouched.
    if (!window)
        return window;

    if (ComPtr<IZRNWindowKind> windowKind; Supports(window, windowKind))
        windowKind->SetWindowKind(recorded);
    // wkDefault is a request for whatever stands there by default and leaves no entry to return
    // to.
    if (kind != wkDefault && history) {
        history->Push(self, recorded);
        // one earlier entry for the customs value declaration's main sheet and one for its goods sheets
        if (recorded == wkDtsMain || recorded == wkDts1 || recorded == wkDts2) {
            for (const int k : {wkDtsMain, wkDts1, wkDts2})
                history->Remove(self, k);
        } else if (recorded >= wkDtsSheetFirst && recorded <= wkDtsSheetLast) {
            for (int k = wkDtsSheetFirst; k <= wkDtsSheetLast; ++k)
                history->Remove(self, k);
        }
    }
    ShowWindow(window.get());
    return window;
}

// Tries the number ranges first, then the check for built windows, then the single kinds. It
// returns null when the user declined, when the preparation failed or when the command has no
// window of its own. On entry the second parameter holds the kind asked for.
ComPtr<IZRNWindow> TfmMain::openKind(int kind, int &recorded)
{
    TMainServices &services = MainServices();
    // Called before windows that work on the current declaration, so that the list and the window
    // stand on the same one.
    const auto listPositioned = [&services] { services.EnsureListOnCurrentDecl(); };
    const auto cond7 = [] { return DeclTypeHasCond(7); };

    if (kind >= wkNewDecl && kind <= wkNewDeclLast) {
        // Recorded as the main sheet, so going back in the history reopens the sheet and does not
        // create another declaration.
        recorded = wkDeclMain;
        return openNewDeclaration(kind);
    }
    // The journal gets its zero-based place in the range as the window parameter.
    if (kind >= wkDeliveryJournalFirst && kind <= wkDeliveryJournalLast)
        return dsCreate("TfmMagaz", kind - wkDeliveryJournalFirst);
    if (kind >= wkPril6 && kind <= wkGtdOut)
        return dsCreate(dsRegisterClasses[kind - wkPril6]);
    // Only the local kind changes here; openDts then writes the actual sheet kind to the second
    // parameter.
    if (kind >= wkDtsSheetFirst && kind <= wkDtsSheetLast)
        kind = wkDtsGoods; // a goods sheet of the customs value declaration, by its form and method
    if (kind >= wkXmlPartFirst && kind <= wkXmlPartLast) {
        // The part is edited without a window in the dock, so null is returned.
        editXmlPart(kind);
        return nullptr;
    }

    // Has to stand before the switch, whose cases call services that may write a new record.
    if (!dsRecordWindowBuilt(kind))
        return nullptr;
    switch (kind) {
    case wkDeclList:
        ReloadIfDeclMarked();
        return dsCreate("TfmListGtd");
    case wkDeclMain:
        ReloadIfDeclMarked();
        listPositioned();
        recorded = wkDeclMain;
        return openMainSheet();
    case wkDeclAdditional:
        listPositioned();
        // A closed goods table counts as 0 and leads to the question too. Answering no opens
        // nothing.
        if (dsRecordCount(dm->Doblist) <= 1 &&
            !AskYesNo(QStringLiteral("В данной декларации только один товар (добавочные листы отсутствуют). "
                                     "Добавить второй товар?")))
            return nullptr;
        return dsCreate("TfmGtd_Dob");
    case wkDtsMain:
    case wkDts1:
    case wkDts2:
        listPositioned();
        // The three kinds share one path: the form comes from the data in openDts, not from the
        // kind asked for.
        return openDts(wkDtsMain, recorded);
    case wkDtsGoods:
        listPositioned();
        if (dm->dts && dm->dts->Active() && !dm->dts->IsEmpty()) {
            // the flag is stored as text ("True", "1"): read as a number it raised for a form-1 DTS
            const TField *equal = dm->dts->FindField(QStringLiteral("isEQ"));
            const QString flag = equal ? equal->AsString().trimmed().toLower() : QString();
            // After lowering the case, "True", "1" and "yes" stop here, while "False", "0" and a
            // missing field go on to the sheet.
            if (flag == u"1" || flag.startsWith(u't') || flag.startsWith(u'y')) {
                ShowWarningMsg(
                    QStringLiteral("Внимание! В Вашей ДТС таможенная стоимость товаров равна цене, "
                                   "фактически уплаченной или подлежащей уплате. Редактирование "
                                   "товарной части невозможно!"));
                return nullptr;
            }
        }
        return openDts(wkDtsGoods, recorded);
    case wkDtsGoodsList:
    case wkDtsOutside:
        listPositioned();
        // The type condition is tested first, so CreateDTS is not called for a declaration type
        // that has it.
        if (cond7() || !services.CreateDTS())
            return nullptr;
        return dsCreate(kind == wkDtsGoodsList ? "TfmListDts" : "TfmDTSOutside");
    case wkGoodsList:
        listPositioned();
        return dsCreate("TfmListGoods");
    case wkD47List:
        return dsCreate("TfmListD47");
    case wkOsago:
        return dsCreate("TfmOSAGO");
    case wkOsagoList:
        return dsCreate("TfmLstOsago");
    case wkDeclSupplement:
    case wkKdtSupplement:
        listPositioned();
        return services.OpenOutsideWindow(kind == wkKdtSupplement);
    case wkOpis:
        listPositioned();
        return services.EnsureOpis() ? dsCreate("TfmOpis") : nullptr;
    case wkCardTs:
        listPositioned();
        return services.PrepareVehicleCard() ? dsCreate("TfmCardTs") : nullptr;
    case wkPasport:
        return services.CreateDealPassport() ? dsCreate("TfmPasport") : nullptr;
    case wkInvoice:
    case wkExportInvoice:
    case wkInvoiceList:
    case wkExportInvoiceOrList: {
        // An answer of 0 opens nothing. For wkExportInvoiceOrList an answer of 1 opens the list,
        // and another answer opens the invoice, recorded as wkExportInvoice.
        const int answer = services.CreateInvoiceWindow(kind == wkInvoice, false);
        if (answer == 0)
            return nullptr;
        if (kind == wkInvoiceList || (kind == wkExportInvoiceOrList && answer == 1)) {
            recorded = wkInvoiceList;
            return dsCreate("TfmInvoiceList");
        }
        recorded = kind == wkExportInvoiceOrList ? int(wkExportInvoice) : kind;
        return dsCreate("TfmInvoice");
    }
    case wkSpecif:
        return services.CreateSpecification() ? dsCreate("TfmSpecif") : nullptr;
    case wkAtdAvto:
        listPositioned();
        return services.CreateInspectionAct() ? dsCreate("TfmAtd_avto") : nullptr;
    case wkCmr:
    case wkCmrList:
    case wkCmrNote:
    case wkCmrNote2: {
        listPositioned();
        // An answer of exactly 1 opens nothing; otherwise its bits are tested. For wkCmr an answer
        // of 2 or 6 opens the list, 4 opens "TfmCMR" and 0 opens "TfmCMR2". Both note windows are
        // recorded as wkCmrNote.
        const int answer = services.CreateCMR(false, 1, nullptr);
        if (answer == 1)
            return nullptr;
        if (kind == wkCmrList || (kind == wkCmr && (answer & 2))) {
            recorded = wkCmrList;
            return dsCreate("TfmCMRList");
        }
        recorded = wkCmrNote;
        return dsCreate(kind == wkCmrNote || (answer & 4) ? "TfmCMR" : "TfmCMR2");
    }
    case wkRWNakl:
        listPositioned();
        return services.EnsureRWNakl() ? dsCreate("TfmRWNakl") : nullptr;
    case wkSmgs:
    case wkSmgsAdd:
        listPositioned();
        return services.EnsureSMGS() ? dsCreate(kind == wkSmgs ? "TfmSMGS" : "TfmSMGSadd") : nullptr;
    case wkUpZayv:
        listPositioned();
        return services.CreatePackingApplication() ? dsCreate("TfmUpZayv") : nullptr;
    case wkRaznar:
        return dsCreate("TfmRaznar");
    case wkAktZagr:
        return services.CreateLoadingAct() ? dsCreate("TfmAktZagr") : nullptr;
    case wkTovSopr:
        listPositioned();
        return services.PrepareAccompanyingDocument() ? dsCreate("TfmTovSopr") : nullptr;
    case wkZayv:
        return services.CreateClosingApplication() ? dsCreate("TfmZayv") : nullptr;
    case wkPreGtd:
        return services.CreateConditionalReleaseApplication() ? dsCreate("TfmpreGTD") : nullptr;
    case wkAutoDecl:
        // The offer has no result to check, so the window opens whatever the user decides.
        services.OfferVehicleEntryDeclaration();
        return dsCreate("TfrAutoDecl");
    case wkTtn:
        return services.EnsureTTN() ? dsCreate("TfmTTN") : nullptr;
    case wkScheta:
        services.ListLocateDecl(nullptr);
        return dsCreate("TfmScheta");
    case wkPriceList:
        // A dialog of its own and not a dock window, hence the null result.
        services.ShowPriceListDialog();
        return nullptr;
    case wkRaznarList:
        return dsCreate("TfmRaznarList");
    case wkRetired:
        ShowWarningMsg(QStringLiteral("Тип окна %1 больше не поддерживается!").arg(int(wkRetired)));
        return nullptr;
    case wkTtn2:
        return services.EnsureTTN2() ? dsCreate("TfmTTN2") : nullptr;
    case wkUFees:
        return services.PrepareUFees() ? dsCreate("TfmUFees") : nullptr;
    case wkDeposit:
        return services.PrepareDeposit() ? dsCreate("TfmDeposit") : nullptr;
    case wkAlkSprSheet:
    case wkAlkSprTable:
        listPositioned();
        return dsCreate(kind == wkAlkSprSheet ? "TfmAlkSprSheet" : "TfmAlkSprTable");
    case wkKdtMain:
    case wkKdtAdditional:
    case wkKdtGoodsList:
        return openKdt(kind);
    default: {
        // -1 is the program's first list, 71 and 300 the list without a close button
        if (kind != -1 && kind != 71 && kind != 300)
            ShowWarningMsg(QStringLiteral("Неизвестный вид окна: %1. Открыт список деклараций.").arg(kind));
        ReloadIfDeclMarked();
        // Recorded as the list, so that the history does not carry a kind that has no window.
        recorded = wkDeclList;
        ComPtr<IZRNWindow> list = dsCreate("TfmListGtd");
        // the list shown for an unknown kind has no close button; the first
        // list of the program (-1) has one, which ends the program
        if (list && kind != -1)
            SuppressCloseButton();
        return list;
    }
    }
}

ComPtr<IZRNWindow> TfmMain::openMainSheet()
{
    // Puts the goods table on its first record before the main sheet is created.
    if (dm->Doblist && dm->Doblist->Active())
        dm->Doblist->First();
    // The window class depends on the type, so the type has to be set before GetDeclType is asked.
    // Type 252 opens "TfmEk92", the others "TfmGTD".
    if (!CheckDeclTypeSet())
        return nullptr;
    return dsCreate(GetDeclType() == 252 ? "TfmEk92" : "TfmGTD");
}

ComPtr<IZRNWindow> TfmMain::openNewDeclaration(int kind)
{
    // The lower three bits of the distance from wkNewDecl carry the flags. A distance of 0 makes
    // the client optional and passes -1, no preset type; if both the import and the export flag
    // are set, import wins with 2.
    const int n = (kind - wkNewDecl) & 7;
    const bool clientOptional = !(n & wkNewDeclClientFlag);
    const int type = (n & wkNewDeclImportFlag) ? 2 : (n & wkNewDeclExportFlag) ? 1 : -1;
    // Sets the gate back to true on each way out, including a cancelled dialog and an exception.
    const auto reopen = qScopeGuard([this] { m_newDeclGate = true; });
    m_newDeclGate = false;
    // The gate is false while the new declaration is being made and takes over the result, so a
    // refusal returns null just below.
    m_newDeclGate = MainServices().NewDeclaration(clientOptional, type, true);
    if (!m_newDeclGate)
        return nullptr;
    // The list moves to the new record before the main sheet opens on it.
    MainServices().ListLocateDecl(dm->Decl);
    m_newDeclGate = true;
    return openMainSheet();
}

ComPtr<IZRNWindow> TfmMain::openDts(int kind, int &recorded)
{
    TMainServices &services = MainServices();
    // Both the main sheet and the goods sheets need an existing DTS record; without one, or for a
    // type with condition 7, nothing opens.
    if (DeclTypeHasCond(7) || !services.CreateDTS())
        return nullptr;
    if (kind == wkDtsMain) {
        // The stored form decides between the two main sheets. A kind that is neither of them
        // opens nothing.
        recorded = services.GetDTSMainWindowKind();
        if (recorded == wkDts1)
            return dsCreate("TfmDts1");
        if (recorded == wkDts2)
            return dsCreate("TfmDts2");
        return nullptr;
    }
    recorded = services.GetDTSWindowKind();
    switch (recorded) {
    case wkDts1Dob:
        return dsCreate("TfmDts1_dob");
    case wkDts3Dob:
        return dsCreate("TfmDts3_dob");
    case wkDts2Dob4:
        return dsCreate("TfmDts2_dob4");
    case wkDts2Dob5:
        return dsCreate("TfmDts2_dob5");
    case wkDts2Dob6:
        return dsCreate("TfmDts2_dob6");
    case wkDts4Dob2:
        return dsCreate("TfmDts4_dob2");
    case wkDts4Dob5:
        return dsCreate("TfmDts4_dob5");
    // Kinds not listed above open "TfmDts2_dob2", while the recorded kind stays as the service
    // gave it.
    default:
        return dsCreate("TfmDts2_dob2");
    }
}

ComPtr<IZRNWindow> TfmMain::openKdt(int kind)
{
    MainServices().EnsureListOnCurrentDecl();
    if (DeclTypeHasCond(7))
        return nullptr;
    // Unlike wkDeclAdditional this does not ask but throws. OpenDocumentWindow clears its opening
    // flag and passes the exception on.
    if (kind == wkKdtAdditional && dsRecordCount(dm->Doblist) < 2)
        throw EZRNError(
            QStringLiteral("В данной декларации только один товар (добавочные листы отсутствуют)"));
    // The number comes from the current record of the table and is 0 when there is none.
    if (!MainServices().CreateKDT(dsFieldInt(dm->kdt, "NPP"), false, true))
        return nullptr;
    // Moved before the window is created, so that it opens on the last record.
    if (m_kdtGoToLast && dm->kdt && dm->kdt->Active())
        dm->kdt->Last();
    ComPtr<IZRNWindow> window = dsCreate(kind == wkKdtMain         ? "TfmKdt"
                                         : kind == wkKdtAdditional ? "TfmKdt_dob"
                                                                   : "TfmListKdtGoods");
    // The wish holds for one opening: the next one keeps the record the table stands on.
    m_kdtGoToLast = false;
    return window;
}

void TfmMain::editXmlPart(int kind)
{
    TMainServices &services = MainServices();
    services.ListLocateDecl(nullptr);
    const int part = kind - wkXmlPartFirst;
    // Left without a value for parts other than the four below, which keeps "no adjustment" apart
    // from an adjustment numbered 0.
    std::optional<int> adjustment;
    if (part == 11 || part == 16 || part == 17 || part == 19)
        adjustment = dsFieldInt(dm->kdt_dob, "NPP");
    const TField *nd = dm->Decl->FindField(QStringLiteral("ND"));
    services.EditXmlPart(nd ? nd->AsString() : QString(), dsFieldInt(dm->Doblist, "G32"), part, adjustment, 0,
                         true);
}

// The settings dialog runs with processing stopped; the dock shows the window of before again afterwards.
void TfmMain::runSettingsDialog()
{
    // The callback has no captures, so the main window travels through the untyped second argument
    // and is cast back inside.
    RunWithTablesClosed(
        [](void *self) {
            static_cast<TfmMain *>(self)->ShowSystemSettings(-1, 0);
            return true;
        },
        this);
}

void TfmMain::ReloadIfDeclMarked()
{
    // A mark on "DECL" asks for the reload; without it the tables are not read again on each
    // opening.
    if (!m_tableMarks.contains(QStringLiteral("DECL")))
        return;
    // Refreshed only while browsing, so a record being edited is not reloaded under the user.
    if (dm && dm->Decl && dm->Decl->State() == dsBrowse) {
        dm->Decl->DisableControls();
        // The guard enables the controls again even if Refresh throws; otherwise they would stay
        // cut off from the table.
        const auto enable = qScopeGuard([] { dm->Decl->EnableControls(); });
        dm->Decl->Refresh();
    }
    if (MainServices().ListExists())
        MainServices().ListReload();
    // Removed last: if a reload throws, the mark stays and the next opening tries again.
    m_tableMarks.removeAll(QStringLiteral("DECL"));
}

// The active document window -------------------------------------------------------------------------

bool TfmMain::CallActiveWindowService(REFIID iid, QObject *argument)
{
    // True means that the window has the interface and its method returned exactly S_OK; other
    // success codes count as false.
    IZRNWindow *window = CurrentWindow();
    if (!window)
        return false;
    try {
        HRESULT result = E_FAIL;
        return dsCallDocumentMethod(window, iid, argument, &result) && result == S_OK;
    } catch (const EAbort &) {
        // An abort is a silent cancel, so it gives false without a message, while the errors below
        // are shown to the user.
        return false;
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    return false;
}

void TfmMain::InvokeActiveWindow(REFIID iid)
{
    IZRNWindow *window = CurrentWindow();
    if (!window)
        return;
    HRESULT result = S_OK;
    // A window without the interface is passed over silently. A result from the method goes to
    // OleCheck, and exceptions are not caught here, unlike in CallActiveWindowService.
    if (dsCallDocumentMethod(window, iid, dsWidgetOf(window), &result))
        OleCheck(result);
}

void TfmMain::WindowChanged(IZRNWindow *window)
{
    // The base class handles the change first; the buttons and the pending control then work with
    // the new window.
    TfmMainWindow::WindowChanged(window);
    updateDocumentButtons(window);
    locatePendingControl(window);
}

// The tool buttons of the document services the window offers.
void TfmMain::updateDocumentButtons(IZRNWindow *window)
{
    // Without a window the buttons are switched off, and a button missing from the toolbar is
    // skipped.
    const auto enable = [this, window](const char *name, REFIID iid) {
        if (TTBCustomItem *item = Item(QString::fromLatin1(name)))
            item->SetEnabled(window && Supports(window, iid));
    };
    enable("MainButtonPrint", IID_IZRNDocumentPrint);
    enable("MainButtonOutput", IID_IZRNDocumentOutput);
    enable("btnBlock", IID_IZRNDocumentLock);
    enable("FindButton", IID_IZRNDocumentFind);
}

// A place the control locator was asked to show: the goods item and the control in the new window.
void TfmMain::locatePendingControl(IZRNWindow *window)
{
    ComPtr<IControlMessage> locator;
    // The locator is optional: without a server, or with one that lacks the interface, there is
    // nothing to show.
    if (!Server() || !Supports(static_cast<IZRNServer *>(Server()), locator))
        return;
    QString field;
    int code = 0;
    // A result other than S_OK means that no place is waiting.
    if (locator->GetControlMessage(&field, &code) != S_OK)
        return;
    int goods = 0;
    // The goods number is optional. When given, the goods table moves to that item before the
    // focus is set, so the control shows the right record.
    if (locator->GetElementNumber(&goods) == S_OK && dm && dm->Doblist && dm->Doblist->Active()) {
        const TField *nd = dm->Decl->FindField(QStringLiteral("ND"));
        dm->Doblist->Locate(QStringLiteral("ND;G32"), QVariantList{nd ? nd->AsString() : QString(), goods});
    }
    if (ComPtr<IFocusField> focus; window && Supports(window, focus))
        focus->FocusField(field, QString(), 0);
}

bool TfmMain::CanGoBackOnEsc()
{
    IZRNHistoryManager *history = History();
    if (!history)
        return true;
    ComPtr<IUnknown> opener;
    history->GetCurrent(opener.put());
    // An entry opened by someone else does not fall under the rules below and may be left.
    if (opener.get() != static_cast<IUnknown *>(static_cast<IZRNShowWindow *>(this)))
        return true;
    // While the start is still running, Esc must not take the first window away.
    if (!ActivationDone())
        return false;
    const ComPtr<IZRNHistoryEnum> pairs = ComPtr<IZRNHistoryManager>(history).As<IZRNHistoryEnum>();
    const int current = history->GetCurrentData();
    // With one entry of a start kind there is no earlier window to go back to.
    if (pairs && pairs->Count() == 1 &&
        (current == wkDeclList || current == wkDefault || current == wkNoWindow))
        return false;
    return true;
}

HRESULT TfmMain::ProcessKey(IUnknown *sender, int *key)
{
    // Esc is accepted both as 27 and as Qt::Key_Escape. On the first list it leads to closing the
    // program, and the key is set to 0 so that it does not act again.
    if (key && (*key == 27 || *key == Qt::Key_Escape) && ActivationDone() && showsFirstList()) {
        *key = 0;
        closeCurrentOrProgram();
        return S_OK;
    }
    // Reached when Esc is not a close request; E_FAIL refuses it before the base class could go
    // back.
    if (key && (*key == 27 || *key == Qt::Key_Escape) && !CanGoBackOnEsc())
        return E_FAIL;
    return TfmMainWindow::ProcessKey(sender, key);
}

bool TfmMain::showsFirstList()
{
    IZRNHistoryManager *history = History();
    if (!history || !CurrentWindow())
        return false;
    const ComPtr<IZRNHistoryEnum> pairs = ComPtr<IZRNHistoryManager>(history).As<IZRNHistoryEnum>();
    const int current = history->GetCurrentData();
    // An empty history counts as the first list too, provided a window is shown and the current
    // number is one of the three.
    return pairs && pairs->Count() <= 1 && (current == 0 || current == -1 || current == -10);
}

void TfmMain::closeCurrentOrProgram()
{
    // With an earlier window to return to, only the current one closes.
    if (!showsFirstList()) {
        CloseCurrentWindow();
        return;
    }
    // after the key or click that asked: the close question is a modal window
    QTimer::singleShot(0, this, [this] {
        // Asked again because this runs later, from the event loop, and closing may have begun in
        // between. With this object as the timer's context the call is dropped if the window is
        // gone.
        if (!Closing())
            close();
    });
}
