// SPDX-License-Identifier: GPL-3.0-or-later
// The invoice of 999 goods rows and the deposit calculation of 999 goods rows
// (a sheet per row with its box 47 queries) prepared through the report
// manager over the reports' script functions and written to PDF, beside the
// same templates prepared over plain data sets: copies of the rows the
// templates read, the memos that call a function reading the final text
// from a column of their own name, and written the same way.
#include "bench/benchfixtures.h"
#include "bench/benchreportplace.h"
#include "bench/ratios.h"
#include "printing/reports/invoicereports.h"
#include "printing/reports/transportreports.h"
#include "services/config/zrn_args.h"

#include <QtCore/QRegularExpression>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const int s_accompanyRows = 999;

const QString &AccompanyNd()
{
    static const QString nd = QStringLiteral("10702030/020625/0999001");
    return nd;
}

// A report over the given data sets and a template, with no script function.
class TAccompanyPlain : public TZRNReport
{
public:
    TAccompanyPlain(TfrxReport *report, const QList<QPair<QString, TDataSet *>> &sets)
        : TZRNReport(QStringLiteral("Лист"), QString(), QStringLiteral("FileName1"), report)
    {
        for (const auto &[name, set] : sets)
            AddDataSet(set, name);
    }
};

// The fields of `dataSet` that the template's memos name.
QStringList AccompanyTemplateFields(const TfrxReport &report, const QString &dataSet)
{
    const QRegularExpression re(QRegularExpression::escape(dataSet) +
                                QStringLiteral("\\.\"([A-Za-z0-9_]+)\""));
    QStringList fields;
    for (TfrxComponent *c : report.AllObjects())
        if (auto *memo = dynamic_cast<TfrxMemoView *>(c))
            for (auto it = re.globalMatch(memo->Text()); it.hasNext();)
                if (const QString f = it.next().captured(1); !fields.contains(f))
                    fields << f;
    return fields;
}

// The template of the file with every memo that calls one of the functions
// reading the column of its own name: of `rowSet` inside a data band, of
// `otherSet` elsewhere. `computed` gets the memos' names by set.
std::unique_ptr<TfrxReport> AccompanyPlainTemplate(const QString &file, const QStringList &functions,
                                                   const QString &rowSet, const QString &otherSet,
                                                   QHash<QString, QStringList> &computed)
{
    std::unique_ptr<TfrxReport> report = BenchLoadTemplate(file);
    const QRegularExpression call(QStringLiteral("\\b(%1)\\b").arg(functions.join(u'|')));
    for (TfrxComponent *c : report->AllObjects()) {
        auto *memo = dynamic_cast<TfrxMemoView *>(c);
        if (!memo || !call.match(memo->Text()).hasMatch())
            continue;
        const QString set = dynamic_cast<TfrxDataBand *>(memo->Parent()) ? rowSet : otherSet;
        if (!computed[set].contains(memo->Name()))
            computed[set] << memo->Name();
        memo->SetText(QStringLiteral("[%1.\"%2\"]").arg(set, memo->Name()));
    }
    return report;
}

class TAccompanyBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    TBenchReportPlace m_place{m_wp};
    TTestReportManager *m_manager = m_place.manager.get();

public:
    TAccompanyBench()
    {
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(AccompanyNd(), {{QStringLiteral("TYP_DCL"), 40}}, 0, {});
        fillDocument();
        m_args = TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {AccompanyNd()});
        m_invoice = MakeCom<TInvoiceImReport>();
        m_deposit = MakeCom<TDepositPackage>();
        makePlainInvoice();
        makePlainDeposit();
    }
    ~TAccompanyBench()
    {
        m_plainInvoice = nullptr;
        m_plainDeposit = nullptr;
        m_invoice = nullptr;
        m_deposit = nullptr;
    }

    int runInvoice() { return run(m_invoice->AsDocument(), m_args.get(), "invoice.pdf"); }
    int runPlainInvoice() { return run(m_plainInvoice->AsDocument(), nullptr, "invoice-plain.pdf"); }
    int runDeposit()
    {
        dm->ODoc_d->First(); // the package starts from the current row
        return run(m_deposit->AsDocument(), m_args.get(), "deposit.pdf");
    }
    int runPlainDeposit() { return run(m_plainDeposit->AsDocument(), nullptr, "deposit-plain.pdf"); }

