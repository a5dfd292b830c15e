// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/zrntree.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themes.h"
#include "platform/error/zrnerror.h"
#include "pymodules/zrnxmldocs/xmldataset.h"
#include "pymodules/zrnxmldocs/xnodeeditors.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

// Turns an owned tree of rows into a grid of cells with text, colours and in-place editors
// supplied through callbacks. A nested model hands row pointers to the Qt view as internal
// pointers, and a delegate sends measuring and painting back to the grid. Keys, clicks and focus
// moves meet in the focus and edit methods, which share one current editor link. Bulk changes
// belong between BeginUpdate and EndUpdate, where rows change without model signals and one
// closing reset restores columns, expansion and hidden rows. A colour table and a date picker
// complete the set.
QColor TreeSchemeColor(int kind, bool focused)
{
    const QColor infoBk(0xFF, 0xFF, 0xE1);
    const QColor grey(0x84, 0x82, 0x84);
    switch (kind) {
    case 0:
    case 2:
        return focused ? infoBk : DarkenColor(infoBk, 7);
    case 1:
    case 11:
        return QColor(0, 0, 0);
    case 3:
        return QColor(0x80, 0, 0);
    case 4:
        return grey;
    case 5:
    case 8:
        return QColor(0xFF, 0xFF, 0xFF);
    case 6:
        return QColor(0xFF, 0, 0);
    case 7:
        return QColor(0x0E, 0x1C, 0x59);
    case 9:
        return LightenColor(grey, 80);
    case 10:
        return QColor(0xF0, 0xF0, 0xF0);
    default:
        return QColor(0xFF, 0xFF, 0xFF);
    }
}

