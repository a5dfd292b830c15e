// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/qtapp.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>

// Lets tests run code that needs a live Qt event loop: a body started inside a loop with a time
// limit, a drain of queued events, and an action on a modal window. WhenModal returns at once, so
// it must be called before the code that opens the window and blocks in its own loop.
void RunInEventLoop(const std::function<void()> &body, int timeoutMs)
{
    QEventLoop loop;
    bool finished = false;
    // The zero timer starts the body only once exec runs; a quit before that would have no effect.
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
    // processEvents alone can leave deleteLater objects alive, so their deletion is sent
    // explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WhenModal(std::function<void(QWidget *)> act, int timeoutMs)
{
    auto poll = std::make_shared<std::function<void()>>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    *poll = [act = std::move(act), poll, clock, timeoutMs] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            act(w);
            *poll = nullptr; // frees the closure, which holds itself
        } else if (clock->elapsed() > timeoutMs) {
            ADD_FAILURE() << "no modal window ran within " << timeoutMs << " ms";
            *poll = nullptr;
        } else {
            QTimer::singleShot(20, *poll);
        }
    };
    QTimer::singleShot(20, *poll);
}
