// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class QAction;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TDBGridEh;

// The column-settings dialog "Настройка столбцов": one check-box node per
// column (checked when visible) that shows or hides the column at once, and
// buttons that check all nodes and move the selected one down or up together
// with its column. Owned by the grid while it is shown. Main thread.
class FRAMEWORK_EXPORT TfmGridSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TfmGridSettings(TDBGridEh *grid);

    void FillTree();
    QTreeWidget *Tree() const { return m_tree; }
    QAction *AllAction() const { return m_all; }
    QAction *DownAction() const { return m_down; }
    QAction *UpAction() const { return m_up; }
    void CheckAll();
    void MoveSelected(int delta);

private:
    void itemChanged(QTreeWidgetItem *item);

    QPointer<TDBGridEh> m_grid;
    QTreeWidget *m_tree;
    QToolBar *m_toolbar;
    QAction *m_all, *m_down, *m_up;
    bool m_filling = false;
};

// Shows the dialog modally with its top right corner at `point`; true.
FRAMEWORK_EXPORT bool ShowColumnSettings(TDBGridEh *grid, const QPoint &point);
