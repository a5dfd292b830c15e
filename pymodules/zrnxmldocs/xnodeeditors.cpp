// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/xnodeeditors.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "pymodules/common/pyevents.h"
#include "pymodules/zrnxmldocs/xnodecontrols.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <algorithm>

using namespace XTree;

namespace {
// The keys the date-time and list editors leave to the base handling.
bool XEditorsBaseKey(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter ||
           key == Qt::Key_Escape || key == Qt::Key_F4;
}

// The node holds a value (its `value` neither None nor empty text).
bool XEditorsHasValue(const TPyObject &node)
{
    // A null or None node is turned away first, since the next line reads an attribute from it.
    if (IsNone(node))
        return false;
    const QVariant value = node.attr(QStringLiteral("value")).toVariant();
    // Only a missing value and empty text count as no value: a number 0 or a boolean false is
    // still a value.
    return value.isValid() && !(value.typeId() == QMetaType::QString && value.toString().isEmpty());
}
} // namespace

// ---- TCustomXNodeEditor ----

TCustomXNodeEditor::TCustomXNodeEditor() = default;

TCustomXNodeEditor::~TCustomXNodeEditor()
{
    // Deleting null does nothing, so an editor whose GetEditClass gave no control ends cleanly
    // too.
    delete FEdit.data();
}

// Kept apart from the constructor because GetEditClass and GetEditOwner are overridden by the
// derived editors, and a virtual call made while the base is being constructed would not reach
// them. It must run before PrepareEdit, which uses FColors.
void TCustomXNodeEditor::Create()
{
    if (QWidget *control = GetEditClass()) {
        FEdit = control;
        // Without an owner the control stays parentless until PrepareControl gives it the tree's
        // viewport.
        if (QWidget *owner = GetEditOwner())
            control->setParent(owner);
        control->hide();
        Route(control);
    }
    // Made even when there is no control: PrepareEdit assigns to it whenever it is given a tree.
    FColors = std::make_unique<TXTreeColors>();
}

void TCustomXNodeEditor::Route(QWidget *control)
{
    control->installEventFilter(this);
}

bool TCustomXNodeEditor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        // The handlers work on this copy. Setting its Key to 0 is their way of saying that the key
        // has been used up.
        TXKey key{keyEvent->key(), keyEvent->modifiers(), keyEvent->text()};
        EditKeyDown(watched, key);
        // True stops the event before the control sees it. Tab, for example, is posted to the tree
        // by PostKey, comes back with Key 0 and never reaches the edit box; an ordinary letter
        // keeps its code and is typed.
        return key.Key == 0;
    }
    case QEvent::ShortcutOverride: {
        // Tab and the grid's keys belong to the editor, never to a shortcut
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        // An accepted override makes Qt deliver the key as a normal KeyPress, which then passes
        // through the case above.
        if (keyEvent->key() == Qt::Key_Tab || keyEvent->key() == Qt::Key_Backtab)
            keyEvent->accept();
        return false;
    }
    case QEvent::MouseButtonDblClick:
        EditDblClick(watched);
        // False lets the control do its own double-click work as well, such as selecting a word.
        return false;
    case QEvent::FocusOut:
        EditExit(watched);
        return false;
    case QEvent::Wheel:
        return EditProcessMessage(event);
    default:
        return false;
    }
}

// Binds the editor to one cell. An EZRNError from PrepareControl is shown as a warning and turned
// into false; exceptions of other types pass through to the caller.
bool TCustomXNodeEditor::PrepareEdit(TZRNXmlTree *tree, TZRNXmlTree::TRow *node, int column)
{
    // The cell fields are filled before PrepareControl runs, because its overrides read the tree,
    // the row and the column from them.
    FTree = tree;
    FNode = node;
    FColumn = column;
    FNodeIndex = node ? quint32(node->Index()) : 0;
    FNodeData = tree ? tree->CellData(node, column) : nullptr;
    if (tree)
        FColors->Assign(tree->XColors());
    try {
        PrepareControl();
    } catch (const EZRNError &e) {
        TaskMessageDlg(e.message(), mtWarning, tdbOk);
        // Ungreys the tree again, as the edit will not begin.
        AfterCancelEdit();
        return false;
    }
    return true;
}

bool TCustomXNodeEditor::BeginEdit()
{
    if (!FEdit)
        return false;
    // The value is loaded before the control is shown: the text editors select the whole text in
    // ShowControl, so it must already be there.
    LoadValue();
    ShowControl();
    // Set last, so that when loading or showing throws, StoreOnLeave finds no edit in progress and
    // writes nothing.
    FEditing = true;
    return true;
}

// Forgets the cell but leaves FEditing alone: Abandon clears it itself, and EndEdit and CancelEdit
// have had it cleared by StoreOnLeave before they get here.
void TCustomXNodeEditor::Detach()
{
    if (FEdit)
        FEdit->hide();
    FTree = nullptr;
    FColumn = -1;
    FNode = nullptr;
    FNodeData = nullptr;
}

// Stores the value once per edit and returns true only if it did so. A failure is reported by the
// exception, not by the result.
bool TCustomXNodeEditor::StoreOnLeave()
{
    if (!FEditing)
        return false;
    // Cleared before the store, because StoreValue may report a change whose handler leads back
    // here. The nested call then returns false at the top instead of storing twice.
    FEditing = false;
    try {
        StoreValue();
    } catch (...) {
        FEditing = true; // the edit goes on with what was typed
        throw;
    }
    return true;
}

