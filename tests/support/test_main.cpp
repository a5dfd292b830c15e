// SPDX-License-Identifier: GPL-3.0-or-later
// The one main of every test executable: an offscreen QApplication, then the tests.
#include "tests/support/dialoganswers.h"

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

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
    QApplication app(argc, argv);
    InstallDialogGuard(); // no test ever waits for a user
    return RUN_ALL_TESTS();
}
