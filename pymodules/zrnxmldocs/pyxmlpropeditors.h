// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/zrntree.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLineEdit>

class QKeyEvent;

// The row record of the field properties dialog's list.
struct XMLDOCS_EXPORT TPropRecord
{
    QString Caption;
    QString OriginalValue;
    QString Value;
    quint8 Kind = 0; // 0 information and group rows, else the property kind (1 to 7)
    bool Changed = false;
};

// An edit box that lets through the digits and "." (other printable characters dropped).
class XMLDOCS_EXPORT TPropNumericEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// An edit box that lets through the digits only.
class XMLDOCS_EXPORT TPropIntegerEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The in-place editors of the dialog's values: they edit the row's Value
// (never the document); ending an edit marks the row Changed when the text,
// trimmed, differs from the original, trimmed; a cancel writes nothing. The
// row keys (Page Up/Down, End, Home, Up, Down, Tab, Enter, Esc) go to the list.
class XMLDOCS_EXPORT TCustomPropEditor : public QObject, public IVTEditLink
{
    Q_OBJECT

public:
    TCustomPropEditor();
    ~TCustomPropEditor() override;
    virtual void Create();

    bool PrepareEdit(TZRNTree *tree, TZRNTreeRow *node, int column) override;
    bool BeginEdit() override;
    bool EndEdit() override;
    bool CancelEdit() override;
    QRect GetBounds() const override;
    void SetBounds(const QRect &rect) override;
    void ProcessMessage(QEvent *message) override;
    QObject *LinkObject() override { return this; }

    QWidget *Edit() const { return FEdit; }
    bool Editing() const { return FEditing; }
    std::function<void()> OnDblClick;

    virtual void GetText(QString &text) const = 0;

protected:
    virtual QWidget *GetEditClass() = 0;
    virtual void StoreValue(TPropRecord *row);
    virtual void LoadValue(TPropRecord *row) = 0;
    virtual QWidget *GetEditOwner() { return nullptr; }
    virtual bool EditKeyDown(QKeyEvent *event);
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<QWidget> FEdit; // parented to the grid while editing: gone with it
    TZRNTreeRow *FNode = nullptr;
    QPointer<TZRNTree> FTree;
    bool FEditing = false;
};

class XMLDOCS_EXPORT TPropText : public TCustomPropEditor
{
    Q_OBJECT

public:
    void SetMaxLength(int length);
    void GetText(QString &text) const override;

protected:
    QWidget *GetEditClass() override;
    void LoadValue(TPropRecord *row) override;
};

class XMLDOCS_EXPORT TPropBoolean : public TPropText
{
    Q_OBJECT

public:
    TPropBoolean() = default;
    bool AllowGrayed = true;
    void GetText(QString &text) const override;

protected:
    QWidget *GetEditClass() override;
    void LoadValue(TPropRecord *row) override;
};

class XMLDOCS_EXPORT TPropDate : public TPropText
{
    Q_OBJECT

public:
    void GetText(QString &text) const override;

protected:
    QWidget *GetEditClass() override;
    void LoadValue(TPropRecord *row) override;
};

class XMLDOCS_EXPORT TPropDateTime : public TPropText
{
    Q_OBJECT

public:
    void CreateForTree(TZRNTree *tree);
    void GetText(QString &text) const override;

protected:
    QWidget *GetEditClass() override;
    QWidget *GetEditOwner() override { return m_owner; }
    void LoadValue(TPropRecord *row) override;

    QPointer<TZRNTree> m_owner;
};

class XMLDOCS_EXPORT TPropTime : public TPropDateTime
{
    Q_OBJECT

public:
    void GetText(QString &text) const override;

protected:
    QWidget *GetEditClass() override;
    void LoadValue(TPropRecord *row) override;
};

class XMLDOCS_EXPORT TPropNumeric : public TPropText
{
    Q_OBJECT

protected:
    QWidget *GetEditClass() override;
};

class XMLDOCS_EXPORT TPropInteger : public TPropNumeric
{
    Q_OBJECT

protected:
    QWidget *GetEditClass() override;
};
