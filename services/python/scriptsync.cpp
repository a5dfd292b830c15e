// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/scriptsync.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "services/python/pybridge.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QSocketNotifier>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One request line, at most; anything longer is refused.
constexpr qsizetype kMaxSyncRequest = 64 * 1024;
// A peer that sends no request in this time is dropped.
constexpr int kSyncRequestTimeoutMs = 30000;
const char *const kSyncEntryModule = "zrn.sync";

// The channel speaks plain Unix-domain sockets, not QLocalServer: Qt Network
// (and the Kerberos libraries it brings) would load at every start of the
// program for this one socket.

// The address of a socket file, or false when the path does not fit.
bool syncAddress(const QString &path, sockaddr_un *address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, name.constData(), std::size_t(name.size()));
    return true;
}

QString syncSystemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// One accepted connection: what the peer sent, and the answer on its way.
// A child of the server; it deletes itself when the peer goes or the answer is out.
class TSyncConnection : public QObject
{
public:
    TSyncConnection(int fd, QObject *server) : QObject(server), m_fd(fd)
    {
        m_reader = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(m_reader, &QSocketNotifier::activated, this, [this] { readMore(); });
    }
    ~TSyncConnection() override { closeSocket(); }

    int Descriptor() const { return m_fd; }
    QByteArray &Received() { return m_received; }
    bool answered = false;
    std::function<void()> onData; // after each read that brought bytes

    // Sends the answer, then closes.
    void Reply(const QByteArray &bytes)
    {
        m_reader->setEnabled(false);
        m_pending += bytes;
        flush();
    }
    void Abort() { deleteLater(); }

private:
    void readMore()
    {
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            if (!answered) {
                m_received.append(chunk, qsizetype(n));
                if (onData)
                    onData();
            }
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        m_reader->setEnabled(false);
        if (m_pending.isEmpty())
            deleteLater(); // the peer went
    }
    void flush()
    {
        while (!m_pending.isEmpty()) {
            const ssize_t n =
                ::send(m_fd, m_pending.constData(), std::size_t(m_pending.size()), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!m_writer) {
                    m_writer = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
                    connect(m_writer, &QSocketNotifier::activated, this, [this] { flush(); });
                }
                m_writer->setEnabled(true);
                return;
            }
            if (n <= 0)
                break; // the peer went: nothing more to say
            m_pending.remove(0, qsizetype(n));
        }
        m_pending.clear();
        if (m_writer)
            m_writer->setEnabled(false);
        ::shutdown(m_fd, SHUT_WR);
        deleteLater();
    }
    void closeSocket()
    {
        if (m_fd < 0)
            return;
        delete m_reader;
        delete m_writer;
        m_reader = m_writer = nullptr;
        ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    QSocketNotifier *m_reader = nullptr;
    QSocketNotifier *m_writer = nullptr;
    QByteArray m_received;
    QByteArray m_pending;
};

// The listening socket and its file; closing it removes the file.
class TSyncServer : public QObject
{
public:
    TSyncServer(int fd, const QString &path) : m_fd(fd), m_path(path)
    {
        m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { acceptAll(); });
    }
    ~TSyncServer() override
    {
        delete m_notifier; // the connections, children too, close their own sockets

        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    std::function<void(TSyncConnection *)> onConnection;

private:
    void acceptAll()
    {
        for (;;) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            auto *connection = new TSyncConnection(fd, this);
            if (onConnection)
                onConnection(connection);
        }
    }

    int m_fd;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
};

struct TSyncChannelState
{
    QPointer<TSyncServer> server; // owned by the application, so it goes before the application does
    qint64 ownerUidOverride = -1;
};

TSyncChannelState &syncChannel()
{
    static TSyncChannelState state;
    return state;
}

uid_t syncOwnerUid()
{
    const qint64 o = syncChannel().ownerUidOverride;
    return o >= 0 ? static_cast<uid_t>(o) : geteuid();
}

