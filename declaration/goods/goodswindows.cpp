// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/goodswindows_p.h"

#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

// Builds the command bar, number column and layout storage that several row windows have in
// common. GoodsRowCommands makes its actions through this function and hands them back in a
// struct; only the move buttons are connected here, so the window connects the actions itself. The
// actions are added to the window as well as to any bar, because a short-cut works only through a
// widget that holds the action. The grid functions keep the layout in the settings under the
// section name plus "_GRID".
QAction *GoodsWindowAction(QWidget *window, const char *name, const QString &caption, const QString &hint,
                           const QList<QKeySequence> &keys)
{
    auto *a = new QAction(caption, window);
    a->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        a->setToolTip(hint);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window->addAction(a);
    return a;
}

// Select all, insert and delete go to the window but not to the bar, so here they are reachable by
// their short-cuts alone.
TGoodsRowCommands GoodsRowCommands(QWidget *window, QToolBar *bar, const std::function<void(int)> &move,
                                   const std::function<void(QToolBar *)> &beforeCopyMode)
{
    TGoodsRowCommands c;
    c.excel = GoodsWindowAction(window, "acExcel", QStringLiteral("Загрузить из Excel"),
                                QStringLiteral("Загрузить серийные номера из Excel"),
                                {QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::Key_F9)});
    c.selectAll =
        GoodsWindowAction(window, "acSelectAll", QStringLiteral("Выделить все"),
                          QStringLiteral("Выделить все записи"), {QKeySequence(Qt::CTRL | Qt::Key_A)});
    c.insert = GoodsWindowAction(window, "acInsert", QStringLiteral("Вставить"), QString(),
                                 {QKeySequence(Qt::Key_Insert)});
    c.remove = GoodsWindowAction(window, "acDelete", QStringLiteral("Удалить"), QString(),
                                 {QKeySequence(Qt::CTRL | Qt::Key_Delete)});
    bar->addAction(c.excel);
    bar->addSeparator();
    const auto button = [&](const char *name, Qt::ArrowType arrow, const QString &hint, int direction) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setArrowType(arrow);
        b->setToolTip(hint);
        // The slot outlives this call, so it copies `move` and the direction; a captured reference
        // would dangle at the first click.
        QObject::connect(b, &QToolButton::clicked, window, [move, direction] { move(direction); });
        bar->addWidget(b);
        return b;
    };
    c.up = button("btnMoveU", Qt::UpArrow, QStringLiteral("Переместить вверх"), -1);
    c.down = button("btnMoveD", Qt::DownArrow, QStringLiteral("Переместить вниз"), 1);
    bar->addSeparator();
    // The hook runs after the separator, so whatever it adds stands directly before the copy mode
    // box.
    if (beforeCopyMode)
        beforeCopyMode(bar);
    c.copyMode = new QCheckBox(QStringLiteral("Режим копирования"), bar);
    c.copyMode->setObjectName(QStringLiteral("cbCopyMode"));
    bar->addWidget(c.copyMode);
    return c;
}

TColumnEh *GoodsNumberColumn(TDBGridEh *grid, const QString &keyField)
{
    TColumnEh *number = grid->AddColumn(keyField, QStringLiteral("№"), 40);
    number->SetTag(1);
    number->SetReadOnly(true);
    number->SetColor(QApplication::palette().color(QPalette::Button));
    return number;
}

void GoodsSaveGridState(TDBGridEh *grid, const QString &section)
{
    TData3Ini ini;
    SaveGridLayoutTo(ini, section + QStringLiteral("_GRID"), grid);
}

void GoodsLoadGridState(TDBGridEh *grid, const QString &section)
{
    TData3Ini ini;
    // SAVE_MODE defaults to 0, so a section that was never saved leaves the grid's own columns
    // untouched.
    if (ini.ReadInteger(section + QStringLiteral("_GRID"), QStringLiteral("SAVE_MODE"), 0) != 0)
        LoadGridLayoutFrom(ini, section + QStringLiteral("_GRID"), grid, 23);
}
