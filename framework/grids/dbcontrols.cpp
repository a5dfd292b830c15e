// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/grids/dbcontrols.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtGui/QFocusEvent>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

// ---- TFieldDataLink ----

void TFieldDataLink::SetFieldName(const QString &name)
{
    // The cache must be dropped before OnDataChange runs, since the control's handler asks Field()
    // for the new name.
    m_fieldName = name;
    m_fieldValid = false;
    if (OnDataChange)
        OnDataChange();
}

TField *TFieldDataLink::Field() const
{
    // The lookup by name runs once and its result is kept, a missing field (null) included. A
    // closed dataset's null is not kept, so the first call after opening looks again.
    if (!m_fieldValid) {
        TDataSet *ds = DataSet();
        m_field = Active() && ds && !m_fieldName.isEmpty() ? ds->FindField(m_fieldName) : nullptr;
        m_fieldValid = Active();
    }
    return m_field;
}

bool TFieldDataLink::CanModify() const
{
    TField *f = Field();
    return !ReadOnly() && f && !f->ReadOnly() && f->DataSet()->CanModify() &&
           (f->FieldKind() == fkData || f->FieldKind() == fkLookup);
}

bool TFieldDataLink::EditForChange()
{
    if (!CanModify())
        return false;
    if (IsEditState(DataSet()->State()))
        return true;
    // Edit can report back through this link before it returns. While the flag is up, Reset
    // ignores such calls; otherwise the control would reload the old field value over what the
    // user has just typed. Both the normal and the failing path must lower it.
    m_entering = true;
    try {
        const bool ok = Edit();
        m_entering = false;
        return ok;
    } catch (const std::exception &e) {
        m_entering = false;
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return false;
    }
}

bool TFieldDataLink::TakeUserChange()
{
    if (!EditForChange())
        return false;
    // Marked only on success, so that a refused change does not reach the field through
    // UpdateData.
    SetModified();
    return true;
}

void TFieldDataLink::Reset()
{
    if (m_entering)
        return;
    // A reload from the field discards the pending change: the flag goes down first, then the
    // control shows the field's value.
    m_modified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::ActiveChanged()
{
    m_fieldValid = false;
    Reset();
}

void TFieldDataLink::RecordChanged(TField *field)
{
    // Null passes as a change of the record as a whole; a change of another field leaves this
    // control and its pending text alone.
    if (field && field != Field())
        return;
    Reset();
}

void TFieldDataLink::LayoutChanged()
{
    m_fieldValid = false;
    Reset();
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::UpdateData()
{
    // The flag goes down only after the handler returns. If the field rejects the value with an
    // exception, the change stays pending and a later call tries it again.
    if (m_modified && OnUpdateData) {
        OnUpdateData();
        m_modified = false;
    }
}

// Writes a control's value into the field at once (leaving the control).
static void dbControlCommit(TFieldDataLink &link)
{
    if (!link.Modified())
        return;
    try {
        link.UpdateDataNow();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

void TFieldDataLink::UpdateDataNow()
{
    UpdateData();
}

// ---- TDBEdit ----

TDBEdit::TDBEdit(QWidget *parent) : QLineEdit(parent)
{
    m_link.OnDataChange = [this] { dataChange(); };
    m_link.OnEditingChange = [this] { setReadOnly(!m_link.CanModify()); };
    m_link.OnUpdateData = [this] { SetFieldValueIfChanged(Field(), text()); };
    // textEdited comes from typing and not from setText, so dataChange can set the text without a
    // loading flag. A refused change is undone by showing the field again.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!m_link.TakeUserChange())
            dataChange();
    });
    connect(this, &QLineEdit::editingFinished, this, [this] { dbControlCommit(m_link); });
}

void TDBEdit::dataChange()
{
    TField *f = Field();
    const bool editing = f && IsEditState(f->DataSet()->State());
    // While the record is edited or the control has focus the raw text is shown, since that is
    // what gets written back; otherwise the formatted display text.
    setText(f ? (editing || hasFocus() ? f->Text() : f->DisplayText()) : QString());
    setReadOnly(!m_link.CanModify());
    if (f && f->Size() > 0 && (f->DataType() == ftString || f->DataType() == ftWideString))
        setMaxLength(f->Size());
}

// ---- TDBMemo ----

TDBMemo::TDBMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    m_link.OnDataChange = [this] { dataChange(); };
    m_link.OnEditingChange = [this] { setReadOnly(!m_link.CanModify()); };
    m_link.OnUpdateData = [this] { SetFieldValueIfChanged(Field(), toPlainText()); };
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText raises textChanged too, so m_loading must be tested first: without it a
        // reload would be taken for typing and put the record into edit.
        if (!m_loading && !m_link.TakeUserChange())
            dataChange();
    });
}

