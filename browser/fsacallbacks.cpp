// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/fsacallbacks.h"

#include "browser/cefbridge.h"
#include "browser/cefwindow.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "platform/modulekit/zrnmodule.h"
#include "services/modules/programfolder.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>

namespace {

// The runtime's kind of an XML HTTP request.
constexpr int FsaXhrResourceType = 13;

QString FsaPathUrl(const QString &registry, const char *path)
{
    return registry.isEmpty() ? QString() : registry + QLatin1String(path);
}

// The address without its query and fragment, as the registry's addresses are compared.
QString FsaBareAddress(const QString &address)
{
    return QUrl(address).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

void FsaShowWarning(const QString &text)
{
    if (const ComPtr<IHostMessages> messages = HostService<IHostMessages>())
        messages->ShowWarning(text);
    else
        ShowWarningMsg(text);
}

} // namespace

QString FSARegistryAddress()
{
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    if (!config)
        return {};
    const QString text =
        config->ReadString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("АдресРеестровФСА"), QString())
            .trimmed();
    if (text.isEmpty())
        return {};
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    // Text without a scheme, such as "registry.example", parses as a relative path with no host
    // and is refused here. It is logged and then treated like an unset address.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        LogError(QStringLiteral("FSA: the registry address %1 is no http(s) address").arg(text), 1);
        return {};
    }
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

// --- the base --------------------------------------------------------------------------------------

TFSACallback::TFSACallback(IFSAListener *listener) : Listener(listener), Registry(FSARegistryAddress()) {}

QString TFSACallback::ScriptFolder()
{
    return ModuleProgramFolder();
}

