// SPDX-License-Identifier: GPL-3.0-or-later
// The XML tree grid's showing side on the embedded interpreter: fake
// document, editor, error, owner and node objects in Python that count the
// calls made on them.
#include "pymodules/zrnxmldocs/zrn_xmltree.h"

#include "pymodules/tests/xmltreefakes.h"

#include "pymodules/zrnxmldocs/xmldataset.h"
#include "pymodules/zrnxmldocs/xmltreepath.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtGui/QImage>
#include <QtWidgets/QHeaderView>

#include <gtest/gtest.h>

namespace {

// A Python error in the expression comes out as a C++ exception, so a mistyped script ends the
// test instead of yielding an empty value that a later check might accept.
QVariant eval(const QString &text)
{
    return EvalScriptTextOrThrow(text);
}
// Unlike eval, the result stays a Python object with its identity, so the grid works on the very
// node that later scripts change through root or doc.
TPyObject object(const QString &text)
{
    return EvalScriptObjectOrThrow(text);
}
// Reading the counter does not change it, because calls is a plain list and not one of the counted
// classes. Two readings around a piece of C++ code therefore differ by exactly what that code
// looked up.
int pyCalls()
{
    return eval(QStringLiteral("calls[0]")).toInt();
}

// Fixture that gives each test freshly defined fake classes and helpers to get at grids, paths and
// rows. A test must first run a script that defines doc and owner, since grid() and pathOf() look
// these names up when called.
class XmlTreeGrid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here is fatal, so googletest skips the test body and no script runs
        // on an interpreter that did not start.
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        // Running the script again for each test also puts the call counter back to zero, but
        // names such as root or doc are up to the test to redefine.
        RunScriptTextOrThrow(QString::fromUtf8(XmlTreeFakeScript));
    }
    // A grid on the document `doc` (a script name) with its owner.
    std::unique_ptr<TZRNXmlTree> grid(const QString &doc = QStringLiteral("doc"))
    {
        // The grid has no parent widget, so the caller's unique_ptr is its sole owner. Document
        // and owner are in place before the caller shows a path.
        auto g = std::make_unique<TZRNXmlTree>();
        g->DocumentObject = object(doc);
        g->OwnerObject = object(QStringLiteral("owner"));
        // A fixed size gives the viewport a known area, which the tests that grab it and read
        // pixels at cell rectangles depend on.
        g->resize(800, 600);
        return g;
    }
    // The path of a node named by script text.
    TXTreeXPath2 pathOf(const QString &node, bool lastAsAny = false)
    {
        // The node expression is evaluated at this moment. The path keeps names and positions, so
        // it may later point at another node, or at none, once the tree has changed.
        return TXTreeXPath2::Create(object(QStringLiteral("doc")), false, lastAsAny, object(node));
    }
    // The row whose record has that local name (depth first), or none.
    static TZRNXmlTree::TRow *find(TZRNXmlTree::TRow *row, const QString &name, int skip = 0)
    {
        // The row passed in is not compared itself, and a child is tested before its own children.
        // When a host row and the table row inside it could both match, the outer one is found
        // first.
        for (auto &child : row->Children) {
            if (child->Data.LocalName == name && skip-- == 0)
                return child.get();
            if (TZRNXmlTree::TRow *found = find(child.get(), name, skip))
                return found;
        }
        // Callers that use the result without a check rely on the row being there; a hidden or
        // filtered row is still found, because these flags are not looked at.
        return nullptr;
    }

    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
};

// Checks how FillNodeData turns a node into a record: the kind, the memo flag, the selector flags
// and the descriptions. The records are filled directly, without showing a path, so no rows are
// involved.
TEST_F(XmlTreeGrid, KindsTheMemoRuleAndSelectors)
{
    // The two nsi pairs differ in their second part. An element with one name filled in must not
    // count as having reference data, while one with both must.
    RunScriptTextOrThrow(QStringLiteral("root = N('r', kids=[N('a')])\ndoc = Doc(root)\nowner = Owner()\n"
                                        "doc.nsi = {'half': ('NSI1', ''), 'both': ('NSI1', 'SPEC1')}\n"));
    auto g = grid();
    struct Case
    {
        const char *node;
        bool table;
        quint8 kind;
        bool memo;
    };
    // The rows sit on both sides of each limit. A length of 250 makes a memo and 249 does not, and
    // the length counts just for a single, untyped element; an explicit memo flag needs no length.
    // A repeating element becomes a tab table from 11 kids and a cell table up to 10, but inside a
    // table the step lies between 5 and 6.
    const Case cases[] = {
        {"N('s', ml=250, mo=1)", false, xnkMemo, true},
        {"N('s', ml=249, mo=1)", false, xnkField, false},
        {"N('s', ml=250, mo=2)", false, xnkField, false},
        {"N('s', ml=300, mo=1, dt=2)", false, xnkField, false},
        {"N('s', memo=True)", false, xnkMemo, true},
        {"N('t', kids=[N('x')] * 11, cy=True)", false, xnkTabTable, false},
        {"N('t', kids=[N('x')] * 10, cy=True)", false, xnkCellTable, false},
        {"N('t', kids=[N('x')] * 6, cy=True)", true, xnkTabTable, false},
        {"N('t', kids=[N('x')] * 5, cy=True)", true, xnkModalTable, false},
        {"N('g', kids=[N('x')])", false, xnkGroup, false},
        {"N('g', kids=[N('x')])", true, xnkComplexValue, false},
        {"N('g', kids=[N('x')], sc=True)", false, xnkComplexValue, false},
    };
    for (const Case &c : cases) {
        TXTreeNodeData record;
        // The last argument says that the element is met inside a table. The same group with one
        // kid gives xnkGroup without it and xnkComplexValue with it.
        g->FillNodeData(record, object(QString::fromLatin1(c.node)), xnkNone, true, true, c.table);
        EXPECT_EQ(record.Kind, c.kind) << c.node;
        EXPECT_EQ(record.IsMemo, c.memo) << c.node;
    }
    // the "viewtype" preference overrides the default view of a repeating element
    RunScriptTextOrThrow(QStringLiteral("doc.prefs[('t', 'viewtype')] = 8"));
    TXTreeNodeData table;
    // Eleven kids would give a tab table by the rule above, but the stored preference wins for
    // Kind. DefaultViewType keeps the computed xnkTabTable, so the default is not lost when a
    // preference overrides it.
    g->FillNodeData(table, object(QStringLiteral("N('t', kids=[N('x')] * 11, cy=True)")), xnkNone, true, true,
                    false);
    EXPECT_EQ(table.Kind, xnkRowTable);
    EXPECT_EQ(table.DefaultViewType, xnkTabTable);
    EXPECT_TRUE(table.Node.isNone()) << "a repeating row keeps its parent, here none";

    // selectors: a date offers one; one NSI name alone is no reference data
    const QList<std::tuple<const char *, bool, bool>> selectors = {{"N('d', dt=1)", true, false},
                                                                   {"N('half')", false, false},
                                                                   {"N('half', select=True)", true, false},
                                                                   {"N('both')", true, true}};
    // A selector can come from the data type, from the document's has_nsi_select or from a
    // complete pair of names. The third case shows that a selector alone does not turn HasNSI on.
    for (const auto &[node, selector, nsi] : selectors) {
        TXTreeNodeData record;
        g->FillNodeData(record, object(QString::fromLatin1(node)), xnkNone, true, true, false);
        EXPECT_EQ(record.HasSelector, selector) << node;
        EXPECT_EQ(record.HasNSI, nsi) << node;
    }
    // descriptions fall back: empty short takes the description, super-short takes short outside settings
    TXTreeNodeData record;
    // The fake editor returns an empty string when asked for the short text and "Кратко r"
    // otherwise, so both expected descriptions are results of the fallback.
    g->FillNodeData(record, object(QStringLiteral("root")), xnkNone, false, true, true);
    EXPECT_TRUE(record.IsRoot);
    EXPECT_EQ(record.ShortDesc, QStringLiteral("Кратко r"));
    EXPECT_EQ(record.SuperShortDesc, QStringLiteral("Кратко r"));
    EXPECT_TRUE(record.Node.isNull());
    // a None node fills nothing and asks nothing of it
    TXTreeNodeData none;
    // Callers may hand over the None that a script lookup returned. The record then keeps its
    // initial values, which the two checks after this one read.
    EXPECT_NO_THROW(g->FillNodeData(none, TPyObject::none(), xnkNone, true, true, false));
    EXPECT_EQ(none.Kind, xnkNone);
    EXPECT_TRUE(none.Name.isEmpty());
    // a script raising in any call passes its error on
    RunScriptTextOrThrow(
        QStringLiteral("def bad(n):\n    raise KeyError('тип')\ndoc.ed.get_node_type = bad\n"));
    // The raising function was assigned to the editor object itself, so Python passes it the node
    // and no self. Its KeyError has to reach C++ as EPythonError rather than leave a half-filled
    // record unnoticed.
    EXPECT_THROW(g->FillNodeData(record, object(QStringLiteral("root")), xnkNone, true, true, false),
                 EPythonError);
}

