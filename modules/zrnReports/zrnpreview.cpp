// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnReports/zrnpreview.h"

#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "modules/zrnReports/templateloader.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxexpr.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprinter.h"
#include "report/engine/frxrender.h"
#include "report/engine/frxtemplate.h"
#include "report/designer/zrndesigner.h"
#include "report/manager/reportdataset.h"
#include "report/manager/reporttypes.h"
#include "services/config/zrn_stringsadapter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryFile>

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace zrnreports {

namespace {

// Section of the configuration where PrintPage stores the copy count and GetNumberOfCopies reads
// it back, under the name of the top document.
const QString s_copiesSection = QStringLiteral("Настройки\\Модуль печати\\Количество копий");

// An empty text clears the status line at the end of a job. Without a status service in the host
// nothing happens.
void PreviewStatus(const QString &text)
{
    if (const ComPtr<IZRNAppStatus> status = HostService<IZRNAppStatus>())
        status->SetStatusText(text);
}

// Runs after the PDF has been written. A document that does not support the notification is passed
// over.
void PreviewAfterExport(IZRNDocument *document, const QString &fileName)
{
    if (ComPtr<IZRNExportNotify> notify; Supports(document, notify))
        notify->AfterExport(fileName);
}

// The setup lives in a function static, so all previews of the process share it and it exists from
// the first use on.
TReportPrinterSetup &PreviewPrinterSetup()
{
    static TReportPrinterSetup s_setup;
    return s_setup;
}

} // namespace

// Returns the setup that was in force, so the caller can put it back later.
TReportPrinterSetup SetReportPrinterSetup(TReportPrinterSetup setup)
{
    return std::exchange(PreviewPrinterSetup(), std::move(setup));
}

// The process number in the path keeps two running programs apart. Previews within one program
// share the folder, which is why each keeps its own list of files.
QString ReportCacheFolder()
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("Blanks/%1").arg(QCoreApplication::applicationPid()));
}

