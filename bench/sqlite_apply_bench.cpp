// SPDX-License-Identifier: GPL-3.0-or-later
// Appending 100 000 rows through a client table and applying them through the
// SQL provider, beside the same rows inserted with the SQLite C API in one
// transaction with one prepared statement.
#include "bench/ratios.h"
#include "data/drivers/sqlitedb.h"
#include "data/drivers/sqlprovider.h"
#include "data/drivers/zrn_appserver.h"
#include "platform/db/clientdataset.h"
#include "platform/db/field.h"

#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Both benchmarks write identical rows into a new database in a new temporary folder on each
// iteration, created while the timer is paused. The client route collects rows in a TClientDataSet
// and hands them over an application server to the provider, which holds the connection; the raw
// route binds and steps one statement. Schema, row count, codes and quantities are shared, so only
// the route differs.
constexpr int s_applyRows = 100000;
const char s_applySchema[] = "create table GOODS (ID integer primary key autoincrement, KOD text, QTY real)";

QString applyBenchCode(int i)
{
    // Pads to six digits: 42 becomes C000042 and the last row, 99999, C099999. Seven characters
    // fit the KOD field's size of 10.
    return QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0'));
}

void BM_ClientTableApply(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Declared ahead of the connection, so the connection is destroyed before the folder is
        // removed.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("b.db3"));
        TSqliteOpenOptions o;
        o.create = true;
        TSqliteConnection conn(file, o);
        conn.Execute(QString::fromLatin1(s_applySchema));
        auto server = MakeCom<zrn_data::TAppServer>();
        TDataSet table;
        table.FieldDefs().Add(QStringLiteral("ID"), ftAutoInc).providerFlags |= pfInKey;
        table.FieldDefs().Add(QStringLiteral("KOD"), ftString, 10);
        table.FieldDefs().Add(QStringLiteral("QTY"), ftFloat);
        auto prv = std::make_unique<TZRNSQLProvider>(&conn, QStringLiteral("GOODS"));
        // The client table uses this same name below. Name and data set are set before the
        // provider is moved into the server, because prv is empty afterwards.
        prv->setObjectName(QStringLiteral("prv_GOODS"));
        prv->SetDataSet(&table);
        server->RegisterProvider(std::move(prv));
        TClientDataSet cds;
        cds.SetAppServer(ComPtr<IAppServer>(server.get()));
        cds.SetProviderName(QStringLiteral("prv_GOODS"));
        cds.Open();
        state.ResumeTiming();
        // Looked up once after opening, sparing two searches by name for each of the 100 000 rows.
        TField *kod = cds.FieldByName(QStringLiteral("KOD"));
        TField *qty = cds.FieldByName(QStringLiteral("QTY"));
        for (int i = 0; i < s_applyRows; ++i) {
            cds.Append();
            kod->SetAsString(applyBenchCode(i));
            // Quarters are exact in binary, so i = 3 stores precisely 0.75 on both routes.
            qty->SetAsVariant(double(i) / 4);
            cds.Post();
        }
        benchmark::DoNotOptimize(cds.ApplyUpdates(0));
    }
}
BENCHMARK(BM_ClientTableApply)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawSqliteInsert(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3 *db = nullptr;
        sqlite3_open(dir.filePath(QStringLiteral("b.db3")).toUtf8().constData(), &db);
        sqlite3_exec(db, s_applySchema, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Without an explicit transaction SQLite would commit after every insert, and the commits
        // would dominate the time.
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        // ID is left out, so SQLite assigns it.
        sqlite3_prepare_v2(db, "insert into GOODS (KOD, QTY) values (?1, ?2)", -1, &stmt, nullptr);
        for (int i = 0; i < s_applyRows; ++i) {
            const QByteArray code = applyBenchCode(i).toUtf8();
            // The byte array dies at the end of each round while the binding remains, so SQLite is
            // told to take its own copy.
            sqlite3_bind_text(stmt, 1, code.constData(), int(code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 2, double(i) / 4);
            sqlite3_step(stmt);
            // Needed before the next round can bind new values.
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

const TRatioPair s_applyRatio("client table apply / raw SQLite insert", "BM_ClientTableApply",
                              "BM_RawSqliteInsert");

} // namespace
