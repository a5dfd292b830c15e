// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdcommands.h"

#include "framework/controls/cald.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "pymodules/common/pyevents.h"
#include "pymodules/zrnxmldocs/freedoc/fdediting.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>
#include <QtWidgets/QApplication>

namespace {

// Holds the one replaceable date picker for the whole program. The static sits inside a function,
// so it is constructed on first use and any later call gets the same object by reference, which
// lets SetFdDatePicker assign through it.
TFdDatePicker &fdDatePicker()
{
    static TFdDatePicker picker;
    return picker;
}

// Treats a null wrapper and Python's None alike, so callers need a single test before they read a
// member or call a method on the object.
bool fdIsNone(const TPyObject &object)
{
    return object.isNull() || object.isNone();
}

// The phrase base of the document: None without a controller.
TPyObject fdPhraseBase(TfmFreeDoc &window)
{
    // The document object is tested before the member read, so a window without a controller
    // yields None here and fdPhraseField then refuses the command.
    if (fdIsNone(window.DocumentObject()))
        return TPyObject::none();
    return PyReadMember(window.DocumentObject(), QStringLiteral("fd_base_tree"));
}

// The window's control with the focus: the one it keeps while a menu of the
// menu bar has the keyboard, else the application's.
QWidget *fdFocus(TfmFreeDoc &window)
{
    if (QWidget *focus = window.focusWidget())
        return focus;
    return QApplication::focusWidget();
}

// ---- the signature rows ----

// The row of the sign block that holds the focus, or nullptr.
TNvPanel *fdFocusedSignRow(TfmFreeDoc &window, TNvPanel *sign)
{
    QWidget *focus = fdFocus(window);
    if (!sign || !focus || !IsInside(focus, sign))
        return nullptr;
    // Climbs from the focused widget to the ancestor whose direct parent is the block, since rows
    // are the block's immediate children. Focus on the block itself gives nullptr, because the
    // loop stops at once, and so does a direct child that is not a TNvPanel.
    for (QWidget *w = focus; w && w != sign; w = w->parentWidget())
        if (w->parentWidget() == sign)
            return qobject_cast<TNvPanel *>(w);
    Q_UNUSED(window)
    return nullptr;
}

void fdFocusField(QWidget *control)
{
    if (control)
        FocusFieldAt(control, -1);
}

// The size of the sign item follows its panel.
void fdSignBlockResized(TfmFreeDoc &window, TNvPanel *sign)
{
    // The panel sits in the text as an item, so resizing the widget alone does not tell the
    // document's layout anything. Marking the item's position dirty has it measured again, and
    // Format() then lays the text out with the new size.
    for (const TRVItem &item : window.Editor()->Items())
        if (item.Control == sign)
            window.Editor()->document()->markContentsDirty(item.Start, 1);
    window.Editor()->Format();
}

// Removes one row of several: its node goes from the tree, the rows below
// move up, the block shrinks; with `refocus` the field at the row's place in
// the block's tab order takes the focus.
void fdDeleteSignRow(TfmFreeDoc &window, TNvPanel *sign, TNvPanel *row, bool refocus)
{
    // The place is taken before the row goes. With two rows of three fields in row order, deleting
    // the first remembers place 0, which afterwards is the first field of the row that moved up.
    // Deleting the second remembers 3, which is past the end of the three fields left, so the
    // focus goes to the start of the last row.
    const QList<QWidget *> order = sign->TabOrderList();
    int position = static_cast<int>(order.indexOf(row->FieldByIndex(0)));
    if (position < 0)
        position = 0;
    // the row's fields leave before their node does
    if (IsInside(fdFocus(window), row))
        window.Editor()->setFocus(Qt::OtherFocusReason);
    window.DeleteSignRowNodes(row);
    // The geometry is read here because the row is destroyed a few lines below, while the shift of
    // the lower rows and the new height of the block both depend on it.
    const int top = row->y();
    const int height = row->height();
    // The field list of the block must drop the row before the delete, or the tab order read
    // afterwards could still hold pointers into a destroyed panel.
    sign->UnregisterField(row);
    delete row;
    for (TNvPanel *other : window.SignRows())
        if (other->y() > top)
            other->move(other->x(), other->y() - height);
    sign->resize(sign->width(), sign->height() - height);
    fdSignBlockResized(window, sign);
    if (!refocus)
        return;
    const QList<QWidget *> now = sign->TabOrderList();
    const QList<TNvPanel *> rows = window.SignRows();
    if (now.isEmpty())
        sign->setFocus(Qt::OtherFocusReason);
    else if (position < now.size())
        fdFocusField(now.at(position));
    else // past the end: the last row, at its start
        fdFocusField(rows.isEmpty() ? now.last() : rows.last()->FieldByIndex(0));
}

// Runs the body of a command and turns an EZRNError into a message box, so it does not travel on
// into the caller. Other exception types pass through. Scope guards and TFdChange objects inside
// the body are unwound before the message is shown, so loading state and edit blocks are already
// closed by then.
void fdReportErrors(const std::function<void()> &work)
{
    try {
        work();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// ---- text items ----

struct TFdCaretItem
{
    bool Text = false;  // the caret stands in text (not a control or a label)
    bool First = false; // the item starts its paragraph
    int Style = 0;      // its text style
    QString ItemText;   // its text (to the tabs beside it)
};

// Finds the piece of text the caret belongs to by taking the fragment around it and narrowing that
// to the nearest tabs. In a paragraph "ab⇥cd" of one format, offset 4 finds the tab at 2 and gives
// "cd" with First false; offset 2 finds no tab before it and gives "ab" with First true. An empty
// paragraph gives an empty text with First true.
TFdCaretItem fdCaretItem(TRichViewEdit *editor)
{
    TFdCaretItem item;
    const QTextCursor cursor = editor->textCursor();
    const QTextCharFormat format = cursor.charFormat();
    item.Style = format.intProperty(rvpTextStyle);
    item.Text = format.objectType() != RVControlObjectType && !format.hasProperty(rvpCheckpoint);
    const QTextBlock block = cursor.block();
    const int offset = cursor.position() - block.position();
    const QString text = block.text();
    // the run of one format around the caret, cut at the tabs
    int from = 0;
    int to = static_cast<int>(text.size());
    for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f) {
        const QTextFragment fragment = f.fragment();
        const int a = fragment.position() - block.position();
        const int b = a + fragment.length();
        // A caret on the border of two fragments belongs to the left one, as the test is open at
        // the start and closed at the end. Offset 0 has nothing to its left, so it takes the first
        // fragment.
        if ((offset > a && offset <= b) || (offset == 0 && a == 0)) {
            from = a;
            to = b;
            break;
        }
    }
    // The search starts one character before the caret, so a tab right after it is left to the
    // forward search. At offset 0 the start is clamped to 0, because a negative start would count
    // from the end of the string; a tab found there fails the tabBefore < offset test.
    const int tabBefore = static_cast<int>(text.lastIndexOf(u'\t', qMax(0, offset - 1)));
    if (tabBefore >= from && tabBefore < offset)
        from = tabBefore + 1;
    const int tabAfter = static_cast<int>(text.indexOf(u'\t', offset));
    if (tabAfter >= 0 && tabAfter < to)
        to = tabAfter;
    item.First = from == 0;
    item.ItemText = text.mid(from, to - from);
    return item;
}

// Replaces the whole block format with that of the given paragraph style. The passed cursor is
// only a tool and is left at the start of the block.
void fdSetBlockPara(TRVStyle *style, QTextCursor &cursor, const QTextBlock &block, int para)
{
    cursor.setPosition(block.position());
    cursor.setBlockFormat(style->BlockFormat(para));
}

} // namespace

// Scope object for one change to the body: everything edited during its lifetime forms one edit
// block inside one undo group of the given type. Edit blocks belong to the document, so edits made
// through other cursors on it are gathered as well.
TFdChange::TFdChange(TfmFreeDoc &window, int type)
    : m_window(window), m_group(window.Undo(), type), m_cursor(window.Editor()->document())
{
    // the document tells of its changes when the edit block ends
    m_watch = QObject::connect(window.Editor()->document(), &QTextDocument::contentsChange,
                               [this] { m_changed = true; });
    m_cursor.beginEditBlock();
}

// The order matters. Ending the edit block is what delivers contentsChange, so the watch has to be
// still connected at that moment, and m_changed has its final value only afterwards. The undo
// group is closed before the window hears of the change. A scope that edited nothing does not call
// BodyChanged, so commands may return early while one is open.
TFdChange::~TFdChange()
{
    m_cursor.endEditBlock();
    QObject::disconnect(m_watch);
    m_group.End();
    if (m_changed)
        m_window.BodyChanged();
}

// ---- signature rows ----

bool FdSignAppendEnabled(TfmFreeDoc &window)
{
    return !window.IsReadOnly();
}

// Without a block it creates the first signer's node and builds the block around it; with one it
// adds a node and a row for it. Either way the focus ends in the first field of the new row, or on
// the block when no row came back.
void FdSignAppend(TfmFreeDoc &window)
{
    if (window.IsReadOnly())
        return;
    fdReportErrors([&] {
        TRichViewEdit *editor = window.Editor();
        TNvPanel *sign = window.SignPanel();
        TNvPanel *row = nullptr;
        window.BeginLoading();
        // The guard pairs EndLoading with BeginLoading on any way out, including an EZRNError
        // thrown while a node or row is being made. It is released at the end of the lambda, so
        // the focus change below still happens in the loading state.
        const auto done = qScopeGuard([&] { window.EndLoading(); });
        if (!sign) {
            // the block with the document's first signer
            const TPyObject first = window.AppendSignRowNode(true);
            sign = window.BuildSignBlock(1, first);
            editor->Format();
            row = window.SignRows().value(0);
        } else {
            {
                // The inner scope closes the edit block and undo group before the block is
                // measured and formatted again.
                TFdChange change(window, fdutEdit);
                const TPyObject node = window.AppendSignRowNode(false);
                row = window.AddSignRow(sign, node);
            }
            fdSignBlockResized(window, sign);
            if (row)
                window.panDocSignRowResize(row);
        }
        if (row)
            fdFocusField(row->FieldByIndex(0));
        else if (sign)
            sign->setFocus(Qt::OtherFocusReason);
    });
}

bool FdSignDeleteEnabled(TfmFreeDoc &window)
{
    TNvPanel *sign = window.SignPanel();
    return !window.IsReadOnly() && sign && IsInside(fdFocus(window), sign);
}

// Acts on the row with the focus. When only one row is left, the whole block goes instead, so no
// empty block stays in the text. If the focus is on the block but in none of its rows, several
// rows are left as they are.
void FdSignDelete(TfmFreeDoc &window)
{
    if (!FdSignDeleteEnabled(window))
        return;
    fdReportErrors([&] {
        TNvPanel *sign = window.SignPanel();
        if (window.SignRows().size() <= 1) {
            FdSignRemoveAll(window);
            return;
        }
        if (TNvPanel *row = fdFocusedSignRow(window, sign))
            fdDeleteSignRow(window, sign, row, true);
    });
}

void FdSignRowDelete(TfmFreeDoc &window, TNvPanel *row)
{
    if (window.IsReadOnly() || !row)
        return;
    if (TaskMessageDlg(QStringLiteral("Удалить текущую подпись ?"), mtConfirmation, tdbYes | tdbNo) != idYes)
        return;
    fdReportErrors([&] {
        TNvPanel *sign = window.SignPanel();
        // The confirmation dialog ran its own event loop, so the row is looked up among the
        // current rows by pointer before anything dereferences it.
        if (!sign || !window.SignRows().contains(row))
            return;
        if (window.SignRows().size() <= 1) {
            FdSignRemoveAll(window);
            return;
        }
        // Only a row that held the focus hands it on to a neighbour. Otherwise the focus stays
        // where the user was working, and the node under it is announced again after the deletion.
        if (IsInside(fdFocus(window), row)) {
            fdDeleteSignRow(window, sign, row, true);
            return;
        }
        fdDeleteSignRow(window, sign, row, false);
        QWidget *focus = fdFocus(window);
        window.NotifyNodeEdited(focus);
        if (focus == window.Editor())
            window.SetStatusText(QStringLiteral("Текст документа"));
    });
}

// Both indexes start at -1, so a document in which FindHeadAndSign stores no sign index fails the
// test. Index 0 fails too: the block has to follow at least one other item.
bool FdSignRemoveAllEnabled(TfmFreeDoc &window)
{
    int head = -1;
    int sign = -1;
    window.FindHeadAndSign(1, &head, &sign);
    return !window.IsReadOnly() && sign >= 1;
}

// Takes out the nodes, the block's text range, its entry among the document's controls and finally
// the panel widget. FdSignDelete and FdSignRowDelete come here for the last row, and the enabled
// check is repeated because they do not make it for this command.
void FdSignRemoveAll(TfmFreeDoc &window)
{
    if (!FdSignRemoveAllEnabled(window))
        return;
    fdReportErrors([&] {
        TRichViewEdit *editor = window.Editor();
        QTextDocument *document = editor->document();
        int head = -1;
        int sign = -1;
        window.FindHeadAndSign(1, &head, &sign);
        TNvPanel *panel = window.SignPanel();
        // A guarded pointer, because the focused widget may be destroyed during the removal; it
        // then reads as null and the focus is not restored to it.
        QPointer<QWidget> focused = fdFocus(window);
        const int caret = editor->textCursor().position();
        QList<TRVItem> items = editor->Items();
        // Decided while the old positions still hold. A caret in the first item gets only its
        // focus back at the end, whereas a caret further on is also put back by position.
        const bool caretInFirst = !items.isEmpty() && caret <= items.first().End;
        // the fields leave before their nodes do
        if (panel && IsInside(focused, panel)) {
            editor->setFocus(Qt::OtherFocusReason);
            focused = editor;
        }
        window.DeleteSignRowNodes(nullptr);
        items = editor->Items();
        const TRVItem item = items.at(sign);
        // The range starts at the end of the preceding item rather than at the block itself, so
        // whatever separates the two is removed with it and no empty paragraph is left behind.
        const int from = sign > 0 ? items.at(sign - 1).End : item.Start;
        {
            TFdChange change(window, fdutDelete);
            QTextCursor cursor(document);
            cursor.setPosition(from);
            // The last position a cursor may take is characterCount() - 1, as the count includes
            // the final paragraph separator. An item reaching beyond that is cut to it.
            cursor.setPosition(qMin(item.End, document->characterCount() - 1), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        TRVControls *controls = TRVControls::Of(document);
        for (int key : controls->Keys())
            if (controls->Control(key) == panel)
                controls->Remove(key);
        if (panel) {
            panel->hide();
            // The deletion is left to the event loop, so the panel outlives the current call even
            // if the command was started from one of its own widgets.
            panel->deleteLater();
        }
        // an undo would bring the block back without its nodes
        document->clearUndoRedoStacks();
        editor->Format();
        if (editor->ItemCount() == 0)
            return;
        if (!caretInFirst) {
            QTextCursor back = editor->textCursor();
            // The text has become shorter, so the old caret position is clamped to the valid
            // range. A caret at 120 in a document that now counts 100 characters goes to 99.
            back.setPosition(qBound(0, caret, document->characterCount() - 1));
            editor->setTextCursor(back);
            editor->setFocus(Qt::OtherFocusReason);
        } else if (focused) {
            focused->setFocus(Qt::OtherFocusReason);
        }
    });
}

// ---- the fields ----

QWidget *FdTargetControl(TfmFreeDoc &window, QObject *sender)
{
    Q_UNUSED(sender)
    return fdFocus(window);
}

// Installs a replacement for the built-in date dialog. Passing an empty picker brings the dialog
// back, since FdPickDate tests it before the call.
void SetFdDatePicker(TFdDatePicker picker)
{
    fdDatePicker() = std::move(picker);
}

// The date is both input and output: a valid one is preselected, an invalid one is passed to the
// dialog as 0.0. When the built-in dialog is cancelled the result is false and the date stays
// untouched. The pointer must not be null.
bool FdPickDate(QDate *date)
{
    if (fdDatePicker())
        return fdDatePicker()(date);
    if (SelectDateDlg(date->isValid() ? QDateToDateTime(*date) : 0.0) != QDialog::Accepted)
        return false;
    *date = DateTimeToQDate(SelectedDate());
    return true;
}

bool FdSelectFromDictEnabled(TfmFreeDoc &window, QObject *sender)
{
    return !window.IsReadOnly() && qobject_cast<TNvDateEdit *>(FdTargetControl(window, sender));
}

void FdSelectFromDict(TfmFreeDoc &window, QObject *sender)
{
    if (window.IsReadOnly())
        return;
    auto *field = qobject_cast<TNvDateEdit *>(FdTargetControl(window, sender));
    if (!field)
        return;
    QDate date = field->GetDate();
    if (!FdPickDate(&date))
        return;
    field->SetDate(date);
}

// Looks only at the kind of control and the read-only state. The bound node and the phrase base
// are checked when a command runs, in fdPhraseField, which then makes the command do nothing if
// either is absent.
bool FdFraseEnabled(TfmFreeDoc &window, QObject *sender)
{
    QWidget *target = FdTargetControl(window, sender);
    return !window.IsReadOnly() && qobject_cast<TNvEdit *>(target);
}

namespace {

// The text field a phrase command acts on: one bound to a node, in a
// document with a phrase base; nullptr otherwise.
TNvEdit *fdPhraseField(TfmFreeDoc &window, QObject *sender)
{
    auto *field = qobject_cast<TNvEdit *>(FdTargetControl(window, sender));
    if (window.IsReadOnly() || !field || fdIsNone(field->Node()) || fdIsNone(fdPhraseBase(window)))
        return nullptr;
    return field;
}

} // namespace

void FdSelectFromFrase(TfmFreeDoc &window, QObject *sender)
{
    fdReportErrors([&] {
        TNvEdit *field = fdPhraseField(window, sender);
        if (!field)
            return;
        const TPyObject node = field->Node();
        // The document object runs the choice and works on the node itself. Any result other than
        // true ends the command before the field or the node is touched here.
        if (!window.DocumentObject()
                 .callMethod(QStringLiteral("select_frase"), {QVariant::fromValue(node)})
                 .isTrue())
            return;
        {
            window.BeginLoading();
            const auto done = qScopeGuard([&] { window.EndLoading(); });
            field->setText(node.callMethod(QStringLiteral("getviewvalue")).str());
        }
        // The node is written from the field, not from the string it supplied, so it ends up with
        // the text exactly as the control holds it. This comes before datachange, so the document
        // object sees the final value.
        node.callMethod(QStringLiteral("set_value"), {field->text()});
        window.DocumentChanged();
        window.DocumentObject().callMethod(QStringLiteral("datachange"), {QVariant::fromValue(node)});
    });
}

void FdAddToFrase(TfmFreeDoc &window, QObject *sender)
{
    fdReportErrors([&] {
        if (TNvEdit *field = fdPhraseField(window, sender))
            window.DocumentObject().callMethod(QStringLiteral("append_frase"),
                                               {QVariant::fromValue(field->Node())});
    });
}

// ---- text styles ----

QList<QPair<int, int>> FdSelectionRanges(const QTextCursor &cursor)
{
    QList<QPair<int, int>> ranges;
    if (cursor.hasComplexSelection()) {
        QTextTable *table = cursor.currentTable();
        int row = 0;
        int rows = 0;
        int col = 0;
        int cols = 0;
        cursor.selectedTableCells(&row, &rows, &col, &cols);
        for (int r = row; table && r < row + rows; ++r)
            for (int c = col; c < col + cols; ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // cellAt() returns the same merged cell for each grid place it covers, so a cell
                // is taken only at its own top left place. A cell spanning two columns is thus
                // converted once, not twice.
                if (cell.row() == r && cell.column() == c)
                    ranges.append({cell.firstPosition(), cell.lastPosition()});
            }
    } else if (cursor.hasSelection()) {
        ranges.append({cursor.selectionStart(), cursor.selectionEnd()});
    }
    return ranges;
}

// Style 0 is the base itself. Indexes 1 to 6 do not count as derived whatever their font; from 7
// on, a style counts if it has no protection and SameFont matches it with style 0.
bool FdDerivedFromBase(TRichViewEdit *editor, int index)
{
    const TRVStyle *style = editor->Style();
    if (index < 0 || index >= style->TextStyles.size())
        return false;
    if (index == 0)
        return true;
    const TRVTextStyle &t = style->TextStyles.at(index);
    return index >= 7 && t.Protection == 0 && t.SameFont(style->TextStyles.at(0), true);
}

// Converts by the editing rules, which map an old style index and a code to a new index. Without a
// selection only the format for the next typed text changes. The caller opens the TFdChange, so
// that several conversions can share one undo step.
void FdConvertTextStyle(TfmFreeDoc &window, QTextCursor &cursor, int code)
{
    TRichViewEdit *editor = window.Editor();
    TFreeDocEditing *rules = window.Editing();
    TRVStyle *style = editor->Style();
    const QList<QPair<int, int>> ranges = FdSelectionRanges(cursor);
    if (ranges.isEmpty()) {
        const QTextCharFormat current = editor->currentCharFormat();
        const int from = current.intProperty(rvpTextStyle);
        const int to = rules->ConvertTextStyle(from, code, true);
        // A missing style property reads as 0, the same as the base style. The second test catches
        // that case, so that text without the property gets a real style even if the index stays
        // 0.
        if (to != from || !current.hasProperty(rvpTextStyle))
            editor->setCurrentCharFormat(style->CharFormat(to));
        return;
    }
    QTextDocument *document = editor->document();
    QTextCursor piece(document);
    for (const auto &[from, to] : ranges) {
        // The comparison includes a paragraph that starts exactly at the end of the range. That is
        // needed for a cell whose last paragraph is empty, because its start equals the cell's
        // last position.
        for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
             block = block.next()) {
            // The runs are collected first and changed afterwards, since setting a format can
            // split or merge fragments and would upset the iterator. Embedded controls are left
            // out and keep their own format.
            QList<QPair<QPair<int, int>, QTextCharFormat>> runs;
            for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f) {
                const QTextFragment fragment = f.fragment();
                const int a = qMax(from, fragment.position());
                const int b = qMin(to, fragment.position() + fragment.length());
                if (a < b && fragment.charFormat().objectType() != RVControlObjectType)
                    runs.append({{a, b}, fragment.charFormat()});
            }
            for (const auto &[range, format] : runs) {
                const int old = format.intProperty(rvpTextStyle);
                const int now = rules->ConvertTextStyle(old, code, false);
                if (now == old && format.hasProperty(rvpTextStyle))
                    continue;
                QTextCharFormat next = style->CharFormat(now);
                // setCharFormat replaces the complete format, so the tag and the checkpoint have
                // to be carried over by hand or the run would lose them.
                for (int property : {int(rvpTag), int(rvpCheckpoint)})
                    if (format.hasProperty(property))
                        next.setProperty(property, format.property(property));
                piece.setPosition(range.first);
                piece.setPosition(range.second, QTextCursor::KeepAnchor);
                piece.setCharFormat(next);
            }
            // an empty paragraph keeps its style in its own format
            if (block.length() <= 1) {
                const int old = block.charFormat().intProperty(rvpTextStyle);
                piece.setPosition(block.position());
                piece.setBlockCharFormat(style->CharFormat(rules->ConvertTextStyle(old, code, false)));
            }
        }
    }
}

void FdConvertParaStyle(TfmFreeDoc &window, QTextCursor &cursor, int code)
{
    TRichViewEdit *editor = window.Editor();
    TRVStyle *style = editor->Style();
    QTextDocument *document = editor->document();
    QList<QPair<int, int>> ranges = FdSelectionRanges(cursor);
    // A bare caret becomes a range of zero length, so the loop below visits just the paragraph it
    // stands in.
    if (ranges.isEmpty())
        ranges.append({cursor.position(), cursor.position()});
    QTextCursor at(document);
    for (const auto &[from, to] : ranges)
        for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
             block = block.next()) {
            const int old = block.blockFormat().intProperty(rvpParaStyle);
            const int now = window.Editing()->ConvertParaStyle(old, code);
            if (now != old || !block.blockFormat().hasProperty(rvpParaStyle))
                fdSetBlockPara(style, at, block, now);
        }
}

