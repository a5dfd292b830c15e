// SPDX-License-Identifier: GPL-3.0-or-later
// The XML tree grid's editing side: which cells change and with which
// editor, settings clicks, value lists, navigation, keys, mouse and messages.
#include "framework/dialogs/zrn_dialogs.h"
#include "pymodules/zrnxmldocs/bigmemoeditor.h"
#include "pymodules/zrnxmldocs/xmldataset.h"
#include "pymodules/zrnxmldocs/xnodecontrols.h"
#include "pymodules/zrnxmldocs/xnodeeditors.h"
#include "pymodules/zrnxmldocs/zrn_xmltree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QScopedValueRollback>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <utility>

using namespace XTree;

namespace {

// These three view types share the table rules: cells start at column 1, and only rows accepted by
// XTreeEditIsTableRow hold values.
bool XTreeEditIsTable(TXTreeViewType view)
{
    return view == xvtTableH1 || view == xvtTableV1 || view == xvtTableVR;
}

// Titles and headers fail this test, so the row counts and position lookups built on it number
// value rows alone.
bool XTreeEditIsTableRow(quint8 kind)
{
    return kind == xnkTableRow || kind == xnkNewTableRow;
}

// A script's error inside a key, click or message: shown, never thrown into the event loop.
template <typename F> void XTreeEditGuarded(F action)
{
    try {
        // A return inside the action leaves the lambda alone, so the caller's code after the guard
        // still runs. keyPressEvent relies on that to accept the event after an early exit.
        // Exceptions other than EZRNError pass through.
        action();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

const QString XTreeHiddenSetting = QStringLiteral("Вы не можете изменить свойство скрытого поля!");

} // namespace

// ---- small helpers ----

TZRNXmlTree::TRow *TZRNXmlTree::FocusedRow() const
{
    // The focus is read from Qt's current index and not kept in a field of its own, so it follows
    // each setCurrentIndex at once. Callers test the result for null.
    return RowOf(currentIndex());
}

// Gives -1 without a focused cell. MoveToCell reads a negative column as "start at the edge", so
// the value can be passed on unchecked.
int TZRNXmlTree::FocusedColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

// Column 0 may be hidden or moved, and a hidden column has an empty visualRect, so scrolling and
// repainting of whole rows go through the first column shown on screen.
QModelIndex TZRNXmlTree::ShownIndex(TRow *row) const
{
    const std::vector<int> columns = VisualColumns();
    return IndexOf(row, columns.empty() ? 0 : columns.front());
}

// Repaints one row across the full width. When the row has no valid index the whole viewport is
// repainted instead, so a change is not left undrawn.
void TZRNXmlTree::RefreshRow(TRow *row)
{
    const QModelIndex index = ShownIndex(row);
    if (!index.isValid()) {
        viewport()->update();
        return;
    }
    QRect rect = visualRect(index);
    // visualRect covers a single cell. Its left and right edges are stretched to the viewport so
    // the other columns of the row are painted too.
    rect.setLeft(0);
    rect.setRight(viewport()->width());
    viewport()->update(rect);
}

// Brings a row up to date with the document, then its descendants if asked. The settings view
// refills the record from its node first, while the other views just run InitRow. The root has no
// record to refresh, but its children are still visited, so passing the root with recursive set
// refreshes the whole tree.
void TZRNXmlTree::ReinitNode(TRow *row, bool recursive)
{
    if (!row)
        return;
    if (row != m_root.get()) {
        if (m_viewType == xvtSettings && !IsNone(row->Data.Node)) {
            // The two indexes describe the row's place and not the node's content, so they are
            // carried over the refill and put back afterwards.
            const int nat = row->Data.NatIndex, usr = row->Data.UsrIndex;
            const bool tableContext = row->Parent && row->Parent != m_root.get() && row->Parent->Data.IsCycle;
            // A handle of its own is needed here: FillNodeData writes into the very record that
            // holds the node.
            const TPyObject node = row->Data.Node;
            FillNodeData(row->Data, node, xnkNone, true, true, tableContext);
            row->Data.NatIndex = nat;
            row->Data.UsrIndex = usr;
        }
        InitRow(row);
    }
    if (recursive)
        for (auto &child : row->Children)
            ReinitNode(child.get(), true);
}

// Lists the logical numbers of the shown columns in screen order, which is the order navigation
// walks. With the header showing 2, 0, 1 and column 0 hidden the result is {2, 1}.
std::vector<int> TZRNXmlTree::VisualColumns() const
{
    std::vector<int> columns;
    for (int v = 0; v < header()->count(); ++v) {
        const int logical = header()->logicalIndex(v);
        if (logical >= 0 && !isColumnHidden(logical))
            columns.push_back(logical);
    }
    return columns;
}

// Counts the children called LocalName under the cell's node. It gives 0 for a cell that does not
// repeat and for a missing node as well as for an empty list, so 0 alone does not tell these
// apart.
int TZRNXmlTree::ItemCount(TRow *row, int column) const
{
    const TXTreeNodeData *record = CellData(row, column);
    if (!record || !record->IsCycle)
        return 0;
    const TPyObject node = CellNode(row, column);
    return IsNone(node) ? 0 : int(CallInt(node, QStringLiteral("getitemcountbyname"), {record->LocalName}));
}

// Climbs the whole chain of parents and keeps the last grid met, so a grid nested two levels deep
// gets the outermost one. A grid with no grid above it gets itself.
TZRNXmlTree *TZRNXmlTree::TopTree()
{
    TZRNXmlTree *top = this;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *grid = qobject_cast<TZRNXmlTree *>(w))
            top = grid;
    return top;
}

// ---- what can be edited ----

bool TZRNXmlTree::CellEditable(TRow *row, int column)
{
    // Tells whether the cell may open an editor, which is not the same as whether its value may
    // change: EditNode asks CellReadOnly separately.
    if (!row || row == m_root.get() || column < 0)
        return false;
    if (m_viewType == xvtSettings)
        return SettingCanChange(row, column);
    const TXTreeNodeData *record = CellData(row, column);
    if (!record)
        return false;
    // The kinds are compared as a numeric range, so the order of the enum matters. A kind inserted
    // between xnkField and xnkComplexValue would become editable here.
    if (m_viewType == xvtFlow)
        return column >= 1 && record->Kind >= xnkField && record->Kind <= xnkComplexValue &&
               !record->ReadOnly;
    // ReadOnly is not tested for table rows. EditNode turns down read-only cells that edit in
    // place, yet still lets a memo or a nested table open for viewing.
    return XTreeEditIsTable(m_viewType) && XTreeEditIsTableRow(row->Data.Kind) && column >= 1;
}

// True when the editor lies over the cell itself, false when the cell opens a large memo or a
// nested grid. Enter, typed keys and read-only cells are handled differently depending on this
// answer.
bool TZRNXmlTree::EditsInPlace(TRow *row, int column)
{
    const TXTreeNodeData *record = CellData(row, column);
    if (!record)
        return false;
    // These are the same columns for which CreateEditor has a case in the settings view, so the
    // two lists must be changed together.
    if (m_viewType == xvtSettings)
        return column == 0 || column == 7 || column == 10 || column == 15 || column == 17;
    switch (record->Kind) {
    case xnkField:
        // A repeating field fits in its cell when it holds exactly one item. With 0 or 2 items the
        // result is false, unless m_simpleRows is set.
        return !record->IsCycle || m_simpleRows || ItemCount(row, column) == 1;
    case xnkMemo:
        return !NeedsLargeMemo(row, column);
    case xnkModalTable:
    case xnkTabTable:
    case xnkComplexValue:
        return false;
    default:
        return true;
    }
}

bool TZRNXmlTree::NeedsLargeMemo(TRow *row, int column)
{
    // OpenMemo raises m_forceLargeMemo for a single opening, and EditNode clears it once the
    // editor has been made.
    if (m_forceLargeMemo || OwnerReadOnly())
        return true;
    return CellText(row, column).contains(QStringLiteral(" ¶ "));
}

bool TZRNXmlTree::OffersValueList(TRow *row, int column)
{
    const TXTreeNodeData *record = CellData(row, column);
    if (!record || !record->HasSelector)
        return false;
    // In the settings view ReadOnly is itself one of the properties shown (column 9 toggles it),
    // so it does not block the list there.
    return m_viewType == xvtSettings || (!record->ReadOnly && !OwnerReadOnly());
}

bool TZRNXmlTree::CanAppendToList(TRow *row, int column)
{
    const TXTreeNodeData *record = CellData(row, column);
    return record && record->HasNSI && EditsInPlace(row, column) && !record->ReadOnly && !OwnerReadOnly();
}

bool TZRNXmlTree::OffersPhrases(TRow *row, int column)
{
    const TXTreeNodeData *record = CellData(row, column);
    // DataType 0 is the case that falls to the text editor in CreateEditor. Dates, numbers and
    // lists of values get no phrases.
    return record && record->DataType == 0 && EditsInPlace(row, column) && !record->ReadOnly &&
           !record->IsEnum && !OwnerReadOnly();
}

// Chooses the layout for the content of a cell: repeating fields and modal tables are shown as
// rows of a table, the rest as a flow.
TXTreeViewType TZRNXmlTree::NestedViewType(TRow *row, int column) const
{
    const TXTreeNodeData *record = CellData(row, column);
    if (record && ((record->Kind == xnkField && record->IsCycle) || record->Kind == xnkModalTable))
        return xvtTableV1;
    return xvtFlow;
}

TXTreeXPath2 TZRNXmlTree::PathOfCell(TXTreeViewType viewType, TRow *row, int column) const
{
    TXTreeXPath2 path = TXTreeXPath2::Create(DocumentObject, false, false, CellNode(row, column));
    const TXTreeNodeData *record = CellData(row, column);
    // For a repeating cell CellNode is the node that holds the items, so the element's name has to
    // be added. Position -1 means that no particular item is chosen, and GoToPath then opens no
    // item editor.
    if (XTreeEditIsTable(viewType) && record && record->IsCycle && !m_simpleRows)
        path.Add(record->LocalName, -1);
    return path;
}

// ---- the editor of a cell and the edit ----

std::unique_ptr<TCustomXNodeEditor> TZRNXmlTree::CreateEditor(TRow *row, int column)
{
    // The owner's editor is taken before CellEditable is asked, so a handler can supply one for a
    // cell that would otherwise be refused. A null result falls through to the choice below.
    if (OnCreateEditor)
        if (auto editor = OnCreateEditor(this, row, column))
            return editor;
    TXTreeNodeData *d = CellData(row, column);
    if (!d || !CellEditable(row, column))
        return {};
    const auto singleLine = [&]() -> std::unique_ptr<TCustomXNodeEditor> {
        // A list of allowed values outranks the data type: an enum with DataType 3 gets the enum
        // editor, not the integer one. Type numbers without a case get the text editor.
        if (d->IsEnum)
            return XTreeNewEditor<TEnumXNodeEditor>();
        switch (d->DataType) {
        case 1:
            return XTreeNewEditor<TDateXNodeEditor>();
        case 2:
            return XTreeNewEditor<TNumericXNodeEditor>();
        case 3:
            return XTreeNewEditor<TIntegerXNodeEditor>();
        case 4:
            return XTreeNewEditor<TDateTimeXNodeEditor>(this);
        case 5:
            return XTreeNewEditor<TTimeXNodeEditor>(this);
        case 6:
            return XTreeNewEditor<TBoolListXNodeEditor>();
        default:
            return XTreeNewEditor<TTextXNodeEditor>();
        }
    };
    if (m_viewType == xvtSettings) {
        switch (column) {
        case 0:
            // Columns 0 and 7 exclude each other: the first is edited in design mode, the second
            // outside it. A null result makes EditNode return false.
            return DesignMode ? XTreeNewEditor<TXSettingsShortDescEditor>() : nullptr;
        case 7:
            return DesignMode ? nullptr : XTreeNewEditor<TIntegerXNodeEditor>();
        case 10: {
            // A direct child of the root counts as having no repeating parent, so it gets the set
            // 5 to 8. Under a repeating parent the editor receives 5 and 6.
            const bool parentRepeats =
                row->Parent && row->Parent != m_root.get() && row->Parent->Data.IsCycle;
            return XTreeNewEditor<TXSettingsTableTypeEditor>(parentRepeats ? QSet<int>{5, 6}
                                                                           : QSet<int>{5, 6, 7, 8});
        }
        case 15:
            // Design mode has its own editor for this column. Otherwise the column takes a value,
            // so the editor follows the node's kind and data type, and kinds other than field and
            // memo get none.
            if (DesignMode)
                return XTreeNewEditor<TXSettingsPropInitEditor>();
            if (d->Kind == xnkField)
                return singleLine();
            if (d->Kind == xnkMemo)
                return XTreeNewEditor<TBigMemoXNodeEditor>(d->ShortDesc);
            return nullptr;
        case 17:
            return XTreeNewEditor<TXSettingsXXShortDescEditor>();
        default:
            return nullptr;
        }
    }
    switch (d->Kind) {
    case xnkField:
        // The nested grid is used from two items up. An empty repeating field and one with a
        // single item both get the single-line editor.
        if (d->IsCycle && !m_simpleRows && ItemCount(row, column) > 1)
            return XTreeNewEditor<TXTreeFormLessXNodeEditor>();
        return singleLine();
    case xnkMemo:
        if (NeedsLargeMemo(row, column))
            return XTreeNewEditor<TBigMemoXNodeEditor>(d->ShortDesc);
        return XTreeNewEditor<TTextXNodeEditor>();
    case xnkModalTable:
    case xnkComplexValue:
        return XTreeNewEditor<TXTreeFormLessXNodeEditor>();
    default:
        return nullptr;
    }
}

void TZRNXmlTree::ReleaseEditor()
{
    // Detaches the editor and resets the edit state without saving or cancelling, so a caller must
    // have ended, cancelled or abandoned the edit first. Calling it with no editor open does
    // nothing.
    if (!m_editLink)
        return;
    // the editor may be running one of its own handlers: freed when it returns
    TCustomXNodeEditor *editor = m_editLink.release();
    // m_editLink is already empty at this point. If hiding the control moves the focus and leads
    // back here, the early return above keeps the editor from being released twice.
    if (QWidget *control = editor->Edit())
        control->hide();
    editor->deleteLater();
    m_editRow = nullptr;
    m_editColumn = -1;
    // Pairs with the EditingState set in EditNode. mouseMoveEvent updates the cursor only while
    // the view is in NoState.
    setState(NoState);
    viewport()->update();
}

void TZRNXmlTree::DropEditor()
{
    if (!m_editLink)
        return;
    // Neither EndEdit nor CancelEdit is called on this way out. The graying is lifted by hand
    // because the editor no longer gets the chance to do it.
    m_editLink->Abandon();
    SetGrayed(false);
    ReleaseEditor();
}

bool TZRNXmlTree::EditNode(TRow *row, int column)
{
    // Opens the editor of a cell and returns true once it runs, or if it was running there
    // already. The order is: close the other edit, check the cell, move the focus, create and
    // prepare the editor, record it, then begin.
    if (!row || row == m_root.get())
        return false;
    // Asking for the cell already being edited leaves its editor and the text in it alone. Another
    // cell's edit has to be accepted first, and if its value is refused the old editor stays and
    // this call fails.
    if (IsEditing()) {
        if (m_editRow == row && m_editColumn == column)
            return true;
        if (!EndEditNode())
            return false;
    }
    // a read-only cell that edits in place is not edited; a memo or table opens to be looked at
    if (!CellEditable(row, column) || (CellReadOnly(row, column) && EditsInPlace(row, column)))
        return false;
    // The focus moves before m_editLink is set, because FocusChanged ends an edit whose cell
    // differs from the new focus and would close the editor being opened.
    FocusCell(row, column);
    std::unique_ptr<TCustomXNodeEditor> editor;
    {
        // The flag serves one opening. The guard clears it even if CreateEditor throws, otherwise
        // the next memo would open in the large editor as well.
        const auto reset = qScopeGuard([this] { m_forceLargeMemo = false; });
        editor = CreateEditor(row, column);
    }
    if (!editor)
        return false;
    // Edits of document values are reported through OnNodeChanged. In the settings view no such
    // link is made, since its editors change settings.
    if (m_viewType == xvtFlow || XTreeEditIsTable(m_viewType))
        editor->OnValueChanged = [this](const TPyObject &node) { DoNodeChanged(node); };
    // The editor is still held locally here, so a refusal destroys it with no edit state to undo.
    if (!editor->PrepareEdit(this, row, column))
        return false;
    // The edit is recorded before BeginEdit so that the code BeginEdit runs finds it, and so that
    // ReleaseEditor below has something to take down when it throws.
    m_editLink = std::move(editor);
    m_editRow = row;
    m_editColumn = column;
    setState(EditingState);
    QRect rect = visualRect(IndexOf(row, column));
    const int image = CellImage(row, column);
    // The shift is the image's 16 pixels and a gap of 2: a cell starting at x = 100 gets its
    // editor at 118. HitsImage uses the same 18 pixels, offset by TextMargin.
    if (m_viewType != xvtSettings && image >= 0)
        rect.setLeft(rect.left() + 16 + 2); // the cell's image stays clickable
    m_editLink->SetBounds(rect);
    try {
        m_editLink->BeginEdit();
    } catch (const EZRNError &e) {
        // a value that cannot be loaded is not edited, and nothing is written
        ShowErrorMsg(e.message());
        SetGrayed(false);
        ReleaseEditor();
        return false;
    }
    return true;
}

bool TZRNXmlTree::EndEditNode()
{
    // True means that no edit is open any more, also when there was none. Callers use it as a gate
    // and stop on false, so no move, insertion or pick goes past a refused value.
    if (!m_editLink)
        return true;
    TCustomXNodeEditor *editor = m_editLink.get();
    try {
        editor->EndEdit();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        // The editor stays open with the refused text and gets the keyboard back, so the user can
        // correct it.
        if (editor->Edit())
            editor->Edit()->setFocus();
        return false;
    }
    // Released before the status is updated, because UpdateStatus passes a message to an editor
    // that is still open.
    ReleaseEditor();
    UpdateStatus();
    return true;
}

void TZRNXmlTree::CancelEditNode()
{
    if (!m_editLink)
        return;
    TCustomXNodeEditor *editor = m_editLink.get();
    try {
        editor->CancelEdit();
    } catch (const EZRNError &e) {
        // the value cannot be written: the edit is dropped, the grid usable again
        ShowErrorMsg(e.message());
        SetGrayed(false);
    }
    // Reached on success and on EZRNError alike, so a cancelled edit is closed in both cases,
    // where EndEditNode keeps the editor after an error.
    ReleaseEditor();
    UpdateStatus();
    // Hiding the editor's control leaves the keyboard without a place, so a visible grid takes it
    // back.
    if (isVisible())
        setFocus();
}

// ---- settings clicks and value lists ----

void TZRNXmlTree::ToggleSetting(TRow *row, int column)
{
    if (!row || m_viewType != xvtSettings)
        return;
    // The refusal is shown as a message and nothing is changed, so the checks further down may
    // assume a changeable setting.
    if (!SettingChangeable(row, column)) {
        ShowErrorMsg(XTreeHiddenSetting);
        return;
    }
    TXTreeNodeData &d = row->Data;
    // Column 1 passes true to MoveElement and column 2 passes false. The scroll to the moved row
    // is posted, so it runs after this event has been dealt with.
    if (column == 1 || column == 2) {
        MoveElement(row, column == 1);
        QCoreApplication::postEvent(this, new TXTreeMessage(XTreeScrollMessage));
        return;
    }
    if (column == 10) {
        // Opening the editor does not end the method: the refresh at the bottom runs for this
        // column too.
        EditNode(row, column);
    } else {
        struct TToggle
        {
            int column;
            const char *key;
            const char *call;
            bool TXTreeNodeData::*value;
        };
        static const TToggle toggles[] = {
            {5, "required", "set_node_one_pref", &TXTreeNodeData::Required},
            {6, "unoptzero", "set_node_one_pref", &TXTreeNodeData::UnOptZero},
            {8, "visible", "set_node_visible", &TXTreeNodeData::Visible},
            {9, "readonly", "set_node_readonly", &TXTreeNodeData::ReadOnly},
            {11, "intotal", "set_node_intotal", &TXTreeNodeData::InTotal},
            {12, "info", "set_node_info", &TXTreeNodeData::Info},
            {13, "clone", "set_node_clone", &TXTreeNodeData::Clone},
            {14, "print", "set_node_print", &TXTreeNodeData::Print},
        };
        const TToggle *toggle = nullptr;
        for (const TToggle &t : toggles)
            if (t.column == column)
                toggle = &t;
        // Columns without an entry in the table end here, before any call to the document or any
        // refresh.
        if (!toggle)
            return;
        // The new value is the opposite of what the record shows, but the record is not written
        // here. The document is told and ReinitNode reads the result back. With Visible true,
        // column 8 calls set_node_visible with false.
        const bool value = !(d.*(toggle->value));
        const QString key = QString::fromLatin1(toggle->key);
        // Design mode sends all toggles through one call with the key. Outside it columns 5 and 6
        // still need the key, because they share a call, while the others have a call of their
        // own.
        if (DesignMode)
            Call(DocumentObject, QStringLiteral("set_node_prop"), {d.Name, key, value});
        else if (column == 5 || column == 6)
            Call(DocumentObject, QStringLiteral("set_node_one_pref"), {d.Name, key, value});
        else
            Call(DocumentObject, QString::fromLatin1(toggle->call), {d.Name, value});
    }
    // Column 5 rereads the entire tree, the other columns just the clicked row and its
    // descendants.
    if (column == 5)
        ReinitNode(m_root.get(), true);
    else
        ReinitNode(row, true);
    // The records are refilled by now, so hiding rows, repainting and the owner's handler all come
    // after the new values are in place.
    ApplyVisibility();
    RefreshRows();
    DoSettingsChanged();
}

void TZRNXmlTree::PickValue(TRow *row, int column, const QString &call)
{
    // The open edit is written first. Left open, its editor could later put the old text over the
    // picked value.
    if (!EndEditNode())
        return;
    const TPyObject node = CellValueNode(row, column);
    if (IsNone(node))
        return;
    bool picked = false;
    {
        // The grid takes no clicks or keys while the document's call runs. The guard ends the
        // graying when the block is left, also by an exception, and before the change is reported.
        SetGrayed(true);
        const auto ungray = qScopeGuard([this] { SetGrayed(false); });
        picked = CallBool(DocumentObject, call, {Arg(node)});
    }
    if (!picked)
        return;
    // The picked node is reported first and then its parent, so an owner that tracks either one
    // hears of the pick.
    DoNodeChanged(node);
    DoNodeChanged(Call(node, QStringLiteral("parent")));
    RefreshRows();
    // the focus moves on to the next cell
    QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

void TZRNXmlTree::SelectFromList(TRow *row, int column)
{
    // The check is repeated here although the key and mouse handlers make it too, so other callers
    // may call this without asking first.
    if (OffersValueList(row, column))
        PickValue(row, column, QStringLiteral("select_nsi"));
}

void TZRNXmlTree::SelectPhrase(TRow *row, int column)
{
    // Makes no check of its own: callers ask OffersPhrases beforehand, as F3 and the double click
    // do.
    PickValue(row, column, QStringLiteral("select_frase"));
}

void TZRNXmlTree::AppendToList(TRow *row, int column)
{
    // Tests for a missing node and nothing more. Whether the list takes additions at all is
    // answered by CanAppendToList.
    const TPyObject node = CellNode(row, column);
    if (!IsNone(node))
        Call(DocumentObject, QStringLiteral("append_nsi"), {Arg(node)});
}

void TZRNXmlTree::AppendPhrase(TRow *row, int column)
{
    if (!OffersPhrases(row, column))
        return;
    const TPyObject node = CellNode(row, column);
    if (!IsNone(node))
        Call(DocumentObject, QStringLiteral("append_frase"), {Arg(node)});
}

// ---- notifications ----

void TZRNXmlTree::DoNodeChanged(const TPyObject &node)
{
    // The wrappers from here on make an unset handler harmless, so the code that reports a change
    // need not test for one.
    if (OnNodeChanged)
        OnNodeChanged(node);
}

void TZRNXmlTree::DoSettingsChanged()
{
    if (OnSettingsChanged)
        OnSettingsChanged(this);
}

void TZRNXmlTree::DoDiagnostic(const QString &text)
{
    if (OnDiagnostic)
        OnDiagnostic(this, text);
}

void TZRNXmlTree::DoLayoutChanged()
{
    if (OnLayoutChanged)
        OnLayoutChanged(this);
}

void TZRNXmlTree::DoContentHeightChanged()
{
    if (OnContentHeightChanged)
        OnContentHeightChanged(this);
}

void TZRNXmlTree::DoVertScrollBarChanged()
{
    if (OnVertScrollBarChanged)
        OnVertScrollBarChanged(this);
}

void TZRNXmlTree::EndUpdate()
{
    // Calls may be nested, and notices stay held until the outermost one ends: depth 2 goes to 1
    // and returns, depth 1 goes to 0 and delivers.
    if (m_updateDepth > 0 && --m_updateDepth > 0)
        return;
    // The held flags are cleared before the handlers run, so a change a handler causes is recorded
    // afresh and not wiped afterwards.
    const bool height = std::exchange(m_heldHeight, false);
    const bool scroll = std::exchange(m_heldVScroll, false);
    if (height)
        DoContentHeightChanged();
    if (scroll)
        DoVertScrollBarChanged();
    // Sent once at the end, even when both the height and the scroll bar have changed.
    if (height || scroll)
        DoLayoutChanged();
}

void TZRNXmlTree::CheckLayout()
{
    // a handler that resizes the grid is told of the outcome at the next layout
    if (m_checkingLayout)
        return;
    // The rollback resets the flag on each way out, including an exception from a handler. A flag
    // left standing would stop all later checks.
    const QScopedValueRollback checking(m_checkingLayout, true);
    // the rows' height is measured only for a window that listens (it reads every row)
    int height = m_contentHeight;
    if (OnContentHeightChanged || OnLayoutChanged) {
        // If a row cannot be read the previous height is kept, so the failure is not taken for a
        // change of height.
        try {
            height = FullHeight();
        } catch (const EZRNError &) {
        }
    }
    const bool hScroll = horizontalScrollBar()->isVisibleTo(this);
    const bool vScroll = verticalScrollBar()->isVisibleTo(this);
    // A horizontal scroll bar that comes or goes is reported as a height change, since it takes
    // room below the rows.
    const bool heightChanged = height != m_contentHeight || hScroll != m_hScrollShown;
    const bool scrollChanged = vScroll != m_vScrollShown;
    m_contentHeight = height;
    m_hScrollShown = hScroll;
    m_vScrollShown = vScroll;
    if (!heightChanged && !scrollChanged)
        return;
    m_heldHeight = m_heldHeight || heightChanged;
    m_heldVScroll = m_heldVScroll || scrollChanged;
    // Outside an update a short one is opened and closed at once, which delivers the notices
    // through EndUpdate. Inside an update the flags just gather until its end.
    if (!Updating()) {
        ++m_updateDepth;
        EndUpdate();
    }
}

void TZRNXmlTree::updateGeometries()
{
    // The base class settles the scroll bars first, and CheckLayout then reads their visibility.
    QTreeView::updateGeometries();
    CheckLayout();
}

void TZRNXmlTree::DoLeave(bool forward)
{
    // Runs when a move finds no further cell. The edit is ended, then the first that applies takes
    // over: the owner's handler, the host grid, or a scroll to the edge in the main tree.
    if (!EndEditNode())
        return;
    if (OnLeave) {
        OnLeave(this, forward);
        return;
    }
    if (m_parentTree && m_hostNode) {
        // the host grid goes on from the host cell
        TZRNXmlTree *host = m_parentTree;
        host->setFocus();
        // The kind of move goes on in the host. A vertical one continues to the next row in the
        // host's own column, while a Tab move goes to the cell beside the host cell.
        if (m_vertical)
            host->MoveVertically(m_hostNode,
                                 host->FocusedColumn() >= 0 ? host->FocusedColumn() : m_hostColumn, forward);
        else
            host->MoveToCell(m_hostNode, qMax(1, m_hostColumn), forward);
        return;
    }
    if (MainTree) {
        // There is nowhere else to go from the main tree, so the focus stays and the last or first
        // row is brought into view.
        const std::vector<TRow *> rows = VisibleRows();
        if (!rows.empty())
            scrollTo(ShownIndex(forward ? rows.back() : rows.front()));
    }
}

// ---- navigation ----

bool TZRNXmlTree::CanFocus(TRow *row, int column)
{
    // In the settings view each visible column takes the focus. Elsewhere only editable cells do,
    // which is how navigation passes over titles and headers.
    if (!row || column < 0 || isColumnHidden(column))
        return false;
    if (m_viewType == xvtSettings)
        return true;
    return CellEditable(row, column);
}

void TZRNXmlTree::FocusCell(TRow *row, int column)
{
    const QModelIndex index = IndexOf(row, column);
    if (!index.isValid())
        return;
    // The internal pointers stand for the rows, so this is true when the row changes and false for
    // a move within it.
    const bool changed = currentIndex().internalPointer() != index.internalPointer();
    if (currentIndex() != index) {
        // The focus moves without selecting anything. Old selections are dropped, since
        // Ctrl+Delete removes the selected rows when there are two or more.
        if (selectionModel())
            selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    scrollTo(index);
    RefreshRow(row);
    // Keyboard focus is taken when the row has changed, but not during an edit, where the editor's
    // control must keep it.
    if (changed && !hasFocus() && isVisible() && focusPolicy() != Qt::NoFocus && !IsEditing())
        setFocus();
}

void TZRNXmlTree::MoveToCell(TRow *row, int column, bool forward)
{
    // Both fields are set before any focus moves: FocusChanged uses the direction to choose where
    // to enter a nested grid, and DoLeave uses both to go on in the host.
    m_forward = forward;
    m_vertical = false;
    const std::vector<TRow *> rows = VisibleRows();
    const std::vector<int> columns = VisualColumns();
    if (rows.empty() || columns.empty()) {
        DoLeave(forward);
        return;
    }
    const int count = int(rows.size());
    int r = forward ? 0 : count - 1;
    int c = -1; // position in columns to start from (inclusive)
    if (row) {
        const auto at = std::find(rows.begin(), rows.end(), row);
        if (at != rows.end())
            r = int(at - rows.begin());
    }
    if (!row || column < 0) {
        c = forward ? 0 : int(columns.size()) - 1;
    } else {
        const auto at = std::find(columns.begin(), columns.end(), column);
        // The search starts beside the given cell, not on it. With columns {0, 1, 2}, forward from
        // column 2 gives position 3, so the inner loop does not run and the next row starts at
        // position 0. A column that is not shown starts at the edge of the row.
        c = at == columns.end() ? (forward ? 0 : int(columns.size()) - 1)
                                : int(at - columns.begin()) + (forward ? 1 : -1);
    }
    for (; r >= 0 && r < count; r += forward ? 1 : -1) {
        for (; c >= 0 && c < int(columns.size()); c += forward ? 1 : -1)
            if (CanFocus(rows[size_t(r)], columns[size_t(c)])) {
                FocusCell(rows[size_t(r)], columns[size_t(c)]);
                return;
            }
        c = forward ? 0 : int(columns.size()) - 1;
    }
    // No cell in this direction takes the focus, so the move goes on outside the grid.
    DoLeave(forward);
}

void TZRNXmlTree::MoveVertically(TRow *row, int column, bool forward)
{
    m_forward = forward;
    m_vertical = true;
    const std::vector<TRow *> rows = VisibleRows();
    const std::vector<int> columns = VisualColumns();
    if (rows.empty() || columns.empty())
        return;
    const int count = int(rows.size());
    int r = forward ? 0 : count - 1;
    if (row) {
        const auto at = std::find(rows.begin(), rows.end(), row);
        // A given row is left out of the search, which begins with its neighbour. Without a row
        // the edge row itself is tried first.
        if (at != rows.end())
            r = int(at - rows.begin()) + (forward ? 1 : -1);
    }
    size_t first = 0;
    if (column >= 0) {
        const auto at = std::find(columns.begin(), columns.end(), column);
        first = at == columns.end() ? 0 : size_t(at - columns.begin());
    }
    // Within a row the given column is tried first and then those to its right, not those to its
    // left. With columns {0, 1, 2} and column 1 the search tries 1 and 2.
    for (; r >= 0 && r < count; r += forward ? 1 : -1)
        for (size_t c = first; c < columns.size(); ++c)
            if (CanFocus(rows[size_t(r)], columns[c])) {
                FocusCell(rows[size_t(r)], columns[c]);
                return;
            }
    // With no cell left to focus, the remaining rows are scrolled into view first. The grid is
    // left when the scroll bar did not move, so one key press shows the end and the next one
    // leaves.
    const int before = verticalScrollBar()->value();
    scrollTo(ShownIndex(forward ? rows.back() : rows.front()),
             forward ? QAbstractItemView::PositionAtBottom : QAbstractItemView::PositionAtTop);
    if (verticalScrollBar()->value() == before)
        DoLeave(forward);
}

void TZRNXmlTree::PageMove(bool down)
{
    m_vertical = true;
    m_forward = down;
    const std::vector<TRow *> rows = VisibleRows();
    if (rows.empty())
        return;
    // The rows' rectangles are read below, so any pending layout has to be done first.
    executeDelayedItemsLayout();
    const int step = down ? 1 : -1;
    // Finds the first or the last row that is at least partly inside the viewport, or null if none
    // is.
    const auto edgeRow = [&](bool bottom) -> TRow * {
        TRow *found = nullptr;
        for (TRow *r : rows) {
            const QRect rect = visualRect(ShownIndex(r));
            if (rect.bottom() >= 0 && rect.top() < viewport()->height()) {
                if (!found || bottom)
                    found = r;
                if (!bottom)
                    break;
            }
        }
        return found;
    };
    TRow *focused = FocusedRow();
    // Without a focus the page does not turn: the search goes through the visible rows from the
    // far edge back and leaves out the near edge row. With rows 4 to 9 in view, down tries 9 to 5
    // and up tries 4 to 8.
    if (!focused) {
        TRow *top = edgeRow(false), *bottom = edgeRow(true);
        const auto topAt = std::find(rows.begin(), rows.end(), top) - rows.begin();
        const auto bottomAt = std::find(rows.begin(), rows.end(), bottom) - rows.begin();
        const int column = ValueColumn();
        if (down) {
            for (auto i = bottomAt; i > topAt; --i)
                if (CanFocus(rows[size_t(i)], column)) {
                    FocusCell(rows[size_t(i)], column);
                    return;
                }
        } else {
            for (auto i = topAt; i < bottomAt; ++i)
                if (CanFocus(rows[size_t(i)], column)) {
                    FocusCell(rows[size_t(i)], column);
                    return;
                }
        }
        return;
    }
    const int column = FocusedColumn();
    int i = int(std::find(rows.begin(), rows.end(), focused) - rows.begin());
    int height = RowHeight(focused);
    TRow *target = nullptr, *last = focused;
    // Walks until the heights passed fill the viewport, the focused row included. With rows of 20
    // and a viewport of 100 that is four rows on. target ends as the farthest row whose cell in
    // this column can take the focus, last as the farthest row reached.
    while (i + step >= 0 && i + step < int(rows.size()) && height < viewport()->height()) {
        i += step;
        last = rows[size_t(i)];
        height += RowHeight(last);
        if (CanFocus(last, column))
            target = last;
    }
    TRow *edgeBefore = edgeRow(down);
    if (target)
        FocusCell(target, column);
    // Scrolls by the full page even when no row on it can be focused, so long stretches of titles
    // can still be paged through.
    scrollTo(ShownIndex(last), down ? QAbstractItemView::PositionAtBottom : QAbstractItemView::PositionAtTop);
    TRow *edgeAfter = edgeRow(down);
    // The grid is left only if nothing could be focused, the view did not move and its edge is
    // already the end of the rows.
    if (edgeBefore == edgeAfter && !target && edgeAfter == (down ? rows.back() : rows.front()))
        DoLeave(down);
}

bool TZRNXmlTree::FocusFirst(bool forward, bool byRows)
{
    // The null row and column -1 make either search start at the edge cell itself.
    if (byRows)
        MoveVertically(nullptr, -1, forward);
    else
        MoveToCell(nullptr, -1, forward);
    // FocusCell takes the keyboard only when the row changes, so a grid whose edge row was already
    // current needs this.
    if (!hasFocus() && isVisible() && !IsEditing())
        setFocus();
    return FocusedRow() != nullptr;
}

void TZRNXmlTree::FocusChanged(TRow *row, int column, TRow *previousRow, int previousColumn)
{
    // Set while a nested grid moves this grid's current cell or while a cancel clears it. Reacting
    // then would send the cancel message back to the nested grid or move the focus again.
    if (m_syncing)
        return;
    // An edit belongs to the focused cell, so it is ended as soon as the focus stands elsewhere.
    if (IsEditing() && (m_editRow != row || m_editColumn != column))
        EndEditNode();
    // 1. the host grid follows its nested grid's focus
    if (row && m_parentTree && m_hostNode) {
        TZRNXmlTree *host = m_parentTree;
        const QModelIndex hostIndex = host->IndexOf(m_hostNode, m_hostColumn < 1 ? 1 : m_hostColumn);
        if (hostIndex.isValid() && host->currentIndex() != hostIndex) {
            // The host's current cell is moved under its own m_syncing, so its FocusChanged
            // returns at once and does not send the focus back into this grid.
            host->m_syncing = true;
            const auto done = qScopeGuard([host] { host->m_syncing = false; });
            host->selectionModel()->clearSelection();
            host->selectionModel()->setCurrentIndex(hostIndex, QItemSelectionModel::NoUpdate);
        }
        if (hostIndex.isValid()) {
            const QRect focused = visualRect(IndexOf(row, column));
            const QRect hostRow = host->visualRect(hostIndex);
            if (hostRow.bottom() > host->viewport()->height())
                DoDiagnostic(QStringLiteral("AdjustParentOffset NR.Top = %1, NR.Bottom = %2, NPR.Top = %3, "
                                            "NPR.Bottom = %4, POffsetY = %5, PClientH = %6")
                                 .arg(focused.top())
                                 .arg(focused.bottom())
                                 .arg(hostRow.top())
                                 .arg(hostRow.bottom())
                                 .arg(host->verticalOffset())
                                 .arg(host->viewport()->height()));
            // The host scrolls even if its current cell was already right, because its row may
            // have been scrolled out of view since.
            host->scrollTo(hostIndex);
        }
    }
    // 2. a nested grid left loses its focused row
    if (previousRow && previousRow != row && previousRow->Data.NestedTree) {
        // Sent and not posted: the nested grid has closed its edit and lost its focus before this
        // method goes on.
        TXTreeMessage cancel(XTreeCancelMessage);
        QCoreApplication::sendEvent(previousRow->Data.NestedTree, &cancel);
    }
    if (m_viewType == xvtSettings) {
        RefreshRow(row);
        if (column == 16 && row)
            scrollTo(IndexOf(row, column));
        // All rows are repainted when the focus enters or leaves column 17. A move within that
        // column, or between two other columns, does not need it.
        if ((column == 17) != (previousColumn == 17)) {
            RefreshRows();
            if (row)
                scrollTo(IndexOf(row, column));
        }
    } else if (row) {
        const TXTreeNodeData *record = CellData(row, column);
        switch (record ? int(record->Kind) : int(xnkNone)) {
        case xnkGroup:
        case xnkField:
        case xnkMemo:
        case xnkModalTable:
        case xnkComplexValue:
            if (OnEditOnFocus)
                OnEditOnFocus(this);
            break;
        case xnkCellTable:
        case xnkRowTable:
            // A cell that hosts a nested grid hands the focus on to it.
            if (m_viewType == xvtFlow && row->Data.NestedTree) {
                TZRNXmlTree *nested = row->Data.NestedTree;
                nested->show();
                // Moving forward enters at the first cell. Moving back enters at the last cell
                // with Tab, but at the bottom row with the arrow keys. The message is posted, so
                // the nested grid takes the focus after this change is complete.
                const int message = m_forward ? XTreeFocusFirstMessage
                                    : m_byTab ? XTreeFocusLastMessage
                                              : XTreeFocusBottomMessage;
                QCoreApplication::postEvent(nested, new TXTreeMessage(message));
            }
            break;
        default:
            break;
        }
    }
    m_lastRow = row;
    m_lastColumn = column;
    UpdateStatus();
}

// ---- status ----

void TZRNXmlTree::UpdateStatus()
{
    TRow *row = FocusedRow();
    const int column = FocusedColumn();
    QString text;
    bool report = true;
    if (m_viewType == xvtSettings) {
        text = row ? row->Data.Desc : QString();
    } else if (!row || !CellData(row, column)) {
        // The document is told that no value is being edited. If it answers true it has taken over
        // the status, and OnStatusText is not called.
        if (!IsNone(DocumentObject))
            report = !CallBool(DocumentObject, QStringLiteral("edit_node_change"), {QVariant()});
    } else {
        const TXTreeNodeData *record = CellData(row, column);
        const quint8 kind = record->Kind;
        if ((kind == xnkCellTable || kind == xnkRowTable) && m_viewType == xvtFlow && row->Data.NestedTree) {
            // The nested grid works out its own text first and the host then repeats it, so the
            // host's status describes the inner cell.
            row->Data.NestedTree->UpdateStatus();
            text = row->Data.NestedTree->StatusText();
        } else if (kind == xnkGroup || kind == xnkField || kind == xnkMemo || kind == xnkModalTable ||
                   kind == xnkTabTable || kind == xnkComplexValue) {
            QString prefix;
            if (XTreeEditIsTable(m_viewType) && row->Parent) {
                int count = 0;
                for (auto &sibling : row->Parent->Children)
                    count += XTreeEditIsTableRow(sibling->Data.Kind) ? 1 : 0;
                // A table row is described by its place: Index() of 2 among 5 value rows gives the
                // caption followed by "(2 из 5): ".
                prefix = QStringLiteral("%1 (%2 из %3): ").arg(ElementCaption()).arg(row->Index()).arg(count);
            }
            TPyObject valueNode;
            QString body;
            if (!record->IsCycle || m_simpleRows) {
                if (kind == xnkField || kind == xnkMemo)
                    valueNode = CellValueNode(row, column);
                body = record->Desc;
            } else {
                const int count = ItemCount(row, column);
                // A value node is passed on when there is one value at most. With several items
                // there is no single one to name, so the document gets an empty node and the text
                // shows the count.
                if (count <= 1 && kind != xnkGroup && kind != xnkModalTable && kind != xnkTabTable)
                    valueNode = CellValueNode(row, column);
                body = QStringLiteral("%1 (всего: %2)").arg(record->Desc).arg(count);
            }
            // An answer of true means the document shows the status itself. The text then stays
            // empty and no handler is called.
            const bool taken = CallBool(DocumentObject, QStringLiteral("edit_node_change"), {Arg(valueNode)});
            report = !taken;
            if (!taken)
                text = prefix + body;
            if (m_editLink) {
                TXTreeMessage status(XTreeStatusMessage);
                m_editLink->ProcessMessage(&status);
            }
        }
    }
    // Kept even when nothing is reported, since a host grid reads it through StatusText.
    m_statusText = text;
    if (report && OnStatusText)
        OnStatusText(this, text);
}

// ---- paths ----

std::optional<TXTreeXPath2> TZRNXmlTree::GetCurrentPath()
{
    TRow *row = FocusedRow();
    const int column = FocusedColumn();
    if (!row || column < 0 || m_viewType == xvtSettings)
        return std::nullopt;
    // A focus that rests on a nested grid is described from the inside, because that grid knows
    // the cell below this row.
    if (row->Data.NestedTree &&
        (column == row->Data.NestedTree->HostColumn() || row->Data.Kind == xnkRowTable))
        return row->Data.NestedTree->GetCurrentPath();
    // An open editor may hold a nested grid of its own, so it is asked before the cell's path is
    // used.
    if (m_editLink)
        return m_editLink->GetSelectedPath();
    const TXTreeNodeData *record = CellData(row, column);
    TPyObject node = CellNode(row, column);
    if (IsNone(node))
        return std::nullopt;
    if (record && record->IsCycle && !m_simpleRows) {
        // A repeating cell is represented by its first item. With no items the path is the holding
        // node and the name with position -1, the same form PathOfCell gives.
        const TPyObject first = Call(node, QStringLiteral("getbyindex"), {record->LocalName, 0});
        if (IsNone(first)) {
            TXTreeXPath2 path = TXTreeXPath2::Create(DocumentObject, false, false, node);
            path.Add(record->LocalName, -1);
            return path;
        }
        return TXTreeXPath2::Create(DocumentObject, false, true, first);
    }
    return TXTreeXPath2::Create(DocumentObject, false, false, node);
}

namespace {
// The child of row named `name` (a table host stands for its child row).
TZRNXmlTree::TRow *XTreeEditChildNamed(TZRNXmlTree::TRow *row, const QString &name, quint8 kind = 0,
                                       int position = -1)
{
    int seen = 0;
    TZRNXmlTree::TRow *last = nullptr;
    for (auto &child : row->Children) {
        TZRNXmlTree::TRow *c = child.get();
        if (c->Data.Kind == xnkTableHost && !c->Children.empty())
            c = c->Children.front().get();
        if (c->Data.LocalName != name || (kind && c->Data.Kind != kind))
            continue;
        // A negative position takes the first match. Otherwise matches are counted, and one past
        // the end gives the last: among three matches position 1 is the second and position 7 the
        // third. Kind 0 accepts all kinds.
        if (position < 0 || seen == position)
            return c;
        last = c;
        ++seen;
    }
    return last;
}

// The table row at a position (-1: the first, past the end: the last).
TZRNXmlTree::TRow *XTreeEditTableRowAt(TZRNXmlTree::TRow *parent, int position)
{
    std::vector<TZRNXmlTree::TRow *> rows;
    for (auto &child : parent->Children)
        if (XTreeEditIsTableRow(child->Data.Kind))
            rows.push_back(child.get());
    if (rows.empty())
        return nullptr;
    if (position < 0)
        return rows.front();
    return rows[size_t(qMin(position, int(rows.size()) - 1))];
}
} // namespace

void TZRNXmlTree::GoToPath(const TXTreeXPath2 &path)
{
    // The repaint is tied to a guard because the method leaves from several places.
    const auto done = qScopeGuard([this] { viewport()->update(); });
    const int prefix = path.PrefixLength(m_path);
    TRow *reached = nullptr;
    int column = 1;
    bool started = false; // an editor started or a nested grid given the path
    // Counts as started even if EditNode refuses the cell, so the code below neither descends
    // further nor moves the focus a second time.
    const auto startEditor = [&](TRow *row, int col) {
        FocusCell(row, col);
        if (EditNode(row, col) && m_editLink)
            m_editLink->SetSelectedPath(path);
        started = true;
    };
    // A path outside this grid's own m_path is not followed, and the first cell is focused
    // instead. xvtTableVR is not tested on its prefix but finds out during its walk.
    const bool outside =
        path.IsEmpty() ||
        ((m_viewType == xvtFlow || m_viewType == xvtSettings || m_viewType == xvtTableV1) && prefix < 0);
    if (!outside) {
        switch (m_viewType) {
        case xvtSettings:
        case xvtFlow: {
            if (m_root->Children.empty())
                break;
            TRow *row = m_root->Children.front().get();
            // The first row stands for the last name of m_path, so matching begins one level below
            // it. With three names in m_path the first child is looked up by Names(3).
            int level = qMax(1, m_path.Count());
            for (; level < path.Count() && !started; ++level) {
                TRow *child = XTreeEditChildNamed(row, path.Names(level));
                // An unknown name stops the descent, and the deepest row found so far becomes the
                // target.
                if (!child)
                    break;
                if (m_viewType == xvtSettings) {
                    row = child;
                    continue;
                }
                const int position = path.Positions(level);
                const bool last = level == path.Count() - 1;
                switch (child->Data.Kind) {
                case xnkGroup:
                case xnkField:
                case xnkMemo:
                    row = child;
                    // An editor is opened when there are several items and the path picks one of
                    // them. Otherwise the row is remembered and the descent goes on.
                    if (ItemCount(child, 1) >= 2 && position != -1)
                        startEditor(child, 1);
                    break;
                case xnkModalTable:
                    row = child;
                    // A modal table is opened only if the path leads into it. When it is the end
                    // of the path its row is focused, not opened.
                    if (!last)
                        startEditor(child, 1);
                    break;
                case xnkComplexValue:
                    row = child;
                    startEditor(child, 1);
                    break;
                case xnkCellTable:
                case xnkRowTable:
                    row = child;
                    scrollTo(ShownIndex(child));
                    // The nested grid gets the whole path, not the rest of it, because it matches
                    // from its own m_path.
                    if (child->Data.NestedTree)
                        child->Data.NestedTree->GoToPath(path);
                    started = true;
                    break;
                default:
                    row = child;
                    break;
                }
            }
            reached = row;
            column = m_viewType == xvtSettings ? 0 : 1;
            // Skipped if an editor or a nested grid has taken over, since moving the focus here
            // would take it back.
            if (!started && !IsNone(row->Data.Node))
                FocusCell(row, column);
            break;
        }
        case xvtTableV1: {
            TRow *title = m_root->Children.empty() ? nullptr : m_root->Children.front().get();
            if (!title)
                break;
            // The last name of m_path is the table's element, and its position in the path picks
            // the row. With four names in m_path that is level 3.
            const int tableLevel = m_path.Count() - 1;
            TRow *row = XTreeEditTableRowAt(title, path.Positions(tableLevel));
            if (!row)
                break;
            int usedLevel = tableLevel;
            if (path.Count() > m_path.Count() && !m_simpleRows) {
                usedLevel = m_path.Count();
                // One name further picks the column. Record c is shown in column c + 1, since
                // column 0 holds no record, and an unknown name leaves column 1.
                for (size_t c = 0; c < m_columnRecords.size(); ++c)
                    if (m_columnRecords[c]->LocalName == path.Names(usedLevel))
                        column = int(c) + 1;
            }
            reached = row;
            FocusCell(row, column);
            const TXTreeNodeData *record = CellData(row, column);
            if (record) {
                // Tables and complex values are opened when the path goes deeper than the level
                // that chose this cell. Repeating fields and memos are opened when the path names
                // an item and there are at least two.
                const bool below = path.Count() > usedLevel + 1;
                const quint8 kind = record->Kind;
                if (((kind == xnkModalTable || kind == xnkTabTable || kind == xnkComplexValue) && below) ||
                    (kind == xnkComplexValue && record->IsSimpleContent) ||
                    ((kind == xnkField || kind == xnkMemo) && ItemCount(row, column) >= 2 &&
                     path.Positions(usedLevel) != -1))
                    startEditor(row, column);
            }
            if (!started && record && (record->Kind == xnkField || record->Kind == xnkMemo))
                QCoreApplication::postEvent(this, new TXTreeMessage(XTreeShowMessage));
            break;
        }
        case xvtTableVR: {
            TRow *row = m_root.get();
            bool tableRow = false;
            for (int level = 1; level < path.Count(); ++level) {
                const QString name = path.Names(level);
                // The table row is recognised by name within the last two levels. With five names
                // that is level 3 or 4, and at level 3 the name at level 4 still picks the column.
                if (name == LastPathName() && level >= path.Count() - 2) {
                    TRow *at = XTreeEditTableRowAt(row, path.Positions(level));
                    if (!at)
                        break;
                    row = at;
                    tableRow = true;
                    column = 1;
                    if (level == path.Count() - 2)
                        for (size_t c = 0; c < m_columnRecords.size(); ++c)
                            if (m_columnRecords[c]->LocalName == path.Names(level + 1))
                                column = int(c) + 1;
                    break;
                }
                // Titles above the table row are matched by position as well as by name, since
                // several may carry the same name.
                TRow *title = XTreeEditChildNamed(row, name, xnkTableTitle, path.Positions(level));
                if (!title)
                    break;
                row = title;
            }
            if (row != m_root.get()) {
                reached = row;
                FocusCell(row, tableRow ? column : 0);
            }
            break;
        }
        default:
            break;
        }
    }
    // Nothing on the path was found here, so the first focusable cell is taken. The message is
    // sent directly, so the focus has moved when the caller goes on.
    if (outside || !reached) {
        TXTreeMessage first(XTreeFocusFirstMessage);
        QCoreApplication::sendEvent(this, &first);
        return;
    }
    // Brings the grid forward and gives it the keyboard when no editor has taken it. xvtTableV1
    // has already posted its own message above.
    if (m_viewType == xvtSettings || m_viewType == xvtTableVR || (m_viewType == xvtFlow && !started))
        QCoreApplication::postEvent(this, new TXTreeMessage(XTreeShowMessage));
}

// ---- messages ----

void TZRNXmlTree::OpenMemo(int wParam, int lParam)
{
    TRow *row = FocusedRow();
    const int column = FocusedColumn();
    const TXTreeNodeData *record = CellData(row, column);
    // The open edit is closed first. Otherwise EditNode would find the same cell in edit and
    // return the small editor.
    if (!record || !record->IsMemo || !EndEditNode())
        return;
    // A wParam of 4 asks for the large editor whatever the text holds. NeedsLargeMemo reads the
    // flag while the editor is chosen.
    m_forceLargeMemo = wParam == 4;
    if (!EditNode(row, column) || !m_editLink)
        return;
    m_editLink->ReplayKey(35);
    // A further key is replayed after the first one when lParam carries it.
    if (wParam == 4 && lParam != 0)
        m_editLink->ReplayKey(int(lParam));
}

void TZRNXmlTree::AddValue()
{
    TRow *row = FocusedRow();
    const int column = FocusedColumn();
    const TXTreeNodeData *record = CellData(row, column);
    // Only a repeating cell can take another value, and an open edit is written before the list
    // grows.
    if (!record || !record->IsCycle || m_simpleRows || !EndEditNode())
        return;
    {
        TXMLDataset dataset(CellNode(row, column), nullptr, record->LocalName);
        // The inserted node is reported through the same notice as an edited value, so the owner
        // hears of it as a change to the document.
        dataset.AfterInsert = [this](TXMLDataset *, const TPyObject &node) { DoNodeChanged(node); };
        dataset.First();
        dataset.InsertRecord(DocumentObject, false, false);
    }
    RefreshRow(row);
    // The editor is opened after the insertion, so it is chosen for the new count: going from one
    // item to two changes the single-line editor to the nested grid.
    if (!EditNode(row, column) || !m_editLink)
        return;
    if (QWidget *control = m_editLink->Edit()) {
        // The messages go to the editor's control and arrive in the order posted, so the last cell
        // is focused first and its edit begins there.
        QCoreApplication::postEvent(control, new TXTreeMessage(XTreeFocusLastMessage));
        QCoreApplication::postEvent(control, new TXTreeMessage(XTreeEditFocusedMessage));
    }
}

bool TZRNXmlTree::HandleMessage(TXTreeMessage *message)
{
    // Returns false for a message it does not know, so the caller can pass that on.
    switch (int(message->type())) {
    case XTreeFocusFirstMessage:
        FocusFirst(true, false);
        return true;
    case XTreeFocusLastMessage:
        FocusFirst(false, false);
        return true;
    case XTreeFocusBottomMessage:
        FocusFirst(false, true);
        return true;
    case XTreeEditFocusedMessage: {
        TRow *row = FocusedRow();
        const int column = FocusedColumn();
        // A cell that cannot be edited in place just gives the grid the keyboard, so no nested
        // table or large memo opens by itself.
        if (CellEditable(row, column) && EditsInPlace(row, column))
            EditNode(row, column);
        else if (!hasFocus() && isVisible())
            setFocus();
        return true;
    }
    case XTreeCancelMessage:
        // Cancels this grid's own edit, or else passes the message to the grid nested in the last
        // focused row, so it reaches an edit at a deeper level.
        if (IsEditing()) {
            CancelEditNode();
            RefreshRow(FocusedRow());
        } else if (m_lastRow && m_lastRow->Data.NestedTree) {
            TXTreeMessage cancel(XTreeCancelMessage);
            QCoreApplication::sendEvent(m_lastRow->Data.NestedTree, &cancel);
        }
        // FocusChanged must not act on the cleared cell, and since it is kept quiet m_lastRow has
        // to be cleared by hand.
        m_syncing = true;
        setCurrentIndex(QModelIndex());
        m_syncing = false;
        m_lastRow = nullptr;
        return true;
    case XTreeShowMessage:
        show();
        if (!hasFocus() && !IsEditing())
            setFocus();
        return true;
    case XTreeScrollMessage:
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        return true;
    case XTreeOpenMemoMessage:
        OpenMemo(int(message->WParam), int(message->LParam));
        return true;
    case XTreeAddValueMessage:
        AddValue();
        return true;
    case XTreeStatusMessage:
        UpdateStatus();
        return true;
    default:
        return false;
    }
}

// ---- keys ----

void TZRNXmlTree::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool moving = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Up ||
                        key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    // while an editor lies over the grayed grid only its own moves reach the grid
    if (IsGrayed() && (!IsEditing() || !moving)) {
        event->accept();
        return;
    }
    m_lastKey = key;
    m_shiftHeld = mods & Qt::ShiftModifier;
    m_ctrlHeld = mods & Qt::ControlModifier;
    const bool flowOrTable = m_viewType == xvtFlow || XTreeEditIsTable(m_viewType);
    TRow *row = FocusedRow();
    const int column = FocusedColumn();
    bool handled = true;
    XTreeEditGuarded([&] {
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
            !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            // Backwards arrives either as Backtab or as Tab with Shift, so forward needs a Tab
            // without Shift.
            const bool forward = key == Qt::Key_Tab && !(mods & Qt::ShiftModifier);
            // On a refused value the key counts as handled and goes no further, and the editor
            // stays where it is.
            if (!EndEditNode())
                return;
            // True only during the move, so FocusChanged can tell a backward Tab from an arrow key
            // when it enters a nested grid.
            m_byTab = true;
            MoveToCell(row, column, forward);
            m_byTab = false;
        } else if (((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) ||
                   (key == Qt::Key_F11 && mods == Qt::ShiftModifier)) {
            // Enter on a cell that cannot be edited is swallowed and does not reach QTreeView. A
            // cell that does not edit in place is treated as if its text had been clicked.
            if (CellEditable(row, column)) {
                if (EditsInPlace(row, column))
                    EditNode(row, column);
                else
                    ClickAction(row, column, false, false);
            }
        } else if (!flowOrTable) {
            // In the settings view Tab, Enter and Shift+F11 are the keys dealt with here. The
            // others go on to the typed-text check and then to QTreeView.
            handled = false;
        } else if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && mods == Qt::NoModifier) {
            if (EndEditNode())
                PageMove(key == Qt::Key_PageDown);
        } else if ((key == Qt::Key_Home || key == Qt::Key_End) && mods == Qt::ControlModifier) {
            const std::vector<int> columns = VisualColumns();
            if (!EndEditNode() || columns.empty())
                return;
            // Ctrl+Home searches down from the first row, beginning with the first column.
            // Ctrl+End searches up from the last row and, as the search goes no further right, in
            // the last column alone.
            if (key == Qt::Key_Home)
                MoveVertically(nullptr, columns.front(), true);
            else
                MoveVertically(nullptr, columns.back(), false);
        } else if ((key == Qt::Key_Up || key == Qt::Key_Down) && mods == Qt::NoModifier) {
            if (EndEditNode()) {
                m_byTab = false;
                MoveVertically(row, column, key == Qt::Key_Down);
            }
        } else if (key == Qt::Key_Insert && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            if (!IsEditing())
                InsertRow(row, false, mods & Qt::ShiftModifier);
        } else if (key == Qt::Key_Delete && mods == Qt::NoModifier) {
            if (!IsEditing())
                ClearCell(row, column);
        } else if (key == Qt::Key_Delete && mods == Qt::ControlModifier) {
            // Two or more selected rows are deleted together. With fewer, the focused row is the
            // target, whether or not it is selected.
            if (selectionModel() && selectionModel()->selectedRows().size() >= 2)
                DeleteSelectedRows();
            else
                DeleteRow(row);
        } else if (key == Qt::Key_I && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) {
            if (!IsEditing())
                InsertRow(row, true, mods & Qt::ShiftModifier);
        } else if (key == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
            if (OffersPhrases(row, column)) {
                if (mods == Qt::ControlModifier)
                    AppendPhrase(row, column);
                else
                    SelectPhrase(row, column);
            }
        } else if (key == Qt::Key_F4 && mods == Qt::NoModifier) {
            if (OffersValueList(row, column))
                SelectFromList(row, column);
        } else {
            handled = false;
        }
        if (handled)
            return;
        const QString text = event->text();
        // Characters below 32 are control codes and do not start an edit.
        if (!text.isEmpty() && text[0].unicode() >= 32 && !(mods & (Qt::ControlModifier | Qt::AltModifier)) &&
            key != Qt::Key_Return && key != Qt::Key_Enter) {
            // Set before the checks, so a letter typed on a cell that cannot be edited does not
            // start QTreeView's keyboard search.
            handled = true;
            if (!CellEditable(row, column) || !EditNode(row, column) || !m_editLink)
                return;
            if (QWidget *control = m_editLink->Edit()) {
                // The key that opened the editor is sent on to its control, or the first typed
                // character would be lost.
                QKeyEvent typed(QEvent::KeyPress, key, event->modifiers(), text);
                QCoreApplication::sendEvent(control, &typed);
            }
        }
    });
    if (handled) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TZRNXmlTree::keyReleaseEvent(QKeyEvent *event)
{
    // A key event carries the modifiers as they stand after it, so letting go of Shift clears
    // m_shiftHeld at once.
    const Qt::KeyboardModifiers mods = event->modifiers();
    m_shiftHeld = mods & Qt::ShiftModifier;
    m_ctrlHeld = mods & Qt::ControlModifier;
    QTreeView::keyReleaseEvent(event);
}

// ---- mouse ----

bool TZRNXmlTree::HitsImage(TRow *row, int column, const QPoint &pos)
{
    if (!row || CellImage(row, column) < 0)
        return false;
    const QRect rect = visualRect(IndexOf(row, column));
    // The right bound is excluded. With the cell at x = 100 and a TextMargin of 4, the pixels 104
    // to 121 count as the image.
    return pos.x() >= rect.left() + TextMargin && pos.x() < rect.left() + TextMargin + 16 + 2;
}

bool TZRNXmlTree::ClickAction(TRow *row, int column, bool editingThis, bool onImage, bool dryRun)
{
    // Does what a click on the cell stands for and tells whether there is such an action. With
    // dryRun the same decisions are made but nothing happens, which mouseMoveEvent uses to choose
    // the cursor, so each effect has to stay behind the dryRun test.
    if (!row || row == m_root.get())
        return false;
    if (m_viewType == xvtSettings) {
        const bool toggle =
            column == 1 || column == 2 || column == 5 || column == 6 || (column >= 8 && column <= 14);
        if (!toggle || !CellEditable(row, column) || editingThis)
            return false;
        if (!dryRun)
            ToggleSetting(row, column);
        return false; // the toggles keep the platform's cursor
    }
    const bool focused = FocusedRow() == row && FocusedColumn() == column;
    if (m_viewType == xvtFlow || XTreeEditIsTableRow(row->Data.Kind)) {
        const TXTreeNodeData *record = CellData(row, column);
        if (!record)
            return false;
        switch (record->Kind) {
        case xnkField:
        case xnkMemo: {
            // the text opens the nested table or the panel; the image of the cell being edited adds or opens
            const bool opensOnText =
                record->Kind == xnkField ? ItemCount(row, column) > 1 : NeedsLargeMemo(row, column);
            // A field with a single value has no click action. It is edited by the second click
            // handled in mousePressEvent.
            if (record->Kind == xnkField && (!record->IsCycle || m_simpleRows))
                return false;
            if (opensOnText) {
                if (onImage)
                    return false;
                if (!dryRun && !editingThis)
                    EditNode(row, column);
                return true;
            }
            // With one item or a short memo only the image acts, and only in the focused cell
            // while it is being edited.
            if (!onImage || !focused || !editingThis)
                return false;
            if (!dryRun)
                QCoreApplication::postEvent(this, record->Kind == xnkField
                                                      ? new TXTreeMessage(XTreeAddValueMessage)
                                                      : new TXTreeMessage(XTreeOpenMemoMessage, 4, 0));
            return true;
        }
        case xnkModalTable:
        case xnkComplexValue:
            if (!dryRun && !editingThis)
                EditNode(row, column);
            return true;
        case xnkTabTable:
            if (!OnOpenPath || !CellEditable(row, column))
                return false;
            if (!dryRun)
                OnOpenPath(this, xvtTableV1, PathOfCell(xvtTableV1, row, column));
            return true;
        default:
            return false;
        }
    }
    // A click on a table header opens that column for all rows at once.
    if (XTreeEditIsTable(m_viewType) && row->Data.Kind == xnkTableHeader) {
        const TXTreeNodeData *record = CellData(row, column);
        if (!record || (record->Kind != xnkModalTable && record->Kind != xnkTabTable) || !OnOpenPath ||
            !row->Parent)
            return false;
        int rows = 0;
        TRow *first = nullptr;
        for (auto &sibling : row->Parent->Children)
            if (XTreeEditIsTableRow(sibling->Data.Kind)) {
                first = first ? first : sibling.get();
                ++rows;
            }
        // With a single row there is nothing to gather, so the header has no action. From two rows
        // up the path is made from the first value row.
        if (rows <= 1)
            return false;
        if (!dryRun)
            OnOpenPath(this, xvtTableVR, PathOfCell(xvtTableVR, first, column));
        return true;
    }
    return false;
}

void TZRNXmlTree::mousePressEvent(QMouseEvent *event)
{
    if (IsGrayed()) {
        event->accept();
        return;
    }
    const QPoint pos = event->position().toPoint();
    // The hit cell, the current cell and the edit state are read before the base class handles the
    // press, since that moves the focus and may end the edit.
    const QModelIndex hit = indexAt(pos);
    const QModelIndex before = currentIndex();
    TRow *row = RowOf(hit);
    const int column = hit.isValid() ? hit.column() : -1;
    const bool editingThis = IsEditing() && m_editRow == row && m_editColumn == column;
    const bool editing = IsEditing();
    XTreeEditGuarded([&] {
        QTreeView::mousePressEvent(event);
        const bool left = event->button() == Qt::LeftButton;
        const bool plain =
            !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        // The first click focuses a cell and a second one edits it. The message is posted, so the
        // editor opens after the press has been handled and not beneath it.
        if (row && hit == before && !editing && left && plain && EditsInPlace(row, column) &&
            CellEditable(row, column)) {
            QCoreApplication::postEvent(this, new TXTreeMessage(XTreeEditFocusedMessage));
            return;
        }
        // The click did not move the focus. An existing focus is redrawn, and without one the
        // first cell from the top that can be focused in this column, or to its right, is taken.
        if (hit != before && currentIndex() == before) {
            if (FocusedRow())
                RefreshRow(FocusedRow());
            else if (column >= 0)
                MoveVertically(nullptr, column, true);
        }
        if (m_viewType == xvtSettings && left && plain && column == 0) {
            // a drag of the row may start here (the row as it stands after the focus moved)
            m_dragRow = RowOf(indexAt(pos));
            m_dragStart = pos;
        }
        // The settings view acts on release instead, which leaves the press free to begin a row
        // drag.
        if (!left || m_viewType == xvtSettings)
            return;
        const bool acted = ClickAction(row, column, editingThis, HitsImage(row, column, pos));
        // A floating grid is dragged by its first visible row, as long as the click there has no
        // action of its own.
        if (!acted && Floating) {
            const std::vector<TRow *> rows = VisibleRows();
            if (!rows.empty() && rows.front() == row) {
                m_dragging = true;
                m_lastCursor = event->globalPosition().toPoint();
                viewport()->setCursor(Qt::SizeAllCursor);
            }
        }
    });
}

void TZRNXmlTree::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging) {
        m_dragging = false;
        viewport()->unsetCursor();
    }
    if (m_rowDragging) {
        const QPoint pos = event->position().toPoint();
        const QModelIndex at = indexAt(pos);
        // The source is copied because EndRowDrag ends the state it comes from, while the drop
        // comes last.
        TRow *source = m_dragRow;
        TRow *target = RowOf(at);
        const QRect rect = visualRect(at);
        // The lower half of the target row means below it: with the top at 40 and a height of 20
        // that is from y = 50 on. mouseMoveEvent applies the same rule for the cursor, so both
        // must agree.
        const bool below = pos.y() >= rect.top() + rect.height() / 2;
        viewport()->unsetCursor();
        EndRowDrag();
        if (event->button() == Qt::LeftButton && target)
            DropRow(source, target, below);
        event->accept();
        return;
    }
    m_dragRow = nullptr;
    // Looked up before the base class runs, which could change the layout under the pointer.
    const QModelIndex hit = indexAt(event->position().toPoint());
    QTreeView::mouseReleaseEvent(event);
    // The setting is toggled only if the button is released on the current cell, so moving off it
    // before letting go does nothing.
    if (m_viewType == xvtSettings && event->button() == Qt::LeftButton && hit.isValid() &&
        hit == currentIndex() && !IsGrayed()) {
        TRow *row = RowOf(hit);
        const bool editingThis = IsEditing() && m_editRow == row && m_editColumn == hit.column();
        XTreeEditGuarded([&] { ClickAction(row, hit.column(), editingThis, false); });
    }
}

