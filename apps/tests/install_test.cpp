// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a broker gets it: installed into a prefix of its own
// (`cmake --install`), started from there with a new user's home.
#include "platform/registry/registry.h"
#include "tests/support/silentstart.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString s_buildDir = QStringLiteral(DECLDESK_BUILD_DIR);
const QString s_cmake = QStringLiteral(DECLDESK_CMAKE_COMMAND);

struct TRun
{
    int exitCode = -1;
    bool crashed = true;
    QString output;
};

// Runs `program` with `args` in `env`, at most `seconds`; the output is
// standard output and error together.
TRun runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                int seconds = 60)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    TRun run;
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("timed out: ") + QString::fromLocal8Bit(process.readAll());
        return run;
    }
    run.exitCode = process.exitCode();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// Every file and folder below `root` with its size and change time.
QStringList snapshot(const QString &root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        lines << QStringLiteral("%1 %2 %3")
                     .arg(info.filePath())
                     .arg(info.isDir() ? 0 : info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    lines.sort();
    return lines;
}

// The environment of a user whose home is `home` and nothing else of ours.
QProcessEnvironment userEnvironment(const QString &home, const QString &runtime)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // offscreen unless the run names another platform (xcb under xvfb-run)
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    for (const char *name : {"DISPLAY", "XAUTHORITY"})
        if (qEnvironmentVariableIsSet(name))
            env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

// The command prefix that runs a program as an unprivileged user: root may
// write everywhere, so a missing right shows only for another user.
QStringList asUnprivileged()
{
    if (geteuid() != 0)
        return {};
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups")};
}

// Lets every user through the folders of `path` (a temporary folder is made 0700).
// A folder another user can reach: the tests' own temporary folder is private
// to this user, so what the unprivileged run needs lies directly in /tmp.
QString sharedTemplate()
{
    return QStringLiteral("/tmp/decldesk-install-XXXXXX");
}

void openForAll(const QString &path)
{
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

// The script the installed program runs: it reaches the host's module,
// opens the workplace's databases read-only and ends the program.
const char s_script[] = R"(import json, os, sqlite3
import _system
home = os.environ["HOME"]
out = {"system": hasattr(_system, "getappinfo"), "tables": {}}
try:
    db = os.path.join(home, ".local/share/decldesk/db")
    for name in sorted(os.listdir(db)):
        con = sqlite3.connect("file:%s?mode=ro" % os.path.join(db, name), uri=True)
        out["tables"][name] = con.execute("select count(*) from sqlite_master where type = 'table'").fetchone()[0]
        con.close()
    # the reference data: the shipped file beside the program, opened read-only
    con = sqlite3.connect("file:%s?mode=ro" % shipped, uri=True)
    out["shipped"] = con.execute("select count(*) from sqlite_master where type = 'table'").fetchone()[0]
    con.close()
except Exception as e:
    out["error"] = repr(e)
with open(os.path.join(home, "result.json"), "w") as f:
    json.dump(out, f)
# ends at once: closing the window would ask the user first
os._exit(0)
)";

class InstalledProgram : public ::testing::Test
{
protected:
    // With DECLDESK_INSTALLED_PREFIX (the package installed in /usr, .ci/run)
    // the tests take that installation as it is.
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsSet("DECLDESK_INSTALLED_PREFIX")) {
            s_root = qEnvironmentVariable("DECLDESK_INSTALLED_PREFIX");
            s_install.exitCode = 0;
            s_install.crashed = false;
            return;
        }
        s_prefix = std::make_unique<QTemporaryDir>(sharedTemplate());
        s_root = s_prefix->path();
        openForAll(s_prefix->path());
        s_install = runProgram(
            s_cmake, {QStringLiteral("--install"), s_buildDir, QStringLiteral("--prefix"), s_prefix->path()},
            QProcessEnvironment::systemEnvironment(), 240);
    }
    static void TearDownTestSuite() { s_prefix.reset(); }

    void SetUp() override
    {
        ASSERT_EQ(s_install.exitCode, 0) << s_install.output.toStdString();
        ASSERT_FALSE(s_install.crashed);
    }

    static QString installed(const QString &path) { return s_root + u'/' + path; }
    // What must not change: the whole temporary prefix, or the program's
    // folder of a system installation.
    static QString readOnlyPart() { return s_prefix ? s_root : installed(QStringLiteral("lib/decldesk")); }

    static std::unique_ptr<QTemporaryDir> s_prefix;
    static QString s_root;
    static TRun s_install;
};

std::unique_ptr<QTemporaryDir> InstalledProgram::s_prefix;
QString InstalledProgram::s_root;
TRun InstalledProgram::s_install;