// The one way out that drops what was typed: nothing is stored and the row is not refreshed.
void TCustomXNodeEditor::Abandon()
{
    FEditing = false;
    Detach();
}

// Stores, runs the AfterEndEdit hook, then gives the focus back to the tree. The result is true on
// each path, so a caller learns of a refused value only through the exception from StoreValue.
bool TCustomXNodeEditor::EndEdit()
{
    // the grid may have been reloaded by the change just reported
    if (!StoreOnLeave() || !FTree)
        return true;
    AfterEndEdit();
    // Tested again because AfterEndEdit may be overridden to rebuild the row, and that can detach
    // this editor.
    if (FTree) {
        FTree->setFocus();
        // Must come before Detach, which clears FNode.
        FTree->RefreshRow(FNode);
    }
    Detach();
    return true;
}

// Stores the typed value just as EndEdit does; use Abandon to discard it. The differences are that
// the focus is not moved to the tree and that AfterCancelEdit is called in place of AfterEndEdit.
bool TCustomXNodeEditor::CancelEdit()
{
    if (!StoreOnLeave() || !FTree)
        return true;
    if (FTree)
        FTree->RefreshRow(FNode);
    AfterCancelEdit();
    Detach();
    return true;
}

QRect TCustomXNodeEditor::GetBounds() const
{
    return FEdit ? FEdit->geometry() : QRect();
}

// Loads the cell's value over whatever has been typed so far, and keeps the edit going.
void TCustomXNodeEditor::ReloadValue()
{
    if (FEdit) {
        LoadValue();
        FEdit->setFocus();
    }
}

// Writes the value while the edit goes on. FEditing stays set, so leaving the cell stores once
// more.
void TCustomXNodeEditor::PostValue()
{
    if (FEdit)
        StoreValue();
}

std::optional<TXTreeXPath2> TCustomXNodeEditor::GetSelectedPath()
{
    if (!HasRow())
        return std::nullopt;
    // The path is built from CellNode, the node of the cell, while values are read and written
    // through the CellValueNode used by ValueNode.
    const TPyObject node = FTree->CellNode(FNode, FColumn);
    if (IsNone(node))
        return std::nullopt;
    return TXTreeXPath2::Create(FTree->DocumentObject, false, false, node);
}

// Gives an empty object when there is no row, so test the result with IsNone before calling
// anything on it.
TPyObject TCustomXNodeEditor::ValueNode() const
{
    return HasRow() ? FTree->CellValueNode(FNode, FColumn) : TPyObject();
}

void TCustomXNodeEditor::PrepareControl()
{
    if (!FEdit || !FTree)
        return;
    // Only a parentless control is adopted. One that got its owner in Create, or was parented by
    // an earlier edit, stays where it is.
    if (!FEdit->parentWidget())
        FEdit->setParent(FTree->viewport());
    QPalette colours = FEdit->palette();
    // Both pairs of roles are set because widgets differ in what they paint with: text fields use
    // Base and Text, plainer ones Window and WindowText.
    colours.setColor(QPalette::Base, FColors->Color(TXTreeColors::InplaceEditorBgColor));
    colours.setColor(QPalette::Window, FColors->Color(TXTreeColors::InplaceEditorBgColor));
    colours.setColor(QPalette::Text, FColors->Color(TXTreeColors::InplaceEditorTxColor));
    colours.setColor(QPalette::WindowText, FColors->Color(TXTreeColors::InplaceEditorTxColor));
    FEdit->setPalette(colours);
    // Without a filled background the cell's own painting could show through behind the control.
    FEdit->setAutoFillBackground(true);
    FEdit->raise();
}

// The handler may reload the grid and detach this editor, so the StoreValue methods call this as
// their last step and touch no cell field afterwards.
void TCustomXNodeEditor::DoValueChanged(const TPyObject &node)
{
    if (OnValueChanged)
        OnValueChanged(node);
}

void TCustomXNodeEditor::ShowControl()
{
    if (!FEdit)
        return;
    FEdit->show();
    FEdit->setFocus();
}

void TCustomXNodeEditor::AfterEndEdit()
{
    if (FTree)
        FTree->SetGrayed(false);
}

void TCustomXNodeEditor::AfterCancelEdit()
{
    if (FTree)
        FTree->SetGrayed(false);
}

void TCustomXNodeEditor::PostKey(TXKey &key, int code, Qt::KeyboardModifiers shift)
{
    // Posted rather than sent, so the tree acts only after the control's key handling has
    // returned; the tree may end the edit and hide that control. The event queue takes ownership
    // of the event, which is why it is allocated with new.
    if (FTree)
        QCoreApplication::postEvent(FTree, new QKeyEvent(QEvent::KeyPress, code, shift));
    // Cleared even without a tree, so the key is swallowed in either case.
    key.Key = 0;
}

void TCustomXNodeEditor::PostMessage(int message, qintptr wParam, qintptr lParam)
{
    if (FTree)
        QCoreApplication::postEvent(FTree, new TXTreeMessage(message, wParam, lParam));
}

