// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/appstyle.h"

#include "framework/util/imageread.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIconEngine>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleOption>

#include <memory>
#include <utility>

namespace {

// An extension arrow's icon that reads its images when it is first drawn or
// measured: a tool bar or menu bar makes its extension button (and asks for
// the arrow) at once, but shows it only when its items do not fit. The images
// are shared by the clones, so that they are read once for every bar; when
// one cannot be read (not this Qt's images) the icon is the base style's own.
class TAppStyleArrowEngine : public QIconEngine
{
public:
    struct TSource
    {
        QStringList files;
        QPointer<QStyle> base;
        QStyle::StandardPixmap arrow = QStyle::SP_ToolBarHorizontalExtensionButton;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QIcon icon;
        bool made = false;
    };

    explicit TAppStyleArrowEngine(std::shared_ptr<TSource> source) : m_source(std::move(source)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // avoid: reading the images to answer, which the button asks when it gets the icon
    bool isNull() override { return m_source->made && m_source->icon.isNull(); }
    QIconEngine *clone() const override { return new TAppStyleArrowEngine(m_source); }
    QString key() const override { return QStringLiteral("TAppStyleArrowEngine"); }

private:
    const QIcon &icon()
    {
        TSource &s = *m_source;
        if (!s.made) {
            s.made = true;
            QIcon read;
            for (const QString &file : std::as_const(s.files)) {
                const QImage image = ReadImageOfFormat(file, "png");
                if (image.isNull()) {
                    QStyleOption option;
                    option.direction = s.direction;
                    read = s.base ? s.base->standardIcon(s.arrow, &option) : QIcon();
                    break;
                }
                read.addPixmap(QPixmap::fromImage(image));
            }
            s.icon = read;
        }
        return s.icon;
    }

    std::shared_ptr<TSource> m_source;
};

} // namespace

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
    auto source = std::make_shared<TAppStyleArrowEngine::TSource>();
    for (int i = 0; i < 3; ++i)
        source->files.append(
            QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1.png").arg(QLatin1String(files[i])));
    source->base = baseStyle();
    source->arrow = vertical ? SP_ToolBarVerticalExtensionButton : SP_ToolBarHorizontalExtensionButton;
    source->direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    icon = QIcon(new TAppStyleArrowEngine(std::move(source)));
    return icon;
}

void InstallAppStyle()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        !qobject_cast<TAppStyle *>(QApplication::style()))
        QApplication::setStyle(new TAppStyle);
}
