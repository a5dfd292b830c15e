// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded browser: HtmlToPdf of a goods list of 333 and 999 rows beside
// a bare page load and printToPdf of the same page, and 1 000 waited scripts
// (ExecuteScriptWait) beside 1 000 bare runJavaScript calls, each waited for.
#include "bench/benchapp.h"
#include "bench/benchbrowser.h"
#include "bench/ratios.h"
#include "browser/cefpdf.h"
#include "browser/cefstart.h"
#include "browser/cefwindow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

const TRatioPair s_pdfRatio("HtmlToPdf 999 rows / bare load+printToPdf", "BM_BrowserHtmlToPdf999",
                            "BM_BrowserBarePdf999");
const TRatioPair s_pdfLinear("HtmlToPdf 999 rows / 333 rows", "BM_BrowserHtmlToPdf999",
                             "BM_BrowserHtmlToPdf333");
const TRatioPair s_scriptRatio("1000 ExecuteScriptWait / runJavaScript", "BM_BrowserExecuteScriptWait",
                               "BM_BrowserRunJavaScript");

QString BrowserBenchGoods(int rows)
{
    // The path depends on the row count alone, so the two 999-row benchmarks load the same address
    // with the same content.
    const QString path = QStringLiteral("/bench-goods-%1.html").arg(rows);
    QString html =
        QStringLiteral("<html><body><h1>Товары</h1><table border=1>"
                       "<tr><th>№</th><th>Код</th><th>Описание</th><th>Вес</th><th>Стоимость</th></tr>");
    // Both places of %1 are filled by the first arg. Row 7 gets the code 8471300007, the weight
    // 10.500 and the cost 8641.92; the last two digits of the code start again from 00 at row 100.
    for (int i = 1; i <= rows; ++i)
        html +=
            QStringLiteral("<tr><td>%1</td><td>84713000%2</td><td>Портативная машина обработки данных %1</td>"
                           "<td>%3</td><td>%4</td></tr>")
                .arg(i)
                .arg(i % 100, 2, 10, QLatin1Char('0'))
                .arg(1.5 * i, 0, 'f', 3)
                .arg(1234.56 * i, 0, 'f', 2);
    html += QStringLiteral("</table></body></html>");
    // Registered before the address is handed out, so a caller can load it at once.
    RegisterBrowserResource(path, "text/html;charset=utf-8", html.toUtf8());
    return BrowserResourceUrl(path);
}

void HtmlToPdfRows(benchmark::State &state, int rows)
{
    // Starting the browser and building the page come before the loop and are not timed. Each
    // iteration writes to the same file name.
    StartBrowserBench();
    const QString url = BrowserBenchGoods(rows);
    const QString file = BrowserBenchDir().filePath(QStringLiteral("ours.pdf"));
    for (auto _ : state)
        if (!HtmlToPdf(url, file))
            state.SkipWithError("HtmlToPdf failed");
}

void BM_BrowserHtmlToPdf333(benchmark::State &state)
{
    HtmlToPdfRows(state, 333);
}
BENCHMARK(BM_BrowserHtmlToPdf333)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BrowserHtmlToPdf999(benchmark::State &state)
{
    HtmlToPdfRows(state, 999);
}
BENCHMARK(BM_BrowserHtmlToPdf999)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same page loaded by a bare page of the profile and printed by the runtime.
void BM_BrowserBarePdf999(benchmark::State &state)
{
    StartBrowserBench();
    const QUrl url(BrowserBenchGoods(999));
    const QString file = BrowserBenchDir().filePath(QStringLiteral("bare.pdf"));
    for (auto _ : state) {
        // A new page for each iteration, so that creating and destroying it is timed along with
        // the load and the print.
        QWebEnginePage page(BrowserProfile());
        bool loaded = false, printed = false;
        // The flag means that the load has ended; the signal's own success value is not looked at.
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        QObject::connect(&page, &QWebEnginePage::pdfPrintingFinished,
                         [&](const QString &, bool) { printed = true; });
        // Both load and printToPdf return before their work is done. The first wait keeps printing
        // from starting on a page that is still loading, the second keeps the page alive until the
        // printing has ended.
        page.load(url);
        WaitUntil([&] { return loaded; }, 60000);
        page.printToPdf(file);
        WaitUntil([&] { return printed; }, 60000);
    }
}
BENCHMARK(BM_BrowserBarePdf999)->Unit(benchmark::kMillisecond)->Iterations(5);

// One iteration runs this many scripts, so a reported 250 ms means 0.25 ms per script. Both script
// benchmarks share the number, which keeps their ratio meaningful.
constexpr int kBrowserScripts = 1000;

void BM_BrowserExecuteScriptWait(benchmark::State &state)
{
    // The window is made before the loop, so its start-up is not part of the script times.
    TBrowserBenchWindow bench;
    TCEFWindow *w = bench.window;
    QString result, name, message;
    for (auto _ : state)
        for (int i = 0; i < kBrowserScripts; ++i)
            if (w->ExecuteScriptWait(QStringLiteral("1 + 1"), &result, &name, &message) != S_OK)
                state.SkipWithError("the script failed");
}
BENCHMARK(BM_BrowserExecuteScriptWait)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BrowserRunJavaScript(benchmark::State &state)
{
    TBrowserBenchWindow bench;
    // The page belongs to the window in bench and is valid while that lives. It comes from the
    // same kind of window as in the other benchmark, so the two differ in how the script is
    // called.
    QWebEnginePage *page = bench.window->Page();
    for (auto _ : state)
        for (int i = 0; i < kBrowserScripts; ++i) {
            // A fresh flag for each script, so a wait cannot be satisfied by the call before it.
            // The callback writes to it by reference, hence the wait before the flag goes out of
            // scope.
            bool done = false;
            page->runJavaScript(QStringLiteral("1 + 1"), [&done](const QVariant &) { done = true; });
            WaitUntil([&] { return done; }, 10000);
        }
}
BENCHMARK(BM_BrowserRunJavaScript)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