// Sorts keys into three groups: those handed to the grid, those that open a memo or add a value,
// and those left to the control. A key whose code is still set on return goes on to the control.
void TCustomXNodeEditor::EditKeyDown(QObject *, TXKey &key)
{
    // Other modifiers are dropped. Enter on the number pad arrives with KeypadModifier, for
    // example, and would otherwise fail the NoModifier test below.
    const Qt::KeyboardModifiers mods =
        key.Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (key.Key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Insert:
    case Qt::Key_F4:
        PostKey(key, key.Key, mods);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier) {
            // Plain Enter moves on to the next cell as Tab does, but in the settings view it moves
            // down a row.
            const bool settings = FTree && FTree->ViewType() == xvtSettings;
            PostKey(key, settings ? Qt::Key_Down : Qt::Key_Tab);
        } else if (mods & (Qt::AltModifier | Qt::ControlModifier)) {
            // Ctrl+Enter or Alt+Enter in a memo cell asks the tree to open the memo. The 13 is the
            // code that ReplayKey turns into a line break.
            if (FNodeData && FNodeData->IsMemo) {
                PostMessage(XTreeOpenMemoMessage, 4, 13);
                key.Key = 0;
            }
            // A second value can be added this way only while the repeating field has exactly one
            // item and the tree does not show simple rows.
            if (FNodeData && FNodeData->Kind == xnkField && FNodeData->IsCycle && FTree &&
                !FTree->SimpleRows() && FTree->ItemCount(FNode, FColumn) == 1) {
                PostMessage(XTreeAddValueMessage, 0, 0);
                key.Key = 0;
            }
        }
        return;
    case Qt::Key_Escape:
        key.Key = 0;
        if (FTree)
            FTree->CancelEditNode();
        return;
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Delete:
        // With Ctrl these keys act on the grid; without it they move the caret or delete text
        // inside the control.
        if (mods & Qt::ControlModifier)
            PostKey(key, key.Key, mods);
        return;
    default:
        break;
    }
    // Only printable characters typed without Ctrl or Alt can overflow the field; code 32 is the
    // space, the first of them.
    if (!key.Text.isEmpty() && key.Text[0].unicode() >= 32 &&
        !(mods & (Qt::AltModifier | Qt::ControlModifier))) {
        auto *edit = qobject_cast<TXEdit *>(FEdit.data());
        // A full single-line field of a memo cell hands the character over to the memo. With a
        // limit of 10 and 10 characters present, typing "a" posts its code 97 and swallows the
        // key. With text selected the new character replaces it and fits, and a MaxLength of 0
        // means no limit, so neither case gets here.
        if (edit && edit->MaxLength() >= 1 && edit->text().size() >= edit->MaxLength() &&
            !edit->hasSelectedText() && FNodeData && FNodeData->IsMemo) {
            PostMessage(XTreeOpenMemoMessage, 4, key.Text[0].unicode());
            key.Key = 0;
        }
    }
}

// Repeats in this control a key that was pressed elsewhere. The argument is a character code, with
// 13 standing for a line break.
void TCustomXNodeEditor::ReplayKey(int key)
{
    if (!FEdit)
        return;
    if (key == 35) {
        if (auto *edit = qobject_cast<QLineEdit *>(FEdit.data()))
            edit->end(false);
        else if (auto *memo = qobject_cast<TXMemo *>(FEdit.data()))
            memo->moveCursor(QTextCursor::End);
        return;
    }
    const QString text = key == 13 ? QStringLiteral("\n") : QString(QChar(char16_t(key)));
    // the replayed key lands even past the control's limit: what was typed is not lost
    if (auto *memo = qobject_cast<TXMemo *>(FEdit.data())) {
        // The caret goes to the end first, so the character continues the text instead of landing
        // in the middle of it.
        memo->moveCursor(QTextCursor::End);
        memo->insertPlainText(text);
    } else if (auto *edit = qobject_cast<QLineEdit *>(FEdit.data())) {
        // A single-line edit cannot hold a line break, so 13 is skipped there.
        if (key != 13)
            edit->insert(text);
    }
}

void TCustomXNodeEditor::EditDblClick(QObject *)
{
    // A double click is treated as F4, the same key that EditKeyDown passes on to the tree.
    if (FTree)
        QCoreApplication::postEvent(FTree, new QKeyEvent(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier));
}

// Losing the focus stores nothing by itself: the value is written through StoreOnLeave or
// PostValue.
void TCustomXNodeEditor::EditExit(QObject *) {}

// Keeps the control's own height, centres it in the cell and insets it by TextMargin on both
// sides.
void TCustomXNodeEditor::PlaceControl(const QRect &r)
{
    if (!FEdit || !FTree)
        return;
    const int left = r.left() + TZRNXmlTree::TextMargin;
    const int top = r.top() + (r.height() - FEdit->height()) / 2;
    // QRect::right() is left + width - 1, hence the + 1. For a cell at 100 that is 200 wide, and a
    // margin of 4, left is 104 and the width 299 + 1 - 4 - 104 = 192, which is 200 less two
    // margins.
    FEdit->setGeometry(left, top, r.right() + 1 - TZRNXmlTree::TextMargin - left, FEdit->height());
}

bool TCustomXNodeEditor::EditProcessMessage(QEvent *message)
{
    if (int(message->type()) == XTreeEditorInCellMessage) {
        // The answer travels back in the event's Result field, which only a TXTreeMessage has.
        if (auto *m = dynamic_cast<TXTreeMessage *>(message))
            m->Result = 1;
        return true;
    }
    if (message->type() == QEvent::Wheel && FTree)
        FTree->DoDiagnostic(QStringLiteral("DoProcessMessage: WM_MOUSEWHEEL"));
    // The wheel is only noted here. False leaves it to the control.
    return false;
}

// ---- the text family ----

