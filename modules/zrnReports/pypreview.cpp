// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnReports/pypreview.h"

#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "modules/zrnReports/dmreports.h"
#include "modules/zrnReports/zrnpreview.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/zrn_args.h"
#include "services/config/zrn_stringsadapter.h"

#include <QtCore/QDir>
#include <QtCore/QScopeGuard>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace zrnreports {

namespace {

// Connects Python scripts to the report preview in both directions. InstallPreviewModule registers
// the module's functions, among them one that wraps a report job in a host object whose methods
// forward to that job. The preview window takes such an object, or a script's own with the same
// method names, and works only through calls by name, so names, argument order and result shapes
// in the method table and in the window have to stay in step. In the other direction a Python
// object is adapted to a report, whose name, template and functions are asked from the script.
const QString s_previewModule = QStringLiteral("zrnPreview");

// A Python dictionary as the job's named arguments; anything else gives none.
ComPtr<IZRNArgs> PreviewArgs(const TPyArgs &args, qsizetype index)
{
    if (!args.has(index))
        return nullptr;
    const QVariant value = args.value(index);
    // The type has to match exactly: a list, a string or None is not converted but gives null, the
    // same result as a missing argument.
    if (value.metaType().id() != QMetaType::QVariantMap)
        return nullptr;
    ComPtr<IZRNArgs> list(TZRNArgs::Create().get());
    const QVariantMap map = value.toMap();
    // QVariantMap iterates by sorted key, so the items are set in that order and not in the order
    // of the script's dictionary.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        list->SetItem(it.key(), it.value());
    return list;
}

// A text that is no GUID finds no report type (the empty GUID).
GUID PreviewGuid(const QString &text)
{
    // Blanks around the text do not matter. Malformed text raises no error here, so a caller has
    // to test the outcome of its own lookup or export.
    return GUIDFromString(text.trimmed()).value_or(GUID{});
}

// Asked from the host on each use and not kept; the result can be null, and the callers test it
// before use.
ComPtr<IZRNReportManager> PreviewManager()
{
    return HostService<IZRNReportManager>();
}

// The TPreview methods of one report job (null: made without a job).
QList<TPyHostMethod> PreviewMethods(ComPtr<TZRNPreview> job)
{
    // The job is captured by value, and the methods below copy this lambda, so the Python object
    // keeps the job alive as long as it exists. Without a job the call ends in an error the script
    // can see instead of a null dereference.
    const auto need = [job]() -> TZRNPreview & {
        if (!job)
            throw EZRNError(QStringLiteral("Предварительный просмотр: документ не подготовлен."));
        return *job;
    };
    const auto document = [need](qlonglong id) { return need().FindDocument(int(id)); };
    // The window reads these two keys by name: NAME becomes the row's text, ID the number passed
    // to the later calls.
    const auto describe = [](IZRNDocument *d) {
        return QVariant(
            QVariantMap{{QStringLiteral("ID"), d->GetID()}, {QStringLiteral("NAME"), d->GetCaption()}});
    };
    // Answers yes unless the manager says S_FALSE: no manager, a manager without IZRNReportOptions
    // or a failure code all leave the mode enabled. It does not go through the job, so it also
    // works on an object made without one.
    const auto options = [](HRESULT (IZRNReportOptions::*get)()) {
        ComPtr<IZRNReportOptions> o;
        const ComPtr<IZRNReportManager> manager = PreviewManager();
        return !manager || !Supports(manager.get(), o) || (o.get()->*get)() != S_FALSE;
    };
    // Each entry gives the name, the argument letters, the code and the help text. The last two
    // entries end with true and are read as attributes rather than called, as the window does with
    // Printer.
    return {
        {QStringLiteral("GetDocuments"), QStringLiteral("i"),
         [need, describe](const TPyArgs &a) -> QVariant {
             TZRNPreview &j = need();
             const int id = int(a.integer(0));
             // ID 0 asks for the job's top document and returns a list of one. The window starts
             // here and then asks again with the ID it got, to reach the members.
             if (id == 0) {
                 const ComPtr<IZRNDocument> top = j.FindDocument(0);
                 return top ? QVariantList{describe(top.get())} : QVariant();
             }
             const ComPtr<IZRNDocument> found = j.FindDocument(id);
             ComPtr<IZRNPackage> package;
             // An unknown ID and a document that is no package both give None; the window then
             // shows the top document itself.
             if (!found || !Supports(found.get(), package))
                 return QVariant();
             QVariantList list;
             // Members without data are left out, so a package can return an empty list here,
             // which the window treats like None.
             for (int i = 0, n = package->GetCount(); i < n; ++i)
                 if (const ComPtr<IZRNDocument> member = package->GetDocument(i); member && member->HasData())
                     list << describe(member.get());
             return list;
         },
         QStringLiteral("GetDocuments(ID) -> list")},
        {QStringLiteral("Design"), QString(),
         [need](const TPyArgs &) -> QVariant {
             need().Design();
             return QVariant();
         },
         QStringLiteral("Design() -> None")},
        {QStringLiteral("PreviewPage"), QStringLiteral("iib"),
         [need](const TPyArgs &a) -> QVariant {
             // The address comes back through the out parameter; the window turns it into a file
             // name in the report cache folder.
             QString address;
             need().PreviewPage(int(a.integer(0)), int(a.integer(1)), a.flag(2), &address);
             return address;
         },
         QStringLiteral("PreviewPage(ID, Page, PrintBlank) -> address")},
        {QStringLiteral("PrintPage"), QStringLiteral("iibsi"),
         [need](const TPyArgs &a) -> QVariant {
             return need().PrintPage(int(a.integer(0)), int(a.integer(1)), a.flag(2), a.text(3),
                                     int(a.integer(4)));
         },
         QStringLiteral("PrintPage(ID, Page, PrintBlank, Printer, Copies) -> integer")},
        {QStringLiteral("DesignPage"), QStringLiteral("iib"),
         [need](const TPyArgs &a) -> QVariant {
             // The job returns a number and 0 becomes True, which the window takes as "changed"
             // and draws the page again.
             return need().DesignPage(int(a.integer(0)), int(a.integer(1)), a.flag(2)) == 0;
         },
         QStringLiteral("DesignPage(ID, Page, PrintBlank) -> boolean")},
        {QStringLiteral("EditPage"), QStringLiteral("iib"),
         [need](const TPyArgs &a) -> QVariant {
             return need().EditPage(int(a.integer(0)), int(a.integer(1)), a.flag(2)) == 0;
         },
         QStringLiteral("EditPage(ID, Page, PrintBlank) -> boolean")},
        {QStringLiteral("GetPrinters"), QString(),
         [need](const TPyArgs &) -> QVariant {
             ComPtr<IZRNStrings> list;
             need().GetPrinters(list.put());
             QVariantList names;
             // The list can still be null after the call; the script then gets an empty list, not
             // None.
             for (int i = 0, n = list ? list->GetCount() : 0; i < n; ++i)
                 names << list->GetString(i);
             return names;
         },
         QStringLiteral("GetPrinters() -> list")},
        {QStringLiteral("SetupPrinter"), QString(),
         [need](const TPyArgs &) -> QVariant {
             need().SetupPrinter(QApplication::activeWindow());
             return QVariant();
         },
         QStringLiteral("SetupPrinter() -> None")},
        {QStringLiteral("GetDocInfo"), QStringLiteral("i"),
         [document](const TPyArgs &a) -> QVariant {
             const ComPtr<IZRNDocument> d = document(a.integer(0));
             // A wrong ID warns the user and returns None instead of throwing; the window then
             // goes on with one page and no choice of blank.
             if (!d) {
                 ShowWarningMsgFmt(QStringLiteral("Документ %d не найден"), {a.integer(0)});
                 return QVariant();
             }
             // The first item is the page count. The second, the blank kinds, is there only for a
             // document that is a report, so a reader has to check the length before using it.
             QVariantList info{d->GetPageCount()};
             if (ComPtr<IZRNReport> report; Supports(d.get(), report))
                 info << (dmReports() ? dmReports()->GetBlankKinds(report->GetBlankType()) : 0);
             return info;
         },
         QStringLiteral("GetDocInfo(ID) -> list")},
        {QStringLiteral("AddPage"), QStringLiteral("iib"),
         [need](const TPyArgs &a) -> QVariant {
             need().AddPage(int(a.integer(0)), int(a.integer(1)), a.flag(2));
             return QVariant();
         },
         QStringLiteral("AddPage(ID, Page, PrintBlank) -> None")},
        {QStringLiteral("Export"), QStringLiteral("si"),
         [need](const TPyArgs &a) -> QVariant {
             need().ExportPages(a.text(0), int(a.integer(1)));
             return QVariant();
         },
         QStringLiteral("Export(FileName, Copies) -> None")},
        {QStringLiteral("ExportAll"), QStringLiteral("s"),
         [need](const TPyArgs &a) -> QVariant {
             need().ExportAll(a.text(0));
             return QVariant();
         },
         QStringLiteral("ExportAll(FileName) -> None")},
        {QStringLiteral("NumberOfCopies"), QString(),
         [need](const TPyArgs &) -> QVariant { return need().GetNumberOfCopies(); },
         QStringLiteral("NumberOfCopies() -> integer")},
        {QStringLiteral("DesignModeEnabled"), QString(),
         [options](const TPyArgs &) -> QVariant { return options(&IZRNReportOptions::GetDesignEnabled); },
         QStringLiteral("DesignModeEnabled() -> boolean")},
        {QStringLiteral("EditModeEnabled"), QString(),
         [options](const TPyArgs &) -> QVariant { return options(&IZRNReportOptions::GetEditEnabled); },
         QStringLiteral("EditModeEnabled() -> boolean")},
        {QStringLiteral("PageCount"), QString(),
         [need](const TPyArgs &) -> QVariant { return need().GetPageCount(); }, QString(), true},
        {QStringLiteral("Printer"), QString(),
         [need](const TPyArgs &) -> QVariant {
             QString name;
             need().GetPrinterName(&name);
             return name;
         },
         QString(), true},
    };
}

// The preview window: the documents of the job, a page at a time, printed
// or written to PDF; it asks the script's TPreview object for everything.
class TPreviewDialog final : public QDialog
{
public:
    // The widgets come first, then the document list, then the connections, and the first row is
    // selected last. The body already calls the script's object, so m_preview has to be set in the
    // initialiser list.
    TPreviewDialog(TPyObject preview, const QString &caption) : m_preview(std::move(preview))
    {
        setObjectName(QStringLiteral("fmPreviewDialog"));
        setWindowTitle(caption.isEmpty() ? QStringLiteral("Предварительный просмотр") : caption);
        resize(900, 1000);
        auto *layout = new QVBoxLayout(this);
        auto *bar = new QHBoxLayout;
        m_documents = new QListWidget(this);
        m_documents->setMaximumHeight(90);
        m_page = new QSpinBox(this);
        m_page->setMinimum(1);
        m_blank = new QCheckBox(QStringLiteral("На бланке"), this);
        m_count = new QLabel(this);
        auto *print = new QPushButton(QStringLiteral("Печать"), this);
        print->setObjectName(QStringLiteral("btPrint"));
        auto *pdf = new QPushButton(QStringLiteral("Сохранить в PDF"), this);
        pdf->setObjectName(QStringLiteral("btPdf"));
        auto *design = new QPushButton(QStringLiteral("Редактор бланка"), this);
        design->setObjectName(QStringLiteral("btDesign"));
        design->setVisible(allowed(QStringLiteral("DesignModeEnabled")));
        auto *edit = new QPushButton(QStringLiteral("Изменить страницу"), this);
        edit->setObjectName(QStringLiteral("btEditPage"));
        edit->setVisible(allowed(QStringLiteral("EditModeEnabled")));
        auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
        close->setObjectName(QStringLiteral("btClose"));
        bar->addWidget(new QLabel(QStringLiteral("Страница"), this));
        bar->addWidget(m_page);
        bar->addWidget(m_count);
        bar->addWidget(m_blank);
        bar->addStretch();
        bar->addWidget(print);
        bar->addWidget(pdf);
        bar->addWidget(design);
        bar->addWidget(edit);
        bar->addWidget(close);
        layout->addLayout(bar);
        layout->addWidget(m_documents);
        auto *scroll = m_scroll = new QScrollArea(this);
        m_image = new QLabel(scroll);
        m_image->setObjectName(QStringLiteral("lbPage"));
        scroll->setWidget(m_image);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll, 1);

