// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/nvcontrols.h"

#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"
#include "pymodules/zrnxmldocs/freedoc/rvitems.h"

#include <QtCore/QLocale>
#include <QtGui/QClipboard>
#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QScrollBar>

#include <climits>

// ---- panel ----

TNvPanel::TNvPanel(QWidget *parent) : QFrame(parent), m_node(TPyObject::none())
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
}

TNvPanel::~TNvPanel()
{
    // Takes the panel out of the outer panel's list when it goes alone. When the outer panel is
    // itself being destroyed, its children go in the QWidget destructor, where this cast no longer
    // finds a TNvPanel, so the list already gone is not touched.
    if (auto *outer = qobject_cast<TNvPanel *>(parentWidget()))
        outer->UnregisterField(this);
}

// Registering a control again renames it and keeps its index, so its place in the tab order stays.
// The same name may be given to two controls; FieldByName then answers with the first.
int TNvPanel::RegisterField(const QString &name, QWidget *control)
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).second == control) {
            m_fields[i].first = name;
            return i;
        }
    m_fields.append({name, control});
    return static_cast<int>(m_fields.size()) - 1;
}

void TNvPanel::UnregisterField(QWidget *control)
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).second == control) {
            // The fields behind the removed one move down by one, so an index kept from before is
            // no longer valid for them.
            m_fields.removeAt(i);
            return;
        }
}

QWidget *TNvPanel::FieldByIndex(int i) const
{
    return i >= 0 && i < m_fields.size() ? m_fields.at(i).second.data() : nullptr;
}

QWidget *TNvPanel::FieldByName(const QString &name) const
{
    for (const auto &field : m_fields)
        if (field.first == name)
            return field.second;
    return nullptr;
}

QString TNvPanel::FieldName(int i) const
{
    return i >= 0 && i < m_fields.size() ? m_fields.at(i).first : QString();
}

QList<QWidget *> TNvPanel::TabOrderList() const
{
    // the fields in registration order, sub-panels' fields in their place
    QList<QWidget *> list;
    for (const auto &field : m_fields) {
        QWidget *w = field.second;
        if (!w)
            continue;
        // A sub-panel is replaced by its own list, also when that list is empty, and never appears
        // as a stop itself.
        if (auto *sub = qobject_cast<TNvPanel *>(w))
            list += sub->TabOrderList();
        else if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            list.append(w);
    }
    return list;
}

void TNvPanel::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    // The panel passes focus on to its first field; -1 puts the caret at the start of the text.
    const QList<QWidget *> order = TabOrderList();
    if (!order.isEmpty())
        FocusFieldAt(order.first(), -1);
}

void TNvPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (OnResize)
        OnResize(this);
}

// ---- field edit ----

TNvCustomEdit::TNvCustomEdit(QWidget *parent) : QLineEdit(parent), m_node(TPyObject::none())
{
    setFrame(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLineEdit::textChanged, this, [this] {
        CaretAfter = cursorPosition();
        // what the user changed is recorded; the program's own changes only move the previous text
        if (m_userChange > 0 && SuppressDepth < 2 && OnRecordChange)
            OnRecordChange(this);
        // Updated after OnRecordChange, so that the handler still finds the old text here and the
        // new one in the field. ChangeKind is reset after it as well, so a later change that was
        // not prepared does not inherit the kind.
        PreviousText = text();
        ChangeKind = 0;
        UpdateColor(false);
        if (OnChange)
            OnChange(this);
    });
}

// Must run before the edit, since afterwards the old caret and selection are lost. The kinds used
// here are 1 clear, 2 cut, 3 paste, 4 replace, 5 Backspace, 6 Delete and 0 for anything else.
// Without a selection both ends are the caret.
void TNvCustomEdit::PrepareChange(int kind)
{
    ChangeKind = kind;
    CaretBefore = cursorPosition();
    if (hasSelectedText()) {
        SelStartBefore = selectionStart();
        SelEndBefore = selectionEnd();
    } else {
        SelStartBefore = SelEndBefore = cursorPosition();
    }
}

