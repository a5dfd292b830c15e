// SPDX-License-Identifier: GPL-3.0-or-later
// The runtime's settings and its one start per process.
#include "browser/cefstart.h"
#include "browser/tests/browserfixture.h"
#include "services/app/cmdline.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

using namespace browser_test;

namespace {

// One TCefApplication goes through the setup twice: the empty name falls back to DECLDESK, which
// also names the folder under the generic data location, and the second call must overwrite both
// the name and the cache folder.
TEST(SetupCefApplication, TheCacheIsZrnCacheOrTheDataFolderNameAndCache)
{
    TTestWorkplace wp;
    QTemporaryDir dir;
    TCefApplication app;
    wp.setEnv("ZRN_CACHE", QByteArray()); // empty counts as unset
    SetupCefApplication(app, QString(), false, true);
    EXPECT_EQ(app.name, QStringLiteral("DECLDESK"));
    EXPECT_EQ(app.cacheFolder,
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/DECLDESK/cache");
    EXPECT_TRUE(app.renderHandlers);
    EXPECT_FALSE(app.singleProcess);
    // None of a, b and cache exists yet under the temporary folder, so creating just the last
    // level would fail.
    const QString own = dir.filePath(QStringLiteral("a/b/cache"));
    wp.setEnv("ZRN_CACHE", QFile::encodeName(own));
    SetupCefApplication(app, QStringLiteral("ZRNTEST"), true, false);
    EXPECT_EQ(app.name, QStringLiteral("ZRNTEST"));
    EXPECT_EQ(app.cacheFolder, own);
    EXPECT_TRUE(QFileInfo(own).isDir()) << "made with its missing parents";
    EXPECT_TRUE(app.switches.contains(QStringLiteral("--enable-fast-unload")));
    EXPECT_TRUE(QFileInfo::exists(GetCefRuntimeFolder() + QStringLiteral("/qtwebengine_resources.pak")))
        << GetCefRuntimeFolder().toStdString();
}

TEST(SetupCefApplication, HighDpiOnlyForTheExactSwitch)
{
    TCefApplication app;
    // The comparison is case-sensitive and wants both dashes; the two near misses must leave
    // highDpi false although the same object had it true after the first round.
    for (const auto &[param, on] : {std::pair{"--enablehighdpi", true}, std::pair{"--EnableHighDpi", false},
                                    std::pair{"-enablehighdpi", false}}) {
        SetProgramParams({QString::fromLatin1(param)});
        SetupCefApplication(app, QString(), false, false);
        EXPECT_EQ(app.highDpi, on) << param;
    }
    // The program's parameters are shared by the process, so they are emptied for the tests that
    // follow.
    SetProgramParams({});
}

// The host's start checks and sets the browser up, and leaves the runtime to
// the first use of its profile (or to the start's idle moment).
TEST(BrowserStartBrowser, TheHostsStartLeavesTheRuntimeToItsFirstUse)
{
    // A runtime started by an earlier test cannot be started again here, so there is nothing left
    // to observe.
    if (BrowserStarted())
        GTEST_SKIP() << "the runtime of this process is already running";
    const QByteArray run = qgetenv("DECLDESK_TEST_RUN_WORKPLACE");
    // Set ahead of the start, because the setup takes the cache folder from this variable.
    if (!run.isEmpty())
        qputenv("ZRN_CACHE", run + "/browser-cache");
    ASSERT_TRUE(StartCefRuntimeWhenIdle());
    EXPECT_TRUE(BrowserStarted()) << "a window asking now finds the browser";
    QWebEngineProfile *profile = BrowserProfile();
    ASSERT_NE(profile, nullptr) << "the first user makes the profile";
    EXPECT_EQ(BrowserProfile(), profile) << "once";
    EXPECT_FALSE(StartCefRuntimeWhenIdle()) << "the runtime starts once per process";
}

TEST(BrowserStartBrowser, TheRuntimeStartsOncePerProcess)
{
    ASSERT_TRUE(EnsureBrowser());
    EXPECT_FALSE(StartCefRuntime(QStringLiteral("again")));
    EXPECT_TRUE(BrowserStarted());
    // The refused start asked for the name "again"; the environment still holds the first one.
    EXPECT_EQ(qgetenv("ZRNAPPINFO_NAME"), QByteArray("DECLDESK"));
    EXPECT_NE(BrowserProfile(), nullptr);
}

} // namespace
