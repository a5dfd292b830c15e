// SPDX-License-Identifier: GPL-3.0-or-later
// The blanks window's load of a blanks file of 500 user blanks (each with a
// template of a few kilobytes) beside inserting the same rows into the table
// of blanks through the data layer in one transaction; and zrnExport's
// pdf_export of a template of 999 rows with a function of the script object,
// beside the engine writing the same PDF with a function of its own.
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "framework/core/hostserver.h"
#include "framework/grids/zrn_grid.h"
#include "modules/zrnReports/dmreports.h"
#include "modules/zrnReports/fmblanks.h"
#include "modules/zrnReports/reportmanager.h"
#include "platform/db/field.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxrender.h"
#include "report/engine/frxtemplate.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <memory>

namespace {

constexpr int s_blanksCount = 500;

// Fixture shared by the two blanks benchmarks. The constructor builds a working blanks store,
// seeds it with the user rows and saves them to a file; `load` then reads that file back, while
// `insert` writes equal rows directly.
class TBlanksBench
{
    TBenchDmWorkplace m_wp;
    // Made after the workplace and ended before it, so this handler covers the fixture's own work
    // but not the workplace's construction or teardown.
    TBenchMessages m_messages;

public:
    TBlanksBench()
    {
        // Host interface requests are answered by this workplace's server from here on. The lambda
        // captures `this`, so the earlier query has to be put back before the fixture is gone.
        m_host = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            return static_cast<IZRNServer *>(m_wp.server.get())->QueryInterface(iid, object);
        });
        manager = MakeCom<zrnreports::TZRNReportManager>();
        manager->Initialize();
        manager->Connect(static_cast<IZRNServer *>(m_wp.server.get()));
        // The workplace constructor ran this update and event before the report manager was
        // connected; they are repeated now that it is, and the check below requires an open blanks
        // table.
        m_wp.manager->Update(QString(), ufUpdate, nullptr);
        m_wp.server->FireEvent(QStringLiteral("CREATETABLES"));
        m_wp.server->FireEvent(QStringLiteral("STARTPROCESSING"));
        dm = manager->BlanksStore();
        if (!dm || !dm->Blanks->Active())
            throw std::runtime_error("no blanks store");
        TfrxReport design;
        auto *band =
            design.Add<TfrxReportPage>(QStringLiteral("Page1"))->Add<TfrxMasterData>(QStringLiteral("zrnB"));
        // Forty memos, with texts from [Decl."G0"] to [Decl."G39"], give the template its size;
        // its XML goes unchanged into every inserted row.
        for (int i = 0; i < 40; ++i)
            band->Add<TfrxMemoView>(QStringLiteral("zrnMemo%1").arg(i))
                ->SetText(QStringLiteral("[Decl.\"G%1\"]").arg(i));
        blank = SaveReportToXml(design);
        file = m_wp.path(QStringLiteral("blanks.db3"));
        // Seeds the table through the same path that is measured later. These rows stay after the
        // file is saved and are removed by the first `clear`.
        insert();
        // `insert` gives its rows Ex 55, so with this filter on, selecting all rows in the grid
        // takes the user blanks and leaves out rows with another Ex.
        dm->Blanks->SetFilter(QStringLiteral("Ex=55"));
        dm->Blanks->SetFiltered(true);
        zrnreports::TfmBlanks window(*dm);
        window.Grid()->SelectAllRows();
        if (!window.SaveBlanksToFile(file))
            throw std::runtime_error("no blanks file");
        dm->Blanks->SetFiltered(false);
        BenchSettleSettings();
    }
    ~TBlanksBench()
    {
        // The stop event is sent while the manager is still held; the manager is released next,
        // and the host query it worked under is restored last.
        m_wp.server->FireEvent(QStringLiteral("STOPPROCESSING"));
        manager = nullptr;
        SetHostServerQuery(m_host);
    }
    // The user blanks away again (not measured).
    void clear()
    {
        TcdsTable *t = dm->Blanks;
        t->SetFilter(QStringLiteral("Ex=55"));
        t->SetFiltered(true);
        t->BeginBatchPost();
        // Each delete shrinks the filtered view, so the loop takes the first row again until none
        // is left. An already empty view skips the loop.
        while (!t->IsEmpty()) {
            t->First();
            t->Delete();
        }
        t->EndBatchPost();
        t->SetFiltered(false);
    }
    // Serves both as the seeding step and as the measured baseline. The batch brackets all the
    // rows, so the posts are not separate transactions.
    void insert()
    {
        TcdsTable *t = dm->Blanks;
        t->BeginBatchPost();
        for (int i = 1; i <= s_blanksCount; ++i) {
            t->Append();
            t->FieldByName(QStringLiteral("Ex"))->SetAsInteger(55);
            // The remainder spreads the rows over 20 types, 25 rows each: row 1 gets ТИП1, row 20
            // gets ТИП0 and row 21 gets ТИП1 again. The names below stay distinct.
            t->FieldByName(QStringLiteral("Type"))->SetAsString(QStringLiteral("ТИП%1").arg(i % 20));
            t->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Бланк %1").arg(i));
            t->FieldByName(QStringLiteral("Pos"))->SetAsString(QStringLiteral("1"));
            t->FieldByName(QStringLiteral("Version"))->SetAsDateTime(NowDateTime());
            t->FieldByName(QStringLiteral("FileName1"))->SetAsBytes(blank);
            t->Post();
        }
        t->EndBatchPost();
    }
    void load()
    {
        // The window is made and destroyed inside the timed call, so its cost counts along with
        // reading the file.
        zrnreports::TfmBlanks window(*dm);
        window.LoadBlanksFromFile(file);
    }

    ComPtr<zrnreports::TZRNReportManager> manager;
    // Borrowed from the manager; nothing here frees it.
    zrnreports::TdmReports *dm = nullptr;
    QByteArray blank;
    QString file;

