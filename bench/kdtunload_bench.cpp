// SPDX-License-Identifier: GPL-3.0-or-later
// The unload of an adjustment whose one correction concerns all 999 goods
// items of its declaration (two corrected fields and box 40 per item, a goods
// description row, an information row and a marking per item) into a
// receiver that counts what it gets, beside raw bound reads of the same rows
// (the correction's header, goods, description, information, marking and
// correction rows, and the goods groups and group descriptions it sends)
// straight from SQLite.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "bench/benchsqlite.h"
#include "exchange/unload/kdtunload.h"
#include "services/python/zrn_unloadmap.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// Compares the program's adjustment unload with plain SQLite reads over one prepared database. The
// shared TKdtUnloadBench stores the rows in one transaction, then opens and refreshes the
// program's tables so that they see them. runOurs sends the unload into a counting callback, while
// runRaw steps through fixed queries on a connection of its own. Both benchmarks fetch the shared
// object before their timed loops, and the second one frees it, so it has to run last.
constexpr int s_kdtBenchGoods = 999;
const char *const s_kdtBenchNd = "10702030/020625/0100042";

class TKdtUnloadBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    QString m_file;

public:
    // Leaves the workplace ready for both measurements: rows stored, declaration located, tables
    // open. If any row fails to store, it throws, so no timing is taken over a partial set.
    TKdtUnloadBench()
    {
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(QLatin1String(s_kdtBenchNd), {{QStringLiteral("TYP_DCL"), 40}}, s_kdtBenchGoods,
                             [](int) { return QVariantMap(); });
        // Kept as a member because runRaw opens the same file again in each pass.
        m_file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                                         QString());
        sqlite3 *db = nullptr;
        sqlite3_open(m_file.toUtf8().constData(), &db);
        const QString nd = QLatin1String(s_kdtBenchNd);
        bool failed = !BenchSqliteExec(db, "BEGIN");
        const auto put = [&](const char *sql, const QVariantList &values) {
            // The statement stands before the || so that it is executed even after an earlier
            // failure; the flag, once set, stays set.
            failed = !BenchSqliteExec(db, sql, values) || failed;
        };
        put("INSERT INTO \"kdt\" (\"ND\", \"NPP\", \"G05\") VALUES (?1, 1, 999)", {nd});
        put("INSERT INTO \"kdt_reg\" (\"ND\", \"NPP\") VALUES (?1, 1)", {nd});
        // Every item gets seven rows: goods, description, information, marking and three
        // corrections. With the two header rows that makes 2 + 999 × 7 = 6995. The parameter ?2 is
        // used twice in the description row, so UNIQ equals the item number.
        for (int g = 1; g <= s_kdtBenchGoods; ++g) {
            put("INSERT INTO \"Kdt_dob\" (\"ND\", \"NPP\", \"G32\", \"G33\", \"G35\", \"G38\", \"G312C\", "
                "\"ISKTS\") VALUES (?1, 1, ?2, '8471300000', 12.5, 11.25, ?3, 1)",
                {nd, g, QStringLiteral("Товары позиции %1").arg(g)});
            put("INSERT INTO \"KDT_TOVG\" (\"ND\", \"NPP\", \"G32\", \"G32G\", \"UNIQ\", \"G31_11\", "
                "\"KOLVO\") "
                "VALUES (?1, 1, ?2, 1, ?2, ?3, 3)",
                {nd, g, QStringLiteral("Изделие %1").arg(g)});
            put("INSERT INTO \"KDTDINFO\" (\"ND\", \"NPP\", \"G32\", \"NGR\", \"TYP_NGR\", \"G32G\", "
                "\"TEXT1\") "
                "VALUES (?1, 1, ?2, '31', 'G1', 1, ?3)",
                {nd, g, QStringLiteral("Описание %1").arg(g)});
            put("INSERT INTO \"KDTMARKS\" (\"ND\", \"NPP\", \"G32\", \"LEVEL\", \"ID\") VALUES (?1, 1, ?2, "
                "'9', ?3)",
                {nd, g, QStringLiteral("0104600000000%1").arg(g)});
            for (const char *name : {"G35", "G38", "G40HASH"})
                put("INSERT INTO \"correct\" (\"ND\", \"NPP\", \"G32\", \"FIELDNAME\", \"FIRSTVALUE\") "
                    "VALUES (?1, 1, ?2, ?3, '')",
                    {nd, g, QString::fromLatin1(name)});
        }
        // COMMIT is tried first and the collected flag is checked after it, so one test covers
        // both the inserts and the commit. The connection is closed on either path.
        if (!BenchSqliteExec(db, "COMMIT") || failed) {
            sqlite3_close(db);
            throw std::runtime_error("the adjustment unload benchmark's rows were not stored");
        }
        sqlite3_close(db);
        dm->LocateDecl(nd);
        // This comes after the commit and the closing of the writing connection, so the opened and
        // refreshed tables read the stored rows.
        OpenKDTTables();
        dm->kdt->Refresh();
        dm->kdt_dob->Refresh();
        BenchSettleSettings();
    }

    // Counts the callback's calls and ignores the values. The declaration order carries the
    // lifetimes: the scope ends first, then the map, and only then the counter that the callback
    // holds by reference. The argument 1 equals the NPP of the stored rows.
    qint64 runOurs()
    {
        qint64 fields = 0;
        auto map =
            MakeCom<TZRNUnloadMap>([&fields](const QString &, const QString &, QVariant &) { ++fields; });
        TCurrentUnloadMapScope scope(map.get());
        UnloadKDT(1);
        return fields;
    }

    // Every column of the same rows, read with bound statements.
    qint64 runRaw()
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(m_file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        const QByteArray nd = QByteArray(s_kdtBenchNd);
        qint64 values = 0;
        // The last query joins two parts. Its first part finds the 999 information rows; its
        // second supplies ':' for description rows lacking an information text. Here each
        // description row has a partner with the same G32 and G32G = 1 and a non-null TEXT1, so
        // the second part adds nothing but its join is still carried out.
        for (const char *sql :
             {"SELECT * FROM \"kdt\" WHERE \"ND\" = ?1 AND \"NPP\" = 1",
              "SELECT * FROM \"kdt_reg\" WHERE \"ND\" = ?1 AND \"NPP\" = 1",
              "SELECT * FROM \"correct\" WHERE \"ND\" = ?1 AND \"NPP\" = 1",
              "SELECT * FROM \"Kdt_dob\" WHERE \"ND\" = ?1 AND \"NPP\" = 1 ORDER BY \"G32\"",
              "SELECT * FROM \"KDT_TOVG\" WHERE \"ND\" = ?1 AND \"NPP\" = 1",
              "SELECT * FROM \"KDTDINFO\" WHERE \"ND\" = ?1 AND \"NPP\" = 1",
              "SELECT * FROM \"KDTMARKS\" WHERE \"ND\" = ?1 AND \"NPP\" = 1",
              "SELECT \"G32\" FROM \"Doblist\" WHERE \"ND\" = ?1 ORDER BY \"G32\"",
              // the goods groups and their descriptions the unload sends
              "SELECT \"G32\", \"G32G\" FROM \"KDT_TOVG\" WHERE \"ND\" = ?1 AND \"NPP\" = 1 "
              "GROUP BY \"G32\", \"G32G\" ORDER BY \"G32\", \"G32G\"",
              "SELECT \"G32\", \"G32G\", \"UNIQ\", \"TEXT1\" FROM \"KDTDINFO\" WHERE \"ND\" = ?1 "
              "AND \"NPP\" = 1 AND \"NGR\" = '31' AND \"TYP_NGR\" = 'G1' UNION SELECT \"G32\", "
              "\"G32G\", 0 AS \"UNIQ\", ':' AS \"TEXT1\" FROM \"KDT_TOVG\" LEFT JOIN \"KDTDINFO\" "
              "USING (\"ND\", \"NPP\", \"G32\", \"G32G\") WHERE \"ND\" = ?1 AND \"NPP\" = 1 AND "
              "\"KDTDINFO\".\"TEXT1\" IS NULL ORDER BY 1, 2, 3"}) {
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
            // SQLITE_STATIC spares a copy and is allowed because nd outlives every statement of
            // the loop.
            sqlite3_bind_text(stmt, 1, nd.constData(), -1, SQLITE_STATIC);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    // Every column is fetched as text, numbers included, and made into a QString,
                    // so the raw side also bears the cost of conversion. A NULL column yields a
                    // null pointer: it is not counted and becomes a null string.
                    const unsigned char *text = sqlite3_column_text(stmt, c);
                    values += text ? 1 : 0;
                    benchmark::DoNotOptimize(QString::fromUtf8(reinterpret_cast<const char *>(text)));
                }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return values;
    }
};

