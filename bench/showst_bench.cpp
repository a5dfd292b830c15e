// SPDX-License-Identifier: GPL-3.0-or-later
// The rates-and-signs viewer following the nomenclature window: 999
// successive codes shown through UpdateIfVisible, beside the queries the
// viewer's fill runs (the code's row, its other-country rows and the counts
// of the notes in force of the kinds whose indicator asks) asked directly of
// the nomenclature data module with bound values, and those statements bound
// on the raw SQLite file.
#include "bench/ratios.h"
#include "bench/tnvedbench.h"
#include "data/intf/zrn_recordintf.h"
#include "data/client/cdsquery.h"
#include "data/client/cdsquery.h"
#include "framework/core/hostserver.h"
#include "platform/db/field.h"
#include "reference/nomenclature/dm_tnved.h"
#include "platform/db/field.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/fmshowst.h"
#include "reference/nomenclature/showstwindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// Three benchmarks walk the same list of codes at three depths: the viewer service, the data
// module, and prepared statements on the database file. Each builds its own TShowStBench, which
// opens the server and loads the codes before timing begins. The indicator table and ShowStRawTest
// decide, for the two lower levels, which note counts a code needs, so both follow one rule. The
// ratios chain the levels, with the data module queries serving as baseline for the viewer and as
// the measured side against the raw file.
constexpr int s_showStCodes = 999;
constexpr int s_showStVersion = 2022;

// The first 999 ten-digit codes of the version, in the order of the tree.
std::vector<std::string> ShowStCodes(sqlite3 *db)
{
    std::vector<std::string> codes;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(
        db, "select CODE from TNVED4 where VERSION = ?1 and length(CODE) = 10 order by CODE limit ?2", -1, &s,
        nullptr);
    sqlite3_bind_int(s, 1, s_showStVersion);
    sqlite3_bind_int(s, 2, s_showStCodes);
    // SQLite's text pointer is valid only until the next step, so each code is copied into a
    // std::string at once.
    while (sqlite3_step(s) == SQLITE_ROW)
        codes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return codes;
}

// Reads the codes in the constructor through a raw handle that is closed straight away; a
// benchmark needing raw access later asks for a handle of its own and closes it itself.
class TShowStBench : public TTnvedServerBench
{
public:
    TShowStBench()
    {
        Open();
        sqlite3 *db = raw();
        codes = ShowStCodes(db);
        sqlite3_close(db);
    }
    std::vector<std::string> codes;
};

void BM_ShowStFollow999(benchmark::State &state)
{
    TShowStBench b;
    ComPtr<IZRNShowStWindowEx> service;
    b.server->QueryInterface(IIDOf<IZRNShowStWindowEx>, reinterpret_cast<void **>(service.put()));
    // A shorter list would make the time incomparable with a full pass of 999, so the run is
    // reported as an error instead.
    if (!service || b.codes.size() != s_showStCodes) {
        state.SkipWithError("no rates window service or too few codes");
        return;
    }
    std::vector<QString> codes;
    for (const std::string &c : b.codes)
        codes.push_back(QString::fromStdString(c));
    // The window is opened on the first code and pending events are handled before timing, leaving
    // only the following of codes in the loop.
    service->Show(s_showStVersion, codes.front(), QStringLiteral("код"));
    QCoreApplication::processEvents();
    int shown = 0;
    for (auto _ : state) {
        shown = 0;
        // Counts the calls that return 0. The counter restarts with each pass, so a pass in which
        // every call returns 0 reports 999, not the sum over three iterations.
        for (const QString &code : codes)
            shown += service->UpdateIfVisible(s_showStVersion, code, QStringLiteral("код")) == 0;
        benchmark::DoNotOptimize(shown);
    }
    service->Close();
    state.counters["shown"] = shown;
}
BENCHMARK(BM_ShowStFollow999)->Unit(benchmark::kMillisecond)->Iterations(3);

