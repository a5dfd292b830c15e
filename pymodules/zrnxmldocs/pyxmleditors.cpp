// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/pyxmleditors.h"

#include "pymodules/common/pyevents.h"
#include "pymodules/zrnxmldocs/xmltreepath.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

using namespace XTree;

// Edits the values of a grid's rows in place, each kind of value with its own control, and lays
// button panels over rows. NewXmlEditCellEditor picks an editor and has its control built;
// PrepareEdit then ties it to a row and column, and BeginEdit loads the node's value and shows the
// control. EndEdit hands the control's content to the node's set_value and reports a change
// through the hook, while CancelEdit drops it. In between, the row, column and tree kept by
// PrepareEdit tell every load and store which node is meant, until detach clears them.
// TControlPanel stands apart: it places a frame over a cell and has no value.
TPyObject XmlEditMember(const TPyObject &object, const QString &name)
{
    // A missing object reads as None, so callers need to test only the result.
    if (IsNone(object))
        return TPyObject::none();
    const TPyObject value = object.attr(name);
    return value.isCallable() ? value.call() : value;
}

// ---- controls ----

void TNumericEdit::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Only single printable characters are filtered. Keys without text, such as the arrows, and
    // characters below 32, such as Backspace, go on to the line edit.
    if (text.size() == 1 && text.at(0).unicode() >= 32) {
        const QChar c = text.at(0);
        if (c == u',') {
            // insert() replaces a selection as typing would, so "1,5" typed over selected text
            // gives "1.5".
            insert(QStringLiteral("."));
            return;
        }
        if (!(c.isDigit() || c == u'+' || c == u'-' || c == u'.'))
            return; // dropped without a sound
    }
    QLineEdit::keyPressEvent(event);
}

void TIntegerEdit::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.size() == 1 && text.at(0).unicode() >= 32) {
        const QChar c = text.at(0);
        if (!(c.isDigit() || c == u'+' || c == u'-'))
            return;
    }
    QLineEdit::keyPressEvent(event);
}

