// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/qtapp.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

void RunInEventLoop(const std::function<void()> &body, int timeoutMs)
{
    QEventLoop loop;
    bool finished = false;
    QTimer::singleShot(0, &loop, [&] {
        body();
        finished = true;
        loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        ADD_FAILURE() << "the test body did not finish within " << timeoutMs << " ms";
        loop.quit();
    });
    guard.start(timeoutMs);
    loop.exec();
    if (!finished)
        ADD_FAILURE() << "the event loop ended before the test body finished";
}

void ProcessPendingEvents()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
