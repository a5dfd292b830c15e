// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/geditor.h"

#include "data/client/cdstable.h"
#include "declaration/editors/editorservices.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/mdichild.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/btchkbox.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/editmenu_func.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/classifiers/formklass.h"
#include "reference/classifiers/gtdtypes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// A null field answers false, so an edit that is not bound to a field is not turned into a date
// edit.
bool GEditorIsDateField(const TField *field)
{
    return field && (field->DataType() == ftDate || field->DataType() == ftDateTime);
}

// Changes one palette role and keeps the others. Autofill goes on only for the Window role, which
// a label needs to show its background; the text inputs paint their Base colour themselves.
void GEditorSetShade(QWidget *control, bool editable, QPalette::ColorRole role)
{
    QPalette palette = control->palette();
    palette.setColor(role, GetShadeColor(editable));
    control->setPalette(palette);
    control->setAutoFillBackground(role == QPalette::Window);
}

} // namespace

// ---- TfmGEditor ----

TfmGEditor::TfmGEditor(QWidget *owner) : TDForm(owner)
{
    SetScalable(true);
    SetKeyPreview(true);
    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName(QStringLiteral("ContextMenu"));
    // Builds one command of the context menu. A command with a key is also added to the form,
    // because a shortcut does not fire from a popup menu that no visible widget holds; with the
    // form as its holder it works while the menu is closed.
    auto add = [this](const char *name, const QString &caption, const QKeySequence &key,
                      void (TfmGEditor::*click)()) {
        QAction *action = ContextMenu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action);
        }
        connect(action, &QAction::triggered, this, [this, click] { (this->*click)(); });
        return action;
    };
    miSelectFromDict = add("miSelectFromDict", QStringLiteral("Выбор из справочника"),
                           QKeySequence(Qt::Key_F4), &TfmGEditor::miSelectFromDictClick);
    miSelectFromFrase = add("miSelectFromFrase", QStringLiteral("Выбор их списка фраз"),
                            QKeySequence(Qt::Key_F3), &TfmGEditor::miSelectFromFraseClick);
    ContextMenu->addSeparator()->setObjectName(QStringLiteral("miSeparator1"));
    miAppendToDict =
        add("miAppendToDict", QStringLiteral("Добавить в справочник"), {}, &TfmGEditor::miAppendToDictClick);
    miAppendToFrase = add("miAppendToFrase", QStringLiteral("Добавить в список фраз"), {},
                          &TfmGEditor::miAppendToFraseClick);
    ContextMenu->addSeparator()->setObjectName(QStringLiteral("miSeparator2"));
    miProperties = add("miProperties", QStringLiteral("Свойства"), QKeySequence(Qt::Key_F11),
                       &TfmGEditor::miPropertiesClick);
    // The enabled states are worked out again at each opening, since they depend on the focused
    // control and on the lock.
    connect(ContextMenu, &QMenu::aboutToShow, this, &TfmGEditor::ContextMenuPopup);
}

TfmGEditor::~TfmGEditor() = default;

// Null for a null control as well as for one without a field, so callers can pass on the result of
// a search unchecked.
TField *TfmGEditor::ControlField(QWidget *control)
{
    TField *field = nullptr;
    return control && TryGetControlField(control, field) ? field : nullptr;
}

