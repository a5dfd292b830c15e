// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself (bin/decldesk, as `make run` starts it) on a display of
// its own (Xvfb), a new user's workplace: what its start says and does with
// a damaged workplace, a lost index and no browser. Questions are answered
// with keys sent to their windows (xdotool); a script given with -m marks the
// moment the start has ended and the list is open.
#include "data/drivers/sqlitedb.h"
#include "tests/support/testworkplace.h"
#include "tests/support/xvfbdisplay.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

const char s_markScript[] = "import os\nopen(os.environ['DECLDESK_TEST_MARK'], 'w').write('started')\n";

class ProgramOnDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "Xvfb and xdotool are needed (tools/install-deps.sh)";
        m_displayName = StartXvfbDisplay(m_display, xvfb, QStringLiteral("1600x1000x24"));
        ASSERT_FALSE(m_displayName.isEmpty()) << "Xvfb did not start";
        m_script = m_wp.writeFile(QStringLiteral("mark.py"), s_markScript);
    }
    void TearDown() override
    {
        stopProgram();
        if (m_display.state() != QProcess::NotRunning) {
            m_display.terminate();
            m_display.waitForFinished(5000);
        }
    }

    QString dbFile(const QString &name = QStringLiteral("data.db3")) const
    {
        return m_wp.dataDir() + QStringLiteral("/decldesk/db/") + name;
    }
    QString mark() const { return m_wp.path(QStringLiteral("mark.txt")); }

    // Starts the program with `args` and the marking script.
    void startProgram(QStringList args = {QStringLiteral("-exec"), QStringLiteral("--nocef")})
    {
        ASSERT_TRUE(XvfbDisplayAnswers(m_displayName))
            << "the display " << m_displayName.toStdString() << " does not answer (Xvfb "
            << (m_display.state() == QProcess::NotRunning
                    ? "ended with " + std::to_string(m_display.exitCode())
                    : std::string("runs"))
            << ")";
        QFile::remove(mark());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DECLDESK_TEST_MARK"), mark());
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        args << QStringLiteral("-m") << m_script;
        m_program.start(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/decldesk"), args);
        ASSERT_TRUE(m_program.waitForStarted(10000));
    }
    void stopProgram()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        m_program.kill();
        m_program.waitForFinished(10000);
    }
    bool waitFor(const std::function<bool()> &done, int ms = 90000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms || m_program.state() == QProcess::NotRunning)
                return done();
            QThread::msleep(100);
        }
        return true;
    }
    // The start ended with the list open (the script has run).
    bool waitForList()
    {
        return waitFor([this] { return QFile::exists(mark()); });
    }
    // The id of the program's window whose title starts with `title`, once it shows.
    QString waitForWindow(const QString &title, int ms = 90000)
    {
        QString id;
        waitFor(
            [&] {
                id = xdotool({QStringLiteral("search"), QStringLiteral("--name"), u'^' + title})
                         .section(u'\n', 0, 0)
                         .trimmed();
                return !id.isEmpty();
            },
            ms);
        return id;
    }
    QString xdotool(const QStringList &args)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_displayName);
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), args);
        tool.waitForFinished(10000);
        return QString::fromLocal8Bit(tool.readAllStandardOutput());
    }
    // Sends the keys once the window has the input focus (at most 10 s): a
    // window is found by its title before it is shown and activated, and keys
    // it gets before its dialog has put the focus on its button go nowhere or
    // to another one.
    void keys(const QString &window, const QStringList &names)
    {
        waitFor([&] { return xdotool({QStringLiteral("getwindowfocus")}).trimmed() == window; }, 10000);
        QThread::msleep(200);
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"),
                            QStringLiteral("--window"), window} +
                names);
    }
    // A first start of the new workplace, ended once its list is open.
    void makeWorkplace()
    {
        startProgram();
        ASSERT_TRUE(waitForList()) << output().toStdString();
        stopProgram();
        ASSERT_TRUE(QFile::exists(dbFile()));
    }
    // The log of the program, read as UTF-8; `valid` tells whether it is.
    QString log(bool *valid = nullptr) const
    {
        QByteArray bytes;
        const QDir folder(m_wp.dataDir() + QStringLiteral("/decldesk/log"));
        for (const QString &name : folder.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(bytes);
        if (valid)
            *valid = !utf8.hasError();
        return text;
    }
    QString output() { return QString::fromLocal8Bit(m_program.readAll()); }
    static QStringList sqlRows(const QString &file, const QString &sql)
    {
        TSqliteOpenOptions options;
        options.readOnly = true;
        TSqliteConnection c(file, options);
        QStringList rows;
        c.Query(sql, {}, [&](const QVariantList &row) { rows.append(row.value(0).toString()); });
        return rows;
    }

    TTestWorkplace m_wp;
    QProcess m_display;
    QProcess m_program;
    QString m_displayName;
    QString m_script;
};