void TZRNXmlTree::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragging) {
        const QPoint global = event->globalPosition().toPoint();
        // The distance is taken from global positions, because positions inside the widget shift
        // as it moves.
        move(this->pos() + global - m_lastCursor);
        m_lastCursor = global;
        return;
    }
    if (m_dragRow && (event->buttons() & Qt::LeftButton)) {
        // A drag begins after the platform's drag distance, so a click with a slight movement
        // remains a click.
        if (!m_rowDragging && (pos - m_dragStart).manhattanLength() >= QApplication::startDragDistance())
            BeginRowDrag();
        if (m_rowDragging) {
            const QModelIndex at = indexAt(pos);
            const QRect rect = visualRect(at);
            const bool below = pos.y() >= rect.top() + rect.height() / 2;
            viewport()->setCursor(CanMove(m_dragRow, RowOf(at), below ? 3 : 1) ? Qt::DragMoveCursor
                                                                               : Qt::ForbiddenCursor);
            // The base class is left out during a row drag, so it does not select rows on the way.
            return;
        }
    }
    const QModelIndex hit = indexAt(pos);
    TRow *row = RowOf(hit);
    const int column = hit.isValid() ? hit.column() : -1;
    if (row != m_hotRow || column != m_hotColumn) {
        // The row left and the row entered are both repainted, with m_hotRow changed in between so
        // each is drawn in its new state.
        RefreshRow(m_hotRow);
        m_hotRow = row;
        m_hotColumn = column;
        RefreshRow(row);
    }
    // The cursor is left alone while the application overrides it or the view is editing or
    // dragging.
    if (!QGuiApplication::overrideCursor() && state() == NoState) {
        bool action = false;
        const bool editingThis = IsEditing() && m_editRow == row && m_editColumn == column;
        try {
            action = ClickAction(row, column, editingThis, HitsImage(row, column, pos), true);
        } catch (const EZRNError &) {
            // Errors are dropped here, as a message box for each movement of the mouse would make
            // the grid unusable.
            action = false;
        }
        if (action)
            viewport()->setCursor(Qt::PointingHandCursor);
        else
            viewport()->unsetCursor();
    }
    QTreeView::mouseMoveEvent(event);
}

