// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/engine/frxpreview.h"

#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxtemplate.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxtemplate.h"
#include "services/config/programsettings.h"

#include <QtCore/QFileInfo>
#include <QtGui/QScreen>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

// Draws one prepared page on grey with a margin.
class TfrxPageView : public QWidget
{
public:
    explicit TfrxPageView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pvPage"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
        setPalette(pal);
    }

    // Pixels on each side of the paper, independent of the zoom. FitWidth and FitPage subtract it
    // twice before they compute a scale.
    static constexpr int Margin = 12;

    // The page is borrowed: it must stay alive until the next call replaces it. Null leaves a bare
    // widget of 24 by 24 pixels that paints only its background.
    void SetPage(const TfrxPreparedPage *page, double zoom, const TfrxRenderOptions &options)
    {
        m_page = page;
        m_zoom = zoom;
        m_options = options;
        // Rounding up keeps the last partial pixel of the paper inside the widget. At 96 dpi and
        // zoom 1, 210 mm gives 793.7, so 794 plus 24 makes a width of 818.
        const QSize size = page ? QSize(int(std::ceil(page->width * PxPerMm())) + 2 * Margin,
                                        int(std::ceil(page->height * PxPerMm())) + 2 * Margin)
                                : QSize(2 * Margin, 2 * Margin);
        setFixedSize(size);
        update();
    }

    // Pixels for one millimetre at the current zoom, 25.4 being the millimetres in an inch: 96 dpi
    // at zoom 1 gives about 3.78.
    double PxPerMm() const { return m_zoom * logicalDpiX() / 25.4; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_page)
            return;
        QPainter p(this);
        const QRectF paper(Margin, Margin, m_page->width * PxPerMm(), m_page->height * PxPerMm());
        // The shadow goes first so that the white paper covers all but its right and lower edges.
        p.fillRect(paper.translated(3, 3), QColor(0x40, 0x40, 0x40));
        p.fillRect(paper, Qt::white);
        // Object positions are relative to the page corner, so the origin moves there. The paper
        // rectangle already includes the margin and has to be filled before this.
        p.translate(Margin, Margin);
        RenderFrxPage(p, *m_page, PxPerMm(), m_options);
    }

private:
    const TfrxPreparedPage *m_page = nullptr;
    double m_zoom = 1;
    TfrxRenderOptions m_options;
};

TfrxPreviewWindow::TfrxPreviewWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frxPreview"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("tbPreview"));
    layout->addWidget(m_toolBar);

    auto addAction = [&](const char *name, const QString &text, const QKeySequence &key, auto slot) {
        QAction *a = m_toolBar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    addAction("actPrint", QStringLiteral("Печать"), QKeySequence::Print, [this] { Print(); });
    addAction("actExportPDF", QStringLiteral("PDF"), QKeySequence(), [this] { ExportPdf(); });
    addAction("actReload", QStringLiteral("Обновить"), QKeySequence(Qt::Key_F5), [this] { Reload(); });
    m_toolBar->addSeparator();
    m_first = addAction("actFirst", QStringLiteral("<<"), QKeySequence(Qt::CTRL | Qt::Key_Home),
                        [this] { FirstPage(); });
    m_prior =
        addAction("actPrior", QStringLiteral("<"), QKeySequence(Qt::Key_PageUp), [this] { PriorPage(); });
    m_pageEdit = new QSpinBox(this);
    m_pageEdit->setObjectName(QStringLiteral("sePage"));
    m_toolBar->addWidget(m_pageEdit);
    m_pageCount = new QLabel(this);
    m_pageCount->setObjectName(QStringLiteral("lbPageCount"));
    m_toolBar->addWidget(m_pageCount);
    m_next =
        addAction("actNext", QStringLiteral(">"), QKeySequence(Qt::Key_PageDown), [this] { NextPage(); });
    m_last = addAction("actLast", QStringLiteral(">>"), QKeySequence(Qt::CTRL | Qt::Key_End),
                       [this] { LastPage(); });
    m_toolBar->addSeparator();
    addAction("actZoomIn", QStringLiteral("+"), QKeySequence::ZoomIn, [this] { ZoomIn(); });
    addAction("actZoomOut", QStringLiteral("-"), QKeySequence::ZoomOut, [this] { ZoomOut(); });
    addAction("actFitWidth", QStringLiteral("По ширине"), QKeySequence(), [this] { FitWidth(); });
    addAction("actFitPage", QStringLiteral("Страница целиком"), QKeySequence(), [this] { FitPage(); });
    m_toolBar->addSeparator();
    // its own close button and Esc, whatever the desktop draws around it
    QAction *closeAction =
        addAction("actClose", QStringLiteral("Закрыть"), QKeySequence(Qt::Key_Escape), [this] { close(); });
    // This replaces the narrower context set by the helper, so Esc works wherever the focus is in
    // the window.
    closeAction->setShortcutContext(Qt::WindowShortcut);
    // a preview left open never keeps the program running after its main window closed
    setAttribute(Qt::WA_QuitOnClose, false);

    auto *splitter = new QSplitter(this);
    layout->addWidget(splitter, 1);
    m_list = new QListWidget(splitter);
    m_list->setObjectName(QStringLiteral("lbDocuments"));
    m_scroll = new QScrollArea(splitter);
    m_scroll->setObjectName(QStringLiteral("saPage"));
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new TfrxPageView(m_scroll);
    m_scroll->setWidget(m_view);
    // Extra width goes to the page area, while the document list keeps its size when the window
    // grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, 600});

    // Clearing the list reports row -1, which is ignored here. The second test skips the document
    // that is already current.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_document)
            SetCurrentDocument(row);
    });
    connect(m_pageEdit, qOverload<int>(&QSpinBox::valueChanged), this, [this](int page) {
        if (page != m_page)
            SetPage(page);
    });
    // Sets the page range and the enabled state of the buttons for the empty window. It uses the
    // list, the page box and the view, so it has to come after they are created.
    UpdateState();
}