// Checks the paths that name an element by local names and positions among equally named siblings:
// building, comparing, adjusting after a deletion and finding the node again.
TEST_F(XmlTreeGrid, PathsNameOccurrencesAndFollowRemovals)
{
    RunScriptTextOrThrow(
        QStringLiteral("root = N('r', kids=[N('a', kids=[N('b', 'x')]), N('a', kids=[N('b', 'y')]),"
                       " N('a', kids=[N('b', 'z')])])\ndoc = Doc(root)\nowner = Owner()\n"));
    const TXTreeXPath2 third = pathOf(QStringLiteral("root.kids[2]"));
    // Two steps, r and a: the '#document' node above the root is left out. The position counts
    // siblings of the same name from 0, so the third a has position 2.
    ASSERT_EQ(third.Count(), 2);
    EXPECT_EQ(third.Names(0), QStringLiteral("r"));
    EXPECT_EQ(third.Positions(1), 2);
    // a path built with lastAsAny matches every occurrence
    const TXTreeXPath2 any = pathOf(QStringLiteral("root.kids[0]"), true);
    // Position -1 stands for any occurrence. The loop below takes the b under each of the three a
    // elements, and the two-step path is a prefix of them all.
    EXPECT_EQ(any.Positions(1), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pathOf(QStringLiteral("root.kids[%1].kids[0]").arg(i)).PrefixLength(any), 2) << i;
    EXPECT_EQ(any.PrefixLength(third), -1) << "the longer path is no prefix";
    // The flag makes the comparison strict about positions: -1 and 2 agree when it is false and
    // differ when it is true.
    EXPECT_TRUE(any.SameAs(third, false));
    EXPECT_FALSE(any.SameAs(third, true));

    // deleting the second occurrence
    const TXTreeXPath2 second = pathOf(QStringLiteral("root.kids[1]"));
    // AdjustForRemoval changes the path it is called on, so a copy of the third path is adjusted.
    // The original keeps position 2 and is needed again further down.
    TXTreeXPath2 moved = third, first = pathOf(QStringLiteral("root.kids[0]")),
                 inside = pathOf(QStringLiteral("root.kids[1].kids[0]"));
    // The result tells whether the path itself went away with the removed element. A later sibling
    // just moves down, from 2 to 1, and an earlier one stays at 0.
    EXPECT_FALSE(moved.AdjustForRemoval(second));
    EXPECT_EQ(moved.Positions(1), 1);
    EXPECT_FALSE(first.AdjustForRemoval(second));
    EXPECT_EQ(first.Positions(1), 0);
    // This path leads through the removed a to its b, so there is nothing left to adjust it to,
    // and the true result tells the caller to drop it.
    EXPECT_TRUE(inside.AdjustForRemoval(second));
    // Removing an empty path must not count as removing everything, although an empty path could
    // be seen as the start of any other.
    EXPECT_FALSE(inside.AdjustForRemoval(TXTreeXPath2()));

    const TPyObject doc = object(QStringLiteral("doc")), root = object(QStringLiteral("root"));
    // The fake nodes define no text form of their own, so str() gives Python's default one, which
    // is tied to the object. Equal texts mean the same node, not merely one with the same name.
    EXPECT_EQ(pathOf(QStringLiteral("root.kids[1].kids[0]")).Resolve(doc, root).str(),
              object(QStringLiteral("root.kids[1].kids[0]")).str());
    // With the third argument set, resolving stops one step earlier and gives the parent, here the
    // second a instead of its b.
    EXPECT_EQ(pathOf(QStringLiteral("root.kids[1].kids[0]")).Resolve(doc, root, true).str(),
              object(QStringLiteral("root.kids[1]")).str());
    EXPECT_EQ(TXTreeXPath2().Resolve(doc, root).str(), root.str());
    TXTreeXPath2 wrongRoot;
    wrongRoot.Add(QStringLiteral("x"), 0);
    // The first step has to name the root itself. The path x does not fit the root r, so nothing
    // is returned, while the empty path above gives the root.
    EXPECT_TRUE(wrongRoot.Resolve(doc, root).isNull());
    // a removed element, and a getbyindex that raises, resolve to none without raising
    RunScriptTextOrThrow(QStringLiteral("root.kids[2].par = None\ndel root.kids[2]"));
    // After the deletion two a elements are left, so position 2 is out of range and the lookup
    // gives nothing.
    EXPECT_TRUE(third.Resolve(doc, root).isNull());
    RunScriptTextOrThrow(QStringLiteral("root.raise_in.add('getbyindex')"));
    // The second a still exists; here it is the raised error that turns into a null result. The
    // set is cleared afterwards so that the caption below can resolve the path again.
    EXPECT_TRUE(second.Resolve(doc, root).isNull());
    RunScriptTextOrThrow(QStringLiteral("root.raise_in.clear()"));
    // "Кратко" is the wording of the fake editor, while the document's own get_node_desc would say
    // "Описание", so the text shows which object was asked.
    EXPECT_EQ(second.Caption(doc), QStringLiteral("Кратко a"));
    EXPECT_TRUE(pathOf(QStringLiteral("root.kids[1].kids[0]")).HasAncestorCycle(doc) == false);
    EXPECT_TRUE(TXTreeXPath2::Create(doc, false, false, TPyObject::none()).IsEmpty());
    // a nodepos that raises counts as position 0
    RunScriptTextOrThrow(QStringLiteral("def nopos(n):\n    raise ValueError('нет')\ndoc.nodepos = nopos\n"));
    // The node is really the second a, with position 1, so the 0 can only come from the failed
    // nodepos call.
    EXPECT_EQ(pathOf(QStringLiteral("root.kids[1]")).Positions(1), 0);
}

