// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/pickerservices.h"

#include "declaration/model/declrefdata.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/transportrules.h"
#include "declaration/pickers/codenamform.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/g44docs.h"
#include "declaration/pickers/g44pref.h"

void InstallDeclarationPickers()
{
    InstallCodenamWindow();
    DeclRefData().CustomsOfficeCountry = [](const QString &office) -> std::optional<QString> {
        return CustomsOfficeCountry(office);
    };
    SetG44TransportDocsTextAll([] {
        int count = 0;
        QString text;
        G44TransportDocsText(count, -1, 1, text);
        return text;
    });
    TransportRuleServices().FillG44DocName = [](TField *field) { FillG44DocName(field); };
    TransportRuleServices().CountryFieldToAbc2 = [](TField *field) { CountryFieldToAbc2(field); };
    GoodsItemServices().SelectG44Item7Doc = [](const QString &type, const QString &code, const QString &type1,
                                               const QString &paymentKind) {
        SelectG44Item7Doc(type, code, type1, paymentKind);
    };
}
