// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/deletegoodsdata.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "platform/error/zrnerror.h"

#include <memory>
#include <vector>

namespace {

// The transactions of one deletion, one per database its tables live in.
class TDeleteGoodsRun
{
public:
    // True when the table's database has the table (a table made on demand may be missing).
    bool Join(TcdsTable *t)
    {
        // Both the connection and the database name come from this alias, so a table bound to
        // something else raises here, before the run has committed a row.
        auto *alias = qobject_cast<TZRNAlias *>(t->RemoteServer());
        if (!alias)
            throw EZRNError(QStringLiteral("Таблица \"%1\" не связана с базой данных").arg(t->TableName));
        if (!alias->Connected())
            alias->Open();
        // A manager that cannot be had counts as "table present"; a table reported missing returns
        // before a transaction is opened for it.
        if (const ComPtr<IDBManager2> manager = t->GetDBManager();
            manager && !manager->TableExists(alias->Databasename, t->TableName))
            return false;
        for (const auto &[database, transaction] : m_transactions)
            if (database == alias->Databasename)
                return true;
        // The database name is the key: a second table from the same database is found by the loop
        // above and shares the first one's transaction.
        m_transactions.emplace_back(alias->Databasename, std::make_unique<TcdsTransaction>(t));
        return true;
    }
    void Commit()
    {
        // Called once, after the last delete. A run that leaves its scope through an exception is
        // destroyed without having come here.
        for (auto &[database, transaction] : m_transactions)
            transaction->Commit();
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<TcdsTransaction>>> m_transactions;
};

// A null or missing table gives 0, so callers can sum the results unchecked. `goodsField` names
// the goods number's column where it is not G32.
int DeleteGoodsRows(TDeleteGoodsRun &run, TcdsTable *t, const QString &nd, int g32,
                    const QString &goodsField = QStringLiteral("G32"))
{
    if (!t || !run.Join(t))
        return 0;
    // A negative number drops the goods condition. Zero does not: it deletes the rows whose goods
    // number is 0.
    if (g32 < 0)
        return t->DeleteWhere(QStringLiteral("ND"), {TVarRec(nd)}, false);
    return t->DeleteWhere(QStringLiteral("ND;") + goodsField, {TVarRec(nd), TVarRec(g32)}, false);
}

// Works inside the caller's run and leaves the commit to it, so these rows go together with the
// caller's other deletions.
int DeleteDtsGoodsRowsIn(TDeleteGoodsRun &run, const QString &nd, int g32)
{
    int rows = 0;
    for (TcdsTable *t : {dm->DTS_GG, dm->DtsGInfo, dm->DTSGDets})
        rows += DeleteGoodsRows(run, t, nd, g32);
    return rows;
}

void DeleteGoodsCheck(const QString &nd)
{
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль данных декларации не создан"));
    // With a negative g32 the declaration number is the sole condition of the deletes, so it must
    // not be empty.
    if (nd.isEmpty())
        throw EZRNError(QStringLiteral("Не задан номер декларации для удаления товаров"));
}

} // namespace

int DeleteDtsGoodsRows(const QString &nd, int g32)
{
    DeleteGoodsCheck(nd);
    TDeleteGoodsRun run;
    const int rows = DeleteDtsGoodsRowsIn(run, nd, g32);
    run.Commit();
    return rows;
}

int DeleteGoodsData(const QString &nd, int g32, bool keepXmlParts)
{
    DeleteGoodsCheck(nd);
    Tdd *dd = dm->SecondaryDocs();
    // Without the secondary-documents module each of its tables becomes null, which
    // DeleteGoodsRows counts as 0 rows.
    const auto d = [dd](TcdsTable *Tdd::*table) { return dd ? dd->*table : nullptr; };
    TDeleteGoodsRun run;
    int rows = DeleteGoodsRows(run, dm->dts_dob, nd, g32, QStringLiteral("D32"));
    for (TcdsTable *t :
         {d(&Tdd::AlkSpr), d(&Tdd::UpDobl), d(&Tdd::CardTs), dm->Decl_avt, dm->Decl_g40, dm->Decl_G44,
          dm->DCLDINFO, dm->decl_G47, dm->TOVG, dm->tovg_sn, dm->TOVG_G44, dm->PK})
        rows += DeleteGoodsRows(run, t, nd, g32);
    if (!keepXmlParts) {
        rows += DeleteGoodsRows(run, d(&Tdd::xml_parts), nd, g32);
        rows += DeleteGoodsRows(run, dm->OUTSIDE, nd, g32);
    }
    for (TcdsTable *t : {d(&Tdd::g47_repay), dm->correct, dm->kdt_dob, dm->kdt_g47, d(&Tdd::kdt_g47_repay),
                         dm->kdt_g40, dm->kdt_g44, dm->kdt_avt, dm->kdt_pk, dm->kdtdinfo, dm->kdt_tovg_sn,
                         dm->KDT_TOVG_G44, dm->kdt_tovg, dm->DoblistCC, dm->IPODT, dm->IPOKDT})
        rows += DeleteGoodsRows(run, t, nd, g32);
    rows += DeleteDtsGoodsRowsIn(run, nd, g32);
    // For a single item the Doblist row stays, and the caller still has the item itself, emptied
    // of its dependent rows.
    if (g32 < 0)
        rows += DeleteGoodsRows(run, dm->Doblist, nd, g32);
    run.Commit();
    return rows;
}
