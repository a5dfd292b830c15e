// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

class QSslSocket;

// An asynchronous SMTP client driven one request at a time: the caller starts
// a request (Open, Helo, Ehlo, StartTls, Auth, MailFrom, RcptTo, Data, Quit)
// and gets RequestDone with the request and an error code (0 on success, the
// server's reply code when it refused, a code above 10000 when the connection
// failed). Every line sent and received goes to Display, except the lines
// that carry the credentials.
//
// Encryption: TLS 1.2 or later with the system's trusted roots and host-name
// verification (a certificate that fails them ends the connection). With
// implicit TLS the connection is encrypted from the start; with explicit TLS
// StartTls upgrades it and fails when the server does not offer STARTTLS.
// Authentication over a connection that is not encrypted is refused.
class SERVICES_EXPORT TSmtpClient : public QObject
{
    Q_OBJECT

public:
    enum TRequest {
        smtpNone,
        smtpOpen,
        smtpHelo,
        smtpEhlo,
        smtpStartTls,
        smtpAuth,
        smtpMailFrom,
        smtpRcptTo,
        smtpData,
        smtpQuit
    };
    Q_ENUM(TRequest)

    enum TSecurity { smtpTlsNone = 0, smtpTlsImplicit = 1, smtpTlsExplicit = 2 };
    // Authentication types ("SMTP_auth"): 0 none, 1 PLAIN, 2 LOGIN, 3 CRAM-MD5,
    // 4 the strongest of those the server offers.
    enum TAuthType {
        smtpAuthNone = 0,
        smtpAuthPlain = 1,
        smtpAuthLogin = 2,
        smtpAuthCramMD5 = 3,
        smtpAuthAutoSelect = 4
    };

    // Error codes of the client itself (server refusals answer the reply code).
    static constexpr int ErrorConnection = 10001;    // connect, read or write failed
    static constexpr int ErrorTls = 10002;           // TLS handshake or certificate check failed
    static constexpr int ErrorNoStartTls = 10003;    // the server offers no STARTTLS
    static constexpr int ErrorAuthPlainText = 10004; // authentication on a connection in clear
    static constexpr int ErrorAuthType = 10005;      // no usable authentication mechanism
    static constexpr int ErrorBusy = 10006;          // a request is already running
    static constexpr int ErrorTimeout = 10007;       // the server did not answer in time

    explicit TSmtpClient(TSecurity security, QObject *parent = nullptr);
    ~TSmtpClient() override;

    void SetHost(const QString &host) { m_host = host; }
    void SetPort(quint16 port) { m_port = port; }
    void SetUserName(const QString &user) { m_user = user; }
    void SetPassword(const QString &password) { m_password = password; }
    void SetAuthType(int type) { m_authType = type; }
    void SetSender(const QString &address) { m_sender = address; }
    void SetRecipients(const QStringList &addresses) { m_recipients = addresses; }
    // The message as it goes after DATA (CRLF lines, without the final dot).
    void SetMessage(const QByteArray &message) { m_message = message; }
    // Seconds to wait for the server's answer to a request.
    void SetTimeout(int seconds) { m_timeoutSeconds = seconds; }

    TSecurity Security() const { return m_security; }
    int AuthType() const { return m_authType; }
    QString Host() const { return m_host; }
    quint16 Port() const { return m_port; }
    // No request running.
    bool IsIdle() const { return m_request == smtpNone; }
    bool IsConnected() const;
    bool IsEncrypted() const;
    // The extensions of the last EHLO answer (upper case, first word of each line).
    QStringList Extensions() const { return m_extensions; }

    void Open();
    void Helo();
    void Ehlo();
    void StartTls();
    void Auth();
    void MailFrom();
    void RcptTo();
    void Data();
    void Quit();

Q_SIGNALS:
    void RequestDone(TSmtpClient::TRequest request, int error);
    void Display(const QString &line);

private:
    bool begin(TRequest request);
    void finish(int error);
    void finishLater(TRequest request, int error);
    void send(const QByteArray &line, bool secret = false);
    void onReadyRead();
    void onReply(int code, const QStringList &lines);
    void onSocketError();
    void onEncrypted();
    void onTimeout();
    QString localName() const;
    int chooseAuth() const;
    void armTimer();

    TSecurity m_security;
    QString m_host;
    quint16 m_port = 25;
    QString m_user;
    QString m_password;
    int m_authType = smtpAuthNone;
    QString m_sender;
    QStringList m_recipients;
    QByteArray m_message;
    int m_timeoutSeconds = 60;

    QSslSocket *m_socket = nullptr;
    class QTimer *m_timer = nullptr;
    TRequest m_request = smtpNone;
    int m_stage = 0; // position inside a multi-reply request
    int m_rcptIndex = 0;
    int m_authMechanism = smtpAuthNone;
    QByteArray m_buffer;
    QStringList m_replyLines;
    QStringList m_extensions;
    bool m_waitingTls = false;
};
