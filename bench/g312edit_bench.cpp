// SPDX-License-Identifier: GPL-3.0-or-later
// The goods description editor of box 31 on a goods item of 999
// characteristics in 100 groups (loaded, previewed, its descriptions saved
// and its numbering fixed), and the box 31 text rebuilt over 999 goods items,
// each beside the same rows read and written by plain bound statements
// through the SQLite C API.
#include "bench/benchonce.h"
#include "bench/benchsqlite.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "declaration/goods/g312edit.h"
#include "declaration/goods/g312services.h"
#include "printing/texts/printsinstall.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// Measures the box 31 description editor and the rebuilding of box 31 texts, each against
// hand-written SQL doing comparable reading and writing on the same rows. The fixture fills a
// declaration through an SQLite connection of its own, then has the program's dataset reload it.
// The editor pair works on item 1, the large one, and the rebuild pair walks all 999 items. The
// editor runs close the gaps in the group numbers, so spreadGroups opens them again before each
// one, outside the timing. The last benchmark frees the shared fixture, which makes the order of
// registration matter.
constexpr int s_g312Groups = 100;
constexpr int s_g312Items = 999;
const char *const s_g312BenchNd = "10702030/020625/0100312";

class TG312EditBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TG312EditBench()
    {
        dm = m_wp.dm.get();
        InstallDeclarationPrints();
        InstallGoodsDescriptionEditor();
        // These two services are replaced by functions that do nothing, so their work stays out of
        // the measured time; the plain version has no counterpart for it.
        G312Services().FillQuantityG315A = [](TDataSet *, int) {};
        G312Services().FillG42FromTovg = [](TDataSet *, int) {};
        m_wp.MakeDeclaration(QLatin1String(s_g312BenchNd), {{QStringLiteral("TYP_DCL"), 40}}, 0, {});
        const QString file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                     QStringLiteral("sqlite.file"), QString());
        sqlite3_open(file.toUtf8().constData(), &db);
        // One transaction covers the whole fill. Without it SQLite would commit each of the 8086
        // inserts by itself.
        exec("BEGIN", {});
        const QString nd = QLatin1String(s_g312BenchNd);
        int uniq = 0;
        for (int g = 1; g <= s_g312Items; ++g) {
            exec("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G312C\") VALUES (?1, ?2, ?3)",
                 {nd, g, QStringLiteral("Товары позиции %1").arg(g)});
            // item 1: 999 rows in 100 groups; the others: two groups of two rows
            const int groups = g == 1 ? s_g312Groups : 2;
            for (int group = 1; group <= groups; ++group) {
                // The groups are stored under even numbers, 2 to 200 for item 1 and 2 and 4 for
                // the others, so that the numbering has gaps to fix.
                exec("INSERT INTO \"DCLDINFO\" (\"ND\", \"G32\", \"NGR\", \"TYP_NGR\", \"G32G\", \"TEXT1\") "
                     "VALUES (?1, ?2, '31', 'G1', ?3, ?4)",
                     {nd, g, group * 2, QStringLiteral("Группа %1").arg(group)});
                // For item 1, 99 groups of 10 rows and a last one of 9 make 990 + 9 = 999 rows.
                const int rows = g == 1 ? (group <= 99 ? 10 : 9) : 2;
                for (int r = 0; r < rows; ++r) {
                    // Runs on across the items, so no two goods rows share a UNIQ or RECORDID: 999
                    // for item 1 and 998 x 4 for the rest, 4991 in all.
                    ++uniq;
                    exec("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"RECORDID\", "
                         "\"G31_11\", "
                         "\"KOLVO\", \"CODE_EDI\", \"NAME_EDI\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, 2, '796', "
                         "'ШТ')",
                         {nd, g, group * 2, uniq, QStringLiteral("r%1").arg(uniq),
                          QStringLiteral("Изделие %1").arg(uniq)});
                }
            }
        }
        exec("COMMIT", {});
        // The rows went in past the dataset, on another connection. It is read again after the
        // COMMIT, because before that other connections do not see them.
        dm->Doblist->Reload();
    }
    ~TG312EditBench() { sqlite3_close(db); }

    // Item 1's groups numbered 2, 4, ... again (untimed).
    void spreadGroups()
    {
        const QString nd = QLatin1String(s_g312BenchNd);
        // Doubling turns 1, 2, 3 into 2, 4, 6. Both tables change alike, or the descriptions would
        // part from their rows; the fixture stores no serial numbers, so TOVG_SN is left alone. A
        // table name cannot be a bound parameter, hence the text built with arg, whose temporaries
        // last until exec returns.
        for (const char *table : {"TOVG", "DCLDINFO"})
            exec(QStringLiteral("UPDATE \"%1\" SET \"G32G\" = \"G32G\" * 2 WHERE \"ND\" = ?1 AND \"G32\" = 1")
                     .arg(QLatin1String(table))
                     .toUtf8()
                     .constData(),
                 {nd});
    }

    qsizetype runEditor()
    {
        // The dataset has to stand on item 1, the one with 999 rows, as the editor is made for
        // that item.
        dm->Doblist->Locate(QStringLiteral("G32"), 1);
        TfmG312DCLEdit editor(nullptr, QLatin1String(s_g312BenchNd), 0, 1, true);
        editor.Construct2();
        editor.ShowSummary = false;
        editor.SetGoodsItem(1);
        editor.RefreshPrintPreview();
        // Nothing was typed into this editor, so the groups are marked as changed by hand before
        // the save.
        editor.GroupsChanged = true;
        editor.SaveGroups();
        editor.FixNumbering(false);
        // Shown again after the renumbering; the second pass of runPlainEditor is the counterpart.
        editor.RefreshPrintPreview();
        const qsizetype size = editor.PreviewHtml().size();
        editor.DeclBlocked = true; // what it saves on going is measured above
        return size;
    }

    // The same rows read, texts joined, descriptions rewritten and groups renumbered.
    qsizetype runPlainEditor()
    {
        const QString nd = QLatin1String(s_g312BenchNd);
        qsizetype total = 0;
        // Pass 0 reads, rewrites and renumbers; pass 1 reads once more and leaves at the break.
        // total adds up both passes, whereas runEditor returns the size of its last preview, so
        // the two chars counters are not expected to agree.
        for (int pass = 0; pass < 2; ++pass) {
            // Held in memory, because these same descriptions are deleted and inserted again
            // further down.
            const QList<QStringList> groups = rows("SELECT \"G32G\", \"TEXT1\" FROM \"DCLDINFO\" WHERE "
                                                   "\"ND\" = ?1 AND \"G32\" = 1 AND \"NGR\" = "
                                                   "'31' AND \"TYP_NGR\" = 'G1' ORDER BY \"G32G\", \"UNIQ\"",
                                                   {nd});
            QString text;
            for (const QStringList &row : rows("SELECT * FROM \"TOVG\" WHERE \"ND\" = ?1 AND \"G32\" = 1 "
                                               "ORDER BY \"G32G\", \"UNIQ\"",
                                               {nd})) {
                // SELECT * gives the fields in the table's own column order. The queries below
                // take fields 2, 3 and 4 as G32G, UNIQ and RECORDID, so they depend on that order.
                text += row.join(u' ');
                for (const QStringList &sn :
                     rows("SELECT \"SN\" FROM \"TOVG_SN\" WHERE \"ND\" = ?1 AND \"G32\" = 1 "
                          "AND \"G32G\" = ?2 AND \"UNIQ\" = ?3",
                          {nd, row.value(2).toInt(), row.value(3).toInt()}))
                    text += sn[0];
                for (const QStringList &doc :
                     rows("SELECT \"G44RECORDID\" FROM \"TOVG_G44\" WHERE \"ND\" = ?1 "
                          "AND \"TOVGRECORDID\" = ?2",
                          {nd, row.value(4)}))
                    text += doc[0];
            }
            total += text.size();
            if (pass == 1)
                break;
            // Delete and inserts share a transaction, so the descriptions are never stored half
            // rewritten.
            exec("BEGIN", {});
            exec("DELETE FROM \"DCLDINFO\" WHERE \"ND\" = ?1 AND \"G32\" = 1 AND \"NGR\" = '31' AND "
                 "\"TYP_NGR\" = "
                 "'G1'",
                 {nd});
            for (const QStringList &g : groups)
                exec("INSERT INTO \"DCLDINFO\" (\"ND\", \"G32\", \"NGR\", \"TYP_NGR\", \"G32G\", \"TEXT1\") "
                     "VALUES "
                     "(?1, 1, '31', 'G1', ?2, ?3)",
                     {nd, g[0].toInt(), g[1]});
            exec("COMMIT", {});
            int next = 0;
            for (const QStringList &g :
                 rows("SELECT DISTINCT \"G32G\" FROM \"TOVG\" WHERE \"ND\" = ?1 AND \"G32\" = "
                      "1 ORDER BY \"G32G\"",
                      {nd})) {
                // next grows on each turn, also when a group is skipped. The old numbers come in
                // ascending order, so a new number is no longer in use when it is given out: 2
                // becomes 1, then 4 becomes the 2 just freed, then 6 becomes 3.
                if (g[0].toInt() == ++next)
                    continue;
                exec("BEGIN", {});
                // The group number ties goods rows, serial numbers and descriptions together, so
                // the three tables change in one transaction. Each renumbered group has its own,
                // which makes 100 commits when all the numbers are spread.
                for (const char *sql :
                     {"UPDATE \"TOVG\" SET \"G32G\" = ?1 WHERE \"ND\" = ?2 AND \"G32\" = 1 AND \"G32G\" = ?3",
                      "UPDATE \"TOVG_SN\" SET \"G32G\" = ?1 WHERE \"ND\" = ?2 AND \"G32\" = 1 AND \"G32G\" = "
                      "?3",
                      "UPDATE \"DCLDINFO\" SET \"G32G\" = ?1 WHERE \"ND\" = ?2 AND \"G32\" = 1 AND \"G32G\" "
                      "= ?3 "
                      "AND \"NGR\" = '31' AND \"TYP_NGR\" = 'G1'"})
                    exec(sql, {next, nd, g[0].toInt()});
                exec("COMMIT", {});
            }
        }
        return total;
    }

    qsizetype runRebuild()
    {
        TcdsTable *goods = dm->Doblist;
        qsizetype total = 0;
        // The rebuild is handed the dataset standing on the current item, and G312 is read back
        // from that same row before moving on.
        for (goods->First(); !goods->Eof(); goods->Next()) {
            RebuildGoodsDescriptionText(QLatin1String(s_g312BenchNd), 0, goods);
            total += goods->FieldByName(QStringLiteral("G312"))->AsString().size();
        }
        return total;
    }

    // Per item the name, the rows of the box's groups and their descriptions read, G312 written.
    qsizetype runPlainRebuild()
    {
        const QString nd = QLatin1String(s_g312BenchNd);
        qsizetype total = 0;
        for (int g = 1; g <= s_g312Items; ++g) {
            // The two value(0) calls give an empty string when the item has no row, where plain
            // indexing would run out of range.
            QString text =
                rows("SELECT \"G312C\" FROM \"Doblist\" WHERE \"ND\" = ?1 AND \"G32\" = ?2", {nd, g})
                    .value(0)
                    .value(0);
            for (const QStringList &row : rows("SELECT * FROM \"TOVG\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 "
                                               "ORDER BY \"G32G\", \"UNIQ\"",
                                               {nd, g})) {
                text += row.join(u' ');
                for (const QStringList &sn :
                     rows("SELECT \"SN\" FROM \"TOVG_SN\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 "
                          "AND \"G32G\" = ?3 AND \"UNIQ\" = ?4",
                          {nd, g, row.value(2).toInt(), row.value(3).toInt()}))
                    text += sn[0];
            }
            for (const QStringList &d :
                 rows("SELECT \"TEXT1\" FROM \"DCLDINFO\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 "
                      "AND \"NGR\" = '31' AND \"TYP_NGR\" = 'G1' ORDER BY \"UNIQ\"",
                      {nd, g}))
                text += d[0];
            // There is no BEGIN around the loop, so SQLite commits each UPDATE by itself, 999
            // times in a run.
            exec("UPDATE \"Doblist\" SET \"G312\" = ?1 WHERE \"ND\" = ?2 AND \"G32\" = ?3", {text, nd, g});
            total += text.size();
        }
        return total;
    }

    sqlite3 *db = nullptr;

