// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/pickerservices.h"

#include "declaration/model/declrefdata.h"
#include "declaration/pickers/codenamform.h"
#include "declaration/pickers/countries.h"

void InstallDeclarationPickers()
{
    InstallCodenamWindow();
    DeclRefData().CustomsOfficeCountry = [](const QString &office) -> std::optional<QString> {
        return CustomsOfficeCountry(office);
    };
}
