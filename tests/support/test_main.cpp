// SPDX-License-Identifier: GPL-3.0-or-later
// The one main of every test executable: an offscreen QApplication, then the tests.
#include "platform/clock/localzone.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Names the workplace of the test run for the processes a test starts.
constexpr char kRunWorkplaceVar[] = "DECLDESK_TEST_RUN_WORKPLACE";

// Gives every test suite a workplace of its own for its whole run, so that a
// suite whose fixture makes none still never writes into the user's real
// folders; a test's own workplace takes over while that test runs.
class TSuiteWorkplaces : public ::testing::EmptyTestEventListener
{
    void OnTestSuiteStart(const ::testing::TestSuite &) override
    {
        m_workplace = std::make_unique<TTestWorkplace>();
    }
    void OnTestSuiteEnd(const ::testing::TestSuite &) override { m_workplace.reset(); }

    std::unique_ptr<TTestWorkplace> m_workplace;
};

} // namespace

int main(int argc, char **argv)
{
    // Every test sees the same environment, whoever starts it (ctest or by hand).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    PrepareLocalTimeZone(); // as the program does
    if (!qEnvironmentVariableIsSet("DECLDESK_SOURCE_DIR"))
        qputenv("DECLDESK_SOURCE_DIR", DECLDESK_SOURCE_DIR_DEFAULT);
    if (!qEnvironmentVariableIsSet("DECLDESK_BIN_DIR"))
        qputenv("DECLDESK_BIN_DIR", DECLDESK_BIN_DIR_DEFAULT);
    ::testing::InitGoogleTest(&argc, argv);
    // The run's own workplace, made before anything reads the user's folders,
    // so that what the application or a suite's static set-up writes stays
    // inside it. A test's child process (a second instance of the program)
    // works in its parent's workplace, which it inherits.
    std::optional<TTestWorkplace> run;
    const bool child = qEnvironmentVariableIsSet(kRunWorkplaceVar);
    if (!child) {
        run.emplace();
        run->setEnv(kRunWorkplaceVar, QFile::encodeName(run->root()));
    }
    QApplication app(argc, argv);
    InstallDialogGuard(); // no test ever waits for a user
    if (!child)
        ::testing::UnitTest::GetInstance()->listeners().Append(new TSuiteWorkplaces);
    return RUN_ALL_TESTS();
}
