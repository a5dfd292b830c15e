// SPDX-License-Identifier: GPL-3.0-or-later
// Characteristics rows with serial numbers imported into box 31 of ten goods
// items through the editor's Excel customisation and an import over rows in
// memory (the overwrite of each item included), beside the same rows written
// by plain prepared statements in one transaction through the SQLite C API.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "declaration/goods/goodsxls.h"
#include "declaration/tests/xlsdriver.h"

#include "data/intf/zrn_record.h"
#include "platform/db/dataset.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// Times an Excel import through TG31XLSCustomize against prepared INSERT statements, both with the
// same generated rows and on the same database file. One TGoodsXlsBench is shared by the
// benchmarks through goodsXlsBench; runImport works through its data module and runPlain through a
// second SQLite handle of its own. Both replace the rows of the previous pass, so passes can
// follow each other without a reset. The plain benchmark destroys the shared object when it ends
// and is therefore registered last.
constexpr int s_xlsItems = 10;
const char *const s_xlsBenchNd = "10702030/020625/0100640";

class TGoodsXlsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TGoodsXlsBench()
    {
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(QLatin1String(s_xlsBenchNd), {{QStringLiteral("TYP_DCL"), 40}}, s_xlsItems,
                             [](int) { return QVariantMap{}; });
        // The path is taken from the workplace's configuration, so this handle opens the file
        // behind the data module.
        const QString file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                     QStringLiteral("sqlite.file"), QString());
        if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
            throw std::runtime_error("no database");
    }
    ~TGoodsXlsBench() { sqlite3_close(db); }

    // The file's rows: distinct characteristics, one serial number each.
    static QList<TXlsCells> fileRows(int count)
    {
        // Row 12 gets item 3 (12 modulo 10, plus 1), name number 12 and serial SN000012; 10000
        // rows make 1000 for each item. runPlain reads the cells by position, so their order must
        // not change.
        QList<TXlsCells> rows;
        rows.reserve(count);
        for (int i = 0; i < count; ++i)
            rows.append(
                {{QStringLiteral("G32"), QString::number(i % s_xlsItems + 1)},
                 {QStringLiteral("G31_11"), QStringLiteral("Изделие %1").arg(i)},
                 {QStringLiteral("KOLVO"), QStringLiteral("1")},
                 {QStringLiteral("SERIALS"), QStringLiteral("SN%1").arg(i, 6, 10, QLatin1Char('0'))}});
        return rows;
    }

    // Target, record and customisation are made anew for each pass. The record gets a bare pointer
    // to the target, which is declared first and so destroyed last.
    int runImport(const QList<TXlsCells> &rows)
    {
        std::unique_ptr<TDataSet> target = CreateG31ImportTarget(dm->TOVG);
        const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(target.get(), false);
        const ComPtr<TG31XLSCustomize> c =
            MakeCom<TG31XLSCustomize>(nullptr, QLatin1String(s_xlsBenchNd), 0, 1);
        return RunXlsImport(record.get(), c.get(), rows, xlsImportOverwrite).discarded;
    }

    // Everything from the deletes to the last INSERT is one transaction, and each statement is
    // prepared once and bound again for every row. Returns the number of rows written.
    int runPlain(const QList<TXlsCells> &rows)
    {
        const QByteArray nd = QByteArray(s_xlsBenchNd);
        step("BEGIN");
        // Removes what the previous pass or the import left for this declaration, as the
        // counterpart of the import's overwriting.
        for (const char *table : {"TOVG", "TOVG_SN"})
            step(QByteArray("DELETE FROM \"") + table + "\" WHERE \"ND\" = '" + nd + "'");
        step("DELETE FROM \"DCLDINFO\" WHERE \"ND\" = '" + nd +
             "' AND \"NGR\" = '31' AND \"TYP_NGR\" = 'G1'");
        sqlite3_stmt *row =
            prepare("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"RECORDID\", "
                    "\"G31_11\", \"KOLVO\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        sqlite3_stmt *serial =
            prepare("INSERT INTO \"TOVG_SN\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"SN\", "
                    "\"UNIQSN\") VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        int uniq = 0, written = 0;
        // Indexed by item number from 1 to 10, so slot 0 stays unused.
        QList<int> groups(s_xlsItems + 1, 0);
        for (const TXlsCells &cells : rows) {
            const int g32 = cells[0].second.toInt();
            // Counts within the item, while uniq counts over the whole file: row 12 is the second
            // row of item 3 and gets group 2 and uniq 13.
            const int group = ++groups[g32];
            ++uniq;
            const QByteArray id = QByteArray::number(uniq);
            const QByteArray name = cells[1].second.toUtf8();
            const QByteArray sn = cells[3].second.toUtf8();
            // The number outlives both statements and need not be copied. The other texts die with
            // each turn of the loop, so SQLite is told to copy them.
            sqlite3_bind_text(row, 1, nd.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_int(row, 2, g32);
            sqlite3_bind_int(row, 3, group);
            sqlite3_bind_int(row, 4, uniq);
            sqlite3_bind_text(row, 5, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(row, 6, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(row, 7, cells[2].second.toDouble());
            run(row);
            sqlite3_bind_text(serial, 1, nd.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_int(serial, 2, g32);
            sqlite3_bind_int(serial, 3, group);
            sqlite3_bind_int(serial, 4, uniq);
            sqlite3_bind_text(serial, 5, sn.constData(), -1, SQLITE_TRANSIENT);
            // There is one serial for each row, so the row's own number is unique here too.
            sqlite3_bind_int(serial, 6, uniq);
            run(serial);
            ++written;
        }
        sqlite3_finalize(row);
        sqlite3_finalize(serial);
        step("COMMIT");
        return written;
    }

    sqlite3 *db = nullptr;

private:
    // The caller has to finalize the statement; an SQL error is thrown with SQLite's message.
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        return stmt;
    }
    // Only for statements without result rows, since a returned row also counts as an error. The
    // reset makes the statement ready for the next bindings.
    void run(sqlite3_stmt *stmt)
    {
        if (sqlite3_step(stmt) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    }
    void step(const QByteArray &sql)
    {
        sqlite3_stmt *stmt = prepare(sql.constData());
        run(stmt);
        sqlite3_finalize(stmt);
    }
};

// Returns the owning pointer by reference, so that the last benchmark can destroy the shared
// object.
std::unique_ptr<TGoodsXlsBench> &goodsXlsBench()
{
    return BenchOnce<TGoodsXlsBench>();
}

void BM_GoodsXlsImport(benchmark::State &state)
{
    TGoodsXlsBench &b = *goodsXlsBench();
    // The rows are made before the loop, so only the import is timed.
    const QList<TXlsCells> rows = TGoodsXlsBench::fileRows(int(state.range(0)));
    int done = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(done = b.runImport(rows));
    state.counters["rows"] = double(done);
    state.SetComplexityN(state.range(0));
}

void BM_GoodsXlsImportPlain(benchmark::State &state)
{
    TGoodsXlsBench &b = *goodsXlsBench();
    const QList<TXlsCells> rows = TGoodsXlsBench::fileRows(int(state.range(0)));
    int done = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(done = b.runPlain(rows));
    state.counters["rows"] = double(done);
    goodsXlsBench().reset(); // the user folders come back
}

// The import runs with 2500 and 10000 rows to show how its time grows with four times the rows;
// the plain run needs only the size used in the ratio.
BENCHMARK(BM_GoodsXlsImport)->Unit(benchmark::kMillisecond)->Arg(2500)->Arg(10000)->Iterations(2);
BENCHMARK(BM_GoodsXlsImportPlain)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(2);
const TRatioPair s_goodsXlsRatio("box 31 Excel import, 10000 characteristics with serials",
                                 "BM_GoodsXlsImport/10000/iterations:2",
                                 "BM_GoodsXlsImportPlain/10000/iterations:2");

} // namespace
