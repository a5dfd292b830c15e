// SPDX-License-Identifier: GPL-3.0-or-later
// The inventory of documents of a declaration of 999 goods items (and of 333,
// to see the cost grow) with three box 44 documents per item, made from a
// template whose one line lists them ("Г44_*"), beside plain bound inserts of
// the same rows after the plain read of the documents; and its DBF unload
// beside the DBF layer appending the same records.
#include "bench/benchdbf.h"
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/invtemplates.h"
#include "documents/inventory/invexchange.h"
#include "documents/inventory/invgenerate.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadlayouts.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <stdexcept>

namespace {

// Compares the program's inventory generation and DBF unload with hand-written counterparts, all
// on one TInvBench built at first use. Its constructor writes the same box 44 rows to the
// workplace's data and through the plain connection raw, picks the template and fetches the DBF
// layouts. runGenerate and runRawGenerate each delete a declaration's inventory and make it anew.
// An unload needs an inventory to write, so prepareUnload comes before runUnload, and runDbfLayer
// takes its records from the files that runUnload leaves in folder. The ratio objects at the end
// pair the timings by benchmark name.
const QString s_invTempl = QStringLiteral("Документы графы 44");
// The order matters: templates and records are filled in it and runDbfLayer pairs them by index.
const char *const s_invFiles[] = {"DCLLISTH.DBF", "DCLLISTL.DBF", "DCLLISTD.DBF"};

// Pads the goods count to five digits, so 333 gives 10702030/020625/0500333 and 999 gives
// 10702030/020625/0500999. Set-up and runs find a declaration again only through this number.
QString InvBenchNd(int goods)
{
    return QStringLiteral("10702030/020625/05%1").arg(goods, 5, 10, QLatin1Char('0'));
}

// A type of its own because members are constructed in order of declaration: as the first member
// of TInvBench it makes its call before m_wp exists, which a constructor body could not do.
struct TInvBenchInstall
{
    TInvBenchInstall() { InstallUnloadExport(); }
};

class TInvBench
{
    TInvBenchInstall m_install; // before the server starts
    TBenchDmWorkplace m_wp;     // first made, last gone
    TBenchMessages m_messages;

public:
    // The static is built by the first benchmark that asks for it and shared by the others. They
    // call this before their timed loop, so the set-up is not measured.
    static TInvBench &Instance()
    {
        static TInvBench bench;
        return bench;
    }

