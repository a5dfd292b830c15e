// SPDX-License-Identifier: GPL-3.0-or-later
// The host side of the bridge: what the program asks of the interpreter goes
// to its engine (pyengine_p.h), which is loaded with the interpreter.
#include "services/python/pybridge.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/delayload/delayload.h"
#include "services/python/pyengine_p.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <utility>

#include <dlfcn.h>

// Forwards what C++ asks of Python to a table of engine functions, taken from a library opened at
// first need. A call that needs the interpreter runs a start left pending, checks that Python is
// available and then goes through the table; a call on an object already held goes to the table
// directly. One process-wide state records whether a start was requested, made, available or
// adopted, and keeps the registered host functions, so registration works before the start and
// after it. The start itself has an order: the core part, the join of its worker, then the finish
// on the calling thread.
TPyHostState &PyHostState()
{
    static TPyHostState state;
    return state;
}

namespace {

TPyHostState &pyHost()
{
    return PyHostState();
}

struct TPythonEngineApi
{
    TPythonEngineEntry DecldeskPythonEngine = nullptr;
};

void pythonEngineResolve(void *library, TPythonEngineApi &api, QString &missing)
{
    ZRN_DELAYLOAD_ENTRY(library, api, missing, "", DecldeskPythonEngine)
}

// The engine, its library opened at the first call (any thread); nullptr
// with the reason in `error` when it cannot be.
const TPythonEngine *loadPythonEngine(QString *error)
{
    // global: Python's own extension modules take the interpreter's symbols
    // from the process, as from a program linked with it
    static const TDelayLoadLibrary<TPythonEngineApi> library(PythonEngineFile, RTLD_GLOBAL,
                                                             pythonEngineResolve);
    // Decided once for the process: when the library does not open, or its engine has another
    // version, the nullptr is kept and later calls do not try again.
    static const TPythonEngine *const engine = []() -> const TPythonEngine * {
        const TPythonEngineApi *api = library.Get();
        const TPythonEngine *e = api ? api->DecldeskPythonEngine() : nullptr;
        return e && e->version == PythonEngineVersion ? e : nullptr;
    }();
    if (!engine && error) {
        QString reason;
        // Get() succeeding here means that the library opened but its engine was refused, so the
        // text names the expected version; otherwise the loader's own reason stands.
        if (library.Get(&reason))
            reason = QStringLiteral("%1: no engine of version %2")
                         .arg(QLatin1String(PythonEngineFile))
                         .arg(PythonEngineVersion);
        *error = reason;
    }
    return engine;
}

// The engine of a running interpreter, or of an object it made.
const TPythonEngine &engine()
{
    // Hands out the table without starting the interpreter or checking that it runs; that is the
    // part of requirePython(). Throwing here lets callers use the reference without a test.
    QString error;
    if (const TPythonEngine *e = loadPythonEngine(&error))
        return *e;
    throw EZRNError(QStringLiteral("Python недоступен: %1").arg(error));
}

// The pending start runs before the flag is read, so the first call that needs Python brings it
// up. Throws when that start failed and also when none was ever made.
void requirePython()
{
    StartPythonOnDemand();
    if (!pyHost().available)
        throw EZRNError(QStringLiteral("Python недоступен"));
}

} // namespace

// --- EPythonError -----------------------------------------------------------

namespace {

// What the broker reads of a script's error: a text the script wrote in
// Russian stands alone; a Python error of its own keeps its type, which tells
// the script's developer what broke. The technical form goes to the log.
QString PyErrorMessage(const QString &type, const QString &text, const QString &traceback)
{
    if (text.isEmpty())
        return type;
    qInfo().noquote() << "Python error:" << type + QStringLiteral(": ") + text << traceback;
    // a mistake of the script itself, whatever its text: its developer needs the type
    static const QStringList s_scriptMistakes{
        QStringLiteral("KeyError"),           QStringLiteral("AttributeError"), QStringLiteral("NameError"),
        QStringLiteral("TypeError"),          QStringLiteral("IndexError"),     QStringLiteral("ImportError"),
        QStringLiteral("ModuleNotFoundError")};
    // Tested before the alphabet of the text: a KeyError over a Cyrillic key stays "KeyError: ..."
    // although its text would pass the loop below.
    if (s_scriptMistakes.contains(type))
        return type + QStringLiteral(": ") + text;
    // One Cyrillic letter is enough: a ValueError with "Нет файла a.txt" shows that text alone,
    // while "bad value" falls through and becomes "ValueError: bad value".
    for (const QChar c : text)
        if (c.script() == QChar::Script_Cyrillic)
            return text;
    return type + QStringLiteral(": ") + text;
}

} // namespace

