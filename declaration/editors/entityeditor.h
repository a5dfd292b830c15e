// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/editors/geditor.h"

#include <QtCore/QStringList>
#include <QtWidgets/QComboBox>

#include "framework/grids/dbcontrols.h"

class QCheckBox;
class QGroupBox;
class QTabWidget;
class TDataSource;

// A drop-down list bound to a field: the items shown and the values stored.
class DECLARATION_EXPORT TDBKeyComboBox : public QComboBox, public TDBControl
{
    Q_OBJECT

public:
    TDBKeyComboBox(QWidget *parent, const QStringList &items, const QStringList &values);

private:
    void dataChange();
    QStringList m_values;
    bool m_loading = false;
};

// The editor of a participant box (2 sender, 8 consignee, 9 the person
// responsible for the financial settlement, 14 declarant): the fields named
// by the box prefix ("G08") in Decl and decl_reg (kdt and kdt_reg on an
// adjustment sheet), the register pick, the structured address, the
// additional addresses, the head organisation; closing rebuilds the box's
// print text. Main thread.
class DECLARATION_EXPORT TfmEntityEditor : public TfmGEdit
{
    Q_OBJECT

public:
    TfmEntityEditor(QWidget *owner, TMDIChildForm *ownerWindow);
    ~TfmEntityEditor() override;

    QTabWidget *PageControl = nullptr;
    QCheckBox *FLBox = nullptr;
    QGroupBox *FLGroup = nullptr, *LEGroup = nullptr, *AEOBox = nullptr, *ExtraGroup = nullptr;
    QLineEdit *ctExtraAddr = nullptr;
    QAction *miClear = nullptr;
    TDataSource *dsDecl = nullptr, *dsDecl_reg = nullptr;

    // --- virtual operations, in this order ---
    virtual int GetSheetKind();
    virtual QString GetFieldPrefix();
    virtual int GetGraphNumber() = 0;
    virtual int GetPrintCode() = 0;
    virtual int GetPrintCodeA() = 0;
    virtual int GetRegisterKind() = 0;
    virtual bool IsPerson();
    virtual void SelectFromRegister();
    virtual void EditAddress();
    virtual void EditAddressA();
    virtual void EditExtraAddresses();

    bool GetHelpTopic(QString &topic) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void AppendToDict(QWidget *control, TField *field) override;
    bool PrepareEdit(bool allFields) override;

    // A control of the form by name (null when none).
    QWidget *Control(const QString &name) const;
    // The text of the box's first additional address; empty when none.
    QString FirstExtraAddressText();

    void miClearClick();
    void FLBoxClick();
    void AEOBoxCheckBoxClick();
    void FormCloseQuery();

    // Closing: the close query runs first (it never refuses).
    void done(int result) override;

protected:
    // Builds the form and binds it to the box; the subclass constructor calls it.
    void BuildEditor();
    // The controls of a group: ApplyControlState with `fillable` for each.
    void ApplyGroupState(QWidget *group, bool fillable);
    virtual void BuildBoxControls(QWidget *page) { (void)page; }
    void showEvent(QShowEvent *event) override;

private:
    void bindControl(QWidget *control, const QString &field, bool reg);
    void editBoxAddress(const QString &suffix, int printCode);
    void fitToContents();
    bool m_closing = false;
};

class DECLARATION_EXPORT TfmG02Edit : public TfmEntityEditor
{
    Q_OBJECT
public:
    TfmG02Edit(QWidget *owner, TMDIChildForm *ownerWindow);
    int GetGraphNumber() override { return 2; }
    int GetPrintCode() override;
    int GetPrintCodeA() override;
    int GetRegisterKind() override;
    bool PrepareEdit(bool allFields) override;

protected:
    void BuildBoxControls(QWidget *page) override;
};

class DECLARATION_EXPORT TfmG08Edit : public TfmEntityEditor
{
    Q_OBJECT
public:
    TfmG08Edit(QWidget *owner, TMDIChildForm *ownerWindow);
    int GetGraphNumber() override { return 8; }
    int GetPrintCode() override;
    int GetPrintCodeA() override;
    int GetRegisterKind() override;
    bool PrepareEdit(bool allFields) override;

protected:
    void BuildBoxControls(QWidget *page) override;
};

class DECLARATION_EXPORT TfmG09Edit : public TfmEntityEditor
{
    Q_OBJECT
public:
    TfmG09Edit(QWidget *owner, TMDIChildForm *ownerWindow);
    int GetGraphNumber() override { return 9; }
    int GetPrintCode() override;
    int GetPrintCodeA() override;
    int GetRegisterKind() override { return 16; }
    bool PrepareEdit(bool allFields) override;
};

class DECLARATION_EXPORT TfmG14Edit : public TfmEntityEditor
{
    Q_OBJECT
public:
    TfmG14Edit(QWidget *owner, TMDIChildForm *ownerWindow);
    int GetGraphNumber() override { return 14; }
    int GetPrintCode() override;
    int GetPrintCodeA() override;
    int GetRegisterKind() override { return 16; }
    bool PrepareEdit(bool allFields) override;

protected:
    void BuildBoxControls(QWidget *page) override;
};

// The data of the statement before the declaration is filed: box 6 goods
// category and box 15 security; closing writes the summary ZVText.
class DECLARATION_EXPORT TfmZVEdit : public TfmGEdit
{
    Q_OBJECT

public:
    TfmZVEdit(QWidget *owner, TMDIChildForm *ownerWindow);
    ~TfmZVEdit() override;

    TDataSource *dsDecl = nullptr;

    void SelectDictValue(QWidget *control, TField *field) override;
    void FormCloseQuery();
    // The summary of the security fields as they show, empty ones left out, joined with "-".
    static QString ComposeZVText();
    void done(int result) override;

private:
    bool m_closing = false;
};

// The fields of box `box` (2, 8, 9, 14) registered with the panel "G<box>" of
// the main sheet "fmGtd", for the control locator.
DECLARATION_EXPORT QStringList BoxRegisteredFields(int box);
// Registers the boxes' fields and installs the box editors in the sheets:
// a click on panel 2, 8, 9, 14 or 400 opens its editor.
DECLARATION_EXPORT void InstallBoxEditors();
// The editor of a panel tag, or none.
DECLARATION_EXPORT TGEditClass BoxEditorClass(int tag);