// Works on the child controls that exist when it is called, so a derived form must have built and
// bound its controls by then. The order inside matters too: date edits and memo twins are made
// first, so that the later loops give them the context menu and their state as well. It calls
// virtual methods, which the constructor could not do, as the derived overrides are not in force
// there.
void TfmGEditor::AfterConstruction()
{
    // date fields get date edits
    for (TDBEdit *edit : findChildren<TDBEdit *>()) {
        if (!GEditorIsDateField(edit->Field()))
            continue;
        // The list from findChildren is a snapshot, so adding and deleting children during the
        // loop does not disturb it.
        auto *date = new TDBDateEdit(edit->parentWidget());
        date->SetDataSource(edit->DataSource());
        date->SetDataField(edit->DataField());
        date->setToolTip(edit->toolTip());
        date->setButtonSymbols(QAbstractSpinBox::NoButtons);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        // replaceWidget hands the old layout item to the caller, who has to delete it. Without a
        // layout the new control takes over the old one's geometry.
        if (QLayout *layout = edit->parentWidget()->layout())
            delete layout->replaceWidget(edit, date);
        else
            date->setGeometry(edit->geometry());
        const QString name = edit->objectName();
        // Done while the edit still exists, so the date edit takes the place after it in the tab
        // order and keeps that place once the edit is deleted.
        QWidget::setTabOrder(edit, date);
        // The name moves to the new control, so a lookup by object name finds the date edit. A raw
        // pointer to the old edit is invalid after the delete.
        edit->setObjectName(QString());
        delete edit;
        date->setObjectName(name);
    }
    // text labels get a hidden memo twin
    for (TDBText *label : findChildren<TDBText *>()) {
        // A negative Tag keeps a label without a twin. A label that has no such property reads as
        // 0 and gets one.
        if (label->property("Tag").toInt() < 0)
            continue;
        auto *memo = new TDBMemo(label->parentWidget());
        memo->SetDataSource(label->DataSource());
        memo->SetDataField(label->DataField());
        memo->setGeometry(label->geometry());
        memo->setObjectName(label->objectName() + QStringLiteral("_Memo"));
        // Only a box layout can take the memo right behind its label; elsewhere the memo stays at
        // the geometry copied above.
        if (QLayout *layout = label->parentWidget()->layout())
            if (auto *box = qobject_cast<QBoxLayout *>(layout))
                box->insertWidget(box->indexOf(label) + 1, memo);
        memo->hide();
        // UpdateControlStates goes through these pairs to show one of the two.
        m_textControls.append({label, memo});
    }
    for (QWidget *control : findChildren<QWidget *>()) {
        if (dynamic_cast<TDBControl *>(control) || qobject_cast<TDBGridEh *>(control)) {
            control->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(control, &QWidget::customContextMenuRequested, this, [this, control](const QPoint &at) {
                // The menu commands act on the active control, so the control under the mouse must
                // get the focus before the menu opens.
                control->setFocus(Qt::PopupFocusReason);
                ContextMenu->popup(control->mapToGlobal(at));
            });
        }
    }
    // Without field settings all fields count as open for input, hence the negation.
    UpdateControlStates(IsReadOnly(), !UseFieldSettings());
    // the standard edit commands at the top of the menu
    QMenu scratch;
    // The commands are built in a temporary menu and then moved, because they have to stand above
    // the items the constructor added.
    InsertEditMenuItems(this, &scratch, true);
    const QList<QAction *> editItems = scratch.actions();
    // Taken once before the loop: each command is inserted in front of this same action, so the
    // commands keep their own order.
    QAction *first = ContextMenu->actions().value(0);
    for (QAction *action : editItems) {
        scratch.removeAction(action);
        // The temporary menu deletes its child actions when this method ends, so each moved action
        // needs the lasting menu as its parent.
        action->setParent(ContextMenu);
        ContextMenu->insertAction(first, action);
    }
}

// Makes a mouse click on the control open the dictionary pick. A scroll area gets its mouse events
// through its viewport, so the filter is set there, while the list keeps the control itself;
// eventFilter repeats the same mapping to find it again.
void TfmGEditor::BindPickOnDoubleClick(QWidget *control, bool singleClick)
{
    if (!control)
        return;
    QWidget *target = control;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(control))
        target = area->viewport();
    target->installEventFilter(this);
    (singleClick ? m_clickPick : m_doublePick).append(control);
}

// Turns a mouse event on a control registered by BindPickOnDoubleClick into a dictionary pick;
// other events go on to the base form.
bool TfmGEditor::eventFilter(QObject *watched, QEvent *event)
{
    const bool dbl = event->type() == QEvent::MouseButtonDblClick;
    const bool click = event->type() == QEvent::MouseButtonRelease;
    if (dbl || click) {
        for (const QList<QPointer<QWidget>> *list : {&m_doublePick, &m_clickPick}) {
            // The double-click list is searched for double clicks only, and the single-click list
            // for button releases only.
            if ((list == &m_doublePick) != dbl)
                continue;
            for (const QPointer<QWidget> &control : *list) {
                // The pointer becomes null once the control is deleted; such entries stay in the
                // list and are passed over.
                if (!control)
                    continue;
                QObject *target = control.data();
                if (auto *area = qobject_cast<QAbstractScrollArea *>(control.data()))
                    target = area->viewport();
                if (target == watched) {
                    QPointer<QWidget> keep = control;
                    // Queued, so that the pick, which may open a window, starts after the control
                    // has finished with this mouse event. The guarded pointer is tested again
                    // then, as the control may be gone by that time.
                    QMetaObject::invokeMethod(
                        this,
                        [this, keep] {
                            if (keep)
                                SelectDictValueFor(keep);
                        },
                        Qt::QueuedConnection);
                    // A double click is swallowed, while a release is passed on, so that the
                    // control can finish its own click handling.
                    return dbl;
                }
            }
        }
    }
    return TDForm::eventFilter(watched, event);
}

// Controls of a kind not listed here have no field settings and count as fillable, and so does
// null. For the rest the settings of the document type decide by key.
bool TfmGEditor::IsControlFillable(QWidget *control)
{
    if (!control || !(dynamic_cast<TDBControl *>(control) || qobject_cast<TDBGridEh *>(control) ||
                      qobject_cast<QLineEdit *>(control) || qobject_cast<QComboBox *>(control) ||
                      qobject_cast<QGroupBox *>(control)))
        return true;
    return IsFieldEditable(GetDocumentType(), GetControlKey(control, ControlField(control)));
}