// The indicator fields whose test passes ask for the count of notes in force.
struct TShowStRawKind
{
    // Bound as PRIZNAK in the note count and passed as the kind to HasRateVariants.
    int kind;
    const char *field;
    int test; // 0: = 1, 1: odd, 2: bit 1, 3: bit 2, 4: > 0
};
// KLASS_PR stands here twice with different bits: a value of 1 asks for kind 14, 2 asks for kind
// 27, and 3 asks for both.
constexpr TShowStRawKind s_showStRawKinds[] = {
    {0, "EXP_PR", 0},     {6, "LICEXP_PR", 1},   {21, "REG_PR", 0},    {8, "KVOTAEXP_PR", 0},
    {27, "KLASS_PR", 3},  {34, "PENEXP_PR", 4},  {1, "IMP_PR", 0},     {19, "IMPDEMP_PR", 0},
    {2, "AKC_PR", 0},     {3, "NDS_PR", 0},      {4, "DEPOSIT_PR", 0}, {7, "LICIMP_PR", 4},
    {28, "MARK_PR", 4},   {33, "TRACE_PR", 4},   {13, "DOUBLE_PR", 0}, {5, "NOPREF_PR", 0},
    {32, "PREF92_PR", 0}, {9, "KVOTAIMP_PR", 0}, {11, "SAFETY_PR", 4}, {14, "KLASS_PR", 2},
    {35, "PENIMP_PR", 4}, {15, "OTHER_PR", 4},
};

// A value of 2 passes tests 3 and 4 only; 3 passes all but test 0. Zero fails every test, which
// lets callers use 0 for a missing or empty indicator.
bool ShowStRawTest(int test, int v)
{
    switch (test) {
    case 0:
        return v == 1;
    case 1:
        return v % 2 != 0;
    case 2:
        return v & 1;
    case 3:
        return v & 2;
    default:
        return v > 0;
    }
}

