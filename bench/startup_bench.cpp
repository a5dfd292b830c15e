// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time of the program to its shown, idle main window: 10 starts in
// one temporary workplace on the offscreen platform, after a first start that
// set the workplace up (not measured), the median kept; beside it the same for
// a bare Qt window program. The first start of a new workplace is measured on
// its own.
#include "bench/ratios.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// Seconds from the process start to its end, or -1 when it failed or hung.
double startupRunOnce(const QString &program, const QStringList &args, const QTemporaryDir &workplace)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        env.insert(QString::fromLatin1(var), workplace.path() + u'/' + QString::fromLatin1(var).toLower());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), workplace.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DECLDESK_QUIT_WHEN_IDLE"), QStringLiteral("1"));
    env.remove(QStringLiteral("ZRN_WORDDIR"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? seconds : -1;
}

void startupMedianOf10(benchmark::State &state, const QString &program, const QStringList &args,
                       bool firstStarts = false)
{
    for (auto _ : state) {
        std::vector<double> times;
        QTemporaryDir shared;
        if (!firstStarts && startupRunOnce(program, args, shared) < 0) {
            state.SkipWithError("the program did not start and quit");
            return;
        }
        for (int i = 0; i < 10; ++i) {
            QTemporaryDir fresh;
            const double t = startupRunOnce(program, args, firstStarts ? fresh : shared);
            if (t < 0) {
                state.SkipWithError("the program did not start and quit");
                return;
            }
            times.push_back(t);
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime((times[4] + times[5]) / 2);
    }
}

void BM_StartDecldesk(benchmark::State &state)
{
    startupMedianOf10(state, QStringLiteral(DECLDESK_PROGRAM),
                      {QStringLiteral("-exec"), QStringLiteral("--nocef")});
}

void BM_FirstStartDecldesk(benchmark::State &state)
{
    startupMedianOf10(state, QStringLiteral(DECLDESK_PROGRAM),
                      {QStringLiteral("-exec"), QStringLiteral("--nocef")}, true);
}

void BM_StartBareQtWindow(benchmark::State &state)
{
    startupMedianOf10(state, QStringLiteral(DECLDESK_BARE_WINDOW), {});
}

} // namespace

BENCHMARK(BM_StartDecldesk)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstStartDecldesk)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartBareQtWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const TRatioPair s_startupRatio("start-up to an idle main window, median of 10", "BM_StartDecldesk",
                                "BM_StartBareQtWindow");
