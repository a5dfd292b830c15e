// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/goodsmaintenance.h"

#include "data/client/zrnalias.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/field.h"
#include "services/tools/longoperation.h"

#include <QtCore/QScopeGuard>

namespace {

// The goods number column of a goods table: D32 on the DTS goods sheet.
QString goodsNumberColumn(const TcdsTable *table)
{
    return dmsql::HasColumn(table, QStringLiteral("G32")) ? QStringLiteral("G32") : QStringLiteral("D32");
}

// The condition that keeps box-47 rows of the code "1010" where they are
// (rows without a code are moved like the others).
QString goodsKeepCondition(const TcdsTable *table, bool keep1010)
{
    if (!keep1010)
        return QString();
    return dmsql::Text(table, QStringLiteral(" AND (%1 IS NULL OR %1 <> :KEEP)"), {"G471"});
}

const QString s_goodsKeptCode = QStringLiteral("1010");

// One progress step per table, ended on every exit.
class TGoodsProgress
{
public:
    TGoodsProgress(const QString &text, int steps) : m_on(BeginLongOperation(text, steps, true)), m_text(text)
    {}
    ~TGoodsProgress()
    {
        if (m_on)
            EndLongOperation(true);
    }
    TGoodsProgress(const TGoodsProgress &) = delete;
    TGoodsProgress &operator=(const TGoodsProgress &) = delete;
    void step()
    {
        if (m_on)
            StepLongOperation(m_text);
    }

private:
    bool m_on;
    QString m_text;
};

// Decl.G05 from the goods rows in the database and the sheet count (after a
// deletion), then the DTS re-evaluated and posted.
void goodsAfterChange(const QString &nd, bool recount)
{
    TcdsTable *decl = dm->Decl;
    if (recount && decl->Active() && !decl->IsEmpty() && CurrentText(CurrentField(decl, "ND")) == nd) {
        const QVariant count = dmsql::Scalar(
            dm->Doblist,
            dmsql::Text(dm->Doblist, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {"ND"}),
            {{QStringLiteral("ND"), nd}});
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        if (!IsEditState(decl->State()))
            decl->Edit();
        try {
            UpdateFieldString(decl->FieldByName(QStringLiteral("G05")), QString::number(count.toInt()));
            dm->SecondaryDocs()->SetSheetCountFields(!IsDeclAggrOrPk121());
            decl->Post();
        } catch (...) {
            CancelDataSet(decl);
            throw;
        }
    }
    CalcRefreshDTSAfterChange();
    if (IsEditState(dm->dts->State()))
        dm->dts->Post();
}

} // namespace

TGoodsMaintenance &GoodsMaintenanceHook()
{
    static TGoodsMaintenance s_hook;
    return s_hook;
}

QList<TcdsTable *> Tdm::GoodsTables() const
{
    QList<TcdsTable *> list{Doblist,  Decl_avt,    Decl_g40,     Decl_G44, DCLDINFO,  decl_G47, D47,
                            TOVG,     tovg_sn,     TOVG_G44,     PK,       OUTSIDE,   correct,  DCLMarks,
                            kdt_dob,  kdt_avt,     kdt_g40,      kdt_g44,  kdt_g47,   kdtdinfo, kdt_pk,
                            kdt_tovg, kdt_tovg_sn, KDT_TOVG_G44, KDTMarks, DoblistCC, IPODT,    IPOKDT,
                            DTS_GG,   DtsGInfo,    DTSGDets,     dts_dob};
    for (TcdsTable *t : {m_dd->xml_parts, m_dd->g47_repay, m_dd->kdt_g47_repay, m_dd->UpDobl, m_dd->VVDobl,
                         m_dd->CardTs, m_dd->AlkSpr, m_dd->KMP})
        list.append(t);
    list.removeAll(nullptr);
    return list;
}

