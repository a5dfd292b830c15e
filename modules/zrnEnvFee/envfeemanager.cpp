// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnEnvFee/envfeemanager.h"

#include "framework/core/hostserver.h"
#include "declaration/main/mainintf.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "framework/windows/zrn_windowintf.h"
#include "modules/zrnEnvFee/envfeedm.h"
#include "modules/zrnEnvFee/envfeeexport.h"
#include "modules/zrnEnvFee/envfeereports.h"
#include "modules/zrnEnvFee/fmenvfee.h"
#include "platform/error/zrnerror.h"
#include "report/manager/zrn_reportintf.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/python/pybridge.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QCoreApplication>

namespace envfee {

// Ties the fee calculation to its host: on connection it creates the Tdm, prepares the menu
// actions and offers three report types to the report manager, while the menus are built only once
// the server has started. The actions and report packages reach that one Tdm by raw pointer or
// reference, so it must outlive their use. The menu and the script function open the window
// through ShowEnvFeeWindow, which finds the module object, sets the report number and then asks
// for a window.
TZRNEnvFeeManager::TZRNEnvFeeManager() = default;

TZRNEnvFeeManager::~TZRNEnvFeeManager()
{
    m_dm.reset();
}

void TZRNEnvFeeManager::Initialize()
{
    Name = QStringLiteral("Модуль расчета экологического сбора");
    Version = QStringLiteral("1.0");
    EventFlags = efServerStarted | efCloseTables | efPythonInit;
}

// Each cast picks the matching base subobject, because the class inherits several interfaces and
// their addresses differ. The reference for the caller is added once after the chain; the fallback
// returns early, so the base class's answer gets no second one here.
HRESULT TZRNEnvFeeManager::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IEnvFeeManager)
        *object = static_cast<IEnvFeeManager *>(this);
    else if (iid == IID_IZRNShowWindow)
        *object = static_cast<IZRNShowWindow *>(this);
    else if (iid == IID_IEnvFeeModule)
        *object = static_cast<IEnvFeeModule *>(this);
    else
        return TZRNModule::QueryInterfaceMore(iid, object);
    AddRef();
    return S_OK;
}

void TZRNEnvFeeManager::menuCommand(const std::function<void()> &work)
{
    EnvFeeGuarded(work);
}

HRESULT TZRNEnvFeeManager::DoConnect()
{
    const HRESULT result = TZRNModule::DoConnect();
    m_info = TModuleInfo::Make<TEFInfo>(Server.get());
    m_dm = std::make_unique<Tdm>();
    m_dm->InitTables(Server.get());
    m_dm->RegisterTables(Server.get());
    // The actions capture this raw pointer and run long after DoConnect has returned. That holds
    // because m_dm is replaced only here and released only in the destructor.
    Tdm *dm = m_dm.get();
    Tdm::TMenuActions actions;
    actions.Open = [this, dm] {
        menuCommand([dm] {
            if (dm->CheckTables({QStringLiteral("ENVFEEH"), QStringLiteral("ENVFEEL"),
                                 QStringLiteral("ENVFEE1"), QStringLiteral("ENVFEE2")}))
                ShowEnvFeeWindow(0);
        });
    };
    actions.CurrentReport = [this, dm] {
        menuCommand([dm] {
            dm->CheckPayerTable();
            const QString nd =
                EnvFeeHost().CurrentDeclaration ? EnvFeeHost().CurrentDeclaration() : QString();
            dm->OpenTables(nd);
            RunEnvFeeReportType(CLSID_ENVFEEReport);
        });
    };
    actions.PeriodReport = [this, dm] {
        menuCommand([dm] {
            // Rows are loaded for the current report number only when the table is closed; a table
            // already open, for instance under the fee window, keeps its rows and position.
            if (!dm->ENVFEEH->Active())
                dm->OpenForKeys(dm->ENVFEEH, {QStringLiteral("NPP")}, {dm->GetReportNumber()});
            RunEnvFeeReportType(CLSID_ENVFEEList);
        });
    };
    actions.YearReport = [this] { menuCommand([] { RunEnvFeeReportType(CLSID_ENVFEEYear); }); };
    actions.ExcelExport = [this, dm] { menuCommand([dm] { ExportMenuToExcel(*dm); }); };
    actions.XmlExport = [this, dm] { menuCommand([dm] { UnloadEnvFeeXml(*dm); }); };
    actions.BulkLoad = [this, dm] {
        menuCommand([dm] {
            dm->SetReportNumber(0);
            const int count = dm->LoadAllDeclarations();
            if (count <= 0)
                ShowWarningMsg(
                    QStringLiteral("В БД не обнаружено товаров с кодами ТН ВЭД для экологического сбора"));
            else
                ShowInfoMsg(QStringLiteral("Загружено %1 %2").arg(count).arg(PluralDeclarations(count)));
        });
    };
    actions.ClearTables = [this, dm] {
        menuCommand([dm] {
            // nothing of the fee goes without the user's word
            if (!AskYesNo(QStringLiteral("Удалить сведения по экологическому сбору текущего отчета?")))
                return;
            for (const char *table : {"ENVFEEH", "ENVFEEL", "ENVFEE1", "ENVFEE2"})
                dm->DeleteReportRows(QLatin1String(table));
        });
    };
    m_actions = actions;
    // Without a report manager the module still connects, just without its report types. The
    // packages keep a reference to *dm, not a share in its ownership.
    if (const ComPtr<IZRNReportManager> reports = HostService<IZRNReportManager>()) {
        reports->RegisterReportType(MakeCom<TENVFEEReport>(*dm)->AsDocument());
        reports->RegisterReportType(MakeCom<TENVFEEList>(*dm)->AsDocument());
        reports->RegisterReportType(MakeCom<TENVFEEYear>(*dm)->AsDocument());
    }
    return result;
}

