// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mail/sendmail.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "platform/error/zrnerror.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "services/mail/mailservice.h"
#include "services/mail/mimemessage.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QHostInfo>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

namespace {

// The failed mark of the step machine: one session runs at a time.
bool s_smtpSessionFailed = false;
// Whether the wait cursor is currently set from here; shared by both windows of this file.
bool s_smtpWaitCursor = false;

QString smtpSetting(const char *key)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(key));
}

// An empty or non-numeric setting gives the default; a number is returned as it is, so the caller
// checks its range.
int smtpSettingInt(const char *key, int defaultValue)
{
    bool ok = false;
    const int n = smtpSetting(key).trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. The comparison with
// the remembered state makes repeated calls harmless, which lets the window destructors switch it
// off unconditionally. Without a GUI application nothing is done.
void smtpSetWaitCursor(bool on)
{
    if (on == s_smtpWaitCursor || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    s_smtpWaitCursor = on;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// The button is made without a parent; it gets the window as parent when the row is added to the
// window's layout.
QPushButton *smtpButton(const QString &caption, QBoxLayout *row)
{
    auto *b = new QPushButton(caption);
    row->addWidget(b);
    return b;
}

} // namespace

// A setting outside 0..2 becomes 0 before the cast to the enumeration. The client belongs to the
// owner object and is deleted with it.
TSmtpClient *CreateSmtpClient(QObject *owner)
{
    int ssl = CfgSmtpSslType();
    if (ssl < 0 || ssl > 2)
        ssl = 0;
    return new TSmtpClient(TSmtpClient::TSecurity(ssl), owner);
}

// Composes the message, fills the client and opens the connection; the steps after that come from
// SmtpNextStep each time the client reports a finished request. False means nothing was started:
// the client is missing, busy or still connected, or there is no server or recipient. An
// unreadable attachment throws EZRNError instead.
bool StartSendMail(TSmtpClient *client, const QString &subject, const QString &text,
                   const QStringList &attachments, const QStringList &recipients)
{
    const QString server = smtpSetting("SMTP_сервер").trimmed();
    if (!client || !client->IsIdle() || client->IsConnected() || server.isEmpty() || recipients.isEmpty())
        return false;
    QString sender = smtpSetting("SMTP_элпочта").trimmed();
    // With no address configured, a computer called "pc7" sends as "decldesk@pc7".
    if (sender.isEmpty())
        sender = QStringLiteral("decldesk@") + QHostInfo::localHostName();

    TMailMessage message;
    message.fromAddress = sender;
    message.fromName = sender;
    // The To header names only the first recipient, while the client below is given the whole list
    // for delivery.
    message.to = recipients.first();
    message.subject = subject;
    message.body = text;
    message.attachments = attachments;
    message.mailer = QStringLiteral("decldesk");
    client->SetMessage(BuildMailMessage(message)); // throws before anything is sent

    client->SetHost(server);
    const int port = smtpSettingInt("SMTP_порт", 25);
    // The range is checked before the cast because quint16 would wrap: 70000 would become 4464.
    // Out-of-range and unreadable ports both end as 25.
    client->SetPort(quint16(port > 0 && port < 65536 ? port : 25));
    client->SetUserName(smtpSetting("SMTP_пользователь"));
    client->SetPassword(smtpSetting("SMTP_пароль"));
    client->SetAuthType(CfgSmtpAuthType());
    client->SetSender(sender);
    client->SetRecipients(recipients);
    // Switched on only after the message was composed, since that can throw. It goes off at the
    // finished QUIT or in the window's destructor.
    smtpSetWaitCursor(true);
    client->Open();
    return true;
}

// Called once for each finished request, it issues the next one. Without login or explicit TLS the
// order is open, HELO, MAIL FROM, RCPT TO, DATA, QUIT. With both it is open, EHLO, STARTTLS, EHLO,
// AUTH, then MAIL FROM onwards. The caller owns stepCounter and must keep it between calls of one
// session.
TSmtpOutcome SmtpNextStep(TSmtpClient *client, TSmtpClient::TRequest request, int error, int &stepCounter)
{
    using R = TSmtpClient;
    // An error before QUIT marks the session failed and still sends QUIT, so the caller first gets
    // smtpFailed and later smtpNotSent. An error of QUIT itself is passed over, because by then
    // the message was either accepted at DATA or already marked failed.
    if (error != 0 && request != R::smtpQuit) {
        s_smtpSessionFailed = true;
        client->Quit();
        return smtpFailed;
    }
    const bool explicitTls = client->Security() == R::smtpTlsExplicit;
    const bool auth = client->AuthType() != R::smtpAuthNone;
    switch (request) {
    case R::smtpOpen:
        // Both marks are reset here so that an earlier session leaves no trace in a new one.
        stepCounter = 0;
        s_smtpSessionFailed = false;
        // STARTTLS needs EHLO, so explicit TLS always greets with EHLO.
        if (auth || explicitTls)
            client->Ehlo();
        else
            client->Helo();
        return smtpContinue;
    case R::smtpHelo:
    case R::smtpAuth:
        client->MailFrom();
        return smtpContinue;
    case R::smtpEhlo:
        // Under explicit TLS, EHLO finishes twice. The counter tells the two apart: at 0 it leads
        // to STARTTLS, at 1 it goes on to the login or MAIL FROM.
        if (explicitTls && stepCounter == 0) {
            stepCounter = 1;
            client->StartTls();
        } else if (auth) {
            client->Auth();
        } else {
            client->MailFrom();
        }
        return smtpContinue;
    case R::smtpStartTls:
        // The server forgets the first greeting once TLS is on, so its capabilities, the login
        // methods among them, must be asked for again.
        client->Ehlo();
        return smtpContinue;
    case R::smtpMailFrom:
        client->RcptTo();
        return smtpContinue;
    case R::smtpRcptTo:
        client->Data();
        return smtpContinue;
    case R::smtpData:
        client->Quit();
        return smtpContinue;
    case R::smtpQuit:
        // QUIT closes both good and failed sessions, so the cursor is restored here for both, and
        // the mark set earlier decides the answer.
        smtpSetWaitCursor(false);
        return s_smtpSessionFailed ? smtpNotSent : smtpSent;
    default:
        return smtpUnexpected;
    }
}

// --- sending window ------------------------------------------------------------------------------

TfmSendFiles::TfmSendFiles(IZRNMailManager *manager, QWidget *parent) : TDForm(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("fmSendFiles"));
    setWindowTitle(QStringLiteral("Отправка файлов"));
    // The client is a child of the window, so it cannot outlive the form whose slots are connected
    // to it.
    m_client = CreateSmtpClient(this);

    auto *layout = new QVBoxLayout(this);
    m_info = new QLabel(this);
    m_info->setWordWrap(true);
    layout->addWidget(m_info);

    m_recipientPanel = new QWidget(this);
    auto *rcpt = new QHBoxLayout(m_recipientPanel);
    rcpt->setContentsMargins(0, 0, 0, 0);
    rcpt->addWidget(new QLabel(QStringLiteral("Получатель сообщения"), m_recipientPanel));
    m_recipient = new QLineEdit(m_recipientPanel);
    m_recipient->setObjectName(QStringLiteral("rcptedit"));
    rcpt->addWidget(m_recipient, 1);
    layout->addWidget(m_recipientPanel);
    m_recipientPanel->hide();

    m_choose = new QAction(QStringLiteral("Выбор из справочника"), this);
    m_choose->setEnabled(m_manager != nullptr);
    m_recipient->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_recipient->addAction(m_choose);
    // The filter lets a double click in the field open the choice of recipient, next to the
    // context menu action.
    m_recipient->installEventFilter(this);
    connect(m_choose, &QAction::triggered, this, &TfmSendFiles::ChooseRecipient);

    auto *box = new QGroupBox(QStringLiteral("Протокол обмена"), this);
    auto *boxLayout = new QVBoxLayout(box);
    m_log = new QPlainTextEdit(box);
    m_log->setReadOnly(true);
    boxLayout->addWidget(m_log);
    layout->addWidget(box, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_send = smtpButton(QStringLiteral("Отправить"), buttons);
    QPushButton *cancel = smtpButton(QStringLiteral("Отмена"), buttons);
    layout->addLayout(buttons);
    connect(m_send, &QPushButton::clicked, this, &TfmSendFiles::SendClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(m_client, &TSmtpClient::Display, this, [this](const QString &line) {
        m_log->appendPlainText(line);
        m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
    });
    connect(m_client, &TSmtpClient::RequestDone, this, &TfmSendFiles::requestDone);
    resize(520, 360);
}

TfmSendFiles::~TfmSendFiles()
{
    // A window closed in mid-session never gets to handle the finished QUIT, so the wait cursor is
    // taken off here.
    smtpSetWaitCursor(false);
}

void TfmSendFiles::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    TData3Ini().WriteString(section, QStringLiteral("rcptedit"), m_recipient->text());
}

void TfmSendFiles::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    m_recipient->setText(TData3Ini().ReadString(section, QStringLiteral("rcptedit"), QString()));
}

void TfmSendFiles::Prepare(const QString &subject, const QString &text, const QString &fileName,
                           const QString &recipient)
{
    Construct(); // the remembered recipient first, so a given one replaces it
    m_recipientPanel->show();
    m_subject = subject;
    if (!recipient.isEmpty())
        m_recipient->setText(recipient);
    m_info->setText(QStringLiteral("Сообщение: ") + subject + QStringLiteral("\r\n") +
                    QStringLiteral("Сервер: ") + smtpSetting("SMTP_сервер") + QStringLiteral(" порт ") +
                    smtpSetting("SMTP_порт"));
    // Splitting at LF and dropping a trailing CR accepts either kind of line end: "a\r\nb\nc"
    // gives three clean lines, which SendClick joins with CRLF.
    m_body = text.split(QStringLiteral("\n"));
    for (QString &line : m_body)
        if (line.endsWith(u'\r'))
            line.chop(1);
    m_files = QStringList{fileName};
}

void TfmSendFiles::SendClick()
{
    // Remains the result if the attempt goes no further: no recipient, a recipient the manager
    // rejects, or a send that did not start.
    m_resultCode = -2;
    const QString recipient = m_recipient->text().trimmed();
    if (recipient.isEmpty())
        return;
    // Without a manager the address is not checked; with one, any answer other than S_OK stops the
    // send.
    if (m_manager && m_manager->mailvalidate(recipient) != S_OK)
        return;
    bool started = false;
    try {
        started = StartSendMail(m_client, m_subject, m_body.join(QStringLiteral("\r\n")), m_files,
                                QStringList{recipient});
    } catch (const EZRNError &e) {
        // The message could not be composed and no connection was opened, so the button stays
        // enabled for another try.
        ShowErrorMsg(e.message());
        return;
    }
    if (started) {
        // Stays disabled until requestDone sees the end of the session, so a second click cannot
        // start another send meanwhile.
        m_send->setEnabled(false);
        m_resultCode = 0;
        m_log->clear();
    }
}

void TfmSendFiles::ChooseRecipient()
{
    // The action is disabled without a manager, but a double click reaches this method directly,
    // so the check is needed here too.
    if (!m_manager)
        return;
    // The manager receives the current text as a starting point, and the field changes only when
    // it answers S_OK.
    QString address = m_recipient->text();
    if (m_manager->mailselect(&address) == S_OK)
        m_recipient->setText(address);
}

bool TfmSendFiles::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_recipient && event->type() == QEvent::MouseButtonDblClick) {
        ChooseRecipient();
        // Reporting the event as handled keeps the line edit from also selecting a word.
        return true;
    }
    return TDForm::eventFilter(watched, event);
}

