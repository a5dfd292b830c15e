// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdediting.h"

#include "pymodules/zrnxmldocs/freedoc/fdactions.h"
#include "pymodules/zrnxmldocs/freedoc/fdforeign.h"
#include "pymodules/zrnxmldocs/freedoc/fdtables.h"
#include "pymodules/zrnxmldocs/freedoc/fdundo.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"
#include "pymodules/zrnxmldocs/freedoc/nvcontrols.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextTable>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace {

// The key of an action's shortcut or extra keys.
bool fdeMatches(const QKeyEvent *event, const QAction *action)
{
    // The pressed combination carries its modifiers, and two key sequences are equal just when
    // both match, so Ctrl+Shift+Z does not answer to a shortcut of Ctrl+Z.
    const QKeySequence pressed(event->keyCombination());
    for (const QKeySequence &key : action->shortcuts())
        if (key == pressed)
            return true;
    return false;
}

// The tag of the control a paragraph hosts; empty when it hosts none.
QString fdeBlockControlTag(const QTextBlock &block)
{
    // The first control found in the paragraph decides. Its tag is read from the character format
    // of the object that stands for it in the text, so no widget is looked up.
    for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f)
        if (f.fragment().charFormat().objectType() == RVControlObjectType)
            return f.fragment().charFormat().stringProperty(rvpTag);
    return QString();
}

} // namespace

// The window is also the QObject parent, so it deletes this object and the plain m_window pointer
// does not outlive its target.
TFreeDocEditing::TFreeDocEditing(TfmFreeDoc *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("FreeDocEditing"));
}

TRichViewEdit *TFreeDocEditing::editor() const
{
    return m_window->Editor();
}

// Wires the editor to this object. The change handler is tied to the document the editor holds at
// this moment, so a document set later would not reach rveRichViewEditChange without a new
// connection. A second call would connect the signals twice.
void TFreeDocEditing::BindEditor()
{
    TRichViewEdit *e = editor();
    // The filter sits on the editor itself and not on its viewport, since keys, shortcut overrides
    // and input method events go to the widget with the focus.
    e->installEventFilter(this);
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(e, &QWidget::customContextMenuRequested, this, [this, e](const QPoint &pos) {
        if (m_window->Actions()->BuildRichEditPopup(e->viewport(), pos))
            m_window->Actions()->RichEditPopup()->popup(e->viewport()->mapToGlobal(pos));
    });
    connect(e->document(), &QTextDocument::contentsChanged, this, [this] { rveRichViewEditChange(); });
    connect(e, &QTextEdit::cursorPositionChanged, this, [this] { rveRichViewEditCaretMove(); });
    connect(e, &QTextEdit::currentCharFormatChanged, this, [this] { trackCurrentStyles(); });
    connect(e, &QTextEdit::selectionChanged, this,
            [this] { m_window->SetStatusText(QStringLiteral("Текст документа")); });
    // what the editor copies: the document's own format beside HTML and text
    e->OnCreateMimeData = [this](const QTextCursor &selection) {
        return FreeDocMimeData(m_window, selection);
    };
    // what comes in by a drop or the middle button goes the paste's way
    e->OnInsertFromMimeData = [this](const QMimeData *data) {
        // A refusal answers true just as an insertion does, so the caller cannot tell the two
        // apart.
        if (m_window->IsReadOnly() || !EditAllowed())
            return true;
        InsertMimeData(m_window, data, PasteFlags());
        return true;
    };
    ApplyPasteMode();
}

// Ties a field of the blocks to the undo records, the context menu and the state of the actions.
// It also follows the field through a change of parent and through its destruction, so that its
// records do not outlast their place.
void TFreeDocEditing::BindField(TNvCustomEdit *field)
{
    field->OnRecordChange = [this](TNvCustomEdit *f) { m_window->Undo()->RecordFieldChange(f); };
    field->OnContextMenu = [this](TNvCustomEdit *f, const QPoint &global) {
        // The field takes the focus before the menu is built, so the menu and its commands find it
        // as the focused control.
        f->setFocus(Qt::MouseFocusReason);
        m_window->Actions()->BuildControlEditPopup();
        m_window->Actions()->ControlEditPopup()->popup(global);
    };
    connect(field, &QLineEdit::selectionChanged, this, [this] { m_window->Actions()->PostUpdateUI(); });
    connect(field, &QLineEdit::textChanged, this, [this] { m_window->Actions()->PostUpdateUI(); });
    field->PreviousText = field->text();
    // a panel (or the field) that moves to another parent takes its records along
    field->installEventFilter(this);
    // The climb ends at the first parent that is no TNvPanel, or at none. Several fields may share
    // a panel: Qt moves a filter that is installed again instead of adding it twice, so the
    // panel's events still come once.
    for (QWidget *w = field->parentWidget(); qobject_cast<TNvPanel *>(w); w = w->parentWidget())
        w->installEventFilter(this);
    // a field that goes takes its records along: undo never writes into a freed field
    connect(field, &QObject::destroyed, m_window->Undo(),
            [undo = m_window->Undo(), name = field->objectName()] {
                // By the time destroyed is emitted the derived part of the field is gone, hence
                // the name copied at binding and the null field. A field renamed after binding
                // would be purged under its old name. The undo object is the connection's context,
                // so the call is dropped if that object goes first.
                undo->PurgeFieldUndoNamed(name, nullptr, true, true);
            });
}

// ---- operations ----

