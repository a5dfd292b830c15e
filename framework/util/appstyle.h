// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtWidgets/QProxyStyle>

// The program's style: the platform's own style, with the tool bars' and the
// menu bar's extension arrows read as the PNG images they are. Qt's style
// builds them through an image reader that, to learn the format, first asks
// every image format plug-in and so loads them all (and the SVG module) before
// the main window can appear; the images are the same, read when an arrow is
// first drawn or measured.
class FRAMEWORK_EXPORT TAppStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Over the style the application would make itself (its -style argument
    // included).
    TAppStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    QIcon extensionIcon(bool vertical, bool rightToLeft) const;

    mutable QIcon m_extension[3]; // horizontal, horizontal right to left, vertical
};

// Makes TAppStyle the application's style (a widget application only).
FRAMEWORK_EXPORT void InstallAppStyle();
