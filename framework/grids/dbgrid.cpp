// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/grids/dbgrid.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>
#include <set>

// ---- the in-place editor's delegate ----

// Remembers the open editor, so that the grid can answer for it, and paints
// the grid's highlight colour when one is set.
class TGridDelegate : public QStyledItemDelegate
{
public:
    explicit TGridDelegate(TDBGridEh *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The grid's pointer to the new widget is what Editing, EditorText, CloseEditor and
        // CheckBrowseMode work on.
        m_grid->m_editor = editor;
        return editor;
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        // Only the remembered editor is forgotten, so that the late removal of an old one cannot
        // wipe the pointer to its successor.
        if (m_grid->m_editor == editor)
            m_grid->m_editor = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QColor highlight = m_grid->HighlightColor();
        // Applied to selected cells only. The text colour is set along with the background,
        // because the palette's own highlighted text is meant for the palette's own highlight.
        if (highlight.isValid() && (option->state & QStyle::State_Selected)) {
            option->palette.setColor(QPalette::Highlight, highlight);
            option->palette.setColor(QPalette::HighlightedText, option->palette.color(QPalette::ButtonText));
        }
    }

private:
    TDBGridEh *m_grid;
};

// ---- TColumnEh ----

TColumnEh::TColumnEh(TDBGridEh *grid, int creationIndex)
    : QObject(grid), m_grid(grid), m_creationIndex(creationIndex)
{}

int TColumnEh::Index() const
{
    return m_grid->IndexOfColumn(this);
}

void TColumnEh::SetIndex(int index)
{
    m_grid->MoveColumn(Index(), index);
}

void TColumnEh::SetFieldName(const QString &name)
{
    m_fieldName = name;
    // The cached field belongs to the old name and must go before changed, which has the header
    // read the caption again.
    m_cacheValid = false;
    changed();
}

TField *TColumnEh::Field() const
{
    // A null result is cached as well: a column first asked while the dataset was closed would
    // stay without a field, were it not for the grid's invalidateFields on opening and on a
    // changed layout. The pointer is borrowed from the dataset.
    if (!m_cacheValid) {
        TDataSet *ds = m_grid->DataSet();
        m_fieldCache = ds && !m_fieldName.isEmpty() ? ds->FindField(m_fieldName) : nullptr;
        m_cacheValid = true;
    }
    return m_fieldCache;
}

void TColumnEh::SetTitleCaption(const QString &caption)
{
    m_title = caption;
    changed();
}

void TColumnEh::SetWidth(int width)
{
    if (width < 0)
        width = 0;
    if (m_width == width)
        return;
    m_width = width;
    changed();
}

int TColumnEh::DefaultWidth() const
{
    // A width given to AddColumn wins. Otherwise it is the field's display width in average
    // characters plus 8 pixels, at least 24: with 7-pixel characters 10 of them give 10*7+8 = 78,
    // and 2 give 22, raised to 24. Without a field it is 64.
    if (m_designWidth > 0)
        return m_designWidth;
    if (TField *f = Field())
        return std::max(24, f->DisplayWidth() * m_grid->fontMetrics().averageCharWidth() + 8);
    return 64;
}

void TColumnEh::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    changed();
}

void TColumnEh::SetSortMarker(int marker)
{
    if (marker < smNoneEh || marker > smUpEh)
        marker = smNoneEh;
    if (m_sortMarker == marker)
        return;
    m_sortMarker = marker;
    changed();
}

void TColumnEh::SetColor(const QColor &color)
{
    m_color = color;
    changed();
}

void TColumnEh::SetTitleIcon(const QIcon &icon)
{
    m_titleIcon = icon;
    changed();
}

void TColumnEh::SetTitleFont(const QColor &color, int style)
{
    m_titleFontColor = color;
    m_titleFontStyle = style;
    changed();
}

bool TColumnEh::IsLookup() const
{
    TField *f = Field();
    return f && f->FieldKind() == fkLookup;
}

bool TColumnEh::CanModify() const
{
    // The checks run from column and grid over the dataset to the field. A lookup is changed
    // through its key fields, so it needs some; its own read-only flag is not asked.
    if (m_readOnly || m_grid->GridReadOnly())
        return false;
    TField *f = Field();
    if (!f || !f->DataSet() || !f->DataSet()->CanModify())
        return false;
    if (f->FieldKind() == fkLookup)
        return !f->KeyFields.isEmpty();
    return !f->ReadOnly() && f->FieldKind() == fkData;
}

void TColumnEh::changed()
{
    m_grid->columnChanged(this);
}

// ---- TDataSetModel ----

