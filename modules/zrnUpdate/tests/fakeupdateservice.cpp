// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnUpdate/tests/fakeupdateservice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaObject>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtTest/QTest>

using namespace zrnupdate;

// Starts a private dbus-daemon once for the process and plays the update service on it. Start
// connects under a name of its own, moves the TObject to m_thread and registers its path and then
// the bus name; each later message goes through TObject::handleMessage, which logs it as text and
// replies. Advise stores the caller's connection and object path, and callClientOn uses them to
// call the client back. The log, the client's address and the query answers are shared between the
// test's thread and the service's thread under TObject::mutex; Interfaces, Version and
// CompareNotImplemented are read without it, so they are set before Start.
QString PrivateSessionBusAddress()
{
    static QProcess *daemon = nullptr;
    static QString address;
    // Once the process object exists its result stands: after a failed start later calls get the
    // same empty address and no second attempt is made.
    if (daemon)
        return address;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return address;
    daemon = new QProcess;
    // its socket in the tests' temporary folder: a daemon killed with its
    // test leaves the file behind, and /tmp gathered one a test process
    daemon->start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                            QStringLiteral("--address=unix:dir=") + QDir::tempPath()});
    if (!daemon->waitForStarted(5000))
        return address;
    QElapsedTimer clock;
    clock.start();
    QByteArray line;
    // The address may arrive in pieces, so output is collected until the line end, for about five
    // seconds at most.
    while (!line.contains('\n') && clock.elapsed() < 5000) {
        daemon->waitForReadyRead(200);
        line += daemon->readAllStandardOutput();
    }
    address = QString::fromUtf8(line).trimmed();
    if (!address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    // the bus goes with the test's process
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { daemon->kill(); });
    // aboutToQuit is emitted when the application's main loop ends, so a test process that returns
    // from main without running that loop relies on this handler, which also waits up to a second
    // for the daemon to go.
    std::atexit([] {
        if (daemon && daemon->state() != QProcess::NotRunning) {
            daemon->kill();
            daemon->waitForFinished(1000);
        }
    });
    return address;
}

