// SPDX-License-Identifier: GPL-3.0-or-later
// The XML tree grid's table rows, clearing and element order, and the
// questions its windows ask it about views and paths.
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "pymodules/zrnxmldocs/xmldataset.h"
#include "pymodules/zrnxmldocs/zrn_xmltree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <algorithm>
#include <functional>

using namespace XTree;

namespace {

// The single test for the two table views; inserting, deleting and counting rows below all depend
// on it, so a further table view type has to be added here.
bool XTreeRowsIsTable(TXTreeViewType view)
{
    return view == xvtTableV1 || view == xvtTableVR;
}

// The table row standing for node (none when it is not shown).
TZRNXmlTree::TRow *XTreeRowsFind(TZRNXmlTree::TRow *row, const TPyObject &node)
{
    // Callers pass m_root.get() straight in, so a missing root simply means nothing is found.
    if (!row)
        return nullptr;
    // Both the kind and the node must match, because other kinds of row may carry the same node. A
    // row is tested before its children, so the first match in tree order wins.
    if ((row->Data.Kind == xnkTableRow || row->Data.Kind == xnkNewTableRow) && SameNode(row->Data.Node, node))
        return row;
    for (auto &child : row->Children)
        if (TZRNXmlTree::TRow *found = XTreeRowsFind(child.get(), node))
            return found;
    return nullptr;
}

// The table rows under row in their order.
void XTreeRowsTableRows(TZRNXmlTree::TRow *row, std::vector<TZRNXmlTree::TRow *> &rows)
{
    for (auto &child : row->Children) {
        // A row of another kind is left out of the list, but its children are still searched, so
        // tables nested under it are collected too. DeleteRow relies on this flat order to choose
        // the next row to focus.
        if (child->Data.Kind == xnkTableRow || child->Data.Kind == xnkNewTableRow)
            rows.push_back(child.get());
        XTreeRowsTableRows(child.get(), rows);
    }
}

} // namespace

// Routes the dataset's record events to the grid. The lambdas hold a QPointer instead of this, so
// an event that arrives after the grid is destroyed does nothing.
void TZRNXmlTree::BindDataset(TXMLDataset *dataset)
{
    if (!dataset)
        return;
    const QPointer<TZRNXmlTree> self(this);
    dataset->AfterInsert = [self](TXMLDataset *, const TPyObject &node) {
        if (self)
            self->DoNodeChanged(node);
    };
    // The grid's handler is looked up when the event fires, not when the dataset is bound, so it
    // may be assigned or replaced after this call.
    dataset->OnNewRecord = [self](TXMLDataset *, const TPyObject &node) {
        if (self && self->OnNodeCreated)
            self->OnNodeCreated(node);
    };
    dataset->BeforeDelete = [self](TXMLDataset *, const TPyObject &node) {
        if (self && self->OnBeforeDeleteNode)
            self->OnBeforeDeleteNode(node);
    };
    dataset->AfterDelete = [self](TXMLDataset *, const TPyObject &node) {
        if (self && self->OnAfterDeleteNode)
            self->OnAfterDeleteNode(node);
    };
}

// True only for a record row of a table view whose owner allows editing; null gives false. The
// const_cast lets this const query call OwnerReadOnly.
bool TZRNXmlTree::IsTableRow(TRow *row) const
{
    return row && XTreeRowsIsTable(m_viewType) &&
           (row->Data.Kind == xnkTableRow || row->Data.Kind == xnkNewTableRow) &&
           !const_cast<TZRNXmlTree *>(this)->OwnerReadOnly();
}

int TZRNXmlTree::SelectedTableRowCount() const
{
    // The selection model reports one index per cell, so the set folds them back into rows: two
    // rows selected across three columns give six indexes but a count of 2.
    QSet<TRow *> rows;
    if (selectionModel())
        for (const QModelIndex &index : selectionModel()->selectedIndexes())
            if (TRow *row = RowOf(index);
                row && (row->Data.Kind == xnkTableRow || row->Data.Kind == xnkNewTableRow))
                rows.insert(row);
    return int(rows.size());
}