void BM_ShowStFollow999Raw(benchmark::State &state)
{
    TShowStBench b;
    sqlite3 *db = b.raw();
    sqlite3_stmt *row = nullptr, *countries = nullptr, *notes = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM TNVED WHERE VERSION = ?1 AND CODE = ?2", -1, &row, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM TNVEDCC WHERE VERSION = ?1 AND CODE = ?2 AND PRZ = 30", -1,
                       &countries, nullptr);
    // Codes are compared as text, with the upper bound filled up with nines to ten digits. A note
    // with CODEMIN 8703 and no CODEMAX covers up to 8703999999, so 8703231981 matches. The start
    // date is inclusive, the end date exclusive, and a NULL date leaves that side open. PRIM must
    // be positive except for kinds 15 and 30.
    sqlite3_prepare_v2(db,
                       "SELECT COUNT(*) FROM TNVEDALL WHERE VERSION = ?1 AND PRIZNAK = ?2 "
                       "AND ((PRIZNAK = 15 OR PRIZNAK = 30) OR (PRIM > 0)) AND CODEMIN <= ?3 "
                       "AND (((CODEMAX is NULL) AND (SUBSTR(CODEMIN || '9999999999', 1, 10) >= ?3)) "
                       "or ((CODEMAX is not NULL) AND (SUBSTR(CODEMAX || '9999999999', 1, 10) >= ?3))) "
                       "AND ((DBEGIN IS NULL) OR (?4 >= DBEGIN)) AND ((DEND IS NULL) OR (?4 < DEND))",
                       -1, &notes, nullptr);
    std::vector<int> indicatorColumns;
    for (const TShowStRawKind &k : s_showStRawKinds) {
        // Column positions are looked up once, ignoring case. A field absent from the table keeps
        // -1, its indicator then stays 0 and no count is run for it.
        int column = -1;
        for (int c = 0, n = sqlite3_column_count(row); c < n; ++c)
            if (sqlite3_stricmp(sqlite3_column_name(row, c), k.field) == 0)
                column = c;
        indicatorColumns.push_back(column);
    }
    // Kept in a variable that outlives the loop because the statement binds its buffer without
    // copying.
    const std::string now = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
    for (auto _ : state) {
        int read = 0;
        for (const std::string &code : b.codes) {
            sqlite3_bind_int(row, 1, s_showStVersion);
            sqlite3_bind_text(row, 2, code.c_str(), -1, SQLITE_STATIC);
            // Starts from zeros for each code, so a code without a row asks for no notes and
            // inherits nothing from the one before.
            std::vector<int> indicators(indicatorColumns.size(), 0);
            while (sqlite3_step(row) == SQLITE_ROW) {
                // Fetches every column as text, so the whole row is really read; NULL values are
                // not counted.
                for (int c = 0, n = sqlite3_column_count(row); c < n; ++c)
                    read += sqlite3_column_text(row, c) != nullptr;
                for (size_t i = 0; i < indicatorColumns.size(); ++i)
                    if (indicatorColumns[i] >= 0)
                        indicators[i] = sqlite3_column_int(row, indicatorColumns[i]);
            }
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the next code depends on this.
            sqlite3_reset(row);
            sqlite3_bind_int(countries, 1, s_showStVersion);
            sqlite3_bind_text(countries, 2, code.c_str(), -1, SQLITE_STATIC);
            read += ReadRows(countries);
            for (size_t i = 0; i < indicators.size(); ++i) {
                if (!ShowStRawTest(s_showStRawKinds[i].test, indicators[i]))
                    continue;
                sqlite3_bind_int(notes, 1, s_showStVersion);
                sqlite3_bind_int(notes, 2, s_showStRawKinds[i].kind);
                sqlite3_bind_text(notes, 3, code.c_str(), -1, SQLITE_STATIC);
                sqlite3_bind_text(notes, 4, now.c_str(), -1, SQLITE_STATIC);
                read += ReadRows(notes);
            }
        }
        benchmark::DoNotOptimize(read);
    }
    // All statements must be finalized first, otherwise sqlite3_close reports the database as busy
    // and leaves it open.
    sqlite3_finalize(row);
    sqlite3_finalize(countries);
    sqlite3_finalize(notes);
    sqlite3_close(db);
}
BENCHMARK(BM_ShowStFollow999Raw)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same queries asked of the nomenclature data module directly, each with
// its values bound: the code's row, its other-country rows and the note
// counts of the kinds whose indicator asks.
void BM_ShowStFollow999Queries(benchmark::State &state)
{
    TShowStBench b;
    std::vector<QString> codes;
    for (const std::string &c : b.codes)
        codes.push_back(QString::fromStdString(c));
    for (auto _ : state) {
        int read = 0;
        for (const QString &code : codes) {
            // Both queries are opened anew for each code and released at the end of its round,
            // unlike the raw version, which reuses prepared statements.
            std::unique_ptr<TcdsQuery> row = dm_tnved->OpenTnvedRow(s_showStVersion, code);
            std::unique_ptr<TcdsQuery> countries =
                dm_tnved->OpenTnvedCCRow(s_showStVersion, code, QStringLiteral("???"));
            read += countries->RecordCount();
            const TDateTime now = NowDateTime();
            for (const TShowStRawKind &k : s_showStRawKinds) {
                const TField *f = row->FindField(QLatin1String(k.field));
                // A missing or NULL field is skipped, matching the raw version, where it reads as
                // 0 and fails the test.
                if (f && !f->IsNull() && ShowStRawTest(k.test, f->AsInteger()))
                    read +=
                        dm_tnved->HasRateVariants(s_showStVersion, k.kind, code, now, QStringLiteral("643"));
            }
        }
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_ShowStFollow999Queries)->Unit(benchmark::kMillisecond)->Iterations(3);

// The names must match the registered benchmarks. The queries are the second name here and the
// first in the next pair, so the two ratios together span viewer to raw file.
const TRatioPair
    s_showStRatio("rates viewer: 999 codes followed / their record and note-count queries (goal 3)",
                  "BM_ShowStFollow999", "BM_ShowStFollow999Queries");
const TRatioPair s_showStRawRatio("rates viewer: their queries through the data module / on the raw file",
                                  "BM_ShowStFollow999Queries", "BM_ShowStFollow999Raw");

} // namespace