namespace {

QString fakeArgumentText(const QVariant &value)
{
    // Compound D-Bus types arrive still marshalled as QDBusArgument. Each of them is read here as
    // the module array a(ss), so one entry ASKED with version 2.0 becomes "[ASKED=2.0]".
    if (value.canConvert<QDBusArgument>()) {
        TUpdateModuleEntries entries;
        qvariant_cast<QDBusArgument>(value) >> entries;
        QStringList items;
        for (const TUpdateModuleEntry &e : entries)
            items << e.name + u'=' + e.version;
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// The keys also serve as the constructor's default set of interfaces. An empty body still
// announces its interface, only without methods.
const QMap<QString, QString> &fakeInterfaceXml()
{
    static const QMap<QString, QString> xml{
        {QLatin1String(IfaceZRNUpdate),
         QStringLiteral("<method name=\"RunModules\"><arg type=\"a(ss)\" direction=\"in\"/><arg type=\"u\" "
                        "direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"i\" "
                        "direction=\"out\"/></method>")},
        {QLatin1String(IfaceServiceVersion), QString()},
        {QLatin1String(IfaceServiceModules), QString()},
        {QLatin1String(IfaceServiceProxy), QString()},
        {QLatin1String(IfaceServicePackages), QString()},
        {QLatin1String(IfaceServiceApplication), QString()},
        {QLatin1String(IfaceServiceConnection), QString()},
    };
    return xml;
}

} // namespace

// The service's object: every interface through one message handler.
class TFakeUpdateService::TObject final : public QDBusVirtualObject
{
public:
    explicit TObject(TFakeUpdateService *owner) : m_owner(owner) {}

    // Interfaces decides only what is announced here; handleMessage does not look at it and
    // chooses the answer by the method name.
    QString introspect(const QString &) const override
    {
        QString text;
        for (const QString &iface : m_owner->Interfaces)
            text += QStringLiteral("<interface name=\"%1\">%2</interface>")
                        .arg(iface, fakeInterfaceXml().value(iface));
        return text;
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        // Answered before the logging below, so introspection does not appear in Calls().
        if (message.interface() == u"org.freedesktop.DBus.Introspectable") {
            connection.send(
                message.createReply(QStringLiteral("<node>%1</node>").arg(introspect(message.path()))));
            return true;
        }
        QStringList args;
        for (const QVariant &a : message.arguments())
            args << fakeArgumentText(a);
        {
            // The lock ends with this block because Advise, Unadvise and QueryModule lock again
            // below, and a QMutex that is not recursive would deadlock.
            QMutexLocker lock(&mutex);
            calls << member + u'(' + args.join(QStringLiteral(", ")) + u')';
        }
        // Methods without a branch below, such as SetProxy or RunModules, are logged and answered
        // with this int 0.
        QVariantList reply{0};
        const QVariantList in = message.arguments();
        if (member == u"CompareVersion") {
            if (m_owner->CompareNotImplemented)
                reply = {static_cast<int>(E_NOTIMPL)};
            else
                reply = {IsVersionGreater(in.value(0).toString(), m_owner->Version) ? 1 : 0};
        } else if (member == u"GetVersion") {
            reply = {0, m_owner->Version};
        } else if (member == u"Advise") {
            QMutexLocker lock(&mutex);
            clientOwner = message.service();
            clientPath = in.value(0).value<QDBusObjectPath>().path();
            // The unsigned 7 is the number the tests later look for in CheckForUpdates(7).
            reply = {0, 7u};
        } else if (member == u"Unadvise") {
            QMutexLocker lock(&mutex);
            clientPath.clear();
        } else if (member == u"QueryModule") {
            QMutexLocker lock(&mutex);
            // Without a prepared answer the module gets 1 and its own version back, which offers
            // nothing.
            const auto answer = queryAnswers.value(in.value(0).toString(), {1, in.value(1).toString()});
            reply = {answer.first, answer.second};
        }
        connection.send(message.createReply(reply));
        return true;
    }

    TFakeUpdateService *m_owner;
    mutable QMutex mutex;
    QStringList calls;
    QString clientOwner;
    QString clientPath;
    QHash<QString, QPair<int, QString>> queryAnswers;
};

TFakeUpdateService::TFakeUpdateService()
{
    for (auto it = fakeInterfaceXml().keyBegin(); it != fakeInterfaceXml().keyEnd(); ++it)
        Interfaces.insert(*it);
    m_object = std::make_unique<TObject>(this);
}

TFakeUpdateService::~TFakeUpdateService()
{
    // The bus registrations go first, so that no new call reaches the object while its thread is
    // being stopped.
    if (!m_connectionName.isEmpty()) {
        QDBusConnection bus(m_connectionName);
        bus.unregisterObject(QLatin1String(UpdateServicePath));
        bus.unregisterService(QLatin1String(UpdateServiceBusName));
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    if (m_thread.isRunning()) {
        // An object can be moved only from the thread it lives in, so the move runs there and this
        // thread waits for it. It must come before quit: without a running loop the blocking call
        // would not return.
        QMetaObject::invokeMethod(
            m_object.get(), [this] { m_object->moveToThread(qApp->thread()); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
}

bool TFakeUpdateService::Start()
{
    const QString address = PrivateSessionBusAddress();
    if (address.isEmpty())
        return false;
    RegisterUpdateBusTypes();
    m_connectionName = QStringLiteral("fakeupdateservice");
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected())
        return false;
    m_thread.start();
    // Done before the registration, so that calls are handled on m_thread from the first one on.
    // The name is requested last, when the object behind it already answers.
    m_object->moveToThread(&m_thread);
    return bus.registerVirtualObject(QLatin1String(UpdateServicePath), m_object.get()) &&
           bus.registerService(QLatin1String(UpdateServiceBusName));
}

void TFakeUpdateService::SetQueryAnswer(const QString &module, int answer, const QString &offered)
{
    QMutexLocker lock(&m_object->mutex);
    m_object->queryAnswers.insert(module, {answer, offered});
}

QStringList TFakeUpdateService::Calls() const
{
    QMutexLocker lock(&m_object->mutex);
    return m_object->calls;
}

void TFakeUpdateService::ClearCalls()
{
    QMutexLocker lock(&m_object->mutex);
    m_object->calls.clear();
}

QString TFakeUpdateService::ClientPath() const
{
    QMutexLocker lock(&m_object->mutex);
    return m_object->clientPath;
}

QVariant TFakeUpdateService::callClientOn(QDBusConnection bus, const char *iface, const char *method,
                                          const QVariantList &arguments)
{
    QString owner, path;
    {
        // Copied under a short lock; holding it during the wait below would block the service's
        // thread on its next message.
        QMutexLocker lock(&m_object->mutex);
        owner = m_object->clientOwner;
        path = m_object->clientPath;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(owner, path, QLatin1String(iface), QLatin1String(method));
    message.setArguments(arguments);
    // the client answers on the main thread: wait for the answer while its loop runs
    QDBusPendingCall pending = bus.asyncCall(message, 5000);
    QElapsedTimer clock;
    clock.start();
    // The limit lies above the call's own 5000 ms, so a client that does not answer shows up as
    // the D-Bus timeout error and not as an unfinished call.
    while (!pending.isFinished() && clock.elapsed() < 6000)
        QTest::qWait(5);
    const QDBusMessage reply = pending.reply();
    // A failure comes back as the error's name in a string, so a test can compare it like a value.
    // A reply without values gives an invalid QVariant.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return reply.errorName();
    return reply.arguments().value(0);
}

QVariant TFakeUpdateService::CallClient(const char *iface, const char *method, const QVariantList &arguments)
{
    return callClientOn(QDBusConnection(m_connectionName), iface, method, arguments);
}

QVariant TFakeUpdateService::CallClientAsStranger(const char *iface, const char *method,
                                                  const QVariantList &arguments)
{
    // The second connection is opened on the first use and then found again by its name; its
    // sender differs from the service's, which is what the client has to notice.
    static const QString name = [] {
        QDBusConnection::connectToBus(PrivateSessionBusAddress(), QStringLiteral("stranger"));
        return QStringLiteral("stranger");
    }();
    return callClientOn(QDBusConnection(name), iface, method, arguments);
}
