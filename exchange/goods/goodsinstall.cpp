// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/goods/goodsinstall.h"

#include "declaration/model/corrections.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/goodsmaintenance.h"
#include "exchange/goods/correctionmarks.h"
#include "exchange/goods/goodstables.h"
#include "exchange/goods/prefcodes.h"
#include "printing/supplements/outsideload.h"

namespace {

// The goods list's routines on the forms of this library.
class TGoodsInstalledRoutines final : public TGoodsItemRoutines
{
public:
    void AppendEmptyGoodsItem(const QString &nd, int currentG32) override
    {
        // The current item is passed as the source: a number above 0 lends the new item some box
        // texts and documents, 0 gives one with the defaults alone.
        AppendGoodsItemFrom(nd, currentG32);
    }
    void AppendGoodsItem(const QString &sourceNd, int sourceG32, unsigned flags) override
    {
        // The flag only chooses the route and is taken out before the call. In the other branch
        // the leading :: matters: without it the name would mean this very method, which would
        // call itself without end.
        if (flags & gcFromOtherDecl)
            CopyGoodsFromOtherDecls({{sourceNd, sourceG32}}, flags & ~unsigned(gcFromOtherDecl));
        else
            ::AppendGoodsItem(sourceNd, sourceG32, flags);
    }
    void DeleteGoodsItems(const QString &nd, const TG32List &ranges) override { DeleteGoodsList(nd, ranges); }
};

} // namespace

void InstallGoodsMaintenance()
{
    GoodsMaintenanceHook().DeleteGoodsItems = DeleteGoodsItemRange;
    GoodsMaintenanceHook().MoveGoodsItem = RenumberGoodsItem;
    GoodsMaintenanceHook().ReplaceG44Document = ReplaceG44Document;
    G36CodesHook().GetG36Default = PrefCodesG36Default;
    G36CodesHook().FillG36Defaults = PrefCodesFillG36Defaults;
    G36CodesHook().IsModePrefCode = IsModePrefCode;
    // The hook passes the new value before the old one and the field name last, while the function
    // takes name, old, new. All three are QString, so a swap would compile unnoticed.
    UpdateCorrectionHook() = [](const QString &nd, int npp, int g32, const QString &newValue,
                                const QString &oldValue, const QString &name) {
        UpdateCorrection(nd, npp, g32, name, oldValue, newValue);
    };
    // The same change of argument order as in the hook above.
    UpdateCorrectionInTableHook() = [](const QString &nd, int npp, int g32, const QString &newValue,
                                       const QString &oldValue, const QString &name) {
        UpdateCorrectionInTable(nd, npp, g32, name, oldValue, newValue);
    };
    SetGoodsItemRoutines(std::make_unique<TGoodsInstalledRoutines>());
    OutsideLoadServices().ReplaceG44Document = ReplaceG44Document;
}
