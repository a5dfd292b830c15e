// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/g36codes.h"

#include "data/intf/dbtools.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/field.h"

namespace {

// The payment field of dm.Doblist that a subfield's default depends on.
TField *g36PaymentField(int subfield)
{
    if (!dm)
        return nullptr;
    switch (subfield) {
    case 1:
        return CurrentField(dm->Doblist, "FEES");
    case 2:
        // Duty has two columns: a type with condition 2 goes by Exp, another type by Imp.
        return CurrentField(dm->Doblist, IsDeclTypeCond2() ? "Exp" : "Imp");
    case 3:
        return CurrentField(dm->Doblist, "AKC");
    case 4:
        return CurrentField(dm->Doblist, "NDS");
    default:
        return nullptr;
    }
}

QString g36OwnDefault(int declType, int subfield, int kind, TField *payment, const QString &prefix)
{
    if (kind == 1)
        return G36OrdinaryCode(subfield);
    if (kind == 2)
        return G36NoneCode(subfield);
    // With an empty prefix, subfield 2 asks for the setting "ctG362".
    QString code = GetFieldDefaultText(declType, QStringLiteral("ct%1G36%2").arg(prefix).arg(subfield));
    if (code.isEmpty())
        return G36OrdinaryCode(subfield);
    // Without a payment field the configured code stands. The amount is tested before the sign, so
    // the classifier is looked up for a zero payment alone.
    if (payment && payment->AsFloat() == 0 && (G36PrefSign(subfield, code) & 0x10))
        return G36OrdinaryCode(subfield);
    return code;
}

void g36OwnFill()
{
    // The closed and empty tests come first because the loop writes into the current row.
    if (!dm || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    const int type = GetDeclType();
    for (int n = 1; n <= 4; ++n) {
        const QString name = QStringLiteral("G36%1").arg(n);
        // Goes through GetG36Default and not g36OwnDefault, so a hook installed for the default
        // alone also works in this loop.
        if (TField *f = dm->Doblist->FindField(name); f && IsFieldAutoFill(type, QStringLiteral("ct") + name))
            UpdateFieldString(f, GetG36Default(type, n, 0, g36PaymentField(n), QString()));
    }
}

} // namespace

QString G36OrdinaryCode(int subfield)
{
    // Subfield 3 has codes of one character, the others of two; comparisons elsewhere rely on
    // these exact texts.
    return subfield == 3 ? QStringLiteral("О") : QStringLiteral("ОО");
}

QString G36NoneCode(int subfield)
{
    return subfield == 3 ? QStringLiteral("-") : QStringLiteral("--");
}

bool IsEPrefix(const QString &code)
{
    return code == u"ЭЭ" || code == u"ЭР";
}

QString SelectEPrefixByDate(const QDate &date)
{
    // The boundary day belongs to the new code: 21.03.2013 gives "ЭЭ", 22.03.2013 gives "ЭР". An
    // invalid date gives "ЭЭ".
    return date.isValid() && date >= QDate(2013, 3, 22) ? QStringLiteral("ЭР") : QStringLiteral("ЭЭ");
}

QString SelectEPrefixByDate()
{
    TField *g542 = dm ? CurrentField(dm->Decl, "G542") : nullptr;
    // An absent or null G542 is passed on as an invalid date and so ends in "ЭЭ".
    return SelectEPrefixByDate(g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate());
}

int G36PrefSign(int subfield, const QString &code)
{
    const TRefValue v =
        RefLookup(QStringLiteral("Kod_pref"), {QStringLiteral("TYPE"), QStringLiteral("CODE")},
                  {QString::number(subfield), code.toUpper()});
    // A sign that is missing or not a number becomes 0, so bit tests on the result come out false.
    return v.found() ? v.text("SIGN").toInt() : 0;
}

QString GetG36Default(int declType, int subfield, int kind, TField *payment, const QString &prefix)
{
    // The hook is looked at on each call and takes effect once installed. Its members are tested
    // one by one, so it may be filled in part.
    if (G36CodesHook().GetG36Default)
        return G36CodesHook().GetG36Default(declType, subfield, kind, payment, prefix);
    return g36OwnDefault(declType, subfield, kind, payment, prefix);
}

QString GetG36Default(int subfield, int kind)
{
    return GetG36Default(GetDeclType(), subfield, kind, g36PaymentField(subfield), QString());
}

void FillG36Defaults()
{
    if (G36CodesHook().FillG36Defaults)
        G36CodesHook().FillG36Defaults();
    else
        g36OwnFill();
}

TG36Codes &G36CodesHook()
{
    static TG36Codes s_g36Codes;
    return s_g36Codes;
}
