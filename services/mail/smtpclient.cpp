// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mail/smtpclient.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QTimer>
#include <QtNetwork/QHostInfo>
#include <QtNetwork/QSslCipher>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>

namespace {

// Runs an SMTP session over one QSslSocket, one request at a time. A public call claims the client
// through begin(), sends its command and returns; the server's lines are gathered by
// onReadyRead(), and onReply() advances or ends the running request. Results leave through
// finish(), which emits RequestDone, apart from the busy answer that begin() posts itself. Socket
// errors, disconnects and the timer end the request by the same path. Calls are expected in
// session order, since the extension list that StartTls() and automatic authentication consult is
// filled by Ehlo().
bool smtpAddressIsSafe(const QString &address)
{
    if (address.trimmed().isEmpty())
        return false;
    // The untrimmed text is checked although the commands send the trimmed one, so an address with
    // a trailing line break is refused rather than cleaned. A line break or angle bracket inside
    // the address would end the command or its path early.
    for (const QChar c : address)
        if (c.unicode() < 0x20 || c == u'<' || c == u'>' || c.unicode() == 0x7f)
            return false;
    return true;
}

// The message after DATA: lines starting with a dot get another one, bare LF
// becomes CRLF, and the end marker follows.
QByteArray smtpDataBlock(const QByteArray &message)
{
    // Example: "a\n.b" becomes "a\r\n..b\r\n.\r\n". An LF already preceded by CR is copied
    // unchanged, so CRLF input is not doubled.
    QByteArray out;
    out.reserve(message.size() + message.size() / 64 + 8);
    bool lineStart = true;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char c = message.at(i);
        if (lineStart && c == '.')
            out.append('.');
        if (c == '\n' && (i == 0 || message.at(i - 1) != '\r'))
            out.append('\r');
        out.append(c);
        lineStart = c == '\n';
    }
    if (!out.endsWith("\r\n"))
        out.append("\r\n");
    out.append(".\r\n");
    return out;
}

} // namespace

TSmtpClient::TSmtpClient(TSecurity security, QObject *parent)
    : QObject(parent), m_security(security), m_socket(new QSslSocket(this)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::TlsV1_2OrLater);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(ssl);
    connect(m_socket, &QSslSocket::readyRead, this, &TSmtpClient::onReadyRead);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &TSmtpClient::onSocketError);
    connect(m_socket, &QSslSocket::encrypted, this, &TSmtpClient::onEncrypted);
    // A server may close the connection instead of answering QUIT, which counts as success. With
    // no request running the disconnect goes unreported.
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_request == smtpQuit)
            finish(0);
        else if (m_request != smtpNone)
            finish(m_waitingTls ? ErrorTls : ErrorConnection);
    });
    connect(m_timer, &QTimer::timeout, this, &TSmtpClient::onTimeout);
}

