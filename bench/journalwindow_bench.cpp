// SPDX-License-Identifier: GPL-3.0-or-later
// The journal window's goods commands on a TIR_TR entry: Insert on item 1 of
// 999 goods (every item renumbered) beside bound UPDATEs and an INSERT of the
// same rows in one transaction; merging 999 goods of 333 codes (333 and 999
// items for the linear ratio) beside bound UPDATEs of the first items and
// DELETEs of the others in one transaction.
#include "bench/benchfixtures.h"
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/journalbench.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/mzform.h"
#include "exchange/goods/goodsinstall.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedintf.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// Measures the journal window's Insert and merge commands against bound statements on a separate
// SQLite database. Before each iteration, with timing paused, fill() loads the same goods into the
// window's table and the raw one, so each run starts from an identical state. The window
// benchmarks then call the form's own handlers, and the raw ones call insertRaw or mergeRaw. All
// of them share one fixture, which the last registered benchmark destroys.
class TMzBench
{
    TJournalBenchMaker m_maker; // first made, last gone
    TBenchDmWorkplace m_wp;

public:
    TMzBench()
    {
        // Any question is answered with no, whatever its text, so that no dialog waits for a user
        // during the run.
        m_messages = SetTaskMessageHandler([](TTaskMessage &) { return idNo; });
        logs = dmDeliveryLogs;
        if (!logs)
            throw std::runtime_error("no journal module");
        logs->Tir_tr->Open();
        // The entry is appended and posted before the goods table is opened, so the goods added by
        // fill() have a current entry to belong to.
        logs->Tir_tr->Append();
        logs->Tir_tr->Post();
        logs->Tir_tr_D->Open();
        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        window = CreateJournalWindow(124);
        BenchSettleSettings();
    }
    ~TMzBench()
    {
        // The window is let go while the answering handler is still in place and the data module
        // still exists.
        window.reset();
        SetTaskMessageHandler(m_messages);
        raw.reset();
    }

    // The entry's goods: `items` rows, each code `repeat` times in a row.
    void fill(int items, int repeat)
    {
        TcdsTable *g = logs->Tir_tr_D;
        // Events are suppressed for the bulk delete and append only. The former value comes back
        // before the benchmark acts, so the timed command runs with the setting the module had.
        const bool old = logs->SuppressEvents;
        logs->SuppressEvents = true;
        while (!g->IsEmpty())
            g->Delete();
        for (int i = 1; i <= items; ++i) {
            g->Append();
            g->FieldByName(QStringLiteral("G32"))->SetAsInteger(i);
            // Integer division groups neighbours under one code. With repeat 3, items 1 to 3 get
            // 8700000000 and items 4 to 6 get 8700000001; with repeat 1 each item has its own
            // code.
            g->FieldByName(QStringLiteral("G33"))
                ->SetAsString(QStringLiteral("87%1").arg((i - 1) / repeat, 8, 10, QChar(u'0')));
            g->FieldByName(QStringLiteral("G35"))->SetAsFloat(1.5 * i);
            // Within a group of three the names end in 1, 2, 0, which is the order of the joined
            // name written by mergeRaw. With repeat 1 all names end in 0.
            g->FieldByName(QStringLiteral("G312"))->SetAsString(QStringLiteral("Товар %1").arg(i % repeat));
            g->Post();
        }
        logs->SuppressEvents = old;
        // Puts the cursor back on item 1, the row on which the Insert benchmark presses its key.
        g->First();
        // The raw table is reloaded too. There UNIQ equals the original item number, which lets
        // the raw statements address a row even after its G32 has changed.
        raw->Execute(QStringLiteral("DELETE FROM \"Tir_tr_D\""));
        raw->Begin();
        for (int i = 1; i <= items; ++i)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Tir_tr_D\" (\"UNIQ\", \"G32\", \"G33\", \"G35\", \"G312\") "
                               "VALUES (?1, ?2, ?3, ?4, ?5)"),
                {i, i, QStringLiteral("87%1").arg((i - 1) / repeat, 8, 10, QChar(u'0')), 1.5 * i,
                 QStringLiteral("Товар %1").arg(i % repeat)});
        raw->Commit();
    }

    void insertRaw(int items)
    {
        raw->Begin();
        // Goes from the last item down, so 999 becomes 1000 before 998 becomes 999 and no two rows
        // share a number along the way. Number 1 is then free for the new row.
        for (int i = items; i >= 1; --i)
            raw->Execute(QStringLiteral("UPDATE \"Tir_tr_D\" SET \"G32\" = ?1 WHERE \"UNIQ\" = ?2"),
                         {i + 1, i});
        raw->Execute(QStringLiteral("INSERT INTO \"Tir_tr_D\" (\"UNIQ\", \"G32\") VALUES (?1, 1)"),
                     {items + 1});
        raw->Commit();
    }

    void mergeRaw(int items, int repeat)
    {
        raw->Begin();
        // Steps over the first item of each group: 1, 4, 7 and so on for repeat 3. The joined name
        // is fixed text that fits groups of three only.
        for (int i = 1; i <= items; i += repeat)
            raw->Execute(
                QStringLiteral("UPDATE \"Tir_tr_D\" SET \"G35\" = ?1, \"G312\" = ?2 WHERE \"UNIQ\" = ?3"),
                {4.5 * i, QStringLiteral("Товар 1,Товар 2,Товар 0"), i});
        // Removes the items that are not first in their group: 2 and 3 go, 4 stays because (4 - 1)
        // % 3 is 0. Of 999 rows, 666 are deleted and 333 remain.
        for (int i = 1; i <= items; ++i)
            if ((i - 1) % repeat != 0)
                raw->Execute(QStringLiteral("DELETE FROM \"Tir_tr_D\" WHERE \"UNIQ\" = ?1"), {i});
        raw->Commit();
    }

    TdmDeliveryLogs *logs = nullptr;
    std::unique_ptr<TSqliteConnection> raw;
    // A counted reference, so reset() in the destructor releases the fixture's hold on the window.
    ComPtr<TFormMagaz> window;

