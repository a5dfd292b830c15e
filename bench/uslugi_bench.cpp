// SPDX-License-Identifier: GPL-3.0-or-later
// The broker's service catalogue: renumbering 2 000 services by internal code
// (two passes, each row posted at once) beside the same updates as plain
// bound statements, and adding 999 catalogue services to an invoice (their
// formulas worked out, each line posted) beside plain bound inserts. Both
// sides commit every row on its own, as the windows do. Each runs at a third
// of its size as well, so that the growth shows (linear: 3).
#include "bench/benchapp.h"
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "calc/dts/mathparser.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "declaration/model/dd.h"
#include "documents/other/scheta.h"
#include "documents/other/uslugi.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Compares two catalogue jobs, renumbering services and adding them to an invoice, with plain SQL
// doing the same on a second Sqlite database. A shared fixture keeps both databases filled alike:
// the application's tables are worked through dd, the plain copy through raw. A benchmark first
// asks for a catalogue size, which is rebuilt only when it changes, then times its loop; invoice
// lines are cleared outside the timing after each round. The order of registration matters,
// because the last benchmark destroys the fixture.
constexpr int s_usServices = 2000;
constexpr int s_usLines = 999;

// The code of service i of n: the codes run backwards, so the renumbering moves every row.
QString UslugiBenchIncode(int i, int n)
{
    // Padded to five digits so that text order equals number order. With n = 2000, service 1 gets
    // 01999 and service 2000 gets 00000.
    return QStringLiteral("%1").arg(n - i, 5, 10, QLatin1Char('0'));
}

class TUslugiBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TUslugiBench()
        : m_previous(SetTaskMessageHandler([](TTaskMessage &m) {
              std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
              return idOk;
          }))
    {
        dm = m_wp.dm.get();
        InstallFormulaParser();
        dd->Uslugi->Open();
        dd->Factura->Open();
        // The lines added later need an invoice to belong to. Its number 1 and date 2 June 2025
        // are the constants that addLinesRaw writes into each of its rows.
        dd->Factura->Append();
        dd->Factura->FieldByName(QStringLiteral("NUM"))->SetAsString(QStringLiteral("1"));
        dd->Factura->FieldByName(QStringLiteral("DAT"))->SetAsDateTime(QDateToDateTime(QDate(2025, 6, 2)));
        dd->Factura->Post();

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
    }
    ~TUslugiBench()
    {
        // The plain connection is closed here, before the members are destroyed, because its file
        // lies in the folder of m_wp.
        raw.reset();
        SetTaskMessageHandler(std::move(m_previous));
    }

    // A catalogue of n services on both sides, numbered 1 .. n.
    void useCatalogue(int n)
    {
        // Rows already renumbered by an earlier benchmark are kept when the size is the same, so a
        // later one may start from numbers such as 10, 20, 30 instead of 1, 2, 3.
        if (m_services == n)
            return;
        m_services = n;
        // A new catalogue starts again from 1 .. n, so the next renumbering has to be checked
        // anew.
        m_checked = false;
        {
            // One transaction covers the delete and all the inserts, which spares a commit per row
            // during set-up. The block ends it before the table is read again below.
            TcdsTransaction transaction(dd->Uslugi);
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->Uslugi);
            // Set before the text is given, since the statements hold double-quoted names next to
            // single-quoted formula texts, and both kinds must reach Sqlite as written.
            q->ConvertQuotes = false;
            q->SetSQLText(QStringLiteral("DELETE FROM \"Uslugi\""));
            q->ExecSQL();
            q->SetSQLText(
                QStringLiteral("INSERT INTO \"Uslugi\" (\"NPP\", \"USLUGA\", \"INCODE\", \"FORMULAKOL\", "
                               "\"FORMULA\", \"NDS\") VALUES (:NPP, :USLUGA, :INCODE, '2+3', "
                               "'ROUND(10*1.5)', 18)"));
            for (int i = 1; i <= n; ++i) {
                q->ParamByName(QStringLiteral("NPP"))->SetValue(i);
                q->ParamByName(QStringLiteral("USLUGA"))->SetValue(QStringLiteral("Услуга %1").arg(i));
                q->ParamByName(QStringLiteral("INCODE"))->SetValue(UslugiBenchIncode(i, n));
                q->ExecSQL();
            }
            transaction.Commit();
        }
        // The rows were changed by direct SQL, behind the table's back, so an open table has to be
        // read again.
        if (dd->Uslugi->Active())
            dd->Uslugi->Reload();
        else
            dd->Uslugi->Open();
        // The filling is one transaction here too. The statements timed later run outside it, so
        // each of them commits by itself.
        raw->Begin();
        raw->Execute(QStringLiteral("DELETE FROM \"Uslugi\""), {});
        for (int i = 1; i <= n; ++i)
            raw->Execute(QStringLiteral(
                             "INSERT INTO \"Uslugi\" (\"NPP\", \"USLUGA\", \"INCODE\") VALUES (?1, ?2, ?3)"),
                         {i, QStringLiteral("Услуга %1").arg(i), UslugiBenchIncode(i, n)});
        raw->Commit();
        // Element i - 1 holds the present NPP of service i in the plain database. renumberRaw
        // finds its rows by it, so it must be refilled whenever the rows are.
        m_rawNpp.resize(n);
        for (int i = 1; i <= n; ++i)
            m_rawNpp[i - 1] = i;
    }

    void renumber()
    {
        RenumberCatalogueByIncode(dd->Uslugi);
        // Checked once per catalogue, so that only the first round pays for it. A first row still
        // numbered 1 gives 1 % 10 = 1 and stops the run, while a renumbered one is a multiple of
        // 10.
        if (!m_checked) {
            dd->Uslugi->First();
            if (dd->Uslugi->FieldByName(QStringLiteral("NPP"))->AsInteger() % 10 != 0)
                throw std::runtime_error("the catalogue was not renumbered");
            m_checked = true;
        }
    }

    // The same two passes written out, one statement a row found by its key.
    void renumberRaw()
    {
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 1; i <= m_services; ++i) {
                // A reference, so that storing the new number below also changes the key with
                // which the next pass, or the next round, finds this row.
                int &npp = m_rawNpp[i - 1];
                // The first pass makes the numbers negative, so that no row still waiting can hold
                // a number the second pass gives out. The codes run backwards, hence the reversed
                // order: with 2000 services, service 1 goes 1, -1, 20000 and service 2000 goes
                // 2000, -2000, 10. In a further round service 1 goes 20000, -20000, 20000, so each
                // round updates every row twice.
                const int next = pass == 0 ? -std::abs(npp) : (m_services - i + 1) * 10;
                raw->Execute(QStringLiteral(
                                 "UPDATE \"Uslugi\" SET \"NPP\" = ?1 WHERE \"NPP\" = ?2 AND \"USLUGA\" = ?3"),
                             {next, npp, QStringLiteral("Услуга %1").arg(i)});
                // Taken over only after the statement has run, because the old value was its
                // search key.
                npp = next;
            }
    }

    void addLines(int n)
    {
        // Puts the catalogue on its first row; the loop itself never moves it. Each line is posted
        // before the next is added, so each is a write of its own.
        dd->Uslugi->First();
        for (int i = 0; i < n; ++i) {
            AddCatalogueServiceToInvoice();
            dd->SchetF->Post();
        }
        // The count is of all the invoice's lines, so the method needs an empty invoice at the
        // start. That is why clearLines must follow each round: a second round of 999 would
        // otherwise find 1998.
        if (dd->SchetF->RecordCount() != n)
            throw std::runtime_error("the lines were not added");
    }

    // Empties the lines on both sides, whichever was filled, so that both benchmarks can share it.
    // The reload makes the application's table forget the rows that direct SQL removed.
    void clearLines()
    {
        raw->Execute(QStringLiteral("DELETE FROM \"SchetF\""), {});
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->SchetF);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("DELETE FROM \"SchetF\""));
        q->ExecSQL();
        dd->SchetF->Reload();
    }

    // The same lines as plain inserts, the amounts computed alike.
    void addLinesRaw(int n)
    {
        for (int i = 1; i <= n; ++i) {
            // The results of the catalogue's formulas, written out: 2+3 = 5 and ROUND(10*1.5) =
            // 15. The sum is then 75, the tax at 18 percent 13.5 and the total 88.5. A change to
            // the formulas in useCatalogue has to be repeated here.
            const double kol = 5, cena = 15, summa = kol * cena, nds = summa * 18 / 100;
            raw->Execute(
                QStringLiteral("INSERT INTO \"SchetF\" (\"NUM\", \"Dat\", \"NPP\", \"USLUGA\", \"KOL\", "
                               "\"CENA\", \"NDS\", \"SUMMA\", \"SumNDS\", \"WithNDS\", \"INCODE\") "
                               "VALUES ('1', '2025-06-02', ?1, ?2, ?3, ?4, 18, ?5, ?6, ?7, ?8)"),
                {i, QStringLiteral("Услуга 1"), kol, cena, summa, nds, summa + nds, QStringLiteral("01999")});
        }
    }

    std::unique_ptr<TSqlConnection> raw;