int FdCurrentTextStyle(TfmFreeDoc &window)
{
    return fdCaretItem(window.Editor()).Style;
}

// Tells whether the command is available and, through checked, whether its button is down: code 1
// reads bold, other codes italic. For a selection of table cells the command stays available but
// checked remains false, as a single style cannot speak for them.
bool FdFontStyleEnabled(TfmFreeDoc &window, int code, bool *checked)
{
    *checked = false;
    if (window.IsReadOnly())
        return false;
    const TFdCaretItem item = fdCaretItem(window.Editor());
    if (!item.Text)
        return false;
    if (!window.Editor()->textCursor().hasComplexSelection()) {
        const TRVTextStyle &style =
            window.Editor()->Style()->TextStyles.at(window.Editor()->Style()->ValidText(item.Style));
        *checked = code == 1 ? style.Bold : style.Italic;
    }
    return true;
}

void FdFontStyle(TfmFreeDoc &window, int code)
{
    if (window.IsReadOnly())
        return;
    QTextCursor cursor = window.Editor()->textCursor();
    TFdChange change(window, fdutEdit);
    FdConvertTextStyle(window, cursor, code);
}

// Without a selection the caret's item must open its paragraph, because FdStyleText then converts
// the whole paragraph. Code 1 has further limits: it is refused inside a table, for styles from 3
// up that are not derived from the base, and for text longer than 250 characters.
bool FdStyleTextEnabled(TfmFreeDoc &window, int code)
{
    if (window.IsReadOnly())
        return false;
    TRichViewEdit *editor = window.Editor();
    const QTextCursor cursor = editor->textCursor();
    const TFdCaretItem item = fdCaretItem(editor);
    if (!item.Text || cursor.hasComplexSelection())
        return false;
    if (!cursor.hasSelection() && !item.First)
        return false;
    if (code != 1)
        return true;
    if (cursor.currentTable())
        return false;
    if (item.Style >= 3 && !FdDerivedFromBase(editor, item.Style))
        return false;
    const QString text = cursor.hasSelection() ? cursor.selectedText() : item.ItemText;
    return text.size() <= 250;
}

