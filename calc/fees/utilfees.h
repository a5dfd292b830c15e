// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The recycling fee of the vehicle cards (CardTs) of a declaration: the
// rates from gtd.modules.utilfees.utilfees, the fee as base × coefficient,
// and the cards with a minimum customs value calculated by the payment
// script (kind 8). The commands of the fee and vehicle-card windows. Main thread.

#include "calc/calc_global.h"
#include "calc/decl/declcalc.h"

#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

class TcdsTable;
class TDataSet;
class TField;

class CALC_EXPORT TUtilFeesCalc : public TDeclCalc
{
public:
    using TDeclCalc::TDeclCalc;
    ~TUtilFeesCalc() override;

    // The cards of the item being calculated (a subset on the database, or
    // the card table itself when it lives in memory).
    std::unique_ptr<TcdsTable> CardSet;
    int CardNpp = 0;

    bool CanCalculate() override { return true; }
    bool PassDeclarationRecords(const TPyObject &object) override;
    bool PassItemRecords(const TPyObject &object, int item) override;
    bool AfterCalc() override { return true; }
    bool CanCalcItem(int item) override;
    // An item without a card for the script is passed over: the later items are still calculated.
    bool CalcItem(int item) override;
    bool StoreItemResult(int item, const TPyObject &result) override;

private:
    TDataSet *cards() const;
};

// The calculation command of the fee windows.
CALC_EXPORT void RunUtilFeesCommand(bool showLog);
CALC_EXPORT bool RunUtilFeesCalc(bool showLog);
// get_utilfees's answer for the current card as NAME=VALUE lines; none without an answer.
CALC_EXPORT std::optional<QStringList> GetUtilFeesRates();
// Category, base, code and coefficient of the current card from the rates.
CALC_EXPORT bool FillCardFeeRates();
// 0 no release date, 1 older than the years, 2 younger (zrn.dateutils.is_less_years).
CALC_EXPORT int CardFeeAgeClass(int years);
// The fee of a card: base × coefficient, plus the script's fees when they come to more than 0.
CALC_EXPORT bool StoreCardFee(int item, int npp, const TPyObject *result);
// A fee value: empty 0, a number itself, a text read with "." or ","; above 0 rounded to 2 decimals.
CALC_EXPORT double UtilFeeValue(const QVariant &value);
CALC_EXPORT void RecalcCardFeeSum();
CALC_EXPORT void ClearCardFees();
CALC_EXPORT void ClearFeeRatesCommand();
CALC_EXPORT void EnsureFeesDate();
CALC_EXPORT bool HasUtilFeeRecords(bool load);
CALC_EXPORT void ClearUtilFeeRecords(bool check);
// Numbers the field of the rows after the current one on from its text.
CALC_EXPORT void NumberDown(TField *field);
// The text of row `step` after `text` as NumberDown makes it.
CALC_EXPORT QString NumberDownText(const QString &text, int step);
