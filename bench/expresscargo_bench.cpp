// SPDX-License-Identifier: GPL-3.0-or-later
// The express cargo register of a declaration of 999 goods items (each with
// two waybills of box 44 and two payments of box 47) prepared through the
// report manager over the register's script functions and written to PDF,
// beside the same template prepared over a plain data set: a copy of the
// goods rows the template reads, the memos that call a function reading the
// final text from a column of their own name, and written the same way.
#include "bench/benchfixtures.h"
#include "bench/benchreportplace.h"
#include "bench/ratios.h"
#include "printing/reports/expressreports.h"
#include "services/config/zrn_args.h"

#include <QtCore/QRegularExpression>

#include <benchmark/benchmark.h>

namespace {

const int s_expressItems = 999;

const QString &ExpressNd()
{
    static const QString nd = QStringLiteral("10005030/020625/0999002");
    return nd;
}

// The register's template over given data sets, with no script function.
class TExpressPlain : public TZRNReport
{
public:
    TExpressPlain(TfrxReport *report, TDataSet *decl, TDataSet *goods)
        : TZRNReport(QStringLiteral("Реестр"), QString(), QStringLiteral("FileName1"), report)
    {
        AddDataSet(decl, QStringLiteral("DECL"));
        AddDataSet(goods, QStringLiteral("DOBLIST"));
    }
};

class TExpressBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    TBenchReportPlace m_place{m_wp};
    TTestReportManager *m_manager = m_place.manager.get();

public:
    TExpressBench()
    {
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(ExpressNd(), {{QStringLiteral("TYP_DCL"), 40}}, s_expressItems, [](int g32) {
            return QVariantMap{{QStringLiteral("G312"), QStringLiteral("ТОВАР %1 ОПИСАНИЕ").arg(g32)},
                               {QStringLiteral("G33"), QStringLiteral("8471300000")},
                               {QStringLiteral("G37_1"), QStringLiteral("40")},
                               {QStringLiteral("G315A"), 2.0},
                               {QStringLiteral("G315"), QStringLiteral("796")},
                               {QStringLiteral("G35"), 1.5},
                               {QStringLiteral("G42"), 100.0}};
        });
        fillBoxes();
        m_args = TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {ExpressNd()});
        m_register = MakeCom<TExpressCargoReport>();
        makePlain();
    }
    ~TExpressBench()
    {
        m_plain = nullptr;
        m_register = nullptr;
    }

    int runRegister() { return run(m_register->AsDocument(), m_args.get(), "express.pdf"); }
    int runPlain() { return run(m_plain->AsDocument(), nullptr, "express-plain.pdf"); }

private:
    int run(IZRNDocument *document, IZRNArgs *args, const char *file)
    {
        return m_place.PreparePdf(document, args, file, QStringLiteral("Реестр"));
    }

    // Two waybills and two payments for every goods item.
    void fillBoxes()
    {
        TBenchDataFile data(m_wp, ExpressNd());
        const auto exec = [&](const char *sql, int g32, const char *text) {
            data.Exec(sql, [&](sqlite3_stmt *stmt) {
                sqlite3_bind_int(stmt, 2, g32);
                sqlite3_bind_text(stmt, 3, text, -1, SQLITE_TRANSIENT);
            });
        };
        for (int g = 1; g <= s_expressItems; ++g) {
            for (int n = 1; n <= 2; ++n)
                exec("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", \"G443\") "
                     "VALUES (?1, ?2, '02', '02020', ?3, '2025-06-01')",
                     g, QStringLiteral("WB-%1-%2").arg(g).arg(n).toUtf8().constData());
            for (const char *kind : {"1010", "2010"})
                exec("INSERT INTO \"decl_g47\" (\"ND\", \"G32\", \"Letter\", \"G471\", \"NPP\", \"G474\") "
                     "VALUES (?1, ?2, 'И', ?3, 1, 100)",
                     g, kind);
        }
        data.Finish({dm->Decl_G44, dm->decl_G47});
    }

    // The template with its function memos reading their final texts, read
    // from a preparation through the functions (not timed), from a copy of the goods.
    void makePlain()
    {
        const std::shared_ptr<TfrxPreparedPages> pages =
            m_manager->PrepareDocument(m_register->AsDocument(), m_args.get());
        const QHash<QString, QStringList> printed = BenchPrintedTexts(*pages);
        m_template = BenchLoadTemplate(m_manager->BlanksFolder() + QStringLiteral("frxExpressCargo.xml"));
        const QRegularExpression call(
            QStringLiteral("\\b(GETG071|CUSTOM_NAME|TAMREGNAME|EDIZMNAME|G44_NUMS|G44_DOCS|G47_TEXT)\\b"));
        const QRegularExpression field(QStringLiteral("(DECL|DOBLIST)\\.\"([A-Za-z0-9_]+)\""));
        QStringList rowColumns, headColumns, rowFields, headFields;
        for (TfrxComponent *c : m_template->AllObjects()) {
            auto *memo = dynamic_cast<TfrxMemoView *>(c);
            if (!memo)
                continue;
            const bool inRows = dynamic_cast<TfrxDataBand *>(memo->Parent()) != nullptr;
            if (call.match(memo->Text()).hasMatch()) {
                (inRows ? rowColumns : headColumns) << memo->Name();
                memo->SetText(QStringLiteral("[%1.\"%2\"]").arg(inRows ? u"DOBLIST" : u"DECL", memo->Name()));
                continue;
            }
            for (auto it = field.globalMatch(memo->Text()); it.hasNext();) {
                const auto m = it.next();
                QStringList &list = m.captured(1) == u"DOBLIST" ? rowFields : headFields;
                if (!list.contains(m.captured(2)))
                    list << m.captured(2);
            }
        }
        const auto text = [&](int row, const QString &column) { return printed.value(column).value(row); };
        m_plainDecl = BenchPlainSet(dm->Decl, headFields, false, headColumns, text);
        m_plainGoods = BenchPlainSet(dm->Doblist, rowFields, true, rowColumns, text);
        m_plain = MakeCom<TExpressPlain>(m_template.get(), m_plainDecl.get(), m_plainGoods.get());
    }

    ComPtr<TZRNArgs> m_args;
    ComPtr<TExpressCargoReport> m_register;
    std::unique_ptr<TfrxReport> m_template;
    std::unique_ptr<TClientDataSet> m_plainDecl, m_plainGoods;
    ComPtr<TExpressPlain> m_plain;
};

void BM_ExpressCargoRegister(benchmark::State &state)
{
    BenchRunPages(state, &TExpressBench::runRegister, false);
}
void BM_ExpressCargoRegisterPlain(benchmark::State &state)
{
    BenchRunPages(state, &TExpressBench::runPlain, true);
}

BENCHMARK(BM_ExpressCargoRegister)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpressCargoRegisterPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_expressRatio("express cargo register of 999 goods items to PDF", "BM_ExpressCargoRegister",
                                "BM_ExpressCargoRegisterPlain");

} // namespace
