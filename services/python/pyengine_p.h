// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bridge's two halves: the host side (pybridge.cpp, in the services
// library) and the interpreter's side (pyengine.cpp, the library
// libdecldesk_pyengine.so, which alone links Python). A start that needs no
// script before the list stands loads neither that library nor Python's
// until then: the host side opens the engine at the interpreter's start, or
// where an interpreter the program did not start is adopted.

#include "services/python/pybridge.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

struct _object; // PyObject
struct _ts;     // PyThreadState

struct TSystemEntry
{
    QString module; // "_system", or another host module
    QString name;
    QString format;
    TSystemFunction function;
    QString doc;
    bool keywords = false;
};

// What the bridge knows of the interpreter, kept by the host side: the host
// functions and modules registered before the interpreter runs wait here.
struct TPyHostState
{
    std::vector<TSystemEntry> entries;
    _object *systemModule = nullptr;                       // owned for the whole run
    QStringList otherModules;                              // host modules besides _system, made at start
    QHash<QString, std::function<bool()>> deferredModules; // made at their first import
    bool deferredFinder = false;                           // its finder is on sys.meta_path
    bool started = false;
    bool available = false;
    bool adopted = false; // the interpreter of a plain python3, not one the program started
    QString startError;
    QString programDir;
    QStringList stdlibPath; // sys.path as the interpreter computed it at start
    // The interpreter's own start on a worker thread (BeginPythonEngineStart):
    // what it leaves is read after the thread is joined.
    bool coreRequested = false;
    bool coreReady = false;
    _ts *coreState = nullptr; // the worker's, dropped once the main thread has its own
    _ts *mainThreadState = nullptr;
    QString coreError;
    std::function<void()> startOnDemand; // SetPythonStartOnDemand
    std::jthread coreStart;              // last: joined before the members it writes go
};

SERVICES_EXPORT TPyHostState &PyHostState();

// The engine's entry points. An object handed to one (a TPyObject that is
// not empty) comes from the engine: the engine is loaded. The host side
// answers for an empty object itself; the engine's calls take none.
struct TPythonEngine
{
    int version;
    // the interpreter's own start begun on a worker (`ready` runs there at its end)
    void (*beginStart)(std::function<void()> ready);
    // the rest of the start on the calling thread, after the worker
    bool (*finishStart)();
    // Py_IsInitialized()
    bool (*initialized)();
    void *none; // Py_None

    void (*incRef)(void *object);
    void (*decRef)(void *object);
    bool (*isTrue)(const TPyObject &self);
    QString (*str)(const TPyObject &self);
    QString (*typeName)(const TPyObject &self);
    QVariant (*toVariant)(const TPyObject &self);
    bool (*isInstance)(const TPyObject &self, const TPyObject &type);
    bool (*isCallable)(const TPyObject &self);
    bool (*hasAttr)(const TPyObject &self, const QString &name);
    TPyObject (*attr)(const TPyObject &self, const QString &name);
    void (*setAttr)(const TPyObject &self, const QString &name, const QVariant &value);
    TPyObject (*call)(const TPyObject &self, const QVariantList &args);
    TPyObject (*callKeywords)(const TPyObject &self, const QVariantMap &keywords);
    TPyObject (*callMethodList)(const TPyObject &self, const QString &name, const QVariantList &args);
    TPyObject (*callMethod)(const TPyObject &self, const QString &name,
                            std::initializer_list<TPyCallArg> args);
    QString (*callMethodText)(const TPyObject &self, const QString &name,
                              std::initializer_list<TPyCallArg> args);
    bool (*callMethodTruth)(const TPyObject &self, const QString &name,
                            std::initializer_list<TPyCallArg> args);
    QVariant (*callMethodValue)(const TPyObject &self, const QString &name,
                                std::initializer_list<TPyCallArg> args);
    TPyObject (*callNamed)(const TPyObject &self, const TPyName &name,
                           std::initializer_list<TPyCallArg> args);
    QString (*callNamedText)(const TPyObject &self, const TPyName &name,
                             std::initializer_list<TPyCallArg> args);
    bool (*callNamedTruth)(const TPyObject &self, const TPyName &name,
                           std::initializer_list<TPyCallArg> args);
    QVariant (*callNamedValue)(const TPyObject &self, const TPyName &name,
                               std::initializer_list<TPyCallArg> args);
    TPyObject (*item)(const TPyObject &self, qsizetype index);
    qsizetype (*size)(const TPyObject &self);
    bool (*forEachRecord)(const TPyObject &self,
                          const std::function<void(const TPyObject::TPairs &pairs)> &pairs,
                          const std::function<void(const QVariant &record)> &other);
    TPyObject (*import)(const QString &module);
    TPyObject (*fromVariant)(const QVariant &value);

    void (*batchBegin)(int &state, void *&outer);
    void (*batchEnd)(int state, void *outer);

    void (*defineEntry)(const TSystemEntry &entry); // on the running interpreter
    void (*installDeferredFinder)();
    TPyObject (*newProperty)(TPropertyGetter getter, TPropertySetter setter);
    TPyObject (*newHostObject)(const QList<TPyHostMethod> &methods);
    void (*addModuleFunctions)(const TPyObject &module, const QList<TPyHostMethod> &functions);

    void (*runText)(const QString &text);
    TPyObject (*evalObject)(const QString &text);
    bool (*isModuleLoaded)(const QString &name);
    void (*startScripts)(const TStartScriptsOptions &options);
    QStringList (*dictToStringList)(const TPyObject &dict);
    TPyObject (*buildDict)(const QStringList &names, const QStringList &values);
};

inline constexpr int PythonEngineVersion = 1;
inline constexpr char PythonEngineFile[] = "libdecldesk_pyengine.so";
// extern "C" const TPythonEngine *DecldeskPythonEngine(), the library's one export
using TPythonEngineEntry = const TPythonEngine *(*)();
