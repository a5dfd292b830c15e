// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/zrn_configmanager.h"
#include "services/mainwindow/title.h"
#include "framework/jobs/zrn_log.h"
#include "platform/registry/registry.h"
#include "services/python/pybridge.h"
#include "services/app/application.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/modules/appserver.h"
#include "services/modules/modulepreload.h"
#include "services/startup/browserloader.h"
#include "services/startup/browserstart.h"
#include "services/startup/startup.h"
#include "services/tests/mainwindow_support.h"
#include "framework/util/zrn_sysutils.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

#include <cstdio>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The start-up steps with the switches under test; the loop closes the window
// once the deferred start has run.
class StartupStepsTest : public MainWindowStartTest
{
protected:
    // The starter outlives a test, and the ones set here capture the test's locals by reference.
    // It is cleared before the base class takes its own things down, so no later start calls into
    // a finished test.
    void TearDown() override
    {
        SetEmbeddedBrowserStarter({});
        MainWindowStartTest::TearDown();
    }

    // Runs the whole start with the given switches and returns the context it filled. The window
    // and the loop are the test's own: the loop ends by itself, and running, if given, is called
    // once while the window is still open. An exception from a step passes through to the caller.
    TStartupContext run(QList<QByteArray> args, const std::function<void(TTestMainWindow *)> &running = {})
    {
        args.prepend("decldesk");
        m_argv.clear();
        // argv points into the byte arrays of args, so args must not change until the steps have
        // ended. The closing null is not counted: two switches give argc 3 and four entries in
        // m_argv.
        for (QByteArray &a : args)
            m_argv.push_back(a.data());
        m_argv.push_back(nullptr);
        m_argc = static_cast<int>(args.size());
        TStartupContext context;
        context.argc = &m_argc;
        context.argv = m_argv.data();
        context.createMainWindow = [this] {
            // Sampled before the window is made, so it tells whether the splash was already up at
            // that step.
            m_splashAtMainWindow = SplashWindow() != nullptr;
            m_main = CreateAppWindow<TTestMainWindow>(m_db.get());
            return m_main;
        };
        context.runLoop = [&] {
            QEventLoop loop;
            QTimer poll;
            QElapsedTimer clock;
            clock.start();
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                // Polled every 20 ms until the window has handled its start message. The limit of
                // 10 seconds ends the loop of a start that never gets there, so the test fails on
                // its expectations instead of hanging.
                if (m_main->StartMessagesHandled() > 0 || clock.elapsed() > 10000) {
                    // Stopped first, because running may turn the event loop itself; a further
                    // timeout would then enter this handler again and close the window under it.
                    poll.stop();
                    m_splashAtStart = SplashWindow() != nullptr;
                    if (running)
                        running(m_main);
                    // The answer is in place before close(), so a question asked on closing gets
                    // its Yes and does not block the loop.
                    m_dialogs.answer(idYes);
                    m_main->close();
                    loop.quit();
                }
            });
            poll.start(20);
            loop.exec();
            return 0;
        };
        RunStartupSteps(context);
        return context;
    }

    std::vector<char *> m_argv;
    int m_argc = 0;
    bool m_splashAtMainWindow = false;
    // Starts as true, the opposite of what the splash test expects, so that test passes only if
    // the loop really took its sample.
    bool m_splashAtStart = true;
};

TEST_F(StartupStepsTest, RunsTheThirteenStepsInOrder)
{
    const TStartupContext context = run({"-exec", "--nocef"});
    // The full list is compared, so a step added, dropped or moved fails here. "splash" is in it
    // although -exec shows no splash: the step is recorded even when it has nothing to show.
    EXPECT_EQ(context.stepsRun,
              (QStringList{QStringLiteral("units"), QStringLiteral("application"), QStringLiteral("scaling"),
                           QStringLiteral("splash"), QStringLiteral("title"), QStringLiteral("Tdm"),
                           QStringLiteral("TfmMain"), QStringLiteral("Tdm_kfImages"),
                           QStringLiteral("handle"), QStringLiteral("python"), QStringLiteral("browser"),
                           QStringLiteral("loop"), QStringLiteral("end")}));
    EXPECT_TRUE(context.pythonStarted);
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Ворсилан ЗРН"));
    EXPECT_EQ(context.mainWindow, nullptr) << "the end step frees the main window";
}

