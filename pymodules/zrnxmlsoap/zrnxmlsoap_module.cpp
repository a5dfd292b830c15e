// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of zrnxmlsoap: four functions without arguments.
#include "pymodules/zrnxmlsoap/pymodulecalls.h"

#include "pymodules/zrnxmlsoap/zrnxmlsoap.h"

namespace py = pybind11;
using namespace pymodulecalls;

PYBIND11_MODULE(zrnxmlsoap, m)
{
    py::options options;
    options.disable_function_signatures();
    py::register_exception_translator(Translate);

    m.def(
        "get_current", [] { return Text(XmlSoapGetCurrent()); }, "");
    m.def(
        "test", [] { return py::bool_(true); }, "");
    m.def(
        "version", [] { return Text(XmlSoapVersion()); }, "");
    m.def(
        "about",
        [] {
            XmlSoapAbout();
            return py::none();
        },
        "");

    // the import never raises: a failure leaves the module without what failed
    InitXmlSoapModule(Arg(m));
}