        // These calls are not wrapped in guarded(): an error leaves the constructor, the window
        // does not appear and the caller of show_preview gets it. For example, if ID 0 returns a
        // package with ID 5, the second call asks for 5 and its members fill the list.
        const QVariantList top = call(QStringLiteral("GetDocuments"), {0}).toList();
        QVariantList documents = top;
        if (!top.isEmpty()) {
            const QVariant members =
                call(QStringLiteral("GetDocuments"), {top.first().toMap().value(QStringLiteral("ID"))});
            // Only a list with members replaces the top document, so a single report or a package
            // without data still has its own row.
            if (!members.toList().isEmpty())
                documents = members.toList();
        }
        for (const QVariant &d : std::as_const(documents)) {
            const QVariantMap map = d.toMap();
            auto *item = new QListWidgetItem(map.value(QStringLiteral("NAME")).toString(), m_documents);
            // The ID travels with the row, and currentId() reads it back from the same role.
            item->setData(Qt::UserRole, map.value(QStringLiteral("ID")));
        }
        connect(m_documents, &QListWidget::currentRowChanged, this, [this] { documentChanged(); });
        connect(m_page, &QSpinBox::valueChanged, this, [this] { showPage(); });
        connect(m_blank, &QCheckBox::toggled, this, [this] { showPage(); });
        connect(print, &QPushButton::clicked, this, [this] { printPage(); });
        connect(pdf, &QPushButton::clicked, this, [this] { exportAll(); });
        connect(design, &QPushButton::clicked, this, [this] { designPage(QStringLiteral("DesignPage")); });
        connect(edit, &QPushButton::clicked, this, [this] { designPage(QStringLiteral("EditPage")); });
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        // Has to follow the connections: the move from no row to row 0 fires documentChanged(),
        // which loads the page count and the blank box. With no documents nothing is selected and
        // currentId() gives 0.
        if (m_documents->count() > 0)
            m_documents->setCurrentRow(0);
    }

protected:
    // The selection in the constructor has already drawn the page once, but before the layout gave
    // the viewport its size, so it is drawn again here. Resizing the window later does not rescale
    // it.
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        showPage(); // the viewport has its width now
    }

