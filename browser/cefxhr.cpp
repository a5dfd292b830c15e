// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/cefxhr.h"

#include "browser/cefbridge.h"
#include "browser/cefstart.h"
#include "framework/jobs/zrn_log.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkCookie>
#include <QtNetwork/QNetworkCookieJar>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestJob>

namespace {

// The manager is created on first use and parented to the application object, which deletes it.
// Because the static is a QPointer, it turns null at that point instead of dangling, and a later
// call would create a new manager.
QNetworkAccessManager *XhrNetwork()
{
    static QPointer<QNetworkAccessManager> s_network;
    if (!s_network) {
        s_network = new QNetworkAccessManager(QCoreApplication::instance());
        // Without a jar the manager neither adds nor stores cookies, so a request carries just the
        // Cookie header that TXmlHttpHandler::Open sets from the profile's copy.
        s_network->setCookieJar(nullptr);
    }
    return s_network;
}

// Headers the program's network access sets itself.
bool XhrOwnHeader(const QByteArray &name)
{
    // Entries must be lower case, since the name is lowered before the lookup: "Accept-Encoding"
    // matches "accept-encoding". Passing that one on would also turn off Qt's automatic
    // decompression of the body.
    static const QList<QByteArray> own{"host",           "content-length", "cookie",
                                       "connection",     "origin",         "accept-encoding",
                                       "sec-fetch-mode", "sec-fetch-site", "sec-fetch-dest"};
    return own.contains(name.toLower());
}

} // namespace

QString FetchEventScript(const QString &eventName, const QString &url)
{
    // Both values go in through one arg call, so a percent sequence inside an inserted value, such
    // as "%20" in an address, is not taken for a place marker.
    return QStringLiteral("document.dispatchEvent(new CustomEvent(%1, { detail: { url : %2 } }) )")
        .arg(JsonLiteral(eventName), JsonLiteral(url));
}

// --- cookies ---------------------------------------------------------------------------------------

class TXmlHttpCookies::TJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
};

TXmlHttpCookies::TXmlHttpCookies(QObject *profile) : QObject(profile), m_jar(new TJar(this))
{
    // ForPage finds the profile's existing instance by this name, so the two strings must stay the
    // same.
    setObjectName(QStringLiteral("XmlHttpCookies"));
    auto *webProfile = qobject_cast<QWebEngineProfile *>(profile);
    if (!webProfile)
        return;
    QWebEngineCookieStore *store = webProfile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie &cookie) { m_jar->insertCookie(cookie); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie &cookie) { m_jar->deleteCookie(cookie); });
    // Comes after the connections because the store reports its existing cookies through
    // cookieAdded.
    store->loadAllCookies();
}

TXmlHttpCookies *TXmlHttpCookies::ForPage(QWebEnginePage *page)
{
    if (!page || !page->profile())
        return nullptr;
    QWebEngineProfile *profile = page->profile();
    if (auto *found = profile->findChild<TXmlHttpCookies *>(QStringLiteral("XmlHttpCookies"),
                                                            Qt::FindDirectChildrenOnly))
        return found;
    return new TXmlHttpCookies(profile);
}

QByteArray TXmlHttpCookies::CookieHeader(const QUrl &url) const
{
    // Cookies matching the address are joined without their attributes: a=1 and b=2 give "a=1;
    // b=2".
    QList<QByteArray> parts;
    for (const QNetworkCookie &cookie : m_jar->cookiesForUrl(url))
        parts.append(cookie.toRawForm(QNetworkCookie::NameAndValueOnly));
    return parts.join("; ");
}

// --- the body --------------------------------------------------------------------------------------

bool TCEFBodyDevice::Read(char *data, qint64 asked, qint64 *count)
{
    *count = qMax<qint64>(0, qMin(asked, Body.size() - ReadPos));
    // With 10 bytes in Body and ReadPos at 8, asking for 16 copies 2 and moves ReadPos to 10; the
    // next call gives count 0 and false.
    if (*count == 0)
        return false;
    memcpy(data, Body.constData() + ReadPos, size_t(*count));
    ReadPos += *count;
    return true;
}

qint64 TCEFBodyDevice::readData(char *data, qint64 maxSize)
{
    qint64 count = 0;
    // QIODevice takes -1 as the end of the data.
    return Read(data, maxSize, &count) ? count : -1;
}

bool TCEFBodyDevice::seek(qint64 pos)
{
    // Reads go by ReadPos, not by the base class position, so both have to move together.
    ReadPos = qBound<qint64>(0, pos, Body.size());
    return QIODevice::seek(pos);
}

// --- the re-issued request -------------------------------------------------------------------------

