// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdundo.h"

#include "pymodules/zrnxmldocs/freedoc/nvcontrols.h"
#include "pymodules/zrnxmldocs/freedoc/rvitems.h"

#include <QtGui/QAbstractUndoItem>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>

namespace {

// The mark a field group leaves in the document's stack: it does nothing but
// keeps the text steps on its two sides from being joined.
class TFdUndoBarrier : public QAbstractUndoItem
{
public:
    // Both directions change no text, yet the mark takes a place in the document's stack.
    // PerformDocStep therefore spends one undo or redo on it like on any other step, which keeps
    // the lists level with that stack.
    void undo() override {}
    void redo() override {}
};

// Field records are kept just for an edit placed directly in a TNvPanel that has an item index; a
// null edit gives false.
bool fdFieldHosted(TNvCustomEdit *edit)
{
    return edit && qobject_cast<TNvPanel *>(edit->parentWidget()) && PanelItemIndex(edit) >= 0;
}

} // namespace

// ---- items ----

void TNVEdUndoInfo::Focus()
{
    // isVisibleTo() asks about the field within its window, so a window that is not shown yet does
    // not rule it out.
    if (!Edit || !Edit->isEnabled() || !Edit->isVisibleTo(Edit->window()))
        return;
    Edit->setFocus(Qt::OtherFocusReason);
    Edit->PlaceCaret(Caret);
}

bool TNVEdUndoInfo::RefersTo(const QWidget *control) const
{
    // a field that is gone leaves its records to every purge
    return Edit.isNull() || Edit == control;
}

// The removed text goes back through InsertIntoField, which records the opposite insertion in the
// group runGroup has opened in the other list.
void TNVEdUndoDeleteSubstringInfo::Undo(TFreeDocUndo &undo)
{
    if (Edit)
        undo.InsertIntoField(Edit, Edit->CaretIndex(), Text, Position);
}

void TNVEdUndoInsertSubstringInfo::Undo(TFreeDocUndo &undo)
{
    if (Edit)
        undo.DeleteFromField(Edit, Edit->CaretIndex(), Count, Start);
}

// Takes back one letter per call and hands it to the redo list. For "abc" typed into an empty
// field (Start 1, Count 3) the first call removes place 3, leaves Count 2 and Caret 2, and passes
// on "c" with position 4.
void TNVEdUndoTypingInfo::Undo(TFreeDocUndo &undo)
{
    if (!Edit || Count <= 0) {
        Count = 0;
        return;
    }
    const int at = Start + Count - 1; // 1-based place of the last letter typed
    QString text = Edit->text();
    // The text no longer reaches the recorded place, so the record is emptied instead of removing
    // a wrong letter.
    if (at < 1 || at > text.size()) {
        Count = 0;
        return;
    }
    const QChar ch = text.at(at - 1);
    text.remove(at - 1, 1);
    {
        // RecordFieldChange records nothing while SuppressDepth is above 0, so this setText() does
        // not come back as a change of the user's.
        TNvDepth depth(Edit->SuppressDepth);
        Edit->setText(text);
    }
    --Count;
    Caret = Start + Count - 1;
    undo.AddFieldRedoTyping(Edit, ch, Start + Count + 1);
}

void TNVEdUndoTypingInfo::Focus()
{
    Caret = Start + Count - 1;
    TNVEdUndoInfo::Focus();
}

// Text holds the letters in the order they were undone, last typed first, so the next one to
// return is at its end. After "abc" is undone it is "cba" with Position 4: the first call inserts
// "a" at place 4 - 3 = 1, the next "b" at 4 - 2 = 2.
void TNVEdRedoTypingInfo::Undo(TFreeDocUndo &undo)
{
    if (!Edit || Text.isEmpty()) {
        Text.clear();
        return;
    }
    const int at = Position - static_cast<int>(Text.size()); // 1-based
    QString text = Edit->text();
    if (at < 1 || at > text.size() + 1) {
        Text.clear();
        return;
    }
    text.insert(at - 1, Text.back());
    Text.chop(1);
    {
        TNvDepth depth(Edit->SuppressDepth);
        Edit->setText(text);
    }
    Caret = at;
    undo.AddFieldTypingUndo(Edit, at);
}

