// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/otherinstall.h"

#include "calc/odoc/fmodoc.h"
#include "declaration/main/mainservices.h"
#include "documents/other/alksprwindows.h"
#include "documents/other/applications.h"
#include "documents/other/atdavto.h"
#include "documents/other/deposit.h"
#include "documents/other/pasport.h"
#include "documents/other/scheta.h"
#include "documents/other/uslugi.h"
#include "exchange/excel/excelexport.h"

// Makes this group's windows reachable from the rest of the program by running each window's
// installer and by filling two routine hooks, one for the price list dialog and one for the Excel
// export, with capture-free lambdas that forward to the working functions.
void InstallOtherDocuments()
{
    InstallSchetaWindow();
    InstallPasportWindow();
    PriceListDialogRoutine() = [] { return ShowPriceList(); };
    InstallApplicationWindows();
    InstallAlkSprWindows();
    InstallDepositWindow();
    InstallAtdWindow();
    // the conditional release application's goods into Excel
    ODocExcelExportRoutine() = [](TDataSet *rows, TDBGridEh *grid, const QString &title) {
        ExportDataSetToExcel(rows, grid, title);
    };
}
