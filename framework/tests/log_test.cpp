// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/jobs/asynccalls_tools.h"
#include "framework/jobs/zrn_log.h"

#include "platform/error/zrnerror.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Checks three ways of writing logs: the overridable TLogFile, the TDeclLogFile that writes into
// the user's data folder, and the free functions LogError and LogInfo. A typical test writes
// through one of them, reads the file back with logLines and matches the lines against a regular
// expression of the layout. File locations come from the workplace, so it has to exist before a
// logger is built or a path is asked for. The level used by LogError and LogInfo is shared by the
// whole process, so the HostLog tests set it with InitLogLevel and the fixture resets it
// afterwards.
QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

// The lines of a log file read as UTF-8, each still ending in CR.
QStringList logLines(const QString &fileName)
{
    QFile file(fileName);
    // Opened without the Text flag, which would turn CR LF into LF and hide the CR that the
    // patterns demand. A missing file gives an empty list, so the callers' size checks fail
    // instead of an index.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The LF that ends the last line leaves an empty piece after the split: two written lines give
    // three pieces. Dropping it makes the list size equal the number of lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// applicationPid is static and needs no application object, so it can run during static
// initialisation.
const QString kPid = QString::number(QCoreApplication::applicationPid());

// A job log line: level, time with milliseconds after a colon, tag, pid, text.
QRegularExpression jobLine(const QString &level, const QString &tag, const QString &text)
{
    // Tag and text are escaped so they match literally, while the level goes in as it is. The
    // three-argument arg() fills the places in one pass, so a %1 inside the text would not be
    // replaced again. An empty tag leaves two tabs in a row, and an empty level makes the line
    // start with a tab.
    return QRegularExpression(
        QStringLiteral("^%1\\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\t%2\\t\\d+\\t%3\\r$")
            .arg(level, QRegularExpression::escape(tag), QRegularExpression::escape(text)));
}

// A log in a folder of the test's choosing, with a tag.
class TTestLogFile : public TLogFile
{
public:
    // The callers pass the folder with a trailing slash, the form the default GetFolder also
    // returns.
    explicit TTestLogFile(QString folder) : m_folder(std::move(folder)) {}
    void GetLineTag(QString &tag) override { tag = QStringLiteral("import"); }
    void GetFolder(QString &folder) override { folder = m_folder; }
    void GetFileName(QString &name) override { name = QStringLiteral("job.log"); }

private:
    QString m_folder;
};

TEST(LogFile, WritesLevelWordTimeTagPidAndText)
{
    TTestWorkplace workplace;
    // Nothing in this test makes new/logs, so the first write has to create both levels.
    TTestLogFile log(workplace.path(QStringLiteral("new/logs/")));
    const struct
    {
        int level;
        // The level only picks the word here and filters nothing: 3 and -1 give an empty word, 5
        // gives INFO, and the lines are still written.
        const char *word;
    } cases[] = {{0, "ERROR"}, {1, "INFO"}, {2, "DEBUG"}, {3, ""}, {5, "INFO"}, {-1, ""}};
    for (const auto &c : cases)
        log.WriteLine(QStringLiteral("строка %1").arg(c.level), c.level);
    log.WriteFmt(QStringLiteral("%1 из %2"), 3, QStringLiteral("5"));

    const QString fileName = workplace.path(QStringLiteral("new/logs/job.log"));
    const QStringList lines = logLines(fileName);
    // Six cases and the WriteFmt line make seven. A wrong count stops the test, since the indexing
    // below relies on it.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(jobLine(QString::fromLatin1(cases[i].word), QStringLiteral("import"),
                            QStringLiteral("строка %1").arg(cases[i].level))
                        .match(lines.at(i))
                        .hasMatch())
            << lines.at(i).toStdString();
    EXPECT_TRUE(jobLine(QStringLiteral("INFO"), QStringLiteral("import"), QStringLiteral("3 из 5"))
                    .match(lines.last())
                    .hasMatch());
    // The pattern takes digits of whatever value as the pid, so this process's own number is
    // checked separately, between its tabs.
    EXPECT_TRUE(lines.first().contains(QLatin1Char('\t') + kPid + QLatin1Char('\t')));

    QFile raw(fileName);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Regression: the log was written in code page 1251, noise in every Linux viewer.
    EXPECT_TRUE(raw.readAll().contains(QStringLiteral("строка").toUtf8()));
}