// Follows a dataset of three records through moves, deletions down to the last record, an
// insertion and the error cases, and checks the order of its events along the way. The steps build
// on each other: each starts from the record the one before left current.
TEST_F(XmlTreeGrid, DatasetMovesEventsAndDeletion)
{
    RunScriptTextOrThrow(
        QStringLiteral("root = N('r', kids=rows('row', 3))\ndoc = Doc(root)\ndoc.clone.add('f0')\n"));
    TXMLDataset ds(object(QStringLiteral("root")), nullptr, QStringLiteral("row"));
    QStringList events;
    // Makes a handler that notes its event under the given name, so that the lists compared below
    // show the order as well as the number of events.
    const auto log = [&](const char *name) {
        return [&events, name](TXMLDataset *, const TPyObject &) { events << QString::fromLatin1(name); };
    };
    ds.BeforeScroll = log("before");
    ds.AfterScroll = log("after");
    ds.OnDataChange = log("change");
    ds.OnNewRecord = log("new");
    ds.AfterDelete = log("deleted");
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.GoTo(0);
    EXPECT_TRUE(events.isEmpty()) << "GoTo(RecNo) fires nothing";
    // Refresh stays on the same record but runs the full series of events, unlike the silent GoTo
    // before it.
    ds.Refresh();
    EXPECT_EQ(events, QStringList({"before", "after", "change"}));
    EXPECT_TRUE(ds.Bof());
    ds.Last();
    events.clear();
    ds.Next();
    // Viewers may count on the events even when the record number cannot change. The attempt to go
    // past record 2 is also what the Eof check below relates to.
    EXPECT_EQ(events, QStringList({"before", "after", "change"})) << "Next on the last record still moves";
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 2);
    // deleting the last of several records moves to the new last one; a middle one keeps the index
    events.clear();
    ds.DeleteRecord(object(QStringLiteral("doc")));
    // Of records 0 to 2 the last was deleted, so index 2 no longer exists and 1 becomes current.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_EQ(events, QStringList({"before", "deleted", "change"})) << "the inner move is not seen";
    ds.First();
    ds.DeleteRecord(object(QStringLiteral("doc")));
    // Two records were left and the first is deleted. The index stays 0 but now means the former
    // second record, which the value v1 below proves.
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_EQ(ds.FieldNode(QStringLiteral("f1")).callMethod(QStringLiteral("getviewvalue")).str(),
              QStringLiteral("v1"));
    // deleting the only record leaves an empty one with the "clone" values
    events.clear();
    ds.DeleteRecord(object(QStringLiteral("doc")));
    // The count stays at 1 because an empty record takes the place of the deleted one. "new" comes
    // last in the events, so its handler meets the finished replacement.
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_TRUE(ds.Inserted());
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(events, QStringList({"before", "deleted", "change", "new"}));
    // Just f0 is in the document's clone set, so it keeps v1 and f1 is emptied. The values come
    // from the deleted row, which means the copy has to be made while that row is still in the
    // tree.
    EXPECT_EQ(eval(QStringLiteral("[k.value for k in root.kids[0].kids]")), QVariant(QVariantList{"v1", ""}));
    // First after Last on one record
    ds.Last();
    ds.First();
    // With a single record both moves end on index 0. The flags must still follow the last move,
    // so First has to clear the end flag that Last left.
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    // an insertion lands on the new record and fills its defaults
    ds.InsertRecord(object(QStringLiteral("doc")), false, true);
    // The current record was 0 and the new one lands at 1, after it. The initvalues counter shows
    // that the defaults were filled once, not once per field.
    EXPECT_EQ(ds.RecNo(), 1);
    EXPECT_TRUE(ds.Inserted());
    EXPECT_EQ(eval(QStringLiteral("doc.initvalues_calls")).toInt(), 1);
    // errors: a root without records, a None root, a current record the scripts do not give
    TXMLDataset empty(object(QStringLiteral("N('e')")), nullptr, QStringLiteral("row"));
    // EXPECT_THROW would check the exception's type alone, so these blocks catch it to compare the
    // message, and ADD_FAILURE reports the case where nothing was thrown. The -1 in the texts is
    // the record number of a dataset without records.
    try {
        empty.Next();
        ADD_FAILURE() << "moved without records";
    } catch (const EZRNError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Неверный номер записи row -1"));
    }
    // An empty dataset is at its end but not at its beginning, so a loop that runs until Eof does
    // not start at all.
    EXPECT_TRUE(empty.Eof());
    EXPECT_FALSE(empty.Bof());
    try {
        empty.CurrentNode();
        ADD_FAILURE();
    } catch (const EZRNError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Неверное значение текущего элемента row -1"));
    }
    try {
        ds.SetRoot(TPyObject::none());
        ADD_FAILURE();
    } catch (const EZRNError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Неверное указание корневого элемента row"));
    }
    // The refused root must leave the old one in place, so that the dataset stays usable after the
    // error.
    EXPECT_EQ(ds.Root().str(), object(QStringLiteral("root")).str());
}

// Links two datasets as master and detail. A move of the master gives the detail a new root, and a
// detail that is destroyed first has to take itself off the master's list.
TEST_F(XmlTreeGrid, DetailsFollowTheirMasterAndLeaveItWhenFreed)
{
    RunScriptTextOrThrow(QStringLiteral("root = N('r', kids=[N('m', kids=[N('d', '1'), N('d', '2')], "
                                        "cy=True), N('m', kids=[N('d', '3')], cy=True)])\n"));
    TXMLDataset master(object(QStringLiteral("root")), nullptr, QStringLiteral("m"));
    // The detail is held by a unique_ptr so that the test can destroy it while the master lives
    // on. The master keeps track of it without owning it.
    auto detail =
        std::make_unique<TXMLDataset>(object(QStringLiteral("root.kids[0]")), &master, QStringLiteral("d"));
    int rooted = 0;
    detail->OnRootChanged = [&](TXMLDataset *, const TPyObject &) { ++rooted; };
    detail->Next();
    // The detail is moved off its first record beforehand; otherwise the check for 0 after the
    // master's move would hold even if nothing had been reset.
    EXPECT_EQ(detail->RecNo(), 1);
    master.Next();
    EXPECT_EQ(rooted, 1);
    EXPECT_EQ(detail->RecNo(), 0) << "a detail starts on its first record";
    // The second m has a single d, so the count falls from 2 to 1, which shows that the records
    // are read from the new root.
    EXPECT_EQ(detail->RecordCount(), 1);
    EXPECT_EQ(master.Details().size(), 1);
    detail.reset();
    EXPECT_TRUE(master.Details().isEmpty()) << "a freed detail leaves its master";
    master.Prior(); // reaches no freed detail
    EXPECT_EQ(master.RecNo(), 0);
}

