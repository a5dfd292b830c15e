// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxprinter.h"
#include "report/manager/zrn_reportintf.h"

#include <QtCore/QSet>

#include <functional>
#include <memory>
#include <vector>

class QPrinter;
class QWidget;
class TfrxReport;
class TfrxExpressionCache;
class TZRNReportDataSet;

namespace zrnreports {

// The page cache folder of the process: <temp>/Blanks/<pid>, the user's alone.
QString ReportCacheFolder();

// Set up on every printer a job prints on, after its name is set (tests
// print into a PDF file); answers the previous one.
using TReportPrinterSetup = TFrxPrinterSetup;
TReportPrinterSetup SetReportPrinterSetup(TReportPrinterSetup setup);

// A report job: one document (a report or a package) with its arguments,
// prepared document by document into one report object whose prepared pages
// are kept as files of the process's page cache; renders pages for the
// script preview, prints them, collects them and writes PDF. Creating it
// prepares the document (raises "Документ \"%s\" не содержит данных для
// печати." for an empty one). Main thread.
class TZRNPreview final : public TInterfacedObject<IZRNPreview, IZRNPrintJob, IZRNExportJob>
{
public:
    TZRNPreview(IZRNDocument *document, IZRNArgs *args);
    ~TZRNPreview() override;

    // IZRNPreview
    HRESULT PreviewPage(int id, int page, bool printBlank, QString *address) override;
    int PrintPage(int id, int page, bool printBlank, const QString &printer, int copies) override;
    int DesignPage(int id, int page, bool printBlank) override;
    int EditPage(int id, int page, bool printBlank) override;
    HRESULT GetDocument(int id, IZRNDocument **document) override;
    int GetPageCount() override;
    int Design() override;
    HRESULT GetPrinters(IZRNStrings **printers) override;
    HRESULT GetPrinterName(QString *name) override;
    int GetNumberOfCopies() override;
    // IZRNPrintJob
    int PrintAll() override;
    // IZRNExportJob
    int AddPage(int id, int page, bool printBlank) override;
    int ExportPages(const QString &fileName, int copies) override;
    int ExportAll(const QString &fileName) override;

    // The printer setup dialog on the printer the job prints to; what is
    // confirmed there is the printer and options of the job's later prints
    // (a print naming another printer keeps its own). False: cancelled.
    bool SetupPrinter(QWidget *parent);

    void CountPages(IZRNDocument *document);
    void PrepareDocument(IZRNDocument *document, int page, bool printBlank);
    void RefreshDocument(IZRNDocument *document, int page, bool printBlank);
    void CollectPages(IZRNDocument *document, TfrxPreparedPages &pages, IZRNProgress2 *progress);

    // The cache file of the document for the page and flag.
    QString CacheFileName(IZRNDocument *document, int page, bool printBlank) const;
    const QString &CacheFolder() const { return m_cacheFolder; }
    TfrxReport &MainReport() { return *m_main; }
    const ComPtr<IZRNDocument> &CurrentDocument() const { return m_current; }
    // The document that would print: the job's, or one of its package by number.
    ComPtr<IZRNDocument> FindDocument(int id);

private:
    void setDocument(IZRNDocument *document);
    void attachDataSets(IZRNDocument *document);
    void registerFunctions(IZRNDocument *document);
    void clearCache();
    // The setup of a print on the printer (empty: the job's own).
    TFrxPrinterSetup printerSetup(const QString &printer) const;
    // Every page of the job, under the host's progress with the title.
    void collectedPages(TfrxPreparedPages &pages, const QString &title);

    QString m_cacheFolder;
    QSet<QString> m_ownFiles; // the cache files this job wrote
    std::unique_ptr<TfrxReport> m_main;
    TfrxPreparedPages m_collector;
    ComPtr<IZRNDocument> m_top;
    ComPtr<IZRNDocument> m_current;
    ComPtr<IZRNArgs> m_args;
    bool m_numberCopies = false;
    TFrxPrinterChoice m_printerChoice;
    std::unique_ptr<TfrxExpressionCache> m_expressions;
    std::vector<std::unique_ptr<::TZRNReportDataSet>> m_dataSets;
};

} // namespace zrnreports
