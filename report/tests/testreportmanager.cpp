// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/tests/testreportmanager.h"

#include "framework/core/hostserver.h"
#include "platform/error/zrnerror.h"
#include "report/manager/customreport.h"
#include "report/manager/frxwrappers.h"
#include "report/manager/reportdataset.h"
#include "report/manager/reporttypes.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxexpr.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxrender.h"
#include "report/engine/frxtemplate.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/modules/appserver.h"
#include "services/modules/programfolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryFile>

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

// One print job: the document's reports prepared in turn into one set of pages.
class TReportManagerJob
{
public:
    // Both pointers are kept without taking a reference, so the caller must hold the document and
    // the arguments until Run returns. The arguments may be null, as they are when ShowDocument
    // starts the job.
    TReportManagerJob(TTestReportManager &manager, IZRNDocument *document, IZRNArgs *args)
        : m_manager(manager), m_document(document), m_args(args)
    {}
    // Runs when Run throws too, since the job is a temporary of PrepareDocument. The keys must
    // therefore be cached templates: a report's private copy is already destroyed by this time.
    ~TReportManagerJob()
    {
        // the shared templates keep no declarations of this job
        for (auto it = m_declared.cbegin(); it != m_declared.cend(); ++it)
            it.key()->Functions().Clear();
    }

    std::shared_ptr<TfrxPreparedPages> Run()
    {
        // The parameters come before HasData, so that the document can answer for the data these
        // parameters select.
        m_document->SetParams(m_args);
        // No data is an error for the top document alone; inside a package walk leaves such a
        // member out silently.
        if (m_document->HasData() == 0)
            throw EZRNError(QStringLiteral("Документ \"%1\" не содержит данных для печати.")
                                .arg(m_document->GetCaption()));
        const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
        // Read once per job: all reports of one print use the same value, and a changed setting
        // counts from the next job.
        m_upperCase = IsReportSettingYes(config.get(), QStringLiteral("ПечатьЗаглавнымиБуквами"));
        m_pages = std::make_shared<TfrxPreparedPages>();
        walk(m_document);
        return m_pages;
    }

private:
    // Depth first: a package recurses into its members, a report appends its pages to m_pages, any
    // other document adds none. The BeforePrepare and AfterPrepare of a package enclose those of
    // its members.
    void walk(IZRNDocument *document)
    {
        // The difference to this number gives the document's own pages. In a package of three
        // one-page sheets the second sheet starts at 1 and ends at 2, so it gets 1; the package
        // starts at 0 and would get 3.
        const int before = m_pages->Count();
        ComPtr<IZRNDocumentPrepare> prepare;
        Supports(document, prepare);
        if (prepare)
            prepare->BeforePrepare();
        try {
            // The package is tested first, so a document that supports both interfaces is walked
            // by its members and its own template is not prepared.
            if (ComPtr<IZRNPackage> package; Supports(document, package)) {
                // a member with nothing to print (an empty supplement) is left out
                for (int i = 0, n = package->GetCount(); i < n; ++i)
                    if (const ComPtr<IZRNDocument> member = package->GetDocument(i);
                        member && member->HasData() != 0)
                        walk(member.get());
            } else if (ComPtr<IZRNReport> report; Supports(document, report)) {
                prepareReport(report.get());
            }
        } catch (...) {
            // what the document changed for its preparation (an order, its queries) is put back
            if (prepare)
                prepare->AfterPrepare();
            // The error travels up through the enclosing packages, each of which puts back its own
            // changes; none of them gets a page count.
            throw;
        }
        if (prepare)
            prepare->AfterPrepare();
        // Reached on success alone, after AfterPrepare, so the page count is not part of what the
        // document puts back.
        if (ComPtr<IZRNPagedDocument> paged; Supports(document, paged))
            paged->SetPageCount(m_pages->Count() - before);
    }

