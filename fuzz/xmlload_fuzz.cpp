// SPDX-License-Identifier: GPL-3.0-or-later
// The load of declarations from XML (gtd.xmlmap.xmlload.loadfile: the
// parser and the map from the documents' elements to the unload layout's
// tables) under libFuzzer. The input is the file; the map object is a
// checker of what the host's map object relies on: one unload around
// everything, records inside their table, fields inside their record, table
// names of the layout (or their "_last" copies) and text values. A foreign or
// damaged file raises only ValueError (XmlDocumentError is one), before the
// first call on the map object.
#include "fuzz/fuzz_python.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>

namespace py = pybind11;

namespace {

const char s_xmlFuzzChecker[] = R"(
class Checker:
    def __init__(self, names):
        self.names, self.state, self.table, self.calls = set(names), None, None, 0

    def _expect(self, ok, what):
        self.calls += 1
        if not ok:
            raise AssertionError(what)

    def startunload(self, outdir, flags):
        self._expect(self.state is None, "startunload twice")
        self.state = "unload"

    def endunload(self, outdir, flags):
        self._expect(self.state == "unload", "endunload outside the unload")
        self.state = "done"

    def starttable(self, name):
        base = name[:-5] if name.endswith("_last") else name
        self._expect(self.state == "unload" and base in self.names, "table %r" % name)
        self.state, self.table = "table", name

    def endtable(self, name):
        self._expect(self.state == "table" and name == self.table, "endtable %r" % name)
        self.state = "unload"

    def startrecord(self, name):
        self._expect(self.state == "table" and name == self.table, "startrecord %r" % name)
        self.state = "record"

    def endrecord(self, name):
        self._expect(self.state == "record" and name == self.table, "endrecord %r" % name)
        self.state = "table"

    def setfield(self, table, field, value):
        self._expect(self.state == "record" and table == self.table and isinstance(field, str)
                     and field and isinstance(value, str), "setfield %r %r %r" % (table, field, value))
)";

py::object s_loadfile;
py::object s_names;
py::object s_checker;
py::tuple s_own;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzPython::Start();
    py::module_ load = py::module_::import("gtd.xmlmap.xmlload");
    s_loadfile = load.attr("loadfile");
    s_names = load.attr("get_dbf_names")();
    py::dict scope;
    py::exec(s_xmlFuzzChecker, scope);
    s_checker = scope["Checker"];
    s_own = py::make_tuple(py::module_::import("builtins").attr("ValueError"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    QTemporaryDir root;
    const QString file = QDir(root.path()).filePath(QStringLiteral("in.xml"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const py::object checker = s_checker(s_names);
    bool answered = false;
    FuzzPython::Run(s_own, [&] {
        s_loadfile(file.toStdString(), checker, s_names, "", -1, "", false, 0, true);
        answered = true;
    });
    const int calls = checker.attr("calls").cast<int>();
    const bool done = checker.attr("state").cast<py::object>().equal(py::str("done"));
    if (answered ? !done : calls != 0) {
        std::fprintf(stderr,
                     answered ? "the unload was not ended\n" : "a refused file reached the map object\n");
        std::abort();
    }
    return 0;
}
