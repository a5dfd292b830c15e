// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "services/services_global.h"

// Host objects handed to scripts as integers. A script never receives an
// address: it gets a handle from this table, and a handle it passes back is
// looked up and checked. The table holds a reference until the handle is
// released. Main thread only.
SERVICES_EXPORT int RegisterPyHandle(IUnknown *object);
// The object of a handle; EZRNError "Неизвестный объект: %d" for an unknown one.
SERVICES_EXPORT ComPtr<IUnknown> LookupPyHandle(int handle);
SERVICES_EXPORT void ReleasePyHandle(int handle);
SERVICES_EXPORT int PyHandleCount();

// Registers an object for the lifetime of the scope (one script call).
class SERVICES_EXPORT TPyHandleScope
{
public:
    explicit TPyHandleScope(IUnknown *object) : m_handle(object ? RegisterPyHandle(object) : 0) {}
    ~TPyHandleScope()
    {
        if (m_handle)
            ReleasePyHandle(m_handle);
    }
    TPyHandleScope(const TPyHandleScope &) = delete;
    TPyHandleScope &operator=(const TPyHandleScope &) = delete;
    int handle() const noexcept { return m_handle; }

private:
    int m_handle;
};