void TZRNEnvFeeManager::OnServerStarted()
{
    TZRNModule::OnServerStarted();
    // the main window has made its own menus by now: the items join them
    if (m_dm)
        m_dm->BuildMenus(Server.get(), m_actions);
}

// Only the tables are closed; the Tdm object stays, since the menu actions still point to it.
void TZRNEnvFeeManager::OnCloseTables()
{
    if (m_dm)
        m_dm->CloseTables();
}

void TZRNEnvFeeManager::OnPythonInit()
{
    TZRNModule::OnPythonInit();
    // The format "|i" makes the number optional: show_envfee() passes 0, show_envfee(3) passes 3.
    // The script gets True whether or not a window appeared, because ShowEnvFeeWindow reports
    // nothing back.
    AddModuleFunction(
        QStringLiteral("zrnenvfee"), QStringLiteral("show_envfee"), QStringLiteral("|i"),
        [](const TPyArgs &args) -> QVariant {
            ShowEnvFeeWindow(int(args.integer(0, 0)));
            return true;
        },
        QStringLiteral("show_envfee(npp) -> boolean"));
}

HRESULT TZRNEnvFeeManager::SetReportNumber(int number)
{
    if (m_dm)
        m_dm->SetReportNumber(number);
    return S_OK;
}

HRESULT TZRNEnvFeeManager::ShowWindow(int kind, IUnknown **window)
{
    // The result is cleared before anything can fail, so a caller that gets E_FAIL holds a null
    // pointer and not a stale one. The window argument itself may be null.
    if (window)
        *window = nullptr;
    try {
        const ComPtr<IZRNSelectND> select = HostService<IZRNSelectND>();
        const ComPtr<IZRNCurrentId> current = HostService<IZRNCurrentId>();
        if (select && current && !current->GetCurrentId().isEmpty())
            select->SelectND(current->GetCurrentId());
        auto *form = new TfmEnvironmentalFee(nullptr, nullptr);
        const ComPtr<IZRNWindow> shown(form->AsWindow());
        if (const ComPtr<IZRNWindowManager> manager = HostService<IZRNWindowManager>()) {
            manager->ShowWindow(shown.get());
            ComPtr<IZRNHistoryManager> history;
            if (Supports(manager.get(), history))
                history->Push(static_cast<IZRNShowWindow *>(this), kind);
        }
        // Detach hands one reference over to the caller, who has to release it; the local pointer
        // gives up its own on return.
        if (window)
            *window = ComPtr<IUnknown>(shown.get()).Detach();
        return S_OK;
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    return E_FAIL;
}

QString TEFInfo::InfoVersion()
{
    return QCoreApplication::applicationVersion();
}

bool TEnvFeeAutoload::DoAutoload(IZRNServer *server)
{
    ComPtr<IZRNModule> module;
    return server && SUCCEEDED(server->CreateModule(CLSID_ZRNEnvFeeManager, module.put())) && module;
}

void ShowEnvFeeWindow(int reportNumber)
{
    const ComPtr<IEnvFeeModule> module = HostService<IEnvFeeModule>();
    if (!module)
        return;
    ComPtr<IZRNShowWindow> show;
    if (!Supports(module.get(), show))
        return;
    // The number goes in before the window is made, so that the new form starts on the requested
    // report.
    ComPtr<IEnvFeeManager> manager;
    if (Supports(module.get(), manager))
        manager->SetReportNumber(reportNumber);
    ComPtr<IUnknown> window;
    show->ShowWindow(EnvFeeWindowKind, window.put());
}

} // namespace envfee