void TFreeDocEditing::ApplyPasteMode()
{
    // simple paste: plain text in and out; else the native format and HTML too
    const bool simple = m_window->Settings().SimplePaste;
    // The mode is pushed into the editors here, while PasteFlags reads the setting at each paste.
    // After a change of the setting this has to run again, or the two disagree.
    for (TRichViewEdit *e : {editor(), m_window->RVE1(), m_window->RVE2()})
        e->setAcceptRichText(!simple);
}

int TFreeDocEditing::PasteFlags() const
{
    return m_window->Settings().SimplePaste ? fdpfText : fdpfText | fdpfUnicode | fdpfNative;
}

// Index of the item at the caret, or -1 with the offset left untouched. An item owns its End just
// when the next one starts later or there is none: with items 0 to 5 and 5 to 9, position 5 is the
// second at offset 0, while with items 0 to 5 and 6 to 9 it is the first at offset 5.
int TFreeDocEditing::currentItem(int *offset) const
{
    const QList<TRVItem> items = editor()->Items();
    const int pos = editor()->textCursor().position();
    for (int i = 0; i < items.size(); ++i) {
        const TRVItem &item = items.at(i);
        if (pos >= item.Start &&
            (pos < item.End || (pos == item.End && (i + 1 >= items.size() || items.at(i + 1).Start > pos)))) {
            if (offset)
                *offset = pos - item.Start;
            return i;
        }
    }
    return -1;
}

// A cursor reports the format of the character before it, so a copy moved one character on is
// asked as well. A label that touches the caret on either side therefore counts.
bool TFreeDocEditing::CurrentItemIsLabel() const
{
    const QTextCharFormat format = editor()->textCursor().charFormat();
    QTextCursor next = editor()->textCursor();
    next.movePosition(QTextCursor::NextCharacter);
    return format.hasProperty(rvpCheckpoint) || next.charFormat().hasProperty(rvpCheckpoint);
}

// The whole paragraph of the caret is searched, so the answer is true for a caret elsewhere on the
// control's line too.
bool TFreeDocEditing::CurrentItemIsControl() const
{
    const QTextBlock block = editor()->textCursor().block();
    for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f)
        if (f.fragment().charFormat().objectType() == RVControlObjectType)
            return true;
    return false;
}

// Tests whether the selection covers all between the head and the sign, and on success also
// shrinks it to exactly that. Callers rely on this side effect: deleteWholeBody removes whatever
// is selected, so the blocks survive a select-all. A failed test leaves the selection as it was.
bool TFreeDocEditing::IsWholeBodySelected()
{
    QTextCursor cursor = editor()->textCursor();
    if (!cursor.hasSelection())
        return false;
    int head = -1;
    int sign = -1;
    m_window->FindHeadAndSign(2, &head, &sign);
    const QList<TRVItem> items = editor()->Items();
    QTextDocument *doc = editor()->document();
    // The body runs from the paragraph after the head to the end of the paragraph before the sign.
    // With the head alone in a paragraph at 0 (length 2) and the sign at 10 that is 2 to 9, so a
    // selection of 0 to 11 passes and becomes 2 to 9.
    const int bodyStart = head >= 0 ? doc->findBlock(items.at(head).Start).next().position() : 0;
    const int bodyEnd = sign >= 0 ? items.at(sign).Start - 1 : doc->characterCount() - 1;
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    const bool startOk = head >= 0 ? from <= bodyStart : from == 0;
    const bool endOk = sign >= 0 ? to >= bodyEnd : to >= doc->characterCount() - 1;
    // With no paragraph between the blocks the end falls before the start (head at 0, sign at 2:
    // start 2, end 1), and there is no body to select.
    if (!startOk || !endOk || bodyEnd < bodyStart)
        return false;
    cursor.setPosition(bodyStart);
    cursor.setPosition(bodyEnd, QTextCursor::KeepAnchor);
    editor()->setTextCursor(cursor);
    return true;
}

// Leaves the caret in a base paragraph below the head, for use once the body has been removed. An
// existing paragraph there is reused and reformatted, its text untouched. Without a head nothing
// is done.
void TFreeDocEditing::RestoreEmptyBody()
{
    int head = -1;
    int sign = -1;
    m_window->FindHeadAndSign(2, &head, &sign);
    if (head < 0)
        return;
    const QList<TRVItem> items = editor()->Items();
    QTextDocument *doc = editor()->document();
    QTextBlock after = doc->findBlock(items.at(head).Start).next();
    QTextCursor cursor(doc);
    TRVStyle *style = editor()->Style();
    // If the sign's paragraph comes straight after the head's, reusing it would give the sign the
    // base formats and put the caret into its line, so that case counts as no paragraph at all.
    const bool signNext = sign >= 0 && after.isValid() && after.contains(items.at(sign).Start);
    if (!after.isValid() || signNext) {
        // no paragraph between the blocks: one is made
        cursor.setPosition(doc->findBlock(items.at(head).Start).position() + 1);
        // The break goes in one position after the start of the head's paragraph, that is behind
        // the head's object, so the head keeps its own line and the new paragraph follows it.
        cursor.insertBlock(style->BlockFormat(0), style->CharFormat(0));
    } else {
        cursor.setPosition(after.position());
    }
    // one empty "Left" paragraph of the base text
    cursor.setBlockFormat(style->BlockFormat(0));
    // The block character format serves the paragraph while it is empty, and the cursor's own
    // format serves the text typed next. Both are set so that the two agree.
    cursor.setBlockCharFormat(style->CharFormat(0));
    cursor.setCharFormat(style->CharFormat(0));
    editor()->setTextCursor(cursor);
}

