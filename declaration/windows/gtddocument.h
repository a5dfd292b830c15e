// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/mdichild.h"

#include <functional>

class QAction;
class QSplitter;
class TGPanel;

// The export a declaration window's "Выгрузка" runs: the current declaration,
// or in a correction window (true) after "Выгрузить КДТ без выгрузки ДТ?" the
// correction alone. The declaration export installs it; none: a message that
// it is not built yet.
DECLARATION_EXPORT std::function<void(bool adjustmentWindow)> &DeclarationExportRoutine();

// The installed export (a message that it is not built yet without one).
DECLARATION_EXPORT void RunDeclarationExport(bool adjustmentWindow);
// The XML check of the current declaration, busy through the window
// context's busy state.
DECLARATION_EXPORT void RunDeclarationXmlCheck(IUnknown *context);

// A declaration document laid out as box panels on a client panel, with a left
// filler panel that keeps the sheet centred when the window allows centring
// (the declaration sheets do not); a box panel's click or Enter opens its
// editor; pending edits are posted when the window is hidden. Main thread.
class DECLARATION_EXPORT TfmGtdDocument : public TMDIChildForm
{
    Q_OBJECT

public:
    TfmGtdDocument(QWidget *owner, IUnknown *context);
    // Saves the layout under GetLayoutKey.
    ~TfmGtdDocument() override;

    // The width of the sheet that centring leaves beside the left panel.
    virtual int GetFormWidth() { return 200; }
    virtual QString GetLayoutKey() { return objectName(); }
    // The per-user "Центрирование" and the left panel's width under the key.
    virtual void SaveLayout(const QString &key);
    virtual void LoadLayout(const QString &key);
    // The editor of the box panel of `control`; nothing here.
    virtual void EditGraphPanel(QWidget *control) { (void)control; }
    // The captions of the box-54 document panels; nothing here.
    virtual void FillG54DocList(int flag) { (void)flag; }

    // The control itself when it is a box panel, else its parent when that is one.
    static bool FindGPanel(QWidget *control, TGPanel *&panel);
    // A box panel's click, double click or Enter.
    void GPanelClick(QWidget *sender) { EditGraphPanel(sender); }
    // Centring offered (the centre item enabled, the left panel and its
    // splitter shown) or not.
    void SetCenteringEnabled(bool on);
    // "Расположить форму по центру": toggles centring, centres when it comes on.
    void miCenterClick();
    bool IsCentred() const;
    // The splitter is dragged only while centring is not in force.
    bool LeftSplitterCanResize() const { return !IsCentred(); }

    void BeforeHide() override;

    // The window's output and check services that the sheets install.
    void OutputDeclaration(QObject *sender);
    void OutputDeclarationOrKdt(QObject *sender);
    void CheckDeclaration(QObject *sender);

    QWidget *ClientPanel() const { return m_clientPanel; }
    QWidget *LeftPanelEx() const { return m_leftPanel; }
    QSplitter *LeftSplitter() const { return m_splitter; }
    QAction *CenterAction() const { return m_center; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void centre();
    void setLeftWidth(int width);

    QSplitter *m_splitter = nullptr;
    QWidget *m_leftPanel = nullptr;
    QWidget *m_clientPanel = nullptr;
    QAction *m_center = nullptr;
};
