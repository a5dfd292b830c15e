// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of currency rate files (gtd.valuta.read_rates: the central
// bank's daily XML file and the vl*.dbf tables) under libFuzzer. A damaged
// file raises only RateFileError; every rate it answers has a currency code,
// a date, a rate above zero that is a number, and one unit or more.
#include "fuzz/fuzz_python.h"

#include <cmath>
#include <cstdint>

namespace py = pybind11;

namespace {

py::object s_readRates;
py::tuple s_own;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzPython::Start();
    py::module_ valuta = py::module_::import("gtd.valuta");
    s_readRates = valuta.attr("read_rates");
    s_own = py::make_tuple(valuta.attr("RateFileError"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const py::bytes input(reinterpret_cast<const char *>(data), size);
    FuzzPython::Run(s_own, [&] {
        const py::list rates = s_readRates(input, "vl20250602.dbf");
        for (const py::handle rate : rates) {
            const py::tuple r = py::reinterpret_borrow<py::tuple>(rate);
            const double value = r[3].cast<double>();
            if (r.size() != 4 || py::len(r[0]) == 0 || r[1].cast<long long>() < 1 || r[2].is_none() ||
                !std::isfinite(value) || !(value > 0)) {
                std::fprintf(stderr, "a rate the archive cannot hold: %s\n",
                             py::repr(rate).cast<std::string>().c_str());
                std::abort();
            }
        }
    });
    return 0;
}
