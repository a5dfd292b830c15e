// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

// Process-wide window helpers. Main thread.

// The registry of event hooks on controls. No caller registers hooks, so the
// registry only answers the unregistering call: it refuses a missing
// control, a procedure address below 65536 and an unknown control.
using TWndProcHookProc = void (*)(QWidget *control, void *data);

class FRAMEWORK_EXPORT TWndProcHook : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // false: no hook was removed.
    bool Unregister(QWidget *control, int chain, TWndProcHookProc procedure, void *data);
};

FRAMEWORK_EXPORT TWndProcHook *GetWndProcHook();
FRAMEWORK_EXPORT bool UnregisterWndProcHook(QWidget *control, int chain, TWndProcHookProc procedure,
                                            void *data);

// Frees objects later, from the event loop, once the code that asked for it
// has returned. An object handed in twice before that is freed once; one that
// was freed elsewhere meanwhile is skipped. Objects still waiting are freed
// with the releaser.
class FRAMEWORK_EXPORT TReleaser : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReleaseEvent = 0xB021;

    using QObject::QObject;
    ~TReleaser() override;
    void Release(QObject *object);
    int Waiting() const { return static_cast<int>(m_waiting.size()); }

protected:
    void customEvent(QEvent *event) override;

private:
    QList<QPointer<QObject>> m_waiting;
};

FRAMEWORK_EXPORT TReleaser *GetReleaser();

// Controls that want the mouse moves and left-button presses of all of the
// program's windows, delivered in their own coordinates. The hook (an
// application event filter) is installed with the first control and removed
// with the last; adding a control switches its mouse tracking on. Events of
// other programs' windows are not seen.
class FRAMEWORK_EXPORT TMouseHook : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    void Add(QWidget *control);
    void Remove(QWidget *control);
    int Count() const { return static_cast<int>(m_controls.size()); }
    bool IsInstalled() const { return m_installed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QList<QPointer<QWidget>> m_controls;
    bool m_installed = false;
};

FRAMEWORK_EXPORT TMouseHook *GetMouseHook();
