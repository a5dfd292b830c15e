// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/jobs/asynccalls_tools.h"
#include "framework/jobs/busywindow.h"

#include "platform/error/zrnerror.h"
#include "tests/support/qtapp.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// The main thread is the one the application object belongs to.
bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Records every step with the thread it ran on ("step@pool", "Done@main").
class TRecordingJob : public TBaseJob
{
public:
    // The list must outlive the job, because the destructor still appends to it.
    TRecordingJob(int steps, QStringList *calls) : m_steps(steps), m_calls(calls) {}
    ~TRecordingJob() override { m_calls->append(QStringLiteral("destroyed")); }

    bool startAnswer = true;
    // Steps are numbered from 1, so the default -1 matches none.
    int throwInStep = -1; // step number that raises

protected:
    bool Continue() override
    {
        record(QStringLiteral("Continue"));
        return m_done < m_steps;
    }
    void Step() override
    {
        record(QStringLiteral("Step"));
        // Counts the step before raising, so a failed step is included in m_done. Nothing resets
        // the count: a second run of the same job goes on from there.
        if (++m_done == throwInStep)
            throw EZRNError(QStringLiteral("шаг %1 не удался").arg(m_done));
    }
    bool Start() override
    {
        record(QStringLiteral("Start"));
        return startAnswer;
    }
    void StepDone() override { record(QStringLiteral("StepDone")); }
    void Finish() override { record(QStringLiteral("Finish")); }
    void Done() override { record(QStringLiteral("Done")); }

private:
    void record(const QString &what) // the runner makes one call at a time
    {
        m_calls->append(what + (onMainThread() ? QStringLiteral("@main") : QStringLiteral("@pool")));
    }

    int m_steps;
    int m_done = 0;
    QStringList *m_calls;
};

TEST(BaseJob, RunsTheStepsOnTheirThreadsInOrder)
{
    QStringList calls;
    // The temporary pointer holds the only reference kept here and dies at the end of this
    // statement, so "destroyed" is in the list before it is compared.
    MakeJob<TRecordingJob>(2, &calls)->RunAsync();
    // Two steps need three Continue calls: the third answers false and leads straight to Finish,
    // without a StepDone.
    EXPECT_EQ(calls, QStringList({"Start@main", "Continue@pool", "Step@pool", "StepDone@main",
                                  "Continue@pool", "Step@pool", "StepDone@main", "Continue@pool",
                                  "Finish@main", "Done@main", "destroyed"}));
}

TEST(BaseJob, StartFalseSkipsTheWorkButNotDone)
{
    QStringList calls;
    // Holding the job here keeps "destroyed" out of the list compared below.
    const ComPtr<TRecordingJob> job = MakeJob<TRecordingJob>(3, &calls);
    job->startAnswer = false;
    job->RunAsync();
    EXPECT_EQ(calls, QStringList({"Start@main", "Done@main"}));
}

// Step 2 of 5 raises on the pool thread. The error must arrive in the caller's thread with its
// type and message, with Finish skipped and Done still called.
TEST(BaseJob, ErrorReachesTheCallerAfterDone)
{
    QStringList calls;
    const ComPtr<TRecordingJob> job = MakeJob<TRecordingJob>(5, &calls);
    job->throwInStep = 2;
    try {
        job->RunAsync();
        ADD_FAILURE() << "the step's error was swallowed";
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("шаг 2 не удался"));
        EXPECT_EQ(calls.last(), QStringLiteral("Done@main")); // before the error came back
    }
    EXPECT_FALSE(calls.contains(QStringLiteral("Finish@main")));
    EXPECT_EQ(calls.count(QStringLiteral("Step@pool")), 2);

    // the same job runs again cleanly
    calls.clear();
    // Two steps are already counted, so this run does steps 3 to 5, and none of them raises.
    job->throwInStep = -1;
    EXPECT_NO_THROW(job->RunAsync());
}

// Start and Done run on the main thread, so their errors take another way than those of Step. Done
// runs even after Start has raised, and its own error must not replace the first.
TEST(BaseJob, ErrorsOfMainThreadStepsAndDone)
{
    struct TFailingJob : TBaseJob
    {
        bool failStart = false, failDone = false, doneRan = false;
        bool Start() override
        {
            if (failStart)
                throw EOleError(E_NOTIMPL, QStringLiteral("start"));
            return true;
        }
        void Done() override
        {
            doneRan = true;
            if (failDone)
                throw EZRNError(QStringLiteral("done"));
        }
    };
    const ComPtr<TFailingJob> job = MakeJob<TFailingJob>();
    job->failStart = true;
    job->failDone = true; // the first error is the one reported
    try {
        job->RunAsync();
        ADD_FAILURE();
    } catch (const EOleError &e) {
        EXPECT_EQ(e.code(), E_NOTIMPL);
    }
    EXPECT_TRUE(job->doneRan);

    job->failStart = false;
    // Start now succeeds, which leaves the error of Done as the first one, and it reaches the
    // caller.
    EXPECT_THROW(job->RunAsync(), EZRNError);

    // the runner itself answers the failure code
    job->failDone = false;
    job->failStart = true;
    // Run reports by result code where RunAsync raises: the code carried by the EOleError from
    // Start comes back as it is.
    EXPECT_EQ(MakeCom<TAsyncJobRunner>(ComPtr<IAsyncJob>(job->AsyncJob()))->Run(), E_NOTIMPL);
}