TDataSetModel::TDataSetModel(TDBGridEh *grid) : m_grid(grid) {}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    // m_rows is the count the view was last told, not the dataset's present one. The two may
    // differ for a while, so data checks the record count itself and syncRows brings them
    // together. Children of a cell have no rows, as the model is a flat table.
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_grid->ColumnCount();
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !Active())
        return {};
    TColumnEh *column = m_grid->Column(index.column());
    if (!column)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::CheckStateRole: {
        TField *f = column->Field();
        if (!f && role == Qt::DisplayRole && column->FieldName().isEmpty() && m_grid->OnGetCellText) {
            // a column without a field shows what the handler computes for the record
            TDataSet *ds = DataSet();
            if (index.row() >= ds->RecordCount())
                return {};
            QString text;
            ds->ReadRecordAt(index.row() + 1, [&] { m_grid->OnGetCellText(m_grid, column, text); });
            return text;
        }
        if (!f)
            return {};
        // A check box column answers only CheckStateRole and the others only the text roles, so no
        // cell shows both a box and a text.
        if ((role == Qt::CheckStateRole) != column->Checkboxes())
            return {};
        TDataSet *ds = DataSet();
        if (index.row() >= ds->RecordCount())
            return {}; // the view changed while the grid was not told (controls disabled)
        QVariant result;
        // The field answers for record row + 1 while the callback runs, so the value has to be
        // taken inside it: row 0 is record 1.
        ds->ReadRecordAt(index.row() + 1, [&] {
            if (role == Qt::CheckStateRole) {
                result = f->AsBoolean() ? Qt::Checked : Qt::Unchecked;
            } else if (role == Qt::DisplayRole) {
                // a memo cell shows its text on one line, never "(MEMO)"
                QString text = f->DataType() == ftMemo ? f->AsString().simplified() : f->DisplayText();
                if (m_grid->OnGetCellText)
                    m_grid->OnGetCellText(m_grid, column, text);
                result = text;
            } else {
                // Editing starts from the raw text, past the display format and OnGetCellText,
                // since setData hands the text back to SetText.
                result = f->Text();
            }
        });
        ++m_cellReads;
        return result;
    }
    case Qt::TextAlignmentRole: {
        TField *f = column->Field();
        if (f && f->IsNumeric())
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    case Qt::BackgroundRole: {
        // The handler goes first and is asked with the row's record loaded; when it answers false
        // the column's own colour applies, and without one the view's default.
        if (m_grid->OnGetCellBackground) {
            TDataSet *ds = DataSet();
            if (index.row() < ds->RecordCount()) {
                QColor color;
                bool changed = false;
                ds->ReadRecordAt(index.row() + 1,
                                 [&] { changed = m_grid->OnGetCellBackground(m_grid, column, color); });
                if (changed)
                    return color;
            }
        }
        if (column->Color().isValid())
            return column->Color();
        return {};
    }
    case Qt::FontRole: {
        if (!m_grid->OnGetCellFont)
            return {};
        TDataSet *ds = DataSet();
        if (index.row() >= ds->RecordCount())
            return {};
        QFont font = m_grid->font();
        bool changed = false;
        ds->ReadRecordAt(index.row() + 1, [&] { changed = m_grid->OnGetCellFont(m_grid, column, font); });
        return changed ? QVariant(font) : QVariant();
    }
    default:
        return {};
    }
}