private:
    // Errors of the script's object pass through, so code running from a signal or an event calls
    // this inside guarded().
    QVariant call(const QString &method, const QVariantList &args = {})
    {
        return m_preview.callMethod(method, args).toVariant();
    }

    // A preview object without the method offers no design.
    bool allowed(const QString &method)
    {
        try {
            return call(method).toBool();
        } catch (const EZRNError &) {
            // Any EZRNError counts as a refusal, not just a missing method, so a failing check
            // hides the button and the window still opens.
            return false;
        }
    }

    int currentId() const
    {
        const QListWidgetItem *item = m_documents->currentItem();
        // 0 stands for "no row selected", the same number GetDocuments takes for the top document.
        return item ? item->data(Qt::UserRole).toInt() : 0;
    }

    // Keeps an EZRNError from leaving a Qt slot or event handler by showing it as a message. The
    // rest of the work is skipped, while code after the guarded() call still runs; other exception
    // types pass through.
    void guarded(const std::function<void()> &work)
    {
        try {
            work();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    }

    void documentChanged()
    {
        guarded([this] {
            const QVariantList info = call(QStringLiteral("GetDocInfo"), {currentId()}).toList();
            // The spin box starts at 1, so an empty answer or a count of 0 becomes one page. For
            // example, [4] gives 4 pages and kinds 0, and [3, 2] gives 3 pages and kinds 2.
            const int pages = info.isEmpty() ? 1 : qMax(1, info.first().toInt());
            const int kinds = info.size() > 1 ? info.at(1).toInt() : 0;
            // Without the blockers the changes below could each fire showPage() and render pages
            // with half of the new state. Both end with the lambda, before the single showPage()
            // that follows.
            const QSignalBlocker blockPage(m_page);
            const QSignalBlocker blockBlank(m_blank);
            m_page->setMaximum(pages);
            m_page->setValue(1);
            m_count->setText(QStringLiteral("из %1").arg(pages));
            // Only kinds 3 lets the user switch the box, starting unticked. Kinds 2 ticks and
            // locks it, and other values leave it unticked and locked.
            m_blank->setEnabled(kinds == 3);
            m_blank->setChecked(kinds == 2);
        });
        // Stands outside the guarded block, so a page is asked for even when GetDocInfo failed;
        // page number and box then keep their earlier values.
        showPage();
    }

    void showPage()
    {
        guarded([this] {
            const QString address =
                call(QStringLiteral("PreviewPage"), {currentId(), m_page->value(), m_blank->isChecked()})
                    .toString();
            const QString file = QDir(ReportCacheFolder()).filePath(address.mid(int(qstrlen("blanks://"))));
            // the page fits the window's width
            QPixmap page(file);
            const int width = m_scroll->viewport()->width() - 8;
            // Pages are only shrunk, never enlarged. With a viewport of 880 the limit is 872: a
            // page 1240 wide is scaled to 872 with its height in proportion, one of 800 stays as
            // it is. A limit of 200 or less, as before the layout is done, skips the scaling.
            if (width > 200 && page.width() > width)
                page = page.scaledToWidth(width, Qt::SmoothTransformation);
            m_image->setPixmap(page);
            // The file's path stays on the label as a dynamic property, so it can be read from the
            // widget after the pixmap is set.
            m_image->setProperty("pageFile", file);
        });
    }

    // Prints the page on view, not the whole document. The number of copies and the printer come
    // from the script's object, Printer being read as an attribute.
    void printPage()
    {
        guarded([this] {
            const int copies = call(QStringLiteral("NumberOfCopies")).toInt();
            call(QStringLiteral("PrintPage"), {currentId(), m_page->value(), m_blank->isChecked(),
                                               m_preview.attr(QStringLiteral("Printer")).str(), copies});
        });
    }

    // The blank's or the page's designer; a change shows at once.
    void designPage(const QString &method)
    {
        // Lives outside the guarded block so that an error leaves it false: the message is shown
        // and the old page stays.
        bool changed = false;
        guarded([&] {
            changed = call(method, {currentId(), m_page->value(), m_blank->isChecked()}).toBool();
        });
        if (changed)
            showPage();
    }

    void exportAll()
    {
        TFileDialogRequest request;
        request.kind = TFileDialogKind::Save;
        request.title = QStringLiteral("Сохранить в PDF");
        request.filter = QStringLiteral("Файлы PDF (*.pdf)|*.pdf");
        request.nameFilters = FileFilterToNameFilters(request.filter);
        request.defaultExtension = QStringLiteral("pdf");
        request.parent = this;
        // A cancelled dialog and an empty selection both end here without a message.
        if (!RunFileDialog(request) || request.selected.isEmpty())
            return;
        // ExportAll gets only the file name, so the selected document, the page and the blank box
        // have no effect. Capturing request by reference is fine because guarded() runs the work
        // before it returns.
        guarded([this, &request] { call(QStringLiteral("ExportAll"), {request.selected.first()}); });
    }

    // Held for the window's whole life; it can be any Python object that answers to the method
    // names used here.
    TPyObject m_preview;
    QListWidget *m_documents = nullptr;
    QSpinBox *m_page = nullptr;
    QCheckBox *m_blank = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_image = nullptr;
    QScrollArea *m_scroll = nullptr;
};

} // namespace