// Regression: "OK" and "Cancel" stood in English in the Russian dialogs.
TEST_F(StartupStepsTest, QtsOwnTextsAreRussianWhileTheProgramRuns)
{
    QString cancel;
    // The text is read inside the run and copied out, since the box is gone when the callback
    // returns.
    run({"-exec", "--nocef"}, [&](TTestMainWindow *) {
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        cancel = buttons.button(QDialogButtonBox::Cancel)->text();
    });
    EXPECT_EQ(cancel, QStringLiteral("Отмена"));
    // A new box is made after the run because the buttons get their texts as they are created; the
    // Russian text must no longer be found then.
    QDialogButtonBox after(QDialogButtonBox::Cancel);
    EXPECT_EQ(after.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"))
        << "the texts go with the program's run";
}

// Regression: a damaged registry file was reported at start, logged at every
// later read and reported again when the start failed.
TEST_F(StartupStepsTest, DamagedRegistryFileEndsTheStartWithItsOneError)
{
    m_wp.writeFile(QStringLiteral("config/decldesk/registry-HKCU.dat"), QByteArray(300, '\x9c'));
    // Makes sure the damaged file is the one the registry reads. With another path the start would
    // meet a sound registry and the test would say nothing about damage.
    ASSERT_EQ(RegistryFilePath(HKEY_CURRENT_USER),
              m_wp.path(QStringLiteral("config/decldesk/registry-HKCU.dat")));
    try {
        run({"-exec", "--nocef"});
        // Reached only if run() returns. Just ERegistryException is caught, so an exception of
        // another type fails the test as well.
        FAIL() << "the start went on";
    } catch (const ERegistryException &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("нет заголовка"))) << e.what();
    }
    EXPECT_EQ(m_main, nullptr) << "no main window";
    EXPECT_TRUE(m_dialogs.texts().isEmpty()) << "the program shows the error once, as it ends";
}