// Expects the selection that IsWholeBodySelected has just narrowed to the body. Called with
// another selection it would remove that one, blocks included.
void TFreeDocEditing::deleteWholeBody(bool cut)
{
    // The group lives until the function returns, so the removal and the paragraph that
    // RestoreEmptyBody puts back both fall inside it.
    TFreeDocUndoGroup group(m_window->Undo(), fdutDelete);
    QTextCursor cursor = editor()->textCursor();
    if (cut) {
        // The copy has to come before the removal, since it takes the editor's current selection.
        editor()->copy();
        SetClipboardLocale(1049);
    }
    cursor.removeSelectedText();
    editor()->setTextCursor(cursor);
    RestoreEmptyBody();
}

void TFreeDocEditing::CutOrDelete(bool cut)
{
    if (m_window->IsReadOnly())
        return;
    // This test comes before EditAllowed, which refuses a selection that reaches over the head or
    // the sign. A select-all would otherwise be turned down instead of being narrowed and deleted.
    if (IsWholeBodySelected()) {
        deleteWholeBody(cut);
        return;
    }
    if (!EditAllowed())
        return;
    if (cut) {
        editor()->cut();
        SetClipboardLocale(1049);
    } else {
        // With no selection this does nothing: a delete command without a selection does not take
        // the character after the caret.
        editor()->textCursor().removeSelectedText();
    }
}

// Selects from the paragraph after the head to the end of the one before the sign, or to the
// document's ends where a block is absent. With noFocus set, both the focus change and the
// explicit repaint are left out.
void TFreeDocEditing::SelectBody(bool noFocus)
{
    int head = -1;
    int sign = -1;
    m_window->FindHeadAndSign(2, &head, &sign);
    const QList<TRVItem> items = editor()->Items();
    QTextDocument *doc = editor()->document();
    if (!noFocus)
        editor()->setFocus(Qt::OtherFocusReason);
    const int from =
        head >= 0 ? qMin(doc->characterCount() - 1, doc->findBlock(items.at(head).Start).next().position())
                  : 0;
    // The lower bound keeps the selection from running backwards. With the head at 0 and the sign
    // at 2, from is 2 and the sign gives 1, so both ends become 2 and the selection is empty.
    const int to = sign >= 0 ? qMax(from, items.at(sign).Start - 1) : doc->characterCount() - 1;
    QTextCursor cursor(doc);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor()->setTextCursor(cursor);
    if (!noFocus)
        editor()->viewport()->update();
}

// Puts the caret at the item after the head: in the first cell if that is a table, at its start
// otherwise. With no head the document's start is used, and with nothing after the head the head's
// own end.
void TFreeDocEditing::MoveCaretToBody()
{
    const QList<TRVItem> items = editor()->Items();
    if (items.isEmpty())
        return;
    int head = -1;
    int sign = -1;
    m_window->FindHeadAndSign(0, &head, &sign);
    QTextCursor cursor(editor()->document());
    if (head < 0)
        cursor.setPosition(0);
    else if (head + 1 < items.size())
        cursor.setPosition(items.at(head + 1).Kind == TRVItemKind::Table
                               ? items.at(head + 1).Table->firstPosition()
                               : items.at(head + 1).Start);
    else
        cursor.setPosition(items.at(head).End);
    editor()->setTextCursor(cursor);
    editor()->viewport()->update();
    // A hidden editor gets the caret but not the focus.
    if (editor()->isVisible())
        editor()->setFocus(Qt::OtherFocusReason);
}

// Selects a label together with what follows it, up to the next label. For labels at items 3 and 6
// the range goes from the end of item 2 to the end of item 5, so the break before the label is
// inside and the one before the next label is not.
void TFreeDocEditing::SelectLabelRange(int item, bool noRepaint)
{
    const QList<TRVItem> items = editor()->Items();
    // Item 0 is turned away as well, because the range starts at the end of the item before the
    // label.
    if (item <= 0 || item >= items.size() || items.at(item).Kind != TRVItemKind::Label)
        return;
    int head = -1;
    int sign = -1;
    m_window->FindHeadAndSign(1, &head, &sign);
    const int from = items.at(item - 1).End;
    int to = -1;
    for (int i = item + 1; i < items.size(); ++i)
        if (items.at(i).Kind == TRVItemKind::Label) {
            to = items.at(i - 1).End;
            break;
        }
    if (to < 0)
        to = sign >= 0 ? items.at(sign - 1).Start : editor()->document()->characterCount() - 1;
    QTextCursor cursor(editor()->document());
    cursor.setPosition(from);
    cursor.setPosition(qMax(from, to), QTextCursor::KeepAnchor);
    editor()->setTextCursor(cursor);
    if (!noRepaint)
        editor()->viewport()->update();
}

// The paste is posted to the event loop, and calls made before it runs fold into one. Whether it
// is allowed is asked in PasteNow, by the state at that later moment.
void TFreeDocEditing::Paste()
{
    if (m_pastePosted)
        return;
    m_pastePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before the paste, so a request made while PasteNow runs is
            // posted anew and not lost.
            m_pastePosted = false;
            PasteNow();
        },
        Qt::QueuedConnection);
}

// Only a CR, alone or before an LF, becomes a space, and a lone LF vanishes: "a\r\nb\nc" gives "a
// bc". Callers must bring line breaks to CRLF first, as PasteNow does.
QString TFreeDocEditing::FlattenPastedText(const QString &text)
{
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    flat.remove(u'\n');
    flat.replace(u'\r', u' ');
    return flat;
}

