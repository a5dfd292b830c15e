// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/pyxmlpropeditors.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>

// Runs the in-place editing of a property row's value: a widget is created once per editor object,
// laid over the grid's viewport, filled from the row's record and read back into it. Create has to
// come first, then each edit goes PrepareEdit, BeginEdit and finally EndEdit or CancelEdit,
// sharing FTree, FNode and FEditing, which are cleared at the end. The base class holds this cycle
// and the key routing, while the kinds below supply the widget and the conversion between it and
// the record's string. Values the date kinds can't parse come back as empty text.
void TPropNumericEdit::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.size() == 1 && text.at(0).unicode() >= 32 && !(text.at(0).isDigit() || text.at(0) == u'.'))
        return;
    QLineEdit::keyPressEvent(event);
}

// Characters below 32 pass, so control combinations such as Ctrl+C still reach QLineEdit; a "." is
// dropped here, unlike in the numeric box.
void TPropIntegerEdit::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    if (text.size() == 1 && text.at(0).unicode() >= 32 && !text.at(0).isDigit())
        return;
    QLineEdit::keyPressEvent(event);
}

// ---- TCustomPropEditor ----

TCustomPropEditor::TCustomPropEditor() = default;

// FEdit is a QPointer, so if the grid that became its parent has already destroyed the widget,
// this deletes null and does nothing.
TCustomPropEditor::~TCustomPropEditor()
{
    delete FEdit.data();
}

// Can't run from the constructor, because GetEditClass and GetEditOwner are virtual and resolve to
// the concrete kind only once the object is fully built. When no widget is made, PrepareEdit later
// answers false.
void TCustomPropEditor::Create()
{
    FEdit = GetEditClass();
    if (!FEdit)
        return;
    if (QWidget *owner = GetEditOwner())
        FEdit->setParent(owner);
    FEdit->setProperty("propEditor", QVariant::fromValue(static_cast<QObject *>(this)));
    FEdit->hide();
    FEdit->installEventFilter(this);
}

bool TCustomPropEditor::PrepareEdit(TZRNTree *tree, TZRNTreeRow *node, int)
{
    if (!FEdit)
        return false;
    FTree = tree;
    // Reparenting hides a Qt widget, so the editor stays invisible until BeginEdit shows it.
    FEdit->setParent(tree->viewport());
    // Installing the same filter again only moves it to the front of the order; events are not
    // delivered twice.
    FEdit->installEventFilter(this);
    FNode = node;
    return true;
}

// Refuses a second start while an edit is running, so text already typed is not overwritten by
// another LoadValue. A null node loads the kind's empty state.
bool TCustomPropEditor::BeginEdit()
{
    if (FEditing || !FEdit)
        return false;
    FEdit->show();
    FEdit->setFocus();
    LoadValue(FNode ? FNode->RecordAs<TPropRecord>() : nullptr);
    FEditing = true;
    return true;
}

// Without a running edit this changes nothing and still answers true, so repeated calls are
// harmless.
bool TCustomPropEditor::EndEdit()
{
    if (FEditing) {
        if (TPropRecord *row = FNode ? FNode->RecordAs<TPropRecord>() : nullptr) {
            QString text;
            GetText(text);
            // Recomputed at every end of edit, so typing the original value back clears the mark.
            // With the original "5", entering "5 " leaves Changed false and entering "6" sets it.
            row->Changed = row->OriginalValue.trimmed() != text.trimmed();
            StoreValue(row);
        }
        // Cleared before the focus moves, so a nested EndEdit or CancelEdit caused by the focus
        // change finds no edit to finish.
        FEditing = false;
        if (FTree)
            FTree->setFocus();
        FTree = nullptr;
        FNode = nullptr;
    }
    return true;
}

// The record is never touched here, so Value and Changed keep what the last completed edit left.
bool TCustomPropEditor::CancelEdit()
{
    if (FEditing) {
        FEditing = false;
        if (FEdit)
            FEdit->hide();
        if (FTree)
            FTree->setFocus();
        FTree = nullptr;
        FNode = nullptr;
    }
    return true;
}