namespace {

// A script's error inside the grid's event handling is shown, never passed
// through the event loop.
template <typename F> void ZrnTreeGuarded(F &&work)
{
    // Only EZRNError is caught, so other exception types still leave the handler. Work that throws
    // is abandoned at that point, and the scope guards inside it still run.
    try {
        work();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

} // namespace

// Defined here and not in the header, because destroying OwnDataset needs the complete TXMLDataset
// type and the header only forward declares it.
TXMLEditNodeData::TXMLEditNodeData() = default;
TXMLEditNodeData::~TXMLEditNodeData() = default;

// ---- the model over the rows ----

class TZRNTree::TModel : public QAbstractItemModel
{
public:
    explicit TModel(TZRNTree *tree) : QAbstractItemModel(tree), m_tree(tree) {}

    // An invalid index stands for the root, as Qt's models expect. TZRNTree::RowOf differs: it
    // gives null for an invalid index, so the two are not interchangeable.
    TZRNTreeRow *rowOf(const QModelIndex &index) const
    {
        return index.isValid() ? static_cast<TZRNTreeRow *>(index.internalPointer()) : m_tree->m_root.get();
    }
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        const TZRNTreeRow *p = rowOf(parent);
        if (!p || row < 0 || row >= p->ChildCount() || column < 0 || column >= columnCount())
            return {};
        // The index carries the raw row pointer, so it is valid only as long as the row lives.
        // Removing rows therefore has to go through a reset.
        return createIndex(row, column, p->Child(row));
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        if (!child.isValid())
            return {};
        // Top-level rows report no parent, because the root has no index of its own. For deeper
        // rows the parent index uses column 0, the only column that has children.
        const TZRNTreeRow *row = rowOf(child);
        TZRNTreeRow *p = row->Parent;
        if (!p || p == m_tree->m_root.get())
            return {};
        return createIndex(p->Index, 0, p);
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // Children hang on column 0 only; without this test the other cells of a row would claim
        // the same children again.
        if (parent.isValid() && parent.column() != 0)
            return 0;
        const TZRNTreeRow *p = rowOf(parent);
        return p ? p->ChildCount() : 0;
    }
    // At least one column is reported, even with none added, so that the rows still have cells to
    // lay out.
    int columnCount(const QModelIndex & = {}) const override { return std::max(1, m_tree->ColumnCount()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // While an update is running the rows may be half built, so the owner's text hook is not
        // asked.
        if (role == Qt::DisplayRole && index.isValid() && m_tree->OnGetText && !m_tree->Updating())
            return m_tree->OnGetText(rowOf(index), index.column());
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_tree->ColumnText(section);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    // The change must run between the two calls: views drop their indexes on the reset and must
    // not read rows while these are being freed.
    void reset(const std::function<void()> &change)
    {
        beginResetModel();
        change();
        endResetModel();
    }
    // Announces a single row, hence the same first and last position. The position is computed
    // before the change, since Qt wants the signal ahead of the insertion. The root maps to an
    // invalid index.
    void insertAt(TZRNTreeRow *parent, int position, const std::function<void()> &change)
    {
        const QModelIndex p =
            parent == m_tree->m_root.get() ? QModelIndex() : createIndex(parent->Index, 0, parent);
        beginInsertRows(p, position, position);
        change();
        endInsertRows();
    }
    void columnsChanged()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TZRNTree *m_tree;
};

namespace {

// Keeps no state of its own: both calls translate the index to a row and go back to the grid,
// where the owner's hooks are applied.
class TZRNTreeDelegate : public QStyledItemDelegate
{
public:
    explicit TZRNTreeDelegate(TZRNTree *tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_tree->PaintCell(painter, option, m_tree->RowOf(index), index.column());
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The height depends on the row alone, so the cells of one row agree on it; the width is
        // just the one offered.
        return QSize(option.rect.width(), m_tree->MeasureRow(m_tree->RowOf(index)));
    }

private:
    TZRNTree *m_tree;
};

} // namespace

// ---- TZRNTree ----

TZRNTree::TZRNTree(QWidget *parent) : QTreeView(parent), m_root(std::make_unique<TZRNTreeRow>())
{
    m_model = new TModel(this);
    setModel(m_model);
    setItemDelegate(new TZRNTreeDelegate(this));
    // Heights come from OnMeasureItem row by row, so the view must not measure one row and reuse
    // the result for the others.
    setUniformRowHeights(false);
    // Qt's own editing is switched off; editors start only through EditNode, which works with
    // IVTEditLink objects.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setExpandsOnDoubleClick(false);
    setAllColumnsShowFocus(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

TZRNTree::~TZRNTree()
{
    // The editor goes first, while the rows and records it may refer to still exist. It is deleted
    // at once and not with deleteLater, and the member is cleared beforehand so that a call back
    // into the grid finds no editor.
    if (m_editLink) {
        QObject *link = m_editLink->LinkObject();
        m_editLink = nullptr;
        delete link;
    }
    // Here a parent is reported before its children, unlike in Clear, where freeRow reports the
    // children first. The rows themselves are destroyed later, together with m_root.
    if (OnFreeNode)
        for (TZRNTreeRow *row : AllRows())
            OnFreeNode(row);
    OnFreeNode = nullptr;
}

TZRNTreeRow *TZRNTree::AddChild(TZRNTreeRow *parent)
{
    if (!parent)
        parent = m_root.get();
    auto row = std::make_unique<TZRNTreeRow>();
    row->Parent = parent;
    // Index must equal the position in Children, because the model builds its indexes from it.
    // Appending keeps this true without renumbering.
    row->Index = parent->ChildCount();
    // The plain pointer is taken before the move empties the unique_ptr.
    TZRNTreeRow *result = row.get();
    if (m_updateCount > 0)
        parent->Children.push_back(std::move(row));
    else
        m_model->insertAt(parent, result->Index, [&] { parent->Children.push_back(std::move(row)); });
    return result;
}

// Despite its name it releases no memory: it calls OnFreeNode for the children, then for the row.
// The caller drops the rows afterwards, so the hook still sees intact records.
void TZRNTree::freeRow(TZRNTreeRow *row)
{
    for (const auto &child : row->Children)
        freeRow(child.get());
    if (OnFreeNode)
        OnFreeNode(row);
}

void TZRNTree::Clear()
{
    // The editor is dropped without EndEdit or CancelEdit, so a pending value is not stored.
    // Keeping it would leave m_editRow pointing at a freed row.
    if (m_editLink)
        releaseLink();
    const auto change = [this] {
        for (const auto &child : m_root->Children)
            freeRow(child.get());
        m_root->Children.clear();
    };
    if (m_updateCount > 0)
        change();
    else
        m_model->reset(change);
}

void TZRNTree::BeginUpdate()
{
    // Calls nest, and only the outermost one acts. An open editor is discarded unsaved here too,
    // so a caller that wants its value must call EndEditNode first.
    if (m_updateCount++ == 0) {
        if (m_editLink)
            releaseLink();
        m_model->reset([] {});
        setUpdatesEnabled(false);
    }
}

void TZRNTree::EndUpdate()
{
    // A surplus call at zero is ignored and does not drive the counter negative. After two
    // BeginUpdate calls the first EndUpdate only lowers the count from 2 to 1; the second resets
    // the view.
    if (m_updateCount == 0 || --m_updateCount > 0)
        return;
    m_model->reset([] {});
    afterReset();
    setUpdatesEnabled(true);
    viewport()->update();
}

void TZRNTree::applyHidden(TZRNTreeRow *row)
{
    const QModelIndex parent = row == m_root.get() ? QModelIndex() : IndexOf(row);
    for (const auto &child : row->Children) {
        // Only hidden rows are set, since a reset view starts with every row shown. The children
        // of a hidden row are visited too, so their own flags hold once the parent is shown again.
        if (child->Hidden)
            setRowHidden(child->Index, parent, true);
        applyHidden(child.get());
    }
}

int TZRNTree::Level(const TZRNTreeRow *row) const
{
    // Starting at -1 makes a child of the root 0 and a grandchild 1. Null and the root itself give
    // -1.
    int level = -1;
    for (; row && row != m_root.get(); row = row->Parent)
        ++level;
    return level;
}

std::vector<TZRNTreeRow *> TZRNTree::AllRows() const
{
    std::vector<TZRNTreeRow *> rows;
    std::function<void(TZRNTreeRow *)> walk = [&](TZRNTreeRow *row) {
        for (const auto &child : row->Children) {
            rows.push_back(child.get());
            walk(child.get());
        }
    };
    walk(m_root.get());
    return rows;
}

QModelIndex TZRNTree::IndexOf(const TZRNTreeRow *row, int column) const
{
    // Builds the index by climbing to the root, one call per level. Null, the root and a column
    // out of range give an invalid index.
    if (!row || row == m_root.get())
        return {};
    return m_model->index(row->Index, column,
                          row->Parent == m_root.get() ? QModelIndex() : IndexOf(row->Parent));
}

TZRNTreeRow *TZRNTree::RowOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TZRNTreeRow *>(index.internalPointer()) : nullptr;
}

TZRNTreeRow *TZRNTree::RowAt(const QPoint &viewportPos) const
{
    return RowOf(indexAt(viewportPos));
}

QRect TZRNTree::CellRect(const TZRNTreeRow *row, int column) const
{
    return visualRect(IndexOf(row, column));
}

QRect TZRNTree::RowRect(const TZRNTreeRow *row) const
{
    // Only the vertical extent comes from the cell; the width is the whole viewport, past the last
    // column too. A row that is not laid out gives an empty rectangle.
    const QRect cell = visualRect(IndexOf(row, 0));
    if (!cell.isValid())
        return {};
    return QRect(0, cell.top(), viewport()->width(), cell.height());
}

void TZRNTree::SetRowVisible(TZRNTreeRow *row, bool visible)
{
    if (!row || row->Hidden == !visible)
        return;
    row->Hidden = !visible;
    // During an update only the flag changes; EndUpdate passes it to the view through applyHidden.
    if (m_updateCount == 0)
        setRowHidden(row->Index, row->Parent == m_root.get() ? QModelIndex() : IndexOf(row->Parent),
                     row->Hidden);
}

bool TZRNTree::RowVisible(const TZRNTreeRow *row) const
{
    for (; row && row != m_root.get(); row = row->Parent)
        if (row->Hidden)
            return false;
    // Null gives false, and the root gives true. A row that is hidden, or lies under a hidden
    // ancestor, has already returned false in the loop.
    return row != nullptr;
}

void TZRNTree::ScrollIntoView(const TZRNTreeRow *row)
{
    if (row && m_updateCount == 0)
        scrollTo(IndexOf(row, std::max(0, FocusedColumn())));
}

void TZRNTree::RepaintRow(const TZRNTreeRow *row)
{
    const QRect rect = RowRect(row);
    if (rect.isValid())
        viewport()->update(rect);
}

void TZRNTree::InvalidateHeights()
{
    if (m_updateCount == 0)
        scheduleDelayedItemsLayout();
}

int TZRNTree::AddColumn(const QString &text, int width, bool visible)
{
    // The column is stored first, because the reset below makes the view ask for the new count.
    m_columns.push_back({text, width, visible});
    const int column = ColumnCount() - 1;
    if (m_updateCount == 0) {
        m_model->columnsChanged();
        afterReset();
    }
    return column;
}

void TZRNTree::afterReset()
{
    // Columns come first, then expansion, then hiding. Each step restores view state that the
    // reset has thrown away, so none of them may be skipped after a reset.
    applyColumns();
    expandAll();
    applyHidden(m_root.get());
}

void TZRNTree::applyColumns()
{
    // a model reset forgets the sections' widths and hidden flags
    for (int i = 0; i < ColumnCount(); ++i) {
        setColumnHidden(i, !m_columns[size_t(i)].visible);
        header()->resizeSection(i, m_columns[size_t(i)].width);
    }
}

void TZRNTree::ClearColumns()
{
    m_columns.clear();
    if (m_updateCount == 0) {
        m_model->columnsChanged();
        afterReset();
    }
}

QString TZRNTree::ColumnText(int column) const
{
    return column >= 0 && column < ColumnCount() ? m_columns[size_t(column)].text : QString();
}

void TZRNTree::SetColumnText(int column, const QString &text)
{
    if (column >= 0 && column < ColumnCount()) {
        m_columns[size_t(column)].text = text;
        m_model->headerDataChanged(Qt::Horizontal, column, column);
    }
}

TZRNTreeRow *TZRNTree::FocusedNode() const
{
    return RowOf(currentIndex());
}

int TZRNTree::FocusedColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() : -1;
}

bool TZRNTree::SetFocusedCell(TZRNTreeRow *row, int column)
{
    // Null clears the focus. An open editor is ended first, which stores its value.
    if (!row) {
        if (IsEditing())
            EndEditNode();
        setCurrentIndex({});
        return true;
    }
    const QModelIndex target = IndexOf(row, std::max(0, column));
    if (!target.isValid())
        return false;
    const QModelIndex before = currentIndex();
    setCurrentIndex(target);
    // A refused move puts the old index back, so the current index equals the one before and the
    // result is false. Asking for the cell that already has the focus counts as success, and so
    // does a move the owner redirected to another new cell.
    return currentIndex() != before || before == target;
}

// Numbers the cells of the visible rows line by line and steps through them. With 3 columns, the
// focus in the second row's last column is cell 1 * 3 + 2 = 5; forward gives 6, the third row's
// first column, and back gives 4. A column of 0 or more replaces the focused column as the
// starting point.
bool TZRNTree::FocusNextCell(bool back, int column)
{
    std::vector<TZRNTreeRow *> rows;
    for (TZRNTreeRow *row : AllRows())
        if (RowVisible(row))
            rows.push_back(row);
    if (rows.empty())
        return false;
    const int columns = std::max(1, ColumnCount());
    TZRNTreeRow *start = FocusedNode();
    int position = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == start)
            position = int(i);
    // With no focused visible row the start lies just outside the range, so the first step lands
    // on the first cell, or on the last one when going back.
    int cell = position < 0 ? (back ? int(rows.size()) * columns : -1)
                            : position * columns + (column >= 0 ? column : std::max(0, FocusedColumn()));
    const int last = int(rows.size()) * columns;
    const QModelIndex before = currentIndex();
    for (;;) {
        cell += back ? -1 : 1;
        if (cell < 0 || cell >= last)
            return false;
        TZRNTreeRow *row = rows[size_t(cell / columns)];
        const int c = cell % columns;
        if (isColumnHidden(c))
            continue;
        setCurrentIndex(IndexOf(row, c));
        // An unchanged index means the owner refused the cell, so the search goes on with the next
        // one. It ends with false at either end of the grid and does not wrap round.
        if (currentIndex() != before && currentIndex().isValid()) {
            scrollTo(currentIndex());
            return true;
        }
    }
}

void TZRNTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    // focusMoved may itself set the current index, which calls this method again. The flag stops
    // that inner call after the base class has followed the move, so the owner's hooks do not
    // recurse.
    if (m_inFocusChange)
        return;
    m_inFocusChange = true;
    const auto done = qScopeGuard([this] { m_inFocusChange = false; });
    ZrnTreeGuarded([&] { focusMoved(current, previous); });
}

void TZRNTree::focusMoved(const QModelIndex &current, const QModelIndex &previous)
{
    // The edit is ended before the owner is asked about the move, so its value is stored even when
    // the move is then refused.
    if (IsEditing() && (RowOf(current) != m_editRow || current.column() != m_editColumn))
        EndEditNode();
    TZRNTreeRow *row = RowOf(current);
    int column = current.column();
    if (row && OnFocusChanging) {
        int wanted = column;
        // The owner may alter the wanted column through the reference. On a refusal the old cell
        // is restored and OnFocusChanged is not called.
        if (!OnFocusChanging(RowOf(previous), previous.column(), row, wanted)) {
            setCurrentIndex(previous);
            return;
        }
        if (wanted != column) {
            setCurrentIndex(IndexOf(row, wanted));
            column = wanted;
        }
    }
    // Also called when the focus is cleared, with a null row and column -1; the owner must cope
    // with that.
    if (OnFocusChanged)
        OnFocusChanged(row, column);
}

bool TZRNTree::EditNode(TZRNTreeRow *row, int column)
{
    if (!row || column < 0 || m_updateCount > 0)
        return false;
    if (IsEditing())
        EndEditNode();
    if (OnEditing && !OnEditing(row, column))
        return false;
    if (!OnCreateEditor)
        return false;
    IVTEditLink *link = OnCreateEditor(row, column);
    if (!link)
        return false;
    // The members are set before PrepareEdit, so IsEditing, EditRow and EditColumn already answer
    // for this cell while the editor prepares itself.
    m_editLink = link;
    m_editRow = row;
    m_editColumn = column;
    bool begun = false;
    // Lets go of the editor when preparing or beginning fails or throws. The comparison covers a
    // callback that has already released this link or put another in its place.
    const auto failed = qScopeGuard([&] {
        if (!begun && m_editLink == link)
            releaseLink();
    });
    if (!link->PrepareEdit(this, row, column))
        return false;
    link->SetBounds(CellRect(row, column));
    begun = link->BeginEdit();
    return begun;
}

bool TZRNTree::finishEdit(bool cancel)
{
    if (!m_editLink)
        return true;
    IVTEditLink *link = m_editLink;
    // The editor is released whatever EndEdit or CancelEdit returns, and also when it throws. A
    // false result therefore reports a failure but does not keep the editor open.
    const auto release = qScopeGuard([&] {
        if (m_editLink == link)
            releaseLink();
    });
    return cancel ? link->CancelEdit() : link->EndEdit();
}

void TZRNTree::releaseLink()
{
    IVTEditLink *link = m_editLink;
    // The members are cleared before the focus moves, so focusInEvent no longer finds this link.
    // deleteLater is used because the link's own code may still be on the call stack.
    m_editLink = nullptr;
    m_editRow = nullptr;
    m_editColumn = -1;
    if (link)
        link->LinkObject()->deleteLater();
    if (isVisible())
        setFocus();
}

void TZRNTree::ReloadEditorValue()
{
    // A cast of a null link gives null, so the call does nothing without an editor or with one
    // that lacks INodeValueLink.
    if (auto *value = dynamic_cast<INodeValueLink *>(m_editLink))
        value->ReloadValue();
}

void TZRNTree::PostEditorValue()
{
    if (auto *value = dynamic_cast<INodeValueLink *>(m_editLink))
        value->PostValue();
}

// Called after scrolling, resizing and geometry updates, since the editor must follow its cell.
void TZRNTree::placeEditor()
{
    if (m_editLink && m_editRow)
        m_editLink->SetBounds(CellRect(m_editRow, m_editColumn));
}

int TZRNTree::MeasureRow(TZRNTreeRow *row) const
{
    return row && OnMeasureItem ? OnMeasureItem(row) : DefaultNodeHeight;
}

void TZRNTree::PaintCell(QPainter *painter, const QStyleOptionViewItem &option, TZRNTreeRow *row,
                         int column) const
{
    if (!row)
        return;
    const QRect rect = option.rect;
    painter->save();
    // The order makes the layers: the owner's background, the text, the grid lines, then
    // OnAfterCellPaint on top of them.
    if (OnBeforeCellPaint)
        OnBeforeCellPaint(painter, row, column, rect);
    const QString text = OnGetText ? OnGetText(row, column) : QString();
    QFont font = this->font();
    QColor color = palette().color(QPalette::Text);
    if (OnPaintText)
        OnPaintText(row, column, font, color);
    painter->setFont(font);
    painter->setPen(color);
    // A cell of 100 by 18 pixels leaves 93 by 16 for the text: 4 off the left, 3 off the right and
    // 1 off the top and bottom.
    const QRect textRect = rect.adjusted(4, 1, -3, -1);
    const QFontMetrics metrics(font);
    // Text wraps from the top when it has a line break or the cell fits two lines of the font the
    // owner chose. With a line height of 14 that starts at a text height of 28; below it the text
    // is centred on one line and shortened with an ellipsis.
    if (text.contains(u'\n') || textRect.height() >= 2 * metrics.height())
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    else
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          metrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->setPen(QColor(0xD0, 0xD0, 0xD0));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->restore();
    if (OnAfterCellPaint) {
        // The hook gets its own save and restore, so its pen or clip does not leak into the next
        // cell.
        painter->save();
        OnAfterCellPaint(painter, row, column, rect);
        painter->restore();
    }
}

void TZRNTree::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (OnBeforeItemPaint) {
        painter->save();
        const bool drawn = OnBeforeItemPaint(painter, RowOf(index), option.rect);
        painter->restore();
        if (drawn)
            return;
    }
    QTreeView::drawRow(painter, option, index);
}

