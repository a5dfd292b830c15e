// SPDX-License-Identifier: GPL-3.0-or-later
// zrnchrome: the browser's sub-process program. With the first parameter
// exactly "info" it shows the browser's folders ("FrameworkDirPath", "Cache")
// as the browser process sets them up; any other command line is handed,
// unchanged, to Qt WebEngine's own helper process, which runs the renderer,
// GPU and utility processes (the program's page functions are added by the
// browser process through its page scripts and channel).
#include "browser/cefstart.h"

#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "info") == 0) {
        QApplication app(argc, argv);
        TCefApplication cef;
        SetupCefApplication(cef, qEnvironmentVariable("ZRNAPPINFO_NAME"), true, true);
        const QString text = BrowserSubprocessInfoText(cef);
        std::fputs((text + u'\n').toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        // a run without a screen (a test) only prints the lines
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox(QMessageBox::NoIcon, QStringLiteral("Info"), text, QMessageBox::Ok).exec();
        return 0;
    }
    const QByteArray helper = [] {
        // the helper's path needs no application object: Qt's folders are fixed
        return QFile::encodeName(BrowserHelperPath());
    }();
    execv(helper.constData(), argv);
    std::fprintf(stderr, "zrnchrome: %s: %s\n", helper.constData(), std::strerror(errno));
    return 127;
}