void TComboboxEdit::paintEvent(QPaintEvent *event)
{
    QComboBox::paintEvent(event);
    // Drawn after the base class has painted, so both frames cover the combo box's own border.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Button));
    // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
    // height, hence the -1. For a 100 by 20 control this is a 99 by 19 rectangle whose right and
    // bottom edges still fall on the last pixels.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

// ---- TCustomNodeEditor ----

TCustomNodeEditor::TCustomNodeEditor() = default;

TCustomNodeEditor::~TCustomNodeEditor()
{
    // The control may already have been destroyed together with the grid's viewport; the QPointer
    // is null then and the delete does nothing.
    delete FEdit.data();
}

// Kept out of the constructor because GetEditClass is virtual and the derived class must exist
// first. It has to run before PrepareEdit, which refuses to work without a control.
void TCustomNodeEditor::Create()
{
    FEdit = GetEditClass();
    if (!FEdit)
        return;
    if (QWidget *owner = GetEditOwner())
        FEdit->setParent(owner);
    FEdit->hide();
    FEdit->installEventFilter(this);
}

// The hook comes first because it can choose the node by row index and column; the record's own
// node is the fallback. With no row attached the result is an empty object.
TPyObject TCustomNodeEditor::NodeObject() const
{
    if (OnGetNodeObject && FNode)
        return OnGetNodeObject(FNode, FNodeIndex, FColumn);
    const TXMLEditNodeData *record = Record();
    return record ? record->Node : TPyObject();
}

bool TCustomNodeEditor::PrepareEdit(TZRNTree *tree, TZRNTreeRow *node, int column)
{
    if (!FEdit)
        return false;
    FTree = tree;
    FNode = node;
    FColumn = column;
    FNodeIndex = node ? node->Index : -1;
    // Changing the parent also hides the control, so it stays out of sight until BeginEdit has
    // loaded the value.
    FEdit->setParent(tree->viewport());
    // Installing the same filter again does not double it, so this may follow the call in Create.
    FEdit->installEventFilter(this);
    FCellRect = tree->CellRect(node, column);
    FEdit->setGeometry(FCellRect);
    FEdit->raise();
    return true;
}

// The value is loaded while the control is still hidden, and AfterShow runs once it has the focus.
// The editing flag is set last: if a Python error leaves LoadValue, the edit has not begun and a
// later EndEdit writes nothing.
bool TCustomNodeEditor::BeginEdit()
{
    if (!FEdit)
        return false;
    LoadValue(Record());
    FEdit->show();
    FEdit->setFocus();
    AfterShow();
    FEditing = true;
    return true;
}

void TCustomNodeEditor::detach()
{
    FTree = nullptr;
    FColumn = -1;
    FNode = nullptr;
}

// Does nothing unless BeginEdit succeeded, and answers true either way.
bool TCustomNodeEditor::EndEdit()
{
    if (FEditing) {
        // Cleared before the store, since the scripts and the change hook run inside it: a nested
        // EndEdit or CancelEdit finds no edit in progress and cannot store a second time.
        FEditing = false;
        StoreValue(Record());
        // Must follow StoreValue, which finds its record and node through the attached row.
        detach();
    }
    return true;
}

bool TCustomNodeEditor::CancelEdit()
{
    if (FEditing) {
        FEditing = false;
        if (FEdit)
            FEdit->hide();
        if (FTree)
            FTree->setFocus();
        // Runs before detach so that an override can still see the row, column and tree of the
        // cancelled edit.
        AfterCancelEdit();
        detach();
    }
    return true;
}

QRect TCustomNodeEditor::GetBounds() const
{
    return FEdit ? FEdit->geometry() : QRect();
}

void TCustomNodeEditor::ProcessMessage(QEvent *message)
{
    if (FEdit)
        QCoreApplication::sendEvent(FEdit, message);
}

// Replaces whatever stands in the control with the node's present value, without ending the edit.
void TCustomNodeEditor::ReloadValue()
{
    if (FEdit && FNode) {
        LoadValue(Record());
        FEdit->setFocus();
    }
}

// Stores the value but leaves the edit open: the row stays attached and the control stays shown.
void TCustomNodeEditor::PostValue()
{
    if (FEdit && FNode)
        StoreValue(Record());
}

void TCustomNodeEditor::DoValueChanged(const TPyObject &node)
{
    if (FOnValueChanged)
        FOnValueChanged(node);
}

void TCustomNodeEditor::PlaceControl(const QRect &rect)
{
    // Insets the left by 4 and the top by 2 and keeps the bottom right corner. A cell from (100,
    // 40) to (299, 57) gives a control from (104, 42) to (299, 57), which is 196 by 16 pixels.
    if (FEdit)
        FEdit->setGeometry(QRect(QPoint(rect.left() + 4, rect.top() + 2), rect.bottomRight()));
}

// The hook gets a copy of the key and sets it to 0 to say that it has dealt with it; the control
// then never sees the key. A change to another non-zero code has no effect.
bool TCustomNodeEditor::ControlKey(QKeyEvent *event)
{
    if (!OnKeyDown)
        return false;
    int key = event->key();
    OnKeyDown(key, event->modifiers());
    return key == 0;
}

bool TCustomNodeEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (FEdit && (watched == FEdit || FEdit->isAncestorOf(qobject_cast<QWidget *>(watched)))) {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (event->type() == QEvent::ShortcutOverride) {
                // the grid's keys are the editor's, never a window shortcut's
                event->accept();
                // Once the override is accepted, Qt sends the same key as an ordinary KeyPress,
                // which comes back through this filter and reaches ControlKey.
                return false;
            }
            if (ControlKey(key))
                return true;
        } else if (event->type() == QEvent::MouseButtonDblClick && OnDblClick) {
            OnDblClick();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- TNodeEditor ----

QWidget *TNodeEditor::GetEditClass()
{
    auto *edit = new QLineEdit;
    edit->setFrame(false);
    return edit;
}

QString TNodeEditor::ControlText() const
{
    auto *edit = qobject_cast<QLineEdit *>(FEdit);
    return edit ? edit->text() : QString();
}

void TNodeEditor::SetControlText(const QString &text, int maxLength, bool readOnly)
{
    if (auto *edit = qobject_cast<QLineEdit *>(FEdit)) {
        edit->setReadOnly(readOnly);
        // The limit is set before the text, so that a smaller one left by an earlier load cannot
        // cut the new value. Zero or less means no limit from the schema and gives QLineEdit's own
        // default.
        edit->setMaxLength(maxLength > 0 ? maxLength : 32767);
        edit->setText(text);
    }
}

void TNodeEditor::LoadValue(TXMLEditNodeData *record)
{
    const TPyObject node = NodeObject();
    FLoadedText = CallText(node, QStringLiteral("getviewvalue"));
    const bool memo = record && record->Memo;
    // A memo row passes 0, so get_maxlength is not asked for it.
    const int maxLength = memo ? 0 : int(CallInt(node, QStringLiteral("get_maxlength")));
    SetControlText(FLoadedText, maxLength, record && record->ReadOnlyNode);
}

void TNodeEditor::AfterShow()
{
    if (auto *edit = qobject_cast<QLineEdit *>(FEdit))
        edit->selectAll();
}

void TNodeEditor::StoreValue(TXMLEditNodeData *record)
{
    const QString text = ControlText();
    if (text == FLoadedText)
        return; // an untouched value is not written back
    const TPyObject node = NodeObject();
    if (record && record->Memo)
        Call(node, QStringLiteral("set_value"), {text, QVariant(), false, false});
    else
        Call(node, QStringLiteral("set_value"), {text});
    // Reported after set_value, so a listener that reads the node finds the new value.
    DoValueChanged(node);
}

// ---- TMemoEditor ----

QWidget *TMemoEditor::GetEditClass()
{
    auto *memo = new QPlainTextEdit;
    memo->setFrameShape(QFrame::NoFrame);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves the focus on instead of putting a tab character into the text.
    memo->setTabChangesFocus(true);
    return memo;
}

QString TMemoEditor::ControlText() const
{
    auto *memo = qobject_cast<QPlainTextEdit *>(FEdit);
    return memo ? memo->toPlainText() : QString();
}

void TMemoEditor::SetControlText(const QString &text, int, bool readOnly)
{
    if (auto *memo = qobject_cast<QPlainTextEdit *>(FEdit)) {
        memo->setReadOnly(readOnly);
        memo->setPlainText(text);
    }
}

void TMemoEditor::AfterShow()
{
    if (auto *memo = qobject_cast<QPlainTextEdit *>(FEdit))
        memo->selectAll();
}

// Ctrl+Enter is taken first and adds a line break without the key hook seeing it. The hook then
// gets its turn with the other keys, plain Enter included, and an Enter it leaves alone is
// swallowed here.
bool TMemoEditor::ControlKey(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(FEdit); memo && !memo->isReadOnly())
            memo->insertPlainText(QStringLiteral("\n"));
        return true;
    }
    if (TCustomNodeEditor::ControlKey(event))
        return true;
    return enter; // Enter makes no new line
}

