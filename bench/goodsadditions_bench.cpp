// SPDX-License-Identifier: GPL-3.0-or-later
// A declaration of 999 goods items on the workplace's SQLite database:
// - the goods list's summary on its worker thread and private connection
//   (started, then waited for through the posted result) beside its seven
//   queries run plainly on the main connection;
// - one frame of the goods list's grid drawn while that summary runs beside
//   one drawn idle;
// - the deletion of every goods-keyed row of the declaration beside the same
//   delete statements run plainly in one transaction. The rows are put back,
//   untimed, before every run.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/intf/zrn_dbparams.h"
#include "declaration/goods/deletegoodsdata.h"
#include "declaration/goods/goodssummary.h"
#include "declaration/model/dd.h"
#include "declaration/windows/lstgoods.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/safecall.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <benchmark/benchmark.h>

namespace {

// The ratio titles at the end of the file spell out 999 as text, so a new count here has to be
// carried into them by hand.
constexpr int s_summaryItems = 999;
const QString s_summaryNd = QStringLiteral("10702030/020625/0100099");

// One object serves the six benchmarks below, so what one leaves behind is what the next one
// meets. The summary and frame benchmarks read the rows made by the constructor, and the delete
// benchmarks refill before each run.
class TGoodsAdditionsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TGoodsAdditionsBench()
    {
        dm = m_wp.dm.get();
        // The values vary with the item number so that items differ. For g32 = 8 the weights are
        // 20.5 and 18.0, G45 is 8000, G46 is the text "120", G311 is "1 мест" (8 % 7) and G41A is
        // "166", because 8 is even.
        m_wp.MakeDeclaration(s_summaryNd, {}, s_summaryItems, [](int g32) {
            return QVariantMap{
                {QStringLiteral("G33"), QStringLiteral("8544429009")},
                {QStringLiteral("G35"), 12.5 + g32},
                {QStringLiteral("G38"), 10.0 + g32},
                {QStringLiteral("G45"), 1000.0 * g32},
                {QStringLiteral("G46"), QString::number(15 * g32)},
                {QStringLiteral("G311"), QStringLiteral("%1 мест").arg(g32 % 7)},
                {QStringLiteral("G315A"), 2.0},
                {QStringLiteral("G41A"), g32 % 2 ? QStringLiteral("796") : QStringLiteral("166")}};
        });
        fillRows();
        // The goods rows are copied while they are still untouched. refill() takes them back from
        // this copy, because MakeDeclaration runs just once.
        exec(QStringLiteral("CREATE TABLE \"bench_doblist\" AS SELECT * FROM \"Doblist\" WHERE \"ND\" = '%1'")
                 .arg(s_summaryNd));
    }

