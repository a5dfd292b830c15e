// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/appstyle.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Sizes and pixels of every image of the two icons.
void expectSameIcon(const QIcon &ours, const QIcon &theirs)
{
    // Two null icons would have equal, empty size lists and pass everything below, so null is
    // ruled out first.
    ASSERT_FALSE(ours.isNull());
    // The loop walks only the sizes of the reference icon; comparing the lists first catches a
    // size that one icon has and the other lacks.
    ASSERT_EQ(ours.availableSizes(), theirs.availableSizes());
    for (const QSize &size : theirs.availableSizes())
        EXPECT_EQ(ours.pixmap(size).toImage(), theirs.pixmap(size).toImage())
            << size.width() << "x" << size.height();
}

} // namespace

TEST(AppStyle, ExtensionArrowsAreTheStylesOwnImages)
{
    // A separate instance of the application's style, created by name, supplies the reference
    // images. The factory hands over ownership, hence the unique_ptr.
    const std::unique_ptr<QStyle> base(QStyleFactory::create(QApplication::style()->name()));
    TAppStyle style;
    QWidget rightToLeft;
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    QStyleOption ltr, rtl;
    ltr.direction = Qt::LeftToRight;
    rtl.direction = Qt::RightToLeft;
    for (const QStyle::StandardPixmap arrow :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        // Adds the arrow's number to failure messages, as the helper's own lines are the same for
        // both arrows.
        SCOPED_TRACE(int(arrow));
        expectSameIcon(style.standardIcon(arrow), base->standardIcon(arrow));
        expectSameIcon(style.standardIcon(arrow, &ltr), base->standardIcon(arrow, &ltr));
        expectSameIcon(style.standardIcon(arrow, &rtl), base->standardIcon(arrow, &rtl));
        // With a null option the direction can come only from the widget, which is the
        // right-to-left one.
        expectSameIcon(style.standardIcon(arrow, nullptr, &rightToLeft),
                       base->standardIcon(arrow, nullptr, &rightToLeft));
    }
    // any other icon is the style's own
    EXPECT_EQ(style.standardIcon(QStyle::SP_DialogOkButton).availableSizes(),
              base->standardIcon(QStyle::SP_DialogOkButton).availableSizes());
}

TEST(AppStyle, InstalledOnce)
{
    InstallAppStyle();
    QStyle *installed = QApplication::style();
    ASSERT_NE(qobject_cast<TAppStyle *>(installed), nullptr);
    InstallAppStyle();
    // The same pointer after the second call shows that the installed style was kept and not
    // replaced by a new one.
    EXPECT_EQ(QApplication::style(), installed);
}