QRect TCustomPropEditor::GetBounds() const
{
    return FEdit ? FEdit->geometry() : QRect();
}

void TCustomPropEditor::SetBounds(const QRect &rect)
{
    // Leaves two pixels free at the right edge: a rectangle from x 10 to 109 gives an editor from
    // 10 to 107.
    if (FEdit)
        FEdit->setGeometry(QRect(rect.topLeft(), QPoint(rect.right() - 2, rect.bottom())));
}

void TCustomPropEditor::ProcessMessage(QEvent *message)
{
    // Delivered synchronously, and sendEvent doesn't take ownership, so the event stays the
    // caller's.
    if (FEdit)
        QCoreApplication::sendEvent(FEdit, message);
}

void TCustomPropEditor::StoreValue(TPropRecord *row)
{
    if (row)
        GetText(row->Value);
}

bool TCustomPropEditor::EditKeyDown(QKeyEvent *event)
{
    const int key = event->key();
    // Ctrl+Enter is left out on purpose of the row keys and stays with the editor.
    const bool rowKey =
        key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_End || key == Qt::Key_Home ||
        key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Tab || key == Qt::Key_Backtab ||
        key == Qt::Key_Escape ||
        ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(event->modifiers() & Qt::ControlModifier));
    if (!rowKey || !FTree)
        return false;
    // Posted rather than sent, so the editor's own key handling returns before the grid reacts,
    // which may end this very edit. The queue owns the new event and deletes it.
    QCoreApplication::postEvent(FTree, new QKeyEvent(QEvent::KeyPress, key, event->modifiers()));
    return true;
}

