// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/grids/gridsettings.h"

#include "framework/grids/dbgrid.h"

#include <QtGui/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

// Lets the user show, hide and reorder a grid's columns, with every action applied to the grid at
// once, so there is no OK or Cancel step. The constructor leaves the tree empty; FillTree must run
// before the dialog is shown, as ShowColumnSettings does. Each node carries its TColumnEh in
// Qt::UserRole, which links the tree to the grid. A changed check box reaches the column through
// the tree's itemChanged signal, and m_filling mutes that path while FillTree and MoveSelected
// rebuild or shift nodes.
TfmGridSettings::TfmGridSettings(TDBGridEh *grid) : QDialog(grid, Qt::Tool), m_grid(grid)
{
    setObjectName(QStringLiteral("fmGridSettings"));
    setWindowTitle(QStringLiteral("Настройка столбцов"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("TBToolbar1"));
    m_toolbar->setIconSize(QSize(16, 16));
    m_all = m_toolbar->addAction(style()->standardIcon(QStyle::SP_DialogApplyButton), QString());
    m_all->setObjectName(QStringLiteral("btnAll"));
    m_all->setToolTip(QStringLiteral("Отметить все"));
    m_down = m_toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QString());
    m_down->setObjectName(QStringLiteral("btnDown"));
    m_down->setToolTip(QStringLiteral("Переместить вниз"));
    m_up = m_toolbar->addAction(style()->standardIcon(QStyle::SP_ArrowUp), QString());
    m_up->setObjectName(QStringLiteral("btnUp"));
    m_up->setToolTip(QStringLiteral("Переместить вверх"));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("VST"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setColumnCount(1);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_tree);
    resize(220, 300);
    connect(m_all, &QAction::triggered, this, &TfmGridSettings::CheckAll);
    connect(m_down, &QAction::triggered, this, [this] { MoveSelected(1); });
    connect(m_up, &QAction::triggered, this, [this] { MoveSelected(-1); });
    connect(m_tree, &QTreeWidget::itemChanged, this, &TfmGridSettings::itemChanged);
}

void TfmGridSettings::FillTree()
{
    // Setting up the nodes makes the tree emit itemChanged; the flag keeps those signals from
    // writing back to the columns.
    m_filling = true;
    m_tree->clear();
    // `m_grid` is a QPointer and turns null when the grid is destroyed; the tree then just ends up
    // empty.
    const int selected = m_grid ? m_grid->SelectedIndex() : -1;
    for (int i = 0; m_grid && i < m_grid->ColumnCount(); ++i) {
        TColumnEh *c = m_grid->Column(i);
        auto *item = new QTreeWidgetItem(m_tree);
        item->setText(0, c->TitleCaption());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, c->Visible() ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::UserRole, QVariant::fromValue<QObject *>(c));
        if (i == selected)
            m_tree->setCurrentItem(item);
    }
    m_filling = false;
}

void TfmGridSettings::itemChanged(QTreeWidgetItem *item)
{
    if (m_filling)
        return;
    if (auto *c = qobject_cast<TColumnEh *>(item->data(0, Qt::UserRole).value<QObject *>()))
        c->SetVisible(item->checkState(0) == Qt::Checked);
}

void TfmGridSettings::CheckAll()
{
    // Each newly checked node fires itemChanged, and that handler is what makes the column
    // visible.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        m_tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void TfmGridSettings::MoveSelected(int delta)
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item || !m_grid)
        return;
    const int from = m_tree->indexOfTopLevelItem(item);
    const int to = from + delta;
    if (to < 0 || to >= m_tree->topLevelItemCount())
        return;
    auto *c = qobject_cast<TColumnEh *>(item->data(0, Qt::UserRole).value<QObject *>());
    m_filling = true;
    m_tree->takeTopLevelItem(from);
    m_tree->insertTopLevelItem(to, item);
    // Taking the node out of the tree loses it as the current one, so it is selected again for
    // repeated moves.
    m_tree->setCurrentItem(item);
    m_filling = false;
    if (c) {
        // The node's neighbour decides the target, so hidden columns keep their places.
        auto *other =
            qobject_cast<TColumnEh *>(m_tree->topLevelItem(from)->data(0, Qt::UserRole).value<QObject *>());
        // After the shift, row `from` holds the node that was passed. Moving A down in A, B, C
        // gives B, A, C, and A's column goes to the index of B's column.
        m_grid->MoveColumn(c->Index(), other ? other->Index() : c->Index() + delta);
    }
}

bool ShowColumnSettings(TDBGridEh *grid, const QPoint &point)
{
    auto *dialog = new TfmGridSettings(grid);
    // The width is already set by the constructor, so the position can be worked out before
    // showing: point x 500 and width 220 put the left edge at 280.
    dialog->move(point.x() - dialog->width(), point.y());
    dialog->FillTree();
    dialog->exec();
    delete dialog;
    return true;
}
