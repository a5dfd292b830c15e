// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/app/application.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"

namespace {

TAppExceptionHandler &appExceptionHandler()
{
    static TAppExceptionHandler handler;
    return handler;
}

} // namespace

TDeclApplication::TDeclApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TDeclApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        HandleAppException(e);
    } catch (...) {
        HandleAppException(EZRNError(QStringLiteral("Неизвестная ошибка")));
    }
    return false;
}

TAppExceptionHandler SetAppExceptionHandler(TAppExceptionHandler handler)
{
    return std::exchange(appExceptionHandler(), std::move(handler));
}

void HandleAppException(const std::exception &error)
{
    if (const TAppExceptionHandler &handler = appExceptionHandler()) {
        handler(error);
        return;
    }
    const auto *zrn = dynamic_cast<const EZRNError *>(&error);
    ShowErrorMsg(zrn ? zrn->message() : QString::fromUtf8(error.what()));
}
