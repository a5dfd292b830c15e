// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of zrnxmlarch: no functions; the import makes the archive tables.
#include "pymodules/zrnxmlsoap/pymodulecalls.h"

#include "pymodules/zrnxmlarch/xmlarch_data.h"

PYBIND11_MODULE(zrnxmlarch, m)
{
    pybind11::register_exception_translator(pymodulecalls::Translate);
    InitXmlArchModule(pymodulecalls::Arg(m));
}
