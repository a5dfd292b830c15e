// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of zrnreport: preview_report(request) shows the request's
// report in the module's preview window and answers None; its failures are
// shown to the user, not raised.
#include <pybind11/pybind11.h>

#include "pymodules/zrnExport/pyreporterrors.h"
#include "pymodules/zrnreport/formrep.h"

namespace py = pybind11;

PYBIND11_MODULE(zrnreport, m)
{
    py::options options;
    options.disable_function_signatures();
    py::register_exception_translator(TranslateReportModuleError);

    m.def(
        "preview_report", [](py::object request) { PreviewReportRequest(ReportModuleObject(request)); }, "",
        py::arg("request"), py::pos_only());
}