void TTextXNodeEditor::Create()
{
    TCustomXNodeEditor::Create();
    // Read by ShowControl, so a derived editor can switch the selection off after calling this.
    FSelectAll = true;
}

QWidget *TTextXNodeEditor::GetEditClass()
{
    return new TXEdit;
}

int TTextXNodeEditor::GetMaxLength()
{
    const TPyObject node = ValueNode();
    // 0 means no limit, which is how both TXEdit and TXMemo take it.
    return IsNone(node) ? 0 : int(CallInt(node, QStringLiteral("get_maxlength")));
}

// The text family works with either a memo or a line edit, so this and the setters below choose by
// the control's actual class. A memo gives its text with CR LF line breaks.
QString TTextXNodeEditor::ControlText() const
{
    if (auto *memo = qobject_cast<TXMemo *>(FEdit.data()))
        return memo->Text();
    if (auto *edit = qobject_cast<QLineEdit *>(FEdit.data()))
        return edit->text();
    return {};
}

void TTextXNodeEditor::SetControlText(const QString &text)
{
    if (auto *memo = qobject_cast<TXMemo *>(FEdit.data()))
        memo->SetText(text);
    else if (auto *edit = qobject_cast<QLineEdit *>(FEdit.data()))
        edit->setText(text);
}

void TTextXNodeEditor::SetControlReadOnly(bool readOnly)
{
    if (auto *memo = qobject_cast<TXMemo *>(FEdit.data()))
        memo->setReadOnly(readOnly);
    else if (auto *edit = qobject_cast<QLineEdit *>(FEdit.data()))
        edit->setReadOnly(readOnly);
}

bool TTextXNodeEditor::ControlReadOnly() const
{
    if (auto *memo = qobject_cast<TXMemo *>(FEdit.data()))
        return memo->isReadOnly();
    if (auto *edit = qobject_cast<QLineEdit *>(FEdit.data()))
        return edit->isReadOnly();
    return false;
}

void TTextXNodeEditor::SetControlMaxLength(int length)
{
    if (auto *memo = qobject_cast<TXMemo *>(FEdit.data()))
        memo->SetMaxLength(length);
    else if (auto *edit = qobject_cast<TXEdit *>(FEdit.data()))
        edit->SetMaxLength(length);
}

// Takes the text from the settings or from the node's view value, and keeps it in FLoadedText so
// that StoreValue can tell whether it was changed.
void TTextXNodeEditor::LoadValue()
{
    if (!HasRow())
        return;
    const bool settings = FTree->ViewType() == xvtSettings;
    if (settings) {
        FLoadedText = FTree->SettingText(FNode, FColumn);
    } else {
        const TPyObject node = ValueNode();
        FLoadedText = IsNone(node) ? QString() : CallText(node, QStringLiteral("getviewvalue"));
    }
    // Read-only applies to document cells alone; a settings cell can be edited whatever
    // CellReadOnly says.
    SetControlReadOnly(!(settings || !FTree->CellReadOnly(FNode, FColumn)));
    // the limit first: a longer loaded value is shown whole
    SetControlMaxLength(0);
    // Control characters and Tabs become spaces while line breaks are kept: "a", two Tabs, "b" is
    // shown as "a b".
    SetControlText(XTreeCleanText(FLoadedText, true, false, true));
    SetControlMaxLength(GetMaxLength());
}

void TTextXNodeEditor::StoreValue()
{
    if (!HasRow())
        return;
    const QString text = ControlText();
    if (FTree->ViewType() == xvtSettings) {
        // A setting is written without a call to OnValueChanged, which reports document values
        // only.
        FTree->SetSettingText(FNode, FColumn, text);
        return;
    }
    const TPyObject node = ValueNode();
    // a value only looked at is not written back into a read-only document
    if (IsNone(node) || ControlReadOnly())
        return;
    // The node is written even when the text is unchanged; the comparison below decides only
    // whether the change is reported.
    Call(node, QStringLiteral("set_value"), {text, QVariant(), FTree->CellRequired(FNode, FColumn), false});
    if (text != FLoadedText)
        DoValueChanged(node);
}

void TTextXNodeEditor::PrepareControl()
{
    TCustomXNodeEditor::PrepareControl();
    if (auto *edit = qobject_cast<QLineEdit *>(FEdit.data())) {
        edit->setFrame(false);
        // PlaceControl centres by this height. A font 16 high gives a control of 18, which in a
        // cell 24 high leaves (24 - 18) / 2 = 3 above it.
        edit->setFixedHeight(edit->fontMetrics().height() + 2);
    }
}

void TTextXNodeEditor::ShowControl()
{
    TCustomXNodeEditor::ShowControl();
    // With everything selected the first typed character replaces the old value, and the
    // full-field test in EditKeyDown does not divert it to the memo.
    if (!FSelectAll)
        return;
    if (auto *edit = qobject_cast<QLineEdit *>(FEdit.data()))
        edit->selectAll();
    else if (auto *memo = qobject_cast<TXMemo *>(FEdit.data()))
        memo->SelectAll();
}

void TTextXNodeEditor::PlaceControl(const QRect &r)
{
    if (!FEdit || !FTree)
        return;
    auto *edit = qobject_cast<QLineEdit *>(FEdit.data());
    const int margin = edit ? edit->textMargins().left() : 0;
    // Moves the control left by its own text margin and frame, so the edited text starts where the
    // cell's text did. The right edge stays put, so the control grows by the same amount.
    const int left = r.left() + TZRNXmlTree::TextMargin - margin - (edit && edit->hasFrame() ? 2 : 0);
    const int top = r.top() + (r.height() - FEdit->height()) / 2;
    FEdit->setGeometry(left, top, r.right() + 1 - TZRNXmlTree::TextMargin - left, FEdit->height());
}

