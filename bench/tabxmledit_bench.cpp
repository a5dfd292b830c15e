// SPDX-License-Identifier: GPL-3.0-or-later
// An ESADout_CU export of 333 and 999 goods items opened in the tabbed XML
// editor on its default tab, with the program's own document model; beside it,
// in the same run, ElementTree parsing the same text and a Python walk over
// every element that reads its name and text.
#include "bench/benchapp.h"
#include "bench/benchworkplace.h"
#include "bench/esadtables.h"
#include "bench/ratios.h"
#include "exchange/unload/xmlvalidate.h"
#include "pymodules/zrnxmldocs/pytabxmledit.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QFileInfo>

#include <benchmark/benchmark.h>

namespace {

// Times two ways of handling the same XML: Open builds and shows the editor over texts[n], and
// Plain parses texts[n] in Python. The constructor makes both texts once, so both sides read
// identical input and the cost of making it stays out of the timings.
class TTabXmlEditBench
{
    TBenchDmWorkplace m_wp;

public:
    TTabXmlEditBench()
    {
        if (!EnsureBenchApplication())
            qFatal("no QApplication");
        RegisterXmlValidateFunction();
        if (!StartPythonHost(QFileInfo(QStringLiteral(DECLDESK_PROGRAM)).path()))
            qFatal("no scripts: %s", qPrintable(PythonStartError()));
        // The next script calls bench_tables without defining it, so this one has to run first.
        RunScriptTextOrThrow(QString::fromUtf8(EsadBenchTablesScript));
        // Only 333 and 999 become keys of texts, so a benchmark argument outside these two raises
        // a KeyError. In walk, "or ''" covers elements without text, whose e.text is None and has
        // no length.
        RunScriptTextOrThrow(QStringLiteral("import datetime, xml.etree.ElementTree as ET\n"
                                            "import gtd.xmlmap.mapping as esad\n"
                                            "from gtd.modules.xmldocs.document import XmlDocument, XmlOwner\n"
                                            "texts = {}\n"
                                            "for n in (333, 999):\n"
                                            "    texts[n], problems = esad.document_text(bench_tables(n))\n"
                                            "    assert not problems, problems[:3]\n"
                                            "def walk(text):\n"
                                            "    seen = 0\n"
                                            "    for e in ET.fromstring(text).iter():\n"
                                            "        seen += len(e.tag) + len(e.text or '')\n"
                                            "    return seen\n"));
    }
    void Open(int n)
    {
        // The validator answers an empty list whatever it is given, so the time holds no real
        // validation.
        const TPyObject document =
            EvalScriptObjectOrThrow(QStringLiteral("XmlDocument(validate=lambda t, s: [])"));
        const TPyObject owner = EvalScriptObjectOrThrow(QStringLiteral("XmlOwner()"));
        // The text crosses from Python into a QString inside the timed call, a cost that Plain
        // does not have.
        const QString text = EvalScriptTextOrThrow(QStringLiteral("texts[%1]").arg(n)).toString();
        auto *edit = TfmBaseXMLEdit::Create<TfmTabXMLEdit>(nullptr, false, document, owner, text);
        edit->SelectTab(edit->DefaultTab());
        // Stops the whole run rather than report a time for a tab without rows.
        if (edit->Grid()->VisibleRows().empty())
            qFatal("the default tab shows nothing");
        // Freed inside the timed call: the figure includes tearing the editor down, and editors
        // don't pile up between iterations.
        delete edit;
    }
    void Plain(int n) { RunScriptTextOrThrow(QStringLiteral("assert walk(texts[%1]) > 0").arg(n)); }
};

// The static is made on the first call and shared by both benchmarks, so each calls this before
// its loop to keep the setup untimed.
TTabXmlEditBench &TabXmlEditBench()
{
    static TTabXmlEditBench bench;
    return bench;
}

void BM_TabXmlEditOpen(benchmark::State &state)
{
    TTabXmlEditBench &b = TabXmlEditBench(); // made before the timing
    for (auto _ : state)
        b.Open(int(state.range(0)));
}
BENCHMARK(BM_TabXmlEditOpen)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_TabXmlEditPlain(benchmark::State &state)
{
    TTabXmlEditBench &b = TabXmlEditBench();
    for (auto _ : state)
        b.Plain(int(state.range(0)));
}
BENCHMARK(BM_TabXmlEditPlain)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair
    s_tabXmlEditRatio("ESADout_CU of 999 goods items: opened in the tabbed editor on its default tab / "
                      "ElementTree parsing it and a walk over every element",
                      "BM_TabXmlEditOpen/999", "BM_TabXmlEditPlain/999");
// The item count grows 999 / 333 = 3 times, so a ratio near 3 means linear growth and one near 9
// quadratic.
const TRatioPair s_tabXmlEditLinear("the tabbed editor opening an ESADout_CU of 999 goods items / of 333",
                                    "BM_TabXmlEditOpen/999", "BM_TabXmlEditOpen/333");
} // namespace
