// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/hostsys/hostsys.h"

#include "framework/core/windowhandles.h"
#include "platform/registry/registry.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace hostsys {

// Backs the script-facing module with GUID text, registry reads and writes, show and state calls
// on the program's own widgets, and directory watches built on inotify. Window calls turn a handle
// into a widget first and answer false or 0 when there is none. A watch is opened, waited on and
// closed by an integer handle that looks up a shared object in one locked table. Each waiter keeps
// its own reference, so a close from another thread only marks the watch and wakes the waiters;
// the descriptors go with the last reference.
QString CreateGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// The key is opened inside the try as well, so an EZRNError from either the opening or the read
// gives the default.
QString QueryRegValue(const QString &key, const QString &section, const QString &ident,
                      const QString &defaultValue)
{
    try {
        return TRegistryIniFile(key).ReadString(section, ident, defaultValue);
    } catch (const EZRNError &) {
        return defaultValue;
    }
}

QList<QPair<QString, QString>> QueryRegSection(const QString &key, const QString &section)
{
    QList<QPair<QString, QString>> values;
    try {
        for (const QString &line : TRegistryIniFile(key).ReadSectionValues(section)) {
            // Only the first '=' splits the line, so a text may hold more of them: "A=b=c" gives
            // the name "A" and the text "b=c".
            const qsizetype eq = line.indexOf(u'=');
            values.append({line.left(eq), line.mid(eq + 1)});
        }
    } catch (const EZRNError &) {
        // An error midway drops the pairs already gathered, so the caller gets the whole section
        // or nothing.
        values.clear();
    }
    return values;
}

// ---- windows ----

bool ShowWindowByHandle(quintptr handle, int command)
{
    QWidget *w = WidgetFromHandle(handle);
    if (!w)
        return false;
    // The answer is the visibility before the command, so it has to be read ahead of the switch:
    // showing a hidden window returns false. A command outside 0 to 10 changes nothing but still
    // reports it.
    const bool wasVisible = w->isVisible();
    switch (command) {
    case 0: // SW_HIDE
        w->hide();
        break;
    case 1: // SW_SHOWNORMAL
    case 9: // SW_RESTORE
        w->showNormal();
        break;
    case 2: // SW_SHOWMINIMIZED
    case 6: // SW_MINIMIZE
    case 7: // SW_SHOWMINNOACTIVE
        w->showMinimized();
        break;
    case 3: // SW_MAXIMIZE
        w->showMaximized();
        break;
    case 4:  // SW_SHOWNOACTIVATE
    case 5:  // SW_SHOW
    case 8:  // SW_SHOWNA
    case 10: // SW_SHOWDEFAULT
        w->show();
        break;
    default:
        break;
    }
    return wasVisible;
}

quintptr ParentOfWindow(quintptr handle)
{
    QWidget *w = WidgetFromHandle(handle);
    return w && w->parentWidget() ? HandleOf(w->parentWidget()) : 0;
}

bool WindowIsMinimized(quintptr handle)
{
    QWidget *w = WidgetFromHandle(handle);
    return w && w->isMinimized();
}

bool WindowIsMaximized(quintptr handle)
{
    QWidget *w = WidgetFromHandle(handle);
    // Qt keeps window states as combinable flags, so a maximized window that was then minimized
    // can carry both; it counts as minimized only.
    return w && w->isMaximized() && !w->isMinimized();
}

// ---- directory watching ----

quint32 InotifyMaskOfFilter(int filter)
{
    quint32 mask = 0;
    if (filter & (NotifyFileName | NotifyDirName))
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (filter & NotifyCreation)
        mask |= IN_CREATE;
    if (filter & (NotifyAttributes | NotifySecurity))
        mask |= IN_ATTRIB;
    if (filter & (NotifySize | NotifyLastWrite))
        mask |= IN_MODIFY;
    if (filter & NotifyLastAccess)
        mask |= IN_ACCESS;
    return mask;
}

namespace {

// Every folder is watched for all the events a filter can ask for, because the filter comes with
// each wait and the kernel queues changes before that. IN_ONLYDIR makes the add fail when the path
// is not a directory.
constexpr quint32 hostsysWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY | IN_ACCESS | IN_ONLYDIR;

// One open watch, shared by the table and the calls waiting on it. The destructor closes the
// descriptors, so they stay open, and the handle number stays taken, until the last holder lets
// go.
struct THostsysWatch
{
    int fd = -1;
    // The read end is polled next to the inotify descriptor; the write end gets one byte on
    // closing.
    int wake[2] = {-1, -1};
    QString root;
    QMutex lock;                 // the folders below
    QHash<int, QString> folders; // watch descriptor -> path relative to the root ("" for the root)
    // Set after the first walk of the subfolders, so later subtree waits don't repeat it.
    bool subtreeAdded = false;
    // Written and read under the lock; it tells a woken waiter that the watch is over.
    bool closed = false;