void TfmSendFiles::requestDone(TSmtpClient::TRequest request, int error)
{
    const TSmtpOutcome outcome = SmtpNextStep(m_client, request, error, m_step);
    // Only these two outcomes end a session. After smtpFailed a QUIT is still under way, so the
    // button must stay disabled.
    if (outcome == smtpSent || outcome == smtpNotSent)
        m_send->setEnabled(true);
    m_sent = outcome == smtpSent;
    // The code of the request that failed stays: the QUIT after it answers 0.
    if (error != 0)
        m_resultCode = error;
    switch (outcome) {
    case smtpFailed:
        m_log->appendPlainText(QStringLiteral("E: error %1").arg(error));
        break;
    case smtpSent:
        m_log->appendPlainText(QStringLiteral("I: Сообщение отправлено."));
        break;
    case smtpNotSent:
        m_log->appendPlainText(QStringLiteral("E: Сообщение не отправлено."));
        break;
    case smtpUnexpected:
        m_log->appendPlainText(QStringLiteral("E: another request! (%1)").arg(int(request)));
        break;
    case smtpContinue:
        break;
    }
    // Only success closes the window; after a failure it stays open with the log readable and the
    // button enabled for another attempt.
    if (m_sent)
        accept();
}

QString SendFilesDialog(const QString &subject, const QString &text, const QString &fileName,
                        IZRNMailManager *manager, const QString &recipient)
{
    TfmSendFiles form(manager, QApplication::activeWindow());
    form.Prepare(subject, text, fileName, recipient);
    form.exec();
    // With a manager the result is reported through mailsent and the returned text is empty even
    // when nothing was sent. Only without a manager does the caller learn of a failure from the
    // text.
    if (manager) {
        manager->mailsent(form.Sent() ? 0 : form.ResultCode());
        return QString();
    }
    return form.Sent() ? QString() : QStringLiteral("Сообщение не отправлено");
}

