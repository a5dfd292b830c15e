// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <functional>

class TDataSet;
class TField;

// Small questions about the current declaration of dm, its box texts and the
// services of the payment calculation the field rules call. Main thread only.

DECLARATION_EXPORT bool IsG420AutoFill();
// ST of the deal-nature classifier Sdelka for the code (0 when not found).
DECLARATION_EXPORT int GetDealNatureST(const QString &code);
DECLARATION_EXPORT bool DealNatureHasBits(const QString &code, int bits);
DECLARATION_EXPORT bool IsDealNatureBit1(const QString &code);
DECLARATION_EXPORT bool IsDealNatureBit2(const QString &code);
DECLARATION_EXPORT bool CanOmitG22G42();
DECLARATION_EXPORT bool CheckDeclG24Rule();
// From the current row on: a row with LETTER whose G4731, G4731_2 or G4731_3 holds "%".
DECLARATION_EXPORT bool HasPercentRate(TDataSet *payments);
// The same over dm.decl_G47 for ND;G32 (ND alone for goods number -1).
DECLARATION_EXPORT bool HasPercentPayment(const QString &nd, int g32);
DECLARATION_EXPORT bool IsG45NotRequiredFor(bool adValorem);
DECLARATION_EXPORT bool IsG45NotRequired();
DECLARATION_EXPORT bool IsCodeIn2710Group(const QString &code);
DECLARATION_EXPORT bool IsDeclPerevozka();
DECLARATION_EXPORT bool IsDeclVtt();
DECLARATION_EXPORT bool IsDeclOutside();
DECLARATION_EXPORT bool UseNew47RubRules(const QDate &date);
DECLARATION_EXPORT QString GetIdDocKindName(const QString &code);
// PR_PLAT of tamplat: "U" when the code is not found, empty for "1".
DECLARATION_EXPORT QString GetPaymentSign(const QString &code);
DECLARATION_EXPORT QString FormatCargoPlaces(int count);
DECLARATION_EXPORT int TrailingNumber(const QString &text);
DECLARATION_EXPORT int CountNumberRange(const QString &first, const QString &last);
DECLARATION_EXPORT QDate GetKdtGoodsDate();
DECLARATION_EXPORT QString GetKdtG420();
// Decl.G07 := customs code + "/" + ddmmyy + "/"; cleared without a customs code.
DECLARATION_EXPORT void SetG07Prefix(const QDate &date);

// The payment calculation's services the rules call (built later). Each
// handler is installed by the calculation when it starts; an empty one writes
// a line that it is not built yet to the host log once and does nothing.
struct DECLARATION_EXPORT TDeclCalcServices
{
    std::function<void()> RecalcItemDTS;      // the goods item's DTS figures
    std::function<void()> DistributeDTSCosts; // the DTS costs over the goods items
    std::function<void(int line, int mode)> DeleteDTSGoodsDetails;
    // The graphs of the current DTS goods sheet of one graph-list kind.
    std::function<void(int kind)> RecalcDtsGraphList;
    // Recalculates a form-2 DTS for the date; false when it does not apply.
    std::function<bool(const QDate &date)> RecalcDtsForm2ForDate;
    // The statistical value check of G46 against an amount in a currency.
    std::function<void(TField *g46, double amount, const QString &currency, const QString &word)>
        CheckStatisticalValue;
    // The commodity code applied again in a mode.
    std::function<void(int mode)> ApplyCommodityCode;
    // The DTS records (form, method) re-evaluated after goods items changed.
    std::function<void()> RefreshDTSAfterChange;
};
DECLARATION_EXPORT TDeclCalcServices &DeclCalcServices();
DECLARATION_EXPORT void CalcRecalcItemDTS();
DECLARATION_EXPORT void CalcDistributeDTSCosts();
DECLARATION_EXPORT void CalcDeleteDTSGoodsDetails(int line, int mode);
DECLARATION_EXPORT void CalcRecalcDtsGraphList(int kind);
DECLARATION_EXPORT bool CalcRecalcDtsForm2ForDate(const QDate &date);
DECLARATION_EXPORT void CalcCheckStatisticalValue(TField *g46, double amount, const QString &currency,
                                                  const QString &word);
DECLARATION_EXPORT void CalcApplyCommodityCode(int mode);
// Nothing without a customs value declaration (dm.dts empty).
DECLARATION_EXPORT void CalcRefreshDTSAfterChange();