// The registry's changes of the steps before the loop, and those of the end,
// are held for one save each: another program finds them in the file while
// the loop runs and after the end, and nothing is held after the run.
TEST_F(StartupStepsTest, SavesTheStartsSettingsBeforeTheLoopAndTheEndsAtTheEnd)
{
    // Reads the file itself and not through TRegistry, so a change still held in memory does not
    // show. A file that can't be opened gives an empty array, in which no text is found.
    const auto onDisk = [] {
        QFile f(RegistryFilePath(HKEY_CURRENT_USER));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QByteArray atLoop;
    // The snapshot is taken while the window is open: it must hold what the steps before the loop
    // wrote, and not yet what the end writes.
    run({"-exec", "--nocef"}, [&](TTestMainWindow *) { atLoop = onDisk(); });
    EXPECT_TRUE(atLoop.contains("\tsqlite.file\t")) << "the new workplace's databases";
    EXPECT_FALSE(atLoop.contains("\\Прочие\n")) << "the program's settings are saved by the end";
    EXPECT_TRUE(onDisk().contains("\\Прочие\n"));
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\После запуска"), true);
    // reg is still open when the file is read, so the new key was saved as it was made and not
    // when the key was closed.
    EXPECT_TRUE(onDisk().contains("\\После запуска\n")) << "saved at once";
}

TEST_F(StartupStepsTest, SplashShowsUntilTheFirstActivationUnlessExec)
{
    run({"--nocef"});
    EXPECT_TRUE(m_splashAtMainWindow);
    EXPECT_FALSE(m_splashAtStart) << "the first activation frees it";

    // m_splashAtMainWindow is still true from the first run, so false here proves that the second
    // run sampled it anew.
    run({"-exec", "--nocef"});
    EXPECT_FALSE(m_splashAtMainWindow);
}

// switch -> whether the browser is started
class StartupBrowserSwitch : public StartupStepsTest,
                             public ::testing::WithParamInterface<std::pair<const char *, bool>>
{
};

// The parameter's first part is the switch and its second whether the starter must be called.
// -exec is given too, so the splash plays no part.
TEST_P(StartupBrowserSwitch, BrowserStartsUnlessTheExactNoBrowserSwitchIsGiven)
{
    int starts = 0;
    SetEmbeddedBrowserStarter([&] {
        ++starts;
        return true;
    });
    run({"-exec", GetParam().first});
    // The exact count also catches a browser started twice in one run.
    EXPECT_EQ(starts, GetParam().second ? 1 : 0);
    EXPECT_TRUE(m_dialogs.texts().filter(QStringLiteral("chrome")).isEmpty());
}

// Only the exact spelling holds the browser back: "--NOCEF" differs in case, "-nocef" lacks a dash
// and "-x" is some other switch, so all three still start it.
INSTANTIATE_TEST_SUITE_P(Switches, StartupBrowserSwitch,
                         ::testing::Values(std::pair{"--nocef", false}, std::pair{"--NOCEF", true},
                                           std::pair{"-nocef", true}, std::pair{"-x", true}));

// Regression: the start stopped on the modal "Не могу инициализировать chrome"
// while the browser is not part of the program.
TEST_F(StartupStepsTest, FailedBrowserStartIsLoggedAfterPythonAndTheStartGoesOn)
{
    // Both start with the value the test does not expect, so a starter that is never called fails
    // the expectations.
    bool pythonUp = false, windowVisible = true;
    SetEmbeddedBrowserStarter([&] {
        pythonUp = PythonAvailable();
        // The browser step comes before the loop, when the window is made but not yet visible.
        // m_main is tested first, so a window not made yet counts as not visible.
        windowVisible = m_main && m_main->isVisible();
        return false;
    });
    const TStartupContext context = run({"-exec"});
    EXPECT_TRUE(pythonUp);
    EXPECT_FALSE(windowVisible);
    EXPECT_FALSE(context.browserStarted);
    EXPECT_EQ(m_dialogs.texts().filter(QStringLiteral("chrome")), QStringList())
        << "nothing said at the start";
    // Asks only whether the window was ever made. The end step has freed it by now, so m_main must
    // not be followed here.
    EXPECT_GT(m_main ? 1 : 0, 0) << "the program went on to its window";
}

// Work the start leaves for later (the browser's runtime) runs once the
// window stands with its list, not before; given later, it runs at once.
TEST_F(StartupStepsTest, WorkLeftForTheIdleStartRunsOnceTheWindowStandsWithItsList)
{
    // Each of these starts with the value the test does not expect, so a task or a starter that
    // never ran can't pass for one that did.
    int ran = 0;
    bool windowStood = false;
    bool waitedBefore = false;
    bool waitedAtIdle = true;
    EXPECT_FALSE(StartWaitsForIdle()) << "no start runs";
    SetEmbeddedBrowserStarter([&] {
        waitedBefore = StartWaitsForIdle();
        // Given from inside the browser step, before the loop runs, so the task has to be kept. It
        // notes the state it finds when it runs at last: the window visible and its start message
        // handled.
        RunWhenStartIsIdle([&] {
            ++ran;
            windowStood = m_main && m_main->isVisible() && m_main->StartMessagesHandled() > 0;
            waitedAtIdle = StartWaitsForIdle();
        });
        return true;
    });
    // Turns the event loop until ran reaches count, for at most 5 seconds. It reports nothing
    // itself, so the caller checks ran afterwards; a task that never comes shows as a wrong count
    // and not as a hang.
    const auto waitFor = [&](int count) {
        QElapsedTimer clock;
        clock.start();
        while (ran < count && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    };
    const TStartupContext context = run({"-exec"}, [&](TTestMainWindow *) {
        waitFor(1);
        EXPECT_EQ(ran, 1);
        EXPECT_TRUE(windowStood);
        // The same call as in the starter, now after the idle moment: the count must go from 1 to
        // 2 while the window is still open.
        RunWhenStartIsIdle([&] { ++ran; });
        waitFor(2);
        EXPECT_EQ(ran, 2) << "the idle moment has passed: the task runs at once";
    });
    EXPECT_TRUE(context.browserStarted) << "the start itself answered";
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(waitedBefore) << "work left then runs later";
    // Already false inside the task, so work that a task hands on in its turn is not kept for a
    // moment that has passed.
    EXPECT_FALSE(waitedAtIdle);
    EXPECT_FALSE(StartWaitsForIdle()) << "the start has ended";
}

TEST_F(StartupStepsTest, DefaultBrowserStartAnswersFailure)
{
    // No starter is set here, and TearDown clears the one of each earlier test of this fixture, so
    // this is the answer of a program without a browser.
    EXPECT_FALSE(StartEmbeddedBrowser());
}

// A program whose browser library is missing starts without it: the start's
// browser start says so, and the load is tried once (logged), not again at
// every question for one of its services.
TEST_F(StartupStepsTest, AMissingBrowserLibraryFailsTheBrowsersStartAndIsTriedOnce)
{
    // The path leads to no file, so the load must fail. The interface named with it is one whose
    // request would bring the library in.
    InstallDeferredBrowser({QStringLiteral("/nonexistent/libdecldesk_browser.so"), {IIDOf<IZRNServer>}, {}});
    EXPECT_FALSE(StartEmbeddedBrowser());
    EXPECT_FALSE(LoadDeferredBrowser());
    EXPECT_FALSE(LoadDeferredBrowser());
    EXPECT_FALSE(DeferredBrowserLoaded());
    // The fixture's own TearDown clears the starter but not the fallback for server interfaces,
    // which would stay for the tests that follow.
    SetEmbeddedBrowserStarter({});
    SetServerInterfaceFallback({});
}

// Fills the context by hand, since run() sets no createDataModule. The two callbacks note their
// names as they are called, and the order of the notes is the result.
TEST_F(StartupStepsTest, MakesTheDeclarationModelBeforeTheMainWindow)
{
    // Static, so that the arguments outlive the test body for whatever keeps a pointer to them, as
    // Qt's application object does. They are arrays and not literals because argv takes writable
    // strings.
    static char a0[] = "decldesk", a1[] = "-exec", a2[] = "--nocef";
    static char *argv[] = {a0, a1, a2, nullptr};
    static int argc = 3;
    QStringList order;
    TStartupContext context;
    context.argc = &argc;
    context.argv = argv;
    context.createDataModule = [&] {
        order.append(QStringLiteral("model"));
        // An empty pointer is a valid answer here: the steps go on to the window without a model.
        return std::unique_ptr<QObject>();
    };
    context.createMainWindow = [&] {
        order.append(QStringLiteral("window"));
        m_main = CreateAppWindow<TTestMainWindow>(m_db.get());
        return m_main;
    };
    // Stands for the loop without turning events: it closes the window at once and returns 0, so
    // the steps go straight to the end.
    context.runLoop = [&] {
        m_dialogs.answer(idYes);
        m_main->close();
        return 0;
    };
    RunStartupSteps(context);
    EXPECT_EQ(order, (QStringList{QStringLiteral("model"), QStringLiteral("window")}));
}

// The application step opens the program's module files ahead; the main
// window's server takes each (the same folder and names as its scan).
TEST_F(StartupStepsTest, OpensTheModuleFilesAheadForTheMainWindowsServer)
{
    static char a0[] = "decldesk", a1[] = "-exec", a2[] = "--nocef";
    static char *argv[] = {a0, a1, a2, nullptr};
    static int argc = 3;
    // -1 is no possible count, so a callback that was never called can't pass for one that found 0
    // files.
    int openedAhead = -1;
    int leftAfter = -1;
    TStartupContext context;
    context.argc = &argc;
    context.argv = argv;
    context.createMainWindow = [&] {
        // The preload is finished before the count is read, so the number does not depend on how
        // far the opening had got.
        FinishModulePreload();
        openedAhead = PreloadedModuleFileCount();
        m_main = CreateAppWindow<TTestMainWindow>(m_db.get());
        // Read right after the window is made: the count falls from 1 to 0 because the window's
        // server has taken the file over.
        leftAfter = PreloadedModuleFileCount();
        return m_main;
    };
    context.runLoop = [&] {
        m_dialogs.answer(idYes);
        m_main->close();
        return 0;
    };
    RunStartupSteps(context);
    EXPECT_EQ(openedAhead, 1) << "recorder.so of the program's modules folder";
    EXPECT_EQ(leftAfter, 0);
    // The module's own log shows that the file taken over was really connected, and not merely
    // dropped from the count.
    EXPECT_TRUE(m_modules.log().contains(QStringLiteral("connect R1 param=0 export=yes")))
        << Str(m_modules.log().join(u'|'));
}

TEST(DefaultWorkplace, PointsUnconfiguredDatabasesAtSqliteFilesAndKeepsTheOthers)
{
    TTestWorkplace wp;
    const ComPtr<TZRNConfigManager> config = MakeCom<TZRNConfigManager>(DefaultConfigKey());
    // One database is configured by its file and the other only by its type. Either is enough for
    // the defaults to leave it alone, so the second must not get a file.
    config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                        QStringLiteral("/srv/d.db3"));
    config->WriteString(QStringLiteral("Databases\\Велокс"), QStringLiteral("type"),
                        QStringLiteral("POSTGRES"));
    EnsureDefaultWorkplace(DefaultConfigKey());
    // The default is empty, so a setting that was never written reads as an empty string. Database
    // names are Cyrillic and go through UTF-8; the key names are plain ASCII.
    const auto read = [&](const char *db, const char *key) {
        return config->ReadString(QStringLiteral("Databases\\") + QString::fromUtf8(db),
                                  QString::fromLatin1(key), {});
    };
    EXPECT_EQ(read("Данные", "sqlite.file"), QStringLiteral("/srv/d.db3"));
    EXPECT_EQ(read("Велокс", "sqlite.file"), QString());
    EXPECT_EQ(read("Данные", "type"), QString()) << "a configured file keeps its settings";
    // Not configured above, so it gets its default file in the user's data folder.
    EXPECT_EQ(read("Прочее", "sqlite.file"), UserDataFolder() + QStringLiteral("db/misc.db3"));
    EXPECT_EQ(read("Справочники", "sqlite.file"), QString()) << "the shipped file is not the workplace's";
    // The data folder must lie inside the test's workplace; otherwise the test would write into
    // the real user's files.
    EXPECT_TRUE(UserDataFolder().startsWith(wp.dataDir()));
    EXPECT_TRUE(QDir(UserDataFolder() + QStringLiteral("db")).exists());
}

// A new user's first sight was the update question, for tables of a
// workplace nobody had chosen anything about yet.
TEST(DefaultWorkplace, ANewWorkplaceGetsItsFirstUpdateWithoutTheQuestion)
{
    TTestWorkplace wp;
    const ComPtr<TZRNConfigManager> config = MakeCom<TZRNConfigManager>(DefaultConfigKey());
    // Reads the mark afresh at each call, so one lambda serves before and after every change.
    const auto due = [&] {
        return config->ReadString(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"), {});
    };
    EXPECT_TRUE(IsNewWorkplace(config.get()));
    EnsureDefaultWorkplace(DefaultConfigKey());
    EXPECT_EQ(due(), QStringLiteral("silent"));
    // EnsureDefaultWorkplace wrote settings, so the workplace is no longer new. That is why the
    // second call below leaves the recorded answer as it is.
    EXPECT_FALSE(IsNewWorkplace(config.get()));

    // The update ran; a later start changes nothing of what it recorded.
    config->WriteString(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"),
                        QStringLiteral("Нет"));
    EnsureDefaultWorkplace(DefaultConfigKey());
    EXPECT_EQ(due(), QStringLiteral("Нет"));
}

TEST(DefaultWorkplace, AnExistingWorkplaceStillAsks)
{
    TTestWorkplace wp;
    const ComPtr<TZRNConfigManager> config = MakeCom<TZRNConfigManager>(DefaultConfigKey());
    // A single configured database makes the workplace an existing one, so no silent update is set
    // for it.
    config->WriteString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                        QStringLiteral("/srv/d.db3"));
    EnsureDefaultWorkplace(DefaultConfigKey());
    // The default "unset" tells a mark that was never written from one written empty; with an
    // empty default both would read the same.
    EXPECT_EQ(config->ReadString(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"),
                                 QStringLiteral("unset")),
              QStringLiteral("unset"))
        << "its update stays as the update process decides (default: asked)";
}

// Regression: every start printed the notes of the modules not built (and Qt's) to the terminal.
TEST(ProgramMessages, GoToTheLogAndOnlyTheSeriousOnesToStderr)
{
    TTestWorkplace wp;
    wp.setEnv("ZRN_VERBOSE", "0");
    InitLogLevel(false);
    const QString captured = wp.path(QStringLiteral("stderr.txt"));
    // Flushed before the descriptor is changed, so text written earlier goes to the real stderr
    // and not into the captured file.
    std::fflush(stderr);
    // Keeps the real stderr under another number, to be put back once the messages are out.
    const int saved = ::dup(2);
    const int file = ::open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Checked before descriptor 2 is touched, so a failure here leaves the test program's stderr
    // as it was.
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    const QtMessageHandler previous = InstallProgramMessageHandler();
    // One message of each level. All three must reach the log, but only the critical one stderr.
    qInfo() << "module class not in this build: TNSIManager";
    qWarning() << "QStandardPaths: XDG_RUNTIME_DIR not set";
    qCritical() << "Не удалось открыть базу";
    qInstallMessageHandler(previous);
    // Anything still buffered must go out while descriptor 2 leads to the captured file; after the
    // next step it would go to the terminal.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    InitLogLevel(false);

    QFile err(captured);
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    // Compared whole: the serious message stands alone, as its bare text and a line end, without
    // the level that the log puts before it.
    EXPECT_EQ(QString::fromLocal8Bit(err.readAll()), QStringLiteral("Не удалось открыть базу\n"));
    QFile log(GetLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The levels and the texts are looked for separately, each level with the tab that follows it
    // in the log.
    for (const char *line : {"INFO\t", "module class not in this build: TNSIManager", "WARNING\t",
                             "XDG_RUNTIME_DIR not set", "ERROR\t", "Не удалось открыть базу"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
}

TEST(ProgramEnd, LeavesWithTheRunsCodeOnceWhatAnyEndDoesIsDone)
{
    TTestWorkplace wp;
    const QString temporary = CreateTempFile(wp.path(QStringLiteral("tmp")), QStringLiteral("tmp"));
    ASSERT_TRUE(QFileInfo::exists(temporary));
    // The file name is encoded before the fork, so the child only has to open it.
    const QByteArray written = QFile::encodeName(wp.path(QStringLiteral("written.txt")));
    std::fflush(nullptr); // nothing of this process's buffers in the child's
    // The call under test ends its process, so it runs in a child; the parent reads the outcome
    // from the exit status and the files left behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::FILE *file = std::fopen(written.constData(), "w");
        std::fputs("the last line\n", file); // held in its buffer until the end flushes it
        TStartupContext context;
        context.leaveAfterEnd = true;
        // 7 differs both from the 0 of an ordinary success and from the 99 used when the call
        // returns, so the status tells which way the child ended.
        context.exitCode = 7;
        EndProcessAfterSteps(context);
        ::_exit(99); // it returned
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // True only for a normal exit; a child killed by a signal has no exit code to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // The parent made this file before the fork, so the child inherited the record of it and
    // removed it as it ended.
    EXPECT_FALSE(QFileInfo::exists(temporary)) << "the run's temporary files go";
    QFile file(QFile::decodeName(written));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the last line\n"));
}

TEST(ProgramEnd, EndsTheUsualWayUnlessAskedOrWhenTheBrowserRanOrTheClipboardIsOurs)
{
    // leaveAfterEnd is not set yet, so the first call must return. Each later call adds one reason
    // to stay; if one of them ended the process, the whole test program would end with it.
    TStartupContext context;
    EndProcessAfterSteps(context); // the test goes on only if it returned
    context.leaveAfterEnd = true;
    context.browserStarted = true;
    EndProcessAfterSteps(context);
    // Taken back, so that owning the clipboard is the only reason left for the last call to
    // return.
    context.browserStarted = false;
    QGuiApplication::clipboard()->setText(QStringLiteral("copied"));
    // Without ownership the last call would have no reason to return and would end the test
    // program, so the test stops before it.
    if (!QGuiApplication::clipboard()->ownsClipboard())
        GTEST_SKIP() << "the platform keeps no clipboard of its own";
    EndProcessAfterSteps(context);
    QGuiApplication::clipboard()->clear();
}

TEST(ProgramFolders, AreMadeBesideTheProgramOnFirstStart)
{
    TTestWorkplace wp;
    const QString program = wp.path(QStringLiteral("program"));
    EnsureProgramFolders(program);
    // Goes through the program's own list, so a folder added there is checked without a change
    // here.
    for (const QString &sub : ProgramSubFolders())
        EXPECT_TRUE(QDir(program).exists(sub)) << sub.toStdString();
    // The log folder belongs to the user's data and not to the program's folder, yet the same call
    // makes it.
    EXPECT_TRUE(QDir(UserDataFolder() + QStringLiteral("log")).exists());
}

} // namespace
