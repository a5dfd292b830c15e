// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QString>

class QWidget;

// Saves a picture of the widget (as it draws itself, child windows such as
// menus not included) as a PNG file, making the folder when needed. Answers
// false when nothing could be grabbed or written. Works on every platform
// plugin; under Xvfb ("xvfb-run", QT_QPA_PLATFORM=xcb) it shows the fonts
// the program would use on a desktop.
bool SaveWidgetScreenshot(QWidget *widget, const QString &path);

// The folder for screenshots a test keeps: $DECLDESK_SCREENSHOT_DIR when set,
// else `fallback`.
QString ScreenshotFolder(const QString &fallback);