QWidget *TNumericXNodeEditor::GetEditClass()
{
    return new TXNumericEdit;
}

QWidget *TIntegerXNodeEditor::GetEditClass()
{
    return new TXIntegerEdit;
}

// ---- dates ----

QWidget *TDateXNodeEditor::GetEditClass()
{
    return new TXJvDateEdit;
}

void TDateXNodeEditor::LoadValue()
{
    if (!HasRow())
        return;
    auto *edit = static_cast<TXJvDateEdit *>(FEdit.data());
    if (FTree->ViewType() == xvtSettings) {
        const QDate date = QLocale::system().toDate(FTree->SettingText(FNode, FColumn), QLocale::ShortFormat);
        edit->SetDate(date);
        return;
    }
    // Reset first, so that an empty node is not compared with the date of the previously edited
    // cell.
    FLoadedDate = QDateTime();
    const TPyObject node = ValueNode();
    // The control is reused between cells, so a read-only state left by the last one has to be
    // undone.
    edit->setReadOnly(false);
    // an empty value leaves the control empty and editable
    if (XEditorsHasValue(node)) {
        FLoadedDate =
            PyVarToDate(Call(node, QStringLiteral("valueastype"), {QStringLiteral("date")}).toVariant());
        edit->setReadOnly(FTree->CellReadOnly(FNode, FColumn));
    }
    // For an empty value this is a null date, which leaves the control empty.
    edit->SetDate(FLoadedDate.date());
}

void TDateXNodeEditor::StoreValue()
{
    if (!HasRow())
        return;
    auto *edit = static_cast<TXJvDateEdit *>(FEdit.data());
    bool valid = true;
    const QDate date = edit->Date(&valid);
    // The exception passes through StoreOnLeave, which turns the edit on again, so the mistyped
    // text stays in the control to be corrected.
    if (!valid)
        throw EZRNError(QStringLiteral("«%1» не является датой").arg(edit->text()));
    if (FTree->ViewType() == xvtSettings) {
        FTree->SetSettingText(FNode, FColumn, date.isValid() ? edit->text() : QString());
        return;
    }
    const TPyObject node = ValueNode();
    if (IsNone(node))
        return;
    // an empty control writes no value (never the day 0, 30.12.1899)
    const QVariant value = date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant();
    Call(node, QStringLiteral("set_value"), {value, QVariant(), FTree->CellRequired(FNode, FColumn)});
    // Two null dates are equal, so a cell that was empty and stays empty is not reported.
    if (date != FLoadedDate.date())
        DoValueChanged(node);
}

TXDateTimePicker *TDateTimeXNodeEditor::Picker() const
{
    return static_cast<TXDateTimePicker *>(FEdit.data());
}

QWidget *TDateTimeXNodeEditor::GetEditClass()
{
    auto *picker = new TXDateTimePicker;
    picker->SetFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this] { UpdateFormat(); });
    return picker;
}

// With no owner tree this gives null, and PrepareControl picks the parent instead.
QWidget *TDateTimeXNodeEditor::GetEditOwner()
{
    return FOwnerTree ? FOwnerTree->viewport() : nullptr;
}

void TDateTimeXNodeEditor::UpdateFormat()
{
    TXDateTimePicker *picker = Picker();
    // The picker can be null because dateTimeChanged is connected in GetEditClass, before Create
    // has stored the control in FEdit.
    if (!picker || picker->Format() == TXDateTimePicker::BlankFormat)
        return;
    if (picker->dateTime() < QDateTime(QDate(1900, 1, 1), QTime(0, 0)))
        picker->SetFormat(TXDateTimePicker::BlankFormat);
}

void TDateTimeXNodeEditor::EditKeyDown(QObject *sender, TXKey &key)
{
    // Only these keys take the base route. The arrows, Home, End and the paging keys stay with the
    // picker, which uses them to move between and step its fields.
    if (XEditorsBaseKey(key.Key)) {
        TCustomXNodeEditor::EditKeyDown(sender, key);
        return;
    }
    switch (key.Key) {
    case Qt::Key_Delete:
        // Blank is only a display state: the picker keeps its value and shows it again when the
        // format returns.
        Picker()->SetFormat(TXDateTimePicker::BlankFormat);
        key.Key = 0;
        return;
    default:
        // A digit typed into a blank picker brings the date format back. The key is not cleared,
        // so the same digit also goes on to the picker as input.
        if (key.Key >= Qt::Key_0 && key.Key <= Qt::Key_9 &&
            Picker()->Format() == TXDateTimePicker::BlankFormat)
            Picker()->SetFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        return;
    }
}

void TDateTimeXNodeEditor::LoadValue()
{
    if (!HasRow())
        return;
    FLoadedDateTime = QDateTime();
    const TPyObject node = ValueNode();
    if (XEditorsHasValue(node)) {
        FLoadedDateTime =
            PyVarToDate(Call(node, QStringLiteral("valueastype"), {QStringLiteral("dateTime")}).toVariant());
        Picker()->SetValue(FLoadedDateTime);
    } else {
        // An empty node offers the current moment. FLoadedDateTime stays null, so StoreValue
        // treats the offered time as a change if it is kept.
        Picker()->SetValue(QDateTime::currentDateTime());
    }
}

