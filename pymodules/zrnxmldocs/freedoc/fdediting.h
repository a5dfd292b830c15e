// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QTextCursor>

class QKeyEvent;
class QMimeData;
class TfmFreeDoc;
class TNvCustomEdit;
class TRichViewEdit;

// The editing rules of the free-form document's body: the edits the editor
// refuses (read-only, before the head block, on the sign block, beside a
// table), what Enter, Backspace, Delete, the arrows and Tab do at the blocks,
// labels and tables, the paste through the buffer, the style conversions and
// the body operations the actions use. Main thread.

// Paste-format flags of the paste through the buffer.
enum : int { fdpfNative = 1, fdpfText = 2, fdpfUnicode = 8 };

class FREEDOC_EXPORT TFreeDocEditing : public QObject
{
    Q_OBJECT

public:
    explicit TFreeDocEditing(TfmFreeDoc *window);

    TfmFreeDoc *Window() const { return m_window; }
    // The editor's handlers and the fields' (bound once for each).
    void BindEditor();
    void BindField(TNvCustomEdit *field);

    // ---- operations ----
    void ApplyPasteMode();
    // The paste-format flags the editor's copy options give: 11, or 2 in simple-paste mode.
    int PasteFlags() const;
    bool IsWholeBodySelected();
    void RestoreEmptyBody();
    void SelectBody(bool noFocus);
    void MoveCaretToBody();
    // The file label at item `item` with the data that follows it.
    void SelectLabelRange(int item, bool noRepaint = false);
    // Cut (or delete) of the editor's selection; the whole body leaves one empty paragraph.
    void CutOrDelete(bool cut);
    // The editor's paste: deferred to the window's message, as the editor's own paste is cancelled.
    void Paste();
    // The deferred paste itself.
    void PasteNow();
    // Whether the editor would take the edit now (the refusing rules).
    bool EditAllowed();
    bool CurrentItemIsLabel() const;
    bool CurrentItemIsControl() const;
    // The caret placement after Tab in a table: 0 start, 1 end, 2 start and right, 3 end and left, 4 end and
    // down.
    void PlaceCaret(int item, int placement);

    // Style conversions (codes 1 to 3 and 100 to 103) of the selection or the caret's style.
    int ConvertParaStyle(int style, int code);
    int ConvertTextStyle(int style, int code, bool caretOnly);
    void ApplyStyleConversion(int code, bool paragraph);

    // The key handler (true: the key is dropped).
    bool rveRichViewEditKeyDown(QKeyEvent *event);
    // Tab in tables, after the base's handling of the form (true: dropped).
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void rveRichViewEditChange();
    void rveRichViewEditCaretMove();
    // The caret's paragraph took another style: outside a table's paragraph the caption style is not
    // typed on (the caret going into a paragraph of another style changes nothing: a caption clicked
    // into takes caption text).
    void rveRichViewEditCurParaStyleChanged();
    // The caret's text style changed: the style ticks follow.
    void rveRichViewEditCurTextStyleChanged();

    // The pasted text inserted as text (titles, captions, protected text).
    static QString FlattenPastedText(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TRichViewEdit *editor() const;
    bool dropIfRefused(QKeyEvent *event);
    void deleteWholeBody(bool cut);
    int currentItem(int *offset = nullptr) const;
    // A field or a field panel moving to another parent: its fields' undo records go.
    void fieldParentChange(QObject *watched, QEvent *event);
    // Compares the caret's paragraph and text styles with the last seen ones and runs the handlers.
    void trackCurrentStyles();

    TfmFreeDoc *m_window;
    bool m_pastePosted = false;
    QHash<QObject *, QPointer<QWidget>> m_movingFrom;
    int m_curBlock = -1;
    int m_curPara = -1;
    int m_curText = -1;
};