    TInvBench()
    {
        dm = m_wp.dm.get();
        QString root;
        BenchStartScripts(m_wp.path(QStringLiteral("program")), root);
        // One arg(root) fills all four %1, since arg replaces every occurrence of the lowest
        // marker. The names follow %1 directly, so root has to end in a separator.
        RunScriptTextOrThrow(QStringLiteral("g.xmlmap = _load('gtd.xmlmap', r'%1xmlmap/__init__.py')\n"
                                            "_load('gtd.xmlmap.strutils', r'%1xmlmap/strutils.py')\n"
                                            "_load('gtd.templsubst', r'%1templsubst.py')\n"
                                            "_load('gtd.template', r'%1template.py')\n")
                                 .arg(root));
        raw = BenchPlainDeclarationDb(m_wp);
        // One transaction holds all 3 x 333 + 3 x 999 = 3996 inserts; outside it SQLite would
        // commit each statement by itself.
        raw->Begin();
        int uniq = 0; // one key over the table
        for (int goods : {333, 999}) {
            const QString nd = InvBenchNd(goods);
            m_wp.MakeDeclaration(nd, {{QStringLiteral("G542"), QDate(2025, 6, 2)}}, goods,
                                 [](int) { return QVariantMap(); });
            TBenchDataFile data(m_wp, nd);
            for (int g = 1; g <= goods; ++g)
                for (const char *kind : {"01011", "02011", "04021"}) {
                    // Item 7 gets 01011-7, 02011-7 and 04021-7, so no number occurs twice within a
                    // declaration.
                    const QString number = QStringLiteral("%1-%2").arg(QLatin1String(kind)).arg(g);
                    // The order is that of ?1 to ?5 in the raw insert below. uniq is not restarted
                    // for the second declaration: the first takes 1 to 999, the second 1000 to
                    // 3996.
                    const QVariantList values{nd, g, QLatin1String(kind), number, ++uniq};
                    data.Exec("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", "
                              "\"G443\", "
                              "\"G444\", \"UNIQ\") VALUES (?1, ?2, '1', ?3, ?4, '2025-01-05', ?4, ?5)",
                              [&values](sqlite3_stmt *s) {
                                  // SQLite counts parameters from 1 and the list counts from 0, so
                                  // values[1] goes to ?2. ?4 stands twice in the statement and is
                                  // bound once, giving G442 and G444 the same text.
                                  sqlite3_bind_int(s, 2, values[1].toInt());
                                  const QByteArray kind = values[2].toString().toUtf8();
                                  const QByteArray number = values[3].toString().toUtf8();
                                  // SQLITE_TRANSIENT makes SQLite copy the text. The byte arrays
                                  // end with this callback, before the statement has run, so a
                                  // pointer to them would dangle.
                                  sqlite3_bind_text(s, 3, kind.constData(), -1, SQLITE_TRANSIENT);
                                  sqlite3_bind_text(s, 4, number.constData(), -1, SQLITE_TRANSIENT);
                                  sqlite3_bind_int(s, 5, values[4].toInt());
                              });
                    raw->Execute(
                        QStringLiteral("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", "
                                       "\"G442\", \"G443\", \"G444\", \"UNIQ\") VALUES (?1, ?2, '1', ?3, "
                                       "?4, '2025-01-05', ?4, ?5)"),
                        values);
                }
            // Done on one of the two passes, so the template and its line are written once. The
            // name has to equal s_invTempl, which is chosen below.
            if (goods == 333) {
                data.Exec("INSERT INTO \"opis_s\" (\"Ex\", \"Name\") VALUES (55, 'Документы графы 44')");
                data.Exec(
                    "INSERT INTO \"opis_d\" (\"Ex\", \"Name\", \"LRazdel\", \"LRec\", \"G444\", \"SHABLON\", "
                    "\"LKOL\") VALUES (55, 'Документы графы 44', 1, 1, '[G442]', 'Г44_*', 1)");
            }
            data.Finish({dm->Decl_G44, dd->opis_s});
        }
        raw->Commit();
        // EnsureInventory is not given a template name; the choice made here holds for every later
        // run.
        ChosenTemplateName() = s_invTempl;
        folder = m_wp.path(QStringLiteral("out"));
        QDir().mkpath(folder);
        EnsureShippedUnloadLayouts(); // left by the making of the tables for the first idle moment
        dd->Struct->Open();
        for (const char *name : s_invFiles) {
            // The values 1 and 49 are also what runUnload passes to OpenUnloadFile, so the
            // baseline appends to the same layouts that the unload is asked to use.
            dd->Struct->Locate(QStringLiteral("ARMTYPE;VERSION;FILENAME"),
                               QVariantList{1, 49, QLatin1String(name)});
            templates.append(dd->Struct->FieldByName(QStringLiteral("FILE"))->AsBytes());
        }
    }
    // Members are destroyed only after this body, so the files and the plain connection are closed
    // while m_wp still exists.
    ~TInvBench()
    {
        CloseUnloadFiles();
        raw.reset();
    }

    // The inventory made again from the template (its rows deleted first, untimed).
    void runGenerate(benchmark::State &state, int goods)
    {
        const QString nd = InvBenchNd(goods);
        if (!dm->LocateDecl(nd))
            throw std::runtime_error("no declaration");
        // Finding the declaration is timed; clearing away the previous run's rows is not.
        state.PauseTiming();
        InventoryStatement(dm->Opis, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")},
                           {{QStringLiteral("ND"), nd}})
            ->ExecSQL();
        // The delete went to the database by SQL, past the table. An open Opis has to be refreshed
        // or it could still show the deleted rows.
        if (dm->Opis->Active())
            dm->Opis->Refresh();
        state.ResumeTiming();
        // Three documents per item must give 2997 rows for 999 items and 999 rows for 333. The
        // count keeps a run that made nothing from passing as a fast one.
        if (!EnsureInventory(true, false, false, false) || dm->Opis->RecordCount() != goods * 3)
            throw std::runtime_error("the inventory was not made");
    }

    // The same rows with plain bound statements: the documents read, the rows inserted.
    void runRawGenerate(int goods)
    {
        const QString nd = InvBenchNd(goods);
        // The delete, the read and the inserts form one transaction, and the timer runs over all
        // of it.
        raw->Begin();
        raw->Execute(QStringLiteral("DELETE FROM \"Opis\" WHERE \"ND\" = ?1"), {nd});
        // The documents are collected first, so the select has ended before the first insert.
        QList<QVariantList> docs;
        raw->Query(QStringLiteral(
                       "SELECT \"G441\", \"G442\", \"G443\", \"G444\" FROM \"Decl_g44\" WHERE \"ND\" = ?1 "
                       "ORDER BY \"UNIQ\""),
                   {nd}, [&docs](const QVariantList &row) { docs.append(row); });
        int npp = 0;
        // npp numbers the lines from 1 in the order of UNIQ, which is the order the documents were
        // inserted in. Each line also gets a fresh identifier, whose making is part of the
        // measured work.
        for (const QVariantList &d : std::as_const(docs))
            raw->Execute(
                QStringLiteral(
                    "INSERT INTO \"Opis\" (\"ND\", \"TLIST\", \"typ\", \"Npp\", \"G441\", \"G442\", "
                    "\"G443\", \"Docs\", \"Nums\", \"LKOL\", \"STATUS\", \"InvLineId\") VALUES "
                    "(?1, '1', 1, ?2, ?3, ?4, ?5, ?6, 1, 1, 2, ?7)"),
                {nd, ++npp, d[0], d[1], d[2], d[3], QUuid::createUuid().toString(QUuid::WithoutBraces)});
        raw->Commit();
    }

