// SPDX-License-Identifier: GPL-3.0-or-later
// Payment documents of a declaration and the goods count of an adjustment declaration.
#include "declaration/model/dm.h"

#include "declaration/model/dm_p.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/modules/zrn_tlb.h"

std::unique_ptr<TcdsQuery> Tdm::CreateDeclPPQuery(const QString &nd)
{
    QString full;
    ComPtr<IZRNConfig> config;
    if (m_server && Supports(m_server, config))
        full = config->ReadString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("UNLOAD_DECLPP"),
                                  QString());
    else
        full = ListValue(ProgramSettings(), QStringLiteral("UNLOAD_DECLPP"));
    const auto gb = [this](const char *column) {
        return dmsql::Table(decl_GB) + u'.' + dmsql::Column(decl_GB, QLatin1String(column));
    };
    const auto pp = [this](const char *column) {
        return dmsql::Table(Decl_PP) + u'.' + dmsql::Column(Decl_PP, QLatin1String(column));
    };
    const QStringList columns =
        full == u"Да" ? QStringList{gb("GB1"), gb("GB2"),     gb("GB3"),     gb("GB4"),    gb("GB5"),
                                    gb("INN"), pp("SUMPDOK"), pp("SUMDIFF"), pp("INNPLAT")}
                      : QStringList{gb("GB1"), gb("GB1_1"), gb("GB2"), gb("GB3"),
                                    gb("GB4"), gb("GB5"),   gb("INN"), pp("INNPLAT")};
    const QString sql =
        QStringLiteral("SELECT %1%2 FROM %3\nLEFT JOIN %4 USING (%5, %6)\nWHERE %7 = :ND\nORDER BY %8, %9")
            .arg(full == u"Да" ? QString() : QStringLiteral("DISTINCT "), columns.join(QStringLiteral(", ")),
                 dmsql::Table(decl_GB), dmsql::Table(Decl_PP), dmsql::Column(decl_GB, QStringLiteral("ND")),
                 dmsql::Column(decl_GB, QStringLiteral("GB1")), gb("ND"), gb("GB1"), gb("GB1_1"));
    return dmsql::Open(decl_GB, sql, {{QStringLiteral("ND"), nd}});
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