void TFreeDocEditing::PasteNow()
{
    if (m_window->IsReadOnly() || !EditAllowed())
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return;
    // Text without the property reads as style 0 and so takes the general way at the end.
    const int style = editor()->textCursor().charFormat().intProperty(rvpTextStyle);
    if (style == 1 || style == 2 || style == 3) {
        // titles, captions and protected text take the text alone, on one line
        if (data->hasText()) {
            QString text = data->text();
            // Every break is first made an LF and then a CRLF. Without the first step an existing
            // CRLF would become CR CR LF and leave two spaces after flattening. "a\r\nb\nc" ends
            // as "a b c".
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(u'\n', QLatin1String("\r\n"));
            editor()->textCursor().insertText(FlattenPastedText(text));
        }
        return;
    }
    InsertMimeData(m_window, data, PasteFlags());
}

// The one gate for edits at the caret or over the selection, asked by typing, paste, cut, drop and
// input methods. It changes nothing, so it may be asked at any time.
bool TFreeDocEditing::EditAllowed()
{
    // While a document is loading, edits pass before the read-only test, so a read-only window can
    // still be filled.
    if (m_window->LoadingDepth() > 0)
        return true;
    if (m_window->IsReadOnly())
        return false;
    const QTextCursor cursor = editor()->textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    // the blocks are never part of an edit: before the head, on or over the blocks (the head is
    // the first paragraph, the sign the last; no walk of the items for every key)
    QTextDocument *doc = editor()->document();
    const QTextBlock first = doc->begin();
    const QTextBlock last = doc->lastBlock();
    // The caret's paragraph and the start of the selection are both tested, as the selection may
    // have been drawn in either direction. With a head paragraph at 0 of length 2, positions 0 and
    // 1 are refused and 2 is allowed.
    if (fdeBlockControlTag(first) == QLatin1String("DocumentHead") &&
        (cursor.block() == first || from < first.position() + first.length()))
        return false;
    // A selection that ends at the very start of the sign's paragraph is refused too, because
    // removing it would take the break and join the sign to the body. With the sign's paragraph at
    // 10, an end of 9 passes and 10 does not.
    if (last != first && fdeBlockControlTag(last) == QLatin1String("DocumentSign") &&
        (cursor.block() == last || to >= last.position()))
        return false;
    // before a table on the table's own line
    if (!cursor.hasSelection() && cursor.block().length() <= 1) {
        const QTextBlock next = cursor.block().next();
        QTextCursor probe(editor()->document());
        if (next.isValid()) {
            probe.setPosition(next.position());
            // Comparing with the caret's own table keeps an empty cell followed by another cell of
            // the same table from being taken for a line before a table.
            if (probe.currentTable() && probe.currentTable() != cursor.currentTable()) {
                const QTextBlock previous = cursor.block().previous();
                QTextCursor before(editor()->document());
                if (previous.isValid()) {
                    before.setPosition(previous.position());
                    // the line between the head's block and a table stays open to text
                    if (!before.currentTable())
                        return true;
                }
                // Reached when the empty line opens the document or lies straight after another
                // table. There it serves as the gap Qt keeps before a table and takes no text.
                return false;
            }
        }
    }
    return true;
}

// The placement says where the caret goes: 0 the item's start, 2 one character past the start, 3
// one character before the end, 4 the line below, and any other value the end. An index out of
// range is ignored, which lets callers pass the neighbour of the first item or an index that was
// not found.
void TFreeDocEditing::PlaceCaret(int item, int placement)
{
    const QList<TRVItem> items = editor()->Items();
    if (item < 0 || item >= items.size())
        return;
    TRichViewEdit *e = editor();
    const TRVItem &it = items.at(item);
    // Taken before the caret moves, in global coordinates, so that the control entered can be
    // given the column the caret came from.
    const int caretX = e->viewport()->mapToGlobal(e->cursorRect().center()).x();
    // a block's panel: the step right (left) goes into its first (last) field
    if (it.Kind == TRVItemKind::Control && it.Control && (placement == 2 || placement == 3)) {
        e->EnterControl(it.Control, placement == 2 ? 0 : 1, caretX);
        return;
    }
    QTextDocument *doc = e->document();
    QTextCursor cursor(doc);
    const bool table = it.Kind == TRVItemKind::Table;
    if (table && placement == 4) {
        // one line down from the table's end: the line below it (past the table's own empty
        // line), or the fields of the block that stands there
        QTextBlock below = doc->findBlock(it.Table->lastPosition() + 1);
        // One empty line is skipped, but not when it hosts a block or is the last paragraph, where
        // the caret has to stay.
        if (below.length() <= 1 && !RVBlockControl(doc, below) && below.next().isValid())
            below = below.next();
        if (QWidget *control = RVBlockControl(doc, below)) {
            e->EnterControl(control, 2, caretX);
            return;
        }
        cursor.setPosition(below.position());
        e->setTextCursor(cursor);
        return;
    }
    // A table's bounds are widened by one on each side, to the end of the paragraph before it and
    // the start of the one after. One step inward, as placements 2 and 3 take, then lands in the
    // first or the last cell.
    const int start = table ? it.Table->firstPosition() - 1 : it.Start;
    const int end = table ? it.Table->lastPosition() + 1 : it.End;
    cursor.setPosition(placement == 0 || placement == 2 ? start : end);
    if (placement == 2)
        cursor.movePosition(QTextCursor::NextCharacter);
    else if (placement == 3)
        cursor.movePosition(QTextCursor::PreviousCharacter);
    else if (placement == 4)
        cursor.movePosition(QTextCursor::NextBlock);
    e->setTextCursor(cursor);
}

// ---- style conversions ----

