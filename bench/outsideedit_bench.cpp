// SPDX-License-Identifier: GPL-3.0-or-later
// The additional-information editor on a declaration of 999 goods items with
// five DCLDINFO records each (4995 rows): switching the point (the grid's
// columns made again, the layout kept, the range set) and switching the goods
// item (the range set again), each beside the raw query of one point's range
// of one goods item read into memory.
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/outtypes.h"
#include "framework/controls/zrn_controls.h"
#include "framework/grids/dbgrid.h"
#include "printing/supplements/outsideedit.h"
#include "printing/supplements/supplementsinstall.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Three benchmarks share one fixture, which BenchOnce builds and the query run drops, so that run
// has to stay last in registration order. The fixture gives each goods item its five records in
// DCLDINFO and leaves the data module on the filled declaration. OutsideEditBenchRun then either
// times rangeQuery or opens the editor once and times the switches made inside it. The two ratio
// pairs at the end name the timings to compare.
const QString s_outsideBenchNd = QStringLiteral("10702020/100125/0000999");
constexpr int s_outsideBenchGoods = 999;
// Kind 03 stands twice, so a range of 03 holds two rows per goods item and the other kinds one.
// The query run indexes this array with i % 5, so a change of its length needs a change there too.
const char *const s_outsideBenchKinds[] = {"02", "03", "03", "04", "05"};

class TOutsideEditBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TOutsideEditBench()
    {
        // The global dm only borrows the module; m_wp owns it, so dm may be used only while this
        // fixture lives.
        dm = m_wp.dm.get();
        InstallSupplements();
        m_wp.MakeDeclaration(
            s_outsideBenchNd, {{QStringLiteral("TYP_DCL"), 40}}, s_outsideBenchGoods, [](int g32) {
                return QVariantMap{{QStringLiteral("G33"), QStringLiteral("8703231981")},
                                   {QStringLiteral("G312"), QStringLiteral("ТОВАР %1").arg(g32)}};
            });
        TcdsTable *t = dm->DCLDINFO;
        if (!t->Active())
            t->Open();
        // The lock, the disabled controls and the batch enclose all the appends and are undone in
        // reverse order below. An early return added in between would leave the table locked and
        // its controls off.
        dm->PushChangeLock(true);
        t->DisableControls();
        t->BeginBatchPost();
        // Not restarted per goods item: item 1 gets 1 to 5, item 2 gets 6 to 10, and item 999 ends
        // at 4995.
        int uniq = 0;
        for (int g = 1; g <= s_outsideBenchGoods; ++g)
            for (const char *kind : s_outsideBenchKinds) {
                t->Append();
                t->FieldByName(QStringLiteral("ND"))->SetAsString(s_outsideBenchNd);
                t->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
                t->FieldByName(QStringLiteral("NGR"))->SetAsString(QStringLiteral("31"));
                t->FieldByName(QStringLiteral("TYP_NGR"))->SetAsString(QString::fromLatin1(kind));
                t->FieldByName(QStringLiteral("G32G"))->SetAsInteger(0);
                t->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(++uniq);
                t->FieldByName(QStringLiteral("TEXT1"))->SetAsString(QStringLiteral("КОНТ-%1").arg(uniq));
                t->Post();
            }
        t->EndBatchPost();
        t->EnableControls();
        dm->PopChangeLock();
        dm->LocateDecl(s_outsideBenchNd);
    }

    // The point's rows of the goods item, read into a query's memory.
    static int rangeQuery(const QString &kind, int g32)
    {
        // names.Text puts the table into %0 and the listed fields into %1 to %6 by position, so
        // the text and the list have to be changed together.
        const TSchemaSqlNames names(dm->DCLDINFO);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->DCLDINFO);
        q->ConvertQuotes = false;
        q->SetSQLText(names.Text(QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND AND %2 = :NGR AND %3 = :TYP "
                                                "AND %4 = :G32 ORDER BY %5, %6"),
                                 {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("TYP_NGR"),
                                  QStringLiteral("G32"), QStringLiteral("G32G"), QStringLiteral("UNIQ")}));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_outsideBenchNd);
        q->ParamByName(QStringLiteral("NGR"))->SetValue(QStringLiteral("31"));
        q->ParamByName(QStringLiteral("TYP"))->SetValue(kind);
        q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
        q->Open();
        // The count gives the caller a result to pass to DoNotOptimize.
        return q->RecordCount();
    }
};

enum class TOutsideBenchStep { Point, Goods, Query };

void OutsideEditBenchRun(benchmark::State &state, TOutsideBenchStep step)
{
    // Called before the timed loops, so building the rows is not part of any result.
    BenchOnce<TOutsideEditBench>();
    dm->Doblist->First();
    if (step == TOutsideBenchStep::Query) {
        int i = 0;
        for (auto _ : state) {
            // Raised before use: the first pass reads kind 03 of goods item 2, and pass 5 reads
            // kind 02 of goods item 6. The 200 passes thus touch goods items 2 to 201.
            ++i;
            benchmark::DoNotOptimize(TOutsideEditBench::rangeQuery(
                QString::fromLatin1(s_outsideBenchKinds[i % 5]), 1 + i % s_outsideBenchGoods));
        }
        BenchOnce<TOutsideEditBench>().reset(); // the last step: the user folders come back
        return;
    }
    // the whole measurement runs inside the open editor
    BenchInOutsideEditor([&state, step](TfmOutsideEdit &e) {
        long long rows = 0;
        for (auto _ : state) {
            // The goods run passes 2 while the cursor is before the last goods item and 0 once it
            // is there, so the loop has a case for the end of the list.
            if (step == TOutsideBenchStep::Point)
                e.ButtonSet->SelectNext();
            else
                e.NavigateGoods(dm->Doblist->RecNo() >= s_outsideBenchGoods ? 0 : 2);
            rows += e.EditTable->RecordCount();
        }
        // A mean over all passes, as the points differ in their number of rows; the casts keep its
        // fraction. The column count below is that of the last point shown.
        state.counters["rows"] = double(rows) / double(state.iterations());
        state.counters["columns"] = e.Grid->ColumnCount();
    });
}

// Registration is done by the initialiser of this constant, before main starts.
const bool s_outsideEditRegistered = [] {
    using S = TOutsideBenchStep;
    benchmark::RegisterBenchmark("BM_OutsideEditSwitchPoint", OutsideEditBenchRun, S::Point)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(600);
    benchmark::RegisterBenchmark("BM_OutsideEditSwitchGoods", OutsideEditBenchRun, S::Goods)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(200);
    // The fixed count also keeps the library from entering the body for trial runs, each of which
    // would end by dropping the fixture.
    benchmark::RegisterBenchmark("BM_OutsideEditRangeQuery", OutsideEditBenchRun, S::Query)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(200);
    // The names have to equal the registered ones letter for letter.
    TRatioPair("supplement editor: point switch, 999 goods x 5 records / range query (goal 3)",
               "BM_OutsideEditSwitchPoint", "BM_OutsideEditRangeQuery");
    TRatioPair("supplement editor: goods item switch, 999 goods x 5 records / range query (goal 3)",
               "BM_OutsideEditSwitchGoods", "BM_OutsideEditRangeQuery");
    return true;
}();

} // namespace
