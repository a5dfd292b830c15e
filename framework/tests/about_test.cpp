// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/about.h"

#include "framework/controls/zrn_controls.h"
#include "framework/util/zrn_version.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

// Checks the about box through its child widgets, which the tests find by object name, so renaming
// a label, link or button in the dialog breaks the lookup here. Expected texts come from the
// program's own version functions where they can change with a build, and are literal fragments
// where the wording itself matters. One test gives the box a file without version data, and the
// others use its defaults. Only the tests for closing and for the picture need the box shown.
TEST(TAboutBox1, FillsTheLabelsFromTheProgramVersion)
{
    TAboutBox1 box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(box.findChild<QLabel *>(QStringLiteral("lblProduct"))->text(),
              GetProgramVersionString(QStringLiteral("ProductName")));
    EXPECT_EQ(box.findChild<QLabel *>(QStringLiteral("lblRights"))->text(), GetProgramLegalNotice());
    // Regression: the notice said copying is prosecuted, while the program is free software.
    const QString notice = box.findChild<QLabel *>(QStringLiteral("lblNotice"))->text();
    EXPECT_TRUE(notice.contains(QStringLiteral("GPL-3.0-or-later"))) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("преследуется"))) << notice.toStdString();
    const QString contact = box.findChild<QLabel *>(QStringLiteral("lblContact"))->text();
    EXPECT_TRUE(contact.startsWith(QStringLiteral("Программные продукты для работы с таможней.\r\n")));
    // Two line breaks make three lines, the first of which is checked above.
    EXPECT_EQ(contact.count(QStringLiteral("\r\n")), 2);
    auto *site = box.findChild<TZRNLabel *>(QStringLiteral("lnkSite"));
    // ASSERT leaves the test on null, because the next line uses the pointer.
    ASSERT_NE(site, nullptr);
    EXPECT_TRUE(site->Address().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(box.findChild<TZRNLabel *>(QStringLiteral("lnkMail"))
                    ->Address()
                    .startsWith(QStringLiteral("mailto:")));
}

TEST(TAboutBox1, FileWithoutVersionShowsNA)
{
    TTestWorkplace wp;
    const QString plain = wp.writeFile(QStringLiteral("plain.bin"), "no version here");
    EXPECT_EQ(TAboutBox1::VersionText(plain, QStringLiteral("abc123")),
              QStringLiteral("Версия: N/A  Ревизия: abc123"));
    // The revision is not passed in here, so only the text before it can be compared.
    TAboutBox1 box(nullptr, plain);
    EXPECT_TRUE(box.findChild<QLabel *>(QStringLiteral("lblVersion"))
                    ->text()
                    .startsWith(QStringLiteral("Версия: N/A  Ревизия: ")));
}

TEST(TAboutBox1, OkAndEscClose)
{
    TAboutBox1 box;
    box.show();
    box.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    EXPECT_FALSE(box.isVisible());
    // The same box is shown again, so the second hiding can come only from Esc.
    box.show();
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
}

TEST(TAboutBox1, Screenshot)
{
    TAboutBox1 box;
    box.show();
    EXPECT_TRUE(SaveWidgetScreenshot(&box, ScreenshotFolder(QStringLiteral("screenshots")) + "/about.png"));
}
