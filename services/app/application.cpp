// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/app/application.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QThreadPool>

#include <cstdio>

namespace {

void appMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const bool serious = type == QtCriticalMsg || type == QtFatalMsg;
    switch (type) {
    case QtDebugMsg:
        WriteLog(text, QStringLiteral("DEBUG"), 2);
        break;
    case QtInfoMsg:
        LogInfo(text, 0);
        break;
    case QtWarningMsg:
        WriteLog(text, QStringLiteral("WARNING"), 0);
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        LogError(text, 0);
        break;
    }
    if (serious || IsVerboseLogging()) {
        const QByteArray line = text.toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
}

TAppExceptionHandler &appExceptionHandler()
{
    static TAppExceptionHandler handler;
    return handler;
}

} // namespace

TDeclApplication::TDeclApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // Qt's raster engine hands every fill of 96 lines or more (the style's
    // one-pixel lines of a header, a frame or a scroll bar) to the global
    // pool in pieces and waits for them: with a thread for each processor it
    // started a new thread for each piece of the first paints and woke
    // sleeping processors for a few microseconds' work. One thread does it.
    // Nothing of ours runs there (the jobs and the icons' read-ahead have
    // pools of their own).
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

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

QtMessageHandler InstallProgramMessageHandler()
{
    return qInstallMessageHandler(appMessage);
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
