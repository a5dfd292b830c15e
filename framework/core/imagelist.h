// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

// A list of equally sized pictures that menu and tool-bar items refer to by
// index, handed across interfaces by its handle (windowhandles.h). Qt
// parent-child ownership; main thread.
class FRAMEWORK_EXPORT TImageList : public QObject
{
    Q_OBJECT

public:
    explicit TImageList(int width = 16, int height = 16, QObject *owner = nullptr);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return static_cast<int>(m_images.size()); }
    // Answers the new index.
    int Add(const QPixmap &image);
    void Clear();
    // The picture of an index; null for an index out of range.
    QPixmap Image(int index) const;
    QIcon Icon(int index) const;
    quintptr Handle();

    // Draws the entry with its top-left corner at (x, y); nothing for a bad index.
    virtual void Draw(class QPainter &painter, int x, int y, int index, bool enabled = true) const;

Q_SIGNALS:
    void Changed();

private:
    int m_width;
    int m_height;
    QList<QPixmap> m_images;
};
