// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/tnaddinfo.h"

#include "reference/nomenclature/tnaddinf.h"

// Answers questions about the additional customs information of a commodity code, through the
// handlers of one shared object where they are installed and through the nomenclature's own
// functions otherwise. The two handlers are checked separately, so one may be replaced alone.
TTnAddInfServices &TnAddInfServices()
{
    static TTnAddInfServices s_services;
    return s_services;
}

bool GoodsTnAddInfExists(int version, const QString &code)
{
    if (code.trimmed().isEmpty())
        return false;
    if (TnAddInfServices().Exists)
        return TnAddInfServices().Exists(version, code.trimmed());
    return TnAddInfExists(version, code.trimmed());
}

int GoodsSelectTnAddInf(int version, const QString &code, const QString &current, TTnAddInfChoice &choice)
{
    if (TnAddInfServices().Select)
        return TnAddInfServices().Select(version, code, current, choice);
    const int answer = SelectTnAddInf(version, code, current);
    // Other answers leave the choice as the caller passed it.
    if (answer == 1 || answer == 8) {
        choice.Signs = AddInfSelSigns;
        choice.Reason = QString::number(AddInfSelReason);
        choice.FullName = AddInfSelFullName;
    }
    return answer;
}
