// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/cefwindow.h"

#include "browser/cefpdf.h"
#include "browser/cefstart.h"
#include "browser/cefxhr.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themes.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/zrn_sysutils.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/modulesintf.h"
#include "framework/windows/zrn_documentintf.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryFile>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontInfo>
#include <QtGui/QKeyEvent>
#include <QtGui/QPageLayout>
#include <QtGui/QPageSize>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkProxy>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSplitter>
#include <QtNetwork/QSslConfiguration>
#include <QtWebEngineCore/QWebEngineCertificateError>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestInfo>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>

namespace {

// Numbers windows from 0 in the order they are constructed. It returns a reference so that the
// constructor can take the number and advance the counter in one step; DoLoadEnd later gives that
// number to the page as window.zrn_hwindow.
int &WindowCounter()
{
    static int counter = 0;
    return counter;
}

// Counts the waited calls of ExecuteGlobal, giving the names executeWithParams_0,
// executeWithParams_1 and so on. Calls that do not wait leave it unchanged.
int &WindowGlobalCounter()
{
    static int counter = 0;
    return counter;
}

// The settings section that ReadBrowserProxy reads its keys from; the doubled backslash is a
// single one in the string.
const QString s_windowOtherSettings = QStringLiteral("Настройки\\Прочие");

// A certificate the browser does not know that the program's own trust store
// holds (the system's authorities and what the process added to them).
bool WindowTrustsCertificate(const QWebEngineCertificateError &error)
{
    // The first certificate of the chain is the server's own, and it must itself be in the store:
    // finding only its issuer there is not enough. The empty check has to come first, because
    // first() needs an element.
    const QList<QSslCertificate> chain = error.certificateChain();
    return !chain.isEmpty() && error.isOverridable() &&
           QSslConfiguration::defaultConfiguration().caCertificates().contains(chain.first());
}

} // namespace

// Asks the window about each request of its page (on the main thread).
class TCEFRequestInterceptor final : public QWebEngineUrlRequestInterceptor
{
public:
    // The window is the parent and so owns the interceptor. The guarded pointer turns null once
    // the window is destroyed, and requests then go through unchanged.
    explicit TCEFRequestInterceptor(TCEFWindow *window)
        : QWebEngineUrlRequestInterceptor(window), m_window(window)
    {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // Stays empty unless the window takes the request over; only then is it filled in and
        // used. The resource type is passed on as the number of Qt's own enumeration.
        QUrl redirect;
        if (m_window && m_window->interceptRequest(int(info.resourceType()), info.requestUrl(), &redirect))
            info.redirect(redirect);
    }

private:
    QPointer<TCEFWindow> m_window;
};

// Builds the proxy from the settings. Without a configuration, or with a blank host, the result
// has `set` false and the other keys are not read. It is called for the proxy address in the
// constructor and again whenever the proxy asks for a login, so that login uses the settings of
// that moment.
TBrowserProxy ReadBrowserProxy(IZRNConfig *config)
{
    TBrowserProxy proxy;
    if (!config)
        return proxy;
    proxy.host = config->ReadString(s_windowOtherSettings, QStringLiteral("httpProxy"), QString()).trimmed();
    if (proxy.host.isEmpty())
        return proxy;
    proxy.set = true;
    // The port is stored as text: " 8080 " gives 8080.
    proxy.port = config->ReadString(s_windowOtherSettings, QStringLiteral("httpProxyPort"), QString())
                     .trimmed()
                     .toInt(); // no number counts as 0
    // User and password are taken exactly as stored, unlike host and port, since blanks may belong
    // to them.
    proxy.user = config->ReadString(s_windowOtherSettings, QStringLiteral("httpProxyUsername"), QString());
    proxy.password =
        config->ReadString(s_windowOtherSettings, QStringLiteral("httpProxyPassword"), QString());
    return proxy;
}

