// SPDX-License-Identifier: GPL-3.0-or-later
// What the import entries of zrnExport and zrnreport share: the arguments
// from Python and the errors back to it. Include after pybind11.
#pragma once

#include "services/python/pybridge.h"

#include <QtCore/QString>

#include <exception>
#include <string>

inline QString ReportModuleString(const pybind11::handle &text)
{
    return QString::fromStdString(pybind11::cast<std::string>(text));
}

inline TPyObject ReportModuleObject(const pybind11::handle &object)
{
    return TPyObject::borrow(object.ptr());
}

// A script error goes back as its own type when that is a built-in one; the
// program's errors as RuntimeError with their text.
inline void TranslateReportModuleError(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const EPythonError &e) {
        PyObject *type = PyExc_RuntimeError;
        const pybind11::dict builtins = pybind11::module_::import("builtins").attr("__dict__");
        const std::string name = e.type().toStdString();
        if (builtins.contains(name.c_str())) {
            pybind11::object candidate = builtins[name.c_str()];
            if (PyExceptionClass_Check(candidate.ptr()))
                type = candidate.ptr();
        }
        PyErr_SetString(type, e.text().toUtf8().constData());
    } catch (const EZRNError &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
}