// The base class is built before m_object, so the name has to be read from the parameter, and the
// move may come only afterwards. The name is asked once, and an error in get_name stops the
// construction.
TPyReport::TPyReport(TPyObject object)
    : TZRNReport(object.callMethod(QStringLiteral("get_name")).str(), QString(), QString()),
      m_object(std::move(object))
{}

QString TPyReport::GetTemplateFile()
{
    // Asked from the script on each call and not kept, so the answer may change between calls.
    return m_object.callMethod(QStringLiteral("get_filename")).str();
}

ComPtr<IZRNStrings> TPyReport::GetFunctions()
{
    ComPtr<TZRNStringsAdapter> list = TZRNStringsAdapter::Create();
    // get_functions is optional for a script's report. Without it, or when its result does not
    // arrive as a list, the report has an empty list of functions, not null.
    if (m_object.hasAttr(QStringLiteral("get_functions"))) {
        const QVariant functions = m_object.callMethod(QStringLiteral("get_functions")).toVariant();
        if (functions.metaType().id() == QMetaType::QVariantList)
            for (const QVariant &line : functions.toList())
                list->Add(line.toString());
    }
    return ComPtr<IZRNStrings>(list.get());
}

QVariant TPyReport::CallFunction(const QString &name, const QVariant &params)
{
    // The script's execute gets exactly two arguments: params is handed over as one value and is
    // not spread out.
    return m_object.callMethod(QStringLiteral("execute"), {name, params}).toVariant();
}