bool TDataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !Active())
        return false;
    TColumnEh *column = m_grid->Column(index.column());
    if (!column || !column->CanModify())
        return false;
    TField *f = column->Field();
    if (f->FieldKind() == fkLookup)
        return false; // a lookup value is chosen from its list, not typed
    TDataSet *ds = DataSet();
    // The dataset may call back into CheckBrowseMode when it changes record or state. The flag
    // makes that call leave the editor alone while its value is still being written; the guard
    // lowers it on every way out.
    m_settingData = true;
    const auto done = qScopeGuard([this] { m_settingData = false; });
    try {
        // The cell may lie on another record than the current one, so the dataset goes there first
        // and into edit after that. The other way round, the edit would fall on the wrong record.
        if (ds->RecNo() != index.row() + 1)
            ds->SetRecNo(index.row() + 1);
        if (!IsEditState(ds->State()))
            ds->Edit();
        if (role == Qt::CheckStateRole)
            f->SetAsBoolean(value.toInt() == Qt::Checked);
        else if (role == Qt::EditRole)
            f->SetText(value.toString());
        else
            return false;
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole || !Active())
            return {};
        TDataSet *ds = DataSet();
        // Only the current record's row is marked, with a pencil in an edit state and a triangle
        // otherwise. The mark depends on the dataset alone, so scrolling and editing must emit
        // headerDataChanged to have it redrawn.
        if (ds->RecNo() != section + 1)
            return QString();
        return IsEditState(ds->State()) ? QStringLiteral("✎") : QStringLiteral("▸");
    }
    TColumnEh *column = m_grid->Column(section);
    if (!column)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // A title icon replaces the caption; DecorationRole returns it by the same condition. The
        // sort marker is part of the text and disappears with it.
        if (column->TitleImage() && !column->TitleIcon().isNull())
            return QString();
        QString title = column->TitleCaption();
        if (title.isEmpty())
            title = column->Field() ? column->Field()->DisplayLabel() : column->FieldName();
        if (column->SortMarker() == smDownEh)
            title += QStringLiteral(" ▼");
        else if (column->SortMarker() == smUpEh)
            title += QStringLiteral(" ▲");
        return title;
    }
    case Qt::DecorationRole:
        if (column->TitleImage() && !column->TitleIcon().isNull())
            return column->TitleIcon();
        return {};
    case Qt::ToolTipRole:
        if (!column->TitleHint().isEmpty())
            return column->TitleHint();
        return {};
    case Qt::ForegroundRole:
        if (column->TitleFontColor().isValid())
            return column->TitleFontColor();
        return {};
    case Qt::FontRole:
        // The style is a set of bits: 1 bold, 2 italic, 4 underline, 8 strike-out, so 5 is bold
        // and underlined. With 0 the header keeps its own font.
        if (column->TitleFontStyle() != 0) {
            QFont f = m_grid->horizontalHeader()->font();
            f.setBold(column->TitleFontStyle() & 1);
            f.setItalic(column->TitleFontStyle() & 2);
            f.setUnderline(column->TitleFontStyle() & 4);
            f.setStrikeOut(column->TitleFontStyle() & 8);
            return f;
        }
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    TColumnEh *column = m_grid->Column(index.column());
    // Boxes are toggled in place and other cells get an editor. A lookup without boxes gets
    // neither, in step with setData, which refuses it.
    if (column && Active() && column->CanModify()) {
        if (column->Checkboxes())
            result |= Qt::ItemIsUserCheckable;
        else if (!column->IsLookup())
            result |= Qt::ItemIsEditable;
    }
    return result;
}

void TDataSetModel::ColumnsChanged()
{
    // A full reset, as the number and meaning of the columns may have changed. It makes the view
    // lose its current cell and selection, which is why MoveColumn and EndLayout read the selected
    // column before and restore it after.
    beginResetModel();
    m_rows = Active() ? DataSet()->RecordCount() : 0;
    endResetModel();
}

void TDataSetModel::ActiveChanged()
{
    // The order matters: the cached fields go first, as the dataset may have new ones; a grid with
    // no columns then makes its own, so that the reset already announces them; widths and
    // visibility follow, and only then is there a cell for SyncToDataSet to go to.
    m_grid->invalidateFields();
    if (Active() && m_grid->ColumnCount() == 0)
        m_grid->CreateDefaultColumns();
    beginResetModel();
    m_rows = Active() ? DataSet()->RecordCount() : 0;
    endResetModel();
    m_grid->applyColumns();
    m_grid->LinkActiveChanged(Active());
    m_grid->SyncToDataSet();
}

void TDataSetModel::syncRows()
{
    // Rows are added or removed only at the end, whichever record really came or went: from 5 to 7
    // records inserts rows 5 and 6, from 7 to 4 removes rows 4 to 6. DataSetChanged then refreshes
    // the contents. Unlike a reset this keeps the selection in the remaining rows.
    const int n = Active() ? DataSet()->RecordCount() : 0;
    if (n > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, n - 1);
        m_rows = n;
        endInsertRows();
    } else if (n < m_rows) {
        beginRemoveRows(QModelIndex(), n, m_rows - 1);
        m_rows = n;
        endRemoveRows();
    }
}

