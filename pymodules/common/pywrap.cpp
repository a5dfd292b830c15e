// SPDX-License-Identifier: GPL-3.0-or-later
// pybind11 first: Python's headers must precede the standard ones.
#include <pybind11/pybind11.h>

#include "pymodules/common/pywrap.h"

#include <QtCore/QByteArray>
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariant>

#include <array>

namespace py = pybind11;

namespace {

// The Python side of one wrapped object.
struct TPyWrapped
{
    // Turns null when the QObject is destroyed, so a wrapper that outlives its object notices the
    // loss instead of using a stale address.
    QPointer<QObject> object;
    bool owned = false;

    ~TPyWrapped()
    {
        // An object that was given a Qt parent after wrapping is left alone, because the parent
        // deletes its children and a second delete would follow.
        if (owned && object && !object->parent())
            delete object.data();
    }
};

// Read by CreateModuleWrapper and set by pyWrapMakeType. It keeps the next module's import from
// registering TPyWrapped again, which pybind11 refuses.
bool &pyWrapTypeMade()
{
    static bool made = false;
    return made;
}

// Set at the end of CreateModuleWrapper and not cleared afterwards; until then PyWrapObject
// answers None.
bool &pyWrapModuleMade()
{
    static bool made = false;
    return made;
}

QObject *pyWrapTarget(const TPyWrapped &self)
{
    if (!self.object)
        throw py::value_error("the native object no longer exists");
    return self.object.data();
}

// Searches from the highest method index down, so a derived class's methods are tried before those
// of its bases. The first public non-signal method with the right name and argument count is
// taken. Overloads with equal counts are not told apart by type: an argument that does not convert
// raises TypeError at once.
py::object pyWrapInvoke(QObject *target, const QByteArray &name, const py::args &args)
{
    const QMetaObject *meta = target->metaObject();
    bool named = false;
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != name || method.access() != QMetaMethod::Public ||
            method.methodType() == QMetaMethod::Signal)
            continue;
        // Remembers that the name exists, so that the end can tell a wrong argument count
        // (TypeError) from an unknown name (AttributeError).
        named = true;
        if (method.parameterCount() != static_cast<int>(args.size()) || method.parameterCount() > 10)
            continue;
        // The generic arguments hold bare pointers into these variants, so both arrays must live
        // until invoke() returns. Unused places stay empty, which ends the argument list.
        std::array<QVariant, 10> values; // the arguments, each of its parameter's type
        std::array<QGenericArgument, 10> generic;
        for (int p = 0; p < method.parameterCount(); ++p) {
            const QMetaType type = method.parameterMetaType(p);
            QVariant value = TPyObject::borrow(args[p].ptr()).toVariant();
            if (type.id() == QMetaType::QVariant) {
                values[p] = value; // the parameter is the variant itself
                generic[p] = QGenericArgument("QVariant", &values[p]);
                continue;
            }
            // convert() changes the variant in place: one holding the integer 5 becomes 5.0 for a
            // double parameter. The message counts from 1, so p = 0 is reported as argument 1.
            if (!value.isValid() || !value.convert(type))
                throw py::type_error(QStringLiteral("%1: argument %2 must be %3")
                                         .arg(QString::fromLatin1(name))
                                         .arg(p + 1)
                                         .arg(QString::fromLatin1(type.name()))
                                         .toStdString());
            values[p] = value;
            generic[p] = QGenericArgument(type.name(), values[p].data());
        }
        const QMetaType resultType = method.returnMetaType();
        QVariant result;
        QGenericReturnArgument returned;
        if (resultType.id() == QMetaType::QVariant)
            returned = QGenericReturnArgument("QVariant", &result);
        else if (resultType.id() != QMetaType::Void) {
            // A default-made value of the result type gives the call storage to write into. For a
            // void method the variant stays invalid.
            result = QVariant(resultType);
            returned = QGenericReturnArgument(resultType.name(), result.data());
        }
        if (!method.invoke(target, Qt::DirectConnection, returned, generic[0], generic[1], generic[2],
                           generic[3], generic[4], generic[5], generic[6], generic[7], generic[8],
                           generic[9]))
            throw py::type_error(
                QStringLiteral("%1: the call failed").arg(QString::fromLatin1(name)).toStdString());
        const TPyObject answer = TPyObject::fromVariant(result);
        // Takes a reference of its own, since `answer` gives up its reference when it goes out of
        // scope.
        return py::reinterpret_borrow<py::object>(static_cast<PyObject *>(answer.handle()));
    }
    if (named)
        throw py::type_error(
            QStringLiteral("%1: wrong number of arguments").arg(QString::fromLatin1(name)).toStdString());
    throw py::attribute_error(name.toStdString());
}

void pyWrapMakeType(py::module_ scope)
{
    py::class_<TPyWrapped>(scope, "NativeObject")
        .def("__getattr__", [](const TPyWrapped &self, const std::string &name) -> py::object {
            QObject *target = pyWrapTarget(self);
            const QByteArray member = QByteArray::fromStdString(name);
            const QMetaObject *meta = target->metaObject();
            // Python comes here when ordinary attribute lookup has failed. The function returned
            // keeps the name, not the index, so the overload is chosen at each call by its
            // argument count. It also keeps a QPointer, as a script may store the function longer
            // than the object lives.
            for (int i = 0; i < meta->methodCount(); ++i)
                if (meta->method(i).name() == member && meta->method(i).methodType() != QMetaMethod::Signal)
                    return py::cpp_function([pointer = QPointer<QObject>(target), member](py::args args) {
                        if (!pointer)
                            throw py::value_error("the native object no longer exists");
                        return pyWrapInvoke(pointer.data(), member, args);
                    });
            throw py::attribute_error(name);
        });
    pyWrapTypeMade() = true;
}

} // namespace

void CreateModuleWrapper(const TPyObject &module)
{
    py::gil_scoped_acquire gil;
    if (!pyWrapTypeMade()) {
        // the type lives in a module of its own, so that every extension module shares it
        py::module_ own = py::module_::import("types").attr("ModuleType")("_decldesk_pywrap");
        pyWrapMakeType(own);
        py::module_::import("sys").attr("modules")["_decldesk_pywrap"] = own;
    }
    py::module_ target = py::reinterpret_borrow<py::module_>(static_cast<PyObject *>(module.handle()));
    target.attr("NativeObject") = py::module_::import("_decldesk_pywrap").attr("NativeObject");
    pyWrapModuleMade() = true;
}

bool HasModuleWrapper()
{
    return pyWrapModuleMade();
}

TPyObject PyWrapObject(QObject *object, TPyOwnership ownership)
{
    if (!object || !HasModuleWrapper())
        return TPyObject::none();
    py::gil_scoped_acquire gil;
    // Held by unique_ptr until the cast, after which the Python object deletes the TPyWrapped; its
    // destructor then decides whether the QObject goes too.
    auto wrapped = std::make_unique<TPyWrapped>();
    wrapped->object = object;
    wrapped->owned = ownership == TPyOwnership::Python;
    py::object result = py::cast(wrapped.release(), py::return_value_policy::take_ownership);
    return TPyObject::adopt(result.release().ptr());
}