namespace {

bool nvIsUndoKey(const QKeyEvent *key)
{
    // The two explicit combinations count as undo keys even where the platform's standard bindings
    // do not include them.
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
           (key->key() == Qt::Key_Y && key->modifiers() == Qt::ControlModifier) ||
           (key->key() == Qt::Key_Backspace && (key->modifiers() & Qt::AltModifier));
}

} // namespace

void TNvCustomEdit::CutSelection()
{
    if (isReadOnly() || !hasSelectedText())
        return;
    // The counter has to be up while cut() runs, because textChanged fires inside that call and
    // records only when m_userChange is above 0. The other editing methods depend on the same
    // order.
    TNvDepth user(m_userChange);
    PrepareChange(2);
    cut();
    SetClipboardLocale(1049);
}

void TNvCustomEdit::PasteText()
{
    if (isReadOnly())
        return;
    TNvDepth user(m_userChange);
    // A date field may first select its whole content, so it prepares the change itself, after
    // that selection is made.
    if (auto *date = qobject_cast<TNvDateEdit *>(this)) {
        date->insertFromClipboard();
        return;
    }
    PrepareChange(3);
    paste();
}

void TNvCustomEdit::ClearSelection()
{
    if (isReadOnly() || !hasSelectedText())
        return;
    TNvDepth user(m_userChange);
    PrepareChange(1);
    del();
}

// Needs no selection, unlike cutting and clearing: without one the value is inserted at the caret.
void TNvCustomEdit::ReplaceSelection(const QString &value)
{
    if (isReadOnly())
        return;
    TNvDepth user(m_userChange);
    PrepareChange(4);
    insert(value);
}

bool TNvCustomEdit::CanPaste() const
{
    return !isReadOnly() && !QGuiApplication::clipboard()->text().isEmpty();
}

void TNvCustomEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Text committed by an input method does not pass through keyPressEvent, so it is marked as a
    // user change here.
    TNvDepth user(m_userChange);
    PrepareChange(hasSelectedText() ? 4 : 0);
    QLineEdit::inputMethodEvent(event);
}

void TNvCustomEdit::mousePressEvent(QMouseEvent *event)
{
    // A handler that answers true has taken the event, and the line edit then neither moves its
    // caret nor changes its selection. Moves and releases follow the same rule.
    if (OnMouseEvent && OnMouseEvent(this, event))
        return;
    QLineEdit::mousePressEvent(event);
}

void TNvCustomEdit::mouseMoveEvent(QMouseEvent *event)
{
    if (OnMouseEvent && OnMouseEvent(this, event))
        return;
    QLineEdit::mouseMoveEvent(event);
}

void TNvCustomEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (OnMouseEvent && OnMouseEvent(this, event))
        return;
    QLineEdit::mouseReleaseEvent(event);
}

void TNvCustomEdit::dragEnterEvent(QDragEnterEvent *event)
{
    // The line edit's own drag handling runs only when there is no handler or it answers false.
    // Accepting the event is left to the handler.
    if (!OnDragEvent || !OnDragEvent(this, event))
        QLineEdit::dragEnterEvent(event);
}

void TNvCustomEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (!OnDragEvent || !OnDragEvent(this, event))
        QLineEdit::dragMoveEvent(event);
}

void TNvCustomEdit::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (!OnDragEvent || !OnDragEvent(this, event))
        QLineEdit::dragLeaveEvent(event);
}

void TNvCustomEdit::dropEvent(QDropEvent *event)
{
    if (!OnDragEvent || !OnDragEvent(this, event))
        QLineEdit::dropEvent(event);
}

void TNvCustomEdit::contextMenuEvent(QContextMenuEvent *event)
{
    if (OnContextMenu) {
        OnContextMenu(this, event->globalPos());
        event->accept();
        return;
    }
    QLineEdit::contextMenuEvent(event);
}

TNvCustomEdit::~TNvCustomEdit()
{
    // Dropped first, so that nothing during the teardown calls back into the owner.
    OnChange = nullptr;
    if (auto *panel = qobject_cast<TNvPanel *>(parentWidget()))
        panel->UnregisterField(this);
}

