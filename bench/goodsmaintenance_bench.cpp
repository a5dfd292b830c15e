// SPDX-License-Identifier: GPL-3.0-or-later
// Renumbering and deleting goods items of a declaration of 999 goods items
// (goods item 1 moved to the last place, then goods item 1 deleted) through
// the data module's statements over every goods table, beside the same
// statements run directly in one transaction on a database of the same tables.
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "declaration/model/dd.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int s_goodsItems = 999;
const QString s_goodsNd = QStringLiteral("10702030/020625/0100077");

class TGoodsMaintenanceBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TGoodsMaintenanceBench()
    {
        dm = m_wp.dm.get();
        dm->Decl->Open();
        dm->PushChangeLock(true);
        const auto append = [](TcdsTable *t, const QVariantMap &values) {
            t->Append();
            for (auto it = values.begin(); it != values.end(); ++it)
                t->FieldByName(it.key())->SetAsVariant(it.value());
            t->Post();
        };
        append(dm->Decl, {{QStringLiteral("ND"), s_goodsNd}});
        append(dm->decl_reg, {{QStringLiteral("ND"), s_goodsNd}});
        for (int npp : {1, 2})
            append(dm->kdt, {{QStringLiteral("ND"), s_goodsNd}, {QStringLiteral("NPP"), npp}});
        for (TcdsTable *t : {dm->Doblist, dm->TOVG, dm->decl_G47, dm->dts_dob, dm->kdt_dob}) {
            t->DisableControls();
            t->BeginBatchPost();
        }
        for (int g = 1; g <= s_goodsItems; ++g) {
            append(dm->Doblist, {{QStringLiteral("ND"), s_goodsNd}, {QStringLiteral("G32"), g}});
            append(dm->TOVG, {{QStringLiteral("ND"), s_goodsNd},
                              {QStringLiteral("G32"), g},
                              {QStringLiteral("G32G"), 1},
                              {QStringLiteral("UNIQ"), g}});
            for (const char *code : {"1010", "2010"})
                append(dm->decl_G47, {{QStringLiteral("ND"), s_goodsNd},
                                      {QStringLiteral("G32"), g},
                                      {QStringLiteral("G471"), QString::fromLatin1(code)},
                                      {QStringLiteral("NPP"), 1}});
            append(dm->dts_dob, {{QStringLiteral("ND"), s_goodsNd}, {QStringLiteral("D32"), g}});
        }
        for (int npp : {1, 2})
            for (int g = 1; g <= s_goodsItems; ++g)
                append(dm->kdt_dob, {{QStringLiteral("ND"), s_goodsNd},
                                     {QStringLiteral("NPP"), npp},
                                     {QStringLiteral("G32"), g}});
        for (TcdsTable *t : {dm->Doblist, dm->TOVG, dm->decl_G47, dm->dts_dob, dm->kdt_dob}) {
            t->EndBatchPost();
            t->EnableControls();
        }
        dm->PopChangeLock();
        dm->LocateDecl(s_goodsNd);

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        raw->Begin();
        for (int g = 1; g <= s_goodsItems; ++g) {
            raw->Execute(QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\") VALUES (?1, ?2)"),
                         {s_goodsNd, g});
            raw->Execute(
                QStringLiteral(
                    "INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\") VALUES (?1, ?2, 1, ?2)"),
                {s_goodsNd, g});
            for (const char *code : {"1010", "2010"})
                raw->Execute(QStringLiteral("INSERT INTO \"decl_g47\" (\"ND\", \"G32\", \"G471\", \"NPP\") "
                                            "VALUES (?1, ?2, ?3, 1)"),
                             {s_goodsNd, g, QString::fromLatin1(code)});
            raw->Execute(QStringLiteral("INSERT INTO \"Dts_dob\" (\"ND\", \"D32\") VALUES (?1, ?2)"),
                         {s_goodsNd, g});
            for (int npp : {1, 2})
                raw->Execute(
                    QStringLiteral("INSERT INTO \"Kdt_dob\" (\"ND\", \"NPP\", \"G32\") VALUES (?1, ?2, ?3)"),
                    {s_goodsNd, npp, g});
        }
        raw->Commit();
        for (TcdsTable *t : dm->GoodsTables())
            tables.append(
                {t->TableName,
                 t->FindField(QStringLiteral("G32")) ? QStringLiteral("G32") : QStringLiteral("D32"),
                 t == dm->decl_G47});
    }
    ~TGoodsMaintenanceBench() { raw.reset(); }

    // The data module: item 1 to the last place, then item 1 deleted.
    void runOurs()
    {
        dm->MoveGoodsItemRows(s_goodsNd, 1, oursCount);
        dm->DeleteGoodsItemRows(s_goodsNd, 1, 1);
        --oursCount;
    }
    // The same statements, written out, in one transaction.
    void runRaw()
    {
        const int last = rawCount;
        raw->Begin();
        for (const TGoodsTable &t : std::as_const(tables)) {
            const auto exec = [&](const QString &sql, const QVariantList &values) { execOn(t, sql, values); };
            // item 1 to the last place
            exec(QStringLiteral(
                     "UPDATE \"%1\" SET \"%2\" = -\"%2\" + 1 WHERE \"ND\" = ?1 AND \"%2\" >= ?2 AND "
                     "\"%2\" <= ?3"),
                 {s_goodsNd, 2, last});
            exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = ?2 WHERE \"ND\" = ?1 AND \"%2\" = ?3"),
                 {s_goodsNd, last, 1});
            exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = -\"%2\" WHERE \"ND\" = ?1 AND \"%2\" < 0"),
                 {s_goodsNd});
        }
        raw->Commit();
        raw->Begin();
        for (const TGoodsTable &t : std::as_const(tables)) {
            const auto exec = [&](const QString &sql, const QVariantList &values) { execOn(t, sql, values); };
            exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?1 AND \"%2\" >= ?2 AND \"%2\" <= ?3"),
                 {s_goodsNd, 1, 1});
            exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = -\"%2\" + ?2 WHERE \"ND\" = ?1 AND \"%2\" >= ?3"),
                 {s_goodsNd, 1, 2});
            exec(QStringLiteral("UPDATE \"%1\" SET \"%2\" = -\"%2\" WHERE \"ND\" = ?1 AND \"%2\" < 0"),
                 {s_goodsNd});
        }
        raw->Commit();
        --rawCount;
    }

    struct TGoodsTable
    {
        QString name;
        QString key;
        bool payments;
    };
    // A statement on one goods table; the payments of code 1010 stay.
    void execOn(const TGoodsTable &t, const QString &sql, const QVariantList &values)
    {
        const QString keep =
            t.payments ? QStringLiteral(" AND (\"G471\" IS NULL OR \"G471\" <> '1010')") : QString();
        raw->Execute(sql.arg(t.name, t.key) + keep, values);
    }
    Tdm *dm = nullptr; // borrowed from the workplace
    std::unique_ptr<TSqlConnection> raw;
    QList<TGoodsTable> tables;
    int oursCount = s_goodsItems;
    int rawCount = s_goodsItems;
};

std::unique_ptr<TGoodsMaintenanceBench> &goodsMaintenanceBench()
{
    static std::unique_ptr<TGoodsMaintenanceBench> s_bench;
    if (!s_bench)
        s_bench = std::make_unique<TGoodsMaintenanceBench>();
    return s_bench;
}

void BM_GoodsMoveAndDelete(benchmark::State &state)
{
    TGoodsMaintenanceBench &b = *goodsMaintenanceBench();
    for (auto _ : state)
        b.runOurs();
}

void BM_GoodsMoveAndDeleteRaw(benchmark::State &state)
{
    TGoodsMaintenanceBench &b = *goodsMaintenanceBench();
    for (auto _ : state)
        b.runRaw();
    goodsMaintenanceBench().reset(); // the last step: the user folders come back
}

BENCHMARK(BM_GoodsMoveAndDelete)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GoodsMoveAndDeleteRaw)->Unit(benchmark::kMillisecond)->Iterations(6);
const TRatioPair s_goodsMaintenanceRatio("goods item renumbered and deleted of 999 (Sqlite)",
                                         "BM_GoodsMoveAndDelete", "BM_GoodsMoveAndDeleteRaw");

} // namespace