void Tdm::DeleteGoodsItemRows(const QString &nd, int first, int last)
{
    const int count = last - first + 1;
    if (count <= 0)
        return;
    const QList<TcdsTable *> tables = GoodsTables();
    TGoodsProgress progress(QStringLiteral("Удаление товаров"), int(tables.size()));
    RunDeletion([&](TDeletion &d) {
        for (TcdsTable *t : tables) {
            progress.step();
            if (!dmsql::TableStands(t))
                continue;
            const QString key = goodsNumberColumn(t);
            const QString keep = goodsKeepCondition(t, t == decl_G47);
            dmsql::TValues values{{QStringLiteral("ND"), nd}, {QStringLiteral("G32From"), first}};
            if (!keep.isEmpty())
                values.append({QStringLiteral("KEEP"), s_goodsKeptCode});
            dmsql::TValues range = values;
            range.append({QStringLiteral("G32To"), last});
            d.Exec(t,
                   dmsql::Text(
                       t, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 >= :G32From AND %2 <= :G32To"),
                       {"ND", key}) +
                       keep,
                   range);
            // the following items down by the count, through negative numbers
            values[1].second = last + 1;
            values.append({QStringLiteral("Count"), count});
            d.Exec(t,
                   dmsql::Text(
                       t, QStringLiteral("UPDATE %0 SET %2 = -%2 + :Count WHERE %1 = :ND AND %2 >= :G32From"),
                       {"ND", key}) +
                       keep,
                   values);
            dmsql::TValues flip{{QStringLiteral("ND"), nd}};
            if (!keep.isEmpty())
                flip.append({QStringLiteral("KEEP"), s_goodsKeptCode});
            d.Exec(t,
                   dmsql::Text(t, QStringLiteral("UPDATE %0 SET %2 = -%2 WHERE %1 = :ND AND %2 < 0"),
                               {"ND", key}) +
                       keep,
                   flip);
        }
    });
}

void Tdm::MoveGoodsItemRows(const QString &nd, int from, int to)
{
    if (from == to || from <= 0 || to <= 0)
        return;
    const QList<TcdsTable *> tables = GoodsTables();
    TGoodsProgress progress(QStringLiteral("Перенумерация"), int(tables.size()));
    // item `from` moving to a higher number: the ones after it one place down
    const bool up = to > from;
    const int low = up ? from + 1 : to;
    const int high = up ? to : from - 1;
    RunDeletion([&](TDeletion &d) {
        for (TcdsTable *t : tables) {
            progress.step();
            if (!dmsql::TableStands(t))
                continue;
            const QString key = goodsNumberColumn(t);
            const QString keep = goodsKeepCondition(t, t == decl_G47);
            const QString failure =
                QStringLiteral("Ошибка при перенумерации товаров \"%1\": ").arg(t->Fullname);
            dmsql::TValues values{{QStringLiteral("ND"), nd}};
            if (!keep.isEmpty())
                values.append({QStringLiteral("KEEP"), s_goodsKeptCode});
            dmsql::TValues range = values;
            range.append({QStringLiteral("G32From"), low});
            range.append({QStringLiteral("G32To"), high});
            d.Exec(t,
                   dmsql::Text(
                       t,
                       up ? QStringLiteral("UPDATE %0 SET %2 = -%2 + 1 WHERE %1 = :ND AND %2 >= :G32From AND "
                                           "%2 <= :G32To")
                          : QStringLiteral("UPDATE %0 SET %2 = -%2 - 1 WHERE %1 = :ND AND %2 >= :G32From AND "
                                           "%2 <= :G32To"),
                       {"ND", key}) +
                       keep,
                   range, failure);
            dmsql::TValues moved = values;
            moved.append({QStringLiteral("G32NEW"), to});
            moved.append({QStringLiteral("G32OLD"), from});
            d.Exec(t,
                   dmsql::Text(t,
                               QStringLiteral("UPDATE %0 SET %2 = :G32NEW WHERE %1 = :ND AND %2 = :G32OLD"),
                               {"ND", key}) +
                       keep,
                   moved, failure);
            d.Exec(t,
                   dmsql::Text(t, QStringLiteral("UPDATE %0 SET %2 = -%2 WHERE %1 = :ND AND %2 < 0"),
                               {"ND", key}) +
                       keep,
                   values, failure);
        }
    });
}

void DeleteGoodsItems(const QString &nd, int first, int last)
{
    if (const auto &hook = GoodsMaintenanceHook().DeleteGoodsItems)
        hook(nd, first, last);
    else if (dm) {
        dm->DeleteGoodsItemRows(nd, first, last);
        goodsAfterChange(nd, true);
    }
}

void MoveGoodsItem(const QString &nd, int from, int to)
{
    if (const auto &hook = GoodsMaintenanceHook().MoveGoodsItem)
        hook(nd, from, to);
    else if (dm) {
        dm->MoveGoodsItemRows(nd, from, to);
        goodsAfterChange(nd, false);
    }
}
