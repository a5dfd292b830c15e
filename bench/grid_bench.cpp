// SPDX-License-Identifier: GPL-3.0-or-later
// A data grid over 100 000 records scrolled from top to bottom a page at a
// time: each frame's model work (the cells the view asks for while it
// paints) must stay well under 2 ms, and the model must read only the rows
// that are shown.
#include "bench/benchapp.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double gridBenchCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::unique_ptr<TDataSet> gridBenchRows(int rows)
{
    auto ds = std::make_unique<TDataSet>();
    ds->AddField<TIntegerField>(QStringLiteral("ID"));
    ds->AddField<TStringField>(QStringLiteral("ND"), 30);
    ds->AddField<TDateField>(QStringLiteral("DATE_DCL"));
    ds->AddField<TStringField>(QStringLiteral("NAME"), 60);
    ds->AddField<TFloatField>(QStringLiteral("SUMMA"));
    ds->CreateDataSet();
    for (int i = 1; i <= rows; ++i) {
        ds->Append();
        ds->Fields(0)->SetAsInteger(i);
        ds->Fields(1)->SetAsString(QStringLiteral("10702020/010124/%1").arg(i, 7, 10, QLatin1Char('0')));
        ds->Fields(2)->SetAsDateTime(45000 + i % 365);
        ds->Fields(3)->SetAsString(QStringLiteral("Получатель %1").arg(i % 977));
        ds->Fields(4)->SetAsFloat(i * 1.25);
        ds->Post();
    }
    ds->First();
    return ds;
}

// One pass over the whole grid, a page per frame; the counters give the
// slowest frame's model time and the cells read per frame.
void BM_GridScrollModelWork(benchmark::State &state)
{
    if (!EnsureBenchApplication()) {
        state.SkipWithError("another benchmark made a GUI application without widgets");
        return;
    }
    const int rows = static_cast<int>(state.range(0));
    auto ds = gridBenchRows(rows);
    TDataSource source;
    source.SetDataSet(ds.get());
    TDBGridEh grid;
    grid.resize(900, 600);
    grid.SetDataSource(&source);
    grid.show();
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32);
    // Warm-up: the first read of a dataset builds its view and the text formats.
    for (int c = 0; c < grid.Model()->columnCount(); ++c)
        benchmark::DoNotOptimize(grid.Model()->data(grid.Model()->index(0, c), Qt::DisplayRole));
    double slowestMs = 0, frames = 0, cells = 0, maxCells = 0;
    std::vector<double> frameMs;
    for (auto _ : state) {
        QScrollBar *bar = grid.verticalScrollBar();
        for (int value = 0;; value = std::min(bar->maximum(), value + bar->pageStep())) {
            bar->setValue(value);
            grid.Model()->ResetCellReads();
            // Thread CPU time: on a loaded machine wall time also counts other processes.
            const double started = gridBenchCpuMs();
            // The model work of a frame: every cell the view would paint.
            const int first = grid.rowAt(0);
            const int last = std::max(first, grid.rowAt(grid.viewport()->height() - 1));
            for (int r = first; r <= last && r >= 0; ++r)
                for (int c = 0; c < grid.Model()->columnCount(); ++c)
                    benchmark::DoNotOptimize(grid.Model()->data(grid.Model()->index(r, c), Qt::DisplayRole));
            frameMs.push_back(gridBenchCpuMs() - started);
            slowestMs = std::max(slowestMs, frameMs.back());
            frames += 1;
            cells += static_cast<double>(grid.Model()->CellReads());
            if (value == bar->maximum())
                break;
        }
        // A real paint of the last page reads no more than the rows on screen.
        grid.Model()->ResetCellReads();
        QPainter painter(&frame);
        grid.viewport()->render(&painter);
        maxCells = std::max(maxCells, static_cast<double>(grid.Model()->CellReads()));
    }
    std::sort(frameMs.begin(), frameMs.end());
    state.counters["slowest_frame_ms"] = slowestMs;
    state.counters["p99_frame_ms"] = frameMs.empty() ? 0 : frameMs[frameMs.size() * 99 / 100];
    state.counters["cells_per_frame"] = frames > 0 ? cells / frames : 0;
    state.counters["cells_painted"] = maxCells;
    if (slowestMs >= 2.0 && qEnvironmentVariableIsEmpty("GRID_BENCH_REPORT_ONLY"))
        state.SkipWithError("a frame's model work took 2 ms or more");
}
BENCHMARK(BM_GridScrollModelWork)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
