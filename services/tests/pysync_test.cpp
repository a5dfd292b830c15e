// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/scriptsync.h"

#include <QtCore/QElapsedTimer>
#include "services/tests/pyhosttestsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <atomic>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Exercises the script sync channel from both ends: a client sends an entry name with arguments
// over a local socket, the host runs that function of zrn.sync, and the result or error text
// travels back. The fixture puts its Python entries in place before it starts the channel, and
// stops the channel before the host goes down. Requests are served from the event loop of the
// test's thread, so the client has to sit in another thread or process while the test pumps
// events. What really ran is read from the Python list zrn.sync.received. The variable below tells
// a child process that it is the client.
const char *const kChildVariable = "DECLDESK_SYNC_CHILD";

// The running host: its channel open, and entries of zrn.sync to call.
class PySyncChannel : public PyHostTest
{
protected:
    void SetUp() override
    {
        PyHostTest::SetUp();
        // Running the compiled code in zrn.sync.__dict__ makes that module the globals of remember
        // and fail, so both see received there. The names imported and outside are attributes of
        // the same module whose functions come from elsewhere; a later test expects them to be
        // refused.
        RunScriptTextOrThrow(QStringLiteral(
            "import zrn.sync, os\n"
            "exec(compile('received = []\\n'\n"
            "             'def remember(*args):\\n    received.append(args)\\n    return len(received)\\n'\n"
            "             'def fail():\\n    raise ValueError(\"отказ\")\\n', 'zrn/sync.py', 'exec'), "
            "zrn.sync.__dict__)\n"
            "zrn.sync.imported = os.getcwd\n"
            "def outside():\n    zrn.sync.received.append('outside')\n"
            "zrn.sync.outside = outside\n"));
        QString error;
        ASSERT_TRUE(StartScriptSyncChannel(&error)) << error.toStdString();
    }
    // The owner override outlives a test that stops halfway, so -1 clears it here for the next
    // one. The channel closes while the Python host it calls into still exists.
    void TearDown() override
    {
        SetScriptSyncOwnerUidForTests(-1);
        StopScriptSyncChannel();
        PyHostTest::TearDown();
    }

    // A client in another thread while this one serves the requests.
    static bool request(const QString &entry, const QVariantList &args, QVariant *result, QString *error)
    {
        // Only this flag is shared while both threads run. ok, result and error are written by the
        // client and may be read only after join().
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread client([&] {
            ok = SendScriptSyncRequest(entry, args, result, error, 5000);
            done = true;
        });
        // Joining straight away would block the thread that has to answer, and the request could
        // not be served.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        client.join();
        return ok;
    }
};

TEST_F(PySyncChannel, ASecondProcessHandsARequestToTheRunningHost)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without the variable the child would skip its only test and send nothing.
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PySyncChannelChild.SendsARequest")});
    ASSERT_TRUE(child.waitForStarted());
    // waitForFinished() answers false once the child has been reaped by the
    // event loop, so watch the state instead (and never wait for ever).
    QElapsedTimer waited;
    waited.start();
    while (child.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
        child.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(child.state(), QProcess::NotRunning) << "the child did not finish";
    const QString output = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: Google Test also returns 0 when the test was skipped or the
    // filter matched nothing.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    // One call gives one inner list holding its three arguments. The int 2 comes back as a 64-bit
    // integer, the map stays a map, and the non-ASCII mark survives the trip.
    EXPECT_EQ(eval(QStringLiteral("zrn.sync.received")),
              QVariant(QVariantList{QVariantList{QStringLiteral("10702010/010124/0000001 ✓"), qlonglong(2),
                                                 QVariantMap{{"G33", QStringLiteral("8703")}}}}));
}

// Runs only as the child of the test above.
TEST(PySyncChannelChild, SendsARequest)
{
    // An ordinary run of the whole suite gets here too, with no host to talk to.
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "started by PySyncChannel.ASecondProcessHandsARequestToTheRunningHost";
    QVariant result;
    QString error;
    ASSERT_TRUE(SendScriptSyncRequest(
        QStringLiteral("remember"),
        {QStringLiteral("10702010/010124/0000001 ✓"), 2, QVariantMap{{"G33", QStringLiteral("8703")}}},
        &result, &error))
        << error.toStdString();
    // remember returns the length of the list after appending, so the first call on a fresh host
    // gives 1.
    EXPECT_EQ(result.toInt(), 1);
}

