// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/supplementsinstall.h"

#include "declaration/main/mainservices.h"
#include "declaration/model/listservices.h"
#include "declaration/model/transportrules.h"
#include "printing/supplements/outsideedit.h"
#include "printing/supplements/outsidewindow.h"
#include "printing/supplements/partytexts.h"
#include "printing/supplements/transportnumbers.h"

void InstallSupplements()
{
    DeclListServices().UpdatePartyPrintTexts = [](int code, bool force) {
        UpdatePartyPrintTexts(code, force);
    };
    DeclListServices().UpdateAddressTexts = [](int code) { UpdateAddressTexts(code); };
    TransportRuleServices().UpdateTransportKindCode = [](TDataSet *dataSet) {
        UpdateTransportKindCode(dataSet);
    };
    OutsideWindowOpener() = [](bool adjustment) {
        ComPtr<IZRNWindow> window;
        OpenOutsideWindow(adjustment, window);
        return window;
    };
    G44MaskBookOpener() = [] { EditG44NumberMask(QString(), false); };
    InstallOutsideEdit();
}