// Gives the CSS font list that DoLoadEnd puts on the page. QFontInfo tells which family the system
// really uses for Tahoma: if that is DejaVu Sans, the result is Tahoma, "DejaVu Sans", so the page
// falls back to the same font as the program's widgets. The quotes keep a family name with spaces
// together.
QString BrowserPageFontFamily()
{
    QFont tahoma(QStringLiteral("Tahoma"));
    const QString mapped = QFontInfo(tahoma).family();
    if (mapped.isEmpty() || mapped.compare(QLatin1String("Tahoma"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Tahoma");
    return QStringLiteral("Tahoma, \"%1\"").arg(mapped);
}

// The page's base size in points: 10, scaled by the enlargement percentage when enlargement is on.
// The division drops the fraction, so 125 percent gives 1250 / 100 = 12.
int BrowserPageFontSize()
{
    return IsSizeEnlargementOn() ? GetSizeEnlargementPercent() * 10 / 100 : 10;
}

// --- the view --------------------------------------------------------------------------------------

void TCEFView::keyPressEvent(QKeyEvent *event)
{
    // The window's PageKey looks at the key before the page does. A key it takes is accepted here
    // and never reaches the web view.
    if (OnKey && OnKey(event)) {
        event->accept();
        return;
    }
    QWebEngineView::keyPressEvent(event);
}

void TCEFView::contextMenuEvent(QContextMenuEvent *event)
{
    // With a handler set, the web view's own handling is skipped altogether; the window's basic
    // handler, PageContextMenu, asks for the default menu itself.
    if (OnContextMenu)
        OnContextMenu(event);
    else
        QWebEngineView::contextMenuEvent(event);
}

// --- the window ------------------------------------------------------------------------------------

TCEFWindow::TCEFWindow(const QString &url, bool runCloseHandlers, bool privateContext, IUnknown *context,
                       IZRNCEFCallback *callback, QWidget *owner)
    : TZRNWindow(owner, context), InitialURL(url), m_runCloseHandlers(runCloseHandlers),
      m_privateContext(privateContext), m_callback(callback)
{
    setWindowTitle(QStringLiteral("Окно браузера"));
    // Takes the current number and leaves the next one for the following window.
    m_windowNumber = WindowCounter()++;
    // The flags stay at their initial value when there is no callback, when it does not offer the
    // parameters interface, or when GetFlags answers anything but S_OK. DoLoadEnd tests bit 1 of
    // them to decide whether the page gets the program's font.
    if (ComPtr<IZRNCEFCallbackParams> params; callback && Supports(callback, params)) {
        int flags = 0;
        if (params->GetFlags(&flags) == S_OK)
            m_callbackOptions = flags;
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The splitter holds the browser's pane first; ShowDevTools adds the developer tools as a
    // second pane beside it.
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_browserParent = new QWidget(m_splitter);
    m_browserParent->setObjectName(QStringLiteral("CEFWindowParent1"));
    auto *inner = new QHBoxLayout(m_browserParent);
    inner->setContentsMargins(0, 0, 0, 0);
    m_splitter->addWidget(m_browserParent);
    layout->addWidget(m_splitter);
    // the proxy of the settings, before the first request
    if (const TBrowserProxy proxy = ReadBrowserProxy(HostService<IZRNConfig>().get()); proxy.set) {
        QNetworkProxy network(QNetworkProxy::HttpProxy, proxy.host, quint16(proxy.port), proxy.user,
                              proxy.password);
        // This sets the proxy for the whole process, not just for this window. When the settings
        // name no host, the proxy in force is left alone.
        QNetworkProxy::setApplicationProxy(network);
    }
    // The event must exist before createBrowser runs, because createBrowser signals it as soon as
    // there is a page.
    CreateSyncEvent(LoadEventName());
    // The timer only retries: createBrowser is called directly below and starts it when there is
    // no profile yet, so a new attempt follows every 300 ms until the browser exists or the window
    // closes.
    m_createTimer.setInterval(300);
    connect(&m_createTimer, &QTimer::timeout, this, &TCEFWindow::createBrowser);
    createBrowser();
}

TCEFWindow::~TCEFWindow()
{
    // Both flags change before anything is destroyed, so that code still running during the
    // teardown sees a closing window. The view has to go first, since Qt WebEngine requires a page
    // to be deleted before its profile, and the private profile belongs to this window.
    m_closing = true;
    m_alive = false;
    if (m_view)
        delete m_view.data();
    // a closed page goes before the window's own profile does
    if (m_closedView)
        delete m_closedView.data();
    // The files SetHTML wrote are removed last, when no page of this window can be reading them.
    for (const QString &file : std::as_const(m_tempFiles))
        QFile::remove(file);
}

void TCEFWindow::createBrowser()
{
    // Runs from the constructor and from the retry timer. The check that follows makes sure a
    // window gets one view at most, and that a window being closed gets none.
    m_createTimer.stop();
    if (m_view || m_closing)
        return;
    QWebEngineProfile *profile = BrowserProfile();
    // The shared profile also shows whether the runtime is up, so it is asked for even when a
    // private one will replace it. Without it the private profile is not attempted and the timer
    // tries again.
    if (profile && m_privateContext) {
        m_privateProfile = NewPrivateBrowserProfile(this);
        profile = m_privateProfile;
    }
    if (!profile) {
        m_createTimer.start(); // the runtime is not up yet
        return;
    }
    m_view = new TCEFView(m_browserParent);
    m_view->setObjectName(QStringLiteral("crm"));
    m_page = new TCEFPage(profile, this, m_view);
    m_view->setPage(m_page);
    m_browserParent->layout()->addWidget(m_view);
    // Focus given to the window goes on to the web view, so that typing reaches the page.
    setFocusProxy(m_view);
    m_view->OnKey = [this](QKeyEvent *event) { return PageKey(event); };
    m_view->OnContextMenu = [this](QContextMenuEvent *event) { PageContextMenu(event); };
    connect(m_page, &QWebEnginePage::loadingChanged, this, &TCEFWindow::loadingChanged);
    connect(m_page, &QWebEnginePage::titleChanged, this, &TCEFWindow::titleChanged);
    connect(m_page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString &file, bool ok) {
        if (OpenPDFAfterExport && ok)
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
        // The wish to open the file holds for one export only. It is cleared after a failure too,
        // or the next export would inherit it.
        OpenPDFAfterExport = false;
        Q_EMIT PdfPrinted(file, ok);
    });
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl &, QAuthenticator *authenticator, const QString &) {
                // The settings are read anew for each login request. Without a configured proxy
                // the user and password handed over are empty.
                const TBrowserProxy proxy = ReadBrowserProxy(HostService<IZRNConfig>().get());
                authenticator->setUser(proxy.user);
                authenticator->setPassword(proxy.password);
            });
    // A page that closes itself goes through the same path as a hidden window, with the close
    // handlers run or not as the constructor was told.
    connect(m_page, &QWebEnginePage::windowCloseRequested, this,
            [this] { CloseBrowser(m_runCloseHandlers); });
    // A certificate not accepted here stays rejected and its load fails. The cast is needed
    // because the signal passes a const reference, while acceptCertificate is not const.
    connect(m_page, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError &error) {
        if (WindowTrustsCertificate(error))
            const_cast<QWebEngineCertificateError &>(error).acceptCertificate();
    });
    if (!m_interceptor)
        m_interceptor = new TCEFRequestInterceptor(this);
    // Set on the page and not on the profile: other windows may share the profile, and their
    // requests must not be put to this window.
    m_page->setUrlRequestInterceptor(m_interceptor);
    // the cookies of the profile's pages, for the requests an owner takes over
    if (ComPtr<IZRNCEFResourceProvider> provider; m_callback && Supports(m_callback.get(), provider))
        TXmlHttpCookies::ForPage(m_page);
    // Tells waiters that the browser now exists; the event is created afresh when a load starts.
    SignalSyncEvent(LoadEventName());
    // the first page once the window's construction is over
    QMetaObject::invokeMethod(
        this, [this] { LoadInitialPage(); }, Qt::QueuedConnection);
    // The load itself is only queued, so the page is marked as loading now. Otherwise a WaitLoaded
    // right after construction would find an idle page and return before the first page. With no
    // address nothing will be loaded, and a mark would keep such a wait going to its time limit.
    if (!InitialURL.isEmpty())
        m_page->MarkLoading();
}