// Puts one control into its editable or locked state: shade, focus policy and the lock itself.
// Controls of other kinds come out unchanged.
void TfmGEditor::ApplyControlState(QWidget *control, bool readOnly, bool fillable)
{
    if (!control)
        return;
    // The two flags are exact opposites. A fillable control in a locked document has fillable true
    // and readOnly true, which gives editable false and locked true.
    const bool editable = fillable && !readOnly;
    const bool locked = readOnly || !fillable;
    if (qobject_cast<QLineEdit *>(control) || qobject_cast<QPlainTextEdit *>(control) ||
        qobject_cast<QAbstractSpinBox *>(control)) {
        GEditorSetShade(control, editable, QPalette::Base);
        // A locked input is skipped by Tab but can still be clicked, for instance to select and
        // copy its text. FormActivate relies on this policy to move past locked inputs.
        control->setFocusPolicy(editable ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (qobject_cast<TDBText *>(control))
        GEditorSetShade(control, editable, QPalette::Window);
    if (auto *edit = qobject_cast<TDBEdit *>(control))
        edit->setReadOnly(locked);
    else if (auto *memo = qobject_cast<TDBMemo *>(control))
        memo->setReadOnly(locked);
    else if (auto *date = qobject_cast<TDBDateEdit *>(control))
        date->setReadOnly(locked);
    else if (qobject_cast<TDBComboBox *>(control) || qobject_cast<TDBLookupComboBox *>(control) ||
             (qobject_cast<QComboBox *>(control) && dynamic_cast<TDBControl *>(control)))
        control->setEnabled(!locked);
    else if (auto *grid = qobject_cast<TDBGridEh *>(control))
        grid->setEditTriggers(locked ? QAbstractItemView::NoEditTriggers
                                     : QAbstractItemView::AllEditTriggers);
    // A checkable group box is left alone.
    if (qobject_cast<TDBCheckBox *>(control) || qobject_cast<TDBBitCheckBox *>(control))
        control->setEnabled(editable);
    else if (auto *group = qobject_cast<QGroupBox *>(control); group && !group->isCheckable())
        control->setEnabled(editable);
}

// Applies the lock and the field settings to the whole form. Can be called again whenever either
// of them changes.
void TfmGEditor::UpdateControlStates(bool readOnly, bool allFields)
{
    for (auto &[label, memo] : m_textControls) {
        // Exactly one of each pair is shown: the memo when all fields are open and nothing is
        // locked, otherwise the label. With allFields true and readOnly true it is the label.
        const bool memoShown = allFields && !readOnly;
        if (memo)
            memo->setVisible(memoShown);
        if (label)
            label->setVisible(!memoShown);
    }
    for (QWidget *control : findChildren<QWidget *>()) {
        if (qobject_cast<QGroupBox *>(control) && !dynamic_cast<TDBControl *>(control))
            continue; // a frame of controls: its controls take their own states
        if (!(dynamic_cast<TDBControl *>(control) || qobject_cast<TDBGridEh *>(control)))
            continue;
        // allFields skips the settings lookup, but not the lock, which is passed separately.
        ApplyControlState(control, readOnly, allFields || IsControlFillable(control));
    }
}

// In a locked document this turns off the whole menu, the standard edit commands included. It only
// disables; ContextMenuPopup has enabled everything just before.
void TfmGEditor::UpdateContextMenu(QWidget *, TField *)
{
    if (IsReadOnly())
        for (QAction *action : ContextMenu->actions())
            action->setEnabled(false);
}

// Does nothing here, so the pick and append commands have no effect in an editor that does not
// override these two.
void TfmGEditor::SelectDictValue(QWidget *, TField *) {}
void TfmGEditor::AppendToDict(QWidget *, TField *) {}

// The key of a phrase list. A grid has one list per column: field NAME in window Main gives
// "Main:NAME". Other controls use their object name. For a grid the field must not be null, which
// both callers check first.
static QString GEditorPhraseKey(QWidget *control, TField *field)
{
    if (auto *grid = qobject_cast<TDBGridEh *>(control))
        return grid->window()->objectName() + QLatin1Char(':') + field->FieldName();
    return control->objectName();
}

// Shows the phrase list and writes the chosen phrase through the field. Answer 1 replaces the
// whole value, answer 8 inserts the phrase at the caret of a text control, and other answers
// change nothing.
void TfmGEditor::SelectPhrase(QWidget *control, TField *field)
{
    if (!field || !control)
        return;
    QString phrase;
    const int answer =
        DeclWindowServices().ShowPhrases(control->toolTip(), GEditorPhraseKey(control, field), phrase);
    auto *edit = qobject_cast<QLineEdit *>(control);
    auto *memo = qobject_cast<QPlainTextEdit *>(control);
    if (answer == 1) {
        if (edit || memo) {
            field->DataSet()->Edit();
            field->SetAsString(phrase);
        } else if (auto *grid = qobject_cast<TDBGridEh *>(control)) {
            // In a grid the phrase goes to the field that the grid itself reports as current, not
            // to the one passed in.
            if (TField *selected = GetControlField(grid)) {
                selected->DataSet()->Edit();
                selected->SetAsString(phrase);
            }
        }
    } else if (answer == 8 && (edit || memo)) {
        phrase = phrase.trimmed();
        QString text;
        int caret = 0;
        if (edit) {
            const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            const int length = edit->hasSelectedText() ? edit->selectedText().size() : 0;
            text = edit->text();
            // A selection is replaced, otherwise the phrase goes in at the caret. With "abcdef",
            // "cd" selected and the phrase "X", start is 2 and length 2, which gives "abXef" and a
            // caret at 3.
            text = text.left(start) + phrase + text.mid(start + length);
            caret = start + int(phrase.size());
        } else {
            QTextCursor cursor = memo->textCursor();
            const int start = cursor.selectionStart();
            text = memo->toPlainText();
            text = text.left(start) + phrase + text.mid(cursor.selectionEnd());
            caret = start + int(phrase.size());
        }
        // The new text and the caret are worked out before this point because writing the field
        // may reload the control; the caret is put back afterwards.
        field->DataSet()->Edit();
        field->SetAsString(text);
        if (edit) {
            edit->setModified(true);
            edit->setCursorPosition(caret);
        } else {
            memo->document()->setModified(true);
            QTextCursor cursor = memo->textCursor();
            cursor.setPosition(caret);
            memo->setTextCursor(cursor);
        }
    }
}

void TfmGEditor::AppendToPhrases(QWidget *control, TField *field)
{
    if (!field || !control)
        return;
    // Brings what is still being typed in the control into the field, so that the value read below
    // is the current one.
    if (IsEditState(field->DataSet()->State()))
        field->DataSet()->UpdateRecord();
    DeclWindowServices().AddPhrase(GEditorPhraseKey(control, field).toUpper(), field->AsString());
}

// Opens the settings of one field and applies the result to the control at once. The key depends
// on the control: grid name and upper-case field name, the object name for a TGPanel, and
// GetControlKey for the rest, which need a field.
void TfmGEditor::EditFieldSettings(QWidget *control, TField *field)
{
    if (!control)
        return;
    QString key;
    bool printCompanion = false;
    if (auto *grid = qobject_cast<TDBGridEh *>(control)) {
        key = grid->objectName() + QLatin1Char(':') + (field ? field->FieldName().toUpper() : QString());
    } else if (control->inherits("TGPanel")) {
        key = control->objectName();
    } else {
        if (!field)
            return;
        key = GetControlKey(control, field);
        // True when the dataset also has a field with the _PRINT suffix: for NAME it looks for
        // NAME_PRINT.
        printCompanion =
            field->DataSet()->FindField(field->FieldName() + QStringLiteral("_PRINT")) != nullptr;
    }
    DeclWindowServices().EditFieldSettings(GetDocumentType(), key, field ? field->FieldName() : QString(),
                                           printCompanion);
    // When the settings are not in use the control keeps its present state, as they must not lock
    // it.
    if (UseFieldSettings())
        ApplyControlState(control, IsReadOnly(), IsFieldEditable(GetDocumentType(), key));
    // An empty title leaves the old tooltip in place.
    const QString title = GetFieldTitle(GetDocumentType(), key);
    if (!title.isEmpty())
        control->setToolTip(title);
    FieldSettingsChanged(control, field);
}

void TfmGEditor::FieldSettingsChanged(QWidget *, TField *) {}

// A false result from an override keeps RunGraphEditor from showing the form.
bool TfmGEditor::PrepareEdit(bool)
{
    return true;
}

// The field wins over the control, so two controls bound to field NAME share the key "ctNAME"
// whatever they are called. Without a field the object name serves, and null gives an empty key.
QString TfmGEditor::GetControlKey(QWidget *control, TField *field)
{
    if (field)
        return QStringLiteral("ct") + field->FieldName();
    return control ? control->objectName() : QString();
}

// Posts the open edits of the tables this form works on, first through its own data sources, then
// through those its controls are bound to. Datasets that are not a TcdsTable are left alone.
void TfmGEditor::PostChanges()
{
    QList<TDataSet *> posted;
    for (TDataSource *source : findChildren<TDataSource *>()) {
        auto *table = qobject_cast<TcdsTable *>(source->DataSet());
        // Several sources may lead to one table; the list lets it be posted once per call, even if
        // posting puts it back into an edit state.
        if (table && !posted.contains(table) && IsEditState(table->State())) {
            posted.append(table);
            table->Post();
        }
    }
    // controls bound to the module's own data sources
    for (QWidget *control : findChildren<QWidget *>()) {
        auto *bound = dynamic_cast<TDBControl *>(control);
        if (!bound || !bound->DataSource())
            continue;
        auto *table = qobject_cast<TcdsTable *>(bound->DataSource()->DataSet());
        if (table && !posted.contains(table) && IsEditState(table->State())) {
            posted.append(table);
            table->Post();
        }
    }
}

// Without a topic it returns false and leaves the three results untouched. A topic "page" gives
// "gtd.chm::/page.htm".
bool GtdTopicHelpContext(TZRNCustomForm *form, QString &helpFile, int &command, int &data)
{
    QString topic;
    if (!form->GetHelpTopic(topic) || topic.isEmpty())
        return false;
    helpFile = QStringLiteral("gtd.chm::/%1.htm").arg(topic);
    command = 0;
    data = 0;
    return true;
}

bool TfmGEditor::GetHelpContext(QString &helpFile, int &command, int &data)
{
    return GtdTopicHelpContext(this, helpFile, command, data);
}

// Keys are handled in a fixed order: the grid, then Enter, then Escape, and the base form last.
// Setting key to 0 marks it as used.
void TfmGEditor::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    QWidget *active = focusWidget();
    // For a control inside a grid, such as a cell editor, the grid is passed on instead of the
    // control.
    if (key != 0 && active)
        HandleGridKey(GridOfControl(active) ? GridOfControl(active) : active, key, shift);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && shift == Qt::NoModifier) {
        // Enter moves on to the next control, except where it has a meaning of its own: in grids,
        // multi-line text, item views and buttons.
        if (active && !GridOfControl(active) && !qobject_cast<QPlainTextEdit *>(active) &&
            !qobject_cast<QAbstractItemView *>(active) && !qobject_cast<QAbstractButton *>(active)) {
            key = 0;
            focusNextChild();
        }
        return;
    }
    if (key == Qt::Key_Escape && shift == Qt::NoModifier) {
        // Marked as used before the dialog closes, since QDialog by itself answers Escape with
        // Rejected.
        key = 0;
        done(QDialog::Accepted); // the edits are in the datasets already
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

// Null when there is no active control; the menu handlers then do nothing.
QWidget *TfmGEditor::commandControl() const
{
    QWidget *control = nullptr;
    GetActiveControl(nullptr, control);
    return control;
}

// The target of the queued mouse picks. The field is looked up now and not at the click, so it
// fits the control's present binding.
void TfmGEditor::SelectDictValueFor(QWidget *control)
{
    if (control)
        SelectDictValue(control, ControlField(control));
}

// This and the next four handlers serve both the menu and the shortcuts, so each finds the control
// and its field anew and leaves the work to a virtual method.
void TfmGEditor::miSelectFromDictClick()
{
    if (QWidget *control = commandControl())
        SelectDictValue(control, ControlField(control));
}

void TfmGEditor::miSelectFromFraseClick()
{
    if (QWidget *control = commandControl())
        SelectPhrase(control, ControlField(control));
}

void TfmGEditor::miAppendToDictClick()
{
    if (QWidget *control = commandControl())
        AppendToDict(control, ControlField(control));
}

void TfmGEditor::miAppendToFraseClick()
{
    if (QWidget *control = commandControl())
        AppendToPhrases(control, ControlField(control));
}

void TfmGEditor::miPropertiesClick()
{
    if (QWidget *control = commandControl())
        EditFieldSettings(control, ControlField(control));
}

// Everything is enabled first because the last opening may have left items disabled;
// UpdateContextMenu then narrows the choice. Its control and field may be null here, and overrides
// must allow for that.
void TfmGEditor::ContextMenuPopup()
{
    for (QAction *action : ContextMenu->actions())
        action->setEnabled(true);
    QWidget *control = commandControl();
    UpdateContextMenu(control, ControlField(control));
}

// ---- TfmGEdit ----

TfmGEdit::TfmGEdit(QWidget *owner, TMDIChildForm *ownerWindow)
    : TfmGEditor(owner), m_ownerWindow(ownerWindow), m_ownerGuard(ownerWindow)
{
    setWindowFlag(Qt::Tool, true);
    setSizeGripEnabled(false);
    SetSavePosition(false); // placed at the centre of the main window each time
    HintLabel = new QLabel(QStringLiteral("Подсказка"), this);
    HintLabel->setObjectName(QStringLiteral("HintLabel"));
    HintLabel->setFrameShape(QFrame::StyledPanel);
    HintLabel->setWordWrap(true);
    // Room for two lines of text and 6 pixels more: a font height of 16 gives 38.
    HintLabel->setMinimumHeight(HintLabel->fontMetrics().height() * 2 + 6);
    // The signal covers the whole application, so the handler has to sort out the focus changes of
    // other windows.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
}

TfmGEdit::~TfmGEdit() = default;

int TfmGEdit::GetDocumentType()
{
    return GetKdtMode() ? GetKdtSettingsType() : GetDeclType();
}

bool TfmGEdit::IsReadOnly()
{
    // the window's lock, or the lock mark of the declaration it shows
    return OwnerWindow() && (OwnerWindow()->IsDeclBlocked() || (dm && dm->Decl && dm->Decl->Active() &&
                                                                !dm->Decl->IsEmpty() && dm->IsDeclBlocked()));
}

// Without an owner window the answer is false, and all fields are open for input.
bool TfmGEdit::UseFieldSettings()
{
    return OwnerWindow() && !OwnerWindow()->IsAllFieldsMode();
}

// Appending only reads the field, so it stays possible in a locked document; picking needs an
// unlocked one, and the phrase pick and the settings need a field as well. The base method is not
// called, so the standard edit commands are not disabled by the lock.
void TfmGEdit::UpdateContextMenu(QWidget *control, TField *field)
{
    (void)control;
    const bool appendDict = field != nullptr;
    const bool selectDict = !IsReadOnly();
    miAppendToDict->setEnabled(appendDict);
    miAppendToFrase->setEnabled(appendDict);
    miSelectFromDict->setEnabled(selectDict);
    miSelectFromFrase->setEnabled(appendDict && selectDict);
    miProperties->setEnabled(appendDict && selectDict);
}

// This and the next three overrides hand the work to the owner window in place of the base
// behaviour, and do nothing when there is none.
void TfmGEdit::SelectDictValue(QWidget *control, TField *)
{
    if (OwnerWindow())
        OwnerWindow()->MDISelDictClick(control);
}

void TfmGEdit::AppendToDict(QWidget *control, TField *)
{
    if (OwnerWindow())
        OwnerWindow()->AppendToDict(control);
}

void TfmGEdit::SelectPhrase(QWidget *control, TField *field)
{
    if (OwnerWindow())
        OwnerWindow()->SelectPhrase(control, field);
}

void TfmGEdit::AppendToPhrases(QWidget *control, TField *field)
{
    if (OwnerWindow())
        OwnerWindow()->AppendToPhrases(control, field);
}

// The controls are rebound first, because the titles are looked up by the fields they are bound to
// at that point.
bool TfmGEdit::PrepareEdit(bool allFields)
{
    const bool result = TfmGEditor::PrepareEdit(allFields);
    RebindToKdt();
    const int type = GetDocumentType();
    for (QWidget *control : findChildren<QWidget *>()) {
        TField *field = ControlField(control);
        if (!field)
            continue;
        const QString title = GetFieldTitle(type, GetControlKey(control, field));
        if (!title.isEmpty())
            control->setToolTip(title);
    }
    return result;
}

TField *TfmGEdit::FindField(const QString &name)
{
    return FindSheetField(GetKdtMode() ? 21 : 0, name, false);
}

// Posts the pair of tables that belongs to the current mode and leaves the other pair alone. A
// table that is missing, closed or not being edited is passed over, and a locked document posts
// nothing.
void TfmGEdit::PostEdits()
{
    if (IsReadOnly() || !dm)
        return;
    if (GetKdtMode()) {
        // The casts give the two tables one common type, which the braced list needs.
        for (TDataSet *table : {static_cast<TDataSet *>(dm->kdt_reg), static_cast<TDataSet *>(dm->kdt)})
            if (table && table->Active() && IsEditState(table->State()))
                table->Post();
        return;
    }
    for (TDataSet *table : {static_cast<TDataSet *>(dm->decl_reg), static_cast<TDataSet *>(dm->Decl)})
        if (table && table->Active() && IsEditState(table->State()))
            table->Post();
}

// In KDT mode moves the bound controls to the data source whose table has their field. dm->kdt is
// asked first, so a name found in both tables goes there; a name found in neither leaves the
// control without a source. Label controls keep their binding.
void TfmGEdit::RebindToKdt()
{
    if (!dm || !GetKdtMode())
        return;
    for (QWidget *control : findChildren<QWidget *>()) {
        auto *bound = dynamic_cast<TDBControl *>(control);
        if (!bound || qobject_cast<TDBText *>(control) || bound->DataField().isEmpty())
            continue;
        // Copied before the source changes, as it is needed afterwards to bind the field again.
        const QString name = bound->DataField();
        TDataSource *source = nullptr;
        if (dm->kdt && dm->kdt->FindField(name))
            source = dm->dsKdt;
        else if (dm->kdt_reg && dm->kdt_reg->FindField(name))
            source = dm->dsKdt_reg;
        // Controls that are already on the right source are skipped, so the method can run at each
        // activation of the window.
        if (bound->DataSource() != source) {
            bound->SetDataSource(source);
            bound->SetDataField(name); // the link keeps the old source's field until told again
        }
    }
}

void TfmGEdit::FormActivate()
{
    RebindToKdt();
    QWidget *active = focusWidget();
    // Moves on when nothing has the focus or when Tab could not reach the focused control. A
    // locked input has ClickFocus, which lacks the TabFocus bit, so it is left; an editable one
    // has StrongFocus and keeps the focus.
    if (!active || active->focusPolicy() == Qt::NoFocus || !(active->focusPolicy() & Qt::TabFocus))
        focusNextChild();
}

void TfmGEdit::showEvent(QShowEvent *event)
{
    TfmGEditor::showEvent(event);
    // The centre comes from the window that is active at this moment. When that is the editor
    // itself or there is none, the position stays as it is.
    if (QWidget *main = QApplication::activeWindow(); main && main != this) {
        QRect frame = geometry();
        frame.moveCenter(main->geometry().center());
        move(frame.topLeft());
    }
}

bool TfmGEdit::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate) {
        FormActivate();
        if (!m_checkShown) {
            // Set before the call, so that a further activation caused by showing the check does
            // not start it again.
            m_checkShown = true;
            ShowPendingCheck();
        }
    }
    return TfmGEditor::event(event);
}