// Code 0 turns text back to plain and code 1 makes it a title, styles 1 and 2 being the titled
// ones. A selection is first cut out into paragraphs of its own; a bare caret stands for its whole
// paragraph and returns to its place afterwards.
void FdStyleText(TfmFreeDoc &window, int code)
{
    TRichViewEdit *editor = window.Editor();
    QTextCursor cursor = editor->textCursor();
    if (window.IsReadOnly() || cursor.hasComplexSelection())
        return;
    QTextDocument *document = editor->document();
    TRVStyle *style = editor->Style();
    const TFdCaretItem item = fdCaretItem(editor);
    const bool titled = item.Style == 1 || item.Style == 2;
    int restore = -1;
    TFdChange change(window, fdutEdit);
    QTextCursor group(document);
    if (cursor.hasSelection()) {
        int from = cursor.selectionStart();
        int to = cursor.selectionEnd();
        const QTextBlock first = document->findBlock(from);
        const QTextBlock last = document->findBlock(to);
        const bool atStart = from == first.position();
        const bool atEnd = to == last.position() + last.length() - 1;
        // the selected text stands as paragraphs of its own
        QTextCursor split(document);
        // The end is split first so that the start position stays valid. Selecting 12 to 14 in
        // "abcdef", which begins at 10, inserts a break at 14 and then one at 12. The second break
        // pushes the text on by one, so "cd" is now at 13 to 15.
        if (!atEnd) {
            split.setPosition(to);
            split.insertBlock();
        }
        if (!atStart) {
            split.setPosition(from);
            split.insertBlock();
            ++from;
            ++to;
        }
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
    } else {
        // Nothing to do if the paragraph already has the wanted kind. The open TFdChange then
        // closes without an edit and reports no change.
        if (!item.First || (code == 0 && !titled) || (code == 1 && titled))
            return;
        restore = cursor.position();
        const QTextBlock block = cursor.block();
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    }
    if (code == 0) {
        FdConvertTextStyle(window, cursor, 100);
        if (titled)
            FdConvertParaStyle(window, cursor, 100);
    } else {
        const QTextBlock next = document->findBlock(cursor.selectionEnd()).next();
        QTextTable *table = next.isValid() ? QTextCursor(next).currentTable() : nullptr;
        // A title whose next paragraph lies in a table gets text code 102 and paragraph style 5
        // directly; elsewhere both styles go through the conversion rules.
        if (table && table->firstPosition() - 1 <= next.position()) {
            FdConvertTextStyle(window, cursor, 102);
            for (const auto &[from, to] : FdSelectionRanges(cursor))
                for (QTextBlock b = document->findBlock(from); b.isValid() && b.position() <= to;
                     b = b.next())
                    fdSetBlockPara(style, group, b, 5);
        } else {
            FdConvertTextStyle(window, cursor, 101);
            FdConvertParaStyle(window, cursor, 103);
        }
    }
    // The conversions change formats but not the text, so the remembered position still points to
    // the same character.
    if (restore >= 0) {
        cursor.setPosition(restore);
        editor->setTextCursor(cursor);
        editor->Format();
        editor->viewport()->update();
    } else {
        editor->setTextCursor(cursor);
    }
}

// The pair holds the checked states of the plain and the title command, in that order. Exactly one
// of them is true, as the second is the negation of the first.
QPair<bool, bool> FdStyleChecks(TfmFreeDoc &window)
{
    const int style = FdCurrentTextStyle(window);
    const bool titled = style == 1 || style == 2;
    return {!titled, titled};
}
