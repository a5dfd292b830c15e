// SPDX-License-Identifier: GPL-3.0-or-later
// An invoice of 1 500 or 5 000 rows of 999 commodity codes transferred into
// the declaration (the goods items deleted first, the rows merged into 999
// goods items with their weights, value, packages, a characteristics row each
// and the invoice in box 44) beside the same rows written with plain bound
// statements in one transaction on a database of the same tables. Every run
// writes the same goods items again. No currency: the benchmark's workplace
// has no currency classifier.
#include "bench/benchapp.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "documents/invoices/invoiceimport.h"
#include "exchange/goods/goodsinstall.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Measures the program's invoice transfer against SQL that writes a like result by hand. Each
// benchmark builds its own TInvoiceBench, whose constructor makes a declaration without goods, an
// invoice header with m_rows lines, and a second database from the same schema. runOurs starts the
// transfer and confirms its dialog from a timer, while runRaw does the merging itself. Both sides
// rely on row r and row r + 999 carrying the same code, which InvBenchCode sees to.
constexpr int s_invCodes = 999;
const QString s_invNd = QStringLiteral("10702030/020625/0100187");

// Row 1 gives 8400000000 and row 999 gives 8400000998; row 1000 starts again at 8400000000. The
// zero padding keeps every code at ten digits.
QString InvBenchCode(int row)
{
    return QStringLiteral("84%1").arg((row - 1) % s_invCodes, 8, 10, QLatin1Char('0'));
}

class TInvoiceBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    // SetTaskMessageHandler returns the handler it replaces, which is kept for the destructor to
    // put back. The new one answers every message with idOk, so no message box can halt a run, and
    // prints all texts but the reminder.
    explicit TInvoiceBench(int rows)
        : m_rows(rows), m_previous(SetTaskMessageHandler([](TTaskMessage &m) {
              if (!m.text.startsWith(u"Не забудьте"))
                  std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
              return idOk;
          }))
    {
        // The class has no member of this name: the global module pointer is set, and
        // RunInvoiceImport is not handed a module either.
        dm = m_wp.dm.get();
        InstallGoodsMaintenance();
        m_wp.MakeDeclaration(s_invNd,
                             {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G542"), QDate(2025, 1, 10)}},
                             0, [](int) { return QVariantMap{}; });
        TcdsTable *header = dm->ODoc;
        if (!header->Active())
            header->Open();
        header->Append();
        header->FieldByName(QStringLiteral("ND"))->SetAsString(s_invNd);
        header->FieldByName(QStringLiteral("Type"))->SetAsInteger(2);
        header->FieldByName(QStringLiteral("Num"))->SetAsString(QStringLiteral("INV-1"));
        header->Post();
        // Read after Post, once the header is stored; the lines below refer to it through MainID.
        const int id = header->FieldByName(QStringLiteral("ID"))->AsInteger();
        {
            // The block ends the query and the transaction before the table is reopened. One
            // commit covers all the lines.
            TcdsTransaction transaction(dm->ODoc_d);
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->ODoc_d);
            // The statement already has its names in double quotes and its literals in single
            // ones, so they must stay as they are.
            q->ConvertQuotes = false;
            q->SetSQLText(QStringLiteral(
                "INSERT INTO \"ODoc_d\" (\"MainID\", \"ND\", \"G32\", \"G33\", \"G34\", \"G202\", \"G2021\", "
                "\"G35\", \"G38\", \"G42\", \"G313\", \"G311\", \"G317TVZ\", \"G312A\") VALUES (:ID, :ND, "
                ":G32, "
                ":G33, 'CN', 'FCA', 'ШАНХАЙ', 10, 8, '100', 'CT', '2', 'ACME', 'НОУТБУК')"));
            for (int r = 1; r <= m_rows; ++r) {
                q->ParamByName(QStringLiteral("ID"))->SetValue(id);
                q->ParamByName(QStringLiteral("ND"))->SetValue(s_invNd);
                q->ParamByName(QStringLiteral("G32"))->SetValue(r);
                q->ParamByName(QStringLiteral("G33"))->SetValue(InvBenchCode(r));
                q->ExecSQL();
            }
            transaction.Commit();
        }
        // The lines were inserted by a query, past the table, so it is reopened to read them.
        dm->ODoc_d->Close();
        dm->ODoc_d->Open();

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        // The update that ends runRaw needs this row; without it the statement would match
        // nothing.
        raw->Execute(QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"TYP_DCL\") VALUES (?1, 1)"), {s_invNd});
        BenchSettleSettings();
    }
    ~TInvoiceBench()
    {
        raw.reset();
        SetTaskMessageHandler(std::move(m_previous));
    }

    void runOurs()
    {
        // the settings dialog as the broker confirms it
        QTimer confirm;
        confirm.setInterval(1);
        // The transfer does not return until its dialog is closed, so the click has to come from
        // inside the dialog's event loop. Ticks do nothing until a modal window with a btnOK is
        // there.
        QObject::connect(&confirm, &QTimer::timeout, [&confirm] {
            if (QWidget *modal = QApplication::activeModalWidget())
                if (auto *ok = modal->findChild<QPushButton *>(QStringLiteral("btnOK"))) {
                    // Stopped before the click, because the click may run further events and
                    // another tick would press the button again.
                    confirm.stop();
                    ok->click();
                }
        });
        confirm.start();
        QStringList codes;
        // Both 1500 and 5000 rows cover all 999 codes. A fixture with fewer than 999 rows could
        // not meet this check.
        if (!RunInvoiceImport(nullptr, false, codes) || codes.size() != s_invCodes)
            throw std::runtime_error("the invoice was not transferred");
    }

    // The same rows written out: the goods items deleted, then per row a new
    // goods item with its package, characteristics and invoice, or the sums
    // of the goods item it merges into and its characteristics row.
    void runRaw()
    {
        raw->Begin();
        // The items of the previous run go first, or a second run would add every item again.
        // Table names cannot be bound, so they are put into the text.
        for (const char *table : {"Doblist", "PK", "TOVG", "Decl_g44", "DCLDINFO"})
            raw->Execute(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?1").arg(QLatin1String(table)),
                         {s_invNd});
        for (int r = 1; r <= m_rows; ++r) {
            // Row 1000 gives item 1 in group 2, and row 5000 gives item 5 in group 6. Ascending
            // rows ensure that an item is inserted by group 1 before a later group updates it.
            const int g = (r - 1) % s_invCodes + 1;
            const int group = (r - 1) / s_invCodes + 1;
            if (group == 1) {
                raw->Execute(
                    QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G33\", \"G34\", \"G312C\", "
                                   "\"G35\", \"G38\", \"G42\") VALUES (?1, ?2, ?3, 'CN', 'НОУТБУК', 10, "
                                   "8, 100)"),
                    {s_invNd, g, InvBenchCode(r)});
                raw->Execute(QStringLiteral("INSERT INTO \"PK\" (\"ND\", \"G32\", \"PKSIGN\", \"PKVID\", "
                                            "\"PKKOLVO\") VALUES (?1, ?2, '0', 'CT', 2)"),
                             {s_invNd, g});
                raw->Execute(
                    QStringLiteral("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", "
                                   "\"G442\") VALUES (?1, ?2, '04', '04021', 'INV-1')"),
                    {s_invNd, g});
            } else {
                // With 5000 rows item 1 merges six of them: G35 grows from 10 to 60, G38 from 8 to
                // 48, G42 from 100 to 600, and the packages below from 2 to 12. Items 6 to 999
                // merge five.
                raw->Execute(
                    QStringLiteral("UPDATE \"Doblist\" SET \"G35\" = \"G35\" + 10, \"G38\" = \"G38\" + 8, "
                                   "\"G42\" = \"G42\" + 100 WHERE \"ND\" = ?1 AND \"G32\" = ?2"),
                    {s_invNd, g});
                raw->Execute(
                    QStringLiteral("UPDATE \"PK\" SET \"PKKOLVO\" = \"PKKOLVO\" + 2 WHERE \"ND\" = ?1 AND "
                                   "\"G32\" = ?2 AND \"PKSIGN\" = '0' AND \"PKVID\" = 'CT'"),
                    {s_invNd, g});
            }
            // Written for every invoice row, merged or not: group numbers the rows within the
            // item, and r is unique over the declaration.
            raw->Execute(
                QStringLiteral("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"G31_12\") "
                               "VALUES (?1, ?2, ?3, ?4, 'ACME')"),
                {s_invNd, g, group, r});
        }
        raw->Execute(
            QStringLiteral("UPDATE \"Decl\" SET \"Version\" = '-1', \"G202\" = 'FCA' WHERE \"ND\" = ?1"),
            {s_invNd});
        raw->Commit();
    }

    std::unique_ptr<TSqlConnection> raw;

private:
    int m_rows;
    TTaskMessageHandler m_previous;
};

void BM_InvoiceImport(benchmark::State &state)
{
    TInvoiceBench b(int(state.range(0)));
    for (auto _ : state)
        b.runOurs();
}

void BM_InvoiceImportRaw(benchmark::State &state)
{
    TInvoiceBench b(int(state.range(0)));
    for (auto _ : state)
        b.runRaw();
}

// The raw side runs with 5000 rows only, the size the ratio compares; 1500 shows how the
// transfer's time grows. The second iteration transfers over the items left by the first.
BENCHMARK(BM_InvoiceImport)->Arg(1500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_InvoiceImportRaw)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);
const TRatioPair
    s_invoiceImportRatio("invoice of 5000 rows into 999 goods items / plain bound inserts (goal 3)",
                         "BM_InvoiceImport/5000", "BM_InvoiceImportRaw/5000");

} // namespace
