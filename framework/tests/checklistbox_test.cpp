// SPDX-License-Identifier: GPL-3.0-or-later
// The two-level check list: marks, enabling, toggling by key and click.
#include "framework/controls/checklistbox.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TEST(TZRNCheckListBox, DisabledItemsKeepTheirMarkButAreNotChecked)
{
    // B starts unmarked and A and C marked, so the lists below tell a mark apart from the enabled
    // state.
    TZRNCheckListBox box;
    QStandardItem *group = box.AddGroup(QStringLiteral("G"), QStringLiteral("Группа"));
    box.AddItem(group, QStringLiteral("A"), QStringLiteral("Первый"), true);
    box.AddItem(group, QStringLiteral("B"), QStringLiteral("Второй"), false);
    box.AddItem(group, QStringLiteral("C"), QStringLiteral("Третий"), true);
    QStringList checked;
    EXPECT_TRUE(box.GetChecked(checked));
    EXPECT_EQ(checked, (QStringList{QStringLiteral("A"), QStringLiteral("C")}));

    // Disabling takes C out of the GetChecked result but leaves its mark: IsChecked reads the mark
    // alone, while GetChecked also wants the item enabled.
    box.SetItemsEnabled(false, {QStringLiteral("C")});
    checked.clear();
    box.GetChecked(checked);
    EXPECT_EQ(checked, QStringList{QStringLiteral("A")});
    EXPECT_TRUE(box.IsChecked(QStringLiteral("C"))) << "the mark stays on screen";
    EXPECT_FALSE(box.Toggle(box.FindItem(QStringLiteral("C")))) << "a disabled item does not toggle";
    EXPECT_FALSE(box.Toggle(group)) << "a header has no check box";

    box.CheckAll();
    EXPECT_TRUE(box.IsChecked(QStringLiteral("B")));
    box.SetItemsEnabled(true, {QStringLiteral("C")});
    checked.clear();
    box.GetChecked(checked);
    // All three count now: A and C kept their marks, B got its mark from CheckAll, and C is
    // enabled again.
    EXPECT_EQ(checked.size(), 3);
    EXPECT_TRUE(box.IsParentChecked(box.FindItem(QStringLiteral("A")))) << "a header is no check-box parent";
    EXPECT_FALSE(box.CheckImage(0).isNull());
    EXPECT_EQ(box.CheckImage(5).size(), QSize(15, 15));
}

TEST(TZRNCheckListBox, SpaceAndAClickOnTheBoxToggleTheItem)
{
    TZRNCheckListBox box;
    QStandardItem *group = box.AddGroup(QStringLiteral("G"), QStringLiteral("Группа"));
    QStandardItem *a = box.AddItem(group, QStringLiteral("A"), QStringLiteral("Первый"), false);
    // Rows under a collapsed group have no visible rectangle, so without this visualRect would
    // give the clicks below no place to land.
    box.expandAll();
    box.resize(300, 200);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.setCurrentIndex(a->index());
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_TRUE(box.IsChecked(QStringLiteral("A")));
    const QRect row = box.visualRect(a->index());
    // Five pixels from the left edge of the row hits the check box and clears the mark set by the
    // space key. The next click, five pixels from the right edge, lands on the caption; the item
    // is unmarked by then, so a wrong toggle would show as a mark.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, QPoint(row.left() + 5, row.center().y()));
    EXPECT_FALSE(box.IsChecked(QStringLiteral("A")));
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, row.center().y()));
    EXPECT_FALSE(box.IsChecked(QStringLiteral("A"))) << "a click on the caption only selects";
}

} // namespace
