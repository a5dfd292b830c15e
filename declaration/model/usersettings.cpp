// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/usersettings.h"

#include "data/client/cdstable.h"
#include "framework/controls/zrn_controls.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/windows/toolframe.h"
#include "platform/db/field.h"
#include "platform/registry/registry.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QStringList>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>

namespace {

// The box colours of editable and read-only edits.
const QColor s_userSettingsEditableColor(0xFF, 0xFF, 0xF0);
const QColor s_userSettingsReadOnlyColor(0xE4, 0xE4, 0xE4);

// Fields of these types are moved as values and not as text, so no date format takes part in a
// copy or swap.
bool UserSettingsIsDateField(const TField *field)
{
    const TFieldType t = field->DataType();
    return t == ftDate || t == ftTime || t == ftDateTime;
}

void UserSettingsSetColor(QWidget *control, const QColor &color)
{
    // Starts from the control's own palette so that its other colours stay. Base is the background
    // of text entry widgets, Window that of labels and similar ones.
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, color);
    palette.setColor(QPalette::Window, color);
    control->setPalette(palette);
}

// A null control gives false, which InsertTextIntoControl relies on.
bool UserSettingsIsEdit(QWidget *control)
{
    return qobject_cast<QLineEdit *>(control) || qobject_cast<QPlainTextEdit *>(control);
}

} // namespace

// --- per-user settings --------------------------------------------------------------

QString UserSettingsKey()
{
    // Built anew at each call, so the settings follow GetProfileRegKey when its result changes.
    // The subkey is part of the stored data: under another name the saved values would no longer
    // be found.
    return GetProfileRegKey() + QStringLiteral("\\Пользователь");
}

QString ReadUserSettingString(const QString &section, const QString &name, const QString &defaultValue)
{
    return TRegistryIniFile(UserSettingsKey()).ReadString(section, name, defaultValue);
}

void WriteUserSettingString(const QString &section, const QString &name, const QString &text)
{
    TRegistryIniFile(UserSettingsKey()).WriteString(section, name, text);
}

bool ReadUserSettingBool(const QString &section, const QString &name, bool defaultValue)
{
    return TRegistryIniFile(UserSettingsKey()).ReadBool(section, name, defaultValue);
}

void WriteUserSettingBool(const QString &section, const QString &name, bool value)
{
    TRegistryIniFile(UserSettingsKey()).WriteBool(section, name, value);
}