int TNvCustomEdit::CaretIndex() const
{
    return cursorPosition();
}

void TNvCustomEdit::PlaceCaret(int pos)
{
    deselect();
    setCursorPosition(qMax(0, pos));
}

bool TNvCustomEdit::IsEmpty() const
{
    // A masked field is never blank as text: with the mask "99.99.9999" an empty one still reads
    // "..". A second edit with the same mask shows what empty looks like, and either form matching
    // it is enough.
    if (!inputMask().isEmpty()) {
        // the mask's rendering of an empty text: its literals and blanks
        QLineEdit probe;
        probe.setInputMask(inputMask());
        return text().trimmed() == probe.text().trimmed() ||
               displayText().trimmed() == probe.displayText().trimmed();
    }
    return text().trimmed().isEmpty();
}

void TNvCustomEdit::SetRequired(bool required)
{
    // Bit 0 holds the required state; the other flags are kept.
    m_flags = required ? (m_flags | 1u) : (m_flags & ~1u);
    UpdateColor(false);
}

void TNvCustomEdit::UpdateColor(bool repaint)
{
    const QColor color =
        IsRequired() && IsEmpty() ? QColor(255, 255, 219) : palette().color(QPalette::Window);
    // Taken from the application's palette, because the field's own base colour may already be the
    // tint that has to be removed.
    const QColor base = QGuiApplication::palette().color(QPalette::Base);
    const QColor wanted = IsRequired() && IsEmpty() ? color : base;
    // This runs after every text change, so the palette is set only when the field turns from
    // empty to filled or back, or its required state changes.
    if (palette().color(QPalette::Base) == wanted)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Base, wanted);
    setPalette(p);
    if (repaint && isVisible())
        this->repaint();
}

// 0 means no limit, and is also the answer without a node or when the Python call fails.
// FitToField then leaves the text whole; a limit of 4 cuts "abcdef" to "abcd".
int TNvCustomEdit::FieldMaxLength() const
{
    if (m_node.isNull() || m_node.isNone())
        return 0;
    try {
        return static_cast<int>(m_node.callMethod(QStringLiteral("get_maxlength")).toVariant().toLongLong());
    } catch (const EPythonError &) {
        return 0;
    }
}

QString TNvCustomEdit::FitToField(const QString &value) const
{
    const int max = FieldMaxLength();
    return max >= 1 ? value.left(max) : value;
}

QString TNvCustomEdit::FieldValue() const
{
    // Only the returned value is cut. The field itself goes on showing the longer text.
    return FitToField(text());
}

void TNvCustomEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (TRichViewEdit *editor = PanelEditor(this))
        ScrollIntoView(this, editor);
    if (OnEnter)
        OnEnter(this);
}

void TNvCustomEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (OnExit)
        OnExit(this);
}

