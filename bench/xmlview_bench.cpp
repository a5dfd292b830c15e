// SPDX-License-Identifier: GPL-3.0-or-later
// The XML source view of showxmlsource on the XML of a declaration of 333 and
// 999 goods items, beside the bare highlighting editor given the same text
// (goal: within 2x, and linear from 333 to 999 items).
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "pymodules/zrnxmldocs/xml_view.h"

#include <benchmark/benchmark.h>

#define slots Q_SLOTS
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

void BM_XmlSourceView(benchmark::State &state)
{
    EnsureBenchApplication();
    const QString text = xmlViewBenchText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto *view = new TfmXMLView(nullptr, text);
        benchmark::DoNotOptimize(view->ShownText().size());
        delete view;
    }
    state.counters["chars"] = double(text.size());
}

void BM_XmlBareEditor(benchmark::State &state)
{
    EnsureBenchApplication();
    const QString text = xmlViewBenchText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto *editor = new QsciScintilla;
        editor->setLexer(new QsciLexerXML(editor));
        editor->setUtf8(true);
        editor->setText(text);
        benchmark::DoNotOptimize(editor->text().size());
        delete editor;
    }
}

BENCHMARK(BM_XmlSourceView)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlBareEditor)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair s_xmlViewRatio("XML source view, 999 goods / bare editor (goal 2)", "BM_XmlSourceView/999",
                                "BM_XmlBareEditor/999");
const TRatioPair s_xmlViewLinear("XML source view, 999 / 333 goods (linear: about 3)", "BM_XmlSourceView/999",
                                 "BM_XmlSourceView/333");

} // namespace
