// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// The box panel of the older document sheets: its caption is the box's
// text; an active box is underlined, clickable and opens its editor through
// the linked control's double-click action. Main thread.
class FRAMEWORK_EXPORT TGPanel : public QWidget
{
    Q_OBJECT

public:
    enum : quint8 { Passive = 0, Active = 1 };

    explicit TGPanel(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    // 0: the caption is as wide as the panel.
    int CaptionWidth() const { return m_captionWidth; }
    void SetCaptionWidth(int width);
    bool Border() const { return m_border; }
    void SetBorder(bool on);
    // The control whose double-click action an active panel's click runs
    // (borrowed): its doubleClicked() signal, or else a double click.
    QWidget *ClickControl() const { return m_clickControl; }
    void SetClickControl(QWidget *control) { m_clickControl = control; }
    int DocID() const { return m_docId; }
    void SetDocID(int id) { m_docId = id; }
    bool MyTabStop() const { return m_myTabStop; }
    void SetMyTabStop(bool on) { m_myTabStop = on; }
    bool IsTabStop() const { return focusPolicy() & Qt::TabFocus; }

    quint8 GetState() const { return m_state; }

Q_SIGNALS:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend FRAMEWORK_EXPORT void SetGPanelState(TGPanel *panel, quint8 state);
    void click();

    QString m_caption;
    QColor m_color;
    int m_captionWidth = 0;
    bool m_border = true;
    QPointer<QWidget> m_clickControl;
    int m_docId = 0;
    bool m_myTabStop = false;
    bool m_pressed = false;
    quint8 m_state = Passive;
};

// A disabled panel always becomes passive and no tab stop; an enabled one is
// a tab stop exactly when active and MyTabStop.
FRAMEWORK_EXPORT void SetGPanelState(TGPanel *panel, quint8 state);
