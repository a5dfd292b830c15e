// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fddrag.h"

#include "pymodules/zrnxmldocs/freedoc/fdundo.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"
#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"
#include "pymodules/zrnxmldocs/freedoc/nvcontrols.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>

namespace {

// Lets selected text be dragged between the fields of the window and keeps drops off the borders
// of tables in the editor. A press inside a field's selection is held back, and enough movement
// starts a drag that blocks in Execute() until the drop. Meanwhile the target's events reach
// FieldDragEvent(), which shows the mark and inserts the text through DropOnField(). Finish() then
// reports to DropSourceAfterDrop(), which removes the text from the source field.
// PerformedDropEffect links the two ends: the target sets it to fddeMove when it has dealt with
// the source text itself.
const QString s_fdTextMime = QStringLiteral("text/plain");
const QString s_fdUriMime = QStringLiteral("text/uri-list");
// The mark of the program's own drag source (its data names the source control).
const QString s_fdSourceMime = QStringLiteral("application/x-decldesk-dropsource");

// Null for data that comes from another program, because the cast succeeds just for the program's
// own data object.
TNVDropSource *fdDropSourceOf(const QMimeData *data)
{
    const auto *own = qobject_cast<const TNVDropData *>(data);
    return own ? own->Source() : nullptr;
}

} // namespace

// ---- the data ----

QStringList TNVDropData::formats() const
{
    QStringList list = m_source ? m_source->Formats() : QStringList();
    list.append(s_fdSourceMime);
    return list;
}

bool TNVDropData::hasFormat(const QString &mimeType) const
{
    return mimeType == s_fdSourceMime || (m_source && m_source->Serves(mimeType));
}

// The data is rendered when a target asks for it, not when the drag begins, so the scrap file is
// not written unless the URL form is requested.
QVariant TNVDropData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!m_source)
        return QVariant();
    if (mimeType == s_fdSourceMime)
        return QByteArray("1");
    const QByteArray data = m_source->RenderData(mimeType);
    // An empty rendering becomes an invalid variant, which the target sees as no data.
    if (data.isEmpty())
        return QVariant();
    if (type.id() == QMetaType::QString)
        return QString::fromUtf8(data);
    // QMimeData::urls() asks for a list of QUrl. Trimming removes the line end that RenderData()
    // puts after the address.
    if (mimeType == s_fdUriMime && type.id() == QMetaType::QVariantList)
        return QVariantList{QUrl(QString::fromUtf8(data).trimmed())};
    return data;
}

// ---- the source ----

TNVDropSource::TNVDropSource(QObject *owner) : QObject(owner) {}

// Formats beyond MaxFormats are dropped without notice.
void TNVDropSource::AddFormat(const QString &mimeType)
{
    if (m_formats.size() >= MaxFormats)
        return;
    m_formats.append(mimeType);
}

// Picks one effect, copy before move before link, and returns it or -1. With copy and move both
// set, copy is the one checked against Dragtypes and offered to OnDrop, which may refuse it.
int TNVDropSource::ContinueDrag(int lastEffect)
{
    int type = -1;
    if (lastEffect & fddeCopy)
        type = fddeCopy;
    else if (lastEffect & fddeMove)
        type = fddeMove;
    else if (lastEffect & fddeLink)
        type = fddeLink;
    if (type < 0 || !(Dragtypes & type))
        return -1;
    bool accept = true;
    if (OnDrop)
        OnDrop(this, type, accept);
    return accept ? type : -1;
}

// Translates the action of the finished drag into a result code and reports it. OnAfterDrop is
// called for every outcome, cancelled and failed ones included.
int TNVDropSource::Finish(Qt::DropAction action)
{
    int result = fddrFailed;
    switch (action) {
    case Qt::CopyAction:
        result = fddrCopied;
        break;
    case Qt::MoveAction:
    case Qt::TargetMoveAction:
        result = fddrMoved;
        break;
    case Qt::LinkAction:
        result = fddrLinked;
        break;
    case Qt::IgnoreAction:
        result = fddrCancelled;
        break;
    default:
        result = fddrFailed;
        break;
    }
    // an effect outside the allowed ones is no drop
    if ((result == fddrCopied && !(Dragtypes & fddeCopy)) ||
        (result == fddrMoved && !(Dragtypes & fddeMove)) || (result == fddrLinked && !(Dragtypes & fddeLink)))
        result = fddrCancelled;
    // The last argument is true when the target has already moved the text itself; the handler
    // must then not delete it a second time.
    if (OnAfterDrop)
        OnAfterDrop(this, result, result == fddrMoved && PerformedDropEffect == fddeMove);
    return result;
}

