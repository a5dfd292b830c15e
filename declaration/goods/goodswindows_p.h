// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the row windows of a characteristic share (serial numbers, label
// ranges, wood data): their commands, move buttons, "№" column and grid
// layout. Not exported.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

#include <functional>

class QAction;
class QCheckBox;
class QToolBar;
class QToolButton;
class QWidget;
class TColumnEh;
class TDBGridEh;

// A command of the window, its short-cuts working anywhere in it.
QAction *GoodsWindowAction(QWidget *window, const char *name, const QString &caption, const QString &hint,
                           const QList<QKeySequence> &keys);

// "Загрузить из Excel", "Выделить все", "Вставить", "Удалить", the move
// buttons (`move` gets -1 or +1) and the box "Режим копирования": the Excel
// command, the buttons and the box on the bar, a separator before the box.
struct TGoodsRowCommands
{
    QAction *excel = nullptr;
    QAction *selectAll = nullptr;
    QAction *insert = nullptr;
    QAction *remove = nullptr;
    QToolButton *up = nullptr;
    QToolButton *down = nullptr;
    QCheckBox *copyMode = nullptr;
};
TGoodsRowCommands GoodsRowCommands(QWidget *window, QToolBar *bar, const std::function<void(int)> &move,
                                   const std::function<void(QToolBar *)> &beforeCopyMode = {});

// The read-only "№" column over a key field (the text is the row's number).
TColumnEh *GoodsNumberColumn(TDBGridEh *grid, const QString &keyField);

// The grid's layout in the window's state section.
void GoodsSaveGridState(TDBGridEh *grid, const QString &section);
void GoodsLoadGridState(TDBGridEh *grid, const QString &section);
