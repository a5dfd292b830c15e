// SPDX-License-Identifier: GPL-3.0-or-later
// 10 000 country look-ups (GetCountryField) beside the same bound SELECT by
// key on the raw SQLite file; the DTS list of box 44 kinds computed and cached.
#include "bench/nsibench.h"
#include "bench/ratios.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/g44docs.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int s_countryLookups = 10000;
// The loops pick a code with i % 6, so that number has to follow the length of this list. Over 10
// 000 look-ups the first four codes are asked 1667 times and the last two 1666 times.
const char *const s_countryCodes[] = {"643", "112", "398", "417", "051", "999"};

void BM_CountryFieldLookups(benchmark::State &state)
{
    // The fixture is built before the loop and stays out of the measured time.
    TNsiBench b;
    for (auto _ : state) {
        int found = 0;
        // Counts the answers that are not empty; the sum gives the compiler a result it cannot
        // drop.
        for (int i = 0; i < s_countryLookups; ++i)
            found += GetCountryField(QString::fromLatin1(s_countryCodes[i % 6]), QStringLiteral("KRNAIM"),
                                     QString())
                             .isEmpty()
                         ? 0
                         : 1;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_CountryFieldLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CountryRawLookups(benchmark::State &state)
{
    TNsiBench b;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(b.file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    // The statement is prepared once and then bound, stepped and reset for each key, so parsing
    // the SQL is not part of the loop.
    sqlite3_prepare_v2(db, "SELECT KRNAIM FROM OKSMT WHERE KOD = ?1", -1, &stmt, nullptr);
    for (auto _ : state) {
        int found = 0;
        for (int i = 0; i < s_countryLookups; ++i) {
            // SQLITE_STATIC lets SQLite use the text without copying it, which holds because the
            // codes are string literals.
            sqlite3_bind_text(stmt, 1, s_countryCodes[i % 6], -1, SQLITE_STATIC);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                found +=
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))).isEmpty()
                        ? 0
                        : 1;
            // A statement that has been stepped must be reset before it takes a new binding;
            // otherwise the next bind fails and the old key stays.
            sqlite3_reset(stmt);
        }
        benchmark::DoNotOptimize(found);
    }
    // The statement goes first, since sqlite3_close() refuses to close a connection that still has
    // one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_CountryRawLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DtsCodeListComputed(benchmark::State &state)
{
    TNsiBench b;
    for (auto _ : state) {
        // Without the clearing, the iterations after the first would measure the cache.
        ClearDtsG44CodeCache();
        benchmark::DoNotOptimize(GetDtsG44CodeList());
    }
}
BENCHMARK(BM_DtsCodeListComputed)->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_DtsCodeListCached(benchmark::State &state)
{
    TNsiBench b;
    ClearDtsG44CodeCache();
    // This call fills the cache, so that even the first timed iteration finds the list ready.
    GetDtsG44CodeList();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetDtsG44CodeList());
}
BENCHMARK(BM_DtsCodeListCached)->Unit(benchmark::kMicrosecond)->Iterations(50);

const TRatioPair s_countryRatio("country look-ups / raw bound SELECT (goal 3)", "BM_CountryFieldLookups",
                                "BM_CountryRawLookups");
const TRatioPair s_dtsListRatio("DTS kinds list cached / computed (the second comes from the cache)",
                                "BM_DtsCodeListCached", "BM_DtsCodeListComputed");

} // namespace
