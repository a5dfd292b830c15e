// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/editors/entityeditor.h"
#include "documents/documents_global.h"

// The participant editor of a DTS main sheet: the declaration's participant
// editor bound to the DTS record (dm.dts) under the participant's field
// prefix, its additional addresses in DtsAddr (owner kind 1) and the
// participant register. Closing posts the DTS. Main thread.
class DOCUMENTS_EXPORT TfmDTSEntityEditor : public TfmEntityEditor
{
    Q_OBJECT

public:
    TfmDTSEntityEditor(QWidget *owner, TMDIChildForm *ownerWindow);
    ~TfmDTSEntityEditor() override;

    bool GetHelpTopic(QString &topic) override;
    int GetDocumentType() override;
    void AppendToDict(QWidget *control, TField *field) override;
    bool PrepareEdit(bool allFields) override;
    void PostChanges() override;
    int GetSheetKind() override { return 1; }
    QString GetFieldPrefix() override;
    void EditAddress() override;
    void EditAddressA() override;
    void EditExtraAddresses() override;
    void done(int result) override;

    // The DTS field a control of the declaration's editor shows for the prefix.
    static QString DtsFieldName(const QString &prefix, const QString &declarationField);

protected:
    // Builds the form and binds every control to dm.dts; the subclass constructor calls it.
    void BuildDtsEditor();

private:
    void editDtsAddress(const QString &suffix, int printCode);
};

// Box 1, the seller (prefix D02).
class DOCUMENTS_EXPORT TfmD01Edit : public TfmDTSEntityEditor
{
    Q_OBJECT
public:
    TfmD01Edit(QWidget *owner, TMDIChildForm *ownerWindow);
    int GetGraphNumber() override { return 2; }
    int GetPrintCode() override { return 201; }
    int GetPrintCodeA() override { return 204; }
    int GetRegisterKind() override;

protected:
    void BuildBoxControls(QWidget *page) override;
};

// Box 2(а), the buyer (prefix D09).
class DOCUMENTS_EXPORT TfmD02AEdit : public TfmDTSEntityEditor
{
    Q_OBJECT
public:
    TfmD02AEdit(QWidget *owner, TMDIChildForm *ownerWindow);
    int GetGraphNumber() override { return 9; }
    int GetPrintCode() override { return 202; }
    int GetPrintCodeA() override { return 205; }
    int GetRegisterKind() override { return 16; }
};

// Box 2(б), the declarant (prefix D14).
class DOCUMENTS_EXPORT TfmD02BEdit : public TfmDTSEntityEditor
{
    Q_OBJECT
public:
    TfmD02BEdit(QWidget *owner, TMDIChildForm *ownerWindow);
    int GetGraphNumber() override { return 14; }
    int GetPrintCode() override { return 203; }
    int GetPrintCodeA() override { return 206; }
    int GetRegisterKind() override { return 16; }
};

// The editor of a main sheet's participant panel tag (1, 2, 3), run modally
// for the window; nothing for another tag.
DOCUMENTS_EXPORT void RunDtsParticipantEditor(TMDIChildForm &window, int tag);