// The folder of the socket: private to the user (created 0700, checked to be
// a real folder of ours that nobody else may enter).
bool ensurePrivateSyncFolder(const QString &folder, QString *error)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("Не удалось создать папку %1").arg(folder);
        return false;
    }
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        *error = QStringLiteral("Папка %1 не принадлежит пользователю").arg(folder);
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        *error = QStringLiteral("Папка %1 доступна другим пользователям").arg(folder);
        return false;
    }
    return true;
}

bool syncPeerIsOwner(int fd)
{
    struct ucred cred = {};
    socklen_t size = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == syncOwnerUid();
}

// A value for the JSON answer: script objects without a value form go as their text.
QVariant syncJsonValue(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<TPyObject>())
        return v.value<TPyObject>().str();
    if (v.typeId() == QMetaType::QVariantList) {
        QVariantList list;
        for (const QVariant &item : v.toList())
            list.append(syncJsonValue(item));
        return list;
    }
    if (v.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = syncJsonValue(it.value());
        return map;
    }
    return v;
}

void replySync(TSyncConnection *socket, const QJsonObject &answer)
{
    socket->Reply(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
}

QJsonObject syncFailure(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// Runs one request line; answers what goes back to the peer.
QJsonObject runSyncRequest(const QByteArray &line)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    const QJsonObject request = doc.object();
    const QString entry = request.value(QStringLiteral("entry")).toString();
    static const QRegularExpression s_entryName(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() ||
        !s_entryName.match(entry).hasMatch() ||
        (request.contains(QStringLiteral("args")) && !request.value(QStringLiteral("args")).isArray()))
        return syncFailure(QStringLiteral("Неверный запрос"));
    if (!PythonAvailable())
        return syncFailure(QStringLiteral("Python недоступен"));
    try {
        const TPyObject module = TPyObject::import(QString::fromLatin1(kSyncEntryModule));
        const TPyObject function = module.hasAttr(entry) ? module.attr(entry) : TPyObject();
        // Only the functions the module itself defines are entries, never what it imported.
        if (function.isNull() || function.typeName() != QLatin1String("function") ||
            function.attr(QStringLiteral("__module__")).str() != QLatin1String(kSyncEntryModule))
            return syncFailure(QStringLiteral("Нет такой функции: %1").arg(entry));
        const QVariantList args = request.value(QStringLiteral("args")).toArray().toVariantList();
        const QVariant result = syncJsonValue(function.call(args).toVariant());
        return {{QStringLiteral("ok"), true}, {QStringLiteral("result"), QJsonValue::fromVariant(result)}};
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return syncFailure(e.message());
    }
}

void serveSyncSocket(TSyncConnection *socket)
{
    // The peer is checked before anything it sends is looked at; a refused
    // peer still gets its answer after its request, so that it can read it.
    const bool owner = syncPeerIsOwner(socket->Descriptor());
    QTimer::singleShot(kSyncRequestTimeoutMs, socket, [socket] {
        if (!socket->answered)
            socket->Abort();
    });
    socket->onData = [socket, owner] {
        if (socket->answered)
            return;
        QByteArray &received = socket->Received();
        const qsizetype end = received.left(kMaxSyncRequest + 1).indexOf('\n');
        if (end < 0 && received.size() <= kMaxSyncRequest)
            return;
        socket->answered = true;
        if (!owner) {
            qWarning().noquote() << "script channel: a request of another user was refused";
            replySync(socket, syncFailure(QStringLiteral("Запрос другого пользователя отклонён")));
            return;
        }
        if (end < 0) {
            replySync(socket, syncFailure(QStringLiteral("Слишком длинный запрос")));
            return;
        }
        const QByteArray line = received.left(end + 1).trimmed();
        // The script may process events; the socket stays ours until the answer is written.
        const QPointer<TSyncConnection> guard(socket);
        const QJsonObject answer = runSyncRequest(line);
        if (guard)
            replySync(socket, answer);
    };
}

// A socket of the path that a live host listens on.
bool syncHostAnswers(const QString &path, int timeoutMs)
{
    sockaddr_un address;
    if (!syncAddress(path, &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (!answers && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        answers = ::poll(&p, 1, timeoutMs) == 1 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return answers;
}

// A listening socket on the path, or -1 with errno set.
int syncListen(const QString &path)
{
    sockaddr_un address;
    if (!syncAddress(path, &address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

} // namespace

QString ScriptSyncChannelPath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return runtime + QStringLiteral("/decldesk-%1/sync.sock").arg(geteuid());
}

bool StartScriptSyncChannel(QString *error)
{
    TSyncChannelState &s = syncChannel();
    if (s.server)
        return true;
    QString reason;
    const QString path = ScriptSyncChannelPath();
    if (!ensurePrivateSyncFolder(QFileInfo(path).absolutePath(), &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    int fd = syncListen(path);
    if (fd < 0 && errno == EADDRINUSE) {
        if (syncHostAnswers(path, 500)) {
            if (error)
                *error = QStringLiteral("Канал скриптов уже открыт другой копией программы");
            return false;
        }
        // A socket left by a program that ended without closing it.
        ::unlink(QFile::encodeName(path).constData());
        fd = syncListen(path);
    }
    if (fd < 0) {
        if (error)
            *error = syncSystemError(errno);
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    auto *server = new TSyncServer(fd, path);
    server->setParent(QCoreApplication::instance());
    server->onConnection = [](TSyncConnection *socket) { serveSyncSocket(socket); };
    s.server = server;
    return true;
}

void StopScriptSyncChannel()
{
    delete syncChannel().server.data();
}

bool ScriptSyncChannelListening()
{
    return !syncChannel().server.isNull();
}

bool SendScriptSyncRequest(const QString &entry, const QVariantList &args, QVariant *result, QString *error,
                           int timeoutMs)
{
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    sockaddr_un address;
    if (!syncAddress(ScriptSyncChannelPath(), &address))
        return fail(syncSystemError(ENAMETOOLONG));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(syncSystemError(errno));
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    QElapsedTimer timer;
    timer.start();
    // A host whose queue of connections is full answers EAGAIN: try again until the time is up.
    while (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == EINTR || (errno == EAGAIN && timer.elapsed() < timeoutMs)) {
            if (errno == EAGAIN)
                ::usleep(10000);
            continue;
        }
        return fail(syncSystemError(errno));
    }
    const auto waitFor = [&](short events) {
        pollfd p{fd, events, 0};
        int rc;
        do
            rc = ::poll(&p, 1, int(qMax<qint64>(0, timeoutMs - timer.elapsed())));
        while (rc < 0 && errno == EINTR);
        return rc == 1;
    };
    const QJsonObject request{{QStringLiteral("entry"), entry},
                              {QStringLiteral("args"), QJsonArray::fromVariantList(args)}};
    const QByteArray bytes = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    // A refused peer gets its answer at once and the host closes: the write
    // may then fail while the answer is already there to read.
    for (qsizetype sent = 0; sent < bytes.size() && waitFor(POLLOUT);) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            break;
        sent += n;
    }
    QByteArray answer;
    int readError = 0;
    while (!answer.contains('\n') && waitFor(POLLIN)) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0) {
            readError = n < 0 ? errno : 0;
            break;
        }
        answer.append(chunk, qsizetype(n));
    }
    const QJsonObject reply = QJsonDocument::fromJson(answer.trimmed()).object();
    if (reply.isEmpty())
        return fail(readError ? syncSystemError(readError) : QStringLiteral("Нет ответа программы"));
    if (!reply.value(QStringLiteral("ok")).toBool())
        return fail(reply.value(QStringLiteral("error")).toString());
    if (result)
        *result = reply.value(QStringLiteral("result")).toVariant();
    return true;
}

void SetScriptSyncOwnerUidForTests(qint64 uid)
{
    syncChannel().ownerUidOverride = uid;
}