void TDBMemo::focusOutEvent(QFocusEvent *event)
{
    dbControlCommit(m_link);
    QPlainTextEdit::focusOutEvent(event);
}

void TDBMemo::dataChange()
{
    m_loading = true;
    TField *f = Field();
    setPlainText(f ? f->AsString() : QString());
    setReadOnly(!m_link.CanModify());
    m_loading = false;
}

// ---- TDBComboBox ----

TDBComboBox::TDBComboBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    m_link.OnDataChange = [this] { dataChange(); };
    m_link.OnUpdateData = [this] { SetFieldValueIfChanged(Field(), currentText()); };
    connect(this, &QComboBox::currentTextChanged, this, [this] {
        // currentTextChanged also follows setCurrentText; m_loading tells a reload from the user's
        // typing or choice.
        if (!m_loading && !m_link.TakeUserChange())
            dataChange();
    });
    // Choosing an item writes the field at once, while typed text can stay pending until
    // UpdateData runs.
    connect(this, &QComboBox::activated, this, [this] { dbControlCommit(m_link); });
}

void TDBComboBox::dataChange()
{
    m_loading = true;
    TField *f = Field();
    setCurrentText(f ? f->Text() : QString());
    // The box stays enabled on a read-only field, with only its line locked. An item picked from
    // the list is then refused by TakeUserChange and the field's text comes back.
    setEnabled(f != nullptr);
    if (lineEdit())
        lineEdit()->setReadOnly(!m_link.CanModify());
    m_loading = false;
}

// ---- TDBLookupComboBox ----

TDBLookupComboBox::TDBLookupComboBox(QWidget *parent) : QComboBox(parent)
{
    m_link.OnDataChange = [this] { dataChange(); };
    m_link.OnUpdateData = [this] {
        if (TField *f = Field())
            f->SetValue(currentData());
    };
    // activated is raised by the user's choice and not by setCurrentIndex, so filling the list
    // writes nothing.
    connect(this, &QComboBox::activated, this, [this] {
        if (m_loading)
            return;
        if (m_link.TakeUserChange())
            dbControlCommit(m_link);
        else
            dataChange();
    });
}

void TDBLookupComboBox::SetListSource(TDataSource *source, const QString &keyField, const QString &listField)
{
    m_listSource = source;
    m_keyField = keyField;
    m_listField = listField;
    RefreshList();
}

void TDBLookupComboBox::RefreshList()
{
    m_loading = true;
    clear();
    TDataSet *list = m_listSource ? m_listSource->DataSet() : nullptr;
    if (list && list->Active()) {
        TField *key = list->FindField(m_keyField);
        TField *text = list->FindField(m_listField);
        // Records are counted from 1. A missing key or text field gives an empty list. Each item
        // carries the key as its data, which OnUpdateData writes and dataChange searches for.
        for (int i = 1; key && text && i <= list->RecordCount(); ++i)
            list->ReadRecordAt(i, [&] { addItem(text->DisplayText(), key->Value()); });
    }
    m_loading = false;
    dataChange();
}

