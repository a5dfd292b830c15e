// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "reference/reference_global.h"

class QAction;
class QComboBox;
class QPushButton;
class TDataSource;
class TDBEdit;
class TZRNGrid;

// "Выбор счета": the accounts of one holder (OKPO and INN) over Reg_bank.
// Main thread.
class REFERENCE_EXPORT TfmReg_Bank : public TDForm
{
    Q_OBJECT

public:
    explicit TfmReg_Bank(QWidget *owner = nullptr);
    ~TfmReg_Bank() override;

    TDataSource *dsBank = nullptr;
    TZRNGrid *Grid = nullptr;
    TDBEdit *edSchet = nullptr;
    QComboBox *cbKind = nullptr; // "Рублевый", "Валютный"
    QPushButton *btnSelectBank = nullptr, *btnOK = nullptr;
    QAction *actSelectBank = nullptr, *actAdd = nullptr, *actDelete = nullptr, *actOK = nullptr;

    void SetHolder(const QString &okpo, const QString &inn);
    QString HolderOkpo() const { return m_okpo; }
    QString HolderInn() const { return m_inn; }

    void SelectBankClick();
    void AddAccountClick();
    void DeleteAccountClick();
    bool ChildKey(QKeyEvent *event, QWidget *control) override;

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QString m_okpo, m_inn;
};

// The accounts of the holder; true when the window closed with OK (the
// chosen account is then Reg_bank's current row). Raises when the holder
// has neither OKPO nor INN.
REFERENCE_EXPORT bool SelectAccountWindow(const QString &okpo, const QString &inn, const QString &caption);