// Positions the dataset, inserts there, then rebuilds the grid and finds the new row by its node.
// Returns null when the view is not a table, when there is no dataset, or when the new element has
// no row after the reload.
TZRNXmlTree::TRow *TZRNXmlTree::InsertRow(TRow *row, bool before, bool copy)
{
    if (!row || !XTreeRowsIsTable(m_viewType))
        return nullptr;
    TXMLDataset *dataset = DatasetOf(row);
    if (!dataset)
        return nullptr;
    // an occurrence added "at the end" goes after the last one, where its row is shown; a copy
    // is made of the row's own element and lands right after it (the document's nodes cannot move)
    if (row->Data.Kind == xnkAddRow || (!before && !copy)) {
        // An empty dataset has no last record to move to, so positioning is skipped.
        if (dataset->RecordCount() > 0)
            dataset->Last();
        // The caller may have asked for "before" on the add row; left set, it would put the new
        // record ahead of the last one instead of after it.
        before = false;
    } else {
        dataset->Locate(row->Data.Node);
    }
    // Read before Reload rebuilds the rows. The lower bound of 1 keeps focus out of column 0 and
    // also covers the case of no focused column: -1 becomes 1.
    const int column = qMax(1, FocusedColumn());
    dataset->InsertRecord(DocumentObject, before, copy);
    // The insert leaves the dataset on the new record, so its node has to be taken here, before
    // anything moves the position.
    const TPyObject created = dataset->CurrentNode();
    Reload();
    TRow *shown = XTreeRowsFind(m_root.get(), created);
    if (shown)
        FocusCell(shown, column);
    return shown;
}

// Deletes the record behind row and, when refocus is set, moves the focus to the row that takes
// its place. The row pointer must not be used after the Reload inside, which is why node, place
// and column are all taken first.
void TZRNXmlTree::DeleteRow(TRow *row, bool refocus)
{
    if (!row || !XTreeRowsIsTable(m_viewType) ||
        (row->Data.Kind != xnkTableRow && row->Data.Kind != xnkNewTableRow))
        return;
    TXMLDataset *dataset = DatasetOf(row);
    if (!dataset)
        return;
    const TPyObject node = row->Data.Node;
    const int count = dataset->RecordCount();
    int found = -1;
    // The loop stops at the matching record and leaves the dataset positioned on it; DeleteRecord
    // further down acts on that current record.
    for (int i = 0; i < count && found < 0; ++i) {
        dataset->GoTo(i);
        if (SameNode(dataset->CurrentNode(), node))
            found = i;
    }
    if (found < 0) {
        ShowErrorMsg(QStringLiteral("Cant position XmlDS"));
        return;
    }
    // the dataset's own record path, to find the table again after the rebuild
    std::vector<TRow *> before;
    XTreeRowsTableRows(m_root.get(), before);
    // The position in the flat list of all table rows. With rows A, B, C, deleting B gives place 1
    // and the focus goes to C; deleting C gives place 2, which is clamped to 1 and lands on B.
    const int place = int(std::find(before.begin(), before.end(), row) - before.begin());
    const int column = FocusedColumn();
    // The document is told while the node is still part of it, so this has to come before
    // DeleteRecord.
    Call(DocumentObject, QStringLiteral("before_delete_node"), {Arg(node)});
    dataset->DeleteRecord(DocumentObject);
    Reload();
    // With the table's only record gone, no neighbour is left in it to take the focus.
    if (count <= 1 || !refocus)
        return;
    std::vector<TRow *> after;
    XTreeRowsTableRows(m_root.get(), after);
    if (after.empty())
        return;
    TRow *target = after[size_t(qMin(place, int(after.size()) - 1))];
    // A negative column means no cell had the focus; the first focusable cell in visual order is
    // used instead.
    if (column >= 0) {
        FocusCell(target, column);
        return;
    }
    for (const int visual : VisualColumns())
        if (CanFocus(target, visual)) {
            FocusCell(target, visual);
            return;
        }
}

void TZRNXmlTree::DeleteSelectedRows()
{
    // Nodes are collected rather than rows, because each DeleteRow reloads the grid and the row
    // pointers would not survive it. A row counts here only when its whole width is selected.
    QList<TPyObject> nodes;
    if (selectionModel())
        for (TRow *row : VisibleRows())
            if ((row->Data.Kind == xnkTableRow || row->Data.Kind == xnkNewTableRow) &&
                selectionModel()->isRowSelected(IndexOf(row).row(), IndexOf(row).parent()))
                nodes.append(row->Data.Node);
    if (nodes.isEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Вы действительно хотите удалить выделенные строки (%1) таблицы")
                      .arg(nodes.size())))
        return;
    // Runs from the bottom up and looks each row up again; a node that no longer has a row, for
    // example one removed together with its parent, is skipped.
    for (qsizetype i = nodes.size() - 1; i >= 0; --i)
        if (TRow *row = XTreeRowsFind(m_root.get(), nodes[i]))
            DeleteRow(row, true);
}

