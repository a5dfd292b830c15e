// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/imagelist.h"

#include "framework/core/windowhandles.h"

#include <QtGui/QPainter>

TImageList::TImageList(int width, int height, QObject *owner)
    : QObject(owner), m_width(width), m_height(height)
{}

int TImageList::Add(const QPixmap &image)
{
    m_images.append(image);
    Q_EMIT Changed();
    return Count() - 1;
}

void TImageList::Clear()
{
    m_images.clear();
    Q_EMIT Changed();
}

QPixmap TImageList::Image(int index) const
{
    return index >= 0 && index < Count() ? m_images[index] : QPixmap();
}

QIcon TImageList::Icon(int index) const
{
    const QPixmap image = Image(index);
    return image.isNull() ? QIcon() : QIcon(image);
}

quintptr TImageList::Handle()
{
    return HandleOf(this);
}

void TImageList::Draw(QPainter &painter, int x, int y, int index, bool enabled) const
{
    const QPixmap image = Image(index);
    if (image.isNull())
        return;
    if (enabled) {
        painter.drawPixmap(x, y, image);
        return;
    }
    painter.drawPixmap(x, y, QIcon(image).pixmap(image.size(), QIcon::Disabled));
}