int TFreeDocEditing::ConvertParaStyle(int style, int code)
{
    TRVStyle *s = editor()->Style();
    // Codes 100 and 103 name a style outright and pass over the protection checked below. Codes 1
    // to 3 ask for an alignment of the current style, and any other code gives the style back
    // unchanged.
    if (code == 100)
        return 0;
    if (code == 103)
        return 3;
    if (code < 1 || code > 3)
        return style;
    const int index = s->ValidPara(style);
    if (s->ParaStyles.at(index).Protected)
        return style;
    const Qt::Alignment align = code == 1 ? Qt::AlignLeft : code == 2 ? Qt::AlignHCenter : Qt::AlignRight;
    // Formatting is expressed by style numbers, so the answer is the index of a style like this
    // one with the wanted alignment, not a changed copy of the paragraph's format.
    return FindParaStyleLike(*s, index, align);
}

int TFreeDocEditing::ConvertTextStyle(int style, int code, bool caretOnly)
{
    TRVStyle *s = editor()->Style();
    if (code == 100)
        return 0;
    if (code == 101)
        return 1;
    if (code == 102)
        return 2;
    if (code != 1 && code != 2)
        return style;
    const int index = s->ValidText(style);
    const TRVTextStyle &t = s->TextStyles.at(index);
    if (t.Protection & rvprStyleProtect)
        return style;
    // At a bare caret a style protected at the paragraph start is kept as well. Over a selection
    // this flag does not hinder the conversion.
    if (caretOnly && (t.Protection & rvprParaStartProtect))
        return style;
    TFreeDocAction *bold = m_window->Actions()->Action(QStringLiteral("actFormatFontBold"));
    TFreeDocAction *italic = m_window->Actions()->Action(QStringLiteral("actFormatFontItalic"));
    // exactly bold (or italic) as ticked, else without it: bold over italic gives bold alone
    bool wantBold = t.Bold;
    bool wantItalic = t.Italic;
    // The wish is read from the tick of the action, so the action must have been toggled before
    // the conversion runs, and a missing action counts as not ticked. Unticking one leaves the
    // other alone: bold off over an italic style stays italic.
    if (code == 1) {
        wantBold = bold && bold->isChecked();
        wantItalic = wantBold ? false : t.Italic;
    } else {
        wantItalic = italic && italic->isChecked();
        wantBold = wantItalic ? false : t.Bold;
    }
    return FindTextStyleLike(*s, index, wantBold, wantItalic);
}

// Works on each paragraph the selection touches, on the typing format at a bare caret, or on each
// run of the selected text. The edit blocks make a change over many paragraphs or runs a single
// step for the document.
void TFreeDocEditing::ApplyStyleConversion(int code, bool paragraph)
{
    TRichViewEdit *e = editor();
    QTextCursor cursor = e->textCursor();
    TRVStyle *s = e->Style();
    if (paragraph) {
        QTextCursor walk(e->document());
        walk.setPosition(cursor.selectionStart());
        const int end = cursor.selectionEnd();
        walk.beginEditBlock();
        while (true) {
            const int para = walk.blockFormat().intProperty(rvpParaStyle);
            const int converted = ConvertParaStyle(para, code);
            if (converted != para)
                walk.setBlockFormat(s->BlockFormat(converted));
            // The walk goes on while the paragraph ends at or before the selection's end, so a
            // paragraph at whose very start the selection ends is converted too: with paragraphs
            // at 0 and 5, a selection of 0 to 5 changes both.
            if (walk.block().position() + walk.block().length() > end ||
                !walk.movePosition(QTextCursor::NextBlock))
                break;
        }
        walk.endEditBlock();
        return;
    }
    if (!cursor.hasSelection()) {
        const int style = cursor.charFormat().intProperty(rvpTextStyle);
        // There is no text to change, so the cursor carries the format for what is typed next, and
        // it has to be handed back to the editor to take effect.
        cursor.setCharFormat(s->CharFormat(ConvertTextStyle(style, code, true)));
        e->setTextCursor(cursor);
        return;
    }
    // each run of the selection by its own style
    QTextDocument *doc = e->document();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    QTextCursor edit(doc);
    edit.beginEditBlock();
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to;
         block = block.next())
        for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f) {
            const QTextFragment fragment = f.fragment();
            // The run is cut to the selection: a run of 10 to 20 under a selection of 15 to 30 is
            // changed from 15 to 20.
            const int a = qMax(from, fragment.position());
            const int b = qMin(to, fragment.position() + fragment.length());
            // A control's character is passed over, since a plain text format would replace the
            // object format that makes it a control.
            if (a >= b || fragment.charFormat().objectType() == RVControlObjectType)
                continue;
            const int style = fragment.charFormat().intProperty(rvpTextStyle);
            QTextCharFormat format = s->CharFormat(ConvertTextStyle(style, code, false));
            // setCharFormat replaces the whole format, so a tag on the run has to be carried over
            // or it would be lost.
            if (fragment.charFormat().hasProperty(rvpTag))
                format.setProperty(rvpTag, fragment.charFormat().property(rvpTag));
            edit.setPosition(a);
            edit.setPosition(b, QTextCursor::KeepAnchor);
            edit.setCharFormat(format);
        }
    edit.endEditBlock();
}

// ---- handlers ----

void TFreeDocEditing::trackCurrentStyles()
{
    const QTextCursor cursor = editor()->textCursor();
    const int para = cursor.blockFormat().intProperty(rvpParaStyle);
    const int block = cursor.blockNumber();
    // Stepping into another paragraph just notes its style. The handler is called when the style
    // changes under a caret that stays in its paragraph.
    if (block != m_curBlock) {
        m_curBlock = block;
        m_curPara = para;
    } else if (para != m_curPara) {
        // The new value is stored before the handler runs. The handler may set the cursor and so
        // bring the editor's signals back here, and the stored value then stops a second call.
        m_curPara = para;
        rveRichViewEditCurParaStyleChanged();
    }
    const int text = cursor.charFormat().intProperty(rvpTextStyle);
    if (text != m_curText) {
        m_curText = text;
        rveRichViewEditCurTextStyleChanged();
    }
}

