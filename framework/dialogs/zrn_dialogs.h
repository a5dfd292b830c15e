// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QString>

#include <functional>

// Every message and question of the program's own code goes through
// TaskMessageDlg. The handler that shows it is replaceable: the program
// installs the task dialog, tests install an answer queue
// (tests/support/dialoganswers.h). Without a handler nothing is shown, the
// text goes to the log output, and the result is 0.

// Dialog types.
inline constexpr int mtWarning = 0;
inline constexpr int mtError = 1;
inline constexpr int mtInformation = 2;
inline constexpr int mtConfirmation = 3;

// Common buttons (flags) and the identifiers a dialog answers.
inline constexpr int tdbOk = 1;
inline constexpr int tdbYes = 2;
inline constexpr int tdbNo = 4;
inline constexpr int tdbCancel = 8;
inline constexpr int idOk = 1;
inline constexpr int idCancel = 2;
inline constexpr int idYes = 6;
inline constexpr int idNo = 7;

struct TTaskMessage
{
    QString text;
    int type = mtInformation;
    int buttons = tdbOk;
    QString caption; // the heading above the text, not the window title
    int defaultButton = 0;
};

using TTaskMessageHandler = std::function<int(const TTaskMessage &)>;

// Installs the handler and returns the previous one. Main thread only.
FRAMEWORK_EXPORT TTaskMessageHandler SetTaskMessageHandler(TTaskMessageHandler handler);

// Shows the message; answers the pressed button's identifier, or 0 when nothing was shown.
FRAMEWORK_EXPORT int TaskMessageDlg(const QString &text, int type, int buttons,
                                    const QString &caption = QString(), int defaultButton = 0);

FRAMEWORK_EXPORT void ShowInfoMsg(const QString &text, const QString &caption = QString());
FRAMEWORK_EXPORT void ShowWarningMsg(const QString &text, const QString &caption = QString());
FRAMEWORK_EXPORT void ShowErrorMsg(const QString &text, const QString &caption = QString());
// True when the answer is Yes. A question that does not end in "?" or "." gets a "?".
FRAMEWORK_EXPORT bool AskYesNo(const QString &question, const QString &caption = QString(),
                               int defaultButton = 0);
// The pressed identifier (idYes, idNo or idCancel), or 0.
FRAMEWORK_EXPORT int AskYesNoCancel(const QString &text, const QString &caption = QString(),
                                    int defaultButton = 0);
