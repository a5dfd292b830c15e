// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/startpainthold.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <utility>

TStartPaintHold::TStartPaintHold(QWidget *window, int mostMs)
{
    if (!window || !window->updatesEnabled())
        return;
    m_window = window;
    window->setUpdatesEnabled(false);
    m_most.setSingleShot(true);
    QObject::connect(&m_most, &QTimer::timeout, window, [this] { End(); });
    m_most.start(mostMs);
}

TStartPaintHold::~TStartPaintHold()
{
    QObject::disconnect(m_waits);
}

void TStartPaintHold::EndAtFirstWait()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!m_window || !dispatcher || m_waits)
        return;
    m_waits =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_window, [this] { End(); });
}

void TStartPaintHold::End()
{
    m_most.stop();
    QObject::disconnect(m_waits);
    QWidget *window = std::exchange(m_window, nullptr);
    if (!window)
        return;
    window->setUpdatesEnabled(true);
    // What was marked before the hold keeps the window dirty, but the update
    // request that went with it was spent meanwhile: the update just made
    // asks for none. A request still waiting takes this one's place, and a
    // loop begun inside the event being delivered (a modal question) would
    // not deliver it before anything else is posted: the loop is woken.
    QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}