bool TFSACallback::onRegistry(const QUrl &url) const
{
    if (Registry.isEmpty())
        return false;
    const QUrl registry(Registry);
    return url.scheme().compare(registry.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(registry.host(), Qt::CaseInsensitive) == 0 &&
           url.port(registry.scheme() == QLatin1String("https") ? 443 : 80) ==
               registry.port(registry.scheme() == QLatin1String("https") ? 443 : 80);
}

bool TFSACallback::AcceptsMessagesFrom(const QString &origin)
{
    return onRegistry(QUrl(origin));
}

// The order of the list is the order of injection: jQuery has to come before its plugin. Create
// calls this after the constructor has finished, so Paths() already answers for the derived class;
// called from the base constructor it would give null and fsa.js would be left out.
void TFSACallback::CollectScripts(const QString &folder, QStringList &list)
{
    const QDir dir(folder);
    for (const char *name : {"jquery-3.6.0.min.js", "bililiteRange.js", "jquery.sendkeys.js"})
        list.append(dir.filePath(QStringLiteral("js/%1").arg(QLatin1String(name))));
    list.append(dir.filePath(QStringLiteral("js/fsa/version.js")));
    if (Paths())
        list.append(dir.filePath(QStringLiteral("js/fsa/fsa.js")));
}

void TFSACallback::InjectScripts(QObject *frame)
{
    auto *window = qobject_cast<TCEFWindow *>(frame);
    if (!window)
        return;
    // The files are read again for each page load, and a file that does not exist is passed over
    // without a message.
    for (const QString &file : std::as_const(ScriptFiles))
        if (QFileInfo::exists(file))
            window->ExecuteScriptAsync(ReadUtf8File(file));
}

// Judges the address the window's page now shows, not the frame that was reported. The outcome is
// one of three: the registry is reported unavailable, the scripts are injected, or an interactive
// page is left as it is.
void TFSACallback::OnLoadEnd(QObject *window, QObject *, QObject *, int httpStatus)
{
    auto *w = qobject_cast<TCEFWindow *>(window);
    const QUrl url = w && w->Page() ? w->Page()->url() : QUrl();
    if (httpStatus == 502) {
        registryUnavailable(window);
        return;
    }
    // the program's scripts go into the registry's own pages only
    if (url.toString() != QLatin1String("about:blank") && httpStatus == 200 && onRegistry(url)) {
        InjectScripts(window);
        return;
    }
    // In an interactive window the user can see an answer such as 404 for himself. Nobody looks at
    // a check's hidden page, so its listener has to be told or it would go on waiting.
    if (!Interactive) {
        LogInfo(QStringLiteral("FSA: the registry page %1 answered %2").arg(url.toString()).arg(httpStatus),
                1);
        registryUnavailable(window);
    }
}

void TFSACallback::OnLoadError(QObject *window, QObject *, QObject *, int errorCode, const QString &errorText,
                               const QString &failedUrl)
{
    // Other load errors of an interactive page are ignored and the window stays open.
    if (errorCode == 502 || !Interactive) {
        LogInfo(QStringLiteral("FSA: the registry page %1 did not load: %2").arg(failedUrl, errorText), 1);
        registryUnavailable(window);
    }
}

void TFSACallback::registryUnavailable(QObject *window)
{
    ComPtr<IUnknown> unknown;
    if (auto *w = qobject_cast<TCEFWindow *>(window))
        unknown = ComPtr<IUnknown>(static_cast<IZRNCEFWindowResult *>(w));
    // Result 2 is not the 1 that TFSAManager::SelectDocuments takes for a successful choice, and
    // the empty JSON array says that no document was picked.
    if (Interactive) {
        FsaShowWarning(QStringLiteral("Сервис недоступен"));
        if (const ComPtr<IZRNCEFWindowResult> result = unknown.As<IZRNCEFWindowResult>())
            result->SetResult(2, QStringLiteral("[]"));
        return;
    }
    // a check's documents: the registry is not available
    SearchText.clear();
    // CheckText names the documents because SearchText has just been cleared; clearing it keeps a
    // late "ready" message from starting a search on a page already reported as failed.
    if (Listener && !CheckText.isEmpty())
        Listener->Status(CheckText, 5, QStringLiteral("Сервис недоступен"), window);
}

// Passes the page's three messages on. A message of another name, or a report while there is no
// listener, leaves handled false.
void TFSACallback::OnProcessMessage(QObject *window, QObject *, int, QObject *message, bool &handled)
{
    handled = false;
    const auto *m = qobject_cast<TCEFProcessMessage *>(message);
    if (!m)
        return;
    if (m->Name == QLatin1String("zrn_fsa_done")) {
        if (!Listener)
            return;
        handled = true;
        Listener->Done(m->Arguments.value(0).toString(), m->Arguments.value(1).toInt());
    } else if (m->Name == QLatin1String("zrn_fsa_ready")) {
        handled = true;
        // In the interactive classes this reaches the empty base method; in the check classes it
        // starts the search.
        RunSearch(window);
    } else if (m->Name == QLatin1String("zrn_fsa_status")) {
        if (!Listener)
            return;
        handled = true;
        // Starting the search clears SearchText, so reports that arrive during the search take the
        // documents from CheckText.
        Listener->Status(SearchText.isEmpty() ? CheckText : SearchText, m->Arguments.value(0).toInt(),
                         m->Arguments.value(1).toString(), window);
    }
}

void TFSACallback::RunSearch(QObject *) {}

// The api address gets a handler that reports back to AfterResponse, which fills Data; the data
// address is then answered from Data. Requests that are not XML HTTP requests, and other
// addresses, are left to the browser.
void TFSACallback::GetResourceHandler(QObject *window, QObject *browser, QObject *frame, int resourceType,
                                      const QString &request, QObject *job, bool &handled)
{
    handled = false;
    if (resourceType != FsaXhrResourceType)
        return;
    auto *urlJob = qobject_cast<QWebEngineUrlRequestJob *>(job);
    const QString bare = FsaBareAddress(request);
    const QString api = GetApiUrl();
    // Compared without the query, so the api address followed by "?id=5" still matches. The
    // handler is given the full request, query included.
    if (!api.isEmpty() && bare == FsaBareAddress(api)) {
        handled = true;
        if (!urlJob)
            return;
        TXmlHttpRequest xhr;
        xhr.Url = QUrl(request);
        xhr.Method = urlJob->requestMethod();
        xhr.Headers = urlJob->requestHeaders();
        auto *handler = new TXmlHttpHandler(qobject_cast<QWebEnginePage *>(browser), this, window, xhr,
                                            QStringLiteral("XhrIntrcept"), frame);
        handler->Open(urlJob);
        return;
    }
    const QString data = GetDataUrl(request);
    // The data address has to match exactly as AfterResponse gave it to the page; with a query
    // added it would not be taken over.
    if (!data.isEmpty() && request == data) {
        handled = true;
        if (!urlJob)
            return;
        auto *handler =
            new TZRNCEFResourceHandler("application/json", &Data, request, QStringLiteral("bvsdata"), frame);
        handler->Open(urlJob);
    }
}

// Data is replaced before the event script runs, because the page answers the event by fetching
// the data address and would otherwise get the previous answer. A null body empties Data for the
// same reason.
void TFSACallback::AfterResponse(QObject *window, QObject *, QObject *, TXmlHttpRequest *request,
                                 QNetworkReply *, QIODevice *body)
{
    Data = body ? body->readAll() : QByteArray();
    if (auto *w = qobject_cast<TCEFWindow *>(window))
        w->ExecuteScriptAsync(FetchEventScript(QStringLiteral("bvs_data_fetch"),
                                               GetDataUrl(request ? request->Url.toString() : QString())));
}

// --- the registries --------------------------------------------------------------------------------

QString TFSACallback::GetApiUrl() const
{
    return Paths() ? FsaPathUrl(Registry, Paths()->api) : QString();
}

QString TFSACallback::GetDataUrl(const QString &) const
{
    return Paths() ? FsaPathUrl(Registry, Paths()->data) : QString();
}

// SearchText is cleared before the page is called, so a second "ready" message returns at the
// check above. When the window is no TCEFWindow the text is kept and a later message can still
// start the search.
void TFSACallback::StartSearchOnce(QObject *window)
{
    auto *w = qobject_cast<TCEFWindow *>(window);
    if (!w || SearchText.isEmpty())
        return;
    const QString text = SearchText;
    SearchText.clear();
    w->ExecuteGlobal(QStringLiteral("zrn_search_fsa_json"), text, false, nullptr, nullptr, nullptr);
}