void TDataSetModel::DataSetChanged()
{
    syncRows();
    if (m_rows > 0 && columnCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
    Q_EMIT headerDataChanged(Qt::Vertical, 0, std::max(0, m_rows - 1));
    m_grid->SyncToDataSet();
}

void TDataSetModel::DataSetScrolled(int distance)
{
    (void)distance;
    // A move changes no values, so only the record mark in the row header is redrawn, for all rows
    // because the old position is not known here.
    syncRows();
    Q_EMIT headerDataChanged(Qt::Vertical, 0, std::max(0, m_rows - 1));
    m_grid->SyncToDataSet();
}

void TDataSetModel::LayoutChanged()
{
    m_grid->invalidateFields();
    ColumnsChanged();
    m_grid->applyColumns();
    m_grid->SyncToDataSet();
}

void TDataSetModel::RecordChanged(TField *field)
{
    (void)field;
    if (!Active())
        return;
    const int row = DataSet()->RecNo() - 1;
    if (row >= 0 && row < m_rows && columnCount() > 0)
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TDataSetModel::CheckBrowseMode()
{
    QWidget *editor = m_grid->m_editor;
    // m_settingData means the editor's value is being written at this moment, m_checking that this
    // call came out of the closing below; going on in either case would start a second commit
    // inside the first.
    if (!editor || m_settingData || m_checking || !Active())
        return;
    // Left open, the editor would be committed by the view once the current
    // cell follows the dataset: into the record the dataset has just left,
    // moving it back there.
    m_checking = true;
    const auto done = qScopeGuard([this] { m_checking = false; });
    TDataSet *ds = DataSet();
    // Read before the editor is closed, because committing it can put the record into edit. Only a
    // record that was browsing until then is posted below; one that was already being edited keeps
    // its state.
    const bool browsing = ds->State() == dsBrowse;
    auto *line = qobject_cast<QLineEdit *>(editor);
    // An untouched line is dropped without writing, so that opening an editor and moving on does
    // not change the record. Editors of another kind cannot be asked and are committed.
    m_grid->CloseEditor(!line || line->isModified());
    // a record put into edit by the editor is posted before the dataset goes on
    if (browsing && IsEditState(ds->State()))
        ds->Post();
}

void TDataSetModel::EditingChanged()
{
    if (!Active())
        return;
    const int row = DataSet()->RecNo() - 1;
    if (row >= 0 && row < m_rows)
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

// ---- TDBGridEh ----

TDBGridEh::TDBGridEh(QWidget *parent) : TDBGridEh(parent, {}) {}

TDBGridEh::TDBGridEh(QWidget *parent, const std::function<QHeaderView *(TDBGridEh *grid)> &makeTitleHeader)
    : QTableView(parent), m_model(std::make_unique<TDataSetModel>(this))
{
    // before the model: the header is bound to it once, with the vertical one
    if (makeTitleHeader)
        if (QHeaderView *header = makeTitleHeader(this))
            setHorizontalHeader(header);
    setModel(m_model.get());
    setItemDelegate(new TGridDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setCornerButtonEnabled(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(8);
    verticalHeader()->setMinimumWidth(14);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    wireTitleHeader();
    applyRowHeight();
}

void TDBGridEh::SetTitleHeader(QHeaderView *header)
{
    setHorizontalHeader(header);
    wireTitleHeader();
}

void TDBGridEh::wireTitleHeader()
{
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    horizontalHeader()->setStretchLastSection(false);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TDBGridEh::sectionResized);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &TDBGridEh::headerSectionMoved);
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &pos) { TitleMenuRequested(horizontalHeader()->mapToGlobal(pos)); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        if (OnTitleClick)
            OnTitleClick(this, Column(logical));
    });
}

TDBGridEh::~TDBGridEh()
{
    // The model is a data link: detach it before the columns go.
    m_model->SetDataSource(nullptr);
    // The model is a member and dies before the QTableView base, so the view has to let go of it
    // here.
    setModel(nullptr);
}

void TDBGridEh::SetDataSource(TDataSource *source)
{
    // Set before the link: its callbacks reach the dataset through the grid's DataSet, which reads
    // m_source.
    m_source = source;
    m_model->SetDataSource(source);
    if (!source) {
        invalidateFields();
        m_model->ColumnsChanged();
    }
}

TDataSet *TDBGridEh::DataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

TColumnEh *TDBGridEh::Column(int index) const
{
    if (index < 0 || index >= ColumnCount())
        return nullptr;
    return m_columns[std::size_t(index)].get();
}

TColumnEh *TDBGridEh::AddColumn(const QString &fieldName, const QString &title, int width)
{
    // Numbers go up with each added column, so ColumnsByCreation gives the order of adding even
    // after columns were moved.
    auto column = std::unique_ptr<TColumnEh>(new TColumnEh(this, m_nextCreation++));
    TColumnEh *c = column.get();
    c->m_fieldName = fieldName;
    c->m_title = title;
    m_columns.push_back(std::move(column));
    // A width of 0 or less asks for the default one. The field name is set above because
    // DefaultWidth finds the field by it. m_designWidth then keeps the width as passed, for later
    // calls of DefaultWidth.
    c->m_width = width > 0 ? width : c->DefaultWidth();
    c->m_designWidth = width;
    if (!InLayout()) {
        m_model->ColumnsChanged();
        applyColumns();
        SyncToDataSet();
    }
    return c;
}

void TDBGridEh::RemoveColumn(TColumnEh *column)
{
    const int i = IndexOfColumn(column);
    if (i < 0)
        return;
    auto owned = std::move(m_columns[std::size_t(i)]);
    m_columns.erase(m_columns.begin() + i);
    owned->setParent(nullptr);
    if (!InLayout()) {
        m_model->ColumnsChanged();
        applyColumns();
    }
}

void TDBGridEh::ClearColumns()
{
    m_columns.clear();
    if (!InLayout())
        m_model->ColumnsChanged();
}

void TDBGridEh::CreateDefaultColumns()
{
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    // The lock turns one view update for each column into a single one in EndLayout.
    BeginLayout();
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField *f = ds->Fields(i);
        if (f->Visible())
            AddColumn(f->FieldName(), f->DisplayLabel());
    }
    EndLayout();
}

