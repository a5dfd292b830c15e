// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/windowhandles.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace {

// Keyed by object address, which is also the handle's value; lookups compare the number and never
// cast it back to a pointer.
QHash<quintptr, QPointer<QObject>> &issuedHandles()
{
    static QHash<quintptr, QPointer<QObject>> handles;
    return handles;
}

} // namespace

quintptr HandleOf(QObject *object)
{
    if (!object)
        return 0;
    const auto handle = reinterpret_cast<quintptr>(object);
    auto &handles = issuedHandles();
    auto it = handles.find(handle);
    // A live entry is reused, so repeated calls for one object connect the cleanup below only
    // once.
    if (it == handles.end() || it->isNull()) {
        handles.insert(handle, QPointer<QObject>(object));
        // Forget the entry with the object, so the table never grows with dead ones.
        QObject::connect(object, &QObject::destroyed, [handle] { issuedHandles().remove(handle); });
    }
    return handle;
}

QObject *ObjectFromHandle(quintptr handle)
{
    if (!handle)
        return nullptr;
    const auto &handles = issuedHandles();
    const auto it = handles.constFind(handle);
    // The QPointer already reads null during the object's destruction, before the destroyed
    // handler removes the entry.
    return it == handles.constEnd() ? nullptr : it->data();
}

QWidget *WidgetFromHandle(quintptr handle)
{
    // Null also for a live object that is not a widget, such as an image list.
    return qobject_cast<QWidget *>(ObjectFromHandle(handle));
}