    // Without a blank field the report's template file is used from the cache. Otherwise the
    // program's blank is looked up: the report's own template is merged over a copy of it, or
    // printed alone when there is no blank. `owned` is filled just when a copy was made, and the
    // result then refers into it, so the caller must keep `owned` alive.
    TfrxReport &templateOf(IZRNReport *report, std::unique_ptr<TfrxReport> &owned)
    {
        const QString blankField = report->GetBlankField();
        if (blankField.isEmpty())
            return cachedTemplate(report->GetTemplateFile(), report->GetName());
        TfrxReport *own = ProgramTemplateOf(report);
        const QString blankType = report->GetBlankType();
        const QString blank = m_manager.FindProgramBlank(blankType, blankField);
        if (!blank.isEmpty()) {
            TfrxReport &loaded = cachedTemplate(blank, report->GetName());
            // With nothing to lay over the blank, nothing will change its objects, and the cached
            // report serves without a copy.
            if (!own)
                return loaded;
            // The merge writes into its target, and the cached blank must stay as its file has it
            // for the next report.
            owned = CopyFrxReport(loaded);
            MergeProgramTemplate(*owned, own);
            return *owned;
        }
        if (!own)
            throw EZRNError(
                QStringLiteral(
                    "Внимание! Образец бланка \"%1\" отсутствует в БД. Выполните обновление программы!")
                    .arg(blankType));
        owned = CopyFrxReport(*own); // the window's own template stays as it is
        return *owned;
    }

    // A file's template is looked at once a job: the sheets of a package share it.
    TfrxReport &cachedTemplate(const QString &fileName, const QString &documentName)
    {
        // Keyed by the name as given; value() yields null for a name not met yet. A file that
        // changes during the job is not read again, so its sheets all print over one version.
        if (TfrxReport *seen = m_seen.value(fileName))
            return *seen;
        TfrxReport &loaded = m_manager.CachedTemplate(fileName, documentName);
        m_seen.insert(fileName, &loaded);
        return loaded;
    }

    void prepareReport(IZRNReport *report)
    {
        // The order of the locals matters: cleanup is declared after `owned` and `dataSets`, so it
        // is destroyed first, while the engine and the data sets it points to still exist.
        std::unique_ptr<TfrxReport> owned;
        TfrxReport &engine = templateOf(report, owned);

        // The engine receives plain pointers to these wrappers; this vector owns them and must
        // live until the engine's list is cleared.
        std::vector<std::unique_ptr<TZRNReportDataSet>> dataSets;
        if (ComPtr<IZRNDataSetList> list; Supports(report, list))
            for (int i = 0, n = list->GetCount(); i < n; ++i)
                if (ComPtr<IZRNDataSet> ds = list->GetItem(i))
                    dataSets.push_back(std::make_unique<TZRNReportDataSet>(std::move(ds)));

        // a cached template is shared by the jobs: it is left without this report's data
        struct TCleanup
        {
            TfrxReport &engine;
            ~TCleanup()
            {
                engine.ClearDataSets();
                // The handler holds a reference to the report's functions; left in a cached
                // template it would keep the report alive after the job.
                engine.Functions().SetHandler({});
                // After a success the pages have already been moved out; after an error this drops
                // what was prepared up to then.
                engine.PreparedPages().Clear();
            }
        } cleanup{engine};
        engine.ClearDataSets();
        for (const auto &ds : dataSets)
            engine.AddDataSet(ds.get());

        ComPtr<IZRNReportFunctions> functions;
        Supports(report, functions);
        QStringList declarations;
        // A report without the functions interface, or with no list, has no declarations; blank
        // lines are dropped before the comparison below.
        if (functions)
            if (const ComPtr<IZRNStrings> lines = functions->GetFunctions())
                for (int i = 0, n = lines->GetCount(); i < n; ++i)
                    if (const QString line = lines->GetString(i).trimmed(); !line.isEmpty())
                        declarations << line;
        // the sheets of a package declare the same functions over a shared
        // template: parsed once a job (a copy of this report's own is fresh)
        const auto declared = m_declared.constFind(&engine);
        // Parsing is needed for a private copy, for a shared template met first in this job, and
        // when the previous sheet declared something else. Three equal sheets parse once; sheets
        // declaring 3, 2 and 3 functions parse three times.
        if (owned || declared == m_declared.cend() || *declared != declarations) {
            // The list is emptied first, or the declarations of the previous sheet would remain
            // beside the new ones.
            engine.Functions().Clear();
            for (const QString &line : std::as_const(declarations))
                engine.Functions().Add(line, QStringLiteral("DECL"));
            // A private copy ends with this call, so its address must not be remembered: the
            // destructor follows these keys.
            if (!owned)
                m_declared.insert(&engine, declarations);
        }
        if (functions) {
            // Captured by value: the reference to the functions and the flag stay valid for as
            // long as the engine keeps the handler.
            engine.Functions().SetHandler(
                [functions, upper = m_upperCase](const QString &name, const QVariantList &args) {
                    // The argument list travels as one QVariant, which the receiver unpacks with
                    // toList.
                    QVariant result = functions->CallFunction(name, QVariant(args));
                    // Text results alone are changed: a number such as the 5 of SUMMA(2, 3) keeps
                    // its type, and the template's fixed text is not touched.
                    if (upper && result.metaType().id() == QMetaType::QString)
                        result = result.toString().toUpper();
                    return result;
                });
        }
        TfrxPrepareHooks hooks;
        // One expression cache serves the whole job, so it outlives each single report prepared
        // with it.
        hooks.expressions = &m_expressions;
        PrepareReport(engine, hooks);
        // Moved out before cleanup runs, which would otherwise clear the pages just prepared.
        m_pages->Append(std::move(engine.PreparedPages()));
    }