int TNVDropSource::Execute(QWidget *from)
{
    Qt::DropActions allowed;
    if (Dragtypes & fddeCopy)
        allowed |= Qt::CopyAction;
    if (Dragtypes & fddeMove)
        allowed |= Qt::MoveAction;
    if (Dragtypes & fddeLink)
        allowed |= Qt::LinkAction;
    auto *drag = new QDrag(from);
    // QDrag takes ownership of the data object, so each drag needs a new one; the source itself
    // lives on.
    drag->setMimeData(new TNVDropData(this));
    // the target's answers as the drag goes: the feedback of the source
    connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction action) {
        const int effect = action == Qt::CopyAction   ? fddeCopy
                           : action == Qt::MoveAction ? fddeMove
                           : action == Qt::LinkAction ? fddeLink
                                                      : fddeNone;
        bool defaultCursors = true;
        if (OnFeedback)
            OnFeedback(this, effect, defaultCursors);
    });
    // Returns when the drag is over, and the target's handlers run inside this call. Move is
    // proposed whenever it is allowed, so with copy and move both set a plain drag moves.
    const Qt::DropAction action =
        drag->exec(allowed, (Dragtypes & fddeMove) ? Qt::MoveAction : Qt::CopyAction);
    return Finish(action);
}

TNVDropTextSource::TNVDropTextSource(QObject *owner) : TNVDropSource(owner)
{
    AddFormat(s_fdTextMime);
    AddFormat(s_fdUriMime);
}

QByteArray TNVDropTextSource::RenderData(const QString &mimeType)
{
    // The form with the charset is answered too, though it is not in the list of formats; the
    // bytes are UTF-8 in both cases.
    if (mimeType == s_fdTextMime || mimeType == QLatin1String("text/plain;charset=utf-8"))
        return Text.toUtf8();
    if (mimeType != s_fdUriMime)
        return QByteArray();
    // the text as a file, in a folder of its own that goes with the source
    if (!m_folder)
        m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid())
        return QByteArray();
    m_scrapFile = m_folder->filePath(QStringLiteral("Text Scrap File.txt"));
    // The name is the same each time and the file is truncated, so it holds the text of the latest
    // request.
    QFile file(m_scrapFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Text.toUtf8()) < 0)
        return QByteArray();
    // Closing writes out the buffered text before the address is handed over.
    file.close();
    // Lines of a text/uri-list end with CR LF.
    return QUrl::fromLocalFile(m_scrapFile).toEncoded() + "\r\n";
}

// ---- the window's side ----

TFreeDocDrag::TFreeDocDrag(TfmFreeDoc *window) : QObject(window), m_window(window), m_source(nullptr)
{
    setObjectName(QStringLiteral("FreeDocDrag"));
}

// One flag for all windows of the program. It is set when a drag enters the editor or a field, and
// the later move and drop events rely on it.
bool &TFreeDocDrag::FileDrag()
{
    static bool files = false;
    return files;
}

// Can be called again: the filter is not installed twice on the same viewport, and the source is
// created once. The filter sits on the viewport because a scroll area receives its drag events
// there.
void TFreeDocDrag::BindEditor()
{
    m_window->Editor()->viewport()->installEventFilter(this);
    if (!m_source) {
        m_source = new TNVDropTextSource(m_window);
        m_source->setObjectName(QStringLiteral("DropSource"));
        m_source->Dragtypes = fddeCopy | fddeMove;
        // Leaves accept as it is, so the drop is not refused from this side.
        m_source->OnDrop = [](TNVDropSource *, int, bool &) {};
        m_source->OnAfterDrop = [this](TNVDropSource *s, int result, bool optimized) {
            DropSourceAfterDrop(s, result, optimized);
        };
    }
}

namespace {

// Every table of a frame, nested ones too.
void fdTablesIn(QTextFrame *frame, QList<QTextTable *> &out)
{
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child))
            out.append(table);
        fdTablesIn(child, out);
    }
}

} // namespace