void TRVDocStepInfo::Undo(TFreeDocUndo &undo)
{
    undo.PerformDocStep(*this);
}

// A group whose single item is a mark; runGroup passes over it to the next one. An editor group
// also looks like this until its first real step arrives.
bool TNVUndoInfos::IsBarrier() const
{
    return Items.size() == 1 && !Items.front()->IsField() &&
           static_cast<const TRVDocStepInfo *>(Items.front().get())->Barrier;
}

bool TNVUndoInfos::HoldsDocSteps() const
{
    for (const auto &item : Items)
        if (!item->IsField())
            return true;
    return false;
}

// ---- the list ----

TFreeDocUndo::TFreeDocUndo(TRichViewEdit *editor) : QObject(editor), m_editor(editor)
{
    QTextDocument *doc = editor->document();
    connect(doc, &QTextDocument::undoCommandAdded, this, [this] { DocumentStepAdded(); });
    // the document cleared its stacks (a load): its steps leave the lists
    connect(doc, &QTextDocument::undoAvailable, this, [this, doc](bool available) {
        // Undoing the last step also turns undo unavailable; Busy() tells that case from a cleared
        // stack, where the records must go.
        if (!available && !Busy() && doc->availableUndoSteps() == 0)
            dropDocSteps(m_undo);
    });
    connect(doc, &QTextDocument::redoAvailable, this, [this, doc](bool available) {
        if (!available && !Busy() && doc->availableRedoSteps() == 0)
            dropDocSteps(m_redo);
    });
}

// Removes the document's steps from mixed groups but keeps their field records; a group left empty
// goes as a whole.
void TFreeDocUndo::dropDocSteps(TNVUndoList &list)
{
    for (auto g = list.begin(); g != list.end();) {
        auto &items = (*g)->Items;
        std::erase_if(items, [](const std::unique_ptr<TNVUndoInfo> &i) { return !i->IsField(); });
        g = items.empty() ? list.erase(g) : g + 1;
    }
}

// Marks and empty groups do not count, because runGroup would pass them without changing anything.
bool TFreeDocUndo::CanUndo() const
{
    for (const auto &g : m_undo)
        if (!g->IsBarrier() && !g->Items.empty())
            return true;
    return false;
}

bool TFreeDocUndo::CanRedo() const
{
    for (const auto &g : m_redo)
        if (!g->IsBarrier() && !g->Items.empty())
            return true;
    return false;
}

// Looks at the group the next Undo() would act on, past the marks and empty groups at the end of
// the list.
bool TFreeDocUndo::NextUndoIsField() const
{
    for (auto g = m_undo.rbegin(); g != m_undo.rend(); ++g)
        if (!(*g)->IsBarrier() && !(*g)->Items.empty())
            return (*g)->FieldGroup();
    return false;
}

bool TFreeDocUndo::NextRedoIsField() const
{
    for (auto g = m_redo.rbegin(); g != m_redo.rend(); ++g)
        if (!(*g)->IsBarrier() && !(*g)->Items.empty())
            return (*g)->FieldGroup();
    return false;
}

void TFreeDocUndo::Clear()
{
    m_undo.clear();
    m_redo.clear();
}

void TFreeDocUndo::Undo()
{
    runGroup(true);
}

void TFreeDocUndo::Redo()
{
    runGroup(false);
}