TXmlHttpHandler::TXmlHttpHandler(QWebEnginePage *browser, IXmlHttpListener *listener, QObject *window,
                                 const TXmlHttpRequest &request, const QString &schemeName, QObject *frame)
    : SchemeName(schemeName), m_browser(browser), m_window(window), m_frame(frame), m_listener(listener)
{
    // Copied field by field because a QObject cannot be copied.
    m_request.Url = request.Url;
    m_request.Method = request.Method;
    m_request.Headers = request.Headers;
}

TXmlHttpHandler::~TXmlHttpHandler()
{
    if (m_reply)
        m_reply->abort();
}

bool TXmlHttpHandler::Open(QWebEngineUrlRequestJob *job)
{
    m_job = job;
    ReadPos = 0;
    if (job) {
        // From here the job owns the handler, the handler owns the reply and the reply owns its
        // client, so deleting the job releases the whole chain.
        setParent(job);
        if (m_request.Headers.isEmpty())
            m_request.Headers = job->requestHeaders();
    }
    // The listener gets the request by pointer and may change it, so the network request and its
    // cookies are prepared only afterwards, from the changed address and headers.
    if (m_listener)
        m_listener->BeforeRequest(m_window, m_browser, m_frame, &m_request);
    QNetworkRequest request(m_request.Url);
    for (auto it = m_request.Headers.constBegin(); it != m_request.Headers.constEnd(); ++it)
        if (!XhrOwnHeader(it.key()))
            request.setRawHeader(it.key(), it.value());
    if (const TXmlHttpCookies *cookies = TXmlHttpCookies::ForPage(m_browser)) {
        const QByteArray header = cookies->CookieHeader(m_request.Url);
        if (!header.isEmpty())
            request.setRawHeader("Cookie", header);
    }
    // A transfer that stalls this long is aborted; that still raises finished and so reaches
    // Complete.
    request.setTransferTimeout(BrowserWaitMilliseconds());
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = XhrNetwork()->sendCustomRequest(request, m_request.Method);
    m_reply->setParent(this);
    new TXmlHttpRequestClient(this, m_reply);
    return true;
}

void TXmlHttpHandler::AppendData(const QByteArray &bytes)
{
    Body.append(bytes);
}

void TXmlHttpHandler::Complete(QNetworkReply *reply)
{
    ReadPos = 0;
    // A missing status attribute converts to 0. An HTTP error such as 404 is not 0, so its body
    // goes to the listener and the page like any other answer.
    Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    StatusText = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    MimeType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // a request that got no answer fails in the page as the runtime's failure
    if (Status == 0) {
        LogInfo(QStringLiteral("CEF: %1 failed: %2").arg(m_request.Url.toString(), reply->errorString()), 2);
        if (m_job)
            m_job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    if (m_listener) {
        // The buffer has its own read position over Body, so a listener reading it leaves ReadPos
        // at 0 for the page.
        QBuffer body(&Body);
        body.open(QIODevice::ReadOnly);
        m_listener->AfterResponse(m_window, m_browser, m_frame, &m_request, reply, &body);
    }
    if (!m_job)
        return;
    // The device must be readable before the job gets it, and unbuffered so that QIODevice does
    // not read ahead of ReadPos.
    if (!isOpen())
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_job->reply(MimeType.isEmpty() ? QByteArray("application/octet-stream") : MimeType, this);
}

TXmlHttpRequestClient::TXmlHttpRequestClient(TXmlHttpHandler *handler, QNetworkReply *reply)
    : QObject(reply), m_handler(handler)
{
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (m_handler)
            m_handler->AppendData(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (!m_handler)
            return;
        // An aborted reply is already closed; otherwise the bytes left since the last readyRead
        // are taken before Complete hands the body on.
        if (reply->isOpen())
            m_handler->AppendData(reply->readAll());
        m_handler->Complete(reply);
    });
}

// --- the held bytes --------------------------------------------------------------------------------

TZRNCEFResourceHandler::TZRNCEFResourceHandler(const QByteArray &mimeType, const QByteArray *source,
                                               const QString &request, const QString &schemeName, QObject *)
    : MimeType(mimeType), Request(request), SchemeName(schemeName)
{
    if (source)
        Body = *source;
}

// Needs no network, so the job is answered within this call. Without a job the device is just
// opened and rewound, and the caller keeps ownership.
bool TZRNCEFResourceHandler::Open(QWebEngineUrlRequestJob *job)
{
    Status = 200;
    StatusText = QStringLiteral("OK");
    ReadPos = 0;
    // Guards a repeated Open, as QIODevice refuses to open a device twice.
    if (!isOpen())
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (job) {
        setParent(job);
        job->reply(MimeType, this);
    }
    return true;
}
