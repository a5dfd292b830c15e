// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/dcldocument.h"

class TDataSource;
class TTBItem;

// The additional sheets of the current declaration: one goods item at a time
// from item 2 on, with its box-47 payments, and a navigator over the goods
// items. Opened for window kind 2. Main thread.
class DECLARATION_EXPORT TfmGtd_Dob : public TfmDCLDocument
{
    Q_OBJECT

public:
    // Posted to bring the focus back into the commodity code.
    static constexpr QEvent::Type G33FocusEvent = static_cast<QEvent::Type>(QEvent::User + 112);

    enum TNavigatorButton { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete };

    TfmGtd_Dob(QWidget *owner, IUnknown *context);
    ~TfmGtd_Dob() override;

    QString DocumentName() override;
    int HandleShortCut(QKeyEvent *event) override;
    void BeforeHide() override;
    void PostDeferredUpdate() override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    bool HasPhraseList(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void DeclBlockChanged(bool blocked) override;
    void UpdateControlStates(bool blocked, bool allFields) override;

    // A navigator button as the user presses it: its check, its action, what follows.
    void NavigatorClick(TNavigatorButton button);
    TTBItem *NavigatorButton(TNavigatorButton button) const { return m_navigator[button]; }
    // Leaving the commodity code: a code another item has asks first; false when refused.
    bool ctG33Exit();
    void RefreshView();
    int LastGoodsNumber() const { return m_lastGoodsNumber; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCommands();
    void goodsRecordChanged();
    int currentNumber() const;
    bool locateItem(int g32);

    TDataSource *m_goodsSource = nullptr; // follows the goods table for the record changes
    TTBItem *m_navigator[6] = {};
    int m_lastGoodsNumber = 0;
    bool m_inNavigator = false;
};

// An additional sheets window without owner, for the window dispatcher.
DECLARATION_EXPORT ComPtr<IZRNWindow> CreateGtdDobWindow();