void TFreeDocEditing::rveRichViewEditCurParaStyleChanged()
{
    if (m_window->LoadingDepth() > 0)
        return;
    QTextCursor cursor = editor()->textCursor();
    // Acts when a paragraph turns into a style other than 4 while the caret still carries text
    // style 2. A selection is left alone, because setting a format on it would rewrite the
    // selected text.
    if (m_curPara == 4 || cursor.hasSelection() || cursor.charFormat().intProperty(rvpTextStyle) != 2)
        return;
    // what is typed next is base text
    cursor.setCharFormat(editor()->Style()->CharFormat(0));
    editor()->setTextCursor(cursor);
}

void TFreeDocEditing::rveRichViewEditCurTextStyleChanged()
{
    if (m_window->LoadingDepth() > 0)
        return;
    m_window->Actions()->UpdateStyleChecks();
}

void TFreeDocEditing::rveRichViewEditChange()
{
    // Runs during loading as well, so the remembered styles are current when loading ends and the
    // next change is compared with the right values.
    trackCurrentStyles();
    if (m_window->LoadingDepth() > 0)
        return;
    m_window->Actions()->PostUpdateUI();
    // A value of -1 is left as it is. Otherwise the items are searched after each change, up to
    // the first label, and the answer is stored as 1 or 0.
    if (m_window->HasLabels() != -1) {
        bool any = false;
        for (const TRVItem &item : editor()->Items())
            if (item.Kind == TRVItemKind::Label) {
                any = true;
                break;
            }
        m_window->SetHasLabels(any ? 1 : 0);
    }
}

void TFreeDocEditing::rveRichViewEditCaretMove()
{
    trackCurrentStyles();
    if (m_window->LoadingDepth() > 0 || !editor()->isEnabled())
        return;
    // typing into protected text gives base text
    QTextCursor cursor = editor()->textCursor();
    // A control's character is excluded, so the caret beside a block keeps the object's format
    // untouched.
    if (!cursor.hasSelection() && cursor.charFormat().intProperty(rvpTextStyle) == 3 &&
        cursor.charFormat().objectType() != RVControlObjectType) {
        cursor.setCharFormat(editor()->Style()->CharFormat(0));
        editor()->setTextCursor(cursor);
    }
    m_window->Actions()->PostUpdateUI();
}

void TFreeDocEditing::fieldParentChange(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return;
    // Qt sends one event before the change of parent and one after. The old parent is known only
    // at the first, so it is kept until the second takes it out again.
    if (event->type() == QEvent::ParentAboutToChange) {
        m_movingFrom.insert(widget, widget->parentWidget());
        return;
    }
    const QPointer<QWidget> from = m_movingFrom.take(widget);
    // No old parent, or one destroyed meanwhile, means a first placing and not a move, and the
    // records stay. The same holds for a widget set again under the parent it had.
    if (!from || from == widget->parentWidget())
        return;
    if (auto *panel = qobject_cast<TNvPanel *>(widget)) {
        // The search goes through nested panels too, so one move of an outer panel clears the
        // records of every field inside it.
        for (TNvCustomEdit *field : panel->findChildren<TNvCustomEdit *>())
            m_window->Undo()->PurgeFieldUndo(field, true, true);
    } else if (auto *field = qobject_cast<TNvCustomEdit *>(widget);
               field && !qobject_cast<TNvPanel *>(field->parentWidget())) {
        // a field that is no field panel's child any more
        m_window->Undo()->ResetField(field);
    }
}

bool TFreeDocEditing::eventFilter(QObject *watched, QEvent *event)
{
    // These events come from the bound fields and their panels. They are noted and still passed
    // on.
    if (event->type() == QEvent::ParentAboutToChange || event->type() == QEvent::ParentChange)
        fieldParentChange(watched, event);
    if (watched != editor())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // the window's actions have these keys: undo, clipboard, select all
        for (const char *name : {"actEditUndo", "actEditRedo", "actEditCut", "actEditCopy", "actEditPaste",
                                 "actEditDelete", "actEditSelectAll"}) {
            TFreeDocAction *action = m_window->Actions()->Action(QLatin1String(name));
            if (!action || !fdeMatches(key, action))
                continue;
            if (event->type() == QEvent::ShortcutOverride) {
                // An ignored override tells Qt that the editor does not claim the key, so the
                // action's shortcut fires. Returning true keeps the text editor from seeing the
                // event and claiming keys such as Ctrl+Z for itself.
                event->ignore();
                return true;
            }
            // A key press that still arrives here was not taken by the shortcut, so the action is
            // run directly and the editor does not apply its built-in version.
            action->Run();
            return true;
        }
        if (event->type() == QEvent::KeyPress)
            return rveRichViewEditKeyDown(key);
    }
    // Composed text arrives without a key press, so the gate is asked here too, or an input method
    // could write into a protected place.
    if (event->type() == QEvent::InputMethod && !EditAllowed())
        return true;
    return QObject::eventFilter(watched, event);
}

bool TFreeDocEditing::dropIfRefused(QKeyEvent *event)
{
    // True means the key is swallowed. Arrows carry no text, and Ctrl combinations that yield
    // control characters are not printable, so moving and copying pass even where edits are
    // refused.
    const bool edits = (!event->text().isEmpty() && event->text().at(0).isPrint()) ||
                       event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                       event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete ||
                       event->key() == Qt::Key_Tab;
    return edits && !EditAllowed();
}

