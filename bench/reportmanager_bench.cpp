// SPDX-License-Identifier: GPL-3.0-or-later
// The report manager: a package of 334 one-page reports, each naming its
// template file and bringing a one-row data set and a script function, beside
// the engine preparing the same 334 pages as one report of a 334-row data set.
// The template is parsed once for the package, not once per sheet.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "report/tests/testreportmanager.h"
#include "report/manager/zrn_report.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxtemplate.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// Two benchmarks produce the same pages by two routes and share the row builder, the band template
// and the script declaration. The package route saves the template to a temporary file and wraps
// single rows in sheets that point to it, then goes through the manager; the engine route keeps
// the template in memory and calls PrepareReport directly. Set-up stays outside the timed loops,
// and both publish a "pages" counter, so a difference in output shows beside the times.
constexpr int RmbSheets = 334;

// Rows are numbered from first to first + count - 1, and the caller owns the set: RmbRows(5, 1)
// holds the single row N = 5, while RmbRows(1, 334) holds N = 1 to 334, so both routes print the
// same values.
std::unique_ptr<TDataSet> RmbRows(int first, int count)
{
    auto ds = std::make_unique<TDataSet>();
    ds->FieldDefs().Add(QStringLiteral("N"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("NAME"), ftString, 60);
    ds->CreateDataSet();
    for (int i = first; i < first + count; ++i) {
        ds->Append();
        ds->FieldByName(QStringLiteral("N"))->SetAsInteger(i);
        ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Лист декларации %1").arg(i));
        ds->Post();
    }
    return ds;
}

// A sheet: one band per row on a page of its own, with the row and the function.
void RmbBuildTemplate(TfrxReport &r)
{
    auto *page = r.Add<TfrxReportPage>(QStringLiteral("Page1"));
    auto *band = page->Add<TfrxMasterData>(QStringLiteral("Rows"));
    band->SetHeight(30);
    band->SetDataSetName(QStringLiteral("Rows"));
    // Turns rows into pages: without it several bands of height 30 could share a page and the page
    // counts would no longer match.
    band->SetStartNewPage(true);
    const char *texts[] = {"[Rows.\"N\"]", "[Rows.\"NAME\"]", "Лист [DOC_PAGE(Rows.\"N\")]", "Форма ДТ"};
    for (int i = 0; i < 4; ++i) {
        auto *m = band->Add<TfrxMemoView>(QStringLiteral("zrnMemo%1").arg(i));
        // Lays the memos out two by two: i = 3 gives left 90, top 10, so its bottom edge at 18
        // still fits the band's height of 30.
        m->SetBounds((i % 2) * 90, (i / 2) * 10, 85, 8);
        m->SetText(QString::fromUtf8(texts[i]));
    }
}

const QString &RmbDeclaration()
{
    static const QString s = QStringLiteral("function DOC_PAGE(const N: Integer): String");
    return s;
}

// Keeps only a plain pointer's worth of claim on the rows: the caller owns the data set and must
// keep it alive as long as the sheet.
class TRmbSheet : public TZRNReport
{
public:
    TRmbSheet(TDataSet *rows, const QString &file)
        : TZRNReport(QStringLiteral("Лист"), QStringLiteral("ДT"), QString()), m_file(file)
    {
        AddDataSet(rows, QStringLiteral("Rows"));
        Functions << RmbDeclaration();
    }
    QString GetTemplateFile() override { return m_file; }
    QVariant CallFunction(const QString &, const QVariant &params) override
    {
        // The function name is ignored because one function is declared. An empty argument list
        // yields an invalid QVariant, hence "0"; the engine benchmark's handler answers alike.
        return QString::number(params.toList().value(0).toInt());
    }

private:
    QString m_file;
};

void BM_ManagerPackage334(benchmark::State &state)
{
    EnsureBenchApplication();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sheet.xml"));
    {
        TfrxReport design;
        RmbBuildTemplate(design);
        SaveReportToFile(design, file);
    }
    const ComPtr<TTestReportManager> manager = MakeCom<TTestReportManager>();
    const THostServerQuery previous =
        SetHostServerQuery([&](REFIID iid, void **object) { return manager->QueryInterface(iid, object); });
    // Declared before the package so that it is destroyed after it, since the sheets refer to
    // these data sets.
    std::vector<std::unique_ptr<TDataSet>> rows;
    const ComPtr<TZRNPackage> package = MakeCom<TZRNPackage>(QStringLiteral("Комплект"));
    for (int i = 0; i < RmbSheets; ++i) {
        rows.push_back(RmbRows(i + 1, 1));
        MakeCom<TRmbSheet>(rows.back().get(), file)->AddToPackage(package.get());
    }
    int pages = 0;
    for (auto _ : state)
        pages = manager->PrepareDocument(package->AsDocument(), nullptr)->Count();
    // Must come before the return: the installed lambda captures the local manager by reference
    // and would dangle afterwards.
    SetHostServerQuery(previous);
    state.counters["pages"] = pages;
}
BENCHMARK(BM_ManagerPackage334)->Unit(benchmark::kMillisecond);

void BM_EnginePages334(benchmark::State &state)
{
    EnsureBenchApplication();
    auto rows = RmbRows(1, RmbSheets);
    // The name has to equal the band's data set name and the prefix used in the memo expressions.
    TfrxDBDataset data(rows.get(), QStringLiteral("Rows"));
    TfrxReport report;
    RmbBuildTemplate(report);
    report.AddDataSet(&data);
    report.Functions().Add(RmbDeclaration(), QStringLiteral("DECL"));
    report.Functions().SetHandler([](const QString &, const QVariantList &args) -> QVariant {
        return QString::number(args.value(0).toInt());
    });
    int pages = 0;
    for (auto _ : state)
        pages = PrepareReport(report);
    state.counters["pages"] = pages;
}
BENCHMARK(BM_EnginePages334)->Unit(benchmark::kMillisecond);

// Benchmarks are matched by their registered names, so renaming a function means changing its
// string here.
const TRatioPair rmbPackageRatio("334 sheets through the report manager vs one engine report",
                                 "BM_ManagerPackage334", "BM_EnginePages334");

} // namespace