// --- test window -----------------------------------------------------------------------------

TfmSMTP::TfmSMTP(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmSMTP"));
    setWindowTitle(QStringLiteral("Сообщение в ЗРН"));
    m_client = CreateSmtpClient(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Тема"), this));
    m_subject = new QLineEdit(QStringLiteral("Тест настроек программы Ворсилан"), this);
    m_subject->setEnabled(false);
    layout->addWidget(m_subject);
    layout->addWidget(new QLabel(QStringLiteral("Сообщение"), this));
    m_memo = new QPlainTextEdit(QStringLiteral("Пробное сообщение от программы Ворсилан"), this);
    m_memo->setReadOnly(true);
    layout->addWidget(m_memo, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_send = smtpButton(QStringLiteral("Отправить сообщение"), buttons);
    m_send->setEnabled(false);
    QPushButton *cancel = smtpButton(QStringLiteral("Отмена"), buttons);
    layout->addLayout(buttons);
    connect(m_send, &QPushButton::clicked, this, &TfmSMTP::SendClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(m_client, &TSmtpClient::Display, this,
            [this](const QString &line) { m_memo->appendPlainText(line); });
    connect(m_client, &TSmtpClient::RequestDone, this, &TfmSMTP::requestDone);
    resize(480, 320);
    // The send starts once the window runs, as the posted message did.
    QTimer::singleShot(0, this, &TfmSMTP::SendClick);
}

TfmSMTP::~TfmSMTP()
{
    smtpSetWaitCursor(false);
}

void TfmSMTP::SendClick()
{
    bool started = false;
    m_lastError = 0;
    try {
        const QString text = m_memo->toPlainText();
        // The test message goes to the configured sender address itself, with no attachments.
        started = StartSendMail(m_client, m_subject->text(), text, QStringList(),
                                QStringList{smtpSetting("SMTP_элпочта").trimmed()});
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    m_send->setEnabled(started);
}

void TfmSMTP::requestDone(TSmtpClient::TRequest request, int error)
{
    const TSmtpOutcome outcome = SmtpNextStep(m_client, request, error, m_step);
    // The QUIT after a failure reports its own code, usually 0, so only non-zero codes are kept.
    // The smtpNotSent branch then shows the one that broke the session.
    if (error != 0)
        m_lastError = error;
    if (outcome == smtpSent) {
        m_sent = true;
        ShowInfoMsg(QStringLiteral("Проверка настроек прошла успешно."));
        accept();
    } else if (outcome == smtpNotSent) {
        ShowErrorMsg(QStringLiteral("Проверка настроек завершена аварийно. %1").arg(m_lastError));
        m_lastError = 0;
    }
}

// Blocks until the window closes. True only when the server took the message; cancelling the
// window gives false.
bool TestSmtpSettings()
{
    TfmSMTP form(QApplication::activeWindow());
    form.exec();
    return form.Sent();
}

HRESULT TZRNMailService::SendFiles(const QString &subject, const QString &message, const QString &fileNames,
                                   const QString &recipient, IZRNMailManager *manager, QString *error)
{
    // A message that was not sent is no failed call: S_OK is returned and the text lands in error.
    // The second lambda serves the case where the first one throws, handing on the text of the
    // failure.
    return ComGuard(
        [&] {
            const QString e = SendFilesDialog(subject, message, fileNames, manager, recipient);
            if (error)
                *error = e;
            return S_OK;
        },
        [&](const QString &text) {
            if (error)
                *error = text;
        });
}

HRESULT TZRNMailService::TestSmtpSettings()
{
    // The leading "::" selects the free function; without it the name would mean this very method.
    // An unsuccessful test gives S_FALSE, which counts as success for SUCCEEDED, so callers must
    // compare with S_OK.
    return ComGuard([] { return ::TestSmtpSettings() ? S_OK : S_FALSE; });
}

IZRNMailService *DecldeskCreateMailService()
{
    // Detach hands the single reference to the caller as a raw pointer; the loader's Attach in the
    // program takes it over.
    return MakeCom<TZRNMailService>().Detach();
}