// Shows one root in the flow view and in the settings view. Its six kids carry four different
// names, and both views have to make four rows of them, with a table grid embedded in the flow
// view for the repeating complex element.
TEST_F(XmlTreeGrid, FlowAndSettingsViewsShowEachRepeatingElementOnce)
{
    RunScriptTextOrThrow(QStringLiteral("root = N('r', kids=[N('name', 'Иванов', req=True), N('p', 'x', "
                                        "cy=True, mo=5), N('p', 'y', cy=True, mo=5),"
                                        " N('grp', kids=[N('inner', '1')]), N('t', kids=[N('c1', 'a')], "
                                        "cy=True), N('t', kids=[N('c1', 'b')], cy=True)])\n"
                                        "doc = Doc(root)\nowner = Owner()\n"));
    auto g = grid();
    TXTreeXPath2 rootPath;
    rootPath.Add(QStringLiteral("r"), 0);
    // Turns the flag on if it is off. Most of the elements here are optional, and the rows are
    // meant to be there whatever the flag's starting value is.
    g->ShowOptional() ? void() : g->SetShowOptional(true);
    g->ShowPath(xvtFlow, rootPath);
    EXPECT_EQ(g->ColumnCount(), 2);
    EXPECT_EQ(g->ColumnWidth(0), 200);
    // RootRow is a container; its first child is the row of the shown element r, and the element's
    // kids hang below that.
    TZRNXmlTree::TRow *top = g->RootRow()->Children.front().get();
    EXPECT_EQ(top->Data.Kind, xnkGroup);
    EXPECT_TRUE(top->Filtered) << "the root's group row gives its place to its children";
    QStringList names;
    for (auto &child : top->Children)
        names << child->Data.LocalName;
    EXPECT_EQ(names, QStringList({"name", "p", "grp", "t"}));
    TZRNXmlTree::TRow *p = find(g->RootRow(), QStringLiteral("p"));
    // The single row for p stands for both occurrences, so its value cell joins their texts.
    EXPECT_EQ(g->CellText(p, 1), QStringLiteral("x, y"));
    EXPECT_EQ(g->CellText(p, 0), QStringLiteral("Кратко p"));
    // the repeating complex element with 2 items is an embedded table with its own grid
    TZRNXmlTree::TRow *host = find(g->RootRow(), QStringLiteral("t"));
    // Two rows share the name t: the host and the table inside it. The search returns the host
    // because a parent is tested before its children.
    ASSERT_EQ(host->Data.Kind, xnkTableHost);
    TZRNXmlTree::TRow *tableRow = host->Children.front().get();
    // Two occurrences are well below the step to a tab table, which lies between 10 and 11 outside
    // tables.
    EXPECT_EQ(tableRow->Data.Kind, xnkCellTable);
    ASSERT_TRUE(tableRow->Data.NestedTree);
    TZRNXmlTree *nested = tableRow->Data.NestedTree;
    EXPECT_EQ(nested->ViewType(), xvtTableV1);
    EXPECT_EQ(nested->ParentTree(), g.get());
    EXPECT_EQ(nested->TableName(), QStringLiteral("t"));
    // The nested grid reads both t elements through its own dataset, so the outer grid needs no
    // rows for them.
    EXPECT_EQ(nested->TableDataset()->RecordCount(), 2);
    EXPECT_GE(g->RowHeight(tableRow), g->DefaultNodeHeight());
    EXPECT_EQ(g->objectName().left(7), QStringLiteral("xvtFlow"));

    // the settings view shows every element under the shown one, repeating ones once
    auto s = grid();
    // The second grid has been given no display flags, yet all four elements are expected,
    // including the optional ones.
    s->ShowPath(xvtSettings, rootPath);
    EXPECT_EQ(s->ColumnCount(), 17);
    EXPECT_TRUE(s->isColumnHidden(14)) << "the print column follows visible_print";
    EXPECT_EQ(s->ColumnHint(8), QStringLiteral("Скрытое поле"));
    TZRNXmlTree::TRow *sTop = s->RootRow()->Children.front().get();
    EXPECT_EQ(sTop->Children.size(), 4u);
    TZRNXmlTree::TRow *name = find(s->RootRow(), QStringLiteral("name"));
    EXPECT_EQ(s->CellImage(name, 4), 14);
    EXPECT_EQ(s->CellImage(name, 3), 0);
    EXPECT_EQ(s->CellHint(name, 3), QStringLiteral("Тип данных поля:\r\nСтрока"));
    // Column 21 lies beyond the 17 columns of this view. Asking for it gives an empty text and no
    // error.
    EXPECT_EQ(s->CellText(name, 21), QString()) << "design-mode columns are not there";
    // Laying out the rows at once makes the picture and the rectangles taken from visualRect
    // belong to the same arrangement.
    s->doItemsLayout();
    const QImage settingsImage = s->viewport()->grab().toImage();
    const QRect changeable = s->visualRect(s->IndexOf(name, 5));
    EXPECT_EQ(settingsImage.pixelColor(changeable.center()), QColor(243, 247, 255))
        << "schema-required: fixed";
    const QRect readOnly = s->visualRect(s->IndexOf(name, 9));
    EXPECT_EQ(settingsImage.pixelColor(readOnly.center()), QColor(255, 255, 255));
}

// Covers hidden elements: the error when a flow view would be empty, the settings view that lists
// them regardless, and how the two show flags act together.
TEST_F(XmlTreeGrid, AHiddenOnlyElementHasNothingToShowInTheFlowView)
{
    RunScriptTextOrThrow(QStringLiteral("root = N('r', kids=[N('a', '1'), N('b', '2')])\ndoc = Doc(root)\n"
                                        "doc.hidden = {'a', 'b'}\nowner = Owner()\n"));
    TXTreeXPath2 rootPath;
    rootPath.Add(QStringLiteral("r"), 0);
    // The flow view refuses to open without a visible row, and its message points the user to the
    // setting that hides them.
    auto flow = grid();
    try {
        flow->ShowPath(xvtFlow, rootPath);
        ADD_FAILURE() << "the flow view showed hidden rows";
    } catch (const EZRNError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("К сожалению, показывать нечего!\r\nПроверьте свойство \"Скрытое поле\" для "
                                 "данного элемента."));
    }
    auto settings = grid();
    // The settings view has to open here, since it is where a hidden element is made visible
    // again.
    EXPECT_NO_THROW(settings->ShowPath(xvtSettings, rootPath));
    // with ShowHidden hidden elements show when required; with ShowOptional only by their errors
    RunScriptTextOrThrow(QStringLiteral("root.kids[0].req = True"));
    auto shown = grid();
    shown->SetShowHidden(true);
    EXPECT_NO_THROW(shown->ShowPath(xvtFlow, rootPath));
    // Both elements are hidden, and a alone is required, so it is the one row that ShowHidden
    // brings back.
    EXPECT_EQ(shown->VisibleRows().size(), 1u);
    shown->SetShowOptional(true);
    // With ShowOptional on, being required no longer helps a hidden element, and a goes away as
    // well. Changing the flag updates the rows by itself and, unlike ShowPath, accepts an empty
    // result.
    EXPECT_EQ(shown->VisibleRows().size(), 0u);
    RunScriptTextOrThrow(QStringLiteral("doc.err.deep = {'b'}"));
    // The grid does not learn of changes made in the scripts, so visibility is worked out again by
    // hand. The error on b now shows it, although it is neither required nor visible by its
    // settings.
    shown->ApplyVisibility();
    EXPECT_EQ(shown->VisibleRows().size(), 1u);
    // a path that does not resolve shows nothing and raises nothing
    TXTreeXPath2 missing = rootPath;
    missing.Add(QStringLiteral("zz"), 0);
    // The root exists but has no zz. The rows shown before must also go, so that the grid does not
    // present one element's content under another's path.
    EXPECT_NO_THROW(shown->ShowPath(xvtFlow, missing));
    EXPECT_TRUE(shown->RootRow()->Children.empty());
    EXPECT_TRUE(shown->ShownElement().isNull());
}

