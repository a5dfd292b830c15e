// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/tests/dm_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>

namespace {

// Tests the declaration lock, which is a workplace number kept in the BLOCK field of the Decl row.
// The fixture stores declarations A and B, and the tests lock and unlock them by number or as the
// current row, then read the stored value back. Setting the lock and making the tables read-only
// are separate steps: LockDecl() or UnlockDecl() first, ApplyDeclLock() after it. The last two
// tests work as a pair: the race starts this same executable several times, and each child tries
// for one lock on a shared database file.
class TdmLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.Decl->Open();
        // The rows are appended under the change lock, which is released again before a test
        // starts.
        m.PushChangeLock(true);
        for (const char *nd : {"A", "B"}) {
            TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), QLatin1String(nd)}});
            TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), QLatin1String(nd)}});
        }
        m.PopChangeLock();
    }
    // Reads BLOCK from the database and not from the row held by the dataset; the stale row test
    // depends on that difference.
    QString stored(const char *nd) { return m.GetDeclBlock(QLatin1String(nd)); }

    TDialogAnswers answers;
    TDmWorkplace w;
    Tdm &m = *w.dm;
};

TEST_F(TdmLock, LocksAndUnlocksByNumber)
{
    EXPECT_FALSE(m.IsDeclBlocked(QStringLiteral("A")));
    EXPECT_FALSE(m.UnlockDecl(QStringLiteral("A"))) << "nothing to unlock";
    EXPECT_TRUE(m.LockDecl(QStringLiteral("A")));
    // '01' is the workplace number that TDmSettings puts into the program settings.
    EXPECT_EQ(stored("A"), QStringLiteral("01"));
    EXPECT_TRUE(m.IsDeclBlocked(QStringLiteral("A")));
    // A second lock is refused even to the workplace that holds the first.
    EXPECT_FALSE(m.LockDecl(QStringLiteral("A"))) << "locked already";
    EXPECT_EQ(stored("B"), QString()) << "only that declaration";
    EXPECT_TRUE(m.UnlockDecl(QStringLiteral("A")));
    EXPECT_EQ(stored("A"), QString());
    EXPECT_FALSE(m.LockDecl(QStringLiteral("NOSUCH")));
    EXPECT_EQ(m.GetDeclBlock(QStringLiteral("A' OR '1'='1")), QString()) << "the number is a value";
}

TEST_F(TdmLock, AForeignLockNamesItsWorkplaceAndStays)
{
    // '02' differs from this workplace's '01', so the lock counts as foreign.
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = '02' WHERE \"ND\" = 'A'"));
    EXPECT_FALSE(m.LockDecl(QStringLiteral("A")));
    EXPECT_EQ(stored("A"), QStringLiteral("02")) << "nothing written";
    // Locking over a foreign lock just answers false, but unlocking it throws, with the holder's
    // number in the message.
    try {
        m.UnlockDecl(QStringLiteral("A"));
        ADD_FAILURE() << "no exception";
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Заблокировать и разблокировать декларацию можно только с одного "
                                 "рабочего места (02)"));
    }
    EXPECT_EQ(stored("A"), QStringLiteral("02"));
    // This setting lifts the workplace check. It lasts for this test only, since the settings are
    // restored when the workplace goes.
    TDmSettings::set("NotValidateBlockWorkPlace", "Да");
    EXPECT_TRUE(m.UnlockDecl(QStringLiteral("A")));
    EXPECT_EQ(stored("A"), QString());
}

TEST_F(TdmLock, TheCurrentDeclarationsLockMakesItsTablesReadOnly)
{
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    EXPECT_TRUE(m.LockDecl());
    // Without a number the call works on the current row, and the new value must show both in the
    // dataset and in the database.
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("BLOCK"))->AsString(), QStringLiteral("01"));
    EXPECT_EQ(stored("A"), QStringLiteral("01"));
    // The read-only flags are checked only after this call, here as well as after unlocking.
    m.ApplyDeclLock();
    for (TcdsTable *t : {m.Decl, m.decl_reg, m.Doblist, m.kdt, m.ODoc})
        EXPECT_TRUE(t->ReadOnly()) << t->objectName().toStdString();
    EXPECT_FALSE(m.Ptypes->ReadOnly()) << "a table without ND";

    // deleting rows of a read-only table is refused with the lock's message
    DeleteTableRecords(m.Doblist, QStringLiteral("A"));
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Невозможно удалить данные из таблицы База добавочных листов ГТД. "
                             "Декларация заблокирована."));

    EXPECT_TRUE(m.UnlockDecl());
    EXPECT_EQ(stored("A"), QString());
    m.ApplyDeclLock();
    EXPECT_FALSE(m.Doblist->ReadOnly());
    m.ApplyDeclLock();
    EXPECT_FALSE(m.Decl->ReadOnly());

    // Locks again to show that ClearDeclReadOnly() makes the table writable without UnlockDecl()
    // being called first.
    m.LockDecl();
    m.ApplyDeclLock();
    m.ClearDeclReadOnly();
    EXPECT_FALSE(m.Doblist->ReadOnly());
}