// ---- numbers ----

QWidget *TNumericEditor::GetEditClass()
{
    auto *edit = new TNumericEdit;
    edit->setFrame(false);
    return edit;
}

QWidget *TIntegerEditor::GetEditClass()
{
    auto *edit = new TIntegerEdit;
    edit->setFrame(false);
    return edit;
}

// ---- TDateEditor ----

QWidget *TDateEditor::GetEditClass()
{
    auto *edit = new QLineEdit;
    edit->setFrame(false);
    edit->setInputMask(QStringLiteral("99.99.9999; "));
    return edit;
}

// The mask keeps its dots in an empty box, so the text is then ".." and gives an invalid date, as
// does a half-typed one. "05.03.2024" gives 5 March 2024.
QDate TDateEditor::ControlDate() const
{
    return QDate::fromString(ControlText().trimmed(), QStringLiteral("dd.MM.yyyy"));
}

void TDateEditor::LoadValue(TXMLEditNodeData *record)
{
    const TPyObject node = NodeObject();
    // Reset first, so that an empty value leaves an invalid date for StoreValue to compare with.
    FLoadedDate = QDate();
    QString text;
    const TPyObject value = XmlEditMember(node, QStringLiteral("value"));
    if (!IsNone(value) && !value.str().isEmpty()) {
        FLoadedDate =
            PyVarToDate(Call(node, QStringLiteral("valueastype"), {QStringLiteral("date")}).toVariant())
                .date();
        if (FLoadedDate.isValid())
            text = FLoadedDate.toString(QStringLiteral("dd.MM.yyyy"));
    }
    // A read-only row locks the box only when a date was loaded into it.
    SetControlText(text, 0, record && record->ReadOnlyNode && !FLoadedDate.isNull());
}

void TDateEditor::StoreValue(TXMLEditNodeData *)
{
    const QDate date = ControlDate();
    // Two invalid dates compare equal, so an empty box left empty writes nothing. When a date was
    // loaded and the box no longer holds a valid one, an empty value is written.
    if (date == FLoadedDate)
        return;
    const TPyObject node = NodeObject();
    Call(node, QStringLiteral("set_value"),
         {date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant()});
    DoValueChanged(node);
}

