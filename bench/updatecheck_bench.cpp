// SPDX-License-Identifier: GPL-3.0-or-later
// The update client's CheckModules over 300 module informations, asking the
// fake update service on a private bus for each, beside the same QueryModule
// calls of the service made in a plain loop.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "modules/zrnUpdate/tests/fakeupdateservice.h"
#include "modules/zrnUpdate/updateclient.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusMessage>

#include <benchmark/benchmark.h>

namespace {

using namespace zrnupdate;

// Times a module update check against the bare D-Bus calls it rests on. One shared fixture starts
// a fake service, registers 300 module infos, finds the service's owner on the bus and connects a
// client to it. The first benchmark lets the client check the whole list; the second sends one
// blocking QueryModule call per module to the same owner with the same names and versions. If the
// fixture can't get that far, its client stays null and both benchmarks skip.
constexpr int UpdateBenchModules = 300;

struct TUpdateBench
{
    // Declared before the list and the client, so it is destroyed after them: the client goes
    // while the service it was connected to still exists.
    TFakeUpdateService service;
    ComPtr<TFakeModuleList> list = MakeCom<TFakeModuleList>();
    std::unique_ptr<TZRNUpdateClient> client;
    QString owner;

    TUpdateBench()
    {
        EnsureBenchApplication(); // the bus needs the application object
        if (!service.Start())
            return;
        for (int i = 0; i < UpdateBenchModules; ++i)
            list->RegisterInfo(
                MakeCom<TFakeModuleInfo>(QStringLiteral("MODULE%1").arg(i), QStringLiteral("1.0.0.%1").arg(i))
                    .get());
        TUpdateClientHost host;
        // The lambda keeps the fixture's address, which holds good because the fixture is a
        // function static that is never moved.
        host.ModuleList = [this] { return ComPtr<IModuleInfoRegistry>(list.get()); };
        host.FireEvent = [](const QString &, const QString &, const QString &, const QString &, int) {
            return true;
        };
        const TUpdateServiceRef found = FindUpdateService(QCoreApplication::applicationDirPath());
        owner = found.owner;
        // An empty owner leaves the client null, the same sign to the benchmarks as a failed
        // start.
        if (owner.isEmpty())
            return;
        client = std::make_unique<TZRNUpdateClient>(found, host);
        client->Connect();
    }
};

TUpdateBench &UpdateBenchFixture()
{
    static TUpdateBench bench;
    return bench;
}

void BM_UpdateCheckModules(benchmark::State &state)
{
    TUpdateBench &bench = UpdateBenchFixture();
    if (!bench.client) {
        state.SkipWithError("no private session bus");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.client->CheckModules());
}

void BM_UpdateQueryPlainLoop(benchmark::State &state)
{
    TUpdateBench &bench = UpdateBenchFixture();
    if (!bench.client) {
        state.SkipWithError("no private session bus");
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (auto _ : state) {
        for (int i = 0; i < UpdateBenchModules; ++i) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(bench.owner, QLatin1String(UpdateServicePath),
                                               QLatin1String(IfaceZRNUpdate), QStringLiteral("QueryModule"));
            call.setArguments({QStringLiteral("MODULE%1").arg(i), QStringLiteral("1.0.0.%1").arg(i)});
            benchmark::DoNotOptimize(bus.call(call, QDBus::Block, 5000));
        }
    }
}

BENCHMARK(BM_UpdateCheckModules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateQueryPlainLoop)->Unit(benchmark::kMillisecond);
const TRatioPair s_updateCheck("Update client, CheckModules over 300 modules", "BM_UpdateCheckModules",
                               "BM_UpdateQueryPlainLoop");

} // namespace