TEST(BaseJob, UnheldJobIsFreedWhenItEnds)
{
    QStringList calls;
    // No ComPtr holds this job, so the references taken during the run are the last ones. The
    // pointer must not be used once RunAsync has returned or raised.
    auto *job = new TRecordingJob(1, &calls);
    job->throwInStep = 1;
    EXPECT_THROW(job->RunAsync(), EZRNError);
    EXPECT_EQ(calls.last(), QStringLiteral("destroyed"));
}

TEST(BaseJob, MainThreadKeepsProcessingEventsWhileTheWorkRuns)
{
    // Each step waits on the pool thread until a timer of the main thread has
    // fired again, which only happens while the main thread dispatches events.
    struct TWaitingForTicks : TBaseJob
    {
        // Atomic because the timer raises it on the main thread while Step polls it on the pool
        // thread.
        std::atomic<int> ticks{0};
        int steps = 0;
        bool timedOut = false;
        bool Continue() override { return steps < 5; }
        void Step() override
        {
            // Each step waits for a tick newer than the one seen at its start, so five steps need
            // at least five ticks; the final check on the count rests on this.
            const int seen = ticks.load();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (ticks.load() == seen) {
                // If the main thread stopped dispatching, the step would wait for ever; the limit
                // turns that into a failed check.
                if (std::chrono::steady_clock::now() > until) {
                    timedOut = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++steps;
        }
    };
    const ComPtr<TWaitingForTicks> job = MakeJob<TWaitingForTicks>();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++job->ticks; });
    timer.start(2);
    job->RunAsync();
    EXPECT_FALSE(job->timedOut);
    EXPECT_EQ(job->steps, 5);
    EXPECT_GE(job->ticks.load(), 5);
}

TEST(BaseJob, JobStartedFromAStepOfAnotherRuns)
{
    QStringList inner;
    struct TOuter : TBaseJob
    {
        QStringList *inner = nullptr;
        bool once = true;
        // Answers true the first time and false afterwards, so the job has exactly one step.
        bool Continue() override { return std::exchange(once, false); }
        // Starts a second job on the main thread while the outer run is still in progress, so the
        // inner run has to finish nested inside the outer one. Nothing here keeps the inner job,
        // hence "destroyed" as its last entry.
        void StepDone() override { MakeJob<TRecordingJob>(1, inner)->RunAsync(); }
    };
    const ComPtr<TOuter> outer = MakeJob<TOuter>();
    outer->inner = &inner;
    RunInEventLoop([&] { outer->RunAsync(); });
    EXPECT_EQ(inner.count(QStringLiteral("Step@pool")), 1);
    EXPECT_EQ(inner.last(), QStringLiteral("destroyed"));
}

TEST(BaseJob, TheGlobalPoolStaysFreeForTheMainThreadWhileAJobRuns)
{
    // The program keeps Qt's global pool to one thread, and Qt's painting
    // waits there on the main thread: a job's step done on the main thread
    // paints while the job's own thread waits for it.
    QThreadPool *global = QThreadPool::globalInstance();
    const int before = global->maxThreadCount();
    global->setMaxThreadCount(1);
    // The pool is shared by the whole process, so the former limit is put back however the test
    // ends.
    const auto restore = qScopeGuard([&] { global->setMaxThreadCount(before); });
    struct TPainting : TBaseJob
    {
        bool once = true;
        bool painted = false;
        bool Continue() override { return std::exchange(once, false); }
        void StepDone() override
        {
            // Shared with the queued task: if the wait below times out, the task may run later and
            // still needs a live semaphore.
            const auto piece = std::make_shared<QSemaphore>();
            QThreadPool::globalInstance()->start([piece] { piece->release(); });
            // With a single global thread, a job occupying it would keep this task queued until
            // StepDone returned, and the wait would end in false after five seconds.
            painted = piece->tryAcquire(1, 5000);
        }
    };
    const ComPtr<TPainting> job = MakeJob<TPainting>();
    job->RunAsync();
    EXPECT_TRUE(job->painted);
    global->waitForDone();
}

// ---- busy jobs ----

