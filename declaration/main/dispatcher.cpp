// SPDX-License-Identifier: GPL-3.0-or-later
// The window dispatcher: every document window opens here, by window kind.
#include "declaration/main/mainform.h"

#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/windows/windowhandles.h"
#include "framework/windows/zrn_documentintf.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>

namespace {

bool dsDeclOpen()
{
    return dm && dm->Decl && dm->Decl->Active();
}

int dsRecordCount(TDataSet *table)
{
    return table && table->Active() ? table->RecordCount() : 0;
}

int dsFieldInt(TDataSet *table, const char *name)
{
    const TField *field =
        table && table->Active() && !table->IsEmpty() ? table->FindField(QString::fromLatin1(name)) : nullptr;
    return field ? field->AsInteger() : 0;
}

QWidget *dsWidgetOf(IZRNWindow *window)
{
    quintptr handle = 0;
    if (window)
        window->GetHandle(&handle);
    return handle ? WidgetFromHandle(handle) : nullptr;
}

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
    return false;
}

const char *const dsRegisterClasses[] = {"TfmPril6",  "TfmTir6",   "TfmTir_ek", "TfmTir_im",
                                         "TfmTir_tr", "TfmTir_pr", "TfmGTD_OUT"};

ComPtr<IZRNWindow> dsCreate(const char *className, int parameter = 0)
{
    return CreateDocumentWindow(QString::fromLatin1(className), parameter);
}

} // namespace

ComPtr<IZRNWindow> TfmMain::OpenDocumentWindow(int kind)
{
    ComPtr<IZRNWindow> window;
    if (m_windowOpening)
        return window;

    IZRNHistoryManager *history = History();
    IUnknown *self = static_cast<IZRNShowWindow *>(this);
    if (IZRNWindow *shown = CurrentWindow()) {
        int current = history ? history->GetCurrentData() : -1;
        const ComPtr<IZRNHistoryEnum> pairs = ComPtr<IZRNHistoryManager>(history).As<IZRNHistoryEnum>();
        bool mine = false;
        if (pairs && pairs->Count() == 1 && (current == 0 || current == -1 || current == -10)) {
            current = 0; // the list shown at start
            mine = true;
        } else if (history) {
            ComPtr<IUnknown> opener;
            history->GetCurrent(opener.put());
            mine = opener.get() == self;
        }
        if (mine) {
            if (kind == 0 && (current == -10 || current == -1))
                return window;
            if (current == kind || (kind == -1 && current == 0))
                return ComPtr<IZRNWindow>(shown);
        }
        // lets the shown window finish its edit before another one replaces it
        if (QWidget *widget = dsWidgetOf(shown)) {
            QEvent focusChanged(MessageEvent(MessageFocusChanged));
            QCoreApplication::sendEvent(widget, &focusChanged);
        }
    }

    int recorded = kind;
    bool settings = false;
    m_windowOpening = true;
    try {
        if (dsDeclOpen()) {
            if (kind == 72)
                settings = true; // runs once the dock may change again
            else
                window = openKind(kind, recorded);
        }
    } catch (const ECannotCreateWindow &) {
        window = nullptr;
    } catch (...) {
        m_windowOpening = false;
        throw;
    }
    m_windowOpening = false;
    if (settings)
        runSettingsDialog();
    if (!window)
        return window;

    if (ComPtr<IZRNWindowKind> windowKind; Supports(window, windowKind))
        windowKind->SetWindowKind(recorded);
    if (kind != -1 && history) {
        history->Push(self, recorded);
        // one earlier entry for the customs value declaration's main sheet and one for its goods sheets
        if (recorded == 3 || recorded == 148 || recorded == 149) {
            for (const int k : {3, 148, 149})
                history->Remove(self, k);
        } else if (recorded >= 140 && recorded <= 147) {
            for (int k = 140; k <= 147; ++k)
                history->Remove(self, k);
        }
    }
    ShowWindow(window.get());
    return window;
}

