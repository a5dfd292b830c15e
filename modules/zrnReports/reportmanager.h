// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrnmodule.h"
#include "report/manager/zrn_reportintf.h"
#include "report/manager/reporttypes.h"
#include "report/manager/zrn_report.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <memory>

namespace zrnreports {

class TdmReports;

inline constexpr CLSID CLSID_ZRNReportManager = MakeGUID("{4038A7FD-9DB9-4C05-B2D7-746903793214}");

// The print and preview module object ("zrnReports"): the registry of
// report types found again by their GUID, the document numbers, the preview
// that the script gtd.modules.preview.preview_doc shows, printing and PDF
// export through report jobs, and the blanks store's life cycle. Reached
// through the host server by IZRNReportManager. Main thread only.
class TZRNReportManager : public TZRNModule,
                          public IZRNReportManager,
                          public IZRNReportTypeSources,
                          public IZRNReportOptions,
                          public IZRNReportNames,
                          public IZRNBlanksRefresh
{
public:
    TZRNReportManager();
    ~TZRNReportManager() override;
    void Initialize() override;
    ZRN_FORWARD_IUNKNOWN(TZRNModule)

    // IZRNReportManager
    int NewDocumentID() override;
    HRESULT GetReportTypes(IZRNStrings **names) override;
    HRESULT FindReportType(REFIID type, IZRNDocument **document) override;
    HRESULT RegisterReportType(IZRNDocument *document) override;
    HRESULT ShowDocument(IZRNDocument *document) override;
    HRESULT PrintReportType(REFIID type, IZRNArgs *args) override;
    HRESULT ExportReportType(REFIID type, const QString &fileName, IZRNArgs *args) override;

    // IZRNReportTypeSources
    HRESULT AddReportTypeSource(TReportTypeSource source) override;

    // IZRNReportOptions
    HRESULT GetDesignEnabled() override { return m_designEnabled ? S_OK : S_FALSE; }
    HRESULT SetDesignEnabled(bool on) override;
    HRESULT GetEditEnabled() override { return m_editEnabled ? S_OK : S_FALSE; }
    HRESULT SetEditEnabled(bool on) override;
    HRESULT DisableBlanksMenu() override;
    int GetSilent() override;
    HRESULT SetSilent(int silent) override;

    // IZRNReportNames
    HRESULT AddReportName(const QString &name) override;
    HRESULT GetReportNames(IZRNStrings **names) override;

    // IZRNBlanksRefresh
    HRESULT Refresh() override;

    // Printing without preview (IZRNReportPrinter, answered by a part object).
    HRESULT PrintType(REFIID type, IZRNArgs *args);
    HRESULT PrintDocument(IZRNDocument *document);

    ComPtr<IZRNDocument> FindType(REFIID type);
    TdmReports *BlanksStore() const { return m_dm.get(); }
    // The folder of the program's sample blanks (Blanks beside the program).
    QString SamplesFolder() const;
    void SetSamplesFolder(const QString &folder) { m_samplesFolder = folder; }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    HRESULT DoConnect() override;
    void OnServerStart() override;
    void OnStartProcessing() override;
    void OnStopProcessing() override;
    void OnCloseTables() override;
    void OnPythonInit() override;

private:
    class TPrinterPart;
    void scriptPreview(REFIID type, IZRNArgs *args);

    TReportTypeRegistry m_types;
    ComPtr<IZRNDocument> m_direct;
    QStringList m_reportNames;
    bool m_designEnabled = true;
    bool m_editEnabled = true;
    bool m_menuEnabled = true;
    bool m_serverStarted = false;
    QString m_samplesFolder;
    std::unique_ptr<TdmReports> m_dm;
    std::unique_ptr<TPrinterPart> m_printer;
};

} // namespace zrnreports
