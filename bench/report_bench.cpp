// SPDX-License-Identifier: GPL-3.0-or-later
// The report engine: preparing a 1000-page report of a 999-row data set (one
// row per page after a title page), drawing its pages, and the same text drawn
// with bare QPainter calls as the baseline. Time per page is the counter
// "page"; the row-count series shows that preparation stays linear.
#include "bench/ratios.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxrender.h"

#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <memory>

namespace {

// Makes the application object that fonts and painting need, once per process, and keeps it until
// exit. If one exists already, the static holds null and that one is used. The offscreen platform
// is chosen only when the environment names none, so a caller can still set another.
void EnsureGuiApplication()
{
    static std::unique_ptr<QGuiApplication> app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps referring to argc and argv for its whole life, so they are static
        // and not locals of the lambda.
        static int argc = 1;
        static char name[] = "benchmarks";
        static char *argv[] = {name, nullptr};
        return QCoreApplication::instance() ? nullptr : std::make_unique<QGuiApplication>(argc, argv);
    }();
}

// Rows are numbered from 1 and QTY is 1.5 times the number. The template's test for more than 100
// therefore changes between row 66 (99) and row 67 (100.5), and both of its texts occur from 67
// rows up.
std::unique_ptr<TDataSet> MakeRows(int rows)
{
    auto ds = std::make_unique<TDataSet>();
    ds->FieldDefs().Add(QStringLiteral("N"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("NAME"), ftString, 60);
    ds->FieldDefs().Add(QStringLiteral("QTY"), ftFloat);
    // The field definitions have to be complete before this call, which creates the set from them.
    ds->CreateDataSet();
    for (int i = 1; i <= rows; ++i) {
        ds->Append();
        ds->FieldByName(QStringLiteral("N"))->SetAsInteger(i);
        ds->FieldByName(QStringLiteral("NAME"))
            ->SetAsString(QStringLiteral("Товар номер %1 для проверки переноса строк").arg(i));
        ds->FieldByName(QStringLiteral("QTY"))->SetAsFloat(i * 1.5);
        ds->Post();
    }
    return ds;
}

// Title page, then one data band per page (999 rows: 1000 pages), the summary after the last row.
void BuildTemplate(TfrxReport &r)
{
    auto *page = r.Add<TfrxReportPage>(QStringLiteral("Page1"));
    auto *title = page->Add<TfrxReportTitle>(QStringLiteral("Title"));
    title->SetHeight(20);
    auto *t = title->Add<TfrxMemoView>(QStringLiteral("TitleText"));
    t->SetBounds(0, 0, 190, 10);
    t->SetText(QStringLiteral("Реестр товаров"));
    auto *header = page->Add<TfrxPageHeader>(QStringLiteral("Header"));
    header->SetTop(30);
    header->SetHeight(8);
    header->Add<TfrxSysMemoView>(QStringLiteral("PageNo"))->SetText(QStringLiteral("Страница [Page#]"));
    // Child 0 is the page number memo added on the line above, the header's only child so far.
    static_cast<TfrxView *>(header->Child(0))->SetBounds(0, 0, 190, 6);
    auto *band = page->Add<TfrxMasterData>(QStringLiteral("Rows"));
    band->SetTop(50);
    band->SetHeight(20);
    // This name must match the one given to TfrxDBDataset and the one used in the expressions
    // below.
    band->SetDataSetName(QStringLiteral("Goods"));
    band->SetStartNewPage(true);
    band->SetStretched(true);
    // One memo for each kind of work: an integer, a text and a float field, a condition,
    // arithmetic inside fixed text, and the system variables.
    const char *texts[] = {"[Goods.\"N\"]",
                           "[Goods.\"NAME\"]",
                           "[Goods.\"QTY\"]",
                           "[IIF(Goods.\"QTY\" > 100, 'много', 'мало')]",
                           "Итого: [Goods.\"QTY\" * 2]",
                           "[Line#] из [TotalPages#]"};
    for (int i = 0; i < 6; ++i) {
        auto *m = band->Add<TfrxMemoView>(QStringLiteral("Memo%1").arg(i));
        // A grid of three columns and two rows. Memo 4 lands at x = (4 % 3) * 60 = 60 and y = (4 /
        // 3) * 8 = 8. The lower row ends at 8 + 7 = 15, inside the band's height of 20.
        m->SetBounds((i % 3) * 60, (i / 3) * 8, 55, 7);
        m->SetText(QString::fromUtf8(texts[i]));
        m->SetStretchMode(smActualHeight);
        // All four sides, which the bare baseline matches with drawRect().
        m->Frame().lines = ftLeft | ftRight | ftTop | ftBottom;
    }
    auto *summary = page->Add<TfrxReportSummary>(QStringLiteral("Summary"));
    summary->SetTop(80);
    summary->SetHeight(10);
    summary->Add<TfrxMemoView>(QStringLiteral("End"))->SetText(QStringLiteral("Конец"));
}

void BM_ReportPrepare(benchmark::State &state)
{
    EnsureGuiApplication();
    auto rows = MakeRows(int(state.range(0)));
    // Built on a plain pointer into rows. The declaration order makes the report go first, then
    // this wrapper, then the rows.
    TfrxDBDataset goods(rows.get(), QStringLiteral("Goods"));
    TfrxReport report;
    BuildTemplate(report);
    report.AddDataSet(&goods);
    int pages = 0;
    for (auto _ : state)
        pages = PrepareReport(report);
    state.counters["pages"] = pages;
    // kIsRate divides the total pages by the elapsed time and kInvert turns that into seconds per
    // page: 2000 pages in 4 s are 500 a second, shown as 0.002.
    state.counters["page"] = benchmark::Counter(double(pages) * double(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReportPrepare)->Arg(99)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

// Drawing every prepared page onto one reused 100 dpi image.
void BM_ReportRenderPages(benchmark::State &state)
{
    EnsureGuiApplication();
    auto rows = MakeRows(999);
    TfrxDBDataset goods(rows.get(), QStringLiteral("Goods"));
    TfrxReport report;
    BuildTemplate(report);
    report.AddDataSet(&goods);
    // Prepared once before the loop, so only the drawing is timed.
    const int pages = PrepareReport(report);
    // An A4 sheet at 100 dpi: 210 mm / 25.4 * 100 = 826.8 and 297 mm gives 1169.3, both rounded
    // up. 100 dpi is 3937 dots per metre.
    QImage img(827, 1170, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(3937);
    img.setDotsPerMeterY(3937);
    for (auto _ : state) {
        for (const TfrxPreparedPage &page : report.PreparedPages().Pages()) {
            // The image is reused, so the previous page has to be wiped; the baseline pays for the
            // same fill.
            img.fill(Qt::white);
            QPainter p(&img);
            // The scale is in pixels per millimetre, about 3.94.
            RenderFrxPage(p, page, 100 / 25.4);
        }
    }
    state.counters["page"] = benchmark::Counter(double(pages) * double(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReportRenderPages)->Unit(benchmark::kMillisecond);

// The baseline: the same texts and frames of every page drawn directly.
void BM_BarePainterPages(benchmark::State &state)
{
    EnsureGuiApplication();
    auto rows = MakeRows(999);
    QImage img(827, 1170, QImage::Format_ARGB32_Premultiplied);
    img.setDotsPerMeterX(3937);
    img.setDotsPerMeterY(3937);
    QFont font(QStringLiteral("Liberation Sans"));
    // Points are turned into pixels by the image's resolution, so 10 pt is about 13.9 pixels here;
    // the dots per metre set above matter for the text size.
    font.setPointSizeF(10);
    const double k = 100 / 25.4;
    for (auto _ : state) {
        // First() rewinds the set; without it the second iteration would start at the end and draw
        // nothing.
        for (rows->First(); !rows->Eof(); rows->Next()) {
            img.fill(Qt::white);
            QPainter p(&img);
            p.setFont(font);
            const double qty = rows->FieldByName(QStringLiteral("QTY"))->AsFloat();
            // Keep these six in step with the memo texts of BuildTemplate(), or the two sides no
            // longer draw comparable pages.
            const QString texts[] = {rows->FieldByName(QStringLiteral("N"))->AsString(),
                                     rows->FieldByName(QStringLiteral("NAME"))->AsString(),
                                     QString::number(qty),
                                     qty > 100 ? QStringLiteral("много") : QStringLiteral("мало"),
                                     QStringLiteral("Итого: %1").arg(qty * 2),
                                     QStringLiteral("%1 из 0").arg(rows->RecNo())};
            // One more than the row number, because the title page comes first: row 1 stands on
            // page 2.
            p.drawText(QRectF(10 * k, 10 * k, 190 * k, 6 * k),
                       QStringLiteral("Страница %1").arg(rows->RecNo() + 1));
            for (int i = 0; i < 6; ++i) {
                // The template's grid moved by 10 mm at the left and 18 mm at the top, then scaled
                // to pixels. Memo 4 starts at (60 + 10) * 3.937 = 275.6 across and (8 + 18) *
                // 3.937 = 102.4 down.
                const QRectF r(((i % 3) * 60 + 10) * k, ((i / 3) * 8 + 18) * k, 55 * k, 7 * k);
                p.drawRect(r);
                p.drawText(r, Qt::TextWordWrap, texts[i]);
            }
        }
    }
    // 999 and not 1000: one page is drawn per row and the title page is left out.
    state.counters["page"] = benchmark::Counter(999.0 * double(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BarePainterPages)->Unit(benchmark::kMillisecond);

const TRatioPair reportRenderRatio("report pages drawn vs bare QPainter", "BM_ReportRenderPages",
                                   "BM_BarePainterPages");

} // namespace
