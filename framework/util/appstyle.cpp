// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/appstyle.h"

#include "framework/util/imageread.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOption>

TAppStyle::TAppStyle() : QProxyStyle(QApplication::style() ? QApplication::style()->name() : QString()) {}

QIcon TAppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                              const QWidget *widget) const
{
    if (standardIcon == SP_ToolBarHorizontalExtensionButton ||
        standardIcon == SP_ToolBarVerticalExtensionButton) {
        // the direction as the common style takes it: the option's, else the application's
        const bool rightToLeft =
            option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        const QIcon icon = extensionIcon(standardIcon == SP_ToolBarVerticalExtensionButton, rightToLeft);
        if (!icon.isNull())
            return icon;
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

QIcon TAppStyle::extensionIcon(bool vertical, bool rightToLeft) const
{
    QIcon &icon = m_extension[vertical ? 2 : rightToLeft ? 1 : 0];
    if (!icon.isNull())
        return icon;
    static const char *const horizontal[] = {"toolbar-ext-h-8", "toolbar-ext-h-16", "toolbar-ext-h-32"};
    static const char *const horizontalRtl[] = {"toolbar-ext-h-rtl-8", "toolbar-ext-h-rtl-16",
                                                "toolbar-ext-h-rtl-32"};
    static const char *const verticalFiles[] = {"toolbar-ext-v-5", "toolbar-ext-v-10", "toolbar-ext-v-20"};
    const char *const *files = vertical ? verticalFiles : rightToLeft ? horizontalRtl : horizontal;
    QIcon built;
    for (int i = 0; i < 3; ++i) {
        const QImage image = ReadImageOfFormat(
            QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1.png").arg(QLatin1String(files[i])),
            "png");
        if (image.isNull())
            return {}; // not this Qt's images: the style's own
        built.addPixmap(QPixmap::fromImage(image));
    }
    icon = built;
    return icon;
}

void InstallAppStyle()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        !qobject_cast<TAppStyle *>(QApplication::style()))
        QApplication::setStyle(new TAppStyle);
}
