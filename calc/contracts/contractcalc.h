// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class Tdm_con;

// The routines of the contract calculation over the one contracts module
// `dm_con`. Main thread.

// `dm_con`; raises "Модуль расчета контрактов не создан" before it is made.
CALC_EXPORT Tdm_con &ContractModule();

// Locates the contract (appending it when missing) and gives it a total's
// currency: the current goods row's, else "978".
CALC_EXPORT void PrepareContract(int num);
// The contract's calculation through the scripts (kind 4) for a number above
// 0 that is found, or for the current contract when 0; nothing otherwise.
CALC_EXPORT void RunContractCalculation(int num, bool showProtocol);
// The current contract's: posts the tables, calc_all_goods of the kind 4
// object, the protocol when asked; then the tables are re-read.
CALC_EXPORT void RunContractCalc(bool showProtocol);
// The script's delete_contract of gtd.modules.contract.contracts, then the tables re-read.
CALC_EXPORT void DeleteContract(int num);
// The contract's payments, union rates, goods and country limits deleted in
// one transaction; its header back to a fresh one.
CALC_EXPORT void ClearContract(int num);

// Adds `amount` (in `currency`) to the customs values of the current
// contract's goods in proportion to their weight (0) or customs value (1);
// the last row takes the rest, each share goes into the row's currency,
// whole when `round`. Raises "Нельзя раскидать сумму: ..." when the base of
// the goods adds up to 0 (nothing is changed then).
CALC_EXPORT void SpreadAmount(double amount, const QString &currency, int proportion, bool round);

// "Раскидывание стоимости": the amount, its currency and the base of the
// spreading; the rounding flag is kept in Data3.ini ("config", "round").
class CALC_EXPORT TfmAddSumma : public TDForm
{
    Q_OBJECT
public:
    explicit TfmAddSumma(QWidget *parent = nullptr);

    QLineEdit *Amount = nullptr;
    QLineEdit *Currency = nullptr;
    QButtonGroup *Proportion = nullptr;
    QCheckBox *Round = nullptr;
    QDate Date;

    // OK: a number (rounded to kopecks) stores the flag and closes; any other
    // text shows why and keeps the dialog open.
    void OkClick();
    void PickCurrency();
    double Value = 0;
};

// How the spreading dialog is run (tests answer it); answers the dialog's result.
using TSpreadDialogRunner = std::function<int(TfmAddSumma &dialog)>;
CALC_EXPORT TSpreadDialogRunner SetSpreadDialogRunner(TSpreadDialogRunner runner);

CALC_EXPORT bool ShowSpreadDialog(double &amount, QString &currency, int &proportion, bool &round,
                                  const QDate &date);

// The scripts' _system.show_kontrakt(num = 1, mode = 1): an odd mode
// calculates contract num (above 0) first, then its window opens.
CALC_EXPORT void InstallContractScriptFunctions();
// Makes the contracts module with the declaration's module and installs the
// scripts' show_kontrakt and the main sheet's export into contract 1.
CALC_EXPORT void InstallContractCalculation();