// Leads the user to the field a check has complained about: finds its control, brings it to the
// front, focuses it and shows the message beside it.
void TfmGEdit::ShowPendingCheck()
{
    TBoxEditorServices &services = BoxEditorServices();
    m_pendingField.clear();
    QString field;
    if (!services.PendingCheckField(field) || field.isEmpty())
        return;
    m_pendingField = field;
    QWidget *target = nullptr;
    for (QWidget *control : findChildren<QWidget *>()) {
        TField *bound = ControlField(control);
        // A control whose field cannot be reached is still matched by the field name it was set up
        // with.
        const QString name =
            bound ? bound->FieldName()
                  : (dynamic_cast<TDBControl *>(control) ? dynamic_cast<TDBControl *>(control)->DataField()
                                                         : QString());
        // A label and its memo twin share one field; the visibility test picks the one that is
        // shown.
        if (!name.isEmpty() && name.compare(field, Qt::CaseInsensitive) == 0 && control->isVisibleTo(this)) {
            target = control;
            break;
        }
    }
    if (target) {
        // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
        // grandparent. The walk goes on up to the form and so covers nested tabs too.
        for (QWidget *parent = target->parentWidget(); parent && parent != this;
             parent = parent->parentWidget())
            if (auto *pages = qobject_cast<QTabWidget *>(
                    parent->parentWidget() ? parent->parentWidget()->parentWidget() : nullptr))
                if (pages->indexOf(parent) >= 0)
                    pages->setCurrentWidget(parent);
        target->setFocus(Qt::OtherFocusReason);
        int icon = 0;
        const QString message = services.PendingCheckMessage(icon);
        if (!message.isEmpty())
            services.ShowCheckBalloon(target, message, icon);
    }
    // Reached whether or not a control was found for the field.
    services.CheckHandled();
}