// A busy window that records what it is told, and the service handing it out.
class TRecordingBusyWindow : public TInterfacedObject<IZRNBusyWindow>
{
public:
    explicit TRecordingBusyWindow(QStringList *calls) : m_calls(calls) {}
    HRESULT UpdatePosition() override { return note(QStringLiteral("UpdatePosition")); }
    HRESULT Show() override { return note(QStringLiteral("Show")); }
    HRESULT SetText(const QString &t) override { return note(QStringLiteral("SetText ") + t); }
    HRESULT SetTitle(const QString &t) override { return note(QStringLiteral("SetTitle ") + t); }
    HRESULT SetStepCount(int n) override { return note(QStringLiteral("SetStepCount %1").arg(n)); }
    HRESULT Close() override { return note(QStringLiteral("Close")); }
    HRESULT StepIt() override { return note(QStringLiteral("StepIt")); }
    HRESULT SetMaximum(int n) override { return note(QStringLiteral("SetMaximum %1").arg(n)); }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT SetPosition(int n) override { return note(QStringLiteral("SetPosition %1").arg(n)); }

private:
    // A call from another thread gets a suffix, so comparing the recorded list checks the thread
    // of each call as well as the order.
    HRESULT note(const QString &what)
    {
        m_calls->append(onMainThread() ? what : what + QStringLiteral(" (off the main thread!)"));
        return S_OK;
    }
    QStringList *m_calls;
};

// Makes its window on BeginBusyWindow and keeps one reference, while the caller receives another.
// The window therefore lives until both sides have let go.
class TTestBusyService : public TInterfacedObject<IZRNBusy>
{
public:
    explicit TTestBusyService(std::function<ComPtr<IZRNBusyWindow>()> make) : m_make(std::move(make)) {}

    HRESULT BeginBusyWindow(IZRNBusyWindow **window) override
    {
        calls.append(QStringLiteral("BeginBusyWindow"));
        m_window = m_make();
        // The service shows the window itself, which is why "Show" comes first in the recorded
        // lists.
        m_window->Show();
        *window = ComPtr<IZRNBusyWindow>(m_window).Detach();
        return S_OK;
    }
    HRESULT EndBusyWindow() override
    {
        calls.append(QStringLiteral("EndBusyWindow"));
        if (!m_window)
            return E_FAIL;
        // Only gives up the reference and does not call Close, so a "Close" in a recorded list
        // comes from the job's side.
        m_window = nullptr;
        return S_OK;
    }
    // With no window open this still answers S_OK, with a null pointer; callers have to check the
    // pointer.
    HRESULT GetBusyWindow(IZRNBusyWindow **window) override
    {
        *window = ComPtr<IZRNBusyWindow>(m_window).Detach();
        return S_OK;
    }

    QStringList calls;

private:
    std::function<ComPtr<IZRNBusyWindow>()> m_make;
    ComPtr<IZRNBusyWindow> m_window;
};

// A busy job whose step count is set by the test and whose steps call the test back on either
// thread.
class TCountedBusyJob : public TBusyJob
{
public:
    TCountedBusyJob(IUnknown *owner, int steps) : TBusyJob(owner), m_steps(steps) {}
    int GetStepCount() override { return m_steps; }

    std::function<void(TCountedBusyJob *)> onStep;     // pool thread
    std::function<void(TCountedBusyJob *)> onStepDone; // main thread

protected:
    // Runs at least two steps whatever count is announced: 3 gives three steps, and -1 gives two,
    // so a job without a count still does some work.
    bool Continue() override { return m_done < qMax(m_steps, 2); }
    void Step() override
    {
        ++m_done;
        if (onStep)
            onStep(this);
    }
    void StepDone() override
    {
        // The base class moves the progress first, so onStepDone sees the position that includes
        // this step.
        TBusyJob::StepDone();
        if (onStepDone)
            onStepDone(this);
    }

private:
    int m_steps;
    int m_done = 0;
};

TEST(BusyJob, ShowsProgressForItsSteps)
{
    QStringList windowCalls;
    const auto busy = MakeCom<TTestBusyService>(
        [&] { return ComPtr<IZRNBusyWindow>(MakeCom<TRecordingBusyWindow>(&windowCalls)); });
    const ComPtr<TCountedBusyJob> job = MakeJob<TCountedBusyJob>(busy.get(), 3);
    EXPECT_EQ(job->StepCount(), 3);
    // Runs on the pool thread, yet the text must reach the window on the main thread, or the
    // recorded entry would carry the suffix.
    job->onStep = [](TCountedBusyJob *j) { j->SetBusyText(QStringLiteral("Шаг")); };
    job->RunAsync();
    EXPECT_EQ(windowCalls, QStringList({"Show", "SetStepCount 3", "SetText Шаг", "StepIt", "SetText Шаг",
                                        "StepIt", "SetText Шаг", "StepIt", "Close"}));
    EXPECT_EQ(busy->calls, QStringList({"BeginBusyWindow", "EndBusyWindow"}));
    EXPECT_EQ(job->StepsDone(), 3);
}

