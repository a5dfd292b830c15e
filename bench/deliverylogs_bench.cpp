// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery journals' goods: 333 and 999 goods rows appended to a TIR_IM
// entry as bulk fills do (the rules resting, the rows sent in one batch, one
// recalculation of the totals) beside bound INSERTs in one transaction and one
// SQL sum per receiver on a database of the same tables; then one goods row
// posted on an entry of 999 rows (the count and the totals recalculated, the
// rates asked once per currency) beside the statements that post does: the
// row's UPDATE, the count and the sums per receiver and currency, the entry's
// UPDATE.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "documents/journals/dm_deliverylogs.h"
#include "reference/nomenclature/tnvedintf.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Times bulk fills and single posts of goods rows through the journal module, and the same work
// done by plain SQL statements. One shared TLogBench holds both sides: an entry in the module's
// tables and a twin entry in raw.db3 with the same schema. Each step first empties both goods
// tables and then fills its own side, so the steps do not depend on each other's rows. The raw
// post step destroys the shared object, so it has to stay registered last. The ratio pairs at the
// end compare the timings by benchmark name.
const char *const s_logCurrencies[] = {"840", "978", "643"};

// Puts fixed hooks into the global journal services for the object's lifetime and installs the
// journal module. The services and the length of the maker list are copied in the initialiser
// list, before the body changes either, so the destructor can put both back.
struct TLogBenchMaker
{
    TLogBenchMaker() : m_services(DeliveryLogServices()), m_makers(CompanionModuleMakers().size())
    {
        DeliveryLogServices().Manager = [] { return ComPtr<IZRNTnvedManager3>(); };
        // Target currency and date are ignored: 840 gives 1.0, 978 gives 1.1 and any other code
        // 0.011. The timing therefore contains no real rate lookup.
        DeliveryLogServices().CrossRate = [](const QString &from, const QString &, const QDate &) {
            return std::optional<double>(from == u"840" ? 1.0 : from == u"978" ? 1.1 : 0.011);
        };
        InstallDeliveryLogs();
    }
    ~TLogBenchMaker()
    {
        // Cutting the list back to its former length drops the makers appended since the
        // constructor counted them.
        CompanionModuleMakers().resize(m_makers);
        DeliveryLogServices() = m_services;
    }

private:
    TDeliveryLogServices m_services;
    qsizetype m_makers;
};

class TLogBench
{
    // Declaration order matters here: the module has to be installed before the workplace is
    // built, and the workplace has to be gone before the services are restored.
    TLogBenchMaker m_maker; // first made, last gone
    TBenchDmWorkplace m_wp;

public:
    TLogBench()
    {
        // Messages go to stderr and are answered with idOk, so no dialog can stop an unattended
        // run.
        m_messages = SetTaskMessageHandler([](TTaskMessage &m) {
            std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
            return idOk;
        });
        if (!dmDeliveryLogs)
            throw std::runtime_error("no journal module");
        logs = dmDeliveryLogs;
        // A single posted entry serves all steps; the goods rows are appended under it.
        logs->Tir_im->Open();
        logs->Tir_im->Append();
        logs->Tir_im->Post();
        stamp = logs->Tir_im->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        // A fixed key joins the raw entry to its goods rows; every raw statement that selects by
        // entry binds this same string.
        rawStamp = QStringLiteral("2026-01-01 10:00:00.123");
        raw->Execute(QStringLiteral("INSERT INTO \"tir_im\" (\"TIMESTAMP\", \"G542\") VALUES (?1, ?2)"),
                     {rawStamp, QStringLiteral("2026-01-01")});
        BenchSettleSettings();
    }
    ~TLogBench()
    {
        // The former handler comes back first, then the connection to raw.db3 is closed while the
        // workplace that holds its path still exists.
        SetTaskMessageHandler(m_messages);
        raw.reset();
    }