    TTestReportManager &m_manager;
    IZRNDocument *m_document;
    IZRNArgs *m_args;
    bool m_upperCase = false;
    // Created by Run and shared with its caller, so the pages outlive the job.
    std::shared_ptr<TfrxPreparedPages> m_pages;
    QHash<QString, TfrxReport *> m_seen; // borrowed from the manager's cache
    // what each shared template of this job declares
    QHash<TfrxReport *, QStringList> m_declared;
    TfrxExpressionCache m_expressions;
};

// The print notice goes to the document and to every member of a package
// that asks for it (the main sheet of a declaration marks it printed).
void reportManagerNotifyBeforePrint(IZRNDocument *document)
{
    // The document hears first, then its members in order, to any depth. Unlike the walk of the
    // job, this does not ask the members for data.
    if (ComPtr<IZRNBeforePrint> notice; Supports(document, notice))
        notice->BeforePrint();
    if (ComPtr<IZRNPackage> package; Supports(document, package))
        for (int i = 0, n = package->GetCount(); i < n; ++i)
            if (const ComPtr<IZRNDocument> member = package->GetDocument(i))
                reportManagerNotifyBeforePrint(member.get());
}

} // namespace

TTestReportManager::TTestReportManager() = default;

// Defined here because the header only declares TfrxReport and TfrxPreviewWindow, and the
// unique_ptr members need the complete types to delete them.
TTestReportManager::~TTestReportManager() = default;

void TTestReportManager::Initialize()
{
    Name = QStringLiteral("Модуль печати и предварительного просмотра");
    Version = QStringLiteral("0.1");
}

