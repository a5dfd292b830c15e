// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"
#include "services/services_global.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <initializer_list>
#include <utility>

// The host side of the embedded interpreter. This header includes no Python
// header: callers see Python objects only as TPyObject and values as QVariant.
//
// One interpreter runs per process, started on the main thread; between calls
// the GIL is free, every entry point here takes it for the duration of the call.

// One entry of a Python traceback: the function (context), its file and line.
struct TPyTraceItem
{
    QString context;
    QString fileName;
    int line = 0;
};

// A Python error raised to C++: the exception's type name, its message and the
// formatted traceback. message() is what the user sees: the text alone when it
// is written in Russian (the script's own words), else "Type: text"; the
// technical form is logged.
class SERVICES_EXPORT EPythonError : public EZRNError
{
public:
    EPythonError(QString type, QString text, QString traceback, QList<TPyTraceItem> items = {});
    const QString &type() const noexcept { return m_type; }
    const QString &text() const noexcept { return m_text; }
    const QString &traceback() const noexcept { return m_traceback; }
    // The traceback's entries, outermost first (empty when there was none).
    const QList<TPyTraceItem> &items() const noexcept { return m_items; }

private:
    QString m_type;
    QString m_text;
    QString m_traceback;
    QList<TPyTraceItem> m_items;
};

// Thrown by a host function for an argument of the wrong kind: the script
// gets a TypeError with the text (any other EZRNError gives a RuntimeError).
class SERVICES_EXPORT EPyTypeError : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

class TPyObject;

// One argument of a call listed in place (callMethod(name, {a, b})): it
// refers to the caller's value for the length of the call, so neither a
// list nor a copy of the value is made. Each kind crosses as the same value
// in a QVariant would; a value of any other kind goes in a QVariantList.
class TPyCallArg
{
public:
    TPyCallArg(const QVariant &value) noexcept : m_kind(Variant), m_pointer(&value) {}
    TPyCallArg(const TPyObject &object) noexcept : m_kind(Object), m_pointer(&object) {} // empty: None
    TPyCallArg(const QString &text) noexcept : m_kind(Text), m_pointer(&text) {}
    TPyCallArg(const char *utf8) noexcept : m_kind(Utf8), m_pointer(utf8) {}
    TPyCallArg(bool flag) noexcept : m_kind(Bool), m_integer(flag) {}
    TPyCallArg(int number) noexcept : m_kind(Integer), m_integer(number) {}
    TPyCallArg(qlonglong number) noexcept : m_kind(Integer), m_integer(number) {}
    TPyCallArg(uint number) noexcept : m_kind(Unsigned), m_unsigned(number) {}
    TPyCallArg(qulonglong number) noexcept : m_kind(Unsigned), m_unsigned(number) {}
    TPyCallArg(double number) noexcept : m_kind(Double), m_double(number) {}
    // no pointer is a flag
    template <typename T> TPyCallArg(T *) = delete;

private:
    friend class TPyObject;
    friend struct TPyEngineAccess; // the interpreter's side (pyengine.cpp)
    enum TKind : unsigned char { Variant, Object, Text, Utf8, Bool, Integer, Unsigned, Double };
    TKind m_kind;
    union {
        const void *m_pointer;
        qlonglong m_integer;
        qulonglong m_unsigned;
        double m_double;
    };
};

// An attribute name a caller asks again and again (a row's calls in a loop):
// the bridge keeps the running interpreter's interned str of it beside the
// text, so that a call by it spares the look-up of the name. Kept in a static
// of the caller; used like any call (under the GIL the bridge takes).
class SERVICES_EXPORT TPyName
{
public:
    explicit TPyName(QString text) noexcept : m_text(std::move(text)) {}
    TPyName(const TPyName &) = delete;
    TPyName &operator=(const TPyName &) = delete;
    const QString &text() const noexcept { return m_text; }

private:
    friend class TPyObject;
    friend struct TPyEngineAccess;
    QString m_text;
    mutable void *m_object = nullptr; // borrowed from the bridge's names
    mutable quint64 m_generation = 0; // of the bridge's names when m_object was kept
};