// The base class is initialised before the members, so PyErrorMessage reads the type, text and
// traceback while they are still whole; the moves into the members come after.
EPythonError::EPythonError(QString type, QString text, QString traceback, QList<TPyTraceItem> items)
    : EZRNError(PyErrorMessage(type, text, traceback)), m_type(std::move(type)), m_text(std::move(text)),
      m_traceback(std::move(traceback)), m_items(std::move(items))
{}

// --- TPyObject ----------------------------------------------------------------

TPyObject::TPyObject(const TPyObject &other) : m_object(other.m_object)
{
    // An empty object has no reference to count, so copying it does not load the engine and works
    // without Python.
    if (m_object)
        engine().incRef(m_object);
}

// The source is left empty, so its destructor drops nothing and the count does not change; the
// engine is not needed.
TPyObject::TPyObject(TPyObject &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}

TPyObject &TPyObject::operator=(const TPyObject &other)
{
    // The copy takes its reference before the temporary drops the old one. Assigning an object to
    // itself therefore takes its count from 1 to 2 and back to 1, without passing through 0.
    TPyObject(other).swapWith(*this);
    return *this;
}

TPyObject &TPyObject::operator=(TPyObject &&other) noexcept
{
    // The old reference goes with the temporary. Moving an object into itself keeps it: the
    // temporary takes the pointer and the swap gives it back.
    TPyObject(std::move(other)).swapWith(*this);
    return *this;
}

TPyObject::~TPyObject()
{
    // engine() would throw, and an exception leaving a destructor ends the program, so the pointer
    // form is used and a missing engine is passed over.
    if (m_object)
        if (const TPythonEngine *e = loadPythonEngine(nullptr))
            e->decRef(m_object);
}

void TPyObject::swapWith(TPyObject &other) noexcept
{
    std::swap(m_object, other.m_object);
}

TPyObject TPyObject::adopt(void *newReference) noexcept
{
    TPyObject r;
    r.m_object = newReference;
    return r;
}

TPyObject TPyObject::borrow(void *borrowed)
{
    // Adds the reference that the result's destructor will drop; without it the owner's reference
    // would be lost. Null gives an empty object.
    if (borrowed)
        engine().incRef(borrowed);
    return adopt(borrowed);
}

bool TPyObject::isNone() const
{
    return m_object && m_object == engine().none;
}

// Questions like this one answer a default for an empty object without asking the engine; attr(),
// call() and item() throw instead, having no result to give.
bool TPyObject::isTrue() const
{
    return m_object && engine().isTrue(*this);
}

QString TPyObject::str() const
{
    return m_object ? engine().str(*this) : QString();
}

QString TPyObject::typeName() const
{
    return m_object ? engine().typeName(*this) : QString();
}

QVariant TPyObject::toVariant() const
{
    return m_object ? engine().toVariant(*this) : QVariant();
}

bool TPyObject::isInstance(const TPyObject &type) const
{
    return m_object && !type.isNull() && engine().isInstance(*this, type);
}

bool TPyObject::isCallable() const
{
    return m_object && engine().isCallable(*this);
}

bool TPyObject::hasAttr(const QString &name) const
{
    return m_object && engine().hasAttr(*this, name);
}

TPyObject TPyObject::attr(const QString &name) const
{
    if (!m_object)
        throw EZRNError(QStringLiteral("Нет объекта для атрибута %1").arg(name));
    return engine().attr(*this, name);
}

void TPyObject::setAttr(const QString &name, const QVariant &value) const
{
    if (!m_object)
        throw EZRNError(QStringLiteral("Нет объекта для атрибута %1").arg(name));
    engine().setAttr(*this, name, value);
}

TPyObject TPyObject::call(const QVariantList &args) const
{
    if (!m_object)
        throw EZRNError(QStringLiteral("Нет объекта для вызова"));
    return engine().call(*this, args);
}

TPyObject TPyObject::callKeywords(const QVariantMap &keywords) const
{
    if (!m_object)
        throw EZRNError(QStringLiteral("Нет объекта для вызова"));
    return engine().callKeywords(*this, keywords);
}

namespace {

// Stops an empty object before the engine is asked, with the method's name in the message. The
// callMethod family shares it and differs in the table entry taken: by text or by kept name, and
// by the form in which the answer is read.
const TPythonEngine &engineFor(const void *object, const QString &name)
{
    if (!object)
        throw EZRNError(QStringLiteral("Нет объекта для атрибута %1").arg(name));
    return engine();
}

} // namespace

