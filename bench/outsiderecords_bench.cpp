// SPDX-License-Identifier: GPL-3.0-or-later
// The supplement records of a declaration of 999 goods items: five container
// records of goods item 1 copied into the other 998 from the open editor
// (4990 new records, each through the new-record rules, in one transaction)
// beside the same rows written by raw bound inserts in one transaction; and
// every print text of the declaration made again (code 99, 4995 records of
// box 31) beside the raw reads of the same rows.
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/schema/schemasqlnames.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/grids/dbgrid.h"
#include "printing/supplements/outsideedit.h"
#include "printing/supplements/outsidetexts.h"
#include "printing/supplements/supplementsinstall.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Two pairs of benchmarks work on one shared declaration: a copy of records and a making of texts,
// each with a raw counterpart. The fixture gives records to goods item 1 only; the two copy runs
// add those of the other goods items and removeCopies deletes them after each pass. The texts run
// makes the copies once more and leaves them for the raw reads that follow, and these drop the
// fixture at the end. RecordsBenchRun picks the work by its step, so the order of registration is
// part of the design.
const QString s_recordsBenchNd = QStringLiteral("10702020/100125/0000998");
constexpr int s_recordsBenchGoods = 999;
constexpr int s_recordsBenchPerGoods = 5;

class TRecordsBench
{
    // Members are destroyed in reverse order, so the message handler below goes before the
    // workplace does.
    TBenchDmWorkplace m_wp; // first made, last gone
    // every question is answered Yes; nothing waits for a user
    TBenchMessages m_messages{[](TTaskMessage &) { return int(idYes); }};

public:
    TRecordsBench()
    {
        // dm borrows the module from m_wp and is good only while this fixture lives.
        dm = m_wp.dm.get();
        InstallSupplements();
        m_wp.MakeDeclaration(
            s_recordsBenchNd, {{QStringLiteral("TYP_DCL"), 40}}, s_recordsBenchGoods, [](int g32) {
                return QVariantMap{{QStringLiteral("G33"), QStringLiteral("8703231981")},
                                   {QStringLiteral("G312"), QStringLiteral("ТОВАР %1").arg(g32)}};
            });
        TcdsTable *t = dm->DCLDINFO;
        if (!t->Active())
            t->Open();
        // The lock encloses the batch, and the two are ended in reverse order after the five
        // appends.
        dm->PushChangeLock(true);
        t->BeginBatchPost();
        for (int i = 1; i <= s_recordsBenchPerGoods; ++i)
            append(t, 1, i);
        t->EndBatchPost();
        dm->PopChangeLock();
        dm->LocateDecl(s_recordsBenchNd);
    }
    // The fixture holds a workplace and a message handler that must be released once, so it is not
    // copied.
    TRecordsBench(const TRecordsBench &) = delete;
    TRecordsBench &operator=(const TRecordsBench &) = delete;

    // Needs an open table. The records of one goods item differ only in UNIQ and TEXT1; kind 03
    // and G32G 0 are the same for all, which puts them into one point.
    static void append(TcdsTable *t, int g32, int uniq)
    {
        t->Append();
        t->FieldByName(QStringLiteral("ND"))->SetAsString(s_recordsBenchNd);
        t->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        t->FieldByName(QStringLiteral("NGR"))->SetAsString(QStringLiteral("31"));
        t->FieldByName(QStringLiteral("TYP_NGR"))->SetAsString(QStringLiteral("03"));
        t->FieldByName(QStringLiteral("G32G"))->SetAsInteger(0);
        t->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(uniq);
        t->FieldByName(QStringLiteral("TEXT1"))->SetAsString(QStringLiteral("КОНТ-%1").arg(uniq));
        t->Post();
    }

