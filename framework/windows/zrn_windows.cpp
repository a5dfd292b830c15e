// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/zrn_windows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QWidget>

// ---------------------------------------------------------------------------
// TWndProcHook

bool TWndProcHook::Unregister(QWidget *control, int chain, TWndProcHookProc procedure, void *)
{
    if (!control || reinterpret_cast<quintptr>(procedure) < 65536 || (chain != 0 && chain != 1))
        return false;
    return false; // no hook is ever registered
}

TWndProcHook *GetWndProcHook()
{
    // The application object owns the hook and deletes it at exit. QPointer then turns null by
    // itself, so a later call makes a new hook where a plain static pointer would dangle.
    static QPointer<TWndProcHook> hook;
    if (!hook)
        hook = new TWndProcHook(QCoreApplication::instance()); // freed with the program
    return hook;
}

bool UnregisterWndProcHook(QWidget *control, int chain, TWndProcHookProc procedure, void *data)
{
    return GetWndProcHook()->Unregister(control, chain, procedure, data);
}

// ---------------------------------------------------------------------------
// TReleaser

TReleaser::~TReleaser()
{
    // The list is moved out before the deletes, so a destructor that calls Release changes the
    // emptied member and not the list being walked.
    const QList<QPointer<QObject>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<QObject> &object : waiting)
        delete object.data();
}

void TReleaser::Release(QObject *object)
{
    if (!object)
        return;
    // Each waiting entry has one posted event. Skipping a duplicate keeps the two in step: A, B, A
    // gives two entries and two events.
    for (const QPointer<QObject> &o : m_waiting)
        if (o == object)
            return;
    m_waiting.append(object);
    QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(ReleaseEvent)));
}

void TReleaser::customEvent(QEvent *event)
{
    if (event->type() != static_cast<QEvent::Type>(ReleaseEvent) || m_waiting.isEmpty())
        return;
    // The entry leaves the list before the delete, because the destructor may hand in further
    // objects. If the object was freed elsewhere the pointer is null, and deleting null does
    // nothing.
    const QPointer<QObject> object = m_waiting.takeFirst();
    try {
        delete object.data();
    } catch (const std::exception &e) {
        qWarning().noquote() << "release:" << e.what();
    }
}

TReleaser *GetReleaser()
{
    static QPointer<TReleaser> releaser;
    if (!releaser)
        releaser = new TReleaser(QCoreApplication::instance()); // frees what still waits at the end
    return releaser;
}

// ---------------------------------------------------------------------------
// TMouseHook

void TMouseHook::Add(QWidget *control)
{
    if (!control || m_controls.contains(control))
        return;
    // Moves without a button reach only a control that tracks the mouse.
    control->setMouseTracking(true);
    m_controls.append(control);
    update();
}

void TMouseHook::Remove(QWidget *control)
{
    m_controls.removeAll(control);
    update();
}

void TMouseHook::update()
{
    // Destroyed controls remain as null entries until this purge, so they do not keep the filter
    // installed after the next Add or Remove.
    m_controls.removeAll(nullptr);
    const bool wanted = !m_controls.isEmpty() && QCoreApplication::instance();
    if (wanted == m_installed)
        return;
    if (wanted)
        QCoreApplication::instance()->installEventFilter(this);
    else if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = wanted;
}

bool TMouseHook::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    // Only what reaches a top-level window from the system: the widget under
    // the mouse gets the same event again afterwards.
    if (!watched->isWindowType())
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (type != QEvent::MouseMove && mouse->button() != Qt::LeftButton)
        return false;
    const QPointF global = mouse->globalPosition();
    // A copy is walked because a receiving control may call Add or Remove. The null check covers a
    // control destroyed by an earlier delivery in the same loop.
    const QList<QPointer<QWidget>> controls = m_controls;
    for (const QPointer<QWidget> &control : controls) {
        if (!control)
            continue;
        // The position may lie outside the control: with its corner at global (100, 50), a mouse
        // at (90, 60) arrives as (-10, 10).
        const QPointF local = control->mapFromGlobal(global);
        QMouseEvent copy(type, local, local, global,
                         type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                         type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // The copy passes through this filter again, but its target is a widget and not a window
        // object, so the isWindowType test ends the recursion.
        QCoreApplication::sendEvent(control, &copy);
    }
    // False lets the original event go on to its normal receiver.
    return false;
}

TMouseHook *GetMouseHook()
{
    static QPointer<TMouseHook> hook;
    if (!hook)
        hook = new TMouseHook(QCoreApplication::instance());
    return hook;
}
