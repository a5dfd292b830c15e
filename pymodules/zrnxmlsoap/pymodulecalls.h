// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The import entries' side of the extension modules of the exchange, the
// archives and the viewer: Python objects to the program's values and back,
// and the program's errors turned into Python exceptions (a script error as
// its own built-in type, a wrong argument as TypeError, any other as
// RuntimeError). Included only by a module's entry file, first of all
// (pybind11 brings Python's headers, which must precede the standard ones).
#include <pybind11/pybind11.h>

#include "services/python/pybridge.h"

namespace pymodulecalls {

namespace py = pybind11;

inline TPyObject Arg(const py::handle &object)
{
    return TPyObject::borrow(object.ptr());
}

inline py::object Result(const TPyObject &object)
{
    if (object.isNull())
        return py::none();
    return py::reinterpret_borrow<py::object>(static_cast<PyObject *>(object.handle()));
}

inline py::str Text(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return py::str(utf8.constData(), static_cast<size_t>(utf8.size()));
}

inline QString String(const py::str &text)
{
    return QString::fromStdString(static_cast<std::string>(text));
}

// The object's text as str() gives it.
inline QString AnyText(const py::handle &object)
{
    return String(py::str(object));
}

inline void Translate(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const EPythonError &e) {
        PyObject *type = PyExc_RuntimeError;
        const py::dict builtins = py::module_::import("builtins").attr("__dict__");
        const std::string name = e.type().toStdString();
        if (builtins.contains(name.c_str())) {
            py::object candidate = builtins[name.c_str()];
            if (PyExceptionClass_Check(candidate.ptr()))
                type = candidate.ptr();
        }
        PyErr_SetString(type, e.text().toUtf8().constData());
    } catch (const EPyTypeError &e) {
        PyErr_SetString(PyExc_TypeError, e.what());
    } catch (const EZRNError &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
}

} // namespace pymodulecalls