    // Empties the goods on both sides, whichever side is about to be timed. The query deletes
    // behind the client table's back, so the table is refreshed afterwards or it would still show
    // the old rows.
    void clearGoods()
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(logs->Tir_im_D);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("DELETE FROM \"Tir_im_D\""));
        q->ExecSQL();
        logs->Tir_im_D->RefreshTable(false);
        raw->Execute(QStringLiteral("DELETE FROM \"Tir_im_D\""));
    }

    // The rows appended with the rules resting, sent in one batch, one recalculation.
    void fillOurs(int rows)
    {
        TcdsTable *goods = logs->Tir_im_D;
        logs->SuppressEvents = true;
        goods->BeginBatchPost();
        for (int i = 1; i <= rows; ++i) {
            goods->Append();
            goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(i);
            // Receiver and currency both follow i % 3, so each receiver has exactly one currency:
            // row 1 goes to receiver 2 in 978, row 3 to receiver 1 in 840. 999 rows give three
            // groups of 333.
            goods->FieldByName(QStringLiteral("N_RECEIVER"))->SetAsInteger(i % 3 + 1);
            goods->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("0101210000"));
            goods->FieldByName(QStringLiteral("G42"))->SetAsFloat(10.0 + i);
            goods->FieldByName(QStringLiteral("G42_DELIV"))->SetAsFloat(10.0 + i);
            goods->FieldByName(QStringLiteral("G35"))->SetAsFloat(1.5);
            goods->FieldByName(QStringLiteral("G35_DELIV"))->SetAsFloat(1.5);
            goods->FieldByName(QStringLiteral("G221"))->SetAsString(QLatin1String(s_logCurrencies[i % 3]));
            goods->FieldByName(QStringLiteral("G221_DELIV"))
                ->SetAsString(QLatin1String(s_logCurrencies[i % 3]));
            goods->Post();
        }
        // The batch is ended while the events are still suppressed; only then do the rules return
        // and the totals get calculated once for all rows.
        goods->EndBatchPost();
        logs->SuppressEvents = false;
        RecalcTirImTotals();
        postEntry();
    }

    void postEntry()
    {
        // Posts the entry only when a recalculation has left it in edit state; otherwise there is
        // nothing to write.
        if (logs->Tir_im->State() == dsEdit)
            logs->Tir_im->Post();
    }

    void fillRaw(int rows)
    {
        // One transaction spans all inserts, since SQLite would otherwise commit every row by
        // itself. The bound values match those of fillOurs row for row.
        raw->Begin();
        for (int i = 1; i <= rows; ++i)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Tir_im_D\" (\"TIMESTAMP\", \"G32\", \"N_RECEIVER\", \"G33\", "
                               "\"G42\", \"G42_DELIV\", \"G35\", \"G35_DELIV\", \"G221\", \"G221_DELIV\") "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
                {rawStamp, i, i % 3 + 1, QStringLiteral("0101210000"), 10.0 + i, 10.0 + i, 1.5, 1.5,
                 QLatin1String(s_logCurrencies[i % 3]), QLatin1String(s_logCurrencies[i % 3])});
        raw->Commit();
        rawSums();
    }

    // The sums per receiver and currency, the count, the entry's update.
    void rawSums()
    {
        // Adds column 2, SUM(G42), over all groups. Three rows hold 11, 12 and 13, so G222 becomes
        // 36. The other sums are only computed, to cost the database the same kind of work.
        double total = 0;
        raw->Query(QStringLiteral(
                       "SELECT \"N_RECEIVER\", \"G221\", SUM(\"G42\"), SUM(\"G35\"), COUNT(*), "
                       "SUM(\"G42_DELIV\"), SUM(\"G35_DELIV\") FROM \"Tir_im_D\" WHERE \"TIMESTAMP\" = ?1 "
                       "GROUP BY \"N_RECEIVER\", \"G221\""),
                   {rawStamp}, [&](const QVariantList &row) { total += row.value(2).toDouble(); });
        raw->Execute(QStringLiteral("UPDATE \"tir_im\" SET \"G222\" = ?1 WHERE \"TIMESTAMP\" = ?2"),
                     {total, rawStamp});
    }

    TdmDeliveryLogs *logs = nullptr;
    TDateTime stamp = 0;
    std::unique_ptr<TSqliteConnection> raw;
    QString rawStamp;