HRESULT TCEFWindow::QueryInterface(REFIID iid, void **object)
{
    // Each interface is cast separately because each base class has its own pointer value inside
    // the object. The second window interface id is answered with the same pointer as the first,
    // and ids not listed here go to TZRNWindow. The reference added at the end belongs to the
    // caller.
    if (!object)
        return E_POINTER;
    if (iid == IIDOf<IZRNCEFCallbackHolder>)
        *object = static_cast<IZRNCEFCallbackHolder *>(this);
    else if (iid == IIDOf<IZRNCEFWindow> || iid == IID_IZRNCEFWindow2)
        *object = static_cast<IZRNCEFWindow *>(this);
    else if (iid == IIDOf<IZRNCEFWindowExec>)
        *object = static_cast<IZRNCEFWindowExec *>(this);
    else if (iid == IIDOf<IZRNCEFWindowReload>)
        *object = static_cast<IZRNCEFWindowReload *>(this);
    else if (iid == IIDOf<IZRNCEFWindowResult>)
        *object = static_cast<IZRNCEFWindowResult *>(this);
    else if (iid == IIDOf<IZRNCEFWindowClose>)
        *object = static_cast<IZRNCEFWindowClose *>(this);
    else if (iid == IIDOf<IZRNCloseQuery>)
        *object = static_cast<IZRNCloseQuery *>(this);
    else
        return TZRNWindow::QueryInterface(iid, object);
    AddRef();
    return S_OK;
}

HRESULT TCEFWindow::GetCallback(IZRNCEFCallback **callback)
{
    // The caller receives its own reference and must release it; without a callback it receives
    // null.
    if (!callback)
        return E_POINTER;
    *callback = ComPtr<IZRNCEFCallback>(m_callback).Detach();
    return S_OK;
}

HRESULT TCEFWindow::SetCallback(IZRNCEFCallback *callback)
{
    // Replaces only the callback. The option flags were read in the constructor and stay as they
    // were.
    m_callback = callback;
    return S_OK;
}

// --- loading ---------------------------------------------------------------------------------------

void TCEFWindow::LoadInitialPage()
{
    // The slashes are turned in a copy, so InitialURL keeps the text it was given. With an empty
    // address nothing is loaded.
    if (m_page && !InitialURL.isEmpty())
        m_page->StartLoad(QUrl(QString(InitialURL).replace(u'\\', u'/')));
}

void TCEFWindow::loadingChanged(const QWebEngineLoadingInfo &info)
{
    // Maps Qt's load states to the two outcomes of this class. A start renews the load event, and
    // each of the ends signals it through DoLoadEnd or DoLoadError. Success is reported as 200,
    // while an error answer keeps its status: a 404 page goes to DoLoadEnd(404) and does not count
    // as a failed load.
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        CreateSyncEvent(LoadEventName());
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        DoLoadEnd(200);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // an answer of the server with an error status is a page that loaded
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            DoLoadEnd(info.errorCode());
        else
            DoLoadError(info.errorCode(), info.errorString(), info.url().toString());
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        DoLoadError(-3, QStringLiteral("ERR_ABORTED"), info.url().toString());
        break;
    }
}