// Replays the last group of one list while its items write their opposites into the other. With a
// text step, a mark and a field group in the list, the first Undo() takes the field group; the
// second passes the mark and takes the text step in the same call.
void TFreeDocUndo::runGroup(bool undo)
{
    TNVUndoList &from = undo ? m_undo : m_redo;
    // empty groups go; a mark is passed over with the next group
    while (!from.empty()) {
        if (from.back()->Items.empty()) {
            from.pop_back();
            continue;
        }
        // While busy, DocumentStepAdded and prepareNew do nothing, so replaying neither records
        // new steps nor clears the redo list.
        TNvDepth busy(m_busy);
        const bool wasUndoing = std::exchange(m_undoing, undo);
        // The pointer stays good while the lists grow, since they hold the groups through
        // unique_ptr.
        TNVUndoInfos *group = from.back().get();
        const bool barrier = group->IsBarrier();
        const int type = group->Type;
        const QString caption = group->Caption;
        auto *field = qobject_cast<TNvCustomEdit *>(QApplication::focusWidget());
        const bool fieldFocused = fdFieldHosted(field);
        if (group->FieldGroup() && fieldFocused) {
            if (undo)
                BeginFieldRedo(type, caption, PanelItemIndex(field));
            else
                BeginFieldUndo(field, true);
        } else {
            // the editor's own beginning of a group of the same kind in the other list
            TNVUndoList &to = undo ? m_redo : m_undo;
            auto made = std::make_unique<TNVUndoInfos>();
            made->Type = type;
            made->Caption = caption;
            made->CaretItem = group->CaretItem;
            made->CaretOffset = group->CaretOffset;
            to.push_back(std::move(made));
            m_target = undo ? TTarget::Redo : TTarget::Undo;
        }
        if (group->FieldGroup()) {
            QTextCursor cursor = m_editor->textCursor();
            if (cursor.hasSelection()) {
                cursor.clearSelection();
                m_editor->setTextCursor(cursor);
            }
        }
        // from the last item to the first (the items may add records, never to this group)
        for (auto i = group->Items.rbegin(); i != group->Items.rend(); ++i)
            (*i)->Undo(*this);
        if (group->FieldGroup())
            group->Items.front()->Focus();
        // A typing group gives up one letter per call and stays in its list until Finished() is
        // true.
        const bool finished = group->Finished();
        m_target = TTarget::None;
        m_undoing = wasUndoing;
        // the group is still the last of its list: the records went to the other lists' ends
        if (finished) {
            for (auto g = from.begin(); g != from.end(); ++g)
                if (g->get() == group) {
                    from.erase(g);
                    break;
                }
        }
        // an empty group begun in the other list goes again
        TNVUndoList &to = undo ? m_redo : m_undo;
        // Typing records drop the empty group begun above and make or extend their own, while
        // records of gone fields add nothing; an empty group may therefore be left at the end.
        if (!to.empty() && to.back()->Items.empty())
            to.pop_back();
        if (!barrier)
            return;
    }
}

// One record stands for one step of the document's stack, so each call moves that stack by one.
// The copy keeps the Barrier flag, so the mark is passed over in the other direction too.
void TFreeDocUndo::PerformDocStep(TRVDocStepInfo &step)
{
    if (m_undoing)
        m_editor->undo();
    else
        m_editor->redo();
    auto copy = std::make_unique<TRVDocStepInfo>();
    copy->Barrier = step.Barrier;
    addToTarget(std::move(copy));
}

void TFreeDocUndo::prepareNew()
{
    // a new step of the user's ends what could be redone
    if (!Busy() && !m_redo.empty()) {
        // Both sides are cleared together; steps left in the document's redo stack would have no
        // records here.
        m_redo.clear();
        m_editor->document()->clearUndoRedoStacks(QTextDocument::RedoStack);
    }
}

// Makes room for one group before it is added: with a limit of 3 and 3 groups, the oldest goes. A
// negative limit trims nothing.
void TFreeDocUndo::trimToLimit(TNVUndoList &list)
{
    while (m_limit > 0 && static_cast<int>(list.size()) >= m_limit)
        list.erase(list.begin());
}

TNVUndoInfos *TFreeDocUndo::targetGroup()
{
    TNVUndoList *list = m_target == TTarget::Undo ? &m_undo : m_target == TTarget::Redo ? &m_redo : nullptr;
    return list && !list->empty() ? list->back().get() : nullptr;
}

// With no target open the record is dropped silently; BeginFieldUndo or BeginFieldRedo has to come
// first.
void TFreeDocUndo::addToTarget(std::unique_ptr<TNVUndoInfo> item)
{
    if (TNVUndoInfos *group = targetGroup())
        group->Items.push_back(std::move(item));
}

