// SPDX-License-Identifier: GPL-3.0-or-later
// The Excel import's mapping page given its data: the sheet's and the
// destination's field descriptions of 333 and 999 fields each, made by the
// module's builder and run in a loaded page as its two scripts, beside the
// same objects written with QJsonDocument and run as one script.
#include "bench/benchapp.h"
#include "bench/benchbrowser.h"
#include "bench/ratios.h"
#include "browser/cefstart.h"
#include "browser/cefwindow.h"
#include "data/intf/zrn_record.h"
#include "modules/zrnxlimport/xlpages.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWebEngineCore/QWebEnginePage>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// Times how long it takes to describe two field lists as script text and have a loaded web page
// take them in. Data sets with made-up fields are built once, outside the timing; each round then
// makes the descriptions afresh and waits until the page has run the last script. The module's
// builder sends two named scripts, the plain variant one script from QJsonDocument. The second
// ratio sets 999 fields against 333, where linear growth would give 3.
const TRatioPair s_xlPagesRatio("describe+inject 999 fields / QJsonDocument+runJavaScript",
                                "BM_XLSPagesDescribeInject999", "BM_XLSPagesBareJson999");
const TRatioPair s_xlPagesLinear("describe+inject 999 fields / 333 fields", "BM_XLSPagesDescribeInject999",
                                 "BM_XLSPagesDescribeInject333");

// A sheet or destination of `fields` fields: texts, integers, numbers and dates by turns.
struct TXLPagesFields
{
    explicit TXLPagesFields(int fields, const QString &prefix)
    {
        static const TFieldType types[] = {ftString, ftInteger, ftFloat, ftDateTime};
        // The types repeat every four fields: SRC0 is text, SRC1 an integer, SRC2 a number, SRC3 a
        // date, SRC4 text again. Only text fields are given a size.
        for (int i = 0; i < fields; ++i)
            data.FieldDefs().Add(QStringLiteral("%1%2").arg(prefix).arg(i), types[i % 4],
                                 types[i % 4] == ftString ? 100 : 0);
        data.CreateDataSet();
        for (int i = 0; i < fields; ++i)
            data.Fields(i)->SetDisplayLabel(QStringLiteral("Графа \"%1\" товара %2").arg(prefix).arg(i));
        // The record points at the data member of this very object, so the object must stay where
        // it was made. Declared after data, the record is also released before it.
        record = MakeCom<TZRNDataRecord>(&data, false);
    }
    TDataSet data;
    ComPtr<IZRNDataRecord> record;
};

// A loaded page that the scripts are run in, waiting for the last.
void XLPagesRun(TCEFWindow *window, const QStringList &scripts)
{
    QWebEnginePage *page = window->Page();
    bool done = false;
    // Only the last script reports back. The page runs scripts in the order given, so its answer
    // means the earlier ones have run too. The list must not be empty, or nothing would ever set
    // the flag and the wait would last to its limit.
    for (qsizetype i = 0; i < scripts.size(); ++i)
        if (i + 1 < scripts.size())
            page->runJavaScript(scripts.at(i));
        else
            page->runJavaScript(scripts.at(i), [&done](const QVariant &) { done = true; });
    WaitUntil([&] { return done; }, 30000);
}

void XLPagesDescribeInject(benchmark::State &state, int fields)
{
    // The window is opened before the loop, so loading the page is not timed; each round
    // overwrites the same two window variables.
    TBrowserBenchWindow page("<div id=r></div>");
    const TXLPagesFields source(fields, QStringLiteral("SRC")), dest(fields, QStringLiteral("DST"));
    for (auto _ : state) {
        // The descriptions are built within the round on purpose, as building them is half of what
        // is measured. The two calls differ in their last flags, one set for the source and the
        // other for the destination.
        const QString s = XLSFieldDescription(source.record.get(), nullptr, nullptr, true, false);
        const QString d = XLSFieldDescription(dest.record.get(), nullptr, nullptr, false, true);
        XLPagesRun(page.window, {XLSNamedScript(QStringLiteral("window.xlimport_source = %1;").arg(s),
                                                QStringLiteral("script2.js")),
                                 XLSNamedScript(QStringLiteral("window.xlimport_dest = %1;").arg(d),
                                                QStringLiteral("script3.js"))});
    }
}

void BM_XLSPagesDescribeInject333(benchmark::State &state)
{
    XLPagesDescribeInject(state, 333);
}
BENCHMARK(BM_XLSPagesDescribeInject333)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_XLSPagesDescribeInject999(benchmark::State &state)
{
    XLPagesDescribeInject(state, 999);
}
BENCHMARK(BM_XLSPagesDescribeInject999)->Unit(benchmark::kMillisecond)->Iterations(20);

// Builds one object keyed by the upper-case field name. QJsonObject keeps its keys sorted, so
// SRC10 comes before SRC2 and the order of the fields is not kept. The type is the same letter for
// every field, so no work goes into telling types apart.
QJsonObject XLPagesBareJson(TDataSet &data)
{
    QJsonObject all;
    for (int i = 0; i < data.FieldCount(); ++i) {
        const TField *f = data.Fields(i);
        const QString name = f->FieldName().toUpper();
        all.insert(name, QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("desc"), f->DisplayLabel()},
                                     {QStringLiteral("type"), QStringLiteral("C")},
                                     {QStringLiteral("size"), f->Size()}});
    }
    return all;
}

void BM_XLSPagesBareJson999(benchmark::State &state)
{
    TBrowserBenchWindow page("<div id=r></div>");
    // Not const, unlike in the other benchmark, because the JSON builder takes the data set by
    // non-const reference.
    TXLPagesFields source(999, QStringLiteral("SRC")), dest(999, QStringLiteral("DST"));
    for (auto _ : state) {
        const QByteArray s = QJsonDocument(XLPagesBareJson(source.data)).toJson(QJsonDocument::Compact);
        const QByteArray d = QJsonDocument(XLPagesBareJson(dest.data)).toJson(QJsonDocument::Compact);
        // Both texts go in through one arg call, which fills the two places in a single pass. With
        // chained calls, a %2 inside the first text would be taken for a place to fill.
        XLPagesRun(page.window, {QStringLiteral("window.xlimport_source = %1; window.xlimport_dest = %2;")
                                     .arg(QString::fromUtf8(s), QString::fromUtf8(d))});
    }
}
BENCHMARK(BM_XLSPagesBareJson999)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