void TfmGEdit::SpeedButton1Click()
{
    done(QDialog::Accepted);
}

void TfmGEdit::focusChanged(QWidget *now)
{
    // The new widget is null when the application loses the focus; the last hint then stays on
    // show.
    if (!now || now->window() != this || !HintLabel)
        return;
    QString hint = GetControlHintName(now, false);
    if (hint.isEmpty() && ServiceMode())
        hint = now->objectName();
    HintLabel->setText(hint);
}

// ---- running editors ----

bool RunGraphEditor(const TGEditClass &editorClass, TMDIChildForm *window, int panelParam)
{
    std::unique_ptr<TfmGEdit> editor(editorClass(window, window));
    if (!editor)
        return true;
    editor->SetPanelParam(panelParam);
    int result = QDialog::Accepted;
    bool shown = false;
    // When the preparation refuses, the form is not shown and the function returns true.
    if (editor->PrepareEdit(!editor->UseFieldSettings())) {
        shown = true;
        result = editor->exec();
    }
    // Has to be read before the editor is destroyed in the next step.
    const bool closeOwner = !editor->PendingCheckField().isEmpty();
    // The editor was created with the window as its owner, so it is destroyed before the window
    // closes; otherwise the window could delete it while this pointer still holds it.
    editor.reset();
    if (closeOwner && window)
        window->close();
    // False only when the editor was shown and ended with result 7.
    return !shown || result != 7;
}