// Regression: the start stopped on the modal "Не могу инициализировать chrome"
// while the browser was not part of the program. Now it starts the browser,
// once the list stands, and asks nothing.
TEST_F(ProgramOnDisplay, StartsWithTheBrowserAskingNothingAndLogsItInUtf8)
{
    startProgram({});
    ASSERT_TRUE(waitForList()) << "the start did not reach the list\n" << output().toStdString();
    bool utf8 = false;
    QString text = log(&utf8);
    QElapsedTimer clock;
    clock.start();
    while (!text.contains(QStringLiteral("CEF: the browser started")) && clock.elapsed() < 20000) {
        QThread::msleep(100);
        text = log(&utf8);
    }
    EXPECT_TRUE(text.contains(QStringLiteral("CEF: the browser started"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("the embedded browser did not start"))) << text.toStdString();
    EXPECT_TRUE(utf8) << "the log is UTF-8";
}

// Qt WebEngine is loaded by the browser's first user, not by the start: at the
// list neither the browser library nor WebEngine is in the process (nor
// through a module file); a script's first import of zrncef loads both.
TEST_F(ProgramOnDisplay, TheBrowserLibraryIsLoadedByItsFirstUserNotByTheStart)
{
    m_script = m_wp.writeFile(QStringLiteral("browser.py"),
                              "import os\n"
                              "def mapped():\n"
                              "    text = open('/proc/self/maps').read()\n"
                              "    return ('libQt6WebEngineCore' in text, 'libdecldesk_browser' in text)\n"
                              "before = mapped()\n"
                              "import zrncef\n"
                              "open(os.environ['DECLDESK_TEST_MARK'], 'w').write(repr((before, mapped(), "
                              "callable(zrncef.show))))\n");
    startProgram();
    ASSERT_TRUE(waitFor([this] { return QFileInfo(mark()).size() > 0; })) << output().toStdString();
    QFile mark(this->mark());
    ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
    EXPECT_EQ(mark.readAll(), QByteArray("((False, False), (True, True), True)"));
}

struct TDamage
{
    const char *name;
    QByteArray (*damage)(const QByteArray &sound);
    const char *told; // a part of the message
};

const TDamage s_damages[] = {
    // Regression: a zero-length data.db3 silently became a new empty workplace.
    {"ZeroLength", [](const QByteArray &) { return QByteArray(); }, "пуст"},
    {"CutShort", [](const QByteArray &sound) { return sound.left(sound.size() / 2); }, "обрезан"},
    {"NotADatabase", [](const QByteArray &sound) { return QByteArray(sound.size(), 'x'); },
     "не является базой данных"},
};

class ProgramOnDisplayDamaged : public ProgramOnDisplay, public ::testing::WithParamInterface<TDamage>
{
};

TEST_P(ProgramOnDisplayDamaged, TheStartNamesTheFileAndKeepsItBesideANewOne)
{
    makeWorkplace();
    QByteArray damaged;
    {
        QFile file(dbFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        damaged = GetParam().damage(file.readAll());
    }
    QFile::remove(dbFile() + QStringLiteral("-wal"));
    QFile::remove(dbFile() + QStringLiteral("-shm"));
    {
        QFile file(dbFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    startProgram();
    const QString question = waitForWindow(QStringLiteral("Подтверждение"), 60000);
    ASSERT_FALSE(question.isEmpty())
        << "no question about the damaged file\n"
        << output().toStdString() << "\nwindows: "
        << xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral(".")}).toStdString()
        << "\nlog:\n"
        << log().toStdString();
    const QString told = log();
    EXPECT_TRUE(told.contains(QString::fromUtf8(GetParam().told)) && told.contains(dbFile()))
        << "the message names the file and what is wrong\n"
        << told.toStdString();
    // from "Закрыть программу" back to "Создать новую пустую базу данных"
    keys(question, {QStringLiteral("shift+Tab"), QStringLiteral("space")});
    ASSERT_TRUE(waitForList()) << output().toStdString();
    stopProgram();

    const QStringList kept =
        QDir(QFileInfo(dbFile()).path()).entryList({QStringLiteral("data.db3.damaged-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(QFileInfo(dbFile()).dir().filePath(kept.first()));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), damaged) << "the damaged file is kept as it was";
    EXPECT_EQ(sqlRows(dbFile(), QStringLiteral("select name from sqlite_master where name = 'Decl'")),
              QStringList{QStringLiteral("Decl")})
        << "the new database has the program's tables";
}

INSTANTIATE_TEST_SUITE_P(Files, ProgramOnDisplayDamaged, ::testing::ValuesIn(s_damages),
                         [](const auto &info) { return std::string(info.param.name); });

// A lost index is offered the update on the start the program really takes,
// and the update makes it again.
TEST_F(ProgramOnDisplay, ALostIndexIsOfferedTheUpdateAndMadeAgain)
{
    makeWorkplace();
    const QString index = QStringLiteral("select name from sqlite_master where name = 'Decl_1'");
    ASSERT_EQ(sqlRows(dbFile(), index), QStringList{QStringLiteral("Decl_1")});
    {
        TSqliteConnection c(dbFile(), TSqliteOpenOptions());
        c.Execute(QStringLiteral("drop index Decl_1"));
    }
    startProgram();
    const QString update = waitForWindow(QStringLiteral("Обновление данных"), 60000);
    ASSERT_FALSE(update.isEmpty()) << "no update offered\n" << output().toStdString();
    keys(update, {QStringLiteral("Tab"), QStringLiteral("space")}); // "Обновить"
    ASSERT_TRUE(waitForList())
        << output().toStdString() << "\nwindows: "
        << xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral(".")}).toStdString()
        << "\nlog:\n"
        << log().toStdString();
    stopProgram();
    EXPECT_EQ(sqlRows(dbFile(), index), QStringList{QStringLiteral("Decl_1")});
}

} // namespace