    ~THostsysWatch()
    {
        if (fd >= 0)
            ::close(fd);
        for (int w : wake)
            if (w >= 0)
                ::close(w);
    }

    // Needs the lock once the watch is in the table. The kernel returns the same descriptor for a
    // folder already watched, so adding it again just replaces its stored path, which is how a
    // moved folder gets its new name. A folder that can't be added is left out.
    void addFolder(const QString &relative)
    {
        const QString path = relative.isEmpty() ? root : root + u'/' + relative;
        const int wd = inotify_add_watch(fd, QFile::encodeName(path).constData(), hostsysWatchMask);
        if (wd >= 0)
            folders.insert(wd, relative);
    }

    void addSubtree()
    {
        // Links to folders are left out, which keeps the watch to real folders below the root.
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            addFolder(QDir(root).relativeFilePath(it.next()));
        subtreeAdded = true;
    }
};

// Guards the table alone and is held just for a lookup, insert or removal, never during a wait;
// the contents of a watch have their own lock.
QMutex hostsysWatchesLock;
QHash<int, std::shared_ptr<THostsysWatch>> &HostsysWatches()
{
    static QHash<int, std::shared_ptr<THostsysWatch>> watches;
    return watches;
}

std::shared_ptr<THostsysWatch> HostsysFindWatch(int handle)
{
    QMutexLocker guard(&hostsysWatchesLock);
    // An unknown handle gives a null pointer, which the caller tests.
    return HostsysWatches().value(handle);
}

// Names are judged here rather than by the mask alone, since the mask can't tell files from
// folders: with filter 1 a new file passes and a new folder does not. Filter 64 passes either
// creation, but no removal.
bool HostsysEventPasses(const inotify_event &e, int filter)
{
    const bool dir = e.mask & IN_ISDIR;
    const int nameBit = dir ? NotifyDirName : NotifyFileName;
    if (e.mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
        return filter & nameBit;
    if (e.mask & IN_CREATE)
        return filter & (nameBit | NotifyCreation);
    return e.mask & InotifyMaskOfFilter(filter);
}

} // namespace

int OpenDirectoryWatch(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir())
        return 0;
    auto watch = std::make_shared<THostsysWatch>();
    watch->root = info.absoluteFilePath();
    // Non-blocking, because two waiters may wake for the same events and the slower one must not
    // hang in its read.
    watch->fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch->fd < 0 || pipe2(watch->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return 0;
    // The root is added before the handle is given out, so changes queue from here on; without it
    // there is nothing to watch and the open fails.
    watch->addFolder(QString());
    if (watch->folders.isEmpty())
        return 0;
    QMutexLocker guard(&hostsysWatchesLock);
    HostsysWatches().insert(watch->fd, watch);
    return watch->fd;
}

void CloseDirectoryWatch(int handle)
{
    std::shared_ptr<THostsysWatch> watch;
    {
        QMutexLocker guard(&hostsysWatchesLock);
        watch = HostsysWatches().take(handle);
    }
    if (!watch)
        return;
    {
        QMutexLocker guard(&watch->lock);
        // The flag goes up before the byte is written, so a waiter that wakes is sure to see it.
        // The byte is never read back, so the pipe stays readable and wakes each waiter.
        watch->closed = true;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(watch->wake[1], &byte, 1);
}

std::optional<QPair<int, QString>> WaitDirectoryChanges(int handle, int filter, bool subtree,
                                                        std::optional<double> timeoutSeconds)
{
    const std::shared_ptr<THostsysWatch> watch = HostsysFindWatch(handle);
    if (!watch)
        return std::nullopt;
    {
        QMutexLocker guard(&watch->lock);
        // Subfolders are added at the first wait that asks for them, so their changes are
        // collected from then on.
        if (subtree && !watch->subtreeAdded)
            watch->addSubtree();
    }
    using clock = std::chrono::steady_clock;
    const auto deadline =
        timeoutSeconds ? clock::now() + std::chrono::duration_cast<clock::duration>(
                                            std::chrono::duration<double>(std::max(0.0, *timeoutSeconds)))
                       : clock::time_point::max();
    alignas(inotify_event) char buffer[32768];
    for (;;) {
        int wait = -1;
        if (timeoutSeconds) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            // Caps one poll at 2^30 ms, about 12 days, to fit its int argument; a longer wait
            // loops and works out the rest from the deadline.
            wait = static_cast<int>(std::min<qint64>(left.count(), 1 << 30));
        }
        pollfd fds[2] = {{watch->fd, POLLIN, 0}, {watch->wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return std::nullopt;
        {
            QMutexLocker guard(&watch->lock);
            if (watch->closed)
                return std::nullopt;
        }
        if (ready == 0)
            continue;
        const ssize_t got = ::read(watch->fd, buffer, sizeof buffer);
        // Another waiter took the events first, or a signal came in; wait again within the same
        // deadline.
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            return std::nullopt;
        std::optional<QPair<int, QString>> last;
        QMutexLocker guard(&watch->lock);
        // the halves of a move inside the watched folders share a cookie; a
        // half alone is a file that left (removed) or came (added)
        QHash<quint32, int> moveHalves;
        for (ssize_t at = 0; at < got;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & (IN_MOVED_FROM | IN_MOVED_TO))
                ++moveHalves[e->cookie];
        }
        for (ssize_t at = 0; at < got;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            // The kernel has dropped this watch, for instance because the folder was deleted, so
            // its descriptor must no longer map to a path.
            if (e->mask & IN_IGNORED) {
                watch->folders.remove(e->wd);
                continue;
            }
            const auto folder = watch->folders.constFind(e->wd);
            // Events without a name concern the watched folder itself, and an unknown descriptor
            // has no path to report.
            if (folder == watch->folders.constEnd() || e->len == 0)
                continue;
            // subfolders count only for a watch of the subtree
            if (!folder->isEmpty() && !subtree)
                continue;
            const QString name =
                (folder->isEmpty() ? QString() : *folder + u'/') + QFile::decodeName(e->name);
            // Comes before the filter, so a new folder is watched even when its creation isn't
            // reported. The name is built earlier because the insert may invalidate the iterator.
            if (subtree && (e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)))
                watch->addFolder(name);
            if (!HostsysEventPasses(*e, filter))
                continue;
            // Renaming a.txt to b.txt in the root gives 4 for a.txt, then 5 for b.txt, and the
            // later one is returned. Attribute, content and access events keep 3.
            int action = 3;
            if (e->mask & IN_CREATE)
                action = 1;
            else if (e->mask & IN_DELETE)
                action = 2;
            else if (e->mask & IN_MOVED_FROM)
                action = moveHalves.value(e->cookie) > 1 ? 4 : 2;
            else if (e->mask & IN_MOVED_TO)
                action = moveHalves.value(e->cookie) > 1 ? 5 : 1;
            last = QPair<int, QString>(action, name);
        }
        if (last)
            return last;
    }
}

QString MachineGuid()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Trimming removes the line end, which would otherwise make the length 33 and fail the check.
    const QByteArray id = file.readLine().trimmed().toLower();
    if (id.size() != 32 ||
        !std::all_of(id.begin(), id.end(), [](char ch) { return std::isxdigit(uchar(ch)); }))
        return QString();
    // Cuts the 32 digits into 8-4-4-4-12: 0123456789abcdef0123456789abcdef becomes
    // 01234567-89ab-cdef-0123-456789abcdef, in lower case and without braces.
    return QString::fromLatin1(id.left(8) + '-' + id.mid(8, 4) + '-' + id.mid(12, 4) + '-' + id.mid(16, 4) +
                               '-' + id.mid(20));
}

