// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/bridge/pycalcobj.h"
#include "calc/calc_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>

struct IZRNTnvedManager3;
class TDTSCalc;

// The payment calculation of the current declaration (kind 1): checks the
// declaration, hands it and every goods item to the payment script, checks
// each item's tariff data before and its statistical value after, and reports
// the warnings found on the way and the protocol.
class CALC_EXPORT TDeclCalc : public TPyCalcObj
{
public:
    TDeclCalc(int kind, const QString &nd, const QDateTime &date, bool showLog, bool passRecords, int data);
    ~TDeclCalc() override;

    ComPtr<IZRNTnvedManager3> TnvedManager;
    int CalcVersion = 0;
    int RatesAnswer = 7;
    int AddInfoState = 6;
    int ValueAnswer = 0;
    // Problems found per item: 0 code not valid, 1 no quantity in the
    // additional unit, 2 no physical-volume quantity, 3 no rate row in the tariff.
    QList<QPair<QString, int>> Warnings;
    // The customs value declaration's calculation, while the declaration has one.
    std::unique_ptr<TDTSCalc> DTSCalc;

    bool CanCalculate() override;
    bool PassDeclarationRecords(const TPyObject &object) override;
    bool PassItemRecords(const TPyObject &object, int item) override;
    bool AfterCalc() override;
    bool CanCalcItem(int item) override;
    bool StoreItemResult(int item, const TPyObject &result) override;
    void ShowCalcLog() override;
    bool CalcAllItems() override;

    // One warning message per category present, in the order the categories first appear.
    static QStringList WarningsTexts(const QList<QPair<QString, int>> &warnings);

    // Whether the script's item result sets a rate of box 45 (has_rate_g45);
    // without a result the goods item's own rule decides.
    static bool IsResultRateG45Set(const TPyObject &result);

protected:
    // other_duties: the tariff's special and anti-dumping rate rows of the item's code and origin
    void PassOtherDuties(const TPyObject &object);
    void PrepareDeclaration();
    // The item's code, not valid on the calculation date, entered again when
    // the tariff in force today has it, and applied with its rates.
    void TakeCodeOfTodaysTariff(const QString &code);
    // The rows of the item's cars take its customs value as their price in roubles.
    void SetCarPrices(int item);
};

// Declarations of type 273 (kind 6): the item's additions to box 47 too.
class CALC_EXPORT TD47Calc2 : public TDeclCalc
{
public:
    using TDeclCalc::TDeclCalc;
    bool PassItemRecords(const TPyObject &object, int item) override;
};

// The calculation settings shown before a declaration is calculated; false
// when the user cancelled. Returns the previous routine.
using TCalcSettingsRoutine = std::function<bool()>;
CALC_EXPORT TCalcSettingsRoutine SetCalcSettingsRoutine(TCalcSettingsRoutine routine);

// The payment defaults of the declaration `nd` (current in dm) that every
// calculation sets before the script runs: the methods of box 47 and B, the
// fee marks and the settings dialog; raises "Операция прервана пользователем!"
// when the user cancels the settings.
CALC_EXPORT void PrepareDeclarationPaymentDefaults(const QString &nd);

// The command of the sheets' calculation buttons: true when it ran to its end.
CALC_EXPORT bool CalculateDeclarationPayments(bool showLog);

// Makes the declaration windows' calculation command run this one.
CALC_EXPORT void InstallDeclarationCalc();