private:
    TTaskMessageHandler m_previous;
    bool m_checked = false;
    int m_services = 0;
    std::vector<int> m_rawNpp;
};

// Hands out the owning pointer by reference, not the object, so that the last benchmark can
// destroy the fixture through it.
std::unique_ptr<TUslugiBench> &uslugiBench()
{
    return BenchOnce<TUslugiBench>();
}

void BM_RenumberCatalogue(benchmark::State &state)
{
    TUslugiBench &b = *uslugiBench();
    b.useCatalogue(int(state.range(0)));
    BenchSettleSettings();
    for (auto _ : state)
        b.renumber();
}

void BM_RenumberCatalogueRaw(benchmark::State &state)
{
    TUslugiBench &b = *uslugiBench();
    b.useCatalogue(int(state.range(0)));
    for (auto _ : state)
        b.renumberRaw();
}

void BM_AddInvoiceServices(benchmark::State &state)
{
    TUslugiBench &b = *uslugiBench();
    // The catalogue has its full size whatever the argument, which here counts the invoice lines.
    // Thus only the number of lines differs between the two sizes.
    b.useCatalogue(s_usServices);
    BenchSettleSettings();
    for (auto _ : state) {
        b.addLines(int(state.range(0)));
        state.PauseTiming();
        b.clearLines();
        state.ResumeTiming();
    }
}

void BM_AddInvoiceServicesRaw(benchmark::State &state)
{
    TUslugiBench &b = *uslugiBench();
    for (auto _ : state) {
        b.addLinesRaw(int(state.range(0)));
        state.PauseTiming();
        b.clearLines();
        state.ResumeTiming();
    }
    // Holds only for the largest size, which is registered last. A benchmark that uses this
    // fixture must not be registered after it without moving this reset.
    if (state.range(0) == s_usLines)
        uslugiBench().reset(); // the last step: the user folders come back
}

// Integer division gives 666 here, the size named in the ratio below. The fixed iteration count
// also keeps the library from calling a function repeatedly to find a count, which would not suit
// the reset above.
BENCHMARK(BM_RenumberCatalogue)
    ->Arg(s_usServices / 3)
    ->Arg(s_usServices)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_RenumberCatalogueRaw)
    ->Arg(s_usServices / 3)
    ->Arg(s_usServices)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_AddInvoiceServices)
    ->Arg(s_usLines / 3)
    ->Arg(s_usLines)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_AddInvoiceServicesRaw)
    ->Arg(s_usLines / 3)
    ->Arg(s_usLines)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The names must be spelled as the library builds them, with the argument and then the iteration
// count. Changing an Arg or Iterations above means changing these texts too.
const TRatioPair s_renumberRatio("catalogue of 2 000 services renumbered by internal code (Sqlite)",
                                 "BM_RenumberCatalogue/2000/iterations:3",
                                 "BM_RenumberCatalogueRaw/2000/iterations:3");
const TRatioPair s_renumberLinear("catalogue renumbered: 2 000 / 666 services (linear: 3)",
                                  "BM_RenumberCatalogue/2000/iterations:3",
                                  "BM_RenumberCatalogue/666/iterations:3");
const TRatioPair s_addServicesRatio("999 catalogue services added to an invoice (Sqlite)",
                                    "BM_AddInvoiceServices/999/iterations:3",
                                    "BM_AddInvoiceServicesRaw/999/iterations:3");
const TRatioPair s_addServicesLinear("catalogue services added to an invoice: 999 / 333 (linear: 3)",
                                     "BM_AddInvoiceServices/999/iterations:3",
                                     "BM_AddInvoiceServices/333/iterations:3");

} // namespace
