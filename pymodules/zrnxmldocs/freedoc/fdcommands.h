// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/freedoc/fdundo.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtGui/QTextCursor>

#include <functional>

class QObject;
class QWidget;
class TNvCustomEdit;
class TNvPanel;
class TRichViewEdit;
class TfmFreeDoc;

// Commands of the free-form editor beside the tables: the signature rows,
// the calendar and the phrase list of the fields, and the text styles with
// the style conversions they rest on. Each command has an update rule (true:
// enabled) and an execute routine. Main thread.

// One undo step of a command: the window's undo group of `type` (fdutEdit,
// fdutDelete, fdutCustom) around one edit block of the document. A step that
// changed the document, if only its formats, is a change of the body.
class FREEDOC_EXPORT TFdChange
{
public:
    TFdChange(TfmFreeDoc &window, int type);
    ~TFdChange();
    TFdChange(const TFdChange &) = delete;
    TFdChange &operator=(const TFdChange &) = delete;

private:
    TfmFreeDoc &m_window;
    TFreeDocUndoGroup m_group;
    QTextCursor m_cursor;
    QMetaObject::Connection m_watch;
    bool m_changed = false;
};

// The code of an action family's sender: the action's tag; for an item of
// the host's main menu the tag of the main list's action bearing its
// caption; -1 when no action bears it.
FREEDOC_EXPORT int FdActionCodeOf(TfmFreeDoc &window, QObject *sender);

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
// The field the command acts on: the focused control (a field's pop-up menu
// focuses the field it is opened on).
FREEDOC_EXPORT QWidget *FdTargetControl(TfmFreeDoc &window, QObject *sender);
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
// Applies bold (1) or italic (2) to the selection as its action is ticked.
FREEDOC_EXPORT void FdFontStyle(TfmFreeDoc &window, int code);
FREEDOC_EXPORT bool FdStyleTextEnabled(TfmFreeDoc &window, int code);
FREEDOC_EXPORT void FdStyleText(TfmFreeDoc &window, int code);
// The ticks of "Обычный" and "Заголовок".
FREEDOC_EXPORT QPair<bool, bool> FdStyleChecks(TfmFreeDoc &window);

// The window's style conversions (TFreeDocEditing) of a selection, or of the
// caret's current style without one; a selection of table cells converts
// each cell.
FREEDOC_EXPORT void FdConvertTextStyle(TfmFreeDoc &window, QTextCursor &cursor, int code);
FREEDOC_EXPORT void FdConvertParaStyle(TfmFreeDoc &window, QTextCursor &cursor, int code);
// The text ranges of a selection: each cell of a cell selection, else the selection.
FREEDOC_EXPORT QList<QPair<int, int>> FdSelectionRanges(const QTextCursor &cursor);
// A style made from style 0 by the conversions (same font, bold and italic aside).
FREEDOC_EXPORT bool FdDerivedFromBase(TRichViewEdit *editor, int style);