    // The declaration made current with its inventory (made when missing).
    void prepareUnload(int goods)
    {
        if (!dm->LocateDecl(InvBenchNd(goods)))
            throw std::runtime_error("no declaration");
        // An inventory left by the generation benchmarks is used as it is. When an unload
        // benchmark runs alone the count is wrong and the rows are made here, outside the timed
        // loop.
        if (dm->Opis->RecordCount() != goods * 3)
            EnsureInventory(true, false, false, false);
    }

    void runUnload(int goods)
    {
        int mode = ucmRecreate;
        for (const char *name : s_invFiles)
            OpenUnloadFile(1, 49, QLatin1String(name), QString(), true, mode, folder);
        // The number is set before the writer runs, as WriteInventoryDbf takes no arguments.
        // Closing belongs to the run, since runDbfLayer reads the files afterwards.
        SetUnloadDeclNumber(InvBenchNd(goods));
        WriteInventoryDbf();
        CloseUnloadFiles();
    }

    void runDbfLayer()
    {
        // The first call unloads 999 items and keeps what it reads back; later calls find records
        // filled and only append.
        if (records.isEmpty()) {
            prepareUnload(999);
            runUnload(999);
            for (const char *name : s_invFiles)
                records.append(BenchReadDbfRecords(folder + u'/' + QLatin1String(name)));
        }
        // The names PLAIN0.DBF to PLAIN2.DBF keep the baseline from overwriting the unload's files
        // in the same folder.
        for (int i = 0; i < 3; ++i)
            BenchAppendDbfRecords(folder + QStringLiteral("/PLAIN%1.DBF").arg(i), templates[i], records[i]);
    }

    // Borrowed from m_wp, which owns the module.
    Tdm *dm = nullptr;
    std::unique_ptr<TSqlConnection> raw;
    QString folder;
    QList<QByteArray> templates;
    // Indexed by file, then record, then field.
    QList<QList<QVariantList>> records;
};

void BM_InventoryGenerate(benchmark::State &state)
{
    TInvBench &b = TInvBench::Instance();
    for (auto _ : state)
        b.runGenerate(state, 999);
}

void BM_InventoryGenerateThird(benchmark::State &state)
{
    TInvBench &b = TInvBench::Instance();
    for (auto _ : state)
        b.runGenerate(state, 333);
}

void BM_InventoryGenerateRaw(benchmark::State &state)
{
    TInvBench &b = TInvBench::Instance();
    for (auto _ : state)
        b.runRawGenerate(999);
}

void BM_InventoryUnload(benchmark::State &state)
{
    TInvBench &b = TInvBench::Instance();
    // Before the loop, so that making a missing inventory is not counted as unloading.
    b.prepareUnload(999);
    for (auto _ : state)
        b.runUnload(999);
}

void BM_InventoryUnloadThird(benchmark::State &state)
{
    TInvBench &b = TInvBench::Instance();
    b.prepareUnload(333);
    for (auto _ : state)
        b.runUnload(333);
}

void BM_InventoryUnloadDbfLayer(benchmark::State &state)
{
    TInvBench &b = TInvBench::Instance();
    for (auto _ : state)
        b.runDbfLayer();
}

BENCHMARK(BM_InventoryGenerateThird)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InventoryGenerate)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InventoryGenerateRaw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InventoryUnloadThird)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InventoryUnload)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InventoryUnloadDbfLayer)->Unit(benchmark::kMillisecond)->Iterations(5);

const TRatioPair
    s_invGenerateRatio("inventory of 999 items x 3 box 44 documents / plain bound inserts (goal 3)",
                       "BM_InventoryGenerate", "BM_InventoryGenerateRaw");
// 999 / 333 = 3, so a result near 3 means that the time grows in step with the items, and one well
// above 3 that it grows faster.
const TRatioPair s_invGenerateLinear("inventory generation: 999 against 333 goods items (linear: 3)",
                                     "BM_InventoryGenerate", "BM_InventoryGenerateThird");
const TRatioPair s_invUnloadRatio("inventory DBF unload of 999 items / DBF layer (goal 3)",
                                  "BM_InventoryUnload", "BM_InventoryUnloadDbfLayer");
const TRatioPair s_invUnloadLinear("inventory DBF unload: 999 against 333 goods items (linear: 3)",
                                   "BM_InventoryUnload", "BM_InventoryUnloadThird");

} // namespace