// A counted reference to a Python object (copied: new reference; destroyed:
// reference dropped, under the GIL). An empty TPyObject is not None: it holds
// nothing. Methods that run Python raise EPythonError.
class SERVICES_EXPORT TPyObject
{
public:
    TPyObject() noexcept = default;
    TPyObject(const TPyObject &other);
    TPyObject(TPyObject &&other) noexcept;
    TPyObject &operator=(const TPyObject &other);
    TPyObject &operator=(TPyObject &&other) noexcept;
    ~TPyObject();

    bool isNull() const noexcept { return m_object == nullptr; }
    bool isNone() const;
    bool isTrue() const;        // Python truth value
    QString str() const;        // str(object); empty for None or an empty object
    QString typeName() const;   // type(object).__name__
    QVariant toVariant() const; // see the value bridge below

    bool isInstance(const TPyObject &type) const; // isinstance(object, type)
    bool isCallable() const;
    bool hasAttr(const QString &name) const;
    TPyObject attr(const QString &name) const;
    void setAttr(const QString &name, const QVariant &value) const;
    TPyObject call(const QVariantList &args = {}) const;
    // object(**keywords): each value through the value bridge.
    TPyObject callKeywords(const QVariantMap &keywords) const;
    TPyObject callMethod(const QString &name, const QVariantList &args) const;
    TPyObject callMethod(const QString &name, std::initializer_list<TPyCallArg> args = {}) const;
    // callMethod(name, args) and its answer read in the same step, the
    // answer not kept: str() of it, its truth value (isTrue), toVariant().
    QString callMethodText(const QString &name, std::initializer_list<TPyCallArg> args = {}) const;
    bool callMethodTruth(const QString &name, std::initializer_list<TPyCallArg> args = {}) const;
    QVariant callMethodValue(const QString &name, std::initializer_list<TPyCallArg> args = {}) const;
    // The same by a kept name.
    TPyObject callMethod(const TPyName &name, std::initializer_list<TPyCallArg> args = {}) const;
    QString callMethodText(const TPyName &name, std::initializer_list<TPyCallArg> args = {}) const;
    bool callMethodTruth(const TPyName &name, std::initializer_list<TPyCallArg> args = {}) const;
    QVariant callMethodValue(const TPyName &name, std::initializer_list<TPyCallArg> args = {}) const;
    TPyObject item(qsizetype index) const; // sequence item
    qsizetype size() const;                // len(object), -1 when it has none
    // A list or tuple of records, each a list or tuple of (name, value) pairs,
    // record by record: `pairs` gets a record's first two items of each pair
    // through the value bridge (invalid where a pair is shorter), `other` a
    // record of another shape through the value bridge. False, calling
    // nothing, when the object is not a list or tuple.
    using TPairs = QList<std::pair<QVariant, QVariant>>;
    bool forEachRecord(const std::function<void(const TPairs &pairs)> &pairs,
                       const std::function<void(const QVariant &record)> &other) const;

    static TPyObject import(const QString &module);
    static TPyObject fromVariant(const QVariant &value);
    static TPyObject none();

    // Borrowed/owned raw pointers for the bridge's own implementation.
    void *handle() const noexcept { return m_object; }
    static TPyObject adopt(void *newReference) noexcept; // takes the reference
    static TPyObject borrow(void *borrowed);             // adds a reference

private:
    void swapWith(TPyObject &other) noexcept;
    void *m_object = nullptr; // PyObject*
};

Q_DECLARE_METATYPE(TPyObject)

// Holds the GIL over a stretch of many calls (a grid's reload, a repaint), so
// that the entry points inside it do not each take and free it. Nothing
// without a running interpreter. Main thread; scopes nest.
class SERVICES_EXPORT TPyCallBatch
{
public:
    TPyCallBatch();
    ~TPyCallBatch();
    TPyCallBatch(const TPyCallBatch &) = delete;
    TPyCallBatch &operator=(const TPyCallBatch &) = delete;

private:
    int m_state = -1;
    void *m_outer = nullptr; // the thread's batch state outside this one
};

