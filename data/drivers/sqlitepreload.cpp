// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitepreload.h"

#include "data/drivers/sqlitefile.h"
#include "data/drivers/sqliteapi_p.h"

#include <QtCore/QFile>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>

// Opens SQLite connections ahead on one worker thread and hands each of them out at most once.
// PreloadSqliteConnections fills the entry list and starts the worker, which goes through the
// entries in order; TakePreloadedSqliteConnection claims a finished one and checks that its
// options and file still fit. One mutex guards the entries, and a condition variable tells of each
// finished opening. Connections are opened and closed outside that lock. A file is known by device
// and inode, so one replaced under the same path is told apart.
bool SqliteFileIdentity(const QString &file, quint64 *device, quint64 *inode)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    return true;
}

namespace {

struct TSqlitePreloadEntry
{
    // The worker moves an entry from Waiting to Opening and on to Ready or Gone. A taker moves
    // Waiting or Ready to Gone, and Stop moves Waiting to Gone. An entry holds a connection only
    // while Ready.
    enum TState { Waiting, Opening, Ready, Gone };
    TSqlitePreloadFile wanted;
    TState state = Waiting;
    TSqliteOpenOptions options; // as the worker opened it
    std::unique_ptr<TSqliteConnection> connection;
    quint64 device = 0, inode = 0;
};

struct TSqlitePreloadRun
{
    std::mutex mutex;
    std::condition_variable changed;
    // fixed once the worker runs: it refers to its entries by place
    std::vector<TSqlitePreloadEntry> entries;
    // Lets SettleSqlitePreload recognise the worker, which would otherwise wait for its own
    // opening to end.
    std::thread::id worker;
    std::thread thread;

    // The thread has to be joined before its member is destroyed: destroying a joinable
    // std::thread terminates the program.
    ~TSqlitePreloadRun() { Stop(); }

    // Marks what the worker has not begun as gone and waits for it; answers
    // the connections left, for the caller to close outside the lock.
    std::vector<std::unique_ptr<TSqliteConnection>> Stop()
    {
        {
            // This lock must be let go before the join, since the worker needs it to store its
            // result. An opening already under way is not broken off but waited for.
            std::lock_guard lock(mutex);
            for (TSqlitePreloadEntry &e : entries)
                if (e.state == TSqlitePreloadEntry::Waiting)
                    e.state = TSqlitePreloadEntry::Gone;
        }
        if (thread.joinable())
            thread.join();
        std::vector<std::unique_ptr<TSqliteConnection>> left;
        std::lock_guard lock(mutex);
        for (TSqlitePreloadEntry &e : entries)
            if (e.connection)
                left.push_back(std::move(e.connection));
        entries.clear();
        // A thread id may be used again after the join, so the old one must not stay behind.
        worker = {};
        return left;
    }

    // The caller holds the mutex. Paths are compared as text, so another spelling of the same file
    // finds nothing.
    TSqlitePreloadEntry *Find(const QString &file)
    {
        for (TSqlitePreloadEntry &e : entries)
            if (e.wanted.file == file)
                return &e;
        return nullptr;
    }

    void Work()
    {
        for (std::size_t i = 0;; ++i) {
            TSqlitePreloadFile wanted;
            {
                std::lock_guard lock(mutex);
                if (i >= entries.size())
                    return;
                // A taker or Stop got to this entry first.
                if (entries[i].state != TSqlitePreloadEntry::Waiting)
                    continue;
                entries[i].state = TSqlitePreloadEntry::Opening;
                // Copied so that the opening below can use it without the lock.
                wanted = entries[i].wanted;
            }
            TSqliteOpenOptions options;
            options.busyTimeoutMs = wanted.busyTimeoutMs;
            std::unique_ptr<TSqliteConnection> connection;
            quint64 device = 0, inode = 0;
            try {
                // The inspection calls SettleSqlitePreload, which returns at once on this thread.
                const TSqliteFileReport report = InspectSqliteFile(wanted.file, false);
                options.readOnly = wanted.readOnly || report.readOnly;
                quint64 deviceAfter = 0, inodeAfter = 0;
                if (report.state == TSqliteFileState::Sound &&
                    SqliteFileIdentity(wanted.file, &device, &inode)) {
                    connection = std::make_unique<TSqliteConnection>(wanted.file, options);
                    // a file replaced meanwhile: whose connection it is stays unknown
                    if (!SqliteFileIdentity(wanted.file, &deviceAfter, &inodeAfter) ||
                        deviceAfter != device || inodeAfter != inode)
                        connection.reset();
                    // the schema's listing that the start's structure check of
                    // a database it may write digests, read from the pages the
                    // opening has just read
                    else if (!options.readOnly)
                        connection->ReadSchemaAhead(connection->Dialect().StructureListSql());
                }
            } catch (...) {
                // the driver opens it itself and tells what is wrong
                connection.reset();
            }
            // Reached after a failure too: an entry left in Opening would keep its waiters asleep
            // for good.
            std::lock_guard lock(mutex);
            TSqlitePreloadEntry &e = entries[i];
            e.options = options;
            e.device = device;
            e.inode = inode;
            e.connection = std::move(connection);
            e.state = e.connection ? TSqlitePreloadEntry::Ready : TSqlitePreloadEntry::Gone;
            changed.notify_all();
        }
    }
};

TSqlitePreloadRun &sqlitePreloadRun()
{
    static TSqlitePreloadRun run;
    return run;
}

} // namespace