TPyObject TPyObject::callMethod(const QString &name, const QVariantList &args) const
{
    return engineFor(m_object, name).callMethodList(*this, name, args);
}

TPyObject TPyObject::callMethod(const QString &name, std::initializer_list<TPyCallArg> args) const
{
    return engineFor(m_object, name).callMethod(*this, name, args);
}

TPyObject TPyObject::callMethod(const TPyName &name, std::initializer_list<TPyCallArg> args) const
{
    return engineFor(m_object, name.text()).callNamed(*this, name, args);
}

QString TPyObject::callMethodText(const QString &name, std::initializer_list<TPyCallArg> args) const
{
    return engineFor(m_object, name).callMethodText(*this, name, args);
}

QString TPyObject::callMethodText(const TPyName &name, std::initializer_list<TPyCallArg> args) const
{
    return engineFor(m_object, name.text()).callNamedText(*this, name, args);
}

bool TPyObject::callMethodTruth(const QString &name, std::initializer_list<TPyCallArg> args) const
{
    return engineFor(m_object, name).callMethodTruth(*this, name, args);
}

bool TPyObject::callMethodTruth(const TPyName &name, std::initializer_list<TPyCallArg> args) const
{
    return engineFor(m_object, name.text()).callNamedTruth(*this, name, args);
}

QVariant TPyObject::callMethodValue(const QString &name, std::initializer_list<TPyCallArg> args) const
{
    return engineFor(m_object, name).callMethodValue(*this, name, args);
}

QVariant TPyObject::callMethodValue(const TPyName &name, std::initializer_list<TPyCallArg> args) const
{
    return engineFor(m_object, name.text()).callNamedValue(*this, name, args);
}

TPyObject TPyObject::item(qsizetype index) const
{
    if (!m_object)
        throw EZRNError(QStringLiteral("Нет объекта"));
    return engine().item(*this, index);
}

bool TPyObject::forEachRecord(const std::function<void(const TPairs &pairs)> &pairs,
                              const std::function<void(const QVariant &record)> &other) const
{
    return m_object && engine().forEachRecord(*this, pairs, other);
}

// The -1 keeps an empty TPyObject apart from a Python container of length 0.
qsizetype TPyObject::size() const
{
    return m_object ? engine().size(*this) : -1;
}

TPyObject TPyObject::import(const QString &module)
{
    // Unlike the methods of an object, the static makers hold nothing that shows an interpreter
    // was running, so they ask for it first.
    requirePython();
    return engine().import(module);
}

TPyObject TPyObject::fromVariant(const QVariant &value)
{
    requirePython();
    return engine().fromVariant(value);
}

TPyObject TPyObject::none()
{
    requirePython();
    // The table's pointer is only borrowed, so the result needs a reference of its own to drop
    // later.
    return borrow(engine().none);
}

// --- TPyArgs ------------------------------------------------------------------

QString TPyArgs::text(qsizetype i, const QString &def) const
{
    if (!has(i))
        return def;
    const QVariant &v = m_values[i];
    // An "O" argument is held as a TPyObject, so its text comes from Python's str() and not from
    // the conversion of QVariant.
    if (v.metaType() == QMetaType::fromType<TPyObject>())
        return v.value<TPyObject>().str();
    return v.toString();
}

qlonglong TPyArgs::integer(qsizetype i, qlonglong def) const
{
    // The default stands only for an argument not given; one that is present but does not convert
    // gives 0.
    return has(i) ? m_values[i].toLongLong() : def;
}

double TPyArgs::number(qsizetype i, double def) const
{
    return has(i) ? m_values[i].toDouble() : def;
}

bool TPyArgs::flag(qsizetype i, bool def) const
{
    if (!has(i))
        return def;
    const QVariant &v = m_values[i];
    if (v.metaType() == QMetaType::fromType<TPyObject>())
        return v.value<TPyObject>().isTrue();
    // The flag arrives as an integer, and any value but 0 counts as set, 2 as well as 1.
    return v.toLongLong() != 0;
}

TPyObject TPyArgs::object(qsizetype i) const
{
    if (!has(i))
        return {};
    const QVariant &v = m_values[i];
    if (v.metaType() == QMetaType::fromType<TPyObject>())
        return v.value<TPyObject>();
    // A plain value is turned into a Python object here, which needs the interpreter and throws
    // without it.
    return TPyObject::fromVariant(v);
}

