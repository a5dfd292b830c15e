// SPDX-License-Identifier: GPL-3.0-or-later
// A declaration of 999 goods items with rows in every goods item table:
// goods item 1 renumbered to 999, and goods items 2 to 500 deleted, through
// the export library's goods maintenance (one transaction, G05 recounted,
// the open tables refreshed), each beside the same statements run directly
// in one transaction on a database of the same tables. The tables are
// filled anew, untimed, before every run.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/drivers/sqlitedb.h"
#include "data/intf/dbtools.h"
#include "data/schema/schema.h"
#include "declaration/model/dd.h"
#include "exchange/goods/goodsinstall.h"
#include "exchange/goods/goodstables.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

namespace {

// This is also the value written to G05 and the target number of the renumbering. The ratio titles
// repeat it as text.
constexpr int s_goodsItems = 999;
const QString s_goodsNd = QStringLiteral("10702030/020625/0100077");

// One goods item table as the statements name it.
struct TGoodsBenchTable
{
    QString name;       // the database's table name
    QString key;        // its goods number column
    QStringList others; // key columns given a value of their own per row
    bool payments;      // decl_g47: two rows per item, the "1010" ones kept
};

// Two databases hold the same goods tables: the workplace's, reached through dm, and a bare one
// behind raw. The flag "ours" in refill() selects which of them is filled, and it must match the
// one the measured step works on.
class TGoodsMaintenanceBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TGoodsMaintenanceBench()
    {
        dm = m_wp.dm.get();
        InstallGoodsMaintenance();
        dm->Decl->Open();
        dm->PushChangeLock(true);
        // QVariantMap walks its keys in sorted order, not in the order written, so G05 is set
        // before ND and Form before ND.
        const auto append = [](TcdsTable *t, const QVariantMap &values) {
            if (!t->Active())
                t->Open();
            t->Append();
            for (auto it = values.begin(); it != values.end(); ++it)
                t->FieldByName(it.key())->SetAsVariant(it.value());
            t->Post();
        };
        append(dm->Decl, {{QStringLiteral("ND"), s_goodsNd}, {QStringLiteral("G05"), s_goodsItems}});
        append(dm->decl_reg, {{QStringLiteral("ND"), s_goodsNd}});
        append(dm->dts, {{QStringLiteral("ND"), s_goodsNd}, {QStringLiteral("Form"), 1}});
        dm->PopChangeLock();