void TCEFWindow::DoLoadEnd(int httpStatus)
{
    // Waiters are released first, even if the page has gone; in that case neither the callback nor
    // LoadEnded follows.
    SignalSyncEvent(LoadEventName());
    if (!m_page)
        return;
    // Repeated at every load end, because a new document starts with a new window object and loses
    // the variable.
    m_page->runJavaScript(QStringLiteral("window.zrn_hwindow = %1;").arg(m_windowNumber));
    // The program's font and size are applied unless bit 1 of the options is set: options 2 still
    // apply them, options 3 do not. JsonLiteral turns the family list, which may contain quotes,
    // into a script string.
    if (!(m_callbackOptions & 1))
        m_page->runJavaScript(
            QStringLiteral("document.getElementsByTagName(\"html\")[0].style.fontSize = \"%1pt\";"
                           "document.getElementsByTagName(\"html\")[0].style.fontFamily = %2;")
                .arg(BrowserPageFontSize())
                .arg(JsonLiteral(BrowserPageFontFamily())));
    if (m_callback)
        m_callback->OnLoadEnd(this, m_page, m_page, httpStatus);
    Q_EMIT LoadEnded(true);
}

void TCEFWindow::DoLoadError(int errorCode, const QString &errorText, const QString &failedUrl)
{
    // runAndWait compares this count before and during its wait, which is how a script learns that
    // its page failed to load. The event is signalled on failure as well, so that waiters do not
    // sit out the whole time limit.
    ++m_loadFailures;
    SignalSyncEvent(LoadEventName());
    LogInfo(QStringLiteral("CEF: %1 did not load: %2 (%3)").arg(failedUrl, errorText).arg(errorCode), 2);
    if (m_callback)
        m_callback->OnLoadError(this, m_page, m_page, errorCode, errorText, failedUrl);
    Q_EMIT LoadEnded(false);
}

void TCEFWindow::titleChanged(const QString &title)
{
    // The title goes to the hosting context, and a host that has no caption interface is left
    // alone. Pages made by SetHTML and titles that are only a blank or data address get a fixed
    // caption instead, since such a title means nothing to the user.
    const ComPtr<IWindowCaption> caption = ComPtr<IUnknown>(Context()).As<IWindowCaption>();
    if (!caption)
        return;
    const bool own = m_showsOwnHtml || title.startsWith(QLatin1String("about:blank")) ||
                     title.startsWith(QLatin1String("data:"));
    caption->SetCaption(own ? QStringLiteral("HTML документ") : title);
}

bool TCEFWindow::WaitLoaded()
{
    // Waits for the page to be created as well as loaded. Closing the window ends the wait early,
    // and the last condition then gives false because the page is gone. A load that outlasts the
    // limit also gives false.
    return WaitUntil([this] { return m_closing || (m_page && !m_page->Loading()); },
                     BrowserWaitMilliseconds()) &&
           m_page;
}

void TCEFWindow::LoadURL(const QString &url)
{
    // The load under way is given time to finish, but the answer is not used: after a timeout the
    // new address is loaded all the same. The page is checked afterwards because the window may
    // close during the wait.
    WaitLoaded();
    if (m_page && !m_closing)
        m_page->StartLoad(QUrl(QString(url).replace(u'\\', u'/')));
}

void TCEFWindow::GetURL(QString *url)
{
    if (url)
        *url = m_page ? m_page->url().toString() : QString();
}

HRESULT TCEFWindow::Reload()
{
    if (!m_page)
        return E_FAIL;
    // Marked before the reload is triggered, so that a WaitLoaded called straight afterwards waits
    // for the new load and does not see the old page as ready.
    m_page->MarkLoading();
    m_page->triggerAction(QWebEnginePage::Reload);
    return S_OK;
}

QString TCEFWindow::LocalFileAddress(const QString &path)
{
    QString p = QString(path).replace(u'\\', u'/');
    while (p.startsWith(u'/'))
        p.remove(0, 1);
    return QStringLiteral("file:///") + p;
}

HRESULT TCEFWindow::SetHTML(const QString &html)
{
    // Shows the text by way of a temporary file, loaded like any local page. The host's temporary
    // folder is preferred, with GetTempDir as the fallback.
    if (!m_page)
        return E_FAIL;
    QString folder;
    if (const ComPtr<IHostPaths> paths = HostService<IHostPaths>())
        paths->GetTempDirectory(&folder);
    if (folder.isEmpty())
        folder = GetTempDir();
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("zrnXXXXXX.html")));
    // The file must outlive this function, since the page reads it later; the destructor removes
    // it through m_tempFiles. The object serves only to reserve a unique name, and the text is
    // then written by path.
    file.setAutoRemove(false);
    if (!file.open())
        return E_FAIL;
    const QString path = file.fileName();
    file.close();
    if (!WriteUtf8File(path, html))
        return E_FAIL;
    m_tempFiles.append(path);
    // Set before the load starts, so that titleChanged already uses the fixed caption for this
    // page.
    m_showsOwnHtml = true;
    WaitLoaded();
    m_page->StartLoad(QUrl(LocalFileAddress(path)));
    return S_OK;
}

// --- scripts ---------------------------------------------------------------------------------------

