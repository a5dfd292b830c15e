// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/fsamanager.h"

#include "browser/fsacallbacks.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "services/modules/appserver.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace {

// A picking kind and its check kind share one registry: 1 and 3 the declarations, 2 and 4 the
// certificates. Null marks an unknown kind.
const TFSARegistryPaths *FsaPathsOfKind(int kind)
{
    switch (kind) {
    case fsaDeclarations:
    case fsaCheckDeclarations:
        return &FSADeclarationPaths;
    case fsaCertificates:
    case fsaCheckCertificates:
        return &FSACertificatePaths;
    default:
        return nullptr;
    }
}

} // namespace

void TFSAManager::Initialize()
{
    Name = QStringLiteral("Работа с реестрами СГР и ДС");
    Version = QStringLiteral("1.0");
    EventFlags = 0xCC7;
}

// Each cast selects the part of the object that belongs to the requested interface, since the
// class has several bases. Other interfaces are left to the base class.
HRESULT TFSAManager::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IIDOf<IFSAManager>)
        *object = static_cast<IFSAManager *>(this);
    else if (iid == IIDOf<IFSAListener>)
        *object = static_cast<IFSAListener *>(this);
    else
        return TZRNModule::QueryInterfaceMore(iid, object);
    // The caller owns this reference and has to release it.
    AddRef();
    return S_OK;
}

HRESULT TFSAManager::GetRegistryURL(int kind, QString *url)
{
    if (!url)
        return E_POINTER;
    url->clear();
    const TFSARegistryPaths *paths = FsaPathsOfKind(kind);
    const QString registry = FSARegistryAddress();
    if (!paths || registry.isEmpty())
        return E_FAIL;
    *url = registry + QLatin1String(paths->page);
    return S_OK;
}

// The manager itself is the listener of the pages the user works in, so their reports come back to
// Done and Status below.
ComPtr<IZRNCEFCallback> TFSAManager::NewCallback(int kind)
{
    if (kind == fsaDeclarations)
        return TFSACallback::Create<TRDSCallback>(this);
    if (kind == fsaCertificates)
        return TFSACallback::Create<TRSSCallback>(this);
    return nullptr;
}

// Static because the reports go to the caller's listener and not to the manager.
ComPtr<IZRNCEFCallback> TFSAManager::NewCheckCallback(int kind, IFSAListener *listener, int value,
                                                      const QString &searchText)
{
    if (kind == fsaCheckDeclarations)
        return TFSACallback::CreateForSearch<TRDSCheckCallback>(listener, value, searchText);
    if (kind == fsaCheckCertificates)
        return TFSACallback::CreateForSearch<TRSSCheckCallback>(listener, value, searchText);
    return nullptr;
}

HRESULT TFSAManager::OpenRegistryWindow(int kind, IZRNWindow **window)
{
    if (!window)
        return E_POINTER;
    *window = nullptr;
    const ComPtr<IZRNCEFManager> browser = HostService<IZRNCEFManager>();
    QString url;
    if (!browser || GetRegistryURL(kind, &url) != S_OK)
        return E_FAIL;
    // The temporary callback pointer lives until the end of this statement, so the raw pointer is
    // valid throughout the call.
    return browser->CreatePrivateBrowserWindow(url, window, NewCallback(kind).get());
}

HRESULT TFSAManager::SelectDocuments(int kind, QString *text)
{
    if (!text)
        return E_POINTER;
    text->clear();
    const ComPtr<IZRNCEFManager> browser = HostService<IZRNCEFManager>();
    QString url;
    if (!browser || GetRegistryURL(kind, &url) != S_OK)
        return E_FAIL;
    // Starting at 0 makes a window that closes without setting a code count as no choice.
    int code = 0;
    browser->ShowBrowserModalEx(url, &code, text, 1, QStringLiteral("FSAWindow_%1").arg(kind),
                                NewCallback(kind).get());
    // The code decides, not the text: a page that ended with result 2 and "[]" gives E_FAIL.
    return code == 1 ? S_OK : E_FAIL;
}

// Opens the page with a callback that already holds the documents; the search starts when the
// page's scripts report that they are ready. The caller receives the one reference to a TFSAWindow
// and must keep it while the check runs, because releasing it hides the browser window.
HRESULT TFSAManager::CheckDocuments(int kind, const QString &searchText, int value, IFSAListener *listener,
                                    IFSAWindow **checkWindow)
{
    if (!checkWindow)
        return E_POINTER;
    *checkWindow = nullptr;
    const ComPtr<IZRNCEFManager> browser = HostService<IZRNCEFManager>();
    QString url;
    if (!browser || GetRegistryURL(kind, &url) != S_OK)
        return E_FAIL;
    const ComPtr<IZRNCEFCallback> callback = NewCheckCallback(kind, listener, value, searchText);
    ComPtr<IZRNWindow> window;
    const HRESULT hr = browser->CreatePrivateBrowserWindow(url, window.put(), callback.get());
    // Success without a window counts as a failure too, so S_OK guarantees a check window.
    if (FAILED(hr) || !window)
        return FAILED(hr) ? hr : E_FAIL;
    *checkWindow = ComPtr<IFSAWindow>(MakeCom<TFSAWindow>(window.get())).Detach();
    return S_OK;
}