        TSqliteOpenOptions o;
        o.create = true;
        // The second database is a file of its own under the workplace's path, with its tables
        // created from the declaration schema. Its statements therefore do not touch the rows the
        // workplace uses.
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));

        QStringList names = GoodsItemTableNames();
        // This table is added by hand because it numbers its goods in D32, where the others use
        // G32.
        names << GoodsDtsTableName;
        for (const QString &name : std::as_const(names)) {
            TcdsTable *t = client(name);
            if (!t)
                continue;
            TGoodsBenchTable table{t->TableName,
                                   name == GoodsDtsTableName ? QStringLiteral("D32") : QStringLiteral("G32"),
                                   {},
                                   t == dm->decl_G47};
            // Collects the key columns that still need a value. ND and the goods number are filled
            // anyway, an autoincrement field fills itself, and G471 gets its payment code in
            // fillStatements. A key of ND, G32 and NPOZ would leave just NPOZ.
            for (const QString &k : t->KeyFields()) {
                TField *f = t->FindField(k);
                if (f && !IsAutoIncField(f) && k.compare(QStringLiteral("ND"), Qt::CaseInsensitive) != 0 &&
                    k.compare(table.key, Qt::CaseInsensitive) != 0 &&
                    k.compare(QStringLiteral("G471"), Qt::CaseInsensitive) != 0)
                    table.others << f->FieldName();
            }
            // a table the workplace or the raw database lacks is left out of both
            try {
                fillOurs(t, table);
                raw->Begin();
                fillRaw(table);
                raw->Commit();
            } catch (const std::exception &) {
                raw->Rollback();
                continue;
            }
            // Both lists grow together, and just after both fills have succeeded, so the same
            // index means the same table in each. refill() relies on that.
            clients.append(t);
            tables.append(table);
        }
    }
    // Closes the bare connection while the workplace that provided its file path still exists.
    ~TGoodsMaintenanceBench() { raw.reset(); }

    // The main data module is searched first and the secondary one after it. The result is null
    // when neither knows the name, and the constructor then skips the table.
    TcdsTable *client(const QString &name) const
    {
        if (TcdsTable *t = dm->FindTable(name))
            return t;
        return dm->SecondaryDocs() ? dm->SecondaryDocs()->FindTable(name) : nullptr;
    }

    // The rows of every item: ND, the number and the other key columns by
    // the number; the payments twice, "1010" and "2010".
    static QStringList fillStatements(const TGoodsBenchTable &t)
    {
        // Here ?1 stands for the declaration number and g for the running item number. Other key
        // columns get g as well, which keeps the keys of different items apart.
        QStringList columns{QStringLiteral("\"ND\""), u'"' + t.key + u'"'};
        QStringList values{QStringLiteral("?1"), QStringLiteral("g")};
        for (const QString &c : t.others) {
            columns << u'"' + c + u'"';
            values << QStringLiteral("g");
        }
        const QString counter =
            QStringLiteral("WITH RECURSIVE n(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM n "
                           "WHERE g < %1) ")
                .arg(s_goodsItems);
        QStringList statements;
        // An ordinary table goes through the loop once, with a null code and no G471 column. The
        // payments table goes through twice, which gives 2 x 999 = 1998 rows.
        for (const char *code :
             t.payments ? QList<const char *>{"1010", "2010"} : QList<const char *>{nullptr}) {
            QStringList c = columns, v = values;
            if (code) {
                c << QStringLiteral("\"G471\"");
                v << QStringLiteral("'%1'").arg(QLatin1String(code));
            }
            // The arg call binds to the literal on its right and not to the whole sum; the counter
            // text already has its number filled in.
            statements << counter + QStringLiteral("INSERT INTO \"%1\" (%2) SELECT %3 FROM n")
                                        .arg(t.name, c.join(u','), v.join(u','));
        }
        return statements;
    }
    void fillOurs(TcdsTable *client, const TGoodsBenchTable &t)
    {
        // Each statement arrives with %1 where the declaration number belongs. It is turned into
        // the named parameter :ND, which the client query can bind.
        const auto exec = [client](const QString &sql) {
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(client);
            q->ConvertQuotes = false;
            q->SetSQLText(sql.arg(QStringLiteral(":ND")));
            q->ParamByName(QStringLiteral("ND"))->SetValue(s_goodsNd);
            q->ExecSQL();
        };
        // Both arguments are replaced in one pass, so the %1 put in for %2 survives as text. For
        // TOVG the result ends in "ND" = %1, ready for exec to fill.
        exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = %2").arg(t.name, QStringLiteral("%1")));
        // The loop takes a copy because replace() changes the string: ?1 becomes %1 here and :ND
        // in exec.
        for (QString sql : fillStatements(t))
            exec(sql.replace(QStringLiteral("?1"), QStringLiteral("%1")));
    }
    void fillRaw(const TGoodsBenchTable &t)
    {
        // The bare connection binds ?1 by position, so the shared statements go in unchanged.
        raw->Execute(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?1").arg(t.name), {s_goodsNd});
        for (const QString &sql : fillStatements(t))
            raw->Execute(sql, {s_goodsNd});
    }
    // Every table of 999 items again, the declaration's G05 and its open tables with them.
    void refill(bool ours)
    {
        // The bare database has no open tables or item count to bring up to date, so refilling its
        // tables in one transaction is enough.
        if (!ours) {
            raw->Begin();
            for (const TGoodsBenchTable &t : std::as_const(tables))
                fillRaw(t);
            raw->Commit();
            return;
        }
        for (int i = 0; i < tables.size(); ++i)
            fillOurs(clients[i], tables[i]);
        // G05 is set back because the maintenance recounts it: deleting items 2 to 500 leaves 500
        // of the 999.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Decl);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("UPDATE \"Decl\" SET \"G05\" = :G05 WHERE \"ND\" = :ND"));
        q->ParamByName(QStringLiteral("G05"))->SetValue(s_goodsItems);
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_goodsNd);
        q->ExecSQL();
        // The queries above wrote past the open tables, so these are read again, and the
        // declaration is located anew after its table was reloaded.
        dm->Decl->Reload();
        dm->LocateDecl(s_goodsNd);
        if (!dm->Doblist->Active())
            dm->Doblist->Open();
        dm->Doblist->Reload();
    }

    // The statements of the goods maintenance written out, on the raw database.
    void rawRenumber(int from, int to)
    {
        // Moves an item down the list, so from must be less than to. With 1 and 999, items 2 to
        // 999 first become -1 to -998, then item 1 becomes 999, and last the signs are turned to
        // give 1 to 998. Passing through negative numbers keeps a row from meeting a number that
        // another row still holds.
        raw->Begin();
        for (const TGoodsBenchTable &t : std::as_const(tables)) {
            // The NULL test is needed because comparing NULL with <> is not true in SQL, and such
            // rows would be left behind. Rows with code "1010" keep their numbers.
            const QString keep =
                t.payments ? QStringLiteral(" and (\"G471\" IS NULL OR \"G471\" <> ?4)") : QString();
            const QString k = u'"' + t.key + u'"';
            QVariantList values{s_goodsNd, from + 1, to};
            // The fourth value is added just for the payments table, since the other statements
            // contain no ?4.
            if (t.payments)
                values << QStringLiteral("1010");
            raw->Execute(
                QStringLiteral("UPDATE \"%1\" SET %2 = -%2 + 1 WHERE \"ND\" = ?1 AND %2 >= ?2 AND %2 <= ?3")
                        .arg(t.name, k) +
                    keep,
                values);
            // By now number "to" is free, because its former holder went negative in the step
            // before. The order of the values changes too: ?2 is the new number and ?3 the old
            // one.
            values = {s_goodsNd, to, from};
            if (t.payments)
                values << QStringLiteral("1010");
            raw->Execute(
                QStringLiteral("UPDATE \"%1\" SET %2 = ?2 WHERE \"ND\" = ?1 AND %2 = ?3").arg(t.name, k) +
                    keep,
                values);
            raw->Execute(
                QStringLiteral("UPDATE \"%1\" SET %2 = -%2 WHERE \"ND\" = ?1 AND %2 < 0").arg(t.name, k),
                {s_goodsNd});
        }
        raw->Commit();
    }
    void rawDelete(int first, int last)
    {
        // With 2 and 500, 499 numbers go. Items from 501 on become -g + 499, so 501 turns into -2
        // and 999 into -500, and the last step makes them 2 to 500. Payment rows get no exception
        // here: both codes are deleted and shifted.
        raw->Begin();
        for (const TGoodsBenchTable &t : std::as_const(tables)) {
            const QString k = u'"' + t.key + u'"';
            raw->Execute(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?1 AND %2 >= ?2 and %2 <= ?3")
                             .arg(t.name, k),
                         {s_goodsNd, first, last});
            raw->Execute(QStringLiteral("UPDATE \"%1\" SET %2 = -%2 + ?2 WHERE \"ND\" = ?1 AND %2 >= ?3")
                             .arg(t.name, k),
                         {s_goodsNd, last - first + 1, last + 1});
            raw->Execute(
                QStringLiteral("UPDATE \"%1\" SET %2 = -%2 WHERE \"ND\" = ?1 AND %2 < 0").arg(t.name, k),
                {s_goodsNd});
        }
        raw->Commit();
    }

    Tdm *dm = nullptr; // borrowed from the workplace
    std::unique_ptr<TSqlConnection> raw;
    // These pointers are borrowed from the data modules and are not deleted here; each one belongs
    // to the entry of "tables" at the same index.
    QList<TcdsTable *> clients;
    QList<TGoodsBenchTable> tables;
};

