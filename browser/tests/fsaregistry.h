// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A registry of declarations and certificates of conformity served by the
// test on 127.0.0.1, over HTTP or over HTTPS with a self-signed certificate
// that only the test process trusts: the two pages and the two
// programming-interface paths, answering in the registry's shape.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

namespace fsa_test {

// The certificate of 127.0.0.1, made once per process by openssl and added to the process's trust.
struct TTestCertificate
{
    QSslCertificate cert;
    QSslKey key;
    // True only after openssl succeeded, the certificate was parsed and the key was read as a
    // non-null RSA key. On any earlier return it stays false.
    bool ok = false;
};

// The static is filled on the first call and then reused, so a failed attempt is remembered too
// and openssl is not run again. The first call also changes the process-wide TLS defaults.
inline const TTestCertificate &TestCertificate()
{
    static const TTestCertificate s_cert = [] {
        TTestCertificate c;
        // Static, so the folder with the key and certificate files lasts until the process ends
        // and is then removed.
        static QTemporaryDir dir;
        const QString pem = dir.filePath(QStringLiteral("registry.pem"));
        const QString keyFile = dir.filePath(QStringLiteral("registry.key"));
        QProcess p;
        // -nodes leaves the key without a passphrase, so it can be read below without asking for
        // one. The subjectAltName entry carries the IP address because clients connect by address,
        // and host name checks compare against it.
        p.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                 QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"), pem});
        // waitForFinished also returns false when openssl could not be started, so a machine
        // without it ends here with ok still false.
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return c;
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(pem);
        QFile key(keyFile);
        if (certs.isEmpty() || !key.open(QIODevice::ReadOnly))
            return c;
        c.cert = certs.first();
        c.key = QSslKey(key.readAll(), QSsl::Rsa);
        c.ok = !c.key.isNull();
        if (c.ok) {
            // Only connections set up after this use the new default. A client that took its
            // configuration earlier does not know the certificate, so TestCertificate() has to run
            // first.
            QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
            trust.addCaCertificate(c.cert);
            QSslConfiguration::setDefaultConfiguration(trust);
        }
        return c;
    }();
    return s_cert;
}

struct TRegistryRequest
{
    QString method;
    QString path;
    QUrlQuery query;
    // Keys are lower-cased and trimmed. A repeated header keeps only its last value.
    QHash<QByteArray, QByteArray> headers;
};

class TRegistryServer : public QObject
{
public:
    // Both kinds of server are held as a QTcpServer, so listening and reading are shared below;
    // the casts to QSslServer are valid only when https is true.
    explicit TRegistryServer(bool https)
        : m_https(https), m_server(https ? new QSslServer(this) : new QTcpServer(this))
    {
        if (https) {
            const TTestCertificate &c = TestCertificate();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(c.cert);
            config.setPrivateKey(c.key);
            static_cast<QSslServer *>(m_server)->setSslConfiguration(config);
            connect(static_cast<QSslServer *>(m_server), &QSslServer::sslErrors, this,
                    [](QSslSocket *socket, const QList<QSslError> &) { socket->ignoreSslErrors(); });
        }
        // With no port given the system picks a free one, which Address() reads back.
        m_server->listen(QHostAddress::LocalHost);
        // For QSslServer this signal comes after the TLS handshake, so the sockets taken here
        // already carry decrypted data. The loop empties the queue, as several connections may be
        // waiting.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                // Each connection has its own buffer, kept alive by the lambda that captures it.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // A read may bring part of a request or several at once. Each blank line ends
                    // one request, and a partial head waits for the next read. Content-Length is
                    // not looked at, so requests must come without a body.
                    while (buffer->contains("\r\n\r\n")) {
                        const qsizetype end = buffer->indexOf("\r\n\r\n");
                        const QByteArray head = buffer->left(end);
                        buffer->remove(0, end + 4);
                        answer(socket, head);
                    }
                });
            }
        });
    }

    QString Address() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_https ? u"https" : u"http")
            .arg(m_server->serverPort());
    }

    // A registry document: {"number", "idStatus", "declDate"/"date", "declType"/"certType"}.
    void Add(const QJsonObject &document) { documents.append(document); }

    // Status of the two pages only; the interface paths answer 200 whatever is set here.
    int pageStatus = 200;
    // Placed inside a script element as it stands, so it must be plain JavaScript without tags.
    QByteArray pageScript;  // added to the pages
    // Checked before apiBody, so it wins when both are set. The request is still recorded and the
    // connection stays open.
    bool silentApi = false; // the programming interface never answers
    QByteArray apiBody;     // when set, the interface's answer
    QJsonArray documents;
    // Every request in order of arrival, across all connections, including those answered with 404
    // or not at all.
    QList<TRegistryRequest> requests;

    QList<TRegistryRequest> ApiRequests() const
    {
        QList<TRegistryRequest> list;
        for (const TRegistryRequest &r : requests)
            if (r.path.startsWith(QLatin1String("/api/")))
                list.append(r);
        return list;
    }

private:
    // Parses one head without its closing blank line, records it, then picks the answer by path.
    // Recording comes first, so a test sees the request whatever the answer.
    void answer(QTcpSocket *socket, const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        TRegistryRequest r;
        r.method = QString::fromLatin1(first.value(0));
        // The request line holds only a path and query, so a dummy scheme and host make it a full
        // URL. "/rds/declaration?number=5" gives the path "/rds/declaration" and a query with
        // number 5.
        const QUrl url(QStringLiteral("http://h") + QString::fromLatin1(first.value(1)));
        r.path = url.path();
        r.query = QUrlQuery(url);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        requests.append(r);
        const bool declarations = r.path == QLatin1String("/api/v1/rds/common/declarations/get");
        if (r.path == QLatin1String("/rds/declaration") || r.path == QLatin1String("/rss/certificate")) {
            reply(socket, pageStatus, "text/html; charset=utf-8",
                  "<html><head><title>Реестр</title></head><body><h1>Реестр</h1><script>" + pageScript +
                      "</script></body></html>",
                  "Set-Cookie: session=registry42; Path=/\r\n");
        } else if (declarations || r.path == QLatin1String("/api/v1/rss/common/certificates/get")) {
            if (silentApi)
                return;
            if (!apiBody.isEmpty()) {
                reply(socket, 200, "application/json", apiBody);
                return;
            }
            // Decoded fully, so percent escapes in the query match the plain text in the
            // documents. A missing or empty number selects every document; otherwise the match is
            // exact. With three documents, two of them numbered "A1", asking for "A1" gives two
            // items and a total of 2.
            const QString number = r.query.queryItemValue(QStringLiteral("number"), QUrl::FullyDecoded);
            QJsonArray items;
            for (const QJsonValue &d : std::as_const(documents))
                if (number.isEmpty() || d.toObject().value(QStringLiteral("number")).toString() == number)
                    items.append(d);
            reply(socket, 200, "application/json",
                  QJsonDocument(
                      QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("total"), items.size()}})
                      .toJson(QJsonDocument::Compact));
        } else {
            reply(socket, 404, "text/html", "<html><body>404</body></html>");
        }
    }
    // The connection is kept open, so the client relies on Content-Length, counted in bytes rather
    // than letters, to find the end of the body. Each header line in extra must end with its own
    // line break, because the next header follows directly.
    static void reply(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body,
                      const QByteArray &extra = {})
    {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") +
                      "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\n" + extra + "Connection: keep-alive\r\n\r\n" + body);
    }

    bool m_https;
    QTcpServer *m_server;
};

} // namespace fsa_test
