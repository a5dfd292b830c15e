// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

// A picture of a window laid over it while its content is exchanged
// underneath, so that the switch does not flicker. Owned by the window it
// covers (Qt parent); main thread.
class SERVICES_EXPORT TTopControl : public QWidget
{
    Q_OBJECT

public:
    explicit TTopControl(QWidget *owner = nullptr);

    // Takes the control's size and copies the window's picture from its top
    // left corner.
    void CaptureWindow(quintptr windowHandle);
    const QPixmap &Bitmap() const { return m_bitmap; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_bitmap;
};

// Places a new snapshot over the window (the previous one is freed) and answers it.
SERVICES_EXPORT TTopControl *FreezeWindow(QWidget *window, TTopControl *previous);
