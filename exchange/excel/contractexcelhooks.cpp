// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/contractexcelhooks.h"

#include "calc/contracts/contractexcel.h"
#include "exchange/excel/excelexport.h"
#include "exchange/excel/excelimport.h"
#include "exchange/excel/fieldmap.h"
#include "platform/db/dataset.h"

// Fills the contract calculation's shared hook table with callbacks that write and load Excel
// files. Extension and Write look up the configured mechanism at each call, so a changed setting
// works without installing again, and an invalid one throws from the hook. Write keeps the column
// order given by its caller.
void InstallContractExcel()
{
    TContractExcelHooks &hooks = ContractExcelHooks();
    hooks.Extension = [] { return CreateExcelExport(ExcelExportMechanism())->FileExtension(); };
    hooks.Write = [](const QString &fileName, const QString &sheetName, TDataSet *source,
                     const QList<QPair<QString, QString>> &columns) {
        TFieldMap map;
        for (const auto &[field, title] : columns)
            map.AddItem(CleanColumnTitle(title), source->FieldByName(field));
        CreateExcelExport(ExcelExportMechanism())
            ->ExportToFile(fileName, MakeSheetName(sheetName), map, source);
    };
    hooks.Load = [](const QString &kind, IZRNDataRecord *target, IZRNXLSCustomize *customize, int flag) {
        return LoadFromExcel(kind, target, customize, flag);
    };
}