// Called for each step the document reports. It mirrors the step as a record, in the open group or
// in a new group of its own.
void TFreeDocUndo::DocumentStepAdded()
{
    if (Busy())
        return;
    auto step = std::make_unique<TRVDocStepInfo>();
    step->Barrier = m_addingBarrier;
    if (m_limit == 0)
        return;
    if (!m_addingBarrier) {
        // the document has dropped what could be redone
        m_redo.clear();
    }
    // in group mode the open group takes the step
    if (m_groupMode > 0 && !m_undo.empty() && !m_addingBarrier) {
        TNVUndoInfos *last = m_undo.back().get();
        // A group of one typing record is not an open group: a text step added to it would be
        // undone together with the letters.
        const bool singleTyping = last->Items.size() == 1 && last->Items.front()->Action == fdiaTyping;
        if (!singleTyping) {
            last->Items.push_back(std::move(step));
            return;
        }
    }
    trimToLimit(m_undo);
    auto group = std::make_unique<TNVUndoInfos>();
    group->Type = fdutEdit;
    group->Items.push_back(std::move(step));
    m_undo.push_back(std::move(group));
}

void TFreeDocUndo::addBarrier()
{
    if (m_editorGroupDepth > 0 || !m_editor->document()->isUndoRedoEnabled())
        return;
    // The document reports the mark from within appendUndoItem(), so the flag must be set around
    // the call for DocumentStepAdded to see it.
    m_addingBarrier = true;
    m_editor->document()->appendUndoItem(new TFdUndoBarrier);
    m_addingBarrier = false;
}

// ---- recording of the fields ----

bool TFreeDocUndo::FieldUndoAllowed() const
{
    // A last group of type fdutNone blocks the recording of field changes, as does a limit of 0.
    return m_limit != 0 && (m_undo.empty() || m_undo.back()->Type != fdutNone);
}

// Makes sure the list ends with a group that can take items. False means a limit of 0; true can
// also mean that the group already open goes on being used.
bool TFreeDocUndo::NewFieldUndoGroup(TNVUndoList &list, int type, const QString &caption, int caretOffset,
                                     int caretItem)
{
    if (m_limit == 0)
        return false;
    const bool singleTyping =
        !list.empty() && list.back()->Items.size() == 1 && list.back()->Items.front()->Action == fdiaTyping;
    if (!(m_groupMode == 0 || list.empty() || singleTyping))
        return true; // the open group takes the items
    QString useCaption = caption;
    int useItem = caretItem;
    int useOffset = caretOffset;
    // An empty group at the end is replaced, but its caption and caret place pass to the new one.
    if (!list.empty() && list.back()->Items.empty()) {
        useCaption = list.back()->Caption;
        useItem = list.back()->CaretItem;
        useOffset = list.back()->CaretOffset;
        list.pop_back();
    }
    trimToLimit(list);
    // a user's field group keeps the text steps on its two sides apart
    if (&list == &m_undo && !Busy())
        addBarrier();
    auto group = std::make_unique<TNVUndoInfos>();
    group->Type = type;
    group->Caption = useCaption;
    group->CaretItem = useItem;
    group->CaretOffset = useOffset;
    list.push_back(std::move(group));
    return true;
}

void TFreeDocUndo::BeginFieldUndo(TNvCustomEdit *edit, bool prepare)
{
    // Reset first, so that after an early return the records that follow go nowhere instead of
    // into an older group.
    m_target = TTarget::None;
    if (!fdFieldHosted(edit))
        return;
    if (prepare)
        prepareNew();
    if (NewFieldUndoGroup(m_undo, fdutField, edit->objectName(), 0, PanelItemIndex(edit)))
        m_target = TTarget::Undo;
}

void TFreeDocUndo::BeginFieldRedo(int type, const QString &caption, int caretItem)
{
    m_target = NewFieldUndoGroup(m_redo, type, caption, 0, caretItem) ? TTarget::Redo : TTarget::None;
}

void TFreeDocUndo::SetFieldGroupMode(bool on)
{
    // A counter, so calls can nest; surplus closing calls stop at 0.
    m_groupMode = qMax(0, m_groupMode + (on ? 1 : -1));
}

void TFreeDocUndo::AddFieldInsertUndo(TNvCustomEdit *edit, int caret, int count, int start)
{
    if (count <= 0 || !fdFieldHosted(edit))
        return;
    auto item = std::make_unique<TNVEdUndoInsertSubstringInfo>();
    item->Edit = edit;
    item->Caret = caret;
    item->Start = start;
    item->Count = count;
    addToTarget(std::move(item));
}