QVariant TPyArgs::value(qsizetype i) const
{
    if (!has(i))
        return {};
    const QVariant &v = m_values[i];
    if (v.metaType() == QMetaType::fromType<TPyObject>())
        return v.value<TPyObject>().toVariant();
    return v;
}

// --- the host -----------------------------------------------------------------

void AddSystemFunction(const QString &name, const QString &format, TSystemFunction function,
                       const QString &doc, bool keywords)
{
    AddModuleFunction(QStringLiteral("_system"), name, format, std::move(function), doc, keywords);
}

void AddModuleFunction(const QString &module, const QString &name, const QString &format,
                       TSystemFunction function, const QString &doc, bool keywords)
{
    TPyHostState &h = pyHost();
    TSystemEntry entry{module, name, format, std::move(function), doc, keywords};
    const bool system = module == QLatin1String("_system");
    // The module "_system" takes functions once its object exists, the others once Python is
    // available. Before that point the entry is only recorded; after it the engine defines it at
    // once.
    if (system ? h.systemModule != nullptr : h.available)
        engine().defineEntry(entry);
    if (!system && !h.otherModules.contains(module))
        h.otherModules.append(module);
    // Moved last, because defineEntry above still reads the entry. It is recorded even when it has
    // been defined already.
    h.entries.push_back(std::move(entry));
}

void AddDeferredHostModule(const QString &module, std::function<bool()> load)
{
    TPyHostState &h = pyHost();
    h.deferredModules.insert(module, std::move(load));
    // While Python runs this is called at each registration, so the engine has to accept repeated
    // calls.
    if (h.available)
        engine().installDeferredFinder();
}

TPyObject NewPyProperty(TPropertyGetter getter, TPropertySetter setter)
{
    requirePython();
    return engine().newProperty(std::move(getter), std::move(setter));
}

TPyObject NewPyHostObject(const QList<TPyHostMethod> &methods)
{
    requirePython();
    return engine().newHostObject(methods);
}

void AddPyModuleFunctions(const TPyObject &module, const QList<TPyHostMethod> &functions)
{
    requirePython();
    engine().addModuleFunctions(module, functions);
}

void BeginPythonEngineStart(std::function<void()> ready)
{
    TPyHostState &h = pyHost();
    if (h.coreRequested) {
        if (ready)
            ready();
        return;
    }
    // Set before the library is loaded, so a failed load is not tried again. Both early returns
    // still call `ready`, so that whoever waits for it is not left waiting.
    h.coreRequested = true;
    const TPythonEngine *e = loadPythonEngine(&h.coreError);
    if (!e) {
        qWarning().noquote() << "the interpreter's library is not loaded:" << h.coreError;
        if (ready)
            ready();
        return;
    }
    e->beginStart(std::move(ready));
}

bool StartPythonEngine(const QString &programDir)
{
    TPyHostState &h = pyHost();
    h.programDir = QDir::cleanPath(programDir);
    if (h.started)
        return h.available;
    // Set before the work, so a failed start is not repeated: a later call returns above with the
    // recorded availability.
    h.started = true;
    // Does nothing when the core part was begun earlier; otherwise it begins now and the join
    // below waits for it.
    BeginPythonEngineStart();
    // After the join, what the worker wrote to the shared state can be read here. There is nothing
    // to join when the library did not load.
    if (h.coreStart.joinable())
        h.coreStart.join();
    if (!h.coreReady) {
        h.startError = h.coreError;
        return false;
    }
    return engine().finishStart();
}

QString PythonStartError()
{
    return pyHost().startError;
}

TPyCallBatch::TPyCallBatch()
{
    // Without Python m_state keeps its -1, which tells the destructor that there is nothing to
    // end.
    if (PythonAvailable())
        engine().batchBegin(m_state, m_outer);
}

TPyCallBatch::~TPyCallBatch()
{
    // Goes by what the constructor did and not by PythonAvailable(), so a batch that was begun is
    // also ended if availability changes in between.
    if (m_state >= 0)
        engine().batchEnd(m_state, m_outer);
}

bool PythonAvailable()
{
    StartPythonOnDemand();
    return pyHost().available;
}

void SetPythonStartOnDemand(std::function<void()> start)
{
    pyHost().startOnDemand = std::move(start);
}

bool PythonStartPending()
{
    return bool(pyHost().startOnDemand);
}

// A call made from within the start finds the function already taken and returns at once, so
// PythonAvailable() then answers the flag as it stands at that moment.
void StartPythonOnDemand()
{
    // taken first: the start itself asks for the interpreter
    if (const std::function<void()> start = std::exchange(pyHost().startOnDemand, {}))
        start();
}