ComPtr<IZRNWindow> TfmMain::openKind(int kind, int &recorded)
{
    TMainServices &services = MainServices();
    const auto listPositioned = [&services] { services.EnsureListOnCurrentDecl(); };
    const auto cond7 = [] { return DeclTypeHasCond(7); };

    if (kind >= 100 && kind <= 115) {
        recorded = 1;
        return openNewDeclaration(kind);
    }
    if (kind >= 20 && kind <= 30)
        return dsCreate("TfmMagaz", kind - 20);
    if (kind >= 120 && kind <= 126)
        return dsCreate(dsRegisterClasses[kind - 120]);
    if (kind >= 140 && kind <= 147)
        kind = 4; // a goods sheet of the customs value declaration, by its form and method
    if (kind >= 200 && kind <= 299) {
        editXmlPart(kind);
        return nullptr;
    }

    switch (kind) {
    case 0:
        ReloadIfDeclMarked();
        return dsCreate("TfmListGtd");
    case 1:
        ReloadIfDeclMarked();
        listPositioned();
        recorded = 1;
        return openMainSheet();
    case 2:
        listPositioned();
        if (dsRecordCount(dm->Doblist) <= 1 &&
            !AskYesNo(QStringLiteral("В данной декларации только один товар (добавочные листы отсутствуют). "
                                     "Добавить второй товар?")))
            return nullptr;
        return dsCreate("TfmGtd_Dob");
    case 3:
    case 148:
    case 149:
        listPositioned();
        return openDts(3, recorded);
    case 4:
        listPositioned();
        if (dm->dts && dm->dts->Active() && !dm->dts->IsEmpty()) {
            const TField *equal = dm->dts->FindField(QStringLiteral("isEQ"));
            if (equal && equal->AsInteger() != 0) {
                ShowWarningMsg(
                    QStringLiteral("Внимание! В Вашей ДТС таможенная стоимость товаров равна цене, "
                                   "фактически уплаченной или подлежащей уплате. Редактирование "
                                   "товарной части невозможно!"));
                return nullptr;
            }
        }
        return openDts(4, recorded);
    case 5:
    case 32:
        listPositioned();
        if (cond7() || !services.CreateDTS())
            return nullptr;
        return dsCreate(kind == 5 ? "TfmListDts" : "TfmDTSOutside");
    case 10:
        listPositioned();
        return dsCreate("TfmListGoods");
    case 11:
        return dsCreate("TfmListD47");
    case 15:
        return dsCreate("TfmOSAGO");
    case 16:
        return dsCreate("TfmLstOsago");
    case 31:
    case 33:
        listPositioned();
        return services.OpenOutsideWindow(kind == 33);
    case 40:
        listPositioned();
        return services.EnsureOpis() ? dsCreate("TfmOpis") : nullptr;
    case 41:
        listPositioned();
        return services.PrepareVehicleCard() ? dsCreate("TfmCardTs") : nullptr;
    case 42:
        return services.CreateDealPassport() ? dsCreate("TfmPasport") : nullptr;
    case 43:
    case 44:
    case 64:
    case 68: {
        const int answer = services.CreateInvoiceWindow(kind == 43, false);
        if (answer == 0)
            return nullptr;
        if (kind == 64 || (kind == 68 && answer == 1)) {
            recorded = 64;
            return dsCreate("TfmInvoiceList");
        }
        recorded = kind == 68 ? 44 : kind;
        return dsCreate("TfmInvoice");
    }
    case 45:
        return services.CreateSpecification() ? dsCreate("TfmSpecif") : nullptr;
    case 46:
        listPositioned();
        return services.CreateInspectionAct() ? dsCreate("TfmAtd_avto") : nullptr;
    case 47:
    case 65:
    case 66:
    case 67: {
        listPositioned();
        const int answer = services.CreateCMR(false, 1, nullptr);
        if (answer == 1)
            return nullptr;
        if (kind == 65 || (kind == 47 && (answer & 2))) {
            recorded = 65;
            return dsCreate("TfmCMRList");
        }
        recorded = 66;
        return dsCreate(kind == 66 || (answer & 4) ? "TfmCMR" : "TfmCMR2");
    }
    case 50:
        listPositioned();
        return services.EnsureRWNakl() ? dsCreate("TfmRWNakl") : nullptr;
    case 51:
    case 52:
        listPositioned();
        return services.EnsureSMGS() ? dsCreate(kind == 51 ? "TfmSMGS" : "TfmSMGSadd") : nullptr;
    case 53:
        listPositioned();
        return services.CreatePackingApplication() ? dsCreate("TfmUpZayv") : nullptr;
    case 54:
        return dsCreate("TfmRaznar");
    case 55:
        return services.CreateLoadingAct() ? dsCreate("TfmAktZagr") : nullptr;
    case 56:
        listPositioned();
        return services.PrepareAccompanyingDocument() ? dsCreate("TfmTovSopr") : nullptr;
    case 57:
        return services.CreateClosingApplication() ? dsCreate("TfmZayv") : nullptr;
    case 58:
        return services.CreateConditionalReleaseApplication() ? dsCreate("TfmpreGTD") : nullptr;
    case 59:
        services.OfferVehicleEntryDeclaration();
        return dsCreate("TfrAutoDecl");
    case 61:
        return services.EnsureTTN() ? dsCreate("TfmTTN") : nullptr;
    case 62:
        services.ListLocateDecl(nullptr);
        return dsCreate("TfmScheta");
    case 63:
        services.ShowPriceListDialog();
        return nullptr;
    case 69:
        return dsCreate("TfmRaznarList");
    case 70:
        ShowWarningMsg(QStringLiteral("Тип окна %1 больше не поддерживается!").arg(70));
        return nullptr;
    case 73:
        return services.EnsureTTN2() ? dsCreate("TfmTTN2") : nullptr;
    case 74:
        return services.PrepareUFees() ? dsCreate("TfmUFees") : nullptr;
    case 75:
        return services.PrepareDeposit() ? dsCreate("TfmDeposit") : nullptr;
    case 78:
    case 79:
        listPositioned();
        return dsCreate(kind == 78 ? "TfmAlkSprSheet" : "TfmAlkSprTable");
    case 80:
    case 81:
    case 82:
        return openKdt(kind);
    default: {
        // -1 is the program's first list, 71 and 300 the list without a close button
        if (kind != -1 && kind != 71 && kind != 300)
            ShowWarningMsg(QStringLiteral("Неизвестный вид окна: %1. Открыт список деклараций.").arg(kind));
        ReloadIfDeclMarked();
        recorded = 0;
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
    if (dm->Doblist && dm->Doblist->Active())
        dm->Doblist->First();
    if (!CheckDeclTypeSet())
        return nullptr;
    return dsCreate(GetDeclType() == 252 ? "TfmEk92" : "TfmGTD");
}

ComPtr<IZRNWindow> TfmMain::openNewDeclaration(int kind)
{
    const int n = (kind - 100) & 7;
    const bool clientOptional = !(n & 4);
    const int type = (n & 1) ? 2 : (n & 2) ? 1 : -1;
    const auto reopen = qScopeGuard([this] { m_newDeclGate = true; });
    m_newDeclGate = false;
    m_newDeclGate = MainServices().NewDeclaration(clientOptional, type, true);
    if (!m_newDeclGate)
        return nullptr;
    MainServices().ListLocateDecl(dm->Decl);
    m_newDeclGate = true;
    return openMainSheet();
}

ComPtr<IZRNWindow> TfmMain::openDts(int kind, int &recorded)
{
    TMainServices &services = MainServices();
    if (DeclTypeHasCond(7) || !services.CreateDTS())
        return nullptr;
    if (kind == 3) {
        recorded = services.GetDTSMainWindowKind();
        if (recorded == 148)
            return dsCreate("TfmDts1");
        if (recorded == 149)
            return dsCreate("TfmDts2");
        return nullptr;
    }
    recorded = services.GetDTSWindowKind();
    switch (recorded) {
    case 140:
        return dsCreate("TfmDts1_dob");
    case 141:
        return dsCreate("TfmDts3_dob");
    case 143:
        return dsCreate("TfmDts2_dob4");
    case 144:
        return dsCreate("TfmDts2_dob5");
    case 145:
        return dsCreate("TfmDts2_dob6");
    case 146:
        return dsCreate("TfmDts4_dob2");
    case 147:
        return dsCreate("TfmDts4_dob5");
    default:
        return dsCreate("TfmDts2_dob2");
    }
}

ComPtr<IZRNWindow> TfmMain::openKdt(int kind)
{
    MainServices().EnsureListOnCurrentDecl();
    if (DeclTypeHasCond(7))
        return nullptr;
    if (kind == 81 && dsRecordCount(dm->Doblist) < 2)
        throw EZRNError(
            QStringLiteral("В данной декларации только один товар (добавочные листы отсутствуют)"));
    if (!MainServices().CreateKDT(dsFieldInt(dm->kdt, "NPP"), false, true))
        return nullptr;
    if (m_kdtGoToLast && dm->kdt && dm->kdt->Active())
        dm->kdt->Last();
    ComPtr<IZRNWindow> window = dsCreate(kind == 80   ? "TfmKdt"
                                         : kind == 81 ? "TfmKdt_dob"
                                                      : "TfmListKdtGoods");
    m_kdtGoToLast = false;
    return window;
}

void TfmMain::editXmlPart(int kind)
{
    TMainServices &services = MainServices();
    services.ListLocateDecl(nullptr);
    const int part = kind - 200;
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
    RunWithTablesClosed(
        [](void *self) {
            static_cast<TfmMain *>(self)->ShowSystemSettings(-1, 0);
            return true;
        },
        this);
}

void TfmMain::ReloadIfDeclMarked()
{
    if (!m_tableMarks.contains(QStringLiteral("DECL")))
        return;
    if (dm && dm->Decl && dm->Decl->State() == dsBrowse) {
        dm->Decl->DisableControls();
        const auto enable = qScopeGuard([] { dm->Decl->EnableControls(); });
        dm->Decl->Refresh();
    }
    if (MainServices().ListExists())
        MainServices().ListReload();
    m_tableMarks.removeAll(QStringLiteral("DECL"));
}

// The active document window -------------------------------------------------------------------------

bool TfmMain::CallActiveWindowService(REFIID iid, QObject *argument)
{
    IZRNWindow *window = CurrentWindow();
    if (!window)
        return false;
    try {
        HRESULT result = E_FAIL;
        return dsCallDocumentMethod(window, iid, argument, &result) && result == S_OK;
    } catch (const EAbort &) {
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
    if (dsCallDocumentMethod(window, iid, dsWidgetOf(window), &result))
        OleCheck(result);
}

void TfmMain::WindowChanged(IZRNWindow *window)
{
    TfmMainWindow::WindowChanged(window);
    updateDocumentButtons(window);
    locatePendingControl(window);
}

// The tool buttons of the document services the window offers.
void TfmMain::updateDocumentButtons(IZRNWindow *window)
{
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
    if (!Server() || !Supports(static_cast<IZRNServer *>(Server()), locator))
        return;
    QString field;
    int code = 0;
    if (locator->GetControlMessage(&field, &code) != S_OK)
        return;
    int goods = 0;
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
    if (opener.get() != static_cast<IUnknown *>(static_cast<IZRNShowWindow *>(this)))
        return true;
    if (!ActivationDone())
        return false;
    const ComPtr<IZRNHistoryEnum> pairs = ComPtr<IZRNHistoryManager>(history).As<IZRNHistoryEnum>();
    const int current = history->GetCurrentData();
    if (pairs && pairs->Count() == 1 && (current == 0 || current == -1 || current == -10))
        return false;
    return true;
}

HRESULT TfmMain::ProcessKey(IUnknown *sender, int *key)
{
    if (key && (*key == 27 || *key == Qt::Key_Escape) && ActivationDone() && showsFirstList()) {
        *key = 0;
        closeCurrentOrProgram();
        return S_OK;
    }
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
    return pairs && pairs->Count() <= 1 && (current == 0 || current == -1 || current == -10);
}

void TfmMain::closeCurrentOrProgram()
{
    if (!showsFirstList()) {
        CloseCurrentWindow();
        return;
    }
    // after the key or click that asked: the close question is a modal window
    QTimer::singleShot(0, this, [this] {
        if (!Closing())
            close();
    });
}