void TFreeDocUndo::AddFieldDeleteUndo(TNvCustomEdit *edit, int caret, const QString &text, int position)
{
    if (text.isEmpty() || !fdFieldHosted(edit))
        return;
    auto item = std::make_unique<TNVEdUndoDeleteSubstringInfo>();
    item->Edit = edit;
    item->Caret = caret;
    item->Text = text;
    item->Position = position;
    addToTarget(std::move(item));
}

// Extends the last group when it belongs to the same field and the letter follows directly. After
// "ab" (Start 1, Count 2) a caret at 3 matches 1 + 2 and Count becomes 3; a caret elsewhere starts
// a new record.
void TFreeDocUndo::AddFieldTypingUndo(TNvCustomEdit *edit, int caretAfter)
{
    if (m_limit == 0 || !fdFieldHosted(edit))
        return;
    if (!m_undo.empty() && m_undo.back()->Items.empty())
        m_undo.pop_back();
    if (!m_undo.empty()) {
        TNVUndoInfos *last = m_undo.back().get();
        if (last->Type == fdutField && last->Caption == edit->objectName() && !last->Items.empty())
            if (auto *typing = dynamic_cast<TNVEdUndoTypingInfo *>(last->Items.front().get()))
                if (typing->Start + typing->Count == caretAfter) {
                    ++typing->Count;
                    ++typing->Caret;
                    return;
                }
    }
    NewFieldUndoGroup(m_undo, fdutField, edit->objectName(), caretAfter, PanelItemIndex(edit));
    auto item = std::make_unique<TNVEdUndoTypingInfo>();
    item->Edit = edit;
    item->Caret = caretAfter;
    item->Start = caretAfter;
    item->Count = 1;
    // The list has a last group here: the limit is not 0, so NewFieldUndoGroup has made one or
    // found one open.
    m_undo.back()->Items.push_back(std::move(item));
}

void TFreeDocUndo::AddFieldRedoTyping(TNvCustomEdit *edit, QChar character, int position)
{
    if (m_limit == 0 || !fdFieldHosted(edit))
        return;
    if (!m_redo.empty() && m_redo.back()->Items.empty())
        m_redo.pop_back();
    if (!m_redo.empty()) {
        TNVUndoInfos *last = m_redo.back().get();
        if (last->Type == fdutField && last->Caption == edit->objectName() && !last->Items.empty())
            if (auto *redo = dynamic_cast<TNVEdRedoTypingInfo *>(last->Items.front().get()))
                if (redo->Text.size() + position == redo->Position) {
                    redo->Text.append(character);
                    --redo->Caret;
                    return;
                }
    }
    NewFieldUndoGroup(m_redo, fdutField, edit->objectName(), position, PanelItemIndex(edit));
    auto item = std::make_unique<TNVEdRedoTypingInfo>();
    item->Edit = edit;
    item->Caret = position;
    item->Position = position;
    item->Text = QString(character);
    m_redo.back()->Items.push_back(std::move(item));
}

void TFreeDocUndo::InsertIntoField(TNvCustomEdit *edit, int caret, const QString &text, int position)
{
    if (!edit)
        return;
    // The opposite record is made before the text changes. Positions are 1-based, hence the - 1
    // for the string index, which is also held within the text.
    AddFieldInsertUndo(edit, caret, static_cast<int>(text.size()), position);
    QString value = edit->text();
    value.insert(qBound(0, position - 1, static_cast<int>(value.size())), text);
    TNvDepth depth(edit->SuppressDepth);
    edit->setText(value);
}

void TFreeDocUndo::DeleteFromField(TNvCustomEdit *edit, int caret, int count, int start)
{
    if (!edit || count == 0)
        return;
    QString value = edit->text();
    const int from = qBound(0, start - 1, static_cast<int>(value.size()));
    // A negative count means up to the end of the text; a larger one is cut to what is there.
    const int n = count < 0 ? static_cast<int>(value.size()) - from
                            : qMin(count, static_cast<int>(value.size()) - from);
    AddFieldDeleteUndo(edit, caret, value.mid(from, n), start);
    value.remove(from, n);
    TNvDepth depth(edit->SuppressDepth);
    edit->setText(value);
}