// Checks how column widths are chosen, stored and halved in a nested grid, what rows a plain table
// consists of, and how graying passes between a grid and its host.
TEST_F(XmlTreeGrid, TableColumnsTakeTheirWidthFromLengthAndPreferences)
{
    RunScriptTextOrThrow(QStringLiteral(
        "def row(v):\n"
        "    return N('row', kids=[N('s400', v, ml=400), N('s1000', v, ml=1000), N('s20', v, ml=20),"
        " N('n', '5', ml=40, dt=2), N('plain', v), N('stored', v, ml=20)], cy=True)\n"
        "root = N('r', kids=[row('a'), row('b')])\ndoc = Doc(root)\nowner = Owner()\n"
        "doc.prefs[('stored', 'colwidth')] = 77\n"));
    auto g = grid();
    TXTreeXPath2 path;
    path.Add(QStringLiteral("r"), 0);
    // Position -1 takes in every occurrence of row, so the table gets both of them.
    path.Add(QStringLiteral("row"), -1);
    g->ShowPath(xvtTableV1, path);
    ASSERT_EQ(g->ColumnCount(), 7);
    const QFontMetrics metrics(g->font());
    const int w = metrics.horizontalAdvance(u'W');
    // Turns a width back into characters: 12 pixels are taken off and the rest is divided by the
    // width of a W. A column for 20 characters thus measures 20 times that width plus 12.
    const auto chars = [&](int column) { return (g->ColumnWidth(column) - 12) / w; };
    // Lengths 400 and 1000 both come out as 60, the upper bound for strings, while 20 is taken as
    // it is. The numeric column gets 10 even though its length is 40, because the type decides
    // there.
    EXPECT_EQ(chars(1), 60);
    EXPECT_EQ(chars(2), 60);
    EXPECT_EQ(chars(3), 20);
    EXPECT_EQ(chars(4), 10);
    EXPECT_EQ(chars(5), 30) << "no maximum length: the type's default";
    // A stored width is used as pixels and takes the place of the one computed from the length of
    // 20.
    EXPECT_EQ(g->ColumnWidth(6), 77);
    EXPECT_TRUE(g->isColumnHidden(0));
    // Column records leave out the hidden column 0, so index 3 belongs to grid column 4, the
    // element n.
    EXPECT_EQ(g->ColumnRecords()[3]->DataType, 2);
    EXPECT_FALSE(g->SimpleRows());
    // rows: header, one per occurrence, the hidden add row; the title row is filtered
    TZRNXmlTree::TRow *title = g->RootRow()->Children.front().get();
    EXPECT_EQ(title->Data.Kind, xnkTableTitle);
    EXPECT_TRUE(title->Filtered);
    // Four children: the header, the rows for a and b, and the row for adding, which is there but
    // hidden. Occurrence i is therefore found at index i + 1.
    ASSERT_EQ(title->Children.size(), 4u);
    EXPECT_EQ(title->Children[0]->Data.Kind, xnkTableHeader);
    EXPECT_EQ(title->Children[3]->Data.Kind, xnkAddRow);
    EXPECT_TRUE(title->Children[3]->Hidden);
    EXPECT_EQ(g->CellText(title->Children[2].get(), 3), QStringLiteral("b"));
    EXPECT_EQ(g->CellText(title->Children[0].get(), 1), QStringLiteral("Кратко s400"));
    // widths go back to the preferences
    RunScriptTextOrThrow(QStringLiteral("doc.written.clear()"));
    g->SaveColumnWidths();
    // Six widths are written, one for each field column; the hidden column 0 has no element to
    // store a width for. The list was cleared before so that earlier writes do not count.
    EXPECT_EQ(eval(QStringLiteral("len(doc.written)")).toInt(), 6);
    EXPECT_EQ(eval(QStringLiteral("doc.prefs[('s20', 'colwidth')]")).toInt(), g->ColumnWidth(3));

    // in a nested grid long strings take half
    RunScriptTextOrThrow(QStringLiteral("outer = N('o', kids=[root])\ndoc2 = Doc(outer)\n"));
    auto host = grid(QStringLiteral("doc2"));
    TXTreeXPath2 top;
    top.Add(QStringLiteral("o"), 0);
    host->SetShowOptional(true);
    host->ShowPath(xvtFlow, top);
    TZRNXmlTree::TRow *group = find(host->RootRow(), QStringLiteral("r"));
    ASSERT_TRUE(group);
    TZRNXmlTree *nested =
        host->CreateNestedTree(group, 1, xvtTableV1, object(QStringLiteral("root.kids[0]")));
    // The 60 characters of the long string become 30 in the nested grid, while the column of 20
    // keeps its width. Halving touches long strings and not the short one.
    EXPECT_EQ((nested->ColumnWidth(1) - 12) / w, 30);
    EXPECT_EQ((nested->ColumnWidth(3) - 12) / w, 20);
    // a nested grid is grayed with its host, and graying it grays the host
    host->SetGrayed(true);
    EXPECT_TRUE(nested->IsGrayed());
    nested->SetGrayed(false);
    EXPECT_FALSE(host->IsGrayed());
    EXPECT_FALSE(nested->IsGrayed());
}

