// SPDX-License-Identifier: GPL-3.0-or-later
// 50 000 marking rows of a goods item loaded from Excel into the open
// additional-information editor (the import module's stand-in fills the
// import target; the editor writes the rows in one batch and one
// transaction) beside the same rows written by raw bound inserts in one
// transaction.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/intf/zrn_record.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/goods/goodsxls.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/field.h"
#include "printing/supplements/outsideedit.h"
#include "printing/supplements/outsideload.h"
#include "printing/supplements/supplementsinstall.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Fills DCLMARKS with the same codes in two ways and times both. TLoadBench installs its own
// import function and message handler in global hooks and puts the former ones back when it is
// destroyed. LoadBenchExcel gets at the editor by replacing the function that runs it, while
// LoadBenchRaw calls rawInserts directly. Each pass counts and deletes its rows with the clock
// stopped, so the next one starts without marks. The raw run drops the shared fixture and
// therefore has to come last.
const QString s_loadBenchNd = QStringLiteral("10702020/100125/0050000");
constexpr int s_loadBenchRows = 50000;

QString LoadBenchCode(int i)
{
    // Padding to eight digits keeps all codes equally long and different: 42 ends in 00000042.
    // Both load paths call this, so they write the same codes.
    return QStringLiteral("0104600439931256215%1").arg(i, 8, 10, QLatin1Char('0'));
}

class TLoadBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    TTaskMessageHandler m_previous;
    // The type is taken from the service member itself, so a changed import signature needs no
    // change here.
    decltype(TGoodsExcelServices::LoadFromExcel) m_savedImport;

public:
    TLoadBench()
    {
        dm = m_wp.dm.get();
        InstallSupplements();
        // every message is answered; nothing waits for a user
        m_previous = SetTaskMessageHandler([](TTaskMessage &) { return idYes; });
        m_wp.MakeDeclaration(s_loadBenchNd, {{QStringLiteral("TYP_DCL"), 40}}, 1, [](int) {
            return QVariantMap{{QStringLiteral("G33"), QStringLiteral("6403999800")}};
        });
        dm->LocateDecl(s_loadBenchNd);
        // Saved before the assignment below overwrites it; the destructor needs it.
        m_savedImport = GoodsExcelServices().LoadFromExcel;
        GoodsExcelServices().LoadFromExcel = [](const QString &, IZRNDataRecord *target, IZRNXLSCustomize *,
                                                int) {
            // The cast is unchecked: this import function works only with a target that is a
            // TZRNDataRecord.
            TDataSet *rows = static_cast<TZRNDataRecord *>(target)->DataSet();
            // The three fields are looked up once, which spares the loop 150 000 searches by name.
            TField *level = rows->FieldByName(QStringLiteral("LEVEL"));
            TField *code = rows->FieldByName(QStringLiteral("CODE"));
            TField *amount = rows->FieldByName(QStringLiteral("AMOUNT"));
            for (int i = 1; i <= s_loadBenchRows; ++i) {
                rows->Append();
                level->SetAsString(QStringLiteral("1"));
                code->SetAsString(LoadBenchCode(i));
                amount->SetAsInteger(1);
                rows->Post();
            }
            return 1;
        };
    }
    // Both hooks are global and outlive the fixture, so they are given back here; other benchmarks
    // in the same process would otherwise keep using this import function.
    ~TLoadBench()
    {
        GoodsExcelServices().LoadFromExcel = m_savedImport;
        SetTaskMessageHandler(std::move(m_previous));
    }
    // A copy would restore the hooks a second time, when its own life ends.
    TLoadBench(const TLoadBench &) = delete;
    TLoadBench &operator=(const TLoadBench &) = delete;

    // Deletes by ND alone, so the marks of the whole declaration go. The query is made from Decl,
    // but its text names DCLMARKS. Datasets already open do not learn of the delete, so the editor
    // has to be refreshed afterwards.
    static void removeMarks()
    {
        const TSchemaSqlNames names(QStringLiteral("DCLMARKS"));
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Decl);
        q->ConvertQuotes = false;
        q->SetSQLText(names.Text(QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_loadBenchNd);
        q->ExecSQL();
    }

    static int countMarks()
    {
        const TSchemaSqlNames names(QStringLiteral("DCLMARKS"));
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Decl);
        q->ConvertQuotes = false;
        q->SetSQLText(
            names.Text(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_loadBenchNd);
        q->Open();
        // COUNT(*) gives one row even when no mark matches, so the field can be read without
        // testing for the end.
        return q->Fields(0)->AsInteger();
    }

    // The same rows by bound inserts in one transaction.
    static void rawInserts()
    {
        const TSchemaSqlNames names(QStringLiteral("DCLMARKS"));
        std::unique_ptr<TcdsQuery> insert = TcdsQuery::CreateFromTable(dm->Decl);
        insert->ConvertQuotes = false;
        // Columns, parameters and the field list run in the same order. The text is composed once,
        // and the loop only binds new values.
        insert->SetSQLText(names.Text(
            QStringLiteral("INSERT INTO %0 (%1, %2, %3, %4, %5, %6) VALUES (:ND, :G32, :UNIQ, :LEVEL, :CODE, "
                           ":AMOUNT)"),
            {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("UNIQ"), QStringLiteral("LEVEL"),
             QStringLiteral("CODE"), QStringLiteral("AMOUNT")}));
        // Opened before the first insert and committed after the last, so the raw side pays for
        // one commit and not for 50 000.
        TcdsTransaction transaction(dm->Decl);
        for (int i = 1; i <= s_loadBenchRows; ++i) {
            insert->ParamByName(QStringLiteral("ND"))->SetValue(s_loadBenchNd);
            insert->ParamByName(QStringLiteral("G32"))->SetValue(1);
            // UNIQ is the loop number, so each pass writes 1 to 50 000 again under the same ND and
            // G32. The caller has to remove the rows between passes.
            insert->ParamByName(QStringLiteral("UNIQ"))->SetValue(i);
            insert->ParamByName(QStringLiteral("LEVEL"))->SetValue(QStringLiteral("1"));
            insert->ParamByName(QStringLiteral("CODE"))->SetValue(LoadBenchCode(i));
            insert->ParamByName(QStringLiteral("AMOUNT"))->SetValue(1);
            insert->ExecSQL();
        }
        transaction.Commit();
    }
};

