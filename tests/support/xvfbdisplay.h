// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>

// Starts Xvfb on a display number of its own choosing (-displayfd) with one
// screen of `size`; answers the display name (":N"), empty when it did not
// start within 20 seconds. The caller owns the process and ends it.
//
// The server keeps its state when its last client leaves (-noreset): a reset
// between two clients (a program killed, the next not yet connected, xdotool
// asking in between) refused connections for a moment and compiled the
// keymap again. Its messages go nowhere: nobody reads them, and once they
// had filled the pipe the server stopped in its write and answered no one.
inline QString StartXvfbDisplay(QProcess &display, const QString &xvfb, const QString &size)
{
    display.setProcessChannelMode(QProcess::SeparateChannels);
    display.setStandardErrorFile(QProcess::nullDevice());
    display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), size, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                         QStringLiteral("-noreset")});
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && clock.elapsed() < 20000 && display.state() != QProcess::NotRunning) {
        display.waitForReadyRead(100);
        number += display.readAllStandardOutput();
    }
    return number.contains('\n') ? u':' + QString::fromLatin1(number.trimmed()) : QString();
}

// Waits until the display `name` answers a client (xdotool asks its size),
// at most `ms`; answers whether it did. A program started before it answers
// would end on "could not connect to display".
inline bool XvfbDisplayAnswers(const QString &name, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
        if (tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
            return true;
        QThread::msleep(200);
    } while (clock.elapsed() < ms);
    return false;
}
