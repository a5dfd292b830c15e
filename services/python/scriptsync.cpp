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
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cerrno>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One request line, at most; anything longer is refused.
constexpr qsizetype kMaxSyncRequest = 64 * 1024;
// A peer that sends no request in this time is dropped.
constexpr int kSyncRequestTimeoutMs = 30000;
const char *const kSyncEntryModule = "zrn.sync";

struct TSyncChannelState
{
    QPointer<QLocalServer> server; // owned by the application, so it goes before the application does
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

bool syncPeerIsOwner(QLocalSocket *socket)
{
    struct ucred cred = {};
    socklen_t size = sizeof(cred);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) !=
        0)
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

void replySync(QLocalSocket *socket, const QJsonObject &answer)
{
    socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();
    socket->disconnectFromServer();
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

void serveSyncSocket(QLocalSocket *socket)
{
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The peer is checked before anything it sends is looked at; a refused
    // peer still gets its answer after its request, so that it can read it.
    const bool owner = syncPeerIsOwner(socket);
    QTimer::singleShot(kSyncRequestTimeoutMs, socket, [socket] {
        if (!socket->property("answered").toBool())
            socket->abort();
    });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, owner] {
        if (socket->property("answered").toBool())
            return;
        const qsizetype end = socket->peek(kMaxSyncRequest + 1).indexOf('\n');
        if (end < 0 && socket->bytesAvailable() <= kMaxSyncRequest)
            return;
        socket->setProperty("answered", true);
        if (!owner) {
            qWarning().noquote() << "script channel: a request of another user was refused";
            replySync(socket, syncFailure(QStringLiteral("Запрос другого пользователя отклонён")));
            return;
        }
        if (end < 0) {
            replySync(socket, syncFailure(QStringLiteral("Слишком длинный запрос")));
            return;
        }
        const QByteArray line = socket->read(end + 1).trimmed();
        // The script may process events; the socket stays ours until the answer is written.
        const QPointer<QLocalSocket> guard(socket);
        const QJsonObject answer = runSyncRequest(line);
        if (guard)
            replySync(socket, answer);
    });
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
    if (s.server && s.server->isListening())
        return true;
    QString reason;
    const QString path = ScriptSyncChannelPath();
    if (!ensurePrivateSyncFolder(QFileInfo(path).absolutePath(), &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setParent(QCoreApplication::instance());
    if (!server->listen(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            if (error)
                *error = QStringLiteral("Канал скриптов уже открыт другой копией программы");
            return false;
        }
        // A socket left by a program that ended without closing it.
        QLocalServer::removeServer(path);
        if (!server->listen(path)) {
            if (error)
                *error = server->errorString();
            return false;
        }
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    QLocalServer *raw = server.get();
    QObject::connect(raw, &QLocalServer::newConnection, raw, [raw] {
        while (QLocalSocket *socket = raw->nextPendingConnection())
            serveSyncSocket(socket);
    });
    s.server = server.release();
    return true;
}

void StopScriptSyncChannel()
{
    delete syncChannel().server.data();
}

bool ScriptSyncChannelListening()
{
    const TSyncChannelState &s = syncChannel();
    return s.server && s.server->isListening();
}

bool SendScriptSyncRequest(const QString &entry, const QVariantList &args, QVariant *result, QString *error,
                           int timeoutMs)
{
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QLocalSocket socket;
    socket.connectToServer(ScriptSyncChannelPath());
    if (!socket.waitForConnected(timeoutMs))
        return fail(socket.errorString());
    const QJsonObject request{{QStringLiteral("entry"), entry},
                              {QStringLiteral("args"), QJsonArray::fromVariantList(args)}};
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // A refused peer gets its answer at once and the host closes: the write
    // may then fail while the answer is already there to read.
    socket.waitForBytesWritten(timeoutMs);
    QByteArray answer = socket.readAll();
    QElapsedTimer timer;
    timer.start();
    while (!answer.contains('\n')) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - timer.elapsed()))))
            break;
        answer += socket.readAll();
    }
    const QJsonObject reply = QJsonDocument::fromJson(answer.trimmed()).object();
    if (reply.isEmpty())
        return fail(socket.error() == QLocalSocket::UnknownSocketError
                        ? QStringLiteral("Нет ответа программы")
                        : socket.errorString());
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
