// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>
#include <utility>
#include <vector>

class QTextCursor;
class TNvCustomEdit;
class TRichViewEdit;
class TFreeDocUndo;

// One undo history for the free-form editor's text and its fields: a list of
// groups, each holding the editor's own steps (one step of the document's
// undo stack each) or the records of a field edit. Undo and redo walk the
// groups; a group of a field puts the field's text back and moves the focus
// and caret into the field; typing in a field goes back and forth one letter
// per command. The document's own stack keeps the text steps; a field group
// leaves a mark in it so that the text steps on both sides stay apart.
// Main thread.

// Group types.
enum : int {
    fdutNone = 0,    // untyped: dropped after the blocks are built
    fdutEdit = 1,    // the editor's own step
    fdutDelete = 2,  // a deletion of the body
    fdutCustom = 13, // a long edit (rebuild, split)
    fdutField = 15   // a field edit
};

// Item action codes.
enum : int { fdiaDeleteSubstring = 3, fdiaInsertSubstring = 6, fdiaTyping = 11 };

class FREEDOC_EXPORT TNVUndoInfo
{
public:
    virtual ~TNVUndoInfo() = default;
    int Action = 0;
    // Performs the item (the undo of what it records).
    virtual void Undo(TFreeDocUndo &undo) = 0;
    virtual bool Finished() const { return true; }
    virtual void Focus() {}
    virtual bool IsField() const { return true; }
    virtual bool RefersTo(const QWidget *control) const
    {
        (void)control;
        return false;
    }
};

class FREEDOC_EXPORT TNVEdUndoInfo : public TNVUndoInfo
{
public:
    QPointer<TNvCustomEdit> Edit;
    int Caret = 0;
    void Focus() override;
    bool RefersTo(const QWidget *control) const override;
};

class FREEDOC_EXPORT TNVEdUndoStringInfo : public TNVEdUndoInfo
{
public:
    QString Text;
    int Position = 1; // 1-based
};

class FREEDOC_EXPORT TNVEdUndoDeleteSubstringInfo : public TNVEdUndoStringInfo
{
public:
    TNVEdUndoDeleteSubstringInfo() { Action = fdiaDeleteSubstring; }
    void Undo(TFreeDocUndo &undo) override;
};

class FREEDOC_EXPORT TNVEdUndoInsertSubstringInfo : public TNVEdUndoInfo
{
public:
    TNVEdUndoInsertSubstringInfo() { Action = fdiaInsertSubstring; }
    int Start = 1; // 1-based
    int Count = 0;
    void Undo(TFreeDocUndo &undo) override;
};

class FREEDOC_EXPORT TNVEdUndoTypingInfo : public TNVEdUndoInsertSubstringInfo
{
public:
    TNVEdUndoTypingInfo() { Action = fdiaTyping; }
    void Undo(TFreeDocUndo &undo) override;
    bool Finished() const override { return Count <= 0; }
    void Focus() override;
};

class FREEDOC_EXPORT TNVEdRedoTypingInfo : public TNVEdUndoStringInfo
{
public:
    TNVEdRedoTypingInfo() { Action = fdiaTyping; }
    void Undo(TFreeDocUndo &undo) override;
    bool Finished() const override { return Text.isEmpty(); }
};

// A step of the document's own undo stack.
class FREEDOC_EXPORT TRVDocStepInfo : public TNVUndoInfo
{
public:
    bool Barrier = false; // the mark a field group leaves
    void Undo(TFreeDocUndo &undo) override;
    bool IsField() const override { return false; }
};

// A group of the list.
class FREEDOC_EXPORT TNVUndoInfos
{
public:
    int Type = fdutEdit;
    QString Caption;
    int CaretItem = -1;
    int CaretOffset = 0;
    std::vector<std::unique_ptr<TNVUndoInfo>> Items;
    bool FieldGroup() const { return !Items.empty() && Items.front()->IsField(); }
    bool Finished() const { return Items.empty() || !FieldGroup() || Items.front()->Finished(); }
    bool IsBarrier() const;
    bool HoldsDocSteps() const;
};

using TNVUndoList = std::vector<std::unique_ptr<TNVUndoInfos>>;

class FREEDOC_EXPORT TFreeDocUndo : public QObject
{
    Q_OBJECT

public:
    explicit TFreeDocUndo(TRichViewEdit *editor);