private:
    THostServerQuery m_host;
};

TBlanksBench &BlanksBench()
{
    EnsureBenchApplication();
    // Built on the first call and kept until the program exits, so the redirected user folders
    // also stay in force until then.
    static TBlanksBench bench;
    return bench;
}

// Each iteration on a table without user blanks, the settings settled.
void BlanksBenchRun(benchmark::State &state, void (TBlanksBench::*work)())
{
    TBlanksBench &b = BlanksBench();
    for (auto _ : state) {
        // Deleting the previous rows and waiting for the settings, which can take up to 30 steps
        // of 100 ms, stay outside the measured time.
        state.PauseTiming();
        b.clear();
        BenchSettleSettings();
        state.ResumeTiming();
        (b.*work)();
    }
}

void BM_BlanksLoadFile(benchmark::State &state)
{
    BlanksBenchRun(state, &TBlanksBench::load);
}
BENCHMARK(BM_BlanksLoadFile)->Unit(benchmark::kMillisecond);

void BM_BlanksInsertRows(benchmark::State &state)
{
    BlanksBenchRun(state, &TBlanksBench::insert);
}
BENCHMARK(BM_BlanksInsertRows)->Unit(benchmark::kMillisecond);

// The strings repeat the function names registered by BENCHMARK, so renaming a function means
// changing them here too.
const TRatioPair s_blanksRatio("blanks file of 500 / insert in one transaction (goal 2x)",
                               "BM_BlanksLoadFile", "BM_BlanksInsertRows");

// ---- zrnExport ----

