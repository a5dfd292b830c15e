// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrnmodule.h"
#include "report/manager/zrn_reportintf.h"
#include "printing/prints_global.h"

#include <QtCore/QList>

#include <memory>

class TdmReports;

// The host module that makes the program's declaration reports known to the
// report manager: when it connects it creates the report templates' module
// and registers one report object per report type, as a batch the manager
// makes at its first need where it can (IZRNReportTypeSources). Created by
// the module manager; main thread only.
inline constexpr CLSID CLSID_ZRNReportListManager = MakeGUID("{723AC9DC-0375-44E4-B140-AC244C57FD2B}");

// Registers the module as an internal module class of the host.
PRINTS_EXPORT void RegisterReportListModuleClass();
// One new object of each of the program's report types, in the order the
// report manager lists them (each reads its template from `dmReports`).
PRINTS_EXPORT QList<ComPtr<IZRNDocument>> ReportListTypes();

class PRINTS_EXPORT TZRNReportListManager : public TZRNModule
{
public:
    TZRNReportListManager();
    ~TZRNReportListManager() override;
    void Initialize() override;

protected:
    // The templates' module always; the report types when the report manager answers.
    HRESULT DoConnect() override;

private:
    std::unique_ptr<TdmReports> m_reports;
};