    // The goods-keyed rows of the declaration, one per goods item in each table.
    void fillRows()
    {
        // Columns and values grow side by side in each branch and must stay in the same order. The
        // comma operator joins the two appends into one statement, which lets the branches do
        // without braces.
        for (const char *table : {"TOVG", "PK", "IPODT", "Dts_GG", "DTSGDets", "Dcldinfo"}) {
            QString columns = QStringLiteral("\"ND\", \"G32\"");
            QString values = QStringLiteral("'%1', x").arg(s_summaryNd);
            const QString name = QLatin1String(table);
            if (name == u"TOVG")
                columns += QStringLiteral(", \"G32G\""), values += QStringLiteral(", 1");
            else if (name == u"PK")
                columns += QStringLiteral(", \"PKSIGN\", \"PKKOLVO\", \"PKWEIGHT\""),
                    values += QStringLiteral(", '3', 2, '1.5'");
            else if (name == u"IPODT")
                columns += QStringLiteral(", \"TRADEMARK\", \"IPOMode\", \"IPOCC\", \"IPONum\""),
                    values += QStringLiteral(", 'T', '1', 'RU', 'N'");
            else if (name == u"Dts_GG" || name == u"DTSGDets")
                columns += QStringLiteral(", \"NPOZ\", \"VALKOD\""), values += QStringLiteral(", 1, '840'");
            else
                columns += QStringLiteral(", \"NGR\", \"TYP_NGR\", \"TEXT1\""),
                    values += QStringLiteral(", '31', '03', 'C' || x");
            // The recursive query counts x from 1 and stops once x reaches 999, which gives one
            // row per goods item. The count goes into %1 first; the second arg call then fills %2
            // to %4 in a single pass.
            exec(
                QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                               "INSERT INTO \"%2\" (%3) SELECT %4 FROM n")
                    .arg(s_summaryItems)
                    .arg(name, columns, values));
        }
        exec(QStringLiteral(
                 "INSERT INTO \"Dts_dob\" (\"ND\", \"D32\") SELECT \"ND\", \"G32\" FROM \"Doblist\" "
                 "WHERE \"ND\" = '%1'")
                 .arg(s_summaryNd));
    }
    // Puts back the goods rows a deletion took.
    void refill()
    {
        // Clearing first makes the refill independent of what ran before. On the first call the
        // constructor's rows are still there, and inserting on top of them would double them.
        for (const char *t : {"TOVG", "PK", "IPODT", "Dts_GG", "DTSGDets", "Dcldinfo", "Dts_dob", "Doblist"})
            exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = '%2'").arg(QLatin1String(t), s_summaryNd));
        fillRows();
        exec(QStringLiteral("INSERT INTO \"Doblist\" SELECT * FROM \"bench_doblist\""));
    }
    // No parameters are passed here, so callers splice the declaration number into the text
    // between single quotes. That works because the constant contains no quote itself.
    void exec(const QString &sql) const
    {
        int rows = 0;
        SafeCallCheck(m_wp.manager->ExecSQL(QStringLiteral("Данные"), sql, nullptr, false, &rows), sql);
    }

    // The seven queries of the summary, plainly on the main connection.
    void plainSummary()
    {
        // The driver is reached through the alias of the goods table and asked for its row query
        // interface. This lookup is part of the timed run.
        auto *alias = qobject_cast<TZRNAlias *>(dm->Doblist->RemoteServer());
        ComPtr<IDBQueryRows> rows;
        alias->GetAliasDriver()->QueryInterface(IID_IDBQueryRows, rows.putVoid());
        TGoodsSummaryFigures figures;
        // DoCalc gets a callback that runs one query: it receives the text, the named values and a
        // receiver for the rows. The figures gather in the local structure, so no run sees the
        // totals of the one before.
        DoCalc(
            [&](const QString &sql, const QList<QPair<QString, QVariant>> &values,
                const std::function<void(const QVariantList &)> &row) {
                // The set is built anew for each query, so the names of an earlier query do not
                // pile up in it.
                TParams params;
                for (const auto &[name, value] : values)
                    SetParamFromVariant(params.CreateParam(ftUnknown, name, ptInput), value);
                const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
                SafeCallCheck(rows->QueryRows(alias->Databasename, sql, intf.get(), row, nullptr), sql);
            },
            MakeGoodsSummarySql(false), s_summaryNd, figures);
        benchmark::DoNotOptimize(figures.GoodsCount);
    }

    // The statements of the deletion, plainly in one transaction.
    void plainDelete()
    {
        TcdsTransaction transaction(dm->Doblist);
        int rows = 0;
        Tdd *dd = dm->SecondaryDocs();
        // The tables come from both data modules, and Doblist, which holds the goods items
        // themselves, is emptied last.
        for (TcdsTable *t :
             {dm->dts_dob,  dd->AlkSpr,        dd->UpDobl,       dd->CardTs,    dm->Decl_avt,  dm->Decl_g40,
              dm->Decl_G44, dm->DCLDINFO,      dm->decl_G47,     dm->TOVG,      dm->tovg_sn,   dm->TOVG_G44,
              dm->PK,       dd->xml_parts,     dm->OUTSIDE,      dd->g47_repay, dm->correct,   dm->kdt_dob,
              dm->kdt_g47,  dd->kdt_g47_repay, dm->kdt_g40,      dm->kdt_g44,   dm->kdt_avt,   dm->kdt_pk,
              dm->kdtdinfo, dm->kdt_tovg_sn,   dm->KDT_TOVG_G44, dm->kdt_tovg,  dm->DoblistCC, dm->IPODT,
              dm->IPOKDT,   dm->DTS_GG,        dm->DtsGInfo,     dm->DTSGDets,  dm->Doblist}) {
            int n = 0;
            // A table name cannot be bound as a parameter, so it is spliced into the text, while
            // the declaration number is bound as :ND.
            SafeCallCheck(m_wp.manager->ExecSQL(
                QStringLiteral("Данные"),
                QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = :ND").arg(t->TableName), params().get(),
                false, &n));
            rows += n;
        }
        transaction.Commit();
        benchmark::DoNotOptimize(rows);
    }
    static ComPtr<IZRNParams> params()
    {
        // The set outlives the call and is shared by the statements. The FindParam test keeps a
        // second ND from being added on later calls; just the interface wrapper is new each time.
        static TParams p;
        if (!p.FindParam(QStringLiteral("ND")))
            SetParamFromVariant(p.CreateParam(ftUnknown, QStringLiteral("ND"), ptInput), s_summaryNd);
        return MakeCom<TZRNParams>(&p);
    }

    // The window is made on first use and kept, so both frame benchmarks grab the same grid at the
    // same size.
    TfmListGoods &window()
    {
        if (!m_window) {
            m_window = std::make_unique<TfmListGoods>(nullptr, nullptr);
            m_window->resize(1400, 700);
            m_window->show();
            waitIdle();
        }
        return *m_window;
    }
    // Runs outside the timed stretches. Events must be processed in the loop, since the worker's
    // result arrives as a posted event and a plain sleep would wait forever. Without a window it
    // returns at once.
    void waitIdle()
    {
        while (m_window && m_window->Summary()->HasJob()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
    }
    // Unlike waitIdle, this wait is itself measured, so its pause of 100 microseconds sets how
    // finely BM_GoodsSummaryJob can tell the end of a job.
    static void waitFor(TGoodsSummary &summary)
    {
        while (summary.HasJob()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(100);
        }
    }
    void closeWindow() { m_window.reset(); }

private:
    // Declared after m_wp and therefore destroyed before it, so the window never outlives the
    // workplace it reads from.
    std::unique_ptr<TfmListGoods> m_window;
};

