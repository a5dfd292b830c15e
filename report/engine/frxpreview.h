// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"
#include "report/engine/frxrender.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QListWidget;
class QScrollArea;
class QSpinBox;
class QToolBar;
class TfrxPageView;
class TfrxPreparedPages;
class TfrxReport;

// The preview of prepared documents: the list of documents with their
// captions, the current page at a zoom, navigation, printing through the
// printer dialog, PDF export and reload (F5: the host prepares again, for
// example after the template file was edited). Main thread only; the pages
// are shared with the caller.
class PRINTING_EXPORT TfrxPreviewWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TfrxPreviewWindow(QWidget *parent = nullptr);
    ~TfrxPreviewWindow() override;

    void AddDocument(const QString &caption, std::shared_ptr<const TfrxPreparedPages> pages);
    void ClearDocuments();
    int DocumentCount() const { return static_cast<int>(m_documents.size()); }
    QString DocumentCaption(int index) const;
    int CurrentDocument() const { return m_document; }
    void SetCurrentDocument(int index);

    int PageCount() const;
    int CurrentPage() const { return m_page; } // from 1; 0 without pages
    void SetPage(int page);
    void FirstPage() { SetPage(1); }
    void PriorPage() { SetPage(m_page - 1); }
    void NextPage() { SetPage(m_page + 1); }
    void LastPage() { SetPage(PageCount()); }

    double Zoom() const { return m_zoom; }
    void SetZoom(double zoom); // kept within 0.1 .. 8
    void ZoomIn() { SetZoom(m_zoom * 1.25); }
    void ZoomOut() { SetZoom(m_zoom / 1.25); }
    void FitWidth();
    void FitPage();

    void SetRenderOptions(const TfrxRenderOptions &options);
    const TfrxRenderOptions &RenderOptions() const { return m_options; }

    // Called by the reload command; the handler adds the prepared documents again.
    void SetReloadHandler(std::function<void(TfrxPreviewWindow &)> handler) { m_reload = std::move(handler); }
    void Reload();

    // Called once the printer dialog is confirmed, just before the pages print.
    void SetBeforePrintHandler(std::function<void()> handler) { m_beforePrint = std::move(handler); }
    const std::function<void()> &BeforePrintHandler() const { return m_beforePrint; }
    // Prints the current document through the printer dialog; false when cancelled.
    bool Print();
    // Asks for a file name and exports the current document; false when cancelled or failed.
    bool ExportPdf();

Q_SIGNALS:
    void PageChanged(int document, int page);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void UpdateState();
    const TfrxPreparedPages *Pages() const;

    struct TfrxPreviewDocument
    {
        QString caption;
        std::shared_ptr<const TfrxPreparedPages> pages;
    };
    std::vector<TfrxPreviewDocument> m_documents;
    int m_document = -1;
    int m_page = 0;
    double m_zoom = 1;
    TfrxRenderOptions m_options;
    std::function<void(TfrxPreviewWindow &)> m_reload;
    std::function<void()> m_beforePrint;
    QListWidget *m_list = nullptr;
    QToolBar *m_toolBar = nullptr;
    QSpinBox *m_pageEdit = nullptr;
    QLabel *m_pageCount = nullptr;
    QScrollArea *m_scroll = nullptr;
    TfrxPageView *m_view = nullptr;
    QAction *m_first = nullptr;
    QAction *m_prior = nullptr;
    QAction *m_next = nullptr;
    QAction *m_last = nullptr;
    bool m_sized = false;
};

// The file name the PDF export suggests for a document's caption: the
// characters a file name cannot hold ("/" of a declaration's number) become "_".
PRINTING_EXPORT QString FrxPreviewPdfName(const QString &caption);

// Shows the template file prepared over the report's data sets and functions,
// and makes the reload command load the file and prepare it again, so that an
// edited template is seen at once. The report is borrowed and must outlive the
// preview. Errors of loading and preparing are shown as messages.
PRINTING_EXPORT void PreviewTemplateFile(TfrxPreviewWindow &preview, TfrxReport &report,
                                         const QString &fileName, const QString &caption);
