// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of zrnxmlview: showxml(file name).
#include "pymodules/zrnxmlsoap/pymodulecalls.h"

#include "pymodules/zrnxmlview/zrnxmlview.h"

namespace py = pybind11;
using namespace pymodulecalls;

PYBIND11_MODULE(zrnxmlview, m)
{
    py::options options;
    options.disable_function_signatures();
    py::register_exception_translator(Translate);

    m.def(
        "showxml",
        [](py::str fileName) {
            ShowXmlFile(String(fileName));
            return py::none();
        },
        "call showxml", py::arg("name"), py::pos_only());

    // bound once the module is made
    InitXmlViewModule();
}
