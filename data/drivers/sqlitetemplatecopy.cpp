// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitetemplatecopy.h"

#include "platform/registry/filestamp.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes copies of template databases ahead on a worker thread, each beside the file it is meant
// for. PrepareSqliteTemplateCopies chooses the files and starts the worker; TakeSqliteTemplateCopy
// hands out the name of a finished copy if its template has not changed since, and the release
// deletes those nobody took. One lock guards the pointer to the run and another its entries; where
// both are held, the pointer's is taken first. A copy's name carries the process id and a counter,
// so the first one for "a.db" in process 42 is "a.db.tmp.42.1".
QByteArray SqliteTemplateCopyName(const QByteArray &file)
{
    static std::atomic<unsigned> s_counter{0};
    return file + ".tmp." + QByteArray::number(::getpid()) + '.' +
           QByteArray::number(s_counter.fetch_add(1) + 1);
}

// Leaves either the whole copy or none. O_EXCL refuses a path that already exists, and that file
// is left alone, since the early return comes before the unlink. The file starts out as 0600 and
// gets `mode` through fchmod, which the umask does not narrow.
bool WriteSqliteTemplateCopy(const QByteArray &path, const QByteArray &bytes, unsigned mode)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, mode_t(mode)) == 0;
    // One write may take only part of the bytes: if 4096 of 10000 are taken, the next starts at
    // 4096 with 5904 left. An empty `bytes` skips the loop and gives an empty file.
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A write interrupted by a signal before it took a byte is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n;
    }
    written = written && ::fdatasync(fd) == 0;
    // The close stands first in the condition so that the descriptor is closed after a failed
    // write too. An error that shows up only here also discards the copy.
    written = ::close(fd) == 0 && written;
    if (!written)
        ::unlink(path.constData());
    return written;
}

// An empty template counts as a failure. `bytes` may hold part of the file when the answer is
// false.
bool ReadSqliteTemplate(const QByteArray &path, QByteArray *bytes)
{
    QFile from(QFile::decodeName(path));
    if (!from.open(QIODevice::ReadOnly))
        return false;
    *bytes = from.readAll();
    return !bytes->isEmpty() && from.error() == QFileDevice::NoError;
}

namespace {

// The template as it lies on disk (the stamp its copy was read under);
// nothing for a path that is no regular file.
std::optional<TSettingsFileStamp> templateStamp(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return TSettingsFileStamp(st);
}

struct TTemplateCopyEntry
{
    // Ready is the one settled state in which a copy on disk belongs to the entry; whoever takes
    // it out of that state answers for the file.
    enum TState { Waiting, Writing, Ready, Gone };
    QByteArray file;
    QByteArray source;
    TState state = Waiting;
    std::optional<TSettingsFileStamp> stamp; // of the source read
    QByteArray copy;                         // written whole and synced, while Ready
};

struct TTemplateCopyRun
{
    std::mutex mutex;
    std::condition_variable changed;
    // fixed once the worker runs: it refers to its entries by place
    std::vector<TTemplateCopyEntry> entries;
    std::thread thread;

    // The run is held by a static pointer, so copies still untaken at a normal exit are deleted
    // here.
    ~TTemplateCopyRun() { Stop(); }

    // Marks what the worker has not begun as gone, waits for it and removes
    // the copies nobody took.
    void Stop()
    {
        {
            // Released before the join, because the worker needs the mutex to finish the copy it
            // is writing.
            std::lock_guard lock(mutex);
            for (TTemplateCopyEntry &e : entries)
                if (e.state == TTemplateCopyEntry::Waiting)
                    e.state = TTemplateCopyEntry::Gone;
        }
        if (thread.joinable())
            thread.join();
        std::lock_guard lock(mutex);
        // After the join no entry is Waiting or Writing any more, so the Ready ones are all the
        // copies left on disk.
        for (TTemplateCopyEntry &e : entries)
            if (e.state == TTemplateCopyEntry::Ready)
                ::unlink(e.copy.constData());
        entries.clear();
    }

    void Work()
    {
        for (std::size_t i = 0;; ++i) {
            QByteArray file, source;
            {
                std::lock_guard lock(mutex);
                if (i >= entries.size())
                    return;
                if (entries[i].state != TTemplateCopyEntry::Waiting)
                    continue;
                entries[i].state = TTemplateCopyEntry::Writing;
                file = entries[i].file;
                source = entries[i].source;
            }
            std::optional<TSettingsFileStamp> stamp;
            QByteArray bytes, copy;
            struct stat target;
            // A copy is made only for a target that is missing or an empty regular file. Any other
            // failure of stat, such as a folder that may not be searched, counts as not wanted.
            const bool wanted = ::stat(file.constData(), &target) == 0
                                    ? S_ISREG(target.st_mode) && target.st_size == 0
                                    : errno == ENOENT;
            bool made = false;
            // The stamp is taken before the reading and compared after it, so the bytes are tied
            // to one state of the template.
            if (wanted && (stamp = templateStamp(source)) && ReadSqliteTemplate(source, &bytes)) {
                // a template rewritten while it was read is left to the driver
                if (templateStamp(source) == stamp) {
                    copy = SqliteTemplateCopyName(file);
                    made = WriteSqliteTemplateCopy(copy, bytes, 0600);
                }
            }
            std::lock_guard lock(mutex);
            TTemplateCopyEntry &e = entries[i];
            e.stamp = stamp;
            e.copy = made ? copy : QByteArray();
            // Set and announced for a failed copy as well, or a taker waiting for this entry would
            // never wake.
            e.state = made ? TTemplateCopyEntry::Ready : TTemplateCopyEntry::Gone;
            changed.notify_all();
        }
    }
};

std::mutex s_templateCopyLock; // guards s_templateCopyRun itself
std::unique_ptr<TTemplateCopyRun> s_templateCopyRun;

} // namespace