// The value bridge (both ways): None <-> invalid QVariant, bool, int <-> qlonglong
// (ints beyond 64 bits become their decimal text), float <-> double, str <-> QString,
// bytes <-> QByteArray, datetime.date <-> QDate, datetime.datetime <-> QDateTime,
// datetime.time <-> QTime, list/tuple <-> QVariantList, dict <-> QVariantMap (keys
// as text). Any other object stays a TPyObject inside the QVariant; QVariant values
// of other types cross as their text.

// The arguments of one host function call, already checked against its format:
// "s" text, "i" integer, "d" float, "b" small integer used as a flag, "O" any
// object, "|" starts the optional ones. Optional arguments not given are absent.
class SERVICES_EXPORT TPyArgs
{
public:
    qsizetype count() const { return m_values.size(); }
    bool has(qsizetype i) const { return i < m_values.size(); }
    QString text(qsizetype i, const QString &def = QString()) const;
    qlonglong integer(qsizetype i, qlonglong def = 0) const;
    double number(qsizetype i, double def = 0) const;
    bool flag(qsizetype i, bool def = false) const;
    TPyObject object(qsizetype i) const; // "O" arguments; empty when absent
    QVariant value(qsizetype i) const;   // the argument through the value bridge
    const QVariantMap &keywords() const { return m_keywords; }

    QVariantList m_values;  // parsed values; "O" as TPyObject
    QVariantMap m_keywords; // only for functions registered with keywords
};

// A host function: answers the value returned to the script (invalid = None).
// Throwing EZRNError raises a Python RuntimeError with its message.
using TSystemFunction = std::function<QVariant(const TPyArgs &args)>;

// Adds a function to the module "_system". Functions added before the
// interpreter starts appear when it starts; later ones are added at once.
SERVICES_EXPORT void AddSystemFunction(const QString &name, const QString &format, TSystemFunction function,
                                       const QString &doc = QString(), bool keywords = false);

// Adds a function to another host module (for example "testing"), made when
// the interpreter starts, or at once when it runs already; scripts import it
// by name. "_system" is the same as AddSystemFunction.
SERVICES_EXPORT void AddModuleFunction(const QString &module, const QString &name, const QString &format,
                                       TSystemFunction function, const QString &doc = QString(),
                                       bool keywords = false);

// A host module made at its first import: when a script imports `module`
// and no host module or file of that name exists, `load` runs (once) and
// makes it, for example by loading the library that registers its functions
// (AddModuleFunction); false, or no such module after it, fails the import as
// before. Before or after the interpreter's start.
SERVICES_EXPORT void AddDeferredHostModule(const QString &module, std::function<bool()> load);

// A host object of the module "decldesk" (type decldesk.Property) with the
// methods get_prop() and set_prop(value) over the two routines; either may be
// empty (get_prop then answers None, set_prop does nothing). Errors the
// routines throw reach the script as RuntimeError.
using TPropertyGetter = std::function<QVariant()>;
using TPropertySetter = std::function<void(const TPyObject &value)>;
SERVICES_EXPORT TPyObject NewPyProperty(TPropertyGetter getter, TPropertySetter setter);

// A host object of the module "decldesk" (type decldesk.HostObject) whose
// attributes are the methods given: each is called like a host function
// (arguments checked against its format, errors raised as for _system).
// The routines are copied into the object, which lives as long as Python
// keeps it. An entry marked as attribute is read as a value (called with no
// arguments when the attribute is asked).
struct TPyHostMethod
{
    QString name;
    QString format;
    TSystemFunction function;
    QString doc;
    bool attribute = false;
};
SERVICES_EXPORT TPyObject NewPyHostObject(const QList<TPyHostMethod> &methods);
// Defines the functions on a module object (an extension module's table):
// each called like a host function, its docstring its `doc`.
SERVICES_EXPORT void AddPyModuleFunctions(const TPyObject &module, const QList<TPyHostMethod> &functions);

