// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"
#include "platform/com/comptr.h"

#include <QtCore/QByteArray>
#include <QtCore/QIODevice>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

class QNetworkReply;
class QWebEngineUrlRequestJob;
class QWebEnginePage;

// Requests of a page taken over by the program. Qt WebEngine shows no
// response bodies to the program, so a request the window's owner takes
// (IZRNCEFResourceProvider) is sent on to the program's scheme; there
// TXmlHttpHandler re-issues it with the program's own network access (the
// page's cookies copied), tells its listener before and after, and hands the
// answer's body to the page unchanged; TZRNCEFResourceHandler answers from
// bytes the program holds. Main thread only.

// The page's request as the program re-issues it.
class BROWSER_EXPORT TXmlHttpRequest : public QObject
{
    Q_OBJECT

public:
    explicit TXmlHttpRequest(QObject *parent = nullptr) : QObject(parent) {}
    QUrl Url;
    QByteArray Method = "GET";
    QMap<QByteArray, QByteArray> Headers;
};

// Hears a re-issued request: before it goes and with its whole answer.
// `body` reads the handler's own bytes (no copy), valid during the call.
COM_INTERFACE(IXmlHttpListener, IUnknown, "{63D5A677-FC41-4D4B-A0A4-299CB36C3E30}");
struct IXmlHttpListener : IUnknown
{
    virtual void BeforeRequest(QObject *window, QObject *browser, QObject *frame,
                               TXmlHttpRequest *request) = 0;
    virtual void AfterResponse(QObject *window, QObject *browser, QObject *frame, TXmlHttpRequest *request,
                               QNetworkReply *response, QIODevice *body) = 0;
};

// The script that raises the document event `eventName` with the detail's url `url`.
BROWSER_EXPORT QString FetchEventScript(const QString &eventName, const QString &url);

// The cookies the pages of a profile hold, kept for the re-issued requests.
// One per profile, made on first use and owned by it.
class BROWSER_EXPORT TXmlHttpCookies : public QObject
{
    Q_OBJECT

public:
    static TXmlHttpCookies *ForPage(QWebEnginePage *page);
    // The "Cookie" header value for the address (empty when none).
    QByteArray CookieHeader(const QUrl &url) const;

private:
    explicit TXmlHttpCookies(QObject *profile);
    class TJar;
    TJar *m_jar;
};

// The body of an answer handed to the runtime: unbuffered, each read one Read step.
class BROWSER_EXPORT TCEFBodyDevice : public QIODevice
{
    Q_OBJECT

public:
    using QIODevice::QIODevice;
    // The length the runtime is given: the body's size.
    qint64 ResponseLength() const { return Body.size(); }
    // Copies up to `asked` bytes from ReadPos; false when no more data follows.
    bool Read(char *data, qint64 asked, qint64 *count);

    QByteArray Body;
    qint64 ReadPos = 0;

    qint64 size() const override { return Body.size(); }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }
};

// Answers one page request by re-issuing it. Owned by the job it answers.
class BROWSER_EXPORT TXmlHttpHandler : public TCEFBodyDevice
{
    Q_OBJECT

public:
    TXmlHttpHandler(QWebEnginePage *browser, IXmlHttpListener *listener, QObject *window,
                    const TXmlHttpRequest &request, const QString &schemeName, QObject *frame);
    ~TXmlHttpHandler() override;

    // Starts the request for the job (which then owns the handler); the answer comes later.
    bool Open(QWebEngineUrlRequestJob *job);
    // The answer of the request, told by the request client.
    void AppendData(const QByteArray &bytes);
    void Complete(QNetworkReply *reply);

    QString SchemeName;
    int Status = 0;
    QString StatusText;
    QByteArray MimeType;

private:
    QPointer<QWebEnginePage> m_browser;
    QPointer<QObject> m_window;
    QPointer<QObject> m_frame;
    ComPtr<IXmlHttpListener> m_listener;
    TXmlHttpRequest m_request;
    QPointer<QWebEngineUrlRequestJob> m_job;
    QPointer<QNetworkReply> m_reply;
};

// The runtime's client of one re-issued request: feeds its handler.
class BROWSER_EXPORT TXmlHttpRequestClient : public QObject
{
    Q_OBJECT

public:
    TXmlHttpRequestClient(TXmlHttpHandler *handler, QNetworkReply *reply);

private:
    QPointer<TXmlHttpHandler> m_handler;
};

// Answers a request from bytes the program holds, with their content type.
class BROWSER_EXPORT TZRNCEFResourceHandler : public TCEFBodyDevice
{
    Q_OBJECT

public:
    // `source` is copied whole (none: an empty answer).
    TZRNCEFResourceHandler(const QByteArray &mimeType, const QByteArray *source, const QString &request,
                           const QString &schemeName, QObject *frame);

    // Answers the job (which then owns the handler): status 200 "OK".
    bool Open(QWebEngineUrlRequestJob *job);

    QByteArray MimeType;
    QString StatusText;
    int Status = 0;
    QString Request;
    QString SchemeName;
};