    // The records of every goods item but the first go.
    static void removeCopies()
    {
        const TSchemaSqlNames names(dm->DCLDINFO);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->DCLDINFO);
        q->ConvertQuotes = false;
        // Goods item 1 is spared because its five records are the source of the next pass. The
        // delete goes past the open tables, so the editor run refreshes its own table afterwards.
        q->SetSQLText(names.Text(QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 <> 1"),
                                 {QStringLiteral("ND"), QStringLiteral("G32")}));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_recordsBenchNd);
        q->ExecSQL();
    }

    // The five source rows read, then written to the other goods items by bound inserts.
    static int rawCopy()
    {
        const TSchemaSqlNames names(dm->DCLDINFO);
        std::unique_ptr<TcdsQuery> read = TcdsQuery::CreateFromTable(dm->DCLDINFO);
        read->ConvertQuotes = false;
        // There is no ORDER BY, so it is not fixed which source row gets which new UNIQ; the
        // amount of work is the same either way.
        read->SetSQLText(names.Text(QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND AND %2 = 1"),
                                    {QStringLiteral("ND"), QStringLiteral("G32")}));
        read->ParamByName(QStringLiteral("ND"))->SetValue(s_recordsBenchNd);
        // Read once, before the transaction; the loop below only rewinds these rows for each goods
        // item.
        read->Open();
        std::unique_ptr<TcdsQuery> insert = TcdsQuery::CreateFromTable(dm->DCLDINFO);
        insert->ConvertQuotes = false;
        insert->SetSQLText(names.Text(
            QStringLiteral("INSERT INTO %0 (%1, %2, %3, %4, %5, %6, %7) VALUES (:ND, :G32, :NGR, :TYP, "
                           ":G32G, :UNIQ, :TEXT1)"),
            {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NGR"), QStringLiteral("TYP_NGR"),
             QStringLiteral("G32G"), QStringLiteral("UNIQ"), QStringLiteral("TEXT1")}));
        TcdsTransaction transaction(dm->DCLDINFO);
        // Starts well above the 1 to 5 of the source rows. With 998 goods items of five rows the
        // new numbers run from 1001 to 5990.
        int uniq = 1000;
        for (int g = 2; g <= s_recordsBenchGoods; ++g)
            for (read->First(); !read->Eof(); read->Next()) {
                insert->ParamByName(QStringLiteral("ND"))->SetValue(s_recordsBenchNd);
                insert->ParamByName(QStringLiteral("G32"))->SetValue(g);
                insert->ParamByName(QStringLiteral("NGR"))
                    ->SetValue(read->FieldByName(QStringLiteral("NGR"))->AsString());
                insert->ParamByName(QStringLiteral("TYP"))
                    ->SetValue(read->FieldByName(QStringLiteral("TYP_NGR"))->AsString());
                // The source rows all have G32G 0, so it is not read from them.
                insert->ParamByName(QStringLiteral("G32G"))->SetValue(0);
                insert->ParamByName(QStringLiteral("UNIQ"))->SetValue(++uniq);
                insert->ParamByName(QStringLiteral("TEXT1"))
                    ->SetValue(read->FieldByName(QStringLiteral("TEXT1"))->AsString());
                insert->ExecSQL();
            }
        transaction.Commit();
        // The last UNIQ given, 5990 after a full copy, and not a number of rows. Callers use it at
        // most to keep the work from being optimised away.
        return uniq;
    }

    // Every row of the tables the texts are made from, read into memory.
    static int rawReads()
    {
        int rows = 0;
        for (const char *name : {"DECL_DKD", "DECL_G40", "DECL_G44", "PK", "TOVG", "DCLDINFO"}) {
            // The braces are needed: with round brackets this line would declare a function taking
            // a parameter called name.
            const TSchemaSqlNames names{QLatin1String(name)};
            // Made from DCLDINFO for each of the six tables; the table that is read is the one
            // named in the text.
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->DCLDINFO);
            q->ConvertQuotes = false;
            q->SetSQLText(
                names.Text(QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}));
            q->ParamByName(QStringLiteral("ND"))->SetValue(s_recordsBenchNd);
            q->Open();
            // The sum covers all six tables, so it is larger than the 4995 supplement records
            // whenever the others hold rows of this declaration.
            rows += q->RecordCount();
        }
        return rows;
    }
};

