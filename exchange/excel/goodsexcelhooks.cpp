// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/goodsexcelhooks.h"

#include "declaration/goods/goodsxls.h"
#include "exchange/excel/excelexport.h"
#include "exchange/excel/excelimport.h"
#include "printing/supplements/outsideload.h"
#include "reference/currency/fmvaluta.h"

void InstallGoodsExcel()
{
    GoodsExcelServices().LoadFromExcel = [](const QString &kind, IZRNDataRecord *target,
                                            IZRNXLSCustomize *customize, int flag) {
        return LoadFromExcel(kind, target, customize, flag);
    };
    OutsideLoadServices().ExportDataSetToExcel = [](TDataSet *dataSet, TDBGridEh *grid,
                                                    const QString &sheet) {
        ExportDataSetToExcel(dataSet, grid, sheet);
    };
    ValutaExcelExport() = [](TDataSet *dataSet, TDBGridEh *grid, const QString &sheet) {
        ExportDataSetToExcel(dataSet, grid, sheet);
    };
}