bool TCEFWindow::runAndWait(const QString &script, QVariant *answer, QString *failure)
{
    // Runs a script and waits for its answer. On true only `answer` is filled, on false only
    // `failure`. There are two waits, for the load and then for the script, each with the full
    // time limit, so a call can take up to twice that limit.
    if (!m_page || m_closing) {
        *failure = QStringLiteral("Браузер не запущен");
        return false;
    }
    if (!WaitLoaded()) {
        *failure = m_page && !m_closing ? QStringLiteral("Страница не загрузилась за отведенное время")
                                        : QStringLiteral("Окно браузера закрыто");
        return false;
    }
    // one completion object per call: a late answer reaches only its own call
    struct TAnswer
    {
        bool done = false;
        QVariant value;
    };
    const auto state = std::make_shared<TAnswer>();
    // Taken after the wait for the load, so that only a failure during the script counts: with 2
    // before, a change to 3 ends the wait with the message that the page did not load.
    const int failures = m_loadFailures;
    m_page->runJavaScript(script, QWebEngineScript::MainWorld, [state](const QVariant &value) {
        state->done = true;
        state->value = value;
    });
    const bool answered =
        WaitUntil([&] { return state->done || m_closing || !m_page || m_loadFailures != failures; },
                  BrowserWaitMilliseconds());
    // The answer is looked at first: one that has arrived is returned even if the window closed or
    // a load failed in the same moment.
    if (state->done) {
        *answer = state->value;
        return true;
    }
    *failure = !answered ? QStringLiteral("Страница не ответила вовремя")
               : m_loadFailures != failures ? QStringLiteral("Страница не загрузилась")
                                            : QStringLiteral("Окно браузера закрыто");
    return false;
}

QString TCEFWindow::RunWrappedScript(const QString &script)
{
    QVariant answer;
    QString failure;
    // The three fields are the shared result that ExecuteScriptWait reads afterwards. They are
    // cleared first so that nothing of an earlier script remains.
    m_scriptResult.clear();
    m_errorName.clear();
    m_errorMessage.clear();
    if (!runAndWait(WrappedScript(script), &answer, &failure)) {
        // Every case without an answer gets this name, a closed window and a failed load included;
        // the message tells them apart.
        m_errorName = QStringLiteral("TimeoutError");
        m_errorMessage = failure;
        return {};
    }
    const QVariantList items = answer.toList();
    // The wrapped script answers with a list: [0, result] for success, or a code other than 0
    // followed by the error's name and message. The size check matters because an empty answer
    // also reads as 0; it falls to the error branch and gets the general error below.
    if (items.value(0).toInt() == 0 && items.size() >= 2) {
        m_scriptResult = items.value(1).toString();
    } else {
        m_errorName = items.value(1).toString();
        m_errorMessage = items.value(2).toString();
        if (m_errorName.isEmpty() && m_errorMessage.isEmpty()) {
            m_errorName = QStringLiteral("Error");
            m_errorMessage = QStringLiteral("Сценарий не выполнен");
        }
        // A failure must have a message, because ExecuteScriptWait judges success by the message
        // alone. An error with only a name therefore uses that name.
        if (m_errorMessage.isEmpty())
            m_errorMessage = m_errorName;
    }
    return m_scriptResult;
}

void TCEFWindow::ExecuteScriptAsync(const QString &script)
{
    // Sends the script as it is, without waiting for a load or an answer. The stored result and
    // error fields keep their values.
    if (m_page)
        m_page->runJavaScript(script);
}

void TCEFWindow::ExecuteScript(const QString &script)
{
    RunWrappedScript(script);
}

HRESULT TCEFWindow::ExecuteScriptWait(const QString &script, QString *result, QString *errorName,
                                      QString *errorMessage)
{
    RunWrappedScript(script);
    // Any of the three outputs may be null and is then skipped.
    if (result)
        *result = m_scriptResult;
    if (errorName)
        *errorName = m_errorName;
    if (errorMessage)
        *errorMessage = m_errorMessage;
    return m_errorMessage.isEmpty() ? S_OK : E_FAIL;
}

QJsonArray TCEFWindow::ExecuteGlobalItems(const QString &eventName, const QString &functionName,
                                          const QVariant &params)
{
    QJsonArray items{eventName, functionName};
    // A list is spread into separate arguments, while another value becomes one argument: for
    // function f, the list (1, "a") gives [event, "f", 1, "a"] and the value 5 gives [event, "f",
    // 5]. An invalid variant adds nothing, so the function is called without arguments.
    if (params.typeId() == QMetaType::QVariantList || params.typeId() == QMetaType::QStringList) {
        for (const QVariant &value : params.toList())
            items.append(VariantToListValue(value));
    } else if (params.isValid()) {
        items.append(VariantToListValue(params));
    }
    return items;
}