bool TCustomPropEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Child widgets count too, since a compound editor such as a date picker receives its keys and
    // clicks in an inner line edit.
    if (FEdit && (watched == FEdit || FEdit->isAncestorOf(qobject_cast<QWidget *>(watched)))) {
        if (event->type() == QEvent::KeyPress && EditKeyDown(static_cast<QKeyEvent *>(event)))
            return true;
        if (event->type() == QEvent::MouseButtonDblClick && OnDblClick) {
            OnDblClick();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- kinds ----

QWidget *TPropText::GetEditClass()
{
    auto *edit = new QLineEdit;
    edit->setFrame(false);
    return edit;
}

void TPropText::SetMaxLength(int length)
{
    // Works only after Create has made the widget; zero or a negative length restores 32767, the
    // QLineEdit default.
    if (auto *edit = qobject_cast<QLineEdit *>(FEdit))
        edit->setMaxLength(length > 0 ? length : 32767);
}

void TPropText::LoadValue(TPropRecord *row)
{
    if (auto *edit = qobject_cast<QLineEdit *>(FEdit))
        edit->setText(row ? row->Value : QString());
}

void TPropText::GetText(QString &text) const
{
    auto *edit = qobject_cast<QLineEdit *>(FEdit);
    text = edit ? edit->text().trimmed() : QString();
}

QWidget *TPropBoolean::GetEditClass()
{
    return new QCheckBox;
}

// The comparison is exact, so anything but "true", "1", "false" or "0", an empty value included,
// shows as grayed, or as checked when AllowGrayed is off.
void TPropBoolean::LoadValue(TPropRecord *row)
{
    auto *box = qobject_cast<QCheckBox *>(FEdit);
    if (!box)
        return;
    box->setTristate(AllowGrayed);
    const QString value = row ? row->Value : QString();
    if (value == u"true" || value == u"1")
        box->setCheckState(Qt::Checked);
    else if (value == u"false" || value == u"0")
        box->setCheckState(Qt::Unchecked);
    else
        box->setCheckState(AllowGrayed ? Qt::PartiallyChecked : Qt::Checked);
}

// The grayed state reads back as empty text, the counterpart of LoadValue; "1" and "0" come back
// as "true" and "false".
void TPropBoolean::GetText(QString &text) const
{
    auto *box = qobject_cast<QCheckBox *>(FEdit);
    if (!box)
        text.clear();
    else if (box->checkState() == Qt::Checked)
        text = QStringLiteral("true");
    else if (box->checkState() == Qt::Unchecked)
        text = QStringLiteral("false");
    else
        text.clear();
}

QWidget *TPropDate::GetEditClass()
{
    auto *edit = new QLineEdit;
    edit->setFrame(false);
    edit->setInputMask(QStringLiteral("99.99.9999; "));
    return edit;
}

void TPropDate::LoadValue(TPropRecord *row)
{
    const QDate date = row ? QDate::fromString(row->Value.trimmed(), QStringLiteral("dd.MM.yyyy")) : QDate();
    if (auto *edit = qobject_cast<QLineEdit *>(FEdit))
        edit->setText(date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString());
}

// The mask checks digits only, so the calendar check happens here: "31.02.2024" fits the mask but
// gives empty text, as does an unfilled mask.
void TPropDate::GetText(QString &text) const
{
    auto *edit = qobject_cast<QLineEdit *>(FEdit);
    const QString typed = edit ? edit->text().trimmed() : QString();
    text = QDate::fromString(typed, QStringLiteral("dd.MM.yyyy")).isValid() ? typed : QString();
}

namespace {

// Stands for "no value" in the pickers, which can't be blank. It is also their minimum, so
// LoadValue and GetText must both use this one value.
const QDateTime &propZeroDateTime()
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero;
}

} // namespace

// The owner has to be set before Create, which asks GetEditOwner for the widget's first parent.
void TPropDateTime::CreateForTree(TZRNTree *tree)
{
    m_owner = tree;
    Create();
}

QWidget *TPropDateTime::GetEditClass()
{
    auto *picker = new TMyDateTimePicker;
    picker->setFrame(false);
    picker->setMinimumDateTime(propZeroDateTime());
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return picker;
}

void TPropDateTime::LoadValue(TPropRecord *row)
{
    QDateTime value = row ? QDateTime::fromString(row->Value.trimmed(), QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                          : QDateTime();
    // A value without a time is accepted as midnight: "05.03.2024" loads as 05.03.2024 00:00:00.
    // If this parse fails too, the picker gets the zero date.
    if (!value.isValid() && row)
        value = QDateTime(QDate::fromString(row->Value.trimmed(), QStringLiteral("dd.MM.yyyy")), QTime(0, 0));
    if (auto *picker = qobject_cast<QDateTimeEdit *>(FEdit))
        picker->setDateTime(value.isValid() ? value : propZeroDateTime());
}

void TPropDateTime::GetText(QString &text) const
{
    auto *picker = qobject_cast<QDateTimeEdit *>(FEdit);
    const QDateTime value = picker ? picker->dateTime() : QDateTime();
    text = value.isValid() && value != propZeroDateTime()
               ? value.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
               : QString();
}

QWidget *TPropTime::GetEditClass()
{
    // The cast relies on the base method returning a TMyDateTimePicker; changing the widget there
    // means changing it here.
    auto *picker = static_cast<TMyDateTimePicker *>(TPropDateTime::GetEditClass());
    picker->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

void TPropTime::LoadValue(TPropRecord *row)
{
    QTime time = row ? QTime::fromString(row->Value.trimmed(), QStringLiteral("HH:mm:ss")) : QTime();
    if (!time.isValid())
        time = QTime(0, 0);
    if (auto *picker = qobject_cast<QDateTimeEdit *>(FEdit))
        picker->setTime(time);
}

// Never gives empty text: an unset time and midnight both read back as "00:00:00".
void TPropTime::GetText(QString &text) const
{
    auto *picker = qobject_cast<QDateTimeEdit *>(FEdit);
    text = (picker ? picker->time() : QTime(0, 0)).toString(QStringLiteral("HH:mm:ss"));
}

QWidget *TPropNumeric::GetEditClass()
{
    auto *edit = new TPropNumericEdit;
    edit->setFrame(false);
    return edit;
}

QWidget *TPropInteger::GetEditClass()
{
    auto *edit = new TPropIntegerEdit;
    edit->setFrame(false);
    return edit;
}