const QString &ExportBenchTemplate()
{
    // Static like the path below, because the template must stay on disk for both export
    // benchmarks; the folder is removed when the program ends.
    static QTemporaryDir dir;
    static const QString file = [] {
        TfrxReport design;
        auto *page = design.Add<TfrxReportPage>(QStringLiteral("Page1"));
        auto *band = page->Add<TfrxMasterData>(QStringLiteral("zrnRows"));
        band->SetHeight(6);
        // The rows come from a plain count, so the template needs no data set.
        band->SetRowCount(999);
        auto *line = band->Add<TfrxMemoView>(QStringLiteral("zrnLine"));
        line->SetBounds(0, 0, 40, 5);
        line->SetText(QStringLiteral("строка [Line#]"));
        auto *title = band->Add<TfrxMemoView>(QStringLiteral("zrnTitle"));
        title->SetBounds(45, 0, 100, 5);
        // TITLE is not defined in the template. Whoever prepares it must supply the function: the
        // script object in one benchmark, the engine's handler in the other.
        title->SetText(QStringLiteral("[TITLE(<Line#>)]"));
        const QString name = dir.filePath(QStringLiteral("rows.fr3"));
        SaveReportToFile(design, name);
        return name;
    }();
    return file;
}

void ExportBenchStart()
{
    EnsureBenchApplication();
    // Runs once for both benchmarks. If a step throws, the static stays uninitialized and the next
    // call tries again.
    static const bool started = [] {
        const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
        if (!StartPythonEngine(bin))
            throw std::runtime_error(PythonStartError().toStdString());
        // `arg` fills only the numbered marker %1; the %d passes through to Python, where row 7
        // becomes "Позиция 7".
        RunScriptTextOrThrow(QStringLiteral("import sys\nsys.path.append(r'%1/DLLs')\nimport zrnExport\n"
                                            "class BenchRows:\n"
                                            "    def get_functions(self):\n"
                                            "        return ['function TITLE(N: Integer): String']\n"
                                            "    def execute(self, name, params):\n"
                                            "        return 'Позиция %d' % params[0]\n"
                                            "bench_rows = BenchRows()\n")
                                 .arg(bin));
        return true;
    }();
    (void)started;
}

void BM_ZrnExportPdf(benchmark::State &state)
{
    ExportBenchStart();
    QTemporaryDir out;
    // The call text is built once, outside the loop, but evaluating it is part of each measured
    // iteration. Both paths are filled in one pass, so a percent sign in the first is not taken
    // for a marker.
    const QString call = QStringLiteral("zrnExport.pdf_export(r'%1', r'%2', bench_rows)")
                             .arg(ExportBenchTemplate(), out.filePath(QStringLiteral("rows.pdf")));
    for (auto _ : state)
        if (!EvalScriptTextOrThrow(call).toBool())
            state.SkipWithError("pdf_export failed");
}
BENCHMARK(BM_ZrnExportPdf)->Unit(benchmark::kMillisecond);

void BM_ZrnExportEnginePdf(benchmark::State &state)
{
    ExportBenchStart();
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("rows.pdf"));
    for (auto _ : state) {
        TfrxReport report;
        // The template is read from disk again in every iteration, so loading it is measured
        // together with preparation and export.
        LoadReportFromFile(report, ExportBenchTemplate(), QStringLiteral("rows"));
        report.Functions().Add(QStringLiteral("function TITLE(N: Integer): String"), QStringLiteral("DECL"));
        // The handler ignores the name because TITLE is the one function added here. It returns
        // the same text as the Python class, so both benchmarks print equal titles; a missing
        // argument would count as 0.
        report.Functions().SetHandler([](const QString &, const QVariantList &args) -> QVariant {
            return QStringLiteral("Позиция %1").arg(args.value(0).toInt());
        });
        PrepareReport(report);
        ExportFrxToPdf(report.PreparedPages(), pdf, report.Name());
    }
}
BENCHMARK(BM_ZrnExportEnginePdf)->Unit(benchmark::kMillisecond);

const TRatioPair s_exportRatio("zrnExport pdf_export of 999 rows / engine (goal 1.2x)", "BM_ZrnExportPdf",
                               "BM_ZrnExportEnginePdf");

} // namespace
