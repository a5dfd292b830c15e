// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A modal window that a command opens and waits on (the Excel import's, a
// module's dialog): `work` runs on it once it is shown, so the test can look
// at it and close it. Polls every 5 ms for up to 4 s; `found` says whether it came.

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

inline std::shared_ptr<bool> WhenWindowShown(const QString &objectName, std::function<void(QWidget *)> work)
{
    auto found = std::make_shared<bool>(false);
    auto *timer = new QTimer;
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, objectName, work, found, tries] {
        QWidget *shown = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == objectName && w->isVisible())
                shown = w;
        if (!shown && ++*tries < 800)
            return;
        timer->stop();
        timer->deleteLater();
        if (shown) {
            *found = true;
            work(shown);
        }
    });
    timer->start();
    return found;
}
