// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/manager/reportmanager.h"

#include "framework/core/hostserver.h"
#include "platform/error/zrnerror.h"
#include "report/manager/customreport.h"
#include "report/manager/frxwrappers.h"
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

// A report data set as the engine reads it, over the document's IZRNDataSet.
class TReportManagerDataSet final : public TfrxDataSet
{
public:
    // The base class is initialised before m_dataSet, so the name is read while the parameter
    // still holds the set; after the move only m_dataSet may be used.
    explicit TReportManagerDataSet(ComPtr<IZRNDataSet> dataSet)
        : TfrxDataSet(dataSet->GetName()), m_dataSet(std::move(dataSet))
    {
        m_dataSet->Open();
        // The index is remembered under the upper-cased name, which spares a search by name for
        // each value. A null field is skipped without shifting the others: with field 1 null,
        // fields 0 and 2 keep the indexes 0 and 2.
        for (int i = 0, n = m_dataSet->GetFieldCount(); i < n; ++i)
            if (const ComPtr<IZRNReportField> field = m_dataSet->GetField(i))
                m_fields.insert(field->GetName().toUpper(), i);
    }

    void First() override
    {
        // Opened again here, so a set that was closed after construction can still be read from
        // its start.
        m_dataSet->Open();
        m_dataSet->First();
    }
    void Next() override { m_dataSet->Next(); }
    bool Eof() const override { return m_dataSet->Eof(); }
    int RecordCount() const override { return m_dataSet->GetRecordCount(); }
    bool HasField(const QString &name) const override { return m_fields.contains(name.toUpper()); }
    QVariant Value(const QString &name) const override
    {
        const int index = m_fields.value(name.toUpper(), -1);
        if (index < 0)
            throw EZRNError(
                QStringLiteral("Поле \"%1\" не найдено в наборе данных \"%2\"").arg(name, UserName()));
        return m_dataSet->GetValue(index);
    }

private:
    ComPtr<IZRNDataSet> m_dataSet;
    QHash<QString, int> m_fields;
};

// A copy of a template (pages, script, variables, options) to lay another over.
std::unique_ptr<TfrxReport> reportManagerCopy(const TfrxReport &source)
{
    // Properties, script text and variables are carried over one by one and the children are
    // cloned, so a merge into the result leaves the source as it was.
    auto copy = std::make_unique<TfrxReport>();
    TfrxProperties props;
    source.WriteProperties(props);
    for (const auto &[name, value] : props)
        copy->ReadProperty(name, value);
    copy->SetScriptText(source.ScriptText());
    copy->Variables() = source.Variables();
    for (int i = 0; i < source.ChildCount(); ++i)
        copy->AddChild(source.Child(i)->Clone());
    return copy;
}

// The engine object behind a report's own template (null when it has none).
TfrxReport *reportManagerOwnTemplate(IZRNReport *report)
{
    ComPtr<IFRXReport> own;
    if (!Supports(report, own))
        return nullptr;
    // the views of this library are the only ones a report of this program hands out
    auto *wrapper = dynamic_cast<TfrxReportWrapper *>(own.get());
    if (!wrapper)
        throw EZRNError(
            QStringLiteral("Шаблон отчета \"%1\" не является шаблоном программы.").arg(report->GetName()));
    return wrapper->Report();
}

// One print job: the document's reports prepared in turn into one set of pages.
class TReportManagerJob
{
public:
    // The document and the arguments are borrowed for the length of Run, so the caller has to hold
    // them until it returns.
    TReportManagerJob(TZRNReportManager &manager, IZRNDocument *document, IZRNArgs *args)
        : m_manager(manager), m_document(document), m_args(args)
    {}
    ~TReportManagerJob()
    {
        // the shared templates keep no declarations of this job
        for (auto it = m_declared.cbegin(); it != m_declared.cend(); ++it)
            it.key()->Functions().Clear();
    }

