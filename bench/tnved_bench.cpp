// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped nomenclature through its module: the check and the rate texts
// of 999 goods codes, the expansion of the largest heading (8524) and a
// search by a word over all codes, each beside the same bound statements on
// the raw SQLite file.
#include "bench/ratios.h"
#include "bench/tnvedbench.h"
#include "data/client/cdsquery.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/ratetexts.h"
#include "reference/nomenclature/tnvedtree.h"

#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

constexpr int s_tnvedCodes = 999;
// The constructor's query spells 2022 out in its SQL, so the two have to change together, or codes
// of one version are looked up in another.
constexpr int s_tnvedVersion = 2022;
const char *const s_tnvedWord = "стали";

// Opens the module's tables, then reads the test codes over a separate read-only connection that
// is closed again at once. Each benchmark makes its own instance before its loop, so neither the
// opening nor this query is timed.
class TTnvedBench : public TTnvedServerBench
{
public:
    TTnvedBench()
    {
        Open();
        sqlite3 *db = raw();
        sqlite3_stmt *s = nullptr;
        // Gives at most 999 ten-character codes in ascending order; a file with fewer gives a
        // shorter list, which is why the "codes" counter reports the real size.
        sqlite3_prepare_v2(db,
                           "select CODE from TNVED4 where VERSION = 2022 and length(CODE) = 10 order by CODE "
                           "limit 999",
                           -1, &s, nullptr);
        // SQLite's text pointer lasts only until the next step, so each code is copied into a
        // string here.
        while (sqlite3_step(s) == SQLITE_ROW)
            codes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    // The tree ids of the heading and of the one after it.
    std::pair<int, int> heading() const
    {
        int first = 0, next = 0;
        dm_tnved->FindTreeId(QStringLiteral("8524"), s_tnvedVersion, first);
        dm_tnved->FindTreeId(QStringLiteral("8525"), s_tnvedVersion, next);
        // Both ids serve as open bounds: the raw query takes ID > first and ID < next, which
        // leaves out the two heading rows themselves.
        return {first, next};
    }

    std::vector<std::string> codes;
};

void BM_TnvedModuleCodes(benchmark::State &state)
{
    TTnvedBench b;
    // A fixed date keeps the check the same whatever day the benchmark runs.
    const TDateTime date = QDateToDateTime(QDate(2024, 3, 1));
    for (auto _ : state) {
        int found = 0;
        for (const std::string &code : b.codes) {
            const QString c = QString::fromLatin1(code);
            // The comparison binds tighter than +=, so this adds 1 when the check answers 0. With
            // the rate text below, a code adds at most 2, so 999 codes give at most 1998.
            found += dm_tnved->CheckTnvedCode(s_tnvedVersion, c, date, false) == 0;
            TTnvRateTexts texts;
            FillRateTexts(dm_tnved->TnvedRateRow(s_tnvedVersion, c), nullptr, texts, QString());
            found += texts[1] != NoRateText();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["codes"] = double(b.codes.size());
}
BENCHMARK(BM_TnvedModuleCodes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TnvedRawCodes(benchmark::State &state)
{
    TTnvedBench b;
    sqlite3 *db = b.raw();
    sqlite3_stmt *check = nullptr, *rates = nullptr;
    sqlite3_prepare_v2(db, "SELECT DBEGIN, DEND FROM TNVED4 WHERE VERSION = ?1 AND CODE = ?2", -1, &check,
                       nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM TNVED WHERE VERSION = ?1 AND CODE = ?2", -1, &rates, nullptr);
    for (auto _ : state) {
        int found = 0;
        // Runs both statements for each code, so 999 codes make 1998 executions. ReadRows resets
        // the statement after reading, which lets the next code be bound to it.
        for (const std::string &code : b.codes)
            for (sqlite3_stmt *s : {check, rates}) {
                sqlite3_bind_int(s, 1, s_tnvedVersion);
                // SQLITE_STATIC makes SQLite keep the pointer without copying; this holds because
                // b.codes is not changed while the statements run.
                sqlite3_bind_text(s, 2, code.c_str(), -1, SQLITE_STATIC);
                found += ReadRows(s);
            }
        benchmark::DoNotOptimize(found);
    }
    // Statements are finalized before the close, since sqlite3_close refuses a connection that
    // still has some.
    for (sqlite3_stmt *s : {check, rates})
        sqlite3_finalize(s);
    sqlite3_close(db);
}
BENCHMARK(BM_TnvedRawCodes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TnvedModuleHeading(benchmark::State &state)
{
    TTnvedBench b;
    const auto [first, next] = b.heading();
    TTnvNode parent(4, 0, first, s_tnvedVersion, QString(), QString(), QString(), QString(), QString());
    TTnvNode end(4, 0, next, s_tnvedVersion, QString(), QString(), QString(), QString(), QString());
    int codes = 0;
    for (auto _ : state) {
        // One iteration is ten expansions, here and in the raw benchmark, so the ratio is
        // unaffected but the printed time is for ten.
        for (int i = 0; i < 10; ++i) {
            ComPtr<ITnvedNodeList> list;
            dm_tnved->Tree->GetNodes(5, false, list.put(), &end, &parent);
            // Zeroed for each expansion, so the counter shows the codes of one expansion and not
            // the sum of ten.
            codes = 0;
            TTnvNode *node = nullptr;
            while (list->Next(&node) == S_OK) {
                codes += !node->ShortName.isEmpty();
                // The nodes handed out by Next are freed by this loop; without the delete each
                // expansion would leak its whole list.
                delete node;
            }
        }
        benchmark::DoNotOptimize(codes);
    }
    state.counters["codes"] = codes;
}
BENCHMARK(BM_TnvedModuleHeading)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TnvedRawHeading(benchmark::State &state)
{
    TTnvedBench b;
    const auto [first, next] = b.heading();
    sqlite3 *db = b.raw();
    sqlite3_stmt *s = nullptr;
    // The LEFT JOIN keeps tree rows that have no match in TNVED4; their G columns come back null
    // and ReadRows does not count them.
    sqlite3_prepare_v2(
        db,
        "SELECT T.VERSION, T.ID, T.CODE, T.LEVEL, T.TEXT, T.LINKID, G.CODE AS G4CODE, G.KR_NAIM, "
        "G.DBEGIN, G.DEND, G.PRIM2 FROM TNVTREE T LEFT JOIN TNVED4 G ON G.VERSION = T.VERSION "
        "AND G.CODE = T.CODE WHERE T.LEVEL = 5 AND (T.VERSION = ?1) and (T.ID > ?2) AND (T.ID < "
        "?3) ORDER BY T.ID",
        -1, &s, nullptr);
    for (auto _ : state) {
        int rows = 0;
        for (int i = 0; i < 10; ++i) {
            sqlite3_bind_int(s, 1, s_tnvedVersion);
            sqlite3_bind_int(s, 2, first);
            sqlite3_bind_int(s, 3, next);
            rows = ReadRows(s);
        }
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}
BENCHMARK(BM_TnvedRawHeading)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TnvedModuleSearch(benchmark::State &state)
{
    TTnvedBench b;
    const QString word = QString::fromUtf8(s_tnvedWord);
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        // Starts null in each iteration and is passed to every FindNext; the single Release after
        // the loop is skipped if it is still null.
        IZRNTnvedSearchRec *hit = nullptr;
        while (dm_tnved->FindNext(s_tnvedVersion, word, &hit) == S_OK)
            ++hits;
        if (hit)
            hit->Release();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
}
BENCHMARK(BM_TnvedModuleSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TnvedRawSearch(benchmark::State &state)
{
    TTnvedBench b;
    sqlite3 *db = b.raw();
    {
        // The inner block ends the life of search, whose destructor finalizes its two statements,
        // before the connection is closed below.
        const TRawTreeSearch search(db, "TEXT");
        // Percent signs on both sides match the word anywhere in TEXT. SQLite's built-in LIKE
        // ignores case for ASCII letters only, so this Cyrillic word matches only in lower case.
        const std::string pattern = std::string("%") + s_tnvedWord + "%";
        // With no limit given, Walk runs one query per hit and a last one that finds no row.
        for (auto _ : state)
            benchmark::DoNotOptimize(search.Walk(pattern, s_tnvedVersion));
    }
    sqlite3_close(db);
}
BENCHMARK(BM_TnvedRawSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

// Each pair sets the module's benchmark first and the raw one second, so a value above 1 is the
// module's extra cost. The names are plain strings: renaming a benchmark means changing them too.
const TRatioPair s_tnvedCodesRatio("nomenclature code checks and rate texts / raw SQLite (goal 3)",
                                   "BM_TnvedModuleCodes", "BM_TnvedRawCodes");
const TRatioPair s_tnvedHeadingRatio("nomenclature heading expansion / raw SQLite (goal 3)",
                                     "BM_TnvedModuleHeading", "BM_TnvedRawHeading");
const TRatioPair s_tnvedSearchRatio("nomenclature search by a word / raw SQLite (goal 3)",
                                    "BM_TnvedModuleSearch", "BM_TnvedRawSearch");

} // namespace
