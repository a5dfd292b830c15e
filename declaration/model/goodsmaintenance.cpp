// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/goodsmaintenance.h"

#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/declrefdata.h"

namespace {

// Without the export library nothing but the goods row itself changes; the
// host log says so once per run.
void GoodsMaintenanceMissing(const char *what)
{
    // The callers pass narrow literals with Cyrillic letters, hence fromUtf8; their text becomes
    // the start of the message.
    LogMissingReference(QString::fromUtf8(what) +
                        QStringLiteral(" по всем таблицам товаров (модуль обмена не установлен)"));
}

} // namespace

TGoodsMaintenance &GoodsMaintenanceHook()
{
    static TGoodsMaintenance s_hook;
    return s_hook;
}

QList<TcdsTable *> Tdm::GoodsTables() const
{
    // The list is built anew on each call from the current pointers, so it can be changed freely
    // by the caller, but the tables in it are borrowed.
    QList<TcdsTable *> list{Doblist,  Decl_avt,    Decl_g40,     Decl_G44, DCLDINFO,  decl_G47, D47,
                            TOVG,     tovg_sn,     TOVG_G44,     PK,       OUTSIDE,   correct,  DCLMarks,
                            kdt_dob,  kdt_avt,     kdt_g40,      kdt_g44,  kdt_g47,   kdtdinfo, kdt_pk,
                            kdt_tovg, kdt_tovg_sn, KDT_TOVG_G44, KDTMarks, DoblistCC, IPODT,    IPOKDT,
                            DTS_GG,   DtsGInfo,    DTSGDets,     dts_dob};
    // These tables belong to m_dd, which must exist by the time this is called.
    for (TcdsTable *t : {m_dd->xml_parts, m_dd->g47_repay, m_dd->kdt_g47_repay, m_dd->UpDobl, m_dd->VVDobl,
                         m_dd->CardTs, m_dd->AlkSpr, m_dd->KMP})
        list.append(t);
    // Null members are dropped here, so callers can loop over the list without testing each
    // pointer.
    list.removeAll(nullptr);
    return list;
}

void DeleteGoodsItems(const QString &nd, int first, int last)
{
    // The reference avoids copying the function object. With an empty member no row is touched.
    if (const auto &hook = GoodsMaintenanceHook().DeleteGoodsItems)
        hook(nd, first, last);
    else
        GoodsMaintenanceMissing("Удаление товаров");
}

void MoveGoodsItem(const QString &nd, int from, int to)
{
    // Works like DeleteGoodsItems: the hook does all the work or nothing changes.
    if (const auto &hook = GoodsMaintenanceHook().MoveGoodsItem)
        hook(nd, from, to);
    else
        GoodsMaintenanceMissing("Перенумерация товаров");
}
