// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/gpanel.h"

#include "framework/forms/zrn_themes.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>

namespace {

// Draws a bordered text box that can be switched between passive and active and, when active, acts
// as a link to another control. SetGPanelState() sets the state and derives focus policy and
// cursor from it; painting underlines the caption of an active box. A left press and release
// inside lead to click(), which emits clicked() and, for an active box, takes the focus and
// triggers the linked control. Focus changes also set the background colour, so one given to
// SetColor() lasts only until the focus next leaves.
QColor gpanelButtonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

} // namespace

TGPanel::TGPanel(QWidget *parent) : QWidget(parent), m_color(gpanelButtonFace())
{
    setFocusPolicy(Qt::NoFocus);
}

void TGPanel::SetCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TGPanel::SetColor(const QColor &color)
{
    m_color = color;
    update();
}

void TGPanel::SetCaptionWidth(int width)
{
    m_captionWidth = width;
    update();
}

void TGPanel::SetBorder(bool on)
{
    m_border = on;
    update();
}

// The enabled flag and MyTabStop are read only at this moment, so call this again after changing
// either of them.
void SetGPanelState(TGPanel *panel, quint8 state)
{
    if (!panel)
        return;
    if (panel->isEnabled()) {
        panel->m_state = state;
        const bool active = state == TGPanel::Active;
        // A right click focuses any panel; only an active one is a tab stop.
        panel->setFocusPolicy(active && panel->m_myTabStop ? Qt::StrongFocus : Qt::ClickFocus);
        panel->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else {
        panel->m_state = TGPanel::Passive;
        panel->setFocusPolicy(Qt::ClickFocus);
        panel->setCursor(Qt::ArrowCursor);
    }
    panel->update();
}

void TGPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
    QFont f = font();
    f.setBold(false);
    f.setUnderline(m_state == Active);
    p.setFont(f);
    if (m_border) {
        p.setPen(palette().color(QPalette::Shadow));
        // A one-pixel pen draws one pixel past the rectangle's size, so without the shrink the
        // right and bottom lines would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
    QRect text = rect().adjusted(6, 4, -2, -2);
    // The left edge stays at 6: a panel 200 wide gives the text 192 pixels, a caption width of 120
    // gives it 120.
    if (m_captionWidth > 0)
        text.setWidth(m_captionWidth);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs, m_caption);
}

void TGPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QWidget::mousePressEvent(event);
}

void TGPanel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    // Cleared before click(), whose listeners may run any code, so that no stale press is left
    // behind.
    m_pressed = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
    QWidget::mouseReleaseEvent(event);
}

void TGPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
}

void TGPanel::click()
{
    Q_EMIT clicked();
    // Passive panels emit clicked() as well but stop here. The state is read after the signal, so
    // a listener can still change it.
    if (m_state != Active)
        return;
    setFocus(Qt::MouseFocusReason);
    // The QPointer is null once the control is destroyed, even by a clicked() listener.
    if (QWidget *control = m_clickControl) {
        // The control's own double-click signal when it has one, else a double click.
        if (control->metaObject()->indexOfSignal("doubleClicked()") >= 0) {
            // Emits the control's signal directly, without a mouse event. Only a signal without
            // arguments matches the lookup; one that carries an argument gets the synthetic double
            // click below.
            QMetaObject::invokeMethod(control, "doubleClicked", Qt::DirectConnection);
            return;
        }
        const QPointF centre = QRectF(control->rect()).center();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, centre, control->mapToGlobal(centre), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &dbl);
    }
}

void TGPanel::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Darkened from the button face and not from m_color, so repeated focusing does not add up.
    if (m_state == Active)
        SetColor(DarkenColor(gpanelButtonFace(), 10));
}

void TGPanel::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    SetColor(gpanelButtonFace());
}