TEST_F(PySyncChannel, TheSocketIsTheUsersAlone)
{
    struct stat socketStat = {}, folderStat = {};
    const QByteArray path = QFile::encodeName(ScriptSyncChannelPath());
    ASSERT_EQ(::stat(path.constData(), &socketStat), 0);
    ASSERT_EQ(
        ::stat(QFile::encodeName(QFileInfo(ScriptSyncChannelPath()).absolutePath()).constData(), &folderStat),
        0);
    EXPECT_TRUE(S_ISSOCK(socketStat.st_mode));
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others. The folder also needs the execute bit to be entered, hence
    // 0700.
    EXPECT_EQ(socketStat.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStat.st_mode & 0777, 0700u);
    EXPECT_EQ(socketStat.st_uid, geteuid());
    EXPECT_TRUE(ScriptSyncChannelListening());
    EXPECT_TRUE(StartScriptSyncChannel()); // once
}

TEST_F(PySyncChannel, APeerOfAnotherUserIsRefused)
{
    // Widened before adding, so the highest user id cannot wrap round to 0.
    SetScriptSyncOwnerUidForTests(qint64(geteuid()) + 1); // the real peer now counts as another user
    QVariant result;
    QString error;
    EXPECT_FALSE(request(QStringLiteral("remember"), {1}, &result, &error));
    EXPECT_EQ(error, QStringLiteral("Запрос другого пользователя отклонён"));
    // An empty list shows the refusal came before the function ran, not merely in place of its
    // answer.
    EXPECT_EQ(eval(QStringLiteral("zrn.sync.received")), QVariant(QVariantList()));
    SetScriptSyncOwnerUidForTests(-1);
    EXPECT_TRUE(request(QStringLiteral("remember"), {1}, &result, &error)) << error.toStdString();
}

TEST_F(PySyncChannel, OnlyTheFunctionsOfTheEntryModuleRun)
{
    QVariant result;
    QString error;
    // The list mixes functions defined elsewhere, a module name, a leading underscore, a dotted
    // path, an unknown name and an empty one. Each has to fail with some text for the peer.
    for (const char *entry :
         {"imported", "outside", "os", "_private", "remember.__globals__", "nosuch", ""}) {
        EXPECT_FALSE(request(QString::fromLatin1(entry), {}, &result, &error)) << entry;
        EXPECT_FALSE(error.isEmpty()) << entry;
    }
    EXPECT_EQ(eval(QStringLiteral("zrn.sync.received")), QVariant(QVariantList()));
    // Refused names open no dialog on the host, unlike the exception raised inside a script below.
    EXPECT_TRUE(m_dialogs.shown().isEmpty());

    // A script error comes back to the peer and is shown here.
    EXPECT_FALSE(request(QStringLiteral("fail"), {}, &result, &error));
    EXPECT_EQ(error, QStringLiteral("отказ")) << "the script's Russian text alone";
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_EQ(m_dialogs.shown()[0].type, mtError);
}

// The channel's own socket: a second start keeps it, stopping removes its
// file, and a socket file nobody answers on is taken over.
TEST_F(PySyncChannel, KeepsALiveSocketAndTakesOverAStaleOne)
{
    const QString path = ScriptSyncChannelPath();
    EXPECT_TRUE(StartScriptSyncChannel());
    StopScriptSyncChannel();
    EXPECT_FALSE(QFileInfo::exists(path)) << "the file goes with the channel";
    EXPECT_FALSE(ScriptSyncChannelListening());

    // A socket file left by a program that ended without closing it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The copy leaves out the terminator, which the zeroed structure supplies as long as the path
    // is shorter than sun_path.
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFileInfo::exists(path));
    QString error;
    ASSERT_TRUE(StartScriptSyncChannel(&error)) << error.toStdString();
    QVariant result;
    // A served request proves the new socket is really listening, which the existence of the file
    // would not.
    EXPECT_TRUE(request(QStringLiteral("remember"), {7}, &result, &error)) << error.toStdString();

    // A request line longer than the channel takes is refused without running.
    EXPECT_FALSE(request(QStringLiteral("remember"), {QString(70 * 1024, u'x')}, &result, &error));
    EXPECT_EQ(error, QStringLiteral("Слишком длинный запрос"));
    EXPECT_EQ(eval(QStringLiteral("len(zrn.sync.received)")), QVariant(qlonglong(1)));
}

TEST(PySyncChannelClient, NoHostAnswersWithAnError)
{
    TTestWorkplace wp;
    QString error;
    // The workplace alone starts no channel, so the call has to come back with an error instead of
    // waiting on. No result is expected, hence the null pointer.
    EXPECT_FALSE(SendScriptSyncRequest(QStringLiteral("remember"), {}, nullptr, &error, 500));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
