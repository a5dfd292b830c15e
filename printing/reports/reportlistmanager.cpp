// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/reportlistmanager.h"

#include "framework/core/hostserver.h"
#include "report/manager/zrn_reportintf.h"
#include "printing/reports/accompanyreports.h"
#include "printing/reports/dclsheets.h"
#include "printing/reports/dtsreports.h"
#include "printing/reports/expressreports.h"
#include "printing/reports/invoicereports.h"
#include "printing/reports/kdtreports.h"
#include "printing/reports/listreports.h"
#include "printing/reports/opisreports.h"
#include "printing/reports/outsidereports.h"
#include "printing/reports/reportsdata.h"
#include "printing/reports/servicereports.h"
#include "printing/reports/transportreports.h"
#include "printing/reports/vehiclereports.h"
#include "services/modules/appserver.h"

void RegisterReportListModuleClass()
{
    static const ComPtr<TComObjectFactory> s_factory =
        MakeCom<TComObjectFactory>(CLSID_ZRNReportListManager, [] {
            auto object = MakeCom<TZRNReportListManager>();
            object->Initialize();
            return object.As<IZRNModule>().As<IUnknown>();
        });
    RegisterInternalClassFactory(CLSID_ZRNReportListManager, s_factory.get());
}

TZRNReportListManager::TZRNReportListManager() = default;

TZRNReportListManager::~TZRNReportListManager()
{
    m_reports.reset();
}

void TZRNReportListManager::Initialize()
{
    Name = QStringLiteral("Отчеты в программе Ворсилан");
    Version = QStringLiteral("1.0");
}

HRESULT TZRNReportListManager::DoConnect()
{
    const HRESULT result = TZRNModule::DoConnect();
    if (!m_reports) {
        m_reports = std::make_unique<TdmReports>();
        dmReports = m_reports.get();
    }
    // the server hands out the report manager; the host's service lookup
    // answers the same one where the module was connected on its own
    ComPtr<IZRNReportManager> manager;
    if (!Server || !Supports(Server.get(), manager))
        manager = HostService<IZRNReportManager>();
    if (!manager)
        return result;
    // one object per report type, in the order the report manager lists them
    manager->RegisterReportType(MakeCom<TDCLReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDCLPrimaryReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDCLTableOutsideReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDCLTextOutsideReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDTSReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDTSArchiveReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDTSTextOutsideReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDTSDetails>()->AsDocument());
    manager->RegisterReportType(MakeCom<TKDTReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TKDTTextOutsideReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TOpisReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDocumentSet>()->AsDocument());
    manager->RegisterReportType(MakeCom<TZVReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDCLListReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDCLEnumReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TExpressCargoReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TRExpressCargoReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TCTSPackage>()->AsDocument());
    manager->RegisterReportType(MakeCom<TPTSPackage>()->AsDocument());
    manager->RegisterReportType(MakeCom<TRDPackage>()->AsDocument());
    manager->RegisterReportType(MakeCom<TTTNReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TTTN272Report>()->AsDocument());
    manager->RegisterReportType(MakeCom<TPurchOrderReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TATDPackage>()->AsDocument());
    manager->RegisterReportType(MakeCom<TInvoiceImReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TInvoiceExReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TInvoiceListReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TBFSReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TFactureReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TActReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TPKOReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TEK92Report>()->AsDocument());
    manager->RegisterReportType(MakeCom<TEK921Report>()->AsDocument());
    manager->RegisterReportType(MakeCom<TEK922Report>()->AsDocument());
    manager->RegisterReportType(MakeCom<TCMR2Package>()->AsDocument());
    manager->RegisterReportType(MakeCom<TCMR1Package>()->AsDocument());
    manager->RegisterReportType(MakeCom<TAutoDeclReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TPackReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TSpecReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TLoadActReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TTSNReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TRaznReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TCloseAppReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TCReleaseReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TCompReport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TRWBillPackage>()->AsDocument());
    manager->RegisterReportType(MakeCom<TSMGSPackage>()->AsDocument());
    manager->RegisterReportType(MakeCom<TPasport>()->AsDocument());
    manager->RegisterReportType(MakeCom<TDepositPackage>()->AsDocument());
    return result;
}
