// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "platform/db/datasource.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <functional>

class QSplitter;
class TDataSet;
class TField;

// The data link of a control bound to one field: finds the field by name,
// tells the control when the value or the state changed (OnDataChange) and
// asks it for its value before the record is posted (OnUpdateData). Owned by
// its control; the data source is borrowed. Main thread.
class FRAMEWORK_EXPORT TFieldDataLink : public TDataLink
{
public:
    TFieldDataLink() = default;

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    // The bound field, null when the dataset is closed or has no such field.
    TField *Field() const;
    // The control may change the value now (or after putting the record into edit).
    bool CanModify() const;
    // Puts the record into edit state for a change the user makes.
    bool EditForChange();
    bool Modified() const { return m_modified; }
    void SetModified() { m_modified = true; }
    // A change the user made in the control: puts the record into edit and
    // marks the control modified; false when the value may not change (the
    // control then shows the field again).
    bool TakeUserChange();
    void Reset();
    // Writes a pending change of the control into the field now.
    void UpdateDataNow();

    std::function<void()> OnDataChange;
    std::function<void()> OnUpdateData;
    std::function<void()> OnEditingChange;

protected:
    void ActiveChanged() override;
    void RecordChanged(TField *field) override;
    void LayoutChanged() override;
    void EditingChanged() override;
    void UpdateData() override;

private:
    QString m_fieldName;
    mutable TField *m_field = nullptr;
    mutable bool m_fieldValid = false;
    bool m_modified = false;
    bool m_entering = false; // the control's own Edit: its text must not be re-read
};

// Every data-aware control answers its link through this base, so that code
// that only has a QWidget finds the field behind it (see GetControlField).
class FRAMEWORK_EXPORT TDBControl
{
public:
    virtual ~TDBControl() = default;
    TFieldDataLink *DataLink() { return &m_link; }
    const TFieldDataLink *DataLink() const { return &m_link; }
    TDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataSource(TDataSource *source) { m_link.SetDataSource(source); }
    QString DataField() const { return m_link.FieldName(); }
    void SetDataField(const QString &name) { m_link.SetFieldName(name); }
    TField *Field() const { return m_link.Field(); }

protected:
    TFieldDataLink m_link;
};

// A line edit bound to a field's text.
class FRAMEWORK_EXPORT TDBEdit : public QLineEdit, public TDBControl
{
    Q_OBJECT

public:
    explicit TDBEdit(QWidget *parent = nullptr);

private:
    void dataChange();
};

// A multi-line text bound to a (memo) field.
class FRAMEWORK_EXPORT TDBMemo : public QPlainTextEdit, public TDBControl
{
    Q_OBJECT

public:
    explicit TDBMemo(QWidget *parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void dataChange();
    bool m_loading = false;
};

// An editable combo box whose text is the field's text; Items are suggestions.
class FRAMEWORK_EXPORT TDBComboBox : public QComboBox, public TDBControl
{
    Q_OBJECT

public:
    explicit TDBComboBox(QWidget *parent = nullptr);

private:
    void dataChange();
    bool m_loading = false;
};

// A drop-down list over another dataset: shows ListField, writes KeyField of
// the chosen record into the bound field. Never counts as a text editor.
class FRAMEWORK_EXPORT TDBLookupComboBox : public QComboBox, public TDBControl
{
    Q_OBJECT

public:
    explicit TDBLookupComboBox(QWidget *parent = nullptr);
    void SetListSource(TDataSource *source, const QString &keyField, const QString &listField);
    // Re-reads the list (after the list dataset changed).
    void RefreshList();

private:
    void dataChange();
    QPointer<TDataSource> m_listSource;
    QString m_keyField, m_listField;
    bool m_loading = false;
};

// A date edit bound to a date field; a null value shows the minimum date as blank.
class FRAMEWORK_EXPORT TDBDateEdit : public QDateEdit, public TDBControl
{
    Q_OBJECT

public:
    explicit TDBDateEdit(QWidget *parent = nullptr);

private:
    void dataChange();
    bool m_loading = false;
};

// A check box bound to a Boolean field (or to the texts ValueChecked / ValueUnchecked).
class FRAMEWORK_EXPORT TDBCheckBox : public QCheckBox, public TDBControl
{
    Q_OBJECT

public:
    explicit TDBCheckBox(QWidget *parent = nullptr);
    QString ValueChecked = QStringLiteral("True");
    QString ValueUnchecked = QStringLiteral("False");

private:
    void dataChange();
    bool m_loading = false;
};

// A read-only label showing the field's display text.
class FRAMEWORK_EXPORT TDBText : public QLabel, public TDBControl
{
    Q_OBJECT

public:
    explicit TDBText(QWidget *parent = nullptr);
};

// A line edit, a memo at most `memoHeight` high, or a date edit (dd.MM.yyyy,
// without spin buttons) bound to the field of the source.
enum TDBFieldControlKind { dfcLine, dfcMemo, dfcDate };
FRAMEWORK_EXPORT QWidget *CreateDBFieldControl(QWidget *parent, TDataSource *source, const QString &field,
                                               TDBFieldControlKind kind, int memoHeight = 48);
// A vertical splitter filling the area (given a margin-less layout when it has none).
FRAMEWORK_EXPORT QSplitter *AddClientSplitter(QWidget *area);
