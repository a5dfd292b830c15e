// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>

#include <functional>

class QObject;
class QTextCursor;
class QWidget;
class TNvCustomEdit;
class TNvPanel;
class TRichViewEdit;
class TfmFreeDoc;

// Commands of the free-form editor beside the tables: the signature rows,
// the calendar and the phrase list of the fields, and the text styles with
// the style conversions they rest on. Each command has an update rule (true:
// enabled) and an execute routine. Main thread.

// ---- signature rows ----
FREEDOC_EXPORT bool FdSignAppendEnabled(TfmFreeDoc &window);
// Adds a row; a document without a sign block gets one with its first signer.
FREEDOC_EXPORT void FdSignAppend(TfmFreeDoc &window);
// The focused field is in a row of the sign block.
FREEDOC_EXPORT bool FdSignDeleteEnabled(TfmFreeDoc &window);
// Deletes the row that holds the focus (the block with its last row).
FREEDOC_EXPORT void FdSignDelete(TfmFreeDoc &window);
// Deletes the row whose button was pressed, after "Удалить текущую подпись ?".
FREEDOC_EXPORT void FdSignRowDelete(TfmFreeDoc &window, TNvPanel *row);
FREEDOC_EXPORT bool FdSignRemoveAllEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT void FdSignRemoveAll(TfmFreeDoc &window);

// ---- the fields: calendar and phrases ----
// The field the command acts on: the control a pop-up menu was opened on
// when the sender is an item of such a menu, else the focused control.
FREEDOC_EXPORT QWidget *FdTargetControl(QObject *sender);
// Names the control a pop-up menu is opened on, for as long as the menu runs.
class FREEDOC_EXPORT TFdPopupScope
{
public:
    explicit TFdPopupScope(QWidget *component);
    ~TFdPopupScope();
    TFdPopupScope(const TFdPopupScope &) = delete;
    TFdPopupScope &operator=(const TFdPopupScope &) = delete;

private:
    QPointer<QWidget> m_previous;
};
// The calendar: opens at `date` (today when invalid), true on OK with the
// chosen date. Tests put their own answer in its place.
using TFdDatePicker = std::function<bool(QDate *date)>;
FREEDOC_EXPORT void SetFdDatePicker(TFdDatePicker picker);
FREEDOC_EXPORT bool FdPickDate(QDate *date);
FREEDOC_EXPORT bool FdSelectFromDictEnabled(TfmFreeDoc &window, QObject *sender);
FREEDOC_EXPORT void FdSelectFromDict(TfmFreeDoc &window, QObject *sender);
FREEDOC_EXPORT bool FdFraseEnabled(TfmFreeDoc &window, QObject *sender);
FREEDOC_EXPORT void FdSelectFromFrase(TfmFreeDoc &window, QObject *sender);
FREEDOC_EXPORT void FdAddToFrase(TfmFreeDoc &window, QObject *sender);

// ---- text styles ----
// Codes of the actions: bold 1, italic 2; "Обычный" 0, "Заголовок" 1.
// The current text style of the working editor.
FREEDOC_EXPORT int FdCurrentTextStyle(TfmFreeDoc &window);
// Bold and italic: *checked follows the current style.
FREEDOC_EXPORT bool FdFontStyleEnabled(TfmFreeDoc &window, int code, bool *checked);
// Applies bold (1) or italic (2) as `on` to the selection.
FREEDOC_EXPORT void FdFontStyle(TfmFreeDoc &window, int code, bool on);
FREEDOC_EXPORT bool FdStyleTextEnabled(TfmFreeDoc &window, int code);
FREEDOC_EXPORT void FdStyleText(TfmFreeDoc &window, int code);
// The ticks of "Обычный" and "Заголовок".
FREEDOC_EXPORT QPair<bool, bool> FdStyleChecks(TfmFreeDoc &window);

// The style conversions of a selection (the caret's current style without
// one): text codes 1 bold and 2 italic (as `on`), 100, 101, 102 to text
// style 0, 1, 2; paragraph codes 1, 2, 3 left, centred, right (a protected
// paragraph style stays), 100 to paragraph style 0, 103 to 3. A selection
// of table cells converts each cell.
FREEDOC_EXPORT void FdConvertTextStyle(TRichViewEdit *editor, QTextCursor &cursor, int code, bool on = false);
FREEDOC_EXPORT void FdConvertParaStyle(TRichViewEdit *editor, QTextCursor &cursor, int code);
// The text ranges of a selection: each cell of a cell selection, else the selection.
FREEDOC_EXPORT QList<QPair<int, int>> FdSelectionRanges(const QTextCursor &cursor);
// A style made from style 0 by the conversions (same font, bold and italic aside).
FREEDOC_EXPORT bool FdDerivedFromBase(TRichViewEdit *editor, int style);