// Walks one element through the optional and required states, then checks that a state is kept for
// as long as the window's revision number stays the same, and what makes a cell read-only.
TEST_F(XmlTreeGrid, CellStatesFollowTheErrorObjectAndAreCachedByRevision)
{
    RunScriptTextOrThrow(
        QStringLiteral("root = N('r', kids=[N('a'), N('b')])\ndoc = Doc(root)\nowner = Owner()\n"));
    TXTreeXPath2 rootPath;
    rootPath.Add(QStringLiteral("r"), 0);
    auto g = grid();
    g->SetShowOptional(true);
    g->ShowPath(xvtFlow, rootPath);
    TZRNXmlTree::TRow *a = find(g->RootRow(), QStringLiteral("a"));
    struct Case
    {
        const char *setup;
        TXTreeCellState state;
    };
    // The cases run in order, and each script changes just what it names, so the state left by one
    // case is the start of the next. With an empty value, an error from the any set still gives an
    // error state, but one from the deep set leaves the cell at xcsReqEmpty. An entry in deepreq
    // makes the element required even though its own flag is off.
    const Case cases[] = {
        {"a.req = False; a.value = ''", xcsOptEmpty},
        {"a.value = 'x'", xcsOptFilled},
        {"doc.err.any = {'a'}", xcsOptError},
        {"a.value = ''", xcsOptError},
        {"doc.err.any = set(); a.req = True", xcsReqEmpty},
        {"a.value = 'x'", xcsReqFilled},
        {"doc.err.any = {'a'}", xcsReqError},
        {"doc.err.any = set(); doc.err.deep = {'a'}", xcsReqError},
        {"a.value = ''", xcsReqEmpty},
        {"doc.err.deep = set(); a.req = False; doc.err.deepreq = {'a'}", xcsReqEmpty},
        {"doc.err.deepreq = set(); doc.required = {'a'}; doc.err.custom = {'a'}; a.value = 'x'", xcsReqError},
        {"doc.err.parent = {'a'}; a.value = ''", xcsReqError},
    };
    RunScriptTextOrThrow(QStringLiteral("a = root.kids[0]"));
    for (const Case &c : cases) {
        RunScriptTextOrThrow(QString::fromLatin1(c.setup));
        // The record holds copies of the settings, so it has to be read again after each script.
        // The schema's required flag is a field of its own and is copied from the node separately.
        g->ReadNodeSettings(a->Data);
        a->Data.SchemaRequired = eval(QStringLiteral("a.req")).toBool();
        EXPECT_EQ(g->CellState(a, 1), c.state) << c.setup;
    }
    // with a window revision the state is asked once per revision; the name cell takes the value's
    RunScriptTextOrThrow(QStringLiteral(
        "doc.err.parent = set(); doc.err.custom = set(); doc.required = set(); a.value = 'x'"));
    g->ReadNodeSettings(a->Data);
    a->Data.SchemaRequired = false;
    int revision = 1;
    g->OnGetRevision = [&] { return revision; };
    // Asking for the name cell also fills the stored state of the value cell. That is why the next
    // question, for column 1, needs no script call.
    EXPECT_EQ(g->CellState(a, 0), xcsOptFilled);
    RunScriptTextOrThrow(QStringLiteral("a.value = ''"));
    const int before = pyCalls();
    // The value has been emptied, but the revision is still 1, so the older answer is expected.
    // Whoever changes the document must also change the revision, or the cells stay as they were.
    EXPECT_EQ(g->CellState(a, 1), xcsOptFilled);
    EXPECT_EQ(pyCalls(), before);
    revision = 2;
    // The new revision makes the stored state void, and the emptied value shows up at last.
    EXPECT_EQ(g->CellState(a, 1), xcsOptEmpty);
    g->OnGetRevision = {};
    RunScriptTextOrThrow(QStringLiteral("a.value = 'y'"));
    EXPECT_EQ(g->CellState(a, 1), xcsOptFilled) << "without revisions every question is asked";
    // read-only: the owner, the setting, a custom simple element
    EXPECT_FALSE(g->CellReadOnly(a, 1));
    EXPECT_TRUE(g->CellReadOnly(a, 0)) << "the name cell has no record";
    RunScriptTextOrThrow(QStringLiteral("owner.ro = True"));
    // The owner is asked at the time of the question, so a change in it counts at once, without
    // reading the record again.
    EXPECT_TRUE(g->CellReadOnly(a, 1));
    RunScriptTextOrThrow(QStringLiteral("owner.ro = False"));
    a->Data.IsCustom = true;
    EXPECT_TRUE(g->CellReadOnly(a, 1));
    // A null row counts as read-only, so a caller without a current row gets a usable answer
    // instead of a crash.
    EXPECT_TRUE(g->CellReadOnly(nullptr, 1));
}

// Works through ShowOptional and ShowHidden for rows and then for table columns. The two differ in
// one point: with both flags on, a hidden row still needs an error to show, while a hidden column
// does not.
TEST_F(XmlTreeGrid, ShowFlagsDecideWhichRowsAndColumnsShow)
{
    RunScriptTextOrThrow(QStringLiteral("root = N('r', kids=[N('opt', ''), N('req', '', req=True), N('hid', "
                                        "''), N('grp', kids=[N('g1', ''), N('g2', '')], req=True)])\n"
                                        "doc = Doc(root)\ndoc.hidden = {'hid'}\nowner = Owner()\n"));
    TXTreeXPath2 rootPath;
    rootPath.Add(QStringLiteral("r"), 0);
    auto g = grid();
    g->ShowPath(xvtFlow, rootPath);
    // Looks at the row's own Hidden flag and not at its parents. The name has to exist, since the
    // found row is used without a check.
    const auto shown = [&](const char *name) {
        return !find(g->RootRow(), QString::fromLatin1(name))->Hidden;
    };
    // both flags off: optional rows hide, a required group with no shown child shows them all
    EXPECT_FALSE(shown("opt"));
    EXPECT_TRUE(shown("req"));
    EXPECT_FALSE(shown("hid"));
    // g1 and g2 are optional and empty, so both would hide. Their group is required and would then
    // stand there with nothing in it, so all its children show instead.
    EXPECT_TRUE(shown("g1"));
    EXPECT_TRUE(shown("g2"));
    RunScriptTextOrThrow(QStringLiteral("doc.err.show = {'opt'}"));
    g->ApplyVisibility();
    EXPECT_TRUE(shown("opt")) << "required to show";
    // a hidden element whose content has an error shows
    RunScriptTextOrThrow(QStringLiteral("doc.err.deep = {'hid'}"));
    // Errors outrank the hidden setting, so the user can reach the element that has to be
    // corrected.
    g->ApplyVisibility();
    EXPECT_TRUE(shown("hid"));
    // with ShowOptional a hidden row shows only by its error, whatever ShowHidden says
    g->SetShowOptional(true);
    g->SetShowHidden(true);
    EXPECT_TRUE(shown("hid"));
    RunScriptTextOrThrow(QStringLiteral("doc.err.deep = set()"));
    g->ApplyVisibility();
    // Once the error is gone the row hides again, although ShowHidden is still on.
    EXPECT_FALSE(shown("hid"));
    EXPECT_TRUE(shown("opt"));

    // a table whose columns are all optional and empty shows every column
    RunScriptTextOrThrow(QStringLiteral(
        "troot = N('r', kids=[N('row', kids=[N('c1', ''), N('c2', '')], cy=True)])\ntdoc = Doc(troot)\n"
        "tdoc.hidden = {'c2'}\n"));
    // The second document shares the owner from the first script, and its root is also called r,
    // which lets the root path be used again.
    auto t = grid(QStringLiteral("tdoc"));
    TXTreeXPath2 tablePath = rootPath;
    tablePath.Add(QStringLiteral("row"), -1);
    t->ShowPath(xvtTableV1, tablePath);
    // c1 is optional and empty and c2 is hidden, so neither would show by itself. A table without
    // columns would be of no use, so both show, even the hidden one.
    EXPECT_FALSE(t->isColumnHidden(1));
    EXPECT_FALSE(t->isColumnHidden(2));
    RunScriptTextOrThrow(QStringLiteral("troot.kids[0].kids[0].value = 'x'"));
    t->ApplyVisibility();
    EXPECT_FALSE(t->isColumnHidden(1));
    // Now that c1 holds a value there is a column to show, the exception for empty tables no
    // longer applies, and c2 goes back to being hidden.
    EXPECT_TRUE(t->isColumnHidden(2)) << "a hidden, empty column";
    t->SetShowOptional(true);
    EXPECT_TRUE(t->isColumnHidden(2));
    t->SetShowHidden(true);
    EXPECT_FALSE(t->isColumnHidden(2)) << "with ShowOptional, ShowHidden shows a hidden column";
}

