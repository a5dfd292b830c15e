// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/taskdialog.h"
#include "framework/menus/tbview.h"
#include "framework/menus/zrn_menus.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"

#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Distinct colours in the picture: a drawn text gives many, a blank one 1 or 2.
int colourCount(const QString &path)
{
    // An unreadable file gives a null image of height 0, so the count is 0 and the checks for more
    // than 8 fail. Sampling every second pixel in both directions visits about a quarter of the
    // picture.
    const QImage image(path);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

} // namespace

TEST(SaveWidgetScreenshot, DialogWithRussianTexts)
{
    TTestWorkplace workplace;
    const QString folder = ScreenshotFolder(workplace.path(QStringLiteral("shots")));
    TTaskMessage message;
    message.type = mtConfirmation;
    // The buttons are flags joined by a bitwise or, so one dialog can offer several.
    message.buttons = tdbYes | tdbNo | tdbCancel;
    message.caption = QStringLiteral("Документ изменён");
    message.text = QStringLiteral("Сохранить изменения в декларации № 10702020/010124/0000001?");
    message.verificationText = QStringLiteral("Больше не показывать это сообщение");
    message.expandedInformation = QStringLiteral("Графа 33: код товара 8471300000");
    TTaskDialogForm dialog(message);
    dialog.show();
    const QString path = folder + QStringLiteral("/taskdialog.png");
    // ASSERT stops here when saving fails, since the colour count needs the file.
    ASSERT_TRUE(SaveWidgetScreenshot(&dialog, path));
    // Smoothed letters bring many shades, so more than 8 colours tells drawn text from a blank
    // area or empty boxes.
    EXPECT_GT(colourCount(path), 8);
}

TEST(SaveWidgetScreenshot, WindowWithItsMergedMenu)
{
    TTestWorkplace workplace;
    const QString folder = ScreenshotFolder(workplace.path(QStringLiteral("shots")));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Декларант"));
    // Declared before the menu and the manager that point to it, so it is destroyed after them.
    TTBCustomItem hostRoot;
    auto *file = new TTBSubmenuItem(&hostRoot, QStringLiteral("&Файл"));
    hostRoot.Add(file);
    auto *windows = new TTBSubmenuItem(&hostRoot, QStringLiteral("&Окна"));
    // The high group index keeps this menu behind those merged in from the document; the last
    // check relies on it.
    windows->SetGroupIndex(10000);
    hostRoot.Add(windows);
    new TTBItemView(&hostRoot, window.menuBar());
    auto mainMenu = MakeCom<TZRNMainMenu>(&hostRoot, nullptr);

    TTBCustomItem documentRoot;
    auto *doc = new TTBSubmenuItem(&documentRoot, QStringLiteral("&Декларация"));
    documentRoot.Add(doc);
    doc->Add(new TTBItem(doc, QStringLiteral("Печать")));
    auto *goods = new TTBSubmenuItem(&documentRoot, QStringLiteral("&Товары"));
    documentRoot.Add(goods);
    goods->Add(new TTBItem(goods, QStringLiteral("Добавить товар")));
    // Building the manager is what merges the document's menus into the host's. It stays in scope
    // until the picture is taken and the actions are counted.
    TZRNItemManager manager(mainMenu.get(), &documentRoot, nullptr);

    auto *label = new QLabel(QStringLiteral("Графа 31. Описание товара: ноутбуки, 12 шт."), &window);
    label->setMargin(20);
    window.setCentralWidget(label);
    window.resize(520, 160);
    window.show();
    const QString path = folder + QStringLiteral("/window_menu.png");
    ASSERT_TRUE(SaveWidgetScreenshot(&window, path));
    EXPECT_GT(colourCount(path), 8);
    // Two host menus and two document menus make four actions in one bar.
    EXPECT_EQ(window.menuBar()->actions().size(), 4);
    EXPECT_EQ(window.menuBar()->actions().last()->text(), QStringLiteral("&Окна"));
}