HRESULT TFSAManager::NewCheckManager(IFSACheckManager **manager)
{
    if (!manager)
        return E_POINTER;
    *manager = ComPtr<IFSACheckManager>(MakeCom<TFSACheckManager>(this)).Detach();
    return S_OK;
}

// For an interactive page this is reached by a status message from the page's scripts; load
// failures are handled in the callback itself. Codes other than 5 are plain progress and need no
// action here.
HRESULT TFSAManager::Status(const QString &, int code, const QString &, QObject *window)
{
    if (code != 5)
        return S_OK;
    if (const ComPtr<IHostMessages> messages = HostService<IHostMessages>())
        messages->ShowWarning(QStringLiteral("Сервис недоступен"));
    else
        ShowWarningMsg(QStringLiteral("Сервис недоступен"));
    // QObject and the result interface are unrelated types, so a dynamic cast finds the interface
    // on the window object. A null or other window is left alone.
    if (auto *unknown = dynamic_cast<IZRNCEFWindowResult *>(window))
        unknown->SetResult(2, QStringLiteral("[]"));
    return S_OK;
}

HRESULT TFSAData::GetText(QString *text)
{
    if (!text)
        return E_POINTER;
    *text = m_text;
    return S_OK;
}

// Ends the check's page together with its last owner, for example when TFSACheckManager replaces
// the window of a kind.
TFSAWindow::~TFSAWindow()
{
    if (m_window)
        m_window->HideWindow();
}

HRESULT TFSAWindow::GetWindow(IZRNWindow **window)
{
    if (!window)
        return E_POINTER;
    *window = ComPtr<IZRNWindow>(m_window).Detach();
    return S_OK;
}

// The kind is checked first because it becomes the index of a two-element array: 3 gives 0 and 4
// gives 1. The text is not parsed until Run.
HRESULT TFSACheckManager::AddDocument(int kind, const QString &text)
{
    if (kind != fsaCheckDeclarations && kind != fsaCheckCertificates)
        return E_INVALIDARG;
    m_queues[kind - fsaCheckDeclarations].append(ComPtr<IFSAData>(MakeCom<TFSAData>(kind, text)));
    return S_OK;
}

HRESULT TFSACheckManager::Run(int, IFSAListener *listener)
{
    if (!m_manager)
        return E_FAIL;
    HRESULT answer = S_OK;
    for (const int kind : {fsaCheckDeclarations, fsaCheckCertificates}) {
        QList<ComPtr<IFSAData>> &queue = m_queues[kind - fsaCheckDeclarations];
        if (queue.isEmpty())
            continue;
        // every queued list of the kind in one check
        QJsonArray documents;
        // Joins the lists into one array: queued lists of 2 and 3 documents are checked as 5. A
        // text that is no array is logged and dropped, and the other lists still go on.
        for (const ComPtr<IFSAData> &data : std::as_const(queue)) {
            QString text;
            data->GetText(&text);
            const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
            if (!doc.isArray()) {
                LogError(
                    QStringLiteral("FSA: a queued document list is no JSON array: %1").arg(text.left(200)),
                    1);
                continue;
            }
            for (const QJsonValue &v : doc.array())
                documents.append(v);
        }
        // Emptied before the check starts, so documents whose check fails are not queued again;
        // the caller has to add them anew.
        queue.clear();
        // With nothing usable in the queue, an earlier check of this kind keeps its window.
        if (documents.isEmpty())
            continue;
        // Stays null when the check fails and is stored all the same, so CheckWindow tells
        // afterwards which kinds are running.
        ComPtr<IFSAWindow> window;
        const HRESULT hr = m_manager->CheckDocuments(
            kind, QString::fromUtf8(QJsonDocument(documents).toJson(QJsonDocument::Compact)), 0, listener,
            window.put());
        // the previous check of the kind ends here
        m_windows[kind - fsaCheckDeclarations] = window;
        // The first failure is the answer, but the other kind is still tried.
        if (FAILED(hr) && answer == S_OK)
            answer = hr;
    }
    return answer;
}

void RegisterFSAManagerClass()
{
    // The factory is made on the first call and held by the static pointer until the program ends.
    // Each object it makes is initialized before it is handed out.
    static const ComPtr<TComObjectFactory> s_factory = MakeCom<TComObjectFactory>(CLSID_FSAManager, [] {
        auto object = MakeCom<TFSAManager>();
        object->Initialize();
        return object.As<IUnknown>();
    });
    RegisterInternalClassFactory(CLSID_FSAManager, s_factory.get());
}
