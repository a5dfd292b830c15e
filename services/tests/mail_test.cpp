// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/encoding/codepage.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/mail/mimemessage.h"
#include "services/mail/mailservice.h"
#include "services/mail/sendmail.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

// A scripted SMTP server on 127.0.0.1: plain, implicit TLS or STARTTLS,
// recording every command and the message it was given.
class TTestSmtpServer : public QTcpServer
{
public:
    // Selects TLS from the first byte. It is read when a client connects, so a test may still
    // change it after start().
    bool implicitTls = false;
    bool offerStartTls = true;
    QString refuse; // a command starting with this gets 550
    QSslCertificate certificate;
    QSslKey key;
    QStringList commands;
    // Holds the data of the last delivery without the closing dot line. It stays empty when no
    // delivery was completed, which the failure tests rely on.
    QByteArray message;

    quint16 start()
    {
        // Port 0 lets the system pick a free port, so parallel test runs do not collide. The real
        // number is known only after listen().
        listen(QHostAddress::LocalHost, 0);
        return serverPort();
    }

protected:
    // Replaces the default handling, which would create a plain QTcpSocket, because the connection
    // may have to switch to TLS at any point of the session.
    void incomingConnection(qintptr descriptor) override
    {
        auto *s = new QSslSocket(this);
        s->setSocketDescriptor(descriptor);
        // Certificate and key are set before the handshake, both for implicit TLS and for a later
        // STARTTLS.
        s->setLocalCertificate(certificate);
        s->setPrivateKey(key);
        // Each connection gets its own parser state. The lambda shares its ownership, so it lives
        // as long as the signal connection does.
        auto state = std::make_shared<TState>();
        connect(s, &QSslSocket::readyRead, this, [this, s, state] { onData(s, *state); });
        if (implicitTls) {
            // With implicit TLS the greeting waits for the end of the handshake. A client that
            // rejects the certificate therefore never gets as far as sending a command.
            connect(s, &QSslSocket::encrypted, this, [s] { s->write("220 test ESMTP\r\n"); });
            s->startServerEncryption();
        } else {
            s->write("220 test ESMTP\r\n");
        }
    }

private:
    struct TState
    {
        // Bytes received but not yet handled, since a read can end in the middle of a line.
        QByteArray buffer;
        bool inData = false;
        bool cram = false;
        // 0 outside AUTH LOGIN, 1 while waiting for the user name, 2 while waiting for the
        // password.
        int loginStep = 0;
    };

    void reply(QSslSocket *s, const QByteArray &line) { s->write(line + "\r\n"); }

