// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/tnaddinfo.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "reference/nomenclature/dm_tnved.h"

TTnAddInfServices &TnAddInfServices()
{
    static TTnAddInfServices s_services;
    return s_services;
}

bool TnAddInfExists(int version, const QString &code)
{
    if (code.trimmed().isEmpty())
        return false;
    if (TnAddInfServices().Exists)
        return TnAddInfServices().Exists(version, code.trimmed());
    if (!dm_tnved || !dm_tnved->tnAddInf)
        return false;
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_tnved->tnAddInf);
    q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM tnAddInf WHERE VERSION = :VERSION AND Code = :CODE"));
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(code.trimmed());
    q->Open();
    return !q->IsEmpty() && q->Fields(0)->AsInteger() > 0;
}

int SelectTnAddInf(int version, const QString &code, const QString &current, TTnAddInfChoice &choice)
{
    if (TnAddInfServices().Select)
        return TnAddInfServices().Select(version, code, current, choice);
    ShowInfoMsg(
        QStringLiteral("Классификатор дополнительной таможенной информации пока не входит в программу."));
    return 0;
}
