// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/dialoganswers.h"

#include <gtest/gtest.h>

// Puts itself between the program's dialogs and the test: the constructor swaps in its own message
// and file handlers and keeps the old ones, which the destructor puts back. Each request takes the
// front of its queue or falls to the guard's answer, and is then recorded. Nested objects must end
// in reverse order of creation, or a stale handler comes back.
TDialogAnswers::TDialogAnswers()
{
    m_previous = SetTaskMessageHandler([this](TTaskMessage &m) { return handle(m); });
    m_previousFile = SetFileDialogHandler([this](TFileDialogRequest &r) { return handleFile(r); });
}

TDialogAnswers::~TDialogAnswers()
{
    SetTaskMessageHandler(std::move(m_previous));
    SetFileDialogHandler(std::move(m_previousFile));
}

QStringList TDialogAnswers::texts() const
{
    QStringList r;
    for (const TTaskMessage &m : m_shown)
        r.append(m.text);
    return r;
}

namespace {

// The answer to a message nobody queued one for.
int unqueuedAnswer(const TTaskMessage &m)
{
    // True as well when no standard button is set, so a box with only custom buttons counts as a
    // message, not a question.
    if ((m.buttons & ~tdbOk) == 0) {
        // A message: OK, or the default of its custom buttons.
        int id = idOk;
        for (const TTaskButton &b : m.customButtons)
            if (b.id == m.defaultButton)
                id = b.id;
        return id;
    }
    ADD_FAILURE() << "unexpected question: " << m.caption.toStdString() << " " << m.text.toStdString();
    return idCancel;
}

bool unqueuedFileAnswer(const TFileDialogRequest &r)
{
    ADD_FAILURE() << "unexpected file dialog: " << r.title.toStdString();
    return false;
}

} // namespace

void InstallDialogGuard()
{
    SetTaskMessageHandler([](TTaskMessage &m) { return unqueuedAnswer(m); });
    SetFileDialogHandler([](TFileDialogRequest &r) { return unqueuedFileAnswer(r); });
}

int TDialogAnswers::handle(TTaskMessage &m)
{
    int id = 0;
    if (!m_queue.isEmpty()) {
        const TAnswer a = m_queue.takeFirst();
        id = a.id;
        // A queued tick counts only if the message has a check box, which its non-empty text
        // shows.
        m.verificationChecked = a.tick && !m.verificationText.isEmpty();
        m.radioButton = a.radio;
    } else {
        id = unqueuedAnswer(m);
    }
    // Recorded after answering, so the copy holds the tick and radio choice.
    m_shown.append(m);
    return id;
}

bool TDialogAnswers::handleFile(TFileDialogRequest &r)
{
    bool confirm = false;
    if (!m_fileQueue.isEmpty()) {
        const TFileAnswer a = m_fileQueue.takeFirst();
        confirm = a.confirm;
        r.selected = a.files;
    } else {
        confirm = unqueuedFileAnswer(r);
    }
    m_fileRequests.append(r);
    return confirm;
}
