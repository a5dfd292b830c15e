// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentsinstall.h"
#include "documents/adjustment/adjustmentinstall.h"
#include "documents/customs_value/customsvalueinstall.h"
#include "documents/inventory/opiswindow.h"
#include "documents/invoices/invoicesinstall.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/journallist.h"
#include "documents/journals/mzform.h"
#include "documents/other/otherinstall.h"
#include "documents/transport/transportinstall.h"
#include "documents/vehicles/vehiclesinstall.h"

// Each sub-area of the library installs itself from here, one call a line, in
// the order the floors below expect them.
void InstallDocuments()
{
    static bool s_installed = false;
    if (s_installed)
        return;
    s_installed = true;
    InstallCustomsValueDocuments();
    InstallInvoiceDocuments();
    InstallAdjustmentDocuments();
    InstallDeliveryLogs();
    InstallDeliveryJournalWindow();
    InstallTransportDocuments();
    InstallVehicleEntryAndPolicies();
    InstallJournalWindows();
    InstallOtherDocuments();
    InstallInventoryDocuments();
}