void TZRNTree::mousePressEvent(QMouseEvent *event)
{
    // A right click opens the menu without moving the focus, which is why the row is kept apart in
    // m_popupNode. exec blocks until the menu closes, and PopupNode is null again afterwards; it
    // is also null for a click below the rows.
    if (event->button() == Qt::RightButton && PopupMenu) {
        event->accept();
        m_popupNode = RowAt(event->position().toPoint());
        const auto clear = qScopeGuard([this] { m_popupNode = nullptr; });
        PopupMenu->exec(viewport()->mapToGlobal(event->position().toPoint()));
        return;
    }
    // Taken before the base class moves the focus. A first click on a cell only focuses it; a left
    // click on the cell that was already current starts the editor.
    const QModelIndex before = currentIndex();
    QTreeView::mousePressEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && at.isValid() && at == before && currentIndex() == at &&
        !IsEditing())
        ZrnTreeGuarded([&] { EditNode(RowOf(at), at.column()); });
}

void TZRNTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeView::mouseDoubleClickEvent(event);
    // The row is null when the double click falls outside the rows.
    if (OnDoubleClick)
        ZrnTreeGuarded([&] { OnDoubleClick(RowAt(event->position().toPoint())); });
}

void TZRNTree::keyPressEvent(QKeyEvent *event)
{
    // Stored before OnKeyAction runs, so the owner can read it inside that hook.
    LastKeyText = event->text();
    ZrnTreeGuarded([&] { keyPressed(event); });
}