    void onData(QSslSocket *s, TState &st)
    {
        st.buffer += s->readAll();
        // One read may bring several lines or only part of one. The loop handles what is complete
        // and returns when the rest has yet to arrive. Message data and credential lines are
        // tested first because they must not be parsed as commands.
        for (;;) {
            if (st.inData) {
                const qsizetype end = st.buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                // Keeps the line end before the dot and drops the marker: for "Hi\r\n.\r\n" the
                // match is at 2, so the message is the first 4 bytes and 2 + 5 = 7 bytes leave the
                // buffer.
                message = st.buffer.left(end + 2);
                st.buffer.remove(0, end + 5);
                st.inData = false;
                reply(s, "250 queued");
                continue;
            }
            const qsizetype eol = st.buffer.indexOf("\r\n");
            if (eol < 0)
                return;
            const QString line = QString::fromUtf8(st.buffer.left(eol));
            st.buffer.remove(0, eol + 2);
            if (st.cram) {
                st.cram = false;
                // A fixed word stands in for the secret line, so tests can count and order the
                // credential steps without comparing encoded text.
                commands << QStringLiteral("(credentials)");
                // CRAM-MD5 answers with the user name, a space and the hex HMAC-MD5 of the
                // challenge keyed with the password, all in base64. The challenge hashed here must
                // be the same text that the AUTH branch sends.
                const QByteArray digest =
                    QMessageAuthenticationCode::hash("<1.2@test>", "s3cret", QCryptographicHash::Md5);
                reply(s, QByteArray::fromBase64(line.toLatin1()) == "broker " + digest.toHex() ? "235 ok"
                                                                                               : "535 bad");
                continue;
            }
            if (st.loginStep > 0) {
                commands << QStringLiteral("(credentials)");
                // The post-increment drives both steps: the user name arrives at 1, gets the
                // second prompt and moves to 2; the password arrives at 2, gets 235 and moves to
                // 3, which the next check resets to 0.
                reply(s, st.loginStep++ == 1 ? "334 UGFzc3dvcmQ6" : "235 ok");
                if (st.loginStep > 2)
                    st.loginStep = 0;
                continue;
            }
            const QString verb = line.section(u' ', 0, 0).section(u':', 0, 0).toUpper();
            // AUTH keeps its mechanism but loses what follows: a PLAIN command with its
            // credentials on the same line is recorded as "AUTH PLAIN".
            commands << (verb == u"AUTH" ? line.section(u' ', 0, 1) : verb);
            // Tested after the command is recorded and before normal handling, so a refused
            // command appears in the list but has no effect: a refused DATA would not start
            // message mode.
            if (!refuse.isEmpty() && line.startsWith(refuse, Qt::CaseInsensitive)) {
                reply(s, "550 refused");
            } else if (verb == u"EHLO") {
                QByteArray r = "250-test\r\n250-AUTH PLAIN LOGIN CRAM-MD5\r\n";
                // Offered only while the connection is still plain, so the EHLO repeated after the
                // upgrade no longer lists it.
                if (offerStartTls && !s->isEncrypted())
                    r += "250-STARTTLS\r\n";
                // The space after the code marks the last line of a multi-line reply; the earlier
                // lines use a hyphen.
                s->write(r + "250 8BITMIME\r\n");
            } else if (verb == u"STARTTLS") {
                // The reply has to be written before encryption starts, because the client begins
                // its handshake only after reading it in plain text.
                reply(s, "220 go ahead");
                s->startServerEncryption();
            } else if (verb == u"AUTH" && line.section(u' ', 1, 1) == u"LOGIN") {
                st.loginStep = 1;
                reply(s, "334 VXNlcm5hbWU6");
            } else if (verb == u"AUTH" && line.section(u' ', 1, 1) == u"CRAM-MD5") {
                st.cram = true;
                reply(s, "334 " + QByteArray("<1.2@test>").toBase64());
            } else if (verb == u"AUTH") {
                // PLAIN is accepted without checking what was sent. Of the mechanisms here,
                // CRAM-MD5 is the one whose answer is verified.
                reply(s, "235 ok");
            } else if (verb == u"DATA") {
                st.inData = true;
                reply(s, "354 go");
            } else if (verb == u"QUIT") {
                reply(s, "221 bye");
                s->disconnectFromHost();
                // Leaves the loop at once, since nothing after QUIT is to be answered.
                return;
            } else {
                // HELO, MAIL and RCPT end here, since they need no state of their own.
                reply(s, "250 ok");
            }
        }
    }
};

// A self-signed certificate for `name` (an IP address or a host name) made by openssl.
bool MakeCertificate(const QString &dir, const QString &name, QSslCertificate &cert, QSslKey &key)
{
    const bool ip = !name.isEmpty() && name.at(0).isDigit();
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
             QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=") + (ip ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + name,
             QStringLiteral("-keyout"), dir + QStringLiteral("/") + name + QStringLiteral(".key"),
             QStringLiteral("-out"), dir + QStringLiteral("/") + name + QStringLiteral(".pem")});
    // Also returns false when openssl cannot be started, so a machine without it gets the message
    // in SetUp and not a TLS failure later.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    const QList<QSslCertificate> certs =
        QSslCertificate::fromPath(dir + QStringLiteral("/") + name + QStringLiteral(".pem"));
    QFile keyFile(dir + QStringLiteral("/") + name + QStringLiteral(".key"));
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return false;
    cert = certs.first();
    key = QSslKey(keyFile.readAll(), QSsl::Rsa);
    return !key.isNull();
}