void TDBGridEh::MoveColumn(int from, int to)
{
    const int n = ColumnCount();
    if (from < 0 || from >= n)
        return;
    // The target is the index after the move and is clamped, while a wrong source is ignored. From
    // 0 to 2 in A B C D: taking A out leaves B C D, and inserting at 2 gives B C A D.
    to = std::clamp(to, 0, n - 1);
    if (from == to)
        return;
    TColumnEh *current = Column(SelectedIndex());
    auto moving = std::move(m_columns[std::size_t(from)]);
    m_columns.erase(m_columns.begin() + from);
    m_columns.insert(m_columns.begin() + to, std::move(moving));
    if (InLayout())
        return;
    m_model->ColumnsChanged();
    applyColumns();
    if (current)
        SetSelectedIndex(IndexOfColumn(current));
    SyncToDataSet();
}

int TDBGridEh::IndexOfColumn(const TColumnEh *column) const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (m_columns[std::size_t(i)].get() == column)
            return i;
    return -1;
}

QList<TColumnEh *> TDBGridEh::ColumnsByCreation() const
{
    QList<TColumnEh *> list;
    for (const auto &c : m_columns)
        list.append(c.get());
    std::stable_sort(list.begin(), list.end(),
                     [](TColumnEh *a, TColumnEh *b) { return a->CreationIndex() < b->CreationIndex(); });
    return list;
}

int TDBGridEh::SelectedIndex() const
{
    const QModelIndex current = currentIndex();
    if (current.isValid())
        return current.column();
    // Without a current cell, as in an empty table or after a reset, the last column set or
    // visited answers. It is kept in a property; unset it reads as 0.
    return m_columns.empty() ? -1 : property("zrnSelectedIndex").toInt();
}

void TDBGridEh::SetSelectedIndex(int index)
{
    if (index < 0 || index >= ColumnCount())
        return;
    setProperty("zrnSelectedIndex", index);
    // The row stays where it is, or comes from the dataset's record when there is no current cell.
    // With no row at all only the property is set, and SyncToDataSet uses it later.
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    if (row < 0 && DataSet() && DataSet()->Active())
        row = DataSet()->RecNo() - 1;
    if (row >= 0 && row < m_model->rowCount()) {
        // NoUpdate moves the current cell without touching the selection, and m_syncing keeps
        // currentChanged from moving the dataset.
        m_syncing = true;
        selectionModel()->setCurrentIndex(m_model->index(row, index), QItemSelectionModel::NoUpdate);
        m_syncing = false;
    }
}

TField *TDBGridEh::SelectedField() const
{
    TColumnEh *c = Column(SelectedIndex());
    return c ? c->Field() : nullptr;
}

void TDBGridEh::BeginLayout()
{
    ++m_layoutLock;
}

void TDBGridEh::EndLayout()
{
    // Calls nest and only the outermost one rebuilds the view; one too many is ignored and cannot
    // make the count negative.
    if (m_layoutLock <= 0 || --m_layoutLock > 0)
        return;
    // Read before the reset. If columns have gone, the last one is taken: index 4 with 3 columns
    // left becomes 2. With none left the result is 0, which SetSelectedIndex ignores.
    const int selected = SelectedIndex();
    m_model->ColumnsChanged();
    applyColumns();
    applyRowHeight();
    SetSelectedIndex(std::max(0, std::min(selected, ColumnCount() - 1)));
    SyncToDataSet();
}

void TDBGridEh::SetRowHeight(int height)
{
    m_rowHeight = std::max(0, height);
    if (!InLayout())
        applyRowHeight();
}

int TDBGridEh::DefaultRowHeight() const
{
    return fontMetrics().height() + 4;
}

void TDBGridEh::SetRowLines(int lines)
{
    m_rowLines = std::max(0, lines);
    if (!InLayout())
        applyRowHeight();
}

void TDBGridEh::SetAutoFitColWidths(bool on)
{
    m_autoFit = on;
    horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Stretch : QHeaderView::Interactive);
}

void TDBGridEh::SetColor(const QColor &color)
{
    m_color = color;
    QPalette p = palette();
    // An invalid colour brings back the application's base colour and not the grid palette's,
    // which may still hold the colour set before.
    p.setColor(QPalette::Base, color.isValid() ? color : QApplication::palette().color(QPalette::Base));
    setPalette(p);
}

QColor TDBGridEh::Color() const
{
    return m_color.isValid() ? m_color : palette().color(QPalette::Base);
}

QColor TDBGridEh::InfoBackgroundColor()
{
    return QApplication::palette().color(QPalette::ToolTipBase);
}

