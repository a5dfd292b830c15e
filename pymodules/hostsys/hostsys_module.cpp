// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of hostsys: GUIDs, the registry, the program's windows and
// directory watching for the scripts. The module does not bind to the host.
#include "pymodules/zrnxmlsoap/pymodulecalls.h"

#include "pymodules/common/pywrap.h"
#include "pymodules/hostsys/hostsys.h"

namespace py = pybind11;
using pymodulecalls::String;
using pymodulecalls::Text;

// Binds the hostsys functions to Python names, turning Python arguments into Qt types and results
// back into Python objects. Window and watch handles travel as plain integers, and a missing watch
// handle, change or machine identifier becomes None. The exception translator is registered and
// the running engine adopted before the bindings; the wrapper over the module is made after all
// functions and constants are in place.
PYBIND11_MODULE(hostsys, m)
{
    py::register_exception_translator(pymodulecalls::Translate);
    AdoptRunningPythonEngine();
    m.def(
        "CreateGuid", [] { return Text(hostsys::CreateGuidText()); }, "Creates UNIQUE identifier");
    // Each argument must be a str; the default is the empty string when the script leaves it out.
    m.def(
        "queryregvalue",
        [](const py::str &key, const py::str &section, const py::str &ident, const py::str &def) {
            return Text(hostsys::QueryRegValue(String(key), String(section), String(ident), String(def)));
        },
        "query value from registry", py::arg("key"), py::arg("section"), py::arg("ident"),
        py::arg("default") = "");
    m.def(
        "queryregsection",
        [](const py::object &key, const py::object &section) {
            // Keys are unique in a dict, so a name that came twice would keep its last text.
            py::dict values;
            for (const auto &[name, value] :
                 hostsys::QueryRegSection(pymodulecalls::AnyText(key), pymodulecalls::AnyText(section)))
                values[Text(name)] = Text(value);
            return values;
        },
        "queryregsection(key, section)->dict");
    m.def(
        "CreateRegistry",
        [](const py::str &key) {
            // Python ownership ties the life of the new registry object to its wrapper, so nothing
            // here deletes it.
            return pymodulecalls::Result(
                PyWrapObject(new hostsys::TPyRegistry(String(key)), TPyOwnership::Python));
        },
        "creates TRegIniFile object");
    m.def(
        "ShowWindow",
        [](long long handle, int command) {
            // The sign is tested before the cast, as a negative number would turn into a huge
            // unsigned handle; zero and below answer false.
            return handle > 0 && hostsys::ShowWindowByHandle(static_cast<quintptr>(handle), command);
        },
        "ShowWindow(hwnd, sw_flags) -> bool");
    m.def(
        "GetParent",
        [](long long handle) {
            return handle > 0 ? static_cast<long long>(hostsys::ParentOfWindow(static_cast<quintptr>(handle)))
                              : 0;
        },
        "GetParent(hwnd) -> hwnd");
    m.def(
        "is_minimized",
        [](long long handle) {
            return handle > 0 && hostsys::WindowIsMinimized(static_cast<quintptr>(handle));
        },
        "is_minimized(hwnd) -> bool");
    m.def(
        "is_maximized",
        [](long long handle) {
            return handle > 0 && hostsys::WindowIsMaximized(static_cast<quintptr>(handle));
        },
        "is_maximized(hwnd) -> bool");
    m.def(
        "get_directory_handle",
        [](const py::str &path) -> py::object {
            const int handle = hostsys::OpenDirectoryWatch(String(path));
            // 0 means the open failed and becomes None, so a script can test the result directly.
            return handle ? py::object(py::int_(handle)) : py::object(py::none());
        },
        "get_directory_handle(dirpath) -> int");
    // The default filter 16 is the last-write bit, so a plain call reports content changes but no
    // creations, removals or renames.
    m.def(
        "directory_changes",
        [](int handle, int filter, bool subtree, const py::object &timeout) -> py::tuple {
            std::optional<double> seconds;
            // None leaves the timeout unset, and the wait then lasts until a change, a close or a
            // failure.
            if (!timeout.is_none())
                seconds = timeout.cast<double>();
            std::optional<QPair<int, QString>> change;
            {
                // The wait may block for long, so the interpreter lock is released for other
                // Python threads, one of which may call close_handle. No Python object may be
                // touched in this block: the timeout is converted before it and the tuple built
                // after it.
                py::gil_scoped_release unlocked;
                change = hostsys::WaitDirectoryChanges(handle, filter, subtree, seconds);
            }
            // Always a pair, so scripts can unpack the result even when a timeout or a close ended
            // the wait.
            if (!change)
                return py::make_tuple(py::none(), py::none());
            return py::make_tuple(change->first, Text(change->second));
        },
        "directory_changes(dirhandle) -> tuple", py::arg("handle"), py::arg("filter") = 16,
        py::arg("subtree") = false, py::arg("timeout") = py::none());
    m.def(
        "close_handle", [](int handle) { hostsys::CloseDirectoryWatch(handle); }, "close_handle(hDir)");
    m.def(
        "machine_guid",
        []() -> py::object {
            const QString guid = hostsys::MachineGuid();
            return guid.isEmpty() ? py::object(py::none()) : py::object(Text(guid));
        },
        "machine_guid() -> str");
    const std::pair<const char *, int> constants[] = {
        {"FILE_NOTIFY_CHANGE_FILE_NAME", hostsys::NotifyFileName},
        {"FILE_NOTIFY_CHANGE_DIR_NAME", hostsys::NotifyDirName},
        {"FILE_NOTIFY_CHANGE_ATTRIBUTES", hostsys::NotifyAttributes},
        {"FILE_NOTIFY_CHANGE_SIZE", hostsys::NotifySize},
        {"FILE_NOTIFY_CHANGE_LAST_WRITE", hostsys::NotifyLastWrite},
        {"FILE_NOTIFY_CHANGE_LAST_ACCESS", hostsys::NotifyLastAccess},
        {"FILE_NOTIFY_CHANGE_CREATION", hostsys::NotifyCreation},
        {"FILE_NOTIFY_CHANGE_SECURITY", hostsys::NotifySecurity},
    };
    // The values are the filter's own bits, so scripts can join them with |: 1 | 16 = 17 asks for
    // file names and writes.
    for (const auto &[name, value] : constants)
        m.attr(name) = value;
    // the object wrapper last
    CreateModuleWrapper(pymodulecalls::Arg(m));
}
