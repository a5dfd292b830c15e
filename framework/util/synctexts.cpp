// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/synctexts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPair>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system name of a hand-over name: per user, never a path. Empty for a
// name that cannot be one.
QByteArray syncSystemName(const QString &name)
{
    // A POSIX shared memory or semaphore name may hold only its leading slash, so a name with one
    // inside is refused.
    if (name.isEmpty() || name.contains(u'/') || name.size() > 200)
        return QByteArray();
    // User 1000 and the name ZRN_SYNC_EVENT_3_7 give "/decldesk-1000-ZRN_SYNC_EVENT_3_7". The
    // block and the event can share this text because they are separate kinds of objects.
    return "/decldesk-" + QByteArray::number(geteuid()) + '-' + name.toUtf8();
}

// Asks the open descriptor, not the name, so the answer concerns the very object that is mapped
// afterwards. A failed fstat counts as not owned.
bool syncOwnedByUser(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_uid == geteuid();
}

// The blocks this process wrote stay open (as the writer keeps its handle)
// and are removed when the process ends normally.
struct TWrittenBlocks
{
    QMutex lock;
    QList<QPair<QByteArray, int>> blocks;
    ~TWrittenBlocks()
    {
        for (const auto &b : blocks) {
            shm_unlink(b.first.constData());
            close(b.second);
        }
    }
};

TWrittenBlocks &writtenBlocks()
{
    // Built on the first successful write, so a process that never writes a block has nothing to
    // remove at its end.
    static TWrittenBlocks blocks;
    return blocks;
}

// Writes the low byte first whatever the byte order of the machine. No terminator is written: the
// block must already be zero-filled. A full error text ends at 4 + 16384 = 16388, short of the
// result at 16392; a full result ends exactly at 32776, the block size.
void putSyncText(QByteArray &block, int offset, const QString &text)
{
    const QString cut = text.left(kSyncTextChars);
    char *p = block.data() + offset;
    for (qsizetype i = 0; i < cut.size(); ++i) {
        const char16_t c = cut.at(i).unicode();
        p[2 * i] = static_cast<char>(c & 0xFF);
        p[2 * i + 1] = static_cast<char>(c >> 8);
    }
}