// Works out what changed by comparing the text with PreviousText and the caret and selection noted
// around the change, then records how to reverse it. `edit` must not be null.
void TFreeDocUndo::RecordFieldChange(TNvCustomEdit *edit)
{
    if (edit->SuppressDepth > 1)
        return;
    const int depthWas = edit->SuppressDepth;
    TNvDepth depth(edit->SuppressDepth);
    const QString now = edit->text();
    const QString before = edit->PreviousText;
    if (depthWas != 0 || !fdFieldHosted(edit) || !FieldUndoAllowed() || now == before)
        return;
    const int L = static_cast<int>(now.size());
    const int P = static_cast<int>(before.size());
    const int D = L - P;
    const int S = edit->SelStartBefore;
    const int E = edit->SelEndBefore;
    const int C1 = qMax(0, edit->CaretBefore);
    const int C2 = edit->CaretAfter;
    const bool selection = E > S;
    const auto begin = [&] { BeginFieldUndo(edit, true); };
    const auto deleteSelection = [&] { AddFieldDeleteUndo(edit, C1, before.mid(S, E - S), S + 1); };
    switch (edit->ChangeKind) {
    case 1:
    case 2:
        begin();
        deleteSelection();
        break;
    case 3:
    case 4:
        begin();
        if (!selection) {
            AddFieldInsertUndo(edit, C1, D, C1 + 1);
        } else {
            SetFieldGroupMode(true);
            deleteSelection();
            // For four letters put over a selection from 1 to 3, D is 2 and the count 3 + 2 - 1 =
            // 4. The deletion is recorded first, so undoing, last to first, removes the new text
            // before the old returns.
            AddFieldInsertUndo(edit, C1, E + D - S, S + 1);
            SetFieldGroupMode(false);
        }
        break;
    case 5:
        begin();
        if (selection)
            deleteSelection();
        else
            AddFieldDeleteUndo(edit, C1, before.mid(C2, P - L), C2 + 1);
        break;
    case 6:
        begin();
        if (selection)
            deleteSelection();
        else
            AddFieldDeleteUndo(edit, C1, before.mid(C1, P - L), C1 + 1);
        break;
    default:
        // One letter added at the very end joins the typing record; a letter put elsewhere gets a
        // group of its own. prepareNew() is called directly, as this path does not go through
        // begin().
        if (D == 1 && C2 == C1 + 1 && now.startsWith(before)) {
            prepareNew();
            AddFieldTypingUndo(edit, C2);
        } else if (D > 0) {
            begin();
            AddFieldInsertUndo(edit, C1, D, C1 + 1);
        } else if (D < 0) {
            begin();
            AddFieldDeleteUndo(edit, C1, before.mid(C1, P - L), C1 + 1);
        } else {
            // Same length but different text: the whole old text is recorded as deleted and the
            // whole new one as inserted.
            begin();
            SetFieldGroupMode(true);
            AddFieldDeleteUndo(edit, 0, before, 1);
            AddFieldInsertUndo(edit, 0, L, 1);
            SetFieldGroupMode(false);
        }
        break;
    }
    // Closes the target, so that later records do not slip into this group.
    m_target = TTarget::None;
}

void TFreeDocUndo::PurgeFieldUndo(const QWidget *control, bool fromUndo, bool fromRedo)
{
    if (control)
        PurgeFieldUndoNamed(control->objectName(), control, fromUndo, fromRedo);
}

void TFreeDocUndo::PurgeFieldUndoNamed(const QString &name, const QWidget *control, bool fromUndo,
                                       bool fromRedo)
{
    const auto purge = [&name, control](TNVUndoList &list) {
        // Goes from the end: erase() returns the place after the removed group, and the decrement
        // then reaches the one before it.
        for (auto g = list.end(); g != list.begin();) {
            --g;
            TNVUndoInfos *group = g->get();
            if (group->Type == fdutField) {
                // A field group goes whole, by its name or by its first item; groups of other
                // types lose just the matching items.
                if (group->Caption == name ||
                    (!group->Items.empty() && group->Items.front()->RefersTo(control)))
                    g = list.erase(g);
                continue;
            }
            std::erase_if(group->Items,
                          [control](const std::unique_ptr<TNVUndoInfo> &i) { return i->RefersTo(control); });
            if (group->Items.empty())
                g = list.erase(g);
        }
    };
    if (fromUndo)
        purge(m_undo);
    if (fromRedo)
        purge(m_redo);
}