void TDateTimeXNodeEditor::StoreValue()
{
    if (!HasRow())
        return;
    const TPyObject node = ValueNode();
    if (IsNone(node))
        return;
    // A blank picker is stored as no value and is reported as a change each time, without a
    // comparison with the loaded value.
    const bool blank = Picker()->Format() == TXDateTimePicker::BlankFormat;
    if (blank)
        Call(node, QStringLiteral("set_value"), {QVariant()});
    else
        Call(node, QStringLiteral("set_value"),
             {Picker()->Value(), QVariant(), FTree->CellRequired(FNode, FColumn)});
    if (blank || Picker()->Value() != FLoadedDateTime)
        DoValueChanged(node);
}

void TDateTimeXNodeEditor::PlaceControl(const QRect &r)
{
    if (!FEdit)
        return;
    const int w = FEdit->fontMetrics().horizontalAdvance(MeasureText());
    // The width follows the measured text, not the cell. Text 120 wide gives a control from left +
    // 2 to left + 140, 139 in all, with the rest left for the picker's buttons. It stands one
    // pixel inside the cell at top and bottom.
    FEdit->setGeometry(QRect(QPoint(r.left() + 2, r.top() + 1), QPoint(r.left() + w + 20, r.bottom() - 1)));
}

// Unlike the date-time picker, this one is not connected to UpdateFormat, so changing the time
// does not test the date behind it.
QWidget *TTimeXNodeEditor::GetEditClass()
{
    auto *picker = new TXDateTimePicker;
    picker->SetFormat(QStringLiteral("HH:mm:ss"));
    picker->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    return picker;
}

void TTimeXNodeEditor::LoadValue()
{
    if (!HasRow())
        return;
    FLoadedDateTime = QDateTime();
    const TPyObject node = ValueNode();
    if (XEditorsHasValue(node)) {
        FLoadedDateTime =
            PyTimeToDateTime(Call(node, QStringLiteral("valueastype"), {QStringLiteral("time")}));
        // Only the time is replaced. The picker keeps the date it already had, because its value
        // is a whole date-time.
        QDateTime shown = Picker()->Value();
        shown.setTime(FLoadedDateTime.time());
        Picker()->SetValue(shown);
    }
}

void TTimeXNodeEditor::StoreValue()
{
    if (!HasRow())
        return;
    const TPyObject node = ValueNode();
    if (IsNone(node))
        return;
    const QTime time = Picker()->Value().time();
    // Written as text, such as "09:05:00", with no date part.
    Call(node, QStringLiteral("set_value"),
         {time.toString(QStringLiteral("HH:mm:ss")), QVariant(), FTree->CellRequired(FNode, FColumn)});
    // An invalid loaded value means the node was empty, so whatever time is stored counts as a
    // change.
    if (!FLoadedDateTime.isValid() || time != FLoadedDateTime.time())
        DoValueChanged(node);
}

// ---- lists ----

TXJvImageListBox *TListBoxXNodeEditor::List() const
{
    return static_cast<TXJvImageListBox *>(FEdit.data());
}

QWidget *TListBoxXNodeEditor::GetEditClass()
{
    auto *list = new TXJvImageListBox;
    // An item view receives its mouse events on the viewport, so the filter that Create puts on
    // the list itself would miss double clicks and the wheel.
    list->viewport()->installEventFilter(this);
    return list;
}

void TListBoxXNodeEditor::PrepareControl()
{
    TCustomXNodeEditor::PrepareControl();
    if (!FTree)
        return;
    TZRNXmlTree *top = FTree->TopTree();
    // The list hangs on the topmost tree, so a drop-down inside a nested tree is not cut off at
    // that tree's edges.
    List()->setParent(top->viewport());
    List()->hide();
    // The list is reused from cell to cell. Derived editors therefore call this method first and
    // add their choices afterwards.
    List()->clear();
    List()->setSelectionMode(QAbstractItemView::SingleSelection);
    List()->setFrameShape(QFrame::NoFrame);
}

void TListBoxXNodeEditor::EditKeyDown(QObject *sender, TXKey &key)
{
    // Other keys are left to the list, so Up and Down move through the choices rather than through
    // the grid.
    if (XEditorsBaseKey(key.Key))
        TCustomXNodeEditor::EditKeyDown(sender, key);
}

void TListBoxXNodeEditor::EditDblClick(QObject *)
{
    if (FTree)
        FTree->CancelEditNode();
}

// Puts the choices inside the cell when LayoutFor finds room for one row, and otherwise opens them
// as a drop-down below it.
void TListBoxXNodeEditor::PlaceControl(const QRect &r)
{
    if (!FEdit || !FTree)
        return;
    FCellRect = FTree->visualRect(FTree->IndexOf(FNode, FColumn));
    QWidget *parent = List()->parentWidget();
    // The list's parent may belong to another tree, so the point goes through the window that both
    // share: up from the cell's tree, then down into the list's parent.
    const QPoint p = FTree->viewport()->mapTo(parent->window(), FCellRect.topLeft());
    const QPoint local = parent->mapFrom(parent->window(), p);
    // Must come before the placing below, which reads the Horizontal flag and the size that it
    // sets.
    List()->LayoutFor(r.width());
    if (List()->Horizontal) {
        List()->move(local.x() + 2, local.y() + (r.height() - List()->height()) / 2);
        return;
    }
    int top = local.y() + r.height();
    // A list that would run past the lower edge is moved up to end there. With a parent 400 high,
    // a cell at 350 that is 20 high and a list of 80, top goes from 370 to 320. The right edge is
    // treated the same way below.
    if (top + List()->height() > parent->height())
        top = parent->height() - List()->height();
    int left = local.x();
    if (left + List()->width() > parent->width())
        left = parent->width() - List()->width();
    List()->move(left, top);
}

