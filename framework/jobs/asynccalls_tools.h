// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "framework/jobs/busyintf.h"
#include "framework/jobs/jobintf.h"
#include "platform/com/comptr.h"

#include <QtCore/QString>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

// Runs `routine` on the main thread and waits for it; an exception it raises
// is raised again in the caller. On the main thread the routine runs at once.
FRAMEWORK_EXPORT void RunOnMainThread(const std::function<void()> &routine);

// A background job. Continue and Step run on a pool thread, every other step on
// the main thread, one call at a time, so state shared between them needs no
// lock; Step must not touch widgets. Reference-counted: create jobs with
// MakeJob (or hold them in a ComPtr); a job without other references is freed
// when RunAsync returns.
class FRAMEWORK_EXPORT TBaseJob : public TInterfacedObject<IUnknown>
{
public:
    TBaseJob();
    ~TBaseJob() override;

    // Runs the job and returns when it has ended; the main thread keeps
    // processing events meanwhile. The first error raised by a step is raised
    // here again after Done has run.
    void RunAsync();

    // Runs once right after construction (MakeJob calls it).
    virtual void AfterConstruction() {}

    // The job as the runner sees it (borrowed: it lives as long as the job).
    IAsyncJob *AsyncJob() noexcept;

protected:
    virtual bool Continue() { return false; } // pool thread: more work?
    virtual void Step() {}                    // pool thread: one unit of work
    virtual bool Start() { return true; }     // main thread: false cancels
    virtual void StepDone() {}                // main thread: after each step
    virtual void Finish() {}                  // main thread: after the last step
    virtual void Done() {}                    // main thread: always, last

    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    class TJobAdapter;
    HRESULT Guarded(const std::function<HRESULT()> &call) noexcept;
    void keepError(std::exception_ptr error) noexcept;

    std::unique_ptr<TJobAdapter> m_adapter;
    std::exception_ptr m_error; // the first error of the current run
};

template <typename Job, typename... Args> ComPtr<Job> MakeJob(Args &&...args)
{
    static_assert(std::is_base_of_v<TBaseJob, Job>);
    ComPtr<Job> job = MakeCom<Job>(std::forward<Args>(args)...);
    job->AfterConstruction();
    return job;
}

// Runs one job: the work loop on a pool thread (never the main thread), while
// the calling thread processes its events until the job has ended.
class FRAMEWORK_EXPORT TAsyncJobRunner : public TInterfacedObject<IJobRunner>
{
public:
    explicit TAsyncJobRunner(ComPtr<IAsyncJob> job);
    // S_OK, or the first failure code of the job (Done has run in any case).
    HRESULT Run() override;

private:
    ComPtr<IAsyncJob> m_job;
};

// A job that shows the owner's busy window while it runs, with progress when
// GetStepCount gives a step count (-1: no progress).
class FRAMEWORK_EXPORT TBusyJob : public TBaseJob
{
public:
    // `owner` is asked for its busy service (IZRNBusy); `parameter` is kept for
    // subclasses. Both may be null.
    explicit TBusyJob(IUnknown *owner, IUnknown *parameter = nullptr);
    ~TBusyJob() override;

    void AfterConstruction() override;

    virtual int GetStepCount() { return -1; }
    // Pool thread: advances the busy window by one step.
    virtual void StepBusyProgress();

    // Pool thread: each runs the busy-window operation on the main thread and
    // waits for it; nothing happens without a busy window.
    void SetBusyText(const QString &text);
    void SetBusyTitle(const QString &title);
    void SetBusyMaximum(int value);
    void SetBusyPosition(int value);

    int StepCount() const { return m_stepCount; }
    int StepsDone() const { return m_stepsDone; }
    IUnknown *Parameter() const { return m_parameter.get(); } // borrowed

protected:
    bool Start() override;
    void StepDone() override;
    void Done() override;

    // Main thread, between Start and Done; null without a busy service.
    IZRNBusyWindow *BusyWindow() const { return m_busyWindow.get(); }

private:
    void withBusyWindow(const std::function<void(IZRNBusyWindow *)> &call);

    int m_stepCount = -1;
    bool m_stepCountRead = false;
    int m_stepsDone = 0;
    bool m_busyBegun = false;
    ComPtr<IZRNBusyWindow> m_busyWindow;
    ComPtr<IZRNBusy> m_busy;
    ComPtr<IUnknown> m_parameter;
};

// The level words of log lines, by level 0 to 3: "ERROR", "INFO", "DEBUG", "".
FRAMEWORK_EXPORT QString LogLevelWord(int level);

inline QString LogFmtArg(const QString &v)
{
    return v;
}
inline QString LogFmtArg(const char *v)
{
    return QString::fromUtf8(v);
}
template <typename T>
requires std::is_arithmetic_v<T> QString LogFmtArg(T v)
{
    return QString::number(v);
}

// A plain-text log file: "LEVEL<TAB>yyyy-mm-dd hh:nn:ss:zzz<TAB>tag<TAB>pid<TAB>text"
// lines in code page 1251, CR LF, appended to GetFolder() + GetFileName().
// No lock between writers.
class FRAMEWORK_EXPORT TLogFile
{
public:
    TLogFile();
    virtual ~TLogFile();
    TLogFile(const TLogFile &) = delete;
    TLogFile &operator=(const TLogFile &) = delete;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

    virtual void GetLineTag(QString &tag);   // empty
    virtual void GetFileName(QString &name); // "Log_yyyymmdd.txt" for today
    virtual void GetFolder(QString &folder); // the program's folder, with a trailing "/"
    // Appends one line (level word of level mod 4). Nothing is written when
    // disabled or when the folder cannot be created; an error opening or
    // writing the file is raised (EZRNError).
    virtual void WriteLine(const QString &text, int level);

    // Formats with %1, %2, ... and writes the line at level 1.
    template <typename... Args> void WriteFmt(const QString &format, const Args &...args)
    {
        if constexpr (sizeof...(Args) == 0)
            WriteLine(format, 1);
        else
            WriteLine(format.arg(LogFmtArg(args)...), 1);
    }

private:
    bool m_enabled = true;
};

// Lines of all processes serialised on a lock file ("global.log.lock" in the
// log's folder); every line carries the level word "INFO". When the lock
// cannot be taken nothing is written.
class FRAMEWORK_EXPORT TThreadLogFile : public TLogFile
{
public:
    void WriteLine(const QString &text, int level) override;
};

// Writes only lines whose level is at most MaxLevel (2 at first).
class FRAMEWORK_EXPORT TVerboseLogFile : public TThreadLogFile
{
public:
    int MaxLevel() const { return m_maxLevel; }
    void SetMaxLevel(int level) { m_maxLevel = level; }
    void WriteLine(const QString &text, int level) override;

private:
    int m_maxLevel = 2;
};

// The declaration log: "decldesk_yyyymmdd.log" in "decldesk/log/" under the
// user's application-data folder (fixed when the object is made).
class FRAMEWORK_EXPORT TDeclLogFile : public TVerboseLogFile
{
public:
    TDeclLogFile();
    void GetFileName(QString &name) override;
    void GetFolder(QString &folder) override;

private:
    QString m_folder;
};
