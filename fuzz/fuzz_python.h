// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The script package's readers of outside files under libFuzzer: one
// interpreter for the whole run, with the package of the source tree on its
// path and a stand-in of the host module `decldesk` (the readers only check
// and return what they read; nothing is stored). A Python error other than
// the reader's own ends the run with its traceback.

#include <pybind11/embed.h>

#include <cstdio>
#include <cstdlib>

// The interpreter keeps its caches for the whole run: no leak checks.
extern "C" const char *__lsan_default_options()
{
    return "detect_leaks=0";
}

namespace FuzzPython {

namespace py = pybind11;

inline void Start()
{
    // never finalized: the targets' objects are freed at exit, after it would be
    static py::scoped_interpreter *s_interpreter = new py::scoped_interpreter;
    (void)s_interpreter;
    py::module_::import("sys").attr("path").attr("insert")(0, DECLDESK_FUZZ_SCRIPTS_DIR);
    py::module_ types = py::module_::import("types");
    py::object host = types.attr("ModuleType")("decldesk");
    py::module_::import("sys").attr("modules")["decldesk"] = host;
}

// Runs `call`; the errors of the classes in `own` are the reader's answer to a
// bad file, any other is a finding.
template <typename TCall> void Run(const py::tuple &own, TCall &&call)
{
    try {
        call();
    } catch (py::error_already_set &e) {
        if (e.matches(own))
            return;
        std::fprintf(stderr, "the reader raised another error:\n%s\n", e.what());
        std::abort();
    }
}

} // namespace FuzzPython
