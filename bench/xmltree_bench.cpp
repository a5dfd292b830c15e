// SPDX-License-Identifier: GPL-3.0-or-later
// The XML tree grid's Reload of a table view of n occurrences with 10
// columns and of a flow view of n elements, beside a plain Python loop
// making each call of the document protocol that Reload makes, once.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "pymodules/zrnxmldocs/zrn_xmltree.h"
#include "services/python/pybridge.h"

#include <QtCore/QDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

const char *const xmlTreeBenchScript = R"(
class BN:
    def __init__(self, nm, value='', kids=(), cy=False):
        self.nm = nm; self.value = value; self.kids = list(kids); self.par = None; self.cy = cy
        self.cx = bool(self.kids); self.byname = {}
        for k in self.kids:
            k.par = self
            self.byname.setdefault(k.nm, []).append(k)
    def getlocalname(self): return self.nm
    def getname(self, full): return self.nm
    def parent(self): return self.par
    def items(self): return self.kids
    def getbyindex(self, name, pos, *rest):
        same = self.byname.get(name, ())
        return same[pos] if 0 <= pos < len(same) else (same[0] if pos == -1 and same else None)
    def getitemcountbyfullname(self, name): return len(self.byname.get(name, ()))
    def get_maxoccurs(self): return 1
    def get_maxlength(self): return 20
    def xsd_element(self): return None
    def getviewvalue(self): return self.value
    def is_deep_empty(self, name): return not self.value

class BEd:
    def get_node_type(self, n): return 0
    def get_node_memo(self, n): return False
    def get_node_simplecontent(self, n): return False
    def get_node_required(self, n): return False
    def get_node_desc(self, n, short=None): return n.nm

class BErr:
    def is_node_anyerror(self, n): return False
    def is_node_deep_error(self, n, name): return False
    def is_node_deep_required(self, n, name): return False
    def is_node_deep_required_to_show(self, n, name): return True

class BDoc:
    def __init__(self, root): self.root = root; self.ed = BEd(); self.err = BErr()
    def root_node(self): return self.root
    def editor(self): return self.ed
    def get_error_list(self): return self.err
    def get_node_complex(self, n): return n.cx
    def get_node_cycle(self, n): return n.cy
    def get_node_enum(self, n): return False
    def is_custom_node(self, n): return False
    def has_nsi_select(self, n): return False
    def get_node_memo(self, n): return False
    def get_node_desc(self, n): return n.nm
    def get_node_nsi(self, name): return ''
    def get_node_nsispec(self, name): return ''
    def get_node_required(self, name): return False
    def get_node_visible(self, name): return True
    def get_node_readonly(self, name): return False
    def get_node_pref(self, name, key, default): return default
    def get_node_position(self, name, nat): return nat
    def get_node_intotal(self, name): return False
    def get_summary_node_path(self, n): return ''
    def get_node_deep_required(self, n, name): return False
    def set_node_one_pref(self, name, key, value): pass
    def save_preferences(self): pass

def table_doc(n):
    return BDoc(BN('r', kids=[BN('row', kids=[BN('c%d' % c, 'v') for c in range(10)], cy=True) for i in range(n)]))
def flow_doc(n):
    return BDoc(BN('r', kids=[BN('e%d' % i, 'v') for i in range(n)]))

def plain_table(doc, n):
    root = doc.root_node(); ed = doc.editor(); err = doc.get_error_list()
    ed.get_node_simplecontent(root)
    count = root.getitemcountbyfullname('row')
    for i in range(count):
        node = root.getbyindex('row', i, True)
    first = root.getbyindex('row', 0)
    for c in first.kids:
        cell = first.getbyindex(c.nm, 0)
        err.is_node_deep_required(cell, ''); doc.get_node_deep_required(cell, '')
        err.is_node_anyerror(cell); err.is_node_deep_error(cell, ''); cell.is_deep_empty('')