private:
    // Serves statements without a result as well: the first step runs them to their end, and the
    // empty list is dropped.
    void exec(const char *sql, const QVariantList &values) { rows(sql, values); }
    QList<QStringList> rows(const char *sql, const QVariantList &values)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        QList<QByteArray> texts;
        BenchSqliteBind(stmt, values, texts);
        QList<QStringList> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            // SQLite hands numbers over as text here, and callers turn them back with toInt. A
            // NULL arrives as a null pointer, from which fromUtf8 makes an empty string.
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
            out << row;
        }
        sqlite3_finalize(stmt);
        return out;
    }
};

std::unique_ptr<TG312EditBench> &g312EditBench()
{
    // The holder itself is returned by reference, which lets the last benchmark empty it.
    return BenchOnce<TG312EditBench>();
}

void BM_G312Editor(benchmark::State &state)
{
    TG312EditBench &b = *g312EditBench();
    qsizetype chars = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.spreadGroups();
        state.ResumeTiming();
        benchmark::DoNotOptimize(chars = b.runEditor());
    }
    // Holds the size from the last iteration only; a change in it between runs shows that the
    // amount of work has changed.
    state.counters["chars"] = double(chars);
}

void BM_G312EditorPlain(benchmark::State &state)
{
    TG312EditBench &b = *g312EditBench();
    qsizetype chars = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.spreadGroups();
        state.ResumeTiming();
        benchmark::DoNotOptimize(chars = b.runPlainEditor());
    }
    state.counters["chars"] = double(chars);
}

void BM_G312Rebuild(benchmark::State &state)
{
    TG312EditBench &b = *g312EditBench();
    qsizetype chars = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(chars = b.runRebuild());
    state.counters["chars"] = double(chars);
}

void BM_G312RebuildPlain(benchmark::State &state)
{
    TG312EditBench &b = *g312EditBench();
    qsizetype chars = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(chars = b.runPlainRebuild());
    state.counters["chars"] = double(chars);
    g312EditBench().reset(); // the user folders come back
}

// Benchmarks run in the order of registration. BM_G312RebuildPlain frees the fixture at its end,
// so it stays the last of the four.
BENCHMARK(BM_G312Editor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_G312EditorPlain)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_G312Rebuild)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_G312RebuildPlain)->Unit(benchmark::kMillisecond)->Iterations(2);
const TRatioPair s_g312EditorRatio("box 31 editor, 999 characteristics in 100 groups", "BM_G312Editor",
                                   "BM_G312EditorPlain");
const TRatioPair s_g312RebuildRatio("box 31 text rebuilt, 999 goods items", "BM_G312Rebuild",
                                    "BM_G312RebuildPlain");

} // namespace
