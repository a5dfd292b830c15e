// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/goodsratescall.h"

#include "declaration/model/dm.h"
#include "declaration/model/goodspreferences.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/windowservices.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/nomenclature/goodsrates.h"
#include "reference/nomenclature/goodsratescheck.h"

namespace {

// Connects the goods rates check with the current declaration held in dm. Both commands first ask
// whether the declaration has goods, then pass on the rate date as an integer and the goods
// tables. The context also carries callbacks, through which the check reaches the declaration's
// own commodity code, preference and selection routines.
QString GoodsRatesCallND()
{
    return dm && dm->Decl && dm->Decl->Active() ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
                                                : QString();
}

bool GoodsRatesCallReady()
{
    if (dm && dm->Doblist && dm->Doblist->Active() && !dm->Doblist->IsEmpty())
        return true;
    ShowErrorMsg(QStringLiteral("В декларации нет товаров"));
    return false;
}

} // namespace

TGoodsRatesCheckContext DeclGoodsRatesContext()
{
    TGoodsRatesCheckContext context;
    if (!dm)
        return context;
    context.Goods = dm->Doblist;
    context.GoodsCountries = dm->DoblistCC;
    context.ND = GoodsRatesCallND();
    // The type condition is asked only while the declaration table is active; otherwise Import is
    // false.
    context.Import = dm->Decl && dm->Decl->Active() && IsDeclTypeCond1();
    // The callback captures nothing and reads dm and the rate date when it runs, so dm must still
    // exist then.
    context.ApplyCommodityCode = [] {
        DeclWindowServices().ApplyCommodityCode(dm->GetRateDate(), nullptr, 6);
    };
    context.FillPreferences = [] { FillGoodsPreferences(true); };
    context.SelectGoodsItems = [](const QString &nd, const QString &current, QStringList &numbers) {
        return DeclWindowServices().SelectGoodsItems(nd, current, numbers);
    };
    return context;
}

void ShowDeclGoodsRatesCheck()
{
    if (!GoodsRatesCallReady())
        return;
    ShowGoodsRatesCheck(dm->GetRateDate().toInt(), DeclGoodsRatesContext());
}

void ReplaceDeclRatesWithBase()
{
    if (!GoodsRatesCallReady())
        return;
    ReplaceAllRatesWithBase(dm->GetRateDate().toInt(), dm->Doblist, dm->DoblistCC, GoodsRatesCallND());
}
