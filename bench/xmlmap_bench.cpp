// SPDX-License-Identifier: GPL-3.0-or-later
// The ESADout_CU document of a declaration filled in every box, of 333 and 999 goods items, as the
// package's writer makes it from the tables the export tells it (built by the album's element order,
// serialized, checked against the schema). Beside it, in the same run: Python's ElementTree writing
// the same elements (the same names, texts and nesting, listed once beforehand) and one libxml2
// validation of its text. (The load of the writer's document beside a plain parse and insert is
// xmlload_bench.cpp.)
#include "bench/benchworkplace.h"
#include "bench/esadtables.h"
#include "bench/ratios.h"
#include "exchange/unload/xmlvalidate.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QFileInfo>

#include <benchmark/benchmark.h>

namespace {

class TXmlMapBench
{
    TBenchDmWorkplace m_wp;

public:
    TXmlMapBench()
    {
        RegisterXmlValidateFunction();
        if (!StartPythonHost(QFileInfo(QStringLiteral(DECLDESK_PROGRAM)).path()))
            qFatal("no scripts: %s", qPrintable(PythonStartError()));
        RunScriptTextOrThrow(QString::fromUtf8(EsadBenchTablesScript));
        RunScriptTextOrThrow(
            QStringLiteral(
                "import datetime, _system, xml.etree.ElementTree as ET\n"
                "import gtd.xmlmap.mapping as esad, gtd.xmlmap.xmlload as xl, gtd.xmlmap.xmldoc as xd\n"
                "bench = {}\n"
                "def elements(e, out):\n"
                "    out.append((e.tag, dict(e.attrib), (e.text or '').strip(), [elements(c, []) for c in "
                "e]))\n"
                "    return out[0]\n"
                "def plain(listed):\n"
                "    def make(item, parent):\n"
                "        tag, attrs, text, children = item\n"
                "        e = ET.Element(tag, attrs) if parent is None else ET.SubElement(parent, tag, "
                "attrs)\n"
                "        if text:\n"
                "            e.text = text\n"
                "        for c in children:\n"
                "            make(c, e)\n"
                "        return e\n"
                "    text = ET.tostring(make(listed, None), encoding='unicode')\n"
                "    return _system.validate_xml(text, 'ESADout_CU.xsd')\n"
                "for n in (333, 999):\n"
                "    tables = bench_tables(n)\n"
                "    text, problems = esad.document_text(tables)\n"
                "    assert not problems, problems[:3]\n"
                "    path = r'%1/decl%d.xml' % n\n"
                "    open(path, 'w', encoding='utf-8').write(text)\n"
                "    bench[n] = (tables, elements(xd.parse(path), []), path)\n"
                "    bad = plain(bench[n][1])\n"
                "    assert not bad, bad[:3]\n")
                .arg(QFileInfo(m_wp.path(QStringLiteral("x"))).absolutePath()));
    }
    void Export(int n)
    {
        RunScriptTextOrThrow(QStringLiteral("assert not esad.document_text(bench[%1][0])[1]").arg(n));
    }
    void Plain(int n) { RunScriptTextOrThrow(QStringLiteral("assert not plain(bench[%1][1])").arg(n)); }
};

TXmlMapBench &XmlMapBench()
{
    static TXmlMapBench bench;
    return bench;
}

void BM_XmlMapExport(benchmark::State &state)
{
    TXmlMapBench &b = XmlMapBench(); // made before the timing
    for (auto _ : state)
        b.Export(int(state.range(0)));
}
BENCHMARK(BM_XmlMapExport)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_XmlMapExportPlain(benchmark::State &state)
{
    TXmlMapBench &b = XmlMapBench();
    for (auto _ : state)
        b.Plain(int(state.range(0)));
}
BENCHMARK(BM_XmlMapExportPlain)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair s_xmlMapExportRatio("every box, 999 goods items: the writer's ESADout_CU with validation / "
                                     "ElementTree writing the same elements and one validation",
                                     "BM_XmlMapExport/999", "BM_XmlMapExportPlain/999");
const TRatioPair s_xmlMapLinear("every box: the writer's ESADout_CU of 999 goods items / of 333",
                                "BM_XmlMapExport/999", "BM_XmlMapExport/333");
} // namespace