void TZRNTree::keyPressed(QKeyEvent *event)
{
    // Copies, because the owner may replace the key and the modifiers. Setting the key to 0 stops
    // the handling just as clearing doDefault does.
    int key = event->key();
    Qt::KeyboardModifiers shift = event->modifiers();
    bool doDefault = true;
    if (OnKeyAction)
        OnKeyAction(key, shift, doDefault);
    event->accept();
    if (!doDefault || key == 0)
        return;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        EndEditNode();
        // The edit ends first, then -1 makes the search start from the focused column.
        FocusNextCell(key == Qt::Key_Backtab || (shift & Qt::ShiftModifier), -1);
        return;
    }
    if (key == Qt::Key_Escape && IsEditing()) {
        CancelEditNode();
        return;
    }
    if ((key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter) && !IsEditing()) {
        EditNode(FocusedNode(), FocusedColumn());
        return;
    }
    if (key != event->key() || shift != event->modifiers()) {
        // The base class reads the key from the event, so a replaced key needs a new event. It
        // keeps the original text.
        QKeyEvent changed(event->type(), key, shift, event->text());
        QTreeView::keyPressEvent(&changed);
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TZRNTree::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    ZrnTreeGuarded([&] {
        if (OnTreeFocus)
            OnTreeFocus(this);
        if (auto *focus = dynamic_cast<INodeFocusLink *>(m_editLink))
            focus->TreeFocused();
    });
}