// Empties the element behind a cell in one of three ways: a repeating element loses its whole
// table after a question, a plain field or memo is cleared without one, and a complex value is
// cleared after a question. Other kinds are left alone.
void TZRNXmlTree::ClearCell(TRow *row, int column)
{
    if (!row || (m_viewType != xvtFlow && !XTreeRowsIsTable(m_viewType)))
        return;
    const TPyObject node = CellNode(row, column);
    const TXTreeNodeData *record = CellData(row, column);
    if (IsNone(node) || !record)
        return;
    // With simple rows the cell is cleared as a single value even if its record is repeating, so
    // this flag bypasses the clear_table branch.
    const bool oneColumn = XTreeRowsIsTable(m_viewType) && m_simpleRows;
    const quint8 kind = record->Kind;
    if (record->IsCycle && !oneColumn && (kind == xnkField || kind == xnkModalTable || kind == xnkTabTable)) {
        if (!AskYesNo(QStringLiteral("Вы действительно хотите удалить все данные из таблицы")))
            return;
        if (OnBeforeDeleteNode)
            OnBeforeDeleteNode(node);
        Call(Editor(DocumentObject), QStringLiteral("clear_table"), {Arg(node), record->LocalName});
        // Clearing a table is reported as a deletion, whereas the clear_node branches report a
        // change through DoNodeChanged.
        if (OnAfterDeleteNode)
            OnAfterDeleteNode(node);
    } else if (((kind == xnkField || kind == xnkMemo) && !record->IsCycle) || oneColumn) {
        if (OnBeforeDeleteNode)
            OnBeforeDeleteNode(node);
        Call(Editor(DocumentObject), QStringLiteral("clear_node"), {Arg(node)});
        DoNodeChanged(node);
    } else if (kind == xnkComplexValue) {
        if (!AskYesNo(QStringLiteral("Вы действительно хотите удалить все данные сложного элемента")))
            return;
        if (OnBeforeDeleteNode)
            OnBeforeDeleteNode(node);
        Call(Editor(DocumentObject), QStringLiteral("clear_node"), {Arg(node)});
        DoNodeChanged(node);
    } else {
        // Nothing was changed, so the refresh below is skipped.
        return;
    }
    RefreshRows();
}

void TZRNXmlTree::LoadTableFromExcel(TRow *row)
{
    if (!IsTableRow(row))
        return;
    Call(DocumentObject, QStringLiteral("load_xls"), {Arg(row->Data.Node)});
}

// ---- element order ----

bool TZRNXmlTree::CanMove(TRow *source, TRow *target, int mode) const
{
    // Mode 1 drops above the target and mode 3 below it. Both rows must be siblings under an
    // existing parent, since a move only reorders and never changes the parent.
    if (m_viewType != xvtSettings || (mode != 1 && mode != 3) || !source || !target || source == target ||
        source->Parent != target->Parent || !source->Parent)
        return false;
    const int from = source->Index();
    const int to = target->Index();
    // Refuses moves that would change nothing: row 2 dropped above row 3, or below row 1, is
    // already there.
    if ((mode == 1 && from + 1 == to) || (mode == 3 && from == to + 1))
        return false;
    const TXTreeNodeData &parent = source->Parent->Data;
    // Inside a non-repeating complex parent, a non-repeating complex element cannot be placed next
    // to a simple one as its target. The restriction is lifted when either row is a repeating
    // complex element.
    if (parent.IsComplex && !parent.IsCycle) {
        const auto plainComplex = [](const TRow *r) { return r->Data.IsComplex && !r->Data.IsCycle; };
        const auto anyCycleComplex = [](const TRow *r) { return r->Data.IsComplex && r->Data.IsCycle; };
        if (!anyCycleComplex(source) && !anyCycleComplex(target) &&
            ((plainComplex(source) && !target->Data.IsComplex) ||
             (plainComplex(target) && !source->Data.IsComplex)))
            return false;
    }
    return true;
}

