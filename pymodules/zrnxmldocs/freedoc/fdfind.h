// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QRect>
#include <QtWidgets/QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TfmFreeDoc;

// Text search in a free-form document: the window's modeless find dialog
// (one per window, made on first use), the search from the caret in the
// body and in the table cells with the wrap-around questions, the dialog
// moved clear of what it found, and the jump to the next table. Main thread.

class FREEDOC_EXPORT TFdFindDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TFdFindDialog(QWidget *parent = nullptr);
    QString FindText() const;
    void SetFindText(const QString &text);
    bool MatchCase() const;
    void SetMatchCase(bool on);
    bool WholeWord() const;
    void SetWholeWord(bool on);
    bool Down() const;
    void SetDown(bool down);
    QPushButton *FindButton() const { return m_find; }
    QLineEdit *TextEdit() const { return m_text; }

Q_SIGNALS:
    void FindRequested();
    void Closed();

protected:
    void done(int result) override;

private:
    QLineEdit *m_text;
    QCheckBox *m_wholeWord;
    QCheckBox *m_matchCase;
    QRadioButton *m_up;
    QRadioButton *m_down;
    QPushButton *m_find;
};

// "&Найти..." and "Найти следующую": the editor is enabled and holds items.
FREEDOC_EXPORT bool FdFindEnabled(TfmFreeDoc &window);
// Opens the dialog (the selection becomes its text unless it spans lines).
FREEDOC_EXPORT TFdFindDialog *FdFindOpen(TfmFreeDoc &window);
// The window's dialog, or nullptr before the first use; whether it is shown.
FREEDOC_EXPORT TFdFindDialog *FdFindDialogOf(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdFindDialogShown(TfmFreeDoc &window);
// The dialog's find: searches from the caret with its text and options;
// true when found (the match selected).
FREEDOC_EXPORT bool FdFindNext(TfmFreeDoc &window);
// The search itself, without the dialog.
FREEDOC_EXPORT bool FdFindText(TfmFreeDoc &window, const QString &text, bool matchCase, bool down,
                               bool wholeWord);
// Where the dialog goes so that it does not cover the found text (both in
// screen coordinates): its new top-left corner, or its own when it stays.
FREEDOC_EXPORT QPoint FdFindDialogPlace(const QRect &dialog, const QRect &found, int screenHeight);
// "Найти следующую": the caret before the next table.
FREEDOC_EXPORT void FdNextTable(TfmFreeDoc &window);
