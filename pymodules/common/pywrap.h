// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

class QObject;

// The module's object wrapper: native objects handed to the scripts as Python
// objects. A wrapped object offers its invokable methods (Q_INVOKABLE and
// slots) by name; arguments and results cross through the value bridge of
// pybridge.h, an argument of the wrong kind raises TypeError. This header
// includes no Python header. Main thread, with the interpreter's lock held.

enum class TPyOwnership {
    Borrowed, // the native side keeps the object; a call after it went raises RuntimeError
    Python,   // the Python object owns it and deletes it when it is collected
};

// Makes the wrapper for an extension module and attaches its type to the
// module as "NativeObject". Once per module, at import.
PYMODULES_EXPORT void CreateModuleWrapper(const TPyObject &module);
PYMODULES_EXPORT bool HasModuleWrapper();

// The object as a Python object (a new reference); None when there is no
// module wrapper or no object. With TPyOwnership::Python the object must have
// no Qt parent.
PYMODULES_EXPORT TPyObject PyWrapObject(QObject *object, TPyOwnership ownership);
