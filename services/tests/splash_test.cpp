// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/about.h"
#include "framework/util/zrn_version.h"
#include "services/mainwindow/title.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Regression: the splash showed the build's "00.00" while the about box showed the version.
TEST(TfmTitle, ShowsTheLogoAndTheVersionTheAboutBoxShows)
{
    TfmTitle title;
    EXPECT_EQ(title.size(), QSize(512, 463));
    EXPECT_FALSE(title.Logo()->pixmap().isNull()) << "the logo resource is built in";
    EXPECT_EQ(title.FileVersionLabel()->text(), QStringLiteral("Версия ") + GetProgramVersion());
    // The trailing space closes the version: a text in which more digits follow it would not
    // match. The about box puts a colon after the word, the splash does not.
    EXPECT_TRUE(TAboutBox1::VersionText(QString(), QString())
                    .startsWith(QStringLiteral("Версия: ") + GetProgramVersion() + u' '));
    EXPECT_TRUE(title.FileVersionLabel()->font().bold());
}

TEST(TfmTitle, FreeSplashFreesOnceAndThenDoesNothing)
{
    // The QPointer turns null when the widget is destroyed, so isNull() after FreeSplash() proves
    // a deletion and not just a hidden window. No event loop turns in between, so the deletion
    // can't be a deferred one.
    QPointer<TfmTitle> splash = ShowSplash();
    ASSERT_TRUE(splash);
    EXPECT_EQ(SplashWindow(), splash.data());
    EXPECT_TRUE(splash->isVisible());
    FreeSplash();
    EXPECT_TRUE(splash.isNull());
    EXPECT_EQ(SplashWindow(), nullptr);
    FreeSplash();
}

TEST(ProcessHelpers, FindTheParentAndTheExecutableOfAProcess)
{
    EXPECT_EQ(GetParentProcessId(getpid()), getppid());
    EXPECT_EQ(GetProcessExeName(getpid()), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // Neither number names a process: -5 is negative, and 0x7ffffff0 (2147483632) lies far above
    // the highest process id Linux gives out. The parent lookup then answers -1 and the name
    // lookup an empty string.
    EXPECT_EQ(GetParentProcessId(-5), -1);
    EXPECT_EQ(GetParentProcessId(0x7ffffff0), -1);
    EXPECT_EQ(GetProcessExeName(0x7ffffff0), QString());
}

TEST(ProcessHelpers, IsStartedByComparesOnlyTheFileNameIgnoringCase)
{
    const QString parent = GetProcessExeName(getppid());
    ASSERT_FALSE(parent.isEmpty());
    EXPECT_TRUE(IsStartedBy(parent.toUpper()));
    EXPECT_FALSE(IsStartedBy(QStringLiteral("/usr/bin/") + parent)) << "a folder is not part of the name";
    EXPECT_FALSE(IsStartedBy(QStringLiteral("ZRNService.exe")));
}

} // namespace