// True when the caret would land just outside a table while the pointer is on or near its edge.
// The caret position alone is not enough: it is also the nearest one for points far to the side.
bool TFreeDocDrag::DropAtTableBorder(const QPoint &pos) const
{
    TRichViewEdit *editor = m_window->Editor();
    QTextDocument *doc = editor->document();
    const int at = editor->cursorForPosition(pos).position();
    // The layout works in document coordinates, so the scroll offsets are added to the viewport
    // point.
    const QPointF point(pos.x() + editor->horizontalScrollBar()->value(),
                        pos.y() + editor->verticalScrollBar()->value());
    QList<QTextTable *> tables;
    fdTablesIn(doc->rootFrame(), tables);
    for (QTextTable *table : tables) {
        // The table's first and last positions lie inside it; one step beyond either is the place
        // directly before or after.
        const bool after = at == table->lastPosition() + 1;
        const bool before = at == table->firstPosition() - 1;
        if (!after && !before)
            continue;
        const QRectF box = doc->documentLayout()->frameBoundingRect(table);
        if (point.y() < box.top() || point.y() > box.bottom())
            continue;
        // the border, the spacing between it and the cells and between the cells
        const QTextTableFormat format = table->format();
        // A border of 1 with a cell spacing of 2 gives 5, so a point up to 5 pixels outside the
        // box still counts as the border.
        const qreal width = format.border() + 2 * format.cellSpacing();
        if ((after && point.x() <= box.right() + width) || (before && point.x() >= box.left() - width))
            return true;
    }
    return false;
}

bool TFreeDocDrag::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *e = static_cast<QDragEnterEvent *>(event);
        // The program's own text source also offers a URL list, so URLs alone do not make a file
        // drag.
        FileDrag() = e->mimeData()->hasUrls() && !fdDropSourceOf(e->mimeData());
        break;
    }
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        // In a read-only window, for files and away from borders the event goes on to the editor's
        // normal handling.
        if (m_window->IsReadOnly() || FileDrag() || !DropAtTableBorder(e->position().toPoint()))
            break;
        // on a table's border nothing is dropped
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
        // Returning true keeps the event from the editor, which would otherwise take the drop.
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TFreeDocDrag::Forget()
{
    SetDropMark(nullptr, 0, 0);
}

// The field's built-in dragging is switched off because nvEditMouseEvent() starts the drag
// instead. The handlers capture this object, so it must exist for as long as the field can call
// them.
void TFreeDocDrag::BindField(TNvCustomEdit *field)
{
    field->setAcceptDrops(true);
    field->setDragEnabled(false);
    field->OnDragEvent = [this](TNvCustomEdit *f, QEvent *e) { return FieldDragEvent(f, e); };
    field->OnMouseEvent = [this](TNvCustomEdit *f, QMouseEvent *e) { return nvEditMouseEvent(f, e); };
}

// Shows the insertion mark, or removes it when field is null. Removal works in a read-only window
// too; showing does not.
void TFreeDocDrag::SetDropMark(TNvCustomEdit *field, int x, int y)
{
    if (m_window->IsReadOnly() && field)
        return;
    // Move events repeat at the same place, and the mark is then not rebuilt. For a null field
    // this holds only if no mark is left to delete.
    if (field == m_markField && x == m_markX && y == m_markY && (field || !m_mark))
        return;
    delete m_mark;
    m_markField = field;
    m_markX = x;
    m_markY = y;
    if (!field)
        return;
    // a dotted line of the font's height at the character's place
    auto *mark = new QFrame(field);
    mark->setObjectName(QStringLiteral("DropMark"));
    // The mark lies over the field and must not catch mouse events meant for it.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setStyleSheet(QStringLiteral("border-left: 2px dotted black;"));
    const int height = QFontMetrics(field->font()).height();
    // Centred vertically: a field 24 high with a font height of 16 puts it at 4. A font taller
    // than the field gives 0. The y argument serves the comparison above, not the placing.
    mark->setGeometry(x, qMax(0, (field->height() - height) / 2), 2, height);
    mark->show();
    m_mark = mark;
}

namespace {

// The pixel of a character position in a field.
int fdCharX(TNvCustomEdit *field, int position)
{
    // Measures the text as displayed, which can differ from the stored text under another echo
    // mode.
    const QString text = field->displayText();
    const QMargins margins = field->textMargins();
    return 2 + margins.left() + QFontMetrics(field->font()).horizontalAdvance(text.left(position));
}

} // namespace

