// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of crossing the script bridge: a host function called from Python
// against a plain Python function, and a script method called from C++
// against the same method called from Python. 1 000 000 calls each.
#include "bench/ratios.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// The Python loops, the C++ loops and the item counts all take their size from here, so both sides
// of a ratio make the same number of calls.
constexpr int kCalls = 1000000;

// The static is set by the first call, and later calls only test it. If the start throws, the
// static stays unset and the next call tries again. The script leaves plain, obj and the imported
// _system behind as globals, and the benchmarks below refer to them by these names.
void startBenchInterpreter()
{
    static const bool started = [] {
        RegisterStartupHostFunctions();
        if (!StartPythonEngine(QDir::tempPath()))
            throw std::runtime_error(PythonStartError().toStdString());
        RunScriptTextOrThrow(QStringLiteral("import _system\n"
                                            "def plain():\n    return 0\n"
                                            "class Script:\n    def method(self, n):\n        return n\n"
                                            "obj = Script()\n"));
        return true;
    }();
    (void)started;
}

// Builds one script text and runs it whole in each iteration. For plain() it is a range(1000000)
// loop with that call as its body, so the loop's own cost is in every figure made here.
void runPythonLoop(benchmark::State &state, const char *call)
{
    startBenchInterpreter();
    // The first arg() fills %1 with the count and the second fills %2, so a percent sign inside
    // the call text would not be replaced.
    const QString loop = QStringLiteral("for _ in range(%1):\n    %2\n").arg(kCalls).arg(QLatin1String(call));
    for (auto _ : state)
        RunScriptTextOrThrow(loop);
    // With three iterations this gives 3 × 1000000 = 3000000 items.
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_HostFunctionFromPython(benchmark::State &state)
{
    runPythonLoop(state, "_system.getappstatus()");
}

void BM_PlainFunctionFromPython(benchmark::State &state)
{
    runPythonLoop(state, "plain()");
}

void BM_ScriptMethodFromPython(benchmark::State &state)
{
    runPythonLoop(state, "obj.method(1)");
}

void BM_ScriptMethodFromCpp(benchmark::State &state)
{
    startBenchInterpreter();
    // Looked up once before the timed loop, so only the calls are measured.
    const TPyObject object = EvalScriptObjectOrThrow(QStringLiteral("obj"));
    const QString method = QStringLiteral("method");
    // The same argument as in obj.method(1) of the Python side; the list is built once and reused.
    const QVariantList args{1};
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(object.callMethod(method, args));
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_PlainFunctionFromCpp(benchmark::State &state)
{
    startBenchInterpreter();
    const TPyObject function = EvalScriptObjectOrThrow(QStringLiteral("plain"));
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(function.call());
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// An explicit iteration count makes the library add "/iterations:3" to the reported name; the
// pairs below spell that suffix out, so change both together.
BENCHMARK(BM_HostFunctionFromPython)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainFunctionFromPython)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScriptMethodFromPython)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScriptMethodFromCpp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainFunctionFromCpp)->Unit(benchmark::kMillisecond)->Iterations(3);

const TRatioPair s_hostFunction("python: host function vs plain function",
                                "BM_HostFunctionFromPython/iterations:3",
                                "BM_PlainFunctionFromPython/iterations:3");
const TRatioPair s_scriptMethod("script method: from C++ vs from Python",
                                "BM_ScriptMethodFromCpp/iterations:3",
                                "BM_ScriptMethodFromPython/iterations:3");
const TRatioPair s_plainFromCpp("plain function: from C++ vs from Python",
                                "BM_PlainFunctionFromCpp/iterations:3",
                                "BM_PlainFunctionFromPython/iterations:3");

} // namespace