bool ShowEditorDialog(const std::function<TfmGEditor *(QWidget *owner)> &editorClass)
{
    std::unique_ptr<TfmGEditor> editor(editorClass(QApplication::activeWindow()));
    if (!editor)
        return false;
    return editor->exec() == QDialog::Accepted;
}

// ---- the reference picker ----

QStringList &SelectInKlassFormResult()
{
    // One list for the whole program: the next SelectInKlassForm call empties it, so a caller that
    // needs the values longer must copy them.
    static QStringList result;
    return result;
}

bool SelectInKlassForm(const QString &gridName, const QString &caption, TDataSet *table,
                       const std::function<void(QObject *sender)> &excelHandler,
                       const std::function<void(TColumnEh *column)> &selectHandler, bool allowSelect,
                       bool autoFitColumns)
{
    // Emptied before the check below, so a call without a table does not leave the row of an
    // earlier pick behind.
    SelectInKlassFormResult().clear();
    if (!table)
        return false;
    TFormKlass form(QApplication::activeWindow());
    form.dsKlass->SetDataSet(table);
    form.SetSelectEnabled(allowSelect);
    if (selectHandler)
        form.SetOnSelectFromDictionary(selectHandler);
    if (excelHandler)
        form.SetOnLoadFromExcel(excelHandler);
    form.setWindowTitle(caption);
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *field = table->Fields(i);
        if (!field->Visible())
            continue;
        TColumnEh *column = form.KlassGrid->AddColumn(field->FieldName(), field->DisplayLabel(), 0);
        if (field->FieldName().compare(u"CODE", Qt::CaseInsensitive) == 0)
            column->SetWidth(40);
    }
    const QString layout = QStringLiteral("KlassFormGrid:%1").arg(gridName);
    // Loaded after the columns and their default widths are set, since the layout applies to
    // existing columns. The layout is kept per grid name.
    LoadGridLayout(layout, form.KlassGrid, 0);
    form.KlassGrid->SetAutoFitColWidths(autoFitColumns);
    const bool ok = form.exec() == QDialog::Accepted;
    // Saved after a cancelled pick too, so changes to the columns are not lost.
    SaveGridLayout(layout, form.KlassGrid);
    // The current row is stored even when the user cancels, so the return value has to be checked
    // before the list is used. Each entry reads NAME=value, invisible fields included; a value may
    // itself contain "=", so split at the first one.
    if (table->Active() && !table->IsEmpty())
        for (int i = 0; i < table->FieldCount(); ++i)
            SelectInKlassFormResult().append(table->Fields(i)->FieldName() + QLatin1Char('=') +
                                             table->Fields(i)->AsString());
    return ok;
}