// ---- TDateTimeEditor ----

void TDateTimeEditor::CreateForTree(TZRNTree *tree)
{
    // Set before Create, which asks GetEditOwner for the parent. The yes/no and list editors
    // inherit this class but are built by plain Create, so they have no parent until PrepareEdit.
    FOwnerTree = tree;
    Create();
}

QWidget *TDateTimeEditor::GetEditClass()
{
    auto *picker = new TMyDateTimePicker;
    picker->setFrame(false);
    picker->setCalendarPopup(false);
    // PickerFormat is virtual: the time editor gets its hours, minutes and seconds from the same
    // code.
    m_format = PickerFormat();
    picker->setDisplayFormat(m_format);
    picker->OnChange = [this] { pickerChanged(); };
    return picker;
}

// Null also when the control is of another kind, as in the yes/no and list editors.
TMyDateTimePicker *TDateTimeEditor::Picker() const
{
    return qobject_cast<TMyDateTimePicker *>(FEdit);
}

// "gg" is the mark of a blank value. The picker shows a single space for it, while m_format keeps
// the mark, which StoreValue later tests.
void TDateTimeEditor::SetFormat(const QString &format)
{
    m_format = format;
    if (TMyDateTimePicker *picker = Picker())
        picker->setDisplayFormat(format == u"gg" ? QStringLiteral("' '") : format);
}

void TDateTimeEditor::pickerChanged()
{
    TMyDateTimePicker *picker = Picker();
    if (!picker)
        return;
    // LoadValue sets the picker too; only changes outside a load count as the user's.
    if (!m_loading)
        m_touched = true;
    // Moments before 1900 stand for a blank: 31.12.1899 23:59:59 switches to "gg", and 01.01.1900
    // 00:00:00 brings the normal format back.
    const QString wanted = picker->dateTime() >= QDateTime(QDate(1900, 1, 1), QTime(0, 0))
                               ? PickerFormat()
                               : QStringLiteral("gg");
    if (wanted != m_format)
        SetFormat(wanted);
}

void TDateTimeEditor::LoadValue(TXMLEditNodeData *)
{
    TMyDateTimePicker *picker = Picker();
    const TPyObject node = NodeObject();
    m_loading = true;
    m_touched = false;
    const TPyObject value = XmlEditMember(node, QStringLiteral("value"));
    if (!IsNone(value) && !value.str().isEmpty()) {
        m_loadedEmpty = false;
        FLoadedDateTime =
            PyVarToDate(Call(node, QStringLiteral("valueastype"), {QStringLiteral("dateTime")}).toVariant());
        if (picker)
            picker->setDateTime(FLoadedDateTime);
    } else {
        // the present moment to start from; nothing is written until the user changes it
        m_loadedEmpty = true;
        FLoadedDateTime = QDateTime();
        if (picker)
            picker->setDateTime(QDateTime::currentDateTime());
    }
    // Undoes a blank format left by an earlier Delete or chosen by pickerChanged during the load.
    // It stays inside the loading flag so that it cannot count as a user's change.
    SetFormat(PickerFormat());
    m_loading = false;
}

void TDateTimeEditor::StoreValue(TXMLEditNodeData *)
{
    TMyDateTimePicker *picker = Picker();
    if (!picker || !m_touched)
        return; // opened and left: nothing is written
    const TPyObject node = NodeObject();
    // The picker still holds a moment when it looks blank, so only the format tells that the value
    // was cleared.
    const bool blank = m_format == u"gg";
    const QDateTime value = picker->dateTime();
    Call(node, QStringLiteral("set_value"), {blank ? QVariant() : QVariant(value)});
    // The value is written after any touch, but listeners hear of it only when it was cleared or
    // differs from the loaded one.
    if (blank || value != FLoadedDateTime)
        DoValueChanged(node);
}

// The width does not follow the column: with the cell's left at 100 the picker covers 102 to 270,
// which is 169 pixels.
void TDateTimeEditor::PlaceControl(const QRect &rect)
{
    if (FEdit)
        FEdit->setGeometry(
            QRect(QPoint(rect.left() + 2, rect.top()), QPoint(rect.left() + 170, rect.bottom())));
}