TfrxPreviewWindow::~TfrxPreviewWindow() = default;

void TfrxPreviewWindow::showEvent(QShowEvent *event)
{
    // a top-level preview opens large enough for a page, in the middle of the screen
    if (isWindow() && !m_sized) {
        // Set once, so hiding and showing the window again keeps the size the user gave it.
        m_sized = true;
        if (const QScreen *screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // Four fifths of the width and nine tenths of the height: a free area of 1920 by 1080
            // gives 1536 by 972.
            const QSize size(area.width() * 4 / 5, area.height() * 9 / 10);
            setGeometry(QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size));
        }
    }
    QWidget::showEvent(event);
}

QString FrxPreviewPdfName(const QString &caption)
{
    // a declaration's number holds "/", which a file name cannot
    QString name = caption.trimmed();
    // Control characters and those reserved in file names become underscores, so "10/04" ends up
    // as "10_04.pdf".
    for (QChar &c : name)
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    // Leading dots would make the file hidden on Unix systems. A caption of dots alone becomes
    // empty and gets the fallback name below.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return (name.isEmpty() ? QStringLiteral("документ") : name) + QStringLiteral(".pdf");
}

// The shared pointer keeps the pages alive while the view borrows one of them. The first document
// becomes current at once; later ones only join the list and leave the shown page alone.
void TfrxPreviewWindow::AddDocument(const QString &caption, std::shared_ptr<const TfrxPreparedPages> pages)
{
    m_documents.push_back({caption, std::move(pages)});
    m_list->addItem(caption);
    if (m_document < 0)
        SetCurrentDocument(0);
    else
        UpdateState();
}

void TfrxPreviewWindow::ClearDocuments()
{
    m_documents.clear();
    // The index is reset before the list is cleared, so nothing that reacts to the list can reach
    // a removed document.
    m_document = -1;
    m_page = 0;
    m_list->clear();
    // Until this runs the view may still point into released pages, so nothing that repaints may
    // come before it.
    UpdateState();
}

QString TfrxPreviewWindow::DocumentCaption(int index) const
{
    return index >= 0 && index < DocumentCount() ? m_documents[size_t(index)].caption : QString();
}

void TfrxPreviewWindow::SetCurrentDocument(int index)
{
    if (index < 0 || index >= DocumentCount())
        return;
    m_document = index;
    // Page numbers shown to the user start at 1, and 0 stands for no page, as in a document
    // without pages.
    m_page = PageCount() > 0 ? 1 : 0;
    UpdateState();
}

const TfrxPreparedPages *TfrxPreviewWindow::Pages() const
{
    return m_document >= 0 ? m_documents[size_t(m_document)].pages.get() : nullptr;
}

int TfrxPreviewWindow::PageCount() const
{
    const TfrxPreparedPages *pages = Pages();
    return pages ? pages->Count() : 0;
}

void TfrxPreviewWindow::SetPage(int page)
{
    if (PageCount() == 0)
        return;
    // Out-of-range requests land on the nearest page: in a document of 5 pages, 0 gives 1 and 9
    // gives 5.
    m_page = std::clamp(page, 1, PageCount());
    UpdateState();
}

void TfrxPreviewWindow::SetZoom(double zoom)
{
    // The limits are 10 and 800 percent. They also catch the negative scale a fit computes when
    // the viewport is narrower than the margins.
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    UpdateState();
}

void TfrxPreviewWindow::FitWidth()
{
    const TfrxPreparedPages *pages = Pages();
    if (!pages || m_page == 0)
        return;
    const double avail = m_scroll->viewport()->width() - 2 * TfrxPageView::Margin;
    // Divides the free width by the paper's width at zoom 1. A viewport of 1000 pixels at 96 dpi
    // and 210 mm paper gives 976 / 793.7, about 1.23.
    SetZoom(avail / (pages->Page(m_page - 1).width * m_view->logicalDpiX() / 25.4));
}

