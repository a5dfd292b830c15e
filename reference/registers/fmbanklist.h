// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/classifiers/formklass.h"
#include "reference/reference_global.h"

class QPushButton;
class QWidget;
class TDBEdit;
class TDBMemo;

// "Справочник банков": the bank list of the register over Banklist, with
// a detail panel shown in the full-information view. Main thread.
class REFERENCE_EXPORT TfmBanklist : public TFormKlass
{
    Q_OBJECT

public:
    explicit TfmBanklist(QWidget *owner = nullptr);
    ~TfmBanklist() override;

    QWidget *DetailPanel = nullptr;
    QPushButton *btnFillAddress = nullptr; // "Заполнить"

    void SetEditMode(bool on) override;
    void SetFullInfo(bool on) override;
    // ADRES from CNTRYNAME, POST, REGION, CITY and STREET.
    void btnFillAddressClick();
    bool ChildKey(QKeyEvent *event, QWidget *control) override;

private:
    QList<QWidget *> m_enterMoves;
};

// Opens the bank list at the bank nearest to the key; true when it closed
// with OK (the chosen bank is then Banklist's current row).
REFERENCE_EXPORT bool SelectBankWindow(const QString &okpo, const QString &filial, const QString &bic,
                                       const QString &caption);