    TRichViewEdit *Editor() const { return m_editor; }
    TNVUndoList &UndoList() { return m_undo; }
    TNVUndoList &RedoList() { return m_redo; }
    // -1 no limit, 0 nothing is recorded.
    int Limit() const { return m_limit; }
    void SetLimit(int limit) { m_limit = limit; }
    int GroupMode() const { return m_groupMode; }
    bool Busy() const { return m_busy > 0; }
    // Which list the items being recorded go to.
    enum class TTarget { None, Undo, Redo };
    TTarget Target() const { return m_target; }
    bool Undoing() const { return m_undoing; }

    bool CanUndo() const;
    bool CanRedo() const;
    bool NextUndoIsField() const;
    bool NextRedoIsField() const;
    void Undo();
    void Redo();
    void Clear();

    // ---- recording of the fields ----
    void RecordFieldChange(TNvCustomEdit *edit);
    bool NewFieldUndoGroup(TNVUndoList &list, int type, const QString &caption, int caretOffset,
                           int caretItem);
    void BeginFieldUndo(TNvCustomEdit *edit, bool prepare);
    void BeginFieldRedo(int type, const QString &caption, int caretItem);
    void SetFieldGroupMode(bool on);
    void AddFieldInsertUndo(TNvCustomEdit *edit, int caret, int count, int start);
    void AddFieldDeleteUndo(TNvCustomEdit *edit, int caret, const QString &text, int position);
    void AddFieldTypingUndo(TNvCustomEdit *edit, int caretAfter);
    void AddFieldRedoTyping(TNvCustomEdit *edit, QChar character, int position);
    void InsertIntoField(TNvCustomEdit *edit, int caret, const QString &text, int position);
    void DeleteFromField(TNvCustomEdit *edit, int caret, int count, int start);
    void PurgeFieldUndo(const QWidget *control, bool fromUndo, bool fromRedo);
    // The same for a field by its name (a field being destroyed).
    void PurgeFieldUndoNamed(const QString &name, const QWidget *control, bool fromUndo, bool fromRedo);
    bool FieldUndoAllowed() const;
    void DropUntypedGroups();
    // The field's records go, its previous text is empty.
    void ResetField(TNvCustomEdit *field);
    // Ends the group in hand for a drop and begins one of the source field.
    void CloseSourceFieldGroup(TNvCustomEdit *source);

    // ---- the editor's own groups ----
    // The document's steps go into a new group of `type` until EndEditorGroup:
    // one command undoes them all.
    void BeginEditorGroup(int type);
    void EndEditorGroup();
    // Ends the group and undoes it; the redo steps it made are dropped.
    void RollbackEditorGroup();
    // The document's step recorded (the step that the editor has just made).
    void DocumentStepAdded();

    // The editor undoes or redoes one document step into the group in hand.
    void PerformDocStep(TRVDocStepInfo &step);

private:
    void prepareNew();
    void trimToLimit(TNVUndoList &list);
    TNVUndoInfos *targetGroup();
    void addToTarget(std::unique_ptr<TNVUndoInfo> item);
    void runGroup(bool undo);
    void dropDocSteps(TNVUndoList &list);
    void addBarrier();

    TRichViewEdit *m_editor;
    TNVUndoList m_undo;
    TNVUndoList m_redo;
    int m_limit = -1;
    int m_groupMode = 0;
    int m_busy = 0;
    bool m_undoing = false;
    bool m_addingBarrier = false;
    TTarget m_target = TTarget::None;
    int m_editorGroupDepth = 0;
};

// The editor's group of a scope (one step of the document).
class FREEDOC_EXPORT TFreeDocUndoGroup
{
public:
    TFreeDocUndoGroup(TFreeDocUndo *undo, int type) : m_undo(undo)
    {
        if (m_undo)
            m_undo->BeginEditorGroup(type);
    }
    ~TFreeDocUndoGroup() { End(); }
    void End()
    {
        if (m_undo)
            std::exchange(m_undo, nullptr)->EndEditorGroup();
    }
    void Rollback()
    {
        if (m_undo)
            std::exchange(m_undo, nullptr)->RollbackEditorGroup();
    }
    TFreeDocUndoGroup(const TFreeDocUndoGroup &) = delete;
    TFreeDocUndoGroup &operator=(const TFreeDocUndoGroup &) = delete;

private:
    TFreeDocUndo *m_undo;
};
