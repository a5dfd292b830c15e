// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Starts Xvfb on a display number of its own choosing (-displayfd) with one
// screen of `size`; answers the display name (":N"), empty when it did not
// start within 20 seconds. The caller owns the process and ends it.
inline QString StartXvfbDisplay(QProcess &display, const QString &xvfb, const QString &size)
{
    display.setProcessChannelMode(QProcess::SeparateChannels);
    display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), size, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && clock.elapsed() < 20000 && display.state() != QProcess::NotRunning) {
        display.waitForReadyRead(100);
        number += display.readAllStandardOutput();
    }
    return number.contains('\n') ? u':' + QString::fromLatin1(number.trimmed()) : QString();
}