// Checks the text shown for a value by data type, and the description composed from the schema
// facts of an element.
TEST_F(XmlTreeGrid, ValueTextsByDataTypeAndTheSchemaDescription)
{
    RunScriptTextOrThrow(QStringLiteral("root = N('r', kids=[N('a')])\ndoc = Doc(root)\nowner = Owner()\n"));
    auto g = grid();
    struct Case
    {
        const char *node;
        const char *text;
    };
    // An empty date keeps its dots as a pattern, while an empty date with time gives no text at
    // all. Logical values are compared exactly: "true" is known, "True" with a capital is not and
    // gives an empty text. In a memo the line break becomes a visible mark, so the text stays on
    // one line.
    const Case cases[] = {
        {"N('d', datetime.date(2024, 3, 5), dt=1)", "05.03.2024"},
        {"N('d', 0, dt=1)", "  .  ."},
        {"N('d', None, dt=1)", "  .  ."},
        {"N('d', datetime.datetime(2024, 3, 5, 7, 8, 9), dt=4)", "05.03.2024 07:08:09"},
        {"N('d', 0, dt=4)", ""},
        {"N('b', 'true', dt=6)", "Да"},
        {"N('b', 'True', dt=6)", ""},
        {"N('b', '0', dt=6)", "Нет"},
        {"N('m', 'один\\r\\nдва', memo=True)", "один ¶ два"},
        {"N('e', '01', enum=True)", "перечень 01"},
        {"N('t', kids=[N('x')], cy=True)", "Добавить"},
        {"N('s', 'Иванов')", "Иванов"},
    };
    for (const Case &c : cases) {
        const TPyObject node = object(QString::fromUtf8(c.node));
        TXTreeNodeData record;
        // Filled as inside a table, which is what gives the repeating element t the text
        // "Добавить" instead of its content.
        g->FillNodeData(record, node, xnkNone, true, true, true);
        EXPECT_EQ(g->ValueText(node, record), QString::fromUtf8(c.text)) << c.node;
    }
    // a script raising in a value call gives an empty text
    RunScriptTextOrThrow(
        QStringLiteral("class Bad(N):\n    def getviewvalue(self):\n        raise ValueError('x')\n"));
    TXTreeNodeData record;
    const TPyObject bad = object(QStringLiteral("Bad('s')"));
    g->FillNodeData(record, bad, xnkNone, true, true, false);
    // A cell's text is asked for while painting, so an error in the script ends as an empty cell
    // here, whereas FillNodeData passes errors on.
    EXPECT_EQ(g->ValueText(bad, record), QString());

    // the description: occurrences, facts of the table in its order, "base" dropped, others by name
    const TPyObject described =
        object(QStringLiteral("N('x', facts={'base': 'string', 'maxLength': '10', 'minOccurs': '0', "
                              "'maxOccurs': 'unbounded', 'odd': 'q'},"
                              " attrs={'name': 'x'})"));
    TXTreeNodeData d;
    // The description starts with the record's name, so that field is set by hand and the rest of
    // the record can stay as it is.
    d.Name = QStringLiteral("doc/x");
    // The occurrence facts 0 and unbounded join into one line as 0-∞ and are not listed again. The
    // unknown fact odd appears under its own name, so nothing but base is dropped. A no-break
    // space keeps the count next to its label.
    EXPECT_EQ(g->SchemaDescription(described, d),
              QStringLiteral("doc/x\r\nЧисло вхождений:\u00A00-∞\r\nИмя: x"
                             "\r\nМаксимальная длина: 10\r\nodd: q"));
    const TPyObject once = object(QStringLiteral("N('x', facts={'type': 'T'})"));
    // Without occurrence facts the count reads 1 rather than a range.
    EXPECT_EQ(g->SchemaDescription(once, d), QStringLiteral("doc/x\r\nЧисло вхождений:\u00A01\r\nТип: T"));
}

// Reads and writes settings through the cells of the settings view, and checks that the focused
// row grows to fit its description.
TEST_F(XmlTreeGrid, SettingsTextsAreReadAndWritten)
{
    RunScriptTextOrThrow(
        QStringLiteral("root = N('r', kids=[N('num', '1', dt=2), N('flag', dt=6)])\ndoc = Doc(root)\n"
                       "doc.inits = {'flag': 'true'}\ndoc.prefs[('num', 'minfd')] = 3\nowner = Owner()\n"));
    TXTreeXPath2 rootPath;
    rootPath.Add(QStringLiteral("r"), 0);
    auto g = grid();
    g->ShowPath(xvtSettings, rootPath);
    TZRNXmlTree::TRow *num = find(g->RootRow(), QStringLiteral("num"));
    TZRNXmlTree::TRow *flag = find(g->RootRow(), QStringLiteral("flag"));
    // The number comes from the minfd preference and the text below from the element's initial
    // value, which a logical element shows in words: "true" as "Да".
    EXPECT_EQ(g->CellText(num, 7), QStringLiteral("3"));
    EXPECT_EQ(g->CellText(flag, 15), QStringLiteral("Да"));
    EXPECT_EQ(g->CellText(flag, 16), QStringLiteral("flag\r\nЧисло вхождений:\u00A01"));
    // the focused row opens up to its description in the description column
    EXPECT_EQ(g->RowHeight(flag), g->DefaultNodeHeight());
    // Making the description cell current is what opens the row. The other row keeps the default
    // height, so the growth belongs to the focused row alone.
    g->setCurrentIndex(g->IndexOf(flag, 16));
    EXPECT_GT(g->RowHeight(flag), g->DefaultNodeHeight());
    EXPECT_EQ(g->RowHeight(num), g->DefaultNodeHeight());
    g->SetSettingText(num, 7, QStringLiteral("x"));
    EXPECT_EQ(eval(QStringLiteral("doc.prefs[('num', 'minfd')]")).toInt(), 1) << "not a number: 1";
    // The stored 1 is shown as an empty cell, so after a wrong entry the user sees no number at
    // all.
    EXPECT_EQ(g->CellText(num, 7), QString());
    g->SetSettingText(flag, 15, QStringLiteral("0"));
    // The initial value is stored as the text that was typed, and the words are made when it is
    // shown: 0 stays "0" in the document and reads "Нет" in the cell.
    EXPECT_EQ(eval(QStringLiteral("doc.inits['flag']")).toString(), QStringLiteral("0"));
    EXPECT_EQ(g->CellText(flag, 15), QStringLiteral("Нет"));
}

// The colour of the pixel in the middle of a cell of the rendered grid.
QColor pixel(TZRNXmlTree &g, TZRNXmlTree::TRow *row, int column)
{
    // The layout is brought up to date first, because the rectangle and the picture must describe
    // the same positions.
    g.doItemsLayout();
    const QImage image = g.viewport()->grab().toImage();
    const QRect rect = g.visualRect(g.IndexOf(row, column));
    // The point lies a quarter of the width to the right of the centre: in a cell 200 pixels wide,
    // 50 pixels past the middle. That keeps it away from short text at the cell's left, whose
    // pixels would give another colour.
    return image.pixelColor(rect.center() + QPoint(rect.width() / 4, 0));
}