TEST(LogFile, DefaultNameIsDatedInTheProgramFolder)
{
    TLogFile log;
    // The tag starts non-empty, so the check below shows that GetLineTag clears it and does not
    // merely leave it alone.
    QString name, folder, tag = QStringLiteral("x");
    log.GetFileName(name);
    log.GetFolder(folder);
    log.GetLineTag(tag);
    EXPECT_EQ(name, QStringLiteral("Log_") + today() + QStringLiteral(".txt"));
    EXPECT_EQ(folder, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    EXPECT_TRUE(tag.isEmpty());
}

TEST(LogFile, DisabledOrUnreachableWritesNothing)
{
    TTestWorkplace workplace;
    TTestLogFile disabled(workplace.path(QStringLiteral("logs/")));
    disabled.SetEnabled(false);
    disabled.WriteLine(QStringLiteral("x"), 1);
    EXPECT_FALSE(QFile::exists(workplace.path(QStringLiteral("logs/job.log"))));

    // the folder would have to be made below a plain file
    workplace.writeFile(QStringLiteral("blocker"), "x");
    TTestLogFile unreachable(workplace.path(QStringLiteral("blocker/logs/")));
    // A folder that cannot be made is passed over silently; a file that cannot be opened in an
    // existing folder raises, as the next test shows.
    EXPECT_NO_THROW(unreachable.WriteLine(QStringLiteral("x"), 1));
}

TEST(LogFile, FileThatCannotBeOpenedRaises)
{
    TTestWorkplace workplace;
    QDir().mkpath(workplace.path(QStringLiteral("logs/job.log"))); // a folder in the file's place
    TTestLogFile log(workplace.path(QStringLiteral("logs/")));
    EXPECT_THROW(log.WriteLine(QStringLiteral("x"), 1), EZRNError);
}

TEST(DeclLogFile, WritesInfoLinesIntoTheUsersDataFolder)
{
    TTestWorkplace workplace;
    TDeclLogFile log; // the folder is fixed when the object is made
    log.WriteLine(QStringLiteral("ошибка"), 0);
    log.WriteLine(QStringLiteral("подробно"), 2);
    // Levels 0 and 2 pass under the initial maximum and 3 does not, so four calls leave three
    // lines.
    log.WriteLine(QStringLiteral("слишком подробно"), 3); // above the maximum level
    log.SetMaxLevel(3);
    log.WriteLine(QStringLiteral("теперь можно"), 3);

    const QString fileName =
        workplace.dataDir() + QStringLiteral("/decldesk/log/decldesk_") + today() + QStringLiteral(".log");
    const QStringList lines = logLines(fileName);
    ASSERT_EQ(lines.size(), 3) << fileName.toStdString();
    const char *texts[] = {"ошибка", "подробно", "теперь можно"};
    // Levels 0, 2 and 3 come out alike, with the word INFO and an empty tag.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(jobLine(QStringLiteral("INFO"), QString(), QString::fromUtf8(texts[i]))
                        .match(lines.at(i))
                        .hasMatch())
            << lines.at(i).toStdString();
    // The lock file stays beside the log after the writes are done.
    EXPECT_TRUE(QFile::exists(workplace.dataDir() + QStringLiteral("/decldesk/log/global.log.lock")));
}

// Runs as the writer when the test executable is started by the test below.
constexpr char kWriterEnv[] = "DECLDESK_TEST_LOG_WRITER";
constexpr int kLinesPerWriter = 300;

// The writer's letter and the running number make a line unique, so the reader can tell a lost
// line from a repeated one.
void writeLogLines(const QString &who)
{
    TDeclLogFile log;
    for (int i = 0; i < kLinesPerWriter; ++i)
        log.WriteLine(QStringLiteral("%1 строка %2 %3").arg(who).arg(i).arg(QString(40, QLatin1Char('x'))),
                      1);
}

TEST(ThreadLogFile, TwoProcessesAppendingAtOnceLoseNoLine)
{
    // The started copy must return here, or it would go on to start writers of its own without
    // end.
    if (qEnvironmentVariableIsSet(kWriterEnv)) {
        writeLogLines(qEnvironmentVariable(kWriterEnv));
        return;
    }
    TTestWorkplace workplace;
    QList<QProcess *> writers;
    for (const char *who : {"A", "B"}) {
        auto *p = new QProcess;
        // Copied after the workplace is made, so the children get the environment as it stands by
        // then.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kWriterEnv), QString::fromLatin1(who));
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=ThreadLogFile.TwoProcessesAppendingAtOnceLoseNoLine")});
        writers.append(p);
    }
    // The parent writes too while the children run, so A, B and P append to the same file.
    writeLogLines(QStringLiteral("P"));
    for (QProcess *p : writers) {
        // The children have to finish before the file is read, or the count would come up short.
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        delete p;
    }

    const QStringList lines = logLines(workplace.dataDir() + QStringLiteral("/decldesk/log/decldesk_") +
                                       today() + QStringLiteral(".log"));
    ASSERT_EQ(lines.size(), 3 * kLinesPerWriter);
    const QRegularExpression layout(
        QStringLiteral("^INFO\\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\t\\t\\d+\\t([ABP]) строка "
                       "(\\d+) x{40}\\r$"));
    // The line count alone would miss a lost line balanced by a repeated one. Keys such as A17 go
    // into a set, which must also reach 900.
    QSet<QString> seen;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = layout.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        seen.insert(m.captured(1) + m.captured(2));
    }
    EXPECT_EQ(seen.size(), 3 * kLinesPerWriter);
}

