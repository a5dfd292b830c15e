// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time of the program to its shown, idle main window: 10 starts in
// one temporary workplace on the offscreen platform, after a first start that
// set the workplace up (not measured), the median kept; beside it the same for
// a bare Qt window program. The two programs start in turn, one start each,
// so that a busy moment of the machine falls on both alike, with a pause after
// each. The first start of a new workplace is measured on its own.
#include "bench/ratios.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr unsigned long startupPauseMs = 100;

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
    // Started right after another process ended, every other start is a
    // quarter slower on a virtual machine (measured on ours: back to back the
    // program took 88 and 110 ms in turn, whichever program ran before), so
    // that two programs started in turn would each always get the same half;
    // after a pause every start is the quick one.
    QThread::msleep(startupPauseMs);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? seconds : -1;
}

double medianOf10(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return (times[4] + times[5]) / 2;
}

// 10 starts, each in a new workplace.
void startupFirstStartsMedian(benchmark::State &state, const QString &program, const QStringList &args)
{
    for (auto _ : state) {
        std::vector<double> times;
        for (int i = 0; i < 10; ++i) {
            QTemporaryDir fresh;
            const double t = startupRunOnce(program, args, fresh);
            if (t < 0) {
                state.SkipWithError("the program did not start and quit");
                return;
            }
            times.push_back(t);
        }
        state.SetIterationTime(medianOf10(times));
    }
}

const QStringList &decldeskArgs()
{
    static const QStringList args{QStringLiteral("-exec"), QStringLiteral("--nocef")};
    return args;
}

// The medians of the program's and the bare window's starts, taken in turn;
// negative when a start failed. Measured once for both benchmarks.
std::pair<double, double> alternatingStartMedians()
{
    static const std::pair<double, double> medians = [] {
        const QString ours = QStringLiteral(DECLDESK_PROGRAM);
        const QString bare = QStringLiteral(DECLDESK_BARE_WINDOW);
        QTemporaryDir oursPlace, barePlace;
        if (startupRunOnce(ours, decldeskArgs(), oursPlace) < 0 || startupRunOnce(bare, {}, barePlace) < 0)
            return std::pair<double, double>(-1, -1);
        std::vector<double> oursTimes, bareTimes;
        for (int i = 0; i < 10; ++i) {
            const double a = startupRunOnce(ours, decldeskArgs(), oursPlace);
            const double b = startupRunOnce(bare, {}, barePlace);
            if (a < 0 || b < 0)
                return std::pair<double, double>(-1, -1);
            oursTimes.push_back(a);
            bareTimes.push_back(b);
        }
        return std::pair<double, double>(medianOf10(oursTimes), medianOf10(bareTimes));
    }();
    return medians;
}

void reportAlternatingMedian(benchmark::State &state, bool ours)
{
    for (auto _ : state) {
        const auto [oursMedian, bareMedian] = alternatingStartMedians();
        if (oursMedian < 0) {
            state.SkipWithError("the program did not start and quit");
            return;
        }
        state.SetIterationTime(ours ? oursMedian : bareMedian);
    }
}

void BM_StartDecldesk(benchmark::State &state)
{
    reportAlternatingMedian(state, true);
}

void BM_FirstStartDecldesk(benchmark::State &state)
{
    startupFirstStartsMedian(state, QStringLiteral(DECLDESK_PROGRAM), decldeskArgs());
}

void BM_StartBareQtWindow(benchmark::State &state)
{
    reportAlternatingMedian(state, false);
}

} // namespace

BENCHMARK(BM_StartDecldesk)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstStartDecldesk)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartBareQtWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const TRatioPair s_startupRatio("start-up to an idle main window, median of 10", "BM_StartDecldesk",
                                "BM_StartBareQtWindow");
