// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "platform/com/comptr.h"
#include "services/mail/smtpclient.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/scripthostintf.h"
#include "services/services_global.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Mail through the program's SMTP settings ("SMTP_сервер", "SMTP_порт",
// "SMTP_пользователь", "SMTP_пароль", "SMTP_элпочта", "SMTP_auth",
// "SMTPssl" of the program settings list).

// Outcomes of one step of a session.
enum TSmtpOutcome { smtpContinue = 0, smtpFailed = 1, smtpSent = 2, smtpNotSent = 3, smtpUnexpected = 4 };

// The client for the settings' encryption type.
SERVICES_EXPORT TSmtpClient *CreateSmtpClient(QObject *owner);
// Starts a session: false while the client is busy or when no server is set.
// Throws EZRNError when an attachment cannot be read.
SERVICES_EXPORT bool StartSendMail(TSmtpClient *client, const QString &subject, const QString &text,
                                   const QStringList &attachments, const QStringList &recipients);
// The next request after `request` finished with `error`; the answer says
// whether the session goes on, failed, ended sent or not sent.
SERVICES_EXPORT TSmtpOutcome SmtpNextStep(TSmtpClient *client, TSmtpClient::TRequest request, int error,
                                          int &stepCounter);

// "Отправка файлов": sends one file to a recipient the user confirms.
class SERVICES_EXPORT TfmSendFiles : public TDForm
{
    Q_OBJECT

public:
    explicit TfmSendFiles(IZRNMailManager *manager, QWidget *parent = nullptr);
    ~TfmSendFiles() override;

    void Prepare(const QString &subject, const QString &text, const QString &fileName,
                 const QString &recipient);
    int ResultCode() const { return m_resultCode; }
    bool Sent() const { return m_sent; }

    QLineEdit *RecipientEdit() const { return m_recipient; }
    QPlainTextEdit *Log() const { return m_log; }
    QPushButton *SendButton() const { return m_send; }
    QAction *ChooseAction() const { return m_choose; }

    void SendClick();
    void ChooseRecipient();

    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void requestDone(TSmtpClient::TRequest request, int error);

    ComPtr<IZRNMailManager> m_manager;
    TSmtpClient *m_client = nullptr;
    QString m_subject;
    QStringList m_body;
    QStringList m_files;
    int m_resultCode = -1;
    bool m_sent = false;
    int m_step = 0;
    QLabel *m_info = nullptr;
    QWidget *m_recipientPanel = nullptr;
    QLineEdit *m_recipient = nullptr;
    QPlainTextEdit *m_log = nullptr;
    QPushButton *m_send = nullptr;
    QAction *m_choose = nullptr;
};

// "Сообщение в ЗРН": the test message of the mail settings to the sender's own address.
class SERVICES_EXPORT TfmSMTP : public TDForm
{
    Q_OBJECT

public:
    explicit TfmSMTP(QWidget *parent = nullptr);
    ~TfmSMTP() override;

    bool Sent() const { return m_sent; }
    QPlainTextEdit *Memo() const { return m_memo; }
    QPushButton *SendButton() const { return m_send; }
    void SendClick();

private:
    void requestDone(TSmtpClient::TRequest request, int error);

    TSmtpClient *m_client = nullptr;
    int m_step = 0;
    int m_lastError = 0;
    bool m_sent = false;
    QLineEdit *m_subject = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QPushButton *m_send = nullptr;
};

// Runs "Отправка файлов"; answers "Сообщение не отправлено" when no manager
// was given and nothing was sent, else an empty text. With a manager its
// mailsent gets the result code after the window closes.
SERVICES_EXPORT QString SendFilesDialog(const QString &subject, const QString &text, const QString &fileName,
                                        IZRNMailManager *manager, const QString &recipient);
// Runs the settings test; true only when the test message was sent.
SERVICES_EXPORT bool TestSmtpSettings();

// The mail service the scripts reach through the server object.
class SERVICES_EXPORT TZRNMailService : public TInterfacedObject<IZRNMailService>
{
public:
    HRESULT SendFiles(const QString &subject, const QString &message, const QString &fileNames,
                      const QString &recipient, IZRNMailManager *manager, QString *error) override;
    HRESULT TestSmtpSettings() override;
};
