// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/gpanel.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

// Drives panels through SetGPanelState and checks what the state allows: tab stop, cursor, passing
// a click on, and darkening with focus. The state is set again after each change of the tab-stop
// wish or the enabled flag, and the results are read after that. The tests that need focus put two
// panels on one shown and activated sheet, which owns them.
TEST(TGPanel, StateSetsTabStopAndCursorOnlyWhenEnabled)
{
    TGPanel panel;
    panel.SetMyTabStop(true);
    SetGPanelState(&panel, TGPanel::Active);
    EXPECT_EQ(panel.GetState(), TGPanel::Active);
    EXPECT_TRUE(panel.IsTabStop());
    EXPECT_EQ(panel.cursor().shape(), Qt::PointingHandCursor);

    panel.SetMyTabStop(false);
    SetGPanelState(&panel, TGPanel::Active);
    EXPECT_FALSE(panel.IsTabStop());

    panel.SetMyTabStop(true);
    panel.setEnabled(false);
    SetGPanelState(&panel, TGPanel::Active);
    // Asking for Active on a disabled panel gives Passive, and the tab stop stays off although it
    // was wished for.
    EXPECT_EQ(panel.GetState(), TGPanel::Passive);
    EXPECT_FALSE(panel.IsTabStop());
    EXPECT_EQ(panel.cursor().shape(), Qt::ArrowCursor);
}

TEST(TGPanel, ClickRunsTheClickControlOnlyWhenActive)
{
    QWidget sheet;
    auto *panel = new TGPanel(&sheet);
    auto *editor = new TGPanel(&sheet); // any control with a double-click action
    panel->resize(120, 40);
    panel->SetClickControl(editor);
    sheet.show();
    // Keyboard focus needs an active window; without this the focus check at the end could fail.
    QApplication::setActiveWindow(&sheet);
    int clicks = 0, opened = 0;
    QObject::connect(panel, &TGPanel::clicked, [&] { ++clicks; });
    QObject::connect(editor, &TGPanel::doubleClicked, [&] { ++opened; });

    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // A passive panel still reports its own click but does not run the click control.
    EXPECT_EQ(opened, 0);

    SetGPanelState(panel, TGPanel::Active);
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(panel->hasFocus());
}

TEST(TGPanel, FocusDarkensOnlyAnActivePanel)
{
    QWidget sheet;
    auto *panel = new TGPanel(&sheet);
    auto *other = new TGPanel(&sheet);
    other->move(0, 50);
    other->setFocusPolicy(Qt::StrongFocus);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    const QColor face = QApplication::palette().color(QPalette::Button);

    QTest::mousePress(panel, Qt::RightButton); // a right press takes the focus
    EXPECT_TRUE(panel->hasFocus());
    EXPECT_EQ(panel->Color(), face); // passive: no darkening
    // Focus moves away first, so that giving it to the active panel below is a real change of
    // focus.
    other->setFocus();

    SetGPanelState(panel, TGPanel::Active);
    panel->setFocus();
    // Each channel drops to nine tenths in whole numbers: 240 becomes 216, and 239 becomes 215.
    EXPECT_EQ(panel->Color(), QColor(face.red() * 9 / 10, face.green() * 9 / 10, face.blue() * 9 / 10));
    other->setFocus();
    EXPECT_EQ(panel->Color(), face);
}
