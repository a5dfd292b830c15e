// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

// Grabs a widget into a pixmap and writes it as PNG; a test can build the path from the folder
// chosen here.
bool SaveWidgetScreenshot(QWidget *widget, const QString &path)
{
    if (!widget)
        return false;
    QCoreApplication::processEvents(); // let pending layouts and paints land first
    const QPixmap picture = widget->grab();
    if (picture.isNull())
        return false;
    // A failure here surfaces below, as save() cannot write without the folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return picture.save(path, "PNG");
}

QString ScreenshotFolder(const QString &fallback)
{
    const QString folder = qEnvironmentVariable("DECLDESK_SCREENSHOT_DIR");
    // A variable set but empty also gives the fallback.
    return folder.isEmpty() ? fallback : folder;
}
