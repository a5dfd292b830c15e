// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/dialogs/zrn_dialogs.h"

#include <QtCore/QList>

// Answers the program's messages and questions from a queue for one test and
// records every one shown. A message with only OK is answered idOk without a
// queued answer; a question with an empty queue fails the test and answers
// idCancel. Restores the previous handler when destroyed.
class TDialogAnswers
{
public:
    TDialogAnswers();
    ~TDialogAnswers();
    TDialogAnswers(const TDialogAnswers &) = delete;
    TDialogAnswers &operator=(const TDialogAnswers &) = delete;

    void answer(int id) { m_queue.append(id); }
    const QList<TTaskMessage> &shown() const { return m_shown; }
    QStringList texts() const;
    int pending() const { return static_cast<int>(m_queue.size()); }

private:
    int handle(const TTaskMessage &m);

    QList<int> m_queue;
    QList<TTaskMessage> m_shown;
    TTaskMessageHandler m_previous;
};