private:
    TTaskMessageHandler m_messages;
};

std::unique_ptr<TMzBench> &mzBench()
{
    return BenchOnce<TMzBench>();
}

void BM_JournalWindowInsert(benchmark::State &state)
{
    TMzBench &b = *mzBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.fill(999, 1);
        state.ResumeTiming();
        int key = Qt::Key_Insert;
        b.window->DetailGridKeyDown(key);
        // Storing the new item belongs to the timed part, just as insertRaw includes its INSERT
        // and commit.
        b.logs->Tir_tr_D->Post();
    }
    // fill() starts each iteration from 999 goods, so one insertion gives 1000 however many
    // iterations ran.
    if (b.logs->Tir_tr_D->RecordCount() != 1000)
        state.SkipWithError("the new item is not there");
}

void BM_JournalWindowInsertRaw(benchmark::State &state)
{
    TMzBench &b = *mzBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.fill(999, 1);
        state.ResumeTiming();
        b.insertRaw(999);
    }
}

void BM_JournalWindowMerge(benchmark::State &state)
{
    TMzBench &b = *mzBench();
    const int items = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Three neighbouring items per code, so the merge has to leave a third of them: 111 of
        // 333, or 333 of 999.
        b.fill(items, 3);
        state.ResumeTiming();
        b.window->N3Click();
    }
    if (b.logs->Tir_tr_D->RecordCount() != items / 3)
        state.SkipWithError("the goods are not merged");
}

// Runs at 999 goods only, the one size at which the merge is compared with plain statements.
void BM_JournalWindowMergeRaw(benchmark::State &state)
{
    TMzBench &b = *mzBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.fill(999, 3);
        state.ResumeTiming();
        b.mergeRaw(999, 3);
    }
    mzBench().reset(); // the last step: the user folders come back
}

// Fifteen iterations a side: the plain statements' time is mostly their
// commit's disk sync, and three of them swung the ratios by one.
BENCHMARK(BM_JournalWindowInsert)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_JournalWindowInsertRaw)->Unit(benchmark::kMillisecond)->Iterations(15);
// 333 and 999 are both multiples of the group size 3, so the items / 3 check is exact. The names
// in the pairs below include the argument and the iteration count and must change with them.
BENCHMARK(BM_JournalWindowMerge)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_JournalWindowMergeRaw)->Unit(benchmark::kMillisecond)->Iterations(15);
const TRatioPair s_mzInsertRatio("journal window: Insert on item 1 of 999 goods (Sqlite)",
                                 "BM_JournalWindowInsert/iterations:15",
                                 "BM_JournalWindowInsertRaw/iterations:15");
const TRatioPair s_mzMergeRatio("journal window: merging 999 goods of 333 codes (Sqlite)",
                                "BM_JournalWindowMerge/999/iterations:15",
                                "BM_JournalWindowMergeRaw/iterations:15");
// Three times the goods, so about 3 means the merge time grows in proportion to them.
const TRatioPair s_mzLinearRatio("journal window: merging 999 goods / 333 goods",
                                 "BM_JournalWindowMerge/999/iterations:15",
                                 "BM_JournalWindowMerge/333/iterations:15");

} // namespace
