// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/invoices/invoicesinstall.h"

#include "declaration/model/cardfill.h"
#include "documents/invoices/invoiceprops.h"
#include "documents/invoices/invoicelist.h"
#include "documents/invoices/invoicewindow.h"
#include "documents/invoices/goodsschedule.h"

// Points the vehicle-card fill's settings hook at AskVehicleCardTransferSettings, then calls the
// installers of the invoice, invoice list and specification windows; until it runs, that hook does
// not open this dialog.
void InstallInvoiceDocuments()
{
    DeclLoadSettingsHook() = [](TDeclLoadSettings &settings) {
        return AskVehicleCardTransferSettings(settings);
    };
    InstallInvoiceWindow();
    InstallInvoiceListWindow();
    InstallSpecificationWindow();
}
