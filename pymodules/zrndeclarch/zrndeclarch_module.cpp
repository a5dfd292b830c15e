// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of zrndeclarch: init_db_struct(db_struct, dbname).
#include "pymodules/zrnxmlsoap/pymodulecalls.h"

#include "pymodules/zrndeclarch/declarch.h"

namespace py = pybind11;
using namespace pymodulecalls;

// Offers scripts one call that copies table structure into their own object. The walk's first
// callback becomes addtable, its second addfield, so fields arrive after the table they belong to.
// The host binding is made last in the import, and the call's result tells whether a walk took
// place.
PYBIND11_MODULE(zrndeclarch, m)
{
    py::options options;
    options.disable_function_signatures();
    py::register_exception_translator(Translate);

    m.def(
        "init_db_struct",
        [](py::object dbStruct, py::object dbname) {
            using namespace py::literals;
            const bool walked = WalkDeclarationTables(
                AnyText(dbname),
                [&](const QString &name, const QString &fullName) {
                    // A Python exception raised here or in addfield ends the walk; what was
                    // already added stays in db_struct.
                    dbStruct.attr("addtable")(Text(name), Text(fullName));
                },
                [&](const TDeclArchField &f) {
                    dbStruct.attr("addfield")(Text(f.name), py::none(), "pdoxtype"_a = f.dataType,
                                              "required"_a = f.required, "dispname"_a = Text(f.displayLabel),
                                              "pk"_a = f.key, "fldsize"_a = f.size);
                });
            return py::bool_(walked);
        },
        "init_db_struct(db_struct) -> Bool", py::arg("db_struct"), py::arg("dbname"), py::pos_only());

    InitDeclArchModule();
}