// Answers true when the key is dealt with here and false to let the editor act on it. Read-only is
// checked first for the keys that edit.
bool TFreeDocEditing::rveRichViewEditKeyDown(QKeyEvent *event)
{
    TRichViewEdit *e = editor();
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool readOnly = m_window->IsReadOnly();
    QTextCursor cursor = e->textCursor();
    // typing asks only whether the edit is allowed; the keys below look at the items
    const bool special = key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Return ||
                         key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab ||
                         (key == Qt::Key_X && (mods & Qt::ControlModifier));
    if (!special)
        return dropIfRefused(event);
    // The items hold positions in the text and go stale with the first edit. Each branch below
    // that changes the text returns straight after, and new branches have to do the same.
    const QList<TRVItem> items = e->Items();
    int head = -1;
    int sign = -1;
    m_window->FindHeadAndSign(2, &head, &sign);
    TRVStyle *style = e->Style();

    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        if (readOnly)
            return true;
        if (!cursor.currentTable() && IsWholeBodySelected()) {
            deleteWholeBody(false);
            return true;
        }
        cursor = e->textCursor();
        if (key == Qt::Key_Delete && !cursor.hasSelection() && cursor.block().length() <= 1 &&
            cursor.charFormat().intProperty(rvpTextStyle) == 3)
            return true;
        // a file label goes whole, with its paragraph
        int offset = 0;
        const int current = currentItem(&offset);
        // Backspace counts right after the label's character and Delete right before it, or after
        // it when a selection ends there. The first item is excluded.
        if (current > 0 && items.at(current).Kind == TRVItemKind::Label && !cursor.currentTable() &&
            ((key == Qt::Key_Backspace && offset == 1) ||
             (key == Qt::Key_Delete && (offset == 0 || (offset == 1 && cursor.hasSelection()))))) {
            TFreeDocUndoGroup group(m_window->Undo(), fdutDelete);
            QTextCursor range(e->document());
            range.setPosition(items.at(current).Start);
            range.setBlockFormat(style->BlockFormat(0));
            // The range ends where the next item starts, which takes in the paragraph break: a
            // label at 20 with the next item at 22 removes 20 to 22.
            const int end = current + 1 < items.size() ? items.at(current + 1).Start : items.at(current).End;
            range.setPosition(end, QTextCursor::KeepAnchor);
            range.removeSelectedText();
            return true;
        }
        // the blocks do not join the body's paragraphs
        if (!cursor.hasSelection()) {
            const QTextBlock block = cursor.block();
            // EditAllowed would let this pass, as the caret stands in the body and not in the
            // head's paragraph. It is the joining of the two that has to be stopped, here and at
            // the sign for Delete.
            if (key == Qt::Key_Backspace && cursor.position() == block.position() && head >= 0 &&
                block.previous().isValid() && block.previous().contains(items.at(head).Start))
                return true;
            if (key == Qt::Key_Delete && cursor.position() == block.position() + block.length() - 1 &&
                sign >= 0 && block.next().isValid() && block.next().contains(items.at(sign).Start))
                return true;
        }
        return dropIfRefused(event);
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (readOnly)
            return true;
        const QTextBlock block = cursor.block();
        // Behind the sign Enter is swallowed. At the sign's start the break goes to the end of the
        // paragraph before it: with the sign at 10 it is inserted at 9, and the sign moves on to
        // 11 with its paragraph intact.
        if (sign >= 0 && block.contains(items.at(sign).Start)) {
            if (cursor.position() > items.at(sign).Start)
                return true;
            cursor.setPosition(items.at(sign).Start - 1);
            cursor.insertBlock(style->BlockFormat(0), style->CharFormat(0));
            e->setTextCursor(cursor);
            return true;
        }
        if (head >= 0 && block.contains(items.at(head).Start)) {
            // Before the head Enter adds nothing and only moves the caret behind it. From there
            // the next Enter opens a paragraph below the head.
            if (cursor.position() <= items.at(head).Start) {
                cursor.setPosition(items.at(head).End);
                e->setTextCursor(cursor);
                return true;
            }
            cursor.insertBlock(style->BlockFormat(0), style->CharFormat(0));
            e->setTextCursor(cursor);
            return true;
        }
        // on a table's line before it
        if (block.length() <= 1 && block.next().isValid()) {
            QTextCursor probe(e->document());
            probe.setPosition(block.next().position());
            if (QTextTable *table = probe.currentTable(); table && table != cursor.currentTable()) {
                int index = -1;
                for (int i = 0; i < items.size(); ++i)
                    if (items.at(i).Table == table)
                        index = i;
                // With the table as the first item there is nothing above it to separate, and the
                // key is swallowed.
                if (index == 0)
                    return true;
                const QPair<int, int> caption = FindTableCaption(items, *style, index);
                if (caption.first >= 0) {
                    // The break goes before the caption and not at the caret, so no paragraph
                    // comes between a caption and its table.
                    cursor.setPosition(items.at(caption.first).Start);
                    cursor.insertBlock(style->BlockFormat(0), style->CharFormat(0));
                    return true;
                }
                // On a line that takes no typing, such as the one between two tables, Enter still
                // makes a base paragraph and so opens a place for text. Where typing is allowed
                // the general handling below applies.
                if (!EditAllowed()) {
                    cursor.insertBlock(style->BlockFormat(0), style->CharFormat(0));
                    e->setTextCursor(cursor);
                    return true;
                }
            }
        }
        // in a caption
        if (cursor.charFormat().intProperty(rvpTextStyle) == 2 ||
            block.charFormat().intProperty(rvpTextStyle) == 2) {
            // At the caption's very start the break is made here with the base style, so the
            // caption's style is not carried into it.
            if (cursor.position() == block.position()) {
                cursor.insertBlock(style->BlockFormat(0), style->CharFormat(0));
                return true;
            }
            QTextCursor probe(e->document());
            probe.setPosition(block.position() + block.length());
            if (probe.currentTable() && probe.currentTable() != cursor.currentTable()) {
                // The caret moves from the caption into the first cell of the table below. The
                // false that follows hands the key on to the editor.
                cursor.setPosition(probe.currentTable()->firstPosition());
                e->setTextCursor(cursor);
            }
            return false;
        }
        if (dropIfRefused(event))
            return true;
        // a new paragraph of the body is base text
        const int para = block.blockFormat().intProperty(rvpParaStyle);
        // Paragraph styles 6 and 7 are not continued by Enter. For the others the editor makes the
        // break itself and the new paragraph keeps the style.
        if (para == 6 || para == 7) {
            cursor.insertBlock(style->BlockFormat(0), style->CharFormat(0));
            e->setTextCursor(cursor);
            return true;
        }
        return false;
    }
    // Tab in and beside tables moves between the cells and out of the table
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(mods & Qt::ControlModifier))
        return FormKeyDown(key, mods);
    if ((key == Qt::Key_X) && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && !readOnly &&
        IsWholeBodySelected()) {
        deleteWholeBody(false);
        return true;
    }
    return dropIfRefused(event);
}

