// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>

#include <functional>

class QScrollArea;
class QMouseEvent;
class TRichViewEdit;

// The fields of a free-form document's head and signatures: the field panel
// with its registered fields in writing order, the single-line field edits
// (text and date) bound to a node of the controller's tree, and the helpers
// that move the caret into and between fields. Main thread.

class FREEDOC_EXPORT TNvPanel : public QFrame
{
    Q_OBJECT

public:
    explicit TNvPanel(QWidget *parent = nullptr);
    ~TNvPanel() override;

    TRichViewEdit *Editor() const { return m_editor; }
    void SetEditor(TRichViewEdit *editor) { m_editor = editor; }
    const TPyObject &Node() const { return m_node; }
    void SetNode(const TPyObject &node) { m_node = node; }
    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }

    int RegisterField(const QString &name, QWidget *control);
    void UnregisterField(QWidget *control);
    QWidget *FieldByIndex(int i) const;
    QWidget *FieldByName(const QString &name) const;
    QString FieldName(int i) const;
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    // The tab order of the panel: its focusable tab stops, children of
    // sub-panels in place.
    QList<QWidget *> TabOrderList() const;

    std::function<void(TNvPanel *)> OnResize;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<TRichViewEdit> m_editor;
    TPyObject m_node;
    bool m_required = false;
    QList<QPair<QString, QPointer<QWidget>>> m_fields;
};

class FREEDOC_EXPORT TNvCustomEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TNvCustomEdit(QWidget *parent = nullptr);
    ~TNvCustomEdit() override;

    const TPyObject &Node() const { return m_node; }
    void SetNode(const TPyObject &node) { m_node = node; }
    unsigned Flags() const { return m_flags; }

    // The character index under the caret.
    virtual int CaretIndex() const;
    // Collapses the selection at `pos` (negative: 0).
    virtual void PlaceCaret(int pos);

    bool IsEmpty() const;
    bool IsRequired() const { return (m_flags & 1) != 0; }
    void SetRequired(bool required);
    void UpdateColor(bool repaint);
    // The text cut to the node's maximum length.
    QString FieldValue() const;
    QString FitToField(const QString &text) const;
    int FieldMaxLength() const;

    // ---- the change in hand, for the undo's records ----
    // Raised while the program itself changes the text (undo, redo, drops).
    int SuppressDepth = 0;
    QString PreviousText;
    int CaretBefore = -1;
    int CaretAfter = 0;
    // 0 typing, 1 clear, 2 cut, 3 paste, 4 replace selection, 5 backspace, 6 delete key
    int ChangeKind = 0;
    int SelStartBefore = 0;
    int SelEndBefore = 0;
    // Saves the caret and the selection before a change of that kind.
    void PrepareChange(int kind);
    // The edit commands, each recorded as its kind.
    void CutSelection();
    void PasteText();
    void ClearSelection();
    void ReplaceSelection(const QString &text);
    // Whether a paste can go in (the clipboard holds text; never while read-only).
    virtual bool CanPaste() const;
    // Called on every change the user makes (and that is not suppressed).
    std::function<void(TNvCustomEdit *)> OnRecordChange;
    // A press, move or release of the mouse (true: handled); drag and drop over the field (true: handled).
    std::function<bool(TNvCustomEdit *, QMouseEvent *)> OnMouseEvent;
    std::function<bool(TNvCustomEdit *, QEvent *)> OnDragEvent;
    std::function<void(TNvCustomEdit *, const QPoint &)> OnContextMenu;

    std::function<void(TNvCustomEdit *)> OnEnter;
    std::function<void(TNvCustomEdit *)> OnExit;
    std::function<void(TNvCustomEdit *)> OnChange;
    // A key: answers true when it is consumed.
    std::function<bool(TNvCustomEdit *, int key, Qt::KeyboardModifiers)> OnKeyDown;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    TPyObject m_node;
    unsigned m_flags = 0;
    int m_userChange = 0; // a change the user makes is in hand
};

class FREEDOC_EXPORT TNvEdit : public TNvCustomEdit
{
    Q_OBJECT

public:
    using TNvCustomEdit::TNvCustomEdit;
};

class FREEDOC_EXPORT TNvDateEdit : public TNvCustomEdit
{
    Q_OBJECT

public:
    explicit TNvDateEdit(QWidget *parent = nullptr);
    // The date; an invalid one when the text does not read.
    QDate GetDate() const;
    void SetDate(const QDate &date);
    QString DateFormat() const { return m_format; }
    void UpdateDateFormat();
    QString DateMask() const;
    // A whole date replaces the field's content, other text goes in at the caret.
    void insertFromClipboard();
    bool CanPaste() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_format; // "dd.MM.yyyy" and the like
};

// Raises a depth counter (a field's suppression, a change in hand) for a scope.
class TNvDepth
{
public:
    explicit TNvDepth(int &depth) : m_depth(depth) { ++m_depth; }
    ~TNvDepth() { --m_depth; }
    TNvDepth(const TNvDepth &) = delete;
    TNvDepth &operator=(const TNvDepth &) = delete;

private:
    int &m_depth;
};

// Helpers of the fields.
FREEDOC_EXPORT TNvPanel *TopPanel(QWidget *control);
FREEDOC_EXPORT TRichViewEdit *PanelEditor(QWidget *control);
FREEDOC_EXPORT int PanelItemIndex(QWidget *control);
FREEDOC_EXPORT bool IsInside(QWidget *control, QWidget *ancestor);
// x: INT_MAX the end, 0 or more the character nearest to x, negative the start.
FREEDOC_EXPORT bool FocusFieldAt(QWidget *control, int x);
FREEDOC_EXPORT bool CaretAtFieldEnd(const QLineEdit *edit);
FREEDOC_EXPORT bool CaretAtFieldStart(const QLineEdit *edit);
FREEDOC_EXPORT QList<QWidget *> FocusableTabOrder(QWidget *control, bool tabStopsOnly);
// The control of `list` nearest above or below `current` at screen x
// (top and bottom: the panel's screen range); nullptr when none.
FREEDOC_EXPORT QWidget *FindFieldVertically(QWidget *current, const QList<QWidget *> &list, bool upwards,
                                            int x, int bottom, int top);
// Scrolls the editor by whole steps until the control is visible.
FREEDOC_EXPORT void ScrollIntoView(QWidget *control, TRichViewEdit *editor);
// An inverted dotted mark two pixels wide; drawn twice it is gone.
FREEDOC_EXPORT void DrawDropCaret(QImage &canvas, int x, int top, int height);
// The clipboard is Unicode: the locale needs no mark.
FREEDOC_EXPORT void SetClipboardLocale(int lcid);
FREEDOC_EXPORT bool IsFieldWindow(const QWidget *widget);