HRESULT TCEFWindow::ExecuteGlobal(const QString &functionName, const QVariant &params, bool wait,
                                  QString *result, QString *reserved, QString *error)
{
    // The outputs are emptied at once, so an early return leaves no old text in them. `reserved`
    // receives nothing further.
    if (result)
        result->clear();
    if (reserved)
        reserved->clear();
    if (error)
        error->clear();
    const QString name =
        wait ? QStringLiteral("executeWithParams_%1").arg(WindowGlobalCounter()++) : QString();
    const QJsonArray items = ExecuteGlobalItems(name, functionName, params);
    QJsonArray arguments = items;
    arguments.removeFirst(); // the event name
    arguments.removeFirst(); // the function
    const QString script = CallGlobalFunction(functionName, arguments);
    // Without waiting, S_OK means only that the script was handed to the page; a fault inside the
    // function is not reported to the caller.
    if (!wait) {
        if (!m_page)
            return E_FAIL;
        m_page->runJavaScript(script);
        return S_OK;
    }
    QVariant answer;
    QString failure;
    QString text, fault;
    if (!runAndWait(script, &answer, &failure)) {
        fault = failure;
    } else {
        const QVariantList list = answer.toList();
        // The function answers [0, text] or a code with a message: [0, "ok"] gives the text "ok"
        // and S_OK, [1, "no"] gives the fault "no" and E_FAIL. An empty answer also reads as 0 but
        // is too short, so it ends as a fault naming the function. The result fields of
        // RunWrappedScript are not touched.
        if (list.value(0).toInt() == 0 && list.size() >= 2)
            text = list.value(1).toString();
        else
            fault = list.value(1).toString().isEmpty()
                        ? QStringLiteral("Функция %1 не выполнена").arg(functionName)
                        : list.value(1).toString();
    }
    if (result)
        *result = text;
    if (error)
        *error = fault;
    return fault.isEmpty() ? S_OK : E_FAIL;
}

// --- results and page messages ---------------------------------------------------------------------

HRESULT TCEFWindow::GetResultText(QString *text)
{
    if (!text)
        return E_POINTER;
    *text = m_resultText;
    return S_OK;
}

HRESULT TCEFWindow::SetResult(int code, const QString &text)
{
    // The text is stored at once and can be read through GetResultText before the queued code
    // reaches the host. A host without the modal result interface gets no code, but the text
    // remains.
    m_resultText = text;
    // the hosting window ends its modal loop after the page's call returned
    QPointer<TCEFWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, code] {
            if (!self)
                return;
            if (const ComPtr<IZRNModalResult> modal = ComPtr<IUnknown>(self->Context()).As<IZRNModalResult>())
                modal->SetModalResult(code);
        },
        Qt::QueuedConnection);
    return S_OK;
}

QJsonValue TCEFWindow::PageBridgeCall(const QString &operation, const QJsonArray &arguments)
{
    // the page's window is always this one: the handle and view a page names are not used
    if (operation == QLatin1String("zrn_set_result")) {
        // Argument 0 is the value and argument 2 a number that selects the result's name. An
        // argument the page left out reads as undefined, and the number is then 0.
        SendTextsToProcess(SyncResultName(arguments.at(2).toInt()), V8ValueToText(arguments.at(0), false),
                           QString());
        return QJsonValue();
    }
    if (operation == QLatin1String("zrn_set_modalresult")) {
        SetResult(arguments.at(2).toInt(), V8ValueToText(arguments.at(0), false));
        return QJsonValue();
    }
    if (operation == QLatin1String("zrn_sendmessage")) {
        // The first argument is the message's name, and the rest become its parameters in the same
        // order.
        const QString name = V8ValueToText(arguments.at(0), false);
        QVariantList items;
        for (qsizetype i = 1; i < arguments.size(); ++i)
            items.append(V8ValueToCefValue(arguments.at(i)));
        QPointer<TCEFWindow> self(this);
        // Queued so that the page's call returns first: a message such as showmessage opens a box,
        // which would otherwise hold the page's script until it is closed.
        QMetaObject::invokeMethod(
            this,
            [self, name, items] {
                if (self)
                    self->HandlePageMessage(name, items);
            },
            Qt::QueuedConnection);
        return QString();
    }
    return ICEFPageClient::PageBridgeCall(operation, arguments);
}

void TCEFWindow::HandlePageMessage(const QString &name, const QVariantList &arguments)
{
    // Handles the built-in message names and passes the others to the callback. Missing parameters
    // are harmless to the lookups, as value() then gives an empty variant that reads as 0 or as
    // empty text.
    if (name == QLatin1String("showmessage")) {
        ShowInfoMsg(arguments.value(0).toString());
    } else if (name == QLatin1String("stopevent")) {
        // The parameters are the event's name, a flag and the outcome. Flag 1 means an error, with
        // its name and message next; another flag is followed by the result.
        if (arguments.value(1).toInt() == 1) {
            m_errorName = arguments.value(2).toString();
            m_errorMessage = arguments.value(3).toString();
            m_scriptResult.clear();
        } else {
            m_errorName.clear();
            m_errorMessage.clear();
            m_scriptResult = arguments.value(2).toString();
        }
        // Signalled only after the fields are set, because the waiter reads them as soon as it
        // wakes.
        SignalSyncEvent(arguments.value(0).toString());
    } else if (name == QLatin1String("log")) {
        QStringList texts;
        for (const QVariant &v : arguments)
            texts.append(v.toString());
        LogInfo(QStringLiteral("CEFDEBUG: (%1) %2").arg(arguments.size()).arg(texts.join(u' ')), 2);
    } else if (name == QLatin1String("setbounds")) {
        // The order is left, top, width, height.
        setGeometry(arguments.value(0).toInt(), arguments.value(1).toInt(), arguments.value(2).toInt(),
                    arguments.value(3).toInt());
    } else if (name == QLatin1String("zrn_result")) {
        SetResult(arguments.value(0).toInt(), arguments.value(1).toString());
    } else if (m_callback) {
        bool handled = false;
        // The message object lives on the stack and is valid only during the callback's call.
        TCEFProcessMessage message(name, arguments);
        m_callback->OnProcessMessage(this, m_page, 1, &message, handled);
    }
}

