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

// Connects the program's printed reports to the report manager. A class factory registered here
// makes the module object; when the module is connected, it creates the shared reports data
// module, finds a report manager and gives it the report types. A manager that accepts a source
// gets the ReportListTypes function and can call it later, while another gets the finished objects
// at once. The order of that list is the order of the reports, and the factory must be registered
// before the module can be made through its class identifier.
void RegisterReportListModuleClass()
{
    // Static, so the factory outlives this call and a repeated call registers the same object
    // instead of a second one.
    static const ComPtr<TComObjectFactory> s_factory =
        MakeCom<TComObjectFactory>(CLSID_ZRNReportListManager, [] {
            auto object = MakeCom<TZRNReportListManager>();
            // Name and version are filled in before the object leaves the factory, so whoever
            // receives it finds them set.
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
    // The base class result is kept and returned on each path below. The steps that follow do not
    // depend on it and do not change it.
    const HRESULT result = TZRNModule::DoConnect();
    // A second connect keeps the existing data module, so pointers already taken from dmReports
    // stay valid. The module object owns it through m_reports; dmReports is only a plain pointer
    // for the report code.
    if (!m_reports) {
        m_reports = std::make_unique<TdmReports>();
        dmReports = m_reports.get();
    }
    // the server hands out the report manager; the host's service lookup
    // answers the same one where the module was connected on its own
    ComPtr<IZRNReportManager> manager;
    // Supports fills manager when the server offers the interface. The test for a null Server
    // comes first, because the module can be connected without one.
    if (!Server || !Supports(Server.get(), manager))
        manager = HostService<IZRNReportManager>();
    // Without a report manager there is nowhere to register; this is not treated as an error, and
    // the caller sees only the base class result.
    if (!manager)
        return result;
    // The report objects read their templates when made: a manager that
    // makes them at its first need spares the start that work.
    if (ComPtr<IZRNReportTypeSources> sources; Supports(manager.get(), sources)) {
        // Passes the function itself, not its result, so no report object is made here. The return
        // after it keeps the same types from being registered a second time below.
        sources->AddReportTypeSource(ReportListTypes);
        return result;
    }
    // A manager without type sources gets the objects now, so their constructors, with the
    // templates they load, run during the connect.
    for (const ComPtr<IZRNDocument> &type : ReportListTypes())
        manager->RegisterReportType(type.get());
    return result;
}

// Makes new objects at each call. The supplement reports need the declaration data module in their
// constructors and throw without it, so the list can be built only once that module exists.
QList<ComPtr<IZRNDocument>> ReportListTypes()
{
    // one object per report type, in the order the report manager lists them
    QList<ComPtr<IZRNDocument>> types;
    // The pointer from MakeCom is gone at the end of the statement; the ComPtr put in the list is
    // what keeps the object alive. The other entries follow the same pattern.
    types.append(ComPtr<IZRNDocument>(MakeCom<TDCLReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TDCLPrimaryReport>()->AsDocument()));
    // The concrete class is listed, not its base TDCLTableOutside, because only the concrete one
    // answers to the type's own identifier. The other supplements are listed in the same way.
    types.append(ComPtr<IZRNDocument>(MakeCom<TDCLTableOutsideReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TDCLTextOutsideReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TDTSReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TDTSArchiveReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TDTSTextOutsideReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TDTSDetails>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TKDTReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TKDTTextOutsideReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TOpisReport>()->AsDocument()));
    // A package, not a single report: it prints the documents of one declaration together, while
    // most of them are also listed here as types of their own.
    types.append(ComPtr<IZRNDocument>(MakeCom<TDocumentSet>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TZVReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TDCLListReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TDCLEnumReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TExpressCargoReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TRExpressCargoReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TCTSPackage>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TPTSPackage>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TRDPackage>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TTTNReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TTTN272Report>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TPurchOrderReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TATDPackage>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TInvoiceImReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TInvoiceExReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TInvoiceListReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TBFSReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TFactureReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TActReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TPKOReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TEK92Report>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TEK921Report>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TEK922Report>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TCMR2Package>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TCMR1Package>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TAutoDeclReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TPackReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TSpecReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TLoadActReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TTSNReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TRaznReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TCloseAppReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TCReleaseReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TCompReport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TRWBillPackage>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TSMGSPackage>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TPasport>()->AsDocument()));
    types.append(ComPtr<IZRNDocument>(MakeCom<TDepositPackage>()->AsDocument()));
    return types;
}
