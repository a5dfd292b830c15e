// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QSpinBox>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

// The table dialogs of the free-form editor: inserting a table, adding rows
// or columns, splitting cells, and turning a table into text. Each is filled
// through its setters, run modally by the caller and read through its
// getters. Main thread.

// A count from 1 to 1024: at most four digits, nothing but digits; a value
// out of range is clamped.
class FREEDOC_EXPORT TFdCountEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit TFdCountEdit(QWidget *parent = nullptr);
    static constexpr int MinCount = 1;
    static constexpr int MaxCount = 1024;
    void SetCount(int count) { setValue(qBound(MinCount, count, MaxCount)); }
    int Count() const { return value(); }
};

// How the editor runs its dialogs: modally, true on OK. Tests put their own
// answer in its place.
using TFdDialogRunner = std::function<bool(QDialog *)>;
FREEDOC_EXPORT bool FdRunDialog(QDialog *dialog);
FREEDOC_EXPORT void SetFdDialogRunner(TFdDialogRunner runner);

// "Вставка таблицы".
class FREEDOC_EXPORT TfrmInsertTable : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmInsertTable(QWidget *parent = nullptr);
    void SetColumnCount(int count);
    int ColumnCount() const;
    void SetRowCount(int count);
    int RowCount() const;
    void SetCaptionChecked(bool on);
    void SetHeaderChecked(bool on);
    void SetFooterChecked(bool on);
    // False in bare mode and whenever one of the three boxes is disabled.
    bool WithCaption() const;
    bool WithHeader() const;
    bool WithFooter() const;
    // The three boxes cleared and disabled.
    void SetBare(bool bare);
    bool Bare() const { return m_bare; }

    TFdCountEdit *ColumnsEdit() const { return m_cols; }
    TFdCountEdit *RowsEdit() const { return m_rows; }
    QCheckBox *CaptionBox() const { return m_caption; }
    QCheckBox *HeaderBox() const { return m_header; }
    QCheckBox *FooterBox() const { return m_footer; }

private:
    bool boxesUsable() const;

    TFdCountEdit *m_cols;
    TFdCountEdit *m_rows;
    QCheckBox *m_caption;
    QCheckBox *m_header;
    QCheckBox *m_footer;
    bool m_bare = false;
};

// "Добавить Столбцы" / "Добавить Строки".
class FREEDOC_EXPORT TfrmInsertRowsCols : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmInsertRowsCols(QWidget *parent = nullptr);
    // Columns or rows mode (rows when made); the same mode again does nothing.
    void SetColumnsMode(bool columns);
    bool ColumnsMode() const { return m_columns; }
    void SetCount(int count) { m_count->SetCount(count); }
    int Count() const { return m_count->Count(); }
    // Left (columns) or above (rows).
    bool FirstSide() const;
    void SetFirstSide(bool first);

    TFdCountEdit *CountEdit() const { return m_count; }
    QRadioButton *FirstButton() const { return m_first; }
    QRadioButton *SecondButton() const { return m_second; }

private:
    TFdCountEdit *m_count;
    QRadioButton *m_first;
    QRadioButton *m_second;
    bool m_columns = true;
};

// "Разбиение ячеек".
class FREEDOC_EXPORT TfrmSplitCells : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSplitCells(QWidget *parent = nullptr);
    // 0 into a number of rows and columns, 1 back into the cells merged.
    int Mode() const;
    void SetMode(int mode);
    int ColumnCount() const { return m_cols->Count(); }
    void SetColumnCount(int count) { m_cols->SetCount(count); }
    int RowCount() const { return m_rows->Count(); }
    void SetRowCount(int count) { m_rows->SetCount(count); }
    bool MergeFirst() const;
    void SetMergeFirst(bool on);
    void SetMergeEnabled(bool on);
    // The merged-from choices: enabled and ticked together; the second
    // radio button only while one of them is ticked.
    void SetOriginalColumns(bool on);
    void SetOriginalRows(bool on);
    bool OriginalColumns() const;
    bool OriginalRows() const;

    QRadioButton *CountButton() const { return m_byCount; }
    QRadioButton *OriginalButton() const { return m_byOriginal; }
    QGroupBox *CountGroup() const { return m_countGroup; }
    QGroupBox *OriginalGroup() const { return m_originalGroup; }
    TFdCountEdit *ColumnsEdit() const { return m_cols; }
    TFdCountEdit *RowsEdit() const { return m_rows; }
    QCheckBox *MergeBox() const { return m_merge; }
    QCheckBox *OriginalColumnsBox() const { return m_origCols; }
    QCheckBox *OriginalRowsBox() const { return m_origRows; }

private:
    void showGroup();
    void updateOriginalButton();

    QRadioButton *m_byCount;
    QRadioButton *m_byOriginal;
    QGroupBox *m_countGroup;
    QGroupBox *m_originalGroup;
    TFdCountEdit *m_cols;
    TFdCountEdit *m_rows;
    QCheckBox *m_merge;
    QCheckBox *m_origCols;
    QCheckBox *m_origRows;
};

// "Преобразование в текст": the separator between cells and what becomes
// of the line breaks inside a cell.
class FREEDOC_EXPORT TfrmCnvTableToTxt : public QDialog
{
    Q_OBJECT

public:
    // Separator kinds and line-break modes.
    enum { skParagraph = 0, skTab = 1, skSpace = 2, skOther = 3 };
    enum { lbIgnore = 0, lbKeep = 1, lbReplace = 2 };
    // Bits of the disabled choices.
    enum : unsigned {
        dcParagraph = 1,
        dcTab = 2,
        dcSpace = 4,
        dcOther = 8,
        dcIgnore = 16,
        dcKeep = 32,
        dcReplace = 64
    };

    explicit TfrmCnvTableToTxt(QWidget *parent = nullptr);
    // The 31 characters of the list, in its order.
    static QString SeparatorChars();

    void SetDisabledChoices(unsigned bits);
    unsigned DisabledChoices() const { return m_disabled; }
    // Selects the kind's button; a disabled choice gives way to the first
    // enabled one of its group, unless the whole group is disabled.
    void SetSeparatorKind(int kind);
    int SeparatorKind() const { return m_kind; }
    // Selects the list entry equal to the character (the first when none is).
    void SetSeparatorChar(QChar ch);
    QChar SeparatorChar() const;
    void SetLineBreakMode(int mode);
    int LineBreakMode() const { return m_mode; }
    QFont ListFont() const;
    void SetListFont(const QFont &font);

    QRadioButton *SeparatorButton(int kind) const;
    QRadioButton *LineBreakButton(int mode) const;
    QComboBox *CharList() const { return m_chars; }
    QGroupBox *SeparatorGroup() const { return m_sepGroup; }
    QGroupBox *LineBreakGroup() const { return m_lineGroup; }

private:
    void select(QButtonGroup *group, QGroupBox *box, int first, int value, int *store);
    void updateCharList();

    QGroupBox *m_sepGroup;
    QGroupBox *m_lineGroup;
    QButtonGroup *m_sepButtons;
    QButtonGroup *m_lineButtons;
    QComboBox *m_chars;
    unsigned m_disabled = 0;
    int m_kind = skParagraph;
    int m_mode = lbIgnore;
};