void TFreeDocUndo::DropUntypedGroups()
{
    if (m_undo.empty() || m_groupMode > 0)
        return;
    bool docSteps = false;
    std::erase_if(m_undo, [&docSteps](const std::unique_ptr<TNVUndoInfos> &g) {
        if (g->Type != fdutNone)
            return false;
        docSteps = docSteps || g->HoldsDocSteps();
        return true;
    });
    // the document's stack cannot lose a step in its middle: its text steps go with it
    if (docSteps) {
        dropDocSteps(m_undo);
        dropDocSteps(m_redo);
        // Clearing the stacks makes the document report that undo and redo are gone; the handlers
        // in the constructor ignore that while busy.
        TNvDepth busy(m_busy);
        m_editor->document()->clearUndoRedoStacks();
    }
}

void TFreeDocUndo::ResetField(TNvCustomEdit *field)
{
    if (!field)
        return;
    PurgeFieldUndo(field, true, true);
    field->PreviousText.clear();
}

void TFreeDocUndo::CloseSourceFieldGroup(TNvCustomEdit *source)
{
    if (m_undo.empty() || m_groupMode == 0 || !source)
        return;
    // At depth 1 this brings the mode to 0, which lets NewFieldUndoGroup start a new group instead
    // of using the open one. Raising the mode again makes that new group the open one. The redo
    // list is left alone, as `prepare` is false.
    SetFieldGroupMode(false);
    BeginFieldUndo(source, false);
    m_target = TTarget::None;
    SetFieldGroupMode(true);
}

// ---- the editor's own groups ----

void TFreeDocUndo::BeginEditorGroup(int type)
{
    // Nested calls are only counted; the outermost one makes the group.
    if (m_editorGroupDepth++ > 0)
        return;
    prepareNew();
    // Raised before the limit is checked, so that EndEditorGroup can lower it again in either
    // case.
    ++m_groupMode;
    if (m_limit == 0)
        return;
    trimToLimit(m_undo);
    auto group = std::make_unique<TNVUndoInfos>();
    group->Type = type;
    // the group's steps stay the document's own steps (its tables settle after each), joined
    // by the group; a mark first keeps the first of them from joining a step before
    if (m_editor->document()->isUndoRedoEnabled()) {
        {
            // Busy keeps DocumentStepAdded from giving the mark a group of its own; it is recorded
            // by hand below as the first item of this group, so undo reaches it last.
            TNvDepth busy(m_busy);
            m_editor->document()->appendUndoItem(new TFdUndoBarrier);
        }
        auto mark = std::make_unique<TRVDocStepInfo>();
        mark->Barrier = true;
        group->Items.push_back(std::move(mark));
    }
    m_undo.push_back(std::move(group));
}

void TFreeDocUndo::EndEditorGroup()
{
    if (m_editorGroupDepth == 0 || --m_editorGroupDepth > 0)
        return;
    --m_groupMode;
    // a group that made nothing goes, its mark passed over
    if (!m_undo.empty() && m_undo.back()->IsBarrier())
        m_undo.back()->Type = fdutEdit;
}

void TFreeDocUndo::RollbackEditorGroup()
{
    if (m_editorGroupDepth == 0)
        return;
    // Closes all nested levels at once. The outer EndEditorGroup calls that still follow find a
    // depth of 0 and do nothing.
    m_editorGroupDepth = 1;
    TNVUndoInfos *group = m_undo.empty() ? nullptr : m_undo.back().get();
    EndEditorGroup();
    if (!group || m_undo.empty() || m_undo.back().get() != group)
        return;
    // undone at once; what it made to redo goes
    Undo();
    // The redo records and the document's redo stack are dropped together, so that the rolled back
    // steps cannot be redone from either.
    m_redo.clear();
    TNvDepth busy(m_busy);
    m_editor->document()->clearUndoRedoStacks(QTextDocument::RedoStack);
}
