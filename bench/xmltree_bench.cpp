// SPDX-License-Identifier: GPL-3.0-or-later
// The XML tree grid's Reload of a table view of n occurrences with 10
// columns and of a flow view of n elements, beside a plain Python loop
// making each call of the document protocol that Reload makes, once (the
// ratio from both timed in the same iterations); and an
// in-cell editor opened and closed in a table of n rows, beside a bare edit
// box shown and hidden with the same calls of the scripts.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "pymodules/zrnxmldocs/xnodeeditors.h"
#include "pymodules/zrnxmldocs/zrn_xmltree.h"
#include "services/python/pybridge.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtWidgets/QLineEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

// Times the grid's Reload and its in-cell editor over a stub document written in Python, so that
// the document's own work stays small. The script holds the stub classes, the two document makers
// and the plain loops; StartXmlTreeBench runs it once, and the fixtures call that before they
// build a grid. Reload is timed alone, or in turn with the plain loop inside one iteration. The
// editor is timed beside a bare line edit making similar script calls. The ratio pairs refer to
// the benchmarks by their full registered names.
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
    def set_value(self, value, *rest): self.value = value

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
    def edit_node_change(self, n): return False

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
    // The static makes the start happen once however many fixtures ask for it. If the lambda
    // throws, the static stays uninitialised and the next call tries again from the beginning.
    static const bool started = [] {
        if (!EnsureBenchApplication())
            throw std::runtime_error("no QApplication");
        // The stub script imports nothing, so the engine is started on the temporary directory and
        // not on the program's scripts.
        if (!StartPythonEngine(QDir::tempPath()))
            throw std::runtime_error(PythonStartError().toStdString());
        RunScriptTextOrThrow(QString::fromUtf8(xmlTreeBenchScript));
        return true;
    }();
    (void)started;
}

// The grid of a table or flow view over a document of n occurrences or elements, shown.
struct TXmlTreeReloadBench
{
    TXmlTreeReloadBench(TXTreeViewType view, qint64 n)
    {
        const bool table = view == xvtTableV1;
        // The maker has to fit the view: table_doc(n) gives a root r with n children named row,
        // each with the cells c0 to c9, while flow_doc(n) gives r with n different children, e0 to
        // e(n-1).
        grid.DocumentObject =
            EvalScriptObjectOrThrow(QStringLiteral("%1(%2)")
                                        .arg(table ? QStringLiteral("table_doc") : QStringLiteral("flow_doc"))
                                        .arg(n));
        grid.OwnerObject = TPyObject::none();
        // One fixed size for each run, so that results for different n do not differ by the area
        // of the grid.
        grid.resize(800, 600);
        TXTreeXPath2 path;
        path.Add(QStringLiteral("r"), 0);
        // In the stub's getbyindex the position -1 yields the first child of that name, or None
        // when there is none; 0 and above pick one exact occurrence. The flow view stays at the
        // root and needs no second step.
        if (table)
            path.Add(QStringLiteral("row"), -1);
        grid.ShowPath(view, path);
    }
    // Members are initialised in the order they are declared and before the constructor's body, so
    // this one must stay above grid: a widget cannot be built without a QApplication. The comma
    // operator turns the void call into a value for the bool.
    bool started = (StartXmlTreeBench(), true); // the application before the grid
    TZRNXmlTree grid;
};