void TDBGridEh::SetMultiSelect(bool on)
{
    m_multiSelect = on;
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TDBGridEh::SetRowSelect(bool on)
{
    m_rowSelect = on;
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TDBGridEh::SetGridReadOnly(bool on)
{
    m_readOnly = on;
    viewport()->update();
}

void TDBGridEh::SetHighlightColor(const QColor &color)
{
    m_highlight = color;
    viewport()->update();
}

// ---- selection ----

TGridSelectionType TDBGridEh::SelectionType() const
{
    const QItemSelectionModel *sm = selectionModel();
    if (!sm || !sm->hasSelection())
        return gstNone;
    const int rows = m_model->rowCount();
    const int cols = m_model->columnCount();
    const QItemSelection selection = sm->selection();
    // Everything in one range is gstAll, but only with more than one row; a single record selected
    // across 3 columns falls through to gstRecordBookmarks. A single cell is no more than the
    // current cell and counts as none.
    if (selection.size() == 1) {
        const QItemSelectionRange &r = selection.first();
        if (r.top() == 0 && r.bottom() == rows - 1 && r.left() == 0 && r.right() == cols - 1 && rows > 1)
            return gstAll;
        if (r.top() == r.bottom() && r.left() == r.right())
            return gstNone;
    }
    bool allFullRows = true, allFullColumns = true;
    for (const QItemSelectionRange &r : selection) {
        // The selection counts as rows or columns only when each of its ranges spans the full
        // width or height. Rows are tested first, so they win when both hold.
        allFullRows = allFullRows && r.left() == 0 && r.right() == cols - 1;
        allFullColumns = allFullColumns && r.top() == 0 && r.bottom() == rows - 1;
    }
    if (allFullRows)
        return gstRecordBookmarks;
    if (allFullColumns)
        return gstColumns;
    return gstRectangle;
}

QList<int> TDBGridEh::SelectedRecNos() const
{
    // The set drops rows that several ranges share and sorts the rest: ranges over rows 4 to 5 and
    // row 1 give 2, 5, 6.
    std::set<int> rows;
    if (const QItemSelectionModel *sm = selectionModel())
        for (const QItemSelectionRange &r : sm->selection())
            for (int row = r.top(); row <= r.bottom(); ++row)
                rows.insert(row + 1);
    return QList<int>(rows.begin(), rows.end());
}

bool TDBGridEh::SelectedRect(int *topRecNo, int *bottomRecNo, int *left, int *right) const
{
    const QItemSelectionModel *sm = selectionModel();
    if (!sm || !sm->hasSelection())
        return false;
    // This finds the smallest rectangle round all the ranges, cells between them included. Rows
    // become record numbers by adding 1, columns stay counted from 0; without a selection the
    // outputs are not touched.
    int t = INT_MAX, b = -1, l = INT_MAX, rr = -1;
    for (const QItemSelectionRange &r : sm->selection()) {
        t = std::min(t, r.top());
        b = std::max(b, r.bottom());
        l = std::min(l, r.left());
        rr = std::max(rr, r.right());
    }
    *topRecNo = t + 1;
    *bottomRecNo = b + 1;
    *left = l;
    *right = rr;
    return true;
}

QList<int> TDBGridEh::SelectedColumnIndexes() const
{
    std::set<int> cols;
    if (const QItemSelectionModel *sm = selectionModel())
        for (const QItemSelectionRange &r : sm->selection())
            for (int c = r.left(); c <= r.right(); ++c)
                cols.insert(c);
    return QList<int>(cols.begin(), cols.end());
}

void TDBGridEh::ResetSelection()
{
    if (selectionModel())
        selectionModel()->clearSelection();
}

void TDBGridEh::SelectAllRows()
{
    ResetSelection();
    const int rows = m_model->rowCount(), cols = m_model->columnCount();
    if (rows == 0 || cols == 0)
        return;
    selectionModel()->select(QItemSelection(m_model->index(0, 0), m_model->index(rows - 1, cols - 1)),
                             QItemSelectionModel::Select);
}

void TDBGridEh::SelectRecNos(const QList<int> &recNos)
{
    ResetSelection();
    const int cols = m_model->columnCount();
    if (cols == 0)
        return;
    QItemSelection selection;
    for (int recNo : recNos)
        if (recNo >= 1 && recNo <= m_model->rowCount())
            selection.select(m_model->index(recNo - 1, 0), m_model->index(recNo - 1, cols - 1));
    selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TDBGridEh::SelectRect(int topRecNo, int bottomRecNo, int left, int right)
{
    ResetSelection();
    const int rows = m_model->rowCount(), cols = m_model->columnCount();
    topRecNo = std::clamp(topRecNo, 1, rows);
    bottomRecNo = std::clamp(bottomRecNo, 1, rows);
    left = std::clamp(left, 0, cols - 1);
    right = std::clamp(right, 0, cols - 1);
    if (rows == 0 || cols == 0)
        return;
    selectionModel()->select(
        QItemSelection(m_model->index(topRecNo - 1, left), m_model->index(bottomRecNo - 1, right)),
        QItemSelectionModel::Select);
}

// ---- editing ----

bool TDBGridEh::Editing() const
{
    return state() == QAbstractItemView::EditingState && m_editor;
}

void TDBGridEh::OpenEditor(bool selectAll)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // edit has the delegate make the editor, which sets m_editor. For a cell that cannot be edited
    // the pointer stays null and nothing is selected.
    if (!Editing())
        edit(current);
    if (auto *line = qobject_cast<QLineEdit *>(m_editor.data())) {
        if (selectAll)
            line->selectAll();
    }
}

void TDBGridEh::CloseEditor(bool commit)
{
    if (!m_editor)
        return;
    QWidget *editor = m_editor;
    // Commit comes first, because closeEditor releases the widget without writing. commitData goes
    // through the delegate to the model's setData.
    if (commit)
        commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QString TDBGridEh::EditorText() const
{
    if (auto *line = qobject_cast<QLineEdit *>(m_editor.data()))
        return line->text();
    return QString();
}

QWidget *TDBGridEh::InplaceEditor() const
{
    return Editing() ? m_editor.data() : nullptr;
}

// ---- clipboard ----

QList<TColumnEh *> TDBGridEh::visibleColumnsBetween(int left, int right) const
{
    QList<TColumnEh *> list;
    for (int i = std::max(0, left); i <= right && i < ColumnCount(); ++i)
        if (Column(i)->Visible())
            list.append(Column(i));
    return list;
}

QString TDBGridEh::SelectionText() const
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return QString();
    QList<int> recNos;
    QList<TColumnEh *> columns;
    switch (SelectionType()) {
    case gstNone: {
        TField *f = SelectedField();
        return f ? f->Text() : QString();
    }
    case gstRecordBookmarks:
        recNos = SelectedRecNos();
        columns = visibleColumnsBetween(0, ColumnCount() - 1);
        break;
    case gstRectangle: {
        // Ranges that lie apart are copied as the one rectangle around them. t and b are record
        // numbers, l and r column indexes.
        int t, b, l, r;
        SelectedRect(&t, &b, &l, &r);
        for (int i = t; i <= b; ++i)
            recNos.append(i);
        columns = visibleColumnsBetween(l, r);
        break;
    }
    case gstColumns:
        for (int i = 1; i <= ds->RecordCount(); ++i)
            recNos.append(i);
        for (int c : SelectedColumnIndexes())
            if (Column(c)->Visible())
                columns.append(Column(c));
        break;
    case gstAll:
        for (int i = 1; i <= ds->RecordCount(); ++i)
            recNos.append(i);
        columns = visibleColumnsBetween(0, ColumnCount() - 1);
        break;
    }
    QStringList lines;
    for (int recNo : recNos) {
        QStringList cells;
        ds->ReadRecordAt(recNo, [&] {
            for (TColumnEh *c : columns)
                cells.append(c->Field() ? c->Field()->Text() : QString());
        });
        lines.append(cells.join(QLatin1Char('\t')));
    }
    // Two records with the cells a, b and c, d give a, tab, b, CR LF, c, tab, d, CR LF. A single
    // record gets no line end, so one cell pastes elsewhere as plain text; PasteText drops the
    // empty last line again.
    return lines.join(QStringLiteral("\r\n")) + (lines.size() > 1 ? QStringLiteral("\r\n") : QString());
}

void TDBGridEh::CopySelection()
{
    auto *mime = new QMimeData;
    mime->setText(SelectionText());
    QGuiApplication::clipboard()->setMimeData(mime);
}

int TDBGridEh::PasteText(const QString &text)
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || text.isEmpty())
        return 0;
    // Split at LF with a CR before it cut off, so both kinds of line ends work. The end of the
    // last line leaves an empty entry, which must go or it would be pasted as one more record; a
    // lone empty line stays.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    const QList<TColumnEh *> columns = visibleColumnsBetween(std::max(0, SelectedIndex()), ColumnCount() - 1);
    int written = 0;
    // While controls are disabled SyncToDataSet does nothing, so the current cell does not follow
    // each record. Every way out from here must enable them again.
    ds->DisableControls();
    try {
        for (int i = 0; i < lines.size(); ++i) {
            // The first line goes into the current record, each further one into the next, and
            // past the end new records are appended. Three lines pasted on record 4 of 5 change 4
            // and 5 and add one. A record already being edited takes the first line as it is.
            if (!IsEditState(ds->State())) {
                if (ds->IsEmpty())
                    ds->Append();
                else if (i == 0)
                    ds->Edit();
                else {
                    ds->Next();
                    if (ds->Eof())
                        ds->Append();
                    else
                        ds->Edit();
                }
            }
            const QStringList cells = lines[i].split(QLatin1Char('\t'));
            for (int j = 0; j < cells.size() && j < columns.size(); ++j) {
                TColumnEh *c = columns[j];
                // A column that cannot be changed uses up its cell, so the rest stay under their
                // columns. Cells beyond the last column are dropped.
                if (c->CanModify() && !c->IsLookup())
                    c->Field()->SetText(cells[j]);
            }
            ds->Post();
            ++written;
        }
    } catch (...) {
        // Only the record in hand is cancelled; the lines posted before it stay. The exception
        // goes on to the caller.
        if (IsEditState(ds->State()))
            ds->Cancel();
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
    return written;
}

void TDBGridEh::PasteFromClipboard()
{
    PasteText(QGuiApplication::clipboard()->text());
}

// ---- current record ----

void TDBGridEh::SyncToDataSet()
{
    TDataSet *ds = DataSet();
    // m_syncing breaks the circle between this method and currentChanged, as each moves the
    // other's side.
    if (m_syncing || !ds || !ds->Active() || ds->ControlsDisabled())
        return;
    const int recNo = ds->RecNo();
    if (recNo < 1 || recNo > m_model->rowCount() || ColumnCount() == 0)
        return;
    int column = SelectedIndex();
    if (column < 0 || column >= ColumnCount())
        column = 0;
    const QModelIndex target = m_model->index(recNo - 1, column);
    if (currentIndex() == target)
        return;
    m_syncing = true;
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    m_syncing = false;
    scrollTo(target);
}

void TDBGridEh::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        setProperty("zrnSelectedIndex", current.column());
    TDataSet *ds = DataSet();
    if (m_syncing || !current.isValid() || !ds || !ds->Active())
        return;
    if (ds->RecNo() == current.row() + 1)
        return;
    m_syncing = true;
    try {
        ds->SetRecNo(current.row() + 1);
    } catch (const std::exception &e) {
        // The flag must be down before SyncToDataSet, which would otherwise return at once and
        // leave the current cell on a row that is not the dataset's record. With it down, a
        // refused move puts the cell back.
        m_syncing = false;
        ShowErrorMsg(QString::fromUtf8(e.what()));
        SyncToDataSet();
        return;
    }
    m_syncing = false;
}

