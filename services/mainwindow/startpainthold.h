// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

// How long a start may hold the paints of its shown window at most (a long
// database update shows its progress as before).
inline constexpr int StartPaintHoldMostMs = 100;

// Holds the paints of a window just shown while its start still makes what
// it shows (the main window's deferred start makes the list): the window is
// painted once, whole, when the hold ends, instead of empty at its first
// exposure and again with its contents. Its updates are off meanwhile (what
// it makes inherits that). The hold ends at End(), once it has lasted
// StartPaintHoldMostMs (at the loop's first turn after that), and, after
// EndAtFirstWait(), when a loop is about to wait (a question, a dialog). A
// window whose updates are off already is not held. The hold belongs to the
// window's owner: its destructor leaves the window as it is (the window is
// going). Main thread.
class SERVICES_EXPORT TStartPaintHold
{
public:
    explicit TStartPaintHold(QWidget *window, int mostMs = StartPaintHoldMostMs);
    ~TStartPaintHold();
    TStartPaintHold(const TStartPaintHold &) = delete;
    TStartPaintHold &operator=(const TStartPaintHold &) = delete;

    // From now on the first moment a loop is about to wait ends the hold:
    // called as the work held for begins, in an event the loop delivers, so
    // that only a loop inside that work (a modal question) waits before it
    // ends. The loop that delivers events emits the same signal at every
    // turn, waiting or not.
    void EndAtFirstWait();
    // Turns the window's updates on again, which asks for its whole paint.
    void End();
    bool Holding() const { return m_window != nullptr; }

private:
    QPointer<QWidget> m_window;
    QTimer m_most;
    QMetaObject::Connection m_waits;
};
