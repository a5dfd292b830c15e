// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/profile_manager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

namespace {

// Checks how a start profile is picked, both in this process and in child processes. ChooseProfile
// is called directly with titles split by CR LF, while a zero timer queued beforehand plays the
// user in the chooser's event loop. The profile a process settles on stays fixed for its life, so
// GetProfileNameStart launches this same program again for each start parameter. The environment
// variable DECLDESK_PROFILE_CHILD tells the child which outcome to expect, and its exit code
// brings the verdict back.
const QString kDefaultProfile = QStringLiteral("Ворсилан BVS для Win'95");
const QString kZrnProfile = QStringLiteral("Ворсилан ЗРН 2008");

// Once the chooser is up: checks it, selects `row` (unless -1) and presses Enter.
void answerChooser(int row, QStringList *seen)
{
    // Queue this before the blocking call: the lambda first runs when the chooser's own event loop
    // turns. It holds the bare pointer, so the list behind seen must outlive that call.
    QTimer::singleShot(0, [row, seen] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<TfmProfileManager *>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            QListWidget *list = dialog->List();
            for (int i = 0; i < list->count(); ++i)
                seen->append(list->item(i)->text());
            // Read before setCurrentRow below, so this entry records the row the chooser started
            // on.
            seen->append(QString::number(list->currentRow()));
            seen->append(dialog->windowTitle());
            seen->append(dialog->findChild<QLabel *>()->text());
            EXPECT_EQ(list->visualItemRect(list->item(0)).height(), 32);
            if (row >= 0)
                list->setCurrentRow(row);
            // Return confirms the dialog, which ends its loop and lets the blocked caller go on.
            QTest::keyClick(list, Qt::Key_Return);
            return;
        }
        ADD_FAILURE() << "no chooser shown";
    });
}

TEST(ChooseProfile, ShowsTheTitlesAndAnswersTheSelectedLine)
{
    QStringList seen;
    answerChooser(-1, &seen);
    EXPECT_EQ(ChooseProfile(kDefaultProfile + QStringLiteral("\r\n") + kZrnProfile), kDefaultProfile);
    EXPECT_EQ(seen, (QStringList{kDefaultProfile, kZrnProfile, QStringLiteral("0"),
                                 QStringLiteral("Профили запуска"),
                                 QStringLiteral("Выберите профиль запуска программы.")}));
    seen.clear();
    answerChooser(1, &seen);
    EXPECT_EQ(ChooseProfile(kDefaultProfile + QStringLiteral("\r\n") + kZrnProfile), kZrnProfile);

    // Closed without confirming: still the selected line.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TfmProfileManager *>(w); d && d->isVisible()) {
                // The row is set before reject, because the answer is the line selected at the
                // moment of closing: row 1 of A and B gives B.
                d->List()->setCurrentRow(1);
                d->reject();
            }
    });
    EXPECT_EQ(ChooseProfile(QStringLiteral("A\r\nB")), QStringLiteral("B"));
}

// The child side of the start-parameter tests: runs with the parameter as
// the process's first argument and DECLDESK_PROFILE_CHILD naming the case.
TEST(ProfileChildProcess, DISABLED_Run)
{
    const QByteArray mode = qgetenv("DECLDESK_PROFILE_CHILD");
    QStringList seen;
    if (mode == "choose")
        answerChooser(1, &seen);
    // A dialog that should not appear is closed and reported.
    QTimer guard;
    // The guard keeps firing every 200 ms, so a stray dialog is closed soon instead of holding the
    // child until the parent's wait of 60 seconds runs out. In choose mode it leaves the dialog to
    // answerChooser.
    guard.setInterval(200);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TfmProfileManager *>(w); d && d->isVisible() && mode != "choose") {
                ADD_FAILURE() << "unexpected chooser";
                d->reject();
            }
    });
    guard.start();
    const QString expected = mode == "choose" ? kZrnProfile : kDefaultProfile;
    // the start's look ahead neither asks nor guesses a profile still to be chosen
    EXPECT_EQ(GetProfileRegKeyUnasked(),
              mode == "choose" ? QString() : QStringLiteral("Software\\Borvane\\") + kDefaultProfile);
    // This is the call that may ask, so it has to follow the unasked check above, which expects an
    // empty key while the choice is still open.
    EXPECT_EQ(GetProfileName(), expected);
    // Five entries are two titles, the start row, the window title and the label text; none means
    // that no chooser was answered.
    EXPECT_EQ(seen.size(), mode == "choose" ? 5 : 0);
    // Fixed for the life of the process: the second call asks nothing.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TfmProfileManager *>(w); d && d->isVisible()) {
                ADD_FAILURE() << "asked twice";
                d->reject();
            }
    });
    EXPECT_EQ(GetProfileRegKey(), QStringLiteral("Software\\Borvane\\") + expected);
    EXPECT_EQ(GetProfileRegKeyUnasked(), GetProfileRegKey());
}

// An empty parameter means that no start argument is passed. The child tests mode against "choose"
// alone, so another text counts as the default case.
struct TProfileStartCase
{
    const char *parameter;
    const char *mode;
};

class GetProfileNameStart : public ::testing::TestWithParam<TProfileStartCase>
{
};

TEST_P(GetProfileNameStart, AsksOnlyForTheExactSwitches)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DECLDESK_PROFILE_CHILD"), QLatin1String(GetParam().mode));
    child.setProcessEnvironment(env);
    // Forwarding lets the child's own failure messages appear in the parent's output; the exit
    // code alone would not tell which check failed.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args;
    // The start parameter must stand before the gtest switches, since the child looks for it as
    // its first argument.
    if (*GetParam().parameter)
        args << QString::fromUtf8(GetParam().parameter);
    // The DISABLED_ prefix keeps the child test out of ordinary runs, so both the filter and the
    // switch for disabled tests are needed to reach it.
    args << QStringLiteral("--gtest_filter=ProfileChildProcess.DISABLED_Run")
         << QStringLiteral("--gtest_also_run_disabled_tests");
    child.start(QCoreApplication::applicationFilePath(), args);
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << GetParam().parameter;
}

// BVS asks while bvs does not, which pins the comparison as case sensitive.
INSTANTIATE_TEST_SUITE_P(Cases, GetProfileNameStart,
                         ::testing::Values(TProfileStartCase{"NEW", "choose"},
                                           TProfileStartCase{"BVS", "choose"},
                                           TProfileStartCase{"bvs", "default"},
                                           TProfileStartCase{"", "default"}),
                         [](const ::testing::TestParamInfo<TProfileStartCase> &info) {
                             // gtest does not accept an empty parameter name, so the case without
                             // an argument is called none.
                             return std::string(*info.param.parameter ? info.param.parameter : "none");
                         });

} // namespace