TEST_F(InstalledProgram, LaysOutTheProgramFolderTheDesktopFilesAndTheLicences)
{
    for (const char *path :
         {"bin/decldesk", "lib/decldesk/decldesk", "lib/decldesk/libdecldesk_framework.so",
          "lib/decldesk/libdecldesk_services.so", "lib/decldesk/plib/gtd/__init__.py",
          // loaded by name at the browser's first need, not linked
          "lib/decldesk/libdecldesk_browser.so", "lib/decldesk/help/decl.html", "lib/decldesk/modules",
          "lib/decldesk/DLLs", "lib/decldesk/db3", "lib/decldesk/Blanks", "lib/decldesk/js",
          "lib/decldesk/macros", "share/applications/decldesk.desktop", "share/mime/packages/decldesk.xml",
          "share/icons/hicolor/48x48/apps/decldesk.png", "share/icons/hicolor/scalable/apps/decldesk.svg",
          "share/doc/decldesk/LICENSE", "share/doc/decldesk/third-party/breeze-icons/COPYING.LGPL-3",
          "share/doc/decldesk/third-party/pybind11.copyright"})
        EXPECT_TRUE(QFileInfo::exists(installed(QString::fromLatin1(path)))) << path;
    EXPECT_EQ(QFileInfo(installed(QStringLiteral("bin/decldesk"))).canonicalFilePath(),
              QFileInfo(installed(QStringLiteral("lib/decldesk/decldesk"))).canonicalFilePath());
    // what runs at a test or a start in the build tree stays there
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("lib/decldesk/decldesk_tests"))));
}

TEST_F(InstalledProgram, StartsForANewUserAndWritesNothingBelowThePrefix)
{
    QTemporaryDir home, runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    // The one setting a new workplace takes: its databases are made without
    // the question that a user answers on the first start.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    ASSERT_TRUE(WriteSilentFirstStart());
    qputenv("XDG_CONFIG_HOME", oldConfig);
    const QString script = home.filePath(QStringLiteral("script.py"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("shipped = " +
               QJsonDocument(QJsonArray{installed(QStringLiteral("lib/decldesk/db3/nsi.db3"))})
                   .toJson(QJsonDocument::Compact)
                   .mid(1)
                   .chopped(1) +
               '\n');
    file.write(s_script);
    file.close();

    const QStringList before = snapshot(readOnlyPart());
    const TRun run =
        runProgram(installed(QStringLiteral("bin/decldesk")),
                   {QStringLiteral("-exec"), QStringLiteral("--nocef"), QStringLiteral("-m"), script},
                   userEnvironment(home.path(), runtime.path()));
    EXPECT_FALSE(run.crashed) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();

    QFile result(home.filePath(QStringLiteral("result.json")));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << "the script did not run:\n" << run.output.toStdString();
    const QJsonObject answer = QJsonDocument::fromJson(result.readAll()).object();
    EXPECT_TRUE(answer.value(QStringLiteral("system")).toBool());
    EXPECT_FALSE(answer.contains(QStringLiteral("error")))
        << answer.value(QStringLiteral("error")).toString().toStdString();
    // the user's data, and the reference data ("Справочники") read from the
    // shipped file, which the snapshot below finds unchanged
    const QJsonObject tables = answer.value(QStringLiteral("tables")).toObject();
    EXPECT_GT(tables.value(QStringLiteral("data.db3")).toInt(), 0);
    EXPECT_FALSE(tables.contains(QStringLiteral("nsi.db3"))) << "no reference file of the user's own";
    EXPECT_GT(answer.value(QStringLiteral("shipped")).toInt(), 80);
    EXPECT_EQ(snapshot(readOnlyPart()), before);
}

TEST_F(InstalledProgram, AReadOnlyHomeIsNamedAndTheProgramEnds)
{
    QTemporaryDir home(sharedTemplate()), runtime(sharedTemplate());
    openForAll(home.path());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0777);
    ::chmod(QFile::encodeName(home.path()).constData(), 0555);
    QStringList command = asUnprivileged();
    command << installed(QStringLiteral("bin/decldesk")) << QStringLiteral("-exec")
            << QStringLiteral("--nocef");
    const QString program = command.takeFirst();
    // the other user may not read the display's authority: no screen needed here
    QProcessEnvironment env = userEnvironment(home.path(), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const TRun run = runProgram(program, command, env);
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    EXPECT_FALSE(run.crashed) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(
        QStringLiteral("Нет права записи в папку \"%1/.local/share/decldesk\"").arg(home.path())))
        << run.output.toStdString();
}

TEST(Install, APrefixWithoutTheRightToWriteFailsWithCMakesMessage)
{
    QTemporaryDir parent;
    const QString prefix = parent.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(prefix));
    openForAll(parent.path());
    ::chmod(QFile::encodeName(prefix).constData(), 0555);
    QStringList command = asUnprivileged();
    command << s_cmake << QStringLiteral("--install") << s_buildDir << QStringLiteral("--prefix") << prefix;
    const QString program = command.takeFirst();
    const TRun run = runProgram(program, command, QProcessEnvironment::systemEnvironment(), 120);
    ::chmod(QFile::encodeName(prefix).constData(), 0755);
    EXPECT_FALSE(run.crashed);
    EXPECT_NE(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("CMake Error"))) << run.output.toStdString();
    EXPECT_TRUE(QDir(prefix).isEmpty());
}

} // namespace
