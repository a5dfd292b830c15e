// SPDX-License-Identifier: GPL-3.0-or-later
// _system.waitfor: waits, with the busy window up, until the script's
// condition answers false, then calls its completion.
#include "framework/jobs/asynccalls_tools.h"
#include "services/python/pyhostservices_p.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QThread>

namespace {

// Polls a script condition from a background job and shows progress meanwhile. Step sleeps,
// StepDone asks the condition and stores the answer in m_continue, and Continue reads it to decide
// on another round; Done closes the window and calls the completion. waitForFunction builds the
// job from the script's arguments and starts it.
class TWaitingJob final : public TBaseJob
{
public:
    TWaitingJob(ComPtr<IZRNBusy> busy, TPyObject condition, TPyObject argument, TPyObject completion)
        : m_busy(std::move(busy)), m_condition(std::move(condition)), m_argument(std::move(argument)),
          m_completion(std::move(completion))
    {}

protected:
    bool Start() override
    {
        // The window is optional: without an indicator the job still runs, and later uses of it
        // are skipped.
        if (m_busy->BeginBusyWindow(m_indicator.put()) == S_OK && m_indicator) {
            m_indicator->SetText(
                QStringLiteral("Идет обработка данных. Дождитесь завершения фоновых задач."));
            m_indicator->SetMaximum(kMaximum);
        }
        return true;
    }

    // Pool thread: only sleeps and counts.
    bool Continue() override { return m_continue; }
    void Step() override
    {
        QThread::msleep(100);
        ++m_steps;
    }

    void StepDone() override
    {
        try {
            m_continue = m_condition.call({QVariant::fromValue(m_argument)}).isTrue();
        } catch (...) {
            // The waiting ends; the indicator still closes, the completion is not called.
            m_continue = false;
            // A false answer also clears m_continue, so Done needs this flag to tell an error from
            // a normal end.
            m_failed = true;
            throw;
        }
        if (m_indicator)
            m_indicator->StepIt();
    }

    void Done() override
    {
        // The window is closed first, so the completion runs without it.
        if (m_indicator) {
            m_indicator->SetText(QStringLiteral("Закончили ждать..."));
            m_indicator->Close();
            m_indicator = nullptr;
            m_busy->EndBusyWindow();
        }
        if (!m_failed)
            m_completion.call({QVariant::fromValue(m_argument)});
    }

private:
    // At one step per 100 ms sleep, 100 steps take at least ten seconds; this does not limit the
    // wait.
    static constexpr int kMaximum = 100;
    ComPtr<IZRNBusy> m_busy;
    ComPtr<IZRNBusyWindow> m_indicator;
    TPyObject m_condition;
    TPyObject m_argument;
    TPyObject m_completion;
    bool m_continue = true;
    bool m_failed = false;
    int m_steps = 0; // counted on the pool thread
};

QVariant waitForFunction(const TPyArgs &a)
{
    const ComPtr<IZRNBusy> busy = ScriptHostService<IZRNBusy>();
    if (!busy)
        return {};
    // The optional fourth argument is handed over before the job starts.
    if (a.has(3)) {
        if (const ComPtr<IZRNWaitNotify> notify = ScriptHostService<IZRNWaitNotify>())
            notify->SetNotifyObject(QVariant::fromValue(a.object(3)));
    }
    const ComPtr<TWaitingJob> job = MakeJob<TWaitingJob>(busy, a.object(0), a.object(1), a.object(2));
    job->RunAsync();
    return {};
}

// Initializing this constant registers the function. Three objects are required and the fourth is
// optional, matching the a.has(3) test.
const bool s_waitForFunction = [] {
    AddSystemFunction(QStringLiteral("waitfor"), QStringLiteral("OOO|O"), waitForFunction);
    return true;
}();

} // namespace
