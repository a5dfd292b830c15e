// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pyhandles.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QHash>

namespace {

struct TPyHandleTable
{
    QHash<int, ComPtr<IUnknown>> objects;
    int next = 1;
};

// Never destroyed: at the process's exit the objects it still refers to may
// be gone with their owners (a window deleted, a module file closed), and a
// release then would call into freed memory.
TPyHandleTable &pyHandleTable()
{
    static TPyHandleTable *table = new TPyHandleTable;
    return *table;
}

} // namespace

int RegisterPyHandle(IUnknown *object)
{
    if (!object)
        return 0;
    TPyHandleTable &t = pyHandleTable();
    // Handles are never reused within a run, so a stale one cannot reach a new object.
    const int handle = t.next++;
    t.objects.insert(handle, ComPtr<IUnknown>(object));
    return handle;
}

ComPtr<IUnknown> LookupPyHandle(int handle)
{
    const auto it = pyHandleTable().objects.constFind(handle);
    if (it == pyHandleTable().objects.cend())
        throw EZRNError(QStringLiteral("Неизвестный объект: %1").arg(handle));
    return it.value();
}

void ReleasePyHandle(int handle)
{
    pyHandleTable().objects.remove(handle);
}

int PyHandleCount()
{
    return static_cast<int>(pyHandleTable().objects.size());
}
