// SPDX-License-Identifier: GPL-3.0-or-later
// An ESADout_CU export of 333 and 999 goods items opened in the plain XML tree
// editor (its rows built from the program's own document model); beside it,
// in the same run, a Python walk over the same document making the calls the
// rows are built from. And a step of the goods navigator on 9 and on 999
// records.
#include "bench/benchapp.h"
#include "bench/benchworkplace.h"
#include "bench/esadtables.h"
#include "bench/ratios.h"
#include "exchange/unload/xmlvalidate.h"
#include "pymodules/zrnxmldocs/pyxmledit.h"
#include "pymodules/zrnxmldocs/xmldataset.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Times the opening of the tree editor against a Python walk over the same text, and a step of its
// record navigator. One shared fixture starts the application and Python, then keeps the documents
// of 9, 333 and 999 items in the script's texts, all before any timing. Open and Plain each make a
// fresh XmlDocument from the stored text, so neither side reuses a document already loaded. The
// ratio pairs at the end name their benchmarks by registered name and argument.
class TXmlEditBench
{
    TBenchDmWorkplace m_wp;

public:
    TXmlEditBench()
    {
        if (!EnsureBenchApplication())
            qFatal("no QApplication");
        RegisterXmlValidateFunction();
        if (!StartPythonHost(QFileInfo(QStringLiteral(DECLDESK_PROGRAM)).path()))
            qFatal("no scripts: %s", qPrintable(PythonStartError()));
        // Defines bench_tables, which the next script calls at once, so the order of the two
        // matters.
        RunScriptTextOrThrow(QString::fromUtf8(EsadBenchTablesScript));
        // In walk, seen holds the names of repeating nodes already taken under one parent. The
        // first node with cycle set adds its name, and later siblings of that name return after a
        // single getname call: of 999 such siblings one is walked in full and 998 are skipped.
        // Names without cycle are never added, and each parent's children start with an empty set.
        RunScriptTextOrThrow(QStringLiteral(R"(
import gtd.xmlmap.mapping as esad
from gtd.modules.xmldocs.document import XmlDocument, XmlOwner
texts = {}
for n in (9, 333, 999):
    texts[n], problems = esad.document_text(bench_tables(n))
    assert not problems, problems[:3]
def walk(n):
    doc = XmlDocument(editor_type=1, validate=lambda t, s: [])
    doc.init_xml(texts[n])
    ed = doc.editor
    rows = 0
    def add(node, seen):
        nonlocal rows
        name = node.getname(False)
        if name in seen:
            return
        if not doc.addelement(node):
            return
        rows += 1
        node.getlocalname()
        ed.get_node_type(node); cycle = ed.get_node_cycle(node); complex_ = ed.get_node_complex(node)
        ed.get_node_memo(node); doc.get_node_memo(node); doc.get_node_visible(name); doc.is_custom_node(node)
        ed.get_node_required(node); doc.get_node_readonly(name); doc.get_node_enum(node)
        if cycle:
            seen.add(name)
        if complex_ or cycle:
            inner = set()
            for item in node.items():
                add(item, inner)
    add(doc.edit_root, set())
    return rows
)"));
    }
    std::unique_ptr<TfmXMLEdit> Open(int n)
    {
        const TPyObject document =
            EvalScriptObjectOrThrow(QStringLiteral("XmlDocument(editor_type=1, validate=lambda t, s: [])"));
        const TPyObject owner = EvalScriptObjectOrThrow(QStringLiteral("XmlOwner()"));
        const QString text = EvalScriptTextOrThrow(QStringLiteral("texts[%1]").arg(n)).toString();
        // The parent is null, so the returned unique_ptr is the editor's sole owner.
        std::unique_ptr<TfmXMLEdit> edit(
            TfmBaseXMLEdit::Create<TfmXMLEdit>(nullptr, false, document, owner, text));
        // A nearly empty tree would give a fast but meaningless time, so fewer than 10 rows ends
        // the run.
        if (edit->Tree()->AllRows().size() < 10)
            qFatal("the editor shows nothing");
        return edit;
    }
    void Plain(int n) { RunScriptTextOrThrow(QStringLiteral("assert walk(%1) > 10").arg(n)); }
};

TXmlEditBench &XmlEditBench()
{
    static TXmlEditBench bench;
    return bench;
}

void BM_XmlEditOpen(benchmark::State &state)
{
    TXmlEditBench &b = XmlEditBench(); // made before the timing
    // The returned editor is destroyed at the end of the statement, so closing it is part of the
    // measured time.
    for (auto _ : state)
        b.Open(int(state.range(0)));
}
BENCHMARK(BM_XmlEditOpen)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_XmlEditPlain(benchmark::State &state)
{
    TXmlEditBench &b = XmlEditBench();
    for (auto _ : state)
        b.Plain(int(state.range(0)));
}
BENCHMARK(BM_XmlEditPlain)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

// Next and back again on the goods navigator, the record's rows shown.
void BM_XmlEditNavigatorStep(benchmark::State &state)
{
    TXmlEditBench &b = XmlEditBench();
    const std::unique_ptr<TfmXMLEdit> edit = b.Open(int(state.range(0)));
    int panel = -1;
    for (int i = 0; i < edit->Panels().size() && panel < 0; ++i) {
        // The goods panel is recognised by its record count, which must equal the benchmark's
        // argument; the first match ends the search.
        const TXMLEditNodeData *record = edit->Panels()[i]->GetNode()->Data();
        if (record->Dataset && record->Dataset->RecordCount() == state.range(0))
            panel = i;
    }
    if (panel < 0)
        qFatal("no navigator over the goods items");
    for (auto _ : state) {
        // The second click undoes the first, so each iteration starts from the same record, and
        // the time reported covers two steps.
        edit->NavigatorClick(panel, 1);
        edit->NavigatorClick(panel, 2);
    }
}
BENCHMARK(BM_XmlEditNavigatorStep)->Arg(9)->Arg(999)->Unit(benchmark::kMicrosecond);

const TRatioPair s_xmlEditRatio("ESADout_CU of 999 goods items: the plain tree editor's rows built / "
                                "a Python walk making the same calls",
                                "BM_XmlEditOpen/999", "BM_XmlEditPlain/999");
const TRatioPair s_xmlEditLinear("the plain tree editor opening an ESADout_CU of 999 goods items / of 333",
                                 "BM_XmlEditOpen/999", "BM_XmlEditOpen/333");
// The record count grows 111 times from 9 to 999, so a ratio near 1 means the step does not depend
// on it.
const TRatioPair s_xmlEditStep("a step of the goods navigator on 999 records / on 9",
                               "BM_XmlEditNavigatorStep/999", "BM_XmlEditNavigatorStep/9");
} // namespace