private:
    int run(IZRNDocument *document, IZRNArgs *args, const char *file)
    {
        return m_place.PreparePdf(document, args, file, QStringLiteral("Инвойс"));
    }

    // The invoice's header and goods rows, each row with two box 47 payments of its goods item.
    void fillDocument()
    {
        TBenchDataFile data(m_wp, AccompanyNd());
        data.Exec("INSERT INTO \"ODoc\" (\"ND\", \"ID\", \"Type\", \"Num\", \"KodVal\", \"SmallInt1\", "
                  "\"G02\") VALUES (?1, 1, 2, 'INV-999', '840', '0', 'ООО ПРОДАВЕЦ')");
        for (int g = 1; g <= s_accompanyRows; ++g) {
            const QByteArray name = QStringLiteral("ТОВАР %1 ОПИСАНИЕ").arg(g).toUtf8();
            const QByteArray item = QByteArray::number(g);
            data.Exec(
                "INSERT INTO \"ODoc_d\" (\"ND\", \"MainID\", \"G32\", \"G311\", \"G312A\", \"G33\", \"G42\", "
                "\"G38\", \"KodVal\") VALUES (?1, 1, ?2, ?3, ?4, '8471300000', '1000', 40, '840')",
                [&](sqlite3_stmt *stmt) {
                    sqlite3_bind_int(stmt, 2, g);
                    sqlite3_bind_text(stmt, 3, item.constData(), -1, SQLITE_STATIC);
                    sqlite3_bind_text(stmt, 4, name.constData(), -1, SQLITE_STATIC);
                });
            for (const char *kind : {"1010", "2010"})
                data.Exec(
                    "INSERT INTO \"decl_g47\" (\"ND\", \"G32\", \"Letter\", \"G471\", \"NPP\", \"G472\", "
                    "\"G473\", \"G474\", \"G475\") VALUES (?1, ?2, 'И', ?3, 1, 1000, '10%', 100, 'ИУ')",
                    [&](sqlite3_stmt *stmt) {
                        sqlite3_bind_int(stmt, 2, g);
                        sqlite3_bind_text(stmt, 3, kind, -1, SQLITE_STATIC);
                    });
        }
        data.Finish({dm->ODoc, dm->ODoc_d});
    }

    // The import invoice's template over copies of the header and the goods
    // rows, the functions' final texts read from a preparation through them
    // (not timed).
    void makePlainInvoice()
    {
        const std::shared_ptr<TfrxPreparedPages> pages =
            m_manager->PrepareDocument(m_invoice->AsDocument(), m_args.get());
        const QHash<QString, QStringList> printed = BenchPrintedTexts(*pages, 0, pages->Count());
        QHash<QString, QStringList> computed;
        m_invoiceTemplate = AccompanyPlainTemplate(
            m_manager->BlanksFolder() + QStringLiteral("frxInvoice.xml"),
            {QStringLiteral("FIELD_SUM"), QStringLiteral("VALNAME"), QStringLiteral("ODOC_PRICE"),
             QStringLiteral("ODOC_QTY"), QStringLiteral("MONEYSTR")},
            QStringLiteral("ODOC_D"), QStringLiteral("ODOC"), computed);
        const auto text = [&](int row, const QString &name) { return printed.value(name).value(row); };
        m_plainHeader =
            BenchPlainSet(dm->ODoc, AccompanyTemplateFields(*m_invoiceTemplate, QStringLiteral("ODOC")),
                          false, computed.value(QStringLiteral("ODOC")), text);
        m_plainRows =
            BenchPlainSet(dm->ODoc_d, AccompanyTemplateFields(*m_invoiceTemplate, QStringLiteral("ODOC_D")),
                          true, computed.value(QStringLiteral("ODOC_D")), text);
        m_plainInvoice = MakeCom<TAccompanyPlain>(
            m_invoiceTemplate.get(),
            QList<QPair<QString, TDataSet *>>{{QStringLiteral("ODOC"), m_plainHeader.get()},
                                              {QStringLiteral("ODOC_D"), m_plainRows.get()}});
    }

    // A package of the deposit sheets' template, one over a copy of each
    // goods row with the box 47 columns' final texts.
    void makePlainDeposit()
    {
        dm->ODoc_d->First();
        const std::shared_ptr<TfrxPreparedPages> pages =
            m_manager->PrepareDocument(m_deposit->AsDocument(), m_args.get());
        QHash<QString, QStringList> computed;
        m_depositTemplate = AccompanyPlainTemplate(
            m_manager->BlanksFolder() + QStringLiteral("frxDeposit.xml"), {QStringLiteral("GETCOLUMN")},
            QStringLiteral("ODOC_D"), QStringLiteral("ODOC_D"), computed);
        const QStringList rowFields = AccompanyTemplateFields(*m_depositTemplate, QStringLiteral("ODOC_D"));
        m_plainHeader2 = BenchPlainSet(
            dm->ODoc, AccompanyTemplateFields(*m_depositTemplate, QStringLiteral("ODOC")), false, {}, {});
        m_plainDeposit = MakeCom<TZRNPackage>(QStringLiteral("Расчет размера обеспечения"));
        int sheet = 0;
        for (dm->ODoc_d->First(); !dm->ODoc_d->Eof(); dm->ODoc_d->Next(), ++sheet) {
            const QHash<QString, QStringList> printed = BenchPrintedTexts(*pages, sheet, sheet + 1);
            m_plainSheets.push_back(
                BenchPlainSet(dm->ODoc_d, rowFields, false, computed.value(QStringLiteral("ODOC_D")),
                              [&](int, const QString &name) { return printed.value(name).join(QString()); }));
            m_plainDeposit->Add(
                MakeCom<TAccompanyPlain>(
                    m_depositTemplate.get(),
                    QList<QPair<QString, TDataSet *>>{{QStringLiteral("ODOC"), m_plainHeader2.get()},
                                                      {QStringLiteral("ODOC_D"), m_plainSheets.back().get()}})
                    ->AsDocument());
        }
    }

    ComPtr<TZRNArgs> m_args;
    ComPtr<TInvoiceImReport> m_invoice;
    ComPtr<TDepositPackage> m_deposit;
    std::unique_ptr<TfrxReport> m_invoiceTemplate, m_depositTemplate;
    std::unique_ptr<TClientDataSet> m_plainHeader, m_plainRows, m_plainHeader2;
    std::vector<std::unique_ptr<TClientDataSet>> m_plainSheets;
    ComPtr<TAccompanyPlain> m_plainInvoice;
    ComPtr<TZRNPackage> m_plainDeposit;
};

void BM_InvoiceReport(benchmark::State &state)
{
    BenchRunPages(state, &TAccompanyBench::runInvoice, false);
}
void BM_InvoiceReportPlain(benchmark::State &state)
{
    BenchRunPages(state, &TAccompanyBench::runPlainInvoice, false);
}
void BM_DepositPackage(benchmark::State &state)
{
    BenchRunPages(state, &TAccompanyBench::runDeposit, false);
}
void BM_DepositPackagePlain(benchmark::State &state)
{
    BenchRunPages(state, &TAccompanyBench::runPlainDeposit, true);
}

BENCHMARK(BM_InvoiceReport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InvoiceReportPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DepositPackage)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DepositPackagePlain)->Unit(benchmark::kMillisecond)->Iterations(2);
const TRatioPair s_invoiceRatio("invoice of 999 goods rows to PDF", "BM_InvoiceReport",
                                "BM_InvoiceReportPlain");
const TRatioPair s_depositRatio("deposit calculation of 999 goods rows to PDF", "BM_DepositPackage",
                                "BM_DepositPackagePlain");

} // namespace