bool TDateTimeEditor::ControlKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        // Set by hand so that StoreValue writes the blank even if the format change raises no
        // change event.
        m_touched = true;
        SetFormat(QStringLiteral("gg"));
        return true;
    }
    return TCustomNodeEditor::ControlKey(event);
}

// ---- TTimeEditor ----

QWidget *TTimeEditor::GetEditClass()
{
    QWidget *picker = TDateTimeEditor::GetEditClass();
    static_cast<TMyDateTimePicker *>(picker)->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    return picker;
}

void TTimeEditor::LoadValue(TXMLEditNodeData *)
{
    TMyDateTimePicker *picker = Picker();
    const TPyObject node = NodeObject();
    m_loading = true;
    m_loadedEmpty = false;
    const TPyObject value = XmlEditMember(node, QStringLiteral("value"));
    // Today's date carries the time, which keeps the picker above the 1900 limit of pickerChanged.
    // A stored 07:30:00 is shown as today at 07:30:00, and an empty value as the present time.
    QDateTime shown = QDateTime::currentDateTime();
    m_loadedTime = QTime();
    if (!IsNone(value) && !value.str().isEmpty()) {
        const QDateTime loaded =
            PyTimeToDateTime(Call(node, QStringLiteral("valueastype"), {QStringLiteral("time")}));
        if (loaded.isValid()) {
            m_loadedTime = loaded.time();
            shown.setTime(m_loadedTime);
        }
    }
    if (picker)
        picker->setDateTime(shown);
    SetFormat(PickerFormat());
    m_loading = false;
}

void TTimeEditor::StoreValue(TXMLEditNodeData *)
{
    TMyDateTimePicker *picker = Picker();
    if (!picker)
        return;
    if (!m_touched)
        return;
    const TPyObject node = NodeObject();
    const QTime time = picker->time();
    // Written as text to the second, for example "07:05:09", without the carrying date.
    Call(node, QStringLiteral("set_value"), {time.toString(QStringLiteral("HH:mm:ss"))});
    if (time != m_loadedTime)
        DoValueChanged(node);
}

// ---- TBooleanEditor ----

QWidget *TBooleanEditor::GetEditClass()
{
    auto *box = new TEditorCheckBox;
    // The third state stands for a value that is empty or neither yes nor no.
    box->setTristate(true);
    return box;
}

void TBooleanEditor::LoadValue(TXMLEditNodeData *)
{
    const TPyObject node = NodeObject();
    const TPyObject value = XmlEditMember(node, QStringLiteral("value"));
    FLoadedText = IsNone(value) ? QString() : value.str();
    auto *box = qobject_cast<QCheckBox *>(FEdit);
    if (!box)
        return;
    if (FLoadedText == u"true" || FLoadedText == u"1")
        box->setCheckState(Qt::Checked);
    else if (FLoadedText == u"false" || FLoadedText == u"0")
        box->setCheckState(Qt::Unchecked);
    else
        box->setCheckState(Qt::PartiallyChecked);
    // The state is remembered besides the text because "1" and "true" both load as checked.
    // Leaving the box alone keeps "1" as it is; unchecking it writes "false", and the third state
    // writes an empty text.
    m_loadedState = int(box->checkState());
}

void TBooleanEditor::StoreValue(TXMLEditNodeData *)
{
    auto *box = qobject_cast<QCheckBox *>(FEdit);
    if (!box || int(box->checkState()) == m_loadedState)
        return; // a text that is not yes or no stays as it is unless the box is changed
    const TPyObject node = NodeObject();
    const QString text = box->checkState() == Qt::Checked     ? QStringLiteral("true")
                         : box->checkState() == Qt::Unchecked ? QStringLiteral("false")
                                                              : QString();
    Call(node, QStringLiteral("set_value"), {text});
    if (text != FLoadedText)
        DoValueChanged(node);
}

// ---- TEnumerationEditor ----

QWidget *TEnumerationEditor::GetEditClass()
{
    auto *combo = new TComboboxEdit;
    combo->setEditable(false);
    return combo;
}