TEST_F(TdmLock, AStaleRowDoesNotLetASecondLockIn)
{
    // The row must be read before the update below, otherwise it would not be stale.
    ASSERT_TRUE(m.LocateDecl(QStringLiteral("B")));
    // another workplace locked it after this one read the row
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = '07' WHERE \"ND\" = 'B'"));
    EXPECT_FALSE(m.IsDeclBlocked()) << "the row shown is stale";
    // The row still looks free, so the refusal can only come from looking at the database; going
    // by the row would overwrite '07'.
    EXPECT_FALSE(m.LockDecl());
    EXPECT_EQ(stored("B"), QStringLiteral("07"));
}

// --- two processes at once -----------------------------------------------------------

const char s_lockChildVar[] = "DECLDESK_LOCK_CHILD";

// Started by the race test below: on the shared database, waits for the start
// signal, then tries the lock once and prints the outcome.
TEST(TdmLockChild, TriesTheLockWhenStartedByTheRace)
{
    // In an ordinary run the variable is not set and there is no shared database to work on, so
    // the test skips itself.
    if (!qEnvironmentVariableIsSet(s_lockChildVar))
        GTEST_SKIP() << "a helper of TdmLockRace";
    const QString database = qEnvironmentVariable("DECLDESK_LOCK_DB");
    const QString go = qEnvironmentVariable("DECLDESK_LOCK_GO");
    TDialogAnswers answers;
    // Points the child at the parent's database file before the module registers, so that all of
    // them compete for the same row.
    TDmWorkplace w([&](IZRNConfig *config) {
        config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"), database);
    });
    // Has to follow the workplace, whose own settings object sets the number to "01" when it is
    // constructed.
    TDmSettings::set("ДекларантРабочееМесто", qgetenv("DECLDESK_LOCK_PLACE").constData());
    std::printf("READY\n");
    // Output to a pipe is buffered; without the flush the parent would not see READY while this
    // process waits for the signal.
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    // Polls every 200 microseconds so that the children start close together, and gives up after
    // 20 seconds rather than hang.
    while (!QFile::exists(go) && clock.elapsed() < 20000)
        QThread::usleep(200);
    const bool locked = w.dm->LockDecl(QStringLiteral("RACE"));
    std::printf("LOCK=%d\n", locked ? 1 : 0);
    std::fflush(stdout);
}

TEST(TdmLockRace, ExactlyOneOfSeveralProcessesGetsTheLock)
{
    TDialogAnswers answers;
    TDmWorkplace w;
    w.dm->Decl->Open();
    w.dm->PushChangeLock(true);
    TDmWorkplace::append(w.dm->Decl, {{QStringLiteral("ND"), QStringLiteral("RACE")}});
    w.dm->PopChangeLock();
    // The children get the path of this workplace's database, where the RACE row has just been
    // posted.
    const QString database = w.databaseConfig(QStringLiteral("Данные"), "sqlite.file");
    const QString go = w.wp.path(QStringLiteral("go"));

    constexpr int n = 4;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(s_lockChildVar), QStringLiteral("1"));
        env.insert(QStringLiteral("DECLDESK_LOCK_DB"), database);
        env.insert(QStringLiteral("DECLDESK_LOCK_GO"), go);
        // Gives the children the places "10" to "13", so the stored value tells which of them won.
        env.insert(QStringLiteral("DECLDESK_LOCK_PLACE"), QStringLiteral("1%1").arg(i));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=TdmLockChild.TriesTheLockWhenStartedByTheRace")});
        children.push_back(std::move(p));
    }
    QList<QByteArray> out(n);
    for (int i = 0; i < n; ++i) {
        QElapsedTimer clock;
        clock.start();
        // Output can arrive in pieces, so it is collected until READY appears, for at most 30
        // seconds per child.
        while (!out[i].contains("READY") && clock.elapsed() < 30000) {
            children[std::size_t(i)]->waitForReadyRead(100);
            out[i] += children[std::size_t(i)]->readAllStandardOutput();
        }
        ASSERT_TRUE(out[i].contains("READY")) << out[i].toStdString();
    }
    // The file stays empty, as the children only look for its existence. It is created once all of
    // them have reported READY.
    QFile(go).open(QIODevice::WriteOnly); // all at once
    int winners = 0, winner = -1;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(children[std::size_t(i)]->waitForFinished(30000));
        // Appended to what was read before, because the outcome is printed after READY.
        out[i] += children[std::size_t(i)]->readAllStandardOutput();
        ASSERT_TRUE(out[i].contains("LOCK=")) << out[i].toStdString();
        if (out[i].contains("LOCK=1")) {
            ++winners;
            winner = i;
        }
    }
    EXPECT_EQ(winners, 1);
    // The stored number must belong to the child that reported success: if child 2 won, it is
    // "12". A lock overwritten by a loser would show here.
    EXPECT_EQ(w.dm->GetDeclBlock(QStringLiteral("RACE")), QStringLiteral("1%1").arg(winner));
}

} // namespace
