// SPDX-License-Identifier: GPL-3.0-or-later
// The XML source view of showxmlsource on the XML of a declaration of 333 and
// 999 goods items, beside the bare highlighting editor given the same text
// (goal: within 2x, and linear from 333 to 999 items).
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "pymodules/zrnxmldocs/xml_view.h"

#include <benchmark/benchmark.h>

#include <string>

// Times the XML source window against a bare QScintilla editor with an XML lexer, both made,
// filled and deleted in each iteration from the same generated text. The text is built once per
// run, outside the loop. The benchmarks and their ratio pairs are registered by the initialiser of
// a static at the end, before main starts.
#define slots Q_SLOTS
// The QScintilla headers write their sections with the plain words slots and signals. The two
// macros supply them for these includes alone and are undefined straight after, so that they do
// not touch other code.
#define signals Q_SIGNALS
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots

namespace {

QString xmlViewBenchText(int goods)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ESADout_CU>\n"
                                  "  <DocumentID>4f7b0c1e-8a10-4d1a-9d2c-1b2c3d4e5f60</DocumentID>\n");
    // Items are numbered from 1, and a single arg call fills both places marked %1: item 7 gets 7
    // as its number and in its description.
    for (int g = 1; g <= goods; ++g)
        text +=
            QStringLiteral("  <ESADout_CUGoods>\n    <GoodsNumeric>%1</GoodsNumeric>\n"
                           "    <GoodsDescription>Автомобиль легковой, новый, товар №%1</GoodsDescription>\n"
                           "    <GoodsTNVEDCode>8703231981</GoodsTNVEDCode>\n"
                           "    <OriginCountryCode>DE</OriginCountryCode>\n"
                           "    <GrossWeightQuantity>1520.500</GrossWeightQuantity>\n"
                           "    <NetWeightQuantity>1400.000</NetWeightQuantity>\n"
                           "    <InvoicedCost>25000.00</InvoicedCost>\n"
                           "    <ESADGoodsPackaging><PakageQuantity>1</PakageQuantity></ESADGoodsPackaging>\n"
                           "  </ESADout_CUGoods>\n")
                .arg(g);
    return text + QStringLiteral("</ESADout_CU>\n");
}

void XmlSourceViewRun(benchmark::State &state, int goods)
{
    EnsureBenchApplication();
    const QString text = xmlViewBenchText(goods);
    for (auto _ : state) {
        auto *view = new TfmXMLView(nullptr, text);
        benchmark::DoNotOptimize(view->ShownText().size());
        delete view;
    }
    state.counters["chars"] = double(text.size());
}

void XmlBareEditorRun(benchmark::State &state, int goods)
{
    EnsureBenchApplication();
    const QString text = xmlViewBenchText(goods);
    for (auto _ : state) {
        auto *editor = new QsciScintilla;
        // The editor is the lexer's parent, so deleting the editor frees the lexer too.
        editor->setLexer(new QsciLexerXML(editor));
        // Set before the text goes in, because the descriptions are Cyrillic and would not survive
        // the editor's single-byte mode.
        editor->setUtf8(true);
        editor->setText(text);
        benchmark::DoNotOptimize(editor->text().size());
        delete editor;
    }
}

// one name per size: the ratios pair benchmarks by name
const bool s_xmlViewRegistered = [] {
    for (int goods : {333, 999}) {
        // The size is part of the name, as in BM_XmlSourceView_999, with no slash, and goods is
        // passed on to the run function as its extra argument.
        benchmark::RegisterBenchmark(("BM_XmlSourceView_" + std::to_string(goods)).c_str(), XmlSourceViewRun,
                                     goods)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_XmlBareEditor_" + std::to_string(goods)).c_str(), XmlBareEditorRun,
                                     goods)
            ->Unit(benchmark::kMillisecond);
    }
    TRatioPair("XML source view, 999 goods / bare editor (goal 2)", "BM_XmlSourceView_999",
               "BM_XmlBareEditor_999");
    TRatioPair("XML source view, 999 / 333 goods (linear: about 3)", "BM_XmlSourceView_999",
               "BM_XmlSourceView_333");
    return true;
}();

} // namespace