void TfrxPreviewWindow::FitPage()
{
    const TfrxPreparedPages *pages = Pages();
    if (!pages || m_page == 0)
        return;
    const TfrxPreparedPage &page = pages->Page(m_page - 1);
    const double perMm = m_view->logicalDpiX() / 25.4;
    const double zx = (m_scroll->viewport()->width() - 2 * TfrxPageView::Margin) / (page.width * perMm);
    const double zy = (m_scroll->viewport()->height() - 2 * TfrxPageView::Margin) / (page.height * perMm);
    // The smaller scale lets both sides fit. With a viewport of 1000 by 700 at 96 dpi, a 210 by
    // 297 mm page gives about 1.23 and 0.60, so 0.60 is used.
    SetZoom(std::min(zx, zy));
}

void TfrxPreviewWindow::SetRenderOptions(const TfrxRenderOptions &options)
{
    m_options = options;
    UpdateState();
}

void TfrxPreviewWindow::Reload()
{
    if (!m_reload)
        return;
    // Remembered first, because ClearDocuments resets both.
    const int document = m_document, page = m_page;
    try {
        // The handler adds its documents to an empty list, so a reload does not duplicate them.
        // When it raises, the old documents are already gone and only those it managed to add
        // remain.
        ClearDocuments();
        m_reload(*this);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return;
    }
    // Fewer documents than before select the last one. With none at all the index is -1, which
    // SetCurrentDocument ignores.
    SetCurrentDocument(std::min(document, DocumentCount() - 1));
    // Has to follow the document choice, which goes back to page 1. The number is clamped, so page
    // 7 becomes 4 when the new document has 4 pages.
    SetPage(page);
}

bool TfrxPreviewWindow::Print()
{
    const TfrxPreparedPages *pages = Pages();
    if (!pages)
        return false;
    try {
        // The error is shown here because this runs from a toolbar action, and an exception must
        // not pass through Qt's event loop.
        return PrintFrxPagesWithDialog(*pages, this, m_options, m_beforePrint);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return false;
    }
}

bool TfrxPreviewWindow::ExportPdf()
{
    const TfrxPreparedPages *pages = Pages();
    if (!pages)
        return false;
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Save;
    request.title = QStringLiteral("Выберите имя файла для выгрузки в PDF");
    request.filter = QStringLiteral("Adobe Acrobat Document (*.pdf)|*.pdf");
    request.nameFilters = FileFilterToNameFilters(request.filter);
    request.defaultExtension = QStringLiteral("pdf");
    request.fileName = FrxPreviewPdfName(DocumentCaption(m_document));
    request.initialFolder = SettingsWorkDirectory(); // the settings' folder, else the documents folder
    request.parent = this;
    if (!RunFileDialog(request) || request.selected.isEmpty())
        return false;
    QString fileName = request.selected.first();
    // A name typed without the extension gets it, and "a.txt" becomes "a.txt.pdf". "A.PDF" stays
    // as it is.
    if (QFileInfo(fileName).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        fileName += QStringLiteral(".pdf");
    try {
        ExportFrxToPdf(*pages, fileName, DocumentCaption(m_document), 1, m_options);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return false;
    }
    return true;
}

// Brings the list, page box, buttons and view in line with m_document, m_page, m_zoom and
// m_options. Methods that change one of these finish by calling it.
void TfrxPreviewWindow::UpdateState()
{
    const int count = PageCount();
    // Both blockers stop the widgets from calling back while they are being set. Going from page 9
    // to a document of 3 pages, setRange would cut the box to 3, and its signal would then
    // overwrite the m_page of 1.
    const QSignalBlocker blockList(m_list);
    m_list->setCurrentRow(m_document);
    const QSignalBlocker blockEdit(m_pageEdit);
    // The range comes before the value, since the box clamps a value to the range it has at that
    // moment.
    m_pageEdit->setRange(count > 0 ? 1 : 0, count);
    m_pageEdit->setValue(m_page);
    m_pageCount->setText(QStringLiteral(" из %1 ").arg(count));
    m_first->setEnabled(m_page > 1);
    m_prior->setEnabled(m_page > 1);
    m_next->setEnabled(m_page < count);
    m_last->setEnabled(m_page < count);
    const TfrxPreparedPages *pages = Pages();
    m_view->SetPage(pages && m_page > 0 ? &pages->Page(m_page - 1) : nullptr, m_zoom, m_options);
    // Sent last, when the widgets already agree with the state. It follows every refresh, a zoom
    // change included, so a receiver cannot take it as proof of a new page.
    Q_EMIT PageChanged(m_document, m_page);
}

void PreviewTemplateFile(TfrxPreviewWindow &preview, TfrxReport &report, const QString &fileName,
                         const QString &caption)
{
    // The report is captured by reference and must outlive the handler, which runs again on each
    // reload. The file name and caption are copied.
    preview.SetReloadHandler([&report, fileName, caption](TfrxPreviewWindow &window) {
        LoadReportFromFile(report, fileName, caption);
        PrepareReport(report);
        // The window gets its own copy of the pages, so preparing the report again does not change
        // what is shown.
        window.AddDocument(caption, std::make_shared<TfrxPreparedPages>(report.PreparedPages()));
    });
    // The first load takes the same path as a later reload, so an EZRNError appears as a message
    // and does not reach the caller.
    preview.Reload();
}
