// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of zrnarticle: `version`; the import makes the article
// catalogue's tables and announces the module to the update manager.
#include "pymodules/zrnxmlsoap/pymodulecalls.h"

#include "pymodules/zrnarticle/zrnarticle_data.h"

namespace py = pybind11;
using namespace pymodulecalls;

PYBIND11_MODULE(zrnarticle, m)
{
    py::options options;
    options.disable_function_signatures();
    py::register_exception_translator(Translate);
    m.def(
        "version", [] { return Text(zrnarticle::ArticleVersion()); }, "");
    InitArticleModule(Arg(m));
}