// Fixture for mail sessions against the scripted server. The certificates are shared by the suite,
// while each test gets its own server, workplace and program settings.
class MailTest : public ::testing::Test
{
protected:
    // Runs once for the suite, because generating two RSA keys with an external program is too
    // slow to repeat for each test.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_ready = MakeCertificate(s_dir->path(), QStringLiteral("127.0.0.1"), s_cert, s_key) &&
                  MakeCertificate(s_dir->path(), QStringLiteral("wrong.example"), s_wrongCert, s_wrongKey);
        if (s_ready) {
            // Both are trusted roots; the second names another host.
            QSslConfiguration c = QSslConfiguration::defaultConfiguration();
            c.addCaCertificate(s_cert);
            // Trusting this one too matters: its rejection can then come only from the host name
            // and not from an unknown issuer.
            c.addCaCertificate(s_wrongCert);
            QSslConfiguration::setDefaultConfiguration(c);
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so missing certificates are
        // reported once per test with their cause.
        ASSERT_TRUE(s_ready) << "openssl could not make the test certificates";
        server.certificate = s_cert;
        server.key = s_key;
        // Loads the settings list that settings() fills and from which the client is configured;
        // TearDown frees it again.
        LoadProgramSettings(false);
    }
    void TearDown() override { FreeProgramSettings(); }

    // Starts the server and points the program settings at it, so it is called once, before the
    // session. The values follow the session table: ssl 0 is plain, 1 implicit TLS and 2 STARTTLS;
    // auth 0 is none, 1 PLAIN, 2 LOGIN and 3 CRAM-MD5.
    void settings(int ssl, int auth, const QString &host = QStringLiteral("127.0.0.1"))
    {
        const quint16 port = server.start();
        SetListValue(ProgramSettings(), QStringLiteral("SMTP_сервер"), host);
        SetListValue(ProgramSettings(), QStringLiteral("SMTP_порт"), QString::number(port));
        SetListValue(ProgramSettings(), QStringLiteral("SMTP_пользователь"), QStringLiteral("broker"));
        SetListValue(ProgramSettings(), QStringLiteral("SMTP_пароль"), QStringLiteral("s3cret"));
        SetListValue(ProgramSettings(), QStringLiteral("SMTP_элпочта"), QStringLiteral("broker@example.org"));
        SetListValue(ProgramSettings(), QStringLiteral("SMTP_auth"), QString::number(auth));
        SetListValue(ProgramSettings(), QStringLiteral("SMTPssl"), QString::number(ssl));
    }

