// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/dialoganswers.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

TDialogAnswers::TDialogAnswers()
{
    m_previous = SetTaskMessageHandler([this](const TTaskMessage &m) { return handle(m); });
}

TDialogAnswers::~TDialogAnswers()
{
    SetTaskMessageHandler(std::move(m_previous));
}

QStringList TDialogAnswers::texts() const
{
    QStringList r;
    for (const TTaskMessage &m : m_shown)
        r.append(m.text);
    return r;
}

int TDialogAnswers::handle(const TTaskMessage &m)
{
    m_shown.append(m);
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    if (m.buttons == tdbOk || m.buttons == 0)
        return idOk;
    ADD_FAILURE() << "unexpected question: " << m.text.toStdString();
    return idCancel;
}