void PrepareSqliteTemplateCopies(const QList<TSqlitePreloadFile> &files, const QString &templateFolder)
{
    ReleaseSqliteTemplateCopies();
    if (templateFolder.isEmpty())
        return;
    // Built privately and published only once its thread runs, so an early return leaves no
    // half-made run for takers to find.
    auto run = std::make_unique<TTemplateCopyRun>();
    const QDir templates(templateFolder);
    for (const TSqlitePreloadFile &f : files) {
        if (f.readOnly || f.file.trimmed().isEmpty())
            continue;
        const QFileInfo file(f.file);
        // The copy is written into the target's own folder, so without that folder there is
        // nowhere to put it.
        if (!file.dir().exists())
            continue;
        // Made absolute so that a relative and an absolute path to one file give one entry, and so
        // that the taker's path can be compared with it.
        const QByteArray path = QFile::encodeName(file.absoluteFilePath());
        bool listed = false;
        for (const TTemplateCopyEntry &e : run->entries)
            listed = listed || e.file == path;
        if (listed)
            continue;
        TTemplateCopyEntry &e = run->entries.emplace_back();
        e.file = path;
        // The template bears the target's file name: "/work/a.db" with the folder "/tpl" is copied
        // from "/tpl/a.db".
        e.source = QFile::encodeName(templates.absoluteFilePath(file.fileName()));
    }
    if (run->entries.empty())
        return;
    // The worker keeps a plain pointer, which stays valid when `run` is moved below: the ownership
    // moves, the object does not.
    TTemplateCopyRun *self = run.get();
    try {
        run->thread = std::thread([self] { self->Work(); });
    } catch (const std::system_error &) {
        return; // no thread: the driver writes its copies itself
    }
    std::lock_guard lock(s_templateCopyLock);
    s_templateCopyRun = std::move(run);
}

QString TakeSqliteTemplateCopy(const QString &file, const QString &source)
{
    // Held through the wait below as well, which keeps the run alive: a release cannot take it
    // away until this call returns.
    std::lock_guard guard(s_templateCopyLock);
    TTemplateCopyRun *run = s_templateCopyRun.get();
    if (!run)
        return QString();
    const QByteArray path = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    const QByteArray from = QFile::encodeName(QFileInfo(source).absoluteFilePath());
    std::unique_lock lock(run->mutex);
    for (TTemplateCopyEntry &e : run->entries) {
        if (e.file != path)
            continue;
        if (e.state == TTemplateCopyEntry::Waiting) {
            e.state = TTemplateCopyEntry::Gone; // the caller writes its own
            return QString();
        }
        run->changed.wait(lock, [&e] { return e.state != TTemplateCopyEntry::Writing; });
        // The template is stamped again now, so a change made after the copy was written rejects
        // it. The entry stays Ready, and Stop can therefore still find and delete the copy.
        if (e.state != TTemplateCopyEntry::Ready || e.source != from || templateStamp(from) != e.stamp)
            return QString(); // left to the release
        // From here on Stop no longer deletes the copy; the file belongs to the caller.
        e.state = TTemplateCopyEntry::Gone;
        return QFile::decodeName(std::exchange(e.copy, QByteArray()));
    }
    return QString();
}

void ReleaseSqliteTemplateCopies()
{
    std::unique_ptr<TTemplateCopyRun> run;
    {
        // Only the pointer is moved out under this lock. The join in Stop may take long, and
        // takers meanwhile find no run and return at once.
        std::lock_guard lock(s_templateCopyLock);
        run = std::move(s_templateCopyRun);
    }
    if (run)
        run->Stop();
}

void FinishSqliteTemplateCopies()
{
    // The worker never takes this lock, so holding it during the wait does not keep it from
    // finishing.
    std::lock_guard guard(s_templateCopyLock);
    if (TTemplateCopyRun *run = s_templateCopyRun.get()) {
        std::unique_lock lock(run->mutex);
        run->changed.wait(lock, [run] {
            for (const TTemplateCopyEntry &e : run->entries)
                if (e.state == TTemplateCopyEntry::Waiting || e.state == TTemplateCopyEntry::Writing)
                    return false;
            return true;
        });
    }
}