void TEnumerationEditor::LoadValue(TXMLEditNodeData *)
{
    const TPyObject node = NodeObject();
    FLoadedText = CallText(node, QStringLiteral("getviewvalue"));
    auto *combo = qobject_cast<QComboBox *>(FEdit);
    if (!combo)
        return;
    const TPyObject schema = XmlEditMember(node, QStringLiteral("xsd_element"));
    // Cleared before the schema is checked, so that the choices of an earlier load do not stay in
    // the list.
    combo->clear();
    if (IsNone(schema))
        return;
    const QString lines = CallText(schema, QStringLiteral("get_enumeration_text"));
    combo->addItems(lines.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts));
    const QString shown = CallText(schema, QStringLiteral("get_enumeration_value"), {FLoadedText});
    // A value that is not in the list gives index -1 and nothing selected. That index is also
    // remembered, so leaving the list alone keeps the value.
    combo->setCurrentIndex(combo->findText(shown));
    m_loadedIndex = combo->currentIndex();
}

void TEnumerationEditor::StoreValue(TXMLEditNodeData *)
{
    auto *combo = qobject_cast<QComboBox *>(FEdit);
    const TPyObject node = NodeObject();
    const TPyObject schema = XmlEditMember(node, QStringLiteral("xsd_element"));
    if (!combo || IsNone(schema) || combo->currentIndex() == m_loadedIndex)
        return;
    // The list shows display texts while the node stores keys, so the choice is turned back by the
    // schema, the reverse of get_enumeration_value in LoadValue.
    const QString key = CallText(schema, QStringLiteral("get_enumeration_key"), {combo->currentText()});
    Call(node, QStringLiteral("set_value"), {key});
    if (key != FLoadedText)
        DoValueChanged(node);
}

void TEnumerationEditor::PlaceControl(const QRect &rect)
{
    if (FEdit)
        FEdit->setGeometry(rect);
}

// Memo comes before the type, and the enumeration list is considered only for types outside 1 to
// 6. The editor is returned with its control built and hidden; its hooks are still unset.
TCustomNodeEditor *NewXmlEditCellEditor(TZRNTree *tree, const TXMLEditNodeData *record, int nodeType)
{
    TCustomNodeEditor *editor = nullptr;
    if (record && record->Memo) {
        editor = new TMemoEditor;
    } else {
        switch (nodeType) {
        case 1:
            editor = new TDateEditor;
            break;
        case 2:
            editor = new TNumericEditor;
            break;
        case 3:
            editor = new TIntegerEditor;
            break;
        case 4: {
            auto *dateTime = new TDateTimeEditor;
            dateTime->CreateForTree(tree);
            // Returns at once because CreateForTree has already run Create; the shared call below
            // would build a second control and lose the first.
            return dateTime;
        }
        case 5: {
            auto *time = new TTimeEditor;
            time->CreateForTree(tree);
            return time;
        }
        case 6:
            editor = new TBooleanEditor;
            break;
        default:
            if (record && record->Enumeration)
                editor = new TEnumerationEditor;
            else
                editor = new TNodeEditor;
        }
    }
    editor->Create();
    return editor;
}

// ---- TControlPanel ----

TControlPanel::TControlPanel()
{
    FPanel = new QFrame;
    // The style sheet below selects the panel by this name, so that the buttons inside it do not
    // take on the grey.
    FPanel->setObjectName(QStringLiteral("NavigatorPanel"));
    FPanel->hide();
    FPanel->setFrameShape(QFrame::NoFrame);
    // the grid's viewport paints its children's background: the panel's own colour by its style
    FPanel->setStyleSheet(QStringLiteral("QFrame#NavigatorPanel { background-color: #848284; }"));
}

TControlPanel::~TControlPanel()
{
    delete FPanel.data();
}

bool TControlPanel::PlaceInCell(TZRNTree *tree, TZRNTreeRow *node, int column)
{
    if (!FPanel)
        return false;
    FTree = tree;
    FPanel->setParent(tree->viewport());
    // Needed on each placement, since setParent hides the widget.
    FPanel->show();
    FNode = node;
    FColumn = column;
    FCellRect = tree->CellRect(node, column);
    FPanel->setGeometry(FCellRect);
    return true;
}

void TControlPanel::ProcessMessage(QEvent *message)
{
    if (FPanel)
        QCoreApplication::sendEvent(FPanel, message);
}

void TControlPanel::SetBounds(const QRect &rect)
{
    if (!FPanel)
        return;
    if (FPanel->geometry() != rect)
        FPanel->setGeometry(rect);
    // Repaints even when the rectangle has not changed.
    FPanel->update();
}

QRect TControlPanel::GetBounds()
{
    return FPanel ? FPanel->geometry() : QRect();
}
