// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class TDataSet;
class TDataSource;
class TDBGridEh;

// The dialogs of the loading of declaration archives: the batch load's
// folder and action, and the pick list of declarations. Main thread.

// "Пакетная загрузка ДТ из архивов": the folder (with its history), the
// action for a declaration the database already holds (0 replace, 1 add,
// 2 skip) and whether loaded archive files are deleted. Its settings live
// per user in section "fmArchBat": read when built, written when it goes.
class DECLARATION_EXPORT TfmArchBat : public QDialog
{
    Q_OBJECT
public:
    explicit TfmArchBat(QWidget *parent = nullptr);
    ~TfmArchBat() override;

    void LoadState();
    void SaveState();
    QString Folder() const;
    int Action() const;
    bool DeleteLoaded() const;
    QStringList History() const;
    QComboBox *cbDir() const { return m_dir; }
    QPushButton *LoadButton() const { return m_load; }
    // "Загрузить": the folder to the top of the history (at most 7 kept
    // once it would exceed 8), then OK.
    void LoadClick();

private:
    void UpdateLoadButton();
    QComboBox *m_dir;
    QButtonGroup *m_action;
    QCheckBox *m_delete;
    QPushButton *m_load;
};

// The dialog modally; true with its three answers on "Загрузить".
DECLARATION_EXPORT bool ShowArchBatDialog(QString &folder, int &action, bool &deleteLoaded);

// "Отметьте ГТД для загрузки": a grid over the caller's declarations with a
// search, option check boxes bound to program settings and a status line.
class DECLARATION_EXPORT TfmSelDeclND : public QDialog
{
    Q_OBJECT
public:
    // options: "caption=setting" pairs.
    TfmSelDeclND(TDataSet *declarations, const QStringList &options, bool multiSelect,
                 QWidget *parent = nullptr);
    ~TfmSelDeclND() override;
    TDBGridEh *Grid() const { return m_grid; }
    QList<QCheckBox *> OptionBoxes() const { return m_boxes; }
    QString StatusText() const;
    // The ND of the selected rows in selection order, else of the current row.
    QStringList Chosen() const;
    // Writes each option box's state into its setting as "Да" or "Нет".
    void StoreOptions();
    // Searches the grid for the combo's text from the first row or on.
    bool Search(bool fromFirst);
    QComboBox *SearchBox() const { return m_search; }

private:
    void UpdateStatus();
    TDataSet *m_data;
    TDataSource *m_source;
    TDBGridEh *m_grid;
    QComboBox *m_search;
    QLabel *m_status;
    QList<QCheckBox *> m_boxes;
    QStringList m_options;
};

// The pick dialog: with `show` the user's choice (none after cancel), without
// it every ND of the dataset; true when the list is not empty. The options'
// settings are written back in every case.
DECLARATION_EXPORT bool SelectDeclsToLoad(const QString &caption, TDataSet *declarations,
                                          QStringList &numbers, const QStringList &options, bool multiSelect,
                                          bool show);
// "В списке %d %s, %s %d" or "В списке %d %s".
DECLARATION_EXPORT QString SelDeclStatusText(int rows, int selected);
