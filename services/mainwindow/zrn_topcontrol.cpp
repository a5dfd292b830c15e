// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/zrn_topcontrol.h"

#include "framework/core/windowhandles.h"

#include <QtGui/QPainter>

// Covers a window with a still picture of itself. FreezeWindow sizes a parentless control like the
// window, renders the window into its pixmap, then makes it the topmost child; painting just draws
// that pixmap. The size has to be set before the capture, because the pixmap takes its size from
// the control.
TTopControl::TTopControl(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("TopControl"));
    setCursor(Qt::WaitCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TTopControl::CaptureWindow(quintptr windowHandle)
{
    m_bitmap = QPixmap(size());
    m_bitmap.fill(Qt::transparent);
    // An unknown handle leaves the pixmap transparent.
    if (QWidget *window = WidgetFromHandle(windowHandle))
        window->render(&m_bitmap, QPoint(), QRegion(QRect(QPoint(), size())));
}

void TTopControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_bitmap);
}

TTopControl *FreezeWindow(QWidget *window, TTopControl *previous)
{
    // Freed before the capture, or the old picture would be rendered into the new one; null is
    // fine for delete.
    delete previous;
    // made without a parent first: the picture must not show the snapshot itself
    auto *snapshot = new TTopControl();
    snapshot->setGeometry(0, 0, window->width(), window->height());
    snapshot->CaptureWindow(HandleOf(window));
    snapshot->setParent(window);
    snapshot->setGeometry(0, 0, window->width(), window->height());
    snapshot->raise();
    // Needed after setParent, which hides a widget.
    snapshot->show();
    return snapshot;
}
