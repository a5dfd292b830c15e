// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/otherinstall.h"

#include "declaration/main/mainservices.h"
#include "documents/other/pasport.h"
#include "documents/other/scheta.h"
#include "documents/other/uslugi.h"

void InstallOtherDocuments()
{
    InstallSchetaWindow();
    InstallPasportWindow();
    PriceListDialogRoutine() = [] { return ShowPriceList(); };
}