    std::shared_ptr<TfrxPreparedPages> Run()
    {
        // The arguments go first because they can decide what there is to print: a
        // TZRNCustomPackage builds its members in SetParams, so HasData has to be asked
        // afterwards.
        m_document->SetParams(m_args);
        if (m_document->HasData() == 0)
            throw EZRNError(QStringLiteral("Документ \"%1\" не содержит данных для печати.")
                                .arg(m_document->GetCaption()));
        const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
        m_upperCase = IsReportSettingYes(config.get(), QStringLiteral("ПечатьЗаглавнымиБуквами"));
        m_pages = std::make_shared<TfrxPreparedPages>();
        walk(m_document);
        return m_pages;
    }

private:
    // Prepares one document and, for a package, its members by calling itself, with all pages
    // going into m_pages. A document that is neither a package nor a report adds no pages.
    void walk(IZRNDocument *document)
    {
        // Remembered to work out this document's own page count. In a package whose two members
        // give 2 and 3 pages, the second starts at 2 and ends at 5, so it is told 3, while the
        // package started at 0 and is told 5.
        const int before = m_pages->Count();
        ComPtr<IZRNDocumentPrepare> prepare;
        Supports(document, prepare);
        // This stands outside the try block: when BeforePrepare itself raises, AfterPrepare is not
        // called.
        if (prepare)
            prepare->BeforePrepare();
        try {
            // The package test comes first, so a document offering both interfaces is printed
            // through its members.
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
            throw;
        }
        if (prepare)
            prepare->AfterPrepare();
        if (ComPtr<IZRNPagedDocument> paged; Supports(document, paged))
            paged->SetPageCount(m_pages->Count() - before);
    }

    // Chooses the template in this order: the template file when there is no blank field; the
    // program blank alone; the blank with the report's own template merged over it; the own
    // template alone. A result made for this report is stored in `owned`, which the caller must
    // keep alive as long as the returned reference; a shared one leaves `owned` empty.
    TfrxReport &templateOf(IZRNReport *report, std::unique_ptr<TfrxReport> &owned)
    {
        const QString blankField = report->GetBlankField();
        if (blankField.isEmpty())
            return cachedTemplate(report->GetTemplateFile(), report->GetName());
        TfrxReport *own = reportManagerOwnTemplate(report);
        const QString blankType = report->GetBlankType();
        const QString blank = m_manager.FindProgramBlank(blankType, blankField);
        if (!blank.isEmpty()) {
            TfrxReport &loaded = cachedTemplate(blank, report->GetName());
            if (!own)
                return loaded;
            // The merge changes its target, so it works on a copy; merging into the cached blank
            // would carry this report's changes into the other sheets and later jobs.
            owned = reportManagerCopy(loaded);
            MergeProgramTemplate(*owned, own);
            return *owned;
        }
        if (!own)
            throw EZRNError(
                QStringLiteral(
                    "Внимание! Образец бланка \"%1\" отсутствует в БД. Выполните обновление программы!")
                    .arg(blankType));
        owned = reportManagerCopy(*own); // the window's own template stays as it is
        return *owned;
    }

    // A file's template is looked at once a job: the sheets of a package share it.
    TfrxReport &cachedTemplate(const QString &fileName, const QString &documentName)
    {
        // This also keeps the job on one loaded template: asking the manager again after the file
        // has changed on disk would replace the report that m_seen and m_declared still point to.
        if (TfrxReport *seen = m_seen.value(fileName))
            return *seen;
        TfrxReport &loaded = m_manager.CachedTemplate(fileName, documentName);
        m_seen.insert(fileName, &loaded);
        return loaded;
    }

