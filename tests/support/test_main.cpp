// SPDX-License-Identifier: GPL-3.0-or-later
// The one main of every test executable: an offscreen QApplication, then the tests.
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives every test suite a workplace of its own for its whole run, so that a
// suite whose fixture makes none still never writes into the user's real
// folders; a test's own workplace lies inside it.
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
    if (!qEnvironmentVariableIsSet("DECLDESK_SOURCE_DIR"))
        qputenv("DECLDESK_SOURCE_DIR", DECLDESK_SOURCE_DIR_DEFAULT);
    if (!qEnvironmentVariableIsSet("DECLDESK_BIN_DIR"))
        qputenv("DECLDESK_BIN_DIR", DECLDESK_BIN_DIR_DEFAULT);
    ::testing::InitGoogleTest(&argc, argv);
    // The run's own workplace, before anything reads the user's folders: what
    // the application or a suite's static set-up writes stays inside it, and
    // the suites' workplaces are made in its temporary folder.
    const TTestWorkplace run;
    QApplication app(argc, argv);
    InstallDialogGuard(); // no test ever waits for a user
    ::testing::UnitTest::GetInstance()->listeners().Append(new TSuiteWorkplaces);
    return RUN_ALL_TESTS();
}
