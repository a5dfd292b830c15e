// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/common/pyevents.h"
#include "pymodules/common/pyhostbinding.h"
#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>

// The frame every Python extension module of the program follows. The
// module's import entry (PyInit_<name>, which PYBIND11_MODULE makes) calls
// InitPyExtModule once with the module object and the module's spec; the
// frame then, in this order: defines the function table (name, argument
// form, handler, docstring), attaches to the interpreter (the program's
// own, or, in a plain python3, the one that imports it, which the module
// then owns and lets go alone at unload), binds to the program when asked
// (Server_QueryInterface; unbound without a program, silently), makes the
// object wrapper when asked, and runs the module's own creation. An error on
// the way raises ImportError with its message. Main thread, under the
// interpreter's lock.

struct TPyModuleSpec
{
    QString name;
    // The function table: each entry's `format` is the interpreter's argument
    // form ("O|iO"), its `doc` the docstring the scripts see.
    QList<TPyHostMethod> functions;
    // Bind to the program through Server_QueryInterface (zrnxmlsoap and the other binding modules).
    bool bindHost = false;
    // Make the object wrapper on the module (PyWrapObject works only then).
    bool objectWrapper = false;
    // Before the kept server goes on "STOPSERVER" (the module drops what it holds of the program).
    std::function<void()> onStop;
    // The module's own objects (data module, windows), made last. May raise EZRNError.
    std::function<void(const TPyObject &module)> create;
    // Unload: the module's own objects go (before the wrapper and the engine).
    std::function<void()> destroy;
};

// One extension module's state from import to unload.
class PYMODULES_EXPORT TPyExtModule
{
public:
    explicit TPyExtModule(TPyModuleSpec spec) : m_spec(std::move(spec)) {}
    ~TPyExtModule();
    TPyExtModule(const TPyExtModule &) = delete;
    TPyExtModule &operator=(const TPyExtModule &) = delete;

    const QString &Name() const { return m_spec.name; }
    // The binding to the program (unbound in a plain python3 and after STOPSERVER).
    TPyHostBinding Host;
    // Whether the module attached to an interpreter nobody had attached to (a plain python3).
    bool OwnsEngine() const { return m_ownsEngine; }
    bool Unloaded() const { return m_unloaded; }

    // A host event (life-cycle or named) heard while bound: the handler's
    // exception is shown as a warning (IHostMessages) and the event still
    // succeeds. Without a server nothing is subscribed (false).
    bool SubscribeHostEvent(const QString &eventName, std::function<void()> handler);
    // A script event through gtd.events.subscribe_event(name, callable): the
    // callable is a TPyEvent on the handler, called with the event's name and
    // one value, answering a Boolean. False when the scripts have no such function.
    bool SubscribeScriptEvent(const QString &eventName, TPyEvent::THandler handler);
    // The version of the module's own file ("0.0.0.0" without version information).
    QString FileVersion() const;

    // What the import entry runs (above); raises EZRNError on failure.
    void Init(const TPyObject &module);
    // Unload: the module's objects, the subscriptions and the server go; the
    // interpreter is let go only when this module owns it. Once.
    void Unload();

private:
    class THostEvent;
    TPyModuleSpec m_spec;
    bool m_ownsEngine = false;
    bool m_unloaded = false;
    QList<ComPtr<IZRNAction>> m_events;
};

// The import entry's one call: makes the module's state, runs the frame on
// the module object and ties the unload to the module object's end. An error
// throws std::runtime_error with its text, which PYBIND11_MODULE raises in
// the importing script as ImportError with that text.
// Answers the state (owned by the module object).
PYMODULES_EXPORT TPyExtModule *InitPyExtModule(const TPyObject &module, TPyModuleSpec spec);