    // Lends the engine template this report's data sets and script functions, runs the preparation
    // and moves the resulting pages to the end of the job's pages.
    void prepareReport(IZRNReport *report)
    {
        // The order of the locals matters, since they are destroyed in reverse: first the cleanup
        // detaches the data sets from the engine, then the data sets go, and last the template
        // copy, if there is one.
        std::unique_ptr<TfrxReport> owned;
        TfrxReport &engine = templateOf(report, owned);

        std::vector<std::unique_ptr<TReportManagerDataSet>> dataSets;
        if (ComPtr<IZRNDataSetList> list; Supports(report, list))
            for (int i = 0, n = list->GetCount(); i < n; ++i)
                if (ComPtr<IZRNDataSet> ds = list->GetItem(i))
                    dataSets.push_back(std::make_unique<TReportManagerDataSet>(std::move(ds)));

        // a cached template is shared by the jobs: it is left without this report's data
        struct TCleanup
        {
            TfrxReport &engine;
            // Runs on an exception too, so a shared template does not keep pointers to data sets
            // that are about to be destroyed, nor a handler holding this report.
            ~TCleanup()
            {
                engine.ClearDataSets();
                engine.Functions().SetHandler({});
                engine.PreparedPages().Clear();
            }
        } cleanup{engine};
        engine.ClearDataSets();
        for (const auto &ds : dataSets)
            engine.AddDataSet(ds.get());

        ComPtr<IZRNReportFunctions> functions;
        Supports(report, functions);
        QStringList declarations;
        if (functions)
            if (const ComPtr<IZRNStrings> lines = functions->GetFunctions())
                for (int i = 0, n = lines->GetCount(); i < n; ++i)
                    if (const QString line = lines->GetString(i).trimmed(); !line.isEmpty())
                        declarations << line;
        // the sheets of a package declare the same functions over a shared
        // template: parsed once a job (a copy of this report's own is fresh)
        const auto declared = m_declared.constFind(&engine);
        // Parsing is needed for a fresh copy, for a template new to this job, or when the lines
        // differ from those parsed last. Sheets declaring A, A, B over one shared template parse
        // twice; A, B, A parse three times, as only the latest list is remembered.
        if (owned || declared == m_declared.cend() || *declared != declarations) {
            engine.Functions().Clear();
            for (const QString &line : std::as_const(declarations))
                engine.Functions().Add(line, QStringLiteral("DECL"));
            // A copy is not recorded: it dies with this call, and the job's destructor goes
            // through these pointers later.
            if (!owned)
                m_declared.insert(&engine, declarations);
        }
        if (functions) {
            // The handler holds its own reference to the report's functions until the cleanup puts
            // an empty handler in its place.
            engine.Functions().SetHandler(
                [functions, upper = m_upperCase](const QString &name, const QVariantList &args) {
                    QVariant result = functions->CallFunction(name, QVariant(args));
                    // Only text results are put in capitals; numbers, dates and other types pass
                    // unchanged. Texts standing in the template itself do not come through here.
                    if (upper && result.metaType().id() == QMetaType::QString)
                        result = result.toString().toUpper();
                    return result;
                });
        }
        TfrxPrepareHooks hooks;
        // The expression cache belongs to the job, so the reports of a package prepared one after
        // another share it.
        hooks.expressions = &m_expressions;
        PrepareReport(engine, hooks);
        // The pages have to be moved out before the function ends, because the cleanup clears
        // whatever the engine still holds.
        m_pages->Append(std::move(engine.PreparedPages()));
    }

    TZRNReportManager &m_manager;
    IZRNDocument *m_document;
    IZRNArgs *m_args;
    // Read once in Run, so one job prints all its sheets with the same setting.
    bool m_upperCase = false;
    std::shared_ptr<TfrxPreparedPages> m_pages;
    QHash<QString, TfrxReport *> m_seen; // borrowed from the manager's cache
    // what each shared template of this job declares
    QHash<TfrxReport *, QStringList> m_declared;
    TfrxExpressionCache m_expressions;
};

// Writes the pages to a temporary file beside the target and puts it in the
// target's place only when it is complete, so a failed export leaves the old
// file as it was and no half-written one.
void reportManagerWritePdf(const TfrxPreparedPages &pages, const QString &fileName, const QString &title)
{
    const QFileInfo target(fileName);
    // Made in the target's own folder, so that the rename below stays within one file system. The
    // X characters are replaced to give a unique name.
    QTemporaryFile temporary(target.absoluteDir().filePath(target.fileName() + QStringLiteral(".XXXXXX")));
    if (!temporary.open())
        throw EZRNError(
            QStringLiteral("Не удалось создать файл %1: %2").arg(fileName, temporary.errorString()));
    // Closing keeps the file and its name, which the exporter then opens for itself; the file is
    // removed with this object unless that is switched off.
    temporary.close();
    ExportFrxToPdf(pages, temporary.fileName(), title);
    // a temporary file is the user's alone; the PDF gets the usual rights
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::error_code error;
    // With a umask of 022 the rights become 0666 & ~022 = 0644: the owner writes, everybody reads.
    std::filesystem::permissions(QFile::encodeName(temporary.fileName()).toStdString(),
                                 static_cast<std::filesystem::perms>(0666 & ~mask), error);
    // The rename puts the finished file over an existing target in one step, so a reader sees
    // either the old file or the new one.
    std::filesystem::rename(QFile::encodeName(temporary.fileName()).toStdString(),
                            QFile::encodeName(target.absoluteFilePath()).toStdString(), error);
    // When this raises, the temporary file is still set to be removed, so nothing is left beside
    // the target.
    if (error)
        throw EZRNError(QStringLiteral("Не удалось заменить файл %1: %2")
                            .arg(fileName, QString::fromLocal8Bit(error.message().c_str())));
    temporary.setAutoRemove(false); // it is the target now
}

