// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/mdichild.h"

class QLabel;
class TDataSource;
class TTBItem;
class TZRNGPanel;

// The ship-stores loading of a declaration of type 252 on one compact form:
// the loading order with its carrier, sender and declarant, and its prints.
// Opened for window kind 1 in place of the main sheet. Main thread.
class DECLARATION_EXPORT TfmEk92 : public TMDIChildForm
{
    Q_OBJECT

public:
    TfmEk92(QWidget *owner, IUnknown *context);
    ~TfmEk92() override;

    int GetDocumentType() override;
    void PostChanges() override;
    bool GetHelpContext(QString &helpFile, int &command, int &data) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;

    // A click on the sender (2) or the declarant (3).
    void GPanel4Click(int tag);
    void TBItem1Click();
    void TBItem2Click();

    TZRNGPanel *Panel(const QString &name) const;
    TTBItem *Item(const QString &name) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSheet();
    void buildCommands();
    void print(const char *reportType);

    TDataSource *m_dsDecl_reg = nullptr;
    TDataSource *m_dsDoblist = nullptr;
    TDataSource *m_dsInvoice = nullptr;
    QList<TZRNGPanel *> m_panels;
    QList<TTBItem *> m_items;
};

DECLARATION_EXPORT ComPtr<IZRNWindow> CreateEk92Window();
