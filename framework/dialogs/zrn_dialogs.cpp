// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/zrn_dialogs.h"

#include <QtCore/QDebug>

#include <utility>

namespace {

TTaskMessageHandler &taskMessageHandler()
{
    static TTaskMessageHandler handler;
    return handler;
}

QString ensureQuestionEnding(const QString &text)
{
    if (text.isEmpty() || text.endsWith(u'?') || text.endsWith(u'.'))
        return text;
    return text + u'?';
}

} // namespace

TTaskMessageHandler SetTaskMessageHandler(TTaskMessageHandler handler)
{
    return std::exchange(taskMessageHandler(), std::move(handler));
}

int TaskMessageDlg(const QString &text, int type, int buttons, const QString &caption, int defaultButton)
{
    const TTaskMessageHandler &handler = taskMessageHandler();
    if (!handler) {
        qWarning().noquote() << "message not shown (no dialog service):" << caption << text;
        return 0;
    }
    return handler(TTaskMessage{text, type, buttons, caption, defaultButton});
}

void ShowInfoMsg(const QString &text, const QString &caption)
{
    TaskMessageDlg(text, mtInformation, tdbOk, caption);
}

void ShowWarningMsg(const QString &text, const QString &caption)
{
    TaskMessageDlg(text, mtWarning, tdbOk, caption);
}

void ShowErrorMsg(const QString &text, const QString &caption)
{
    TaskMessageDlg(text, mtError, tdbOk, caption);
}

bool AskYesNo(const QString &question, const QString &caption, int defaultButton)
{
    return TaskMessageDlg(ensureQuestionEnding(question), mtConfirmation, tdbYes | tdbNo, caption,
                          defaultButton) == idYes;
}

int AskYesNoCancel(const QString &text, const QString &caption, int defaultButton)
{
    return TaskMessageDlg(text, mtConfirmation, tdbYes | tdbNo | tdbCancel, caption, defaultButton);
}
