// SPDX-License-Identifier: GPL-3.0-or-later
// The tree of zrnxmlview's viewer built for an ESADout_CU export of 333 and
// 999 goods items (its node records, document kinds, numbering and the
// schema scripts' descriptions), beside a plain QDomDocument walk over the
// same document that makes the same get_nodedesc call per node
// (goal: within 1.5x, and linear from 333 to 999 items).
#include "bench/benchapp.h"
#include "bench/esadtables.h"
#include "bench/ratios.h"
#include "pymodules/zrnxmlview/xmlviewtree.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QFileInfo>
#include <QtXml/QDomDocument>

#include <benchmark/benchmark.h>

namespace {

// Times two ways of turning one goods declaration into described nodes. The constructor starts the
// application and the script host, lets the scripts build and serialize documents of 333 and 999
// items, and keeps their text and the document configuration. Tree() and Plain() each parse that
// text again on every call, so parsing counts in both times. One shared object serves both
// benchmarks, and the ratio pairs at the end compare the results by benchmark name.
class TXmlViewTreeBench
{
public:
    TXmlViewTreeBench()
    {
        if (!EnsureBenchApplication())
            qFatal("no QApplication");
        if (!StartPythonHost(QFileInfo(QStringLiteral(DECLDESK_PROGRAM)).path()))
            qFatal("no scripts: %s", qPrintable(PythonStartError()));
        RunScriptTextOrThrow(QString::fromUtf8(EsadBenchTablesScript));
        // Relies on bench_tables from the script text run just before. The texts stay in the
        // script's globals under their item count, where the loop below reads them back.
        RunScriptTextOrThrow(
            QStringLiteral("import gtd.xmlmap.mapping as esad\n"
                           "texts = {}\n"
                           "for n in (333, 999):\n"
                           "    t = bench_tables(n)\n"
                           "    root = esad.build_document(t['DBRHEAD.DBF'][0], t['DBRTOVAR.DBF'],"
                           " None, t)\n"
                           "    texts[n] = esad.serialize(root)[0]\n"));
        for (int n : {333, 999})
            m_texts[n] = EvalScriptTextOrThrow(QStringLiteral("texts[%1]").arg(n)).toString().toUtf8();
        // Fetched once, so neither timed method pays for loading the configuration.
        m_config = TPyObject::import(QStringLiteral("gtd.modules.xmlview.xsdutils"))
                       .callMethod(QStringLiteral("get_docidconfig"), {QStringLiteral("1006107E")});
    }
    void Tree(int n)
    {
        QDomDocument document;
        document.setContent(m_texts[n]);
        zrnxmlview::TXmlViewTree tree;
        tree.Build(document);
        if (tree.Root()->children.empty())
            qFatal("no tree");
    }
    // Every element and attribute of the document with its path, and get_nodedesc for it.
    void Plain(int n)
    {
        QDomDocument document;
        document.setContent(m_texts[n]);
        const TPyObject nodedesc = TPyObject::import(QStringLiteral("gtd.xmlmap.nodedesc"));
        const QVariant config = QVariant::fromValue(m_config);
        // The total length of the descriptions makes the walk use every answer, and zero at the
        // end shows that the scripts described nothing.
        qsizetype seen = 0;
        std::function<void(const QDomElement &, const QString &)> walk = [&](const QDomElement &e,
                                                                             const QString &above) {
            // The root has no parent path, so its path is its bare tag; a child adds a slash and
            // its own tag, as in ESADout_CU/ESADout_CUGoods.
            const QString path = above.isEmpty() ? e.tagName() : above + u'/' + e.tagName();
            seen += nodedesc.callMethod(QStringLiteral("get_nodedesc"), {config, path})
                        .toVariant()
                        .toString()
                        .size();
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
                walk(c, path);
        };
        walk(document.documentElement(), QString());
        if (seen == 0)
            qFatal("nothing described");
    }

private:
    QHash<int, QByteArray> m_texts;
    TPyObject m_config;
};

TXmlViewTreeBench &XmlViewTreeBench()
{
    // Built at the first call and kept until exit, so the costly start of the scripts happens
    // once, whichever benchmark runs first.
    static TXmlViewTreeBench bench;
    return bench;
}

void BM_XmlViewTree(benchmark::State &state)
{
    TXmlViewTreeBench &b = XmlViewTreeBench(); // made before the timing
    for (auto _ : state)
        b.Tree(int(state.range(0)));
}
BENCHMARK(BM_XmlViewTree)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_XmlViewTreePlain(benchmark::State &state)
{
    // Fetched before the loop, so that a first call made here builds the documents outside the
    // timing.
    TXmlViewTreeBench &b = XmlViewTreeBench();
    for (auto _ : state)
        b.Plain(int(state.range(0)));
}
BENCHMARK(BM_XmlViewTreePlain)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair
    s_xmlViewTreeRatio("zrnxmlview's tree of an ESADout_CU of 999 goods items / a QDomDocument walk "
                       "making the same get_nodedesc call per node",
                       "BM_XmlViewTree/999", "BM_XmlViewTreePlain/999");
// 999 items are three times 333, so a tree whose cost grows linearly gives a ratio near 3.
const TRatioPair s_xmlViewTreeLinear("zrnxmlview's tree of an ESADout_CU of 999 goods items / of 333",
                                     "BM_XmlViewTree/999", "BM_XmlViewTree/333");
} // namespace