void ReadUserSettingVar(const QString &type, const QString &section, const QString &name, QVariant &value,
                        const QVariant &defaultValue)
{
    const TRegistryIniFile ini(UserSettingsKey());
    // "S" is text and "I" an integer, in either case; any other letter is read as a boolean. The
    // default is converted to the same type, so "12" with "I" gives 12, and an empty QVariant
    // gives "", 0 or false.
    if (type.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
        value = ini.ReadString(section, name, defaultValue.toString());
    else if (type.compare(QLatin1String("I"), Qt::CaseInsensitive) == 0)
        value = ini.ReadInteger(section, name, defaultValue.toInt());
    else
        value = ini.ReadBool(section, name, defaultValue.toBool());
}

void WriteUserSettingVar(const QString &type, const QString &section, const QString &name,
                         const QVariant &value)
{
    TRegistryIniFile ini(UserSettingsKey());
    // Must choose the type exactly as ReadUserSettingVar does, or a value would be written in one
    // form and read in another.
    if (type.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
        ini.WriteString(section, name, value.toString());
    else if (type.compare(QLatin1String("I"), Qt::CaseInsensitive) == 0)
        ini.WriteInteger(section, name, value.toInt());
    else
        ini.WriteBool(section, name, value.toBool());
}

// --- lists, fields and controls -----------------------------------------------------

void MoveToTopOfList(const QString &text, QStringList &list)
{
    if (text.isEmpty())
        return;
    // The search is case-sensitive and finds the first match only. With A, B, C, moving C gives C,
    // A, B, and a new D gives D, A, B, C; the list's length is not limited here.
    const qsizetype at = list.indexOf(text);
    if (at == 0)
        return;
    if (at > 0)
        list.move(at, 0);
    else
        list.insert(0, text);
}

void MoveToTopOfList(const QString &text, QComboBox *list)
{
    if (!list || text.isEmpty())
        return;
    // Removing and inserting items can change the text in the edit part, so what the user sees
    // there is kept and put back at the end.
    const QString edit = list->currentText();
    // Keeps the rearranging from reaching slots as if the user had picked another item.
    const QSignalBlocker block(list);
    const int at = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at == 0)
        return;
    if (at > 0)
        list->removeItem(at);
    // The item is made again from its text alone; item data of the removed one is not carried
    // over.
    list->insertItem(0, text);
    if (list->isEditable())
        list->setEditText(edit);
}

void SwapFieldValues(TField *a, TField *b)
{
    if (!a || !b)
        return;
    // An equal value is not written, so a date field that needs no change does not put its dataset
    // into edit mode. Posting is left to the caller.
    const auto write = [](TField *f, const QVariant &value, bool asDate) {
        if (asDate) {
            if (f->AsVariant() == value)
                return;
            EditIfBrowsing(f->DataSet());
            f->SetAsVariant(value);
        } else {
            SetFieldValueIfChanged(f, value.toString());
        }
    };
    // The type of the first field decides for both, so the two are expected to be of the same
    // kind.
    if (UserSettingsIsDateField(a)) {
        const QVariant va = a->AsVariant(), vb = b->AsVariant();
        write(a, vb, true);
        write(b, va, true);
        return;
    }
    // Both texts are taken before the first write: with "5" and "7", writing "7" into the first
    // field would otherwise lose the "5".
    const QString ta = a->AsString(), tb = b->AsString();
    write(a, tb, false);
    write(b, ta, false);
}

void CopyRecordFields(TDataSet *source, TDataSet *target, bool overwrite)
{
    if (!source || !target)
        return;
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *from = source->Fields(i);
        TField *to = target->FindField(from->FieldName());
        // Fields are matched by name. Only stored fields are written: calculated and lookup ones
        // have no value of their own, and an auto-increment value must stay the target's.
        if (!to || to->FieldKind() != fkData || to->DataType() == ftAutoInc)
            continue;
        // Null and empty text both count as free to fill. A numeric 0 reads as "0" and is
        // therefore kept when overwrite is off.
        if (!overwrite && !to->IsNull() && !to->AsString().isEmpty())
            continue;
        // Asked for only when a field is about to be written, so a copy without matching fields
        // leaves the target's state alone. The record is not posted here.
        EditIfBrowsing(target);
        try {
            // With overwrite on, a null in the source erases the value in the target.
            if (from->IsNull())
                to->Clear();
            else if (UserSettingsIsDateField(from))
                to->SetAsDateTime(from->AsDateTime());
            else
                to->SetAsString(from->AsString());
        } catch (const std::exception &e) {
            // the refused value leaves the field empty; the copy goes on
            qDebug("CopyRecToAnotherTable:\r\n%s", e.what());
            to->Clear();
        }
    }
}

