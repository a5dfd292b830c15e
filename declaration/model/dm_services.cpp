// SPDX-License-Identifier: GPL-3.0-or-later
// Payment documents of a declaration and the goods count of an adjustment declaration.
#include "declaration/model/dm.h"

#include "declaration/model/dm_p.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "platform/modulekit/zrn_tlb.h"

std::unique_ptr<TcdsQuery> Tdm::CreateDeclPPQuery(const QString &nd)
{
    QString full;
    ComPtr<IZRNConfig> config;
    if (m_server && Supports(m_server, config))
        full = config->ReadString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("UNLOAD_DECLPP"),
                                  QString());
    else
        full = ListValue(ProgramSettings(), QStringLiteral("UNLOAD_DECLPP"));
    // "Да": a row per payment document with its sums
    return CreateGBQuery(nd, full == u"Да");
}

void RecountKdtGoods(TcdsTable *table)
{
    if (!dm || !table || !table->Active() || table->IsEmpty())
        return;
    PostIfEditing(table);
    TcdsTable *kdt = dm->kdt;
    const QVariant count = dmsql::Scalar(
        table,
        dmsql::Text(table,
                    QStringLiteral(
                        "SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NPP AND (CAST(%3 AS INTEGER) = 1)"),
                    {"ND", "NPP", "ISKTS"}),
        {{QStringLiteral("ND"), kdt->FieldByName(QStringLiteral("ND"))->AsString()},
         {QStringLiteral("NPP"), kdt->FieldByName(QStringLiteral("NPP"))->AsInteger()}});
    EditIfBrowsing(kdt);
    kdt->FieldByName(QStringLiteral("G05"))->SetAsInteger(count.toInt());
    kdt->Post();
}

void Tdm::SetNPP(TDataSet *dataSet)
{
    if (Copying() || ChangeLock())
        return;
    dataSet->FieldByName(QStringLiteral("NPP"))
        ->SetAsVariant(kdt->FieldByName(QStringLiteral("NPP"))->AsVariant());
}