    // Runs one session through the step machine; the final outcome.
    TSmtpOutcome session(const QStringList &files = {}, QStringList *log = nullptr)
    {
        // No parent is given, so the unique_ptr below is the sole owner.
        TSmtpClient *client = CreateSmtpClient(nullptr);
        std::unique_ptr<TSmtpClient> owner(client);
        TSmtpOutcome outcome = smtpContinue;
        // Keeps the position in the command sequence between signals; it belongs to the session,
        // so each one starts at 0.
        int step = 0;
        lastError = 0;
        // Connected before the start, so that the first finished request is not missed.
        QObject::connect(client, &TSmtpClient::RequestDone, [&](TSmtpClient::TRequest r, int e) {
            // Keeps the error when later requests succeed: after a refused MAIL, the QUIT ends
            // without one and must not wipe out the 550.
            if (e)
                lastError = e;
            const TSmtpOutcome o = SmtpNextStep(client, r, e, step);
            // Only the two final outcomes end the wait below; anything else means that more
            // requests follow.
            if (o == smtpSent || o == smtpNotSent)
                outcome = o;
        });
        if (log)
            QObject::connect(client, &TSmtpClient::Display, [log](const QString &l) { log->append(l); });
        // A start that is refused, for instance for want of a server name, finishes without any
        // signal, so waiting would only run into the time limit.
        if (!StartSendMail(client, QStringLiteral("Декларация 10130010"),
                           QStringLiteral("Добрый день.\nФайл во вложении."), files,
                           {QStringLiteral("customs@example.org")}))
            return smtpUnexpected;
        QElapsedTimer t;
        t.start();
        // Client and server share this thread, so neither advances unless events are processed
        // here. After 30 seconds the result is still smtpContinue, which no test accepts.
        while (outcome == smtpContinue && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return outcome;
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline bool s_ready = false;
    // The explicit empty data picks the constructor that reads a certificate from bytes and leaves
    // a null certificate until the suite setup fills it.
    static inline QSslCertificate s_cert{QByteArray()}, s_wrongCert{QByteArray()};
    static inline QSslKey s_key, s_wrongKey;

    TTestWorkplace workplace;
    TTestSmtpServer server;
    int lastError = 0;
};

// One session: the client's settings, the server's behaviour, and the outcome with the exact
// commands the server must have seen.
struct TSessionCase
{
    const char *name;
    int ssl;
    int auth;
    bool implicitTls;
    bool offerStartTls;
    const char *refuse;
    TSmtpOutcome outcome;
    QStringList commands;
};

// MailTest is a plain fixture, so the parameter is added through WithParamInterface and the shared
// certificates stay in use.
class MailSessionTest : public MailTest, public ::testing::WithParamInterface<TSessionCase>
{
};

TEST_P(MailSessionTest, FollowsTheCommandOrder)
{
    const TSessionCase &c = GetParam();
    server.implicitTls = c.implicitTls;
    server.offerStartTls = c.offerStartTls;
    server.refuse = QString::fromUtf8(c.refuse);
    settings(c.ssl, c.auth);
    EXPECT_EQ(session(), c.outcome);
    // Compares the full list, so an extra, missing or reordered command fails even when the
    // outcome is right.
    EXPECT_EQ(server.commands, c.commands);
    if (c.outcome == smtpSent)
        EXPECT_FALSE(server.message.isEmpty());
    else
        EXPECT_TRUE(server.message.isEmpty()) << "nothing is sent after a failure";
}

// The tail shared by successful sessions, once the greeting and any authentication are done.
const QStringList kDelivery = {QStringLiteral("MAIL"), QStringLiteral("RCPT"), QStringLiteral("DATA"),
                               QStringLiteral("QUIT")};

// HELO is used only when neither TLS nor authentication is asked for. With authentication but no
// TLS, or with STARTTLS not offered, the client quits after EHLO and sends no credentials in plain
// text. After STARTTLS a second EHLO is required, because capabilities learned before encryption
// no longer count. LOGIN shows two credential lines, CRAM-MD5 one and PLAIN none, and a refused
// recipient is still followed by QUIT.
INSTANTIATE_TEST_SUITE_P(
    Sessions, MailSessionTest,
    ::testing::Values(
        TSessionCase{"PlainHelo", 0, 0, false, true, "", smtpSent,
                     QStringList{QStringLiteral("HELO")} + kDelivery},
        TSessionCase{"PlainNeverAuthenticates",
                     0,
                     1,
                     false,
                     true,
                     "",
                     smtpNotSent,
                     {QStringLiteral("EHLO"), QStringLiteral("QUIT")}},
        TSessionCase{"ImplicitTlsPlainAuth", 1, 1, true, true, "", smtpSent,
                     QStringList{QStringLiteral("EHLO"), QStringLiteral("AUTH PLAIN")} + kDelivery},
        TSessionCase{"ImplicitTlsCramMd5", 1, 3, true, true, "", smtpSent,
                     QStringList{QStringLiteral("EHLO"), QStringLiteral("AUTH CRAM-MD5"),
                                 QStringLiteral("(credentials)")} +
                         kDelivery},
        TSessionCase{"StartTlsLogin", 2, 2, false, true, "", smtpSent,
                     QStringList{QStringLiteral("EHLO"), QStringLiteral("STARTTLS"), QStringLiteral("EHLO"),
                                 QStringLiteral("AUTH LOGIN"), QStringLiteral("(credentials)"),
                                 QStringLiteral("(credentials)")} +
                         kDelivery},
        TSessionCase{"StartTlsWithoutAuth", 2, 0, false, true, "", smtpSent,
                     QStringList{QStringLiteral("EHLO"), QStringLiteral("STARTTLS"), QStringLiteral("EHLO")} +
                         kDelivery},
        TSessionCase{"StartTlsNotOffered",
                     2,
                     1,
                     false,
                     false,
                     "",
                     smtpNotSent,
                     {QStringLiteral("EHLO"), QStringLiteral("QUIT")}},
        TSessionCase{"RecipientRefused",
                     0,
                     0,
                     false,
                     true,
                     "RCPT",
                     smtpNotSent,
                     {QStringLiteral("HELO"), QStringLiteral("MAIL"), QStringLiteral("RCPT"),
                      QStringLiteral("QUIT")}}),
    [](const ::testing::TestParamInfo<TSessionCase> &i) { return std::string(i.param.name); });

TEST_F(MailTest, RefusalReportsTheServerCode)
{
    server.refuse = QStringLiteral("MAIL");
    settings(0, 0);
    EXPECT_EQ(session(), smtpNotSent);
    // The code of the refused command survives the orderly QUIT that follows it.
    EXPECT_EQ(lastError, 550);
}

TEST_F(MailTest, CertificateForAnotherHostFailsBeforeAnyCommand)
{
    server.implicitTls = true;
    server.certificate = s_wrongCert;
    server.key = s_wrongKey;
    settings(1, 1);
    EXPECT_EQ(session(), smtpNotSent);
    EXPECT_EQ(lastError, TSmtpClient::ErrorTls);
    // An empty list proves that the failure came during the handshake, before a greeting or
    // credentials could pass.
    EXPECT_TRUE(server.commands.isEmpty());
}

TEST_F(MailTest, EmptyServerStartsNothing)
{
    settings(0, 0);
    // Cleared after settings() has filled it in, so the empty name is the one thing that differs
    // from a working setup.
    SetListValue(ProgramSettings(), QStringLiteral("SMTP_сервер"), QString());
    EXPECT_EQ(session(), smtpUnexpected);
    EXPECT_TRUE(server.commands.isEmpty());
}

TEST_F(MailTest, MessageCarriesTextAndAttachmentAndHidesCredentials)
{
    // The name holds Cyrillic letters and a space, and the content a line beginning with a dot, so
    // both header encoding and SMTP's dot handling are put to the test.
    const QString file = workplace.writeFile(QStringLiteral("ДТ 1.xml"), QByteArray("<x>.\r\n.y</x>"));
    settings(1, 1);
    // Set after settings() has started listening, which is early enough because the flag is read
    // on connection.
    server.implicitTls = true;
    QStringList log;
    ASSERT_EQ(session({file}, &log), smtpSent);
    const QByteArray m = server.message;
    // Code page 1251 uses one byte per character, so the subject is 19 bytes, left(45) keeps it
    // whole, and it becomes 28 base64 characters in one encoded word.
    EXPECT_TRUE(m.contains("Subject: =?windows-1251?B?" +
                           EncodeCodePage(u"Декларация 10130010", TCodePage::Cp1251).left(45).toBase64()));
    EXPECT_TRUE(m.contains("charset=windows-1251"));
    // Just the first line is compared. Its ten letters take three characters each, 32 in all with
    // the space and the full stop, so no soft line break splits it.
    EXPECT_TRUE(m.contains(EncodeQuotedPrintable(EncodeCodePage(u"Добрый день.", TCodePage::Cp1251))));
    EXPECT_TRUE(m.contains("Content-Disposition: attachment; filename=\"=?windows-1251?B?"));
    EXPECT_TRUE(m.contains(QByteArray("<x>.\r\n.y</x>").toBase64()));
    EXPECT_TRUE(m.contains("X-Mailer: decldesk"));
    // The cast matters where char is signed: a byte such as 0xC4 would be negative there and pass
    // the comparison.
    for (qsizetype i = 0; i < m.size(); ++i)
        ASSERT_LT(uchar(m.at(i)), 0x80) << "7-bit only";
    const QString all = log.join(u'\n');
    // This is the form AUTH PLAIN sends: a zero byte, the user, a zero byte and the password, in
    // base64. The zero bytes are built separately because a string literal would end at the first
    // one. The log must hide this encoded form as well as the plain password.
    EXPECT_FALSE(
        all.contains(QByteArray(QByteArray(1, '\0') + "broker" + QByteArray(1, '\0') + "s3cret").toBase64()));
    EXPECT_FALSE(all.contains(QStringLiteral("s3cret")));
}

TEST_F(MailTest, MissingAttachmentIsAnErrorBeforeConnecting)
{
    settings(0, 0);
    TSmtpClient client(TSmtpClient::smtpTlsNone);
    EXPECT_THROW(StartSendMail(&client, QStringLiteral("s"), QStringLiteral("t"),
                               {workplace.path(QStringLiteral("absent.xml"))}, {QStringLiteral("a@b.c")}),
                 EZRNError);
    // Idle after the exception shows that the attachments are read before any request is started,
    // so a bad file leaves no half-open session.
    EXPECT_TRUE(client.IsIdle());
}

TEST(MailMimeTest, QuotedPrintableKeepsLinesShortAndSevenBit)
{
    // The equals sign introduces an escape, so a literal one has to be written as its code, 3D.
    EXPECT_EQ(EncodeQuotedPrintable("a=b"), QByteArray("a=3Db"));
    // A space at the end of a line could be stripped on the way and is therefore encoded; the bare
    // \n becomes \r\n.
    EXPECT_EQ(EncodeQuotedPrintable("end \nnext"), QByteArray("end=20\r\nnext"));
    // Encoding a dot at the start of a line keeps it from being taken for SMTP's end-of-message
    // marker.
    EXPECT_EQ(EncodeQuotedPrintable(".dot\r\n.x"), QByteArray("=2Edot\r\n=2Ex"));
    EXPECT_EQ(EncodeQuotedPrintable("\xC4\xE0"), QByteArray("=C4=E0"));
    const QByteArray longLine = EncodeQuotedPrintable(QByteArray(200, 'x'));
    // The limit is 76 characters; splitting at \n leaves the \r on the line, which makes 77.
    for (const QByteArray &l : longLine.split('\n'))
        EXPECT_LE(l.size(), 77);
    EXPECT_EQ(EncodeMailHeaderText(QStringLiteral("Plain subject")), QByteArray("Plain subject"));
    // Plain ASCII stays readable, and other text becomes an encoded word: the two letters are the
    // bytes C4 E0 in code page 1251, which is xOA= in base64.
    EXPECT_EQ(EncodeMailHeaderText(QStringLiteral("Да")), QByteArray("=?windows-1251?B?xOA=?="));
}

TEST(MailMimeTest, HeaderTextNeverBreaksTheHeader)
{
    TMailMessage m;
    m.fromAddress = QStringLiteral("a@b.c");
    m.to = QStringLiteral("x@y.z");
    // Written out unchanged, the line break would end the subject and turn the rest into a header
    // of its own.
    m.subject = QStringLiteral("hi\r\nBcc: victim@evil");
    const QByteArray out = BuildMailMessage(m);
    // The words may stay inside the subject; what must not appear is a line that begins with them.
    EXPECT_FALSE(out.contains("\r\nBcc:"));
}

// The windows: driven through their buttons while they run modally (WhenModal).

class TRecordingMailManager : public TInterfacedObject<IZRNMailManager>
{
public:
    HRESULT mailselect(QString *address) override
    {
        *address = QStringLiteral("chosen@example.org");
        return S_OK;
    }
    // Accepts an address that contains an @, and otherwise answers S_FALSE, which refuses it
    // without being an error.
    HRESULT mailvalidate(const QString &address) override { return address.contains(u'@') ? S_OK : S_FALSE; }
    HRESULT mailsent(int code) override
    {
        // Keeps each code in order, so a test can see how many times the window reported and with
        // what.
        sent.append(code);
        return S_OK;
    }
    QList<int> sent;
};

TEST_F(MailTest, SendingWindowSendsAndRemembersTheRecipient)
{
    settings(0, 0);
    // Queued before the dialog is opened, because SendFilesDialog does not return while the window
    // is modal.
    WhenModal([](QWidget *w) {
        auto *f = qobject_cast<TfmSendFiles *>(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->RecipientEdit()->text(), QStringLiteral("customs@example.org"));
        // The handler does not close the window, so the call below can return only if the window
        // closes itself after a successful delivery.
        f->SendButton()->click();
    });
    const QString file = workplace.writeFile(QStringLiteral("d.xml"), "<d/>");
    EXPECT_EQ(SendFilesDialog(QStringLiteral("Тема"), QStringLiteral("Текст"), file, nullptr,
                              QStringLiteral("customs@example.org")),
              QString());
    EXPECT_TRUE(server.commands.contains(QStringLiteral("DATA")));

    // The recipient comes back from Data3.ini when none is given.
    TfmSendFiles again(nullptr);
    // The new window is prepared with no recipient, so the address can come only from what the
    // first one stored.
    again.Prepare(QStringLiteral("s"), QStringLiteral("t"), file, QString());
    EXPECT_EQ(again.RecipientEdit()->text(), QStringLiteral("customs@example.org"));
}

TEST_F(MailTest, SendingWindowResultCodesReachTheManager)
{
    // The server is running and reachable, so the empty command list at the end means that nothing
    // tried to connect.
    settings(0, 0);
    auto manager = MakeCom<TRecordingMailManager>();
    // Closed before any attempt: -1.
    WhenModal([](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    EXPECT_EQ(SendFilesDialog(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("f"), manager.get(),
                              QString()),
              QString());
    // An empty and a refused recipient: -2, nothing sent.
    WhenModal([](QWidget *w) {
        auto *f = static_cast<TfmSendFiles *>(w);
        f->RecipientEdit()->clear();
        f->SendButton()->click();
        // Without an @ the manager's mailvalidate answers S_FALSE, and the window must stay open
        // for the next step.
        f->RecipientEdit()->setText(QStringLiteral("no-at-sign"));
        f->SendButton()->click();
        // Choosing a recipient asks the manager through mailselect, and its answer replaces the
        // refused text.
        f->ChooseAction()->trigger();
        EXPECT_EQ(f->RecipientEdit()->text(), QStringLiteral("chosen@example.org"));
        f->reject();
    });
    SendFilesDialog(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("f"), manager.get(), QString());
    // Each window reports once, when it closes: two rejected attempts in the second window give a
    // single -2.
    EXPECT_EQ(manager->sent, (QList<int>{-1, -2}));
    EXPECT_TRUE(server.commands.isEmpty());
}

TEST_F(MailTest, SettingsTestAnswersTrueOnlyWhenSent)
{
    settings(0, 0);
    {
        // Lives in its own block so that the success message is gone before the failure case
        // collects its own texts.
        TDialogAnswers answers;
        EXPECT_TRUE(TestSmtpSettings());
        EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Проверка настроек прошла успешно.")});
    }
    server.refuse = QStringLiteral("MAIL");
    TDialogAnswers answers;
    WhenModal([&answers](QWidget *w) {
        auto *f = qobject_cast<TfmSMTP *>(w);
        // The function is held through a shared pointer so that it can schedule itself again after
        // the handler has returned.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [f, &answers, poll] {
            // After a failure the window stays open, and closing it too early would cut the
            // session short. The check repeats every 20 ms until the message has been shown, and
            // then closes the window.
            if (answers.shown().isEmpty())
                QTimer::singleShot(20, *poll);
            else
                f->reject();
        };
        QTimer::singleShot(20, *poll);
    });
    EXPECT_FALSE(TestSmtpSettings());
    // The server's reply code is added to the text, so the user sees why the test failed.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Проверка настроек завершена аварийно. 550")});
}

// The main window's mail service opens the mail library and hands the call on.
TEST_F(MailTest, TheProgramsServiceReachesTheMailLibrary)
{
    settings(0, 0);
    TDialogAnswers answers;
    // The service reports through a result code where the library function returns true, and the
    // same message shows that the call arrived there.
    EXPECT_EQ(CreateMailServiceLoader()->TestSmtpSettings(), S_OK);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Проверка настроек прошла успешно.")});
}

} // namespace