void TZRNXmlTree::MoveRow(TRow *source, TRow *target, int mode)
{
    if (!CanMove(source, target, mode))
        return;
    TRow *parent = source->Parent;
    const int from = source->Index();
    const int to = target->Index();
    auto &children = parent->Children;
    // Ownership moves out of the slot and back in, so the TRow itself stays at the same address
    // and source remains valid until the Reload.
    std::unique_ptr<TRow> moving = std::move(children[size_t(from)]);
    children.erase(children.begin() + from);
    // The target's index is asked for again because the erase may have shifted it. Moving row 0
    // below row 2: after the erase the target stands at 1, so the row goes in at 2.
    const int at = target->Index() + (mode == 3 ? 1 : 0);
    children.insert(children.begin() + at, std::move(moving));
    // Only rows between the old and new places can have shifted, so only their positions are
    // written to the document; for a move from 0 to 2 these are rows 0 to 2.
    const int low = qMin(from, to);
    const int high = qMax(from, to);
    for (int i = low; i <= high && i < int(children.size()); ++i) {
        TXTreeNodeData &data = children[size_t(i)]->Data;
        data.UsrIndex = i;
        if (DesignMode)
            Call(DocumentObject, QStringLiteral("set_node_prop"), {data.Name, QStringLiteral("position"), i});
        else
            Call(DocumentObject, QStringLiteral("set_node_one_pref"),
                 {data.Name, QStringLiteral("position"), i});
    }
    Reload();
}

