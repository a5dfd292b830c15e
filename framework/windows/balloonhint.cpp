// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/balloonhint.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>

// Shows one reusable pop-up next to a control and hides it by a single-shot timer or on request.
// ActivateHint first cancels the hint on show, builds the window on its first use, then fills,
// sizes, places and shows it and starts the timer. The timeout runs the same CancelHint that
// callers use. Hiding keeps the window and the last control, title, text and icon kind for the
// next call and the getters.
TBalloonHint::TBalloonHint(QObject *owner) : QObject(owner)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TBalloonHint::CancelHint);
}

TBalloonHint::~TBalloonHint()
{
    // The pop-up has no parent widget that would delete it; its labels and layout go with it.
    delete m_popup;
}

void TBalloonHint::ActivateHint(QWidget *control, const QString &text, int iconKind, const QString &title,
                                int visibleTime)
{
    // Comes before the null test, so a call without a control still hides the current hint, and an
    // old timeout cannot cut the new hint short.
    CancelHint();
    if (!control)
        return;
    if (!m_popup) {
        m_popup = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        m_popup->setObjectName(QStringLiteral("BalloonHint"));
        m_popup->setFrameShape(QFrame::Box);
        m_popup->setAutoFillBackground(true);
        QPalette palette = m_popup->palette();
        palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
        palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ToolTipText));
        m_popup->setPalette(palette);
        auto *layout = new QGridLayout(m_popup);
        m_iconLabel = new QLabel(m_popup);
        m_titleLabel = new QLabel(m_popup);
        QFont bold = m_titleLabel->font();
        bold.setBold(true);
        m_titleLabel->setFont(bold);
        m_textLabel = new QLabel(m_popup);
        m_textLabel->setWordWrap(true);
        layout->addWidget(m_iconLabel, 0, 0, 2, 1, Qt::AlignTop);
        layout->addWidget(m_titleLabel, 0, 1);
        layout->addWidget(m_textLabel, 1, 1);
    }
    m_control = control;
    m_title = title;
    m_text = text;
    m_icon = iconKind;
    // Entry 0 only fills the place of "no icon", so that kinds 1 to 3 index the array directly.
    QStyle::StandardPixmap pixmaps[] = {QStyle::SP_CustomBase, QStyle::SP_MessageBoxInformation,
                                        QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical};
    if (iconKind >= 1 && iconKind <= 3)
        m_iconLabel->setPixmap(QApplication::style()->standardIcon(pixmaps[iconKind]).pixmap(24, 24));
    else
        m_iconLabel->clear();
    m_iconLabel->setVisible(iconKind >= 1 && iconKind <= 3);
    m_titleLabel->setText(title);
    m_textLabel->setText(text);
    // Must precede the placing, which uses the pop-up's height for the new texts.
    m_popup->adjustSize();
    // The pop-up's left edge starts at the control's middle. For a control 80x20, position 3 puts
    // its top left corner at (40, 20) in the control's coordinates; other values put its bottom
    // edge at the control's top.
    const QPoint at = m_position == 3 ? control->mapToGlobal(QPoint(control->width() / 2, control->height()))
                                      : control->mapToGlobal(QPoint(control->width() / 2, 0)) -
                                            QPoint(0, m_popup->height());
    m_popup->move(at);
    m_popup->show();
    // With zero or a negative time the hint stays until CancelHint or the next ActivateHint.
    if (visibleTime > 0)
        m_timer.start(visibleTime);
}

void TBalloonHint::CancelHint()
{
    m_timer.stop();
    if (m_popup)
        m_popup->hide();
}

bool TBalloonHint::Showing() const
{
    return m_popup && m_popup->isVisible();
}