void TDBLookupComboBox::dataChange()
{
    m_loading = true;
    TField *f = Field();
    // A null field, or a key the list does not hold, gives -1 and so a blank box.
    setCurrentIndex(f && !f->IsNull() ? findData(f->Value()) : -1);
    setEnabled(m_link.CanModify());
    m_loading = false;
}

// ---- TDBDateEdit ----

TDBDateEdit::TDBDateEdit(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setSpecialValueText(QStringLiteral(" "));
    // The minimum date doubles as the sign for null: the special value text shows it as blank, and
    // OnUpdateData turns it into Clear. So 30.12.1899 itself cannot be stored through this
    // control, while 31.12.1899 can.
    setMinimumDate(QDate(1899, 12, 30));
    m_link.OnDataChange = [this] { dataChange(); };
    m_link.OnUpdateData = [this] {
        TField *f = Field();
        if (!f)
            return;
        if (date() == minimumDate())
            f->Clear();
        else
            f->SetValue(date());
    };
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (!m_loading && !m_link.TakeUserChange())
            dataChange();
    });
    connect(this, &QDateEdit::editingFinished, this, [this] { dbControlCommit(m_link); });
}

void TDBDateEdit::dataChange()
{
    m_loading = true;
    TField *f = Field();
    if (f && !f->IsNull())
        setDate(DateTimeToQDate(f->AsDateTime()));
    else
        setDate(minimumDate());
    setReadOnly(!m_link.CanModify());
    m_loading = false;
}

// ---- TDBCheckBox ----

TDBCheckBox::TDBCheckBox(QWidget *parent) : QCheckBox(parent)
{
    m_link.OnDataChange = [this] { dataChange(); };
    m_link.OnUpdateData = [this] {
        TField *f = Field();
        if (!f)
            return;
        if (f->DataType() == ftBoolean)
            f->SetAsBoolean(isChecked());
        else
            f->SetText(isChecked() ? ValueChecked : ValueUnchecked);
    };
    // toggled also follows setChecked in dataChange; the flag keeps a reload from being written
    // back.
    connect(this, &QCheckBox::toggled, this, [this] {
        if (m_loading)
            return;
        if (m_link.TakeUserChange())
            dbControlCommit(m_link);
        else
            dataChange();
    });
}

void TDBCheckBox::dataChange()
{
    m_loading = true;
    TField *f = Field();
    bool on = false;
    // Null shows as unchecked. Without a Boolean field the text decides: with ValueChecked "True",
    // "TRUE" checks the box and any other word, not just ValueUnchecked, leaves it clear.
    if (f && !f->IsNull())
        on = f->DataType() == ftBoolean ? f->AsBoolean()
                                        : f->Text().compare(ValueChecked, Qt::CaseInsensitive) == 0;
    setChecked(on);
    setEnabled(m_link.CanModify());
    m_loading = false;
}

// ---- TDBText ----

TDBText::TDBText(QWidget *parent) : QLabel(parent)
{
    m_link.OnDataChange = [this] {
        TField *f = Field();
        setText(f ? f->DisplayText() : QString());
    };
}

QWidget *CreateDBFieldControl(QWidget *parent, TDataSource *source, const QString &field,
                              TDBFieldControlKind kind, int memoHeight)
{
    if (kind == dfcMemo) {
        auto *memo = new TDBMemo(parent);
        memo->SetDataSource(source);
        memo->SetDataField(field);
        memo->setMaximumHeight(memoHeight);
        return memo;
    }
    if (kind == dfcDate) {
        auto *date = new TDBDateEdit(parent);
        date->SetDataSource(source);
        date->SetDataField(field);
        date->setButtonSymbols(QAbstractSpinBox::NoButtons);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        return date;
    }
    auto *edit = new TDBEdit(parent);
    edit->SetDataSource(source);
    edit->SetDataField(field);
    return edit;
}

QSplitter *AddClientSplitter(QWidget *area)
{
    if (!area->layout()) {
        auto *layout = new QVBoxLayout(area);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto *splitter = new QSplitter(Qt::Vertical, area);
    area->layout()->addWidget(splitter);
    return splitter;
}
