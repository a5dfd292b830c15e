// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/goodsexcelhooks.h"

#include "declaration/goods/goodsxls.h"
#include "exchange/excel/excelimport.h"

void InstallGoodsExcel()
{
    GoodsExcelServices().LoadFromExcel = [](const QString &kind, IZRNDataRecord *target,
                                            IZRNXLSCustomize *customize, int flag) {
        return LoadFromExcel(kind, target, customize, flag);
    };
}