HRESULT TTestReportManager::QueryInterfaceMore(REFIID iid, void **object)
{
    // Each interface is a separate base with its own address, hence the explicit casts; the caller
    // receives a counted reference.
    if (iid == IID_IZRNReportManager) {
        *object = static_cast<IZRNReportManager *>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IID_IZRNReportTypeSources) {
        *object = static_cast<IZRNReportTypeSources *>(this);
        AddRef();
        return S_OK;
    }
    if (iid == IID_IZRNReportOptions) {
        *object = static_cast<IZRNReportOptions *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNModule::QueryInterfaceMore(iid, object);
}

int TTestReportManager::NewDocumentID()
{
    return m_types.NewDocumentID();
}

HRESULT TTestReportManager::GetReportTypes(IZRNStrings **names)
{
    if (!names)
        return E_POINTER;
    ComPtr<TZRNStringsAdapter> list = TZRNStringsAdapter::Create();
    // Types() may throw when a batch of types cannot be made; `names` is then untouched, as it is
    // assigned after the loop.
    for (const ComPtr<IZRNDocument> &type : m_types.Types())
        list->Add(type->GetName());
    *names = ComPtr<IZRNStrings>(list.get()).Detach();
    return S_OK;
}

// CLSID_ZRNCurrentDocument means the document last given to ShowDocument, null before the first;
// other ids go to the registry.
ComPtr<IZRNDocument> TTestReportManager::findType(REFIID type)
{
    if (type == CLSID_ZRNCurrentDocument)
        return m_current;
    return m_types.Find(type);
}

// An unknown type is no failure here: the result is S_OK with a null document, so callers test the
// pointer.
HRESULT TTestReportManager::FindReportType(REFIID type, IZRNDocument **document)
{
    if (!document)
        return E_POINTER;
    *document = findType(type).Detach();
    return S_OK;
}

HRESULT TTestReportManager::RegisterReportType(IZRNDocument *document)
{
    m_types.Register(document);
    return S_OK;
}

HRESULT TTestReportManager::AddReportTypeSource(TReportTypeSource source)
{
    return m_types.AddSource(std::move(source)) ? S_OK : E_INVALIDARG;
}

HRESULT TTestReportManager::ShowDocument(IZRNDocument *document)
{
    if (!document)
        return E_FAIL;
    // Set before preparing, so the document is the current one even when its preview fails.
    // Printing a registered type leaves m_current as it was.
    m_current = document;
    showPreview(document, nullptr);
    return S_OK;
}

HRESULT TTestReportManager::PrintReportType(REFIID type, IZRNArgs *args)
{
    const ComPtr<IZRNDocument> document = findType(type);
    if (!document)
        throw EZRNError(
            QStringLiteral("Попытка вызвать незарегистрированный тип отчета (%1).").arg(GUIDToString(type)));
    showPreview(document.get(), args);
    return S_OK;
}

HRESULT TTestReportManager::ExportReportType(REFIID type, const QString &fileName, IZRNArgs *args)
{
    const ComPtr<IZRNDocument> document = findType(type);
    if (!document)
        throw EZRNError(QStringLiteral("Попытка экспортировать незарегистрированный тип отчета (%1).")
                            .arg(GUIDToString(type)));
    // The pages are complete before the file is written, so an error in preparing creates no file.
    const std::shared_ptr<TfrxPreparedPages> pages = PrepareDocument(document.get(), args);
    WriteReportPdf(*pages, fileName, document->GetCaption());
    // Told after WriteReportPdf has returned, so not when writing raised an error.
    if (ComPtr<IZRNExportNotify> notify; Supports(document.get(), notify))
        notify->AfterExport(fileName);
    return S_OK;
}

HRESULT TTestReportManager::SetDesignEnabled(bool on)
{
    m_designEnabled = on;
    return S_OK;
}

HRESULT TTestReportManager::SetEditEnabled(bool on)
{
    m_editEnabled = on;
    return S_OK;
}

HRESULT TTestReportManager::SetSilent(int silent)
{
    m_silent = silent;
    return S_OK;
}

std::shared_ptr<TfrxPreparedPages> TTestReportManager::PrepareDocument(IZRNDocument *document, IZRNArgs *args)
{
    return TReportManagerJob(*this, document, args).Run();
}

void TTestReportManager::showPreview(IZRNDocument *document, IZRNArgs *args)
{
    // Prepared before the window is touched: if this throws, the preview keeps what it showed.
    std::shared_ptr<TfrxPreparedPages> pages = PrepareDocument(document, args);
    if (!m_preview) {
        m_preview = std::make_unique<TfrxPreviewWindow>();
        m_preview->setWindowTitle(QStringLiteral("Предварительный просмотр"));
    }
    // The handlers below run after this call has ended, so they need references of their own to
    // the document and its arguments.
    const ComPtr<IZRNDocument> shown(document);
    const ComPtr<IZRNArgs> shownArgs(args);
    m_preview->ClearDocuments();
    m_preview->AddDocument(document->GetCaption(), std::move(pages));
    m_preview->SetCurrentDocument(0);
    // A reload runs a whole new job with the same arguments. The plain `this` relies on the
    // manager owning the window.
    m_preview->SetReloadHandler([this, shown, shownArgs](TfrxPreviewWindow &preview) {
        preview.AddDocument(shown->GetCaption(), PrepareDocument(shown.get(), shownArgs.get()));
    });
    m_preview->SetBeforePrintHandler([shown] { reportManagerNotifyBeforePrint(shown.get()); });
    m_preview->show();
    m_preview->raise();
    m_preview->activateWindow();
}

// ---- templates ----

QString TTestReportManager::BlanksFolder() const
{
    return m_blanksFolder.isEmpty() ? ModuleProgramFolder() + QStringLiteral("Blanks/") : m_blanksFolder;
}

void TTestReportManager::SetBlanksFolder(const QString &folder)
{
    // Dropping the loaded flag makes the next FindProgramBlank read the new folder's index.
    m_blanksFolder = folder;
    m_blanksLoaded = false;
    m_blanks.clear();
}

void TTestReportManager::loadBlanksIndex()
{
    // Set before the file is opened, so a missing index is not tried again at each lookup: there
    // are no blanks until SetBlanksFolder is called.
    m_blanksLoaded = true;
    m_blanks.clear();
    const QDir folder(BlanksFolder());
    QFile index(folder.filePath(QStringLiteral("blanks.tsv")));
    if (!index.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!index.atEnd()) {
        // Trimming takes trailing tabs too, so a line whose third field is empty splits into two
        // parts and is skipped.
        const QString line = QString::fromUtf8(index.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        // a blank's file is a plain name inside the folder
        const QString file = parts.at(2).trimmed();
        // For example `../rates.xml` contains a slash, so its line is left out and the blank
        // counts as absent.
        if (file.isEmpty() || file.contains(QLatin1Char('/')) || file == QLatin1String("..") ||
            file == QLatin1String("."))
            continue;
        // The key is built as FindProgramBlank builds it; of two lines with the same type and
        // field the later one wins.
        m_blanks.insert(parts.at(0).trimmed() + QLatin1Char('\t') + parts.at(1).trimmed(),
                        folder.filePath(file));
    }
}

QString TTestReportManager::FindProgramBlank(const QString &blankType, const QString &blankField)
{
    if (!m_blanksLoaded)
        loadBlanksIndex();
    // An unknown pair gives an empty string, which templateOf takes as no blank. The comparison is
    // case sensitive.
    return m_blanks.value(blankType + QLatin1Char('\t') + blankField);
}

TfrxReport &TTestReportManager::CachedTemplate(const QString &fileName, const QString &documentName)
{
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists())
        LoadReportFromFile(*std::make_unique<TfrxReport>(), fileName, documentName); // raises its error
    const QString key = info.absoluteFilePath();
    // A new key gets an entry with a null report. Entries of a std::map stay in place when others
    // are added, so templates of other files keep their addresses.
    TCachedTemplate &cached = m_templates[key];
    // Size is compared beside the time, so a rewrite within one tick of the file's clock is still
    // noticed when the length differs.
    if (!cached.report || cached.modified != info.lastModified() || cached.size != info.size()) {
        auto report = std::make_unique<TfrxReport>();
        try {
            LoadReportFromFile(*report, fileName, documentName);
        } catch (...) {
            // The entry goes with any older template in it, and `cached` dangles from here on; the
            // next call starts afresh.
            m_templates.erase(key);
            throw;
        }
        // The previous report of this file is destroyed here, which ends the references to it
        // handed out by earlier calls.
        cached.report = std::move(report);
        cached.modified = info.lastModified();
        cached.size = info.size();
    }
    return *cached.report;
}