// Copy is the one step that leaves the switch and goes on to the editor; the others return from
// their case.
enum class TRecordsBenchStep { Copy, RawCopy, Texts, RawReads };

void RecordsBenchRun(benchmark::State &state, TRecordsBenchStep step)
{
    BenchOnce<TRecordsBench>();
    // Puts the cursor on the first goods item, the one whose records are copied.
    dm->Doblist->First();
    switch (step) {
    case TRecordsBenchStep::RawCopy:
        for (auto _ : state) {
            benchmark::DoNotOptimize(TRecordsBench::rawCopy());
            // Deleting the 4990 copies is kept out of the time. It cannot be left out, as the next
            // pass would write the UNIQ values from 1001 again.
            state.PauseTiming();
            TRecordsBench::removeCopies();
            state.ResumeTiming();
        }
        return;
    case TRecordsBenchStep::RawReads:
        BenchSettleSettings();
        // Reads what the texts run left behind. Run alone through a filter, it would find only the
        // five DCLDINFO records of goods item 1.
        for (auto _ : state)
            benchmark::DoNotOptimize(TRecordsBench::rawReads());
        BenchOnce<TRecordsBench>().reset(); // the last step: the user folders come back
        return;
    case TRecordsBenchStep::Texts:
        // every goods item with its five records, as the copy left them
        TRecordsBench::rawCopy();
        // The copies were written by a query and not through this table, so it has to read them
        // before the texts are made.
        dm->DCLDINFO->Refresh();
        BenchSettleSettings();
        // Nothing is undone between passes: each makes the texts again from the same records, and
        // the copies stay for the raw reads.
        for (auto _ : state)
            GenerateAllOutsideTexts(99, false);
        return;
    case TRecordsBenchStep::Copy:
        break;
    }
    // every field a column: the rows can be selected
    BenchInOutsideEditor([&state](TfmOutsideEdit &e) {
        for (auto _ : state) {
            // Record numbers 1 to 5 are the source rows. They are selected within the measured
            // time, so the result includes the selection.
            e.Grid->SelectRecNos({1, 2, 3, 4, 5});
            e.CopyRecordsToGoods(false);
            state.PauseTiming();
            // Taken before the copies are deleted, and by way of rawReads, so the counter includes
            // the rows of the other tables too.
            state.counters["rows"] = TRecordsBench::rawReads();
            TRecordsBench::removeCopies();
            // The editor's table still holds the state from before the delete and is read again
            // for the next pass.
            e.EditTable->Refresh();
            state.ResumeTiming();
        }
    });
}

const bool s_recordsRegistered = [] {
    using S = TRecordsBenchStep;
    benchmark::RegisterBenchmark("BM_OutsideCopyToGoods", RecordsBenchRun, S::Copy)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_OutsideCopyRawInserts", RecordsBenchRun, S::RawCopy)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // Registered after both copy runs because it leaves its copies in place; a raw copy after it
    // would insert the same UNIQ values a second time.
    benchmark::RegisterBenchmark("BM_OutsideGenerateAllTexts", RecordsBenchRun, S::Texts)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_OutsideTextsRawReads", RecordsBenchRun, S::RawReads)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // Each pair sets a program path against the raw run that handles the same records.
    TRatioPair("supplement records: copy of 5 records into 998 goods items / bound inserts (goal 3)",
               "BM_OutsideCopyToGoods", "BM_OutsideCopyRawInserts");
    TRatioPair("supplement records: every print text (99), 999 goods items / raw reads (goal 3)",
               "BM_OutsideGenerateAllTexts", "BM_OutsideTextsRawReads");
    return true;
}();

} // namespace
