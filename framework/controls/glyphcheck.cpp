// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/glyphcheck.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>

// Draws a check box whose glyph and measures come from a subclass, and turns mouse, keyboard and
// accelerator input into state changes. A left press and release inside the widget, a bare Space
// and the caption's mnemonic end in Click(), which goes through Toggle() to SetState(). The
// setters store a value and schedule a repaint, and paintEvent() later reads the fields. Setting
// the state from code emits no signal; clicked() comes from Click() alone.
TGlyphCheckControl::TGlyphCheckControl(QWidget *parent) : QWidget(parent)
{
    resize(97, 17);
    setFocusPolicy(Qt::StrongFocus);
    m_color = palette().color(QPalette::Button);
}

void TGlyphCheckControl::SetAlignment(TLeftRight alignment)
{
    m_alignment = alignment;
    update();
}

void TGlyphCheckControl::SetAllowGrayed(bool on)
{
    m_allowGrayed = on;
    // Grayed may not outlive the permission for it, so the box falls back to unchecked. Going
    // through the virtual SetState() lets a subclass see that change too.
    if (!on && m_state == cbGrayed)
        SetState(cbUnchecked);
}

void TGlyphCheckControl::SetCaption(const QString &caption)
{
    m_caption = caption;
    updateMnemonic();
    update();
}

void TGlyphCheckControl::SetState(TCheckBoxState state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

void TGlyphCheckControl::SetWordWrap(bool on)
{
    m_wordWrap = on;
    update();
}

void TGlyphCheckControl::SetCtl3D(bool on)
{
    m_ctl3D = on;
    update();
}

void TGlyphCheckControl::SetColor(const QColor &color)
{
    m_color = color;
    update();
}

void TGlyphCheckControl::Toggle()
{
    switch (m_state) {
    case cbUnchecked:
        SetState(m_allowGrayed ? cbGrayed : cbChecked);
        break;
    case cbChecked:
        SetState(cbUnchecked);
        break;
    case cbGrayed:
        SetState(cbChecked);
        break;
    }
}

void TGlyphCheckControl::Click()
{
    // The state changes before the signal, so listeners read the new one. The focus test comes
    // last because a listener may have disabled or hidden the box.
    Toggle();
    Q_EMIT clicked();
    if (isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::OtherFocusReason);
}

void TGlyphCheckControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect client = rect();
    p.fillRect(client, m_color);

    const bool glyphLeft = m_alignment == taRightJustify;
    const int glyphWidth = GlyphWidth();
    QRect textRect = client;
    if (glyphLeft)
        textRect.setLeft(TextOffset(true));
    else {
        textRect.setLeft(TextOffset(false));
        // QRect's right edge is inclusive: at width 97 with a GlyphWidth() of 13 the text ends at
        // pixel 82, and the glyph, at the default offset, starts at 84.
        textRect.setRight(client.right() - glyphWidth - 1);
    }
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic |
                      (m_wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    QRect drawn = p.boundingRect(textRect, flags, m_caption).intersected(client);
    p.setClipRect(client);
    if (!isEnabled()) {
        if (m_ctl3D) {
            // With Ctl3D a white copy one pixel down and right lies under the disabled text and
            // makes it look engraved.
            p.setPen(Qt::white);
            p.drawText(textRect.translated(1, 1), flags, m_caption);
        }
        p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    } else
        p.setPen(palette().color(QPalette::WindowText));
    p.drawText(textRect, flags, m_caption);
    if (hasFocus() && !m_caption.isEmpty()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = drawn.adjusted(-1, 0, 1, 0);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }

    const QPixmap glyph = CurrentGlyph(!isEnabled());
    if (glyph.isNull())
        return;
    const int y = (client.height() - glyph.height()) / 2;
    const int x = glyphLeft ? 0 : client.width() - RightGlyphOffset();
    // Filled first, so that the glyph's transparent parts show GlyphBackground().
    p.fillRect(QRect(x, y, glyph.width(), glyph.height()), GlyphBackground());
    p.drawPixmap(x, y, glyph);
}

void TGlyphCheckControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QWidget::mousePressEvent(event);
}

void TGlyphCheckControl::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
    QWidget::mouseReleaseEvent(event);
}

// Qt sends press, release, double click, release, so the box toggles once, on the first release.
// The base handler is not called because it forwards to mousePressEvent(), which would arm a
// second click.
void TGlyphCheckControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double click only reports the double click.
    m_pressed = false;
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
}

void TGlyphCheckControl::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TGlyphCheckControl::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut) {
        if (isEnabled()) {
            setFocus(Qt::ShortcutFocusReason);
            Click();
        }
        return true;
    }
    return QWidget::event(event);
}

void TGlyphCheckControl::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void TGlyphCheckControl::updateMnemonic()
{
    // The old accelerator is released first, or it would go on triggering the box after a caption
    // change. Id 0 means none is held; "&Print" yields Alt+P, a caption without a mnemonic an
    // empty sequence.
    if (m_shortcutId != 0)
        releaseShortcut(m_shortcutId);
    m_shortcutId = 0;
    const QKeySequence key = QKeySequence::mnemonic(m_caption);
    if (!key.isEmpty())
        m_shortcutId = grabShortcut(key);
}