// ---- host log ----

class HostLog : public ::testing::Test
{
protected:
    // An empty ZRN_VERBOSE counts as level 0, so a value set in the developer's shell cannot
    // change the results.
    HostLog() { m_workplace->setEnv("ZRN_VERBOSE", QByteArray()); }
    ~HostLog() override
    {
        m_workplace.reset();
        InitLogLevel(false);
    }

    QString logFile(const QString &app = QStringLiteral("decldesk")) const
    {
        return m_workplace->dataDir() + QLatin1Char('/') + app + QStringLiteral("/log/") + app +
               QLatin1Char('_') + today() + QStringLiteral(".log");
    }

    // Optional so that the destructor can end the workplace before it calls InitLogLevel; a plain
    // member would live until after the destructor body.
    std::optional<TTestWorkplace> m_workplace{std::in_place};
};

TEST_F(HostLog, VerboseSwitchAcceptsLevelsUpToTwo)
{
    InitLogLevel(true);
    EXPECT_TRUE(IsVerboseLogging());
    EXPECT_TRUE(LogError(QStringLiteral("e"), 0));
    EXPECT_TRUE(LogInfo(QStringLiteral("i"), 1));
    EXPECT_TRUE(LogInfo(QStringLiteral("d"), 2));
    EXPECT_FALSE(LogInfo(QStringLiteral("too much"), 3));
    EXPECT_EQ(logLines(logFile()).size(), 3);
}

TEST_F(HostLog, WithoutSwitchOrVariableOnlyLevelZero)
{
    InitLogLevel(false);
    EXPECT_EQ(LogLevel(), 0);
    EXPECT_FALSE(LogInfo(QStringLiteral("i"), 1));
    EXPECT_FALSE(QFile::exists(logFile())); // refused before touching any file
    EXPECT_TRUE(LogError(QStringLiteral("e"), 0));
}

TEST_F(HostLog, LevelFromTheEnvironment)
{
    const struct
    {
        const char *value;
        // Text that is no number and an empty value give 0. Numbers are taken unclamped: -1 stays
        // negative, and 3 goes beyond the 2 that the switch allows.
        int level;
    } cases[] = {{"1", 1}, {"3", 3}, {"x", 0}, {"", 0}, {"-1", -1}};
    for (const auto &c : cases) {
        m_workplace->setEnv("ZRN_VERBOSE", c.value);
        InitLogLevel(false);
        EXPECT_EQ(LogLevel(), c.level) << c.value;
    }
}

TEST_F(HostLog, LineLayoutAndApplicationName)
{
    m_workplace->setEnv("ZRNAPPINFO_NAME", "MyApp");
    InitLogLevel(false);
    // The name is lowered in both the folder and the file name: MyApp gives myapp/log/myapp_ and
    // the date.
    EXPECT_EQ(GetLogFileName(), logFile(QStringLiteral("myapp")));
    ASSERT_TRUE(LogError(QStringLiteral("нет связи"), 0)); // the folder is made when missing
    const QStringList lines = logLines(logFile(QStringLiteral("myapp")));
    ASSERT_EQ(lines.size(), 1);
    // Unlike a job line this one has no tag or pid, and the milliseconds follow a dot without
    // padding: 7 ms is .7, not .007.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral(
                "^ERROR\\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.([1-9]\\d{0,2}|0)\\tнет связи\\r$"))
            .match(lines.first())
            .hasMatch())
        << lines.first().toStdString();
}

TEST_F(HostLog, FailedWriteAnswersFalse)
{
    InitLogLevel(false);
    // mkpath makes the log's own name a folder, so opening it fails. The host log reports that by
    // its result, where TLogFile raises.
    QDir().mkpath(logFile()); // a folder in the file's place
    EXPECT_FALSE(LogError(QStringLiteral("e"), 0));
}

// Suites whose fixture made no workplace of their own logged into the user's
// real data folder: the test main gives every suite one.
TEST(SuiteWorkplace, UserFoldersOfASuiteWithoutItsOwnWorkplaceAreTemporary)
{
    const QString root = QFileInfo(QDir::homePath()).absolutePath();
    ASSERT_TRUE(QFileInfo(root).fileName().startsWith(QLatin1String("decldesk-test-"))) << root.toStdString();
    // The slash after the root matters: without it a sibling folder whose name merely begins with
    // the root's would pass.
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "ZRN_WORDDIR", "TMPDIR"})
        EXPECT_TRUE(qEnvironmentVariable(name).startsWith(root + u'/')) << name;
    ASSERT_TRUE(LogError(QStringLiteral("в рабочем месте набора"), 0));
    EXPECT_TRUE(GetLogFileName().startsWith(root + u'/')) << GetLogFileName().toStdString();
    EXPECT_TRUE(QFile::exists(GetLogFileName()));
}

} // namespace
