// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/goodsexcelhooks.h"

#include "data/intf/zrn_record.h"
#include "declaration/goods/goodsxls.h"
#include "declaration/main/listcommands.h"
#include "exchange/excel/excelexport.h"
#include "exchange/excel/excelimport.h"
#include "printing/supplements/outsideload.h"
#include "reference/currency/fmvaluta.h"

// Connects the goods, list, supplement and currency code to the Excel import and export by filling
// callbacks in their service tables. The lambdas hold no state, and the imports pass
// LoadFromExcel's result back unchanged.
void InstallGoodsExcel()
{
    GoodsExcelServices().LoadFromExcel = [](const QString &kind, IZRNDataRecord *target,
                                            IZRNXLSCustomize *customize, int flag) {
        return LoadFromExcel(kind, target, customize, flag);
    };
    // the list's act numbers: the module's rows go into the caller's own table
    ListCommandServices().LoadFromExcel = [](TDataSet *table, const QString &kind) {
        // LoadFromExcel takes a bare pointer, so this local reference keeps the wrapper alive
        // until the import returns.
        const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(table, false);
        return LoadFromExcel(kind, record.get(), nullptr, 0);
    };
    OutsideLoadServices().ExportDataSetToExcel = [](TDataSet *dataSet, TDBGridEh *grid,
                                                    const QString &sheet) {
        ExportDataSetToExcel(dataSet, grid, sheet);
    };
    ValutaExcelExport() = [](TDataSet *dataSet, TDBGridEh *grid, const QString &sheet) {
        ExportDataSetToExcel(dataSet, grid, sheet);
    };
}
