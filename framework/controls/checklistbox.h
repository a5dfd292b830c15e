// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QStringList>
#include <QtWidgets/QTreeView>

class QStandardItem;
class QStandardItemModel;

// A two-level list of check boxes: bold headers without a check box, and
// items under them with one. Each node holds an identifier and a caption
// (wrapped to the width). A click on an item's check box or the space bar on
// the focused item toggles it; a disabled item keeps its mark on screen but
// never counts as checked. The check images are the strip "CB_CHECKLISTBOX"
// (15 by 15 each: checked, checked under an unchecked parent, unchecked,
// unchecked under an unchecked parent, mixed, mixed greyed), loaded once.
// Main thread.
class FRAMEWORK_EXPORT TZRNCheckListBox : public QTreeView
{
    Q_OBJECT

public:
    enum TRole { IdRole = Qt::UserRole + 1, CheckBoxRole, CheckedRole };

    explicit TZRNCheckListBox(QWidget *parent = nullptr);

    QStandardItem *AddGroup(const QString &id, const QString &caption);
    QStandardItem *AddItem(QStandardItem *parent, const QString &id, const QString &caption, bool checked);
    // Every item checked, enabled or not.
    void CheckAll();
    // The identifiers of the checked, enabled items in tree order; true when any.
    bool GetChecked(QStringList &list) const;
    // True when the parent is no check-box node or is checked.
    bool IsParentChecked(const QStandardItem *node) const;
    void SetItemsEnabled(bool enabled, const QStringList &ids);
    // The item of an identifier (null when absent), its mark.
    QStandardItem *FindItem(const QString &id) const;
    bool IsChecked(const QString &id) const;
    void SetChecked(QStandardItem *item, bool checked);
    // Toggles an item its parent allows; false for headers and disabled items.
    bool Toggle(QStandardItem *item);
    void BeginUpdate();
    void EndUpdate();
    QStandardItemModel *Items() const { return m_model; }
    // Image `index` of the shared strip.
    static QPixmap CheckImage(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Repaint(QStandardItem *item);
    QList<QStandardItem *> AllItems() const;

    QStandardItemModel *m_model;
    int m_updates = 0;
};