// ---- the image cache ----

namespace {
// byName holds positions in images. Images are only ever appended, so an index once handed out
// keeps its meaning.
struct TGEditorPngCache
{
    QList<QPixmap> images;
    QHash<QString, int> byName;
};
TGEditorPngCache &GEditorPngCache()
{
    static TGEditorPngCache cache;
    return cache;
}
} // namespace

// Returns the index of a named image, loading it on first use. The cache ignores case, but
// resource paths do not, so for "ok" it tries ":/png/ok.png", ":/png/ok" and ":/png/OK.png" in
// turn. A failure gives -1 and is not remembered, so the next call tries again.
int GetCachedPngIndex(const QString &name)
{
    TGEditorPngCache &cache = GEditorPngCache();
    const QString key = name.toUpper();
    if (auto it = cache.byName.constFind(key); it != cache.byName.constEnd())
        return it.value();
    QPixmap image;
    for (const QString &path :
         {QStringLiteral(":/png/%1.png").arg(name), QStringLiteral(":/png/%1").arg(name),
          QStringLiteral(":/png/%1.png").arg(key)})
        if (image.load(path))
            break;
    if (image.isNull())
        return -1;
    cache.images.append(image);
    const int index = int(cache.images.size()) - 1;
    cache.byName.insert(key, index);
    return index;
}