// Text that matches no choice leaves nothing selected, and SelectedText then returns an empty
// string.
void TListBoxXNodeEditor::SelectText(const QString &text)
{
    List()->clearSelection();
    for (int i = 0; i < List()->count(); ++i)
        if (List()->item(i)->text() == text) {
            List()->setCurrentRow(i);
            List()->item(i)->setSelected(true);
        }
}

QString TListBoxXNodeEditor::SelectedText() const
{
    const QList<QListWidgetItem *> selected = List()->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void TBoolListXNodeEditor::PrepareControl()
{
    TListBoxXNodeEditor::PrepareControl();
    List()->MaxItemTextLength = 10;
    // The order matters: LoadValue, StoreValue and the shortcut keys use the row numbers 0 for no
    // value, 1 for true and 2 for false.
    List()->addItems({QStringLiteral(" "), QStringLiteral("Да (1)"), QStringLiteral("Нет (0)")});
}

void TBoolListXNodeEditor::EditKeyDown(QObject *sender, TXKey &key)
{
    // One letter or digit picks a choice directly, in Russian or English and in either case. It
    // only moves the selection; the edit goes on until another key or a click ends it.
    if (key.Text.size() == 1 && !(key.Shift & (Qt::ControlModifier | Qt::AltModifier))) {
        const QChar c = key.Text[0];
        if (QStringLiteral("дДyYtT1").contains(c)) {
            List()->setCurrentRow(1);
            key.Key = 0;
            return;
        }
        if (QStringLiteral("нНnNfF0").contains(c)) {
            List()->setCurrentRow(2);
            key.Key = 0;
            return;
        }
    }
    TListBoxXNodeEditor::EditKeyDown(sender, key);
}

void TBoolListXNodeEditor::LoadValue()
{
    if (!HasRow())
        return;
    if (FTree->ViewType() == xvtSettings) {
        FLoadedText = FTree->SettingText(FNode, FColumn);
    } else {
        const TPyObject node = ValueNode();
        FLoadedText = IsNone(node) ? QString() : node.attr(QStringLiteral("value")).str();
    }
    // Any text other than these four, empty text included, selects the blank row.
    const int index = FLoadedText == QLatin1String("true") || FLoadedText == QLatin1String("1")    ? 1
                      : FLoadedText == QLatin1String("false") || FLoadedText == QLatin1String("0") ? 2
                                                                                                   : 0;
    List()->setCurrentRow(index);
}

void TBoolListXNodeEditor::StoreValue()
{
    if (!HasRow())
        return;
    const int index = List()->currentRow();
    // The stored form is the word, so a value loaded as "1" is written back as "true". The blank
    // row, or no row at all, gives empty text.
    const QString text = index == 1   ? QStringLiteral("true")
                         : index == 2 ? QStringLiteral("false")
                                      : QString();
    if (FTree->ViewType() == xvtSettings) {
        FTree->SetSettingText(FNode, FColumn, text);
        return;
    }
    const TPyObject node = ValueNode();
    if (IsNone(node))
        return;
    Call(node, QStringLiteral("set_value"), {text, QVariant(), FTree->CellRequired(FNode, FColumn)});
    if (text != FLoadedText)
        DoValueChanged(node);
}

void TEnumXNodeEditor::PrepareControl()
{
    TListBoxXNodeEditor::PrepareControl();
    if (!FTree)
        return;
    List()->MaxItemTextLength = 6;
    const TPyObject node = ValueNode();
    QString texts = CallText(FTree->DocumentObject, QStringLiteral("get_enumeration_text"), {Arg(node)});
    // Line ends are unified first, so no CR stays on a choice and breaks the comparison in
    // SelectText. From the lines b, a, b the list gets a, b.
    texts.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = texts.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    lines.removeDuplicates();
    List()->addItems(lines);
}

void TEnumXNodeEditor::LoadValue()
{
    if (!HasRow())
        return;
    const TPyObject node = ValueNode();
    // the settings view edits the element's default value, never the document's
    if (FTree->ViewType() == xvtSettings)
        FLoadedText = FTree->SettingText(FNode, FColumn);
    else
        FLoadedText = IsNone(node) ? QString() : CallText(node, QStringLiteral("getviewvalue"));
    // The list shows descriptive texts, while FLoadedText keeps the stored key. StoreValue
    // translates the selection back, so it compares key with key.
    SelectText(
        CallText(FTree->DocumentObject, QStringLiteral("get_enumeration_value"), {Arg(node), FLoadedText}));
}

void TEnumXNodeEditor::StoreValue()
{
    if (!HasRow())
        return;
    const TPyObject node = ValueNode();
    if (IsNone(node))
        return;
    const QString key =
        CallText(FTree->DocumentObject, QStringLiteral("get_enumeration_key"), {Arg(node), SelectedText()});
    if (FTree->ViewType() == xvtSettings) {
        FTree->SetSettingText(FNode, FColumn, key);
        return;
    }
    Call(node, QStringLiteral("set_value"), {key, QVariant(), FTree->CellRequired(FNode, FColumn), false});
    if (key != FLoadedText)
        DoValueChanged(node);
}

// ---- the settings view ----

void TXSettingsShortDescEditor::LoadValue()
{
    if (!HasRow())
        return;
    TXTreeNodeData &record = FNode->Data;
    // Derived editors choose through Target which description is edited. When that one is empty
    // the fallback is shown and also remembered as loaded, so leaving it untouched does not copy
    // it into the target.
    FLoadedText = Target(record).isEmpty() ? Fallback(record) : Target(record);
    SetControlText(FLoadedText);
}

void TXSettingsShortDescEditor::StoreValue()
{
    if (!HasRow())
        return;
    const QString text = ControlText();
    if (text == FLoadedText)
        return;
    TXTreeNodeData &record = FNode->Data;
    // Target gives a reference into the row's record, so the record is updated here, before all
    // three descriptions are sent together.
    Target(record) = text;
    Call(Editor(FTree->DocumentObject), QStringLiteral("set_node_desc"),
         {record.Desc, record.ShortDesc, record.SuperShortDesc});
}

void TXSettingsPropInitEditor::LoadValue()
{
    if (!HasRow())
        return;
    FLoadedText = CallText(FTree->DocumentObject, QStringLiteral("get_node_prop_init"), {FNode->Data.Name});
    SetControlText(FLoadedText);
}

void TXSettingsPropInitEditor::StoreValue()
{
    if (!HasRow())
        return;
    const QString text = ControlText();
    // An unchanged text is not sent to the document.
    if (text != FLoadedText)
        Call(FTree->DocumentObject, QStringLiteral("set_node_prop_init"), {FNode->Data.Name, text});
}

void TXSettingsTableTypeEditor::PrepareControl()
{
    TListBoxXNodeEditor::PrepareControl();
    if (!FTree)
        return;
    List()->setFrameShape(QFrame::Box);
    // Indexed by kind, with -1 for no icon: kind 3 takes image 26 and kind 4 none. Kinds 9 to 15
    // lie past the end of the table and get -1 below.
    static const int images[] = {-1, -1, -1, 26, -1, 12, 13, 10, 11};
    for (int kind = 0; kind <= 15; ++kind) {
        if (!FAllowedKinds.contains(kind))
            continue;
        auto *item = new QListWidgetItem(XTreeKindCaption(kind), List());
        // Disallowed kinds are skipped, so a row number does not tell the kind. If only 0, 3 and 5
        // are allowed, row 1 is kind 3.
        item->setData(Qt::UserRole, kind);
        const int image = kind < 9 ? images[kind] : -1;
        if (image >= 0 && image < FTree->SettingsImages.size())
            item->setIcon(FTree->SettingsImages[image]);
    }
}

void TXSettingsTableTypeEditor::LoadValue()
{
    if (!HasRow())
        return;
    FLoadedKind = FNode->Data.Kind;
    List()->clearSelection();
    for (int i = 0; i < List()->count(); ++i) {
        QListWidgetItem *item = List()->item(i);
        const int kind = item->data(Qt::UserRole).toInt();
        if (kind == FLoadedKind) {
            List()->setCurrentItem(item);
            item->setSelected(true);
        }
        // In design mode a star marks the default kind. Only the caption changes; StoreValue reads
        // the kind from the item's data.
        if (FTree->DesignMode && kind == FNode->Data.DefaultViewType)
            item->setText(QStringLiteral("* ") + XTreeKindCaption(kind));
    }
}

void TXSettingsTableTypeEditor::StoreValue()
{
    if (!HasRow())
        return;
    const QList<QListWidgetItem *> selected = List()->selectedItems();
    // No selection counts as the loaded kind, so nothing is written.
    const int kind = selected.isEmpty() ? FLoadedKind : selected.first()->data(Qt::UserRole).toInt();
    if (kind == FLoadedKind)
        return;
    const TXTreeNodeData &record = FNode->Data;
    // Design mode writes the property together with its default; otherwise only a preference for
    // this node is set. The row's record is not changed here, which is why AfterEndEdit
    // reinitialises the node.
    if (FTree->DesignMode)
        Call(FTree->DocumentObject, QStringLiteral("set_node_prop"),
             {record.Name, QStringLiteral("viewtype"), kind, int(record.DefaultViewType)});
    else
        Call(FTree->DocumentObject, QStringLiteral("set_node_one_pref"),
             {record.Name, QStringLiteral("viewtype"), kind});
}

// Enter and Escape both finish the edit through EndEditNode. Tab is passed to the tree with Shift
// as its only modifier, and the remaining keys go to the list.
void TXSettingsTableTypeEditor::EditKeyDown(QObject *, TXKey &key)
{
    switch (key.Key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        PostKey(key, key.Key, key.Shift & Qt::ShiftModifier);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        key.Key = 0;
        if (FTree)
            FTree->EndEditNode();
        return;
    default:
        return;
    }
}

void TXSettingsTableTypeEditor::EditDblClick(QObject *)
{
    if (FTree)
        FTree->EndEditNode();
}

void TXSettingsTableTypeEditor::AfterEndEdit()
{
    // The row is rebuilt while FNode is still set, since EndEdit detaches the editor right after
    // this hook.
    if (FTree && FNode)
        FTree->ReinitNode(FNode, false);
    TListBoxXNodeEditor::AfterEndEdit();
}