// Makes the functions known to Python; in the argument letters those after "|" may be left out by
// the script.
void InstallPreviewModule()
{
    AddModuleFunction(
        s_previewModule, QStringLiteral("preview_report"), QStringLiteral("O"),
        [](const TPyArgs &args) -> QVariant {
            // Without a report manager the call does nothing and returns None, unlike export
            // below, which throws.
            if (const ComPtr<IZRNReportManager> manager = PreviewManager())
                manager->ShowDocument(MakeCom<TPyReport>(args.object(0))->AsDocument());
            return QVariant();
        },
        QStringLiteral("preview_report(report) -> None"));
    AddModuleFunction(
        s_previewModule, QStringLiteral("report_list"), QString(),
        [](const TPyArgs &) -> QVariant {
            ComPtr<IZRNReportNames> names;
            ComPtr<IZRNStrings> list;
            const ComPtr<IZRNReportManager> manager = PreviewManager();
            // None means that the names could not be had; a manager that merely knows no reports
            // gives an empty list.
            if (!manager || !Supports(manager.get(), names) || FAILED(names->GetReportNames(list.put())) ||
                !list)
                return QVariant();
            QVariantList out;
            for (int i = 0, n = list->GetCount(); i < n; ++i)
                out << list->GetString(i);
            return out;
        },
        QStringLiteral("report_list() -> list"));
    AddModuleFunction(
        s_previewModule, QStringLiteral("report_path"), QString(),
        [](const TPyArgs &) -> QVariant { return ReportCacheFolder(); },
        QStringLiteral("report_path() -> str"));
    AddModuleFunction(
        s_previewModule, QStringLiteral("export"), QStringLiteral("ss|O"),
        [](const TPyArgs &args) -> QVariant {
            ComPtr<IZRNUpdatable> updatable = HostService<IZRNUpdatable>();
            if (!updatable)
                throw EZRNError(QStringLiteral("Интерфейс IZRNUpdatable не поддерживается"));
            const ComPtr<IZRNReportManager> manager = PreviewManager();
            if (!manager)
                throw EZRNError(QStringLiteral("Интерфейс IZRNReportManager не поддерживается"));
            ComPtr<IZRNReportOptions> options;
            Supports(manager.get(), options);
            // The former silent setting is kept to be put back, as the script may run while it is
            // already on. A manager without options exports with its own behaviour.
            const int quiet = options ? options->GetSilent() : 0;
            if (options)
                options->SetSilent(1);
            updatable->BeginUpdate();
            // Created right after BeginUpdate, so each later exit, an exception from the arguments
            // or the export included, restores the silent setting and then closes the update.
            const auto restore = qScopeGuard([&] {
                if (options)
                    options->SetSilent(quiet);
                updatable->EndUpdate();
            });
            const ComPtr<IZRNArgs> list = PreviewArgs(args, 2);
            // Only S_OK gives True; S_FALSE and failure codes become False without an exception.
            return manager->ExportReportType(PreviewGuid(args.text(0)), args.text(1), list.get()) == S_OK;
        },
        QStringLiteral("export(guid, filename, args) -> boolean"));
    AddModuleFunction(
        s_previewModule, QStringLiteral("CreateTPreview"), QStringLiteral("|sO"),
        [](const TPyArgs &args) -> QVariant {
            ComPtr<TZRNPreview> job;
            const ComPtr<IZRNReportManager> manager = PreviewManager();
            // Without a GUID or a manager the object is still made, but with a null job: its
            // methods then throw, except the two that ask whether a mode is enabled.
            if (manager && args.has(0)) {
                ComPtr<IZRNDocument> document;
                manager->FindReportType(PreviewGuid(args.text(0)), document.put());
                // Success is judged by the returned document, not by the call's result code, so
                // malformed text that became the empty GUID also ends here when no type is found.
                if (!document)
                    throw EZRNError(QStringLiteral("Попытка вызвать незарегистрированный тип отчета (%1).")
                                        .arg(args.text(0)));
                const ComPtr<IZRNArgs> list = PreviewArgs(args, 1);
                job = MakeCom<TZRNPreview>(document.get(), list.get());
            }
            // The method table holds the references to the job, which therefore outlives this
            // function together with the Python object.
            return QVariant::fromValue(NewPyHostObject(PreviewMethods(job)));
        },
        QStringLiteral("CreateTPreview() -> creates a TPreview instance"));
    AddModuleFunction(
        s_previewModule, QStringLiteral("show_preview"), QStringLiteral("O|s"),
        [](const TPyArgs &args) -> QVariant {
            TPreviewDialog dialog(args.object(0), args.text(1));
            // Modal: the script waits here until the window closes, and the dialog's result is
            // dropped.
            dialog.exec();
            return QVariant();
        },
        QStringLiteral("show_preview(preview, caption) -> None"));
}

} // namespace zrnreports
