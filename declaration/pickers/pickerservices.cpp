// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/pickerservices.h"

#include "declaration/model/outtypes.h"
#include "declaration/model/printtexts.h"

#include "declaration/model/declrefdata.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/transportrules.h"
#include "declaration/pickers/codenamform.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/declsearch.h"
#include "declaration/pickers/g32select.h"
#include "declaration/pickers/g44docs.h"
#include "declaration/pickers/g44pref.h"
#include "services/config/neighbourservices.h"

// Wires the pickers into the hooks through which the declaration's rules, windows and scripts
// reach them. It lets the code picker's window and two groups of functions install themselves,
// then stores lambdas in the services of the reference data, the transport and goods rules and the
// box-44 print order. The lambdas capture nothing and fetch their data when called, so they depend
// on no object alive at this moment.
void InstallDeclarationPickers()
{
    InstallCodenamWindow();
    RegisterGoodsItemChoiceFunctions();
    RegisterDeclSearchFunctions();
    SetLoadG44SignInfoRoutine(&LoadG44SignInfo);
    DeclRefData().CustomsOfficeCountry = [](const QString &office) -> std::optional<QString> {
        return CustomsOfficeCountry(office);
    };
    // The hook wants a text without arguments, while G44TransportDocsText gives a count and the
    // text through its parameters; the count is dropped here.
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
    // The box-44 print order: its point kinds from the output types, and the
    // order the generator places box-44 documents by.
    G44PointKinds() = []() -> std::optional<QList<TG44PointKind>> {
        // Without Punkts() the caller gets nullopt, which differs from an empty list: that one
        // means no point has a matching id.
        TPunkts *punkts = Punkts();
        if (!punkts)
            return std::nullopt;
        QList<TG44PointKind> kinds;
        // Both bounds belong to the range: ids 130 and 144 are taken, 129 and 145 are not.
        for (int i = 0; i < punkts->Count(); ++i)
            if (const TPunktItem *item = punkts->Items(i); item->Id >= 130 && item->Id <= 144)
                kinds.append({item->Id, item->Name, item->ValuesText.trimmed()});
        return kinds;
    };
    G44PrintOrderHooks().FindPoint = [](const QString &prefix) { return TPrint_g44::FindPoint(prefix); };
    G44PrintOrderHooks().IsDefaultOrder = [](int point) { return TPrint_g44::IsDefaultOrder(point); };
    // the order up to the code, the code itself included: documents of one
    // code follow each other in the order they come
    G44PrintOrderHooks().TrimOrder = [](int point, const QString &code) {
        return TPrint_g44::TrimOrder(point, code) << code;
    };
}