std::unique_ptr<TGoodsAdditionsBench> &goodsAdditionsBench()
{
    // The owning pointer is returned by reference, which lets the last benchmark destroy the
    // object through it.
    return BenchOnce<TGoodsAdditionsBench>();
}

void BM_GoodsSummaryJob(benchmark::State &state)
{
    TGoodsAdditionsBench &b = *goodsAdditionsBench();
    // the panel alone, so that the wait measures the calculation and not the window's repaints
    QWidget parent;
    // Declared after its parent so that it is destroyed first. In the opposite order the parent
    // would delete a child that lives on the stack.
    TGoodsSummary summary(&parent);
    // One untimed round comes first, so that work done just for the first job stays out of the
    // figures.
    summary.SetSummary();
    b.waitFor(summary);
    for (auto _ : state) {
        summary.SetSummary();
        b.waitFor(summary);
    }
}

void BM_GoodsSummaryPlain(benchmark::State &state)
{
    TGoodsAdditionsBench &b = *goodsAdditionsBench();
    for (auto _ : state)
        b.plainSummary();
}

void BM_GoodsListFrameDuringSummary(benchmark::State &state)
{
    TGoodsAdditionsBench &b = *goodsAdditionsBench();
    TfmListGoods &window = b.window();
    for (auto _ : state) {
        state.PauseTiming();
        // Starting the job and waiting for its end are both untimed; just the grab counts. The
        // wait also keeps the next iteration from starting a job on top of a running one.
        window.Summary()->SetSummary();
        state.ResumeTiming();
        benchmark::DoNotOptimize(window.Grid()->grab());
        state.PauseTiming();
        b.waitIdle();
        state.ResumeTiming();
    }
}

void BM_GoodsListFrameIdle(benchmark::State &state)
{
    TGoodsAdditionsBench &b = *goodsAdditionsBench();
    // The grid is idle here: a new window is waited for in window(), and the benchmark before ends
    // each iteration with waitIdle().
    TfmListGoods &window = b.window();
    for (auto _ : state)
        benchmark::DoNotOptimize(window.Grid()->grab());
    // The window goes before the delete benchmarks start, so no open goods list follows their
    // changes.
    b.closeWindow();
}

void BM_DeleteGoodsData(benchmark::State &state)
{
    TGoodsAdditionsBench &b = *goodsAdditionsBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.refill();
        state.ResumeTiming();
        benchmark::DoNotOptimize(DeleteGoodsData(s_summaryNd, -1, false));
    }
}

void BM_DeleteGoodsDataPlain(benchmark::State &state)
{
    TGoodsAdditionsBench &b = *goodsAdditionsBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.refill();
        state.ResumeTiming();
        b.plainDelete();
    }
    goodsAdditionsBench().reset(); // the last step: the user folders come back
}

// The library runs benchmarks in the order they are registered, and the order matters: the fourth
// closes the window and the sixth destroys the shared object. Fixed iteration counts also bound
// how often the untimed refills run.
BENCHMARK(BM_GoodsSummaryJob)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GoodsSummaryPlain)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GoodsListFrameDuringSummary)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GoodsListFrameIdle)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DeleteGoodsData)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_DeleteGoodsDataPlain)->Unit(benchmark::kMillisecond)->Iterations(4);
// The pairs refer to the benchmarks by name as text, so renaming a function means changing its
// string here too.
const TRatioPair
    s_summaryRatio("goods summary of 999 items on its worker beside its queries run plainly (Sqlite)",
                   "BM_GoodsSummaryJob", "BM_GoodsSummaryPlain");
const TRatioPair s_frameRatio("goods list frame while the summary runs beside idle",
                              "BM_GoodsListFrameDuringSummary", "BM_GoodsListFrameIdle");
const TRatioPair
    s_deleteRatio("goods data of 999 items deleted beside plain deletes in one transaction (Sqlite)",
                  "BM_DeleteGoodsData", "BM_DeleteGoodsDataPlain");

} // namespace
