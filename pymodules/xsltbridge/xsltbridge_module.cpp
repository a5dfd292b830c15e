// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of xsltbridge: XSLT 2.0 for the scripts through Saxon-HE.
// The module does not bind to the host.
#include "pymodules/zrnxmlsoap/pymodulecalls.h"

#include "pymodules/xsltbridge/xsltbridge.h"

namespace py = pybind11;
using pymodulecalls::AnyText;
using pymodulecalls::String;
using pymodulecalls::Text;

namespace {

// Exposes the Saxon transformation to Python scripts. The call copies its Python arguments into a
// TXsltRun, runs Xslt2Transform with the interpreter lock released, and turns the result or the
// stored error back into Python terms once the lock is held again. This helper raises a plain
// Exception whose text starts with the kind, so a script tells errors apart by that text and not
// by the exception type.
[[noreturn]] void XsltRaise(const QString &kind, const QString &message)
{
    PyErr_SetString(PyExc_Exception, (kind + QLatin1String(": ") + message).toUtf8().constData());
    throw py::error_already_set();
}

} // namespace

PYBIND11_MODULE(xsltbridge, m)
{
    py::register_exception_translator(pymodulecalls::Translate);
    m.def(
        "xslt2_transform_fss",
        [](const py::object &xslt, const py::object &srcxml, const py::dict &params, bool sheetIsText,
           const py::object &, const py::object &) {
            // Everything is copied into Qt values here, because Python objects must not be touched
            // after the lock is released below.
            xsltbridge::TXsltRun run;
            run.sheet = AnyText(xslt);
            run.sourceXml = AnyText(srcxml);
            run.sheetIsText = sheetIsText;
            for (const auto &[key, value] : params) {
                // a value reaches the sheet only as a string
                if (!py::isinstance<py::str>(value))
                    XsltRaise(QStringLiteral("TypeError"),
                              QStringLiteral("значение параметра %1 не текст (%2)")
                                  .arg(AnyText(key), String(py::str(value.get_type().attr("__name__")))));
                // The borrow does no conversion of its own; it relies on the isinstance check
                // above.
                run.parameters.append({AnyText(key), String(py::reinterpret_borrow<py::str>(value))});
            }
            QString result;
            QString failure, kind;
            {
                // Other Python threads can run while the child process works, which may take up to
                // the time limit.
                py::gil_scoped_release unlocked;
                // The error is only stored here: raising it needs the interpreter lock, which
                // comes back at the end of this block.
                try {
                    result = xsltbridge::Xslt2Transform(run);
                } catch (const xsltbridge::EXsltBridgeError &e) {
                    kind = e.Kind();
                    failure = e.Message();
                }
            }
            // Kind doubles as the failure flag, so an EXsltBridgeError thrown with an empty kind
            // would pass for success.
            if (!kind.isEmpty())
                XsltRaise(kind, failure);
            return Text(result);
        },
        "xslt2_transform(xslt, srcxml)->dstxml. xslt2 transformation. xslt-file name, xml in strings.",
        py::arg("xslt"), py::arg("srcxml"), py::arg("params"), py::arg("xslt_is_text") = false,
        py::arg("reserved1") = py::none(), py::arg("reserved2") = py::none());
    // the transformation needs no set-up of the thread
    m.def(
        "OleInitialize", [] {}, "CoInitializeEx(flag)->HResult");
    // Does nothing and returns None, so scripts that pair it with OleInitialize run unchanged.
    m.def(
        "OleUninitialize", [] {}, "OleUninitialize()->None");
}
