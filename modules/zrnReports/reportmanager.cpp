// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnReports/reportmanager.h"

#include "data/client/cdstable.h"
#include "framework/core/hostserver.h"
#include "modules/zrnReports/dmreports.h"
#include "modules/zrnReports/pypreview.h"
#include "modules/zrnReports/templateloader.h"
#include "modules/zrnReports/zrnpreview.h"
#include "platform/error/zrnerror.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/modules/programfolder.h"
#include "services/python/pybridge.h"
#include "services/startup/startup.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>

namespace zrnreports {

// IZRNReportPrinter beside IZRNReportManager: both name a PrintReportType
// of the same arguments, so the printer is a part of its own.
class TZRNReportManager::TPrinterPart final : public IZRNReportPrinter
{
public:
    // The part holds a plain reference and no count of its own. The manager owns it through
    // m_printer, so the reference is valid for as long as the part exists.
    explicit TPrinterPart(TZRNReportManager &owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        // Only the printer interface is answered here. Every other request goes to the manager, so
        // a caller can move from the printer to the manager's interfaces and back as if both were
        // one object.
        if (iid == IID_IZRNReportPrinter) {
            *object = static_cast<IZRNReportPrinter *>(this);
            AddRef();
            return S_OK;
        }
        return m_owner.QueryInterface(iid, object);
    }
    // Counting is the manager's too: a caller that holds only the printer keeps the whole manager
    // alive, and its Release never deletes the part by itself.
    ULONG AddRef() override { return m_owner.AddRef(); }
    ULONG Release() override { return m_owner.Release(); }
    HRESULT PrintReportType(REFIID type, IZRNArgs *args) override { return m_owner.PrintType(type, args); }
    HRESULT PrintDocument(IZRNDocument *document) override { return m_owner.PrintDocument(document); }

private:
    TZRNReportManager &m_owner;
};

// The part is made while the manager is still being constructed, which works because its
// constructor only stores the reference.
TZRNReportManager::TZRNReportManager() : m_printer(std::make_unique<TPrinterPart>(*this)) {}

TZRNReportManager::~TZRNReportManager()
{
    // The shared pointer is withdrawn before the store is destroyed. In the other order, code
    // reaching the store through dmReports() could meet a deleted object.
    SetDmReports(nullptr);
    m_dm.reset();
    m_types.Clear();
}

void TZRNReportManager::Initialize()
{
    Name = QStringLiteral("Менеджер отчетов");
    Version = QStringLiteral("1.0");
    // The five flags match the five On... handlers below. They are or-ed in, so flags that are
    // already set stay.
    EventFlags |= efStartProcessing | efStopProcessing | efServerStart | efCloseTables | efPythonInit;
}

HRESULT TZRNReportManager::QueryInterfaceMore(REFIID iid, void **object)
{
    // The result is a void pointer and each base interface has its own place in the object, so the
    // cast must name exactly the interface that was asked for.
    if (iid == IID_IZRNReportManager)
        *object = static_cast<IZRNReportManager *>(this);
    else if (iid == IID_IZRNReportTypeSources)
        *object = static_cast<IZRNReportTypeSources *>(this);
    else if (iid == IID_IZRNReportOptions)
        *object = static_cast<IZRNReportOptions *>(this);
    else if (iid == IID_IZRNReportNames)
        *object = static_cast<IZRNReportNames *>(this);
    else if (iid == IID_IZRNBlanksRefresh)
        *object = static_cast<IZRNBlanksRefresh *>(this);
    else if (iid == IID_IZRNReportPrinter)
        *object = static_cast<IZRNReportPrinter *>(m_printer.get());
    else
        return TZRNModule::QueryInterfaceMore(iid, object);
    // One reference for the caller, whichever branch matched. It also fits the printer, whose
    // Release comes back to the manager's count. The base branch has returned before this line.
    AddRef();
    return S_OK;
}

HRESULT TZRNReportManager::DoConnect()
{
    const HRESULT result = TZRNModule::DoConnect();
    // The store is made from Server whatever the base returned, and the base's result goes to the
    // caller unchanged.
    m_dm = std::make_unique<TdmReports>(static_cast<IZRNServer *>(Server.get()));
    SetDmReports(m_dm.get());
    return result;
}

void TZRNReportManager::OnServerStart()
{
    TZRNModule::OnServerStart();
    m_serverStarted = true;
    // DisableBlanksMenu has an effect only before this event. Called later it clears the flag but
    // does not take back a menu already added.
    if (m_menuEnabled && m_dm)
        m_dm->AddHostMenu();
}

namespace {

// A failure tells the host's warning, as the start's event told it when the
// blanks were opened there.
void reportsOpenBlanksAtIdle(TdmReports &dm)
{
    // This runs from an idle callback with no caller to catch an exception, so either kind is
    // turned into text and shown after the try block.
    QString error;
    try {
        dm.EnsureBlanksOpen();
        return;
    } catch (const EZRNError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // Without a server, or with one that does not offer IHostMessages, the text goes to the log
    // instead of being lost.
    ComPtr<IHostMessages> messages;
    if (ZRNServices().Server && Supports(ZRNServices().Server, messages))
        messages->ShowWarning(error);
    else
        qWarning().noquote() << error;
}

} // namespace

void TZRNReportManager::OnStartProcessing()
{
    TZRNModule::OnStartProcessing();
    if (!m_dm)
        return;
    m_dm->Suspended = false;
    // On the immediate path an exception from opening or loading leaves this handler. On the idle
    // path reportsOpenBlanksAtIdle catches it.
    if (!StartWaitsForIdle()) {
        m_dm->OpenBlanks();
        m_dm->LoadSamples(SamplesFolder());
        return;
    }
    // The list does not need the blanks: the samples' files are read and the
    // table opened once it stands, or by the first user of the table before.
    m_dm->OpenBlanksWhenNeeded(SamplesFolder());
    // The manager may be gone before the start is idle. The QPointer turns null when the store is
    // destroyed, and the callback then does nothing.
    RunWhenStartIsIdle([dm = QPointer<TdmReports>(m_dm.get())] {
        if (dm)
            reportsOpenBlanksAtIdle(*dm);
    });
}

void TZRNReportManager::OnStopProcessing()
{
    TZRNModule::OnStopProcessing();
    if (!m_dm)
        return;
    // Suspended is set before the tables close, the mirror of the start, which clears it before
    // they open.
    m_dm->Suspended = true;
    m_dm->CloseBlanks();
}

void TZRNReportManager::OnCloseTables()
{
    TZRNModule::OnCloseTables();
    // Closes the blanks without touching Suspended, unlike the end of processing.
    if (m_dm)
        m_dm->CloseBlanks();
}

void TZRNReportManager::OnPythonInit()
{
    TZRNModule::OnPythonInit();
    try {
        InstallPreviewModule();
    } catch (const std::exception &e) {
        // the scripts then go without the module; the reason is kept in the log
        qWarning().noquote() << "zrnPreview:" << e.what();
    }
}

QString TZRNReportManager::SamplesFolder() const
{
    // The default is worked out at each call and ends with a slash; a folder given to
    // SetSamplesFolder is returned exactly as it was set.
    return m_samplesFolder.isEmpty() ? ModuleProgramFolder() + QStringLiteral("Blanks/") : m_samplesFolder;
}

int TZRNReportManager::NewDocumentID()
{
    return m_types.NewDocumentID();
}

HRESULT TZRNReportManager::GetReportTypes(IZRNStrings **names)
{
    if (!names)
        return E_POINTER;
    // Each call builds a new list, and Detach hands its reference to the caller, who must release
    // it.
    ComPtr<TZRNStringsAdapter> list = TZRNStringsAdapter::Create();
    for (const ComPtr<IZRNDocument> &type : m_types.Types())
        if (type)
            list->Add(type->GetName());
    *names = ComPtr<IZRNStrings>(list.get()).Detach();
    return S_OK;
}

ComPtr<IZRNDocument> TZRNReportManager::FindType(REFIID type)
{
    if (type == CLSID_ZRNCurrentDocument)
        return m_direct;
    return m_types.Find(type);
}

HRESULT TZRNReportManager::FindReportType(REFIID type, IZRNDocument **document)
{
    // An unknown type is not an error: the call still returns S_OK and writes null, so callers
    // must test the pointer.
    if (!document)
        return E_POINTER;
    *document = FindType(type).Detach();
    return S_OK;
}

HRESULT TZRNReportManager::RegisterReportType(IZRNDocument *document)
{
    m_types.Register(document);
    return S_OK;
}

HRESULT TZRNReportManager::AddReportTypeSource(TReportTypeSource source)
{
    return m_types.AddSource(std::move(source)) ? S_OK : E_INVALIDARG;
}

void TZRNReportManager::scriptPreview(REFIID type, IZRNArgs *args)
{
    // Without arguments the script gets an invalid QVariant, not an empty map. With them it gets
    // texts keyed by name, where a repeated name keeps the last: A=1 then A=2 gives A=2.
    QVariant dict;
    if (args && args->GetCount() > 0) {
        QVariantMap map;
        for (int i = 0, n = args->GetCount(); i < n; ++i)
            if (const ComPtr<IZRNArg> arg = args->GetItem(i))
                map.insert(arg->GetName(), arg->GetText());
        dict = map;
    }
    CallScriptFunction(QStringLiteral("gtd.modules.preview.preview_doc"),
                       QStringLiteral("select_frx_preview"), {GUIDToString(type), dict});
}

HRESULT TZRNReportManager::ShowDocument(IZRNDocument *document)
{
    if (!document)
        return E_FAIL;
    m_direct = document;
    const auto clear = qScopeGuard([this] { m_direct = nullptr; });
    scriptPreview(CLSID_ZRNCurrentDocument, nullptr);
    return S_OK;
}

HRESULT TZRNReportManager::PrintReportType(REFIID type, IZRNArgs *args)
{
    // The type is checked before the script starts, so an unregistered GUID ends here with a
    // readable text. The found document is not passed on; the script receives only the GUID.
    if (!FindType(type))
        throw EZRNError(
            QStringLiteral("Попытка вызвать незарегистрированный тип отчета (%1).").arg(GUIDToString(type)));
    scriptPreview(type, args);
    return S_OK;
}

HRESULT TZRNReportManager::ExportReportType(REFIID type, const QString &fileName, IZRNArgs *args)
{
    const ComPtr<IZRNDocument> document = FindType(type);
    if (!document)
        throw EZRNError(QStringLiteral("Попытка экспортировать незарегистрированный тип отчета (%1).")
                            .arg(GUIDToString(type)));
    // Export needs no script or window: a preview job is made for this one statement and released
    // after it, while the local pointer holds the document.
    MakeCom<TZRNPreview>(document.get(), args)->ExportAll(fileName);
    return S_OK;
}

HRESULT TZRNReportManager::PrintType(REFIID type, IZRNArgs *args)
{
    const ComPtr<IZRNDocument> document = FindType(type);
    if (!document)
        throw EZRNError(QStringLiteral("Незарегистрированный тип отчета."));
    return MakeCom<TZRNPreview>(document.get(), args)->PrintAll();
}

HRESULT TZRNReportManager::PrintDocument(IZRNDocument *document)
{
    if (!document)
        throw EZRNError(QStringLiteral("Незарегистрированный тип отчета."));
    // The document is given directly, so it need not be registered, and the job runs without
    // arguments.
    return MakeCom<TZRNPreview>(document, nullptr)->PrintAll();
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

HRESULT TZRNReportManager::DisableBlanksMenu()
{
    m_menuEnabled = false;
    return S_OK;
}

int TZRNReportManager::GetSilent()
{
    // The flag is the module-wide one that the template loader reads, not a member of the manager.
    return ReportsQuiet() ? 1 : 0;
}

HRESULT TZRNReportManager::SetSilent(int silent)
{
    ReportsQuiet() = silent != 0;
    return S_OK;
}

HRESULT TZRNReportManager::AddReportName(const QString &name)
{
    // Names are compared without regard to case and the first spelling stays: "Report" followed by
    // "REPORT" leaves one entry, "Report".
    if (!m_reportNames.contains(name, Qt::CaseInsensitive))
        m_reportNames << name;
    return S_OK;
}

HRESULT TZRNReportManager::GetReportNames(IZRNStrings **names)
{
    if (!names)
        return E_POINTER;
    *names = ComPtr<IZRNStrings>(TZRNStringsAdapter::CreateWrapping(&m_reportNames).get()).Detach();
    return S_OK;
}

HRESULT TZRNReportManager::Refresh()
{
    // The blanks may still be waiting for their delayed opening, so they are opened first. Active
    // is then checked separately before the refresh.
    if (m_dm)
        m_dm->EnsureBlanksOpen();
    if (m_dm && m_dm->Blanks->Active())
        m_dm->Blanks->Refresh();
    return S_OK;
}

} // namespace zrnreports