bool TCEFWindow::PageAlert(const QUrl &origin, const QString &message)
{
    QPointer<TCEFWindow> self(this);
    // Pages can give commands through alert texts with a prefix, and true means the text was taken
    // as one. "#1#abc" ends the window with result 1 and the text "abc"; "#2#" gives result 2 with
    // empty text, whatever follows it.
    if (message.startsWith(QLatin1String("#1#"))) {
        SetResult(1, message.mid(3));
        return true;
    }
    if (message.startsWith(QLatin1String("#2#"))) {
        SetResult(2, QString());
        return true;
    }
    if (message.startsWith(QLatin1String("#python#"))) {
        // only the program's own pages run code of the program's scripts
        if (!IsBridgeOrigin(origin, m_page ? m_page->url() : QUrl())) {
            // A refused command still returns true, so its text is not passed on to the callback
            // as an ordinary alert.
            LogError(QStringLiteral("CEF: #python# from %1 refused").arg(origin.toString()), 1);
            return true;
        }
        // The prefix #python# is 8 characters long, and the rest is the code. It runs queued,
        // after the page's alert has returned.
        const QString code = message.mid(8);
        QMetaObject::invokeMethod(
            this,
            [self, code] {
                if (self)
                    self->RunPythonCode(code);
            },
            Qt::QueuedConnection);
        return true;
    }
    if (message.startsWith(QLatin1String("#result#"))) {
        // The result is stored before the event is signalled, so that the waiter finds it.
        m_scriptResult = message.mid(8);
        SignalSyncEvent(ResultEventName());
        return true;
    }
    if (!m_callback)
        return false;
    bool suppress = false, handled = false;
    m_callback->OnJsDialog(this, m_page, origin.toString(), 0, message, QString(), nullptr, suppress,
                           handled);
    return handled || suppress;
}

bool TCEFWindow::PageDialog(const QUrl &origin, int type, const QString &message, const QString &defaultText,
                            QString *)
{
    // Works as PageAlert does for ordinary texts, but knows no command prefixes: a text beginning
    // with "#1#" reaches the callback unchanged.
    if (!m_callback)
        return false;
    bool suppress = false, handled = false;
    m_callback->OnJsDialog(this, m_page, origin.toString(), type, message, defaultText, nullptr, suppress,
                           handled);
    return handled || suppress;
}

void TCEFWindow::PageConsole(const QString &message)
{
    // The callback's sink and the log both get the message; having a sink does not keep it out of
    // the log.
    if (ComPtr<IZRNCEFConsoleSink> sink; m_callback && Supports(m_callback.get(), sink))
        sink->ConsoleMessage(message);
    LogInfo(QStringLiteral("CEFDEBUG: %1").arg(message), 2);
}

bool TCEFWindow::PageMessagesAllowed(const QUrl &origin, const QUrl &)
{
    // Messages are refused unless the callback offers the origins interface and accepts this
    // origin. Path and query are cut off before asking, so the callback compares scheme, host and
    // port and not single pages.
    ComPtr<IZRNCEFMessageOrigins> origins;
    return m_callback && Supports(m_callback.get(), origins) &&
           origins->AcceptsMessagesFrom(origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString());
}

bool TCEFWindow::interceptRequest(int resourceType, const QUrl &url, QUrl *redirect)
{
    // Without a provider, or while the window is closing, the browser loads the address itself.
    ComPtr<IZRNCEFResourceProvider> provider;
    if (!m_callback || !m_page || m_closing || !Supports(m_callback.get(), provider))
        return false;
    bool handled = false;
    const QString address = url.toString();
    // The provider is asked twice. This first call passes no job and only finds out whether it
    // wants the request; the second, from the registered handler, passes the job to be answered.
    provider->GetResourceHandler(this, m_page, m_page, resourceType, address, nullptr, handled);
    if (!handled)
        return false;
    // The redirected request arrives later, when the window may be closed or gone, hence the
    // guarded pointer and the checks in the handler. The handler holds its own reference to the
    // provider, so replacing the callback in between does not affect it.
    QPointer<TCEFWindow> self(this);
    *redirect =
        RegisterInterceptedRequest([self, provider, resourceType, address](QWebEngineUrlRequestJob *job) {
            bool answered = false;
            if (self && self->m_page && !self->m_closing)
                provider->GetResourceHandler(self, self->m_page, self->m_page, resourceType, address, job,
                                             answered);
            // A job nobody answers has to be failed explicitly, or the page would go on waiting
            // for it.
            if (!answered)
                job->fail(QWebEngineUrlRequestJob::RequestDenied);
        });
    return true;
}

void TCEFWindow::RunPythonCode(const QString &) {}

bool TCEFWindow::PageKey(QKeyEvent *event)
{
    // Only Escape is offered to the host; every other key goes on to the page.
    if (event->key() != Qt::Key_Escape)
        return false;
    if (const ComPtr<IHostKeyHandler> keys = ComPtr<IUnknown>(Context()).As<IHostKeyHandler>()) {
        // The host gets the key by pointer and sets it to 0 when it has used it. True then stops
        // the key in TCEFView, so the page does not see it.
        int key = 27;
        keys->ProcessKey(nullptr, &key);
        return key == 0;
    }
    return false;
}

