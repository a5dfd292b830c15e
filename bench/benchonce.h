// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One fixture of a benchmark file made on first use and kept for the file's
// benchmarks, and the loop of a benchmark that prepares a document and counts
// its pages. The last benchmark of the file frees the fixture, so the user
// folders it replaced come back.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

template <class Bench> std::unique_ptr<Bench> &BenchOnce()
{
    static std::unique_ptr<Bench> s_bench;
    if (!s_bench) {
        s_bench = std::make_unique<Bench>();
        // a filtered run may leave out the last step: the workplace goes before the application
        static const bool s_atExit = [] { return std::atexit([] { s_bench.reset(); }) == 0; }();
        (void)s_atExit;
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
