// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/regstore_p.h"

#include "platform/registry/filestamp.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHashFunctions>
#include <QtCore/QLoggingCategory>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include <time.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// File format of a root ("registry-HKCU.dat", UTF-8 text, one record a line,
// fields separated by one TAB):
//
//   decldesk-registry<TAB>1                 header with the format version
//   k<TAB>Software\Borvane\...             a key (full path); the values below belong to it
//   s<TAB>name<TAB>text                     string value
//   i<TAB>name<TAB>-12                      integer value (32 bits, decimal)
//   b<TAB>name<TAB>0a1bff                   binary value (lower-case hex)
//   sha256<TAB><hex>                        digest of every byte before this line; last line
//
// Names and texts are written with "%", TAB, CR, LF and the other control
// characters as "%XX" of their UTF-8 bytes; everything else (Cyrillic, quotes,
// backslashes in value names) stays as it is. Values before the first "k" line
// belong to the root. A file with another header, an unknown record, a bad
// field or a missing or wrong digest is corrupt: loading it raises an error and
// it is never written over.

namespace {

constexpr char s_regHeader[] = "decldesk-registry\t1";
constexpr char s_regDigestTag[] = "sha256\t";

// Qt folds case unit by unit, so names of other lengths never match: the
// length first spares most of a key's look through its siblings.
bool regSameName(QStringView a, QStringView b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray regEscape(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || u == '%') {
            out += '%';
            out += QByteArray::number(u, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

int regHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool regUnescape(const QByteArray &field, QString *text)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 2 >= field.size())
            return false;
        const int hi = regHexDigit(field[i + 1]);
        const int lo = regHexDigit(field[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    *text = QString::fromUtf8(out);
    return true;
}

// SHA-256 from QtCore: every start reads the registry, and OpenSSL's first
// digest loads its configuration and providers.
QByteArray regDigest(const char *data, qsizetype size)
{
    return QCryptographicHash::hash(QByteArrayView(data, size), QCryptographicHash::Sha256).toHex();
}

QString regSysError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

[[noreturn]] void regFail(const QString &what, const QString &file, int code)
{
    throw ERegistryException(
        QStringLiteral("%1 \"%2\": %3").arg(what, QDir::toNativeSeparators(file), regSysError(code)));
}

// An flock(2) on the root's lock file for the life of the object. The lock
// file is never replaced, so every process locks the same inode.
class TRegFileLock
{
public:
    TRegFileLock(const QString &path, bool exclusive)
    {
        const QByteArray name = QFile::encodeName(path);
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A reader in a folder it may not write to still reads under a lock.
        if (m_fd < 0 && !exclusive)
            m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0 && !exclusive && (errno == ENOENT || errno == ENOTDIR))
            return; // no folder: nothing to read
        if (m_fd < 0)
            regFail(QStringLiteral("Не удалось открыть файл блокировки реестра"), path, errno);
        int rc;
        do
            rc = ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int code = errno;
            ::close(m_fd);
            regFail(QStringLiteral("Не удалось заблокировать реестр"), path, code);
        }
    }
    ~TRegFileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the lock
    }
    TRegFileLock(const TRegFileLock &) = delete;
    TRegFileLock &operator=(const TRegFileLock &) = delete;

private:
    int m_fd = -1;
};

QString regFolder()
{
    return QFileInfo(RegistryFilePath(HKEY_CURRENT_USER)).absolutePath();
}

void regEnsureFolder()
{
    const QString folder = regFolder();
    if (QFileInfo(folder).isDir())
        return;
    if (!QDir().mkpath(folder))
        regFail(QStringLiteral("Не удалось создать папку реестра"), folder, errno ? errno : EACCES);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString regLockPath(HKEY root)
{
    QString path = RegistryFilePath(root);
    path.chop(4); // ".dat"
    return path + QStringLiteral(".lock");
}

// The file's bytes and its state, or nothing when there is no file (nor
// folder). Plain system calls: QFile asks for the state three times more.
std::optional<QByteArray> regReadFile(const QString &path, struct stat *state)
{
    const auto fail = [&path](int code) {
        throw ERegistryException(QStringLiteral("Не удалось прочитать файл реестра \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(path), regSysError(code)));
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        fail(errno);
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        fail(errno);
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        if (size == bytes.size())
            bytes.resize(bytes.size() * 2); // the file grew since fstat
        const ssize_t n = ::read(fd, bytes.data() + size, std::size_t(bytes.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno);
        if (n == 0)
            break;
        size += n;
        // A short read of a regular file is its end.
        if (size < bytes.size())
            break;
    }
    bytes.truncate(size);
    *state = st;
    return bytes;
}

// The tree last parsed for each root and the exact bytes it came from, and
// the stamp of the file it was read from when that is trusted. A call on a
// file whose stamp is the same takes the tree without reading (a start makes
// about a hundred calls on an unchanged file); otherwise the file is read
// under the lock, and only a parse of the very same bytes is skipped.
struct TRegParsed
{
    QByteArray bytes;
    std::shared_ptr<const TRegNode> tree;
    std::optional<TSettingsFileStamp> stamp;
};

std::mutex s_regParsedLock;
TRegParsed s_regParsed[2];           // by root
std::atomic<quint64> s_regWrites{0}; // files this process wrote

// The index of a root in the arrays kept by root.
int regRootIndex(HKEY root)
{
    return root == HKEY_LOCAL_MACHINE ? 1 : 0;
}

TRegParsed &regParsedOf(HKEY root)
{
    return s_regParsed[regRootIndex(root)];
}

// The tree last read, when the root's file `path` is still the file it came from.
std::shared_ptr<const TRegNode> regUnchangedTree(HKEY root, const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return nullptr;
    std::lock_guard guard(s_regParsedLock);
    const TRegParsed &last = regParsedOf(root);
    return last.tree && last.stamp && *last.stamp == TSettingsFileStamp(st) ? last.tree : nullptr;
}

// The tree of `bytes` read from the root's file `path` in the state `st`.
std::shared_ptr<const TRegNode> regParse(HKEY root, const QByteArray &bytes, const QString &path,
                                         const struct stat &st)
{
    std::optional<TSettingsFileStamp> stamp;
    if (SettingsFileStampSettled(st))
        stamp = TSettingsFileStamp(st);
    {
        std::lock_guard guard(s_regParsedLock);
        TRegParsed &last = regParsedOf(root);
        if (last.tree && last.bytes == bytes) {
            last.stamp = stamp;
            return last.tree;
        }
    }
    auto tree = std::make_shared<TRegNode>();
    TRegStore::Parse(bytes, path, tree.get());
    std::lock_guard guard(s_regParsedLock);
    regParsedOf(root) = {bytes, tree, stamp};
    return tree;
}

void regRemember(HKEY root, const QByteArray &bytes, std::shared_ptr<const TRegNode> tree)
{
    std::lock_guard guard(s_regParsedLock);
    regParsedOf(root) = {bytes, std::move(tree), std::nullopt}; // just written: read again next time
}

// The same keys and values, spelt the same, in the same order: the same file.
bool regSameNode(const TRegNode &a, const TRegNode &b)
{
    if (a.name != b.name || a.values.size() != b.values.size() || a.keys.size() != b.keys.size())
        return false;
    for (qsizetype i = 0; i < a.values.size(); ++i) {
        const TRegValue &x = a.values[i];
        const TRegValue &y = b.values[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data)
            return false;
    }
    for (std::size_t i = 0; i < a.keys.size(); ++i)
        if (!regSameNode(*a.keys[i], *b.keys[i]))
            return false;
    return true;
}

void regCopyNode(const TRegNode &from, TRegNode *to)
{
    to->name = from.name;
    to->values = from.values;
    to->keys.clear();
    to->keys.reserve(from.keys.size());
    for (const auto &key : from.keys) {
        to->keys.push_back(std::make_unique<TRegNode>());
        regCopyNode(*key, to->keys.back().get());
    }
}

// Lays what changed from `base` to `ours` over `into` (the file as another
// process left it meanwhile): values set or removed, keys made or removed.
// A key another process removed comes back only with a change of ours in it.
void regLayChanges(TRegNode *into, const TRegNode &base, const TRegNode &ours)
{
    for (const TRegValue &v : ours.values) {
        const TRegValue *was = base.findValue(v.name);
        if (!was || was->name != v.name || was->type != v.type || was->data != v.data)
            into->setValue(v);
    }
    for (const TRegValue &v : base.values)
        if (!ours.findValue(v.name))
            into->removeValue(v.name);
    const TRegNode none;
    for (const auto &key : ours.keys) {
        const TRegNode *was = base.findKey(key->name);
        TRegNode *target = into->findKey(key->name);
        if (!target) {
            if (was && regSameNode(*was, *key))
                continue;
            target = into->ensureKey(key->name);
        }
        regLayChanges(target, was ? *was : none, *key);
    }
    for (const auto &key : base.keys)
        if (!ours.findKey(key->name))
            into->removeKey(key->name);
}

bool regWriteAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Removes temporary files that a writer killed in the middle of a save left
// behind. Runs under the exclusive lock, so no live writer owns one of them.
void regRemoveStaleTemps(const QString &path)
{
    const QFileInfo info(path);
    QDir dir(info.absolutePath());
    const QStringList stale = dir.entryList({info.fileName() + QStringLiteral(".tmp.*")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : stale)
        dir.remove(name);
}

void regSaveFile(const QString &path, const QByteArray &bytes)
{
    static std::atomic<unsigned> s_counter{0};
    regRemoveStaleTemps(path);
    const QString temp = QStringLiteral("%1.tmp.%2.%3").arg(path).arg(::getpid()).arg(++s_counter);
    const QByteArray tempName = QFile::encodeName(temp);
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        regFail(QStringLiteral("Не удалось записать файл реестра"), temp, errno);
    if (!regWriteAll(fd, bytes) || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(tempName.constData());
        regFail(QStringLiteral("Не удалось записать файл реестра"), path, code);
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(tempName.constData());
        regFail(QStringLiteral("Не удалось записать файл реестра"), path, code);
    }
    const QByteArray finalName = QFile::encodeName(path);
    if (::rename(tempName.constData(), finalName.constData()) != 0) {
        const int code = errno;
        ::unlink(tempName.constData());
        regFail(QStringLiteral("Не удалось записать файл реестра"), path, code);
    }
    // The rename itself must reach the disk too.
    const QByteArray dirName = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(dirName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// --- changes held for one save (HoldRegistryChanges) --------------------------

// A root's changes since the first one held: the file as it was then and the
// tree with the changes.
struct TRegHeldRoot
{
    std::optional<QByteArray> bytes; // the file then; none when there was none
    std::shared_ptr<const TRegNode> base;
    std::shared_ptr<const TRegNode> tree;
};

struct TRegHold
{
    int depth = 0;
    std::optional<TRegHeldRoot> roots[2]; // by root
    // The tree a hold's reads take while nothing of the root is held: the
    // first read under the hold looks at the file, the later ones take what it
    // found (a start reads some three hundred times, each a look at the file)
    // until the hold ends or the loop waits, as the held changes' own tree does.
    std::shared_ptr<const TRegNode> seen[2]; // by root
    quint64 seenCount = 0;                   // trees kept so, for the change stamp
    QMetaObject::Connection beforeWait;
};

std::mutex s_regHoldLock; // before s_regParsedLock when both are taken
TRegHold s_regHold;

std::optional<TRegHeldRoot> &regHeldOf(HKEY root)
{
    return s_regHold.roots[regRootIndex(root)];
}

std::shared_ptr<const TRegNode> &regSeenOf(HKEY root)
{
    return s_regHold.seen[regRootIndex(root)];
}

// The tree a read under a hold takes: the held changes' or the one seen
// first; none outside a hold and before its first read.
std::shared_ptr<const TRegNode> regHeldTree(HKEY root)
{
    std::lock_guard guard(s_regHoldLock);
    if (s_regHold.depth == 0)
        return nullptr;
    const std::optional<TRegHeldRoot> &held = regHeldOf(root);
    return held ? held->tree : regSeenOf(root);
}

// Keeps the tree a read found for the hold's later reads, unless this process
// wrote a file since the read began (`writes`: s_regWrites then): a tree read
// before a save on another thread would hide what the save wrote.
void regHoldSeen(HKEY root, std::shared_ptr<const TRegNode> tree, quint64 writes)
{
    std::lock_guard guard(s_regHoldLock);
    if (s_regHold.depth > 0 && !regHeldOf(root) && !regSeenOf(root) && s_regWrites.load() == writes) {
        regSeenOf(root) = std::move(tree);
        ++s_regHold.seenCount;
    }
}

// Under s_regHoldLock: the next read looks at the files again.
void regForgetSeen()
{
    for (std::shared_ptr<const TRegNode> &tree : s_regHold.seen)
        tree.reset();
}

// The change made on the held tree; false when nothing is held.
bool regHeldUpdate(HKEY root, const std::function<bool(TRegNode &tree)> &change)
{
    std::lock_guard guard(s_regHoldLock);
    if (s_regHold.depth == 0)
        return false;
    std::optional<TRegHeldRoot> &held = regHeldOf(root);
    TRegHeldRoot first;
    if (!held) {
        const QString path = RegistryFilePath(root);
        TRegFileLock lock(regLockPath(root), false);
        struct stat st = {};
        first.bytes = regReadFile(path, &st);
        first.base =
            first.bytes ? regParse(root, *first.bytes, path, st) : std::make_shared<const TRegNode>();
    }
    const TRegNode &current = held ? *held->tree : *first.base;
    TRegNode tree;
    regCopyNode(current, &tree);
    // as a save: a change that changes nothing of a file is none
    if (!change(tree) || ((held || first.bytes) && regSameNode(current, tree)))
        return true;
    if (!held)
        held = std::move(first);
    held->tree = std::make_shared<const TRegNode>(std::move(tree));
    s_regWrites.fetch_add(1); // the change stamp moves as with a save
    return true;
}

void regSaveHeldRoot(HKEY root, const TRegHeldRoot &held)
{
    regEnsureFolder();
    const QString path = RegistryFilePath(root);
    TRegFileLock lock(regLockPath(root), true);
    struct stat st = {};
    const std::optional<QByteArray> now = regReadFile(path, &st);
    std::shared_ptr<const TRegNode> result = held.tree;
    if (now != held.bytes) {
        // Another process saved the root meanwhile: what this one changed
        // goes over its file.
        const std::shared_ptr<const TRegNode> theirs =
            now ? regParse(root, *now, path, st) : std::make_shared<const TRegNode>();
        auto merged = std::make_shared<TRegNode>();
        regCopyNode(*theirs, merged.get());
        regLayChanges(merged.get(), *held.base, *held.tree);
        if (now && regSameNode(*theirs, *merged))
            return;
        result = std::move(merged);
    }
    const QByteArray bytes = TRegStore::Serialize(*result);
    regSaveFile(path, bytes);
    regRemember(root, bytes, std::move(result));
    s_regWrites.fetch_add(1);
}

// Saves and drops what is held, under s_regHoldLock; raises the first
// failure once every root was tried.
void regSaveHeld()
{
    regForgetSeen();
    std::exception_ptr failure;
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        std::optional<TRegHeldRoot> &slot = regHeldOf(root);
        if (!slot)
            continue;
        const TRegHeldRoot held = std::move(*slot);
        slot.reset();
        try {
            regSaveHeldRoot(root, held);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool regSaveHeldLogged()
{
    try {
        regSaveHeld();
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcRegistry).noquote() << "the held registry changes were not saved:" << e.what();
        return false;
    }
}

void regSerializeNode(const TRegNode &node, const QString &path, QByteArray *out)
{
    if (!path.isEmpty() || !node.values.isEmpty()) {
        *out += "k\t" + regEscape(path) + '\n';
    }
    for (const TRegValue &v : node.values) {
        const QByteArray name = regEscape(v.name);
        switch (v.type) {
        case TRegDataType::rdInteger:
            *out += "i\t" + name + '\t' + QByteArray::number(v.data.toInt()) + '\n';
            break;
        case TRegDataType::rdBinary:
            *out += "b\t" + name + '\t' + v.data.toByteArray().toHex() + '\n';
            break;
        default:
            *out += "s\t" + name + '\t' + regEscape(v.data.toString()) + '\n';
            break;
        }
    }
    for (const auto &child : node.keys)
        regSerializeNode(*child, path.isEmpty() ? child->name : path + u'\\' + child->name, out);
}

} // namespace

// ---------------------------------------------------------------------------
// Tree

QStringList RegSplitPath(QStringView path)
{
    QStringList parts;
    for (const QStringView part : path.tokenize(u'\\', Qt::SkipEmptyParts))
        parts.append(part.toString());
    return parts;
}

QString RegNormalPath(QStringView path)
{
    QString out;
    out.reserve(path.size());
    for (const QStringView part : path.tokenize(u'\\', Qt::SkipEmptyParts)) {
        if (!out.isEmpty())
            out += u'\\';
        out += part;
    }
    return out;
}

TRegNode *TRegNode::findKey(QStringView keyName) const
{
    for (const auto &k : keys)
        if (regSameName(k->name, keyName))
            return k.get();
    return nullptr;
}

TRegNode *TRegNode::ensureKey(const QString &keyName)
{
    if (TRegNode *k = findKey(keyName))
        return k;
    auto node = std::make_unique<TRegNode>();
    node->name = keyName;
    keys.push_back(std::move(node));
    return keys.back().get();
}

bool TRegNode::removeKey(QStringView keyName)
{
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (regSameName((*it)->name, keyName)) {
            keys.erase(it);
            return true;
        }
    }
    return false;
}

TRegNode *TRegNode::find(QStringView path) const
{
    // the components are looked at in place: a read finds its key at every call
    const TRegNode *node = this;
    for (const QStringView part : path.tokenize(u'\\', Qt::SkipEmptyParts)) {
        node = node->findKey(part);
        if (!node)
            return nullptr;
    }
    return const_cast<TRegNode *>(node);
}

TRegNode *TRegNode::ensure(QStringView path)
{
    TRegNode *node = this;
    for (const QStringView part : path.tokenize(u'\\', Qt::SkipEmptyParts)) {
        TRegNode *key = node->findKey(part);
        node = key ? key : node->ensureKey(part.toString());
    }
    return node;
}

bool TRegNode::remove(QStringView path)
{
    QStringList parts = RegSplitPath(path);
    if (parts.isEmpty())
        return false;
    const QString last = parts.takeLast();
    TRegNode *parent = find(parts.join(u'\\'));
    return parent && parent->removeKey(last);
}

int TRegNode::valueIndex(QStringView valueName) const
{
    for (int i = 0; i < values.size(); ++i)
        if (regSameName(values[i].name, valueName))
            return i;
    return -1;
}

const TRegValue *TRegNode::findValue(QStringView valueName) const
{
    const int i = valueIndex(valueName);
    return i < 0 ? nullptr : &values[i];
}

void TRegNode::setValue(const TRegValue &value)
{
    const int i = valueIndex(value.name);
    if (i < 0) {
        values.append(value);
    } else {
        const QString kept = values[i].name;
        values[i] = value;
        values[i].name = kept;
    }
}

bool TRegNode::removeValue(QStringView valueName)
{
    const int i = valueIndex(valueName);
    if (i < 0)
        return false;
    values.removeAt(i);
    return true;
}

void TRegNode::clear()
{
    values.clear();
    keys.clear();
}

// ---------------------------------------------------------------------------
// Store

QByteArray TRegStore::Serialize(const TRegNode &tree)
{
    QByteArray out = QByteArray(s_regHeader) + '\n';
    regSerializeNode(tree, QString(), &out);
    const QByteArray digest = regDigest(out.constData(), out.size());
    out += s_regDigestTag + digest + '\n';
    return out;
}

void TRegStore::Parse(const QByteArray &bytes, const QString &fileName, TRegNode *tree)
{
    const auto corrupt = [&](int line, const QString &why) {
        return ERegistryException(
            QStringLiteral("Файл реестра \"%1\" повреждён (строка %2: %3). Файл оставлен без изменений; "
                           "восстановите его из копии или удалите, чтобы начать с пустыми настройками.")
                .arg(QDir::toNativeSeparators(fileName))
                .arg(line)
                .arg(why));
    };
    tree->clear();
    // The header first: a file that does not start with it is no registry file
    // of ours (or another version of one), however many lines it has; only a
    // file cut inside the header is a short one.
    const QByteArray header = QByteArray(s_regHeader) + '\n';
    if (!bytes.startsWith(header)) {
        if (bytes.startsWith("decldesk-registry\t"))
            throw corrupt(1, QStringLiteral("неизвестная версия формата"));
        if (bytes.isEmpty())
            throw corrupt(1, QStringLiteral("файл пуст"));
        if (!header.startsWith(bytes))
            throw corrupt(1, QStringLiteral("нет заголовка"));
        throw corrupt(1, QStringLiteral("файл обрезан"));
    }
    const QList<QByteArray> lines = bytes.split('\n');
    // A complete file ends with the digest line and its newline.
    if (lines.size() < 3 || !lines.last().isEmpty())
        throw corrupt(qMax(1, int(lines.size())), QStringLiteral("файл обрезан"));
    const int digestLine = int(lines.size()) - 2;
    const QByteArray &tail = lines[digestLine];
    if (!tail.startsWith(s_regDigestTag))
        throw corrupt(digestLine + 1, QStringLiteral("нет контрольной суммы, файл обрезан"));
    const qsizetype bodySize = bytes.size() - tail.size() - 1;
    if (tail.mid(int(sizeof(s_regDigestTag)) - 1) != regDigest(bytes.constData(), bodySize))
        throw corrupt(digestLine + 1, QStringLiteral("контрольная сумма не совпадает"));

    TRegNode *current = tree;
    for (int n = 1; n < digestLine; ++n) {
        const QList<QByteArray> f = lines[n].split('\t');
        const QByteArray &tag = f.first();
        if (tag == "k" && f.size() == 2) {
            QString path;
            if (!regUnescape(f[1], &path))
                throw corrupt(n + 1, QStringLiteral("неверное имя раздела"));
            current = tree->ensure(path);
            continue;
        }
        if (f.size() != 3 || (tag != "s" && tag != "i" && tag != "b"))
            throw corrupt(n + 1, QStringLiteral("неизвестная запись"));
        TRegValue v;
        if (!regUnescape(f[1], &v.name))
            throw corrupt(n + 1, QStringLiteral("неверное имя параметра"));
        if (tag == "s") {
            QString text;
            if (!regUnescape(f[2], &text))
                throw corrupt(n + 1, QStringLiteral("неверное значение"));
            v = TRegValue::String(v.name, text);
        } else if (tag == "i") {
            bool ok = false;
            const int number = f[2].toInt(&ok);
            if (!ok)
                throw corrupt(n + 1, QStringLiteral("неверное число"));
            v = TRegValue::Integer(v.name, number);
        } else {
            const QByteArray hex = f[2];
            if (hex.size() % 2 != 0 ||
                !std::all_of(hex.begin(), hex.end(), [](char c) { return regHexDigit(c) >= 0; }))
                throw corrupt(n + 1, QStringLiteral("неверные двоичные данные"));
            v = TRegValue::Binary(v.name, QByteArray::fromHex(hex));
        }
        current->setValue(v);
    }
}

void TRegStore::Read(HKEY root, const std::function<void(const TRegNode &tree)> &reader)
{
    const quint64 writes = s_regWrites.load();
    if (const std::shared_ptr<const TRegNode> held = regHeldTree(root)) {
        reader(*held);
        return;
    }
    const QString path = RegistryFilePath(root);
    // A writer renames its new file over the old one under the lock, so a
    // file with the stamp of the tree last read is that very file.
    std::shared_ptr<const TRegNode> tree = regUnchangedTree(root, path);
    if (!tree) {
        // Without the folder the lock is not taken and there is no file.
        TRegFileLock lock(regLockPath(root), false);
        struct stat st = {};
        if (const std::optional<QByteArray> bytes = regReadFile(path, &st))
            tree = regParse(root, *bytes, path, st);
    }
    if (!tree)
        tree = std::make_shared<const TRegNode>(); // no file (nor folder): no keys
    regHoldSeen(root, tree, writes);
    reader(*tree);
}

void ReadRegistryFiles()
{
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        try {
            TRegStore::Read(root, [](const TRegNode &) {});
        } catch (...) {
            // its next reader reads the file again and reports it
        }
    }
}

void TRegStore::Update(HKEY root, const std::function<bool(TRegNode &tree)> &change)
{
    if (regHeldUpdate(root, change))
        return;
    regEnsureFolder();
    const QString path = RegistryFilePath(root);
    TRegFileLock lock(regLockPath(root), true);
    struct stat st = {};
    const std::optional<QByteArray> before = regReadFile(path, &st);
    std::shared_ptr<const TRegNode> stored;
    TRegNode tree;
    if (before) {
        stored = regParse(root, *before, path, st);
        regCopyNode(*stored, &tree);
    }
    // avoid: rewriting and syncing the file for a change that changes nothing
    if (!change(tree) || (stored && regSameNode(*stored, tree)))
        return;
    const QByteArray after = Serialize(tree);
    regSaveFile(path, after);
    regRemember(root, after, std::make_shared<const TRegNode>(std::move(tree)));
    s_regWrites.fetch_add(1);
}

QString RegistryFilePath(HKEY root)
{
    // Asked at every read: the paths are made again only when the variables
    // they come from changed (the tests give each workplace its own).
    struct TPaths
    {
        QByteArray configHome, home;
        QString files[2];
    };
    static std::mutex s_lock;
    static std::optional<TPaths> s_paths;
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QByteArray home = qgetenv("HOME");
    const int index = regRootIndex(root);
    std::lock_guard guard(s_lock);
    if (!s_paths || s_paths->configHome != configHome || s_paths->home != home) {
        QString config = QFile::decodeName(configHome);
        if (config.isEmpty() || !QDir::isAbsolutePath(config))
            config = QDir::homePath() + QStringLiteral("/.config");
        const QString folder = config + QStringLiteral("/decldesk/");
        s_paths = TPaths{
            configHome,
            home,
            {folder + QLatin1String("registry-HKCU.dat"), folder + QLatin1String("registry-HKLM.dat")}};
    }
    return s_paths->files[index];
}

quint64 RegistryChangeStamp(HKEY root)
{
    const QString path = RegistryFilePath(root);
    const quint64 writes = s_regWrites.load();
    {
        // The reads take the tree kept under the hold, whatever the file does
        // meanwhile: what is kept by the stamp is read again when they look at
        // the file again (another tree kept, or none).
        std::lock_guard guard(s_regHoldLock);
        if (s_regHold.depth > 0 && !regHeldOf(root) && regSeenOf(root)) {
            const size_t h = qHashMulti(1, path, s_regHold.seenCount, writes);
            return h == 0 ? 1 : quint64(h);
        }
    }
    struct stat st = {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (exists && !SettingsFileStampSettled(st))
        return 0;
    const size_t h = exists ? qHashMulti(0, path, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                                         qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec),
                                         qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec), writes)
                            : qHashMulti(0, path, writes);
    return h == 0 ? 1 : quint64(h);
}

void HoldRegistryChanges()
{
    std::lock_guard guard(s_regHoldLock);
    if (s_regHold.depth++ > 0)
        return;
    // Saved before the main thread's loop waits: a question shown, or the
    // window waiting for the broker, never finds them only in memory.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            s_regHold.beforeWait = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] {
                std::lock_guard held(s_regHoldLock);
                regSaveHeldLogged();
            });
}

namespace {

// Under s_regHoldLock: true when this release ends the hold.
bool regEndHold()
{
    if (s_regHold.depth == 0 || --s_regHold.depth > 0)
        return false;
    QObject::disconnect(s_regHold.beforeWait);
    regForgetSeen();
    return true;
}

} // namespace

void ReleaseRegistryChanges()
{
    std::lock_guard guard(s_regHoldLock);
    if (regEndHold())
        regSaveHeld();
}

bool ReleaseRegistryChangesLogged()
{
    std::lock_guard guard(s_regHoldLock);
    return !regEndHold() || regSaveHeldLogged();
}