QString TDBGridEh::ColumnKey(const TColumnEh *column) const
{
    return column->FieldName().isEmpty() ? column->TitleCaption() : column->FieldName();
}

void TDBGridEh::LinkActiveChanged(bool active)
{
    (void)active;
}

void TDBGridEh::TitleMenuRequested(const QPoint &globalPos)
{
    if (OnTitleMenu)
        OnTitleMenu(this, globalPos);
}

// ---- view upkeep ----

void TDBGridEh::invalidateFields()
{
    for (const auto &c : m_columns)
        c->m_cacheValid = false;
}

void TDBGridEh::applyColumns()
{
    // setColumnHidden and setColumnWidth raise sectionResized, which would write the applied sizes
    // back into the columns; m_applying stops that.
    m_applying = true;
    for (int i = 0; i < ColumnCount(); ++i) {
        TColumnEh *c = Column(i);
        setColumnHidden(i, !c->Visible());
        if (!m_autoFit)
            setColumnWidth(i, c->Width());
    }
    m_applying = false;
}

void TDBGridEh::applyRowHeight()
{
    // With a font height of 16 the default is 20. Three text lines need at least 3*16+4 = 52, so a
    // set height of 40 is raised to 52 and one of 60 is kept.
    int h = m_rowHeight > 0 ? m_rowHeight : DefaultRowHeight();
    if (m_rowLines > 1)
        h = std::max(h, m_rowLines * fontMetrics().height() + 4);
    verticalHeader()->setDefaultSectionSize(h);
}