bool TFreeDocDrag::FieldDragEvent(TNvCustomEdit *field, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *e = static_cast<QDragEnterEvent *>(event);
        // Decided once on entry; the fall-through then treats the entry as the first move.
        FileDrag() = e->mimeData()->hasUrls() && !fdDropSourceOf(e->mimeData());
        [[fallthrough]];
    }
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        if (m_window->IsReadOnly() || FileDrag() || !e->mimeData()->hasText()) {
            // the editor and the file import take it
            SetDropMark(nullptr, 0, 0);
            e->ignore();
            return true;
        }
        const int position = field->cursorPositionAt(e->position().toPoint());
        const int x = position >= field->text().size()
                          ? fdCharX(field, static_cast<int>(field->text().size()))
                          : fdCharX(field, position);
        SetDropMark(field, x, 0);
        e->setDropAction(Qt::MoveAction);
        e->accept();
        return true;
    }
    case QEvent::DragLeave:
        SetDropMark(nullptr, 0, 0);
        return true;
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        SetDropMark(nullptr, 0, 0);
        if (m_window->IsReadOnly() ||
            (FileDrag() && e->mimeData()->hasUrls() && !fdDropSourceOf(e->mimeData()))) {
            e->ignore();
            return true;
        }
        const int effect = DropOnField(field, e->mimeData(), e->position().toPoint());
        // A refused drop is reported as IgnoreAction, which Finish() turns into fddrCancelled, so
        // the source keeps its text.
        e->setDropAction(effect == fddeMove ? Qt::MoveAction : Qt::IgnoreAction);
        e->accept();
        return true;
    }
    default:
        return false;
    }
}

// Returns fddeMove when the text was inserted and fddeNone when the field stays unchanged. Text
// from another program follows the same path with source and sourceField null.
int TFreeDocDrag::DropOnField(TNvCustomEdit *field, const QMimeData *data, const QPoint &pos)
{
    if (m_window->IsReadOnly() || !field || !data)
        return fddeNone;
    TNVDropSource *source = fdDropSourceOf(data);
    TNvCustomEdit *sourceField = source ? qobject_cast<TNvCustomEdit *>(source->SourceControl) : nullptr;
    // Within one field the removal happens below, so the source is told not to delete the text
    // again.
    if (source && sourceField == field)
        source->PerformedDropEffect = fddeMove;
    const QString text = data->text();
    if (text.isEmpty())
        return fddeNone;
    TFreeDocUndo *undo = m_window->Undo();
    if (auto *date = qobject_cast<TNvDateEdit *>(field)) {
        if (sourceField == field) {
            field->update();
            field->setFocus(Qt::OtherFocusReason);
            return fddeNone;
        }
        // A date field takes nothing but text that parses as a date; the new value replaces the
        // whole content in the field's own format.
        const QDate value = ParseFreeDocDate(text);
        if (!value.isValid())
            return fddeNone;
        undo->CloseSourceFieldGroup(sourceField);
        date->selectAll();
        date->ReplaceSelection(value.toString(date->DateFormat()));
        date->setFocus(Qt::OtherFocusReason);
        date->selectAll();
        return fddeMove;
    }
    int position = field->cursorPositionAt(pos);
    if (sourceField == field && field->hasSelectedText()) {
        const int start = field->selectionStart();
        const int end = start + static_cast<int>(field->selectedText().size());
        // Dropping text onto itself changes nothing. Both ends count as inside: for a selection
        // from 2 to 5, position 5 is still no move.
        if (position >= start && position <= end) {
            field->update();
            field->setFocus(Qt::OtherFocusReason);
            field->PlaceCaret(position);
            if (source)
                source->PerformedDropEffect = fddeNone;
            return fddeNone;
        }
    }
    undo->CloseSourceFieldGroup(sourceField);
    if (sourceField == field && field->hasSelectedText()) {
        // the moved text leaves its place first; a place behind it moves back
        const int end = field->selectionStart() + static_cast<int>(field->selectedText().size());
        // In "abcdef" with "bc" selected, a drop at 5 becomes 3 once "bc" is gone from "adef", and
        // the result is "adebcf". A place before the selection needs no shift.
        if (position >= end)
            position -= static_cast<int>(field->selectedText().size());
        field->ClearSelection();
    }
    field->setFocus(Qt::OtherFocusReason);
    field->PlaceCaret(position);
    field->ReplaceSelection(text);
    // Selects the inserted text. If the field is too short to hold all of it from that position,
    // as when it accepted less, the selection length is 0.
    field->setSelection(position, static_cast<int>(field->text().size()) >= position + text.size()
                                      ? static_cast<int>(text.size())
                                      : 0);
    return fddeMove;
}