void RunXmlTreeReload(benchmark::State &state, TXTreeViewType view)
{
    TXmlTreeReloadBench bench(view, state.range(0));
    // The document and the first ShowPath belong to the fixture, so only repeated reloads of a
    // view already set up are timed.
    for (auto _ : state)
        bench.grid.Reload();
    // Gives a rate per occurrence or element: 100 iterations over 999 rows count as 99900 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The statement that runs the plain loop over a document of its own made for it.
QString PlainLoopCall(const char *docMaker, const char *loop, qint64 n)
{
    // The document is left in the script global bench_doc, which the next call of this function
    // replaces, so a returned statement is good only until then. For table_doc, plain_table and
    // 999 it runs "bench_doc = table_doc(999)" and returns "plain_table(bench_doc, 999)".
    RunScriptTextOrThrow(QStringLiteral("bench_doc = %1(%2)").arg(QLatin1String(docMaker)).arg(n));
    return QStringLiteral("%1(bench_doc, %2)").arg(QLatin1String(loop)).arg(n);
}

void RunXmlTreePlain(benchmark::State &state, const char *docMaker, const char *loop)
{
    StartXmlTreeBench();
    // Building the document is done here, ahead of the loop, and stays out of the measured time.
    const QString call = PlainLoopCall(docMaker, loop, state.range(0));
    for (auto _ : state)
        RunScriptTextOrThrow(call);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The grid's Reload and the plain loop one after the other in each iteration,
// each timed on its own: the benchmark's time is the Reload's, its counter
// "plain" the loop's (seconds an iteration), so that the ratio of the two does
// not take in a change of the machine's load between two benchmarks.
void RunXmlTreeReloadBeside(benchmark::State &state, TXTreeViewType view, const char *docMaker,
                            const char *loop)
{
    TXmlTreeReloadBench bench(view, state.range(0));
    // The loop gets a second document of the same shape and size, separate from the one the grid
    // holds.
    const QString call = PlainLoopCall(docMaker, loop, state.range(0));
    double plainSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bench.grid.Reload();
        // This reading both ends the Reload's span and starts the loop's, so nothing falls between
        // the two.
        const auto reloaded = std::chrono::steady_clock::now();
        RunScriptTextOrThrow(call);
        const auto looped = std::chrono::steady_clock::now();
        // Counts only because the two benchmarks that come here are registered with UseManualTime.
        // With a Reload of 6 ms and a loop of 2 ms the iteration is reported as 6 ms, and 0.002 is
        // added to plainSeconds.
        state.SetIterationTime(std::chrono::duration<double>(reloaded - start).count());
        plainSeconds += std::chrono::duration<double>(looped - reloaded).count();
    }
    // kAvgIterations divides the sum by the number of iterations: 0.5 s over 250 iterations
    // becomes 0.002. The counter stays in seconds, whatever time unit the benchmark is registered
    // with.
    state.counters["plain"] = benchmark::Counter(plainSeconds, benchmark::Counter::kAvgIterations);
}

void BM_XmlTreeReloadTable(benchmark::State &state)
{
    RunXmlTreeReload(state, xvtTableV1);
}
BENCHMARK(BM_XmlTreeReloadTable)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_XmlTreeReloadTablePlain(benchmark::State &state)
{
    // plain_table needs the document of table_doc: it looks up children named row, and with none
    // there the first row would be None and reading its kids would raise. On 999 rows it fetches
    // each row once, then makes six calls for each of the ten cells of the first row.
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
    // plain_flow makes its whole set of calls for the root and for each child, so for 999 elements
    // it goes round 1000 times.
    RunXmlTreePlain(state, "flow_doc", "plain_flow");
}
BENCHMARK(BM_XmlTreeReloadFlowPlain)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_XmlTreeReloadTableBesidePlain(benchmark::State &state)
{
    RunXmlTreeReloadBeside(state, xvtTableV1, "table_doc", "plain_table");
}
// UseManualTime also adds "/manual_time" to the registered name, which is why the ratios below
// spell it out.
BENCHMARK(BM_XmlTreeReloadTableBesidePlain)->Arg(999)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_XmlTreeReloadFlowBesidePlain(benchmark::State &state)
{
    RunXmlTreeReloadBeside(state, xvtFlow, "flow_doc", "plain_flow");
}
BENCHMARK(BM_XmlTreeReloadFlowBesidePlain)->Arg(999)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both names point at the same benchmark; the part after @ is the name of the counter that holds
// the loop's time.
const TRatioPair
    s_xmlTreeTableRatio("XML tree grid Reload, table view of 999 occurrences x 10 columns / plain loop",
                        "BM_XmlTreeReloadTableBesidePlain/999/manual_time",
                        "BM_XmlTreeReloadTableBesidePlain/999/manual_time@plain");
const TRatioPair s_xmlTreeFlowRatio("XML tree grid Reload, flow view of 999 elements / plain loop",
                                    "BM_XmlTreeReloadFlowBesidePlain/999/manual_time",
                                    "BM_XmlTreeReloadFlowBesidePlain/999/manual_time@plain");
// The larger table has three times the rows, so a Reload of linear cost gives a ratio of about 3.
const TRatioPair s_xmlTreeTableSizeRatio("XML tree grid Reload, table view of 999 occurrences / of 333",
                                         "BM_XmlTreeReloadTable/999", "BM_XmlTreeReloadTable/333");
const TRatioPair s_xmlTreeFlowSizeRatio("XML tree grid Reload, flow view of 999 elements / of 333",
                                        "BM_XmlTreeReloadFlow/999", "BM_XmlTreeReloadFlow/333");

// The table grid of n rows, shown, with a middle row's second column to edit.
struct TXmlTreeEditBench
{
    explicit TXmlTreeEditBench(qint64 n)
    {
        grid.DocumentObject = EvalScriptObjectOrThrow(QStringLiteral("table_doc(%1)").arg(n));
        grid.OwnerObject = TPyObject::none();
        grid.resize(800, 600);
        grid.show();
        TXTreeXPath2 path;
        path.Add(QStringLiteral("r"), 0);
        path.Add(QStringLiteral("row"), -1);
        grid.ShowPath(xvtTableV1, path);
        // Taken after ShowPath, which sets up the view. The first child of the root row holds the
        // occurrences, and n / 2 is an integer division: index 49 of 99 rows, 499 of 999. The
        // pointer is borrowed from the grid's tree and must not be deleted here.
        row = grid.RootRow()->Children.front()->Children[size_t(n / 2)].get();
    }
    bool started = (StartXmlTreeBench(), true); // the application before the grid
    TZRNXmlTree grid;
    TZRNXmlTree::TRow *row = nullptr;
};

void BM_XmlTreeEditorOpenClose(benchmark::State &state)
{
    TXmlTreeEditBench bench(state.range(0));
    for (auto _ : state) {
        // A refused edit throws, since timing an editor that never opened would make the ratios
        // worthless.
        if (!bench.grid.EditNode(bench.row, 2))
            throw std::runtime_error("no editor");
        bench.grid.EndEditNode();
        // the event loop's turn: repaints, then deletions
        QCoreApplication::sendPostedEvents();
        // Deferred deletions are asked for by type, because outside a running event loop the plain
        // call above does not deliver them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_XmlTreeEditorOpenClose)->Arg(99)->Arg(999)->Unit(benchmark::kMicrosecond);

// The same scripts' calls around a bare edit box made, shown and hidden over the cell.
void BM_XmlTreeEditorBareControl(benchmark::State &state)
{
    TXmlTreeEditBench bench(state.range(0));
    const TPyObject doc = bench.grid.DocumentObject;
    const TPyObject rowNode = bench.row->Data.Node;
    // Looked up once before the loop, so finding the cell's place is not charged to the bare
    // control.
    const QRect cell = bench.grid.visualRect(bench.grid.IndexOf(bench.row, 2));
    for (auto _ : state) {
        auto *edit = new QLineEdit(bench.grid.viewport());
        // c1 is the second of the cells c0 to c9, shown in column 2 of the grid, the same column
        // the in-cell benchmark edits.
        const TPyObject node = XTree::Call(rowNode, QStringLiteral("getbyindex"), {QStringLiteral("c1"), 0});
        edit->setText(XTree::CallText(node, QStringLiteral("getviewvalue")));
        // The stub answers 20, and its cell text "v" is well within that, so nothing is cut off.
        edit->setMaxLength(int(XTree::CallInt(node, QStringLiteral("get_maxlength"))));
        edit->setGeometry(cell);
        edit->show();
        edit->setFocus();
        // Writes back the text just read, so the document is the same for each iteration. The
        // stub's set_value takes the last three arguments and ignores them.
        XTree::Call(node, QStringLiteral("set_value"), {edit->text(), QVariant(), false, false});
        XTree::CallBool(doc, QStringLiteral("edit_node_change"), {XTree::Arg(node)});
        edit->hide();
        bench.grid.setFocus();
        // The viewport is the parent and would keep each edit box until the grid goes. The
        // deletion is only queued here and is carried out by the DeferredDelete call below, inside
        // the timed iteration; without that call the hidden boxes would pile up.
        edit->deleteLater();
        // the event loop's turn: repaints, then deletions
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_XmlTreeEditorBareControl)->Arg(99)->Arg(999)->Unit(benchmark::kMicrosecond);

// About ten times the rows, so a ratio near 1 means that opening an editor does not depend on the
// length of the table.
const TRatioPair
    s_xmlTreeEditSizeRatio("XML tree grid in-cell editor opened and closed, table of 999 rows / of 99",
                           "BM_XmlTreeEditorOpenClose/999", "BM_XmlTreeEditorOpenClose/99");
const TRatioPair s_xmlTreeEditBareRatio99("XML tree grid in-cell editor, table of 99 rows / bare edit box",
                                          "BM_XmlTreeEditorOpenClose/99", "BM_XmlTreeEditorBareControl/99");
const TRatioPair s_xmlTreeEditBareRatio999("XML tree grid in-cell editor, table of 999 rows / bare edit box",
                                           "BM_XmlTreeEditorOpenClose/999",
                                           "BM_XmlTreeEditorBareControl/999");

} // namespace