// An index out of range draws nothing, so the -1 of a failed lookup can be passed in directly. The
// image is scaled to the rectangle.
void DrawCachedPng(int index, QPainter &painter, const QRect &rect)
{
    const TGEditorPngCache &cache = GEditorPngCache();
    if (index >= 0 && index < cache.images.size())
        painter.drawPixmap(rect, cache.images.at(index));
}

// The link target is a dummy: it makes the label emit linkActivated, which the caller connects.
// The caption is placed in rich text, so markup characters in it are interpreted.
QLabel *CreateEditorLink(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(caption), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QRect CachedPngSquare(const QRect &rect, int size)
{
    // the rectangle's right and bottom are exclusive, as the drawing code counts them
    const int right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
    // For a rectangle at 10,20 of 30 by 40 and size 16, right is 40 and bottom 60, which gives
    // left 17 and top 32, with 7 pixels free on either side. A size larger than the rectangle
    // sticks out on both sides: width 10 at 0 gives left -3.
    const int left = (rect.x() + right - size) / 2, top = (rect.y() + bottom - size) / 2;
    return QRect(left, top, size, size);
}

void DrawCachedPngInRect(int index, QPainter &painter, const QRect &rect, int size)
{
    DrawCachedPng(index, painter, CachedPngSquare(rect, size));
}
