// SPDX-License-Identifier: GPL-3.0-or-later
// A customs value declaration of form 1 made on a declaration of 999 goods
// items (its main sheet, one goods sheet per goods item filled from the goods
// item, the goods marked, the declaration's form written) beside the same
// rows appended with plain bound statements in one transaction on a database
// of the same tables. Each run's DTS is deleted again outside the timing.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "declaration/main/doccreation.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "services/dialogs/scriptdialogs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

constexpr int s_docGoodsItems = 999;
const QString s_docNd = QStringLiteral("10702030/020625/0100078");

class TDocCreationBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TDocCreationBench()
        : m_previous(SetTaskMessageHandler([](TTaskMessage &m) {
              std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
              return idOk;
          }))
    {
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(
            s_docNd, {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G221"), QStringLiteral("RUB")}},
            s_docGoodsItems, [](int g32) {
                return QVariantMap{{QStringLiteral("G42"), 100.0 + g32},
                                   {QStringLiteral("G35"), 2.0},
                                   {QStringLiteral("G38"), 1.5}};
            });
        dm->dts->Open();
        dm->dts_dob->Open();

        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        raw->Begin();
        raw->Execute(QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"TYP_DCL\") VALUES (?1, 1)"), {s_docNd});
        for (int g = 1; g <= s_docGoodsItems; ++g)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G42\") VALUES (?1, ?2, ?3)"),
                {s_docNd, g, 100.0 + g});
        raw->Commit();
    }
    ~TDocCreationBench()
    {
        raw.reset();
        SetTaskMessageHandler(std::move(m_previous));
    }

    void runOurs()
    {
        TDTSParams params;
        params.Form = 1;
        params.Method = 1;
        if (!CreateDTS(&params) || (!m_checked && sheetsStored() != s_docGoodsItems))
            throw std::runtime_error("the DTS was not made");
        m_checked = true;
    }
    void deleteOurs() { dm->dts->Delete(); }

    // The same rows written out: the goods marked, the main sheet, per goods
    // item its method and its goods sheet, the declaration's form.
    void runRaw()
    {
        raw->Begin();
        raw->Execute(QStringLiteral("UPDATE \"Doblist\" SET \"IsDts\" = ?2 WHERE \"ND\" = ?1"), {s_docNd, 1});
        raw->Execute(QStringLiteral("INSERT INTO \"dts\" (\"ND\", \"Form\", \"Method\") VALUES (?1, 1, 1)"),
                     {s_docNd});
        for (int g = 1; g <= s_docGoodsItems; ++g) {
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G451\" = ?3 WHERE \"ND\" = ?1 AND \"G32\" = ?2"),
                {s_docNd, g, QStringLiteral("1")});
            raw->Execute(QStringLiteral("INSERT INTO \"Dts_dob\" (\"ND\", \"D32\") VALUES (?1, ?2)"),
                         {s_docNd, g});
        }
        raw->Execute(QStringLiteral("UPDATE \"Decl\" SET \"TYP_DTC\" = 1 WHERE \"ND\" = ?1"), {s_docNd});
        raw->Commit();
    }
    void deleteRaw()
    {
        raw->Begin();
        raw->Execute(QStringLiteral("DELETE FROM \"Dts_dob\" WHERE \"ND\" = ?1"), {s_docNd});
        raw->Execute(QStringLiteral("DELETE FROM \"dts\" WHERE \"ND\" = ?1"), {s_docNd});
        raw->Commit();
    }

    std::unique_ptr<TSqlConnection> raw;

private:
    // The goods sheets of the declaration in the database (the table shows
    // those of the current goods item).
    int sheetsStored() const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->dts_dob);
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"ND\" = :ND").arg(dm->dts_dob->TableName));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_docNd);
        q->Open();
        return q->Fields(0)->AsInteger();
    }

    TTaskMessageHandler m_previous;
    bool m_checked = false;
};

std::unique_ptr<TDocCreationBench> &docCreationBench()
{
    return BenchOnce<TDocCreationBench>();
}

// One run of the creation timed, its deletion not.
void DocCreationRuns(benchmark::State &state, void (TDocCreationBench::*make)(),
                     void (TDocCreationBench::*remove)())
{
    TDocCreationBench &b = *docCreationBench();
    for (auto _ : state) {
        (b.*make)();
        state.PauseTiming();
        (b.*remove)();
        state.ResumeTiming();
    }
}

void BM_CreateDts(benchmark::State &state)
{
    DocCreationRuns(state, &TDocCreationBench::runOurs, &TDocCreationBench::deleteOurs);
}

void BM_CreateDtsRaw(benchmark::State &state)
{
    DocCreationRuns(state, &TDocCreationBench::runRaw, &TDocCreationBench::deleteRaw);
    docCreationBench().reset(); // the last step: the user folders come back
}

BENCHMARK(BM_CreateDts)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_CreateDtsRaw)->Unit(benchmark::kMillisecond)->Iterations(4);
const TRatioPair s_docCreationRatio("DTS of form 1 made on 999 goods items (Sqlite)", "BM_CreateDts",
                                    "BM_CreateDtsRaw");

} // namespace
