// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/jobs/asynccalls_tools.h"

#include "framework/jobs/logpaths_p.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Runs jobs on a worker thread with their user-interface steps moved to the main thread, and
// appends lines to log files. RunAsync hands a job's adapter to a runner, whose worker calls the
// steps in order; RunOnMainThread blocks the worker while a main-thread step runs. Errors cross
// the runner as result codes, while the job keeps the first exception for RunAsync to raise again.
// The busy-window job hooks into Start, StepDone and Done. The log classes form a chain: level
// filter, then lock file, then the formatted append, with overrides supplying folder and file
// name.
void RunOnMainThread(const std::function<void()> &routine)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        throw EZRNError(QStringLiteral("Нет объекта приложения: вызов в главном потоке невозможен"));
    // A blocking queued call to the thread it is made from would deadlock, so the routine runs
    // directly here.
    if (QThread::currentThread() == app->thread()) {
        routine();
        return;
    }
    // The blocking connection keeps this local and `routine` alive until the lambda has run. An
    // exception must not escape into the event loop, so it is carried back through `error`.
    std::exception_ptr error;
    const bool invoked = QMetaObject::invokeMethod(
        app,
        [&routine, &error] {
            try {
                routine();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!invoked)
        throw EZRNError(QStringLiteral("Вызов в главном потоке не выполнен"));
    if (error)
        std::rethrow_exception(error);
}

// ---- TBaseJob ----------------------------------------------------------------

// The job's IAsyncJob face: forwards the reference count to the job and turns
// the errors of its virtual operations into failure codes, keeping the first
// one for RunAsync.
class TBaseJob::TJobAdapter final : public IAsyncJob
{
public:
    explicit TJobAdapter(TBaseJob *job) : m_job(job) {}

    HRESULT QueryInterface(REFIID iid, void **object) override { return m_job->QueryInterface(iid, object); }
    ULONG AddRef() override { return m_job->AddRef(); }
    ULONG Release() override { return m_job->Release(); }

    HRESULT Continue() override { return answer(&TBaseJob::Continue); }
    HRESULT Step() override { return call(&TBaseJob::Step); }
    HRESULT Start() override { return answer(&TBaseJob::Start); }
    HRESULT StepDone() override { return call(&TBaseJob::StepDone); }
    HRESULT Finish() override { return call(&TBaseJob::Finish); }
    HRESULT Done() override { return call(&TBaseJob::Done); }

private:
    HRESULT call(void (TBaseJob::*step)())
    {
        return m_job->Guarded([this, step] {
            (m_job->*step)();
            return S_OK;
        });
    }
    // A false answer becomes S_FALSE, which is still a success code: it tells the worker to stop
    // without reporting an error.
    HRESULT answer(bool (TBaseJob::*step)())
    {
        return m_job->Guarded([this, step] { return (m_job->*step)() ? S_OK : S_FALSE; });
    }

    TBaseJob *m_job; // the owner
};

TBaseJob::TBaseJob() : m_adapter(std::make_unique<TJobAdapter>(this)) {}

TBaseJob::~TBaseJob() = default;

IAsyncJob *TBaseJob::AsyncJob() noexcept
{
    return m_adapter.get();
}

HRESULT TBaseJob::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IAsyncJob) {
        // The adapter's AddRef counts for the job, so the pointer handed out keeps both alive.
        m_adapter->AddRef();
        *object = m_adapter.get();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT TBaseJob::Guarded(const std::function<HRESULT()> &call) noexcept
{
    try {
        return call();
    } catch (const EOleError &e) {
        keepError(std::current_exception());
        // An error raised with a success code must not look like success to the worker, so it
        // becomes E_FAIL.
        return FAILED(e.code()) ? e.code() : E_FAIL;
    } catch (...) {
        keepError(std::current_exception());
        return E_FAIL;
    }
}

// The first error wins: when Step raises and Done then raises too, RunAsync reports the one from
// Step. The steps run one at a time, so no lock is needed.
void TBaseJob::keepError(std::exception_ptr error) noexcept
{
    if (!m_error)
        m_error = std::move(error);
}

void TBaseJob::RunAsync()
{
    ComPtr<IUnknown> self(primary()); // a job nobody holds goes when this returns
    // Clears what an earlier run may have left, so that a job can be run again.
    m_error = nullptr;
    HRESULT hr = S_OK;
    {
        // The inner block drops the runner, and with it the runner's reference to the job, before
        // `self` is released.
        const ComPtr<IJobRunner> runner = MakeCom<TAsyncJobRunner>(ComPtr<IAsyncJob>(AsyncJob()));
        hr = runner->Run();
    }
    // Taken out of the member before `self` is released, because the member goes with the job.
    const std::exception_ptr error = std::exchange(m_error, nullptr);
    self.reset(); // `this` may be gone from here on
    if (error)
        std::rethrow_exception(error);
    // Reached when no step raised an exception; a failure code can still come from the call
    // itself, for example when there is no application object.
    OleCheck(hr);
}

// ---- TAsyncJobRunner -----------------------------------------------------------

namespace {

HRESULT callJobOnMainThread(IAsyncJob *job, HRESULT (IAsyncJob::*method)())
{
    // Stays E_FAIL when the call never reaches the main thread, as the outer guard's own result is
    // dropped.
    HRESULT hr = E_FAIL;
    ComGuard([&] {
        RunOnMainThread([&] { hr = ComGuard([&] { return (job->*method)(); }); });
        return S_OK;
    });
    return hr;
}

HRESULT callJobHere(IAsyncJob *job, HRESULT (IAsyncJob::*method)())
{
    return ComGuard([&] { return (job->*method)(); });
}

// The worker procedure: Start, then Step and StepDone while Continue, then
// Finish; Done in every case. The first failure ends the loop and is answered.
HRESULT workAsyncJob(IAsyncJob *job)
{
    HRESULT result = S_OK;
    const HRESULT started = callJobOnMainThread(job, &IAsyncJob::Start);
    // S_FALSE from Start matches neither branch: the work and Finish are skipped, the result stays
    // S_OK and Done still runs. If Continue answers S_OK twice and then S_FALSE, Step and StepDone
    // run twice and Finish once.
    if (started == S_OK) {
        for (;;) {
            const HRESULT more = callJobHere(job, &IAsyncJob::Continue);
            if (more != S_OK) {
                if (FAILED(more))
                    result = more;
                break;
            }
            HRESULT hr = callJobHere(job, &IAsyncJob::Step);
            if (SUCCEEDED(hr))
                hr = callJobOnMainThread(job, &IAsyncJob::StepDone);
            if (FAILED(hr)) {
                result = hr;
                break;
            }
        }
        if (SUCCEEDED(result))
            result = callJobOnMainThread(job, &IAsyncJob::Finish);
    } else if (FAILED(started)) {
        result = started;
    }
    const HRESULT done = callJobOnMainThread(job, &IAsyncJob::Done);
    // A failure in Done is answered only when nothing failed before it, so it cannot hide the
    // original cause.
    if (SUCCEEDED(result) && FAILED(done))
        result = done;
    return SUCCEEDED(result) ? S_OK : result;
}

// The jobs' own threads: Qt's global pool is kept to one thread for the
// raster engine's fills (TDeclApplication), which a job waiting there for the
// main thread would stop.
QThreadPool &asyncJobPool()
{
    static QThreadPool pool;
    return pool;
}

// Shared by the waiting caller and the worker through a shared_ptr, because the worker may still
// be inside `released.release()` when the caller returns. `result` is a plain field: it is written
// before both signals and read after them.
struct TJobRunState
{
    std::atomic<bool> finished{false};
    QSemaphore released;
    HRESULT result = S_OK;
};

} // namespace

TAsyncJobRunner::TAsyncJobRunner(ComPtr<IAsyncJob> job) : m_job(std::move(job)) {}

HRESULT TAsyncJobRunner::Run()
{
    if (!m_job)
        return E_POINTER;
    auto state = std::make_shared<TJobRunState>();
    IAsyncJob *job = m_job.get(); // held by m_job until Run returns
    // The dispatcher of the calling thread; without one, Run skips event processing and just waits
    // on the semaphore.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();

    // A reserved thread starts at once even when the pool is busy, so a job
    // started from a step of another job cannot wait behind it.
    QThreadPool *pool = &asyncJobPool();
    pool->reserveThread();
    pool->startOnReservedThread([state, job, dispatcher] {
        state->result = workAsyncJob(job);
        // Set before the wake-up: in the reverse order the caller could wake, still see false and
        // go back to sleep.
        state->finished.store(true, std::memory_order_release);
        if (dispatcher)
            dispatcher->wakeUp();
        state->released.release(); // the last touch of anything the caller owns
    });

    if (dispatcher) {
        while (!state->finished.load(std::memory_order_acquire))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // `finished` can be seen while the worker is still about to use the dispatcher, so the caller
    // waits here until the worker is past that.
    state->released.acquire();
    return state->result;
}

// ---- TBusyJob --------------------------------------------------------------------

TBusyJob::TBusyJob(IUnknown *owner, IUnknown *parameter) : m_parameter(parameter)
{
    Supports(owner, m_busy);
}

TBusyJob::~TBusyJob() = default;

void TBusyJob::AfterConstruction()
{
    TBaseJob::AfterConstruction();
    // GetStepCount is virtual and would not reach a subclass override from the constructor, so it
    // is read here, once the object is complete.
    m_stepCount = GetStepCount();
    m_stepCountRead = true;
}

bool TBusyJob::Start()
{
    if (!m_stepCountRead) // made without MakeJob
        AfterConstruction();
    if (m_busy) {
        m_busyWindow = nullptr;
        // Remembers whether this run began the busy window, since Done must end only what was
        // begun here.
        m_busyBegun = SUCCEEDED(m_busy->BeginBusyWindow(m_busyWindow.put()));
        if (m_busyWindow && m_stepCount != -1)
            m_busyWindow->SetStepCount(m_stepCount);
    }
    return true;
}

void TBusyJob::StepDone()
{
    // Steps are counted only with a known step count and a window; otherwise StepsDone does not
    // move.
    if (m_stepCount != -1 && m_busyWindow) {
        m_busyWindow->StepIt();
        ++m_stepsDone;
    }
}

void TBusyJob::Done()
{
    if (m_busyWindow && m_stepCount != -1)
        m_busyWindow->Close();
    // Only the job that began the busy window ends it: a nested job must not
    // take away the window of the job around it.
    if (m_busy && m_busyBegun)
        m_busy->EndBusyWindow();
    m_busyBegun = false;
    // From here on the busy-window setters find no window and do nothing.
    m_busyWindow = nullptr;
}

// The pointer is tested inside the main-thread call, because Start and Done change it on that
// thread. When already on the main thread, the call runs directly.
void TBusyJob::withBusyWindow(const std::function<void(IZRNBusyWindow *)> &call)
{
    RunOnMainThread([&] {
        if (m_busyWindow)
            call(m_busyWindow.get());
    });
}

void TBusyJob::StepBusyProgress()
{
    withBusyWindow([](IZRNBusyWindow *w) { w->StepIt(); });
}

void TBusyJob::SetBusyText(const QString &text)
{
    withBusyWindow([&](IZRNBusyWindow *w) { w->SetText(text); });
}

void TBusyJob::SetBusyTitle(const QString &title)
{
    withBusyWindow([&](IZRNBusyWindow *w) { w->SetTitle(title); });
}

void TBusyJob::SetBusyMaximum(int value)
{
    withBusyWindow([&](IZRNBusyWindow *w) { w->SetMaximum(value); });
}

void TBusyJob::SetBusyPosition(int value)
{
    withBusyWindow([&](IZRNBusyWindow *w) { w->SetPosition(value); });
}

// ---- log files -------------------------------------------------------------------

QString LogLevelWord(int level)
{
    switch (level) {
    case 0:
        return QStringLiteral("ERROR");
    case 1:
        return QStringLiteral("INFO");
    case 2:
        return QStringLiteral("DEBUG");
    default:
        return QString();
    }
}

TLogFile::TLogFile() = default;
TLogFile::~TLogFile() = default;

void TLogFile::GetLineTag(QString &tag)
{
    tag.clear();
}

void TLogFile::GetFileName(QString &name)
{
    // WriteLine asks for the name again for each line, so the first line after midnight goes to a
    // new file.
    name = QStringLiteral("Log_%1.txt").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

void TLogFile::GetFolder(QString &folder)
{
    folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

void TLogFile::WriteLine(const QString &text, int level)
{
    if (!m_enabled)
        return;
    QString folder;
    GetFolder(folder);
    if (!QDir().mkpath(folder))
        return;
    QString name;
    GetFileName(name);
    QString tag;
    GetLineTag(tag);
    const QString fileName = QDir(folder).filePath(name);
    // The double modulo brings any level into 0 to 3, negative ones included: 5 gives 1 (INFO),
    // and -1 gives 3, which has an empty word.
    const QString line = LogLevelWord(((level % 4) + 4) % 4) + QLatin1Char('\t') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")) +
                         QLatin1Char('\t') + tag + QLatin1Char('\t') +
                         QString::number(QCoreApplication::applicationPid()) + QLatin1Char('\t') + text +
                         QStringLiteral("\r\n");
    QString error;
    if (!AppendLogBytes(fileName, line.toUtf8(), &error))
        throw EZRNError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, error));
}

namespace {

// An exclusive flock on a lock file, held for the object's lifetime.
class TLogFileLock
{
public:
    explicit TLogFileLock(const QString &fileName)
    {
        // Each object opens the file itself, so the lock also holds between threads of one
        // process. O_CLOEXEC keeps a started program from inheriting the descriptor and holding
        // the lock on.
        m_fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0)
            return;
        int rc;
        // A signal can interrupt the wait for the lock, in which case it is tried again; other
        // errors leave the object unlocked.
        do
            rc = ::flock(m_fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        m_locked = rc == 0;
    }
    ~TLogFileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    TLogFileLock(const TLogFileLock &) = delete;
    TLogFileLock &operator=(const TLogFileLock &) = delete;

    bool locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

} // namespace

void TThreadLogFile::WriteLine(const QString &text, int /*level*/)
{
    QString folder;
    GetFolder(folder);
    // The folder must exist first, because the lock file is created in it.
    if (!QDir().mkpath(folder))
        return;
    // Waits without a time limit while another writer holds the lock, and keeps it until the line
    // has been appended.
    const TLogFileLock lock(QDir(folder).filePath(QStringLiteral("global.log.lock")));
    if (!lock.locked())
        return;
    TLogFile::WriteLine(text, 1);
}

void TVerboseLogFile::WriteLine(const QString &text, int level)
{
    // The original level only decides whether the line is written: with a maximum of 2, level 3 is
    // dropped, while 0 and 2 pass and both come out as INFO.
    if (level <= m_maxLevel)
        TThreadLogFile::WriteLine(text, level);
}

TDeclLogFile::TDeclLogFile() : m_folder(LogUserDataFolder() + QStringLiteral("/decldesk/log/")) {}

void TDeclLogFile::GetFileName(QString &name)
{
    name = QStringLiteral("decldesk_%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

void TDeclLogFile::GetFolder(QString &folder)
{
    folder = m_folder;
}
