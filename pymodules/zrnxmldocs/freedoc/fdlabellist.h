// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

class QAction;
class QTreeWidget;
class QToolButton;

// "Порядок следования меток": the file labels of a document as a list the
// user reorders (the buttons, Ctrl+Up and Ctrl+Down, dragging). Entries are
// "checkpoint=text"; a row keeps its starting position, and the rows whose
// position differs from it are the moved entries. Main thread.
class FREEDOC_EXPORT TfrmLabelOrderList : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmLabelOrderList(QWidget *parent = nullptr);

    // Fills the list (the first row selected); with `show` runs it modally: true on OK.
    void Fill(const QStringList &entries);
    bool Run(const QStringList &entries);
    QStringList Entries() const { return m_entries; }
    QStringList MovedEntries() const { return m_moved; }
    QTreeWidget *List() const { return m_list; }
    QAction *UpAction() const { return m_up; }
    QAction *DownAction() const { return m_down; }
    // The image of a row: 0 an Excel file, 1 a Word file, -1 none.
    int ImageOf(int row) const;

    // Moves the selected rows onto the row at `target` (a drop or a button).
    void MoveSelectionTo(int target);
    void btnOKClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateButtons();
    void noteMoved(int row);

    QTreeWidget *m_list;
    QAction *m_up;
    QAction *m_down;
    QStringList m_entries;
    QStringList m_moved;
};