// The print notice goes to the document and to every member of a package
// that asks for it (the main sheet of a declaration marks it printed).
void reportManagerNotifyBeforePrint(IZRNDocument *document)
{
    if (ComPtr<IZRNBeforePrint> notice; Supports(document, notice))
        notice->BeforePrint();
    // Goes down into nested packages. Unlike the page walk it does not ask HasData, so a member
    // left out of the pages is notified as well.
    if (ComPtr<IZRNPackage> package; Supports(document, package))
        for (int i = 0, n = package->GetCount(); i < n; ++i)
            if (const ComPtr<IZRNDocument> member = package->GetDocument(i))
                reportManagerNotifyBeforePrint(member.get());
}

} // namespace

void RegisterReportManagerModuleClass()
{
    // The factory is made at the first call and held for the life of the process, so registering
    // again hands over the same one. It initialises each new manager before giving it out.
    static const ComPtr<TComObjectFactory> s_factory = MakeCom<TComObjectFactory>(CLSID_ZRNReports, [] {
        auto object = MakeCom<TZRNReportManager>();
        object->Initialize();
        return object.As<IUnknown>();
    });
    RegisterInternalClassFactory(CLSID_ZRNReports, s_factory.get());
}

TZRNReportManager::TZRNReportManager() = default;

TZRNReportManager::~TZRNReportManager() = default;

void TZRNReportManager::Initialize()
{
    Name = QStringLiteral("Модуль печати и предварительного просмотра");
    Version = QStringLiteral("0.1");
}