bool TNvCustomEdit::event(QEvent *event)
{
    // undo and redo belong to the document's one history, not to the field
    if (event->type() == QEvent::ShortcutOverride && nvIsUndoKey(static_cast<QKeyEvent *>(event))) {
        // Left ignored, the key goes on to the shortcuts of the window; QLineEdit would claim it
        // for its own undo. Returning true keeps it from the base class.
        event->ignore();
        return true;
    }
    // the field keeps Tab and Shift+Tab for the navigation between fields
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Called directly because QWidget would use Tab to move the focus before keyPressEvent
            // sees it.
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TNvCustomEdit::keyPressEvent(QKeyEvent *event)
{
    // The handler comes before everything else and can take any key that gets here, undo keys
    // included.
    if (OnKeyDown && OnKeyDown(this, event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    if (nvIsUndoKey(event)) {
        // An ignored key event travels on to the parent widget, which is how undo reaches the
        // document.
        event->ignore();
        return;
    }
    TNvDepth user(m_userChange);
    const bool editable = !isReadOnly();
    // The kind has to be settled before the base class edits the text. Cut and paste are tested
    // first, so a binding such as Shift+Delete counts as a cut where the platform has it.
    // Backspace and Delete in a field that is read-only fall through to kind 0.
    if (event->matches(QKeySequence::Cut))
        PrepareChange(2);
    else if (event->matches(QKeySequence::Paste))
        PrepareChange(3);
    else if (editable && event->key() == Qt::Key_Backspace && !(event->modifiers() & Qt::AltModifier))
        PrepareChange(5);
    else if (editable && event->key() == Qt::Key_Delete && !(event->modifiers() & Qt::ShiftModifier))
        PrepareChange(6);
    else if (!event->text().isEmpty() && event->text().at(0).isPrint() && hasSelectedText())
        // typing over a selection replaces it: its undo brings the selection back whole
        PrepareChange(4);
    else
        PrepareChange(0);
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        // These keys do not edit the field, so they are passed to the parent, and the line edit
        // does not act on Return.
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- date field ----

TNvDateEdit::TNvDateEdit(QWidget *parent) : TNvCustomEdit(parent)
{
    UpdateDateFormat();
}

void TNvDateEdit::UpdateDateFormat()
{
    // The date is read while the old format still applies and written back at the end in the new
    // one. On the first call m_format is empty, which gives an invalid date and an empty field.
    const QDate current = GetDate();
    const QString system = QLocale().dateFormat(QLocale::ShortFormat);
    QChar separator = u'.';
    for (const QChar ch : system)
        if (!ch.isLetter()) {
            separator = ch;
            break;
        }
    // Only the order of the parts and the first character that is no letter are taken from the
    // system; widths are fixed. "M/d/yy" becomes "MM/dd/yyyy", and "d.M.yy" becomes "dd.MM.yyyy".
    const QChar first = system.isEmpty() ? u'd' : system.at(0).toLower();
    QString format = first == u'y'   ? QStringLiteral("yyyy/MM/dd")
                     : first == u'm' ? QStringLiteral("MM/dd/yyyy")
                                     : QStringLiteral("dd/MM/yyyy");
    format.replace(u'/', separator);
    const QString oldMask = inputMask();
    m_format = format;
    if (DateMask() != oldMask) {
        setInputMask(QString());
        setInputMask(DateMask());
    }
    SetDate(current);
}

QString TNvDateEdit::DateMask() const
{
    // The separator stands at index 4 when the year comes first and at index 2 otherwise. The
    // space after the semicolon makes blank the character shown for places not filled in.
    const QChar separator = m_format.size() > 2 ? m_format.at(m_format.startsWith(u'y') ? 4 : 2) : u'.';
    QString mask = m_format.startsWith(u'y') ? QStringLiteral("9999/99/99;") : QStringLiteral("99/99/9999;");
    mask.replace(u'/', separator);
    return mask + u' ';
}

QDate TNvDateEdit::GetDate() const
{
    if (m_format.isEmpty())
        return QDate();
    // The text must match the format in full, so a date typed only in part is invalid.
    return QDate::fromString(text().trimmed(), m_format);
}

void TNvDateEdit::SetDate(const QDate &date)
{
    if (m_format.isEmpty())
        return;
    const QDate before = GetDate();
    // setText clears the modified flag, so it is saved and put back. It is also set when the date
    // differs from the one before.
    const bool wasModified = isModified();
    setText(date.isValid() ? date.toString(m_format) : QString());
    setModified(wasModified || before != (date.isValid() ? date : QDate()));
}

void TNvDateEdit::insertFromClipboard()
{
    const QString pasted = QGuiApplication::clipboard()->text().trimmed();
    // a whole date replaces the field's content
    if ((pasted.size() == m_format.size() || pasted.size() == m_format.size() - 2) &&
        ParseFreeDocDate(pasted).isValid())
        selectAll();
    PrepareChange(3);
    paste();
}

bool TNvDateEdit::CanPaste() const
{
    return TNvCustomEdit::CanPaste();
}

void TNvDateEdit::keyPressEvent(QKeyEvent *event)
{
    // Paste is taken before the base class sees the key, so OnKeyDown is not asked about it in a
    // date field.
    if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
        PasteText();
        event->accept();
        return;
    }
    TNvCustomEdit::keyPressEvent(event);
}

// ---- helpers ----

TNvPanel *TopPanel(QWidget *control)
{
    TNvPanel *top = qobject_cast<TNvPanel *>(control);
    for (QWidget *w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget()) {
        auto *panel = qobject_cast<TNvPanel *>(w);
        // The walk ends at the first ancestor that is not a panel, so the answer is the outermost
        // panel of an unbroken chain. It is null when neither the control nor its parent is a
        // panel.
        if (!panel)
            break;
        top = panel;
    }
    return top;
}

TRichViewEdit *PanelEditor(QWidget *control)
{
    TNvPanel *top = TopPanel(control);
    return top ? top->Editor() : nullptr;
}

int PanelItemIndex(QWidget *control)
{
    TNvPanel *top = TopPanel(control);
    TRichViewEdit *editor = top ? top->Editor() : nullptr;
    if (!editor)
        return -1;
    const QList<TRVItem> items = editor->Items();
    // The editor's items hold outermost panels, so a field deep inside gives the index of the item
    // around it. Without an editor or a matching item the answer is -1.
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Kind == TRVItemKind::Control && items.at(i).Control == top)
            return i;
    return -1;
}

// The walk starts at the parent, so a control does not count as inside itself.
bool IsInside(QWidget *control, QWidget *ancestor)
{
    for (QWidget *w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// INT_MAX puts the caret at the end, 0 or more at the character boundary nearest to x, and a
// negative x at the start. Any control gets the focus, but the answer is true only for a line
// edit, where a caret could be placed.
bool FocusFieldAt(QWidget *control, int x)
{
    if (!control || !control->window())
        return false;
    control->setFocus(Qt::OtherFocusReason);
    auto *edit = qobject_cast<QLineEdit *>(control);
    if (!edit)
        return false;
    edit->deselect();
    if (x == INT_MAX) {
        edit->end(false);
    } else if (x >= 0) {
        // the character nearest to x
        const QFontMetrics metrics(edit->font());
        const QString text = edit->displayText();
        int best = 0;
        int bestDistance = INT_MAX;
        for (int i = 0; i <= text.size(); ++i) {
            // Boundaries at 0, 7 and 14 with x = 10 lie 10, 3 and 4 away, so position 1 wins. On a
            // tie the left one stays, because only a smaller distance replaces it.
            const int distance = qAbs(metrics.horizontalAdvance(text.left(i)) - x);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        // Under a mask the displayed text can be longer than text(), so the position is limited to
        // the latter.
        edit->setCursorPosition(qMin(best, static_cast<int>(edit->text().size())));
    } else {
        edit->home(false);
    }
    return true;
}

bool CaretAtFieldEnd(const QLineEdit *edit)
{
    const int length = static_cast<int>(edit->text().size());
    if (!edit->hasSelectedText())
        return edit->cursorPosition() >= length;
    // A selection that reaches the end counts as the end, wherever the caret itself stands.
    return edit->selectionEnd() >= length;
}

bool CaretAtFieldStart(const QLineEdit *edit)
{
    if (edit->cursorPosition() == 0 && !edit->hasSelectedText())
        return true;
    if (edit->hasSelectedText() && edit->selectionStart() == 0)
        return true;
    // A masked field counts as being at its start one position later too.
    return !edit->inputMask().isEmpty() && edit->cursorPosition() <= 1 && !edit->hasSelectedText();
}

QList<QWidget *> FocusableTabOrder(QWidget *control, bool tabStopsOnly)
{
    // A panel answers with its tab order and does not look at `tabStopsOnly`, which applies to the
    // children of other widgets.
    if (auto *panel = qobject_cast<TNvPanel *>(control))
        return panel->TabOrderList();
    QList<QWidget *> list;
    for (QWidget *w : control->findChildren<QWidget *>())
        if (w->isEnabled() && w->focusPolicy() != Qt::NoFocus &&
            (!tabStopsOnly || (w->focusPolicy() & Qt::TabFocus)))
            list.append(w);
    return list;
}

// Finds the field on the nearest line above or below, and on that line the one nearest to x.
// Everything is compared in global coordinates, so x, bottom and top must be global too. Without a
// current field, top and bottom bound the search alone.
QWidget *FindFieldVertically(QWidget *current, const QList<QWidget *> &list, bool upwards, int x, int bottom,
                             int top)
{
    if (list.isEmpty())
        return nullptr;
    // The search starts beside the current field and runs one way through the list, so fields on
    // its other side are not considered. At the ends it starts on the current field itself, which
    // the loop skips.
    qsizetype start = current ? list.indexOf(current) : -1;
    if (start < 0)
        start = upwards ? list.size() - 1 : 0;
    else if (upwards && start > 1)
        --start;
    else if (!upwards && start < list.size() - 1)
        ++start;
    QWidget *best = nullptr;
    int bestLine = upwards ? top : bottom;
    int bestEdge = 0;
    const QRect from = current ? QRect(current->mapToGlobal(QPoint(0, 0)), current->size()) : QRect();
    for (qsizetype i = start; i >= 0 && i < list.size(); i += upwards ? -1 : 1) {
        QWidget *w = list.at(i);
        if (w == current)
            continue;
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        int line;
        if (upwards) {
            line = r.bottom();
            const int limit = current ? from.top() : bottom;
            // bestLine starts at the outer bound and moves towards the current field with each
            // hit, so farther lines drop out. Going down from a bottom edge of 100, a field at 120
            // sets the bound and one at 150 is then passed over.
            if (line >= limit || line < bestLine)
                continue;
        } else {
            line = r.top();
            const int limit = current ? from.bottom() : top;
            if (line <= limit || line > bestLine)
                continue;
        }
        const bool contains = x >= r.left() && x <= r.right();
        const int edge = r.right() < x ? r.right() : r.left();
        // On the same line a field replaces the best one when x falls within it or its nearer edge
        // is closer. A field that contains x is stored with distance 0, so only another one
        // containing x can replace it.
        if (best && line == bestLine && !contains && qAbs(edge - x) >= qAbs(bestEdge - x))
            continue;
        best = w;
        bestLine = line;
        bestEdge = contains ? x : edge;
    }
    return best;
}

void ScrollIntoView(QWidget *control, TRichViewEdit *editor)
{
    if (!control || !editor)
        return;
    QWidget *viewport = editor->viewport();
    // mapTo needs the viewport to be an ancestor of the control.
    const QPoint topLeft = control->mapTo(viewport, QPoint(0, 0));
    const QRect area = viewport->rect();
    const int bottom = topLeft.y() + control->height();
    QScrollBar *bar = editor->verticalScrollBar();
    const int step = qMax(1, bar->singleStep());
    if (topLeft.y() >= area.top() && bottom <= area.bottom())
        return;
    if (topLeft.y() < area.top()) {
        // The distance is rounded up to whole scroll steps: 25 hidden pixels with a step of 20
        // give (25 + 19) / 20 * 20 = 40.
        const int by = (area.top() - topLeft.y() + step - 1) / step * step;
        bar->setValue(qMax(0, bar->value() - by));
    } else {
        const int by = (bottom - area.bottom() + step - 1) / step * step;
        bar->setValue(qMin(bar->maximum(), bar->value() + by));
    }
}

// Inverts the colour bits of every second row over two columns and leaves alpha alone. On a 32-bit
// image a second call with the same arguments restores the pixels. Points outside the image are
// skipped.
void DrawDropCaret(QImage &canvas, int x, int top, int height)
{
    for (int y = top; y < top + height; y += 2)
        for (int dx = 0; dx < 2; ++dx)
            if (canvas.valid(x + dx, y))
                canvas.setPixel(x + dx, y, canvas.pixel(x + dx, y) ^ 0x00FFFFFF);
}

void SetClipboardLocale(int lcid)
{
    (void)lcid; // Unicode text keeps its letters
}

bool IsFieldWindow(const QWidget *widget)
{
    // The cast covers date fields as well, since they derive from TNvCustomEdit, and gives false
    // for null.
    return qobject_cast<const TNvCustomEdit *>(widget) != nullptr;
}
