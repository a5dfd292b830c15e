// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

class QFrame;
class QLabel;
class QWidget;

// A balloon hint: a small frameless pop-up beside a control with an icon, a
// bold title and a text, which hides itself after a timeout or when asked.
// Icon kinds: 0 none, 1 information, 2 warning, 3 error. Owns its pop-up.
// Main thread.
class FRAMEWORK_EXPORT TBalloonHint : public QObject
{
    Q_OBJECT

public:
    explicit TBalloonHint(QObject *owner = nullptr);
    ~TBalloonHint() override;

    // The side of the control the balloon points to (3: below, the default position).
    int DefaultBalloonPosition() const { return m_position; }
    void SetDefaultBalloonPosition(int position) { m_position = position; }

    void ActivateHint(QWidget *control, const QString &text, int iconKind, const QString &title,
                      int visibleTime = 8000);
    void CancelHint();

    bool Showing() const;
    QWidget *Control() const { return m_control; }
    QString Title() const { return m_title; }
    QString Text() const { return m_text; }
    int IconKind() const { return m_icon; }
    QFrame *Popup() const { return m_popup; }

private:
    QFrame *m_popup = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QTimer m_timer;
    QPointer<QWidget> m_control;
    QString m_title, m_text;
    int m_icon = 0;
    int m_position = 3;
};