// Both steps run, but with a count of -1 the window receives no SetStepCount, StepIt or Close, and
// StepsDone stays 0. The service is still asked to begin and end the window.
TEST(BusyJob, WithoutStepCountShowsTheWindowOnly)
{
    QStringList windowCalls;
    const auto busy = MakeCom<TTestBusyService>(
        [&] { return ComPtr<IZRNBusyWindow>(MakeCom<TRecordingBusyWindow>(&windowCalls)); });
    const ComPtr<TCountedBusyJob> job = MakeJob<TCountedBusyJob>(busy.get(), -1);
    job->RunAsync();
    EXPECT_EQ(windowCalls, QStringList({"Show"}));
    EXPECT_EQ(busy->calls, QStringList({"BeginBusyWindow", "EndBusyWindow"}));
    EXPECT_EQ(job->StepsDone(), 0);
}

TEST(BusyJob, OwnerWithoutBusyServiceRunsWithoutWindow)
{
    QStringList calls;
    // Serves only as an owner and is never run.
    const auto plainOwner = MakeCom<TRecordingJob>(0, &calls); // any object without IZRNBusy
    const ComPtr<TCountedBusyJob> job = MakeJob<TCountedBusyJob>(plainOwner.get(), 2);
    job->onStep = [](TCountedBusyJob *j) { j->SetBusyPosition(1); }; // nothing to reach: no effect
    EXPECT_NO_THROW(job->RunAsync());
    // Stays 0 although two steps ran: without a window the steps are not counted.
    EXPECT_EQ(job->StepsDone(), 0);
}

TEST(BusyWindow, RealWindowFollowsTheJob)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    // Becomes null when the dialog is deleted, which lets the last check see that the form is
    // gone.
    QPointer<QDialog> form;
    const auto busy = MakeCom<TTestBusyService>([&] {
        const ComPtr<TBusyWindow> window = MakeCom<TBusyWindow>(&owner);
        // Only the guarded pointer to the form is kept. Holding the window itself here would keep
        // the dialog alive past the end of the run.
        form = window->Form();
        return ComPtr<IZRNBusyWindow>(window);
    });
    const ComPtr<TCountedBusyJob> job = MakeJob<TCountedBusyJob>(busy.get(), 4);
    job->onStep = [](TCountedBusyJob *j) {
        j->SetBusyTitle(QStringLiteral("Экспорт"));
        j->SetBusyText(QStringLiteral("Идет обработка данных"));
    };
    QList<int> positions;
    bool shownWhileRunning = true;
    job->onStepDone = [&](TCountedBusyJob *) {
        // A failed ASSERT leaves just this lambda, not the test, but it does prevent the null form
        // from being used below.
        ASSERT_TRUE(form);
        shownWhileRunning = shownWhileRunning && form->isVisible() && form->isModal();
        positions.append(form->findChild<QProgressBar *>(QStringLiteral("pbProgress"))->value());
        EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("lbText"))->text(),
                  QStringLiteral("Идет обработка данных"));
        EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("lbTitle"))->text(), QStringLiteral("Экспорт"));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Экспорт"));
    };
    job->RunAsync();
    EXPECT_TRUE(shownWhileRunning);
    // StepDone advances the bar before the callback reads it, so the first value is 1 and the last
    // equals the step count of 4.
    EXPECT_EQ(positions, QList<int>({1, 2, 3, 4}));
    EXPECT_TRUE(form.isNull()); // gone with the last reference
}

TEST(BusyWindow, ProgressOperationsStayInRange)
{
    // The window also works without an owner widget. Holding it for the whole test keeps the form
    // and its bar valid, even after Close.
    const ComPtr<TBusyWindow> window = MakeCom<TBusyWindow>(nullptr);
    QProgressBar *bar = window->Form()->findChild<QProgressBar *>(QStringLiteral("pbProgress"));
    EXPECT_EQ(window->SetStepCount(2), S_OK);
    window->StepIt();
    window->StepIt();
    // One step more than the count of 2: the bar has to stay at 2.
    window->StepIt();
    EXPECT_EQ(bar->value(), 2);
    window->SetMaximum(10);
    // Beyond the new maximum of 10, so the position is limited to 10 instead of being refused.
    window->SetPosition(50);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(window->Reserved(), E_NOTIMPL);
    EXPECT_EQ(window->Show(), S_OK);
    EXPECT_TRUE(window->Form()->isVisible());
    // Close hides the form without deleting it, so its visibility can still be read.
    EXPECT_EQ(window->Close(), S_OK);
    EXPECT_FALSE(window->Form()->isVisible());
}

} // namespace
