// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One fixture of a benchmark file made on first use and kept for the file's
// benchmarks, and the loop of a benchmark that prepares a document and counts
// its pages. The last benchmark of the file frees the fixture, so the user
// folders it replaced come back.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

// Runs `end` (a lambda without captures) at the program's exit, once per place
// that calls it: a filtered run may leave out the step that frees a fixture.
// Called once the fixture is made, so after the statics it made, the handler
// runs before them and before the application ends.
template <class End> void BenchEndAtExit(End end)
{
    static const bool s_registered = std::atexit(end) == 0;
    (void)s_registered;
}

template <class Bench> std::unique_ptr<Bench> &BenchOnce()
{
    static std::unique_ptr<Bench> s_bench;
    if (!s_bench) {
        s_bench = std::make_unique<Bench>();
        BenchEndAtExit([] { s_bench.reset(); });
    }
    return s_bench;
}

template <class Bench> void BenchRunPages(benchmark::State &state, int (Bench::*run)(), bool last)
{
    Bench &b = *BenchOnce<Bench>();
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = (b.*run)());
    state.counters["pages"] = double(pages);
    if (last)
        BenchOnce<Bench>().reset();
}