std::unique_ptr<TGoodsMaintenanceBench> &goodsMaintenanceBench()
{
    return BenchOnce<TGoodsMaintenanceBench>();
}

// Each run on tables filled anew, the filling untimed.
template <typename F> void GoodsBenchRuns(benchmark::State &state, bool ours, F step)
{
    // The step is handed the shared object because the raw variants call its methods, while the
    // others reach the data through the declaration number alone.
    TGoodsMaintenanceBench &b = *goodsMaintenanceBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.refill(ours);
        state.ResumeTiming();
        step(b);
    }
    // Reports how many tables took part, since the constructor drops those it could not find or
    // fill.
    state.counters["tables"] = double(b.tables.size());
}

void BM_GoodsRenumber(benchmark::State &state)
{
    GoodsBenchRuns(state, true,
                   [](TGoodsMaintenanceBench &) { RenumberGoodsItem(s_goodsNd, 1, s_goodsItems); });
}

void BM_GoodsRenumberRaw(benchmark::State &state)
{
    GoodsBenchRuns(state, false, [](TGoodsMaintenanceBench &b) { b.rawRenumber(1, s_goodsItems); });
}

void BM_GoodsDeleteRange(benchmark::State &state)
{
    GoodsBenchRuns(state, true, [](TGoodsMaintenanceBench &) { DeleteGoodsItemRange(s_goodsNd, 2, 500); });
}

void BM_GoodsDeleteRangeRaw(benchmark::State &state)
{
    GoodsBenchRuns(state, false, [](TGoodsMaintenanceBench &b) { b.rawDelete(2, 500); });
    goodsMaintenanceBench().reset(); // the last step: the user folders come back
}

// The order of registration is the order of running, and BM_GoodsDeleteRangeRaw has to stay last
// because it destroys the shared object.
BENCHMARK(BM_GoodsRenumber)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_GoodsRenumberRaw)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_GoodsDeleteRange)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_GoodsDeleteRangeRaw)->Unit(benchmark::kMillisecond)->Iterations(4);
// The titles name the item ranges as text, so they must follow the arguments passed in the
// benchmarks above.
const TRatioPair s_goodsRenumberRatio("goods item 1 renumbered to 999 in every goods table (Sqlite)",
                                      "BM_GoodsRenumber", "BM_GoodsRenumberRaw");
const TRatioPair s_goodsDeleteRatio("goods items 2 to 500 of 999 deleted from every goods table (Sqlite)",
                                    "BM_GoodsDeleteRange", "BM_GoodsDeleteRangeRaw");

} // namespace