bool AdoptRunningPythonEngine()
{
    TPyHostState &h = pyHost();
    if (h.available)
        return true;
    // an interpreter the program did not start (an extension module imported by
    // a plain python3): the bridge works on it, without the program's modules
    if (h.started)
        return false;
    const TPythonEngine *e = loadPythonEngine(nullptr);
    if (!e || !e->initialized())
        return false;
    // Marked as started too, so that StartPythonEngine returns early and does not start a second
    // interpreter over the adopted one.
    h.started = true;
    h.available = true;
    h.adopted = true;
    return true;
}

bool PythonEngineAdopted()
{
    return pyHost().adopted;
}

void ReleaseAdoptedPythonEngine()
{
    TPyHostState &h = pyHost();
    // Only an adoption is undone; the program's own start never sets this flag. Clearing `started`
    // as well lets a later adoption pass its check.
    if (!h.adopted)
        return;
    h.adopted = false;
    h.available = false;
    h.started = false;
}

QString PythonProgramDir()
{
    return pyHost().programDir;
}

void RunScriptTextOrThrow(const QString &text)
{
    requirePython();
    engine().runText(text);
}

TPyObject EvalScriptObjectOrThrow(const QString &text)
{
    requirePython();
    return engine().evalObject(text);
}

QVariant EvalScriptTextOrThrow(const QString &text)
{
    return EvalScriptObjectOrThrow(text).toVariant();
}

void RunScriptText(const QString &text)
{
    // Leaves quietly: going on would throw in requirePython() and show the user a message for each
    // script while Python is absent.
    if (!PythonAvailable())
        return;
    try {
        RunScriptTextOrThrow(text);
    } catch (const EZRNError &e) {
        ShowErrorMsg(QStringLiteral("exec: ") + e.message());
    }
}

QVariant EvalScriptText(const QString &text)
{
    // Failure answers an empty text, here and after an error, whereas an expression that yields
    // None gives an invalid QVariant.
    if (!PythonAvailable())
        return QString();
    try {
        return EvalScriptTextOrThrow(text);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return QString();
    }
}

bool RunScriptFile(const QString &path)
{
    QFile f(path);
    // A file that exists but cannot be opened answers false too. Past this point the answer is
    // true, since RunScriptText shows the script's errors itself.
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    RunScriptText(QString::fromUtf8(f.readAll()));
    return true;
}

TPyObject CallScriptFunction(const QString &module, const QString &function, const QVariantList &args)
{
    return TPyObject::import(module).callMethod(function, args);
}

bool IsPyModuleLoaded(const QString &name)
{
    // Asking is not passive: a start left pending runs first.
    return PythonAvailable() && engine().isModuleLoaded(name);
}

void LoadScriptPlugins(const QString &path)
{
    CallScriptFunction(QStringLiteral("gtd.plugins"), QStringLiteral("load_plugins"), {path});
}

void StartScripts(const TStartScriptsOptions &options)
{
    if (PythonAvailable())
        engine().startScripts(options);
}

QStringList PyDictToStringList(const TPyObject &dict)
{
    // An empty object gives an empty list without loading the engine.
    return dict.isNull() ? QStringList() : engine().dictToStringList(dict);
}

TPyObject StringListToPyDict(const QStringList &lines)
{
    QStringList names, values;
    for (const QString &line : lines) {
        // Only the first "=" separates: "A=b=c" gives the name A and the value "b=c", and a line
        // without one is a name with an empty value.
        const qsizetype eq = line.indexOf(u'=');
        const QString name = eq < 0 ? line : line.left(eq);
        // Skips name and value together, so the two lists keep the equal length that BuildPyDict
        // demands.
        if (names.contains(name))
            continue;
        names.append(name);
        values.append(eq < 0 ? QString() : line.mid(eq + 1));
    }
    return BuildPyDict(names, values);
}

TPyObject StringListToPyList(const QStringList &lines)
{
    QVariantList list;
    for (const QString &l : lines)
        list.append(l);
    return TPyObject::fromVariant(list);
}

TPyObject BuildPyDict(const QStringList &names, const QStringList &values)
{
    requirePython();
    // Names and values are paired by index, so unequal lists are refused before the engine sees
    // them.
    if (names.size() != values.size())
        throw EZRNError(QStringLiteral("Число имён и значений не совпадает"));
    return engine().buildDict(names, values);
}