// Starts the interpreter once (main thread). `programDir` is the folder beside
// which plib, DLLs and macros lie. Answers false (and keeps the reason in
// PythonStartError) when Python cannot start; the program goes on without it.
SERVICES_EXPORT bool StartPythonEngine(const QString &programDir);
// Starts the interpreter's own initialisation (its types, codecs, import
// system: no script runs and no host module is made) on a worker thread, so
// that it goes on while the main thread builds the windows; StartPythonEngine
// waits for it and does the rest on the calling thread, which stays Python's
// main thread. Called from the main thread before StartPythonEngine, once; no
// other entry point here may be called until StartPythonEngine has answered.
// `ready` runs on the worker when that part has ended (also when it failed),
// or at once when the start had begun before or could not begin. The
// interpreter's library is loaded here, on the calling thread.
SERVICES_EXPORT void BeginPythonEngineStart(std::function<void()> ready = {});
SERVICES_EXPORT QString PythonStartError();
// Whether the interpreter runs; a start left for the first need runs first.
SERVICES_EXPORT bool PythonAvailable();
// The interpreter's start left for its first need: PythonAvailable() and
// every call that needs the interpreter run `start` first, once (it starts
// the interpreter and whatever goes with it). An empty one drops a start that
// has not run. Main thread.
SERVICES_EXPORT void SetPythonStartOnDemand(std::function<void()> start);
// Whether a start left for the first need has not run yet (asking does not run it).
SERVICES_EXPORT bool PythonStartPending();
// Runs the start left for the first need now, when there is one.
SERVICES_EXPORT void StartPythonOnDemand();
// The interpreter of the process when the program did not start one (an
// extension module imported by a plain python3): the calls here then work on
// it, the program's own modules absent. True when the bridge is available.
SERVICES_EXPORT bool AdoptRunningPythonEngine();
// Whether the bridge works on an interpreter it adopted (not one the program started).
SERVICES_EXPORT bool PythonEngineAdopted();
// Lets an adopted interpreter go (its last extension module unloads); the
// program's own interpreter stays.
SERVICES_EXPORT void ReleaseAdoptedPythonEngine();
SERVICES_EXPORT QString PythonProgramDir();

// Builds the search path and runs the first imports: the system's standard
// library, then plib, lib27, pydebug, pycharm-debug.egg, pydevd-pycharm.egg,
// DLLs and macros beside the program, "import gtd", "import time",
// "import zrn.variables", DEBUG_MODE, and the plug-ins. With "InitPython.py"
// beside the program, only the standard library is on the path when that file
// runs, and nothing else happens. Errors of each step are shown and the next
// step runs.
struct TStartScriptsOptions
{
    bool loadPlugins = true;
    QString pluginPath;
    int processNumber = 0;
    bool debugMode = false;
    // Called after the first imports, where the process manager is initialised.
    std::function<void()> initProcessManager;
};
SERVICES_EXPORT void StartScripts(const TStartScriptsOptions &options = {});

// Statements and expressions in the main module. The plain forms show an error
// through the message routine ("exec: " + message for statements) and go on;
// the ...OrThrow forms raise EPythonError for tests and batch work.
SERVICES_EXPORT void RunScriptText(const QString &text);
SERVICES_EXPORT QVariant EvalScriptText(const QString &text);
SERVICES_EXPORT void RunScriptTextOrThrow(const QString &text);
SERVICES_EXPORT QVariant EvalScriptTextOrThrow(const QString &text);
SERVICES_EXPORT TPyObject EvalScriptObjectOrThrow(const QString &text);
// False when the file does not exist; true otherwise, also when the script failed.
SERVICES_EXPORT bool RunScriptFile(const QString &path);

// Calls module.function(args...) and answers its result (EPythonError on failure).
SERVICES_EXPORT TPyObject CallScriptFunction(const QString &module, const QString &function,
                                             const QVariantList &args = {});

SERVICES_EXPORT bool IsPyModuleLoaded(const QString &name);
// Imports gtd.plugins and calls load_plugins(path); errors propagate.
SERVICES_EXPORT void LoadScriptPlugins(const QString &path);

// dict -> "Name=Value" lines in item order; a later name replaces an earlier
// one, an empty value leaves the name out.
SERVICES_EXPORT QStringList PyDictToStringList(const TPyObject &dict);
// "Name=Value" lines -> dict of str; for a name present twice the first wins.
SERVICES_EXPORT TPyObject StringListToPyDict(const QStringList &lines);
SERVICES_EXPORT TPyObject StringListToPyList(const QStringList &lines);
SERVICES_EXPORT TPyObject BuildPyDict(const QStringList &names, const QStringList &values);