TSmtpClient::~TSmtpClient()
{
    // Disconnected first, so that the signals abort() raises cannot reach finish() and emit
    // RequestDone from an object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

bool TSmtpClient::IsConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TSmtpClient::IsEncrypted() const
{
    return m_socket->isEncrypted();
}

bool TSmtpClient::begin(TRequest request)
{
    if (m_request != smtpNone) {
        // The running request goes on; this one is answered at once.
        QTimer::singleShot(0, this, [this, request] { Q_EMIT RequestDone(request, ErrorBusy); });
        return false;
    }
    m_request = request;
    m_stage = 0;
    m_replyLines.clear();
    return true;
}

void TSmtpClient::finish(int error)
{
    if (m_request == smtpNone)
        return;
    m_timer->stop();
    // The request is cleared before the signal, so a directly connected slot finds the client idle
    // and can start the next request from inside its handler.
    const TRequest done = m_request;
    m_request = smtpNone;
    m_waitingTls = false;
    Q_EMIT RequestDone(done, error);
}

void TSmtpClient::finishLater(TRequest request, int error)
{
    // Answers keep arriving from the event loop, never from inside the call.
    QTimer::singleShot(0, this, [this, request, error] {
        // A timeout or socket error may have ended the request before this runs; the check then
        // drops the late answer.
        if (m_request == request)
            finish(error);
    });
}

void TSmtpClient::armTimer()
{
    // Starting a running timer restarts it, so the limit applies to each awaited answer and not to
    // the whole request. The default of 60 seconds gives 60000 ms.
    m_timer->start(m_timeoutSeconds * 1000);
}

void TSmtpClient::send(const QByteArray &line, bool secret)
{
    if (!secret)
        Q_EMIT Display(QStringLiteral("> ") + QString::fromUtf8(line));
    m_socket->write(line + "\r\n");
    armTimer();
}

QString TSmtpClient::localName() const
{
    const QString name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

void TSmtpClient::Open()
{
    if (!begin(smtpOpen))
        return;
    m_extensions.clear();
    m_buffer.clear();
    Q_EMIT Display(QStringLiteral("Соединение с %1:%2").arg(m_host).arg(m_port));
    // No command is sent here, so the timer is armed by hand to cover connecting and the wait for
    // the greeting.
    armTimer();
    if (m_security == smtpTlsImplicit) {
        // Set before connecting, so that onReadyRead() leaves the socket alone until onEncrypted()
        // clears it.
        m_waitingTls = true;
        m_socket->connectToHostEncrypted(m_host, m_port);
    } else {
        m_socket->connectToHost(m_host, m_port);
    }
}

void TSmtpClient::Helo()
{
    if (begin(smtpHelo))
        send("HELO " + localName().toUtf8());
}

void TSmtpClient::Ehlo()
{
    if (begin(smtpEhlo))
        send("EHLO " + localName().toUtf8());
}

void TSmtpClient::StartTls()
{
    if (!begin(smtpStartTls))
        return;
    if (!m_extensions.contains(QStringLiteral("STARTTLS"))) {
        Q_EMIT Display(QStringLiteral("Сервер не предлагает STARTTLS"));
        finishLater(smtpStartTls, ErrorNoStartTls);
        return;
    }
    send("STARTTLS");
}

int TSmtpClient::chooseAuth() const
{
    auto offered = [this](const char *name) {
        for (const QString &e : m_extensions)
            if (e.startsWith(QStringLiteral("AUTH")) && e.split(u' ').contains(QLatin1String(name)))
                return true;
        return false;
    };
    // A mechanism fixed in the settings is used without looking at what the server offers. The
    // automatic choice needs the AUTH line of an EHLO answer; without one it yields smtpAuthNone,
    // which Auth() reports as ErrorAuthType.
    if (m_authType != smtpAuthAutoSelect)
        return m_authType;
    if (offered("CRAM-MD5"))
        return smtpAuthCramMD5;
    if (offered("PLAIN"))
        return smtpAuthPlain;
    if (offered("LOGIN"))
        return smtpAuthLogin;
    return smtpAuthNone;
}

void TSmtpClient::Auth()
{
    if (!begin(smtpAuth))
        return;
    if (!m_socket->isEncrypted()) {
        Q_EMIT Display(QStringLiteral("Вход на сервер без шифрования запрещён"));
        finishLater(smtpAuth, ErrorAuthPlainText);
        return;
    }
    m_authMechanism = chooseAuth();
    switch (m_authMechanism) {
    case smtpAuthPlain: {
        // NUL, user, NUL, password: the authorization identity before the first NUL stays empty.
        // User "u" with password "p" encodes to "AHUAcA==".
        const QByteArray token =
            QByteArray(1, '\0') + m_user.toUtf8() + QByteArray(1, '\0') + m_password.toUtf8();
        Q_EMIT Display(QStringLiteral("> AUTH PLAIN ..."));
        send("AUTH PLAIN " + token.toBase64(), true);
        break;
    }
    case smtpAuthLogin:
        send("AUTH LOGIN");
        break;
    case smtpAuthCramMD5:
        send("AUTH CRAM-MD5");
        break;
    default:
        Q_EMIT Display(QStringLiteral("Нет подходящего способа входа на сервер"));
        finishLater(smtpAuth, ErrorAuthType);
        break;
    }
}

void TSmtpClient::MailFrom()
{
    if (!begin(smtpMailFrom))
        return;
    if (!smtpAddressIsSafe(m_sender)) {
        finishLater(smtpMailFrom, 501);
        return;
    }
    send("MAIL FROM:<" + m_sender.trimmed().toUtf8() + ">");
}

void TSmtpClient::RcptTo()
{
    if (!begin(smtpRcptTo))
        return;
    m_rcptIndex = 0;
    // The whole list is checked before the first command, so one bad address refuses the request
    // with nothing sent to the server.
    for (const QString &r : m_recipients)
        if (!smtpAddressIsSafe(r)) {
            finishLater(smtpRcptTo, 501);
            return;
        }
    if (m_recipients.isEmpty()) {
        finishLater(smtpRcptTo, 554);
        return;
    }
    send("RCPT TO:<" + m_recipients.first().trimmed().toUtf8() + ">");
}

void TSmtpClient::Data()
{
    if (begin(smtpData))
        send("DATA");
}

void TSmtpClient::Quit()
{
    if (!begin(smtpQuit))
        return;
    if (!IsConnected()) {
        m_socket->abort();
        finishLater(smtpQuit, 0);
        return;
    }
    send("QUIT");
}

void TSmtpClient::onReadyRead()
{
    if (m_waitingTls)
        return; // the handshake's bytes are the socket's own
    m_buffer.append(m_socket->readAll());
    qsizetype eol;
    while ((eol = m_buffer.indexOf("\r\n")) >= 0) {
        const QByteArray line = m_buffer.left(eol);
        m_buffer.remove(0, eol + 2);
        const QString text = QString::fromUtf8(line);
        Q_EMIT Display(QStringLiteral("< ") + text);
        m_replyLines.append(text);
        // A hyphen after the code marks a continuation: "250-SIZE" is collected, "250 OK"
        // completes the reply. A line shorter than four characters, such as a bare "250", also
        // completes it.
        const bool last = line.size() < 4 || line.at(3) != '-';
        if (!last)
            continue;
        bool ok = false;
        const int code = line.left(3).toInt(&ok);
        const QStringList lines = m_replyLines;
        m_replyLines.clear();
        // A reply that does not start with a number is treated as refusal 500.
        onReply(ok ? code : 500, lines);
    }
}

void TSmtpClient::onReply(int code, const QStringList &lines)
{
    const TRequest request = m_request;
    // A reply that arrives while no request is running is shown by Display but otherwise dropped.
    if (request == smtpNone)
        return;
    const bool positive = code >= 200 && code < 400;
    if (!positive) {
        finish(code);
        return;
    }
    switch (request) {
    case smtpOpen:
        finish(code == 220 ? 0 : code);
        break;
    case smtpEhlo:
        m_extensions.clear();
        for (int i = 1; i < lines.size(); ++i)
            m_extensions.append(lines.at(i).mid(4).trimmed().toUpper());
        finish(0);
        break;
    case smtpStartTls:
        m_waitingTls = true;
        // The list received in clear is not carried over, so Ehlo() has to run again before the
        // automatic choice can find a mechanism. The request itself ends in onEncrypted().
        m_extensions.clear();
        armTimer();
        m_socket->startClientEncryption();
        break;
    case smtpAuth:
        if (code == 235) {
            finish(0);
        } else if (code == 334) {
            const QByteArray challenge = QByteArray::fromBase64(lines.last().mid(4).trimmed().toLatin1());
            if (m_authMechanism == smtpAuthLogin) {
                // LOGIN is prompted twice: the first 334 gets the user name, the next the
                // password.
                send((m_stage++ == 0 ? m_user.toUtf8() : m_password.toUtf8()).toBase64(), true);
            } else if (m_authMechanism == smtpAuthCramMD5 && m_stage++ == 0) {
                // CRAM-MD5 never sends the password: it keys an HMAC over the server's challenge,
                // and the answer is the user name, a space and the hex digest. A second 334 falls
                // through to ErrorAuthType, as does a 334 after PLAIN.
                const QByteArray digest =
                    QMessageAuthenticationCode::hash(challenge, m_password.toUtf8(), QCryptographicHash::Md5);
                send((m_user.toUtf8() + ' ' + digest.toHex()).toBase64(), true);
            } else {
                finish(ErrorAuthType);
            }
        } else {
            finish(code);
        }
        break;
    case smtpRcptTo:
        // With two recipients, the first reply raises the index to 1 and sends the second address;
        // the next raises it to 2 and finishes. A single refusal ends the whole request earlier,
        // in the check for positive codes.
        if (++m_rcptIndex < m_recipients.size())
            send("RCPT TO:<" + m_recipients.at(m_rcptIndex).trimmed().toUtf8() + ">");
        else
            finish(0);
        break;
    case smtpData:
        // DATA takes two replies. A 354 at stage 0 sends the message, and the 250 after it leaves
        // the stage at 2, giving 0. A first reply of 250 instead leaves the stage at 1, so 250 is
        // reported as the error.
        if (m_stage++ == 0 && code == 354) {
            Q_EMIT Display(QStringLiteral("> (%1 байт сообщения)").arg(m_message.size()));
            m_socket->write(smtpDataBlock(m_message));
            armTimer();
        } else {
            finish(m_stage == 1 ? code : 0);
        }
        break;
    case smtpQuit:
        finish(0);
        m_socket->disconnectFromHost();
        break;
    default:
        finish(0);
        break;
    }
}

void TSmtpClient::onEncrypted()
{
    if (!m_waitingTls)
        return;
    m_waitingTls = false;
    Q_EMIT Display(QStringLiteral("Соединение зашифровано (%1)").arg(m_socket->sessionCipher().name()));
    if (m_request == smtpStartTls)
        finish(0);
    else if (m_request == smtpOpen)
        onReadyRead(); // the greeting may already be waiting
}

void TSmtpClient::onSocketError()
{
    const bool tls = m_waitingTls || m_socket->error() == QAbstractSocket::SslHandshakeFailedError;
    Q_EMIT Display(QStringLiteral("Ошибка соединения: %1").arg(m_socket->errorString()));
    // The disconnect that abort() signals belongs to this error.
    const TRequest running = m_request;
    // Hides the request from the disconnected handler while abort() runs. Otherwise that handler
    // would finish it, and restoring it below would report it a second time.
    m_request = smtpNone;
    m_socket->abort();
    m_request = running;
    if (running == smtpQuit)
        finish(0);
    else if (running != smtpNone)
        finish(tls ? ErrorTls : ErrorConnection);
}

void TSmtpClient::onTimeout()
{
    Q_EMIT Display(QStringLiteral("Сервер не ответил вовремя"));
    const TRequest running = m_request;
    m_request = smtpNone;
    m_socket->abort();
    m_request = running;
    // An unanswered QUIT still counts as a completed one, as it does when the connection drops.
    finish(running == smtpQuit ? 0 : ErrorTimeout);
}
