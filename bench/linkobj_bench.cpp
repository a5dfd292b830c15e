// SPDX-License-Identifier: GPL-3.0-or-later
// A grid of 10 000 linked rows painted page by page from top to bottom, with
// the document link attached and without it (the same grid with a plain
// column in its place): the link's frame time stays within twice the plain one.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "declaration/pickers/linkobj.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <memory>

namespace {

// Measures what a document link costs when a grid is scrolled. This function fills a table whose
// rows differ in their document fields, and LinkBenchScroll puts it under a three-column grid and
// renders one page after another into an image. The two benchmarks differ only in the third
// column: made with the link object, or a plain DOCIDTYPE_P column. The table is filled and the
// grid shown before the timed loop, so just the scrolling and painting count.
std::unique_ptr<TcdsTable> linkBenchRows(int rows)
{
    auto t = std::make_unique<TcdsTable>();
    t->TableName = QStringLiteral("LINKS");
    t->AddField<TIntegerField>(QStringLiteral("UNIQ"));
    t->AddField<TStringField>(QStringLiteral("NAME"), 40);
    for (const char *name : {"DOCID_P", "DOCIDTYPE_P", "ARCHID_P", "ARCHDOCID_P", "ARCHINVDOCID_P"})
        t->AddField<TStringField>(QLatin1String(name), 36);
    t->CreateDataSet();
    TField *docId = t->FieldByName(QStringLiteral("DOCID_P"));
    TField *docType = t->FieldByName(QStringLiteral("DOCIDTYPE_P"));
    TField *archive = t->FieldByName(QStringLiteral("ARCHID_P"));
    for (int i = 1; i <= rows; ++i) {
        t->Append();
        t->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(i);
        t->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Документ %1").arg(i));
        // linked, loaded, kept in the archive and unlinked rows in turn
        if (i % 4 != 3) {
            // Row 5 gets {00000005-0000-0000-0000-000000000000}. In each four rows the first has
            // type X, the second type A with an archive number, the third no document, and the
            // fourth type A without an archive number.
            docId->SetAsString(
                QStringLiteral("{%1-0000-0000-0000-000000000000}").arg(i, 8, 10, QLatin1Char('0')));
            docType->SetAsString(i % 4 == 1 ? QStringLiteral("X") : QStringLiteral("A"));
        }
        if (i % 4 == 2)
            archive->SetAsString(QStringLiteral("a%1").arg(i));
        t->Post();
    }
    t->First();
    return t;
}

void LinkBenchScroll(benchmark::State &state, bool linked)
{
    if (!EnsureBenchApplication()) {
        state.SkipWithError("another benchmark made a GUI application without widgets");
        return;
    }
    // The link is given plain pointers to the table and the grid. Locals are destroyed in reverse
    // order, so the link goes first, then the grid, the source and the table; keep the
    // declarations in this order.
    auto table = linkBenchRows(10000);
    TDataSource source;
    source.SetDataSet(table.get());
    TDBGridEh grid;
    grid.resize(900, 600);
    grid.SetDataSource(&source);
    grid.ClearColumns();
    grid.AddColumn(QStringLiteral("NAME"));
    grid.AddColumn(QStringLiteral("UNIQ"));
    std::unique_ptr<TLinkObj> link;
    if (linked)
        link = std::make_unique<TLinkObj>(QStringLiteral("OPIS"), QString(), 0, table.get(), &grid, false,
                                          nullptr, 0, QStringLiteral("UNIQ"), QStringLiteral("_P"));
    else
        grid.AddColumn(QStringLiteral("DOCIDTYPE_P")); // the same number of columns
    grid.show();
    // Made after show(), so that the image takes the size of the viewport as it is displayed.
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32);
    double frames = 0;
    for (auto _ : state) {
        QScrollBar *bar = grid.verticalScrollBar();
        // The step is cut to the maximum, so the last page is painted exactly once and ends the
        // loop. With a maximum of 95 and a page step of 20 the positions are 0, 20, 40, 60, 80 and
        // 95. A maximum of 0 gives one frame. The page step must be positive for the loop to
        // advance.
        for (int value = 0;; value = std::min(bar->maximum(), value + bar->pageStep())) {
            bar->setValue(value);
            QPainter painter(&frame);
            grid.viewport()->render(&painter);
            frames += 1;
            if (value == bar->maximum())
                break;
        }
    }
    // Averaged over the iterations: 18 frames in 3 passes are reported as 6.
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

void BM_LinkGridScroll(benchmark::State &state)
{
    LinkBenchScroll(state, true);
}

void BM_PlainGridScroll(benchmark::State &state)
{
    LinkBenchScroll(state, false);
}

BENCHMARK(BM_LinkGridScroll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainGridScroll)->Unit(benchmark::kMillisecond)->Iterations(3);
// The names carry the fixed iteration count, so they must change along with Iterations(3).
const TRatioPair s_linkGridRatio("grid of 10 000 rows with the document link / without (goal 2)",
                                 "BM_LinkGridScroll/iterations:3", "BM_PlainGridScroll/iterations:3");

} // namespace
