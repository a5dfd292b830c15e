// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/texts/printsinstall.h"

#include "printing/supplements/supplementsinstall.h"

void InstallDeclarationPrints()
{
    // each part of the prints installs its own hooks here
    InstallSupplements();
}
