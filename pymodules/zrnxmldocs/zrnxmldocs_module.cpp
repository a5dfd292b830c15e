// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of zrnxmldocs: the nine functions with the argument forms
// and texts the scripts know, each turning its arguments into the module's
// routines (zrnxmldocs.h). Errors of the routines reach the script as Python
// exceptions: a script error as its own type, a wrong argument as TypeError,
// any other as RuntimeError.
#include <pybind11/pybind11.h>

#include "pymodules/zrnxmldocs/freedoc/freedoc.h"
#include "pymodules/zrnxmldocs/zrnxmldocs.h"

namespace py = pybind11;

namespace {

// Carries values between pybind11 and the bridge's TPyObject, and registers the module's functions
// on import. A function's lambda converts its arguments with moduleArg and moduleString, calls one
// routine and turns the answer back into a Python object. An exception leaving a lambda goes
// through moduleTranslate, which picks the Python error to set. The module state and the free-form
// editor are set up after the functions are registered.
TPyObject moduleArg(const py::object &object)
{
    return TPyObject::borrow(object.ptr());
}

py::object moduleResult(const TPyObject &object)
{
    // Returning a null pointer to Python would signal an error with no exception set, so null
    // becomes None.
    if (object.isNull())
        return py::none();
    // Takes a reference of its own, so the result outlives the TPyObject it came from.
    return py::reinterpret_borrow<py::object>(static_cast<PyObject *>(object.handle()));
}

py::str moduleText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The length is passed explicitly, so text with an embedded zero character is not cut short.
    return py::str(utf8.constData(), static_cast<size_t>(utf8.size()));
}

QString moduleString(const py::str &text)
{
    return QString::fromStdString(static_cast<std::string>(text));
}

void moduleTranslate(std::exception_ptr error)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so it is tested first. An exception none
        // of the handlers takes leaves this function, and pybind11 tries its next translator.
        if (error)
            std::rethrow_exception(error);
    } catch (const EPythonError &e) {
        // the script's own error goes back as its own type when that is a built-in one
        PyObject *type = PyExc_RuntimeError;
        const py::dict builtins = py::module_::import("builtins").attr("__dict__");
        const std::string name = e.type().toStdString();
        if (builtins.contains(name.c_str())) {
            py::object candidate = builtins[name.c_str()];
            // Being in builtins is not enough: "ValueError" is raised as itself, but "len" is no
            // exception class and stays RuntimeError, as does a class defined by a script. The
            // borrowed pointer remains valid after candidate is gone because the builtins
            // dictionary holds the class.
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

} // namespace

PYBIND11_MODULE(zrnxmldocs, m)
{
    py::options options;
    // Leaves the docstrings exactly as written below, without the signature line pybind11 would
    // add.
    options.disable_function_signatures();
    py::register_exception_translator(moduleTranslate);

    m.def(
        "showlist",
        [](py::object list) {
            const TPyObject object = moduleArg(list);
            // The mode comes from the list object itself here, whereas showdecllist takes it as an
            // argument.
            const bool selectMode = object.callMethod(QStringLiteral("get_select_mode")).isTrue();
            return moduleText(ShowDocsList(selectMode, object));
        },
        "show xml docs list", py::arg("list"), py::pos_only());
    m.def(
        "showxml",
        [](py::object document, py::object owner, py::str xml, int windowManager, int newFlag) {
            // The default window of 0 lets ShowXml choose the manager itself.
            return moduleResult(
                ShowXml(moduleArg(document), moduleArg(owner), moduleString(xml), windowManager, newFlag));
        },
        "show xml file", py::arg("document"), py::arg("owner"), py::arg("xml"), py::arg("window") = 0,
        py::arg("new") = 0, py::pos_only());
    m.def(
        "showxmlsource",
        [](py::str xml, int windowManager) {
            return py::bool_(ShowXmlSource(moduleString(xml), windowManager));
        },
        "show xml source", py::arg("xml"), py::arg("window") = 0, py::pos_only());
    m.def(
        "select_from_menu", [](py::object menu) { return moduleResult(SelectFromMenu(moduleArg(menu))); },
        "select menuitem from menu via window", py::arg("menu"), py::pos_only());
    m.def(
        "showdecllist",
        [](py::object list, int selectFlag, int kind) {
            // Only 1 turns select mode on; any other number shows the plain list.
            return moduleResult(ShowDeclList(moduleArg(list), selectFlag == 1, kind));
        },
        "show list of documents for gtd", py::arg("list"), py::arg("select"), py::arg("kind") = -1,
        py::pos_only());
    m.def(
        "get_current", [] { return moduleText(GetCurrentId()); }, "");
    m.def(
        "show_text", [](py::str text) { return py::bool_(ShowTextWindow(moduleString(text))); }, "",
        py::arg("text"), py::pos_only());
    m.def(
        "find_node",
        [](int window, py::object node) { return py::bool_(FindNodeInWindow(window, moduleArg(node))); }, "",
        py::arg("window"), py::arg("node"), py::pos_only());
    m.def(
        "excel_to_fd",
        [](py::str fileName, py::object target, py::object status, int option1, int option2, int option3) {
            // With the default status of None the result code and message are dropped, and the
            // script sees only true or false.
            return py::bool_(ExcelToFreeDoc(moduleString(fileName), moduleArg(target), moduleArg(status),
                                            option1, option2, option3));
        },
        "", py::arg("file"), py::arg("target"), py::arg("status") = py::none(), py::arg("option1") = 0,
        py::arg("option2") = 0, py::arg("option3") = 0, py::pos_only());

    // the import never raises: a failure leaves the module without what failed
    InitXmlDocsModule(moduleArg(m));
    // Reached even if the initialisation above stopped halfway, since that call keeps its
    // exceptions to itself. Until the editor is installed, documents of type 3 and excel_to_fd
    // raise an error.
    InstallFreeDocEditor();
}
