// SPDX-License-Identifier: GPL-3.0-or-later
// The invoice window's totals and its code check on an invoice of 3 000 or
// 10 000 rows of 300 commodity codes in two currencies, beside the same
// queries on a plain SQLite connection with the same sums and the same
// nomenclature calls in a plain loop.
#include "bench/benchapp.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "declaration/tests/tnvedfake.h"
#include "documents/invoices/invoicewindow.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedintf.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// Times reading an invoice's totals and checking its codes, through the program's functions and
// through a plain loop. TInvoiceWindowBench sends the same insert texts to the workplace's table
// and to a second database of the same schema. runOurs and runRaw then share TwRate and one
// TTwTnved, so rates and nomenclature answers cost both sides alike. Nothing is changed by a run,
// and each run checks its counts against values that follow from m_rows and s_twCodes.
constexpr int s_twCodes = 300;
const QString s_twNd = QStringLiteral("10702030/020625/0100188");

// Row 300 gives 8500000299 and row 301 starts again at 8500000000. With 3000 rows each code stands
// in ten of them.
QString TwCode(int row)
{
    return QStringLiteral("85%1").arg((row - 1) % s_twCodes, 8, 10, QLatin1Char('0'));
}

// The nomenclature: every code current, each call counted.
class TTwTnved : public TTnvedManagerStub
{
public:
    // Only an empty code is answered with 1. The other arguments play no part, so the date passed
    // by the callers does not change the answer.
    int CheckCode(int, const QString &code, TDateTime, bool) override
    {
        ++calls;
        return code.isEmpty() ? 1 : 0;
    }
    long long calls = 0;
};

// Fixed rates: 840 to 840 is 1.0 and 978 to 840 is 1.1, so a row value of 100 counts as 100 or
// 110.
double TwRate(const QString &from, const QString &to)
{
    return from == to ? 1.0 : 1.1;
}

class TInvoiceWindowBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    explicit TInvoiceWindowBench(int rows) : m_rows(rows)
    {
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(s_twNd,
                             {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G542"), QDate(2025, 1, 10)}},
                             0, [](int) { return QVariantMap{}; });
        TcdsTable *header = dm->ODoc;
        if (!header->Active())
            header->Open();
        header->Append();
        header->FieldByName(QStringLiteral("ND"))->SetAsString(s_twNd);
        header->FieldByName(QStringLiteral("Type"))->SetAsInteger(2);
        header->FieldByName(QStringLiteral("KodVal"))->SetAsString(QStringLiteral("840"));
        header->Post();
        // Known only after Post. The rows of both databases carry it as MainID, though the second
        // one gets no header row.
        m_id = header->FieldByName(QStringLiteral("ID"))->AsInteger();

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        const QString insert = QStringLiteral(
            "INSERT INTO \"ODoc_d\" (\"MainID\", \"ND\", \"G32\", \"G33\", \"G34\", \"KodVal\", \"G311\", "
            "\"G35\", \"G38\", \"G42\", \"G45\") VALUES (%1, '%2', %3, '%4', 'CN', '%5', '2', 10, 8, '100', "
            "9000)");
        TcdsTransaction transaction(dm->ODoc_d);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->ODoc_d);
        q->ConvertQuotes = false;
        // The two databases are filled side by side, each inside its own transaction.
        raw->Begin();
        for (int r = 1; r <= m_rows; ++r) {
            // The last arg takes two strings and fills %4 and %5 together. Odd rows are in 840 and
            // even rows in 978; as 300 is even, rows r and r + 300 share their currency as well as
            // their code.
            const QString sql = insert.arg(m_id).arg(s_twNd).arg(r).arg(
                TwCode(r), r % 2 ? QStringLiteral("840") : QStringLiteral("978"));
            q->SetSQLText(sql);
            q->ExecSQL();
            raw->Execute(sql);
        }
        raw->Commit();
        transaction.Commit();
        // The rows went in by a query, so the open table is made to read them again.
        dm->ODoc_d->Close();
        dm->ODoc_d->Open();
        BenchSettleSettings();
    }
    ~TInvoiceWindowBench() { raw.reset(); }

    void runOurs()
    {
        const TInvoiceTotals totals =
            ReadInvoiceTotals(dm->ODoc_d, m_id, QStringLiteral("840"), false, false, &TwRate);
        // Every row has 2 places, so 10000 rows must give 20000. The rows differ in code but not
        // in the other position fields, which leaves 300 positions.
        if (!totals.error.isEmpty() || totals.places != 2LL * m_rows || totals.positions != s_twCodes)
            throw std::runtime_error("the totals are wrong");
        // An empty text means that no code was complained of, as the stub calls every filled code
        // current.
        if (!InvoiceCodeCheckHtml(dm->ODoc_d, m_id, m_tnved.get(), 0, 45000).isEmpty())
            throw std::runtime_error("a code was reported");
    }

    // The same: the positions and the rows read on a plain connection, summed
    // in a loop, and the nomenclature asked for each row's code.
    void runRaw()
    {
        // The distinct positions are counted by the database; only the sums are formed in the
        // loop.
        int positions = 0;
        raw->Query(
            QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT \"G33\", \"G334\", \"G202\", \"G2021\" "
                           "FROM \"ODoc_d\" WHERE \"MainID\" = ?1) T"),
            {m_id}, [&positions](const QVariantList &row) { positions = row.value(0).toInt(); });
        long long places = 0;
        double gross = 0, net = 0, value = 0, customs = 0;
        raw->Query(
            QStringLiteral("SELECT \"KodVal\", \"G311\", \"G35\", \"G38\", \"G42\", \"G45\" FROM \"ODoc_d\" "
                           "WHERE \"MainID\" = ?1"),
            {m_id}, [&](const QVariantList &row) {
                // G311 was inserted as text, hence the conversion from a string.
                places += row.value(1).toString().toLongLong();
                gross += row.value(2).toDouble();
                net += row.value(3).toDouble();
                value += row.value(4).toDouble() * TwRate(row.value(0).toString(), QStringLiteral("840"));
                customs += row.value(5).toDouble();
            });
        long long current = 0;
        raw->Query(
            QStringLiteral("SELECT \"G32\", \"G33\" FROM \"ODoc_d\" WHERE \"MainID\" = ?1 ORDER BY \"G32\""),
            {m_id}, [&](const QVariantList &row) {
                // Asks the same object with the same date, 45000, as runOurs does. Each row counts
                // as current because none has an empty code.
                if (m_tnved->CheckCode(0, row.value(1).toString(), 45000, false) == 0)
                    ++current;
            });
        if (places != 2LL * m_rows || positions != s_twCodes || current != m_rows)
            throw std::runtime_error("the plain loop is wrong");
        // The four sums are not checked, so without this the optimizer could drop the work of
        // forming them.
        benchmark::DoNotOptimize(gross + net + value + customs);
    }

    std::unique_ptr<TSqliteConnection> raw;

private:
    int m_rows;
    int m_id = 0;
    // Reference-counted, and kept for the life of the fixture so that creating it is not timed.
    ComPtr<TTwTnved> m_tnved = MakeCom<TTwTnved>();
};

void BM_InvoiceTotalsAndCodes(benchmark::State &state)
{
    // range(0) is the row count given by Arg. The fixture is filled before the loop and so not
    // timed.
    TInvoiceWindowBench b(int(state.range(0)));
    for (auto _ : state)
        b.runOurs();
}

void BM_InvoiceTotalsAndCodesRaw(benchmark::State &state)
{
    TInvoiceWindowBench b(int(state.range(0)));
    for (auto _ : state)
        b.runRaw();
}

BENCHMARK(BM_InvoiceTotalsAndCodes)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InvoiceTotalsAndCodesRaw)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
// The /10000 is what Arg adds to a benchmark's name; both names need a size that is registered
// above.
const TRatioPair s_invoiceTotalsRatio("invoice totals and code check of 10000 rows / plain loop (goal 2)",
                                      "BM_InvoiceTotalsAndCodes/10000", "BM_InvoiceTotalsAndCodesRaw/10000");

} // namespace