void TCEFWindow::PageContextMenu(QContextMenuEvent *event)
{
    if (m_view)
        m_view->DefaultContextMenu(event);
}

// --- printing --------------------------------------------------------------------------------------

HRESULT TCEFWindow::PrintPage()
{
    if (!m_view)
        return E_FAIL;
    // Printing goes on after this function returns, and Qt needs the printer until printFinished,
    // so it is created on the heap. It is deleted here if the dialog is cancelled, otherwise by
    // the handler below.
    auto *printer = new QPrinter(QPrinter::HighResolution);
    QPrintDialog dialog(printer, this);
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return S_OK;
    }
    // Connected before printing starts so that the end cannot be missed, and for one signal only,
    // so that a later print does not delete this printer again.
    connect(
        m_view.data(), &QWebEngineView::printFinished, this, [printer](bool) { delete printer; },
        Qt::SingleShotConnection);
    m_view->print(printer);
    return S_OK;
}

HRESULT TCEFWindow::SaveAsPDF()
{
    m_scriptResult.clear();
    if (!m_page)
        return E_FAIL;
    // A4 in millimetres is the starting value handed to the page settings.
    double width = 210, height = 297;
    bool open = false, landscape = false;
    GetPDFPageSettings(PDFKind, width, height, true, open, landscape);
    QString file;
    // Cancelling the file dialog is not an error: the method returns S_OK and exports nothing.
    if (!SelectFileDlg(file, QStringLiteral("PDF files (*.pdf)|*.PDF"), QStringLiteral("pdf"),
                       QStringLiteral("Выберите имя файла"), QString(), true))
        return S_OK;
    // Must be set before the export starts, since the handler in createBrowser reads it when the
    // file is finished.
    OpenPDFAfterExport = open;
    PDFFileName = file;
    // Width and height describe the upright page, and landscape turns it: 210 by 297 becomes 297
    // by 210. The margins are 10 mm on each side.
    const QPageLayout layout(QPageSize(QSizeF(width, height), QPageSize::Millimeter),
                             landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    // The export runs on after the return, so S_OK means it was started; PdfPrinted reports the
    // outcome.
    m_page->printToPdf(file, layout);
    return S_OK;
}

// --- developer tools and the close -----------------------------------------------------------------

void TCEFWindow::ShowDevTools()
{
    // A second call while the tools are open does nothing.
    if (!m_page || m_devTools)
        return;
    m_devTools = new QWebEngineView(m_splitter);
    m_devTools->setObjectName(QStringLiteral("DevTools"));
    // The tools page uses the profile of the inspected page and belongs to the tools view, so
    // deleting the view removes both.
    auto *tools = new QWebEnginePage(m_page->profile(), m_devTools);
    m_devTools->setPage(tools);
    m_splitter->addWidget(m_devTools);
    m_page->setDevToolsPage(tools);
    // A quarter of the width goes to the tools: 1000 pixels are split into 750 and 250.
    m_splitter->setSizes({width() - width() / 4, width() / 4});
}

void TCEFWindow::HideDevTools()
{
    if (!m_devTools)
        return;
    // The page is detached from the tools before they are deleted. Deleting the view clears the
    // guarded pointer, so DevToolsVisible turns false and the tools can be opened again.
    if (m_page)
        m_page->setDevToolsPage(nullptr);
    delete m_devTools.data();
}

bool TCEFWindow::DevToolsVisible() const
{
    return bool(m_devTools);
}

void TCEFWindow::BeforeHide()
{
    TZRNWindow::BeforeHide();
    // Hiding the window closes its browser for good, since createBrowser does nothing once
    // m_closing is set. A window already closed has no page and is skipped.
    if (m_page)
        CloseBrowser(m_runCloseHandlers);
}

HRESULT TCEFWindow::CloseBrowser(bool runCloseHandlers)
{
    if (m_closing)
        return S_OK;
    // a page still loading has no handlers yet: its close is not kept waiting
    if (runCloseHandlers && m_page && !m_page->Loading())
        RunWrappedScript(QStringLiteral("storage.execute(\"close\")"));
    // Set only after the close script, because runAndWait refuses to run anything once the window
    // is closing. From here on, waits for the page end and a second close returns at once.
    m_closing = true;
    CreateSyncEvent(CloseEventName());
    // Done while m_page is still set, because the page has to be detached from its tools.
    HideDevTools();
    m_alive = false;
    m_createTimer.stop();
    if (m_view) {
        m_view->hide();
        // The close can come from a signal of the page itself, so the view is not deleted on the
        // spot. m_closedView remembers it, and the destructor deletes it ahead of the private
        // profile if the event loop has not done so by then.
        m_view->deleteLater();
        m_closedView = m_view.data();
    }
    // Cleared at once, although the view still exists for a moment, so that the other methods see
    // that there is no browser any more.
    m_view = nullptr;
    m_page = nullptr;
    SignalSyncEvent(CloseEventName());
    WaitSyncEvent(CloseEventName());
    return S_OK;
}