void SetControlEditable(QWidget *control, bool readOnly, bool enabled)
{
    if (!control)
        return;
    const bool editable = enabled && !readOnly;
    // The exact opposite of editable: either flag is enough to lock the control.
    const bool locked = readOnly || !enabled;
    if (auto *grid = qobject_cast<TDBGridEh *>(control)) {
        // The grid is locked but not disabled, so its rows can still be scrolled and selected.
        grid->SetGridReadOnly(locked);
        return;
    }
    if (qobject_cast<TDBText *>(control)) {
        UserSettingsSetColor(control, editable ? s_userSettingsEditableColor : s_userSettingsReadOnlyColor);
        return;
    }
    if (UserSettingsIsEdit(control) || qobject_cast<QComboBox *>(control) ||
        qobject_cast<QAbstractSpinBox *>(control)) {
        UserSettingsSetColor(control, editable ? s_userSettingsEditableColor : s_userSettingsReadOnlyColor);
        // Edits stay enabled so that their text remains readable; without focus neither Tab nor a
        // click leads into them.
        control->setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
        if (auto *line = qobject_cast<QLineEdit *>(control))
            line->setReadOnly(locked);
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
            memo->setReadOnly(locked);
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(control))
            spin->setReadOnly(locked);
        else if (auto *combo = qobject_cast<QComboBox *>(control))
            combo->setEnabled(!locked); // a combo box has no read-only state of its own
        return;
    }
    if (qobject_cast<TZRNCustomControl *>(control)) {
        // Follows enabled alone: readOnly has no effect on these controls.
        control->setEnabled(enabled);
        return;
    }
    // Controls such as check boxes have no read-only form here, so read-only means disabled for
    // them.
    control->setEnabled(editable);
}

bool CollectControlValues(const QList<QWidget *> &controls, TDataSet *dataSet, QList<TControlValue> &values,
                          TDataSet *&valuesDataSet)
{
    values.clear();
    valuesDataSet = dataSet;
    for (QWidget *control : controls) {
        TField *field = control ? GetControlField(control) : nullptr;
        if (!field)
            continue;
        // A snapshot as text, with null as an empty string. Later writes to the field do not
        // change it.
        values.append({field, field->IsNull() ? QString() : field->AsString()});
        // A dataset passed in wins; otherwise that of the first control with a field is used, even
        // if later controls belong to another.
        if (!valuesDataSet)
            valuesDataSet = field->DataSet();
    }
    if (values.isEmpty())
        valuesDataSet = nullptr;
    return !values.isEmpty();
}

void CopyControlValuesToAllRecords(const QList<QWidget *> &controls, TDataSet *dataSet,
                                   const std::function<void(TDataSet *)> &afterRecord,
                                   const std::function<void(TDataSet *)> &beforeRecord)
{
    QList<TControlValue> values;
    TDataSet *target = nullptr;
    if (!CollectControlValues(controls, dataSet, values, target))
        return;
    // A pending edit is posted before the bookmark is taken and the loop starts to move the
    // cursor.
    PostIfEditing(target);
    target->DisableControls();
    auto *table = qobject_cast<TcdsTable *>(target);
    if (table)
        table->BeginBatchPost();
    const TBookmark position = target->GetBookmark();
    {
        // Runs on errors from the loop as well. An unfinished edit is cancelled before the cursor
        // moves, as leaving a record in edit mode would post it.
        const auto restore = qScopeGuard([&] {
            CancelIfEditing(target);
            // The guard may run while another exception is on its way, and one escaping from its
            // destructor would end the program.
            try {
                target->GotoBookmark(position);
            } catch (const std::exception &) {
                // the record went meanwhile: the cursor stays where the copy ended
            }
            if (table)
                table->EndBatchPost();
            target->EnableControls();
        });
        for (target->First(); !target->Eof(); target->Next()) {
            if (beforeRecord)
                beforeRecord(target);
            // Looked up by name, because the target may be another dataset than the one the
            // controls show; names it lacks are skipped.
            for (const TControlValue &v : std::as_const(values))
                if (TField *f = target->FindField(v.field->FieldName()))
                    SetFieldValueIfChanged(f, v.text);
            // Called before the post, so what the callback changes in the record is stored
            // together with the copied values.
            if (afterRecord)
                afterRecord(target);
            PostIfEditing(target);
        }
    }
    // Stands outside the block so that the cursor is back and the controls are live before the
    // message appears; after an error it is not shown.
    ShowInfoMsg(QStringLiteral("Данные скопированы"));
}

