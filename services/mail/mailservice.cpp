// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mail/mailservice.h"

#include "platform/delayload/delayload.h"

#include <QtCore/QDebug>

namespace {

struct TMailApi
{
    ZRN_DELAYLOAD_MEMBER(DecldeskCreateMailService)
};

// Given to TDelayLoadLibrary below as the step that fills the TMailApi table from the opened
// library.
void mailResolve(void *library, TMailApi &api, QString &missing)
{
    ZRN_DELAYLOAD_ENTRY(library, api, missing, "", DecldeskCreateMailService)
}

class TZRNMailServiceLoader : public TInterfacedObject<IZRNMailService>
{
public:
    HRESULT SendFiles(const QString &subject, const QString &message, const QString &fileNames,
                      const QString &recipient, IZRNMailManager *manager, QString *error) override
    {
        IZRNMailService *mail = service(error);
        return mail ? mail->SendFiles(subject, message, fileNames, recipient, manager, error) : E_FAIL;
    }
    HRESULT TestSmtpSettings() override
    {
        IZRNMailService *mail = service(nullptr);
        return mail ? mail->TestSmtpSettings() : E_FAIL;
    }

private:
    // Gives a borrowed pointer, as m_service holds the reference. On failure it returns null and
    // leaves m_service empty, so the next call asks the library again. TestSmtpSettings passes no
    // error pointer, and the reason then goes only to the log.
    IZRNMailService *service(QString *error)
    {
        if (!m_service) {
            // Built at the first call that needs it and shared by all loader objects, while each
            // loader keeps a mail service of its own.
            static const TDelayLoadLibrary<TMailApi> library("libdecldesk_mail.so", 0, mailResolve);
            QString reason;
            const TMailApi *api = library.Get(&reason);
            if (!api) {
                qWarning().noquote() << "mail library not opened:" << reason;
                if (error)
                    *error = QStringLiteral("Отправка почты недоступна: %1").arg(reason);
                return nullptr;
            }
            // Attach takes over the reference the factory already counted, adding none, so one
            // release frees the service.
            m_service = ComPtr<IZRNMailService>::Attach(api->DecldeskCreateMailService());
        }
        return m_service.get();
    }

    ComPtr<IZRNMailService> m_service;
};

} // namespace

ComPtr<IZRNMailService> CreateMailServiceLoader()
{
    return MakeCom<TZRNMailServiceLoader>();
}
