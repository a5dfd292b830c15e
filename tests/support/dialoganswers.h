// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/dialogs/zrn_dialogs.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

// Answers the program's messages, questions and file pickers from queues for
// one test and records every one shown. A message whose only way out is OK
// (or its default custom button) is answered without a queued answer; a
// question or a picker with an empty queue fails the test with its text and
// answers idCancel or "cancelled". Restores the previous handlers when destroyed.
class TDialogAnswers
{
public:
    TDialogAnswers();
    ~TDialogAnswers();
    TDialogAnswers(const TDialogAnswers &) = delete;
    TDialogAnswers &operator=(const TDialogAnswers &) = delete;

    // The next message gets this answer; `tick` also ticks its check box
    // ("don't show again"), `radio` picks a radio button.
    void answer(int id, bool tick = false, int radio = 0) { m_queue.append(TAnswer{id, tick, radio}); }
    void answerAndTick(int id) { answer(id, true); }
    // The next picker confirms these files (or this folder); cancelFile() cancels it.
    void answerFiles(const QStringList &files) { m_fileQueue.append(TFileAnswer{true, files}); }
    void answerFile(const QString &file) { answerFiles({file}); }
    void cancelFile() { m_fileQueue.append(TFileAnswer{false, {}}); }

    const QList<TTaskMessage> &shown() const { return m_shown; }
    QStringList texts() const;
    int pending() const { return static_cast<int>(m_queue.size() + m_fileQueue.size()); }
    const QList<TFileDialogRequest> &fileRequests() const { return m_fileRequests; }

private:
    struct TAnswer
    {
        int id;
        bool tick;
        int radio;
    };
    struct TFileAnswer
    {
        bool confirm;
        QStringList files;
    };

    int handle(TTaskMessage &m);
    bool handleFile(TFileDialogRequest &r);

    QList<TAnswer> m_queue;
    QList<TFileAnswer> m_fileQueue;
    QList<TTaskMessage> m_shown;
    QList<TFileDialogRequest> m_fileRequests;
    TTaskMessageHandler m_previous;
    TFileDialogHandler m_previousFile;
};

// Installed by the test main for the whole run: outside a TDialogAnswers a
// message with only OK is answered OK, while a question or a file picker
// fails the test with its text and is cancelled. No test ever waits for a user.
void InstallDialogGuard();
