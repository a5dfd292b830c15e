// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

// The check-box states of the program's own check boxes.
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
// Where the text goes: taRightJustify puts the glyph on the left.
enum TLeftRight { taLeftJustify, taRightJustify };

// The behaviour the program's drawn check boxes share: the state cycle, the
// click, Space, accelerator and double-click rules and the painting around a
// glyph that each kind supplies. Qt parent-child ownership; main thread.
class FRAMEWORK_EXPORT TGlyphCheckControl : public QWidget
{
    Q_OBJECT

public:
    explicit TGlyphCheckControl(QWidget *parent = nullptr);

    TLeftRight Alignment() const { return m_alignment; }
    void SetAlignment(TLeftRight alignment);
    bool AllowGrayed() const { return m_allowGrayed; }
    void SetAllowGrayed(bool on);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    bool Checked() const { return m_state == cbChecked; }
    void SetChecked(bool checked) { SetState(checked ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const { return m_state; }
    virtual void SetState(TCheckBoxState state);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool on);
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool on);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);

    // unchecked -> checked (grayed with AllowGrayed), checked -> unchecked, grayed -> checked.
    virtual void Toggle();
    // Toggles, tells the listeners, then takes the focus when it can.
    void Click();

    QSize sizeHint() const override { return QSize(97, 17); }

Q_SIGNALS:
    void clicked();
    void doubleClicked();

protected:
    // The glyph of the current state (its disabled image when `disabled`);
    // null when there is none.
    virtual QPixmap CurrentGlyph(bool disabled) const = 0;
    // The width of the glyph area.
    virtual int GlyphWidth() const = 0;
    // Where the text starts with the glyph on the left, and on the right.
    virtual int TextOffset(bool glyphLeft) const = 0;
    // Where the glyph goes with the glyph on the right, from the right edge.
    virtual int RightGlyphOffset() const { return GlyphWidth(); }
    // What shows through the glyph's transparent parts.
    virtual QColor GlyphBackground() const { return m_color; }

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateMnemonic();

    TLeftRight m_alignment = taRightJustify;
    bool m_allowGrayed = false;
    bool m_wordWrap = false;
    bool m_ctl3D = true;
    bool m_pressed = false;
    int m_shortcutId = 0;
    TCheckBoxState m_state = cbUnchecked;
    QString m_caption;
    QColor m_color;
};