private:
    TTaskMessageHandler m_messages;
};

// Returns a reference to the owning pointer, not the object, so that the last step can destroy the
// bench through it.
std::unique_ptr<TLogBench> &logBench()
{
    return BenchOnce<TLogBench>();
}

void BM_JournalBulkFill(benchmark::State &state)
{
    TLogBench &b = *logBench();
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing is kept out of the timing but must happen in every iteration, or three fills of
        // 999 would leave 2997 rows and fail the count below.
        b.clearGoods();
        state.ResumeTiming();
        b.fillOurs(int(state.range(0)));
    }
    if (b.logs->Tir_im_D->RecordCount() != state.range(0))
        state.SkipWithError("the goods rows are not all there");
}

void BM_JournalBulkFillRaw(benchmark::State &state)
{
    TLogBench &b = *logBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.clearGoods();
        state.ResumeTiming();
        b.fillRaw(int(state.range(0)));
    }
}

// One goods row of 999 changed and posted: the entry's count and totals follow.
void BM_JournalGoodsPost(benchmark::State &state)
{
    TLogBench &b = *logBench();
    b.clearGoods();
    b.fillOurs(999);
    TcdsTable *goods = b.logs->Tir_im_D;
    // The row is located once; the loop then edits the current row again and again.
    goods->Locate(QStringLiteral("G32"), 500);
    double value = 1;
    for (auto _ : state) {
        goods->Edit();
        // The value grows before each write, from 2 upwards, so every post carries a real change.
        goods->FieldByName(QStringLiteral("G42"))->SetAsFloat(value += 1);
        goods->Post();
        b.postEntry();
    }
}

void BM_JournalGoodsPostRaw(benchmark::State &state)
{
    TLogBench &b = *logBench();
    b.clearGoods();
    b.fillRaw(999);
    double value = 1;
    for (auto _ : state) {
        b.raw->Begin();
        b.raw->Execute(
            QStringLiteral("UPDATE \"Tir_im_D\" SET \"G42\" = ?1 WHERE \"TIMESTAMP\" = ?2 AND \"G32\" = ?3"),
            {value += 1, b.rawStamp, 500});
        b.raw->Commit();
        int count = 0;
        // Count and sums run after the commit, so they read the stored row.
        b.raw->Query(QStringLiteral("SELECT COUNT(*) FROM \"Tir_im_D\" WHERE \"TIMESTAMP\" = ?1"),
                     {b.rawStamp}, [&](const QVariantList &row) { count = row.value(0).toInt(); });
        benchmark::DoNotOptimize(count);
        b.rawSums();
    }
    logBench().reset(); // the last step: the user folders come back
}

BENCHMARK(BM_JournalBulkFill)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JournalBulkFillRaw)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JournalGoodsPost)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_JournalGoodsPostRaw)->Unit(benchmark::kMillisecond)->Iterations(20);
// The names carry the suffixes Google Benchmark adds for Arg and Iterations; changing either above
// means changing them here too.
const TRatioPair s_logFillRatio("999 journal goods rows appended and totalled (Sqlite)",
                                "BM_JournalBulkFill/999/iterations:3",
                                "BM_JournalBulkFillRaw/999/iterations:3");
// Three times the rows should cost about three times as much; a ratio near 9 would point to
// quadratic growth.
const TRatioPair s_logLinearRatio("journal goods fill 999 rows / 333 rows",
                                  "BM_JournalBulkFill/999/iterations:3",
                                  "BM_JournalBulkFill/333/iterations:3");
const TRatioPair s_logPostRatio("one journal goods row posted on an entry of 999 (Sqlite)",
                                "BM_JournalGoodsPost/iterations:20", "BM_JournalGoodsPostRaw/iterations:20");

} // namespace