// Tracks a possible drag from press through move to release. A true result marks the event as
// dealt with here; a press that begins no drag is left to the field.
bool TFreeDocDrag::nvEditMouseEvent(TNvCustomEdit *field, QMouseEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressed = nullptr;
        // Shift with a click extends the selection, so it is left to the field like the other
        // buttons.
        if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier) ||
            !field->hasSelectedText())
            return false;
        const int at = field->cursorPositionAt(event->position().toPoint());
        const int start = field->selectionStart();
        const int end = start + static_cast<int>(field->selectedText().size());
        // The end is outside: with a selection from 2 to 5, a press at 2, 3 or 4 can start a drag,
        // while one at 5 places the caret as usual.
        if (at < start || at >= end)
            return false;
        // a press inside the selection keeps it for a drag
        m_pressed = field;
        m_pressAt = event->position().toPoint();
        return true;
    }
    if (!m_pressed || m_pressed != field)
        return false;
    if (event->type() == QEvent::MouseMove) {
        // Short movements are swallowed, otherwise the field would begin a new selection and lose
        // the one to be dragged.
        if ((event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return true;
        // Cleared before the drag starts, because the release ends the drag and may not reach the
        // field; a leftover value would start another one.
        m_pressed = nullptr;
        StartFieldDrag(field);
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // no drag: the click places the caret
        m_pressed = nullptr;
        field->PlaceCaret(field->cursorPositionAt(event->position().toPoint()));
        return true;
    }
    return false;
}

int TFreeDocDrag::StartFieldDrag(TNvCustomEdit *field)
{
    if (!m_source)
        BindEditor();
    m_source->PerformedDropEffect = fddeNone;
    m_source->SourceControl = field;
    // Text, start and length are a snapshot of the selection, by which DropSourceAfterDrop() finds
    // the text again after focus has moved.
    m_source->Text = field->selectedText();
    m_source->SelStart = field->selectionStart();
    m_source->SelLength = static_cast<int>(field->selectedText().size());
    SetDropMark(nullptr, 0, 0);
    const int result = m_source->Execute(field);
    SetDropMark(nullptr, 0, 0);
    // Reset after Execute() has returned, since the handler of the finished drop still reads these
    // values inside it.
    m_source->SourceControl = nullptr;
    m_source->PerformedDropEffect = fddeNone;
    m_source->SelStart = -1;
    return result;
}

// Finishes the drag on the source's side: a cancelled drag collapses the selection to its start, a
// move into another target deletes the text, and a copy or a failed drag leaves it alone.
void TFreeDocDrag::DropSourceAfterDrop(TNVDropSource *source, int result, bool optimized)
{
    if (m_window->IsReadOnly() || !source)
        return;
    auto *field = qobject_cast<TNvCustomEdit *>(source->SourceControl);
    if (!field)
        return;
    // the selection the drag took (the drop's target had the focus meanwhile)
    auto *text = qobject_cast<TNVDropTextSource *>(source);
    // The selection is restored if the same text still stands at the same place; the check keeps
    // changed content from being selected and deleted below.
    if (text && text->SelStart >= 0 && text->SelStart + text->SelLength <= field->text().size() &&
        field->text().mid(text->SelStart, text->SelLength) == text->Text)
        field->setSelection(text->SelStart, text->SelLength);
    if (result == fddrCancelled) {
        if (field->hasSelectedText())
            field->PlaceCaret(field->selectionStart());
        return;
    }
    // The optimized flag is set when DropOnField() has already taken the text out of this same
    // field.
    if (result != fddrMoved || optimized || !field->hasSelectedText())
        return;
    // the moved text leaves the source; it joins the drop's undo group
    TFreeDocUndo *undo = m_window->Undo();
    const bool join = !undo->UndoList().empty() && undo->GroupMode() == 0;
    if (join)
        undo->SetFieldGroupMode(true);
    field->ClearSelection();
    // Switched back just when it was switched on above, so a mode set elsewhere stays in force.
    if (join)
        undo->SetFieldGroupMode(false);
}