def plain_flow(doc, n):
    root = doc.root_node(); ed = doc.editor()
    ed.get_node_simplecontent(root)
    for node in [root] + root.items():
        node.getname(False); node.getlocalname(); doc.get_node_nsi(node.nm); doc.get_node_nsispec(node.nm)
        doc.is_custom_node(node); ed.get_node_type(node); node.get_maxoccurs(); node.get_maxlength()
        doc.has_nsi_select(node); ed.get_node_memo(node); doc.get_node_memo(node)
        doc.get_node_cycle(node); doc.get_node_complex(node); ed.get_node_simplecontent(node)
        ed.get_node_required(node); doc.get_node_enum(node); node.xsd_element(); doc.get_node_desc(node)
        ed.get_node_desc(node, False); doc.get_node_required(node.nm); doc.get_node_visible(node.nm)
        doc.get_node_readonly(node.nm); doc.get_node_position(node.nm, 0); node.items()
        err = doc.get_error_list(); err.is_node_deep_required_to_show(node, '')
)";

void StartXmlTreeBench()
{
    static const bool started = [] {
        if (!EnsureBenchApplication())
            throw std::runtime_error("no QApplication");
        if (!StartPythonEngine(QDir::tempPath()))
            throw std::runtime_error(PythonStartError().toStdString());
        RunScriptTextOrThrow(QString::fromUtf8(xmlTreeBenchScript));
        return true;
    }();
    (void)started;
}

void RunXmlTreeReload(benchmark::State &state, TXTreeViewType view)
{
    StartXmlTreeBench();
    const auto n = state.range(0);
    const bool table = view == xvtTableV1;
    const TPyObject doc =
        EvalScriptObjectOrThrow(QStringLiteral("%1(%2)")
                                    .arg(table ? QStringLiteral("table_doc") : QStringLiteral("flow_doc"))
                                    .arg(n));
    TZRNXmlTree grid;
    grid.DocumentObject = doc;
    grid.OwnerObject = TPyObject::none();
    grid.resize(800, 600);
    TXTreeXPath2 path;
    path.Add(QStringLiteral("r"), 0);
    if (table)
        path.Add(QStringLiteral("row"), -1);
    grid.ShowPath(view, path);
    for (auto _ : state)
        grid.Reload();
    state.SetItemsProcessed(state.iterations() * n);
}

void RunXmlTreePlain(benchmark::State &state, const char *docMaker, const char *loop)
{
    StartXmlTreeBench();
    const auto n = state.range(0);
    RunScriptTextOrThrow(QStringLiteral("bench_doc = %1(%2)").arg(QLatin1String(docMaker)).arg(n));
    const QString call = QStringLiteral("%1(bench_doc, %2)").arg(QLatin1String(loop)).arg(n);
    for (auto _ : state)
        RunScriptTextOrThrow(call);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_XmlTreeReloadTable(benchmark::State &state)
{
    RunXmlTreeReload(state, xvtTableV1);
}
BENCHMARK(BM_XmlTreeReloadTable)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_XmlTreeReloadTablePlain(benchmark::State &state)
{
    RunXmlTreePlain(state, "table_doc", "plain_table");
}
BENCHMARK(BM_XmlTreeReloadTablePlain)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_XmlTreeReloadFlow(benchmark::State &state)
{
    RunXmlTreeReload(state, xvtFlow);
}
BENCHMARK(BM_XmlTreeReloadFlow)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_XmlTreeReloadFlowPlain(benchmark::State &state)
{
    RunXmlTreePlain(state, "flow_doc", "plain_flow");
}
BENCHMARK(BM_XmlTreeReloadFlowPlain)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair
    s_xmlTreeTableRatio("XML tree grid Reload, table view of 999 occurrences x 10 columns / plain loop",
                        "BM_XmlTreeReloadTable/999", "BM_XmlTreeReloadTablePlain/999");
const TRatioPair s_xmlTreeFlowRatio("XML tree grid Reload, flow view of 999 elements / plain loop",
                                    "BM_XmlTreeReloadFlow/999", "BM_XmlTreeReloadFlowPlain/999");

} // namespace