// Returned by reference, so that the last benchmark can reset the shared pointer itself and not a
// copy.
std::unique_ptr<TKdtUnloadBench> &kdtUnloadBench()
{
    return BenchOnce<TKdtUnloadBench>();
}

void BM_KdtUnload(benchmark::State &state)
{
    TKdtUnloadBench &b = *kdtUnloadBench();
    qint64 fields = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fields = b.runOurs());
    // This counts callback calls, whereas the other benchmark's counter counts non-NULL columns;
    // the two show the volume of each side and need not be equal.
    state.counters["fields"] = double(fields);
}

void BM_KdtUnloadRawReads(benchmark::State &state)
{
    TKdtUnloadBench &b = *kdtUnloadBench();
    qint64 values = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(values = b.runRaw());
    state.counters["values"] = double(values);
    // The reference b is dead after this line, so the counter has to be set before it.
    kdtUnloadBench().reset(); // the user folders come back
}

// The registration order puts the raw reads second, which the reset at their end relies on; the
// fixed count keeps each function to one call per run.
BENCHMARK(BM_KdtUnload)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KdtUnloadRawReads)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_kdtUnloadRatio("adjustment unload of 999 goods items / raw bound reads (goal 3)",
                                  "BM_KdtUnload", "BM_KdtUnloadRawReads");

} // namespace
