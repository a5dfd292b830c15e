// SPDX-License-Identifier: GPL-3.0-or-later
// The nomenclature window on a generated nomenclature of 16 000 codes (the
// shipped one with a last section of generated headings): locating the last
// code in a new tree, and walking 50 hits of a search, each beside the bound
// statements they run on the raw SQLite file.
#include "bench/tnvedbench.h"
#include "bench/ratios.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/fmtnved.h"
#include "reference/nomenclature/tnvedtree.h"
#include "reference/nomenclature/tnvedtreeview.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtWidgets/QComboBox>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

constexpr int s_windowCodes = 16000;
constexpr int s_windowVersion = 2022;
constexpr int s_windowHits = 50;

// Adds a section of generated headings and codes after the last row of 2022
// until the version holds 16 000 codes; answers the last code.
std::string WindowGenerate(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const auto scalar = [db](const char *sql) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        const int v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
        sqlite3_finalize(s);
        return v;
    };
    int id = scalar("select max(ID) from TNVTREE where VERSION = 2022");
    int codes = scalar("select count(*) from TNVTREE where VERSION = 2022 and length(CODE) = 10");
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *tree = nullptr, *goods = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into TNVTREE (VERSION, ID, CODE, LEVEL, TEXT) values (2022, ?1, ?2, ?3, ?4)",
                       -1, &tree, nullptr);
    sqlite3_prepare_v2(
        db, "insert into TNVED4 (VERSION, CODE, KR_NAIM, DBEGIN) values (2022, ?1, ?2, '2022-01-01')", -1,
        &goods, nullptr);
    const auto row = [&](const std::string &code, int level, const std::string &text) {
        sqlite3_bind_int(tree, 1, ++id);
        if (code.empty())
            sqlite3_bind_null(tree, 2);
        else
            sqlite3_bind_text(tree, 2, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(tree, 3, level);
        sqlite3_bind_text(tree, 4, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(tree);
        sqlite3_reset(tree);
        if (!code.empty()) {
            sqlite3_bind_text(goods, 1, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(goods, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(goods);
            sqlite3_reset(goods);
        }
    };
    row("", 2, "РАЗДЕЛ XXIII. УЧЕБНЫЕ ПОЗИЦИИ");
    row("", 3, "ГРУППА 98. УЧЕБНЫЕ ПОЗИЦИИ");
    std::string last;
    for (int heading = 0; codes < s_windowCodes; ++heading) {
        const std::string h = std::to_string(9800 + heading);
        row(h, 4, "УЧЕБНАЯ ТОВАРНАЯ ПОЗИЦИЯ " + h);
        for (int c = 0; c < 100 && codes < s_windowCodes; ++c, ++codes) {
            char code[16];
            std::snprintf(code, sizeof code, "%s%06d", h.c_str(), c * 10);
            last = code;
            row(last, 5, "- учебный код " + last);
        }
    }
    sqlite3_finalize(tree);
    sqlite3_finalize(goods);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return last;
}

class TWindowBench : public TTnvedServerBench
{
public:
    TWindowBench()
    {
        const QString shipped = file;
        file = m_home.filePath(QStringLiteral("tnved-16000.db3"));
        QFile::copy(shipped, file);
        QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        last = WindowGenerate(file);
        Open();
    }

    std::string last;
};

void BM_TnvedWindowLocateLast(benchmark::State &state)
{
    TWindowBench b;
    const QString code = QString::fromStdString(b.last);
    const auto locate = [&code] {
        TVirtualTnvedTree tree;
        // as wide as in the window: a hidden tree of its own default size wraps every text
        tree.resize(1116, 560);
        tree.Build(true);
        return tree.LocateCode(code, s_windowVersion);
    };
    // once before: what the process does only once (the style's plugins and
    // icons, the fonts, the driver's prepared statements) is not the locate's,
    // as the raw statements are prepared before their loop
    locate();
    int requests = 0;
    for (auto _ : state) {
        // the locate alone, in a new tree: making and freeing the widget are not its cost
        state.PauseTiming();
        auto tree = std::make_unique<TVirtualTnvedTree>();
        tree->resize(1116, 560);
        tree->Build(true);
        state.ResumeTiming();
        const bool found = tree->LocateCode(code, s_windowVersion);
        state.PauseTiming();
        requests = tree->Model()->NodeListRequests();
        tree.reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(found);
        if (!found)
            state.SkipWithError("the last code was not found");
    }
    state.counters["node lists"] = requests;
}
BENCHMARK(BM_TnvedWindowLocateLast)->Unit(benchmark::kMillisecond)->Iterations(50);

// The statements of the locate: the code's row, then the four levels on its path.
void BM_TnvedWindowLocateRaw(benchmark::State &state)
{
    TWindowBench b;
    sqlite3 *db = b.raw();
    sqlite3_stmt *find = nullptr, *level = nullptr;
    sqlite3_prepare_v2(db, "select ID from TNVTREE where VERSION = ?1 and CODE = ?2 limit 1", -1, &find,
                       nullptr);
    sqlite3_prepare_v2(
        db,
        "SELECT T.VERSION, T.ID, T.CODE, T.LEVEL, T.TEXT, T.LINKID, G.CODE AS G4CODE, G.KR_NAIM, "
        "G.DBEGIN, G.DEND, G.PRIM2 FROM TNVTREE T LEFT JOIN TNVED4 G ON G.VERSION = T.VERSION "
        "AND G.CODE = T.CODE WHERE T.LEVEL = ?1 AND (T.VERSION = ?2) and (T.ID > ?3) ORDER BY T.ID",
        -1, &level, nullptr);
    // the ids of the path: the last section, group and heading
    int path[3] = {0, 0, 0};
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "select max(ID) from TNVTREE where VERSION = 2022 and LEVEL = ?1", -1, &s,
                           nullptr);
        for (int i = 0; i < 3; ++i) {
            sqlite3_bind_int(s, 1, i + 2);
            sqlite3_step(s);
            path[i] = sqlite3_column_int(s, 0);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    for (auto _ : state) {
        int rows = 0;
        sqlite3_bind_int(find, 1, s_windowVersion);
        sqlite3_bind_text(find, 2, b.last.c_str(), -1, SQLITE_STATIC);
        rows += ReadRows(find);
        const int starts[4] = {0, path[0], path[1], path[2]};
        for (int l = 0; l < 4; ++l) {
            sqlite3_bind_int(level, 1, l + 2);
            sqlite3_bind_int(level, 2, s_windowVersion);
            sqlite3_bind_int(level, 3, starts[l]);
            rows += ReadRows(level);
        }
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(find);
    sqlite3_finalize(level);
    sqlite3_close(db);
}
BENCHMARK(BM_TnvedWindowLocateRaw)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_TnvedWindowSearch50(benchmark::State &state)
{
    TWindowBench b;
    TfmTnved *w = TfmTnved::CreateEx(s_windowVersion, nullptr, nullptr, QStringLiteral("9800"), false, true);
    const ComPtr<IZRNWindow> held(w->AsWindow());
    QCoreApplication::sendPostedEvents();
    for (auto _ : state) {
        w->cbSearch->setEditText(QStringLiteral("9800"));
        w->btnSearchNextClick(w->btnSearch);
        for (int i = 1; i < s_windowHits; ++i)
            w->btnSearchNextClick(w->btnSearchNext);
        benchmark::DoNotOptimize(w->SearchState());
    }
}
BENCHMARK(BM_TnvedWindowSearch50)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TnvedWindowSearchRaw(benchmark::State &state)
{
    TWindowBench b;
    sqlite3 *db = b.raw();
    {
        const TRawTreeSearch search(db, "CODE");
        for (auto _ : state)
            benchmark::DoNotOptimize(search.Walk("9800%", s_windowVersion, s_windowHits));
    }
    sqlite3_close(db);
}
BENCHMARK(BM_TnvedWindowSearchRaw)->Unit(benchmark::kMillisecond)->Iterations(5);

const TRatioPair
    s_windowLocateRatio("nomenclature tree: the last of 16 000 codes located / its level queries (goal 3)",
                        "BM_TnvedWindowLocateLast", "BM_TnvedWindowLocateRaw");
const TRatioPair s_windowSearchRatio("nomenclature window: 50 search hits / the LIKE statements (goal 3)",
                                     "BM_TnvedWindowSearch50", "BM_TnvedWindowSearchRaw");

} // namespace