QString takeSyncText(const QByteArray &block, int offset)
{
    QString text;
    const auto *p = reinterpret_cast<const unsigned char *>(block.constData() + offset);
    // The second condition keeps the read inside a block shorter than expected; the text then
    // simply ends early.
    for (int i = 0; i < kSyncTextChars && offset + 2 * i + 1 < block.size(); ++i) {
        const char16_t c = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

// Sets the user's existing event of that name; a missing one is no error.
void setSyncEvent(const QByteArray &systemName)
{
    // The semaphore file tells its owner.
    struct stat st;
    // On Linux, glibc keeps the semaphore "/name" as the file /dev/shm/sem.name, so mid(1) drops
    // the leading slash.
    const QByteArray file = "/dev/shm/sem." + systemName.mid(1);
    if (stat(file.constData(), &st) != 0 || st.st_uid != geteuid())
        return;
    // Without O_CREAT this only opens an event that the requester has already made.
    sem_t *event = sem_open(systemName.constData(), 0);
    if (event == SEM_FAILED)
        return;
    int value = 0;
    // Posting only at zero makes the counting semaphore act as an on/off event: signalling one
    // that is already set changes nothing.
    if (sem_getvalue(event, &value) == 0 && value == 0)
        sem_post(event);
    sem_close(event);
}

} // namespace

QString FormatSyncEventName(int a, int b)
{
    return QStringLiteral("ZRN_SYNC_EVENT_%1_%2").arg(a).arg(b);
}

QByteArray MakeSyncBlock(const QString &result, const QString &error)
{
    QByteArray block(kSyncBlockSize, '\0');
    putSyncText(block, kSyncErrorOffset, error);
    putSyncText(block, kSyncResultOffset, result);
    return block;
}

void ParseSyncBlock(const QByteArray &block, QString &result, QString &error)
{
    result = takeSyncText(block, kSyncResultOffset);
    error = takeSyncText(block, kSyncErrorOffset);
}

bool WriteSyncBlock(const QString &name, const QByteArray &block)
{
    const QByteArray systemName = syncSystemName(name);
    if (systemName.isEmpty() || block.size() != kSyncBlockSize)
        return false;
    // An existing block of the name is reused, so a second answer overwrites the first in place.
    const int fd = shm_open(systemName.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    // A new block has size 0 and must grow before it is mapped, since touching pages past its end
    // raises SIGBUS. It is never shrunk. The fchmod sets the exact mode whatever the umask or an
    // earlier creator left.
    if (!syncOwnedByUser(fd) || fchmod(fd, 0600) != 0 || fstat(fd, &st) != 0 ||
        (st.st_size < kSyncBlockSize && ftruncate(fd, kSyncBlockSize) != 0)) {
        close(fd);
        return false;
    }
    void *view = mmap(nullptr, kSyncBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        return false;
    }
    std::memcpy(view, block.constData(), kSyncBlockSize);
    munmap(view, kSyncBlockSize);
    TWrittenBlocks &written = writtenBlocks();
    // The lock guards only the list of kept descriptors, not the copying above.
    QMutexLocker locker(&written.lock);
    for (const auto &b : written.blocks)
        if (b.first == systemName) {
            close(fd); // already held open
            return true;
        }
    // The list takes over the descriptor, and its destructor closes it. One entry for each name is
    // enough, as removal goes by name.
    written.blocks.append({systemName, fd});
    return true;
}

bool ReadSyncBlock(const QString &name, QByteArray &block)
{
    const QByteArray systemName = syncSystemName(name);
    if (systemName.isEmpty())
        return false;
    const int fd = shm_open(systemName.constData(), O_RDWR, 0);
    if (fd < 0)
        return false;
    struct stat st;
    // The size is checked before mapping because reading beyond the end of a shorter object would
    // raise SIGBUS.
    if (!syncOwnedByUser(fd) || fstat(fd, &st) != 0 || st.st_size < kSyncBlockSize) {
        close(fd);
        return false;
    }
    void *view = mmap(nullptr, kSyncBlockSize, PROT_READ, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (view == MAP_FAILED)
        return false;
    // This constructor makes a deep copy, which the munmap below requires. On every failure
    // `block` keeps its old content.
    block = QByteArray(static_cast<const char *>(view), kSyncBlockSize);
    munmap(view, kSyncBlockSize);
    return true;
}

void SendTextsToProcess(const QString &name, const QString &result, const QString &error)
{
    // The block is written before the event is set, so a requester woken by the event finds the
    // texts in place.
    WriteSyncBlock(name, MakeSyncBlock(result, error));
    const QByteArray systemName = syncSystemName(name);
    if (!systemName.isEmpty())
        setSyncEvent(systemName);
}

void SendTextsToWindowProcess(int a, int b, const QString &result, const QString &error)
{
    SendTextsToProcess(FormatSyncEventName(a, b), result, error);
}

// ---- TSyncEvent ----

TSyncEvent::TSyncEvent(const QString &name) : m_name(name)
{
    const QByteArray systemName = syncSystemName(name);
    if (systemName.isEmpty())
        return;
    // Removing the old name first lets O_EXCL succeed below and gives a fresh semaphore with count
    // 0, not one still set by an earlier answer.
    sem_unlink(systemName.constData());
    shm_unlink(systemName.constData()); // the answer of an earlier request
    // The umask belongs to the whole process, so it is put back right after the call.
    const mode_t mask = umask(077);
    sem_t *event = sem_open(systemName.constData(), O_CREAT | O_EXCL, 0600, 0);
    umask(mask);
    if (event != SEM_FAILED)
        m_handle = event;
}

TSyncEvent::~TSyncEvent()
{
    const QByteArray systemName = syncSystemName(m_name);
    // The event is removed only if this object made it, while the block, which the answering
    // process creates, is removed for any usable name.
    if (m_handle) {
        sem_close(static_cast<sem_t *>(m_handle));
        sem_unlink(systemName.constData());
    }
    if (!systemName.isEmpty())
        shm_unlink(systemName.constData());
}

bool TSyncEvent::Wait(int timeoutMs, bool dispatch)
{
    if (!m_handle)
        return false;
    auto *event = static_cast<sem_t *>(m_handle);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qint64 left = deadline.isForever() ? 20 : deadline.remainingTime();
        // Waiting goes in slices of at most 20 ms when events are dispatched or there is no time
        // limit. With dispatch, a timeout of 50 waits about 20, 20 and 10 ms; without it, once for
        // 50.
        const qint64 slice = dispatch || deadline.isForever() ? std::min<qint64>(left, 20) : left;
        timespec until;
        // sem_timedwait takes an absolute CLOCK_REALTIME time, not a duration.
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += slice / 1000;
        until.tv_nsec += (slice % 1000) * 1000000;
        // Nanoseconds must stay below one second: 990000000 plus 20 ms is 1010000000, which
        // becomes one more second and 10000000.
        if (until.tv_nsec >= 1000000000) {
            ++until.tv_sec;
            until.tv_nsec -= 1000000000;
        }
        if (sem_timedwait(event, &until) == 0) {
            sem_post(event); // a manual-reset event stays set
            return true;
        }
        // The end of a slice or an interrupting signal only leads to another round; any other
        // error ends the wait.
        if (errno != ETIMEDOUT && errno != EINTR)
            return false;
        // Checked after the wait, so a timeout of 0 still notices an event that is already set.
        if (deadline.hasExpired())
            return false;
        if (dispatch)
            QCoreApplication::processEvents();
    }
}