void TZRNXmlTree::leaveEvent(QEvent *event)
{
    // Repainted before the fields are cleared, while the row is still known. The update is carried
    // out later, when it is no longer the hot one.
    RefreshRow(m_hotRow);
    m_hotRow = nullptr;
    m_hotColumn = -1;
    QTreeView::leaveEvent(event);
}

void TZRNXmlTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (IsGrayed())
        return;
    const QModelIndex hit = indexAt(event->position().toPoint());
    TRow *row = RowOf(hit);
    if (!row) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    const int column = hit.column();
    XTreeEditGuarded([&] {
        if (m_viewType == xvtSettings) {
            if (column == 21 || column == 16) {
                // the text as it stands, in Unicode; the clipboard's errors are ignored
                const QString text = column == 21 ? row->Data.Name : CellText(row, column);
                QGuiApplication::clipboard()->setText(text);
                return;
            }
            const bool editingThis = IsEditing() && m_editRow == row && m_editColumn == column;
            ClickAction(row, column, editingThis, false);
            return;
        }
        // A group is opened as a flow of its own through the owner. Without a handler the double
        // click does nothing.
        if (m_viewType == xvtFlow && row->Data.Kind == xnkGroup) {
            if (OnOpenPath)
                OnOpenPath(this, xvtFlow, TXTreeXPath2::Create(DocumentObject, false, false, row->Data.Node));
            return;
        }
        if (!CellData(row, column))
            return;
        // The value list goes first where both are offered, so phrases come up only for cells
        // without one.
        if (OffersValueList(row, column))
            SelectFromList(row, column);
        else if (OffersPhrases(row, column))
            SelectPhrase(row, column);
    });
}

void TZRNXmlTree::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // A smaller viewport could leave the focused cell out of sight, so it is scrolled back into
    // view after the resize.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}
