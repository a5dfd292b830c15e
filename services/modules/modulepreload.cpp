// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/modules/modulepreload.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <sys/stat.h>

TModuleFileStamp ModuleFileStamp(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

QStringList ModuleFilesIn(const QString &folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeIf(
        [](const QString &name) { return !name.endsWith(QLatin1String(".so"), Qt::CaseInsensitive); });
    return files;
}

namespace {

struct TModulePreloadEntry
{
    enum TState { Waiting, Opening, Ready, Gone };
    QString path;
    TState state = Waiting;
    void *handle = nullptr;
    TModuleFileStamp stamp; // of the file the worker opened
};

struct TModulePreloadRun
{
    std::mutex mutex;
    std::condition_variable changed;
    QString folder;
    bool listed = false;   // the worker has listed the folder into entries
    bool stopping = false; // what the worker has not begun is not begun
    // fixed once listed: the worker refers to its entries by place
    std::vector<TModulePreloadEntry> entries;
    std::thread thread;

    // The process's end: the worker is waited for, and what it opened goes
    // with the process like every other loaded file.
    ~TModulePreloadRun() { join(); }

    void join()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        if (thread.joinable())
            thread.join();
    }

    // Ends the worker; answers the handles left, for the caller to close
    // outside the lock.
    std::vector<void *> Stop()
    {
        join();
        std::vector<void *> left;
        std::lock_guard lock(mutex);
        for (TModulePreloadEntry &e : entries)
            if (e.handle)
                left.push_back(e.handle);
        entries.clear();
        listed = false;
        stopping = false;
        folder.clear();
        return left;
    }

    TModulePreloadEntry *Find(const QString &path)
    {
        for (TModulePreloadEntry &e : entries)
            if (e.path == path)
                return &e;
        return nullptr;
    }

    // The folder's files as the server's scan names them.
    void List()
    {
        std::vector<TModulePreloadEntry> found;
        QString stem;
        {
            std::lock_guard lock(mutex);
            stem = folder;
        }
        if (!stem.isEmpty()) {
            const QStringList files = ModuleFilesIn(stem);
            for (const QString &file : files)
                found.emplace_back().path = QFileInfo(stem + file).absoluteFilePath();
        }
        std::lock_guard lock(mutex);
        if (!stopping)
            entries = std::move(found);
        listed = true;
        changed.notify_all();
    }

    void Work()
    {
        List();
        for (std::size_t i = 0;; ++i) {
            QString path;
            {
                std::lock_guard lock(mutex);
                if (i >= entries.size())
                    return;
                if (stopping && entries[i].state == TModulePreloadEntry::Waiting)
                    entries[i].state = TModulePreloadEntry::Gone;
                if (entries[i].state != TModulePreloadEntry::Waiting)
                    continue;
                entries[i].state = TModulePreloadEntry::Opening;
                path = entries[i].path;
            }
            // as the server's scan opens it; a file that fails is the
            // server's to open and report
            const TModuleFileStamp before = ModuleFileStamp(path);
            void *handle = nullptr;
            if (before.size >= 0) {
                handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
                if (!handle)
                    (void)dlerror();
                // a file replaced meanwhile: which one the loader mapped stays unknown
                if (handle && ModuleFileStamp(path) != before) {
                    dlclose(handle);
                    handle = nullptr;
                }
            }
            std::lock_guard lock(mutex);
            TModulePreloadEntry &e = entries[i];
            e.handle = handle;
            e.stamp = before;
            e.state = handle ? TModulePreloadEntry::Ready : TModulePreloadEntry::Gone;
            changed.notify_all();
        }
    }
};

TModulePreloadRun &modulePreloadRun()
{
    static TModulePreloadRun run;
    return run;
}

} // namespace

void PreloadModuleFiles(const QString &modulesFolder)
{
    ReleasePreloadedModuleFiles();
    if (modulesFolder.isEmpty())
        return;
    TModulePreloadRun &run = modulePreloadRun();
    std::lock_guard lock(run.mutex);
    run.folder = modulesFolder.endsWith(u'/') ? modulesFolder : modulesFolder + u'/';
    run.thread = std::thread([&run] { run.Work(); });
}

void *TakePreloadedModuleFile(const QString &path)
{
    TModulePreloadRun &run = modulePreloadRun();
    void *handle = nullptr;
    TModuleFileStamp stamp;
    {
        std::unique_lock lock(run.mutex);
        if (run.folder.isEmpty())
            return nullptr;
        run.changed.wait(lock, [&run] { return run.listed; });
        TModulePreloadEntry *e = run.Find(path);
        if (!e)
            return nullptr;
        if (e->state == TModulePreloadEntry::Waiting) {
            e->state = TModulePreloadEntry::Gone; // the caller opens it now
            return nullptr;
        }
        run.changed.wait(lock, [e] { return e->state != TModulePreloadEntry::Opening; });
        if (e->state != TModulePreloadEntry::Ready)
            return nullptr;
        e->state = TModulePreloadEntry::Gone;
        handle = std::exchange(e->handle, nullptr);
        stamp = e->stamp;
    }
    if (ModuleFileStamp(path) != stamp) {
        // replaced since: closed first, so that the caller's opening maps the file as it is now
        dlclose(handle);
        return nullptr;
    }
    return handle;
}

void ReleasePreloadedModuleFiles()
{
    for (void *handle : modulePreloadRun().Stop())
        dlclose(handle);
}

void FinishModulePreload()
{
    TModulePreloadRun &run = modulePreloadRun();
    std::unique_lock lock(run.mutex);
    if (run.folder.isEmpty())
        return;
    run.changed.wait(lock, [&run] {
        return run.listed &&
               std::none_of(run.entries.begin(), run.entries.end(), [](const TModulePreloadEntry &e) {
                   return e.state == TModulePreloadEntry::Waiting || e.state == TModulePreloadEntry::Opening;
               });
    });
}

int PreloadedModuleFileCount()
{
    TModulePreloadRun &run = modulePreloadRun();
    std::lock_guard lock(run.mutex);
    return int(std::count_if(run.entries.begin(), run.entries.end(), [](const TModulePreloadEntry &e) {
        return e.state == TModulePreloadEntry::Ready;
    }));
}
