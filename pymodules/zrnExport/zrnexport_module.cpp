// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of zrnExport: pdf_export and fr3_preview with the argument
// forms the scripts know. Errors reach the script as Python exceptions: the
// callback's own error as its own type, any other as RuntimeError.
#include <pybind11/pybind11.h>

#include "pymodules/zrnExport/pyreporterrors.h"
#include "pymodules/zrnExport/zrnexport.h"

namespace py = pybind11;

PYBIND11_MODULE(zrnExport, m)
{
    py::options options;
    options.disable_function_signatures();
    py::register_exception_translator(TranslateReportModuleError);

    m.def(
        "pdf_export",
        [](const py::args &args) {
            // "ssO": arguments of another form answer False
            if (args.size() != 3 || !py::isinstance<py::str>(args[0]) || !py::isinstance<py::str>(args[1]))
                return false;
            return ExportTemplateToPdf(ReportModuleString(args[0]), ReportModuleString(args[1]),
                                       ReportModuleObject(args[2]));
        },
        "Экспорт отчета FastReport в PDF");
    m.def(
        "fr3_preview",
        [](py::str templateFile, py::object callbacks) {
            PreviewTemplate(ReportModuleString(templateFile), ReportModuleObject(callbacks));
        },
        "", py::arg("template"), py::arg("obj"), py::pos_only());
}