void TDBGridEh::columnChanged(TColumnEh *column)
{
    if (InLayout())
        return;
    const int i = IndexOfColumn(column);
    if (i < 0)
        return;
    m_applying = true;
    setColumnHidden(i, !column->Visible());
    if (!m_autoFit && columnWidth(i) != column->Width() && column->Visible())
        setColumnWidth(i, column->Width());
    m_applying = false;
    Q_EMIT m_model->headerDataChanged(Qt::Horizontal, i, i);
}

void TDBGridEh::sectionResized(int logical, int oldSize, int newSize)
{
    (void)oldSize;
    if (m_applying || newSize <= 0)
        return; // hiding a column sets its section to 0; the column keeps its width
    if (TColumnEh *c = Column(logical))
        c->m_width = newSize;
}

void TDBGridEh::headerSectionMoved(int logical, int oldVisual, int newVisual)
{
    (void)logical;
    // The columns' order is the grid's own: put the header back and move the column.
    QHeaderView *header = horizontalHeader();
    // Blocked so that putting the section back does not call this method again.
    const bool blocked = header->blockSignals(true);
    header->moveSection(newVisual, oldVisual);
    header->blockSignals(blocked);
    // Since the header is put back each time, visual and logical positions agree and oldVisual is
    // the index in the column list.
    MoveColumn(oldVisual, newVisual);
}
