// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QStackedWidget;
class QToolBar;
class QWidget;
class TDataSet;
class TDataSource;
class TField;
class TDBEdit;
class TDBText;
class TZRNGrid;

namespace zrnreports {

class TdmReports;

// "Выбор типа бланка": the samples to copy, one line "type=name" each, drawn
// as the type in bold and the blank name beside it. Double click or Enter
// chooses, Esc cancels.
class TfmBlankSelect final : public TDForm
{
    Q_OBJECT
public:
    explicit TfmBlankSelect(const QStringList &lines, QWidget *parent = nullptr);
    QListWidget *List() const { return m_list; }

private:
    QListWidget *m_list = nullptr;
};

// Shows the choice when `lines` has any; `type` and `name` get the chosen
// line's name and value parts. False for no lines or a cancelled dialog.
bool ChooseBlank(const QStringList &lines, QString &type, QString &name);

// Copies records of `source` into `destination` by field names, each with
// Version now. With `selection` (record numbers of the source) only those;
// with an empty one the current record. With `all` every record of the
// source, a failed one cancelled with its warning and the copy going on.
void CopyBlanks(TDataSet *source, TDataSet *destination, const QList<int> &selection, bool all);

// "Выбор бланка для печати": the user's blanks (Ex 55) of the blanks store,
// their copies, choice, renaming, deletion, copy numbering, cleared
// templates and the exchange with a blanks database file. Modal.
class TfmBlanks final : public TDForm
{
    Q_OBJECT
public:
    explicit TfmBlanks(TdmReports &dm, QWidget *parent = nullptr);
    ~TfmBlanks() override;

    TZRNGrid *Grid() const { return m_grid; }
    QLabel *EmptyLabel() const { return m_empty; }
    QWidget *InfoPanel() const { return m_info; }
    QAction *Action(const QString &name) const;

    void AddClick();
    void DeleteClick();
    void CopyClick();
    void SelectClick();
    void EditClick();
    void LoadClick();
    void SaveClick();
    void ClearClick();
    void ExitClick();
    // The copies column: a double click switches and posts; its ellipsis
    // button switches without posting (the next move or the closing posts).
    void CopiesDoubleClick();
    void CopiesButtonClick();

    bool SaveBlanksToFile(const QString &fileName);
    void LoadBlanksFromFile(const QString &fileName);
    // The row colour of the current record: yellow for the pre-printed form's
    // choice, light green for plain paper's; invalid for neither.
    QColor RowColor() const;
    // The commands, the label or the grid and the info panel after the current record.
    void RecordChanged();

    bool GetHelpContext(QString &helpFile, int &command, int &data) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addAction(QMenu *menu, const char *name, const QString &caption, const QString &shortcut,
                       void (TfmBlanks::*slot)());
    void refresh();
    void markCopy();
    // The copies field of the current blank, the row in edit; null without rows.
    TField *copiesInEdit();

    TdmReports &m_dm;
    TDataSource *m_source = nullptr;
    TZRNGrid *m_grid = nullptr;
    QLabel *m_empty = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_info = nullptr;
    QComboBox *m_numbering = nullptr;
    QToolBar *m_toolBar = nullptr;
    QList<QAction *> m_actions;
    bool m_updating = false;
};

} // namespace zrnreports
