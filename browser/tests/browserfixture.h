// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The browser in a test: the program's URL scheme registered before the
// test main makes the application, the runtime started once per process,
// pages served from the program's scheme or written to the test's folder.

#include "browser/cefstart.h"
#include "browser/cefwindow.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include "framework/core/hostserver.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

namespace browser_test {

// before main(): the scheme must be known before the application exists
inline const bool s_schemeRegistered = [] {
    RegisterBrowserUrlScheme();
    return true;
}();

inline bool EnsureBrowser()
{
    // the cache in the run's workplace, which outlives every test's own
    const QByteArray run = qgetenv("DECLDESK_TEST_RUN_WORKPLACE");
    if (!BrowserStarted() && !run.isEmpty())
        qputenv("ZRN_CACHE", run + "/browser-cache");
    if (!BrowserStarted())
        StartCefRuntime(QString());
    return BrowserStarted();
}

// A page of the program's scheme, registered for the test.
inline QString ServePage(const QString &path, const QString &html)
{
    RegisterBrowserResource(path, "text/html;charset=utf-8", html.toUtf8());
    return BrowserResourceUrl(path);
}

// A configuration service of the test: values by "section|ident", the idents read in order.
class TTestConfig final : public TInterfacedObject<IZRNConfig>
{
public:
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override
    {
        reads.append(ident);
        return values.value(section + u'|' + ident, defaultValue);
    }
    HRESULT WriteString(const QString &section, const QString &ident, const QString &value) override
    {
        values.insert(section + u'|' + ident, value);
        return S_OK;
    }
    HRESULT Save() override { return S_OK; }
    HRESULT RegisterSetting(const QString &, IUnknown *, IUnknown *) override { return S_OK; }
    QString GetFullKey(const QString &) override { return {}; }
    HRESULT EraseSection(const QString &) override { return S_OK; }

    QHash<QString, QString> values;
    QStringList reads;
};

// Answers IZRNConfig with the test's configuration while it lives.
class TTestConfigHost
{
public:
    TTestConfigHost() : config(MakeCom<TTestConfig>())
    {
        m_previous = SetHostServerQuery([c = config](REFIID iid, void **object) -> HRESULT {
            return iid == IIDOf<IZRNConfig> ? c->QueryInterface(iid, object) : E_NOINTERFACE;
        });
    }
    ~TTestConfigHost() { SetHostServerQuery(m_previous); }
    ComPtr<TTestConfig> config;

private:
    THostServerQuery m_previous;
};

// An HTTP server of the test on 127.0.0.1: every request gets the page, or
// no answer at all while `silent`.
class THttpTestServer : public QObject
{
public:
    explicit THttpTestServer(QByteArray page = {}) : body(std::move(page))
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    requests.append(QString::fromLatin1(request.left(request.indexOf("\r\n"))));
                    if (silent)
                        return;
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    QTcpServer server;
    QByteArray body;
    bool silent = false;
    QStringList requests;
};

} // namespace browser_test

// A test with the browser running, a workplace of its own and the dialogs answered.
class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(browser_test::EnsureBrowser());
        SetBrowserWaitMilliseconds(15000);
        m_wp.setEnv("ZRN_WORDDIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override
    {
        m_windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, TZRNWindow::FreeEvent);
        SetBrowserWaitMilliseconds(0);
    }

    // A browser window on the address, loaded (or failed).
    TCEFWindow *Open(const QString &url, IZRNCEFCallback *callback = nullptr)
    {
        auto *w = new TCEFWindow(url, false, false, nullptr, callback);
        m_windows.append(ComPtr<IZRNWindow>(w->AsWindow()));
        w->resize(400, 300);
        w->WaitLoaded();
        return w;
    }

    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    QTemporaryDir m_dir;
    QList<ComPtr<IZRNWindow>> m_windows;
};