// ---- the registry object ----

TPyRegistry::TPyRegistry(const QString &key) : m_reg(std::make_unique<TRegistryIniFile>(key)) {}

// Defined here because the header only forward-declares TRegistryIniFile, and unique_ptr needs the
// full type to delete it.
TPyRegistry::~TPyRegistry() = default;

QString TPyRegistry::readstring(const QString &section, const QString &ident) const
{
    try {
        return m_reg->ReadString(section, ident, QString());
    } catch (const EZRNError &) {
        return QString();
    }
}

// Unlike the reads, the changing calls catch nothing, so an EZRNError reaches the caller instead
// of passing for success.
void TPyRegistry::writestring(const QString &section, const QString &ident, const QString &value)
{
    m_reg->WriteString(section, ident, value);
}

void TPyRegistry::deletekey(const QString &section, const QString &ident)
{
    m_reg->DeleteKey(section, ident);
}

void TPyRegistry::erasesection(const QString &section)
{
    m_reg->EraseSection(section);
}

QString TPyRegistry::readsectionkeys(const QString &section) const
{
    QString text;
    try {
        for (const QString &name : m_reg->ReadSection(section))
            text += name + QLatin1String("\r\n");
    } catch (const EZRNError &) {
        text.clear();
    }
    return text;
}

} // namespace hostsys