HRESULT TZRNXmlTree::DropRow(TRow *source, TRow *target, bool below)
{
    const int mode = below ? 3 : 1;
    // Checked here although MoveRow checks again, because MoveRow returns nothing and a refused
    // drop has to be told apart from a finished one.
    if (!CanMove(source, target, mode))
        return S_FALSE;
    try {
        MoveRow(source, target, mode);
        return S_OK;
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    // the rows may stand in an order the document does not have
    try {
        // MoveRow reorders the rows before it writes positions, so a failure midway calls for a
        // rebuild from the document. A second EZRNError is swallowed, as the first has already
        // been shown.
        Reload();
    } catch (const EZRNError &) {
    }
    return E_UNEXPECTED;
}

void TZRNXmlTree::BeginRowDrag()
{
    if (!m_dragRow || m_rowDragging)
        return;
    m_rowDragging = true;
    // only the dragged row's siblings and its ancestors stay in view
    QSet<const TRow *> kept;
    for (const TRow *up = m_dragRow->Parent; up; up = up->Parent)
        kept.insert(up);
    // Walks the view's rows. Ancestors are entered, siblings stay but have their own rows hidden,
    // and everything else is hidden.
    const std::function<void(TRow *)> walk = [&](TRow *row) {
        for (TRow *r : row->ViewChildren) {
            if (r->Parent == m_dragRow->Parent || kept.contains(r)) {
                if (!kept.contains(r) && r->Parent == m_dragRow->Parent) {
                    // a sibling's own rows are no drop targets
                    for (TRow *child : r->ViewChildren)
                        if (!isRowHidden(child->ViewIndex, IndexOf(r))) {
                            setRowHidden(child->ViewIndex, IndexOf(r), true);
                            m_dragHidden.push_back(child);
                        }
                    continue;
                }
                walk(r);
            } else if (!isRowHidden(r->ViewIndex, IndexOf(r->ViewParent))) {
                setRowHidden(r->ViewIndex, IndexOf(r->ViewParent), true);
                m_dragHidden.push_back(r);
            }
        }
    };
    walk(m_root.get());
}

// Also serves a press that never became a drag: the remembered row is dropped and the view is left
// untouched.
void TZRNXmlTree::EndRowDrag()
{
    const bool wasDragging = m_rowDragging;
    m_rowDragging = false;
    m_dragRow = nullptr;
    if (!wasDragging)
        return;
    for (TRow *r : m_dragHidden)
        setRowHidden(r->ViewIndex, IndexOf(r->ViewParent), false);
    m_dragHidden.clear();
    // Runs after the rows are shown again, so the grid's usual visibility rules have the final
    // say.
    ApplyVisibility();
    viewport()->update();
    // Posted rather than sent, so it is handled once control returns to the event loop; Qt takes
    // ownership of the event.
    QCoreApplication::postEvent(this, new TXTreeMessage(XTreeScrollMessage));
}

void TZRNXmlTree::MoveElement(TRow *row, bool up)
{
    if (!row || !row->Parent)
        return;
    const int index = row->Index();
    // Moving up means dropping above the previous sibling, moving down below the next one; row 2
    // going up targets row 1 with mode 1. At either end nothing happens, and CanMove may still
    // refuse.
    const int next = up ? index - 1 : index + 1;
    if (next < 0 || next >= int(row->Parent->Children.size()))
        return;
    MoveRow(row, row->Parent->Children[size_t(next)].get(), up ? 1 : 3);
}

// ---- views and paths ----

TXTreeViewType TZRNXmlTree::ViewTypeForNode(const TPyObject &document, const TPyObject &node)
{
    if (IsNone(document) || IsNone(node))
        return xvtUndefined;
    return CallBool(document, QStringLiteral("get_node_cycle"), {Arg(node)}) ? xvtTableV1 : xvtFlow;
}

// Finds the view in which node can be seen: the table of its nearest suitable ancestor, or
// otherwise the flow view at the root. Gives nothing without a document or a node.
std::optional<std::pair<TXTreeViewType, TXTreeXPath2>> TZRNXmlTree::ViewAndPathOf(const TPyObject &node)
{
    if (IsNone(DocumentObject) || IsNone(node))
        return std::nullopt;
    const TPyObject root = Call(DocumentObject, QStringLiteral("root_node"));
    // the deepest ancestor shown as a table in a tab of its own
    for (TPyObject up = Call(node, QStringLiteral("parent")); !IsNone(up) && !SameNode(up, root);
         up = Call(up, QStringLiteral("parent"))) {
        // Only repeating ancestors can be tables, so the others are passed over before a record is
        // filled to learn their default view.
        if (!CallBool(DocumentObject, QStringLiteral("get_node_cycle"), {Arg(up)}))
            continue;
        TXTreeNodeData record;
        FillNodeData(record, up, xnkNone, false, true, false);
        if (record.DefaultViewType == xnkTabTable) {
            TXTreeXPath2 path = TXTreeXPath2::Create(DocumentObject, false, true, up);
            return std::make_pair(xvtTableV1, path);
        }
    }
    return std::make_pair(xvtFlow, TXTreeXPath2::Create(DocumentObject, false, false, root));
}

bool TZRNXmlTree::IsEditingDeep() const
{
    // Follows the chain of nested grids through each one's m_lastRow and stops at the first that
    // is editing, or where no nested grid exists.
    for (const TZRNXmlTree *grid = this; grid;
         grid = grid->m_lastRow ? grid->m_lastRow->Data.NestedTree.data() : nullptr)
        if (grid->IsEditing())
            return true;
    return false;
}

bool TZRNXmlTree::HasShownElement() const
{
    return !IsNone(ShownElement());
}

QString TZRNXmlTree::CellCaption(TRow *row, int column, bool forTable) const
{
    if (!row)
        return QString();
    if (m_viewType == xvtSettings)
        return row->Data.ShortDesc;
    if (m_viewType == xvtFlow)
        return column >= 1 ? row->Data.ShortDesc : QString();
    if (XTreeRowsIsTable(m_viewType) && (row->Data.Kind == xnkTableRow || row->Data.Kind == xnkNewTableRow)) {
        const TXTreeNodeData *record = CellData(row, column);
        // A column without a record, or one whose record does not repeat, gets the caption of the
        // table's element; a repeating column gets its own, unless the caller asks for the
        // table's.
        if (!record || !record->IsCycle || forTable)
            return ElementCaption();
        return record->ShortDesc;
    }
    return QString();
}

// The index is among all siblings, so a header row standing first makes the first record 1.
// Outside a table view the answer is 0.
int TZRNXmlTree::RowIndexInTable(const TRow *row) const
{
    return row && row->Parent && XTreeRowsIsTable(m_viewType) ? row->Index() : 0;
}

int TZRNXmlTree::RowCountInTable(const TRow *row) const
{
    if (!row || !row->Parent || !XTreeRowsIsTable(m_viewType))
        return 0;
    int count = 0;
    // Header and add rows are siblings of the records but not records: a header, three records and
    // an add row count as 3.
    for (const auto &sibling : row->Parent->Children)
        if (sibling->Data.Kind != xnkTableHeader && sibling->Data.Kind != xnkAddRow)
            ++count;
    return count;
}

std::optional<TXTreeXPath2> TZRNXmlTree::PathOfNodeCell(TRow *row, int column) const
{
    // Resolves the cell's own node rather than the row's; a cell without one has no path.
    const TPyObject node = CellNode(row, column);
    if (IsNone(node))
        return std::nullopt;
    return TXTreeXPath2::Create(DocumentObject, true, false, node);
}