QWidget *GetEditControlField(QWidget *control, TField *&field)
{
    field = nullptr;
    if (!control)
        return nullptr;
    if (qobject_cast<TDBEdit *>(control) || qobject_cast<TDBMemo *>(control)) {
        field = GetControlField(control);
        return control;
    }
    if (auto *grid = qobject_cast<TDBGridEh *>(control)) {
        // The field can be set while the returned editor is null, when no cell editor exists;
        // callers must test the two separately.
        field = grid->SelectedField();
        return grid->InplaceEditor();
    }
    // Covers the cell editor itself being passed in, which the grid branch above does not
    // recognise.
    if (TDBGridEh *grid = GridOfControl(control); grid && grid->InplaceEditor() == control) {
        field = grid->SelectedField();
        return control;
    }
    return nullptr;
}

bool InsertTextIntoControl(QWidget *control, const QString &text, bool atCursor)
{
    TField *field = nullptr;
    QWidget *edit = GetEditControlField(control, field);
    // A plain edit without a data field is accepted too; the text then goes only to the widget.
    if (!edit && UserSettingsIsEdit(control))
        edit = control;
    if (!edit)
        return false;
    auto *line = qobject_cast<QLineEdit *>(edit);
    auto *memo = qobject_cast<QPlainTextEdit *>(edit);
    if (!line && !memo)
        return false;
    // Without atCursor the text replaces the whole content and the cursor goes to its end.
    QString value = text;
    int cursor = int(text.size());
    if (atCursor) {
        const QString old = line ? line->text() : memo->toPlainText();
        int start = 0, length = 0;
        if (line) {
            // selectionStart is -1 when nothing is selected, so the cursor position stands in for
            // it, with length 0.
            start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
            length = line->hasSelectedText() ? int(line->selectedText().size()) : 0;
        } else {
            const QTextCursor c = memo->textCursor();
            start = c.selectionStart();
            length = c.selectionEnd() - c.selectionStart();
        }
        // The selection is replaced: in "abcdef" with "cd" selected, start and length are 2, and
        // inserting "XY" gives "abXYef" with the cursor at 4.
        value = old.left(start) + text + old.mid(start + length);
        cursor = start + int(text.size());
    }
    if (field) {
        EditIfBrowsing(field->DataSet());
        field->SetAsString(value);
    }
    if (line) {
        // Writing the field may already have refreshed the edit; setting an equal text again would
        // needlessly reset its undo history.
        if (line->text() != value)
            line->setText(value);
        line->deselect();
        line->setCursorPosition(cursor);
        // Comes after setText, which clears the modified flag.
        line->setModified(true);
    } else {
        if (memo->toPlainText() != value)
            memo->setPlainText(value);
        // Taken anew, since setPlainText has reset the cursor.
        QTextCursor c = memo->textCursor();
        c.setPosition(cursor);
        memo->setTextCursor(c);
        memo->document()->setModified(true);
    }
    return true;
}

bool NavigateByCtrlArrow(const TNavigatorButtons &navigator, int key, Qt::KeyboardModifiers shift,
                         int nextKey, int priorKey)
{
    // Arrow keys can arrive with the keypad flag on some platforms, so it is ignored; Ctrl
    // together with Shift or Alt does not match.
    const Qt::KeyboardModifiers mods = shift & ~Qt::KeypadModifier;
    if (mods != Qt::ControlModifier || (key != nextKey && key != priorKey))
        return false;
    const std::function<void()> &press = key == priorKey ? navigator.prior : navigator.next;
    // An empty std::function would throw when called. The key still counts as handled, so it does
    // not go on to the control.
    if (press)
        press();
    return true;
}

bool ShowGridFind(QWidget *control)
{
    auto *grid = qobject_cast<TDBGridEh *>(control);
    if (!grid)
        return false;
    // While a cell is being edited, its current text is handed to the dialog, even if not yet
    // posted.
    TfrToolFrame::ShowGridFindDialog(grid, grid->Editing() ? grid->EditorText() : QString());
    return true;
}
