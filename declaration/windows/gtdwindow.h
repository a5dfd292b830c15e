// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/dcldocument.h"

// The main sheet of the current declaration: the declaration header and the
// current goods item laid out box by box as on the paper form. Opened for
// window kind 1. Main thread.
class DECLARATION_EXPORT TfmGTD : public TfmDCLDocument
{
    Q_OBJECT

public:
    TfmGTD(QWidget *owner, IUnknown *context);
    ~TfmGTD() override;

    QString DocumentName() override;
    int HandleShortCut(QKeyEvent *event) override;
    void UpdateControlStates(bool blocked, bool allFields) override;
    void DeclBlockChanged(bool blocked) override;

    // "Декларация на товары" or "Транзитная декларация" over the sheet, and what follows the type.
    void RefreshView();
    // Moves to the next (forward) or previous declaration of the list after asking.
    bool MoveToDeclaration(bool forward);
    // The next goods item; at item 2 the additional sheets open.
    void NextGoodsItem();
};

// A main sheet window without owner, for the window dispatcher.
DECLARATION_EXPORT ComPtr<IZRNWindow> CreateGtdWindow();