// Answers true when Tab was used up as a move and false to leave it to the caller's editor. It
// moves the caret and does not edit, so it works in a read-only window too.
bool TFreeDocEditing::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
        return false;
    if (shift & Qt::ControlModifier)
        return false;
    // Shift+Tab usually arrives as Key_Backtab, but a Tab with the Shift modifier is accepted as
    // the same thing.
    const bool back = key == Qt::Key_Backtab || (shift & Qt::ShiftModifier);
    TRichViewEdit *e = editor();
    QTextCursor cursor = e->textCursor();
    QTextTable *table = cursor.currentTable();
    const QList<TRVItem> items = e->Items();
    if (!table) {
        // beside a table: Shift+Tab on its line before it goes to the item before, Tab on its line
        // after it to the item after (into a table's first or last cell)
        const QTextBlock block = cursor.block();
        QTextCursor probe(e->document());
        if (block.length() > 1)
            return false;
        if (back && block.next().isValid()) {
            probe.setPosition(block.next().position());
            if (QTextTable *next = probe.currentTable()) {
                // The search starts at 1 because the item before the table is wanted. With the
                // table as the first item the key falls through and is not handled.
                for (int i = 1; i < items.size(); ++i)
                    if (items.at(i).Table == next) {
                        const TRVItem &before = items.at(i - 1);
                        cursor.setPosition(before.Kind == TRVItemKind::Table
                                               ? before.Table->lastCursorPosition().position()
                                               : before.End);
                        e->setTextCursor(cursor);
                        return true;
                    }
            }
        } else if (!back && block.previous().isValid()) {
            probe.setPosition(block.previous().position());
            if (QTextTable *previous = probe.currentTable()) {
                for (int i = 0; i + 1 < items.size(); ++i)
                    if (items.at(i).Table == previous) {
                        const TRVItem &after = items.at(i + 1);
                        cursor.setPosition(after.Kind == TRVItemKind::Table ? after.Table->firstPosition()
                                                                            : after.Start);
                        e->setTextCursor(cursor);
                        return true;
                    }
            }
        }
        return false;
    }
    // Stays -1 if the table is not among the items. PlaceCaret then gets an index below zero and
    // does nothing.
    int index = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Table == table)
            index = i;
    const QTextTableCell cell = table->cellAt(cursor);
    if (back && cell.row() == 0 && cell.column() == 0) {
        const int target = index - 1;
        // Leaving the table is queued, so the caret moves, perhaps into a field of a block, after
        // this key event has been dealt with.
        QMetaObject::invokeMethod(
            this, [this, target] { PlaceCaret(target, 2); }, Qt::QueuedConnection);
        return true;
    }
    // Spans count, so a merged cell that reaches the last row and column is also the end. In a 3
    // by 3 table a cell at row 1, column 2 with a row span of 2 gives 3 and 3 and leaves the
    // table.
    if (!back && cell.row() + cell.rowSpan() >= table->rows() &&
        cell.column() + cell.columnSpan() >= table->columns()) {
        QMetaObject::invokeMethod(
            this, [this, index] { PlaceCaret(index, 4); }, Qt::QueuedConnection);
        return true;
    }
    // between cells
    const QTextTableCell next =
        back ? (cell.column() > 0 ? table->cellAt(cell.row(), cell.column() - 1)
                                  : table->cellAt(cell.row() - 1, table->columns() - 1))
             : (cell.column() + cell.columnSpan() < table->columns()
                    ? table->cellAt(cell.row(), cell.column() + cell.columnSpan())
                    : table->cellAt(cell.row() + 1, 0));
    // The steps wrap at the row's ends. With three columns, (1, 0) goes back to (0, 2), and a cell
    // at (0, 1) that spans two columns goes forward to (1, 0), since 1 + 2 reaches the last
    // column.
    if (next.isValid()) {
        cursor.setPosition(next.firstCursorPosition().position());
        e->setTextCursor(cursor);
    }
    return true;
}
