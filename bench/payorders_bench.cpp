// SPDX-License-Identifier: GPL-3.0-or-later
// The payment documents of a declaration filled from its box B of 3 000
// payments (and of 1 500, to see the cost grow with the rows) beside the
// same rows written with plain bound statements in one transaction on a
// database of the same tables. Every run replaces the same rows again.
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "calc/payorders/payorders.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

const QString s_ppNdBig = QStringLiteral("10702030/020625/0100166");
const QString s_ppNdHalf = QStringLiteral("10702030/020625/0100167");

class TPayOrdersBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    TBenchMessages m_messages;

public:
    TPayOrdersBench()
    {
        dm = m_wp.dm.get();
        for (const auto &[nd, rows] : {std::pair{s_ppNdHalf, 1500}, {s_ppNdBig, 3000}}) {
            m_wp.MakeDeclaration(nd, {{QStringLiteral("TYP_DCL"), 1}}, 1, [](int) { return QVariantMap(); });
            TcdsTransaction transaction(dm->decl_GB);
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->decl_GB);
            q->ConvertQuotes = false;
            q->SetSQLText(
                QStringLiteral("INSERT INTO \"Decl_GB\" (\"ND\", \"GB0\", \"GB1\", \"GB1_1\", \"GB2\", "
                               "\"GB3\", \"GB5\") VALUES (:ND, '1', :GB1, '', :GB2, '643', 'ИУ')"));
            for (int i = 0; i < rows; ++i) {
                q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
                q->ParamByName(QStringLiteral("GB1"))->SetValue(QString::number(1000 + i));
                q->ParamByName(QStringLiteral("GB2"))->SetValue(100.0 + i);
                q->ExecSQL();
            }
            transaction.Commit();
        }
        raw = BenchPlainDeclarationDb(m_wp);
    }
    ~TPayOrdersBench() { raw.reset(); }

    void runOurs(const QString &nd, int rows)
    {
        if (m_current != nd) { // the declaration and its box B made current once
            if (!dm->LocateDecl(nd))
                throw std::runtime_error("no declaration");
            dm->decl_GB->Refresh();
            m_current = nd;
        }
        TPayFillContext c;
        c.Source = dm->decl_GB;
        c.Docs = dm->Decl_PP;
        c.DeclND = nd;
        c.CalcDate = QDate(2025, 6, 2);
        if (FillPaymentOrdersFromBoxB(c, nullptr) != rows)
            throw std::runtime_error("the payment documents were not filled");
    }

    // The same rows written out: the declaration's documents deleted, one per payment inserted.
    void runRaw(const QString &nd, int rows)
    {
        raw->Begin();
        raw->Execute(QStringLiteral("DELETE FROM \"Decl_PP\" WHERE \"ND\" = ?1"), {nd});
        for (int i = 0; i < rows; ++i)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Decl_PP\" (\"ND\", \"GB1\", \"UNIQ\", \"GB1_1\", \"GB3\", "
                               "\"GB5\", \"VALPDOK\", \"SUMPDOK\", \"DATPOSTD\") VALUES (?1, ?2, ?3, ?4, "
                               "'643', 'ИУ', '643', ?5, '2025-06-02')"),
                {nd, QString::number(1000 + i), i + 1, QStringLiteral("!"), 100.0 + i});
        raw->Commit();
    }

    std::unique_ptr<TSqlConnection> raw;

private:
    QString m_current;
};

void BM_PayOrdersFillHalf(benchmark::State &state)
{
    TPayOrdersBench &b = *BenchOnce<TPayOrdersBench>();
    for (auto _ : state)
        b.runOurs(s_ppNdHalf, 1500);
}

void BM_PayOrdersFill(benchmark::State &state)
{
    TPayOrdersBench &b = *BenchOnce<TPayOrdersBench>();
    for (auto _ : state)
        b.runOurs(s_ppNdBig, 3000);
}

void BM_PayOrdersFillRaw(benchmark::State &state)
{
    TPayOrdersBench &b = *BenchOnce<TPayOrdersBench>();
    for (auto _ : state)
        b.runRaw(s_ppNdBig, 3000);
    BenchOnce<TPayOrdersBench>().reset(); // the last step: the user folders come back
}

BENCHMARK(BM_PayOrdersFillHalf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PayOrdersFill)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PayOrdersFillRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_payOrdersRatio("payment documents of 3000 box B payments filled (Sqlite)",
                                  "BM_PayOrdersFill", "BM_PayOrdersFillRaw");
const TRatioPair s_payOrdersLinear("payment documents filled: 3000 against 1500 payments", "BM_PayOrdersFill",
                                   "BM_PayOrdersFillHalf");

} // namespace
