// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/gtddocument.h"

class QKeyEvent;
class TDataSet;
class TDataSource;
class TGPanel;

// The box-31 name with the sentence on the number of places in front
// ("ГРУЗ ЗАНИМАЕТ 3 МЕСТА. ..."); a name that already has it is kept as it is.
DECLARATION_EXPORT QString GoodsPlacesName(const QString &places, const QString &partOfPlaces,
                                           const QString &name);
// Puts `text` into G312C of the current goods record: what does not fit its
// 250 characters goes in front of G312OUTSIDE, joined with a blank.
DECLARATION_EXPORT void SetGoodsNameWithOverflow(TDataSet *goods, const QString &text);
// The payment calculation (with its protocol when `showLog`), then the
// reminder of the penalty for goods in the warehouse over 15 days.
DECLARATION_EXPORT void CalculateDeclaration(bool showLog);
// The places sentence before the name of every goods item of dm, in one batch.
DECLARATION_EXPORT void AddPlacesToGoodsNames();

// A declaration sheet made of box panels from its form resource: the panels
// and their data controls, the panel dispatch by Tag and DocID, posting the
// sheet's tables, and places that take digits only. Main thread.
class DECLARATION_EXPORT TfmDCLDocument : public TfmGtdDocument
{
    Q_OBJECT

public:
    TfmDCLDocument(QWidget *owner, IUnknown *context);
    ~TfmDCLDocument() override;

    int GetDocumentType() override;
    // Posts the goods table, decl_reg and Decl when they are being edited.
    void PostChanges() override;

    TGPanel *Panel(const QString &name) const;
    QList<TGPanel *> Panels() const { return m_panels; }
    // A click or Enter on a panel: the editor its Tag names (0: none).
    virtual void PanelClick(TGPanel *panel);
    // The box panel of the control (itself or its parent): PanelClick.
    void EditGraphPanel(QWidget *control) override;
    // The goods description editor of box 31 on the current goods item (of
    // the current adjustment in its mode), the column of `focusField` focused.
    void OpenGoodsDescription(const QString &focusField);
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    // The picker of the declaration's fields (and their correction counterparts); any other: the base's.
    void SelectDictValue(QWidget *control, TField *field) override;
    void FormatCalcValue(TField *field, QString &text, double value) override;
    bool CanLock() override { return true; }
    HRESULT Lock(QObject *sender) override;
    // The frame's caption, then ", " and the current declaration's type name
    // (empty parts skipped).
    HRESULT GetCaption(QString *text) override;
    // The payment grids follow the editable state of their control.
    void ControlStateChanged(QWidget *control, bool editable) override;

    // --- the goods commands of the context menu ---
    // The current goods item copied as a new last item with every option.
    virtual void CopyCurrentGoods();
    void miCopyG38Click();
    void miCopyModeClick(QWidget *control);
    bool IsCopyMode() const;
    // "Добавить в традиционное наименование": the places sentence before every item's name.
    void miCopyToG312CClick();

    // --- box 54 ---
    // The captions of the three box-54 panels with the state of their linked documents.
    void FillG54DocList(int flag = 0) override;
    // The declarant directory's choice into the sheet (the box-54 fields' picker).
    void SelectG54Person();
    // Box B's payer (INN of Decl_GB or kdt_GB) from the participants register,
    // with the payment documents of its payment line.
    void SelectPayerFromRegister(TField *field, bool adjustment);
    // The tables whose fields box 54 shows and links: Decl and decl_reg; an
    // adjustment's sheet gives its own.
    virtual QList<TDataSet *> Box54Tables();
    // The link commands of a box-54 panel ("Привязать документ" and its kin).
    void miLinkClick(TGPanel *panel);
    void miUnlinkClick(TGPanel *panel);
    void miArchiveClick(TGPanel *panel);

protected:
    // Loads the form resource of `className`, puts its sheet into the client
    // area and makes the panels and data controls in the places it gives.
    void LoadSheet(const QString &className);
    // The data source a control of the form names, or null.
    virtual TDataSource *SheetSource(const QString &name);

    TDataSource *m_dsDecl_reg = nullptr;
    TDataSource *m_dsG47 = nullptr;
    TDataSource *m_dsGB = nullptr;

private:
    void buildPanels();
    void buildG54Popup();

    QList<TGPanel *> m_panels;
};
