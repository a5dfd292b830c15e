// SPDX-License-Identifier: GPL-3.0-or-later
// The ESADout_CU document of a declaration filled in every box, of 333 and 999 goods items, as the
// package's writer makes it from the tables the export tells it (built by the album's element order,
// serialized, checked against the schema). Beside it, in the same run: Python's ElementTree writing
// the same elements (the same names, texts and nesting, listed once beforehand) and one libxml2
// validation of its text. (The load of the writer's document beside a plain parse and insert is
// xmlload_bench.cpp.)
#include "bench/benchworkplace.h"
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
        RunScriptTextOrThrow(
            QStringLiteral(
                "import datetime, _system, xml.etree.ElementTree as ET\n"
                "import gtd.xmlmap.mapping as esad, gtd.xmlmap.xmlload as xl, gtd.xmlmap.xmldoc as xd\n"
                "def bench_tables(n):\n"
                "    head = {'ND': '10702030/020625/0100%03d' % (n % 1000), 'G011': 'ИМ', 'G012': '40', "
                "'G17A': 'RU',\n"
                "            'G17B': 'РОССИЯ', 'G05': n, 'G06': 25, 'G022': 'Shanghai Screws Ltd', 'G0231': "
                "'CN',\n"
                "            'G023CITY': 'Shanghai', 'G082': 'ООО Ромашка', 'G081': '7701234567/770101001',\n"
                "            'G0831': 'RU', 'G142': 'ООО Ромашка', 'G141': '7701234567/770101001', 'G11': "
                "'CN',\n"
                "            'G15A': 'CN', 'G15': 'КИТАЙ', 'G16': 'КИТАЙ', 'G19': '1', 'G202': 'FOB', "
                "'G204': 'ШАНХАЙ',\n"
                "            'G221': '840', 'G222': 15005.25, 'G23': 92.5, 'G24': '01', 'G29': '10702070',\n"
                "            'G541FIO': 'Иванов', 'G5441NM': 'Иван', 'G542': datetime.date(2025, 6, 2)}\n"
                "    goods = [{'G32': g, 'G31_1': 'Кофе жареный в зёрнах, партия %d; ' % g * 6, 'G33': "
                "'0901210000',\n"
                "              'G34': 'BR', 'G35': 100.5 + g, 'G38': 98.25 + g, 'G42': 1234.56 * g, 'G45': "
                "114196.8 * g,\n"
                "              'G361': 'ОО', 'G362': 'ОО', 'G363': '-', 'G364': 'ОО', 'G315A': 10.0 * g, "
                "'G31_71': '796',\n"
                "              'G31_2': 5, 'G37_1': '40', 'G37_2': '00', 'G37_3': '000'} for g in range(1, n "
                "+ 1)]\n"
                "    docs = [{'G32': g, 'G441': '03011', 'G442': 'CNT-%d' % g, 'G443': datetime.date(2025, "
                "1, 10)}\n"
                "            for g in range(1, n + 1)]\n"
                "    pays = [{'G32': g, 'G471': '2010', 'G472': 114196.8 * g, 'G473': '5', 'G474': 5709.84 * "
                "g,\n"
                "             'G475': 'ИУ'} for g in range(1, n + 1)]\n"
                "    return {'DBRHEAD.DBF': [head], 'DBRTOVAR.DBF': goods, 'DBRTECHD.DBF': docs, "
                "'DBRPLATR.DBF': pays}\n"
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