void TZRNTree::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    placeEditor();
    if (OnScrolled)
        OnScrolled();
}

void TZRNTree::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // The owner comes first, so column widths it changes here are taken into account when the
    // editor is placed.
    if (OnResized)
        OnResized();
    placeEditor();
    if (OnScrolled)
        OnScrolled();
}

void TZRNTree::updateGeometries()
{
    QTreeView::updateGeometries();
    placeEditor();
    // Layout runs during an update too, but the owner is not told until the rows are complete.
    if (OnScrolled && m_updateCount == 0)
        OnScrolled();
}

bool TZRNTree::event(QEvent *event)
{
    // Tab reaches the grid's keys, not the focus chain
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QTreeView::event(event);
}

// ---- TMyDateTimePicker ----

TMyDateTimePicker::TMyDateTimePicker(QWidget *parent) : QDateTimeEdit(parent)
{
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (OnChange)
            OnChange();
    });
}

void TMyDateTimePicker::DateTimeNotified(bool valid, const QDateTime &value)
{
    // Without a check box the state stays checked, even for an invalid notification. With one, it
    // follows the valid flag.
    m_checked = valid || !ShowCheckbox;
    if (valid) {
        // Blocks dateTimeChanged, which would call OnChange through the constructor's connection;
        // the call below then tells the change just once. An invalid notification leaves the shown
        // date-time alone.
        const QSignalBlocker block(this);
        setDateTime(value);
    }
    if (OnChange)
        OnChange();
}
