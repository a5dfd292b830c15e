// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

class QCheckBox;
class QComboBox;
class QPushButton;
class TColumnEh;
class TDBGridEh;

// The find dialog "Поиск" of every data grid: a pattern with its history,
// the columns to search ("<< Все поля >>" for all), the kind of match, the
// direction, letter case (Cyrillic letters fold as well) and whether the
// displayed text is compared. The grid is borrowed. Placement, history (at
// most 20 patterns), match kind, direction and the two check boxes are kept
// in Data3.ini under the dialog's section. Main thread.
class DECLARATION_EXPORT TfmGridFindDlg : public TDForm
{
    Q_OBJECT

public:
    enum TMatch { mtAnywhere = 0, mtWhole = 1, mtStart = 2 };
    enum TDirection { fdUp = 0, fdDown = 1, fdAll = 2 };
    static constexpr int MaxHistory = 20;

    // `columns` empty: the grid's visible columns.
    TfmGridFindDlg(QWidget *owner, const QList<TColumnEh *> &columns, const QString &pattern,
                   TDBGridEh *grid);
    // Stores the state also when the dialog was never shown.
    ~TfmGridFindDlg() override;

    QComboBox *cbText() const { return m_text; }
    QComboBox *cbFindIn() const { return m_findIn; }
    QComboBox *cbMatchinType() const { return m_match; }
    QComboBox *cbFindDirection() const { return m_direction; }
    QCheckBox *cbCharCase() const { return m_charCase; }
    QCheckBox *cbUseFormat() const { return m_useFormat; }
    QPushButton *bFind() const { return m_find; }

    // "На&йти далее": true when a cell matched; the dataset stands on its
    // record. `reverse` (Ctrl held) turns the direction round. Without a
    // match the grid's position comes back and 'Строка "%s" не найдена.' is
    // shown.
    bool FindNext(bool reverse = false);
    void FillFindIn();
    void BuildColumnList();
    void ResetSearch();

    void LoadState(const QString &section) override;
    void SaveState(const QString &section) override;

private:
    bool Backwards() const;
    QString CellText(TColumnEh *column) const;
    bool Matches(const QString &text) const;
    void PatternToTop();

    QPointer<TDBGridEh> m_grid;
    QList<TColumnEh *> m_columns;       // what "Поиск в:" lists
    QList<TColumnEh *> m_searchColumns; // what the search walks
    int m_position = -1;
    bool m_firstSearch = true;
    bool m_backwardsRun = false;

    QComboBox *m_text;
    QComboBox *m_findIn;
    QComboBox *m_match;
    QComboBox *m_direction;
    QCheckBox *m_charCase;
    QCheckBox *m_useFormat;
    QPushButton *m_find;
};

// Creates the dialog on the grid with the pattern, shows it modally and frees
// it. The program puts it behind every tool frame's grid search.
DECLARATION_EXPORT void ExecuteGridFindDialog(TDBGridEh *grid, const QString &pattern);