// Gives out the owning pointer by reference, so that the last run can reset it.
std::unique_ptr<TLoadBench> &loadBench()
{
    return BenchOnce<TLoadBench>();
}

void LoadBenchExcel(benchmark::State &state)
{
    loadBench();
    BenchSettleSettings();
    // The callback runs inside EditOutsidePoint below, so the whole timed loop takes place during
    // that call and the captured state is still alive.
    const TOutsideEditRun saved = SetOutsideEditRun([&state](TfmOutsideEdit &e) {
        e.show();
        for (auto _ : state) {
            e.LoadPointFromExcel();
            state.PauseTiming();
            // Written anew in each pass, so the report shows the count of the last one; a full
            // load gives 50 000. It has to be read before the delete.
            state.counters["rows"] = TLoadBench::countMarks();
            TLoadBench::removeMarks();
            // The rows were deleted by a separate query, so the view is brought up to date before
            // the next load, outside the measured time.
            e.RefreshView(true);
            state.ResumeTiming();
        }
        e.hide();
        return 0;
    });
    EditOutsidePoint(120, false);
    // The former function goes back as soon as the editor is through, for whatever opens the
    // editor next.
    SetOutsideEditRun(saved);
}

void LoadBenchRaw(benchmark::State &state)
{
    loadBench();
    BenchSettleSettings();
    // No view has to be refreshed here, as the inserts and the delete both go through queries of
    // their own.
    for (auto _ : state) {
        TLoadBench::rawInserts();
        state.PauseTiming();
        state.counters["rows"] = TLoadBench::countMarks();
        TLoadBench::removeMarks();
        state.ResumeTiming();
    }
    loadBench().reset(); // the last step: the user folders come back
}

// The order matters: the Excel run needs the fixture that the raw run drops at its end.
const bool s_loadRegistered = [] {
    benchmark::RegisterBenchmark("BM_OutsideExcelMarks", LoadBenchExcel)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_OutsideMarksRawInserts", LoadBenchRaw)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    TRatioPair("supplement loads: 50 000 markings through the Excel path / bound inserts (goal 3)",
               "BM_OutsideExcelMarks", "BM_OutsideMarksRawInserts");
    return true;
}();

} // namespace