// Paints the grid into a picture and compares pixels, so it covers the whole way from the cell's
// state through the colour table to the screen. The end checks that repainting at an unchanged
// revision needs no script calls.
TEST_F(XmlTreeGrid, ColoursAreReadBackFromThePaintedGrid)
{
    RunScriptTextOrThrow(QStringLiteral("root = N('r', kids=[N('a', '', req=True), N('b', 'x', req=True)])\n"
                                        "doc = Doc(root)\nowner = Owner()\n"));
    TXTreeXPath2 rootPath;
    rootPath.Add(QStringLiteral("r"), 0);
    auto g = grid();
    g->ShowPath(xvtFlow, rootPath);
    TZRNXmlTree::TRow *a = find(g->RootRow(), QStringLiteral("a"));
    TZRNXmlTree::TRow *b = find(g->RootRow(), QStringLiteral("b"));
    // An empty required element has the same colour in its name and value cells. A filled one, b,
    // has a pale name cell and a white value.
    EXPECT_EQ(pixel(*g, a, 0), QColor(255, 250, 194));
    EXPECT_EQ(pixel(*g, a, 1), QColor(255, 250, 194));
    EXPECT_EQ(pixel(*g, b, 0), QColor(243, 247, 255));
    EXPECT_EQ(pixel(*g, b, 1), QColor(255, 255, 255));
    RunScriptTextOrThrow(QStringLiteral("owner.ro = True"));
    // No revision callback is set yet, so the owner's new state is asked for again at the next
    // painting.
    EXPECT_EQ(pixel(*g, b, 1), QColor(239, 239, 239)) << "read-only";
    RunScriptTextOrThrow(QStringLiteral("owner.ro = False"));

    // grayed: white reads as 156, black as 100, and the painting follows
    EXPECT_EQ(TXTreeColors::Blend(TXTreeColors::Rgb(255, 255, 255)), TXTreeColors::Rgb(156, 156, 156));
    EXPECT_EQ(TXTreeColors::Blend(TXTreeColors::Rgb(0, 0, 0)), TXTreeColors::Rgb(100, 100, 100));
    g->SetGrayed(true);
    EXPECT_TRUE(g->IsGrayed());
    // Graying changes what the colour table returns, so code that reads its colours there needs no
    // test of its own for the grayed state. Taking it off below brings white back, so the original
    // colours are kept.
    EXPECT_EQ(g->XColors().Colors(TXTreeColors::EmptyBackGroundColor), TXTreeColors::Rgb(156, 156, 156));
    EXPECT_EQ(pixel(*g, b, 1), QColor(156, 156, 156));
    g->SetGrayed(false);
    EXPECT_EQ(pixel(*g, b, 1), QColor(255, 255, 255));
    g->XColors().SetColors(TXTreeColors::SimpleValueReqFilledBgColor, TXTreeColors::Rgb(10, 20, 30));
    // A colour set in the table is used at the next painting, and the value cell of a filled
    // required element is where this one appears.
    EXPECT_EQ(pixel(*g, b, 1), QColor(10, 20, 30));
    EXPECT_EQ(TXTreeColors::PropertyName(43), QStringLiteral("NSIHintAsTriangleInCornerColor"));

    // painting with a window revision twice asks the scripts nothing the second time
    int revision = 5;
    g->OnGetRevision = [&] { return revision; };
    (void)g->viewport()->grab();
    // The count is taken after a first painting at revision 5, which has stored the states. The
    // second painting may then add nothing.
    const int before = pyCalls();
    (void)g->viewport()->grab();
    EXPECT_EQ(pyCalls(), before);
    revision = 6;
    (void)g->viewport()->grab();
    // The comparison is still with the count from before, so any rise comes from the painting at
    // revision 6.
    EXPECT_GT(pyCalls(), before) << "a new revision asks again";
}

// Shows a table with two repeating levels, row inside g. Each g gets a title row with a dataset of
// its own, and the header carries the totals.
TEST_F(XmlTreeGrid, TablesShowTotalsTitlesAndNestedLevels)
{
    RunScriptTextOrThrow(
        QStringLiteral("root = N('r', kids=[N('g', kids=[N('row', kids=[N('sum', '5', dt=2)], cy=True), "
                       "N('row', kids=[N('sum', '7', dt=2)], cy=True)], cy=True),"
                       " N('g', kids=[N('row', kids=[N('sum', '1', dt=2)], cy=True)], cy=True)])\n"
                       "doc = Doc(root)\ndoc.intotal = {'sum'}\nowner = Owner()\n"));
    TXTreeXPath2 path;
    path.Add(QStringLiteral("r"), 0);
    // Both levels are given as -1, so the table takes in the rows of every g and not of one alone.
    path.Add(QStringLiteral("g"), -1);
    path.Add(QStringLiteral("row"), -1);
    auto g = grid();
    g->ShowPath(xvtTableVR, path);
    // The table's name leaves out the root and joins the repeating levels below it.
    EXPECT_EQ(g->TableName(), QStringLiteral("g/row"));
    ASSERT_EQ(g->RootRow()->Children.size(), 2u) << "one title row per occurrence of the first level";
    TZRNXmlTree::TRow *title = g->RootRow()->Children[1].get();
    EXPECT_EQ(title->Data.Kind, xnkTableTitle);
    EXPECT_FALSE(title->Filtered);
    EXPECT_EQ(g->GroupRowText(title), QStringLiteral("Кратко g (2 из 2)"));
    ASSERT_TRUE(title->Data.Dataset);
    // The second g has one row against two in the first, so the count of 1 shows that the dataset
    // belongs to this title and not to the whole table.
    EXPECT_EQ(title->Data.Dataset->RecordCount(), 1);
    TZRNXmlTree::TRow *header = title->Children.front().get();
    // The line break at the end makes room for a second line in the header, because sum is in the
    // document's intotal set.
    EXPECT_EQ(g->CellText(header, 1), QStringLiteral("Кратко sum\r\n"));
    // The total is a separate text, asked for with a third argument. Its path, row/sum, starts
    // below the g level, and the T: in front comes from the fake node's get_intotal.
    EXPECT_EQ(g->CellText(header, 1, 2), QStringLiteral("T:row/sum"));
    // Rows start again at index 1 under each title, after its header, so this is the single row of
    // the second g with its value 1.
    EXPECT_EQ(g->CellText(title->Children[1].get(), 1), QStringLiteral("1"));
    // the title rows are painted whole in the group colour, the header row in its own
    g->doItemsLayout();
    const QImage image = g->viewport()->grab().toImage();
    const QRect titleRect = g->visualRect(g->IndexOf(title, 1));
    // The point is 2 pixels inside the second column's left edge. The group colour has to be there
    // too, since the title row runs across the columns.
    EXPECT_EQ(image.pixelColor(titleRect.left() + 2, titleRect.center().y()), QColor(212, 207, 201));
    const QRect headerRect = g->visualRect(g->IndexOf(header, 1));
    // The point is close to the top right corner, clear of the header's text and of the edge
    // itself.
    EXPECT_EQ(image.pixelColor(headerRect.right() - 3, headerRect.top() + 2), QColor(243, 247, 255));
}

} // namespace