HRESULT TZRNReportManager::QueryInterfaceMore(REFIID iid, void **object)
{
    // Each interface is a base of its own, and the cast chooses the matching part of the object.
    // The reference added belongs to the caller; ids not known here go on to TZRNModule.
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
    if (iid == IID_IZRNPrintSettings) {
        *object = static_cast<IZRNPrintSettings *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNModule::QueryInterfaceMore(iid, object);
}

int TZRNReportManager::NewDocumentID()
{
    return ++m_counter;
}

HRESULT TZRNReportManager::GetReportTypes(IZRNStrings **names)
{
    if (!names)
        return E_POINTER;
    ComPtr<TZRNStringsAdapter> list = TZRNStringsAdapter::Create();
    // Asking for the names counts as a need for the types, so sources still waiting are run here.
    for (const ComPtr<IZRNDocument> &type : reportTypes())
        list->Add(type->GetName());
    *names = ComPtr<IZRNStrings>(list.get()).Detach();
    return S_OK;
}

ComPtr<IZRNDocument> TZRNReportManager::findType(REFIID type)
{
    // This id stands for the document last given to ShowDocument, and is null before the first
    // such call.
    if (type == CLSID_ZRNCurrentDocument)
        return m_current;
    for (const ComPtr<IZRNDocument> &document : reportTypes())
        if (Supports(document.get(), type))
            return document;
    return nullptr;
}

// Answers S_OK for an unknown type too, with a null document, so callers have to test the pointer.
HRESULT TZRNReportManager::FindReportType(REFIID type, IZRNDocument **document)
{
    if (!document)
        return E_POINTER;
    *document = findType(type).Detach();
    return S_OK;
}

HRESULT TZRNReportManager::RegisterReportType(IZRNDocument *document)
{
    // Called for its effect: the sources added earlier are run first, so their types stand before
    // this one, which matters because findType takes the first match.
    reportTypes();
    m_types.append(ComPtr<IZRNDocument>(document));
    return S_OK;
}

HRESULT TZRNReportManager::AddReportTypeSource(TReportTypeSource source)
{
    // An empty source is refused at once, since reportTypes would call it later, far from the
    // place that added it. A valid one is only stored here.
    if (!source)
        return E_INVALIDARG;
    m_typeSources.append(std::move(source));
    return S_OK;
}

// Gives the registered types after turning the waiting sources into types, in the order they were
// added.
const QList<ComPtr<IZRNDocument>> &TZRNReportManager::reportTypes()
{
    // a type made by a batch that asks for the types sees those made so far
    if (m_makingTypes)
        return m_types;
    m_makingTypes = true;
    // The flag is also reset when a source raises; left set, it would keep the remaining sources
    // from ever being run.
    const auto done = qScopeGuard([this] { m_makingTypes = false; });
    while (!m_typeSources.isEmpty()) {
        // taken off only once made: a batch that fails is made again at the next need
        const QList<ComPtr<IZRNDocument>> made = m_typeSources.first()();
        // Of three sources where the second raises, the types of the first stay registered, and
        // the second and third wait for the next call.
        m_typeSources.removeFirst();
        m_types.append(made);
    }
    return m_types;
}

HRESULT TZRNReportManager::ShowDocument(IZRNDocument *document)
{
    if (!document)
        return E_FAIL;
    // Set before the preparation, so the document counts as the current one even when preparing it
    // raises.
    m_current = document;
    showPreview(document, nullptr);
    return S_OK;
}

HRESULT TZRNReportManager::PrintReportType(REFIID type, IZRNArgs *args)
{
    const ComPtr<IZRNDocument> document = findType(type);
    if (!document)
        throw EZRNError(
            QStringLiteral("Попытка вызвать незарегистрированный тип отчета (%1).").arg(GUIDToString(type)));
    // m_current is left alone here: printing a registered type does not change what the current
    // document is.
    showPreview(document.get(), args);
    return S_OK;
}

HRESULT TZRNReportManager::ExportReportType(REFIID type, const QString &fileName, IZRNArgs *args)
{
    const ComPtr<IZRNDocument> document = findType(type);
    if (!document)
        throw EZRNError(QStringLiteral("Попытка экспортировать незарегистрированный тип отчета (%1).")
                            .arg(GUIDToString(type)));
    const std::shared_ptr<TfrxPreparedPages> pages = PrepareDocument(document.get(), args);
    // The caption is read after the preparation, so a title that depends on the arguments is up to
    // date.
    reportManagerWritePdf(*pages, fileName, document->GetCaption());
    // Reached only once the PDF stands in its place, since a failure in preparing or writing
    // raises earlier.
    if (ComPtr<IZRNExportNotify> notify; Supports(document.get(), notify))
        notify->AfterExport(fileName);
    return S_OK;
}

HRESULT TZRNReportManager::SetDesignEnabled(bool on)
{
    m_designEnabled = on;
    return S_OK;
}

HRESULT TZRNReportManager::SetEditEnabled(bool on)
{
    m_editEnabled = on;
    return S_OK;
}

HRESULT TZRNReportManager::SetSilent(int silent)
{
    m_silent = silent;
    return S_OK;
}

std::shared_ptr<TfrxPreparedPages> TZRNReportManager::PrepareDocument(IZRNDocument *document, IZRNArgs *args)
{
    // The job is a temporary, so the declarations it left in shared templates are cleared before
    // this returns, or while an error passes through. The pages are shared and outlive it.
    return TReportManagerJob(*this, document, args).Run();
}

void TZRNReportManager::showPreview(IZRNDocument *document, IZRNArgs *args)
{
    // Prepared before the window is touched: when this raises, an earlier preview keeps its
    // document and handlers.
    std::shared_ptr<TfrxPreparedPages> pages = PrepareDocument(document, args);
    // One window is made at the first need and used again, its documents being replaced at each
    // call.
    if (!m_preview) {
        m_preview = std::make_unique<TfrxPreviewWindow>();
        m_preview->setWindowTitle(QStringLiteral("Предварительный просмотр"));
    }
    // The handlers run long after this call, so they capture counted references; the raw
    // parameters might be gone by then.
    const ComPtr<IZRNDocument> shown(document);
    const ComPtr<IZRNArgs> shownArgs(args);
    m_preview->ClearDocuments();
    m_preview->AddDocument(document->GetCaption(), std::move(pages));
    m_preview->SetCurrentDocument(0);
    m_preview->SetReloadHandler([this, shown, shownArgs](TfrxPreviewWindow &preview) {
        // Reloading runs the whole job again with the original arguments, so the document reads
        // its data anew and gets a new caption and page count.
        preview.AddDocument(shown->GetCaption(), PrepareDocument(shown.get(), shownArgs.get()));
    });
    m_preview->SetBeforePrintHandler([shown] { reportManagerNotifyBeforePrint(shown.get()); });
    m_preview->show();
    m_preview->raise();
    m_preview->activateWindow();
}

// ---- templates ----

QString TZRNReportManager::BlanksFolder() const
{
    return m_blanksFolder.isEmpty() ? ModuleProgramFolder() + QStringLiteral("Blanks/") : m_blanksFolder;
}

void TZRNReportManager::SetBlanksFolder(const QString &folder)
{
    m_blanksFolder = folder;
    // The index belongs to the old folder, so it is dropped and read again at the next search.
    // Loaded templates can stay, as they are kept by absolute path.
    m_blanksLoaded = false;
    m_blanks.clear();
}

void TZRNReportManager::loadBlanksIndex()
{
    // Set before the file is opened, so a missing index counts as an empty one and is not looked
    // for again until SetBlanksFolder is called.
    m_blanksLoaded = true;
    m_blanks.clear();
    const QDir folder(BlanksFolder());
    QFile index(folder.filePath(QStringLiteral("blanks.tsv")));
    if (!index.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!index.atEnd()) {
        const QString line = QString::fromUtf8(index.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        // A row is type, field and file name, separated by tabs. The line was trimmed before, so a
        // row with an empty file name has lost its last tab, gives two parts and is skipped.
        if (parts.size() != 3)
            continue;
        // a blank's file is a plain name inside the folder
        const QString file = parts.at(2).trimmed();
        if (file.isEmpty() || file.contains(QLatin1Char('/')) || file == QLatin1String("..") ||
            file == QLatin1String("."))
            continue;
        // For the row T, F, x in the folder /b the key is T, a tab and F, and the value is /b/x. A
        // later row with the same type and field replaces the earlier one.
        m_blanks.insert(parts.at(0).trimmed() + QLatin1Char('\t') + parts.at(1).trimmed(),
                        folder.filePath(file));
    }
}

QString TZRNReportManager::FindProgramBlank(const QString &blankType, const QString &blankField)
{
    if (!m_blanksLoaded)
        loadBlanksIndex();
    // The match is exact, letter case included. An empty result means there is no such blank, and
    // templateOf then falls back to the report's own template.
    return m_blanks.value(blankType + QLatin1Char('\t') + blankField);
}

TfrxReport &TZRNReportManager::CachedTemplate(const QString &fileName, const QString &documentName)
{
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists())
        LoadReportFromFile(*std::make_unique<TfrxReport>(), fileName, documentName); // raises its error
    // The absolute path is the key, so a relative and an absolute spelling of one file share an
    // entry.
    const QString key = info.absoluteFilePath();
    TCachedTemplate &cached = m_templates[key];
    // A change in either the time or the size causes a reload, so an edited template is picked up
    // without a restart.
    if (!cached.report || cached.modified != info.lastModified() || cached.size != info.size()) {
        auto report = std::make_unique<TfrxReport>();
        try {
            LoadReportFromFile(*report, fileName, documentName);
        } catch (...) {
            // The entry was created or found stale above; removing it makes the next call load the
            // file afresh.
            m_templates.erase(key);
            throw;
        }
        // This destroys the report loaded before, so a reference returned earlier is valid only
        // until the same file is loaded again.
        cached.report = std::move(report);
        cached.modified = info.lastModified();
        cached.size = info.size();
    }
    return *cached.report;
}
