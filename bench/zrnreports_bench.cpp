// SPDX-License-Identifier: GPL-3.0-or-later
// The print module's ExportAll of a goods list of 99, 333 and 999 items (a
// file template, one data set, a script function), beside the engine making
// the same PDF from the same template and data set: loading, preparing,
// writing. The module adds its page cache and the document calls.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "framework/core/hostserver.h"
#include "modules/zrnReports/zrnpreview.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxtemplate.h"
#include "report/manager/reporttypes.h"
#include "report/manager/zrn_report.h"
#include "report/tests/testreportmanager.h"

#include <benchmark/benchmark.h>

#include <QtCore/QTemporaryDir>

#include <memory>

namespace {

// Times a goods list printed to PDF through the print module and through the report engine alone.
// ZrbGoods fills the data set, ZrbTemplateFile saves one template to a temporary file, and both
// benchmarks use these with the same TITLE function and the same answer to it. Data sets are
// filled before the timed loops, while loading, preparing and writing fall inside them. The ratio
// pairs compare the two at each size and the module with itself at 999 and 333 items.
std::unique_ptr<TDataSet> ZrbGoods(int count)
{
    auto ds = std::make_unique<TDataSet>();
    ds->FieldDefs().Add(QStringLiteral("G32"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("G33"), ftString, 10);
    ds->FieldDefs().Add(QStringLiteral("G312"), ftString, 100);
    ds->CreateDataSet();
    for (int i = 1; i <= count; ++i) {
        ds->Append();
        ds->FieldByName(QStringLiteral("G32"))->SetAsInteger(i);
        // Eight fixed digits and the last digit of the item number, so item 12 gets 847130002:
        // nine characters, within the field's ten.
        ds->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("84713000%1").arg(i % 10));
        ds->FieldByName(QStringLiteral("G312"))
            ->SetAsString(QStringLiteral("Товар номер %1 по описи").arg(i));
        ds->Post();
    }
    return ds;
}

const QString &ZrbTemplateFile()
{
    static QTemporaryDir dir;
    // Runs once, at the first call; later calls return the same path. The folder is declared
    // before the path, so it exists when the lambda uses it and outlives the path at exit.
    static const QString file = [] {
        TfrxReport design;
        auto *page = design.Add<TfrxReportPage>(QStringLiteral("Page1"));
        auto *band = page->Add<TfrxMasterData>(QStringLiteral("zrnGoods"));
        band->SetHeight(8);
        band->SetDataSetName(QStringLiteral("Goods"));
        // The name before the dot must equal the data set name given to the band and to
        // AddDataSet. TITLE is no field but the script function declared in ZrbFunction.
        const char *texts[] = {"[Goods.\"G32\"]", "[Goods.\"G33\"]", "[Goods.\"G312\"]", "[TITLE]"};
        for (int i = 0; i < 4; ++i) {
            auto *m = band->Add<TfrxMemoView>(QStringLiteral("zrnMemo%1").arg(i));
            // Cells start 45 apart and are 44 wide, so their left edges are 0, 45, 90 and 135 with
            // a gap of 1.
            m->SetBounds(i * 45, 0, 44, 7);
            m->SetText(QString::fromUtf8(texts[i]));
        }
        const QString name = dir.filePath(QStringLiteral("goods.xml"));
        SaveReportToFile(design, name);
        return name;
    }();
    return file;
}

const QString &ZrbFunction()
{
    static const QString s = QStringLiteral("function TITLE: String");
    return s;
}

// Feeds the print module what the plain engine run sets up by hand: the data set under the name
// Goods, the template file and the TITLE function. It takes the data set as a raw pointer, so the
// caller keeps it alive for as long as the report is used.
class TZrbGoodsReport : public TZRNReport
{
public:
    explicit TZrbGoodsReport(TDataSet *goods)
        : TZRNReport(QStringLiteral("Опись товаров"), QString(), QString())
    {
        AddDataSet(goods, QStringLiteral("Goods"));
        Functions << ZrbFunction();
    }
    QString GetTemplateFile() override { return ZrbTemplateFile(); }
    // The function name is not looked at, since TITLE is the one function declared.
    QVariant CallFunction(const QString &, const QVariant &) override { return QStringLiteral("ДТ"); }
};

void BM_ZrnReportsExportAll(benchmark::State &state)
{
    EnsureBenchApplication();
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("goods.pdf"));
    const ComPtr<TTestReportManager> numbers = MakeCom<TTestReportManager>();
    // The handler holds a reference to the local variable numbers, so the previous handler has to
    // be put back before this function returns.
    const THostServerQuery previous =
        SetHostServerQuery([&](REFIID iid, void **object) { return numbers->QueryInterface(iid, object); });
    // Declared before the report and therefore destroyed after it, which keeps the report's
    // pointer valid.
    auto goods = ZrbGoods(int(state.range(0)));
    const auto report = MakeCom<TZrbGoodsReport>(goods.get());
    // Each pass makes a new preview object, while the report and its data set are shared by all
    // passes.
    for (auto _ : state)
        MakeCom<zrnreports::TZRNPreview>(report->AsDocument(), nullptr)->ExportAll(pdf);
    SetHostServerQuery(previous);
}
BENCHMARK(BM_ZrnReportsExportAll)->Arg(99)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_ZrnReportsEnginePdf(benchmark::State &state)
{
    EnsureBenchApplication();
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("goods.pdf"));
    auto goods = ZrbGoods(int(state.range(0)));
    for (auto _ : state) {
        // A new report for each pass, so that loading the template is timed every time.
        TfrxReport report;
        LoadReportFromFile(report, ZrbTemplateFile(), QStringLiteral("Опись товаров"));
        TfrxDBDataset data(goods.get(), QStringLiteral("Goods"));
        report.AddDataSet(&data);
        report.Functions().Add(ZrbFunction(), QStringLiteral("DECL"));
        // Gives the same text as TZrbGoodsReport::CallFunction, so both PDFs print the same last
        // column.
        report.Functions().SetHandler(
            [](const QString &, const QVariantList &) -> QVariant { return QStringLiteral("ДТ"); });
        // The data set and the function handler must be in place by now: preparing evaluates the
        // memo texts and fills the pages that the next line writes.
        PrepareReport(report);
        WriteReportPdf(report.PreparedPages(), pdf, QStringLiteral("Опись товаров"));
    }
}
BENCHMARK(BM_ZrnReportsEnginePdf)->Arg(99)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair s_zrbRatio99("print module ExportAll / engine PDF, 99 goods items (goal 1.5)",
                              "BM_ZrnReportsExportAll/99", "BM_ZrnReportsEnginePdf/99");
const TRatioPair s_zrbRatio333("print module ExportAll / engine PDF, 333 goods items (goal 1.5)",
                               "BM_ZrnReportsExportAll/333", "BM_ZrnReportsEnginePdf/333");
const TRatioPair s_zrbRatio999("print module ExportAll / engine PDF, 999 goods items (goal 1.5)",
                               "BM_ZrnReportsExportAll/999", "BM_ZrnReportsEnginePdf/999");
const TRatioPair s_zrbLinear("print module ExportAll 999 / 333 goods items (linear: about 3)",
                             "BM_ZrnReportsExportAll/999", "BM_ZrnReportsExportAll/333");

} // namespace
