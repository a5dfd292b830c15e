// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/synctexts.h"

#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A text of `n` characters, Cyrillic and Latin, ending in a marker.
QString handOverText(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s.append(i % 3 ? QChar(u'Ж') : QChar(u'a' + i % 26));
    return s;
}

QString uniqueHandOverName(const char *tag)
{
    return QStringLiteral("handover_%1_%2")
        .arg(QString::fromLatin1(tag))
        .arg(QCoreApplication::applicationPid());
}

// Runs this test program as the answering process: it sends a result of
// `resultLength` characters and the error text for `name`.
bool runHandOverPeer(const QString &name, int resultLength, const QString &error)
{
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DECLDESK_HANDOVER_NAME"), name);
    env.insert(QStringLiteral("DECLDESK_HANDOVER_LENGTH"), QString::number(resultLength));
    env.insert(QStringLiteral("DECLDESK_HANDOVER_ERROR"), error);
    peer.setProcessEnvironment(env);
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HandOverPeer.*")});
    return peer.waitForFinished(30000) && peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0;
}

} // namespace

// The answering side of the two-process tests; does nothing in a plain run.
TEST(HandOverPeer, SendsTheTextsItIsGiven)
{
    const QString name = qEnvironmentVariable("DECLDESK_HANDOVER_NAME");
    if (name.isEmpty())
        GTEST_SKIP() << "runs only as the peer process of the hand-over tests";
    SendTextsToProcess(name, handOverText(qEnvironmentVariableIntValue("DECLDESK_HANDOVER_LENGTH")),
                       qEnvironmentVariable("DECLDESK_HANDOVER_ERROR"));
    // Leave the block for the requester: the process ends without cleaning up.
    _exit(0);
}

TEST(SyncTexts, EventNameAndLayout)
{
    EXPECT_EQ(FormatSyncEventName(12, 3), QStringLiteral("ZRN_SYNC_EVENT_12_3"));
    const QByteArray block = MakeSyncBlock(QStringLiteral("ok"), QStringLiteral("Ош"));
    ASSERT_EQ(block.size(), 32776);
    EXPECT_EQ(block.mid(0, 4), QByteArray(4, '\0'));
    EXPECT_EQ(block.mid(4, 6), QByteArray("\x1e\x04\x48\x04\0\0", 6)); // UTF-16LE, then zeros
    EXPECT_EQ(block.mid(16392, 6), QByteArray("o\0k\0\0\0", 6));
    QString result, error;
    ParseSyncBlock(block, result, error);
    EXPECT_EQ(result, QStringLiteral("ok"));
    EXPECT_EQ(error, QStringLiteral("Ош"));
}

struct TLengthCase
{
    int sent;
    int received;
};

class SyncTextsAcrossProcesses : public ::testing::TestWithParam<TLengthCase>
{
};

TEST_P(SyncTextsAcrossProcesses, RequesterReadsWhatThePeerSent)
{
    const QString name = uniqueHandOverName("peer");
    TSyncEvent event(name);
    ASSERT_TRUE(event.IsValid());
    const QString error = GetParam().sent > 0 ? QString() : QStringLiteral("Ошибка сценария");
    ASSERT_TRUE(runHandOverPeer(name, GetParam().sent, error));
    ASSERT_TRUE(event.Wait(10000));

    QByteArray block;
    ASSERT_TRUE(ReadSyncBlock(name, block));
    QString result, readError;
    ParseSyncBlock(block, result, readError);
    EXPECT_EQ(result.size(), GetParam().received);
    EXPECT_EQ(result, handOverText(GetParam().sent).left(kSyncTextChars));
    EXPECT_EQ(readError, error);
    if (GetParam().sent >= kSyncTextChars) { // a full field has no terminating zero
        EXPECT_NE(block.mid(kSyncBlockSize - 2, 2), QByteArray(2, '\0'));
    }
}

// Exactly the maximum is read back whole; a longer text is cut, never overruns.
INSTANTIATE_TEST_SUITE_P(Lengths, SyncTextsAcrossProcesses,
                         ::testing::Values(TLengthCase{0, 0}, TLengthCase{5, 5}, TLengthCase{8192, 8192},
                                           TLengthCase{8193, 8192}, TLengthCase{20000, 8192}));

TEST(SyncTexts, MissingEventIsNoErrorAndMissingBlockReadsAsFailure)
{
    const QString name = uniqueHandOverName("noevent");
    SendTextsToProcess(name, QStringLiteral("r"), QString());
    QByteArray block;
    EXPECT_TRUE(ReadSyncBlock(name, block));
    {
        TSyncEvent cleanup(name); // removes the block of that name
    }
    EXPECT_FALSE(ReadSyncBlock(name, block));
    EXPECT_FALSE(ReadSyncBlock(QStringLiteral("a/b"), block)); // never a path
    EXPECT_FALSE(WriteSyncBlock(QStringLiteral("x"), QByteArray(10, 'x')));
}

TEST(SyncTexts, BlockIsPrivateToTheUser)
{
    const QString name = uniqueHandOverName("mode");
    TSyncEvent event(name);
    SendTextsToWindowProcess(1, 2, QStringLiteral("other name"), QString()); // another event: not set
    SendTextsToProcess(name, QStringLiteral("r"), QString());
    EXPECT_TRUE(event.Wait(1000, false));
    const QByteArray systemName = "/decldesk-" + QByteArray::number(geteuid()) + '-' + name.toUtf8();
    const int fd = shm_open(systemName.constData(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    TSyncEvent other(FormatSyncEventName(1, 2)); // clean up the block of the other name
}

TEST(SyncTexts, WaitTimesOutWithoutAnAnswer)
{
    TSyncEvent event(uniqueHandOverName("timeout"));
    EXPECT_FALSE(event.Wait(50));
}
