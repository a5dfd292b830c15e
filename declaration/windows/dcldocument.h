// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/mdichild.h"

class QKeyEvent;
class TDataSource;
class TGPanel;

// A declaration sheet made of box panels from its form resource: the panels
// and their data controls, the panel dispatch by Tag and DocID, posting the
// sheet's tables, and places that take digits only. Main thread.
class DECLARATION_EXPORT TfmDCLDocument : public TMDIChildForm
{
    Q_OBJECT

public:
    TfmDCLDocument(QWidget *owner, IUnknown *context);
    ~TfmDCLDocument() override;

    int GetDocumentType() override;
    // Posts the goods table, decl_reg and Decl when they are being edited.
    void PostChanges() override;
    void BeforeHide() override;

    TGPanel *Panel(const QString &name) const;
    QList<TGPanel *> Panels() const { return m_panels; }
    // A click or Enter on a panel: the editor its Tag names (0: none).
    virtual void PanelClick(TGPanel *panel);

protected:
    // Loads the form resource of `className`, puts its sheet into the client
    // area and makes the panels and data controls in the places it gives.
    void LoadSheet(const QString &className);
    // The data source a control of the form names, or null.
    virtual TDataSource *SheetSource(const QString &name);

    TDataSource *m_dsDecl_reg = nullptr;
    TDataSource *m_dsG47 = nullptr;

private:
    void buildPanels();

    QList<TGPanel *> m_panels;
};