void PreloadSqliteConnections(const QList<TSqlitePreloadFile> &files)
{
    // The old worker has to be joined first: the entries may not change under it, and assigning to
    // a joinable std::thread terminates the program.
    ReleasePreloadedSqliteConnections();
    if (files.isEmpty())
        return;
    TSqlitePreloadRun &run = sqlitePreloadRun();
    {
        std::lock_guard lock(run.mutex);
        // When a file is listed twice, the first entry and its options win.
        for (const TSqlitePreloadFile &f : files)
            if (!f.file.trimmed().isEmpty() && !run.Find(f.file))
                run.entries.emplace_back().wanted = f;
        // the library's set-up happens before the worker, on this thread
        PlainSqliteApi();
        run.thread = std::thread([&run] { run.Work(); });
        // Stored under the lock that the worker takes as its first step, so the worker cannot
        // reach SettleSqlitePreload before its id is known.
        run.worker = run.thread.get_id();
    }
}

std::unique_ptr<TSqliteConnection> TakePreloadedSqliteConnection(const QString &file,
                                                                 const TSqliteOpenOptions &options,
                                                                 quint64 *device, quint64 *inode)
{
    if (options.encrypted)
        return nullptr;
    TSqlitePreloadRun &run = sqlitePreloadRun();
    std::unique_ptr<TSqliteConnection> connection;
    TSqliteOpenOptions openedAs;
    {
        std::unique_lock lock(run.mutex);
        TSqlitePreloadEntry *e = run.Find(file);
        if (!e)
            return nullptr;
        if (e->state == TSqlitePreloadEntry::Waiting) {
            e->state = TSqlitePreloadEntry::Gone; // the caller opens it now
            return nullptr;
        }
        // The wait releases the mutex, which lets the worker store its result.
        run.changed.wait(lock, [e] { return e->state != TSqlitePreloadEntry::Opening; });
        if (e->state != TSqlitePreloadEntry::Ready)
            return nullptr;
        // Claimed under the lock, so a second taker of the same file gets null.
        e->state = TSqlitePreloadEntry::Gone;
        connection = std::move(e->connection);
        openedAs = e->options;
        *device = e->device;
        *inode = e->inode;
    }
    // By now the connection is claimed, so one that does not fit is closed and not put back for a
    // later taker. `device` and `inode` are then already set although the answer is null.
    quint64 nowDevice = 0, nowInode = 0;
    if (openedAs.readOnly != options.readOnly || openedAs.busyTimeoutMs != options.busyTimeoutMs ||
        !SqliteFileIdentity(file, &nowDevice, &nowInode) || nowDevice != *device || nowInode != *inode)
        return nullptr; // it closes here
    return connection;
}

void SettleSqlitePreload(const QString &file)
{
    TSqlitePreloadRun &run = sqlitePreloadRun();
    std::unique_lock lock(run.mutex);
    // No entries means no run, so there is nothing to wait for.
    if (run.entries.empty() || std::this_thread::get_id() == run.worker)
        return;
    TSqlitePreloadEntry *e = run.Find(file);
    if (e)
        run.changed.wait(lock, [e] { return e->state != TSqlitePreloadEntry::Opening; });
}

void ReleasePreloadedSqliteConnections()
{
    // closed here, outside the lock
    const std::vector<std::unique_ptr<TSqliteConnection>> left = sqlitePreloadRun().Stop();
}

void FinishSqlitePreload()
{
    TSqlitePreloadRun &run = sqlitePreloadRun();
    std::unique_lock lock(run.mutex);
    // Entries already taken are Gone and count as finished; without entries the condition holds at
    // once.
    run.changed.wait(lock, [&run] {
        return std::none_of(run.entries.begin(), run.entries.end(), [](const TSqlitePreloadEntry &e) {
            return e.state == TSqlitePreloadEntry::Waiting || e.state == TSqlitePreloadEntry::Opening;
        });
    });
}

int PreloadedSqliteConnectionCount()
{
    TSqlitePreloadRun &run = sqlitePreloadRun();
    std::lock_guard lock(run.mutex);
    int n = 0;
    // Each successful take lowers this count, as the entry goes from Ready to Gone.
    for (const TSqlitePreloadEntry &e : run.entries)
        n += e.state == TSqlitePreloadEntry::Ready ? 1 : 0;
    return n;
}
