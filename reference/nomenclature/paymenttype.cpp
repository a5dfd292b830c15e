// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/paymenttype.h"

#include "data/client/cdsquery.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "reference/nomenclature/dm_tnved.h"

#include <QtCore/QStringList>

namespace {

bool PaymentTypeIsExportFuel(const QString &code)
{
    static const QStringList headings{"2707", "2708", "2709", "2710", "2711",
                                      "2712", "2713", "2714", "2715", "2902"};
    return headings.contains(code.left(4));
}

// The choice among several payment types (the dialog comes later).
bool PaymentTypeChoose(const QString &caption, TcdsQuery &)
{
    ShowInfoMsg(QStringLiteral("Выбор вида платежа пока не входит в программу."), caption);
    return false;
}

} // namespace

bool SelectTamPlat(int version, int kind, const QString &code, QString &tamPlat)
{
    if ((kind != 0 && kind != 3) || !dm_tnved)
        return false;
    if (kind == 0 && !PaymentTypeIsExportFuel(code))
        return false;
    std::unique_ptr<TcdsQuery> q;
    QString caption;
    if (kind == 0) {
        q = TcdsQuery::CreateFromTable(dm_tnved->Tnvlook);
        q->SetSQLText(QStringLiteral("SELECT CODE, NAME FROM TNVLOOK\nWHERE PRIZNAK = 50"));
        caption = QStringLiteral("Выбор типа платежа по экспортной пошлине [ТН ВЭД код - %1]").arg(code);
    } else {
        q = TcdsQuery::CreateFromTable(dm_tnved->tp_prim);
        q->SetSQLText(
            QStringLiteral("SELECT TP_PRIM.TAMPLAT AS CODE, TNVLOOK.NAME FROM TP_PRIM\n"
                           "LEFT JOIN TNVLOOK ON TP_PRIM.TAMPLAT = TNVLOOK.CODE AND TNVLOOK.PRIZNAK = 53\n"
                           "WHERE TP_PRIM.VERSION = :VERSION AND TP_PRIM.CODE = :CODE"));
        q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
        q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
        caption = QStringLiteral("Выбор типа платежа по акцизу [ТН ВЭД код - %1]").arg(code);
    }
    q->Open();
    if (q->RecordCount() > 1 && !PaymentTypeChoose(caption, *q))
        return false;
    tamPlat = q->IsEmpty() ? QString() : q->FieldByName(QStringLiteral("CODE"))->AsString();
    return true;
}