// Throws EZRNError when the folder cannot be made or restricted, and also when setDocument finds
// no data to print.
TZRNPreview::TZRNPreview(IZRNDocument *document, IZRNArgs *args)
    : m_main(std::make_unique<TfrxReport>()), m_args(args),
      m_expressions(std::make_unique<TfrxExpressionCache>())
{
    m_cacheFolder = ReportCacheFolder();
    // pages of the user's documents: readable by the user alone
    if (!QDir().mkpath(m_cacheFolder) ||
        !QFile::setPermissions(m_cacheFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw EZRNError(QStringLiteral("Не удалось создать папку %1.").arg(m_cacheFolder));
    // The folder has to exist by now: counting the pages of a paged document prepares it and
    // writes its cache file there.
    setDocument(document);
}

TZRNPreview::~TZRNPreview()
{
    // Closes the BeforePrepare that setDocument called for a package. Any other document gets both
    // calls around each run in PrepareDocument, so nothing is open for it here.
    if (ComPtr<IZRNDocumentPrepare> prepare;
        m_top && Supports(m_top.get(), IID_IZRNPackage) && Supports(m_top.get(), prepare))
        prepare->AfterPrepare();
    clearCache();
    QDir().rmdir(m_cacheFolder); // stays while other files are in it
    // The report was given plain pointers to the data sets this object owns, so it lets go of them
    // here.
    m_main->ClearDataSets();
}

// The folder is the process's: the files of other jobs that are still open stay.
void TZRNPreview::clearCache()
{
    for (const QString &file : std::as_const(m_ownFiles))
        QFile::remove(file);
    m_ownFiles.clear();
}

// Takes the top document of the job; null leaves the preview empty, and the other methods check
// for that. A package is prepared once here and stays so until the destructor, while its members
// are prepared one by one as their pages are asked for.
void TZRNPreview::setDocument(IZRNDocument *document)
{
    m_top = document;
    if (!m_top)
        return;
    if (ComPtr<IZRNDocumentPrepare> prepare;
        Supports(document, IID_IZRNPackage) && Supports(document, prepare))
        prepare->BeforePrepare();
    // The arguments go in before HasData, so that the answer is about the data of this job.
    document->SetParams(m_args.get());
    if (document->HasData() == 0)
        throw EZRNError(
            QStringLiteral("Документ \"%1\" не содержит данных для печати.").arg(document->GetCaption()));
    CountPages(document);
}

QString TZRNPreview::CacheFileName(IZRNDocument *document, int page, bool printBlank) const
{
    // A paged document is prepared as a whole, so all its pages share one file under number 0.
    // With id 42, page 3 and printBlank the name is 00000042_000_blank.fp3 for a paged document
    // and 00000042_003_blank.fp3 for another.
    const int number = Supports(document, IID_IZRNPagedDocument) ? 0 : page;
    return QStringLiteral("%1/%2_%3%4.fp3")
        .arg(m_cacheFolder)
        .arg(document->GetID(), 8, 10, QLatin1Char('0'))
        .arg(number, 3, 10, QLatin1Char('0'))
        .arg(printBlank ? QStringLiteral("_blank") : QString());
}

// The page count of a paged document is known only after preparing it, so it is prepared here and
// told the result. Packages are walked member by member, and other documents are left alone. As a
// side effect m_main and m_current may end up on the last document counted.
void TZRNPreview::CountPages(IZRNDocument *document)
{
    if (ComPtr<IZRNPagedDocument> paged; Supports(document, paged)) {
        const ComPtr<IZRNUpdatable> updatable = HostService<IZRNUpdatable>();
        if (updatable)
            updatable->BeginUpdate();
        // A guard, so that the status is cleared and EndUpdate matches BeginUpdate even when
        // preparing throws.
        const auto end = qScopeGuard([&] {
            PreviewStatus(QString());
            if (updatable)
                updatable->EndUpdate();
        });
        // The result is cached as page 0 with the blank, the same key CollectPages asks for, so a
        // later export of everything can load it instead of running the report again.
        PrepareDocument(document, 0, true);
        paged->SetPageCount(m_main->PreparedPages().Count());
    } else if (ComPtr<IZRNPackage> package; Supports(document, package)) {
        for (int i = 0, n = package->GetCount(); i < n; ++i)
            if (const ComPtr<IZRNDocument> member = package->GetDocument(i))
                CountPages(member.get());
    }
}

void TZRNPreview::attachDataSets(IZRNDocument *document)
{
    // The report drops its pointers first; clearing m_dataSets destroys the objects they point to.
    m_main->ClearDataSets();
    m_dataSets.clear();
    if (ComPtr<IZRNDataSetList> list; Supports(document, list))
        for (int i = 0, n = list->GetCount(); i < n; ++i)
            if (ComPtr<IZRNDataSet> ds = list->GetItem(i))
                m_dataSets.push_back(std::make_unique<TZRNReportDataSet>(std::move(ds)));
    for (const auto &ds : m_dataSets)
        m_main->AddDataSet(ds.get());
}

void TZRNPreview::registerFunctions(IZRNDocument *document)
{
    // Functions of the previous document must go even when this one has none, or its expressions
    // could still reach them.
    m_main->Functions().Clear();
    m_main->Functions().SetHandler({});
    ComPtr<IZRNReportFunctions> functions;
    if (!Supports(document, functions))
        return;
    if (const ComPtr<IZRNStrings> lines = functions->GetFunctions())
        for (int i = 0, n = lines->GetCount(); i < n; ++i)
            if (const QString line = lines->GetString(i).trimmed(); !line.isEmpty())
                m_main->Functions().Add(line, QStringLiteral("DECL"));
    // the engine names the function in an error of the call
    m_main->Functions().SetHandler([functions](const QString &name, const QVariantList &args) {
        // The name is passed in upper case and the arguments as one list value. The handler holds
        // its own reference to the functions object, which therefore lives as long as the handler
        // is set.
        return functions->CallFunction(name.toUpper(), QVariant(args));
    });
}

// Leaves the pages of the document in m_main, either loaded from this job's cache file or made by
// running the report. A null document, or one that is no report, changes nothing: m_main and
// m_current stay with the previous document, so DesignPage and EditPage compare m_current before
// going on.
void TZRNPreview::PrepareDocument(IZRNDocument *document, int page, bool printBlank)
{
    ComPtr<IZRNReport> report;
    if (!document || !Supports(document, report))
        return;
    m_current = document;
    // only pages this job prepared: another job of the same document may hold other arguments
    const QString cache = CacheFileName(document, page, printBlank);
    // The file is looked for on disk as well, because something else may have emptied the
    // temporary folder; the pages are then prepared again.
    if (m_ownFiles.contains(cache) && QFileInfo::exists(cache)) {
        // Only the prepared pages come from the file. The template in m_main may still belong to
        // another document, so code that needs it has to load it, as DesignPage does.
        m_main->PreparedPages().LoadFromFile(cache);
        m_main->SetName(document->GetCaption());
        return;
    }
    if (!LoadDocumentTemplate(*m_main, report.get(), printBlank))
        return;
    // a new template: expressions parsed for the last one do not hold
    m_expressions = std::make_unique<TfrxExpressionCache>();
    ComPtr<IZRNDocumentPrepare> prepare;
    Supports(document, prepare);
    if (prepare)
        prepare->BeforePrepare();
    {
        // AfterPrepare follows BeforePrepare even when the report throws halfway.
        const auto after = qScopeGuard([&] {
            if (prepare)
                prepare->AfterPrepare();
        });
        attachDataSets(document);
        registerFunctions(document);
        TfrxPrepareHooks hooks;
        hooks.expressions = m_expressions.get();
        const QString caption = document->GetCaption();
        hooks.progress = [caption](int number) {
            PreviewStatus(QStringLiteral("Подготовка отчета \"%1\", страница %2").arg(caption).arg(number));
        };
        m_main->PreparedPages().Clear();
        PrepareReport(*m_main, hooks);
    }
    // Reached only after a complete run, so a failed one never enters m_ownFiles and cannot be
    // taken for a finished result.
    m_main->PreparedPages().SaveToFile(cache);
    m_ownFiles.insert(cache);
}

// Checks arguments and data anew, then counts and prepares. It does not drop cached pages itself:
// to have a page made again, the caller first removes its file and its entry in m_ownFiles, as
// DesignPage does.
void TZRNPreview::RefreshDocument(IZRNDocument *document, int page, bool printBlank)
{
    if (!document || !Supports(document, IID_IZRNReport))
        return;
    m_current = document;
    document->SetParams(m_args.get());
    if (document->HasData() == 0)
        throw EZRNError(
            QStringLiteral("Документ \"%1\" не содержит данных для печати.").arg(document->GetCaption()));
    // Counting comes first because it may leave the page 0 variant in m_main; the pages asked for
    // are prepared last and remain there.
    CountPages(document);
    PrepareDocument(document, page, printBlank);
}

// Id 0 stands for the top document, and other ids are searched for in a package. The result is
// null when nothing matches.
ComPtr<IZRNDocument> TZRNPreview::FindDocument(int id)
{
    if (!m_top)
        return nullptr;
    if (id == 0 || id == m_top->GetID())
        return m_top;
    if (ComPtr<IZRNPackage> package; Supports(m_top.get(), package))
        return package->FindDocument(id);
    return nullptr;
}

// The reference found passes to the caller, who has to release it. An unknown id still returns
// S_OK, with a null document.
HRESULT TZRNPreview::GetDocument(int id, IZRNDocument **document)
{
    if (!document)
        return E_POINTER;
    *document = FindDocument(id).Detach();
    return S_OK;
}

HRESULT TZRNPreview::PreviewPage(int id, int page, bool printBlank, QString *address)
{
    const ComPtr<IZRNDocument> document = FindDocument(id);
    // a number no document has: no picture of whatever was prepared last
    if (!document)
        throw EZRNError(QStringLiteral("Документ %1 не найден").arg(id));
    PrepareDocument(document.get(), page, printBlank);
    const TfrxPreparedPages &pages = m_main->PreparedPages();
    // Page numbers start at 1. In a paged document page 3 is the third prepared page, Page(2)
    // below; any other document shows its first prepared page whatever number was asked for.
    const int index = m_current && Supports(m_current.get(), IID_IZRNPagedDocument) ? page : 1;
    if (index < 1 || index > pages.Count())
        throw EZRNError(QStringLiteral("Страница %1 документа %2 не найдена").arg(page).arg(id));
    TfrxRenderOptions options;
    options.printBlank = printBlank;
    const QString picture = QStringLiteral("%1/%2.%3.1.png").arg(m_cacheFolder).arg(id).arg(page);
    ExportFrxPageToPng(pages.Page(index - 1), picture, 150, options);
    m_ownFiles.insert(picture);
    if (address)
        *address = QStringLiteral("blanks://%1.%2.1.png").arg(id).arg(page);
    return S_OK;
}

int TZRNPreview::PrintPage(int id, int page, bool printBlank, const QString &printer, int copies)
{
    PrepareDocument(FindDocument(id).get(), page, printBlank);
    if (ComPtr<IZRNBeforePrint> notice; m_current && Supports(m_current.get(), notice))
        notice->BeforePrint();
    if (ComPtr<IZRNReport> report; m_current && Supports(m_current.get(), report))
        m_numberCopies = IsCopyNumbering(report.get(), printBlank);
    // The count is kept under the name of the top document, not of the member being printed, and
    // as it was asked for; only the print options below raise it to at least 1.
    if (const ComPtr<IZRNConfig> config = HostService<IZRNConfig>(); config && m_top)
        config->WriteString(s_copiesSection, m_top->GetName(), QString::number(copies));
    const TfrxPreparedPages &all = m_main->PreparedPages();
    const int index = m_current && Supports(m_current.get(), IID_IZRNPagedDocument) ? page : 1;
    if (index < 1 || index > all.Count())
        throw EZRNError(QStringLiteral("Страница %1 документа %2 не найдена").arg(page).arg(id));
    TfrxPrintOptions options;
    // Both ends are the same page: the whole set goes to the printer library, but a single page of
    // it is printed.
    options.fromPage = options.toPage = index;
    options.copies = qMax(1, copies);
    options.numberCopies = m_numberCopies;
    options.render.printBlank = printBlank;
    FrxPrinterLibrary().print(all, printer, printerSetup(printer), options);
    return 0;
}

// The choice is kept in m_printerChoice, where printerSetup and GetPrinterName find it for the
// following prints.
bool TZRNPreview::SetupPrinter(QWidget *parent)
{
    return FrxPrinterLibrary().setupPrinter(m_printerChoice, parent);
}

// Settings chosen in the dialog apply only to the printer they were chosen for, or when no printer
// is named. With A chosen, printing to B uses the shared setup alone.
TFrxPrinterSetup TZRNPreview::printerSetup(const QString &printer) const
{
    const TReportPrinterSetup &always = PreviewPrinterSetup();
    if (!m_printerChoice.apply || (!printer.isEmpty() && printer != m_printerChoice.printerName))
        return always;
    // The shared setup runs last, so it wins where both set the same property. Both are captured
    // by value, since the function outlives this call.
    return [chosen = m_printerChoice.apply, always](QPrinter &target) {
        chosen(target);
        if (always)
            always(target);
    };
}

namespace {

const QString s_copyNameMacro = QStringLiteral("[COPYNAME#]");

// Names are compared without case and the first match wins. The pointer leads into the page and
// holds only while its objects are not changed.
const TfrxPreparedObject *PreviewPreparedObject(const TfrxPreparedPage &page, const QString &name)
{
    for (const TfrxPreparedObject &o : page.objects)
        if (o.name.compare(name, Qt::CaseInsensitive) == 0)
            return &o;
    return nullptr;
}

// Cuts the ties to data and script, so that the designer's copy stands on its text alone.
void PreviewUnbindMemo(TfrxCustomMemoView *memo)
{
    memo->SetDataField(QString());
    memo->SetDataSetName(QString());
    memo->SetOnBeforePrint(QString());
}

// The template's objects as the first prepared page shows them: the blank's
// designer sees the document's own texts.
void PreviewFillTemplate(TfrxReport &report, const TfrxPreparedPage *prepared)
{
    for (TfrxComponent *object : report.AllObjects()) {
        auto *memo = dynamic_cast<TfrxCustomMemoView *>(object);
        const TfrxPreparedObject *shown =
            prepared ? PreviewPreparedObject(*prepared, object->Name()) : nullptr;
        // An object that did not come out on the page keeps its template text, though a memo still
        // loses its bindings. With no prepared page this applies to every object.
        if (!shown) {
            if (memo)
                PreviewUnbindMemo(memo);
            continue;
        }
        // The designer shows one copy, so the copy number reads 1.
        if (auto *sys = dynamic_cast<TfrxSysMemoView *>(object)) {
            QString text = sys->Text();
            sys->SetText(text.replace(s_copyNameMacro, QStringLiteral("1"), Qt::CaseInsensitive));
        }
        if (memo && shown->kind == TfrxPreparedObject::Memo) {
            PreviewUnbindMemo(memo);
            // Only memos whose name starts with zrn take the text of the prepared page; the others
            // keep the text of the template.
            if (memo->Name().startsWith(QStringLiteral("zrn"), Qt::CaseInsensitive))
                memo->SetText(shown->text);
        }
    }
}

// The prepared page as a report of one page whose objects lie on the paper:
// the designer of a single prepared page. Every object is named after its
// place in the page so that the designed page finds it again.
std::unique_ptr<TfrxReport> PreviewFlatReport(const QString &name, const TfrxPreparedPage &prepared)
{
    auto report = std::make_unique<TfrxReport>();
    report->SetName(name);
    auto *page = report->Add<TfrxReportPage>(QStringLiteral("Page1"));
    // The paper has the size of the prepared page and no margins, so the prepared coordinates can
    // be used as they are.
    page->SetPaperSize(prepared.width, prepared.height);
    page->SetMargins(0, 0, 0, 0);
    for (size_t i = 0; i < prepared.objects.size(); ++i) {
        const TfrxPreparedObject &o = prepared.objects[i];
        // Numbers start at 1 in the order of prepared.objects. PreviewDesignedPage builds the same
        // names to find the objects again, so the two must agree and the prepared page must not
        // change in between.
        const QString objectName = QStringLiteral("Object%1").arg(i + 1);
        TfrxView *view = nullptr;
        switch (o.kind) {
        case TfrxPreparedObject::Line: {
            auto *line = page->Add<TfrxLineView>(objectName);
            line->SetDiagonal(o.diagonal);
            view = line;
            break;
        }
        case TfrxPreparedObject::Shape: {
            auto *shape = page->Add<TfrxShapeView>(objectName);
            shape->SetShape(TfrxShapeKind(o.shape));
            view = shape;
            break;
        }
        case TfrxPreparedObject::Picture: {
            auto *picture = page->Add<TfrxPictureView>(objectName);
            picture->SetPicture(o.data);
            view = picture;
            break;
        }
        // Every kind without a view of its own above becomes a memo, so that nothing on the page
        // is missing in the designer.
        default: {
            auto *memo = page->Add<TfrxMemoView>(objectName);
            QString text = o.text;
            memo->SetText(o.sysMemo ? text.replace(s_copyNameMacro, QStringLiteral("1"), Qt::CaseInsensitive)
                                    : text);
            memo->SetHAlign(TfrxHAlign(o.hAlign));
            memo->SetVAlign(TfrxVAlign(o.vAlign));
            // what is no memo on paper keeps its place and frame, never its text
            if (o.kind != TfrxPreparedObject::Memo)
                memo->SetRestrictions(rfDontEdit);
            view = memo;
            break;
        }
        }
        view->SetBounds(o.rect.left(), o.rect.top(), o.rect.width(), o.rect.height());
        view->Font() = o.font;
        view->Frame() = o.frame;
        view->SetFillColor(o.fill);
    }
    return report;
}

// The designed page back into the prepared page: objects deleted in the
// designer go, the others take their place, size, font and text.
TfrxPreparedPage PreviewDesignedPage(const TfrxReport &designed, const TfrxPreparedPage &prepared)
{
    // The copy keeps the size and orientation of the page; only the list of objects is built anew.
    // As the loop goes over the prepared objects, one added in the designer does not come back.
    TfrxPreparedPage page = prepared;
    page.objects.clear();
    for (size_t i = 0; i < prepared.objects.size(); ++i) {
        const auto *view =
            dynamic_cast<const TfrxView *>(designed.FindObject(QStringLiteral("Object%1").arg(i + 1)));
        if (!view)
            continue;
        // Starting from the prepared object keeps what is not read back from the designer, such as
        // frame, fill and picture data.
        TfrxPreparedObject o = prepared.objects[i];
        o.rect = QRectF(view->Left(), view->Top(), view->Width(), view->Height());
        o.font = view->Font();
        if (const auto *memo = dynamic_cast<const TfrxCustomMemoView *>(view);
            memo && o.kind == TfrxPreparedObject::Memo) {
            o.hAlign = memo->HAlign();
            o.vAlign = memo->VAlign();
            // Line breaks depend on text, font and width. If only the position or height changed,
            // the prepared lines stay as they are.
            if (memo->Text() != o.text || o.font != prepared.objects[i].font ||
                o.rect.width() != prepared.objects[i].rect.width()) {
                o.text = memo->Text();
                // The gap is taken off on both sides: width 100 with gap 2 leaves 96 for the text.
                // A memo narrower than its gaps gets 0, not a negative width.
                o.lines = LayoutFrxText(o.text, o.font, qMax(0.0, o.rect.width() - 2 * o.gapX), true,
                                        &o.lineHeight);
            }
        }
        page.objects.push_back(std::move(o));
    }
    return page;
}

} // namespace

// Returns 0 once the changed blank is saved and the page prepared again, and 1 when it stops
// earlier: the document is not found or is no report, its template does not load, or the designer
// or the saving returns false.
int TZRNPreview::DesignPage(int id, int page, bool printBlank)
{
    const ComPtr<IZRNDocument> document = FindDocument(id);
    PrepareDocument(document.get(), page, printBlank);
    ComPtr<IZRNReport> report;
    if (!m_current || m_current.get() != document.get() || !Supports(m_current.get(), report))
        return 1;
    // A copy, because m_main is about to be loaded with the template while the prepared page is
    // still needed to fill it.
    const TfrxPreparedPages prepared = m_main->PreparedPages();
    if (!LoadDocumentTemplate(*m_main, report.get(), printBlank))
        return 1;
    // the blank keeps its own texts and bindings: only the layout designed over
    // the filled copy goes into it
    const QByteArray blankTemplate = SaveReportToXml(*m_main);
    PreviewFillTemplate(*m_main, prepared.IsEmpty() ? nullptr : &prepared.Page(0));
    if (!DesignFrxReport(*m_main, FrxJobDesignerRestrictions | drDontEditMemoText, true))
        return 1;
    TfrxReport layout;
    // The untouched template is read into a second report and takes over just the layout from the
    // designed one. Saving m_main itself would write this document's texts into the blank.
    LoadReportFromXml(layout, blankTemplate, m_main->Name());
    TakeFrxLayout(layout, *m_main);
    if (!SaveEditedBlank(layout, report.get(), printBlank))
        return 1;
    // The cached page shows the old layout. Without dropping it RefreshDocument would load it
    // again instead of running the report on the new blank.
    const QString cache = CacheFileName(document.get(), page, printBlank);
    QFile::remove(cache);
    m_ownFiles.remove(cache);
    RefreshDocument(document.get(), page, printBlank);
    return 0;
}

// Changes the prepared page and leaves the blank alone. The result replaces the cache file, so
// PreviewPage and PrintPage with the same id, page and printBlank show the edited page until the
// file goes with this preview.
int TZRNPreview::EditPage(int id, int page, bool printBlank)
{
    ShowWarningMsg(
        QStringLiteral("Внимание! Изменения, которые Вы внесете не будут сохранятся в настройке бланков. "
                       "Однако Вы сможете распечатать измененный бланк."));
    const ComPtr<IZRNDocument> document = FindDocument(id);
    PrepareDocument(document.get(), page, printBlank);
    if (!m_current || m_current.get() != document.get())
        return 1;
    TfrxPreparedPages &pages = m_main->PreparedPages();
    const int index = Supports(m_current.get(), IID_IZRNPagedDocument) ? page : 1;
    if (index < 1 || index > pages.Count())
        return 1;
    const std::unique_ptr<TfrxReport> flat = PreviewFlatReport(m_main->Name(), pages.Page(index - 1));
    // Here the text of memos may be edited, unlike in DesignPage: it belongs to this printout and
    // not to the blank.
    if (!DesignFrxReport(*flat, FrxJobDesignerRestrictions & ~drDontEditMemoText, true))
        return 1;
    pages.ReplacePage(index - 1, PreviewDesignedPage(*flat, pages.Page(index - 1)));
    const QString cache = CacheFileName(document.get(), page, printBlank);
    // For a paged document the file holds all its pages, so the whole set is written with the one
    // page replaced.
    pages.SaveToFile(cache);
    m_ownFiles.insert(cache);
    return 0;
}

// Opens the bare template of the document last prepared, without filling it from a page. It
// returns 0 even when there is nothing to open.
int TZRNPreview::Design()
{
    ComPtr<IZRNReport> report;
    if (m_current && Supports(m_current.get(), report) && LoadDocumentTemplate(*m_main, report.get(), false))
        DesignFrxReport(*m_main, FrxJobDesignerRestrictions, false);
    return 0;
}

int TZRNPreview::GetPageCount()
{
    return m_top ? m_top->GetPageCount() : 0;
}

// The list is handed over with a reference of its own, which the caller has to release.
HRESULT TZRNPreview::GetPrinters(IZRNStrings **printers)
{
    if (!printers)
        return E_POINTER;
    ComPtr<TZRNStringsAdapter> list = TZRNStringsAdapter::Create();
    for (const QString &name : FrxPrinterLibrary().printerNames())
        list->Add(name);
    *printers = ComPtr<IZRNStrings>(list.get()).Detach();
    return S_OK;
}

HRESULT TZRNPreview::GetPrinterName(QString *name)
{
    if (!name)
        return E_POINTER;
    *name = m_printerChoice.apply ? m_printerChoice.printerName : FrxPrinterLibrary().defaultPrinterName();
    return S_OK;
}

// Falls back to 1 without a document, without a configuration, or when the stored text is no
// number, because ok is then false. A stored "3" gives 3.
int TZRNPreview::GetNumberOfCopies()
{
    if (!m_top)
        return 1;
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    bool ok = false;
    const int copies =
        config ? config->ReadString(s_copiesSection, m_top->GetName(), QStringLiteral("1")).toInt(&ok) : 1;
    return ok ? copies : 1;
}

// Adds one page to m_collector. The caller repeats this for every page wanted and then calls
// ExportPages, which writes the pages in the order they were added.
int TZRNPreview::AddPage(int id, int page, bool printBlank)
{
    PrepareDocument(FindDocument(id).get(), page, printBlank);
    TfrxPreparedPages &pages = m_main->PreparedPages();
    int index = page;
    if (!m_current || !Supports(m_current.get(), IID_IZRNPagedDocument))
        index = 1;
    else
        pages.ReplaceText(QStringLiteral("[TOTALPAGES#]"), QString::number(m_current->GetPageCount()));
    if (index < 1 || index > pages.Count())
        throw EZRNError(QStringLiteral("Страница %1 документа %2 не найдена").arg(page).arg(id));
    TfrxPreparedPages one;
    const TfrxPreparedPage &source = pages.Page(index - 1);
    // AddPage returns the new page by reference, and the assignment copies the objects into it.
    one.AddPage(source.width, source.height, source.orientation) = source;
    m_collector.Append(one);
    return 0;
}

int TZRNPreview::ExportPages(const QString &fileName, int copies)
{
    // The collected pages go even when writing throws, so the next export does not begin with
    // leftovers.
    const auto clear = qScopeGuard([this] { m_collector.Clear(); });
    WriteReportPdf(m_collector, fileName, m_top ? m_top->GetCaption() : QString(), qMax(1, copies));
    if (m_top)
        PreviewAfterExport(m_top.get(), fileName);
    return 0;
}

// Goes through packages depth first, so the pages come out in package order. What is neither a
// package nor a report is skipped.
void TZRNPreview::CollectPages(IZRNDocument *document, TfrxPreparedPages &pages, IZRNProgress2 *progress)
{
    if (ComPtr<IZRNPackage> package; Supports(document, package)) {
        for (int i = 0, n = package->GetCount(); i < n; ++i)
            if (const ComPtr<IZRNDocument> member = package->GetDocument(i))
                CollectPages(member.get(), pages, progress);
        return;
    }
    if (!Supports(document, IID_IZRNReport))
        return;
    if (document->HasData() != 0) {
        PrepareDocument(document, 0, true);
        PreviewStatus(document->GetName());
        TfrxPreparedPages &prepared = m_main->PreparedPages();
        // Done before the pages are appended, so each document shows its own total and not that of
        // the whole package.
        if (Supports(document, IID_IZRNPagedDocument))
            prepared.ReplaceText(QStringLiteral("[TOTALPAGES#]"), QString::number(document->GetPageCount()));
        pages.Append(prepared);
    }
    // Documents without data step as well, because the progress was set up with the page count of
    // the top document.
    if (progress)
        for (int i = 0, n = document->GetPageCount(); i < n; ++i)
            progress->StepProgress();
}

void TZRNPreview::collectedPages(TfrxPreparedPages &pages, const QString &title)
{
    const ComPtr<IZRNProgress2> progress = HostService<IZRNProgress2>();
    if (progress)
        progress->InitProgress(title, m_top ? m_top->GetPageCount() : 0);
    // Clears the status and closes the progress even when one of the documents throws.
    const auto end = qScopeGuard([&] {
        PreviewStatus(QString());
        if (progress)
            progress->DeinitProgress();
    });
    if (m_top)
        CollectPages(m_top.get(), pages, progress.get());
}

// Prepares everything itself and does not touch the pages AddPage has collected.
int TZRNPreview::ExportAll(const QString &fileName)
{
    TfrxPreparedPages pages;
    collectedPages(pages, QStringLiteral("Выгружаем документ"));
    WriteReportPdf(pages, fileName, m_top ? m_top->GetCaption() : QString(), 1);
    if (m_top)
        PreviewAfterExport(m_top.get(), fileName);
    return 0;
}

int TZRNPreview::PrintAll()
{
    TfrxPreparedPages pages;
    collectedPages(pages, QStringLiteral("Печать документа"));
    if (pages.IsEmpty())
        return 0;
    // No printer is named, so printerSetup applies the choice made in SetupPrinter, if there is
    // one.
    FrxPrinterLibrary().print(pages, QString(), printerSetup(QString()), TfrxPrintOptions());
    return 0;
}

} // namespace zrnreports
