// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtWidgets/QApplication>

#include <exception>
#include <functional>

// The application object of the program: an exception that escapes an event
// handler is handed to the installed handler (the main window's) instead of
// ending the program. Main thread.
class SERVICES_EXPORT TDeclApplication : public QApplication
{
    Q_OBJECT

public:
    TDeclApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

using TAppExceptionHandler = std::function<void(const std::exception &error)>;
// Installs the handler of every exception that reaches the message loop;
// returns the previous one.
SERVICES_EXPORT TAppExceptionHandler SetAppExceptionHandler(TAppExceptionHandler handler);
// Hands the exception to the handler; without one its text is shown as an error.
SERVICES_EXPORT void HandleAppException(const std::exception &error);

// The program's diagnostics (Qt's and its own qDebug/qInfo/qWarning) go to the
// host log (zrn_log.h), not to the terminal: a user who started the program
// needs none of them. Critical and fatal messages, and with the verbose log
// level everything, are also written to stderr. Returns the previous handler.
// Any thread.
SERVICES_EXPORT QtMessageHandler InstallProgramMessageHandler();
