// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/grids/gridutils.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themesintf.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

#include <array>
#include <utility>
#include <vector>

namespace {

// The table name of a client dataset table (its property "TableName"); empty
// for other datasets, which then match any table name.
QString gridUtilsTableName(TDataSet *ds)
{
    const QVariant v = ds->property("TableName");
    // QObject::property gives an invalid variant when the dataset has no such property.
    return v.isValid() ? v.toString() : QString();
}

// Names compare without regard to case. The table counts only when both sides know it: asked for
// table "ORDERS", a field whose dataset has no table name still matches by field name alone.
bool gridUtilsFieldMatches(TField *f, const QString &fieldName, const QString &tableName)
{
    if (!f || f->FieldName().compare(fieldName, Qt::CaseInsensitive) != 0)
        return false;
    if (tableName.isEmpty() || !f->DataSet())
        return true;
    const QString table = gridUtilsTableName(f->DataSet());
    return table.isEmpty() || table.compare(tableName, Qt::CaseInsensitive) == 0;
}

// The nearest form of the control that offers the interface (borrowed form,
// counted reference).
template <typename I> ComPtr<I> gridUtilsHostInterface(QWidget *control)
{
    ComPtr<I> result;
    // The walk starts at the control itself and goes on past forms that lack the interface, so an
    // outer form can answer for an inner one.
    for (QWidget *w = control; w; w = w->parentWidget())
        if (auto *form = dynamic_cast<IThemeForm *>(w))
            if (Supports(form, result))
                return result;
    return nullptr;
}

// `left` and `right` are inclusive column indexes, hidden columns counted; values outside the grid
// are clipped.
QList<TColumnEh *> gridUtilsVisibleColumns(TDBGridEh *grid, int left = 0, int right = INT_MAX)
{
    QList<TColumnEh *> list;
    for (int i = std::max(0, left); i < grid->ColumnCount() && i <= right; ++i)
        if (grid->Column(i)->Visible())
            list.append(grid->Column(i));
    return list;
}

// Indexes for which the grid has no column are dropped, so the result can be shorter than the
// input.
QList<TColumnEh *> gridUtilsColumns(TDBGridEh *grid, const QList<int> &indexes)
{
    QList<TColumnEh *> list;
    for (int i : indexes)
        if (TColumnEh *c = grid->Column(i))
            list.append(c);
    return list;
}

// Turns record numbers into bookmarks before the caller changes any record. Numbers shift on
// deletion: after deleting record 2, the old record 3 is number 2. Reading the bookmarks moves the
// dataset and leaves it on the last one read.
QList<TBookmark> gridUtilsBookmarks(TDataSet *ds, const QList<int> &recNos)
{
    QList<TBookmark> list;
    for (int recNo : recNos) {
        ds->SetRecNo(recNo);
        list.append(ds->GetBookmark());
    }
    return list;
}

// Clears one column's value in the current record (the key field of a lookup).
void gridUtilsClearColumn(TColumnEh *column)
{
    if (!column->CanModify())
        return;
    TField *f = column->Field();
    TDataSet *ds = f->DataSet();
    if (f->FieldKind() == fkLookup) {
        // With several key fields, such as "A;B", just the first one is cleared.
        f = ds->FindField(f->KeyFields.section(QLatin1Char(';'), 0, 0));
        if (!f)
            return;
    }
    if (!IsEditState(ds->State()))
        ds->Edit();
    // Edit may not have taken effect, so the state is checked again before the field is touched.
    if (ds->CanModify() && IsEditState(ds->State()))
        f->Clear();
}

// Clears all columns first and posts once per record. If no column could be modified and the
// record was not being edited, nothing is posted.
void gridUtilsClearRecord(TDataSet *ds, const QList<TColumnEh *> &columns)
{
    for (TColumnEh *c : columns)
        gridUtilsClearColumn(c);
    if (IsEditState(ds->State()))
        ds->Post();
}

// Runs `body` with the dataset's controls disabled and an update bracket of
// the host window around it.
template <typename Body> bool gridUtilsWithUpdate(TDBGridEh *grid, Body &&body)
{
    ComPtr<IZRNUpdatable> updatable = gridUtilsHostInterface<IZRNUpdatable>(grid);
    if (updatable)
        updatable->BeginUpdate();
    // The destructor ends the update on every way out of `body`, early returns and exceptions
    // included. `updatable` is declared before `end` and so is destroyed after it, which keeps the
    // raw pointer valid.
    struct TEnd
    {
        IZRNUpdatable *u;
        ~TEnd()
        {
            if (u)
                u->EndUpdate();
        }
    } end{updatable.get()};
    return body();
}

// Pairs DisableControls with EnableControls over a scope; the dataset must not be null. The users
// below create it after their checks and questions, so a refused action does not touch the
// controls.
struct TGridControlsDisabled
{
    explicit TGridControlsDisabled(TDataSet *ds) : m_ds(ds) { m_ds->DisableControls(); }
    ~TGridControlsDisabled() { m_ds->EnableControls(); }
    TDataSet *m_ds;
};

} // namespace

// ---- fields behind controls ----

TDBGridEh *GridOfControl(QWidget *control)
{
    // The control itself counts, and so does anything nested in a grid, such as a cell editor.
    for (QWidget *w = control; w; w = w->parentWidget())
        if (auto *grid = qobject_cast<TDBGridEh *>(w))
            return grid;
    return nullptr;
}

// Tries the most specific source first: a column's field, then a data control's own field, then
// the selected field of the grid around the widget. The data control must be tested before the
// grid, or one placed inside a grid would yield the grid's selected field instead of its own.
TField *GetControlField(QObject *control)
{
    if (!control)
        return nullptr;
    if (auto *column = qobject_cast<TColumnEh *>(control))
        return column->Field();
    auto *widget = qobject_cast<QWidget *>(control);
    if (!widget)
        return nullptr;
    if (auto *db = dynamic_cast<TDBControl *>(widget))
        return db->Field();
    if (TDBGridEh *grid = GridOfControl(widget))
        return grid->SelectedField();
    return nullptr;
}

// `field` is written in both cases and is null when the result is false.
bool TryGetControlField(QObject *control, TField *&field)
{
    field = GetControlField(control);
    return field != nullptr;
}

// Null both when the control has no field and when its field has no dataset.
TDataSet *GetControlDataset(QObject *control)
{
    TField *f = GetControlField(control);
    return f ? f->DataSet() : nullptr;
}

QString GetControlHintName(QWidget *control, bool useName)
{
    if (!control)
        return QString();
    QString hint = control->toolTip();
    // The part after the first bar is used: "Save|Save the record" gives "Save the record". A hint
    // without a bar is taken whole, and "Save|" is empty, which leads to the object name if
    // `useName` is set.
    const int bar = hint.indexOf(QLatin1Char('|'));
    if (bar >= 0)
        hint = hint.mid(bar + 1);
    hint = hint.trimmed();
    if (hint.isEmpty() && useName)
        return control->objectName();
    return hint;
}

// The search starts above the control, so the control itself is not a match. Classes derived from
// `type` match too; `parent` is null when none is found.
bool FindParentOfClass(QWidget *control, const QMetaObject &type, QWidget *&parent)
{
    for (QWidget *w = control ? control->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w->metaObject()->inherits(&type)) {
            parent = w;
            return true;
        }
    parent = nullptr;
    return false;
}

// Searches depth first in child order and stops at the first match. A grid is asked for the field
// in its whole dataset, other widgets for the field they show. `control` is null when nothing is
// found.
bool FindFieldControl(QWidget *parent, const QString &fieldName, const QString &tableName, QWidget *&control)
{
    control = nullptr;
    if (!parent)
        return false;
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // isHidden tells whether the widget itself was hidden, not its parents, so controls on a
        // form that is not shown yet are still found. Child windows are left out.
        if (!w || w->isHidden() || w->isWindow())
            continue;
        if (auto *grid = qobject_cast<TDBGridEh *>(w)) {
            TDataSet *ds = grid->DataSet();
            if (ds && gridUtilsFieldMatches(ds->FindField(fieldName), fieldName, tableName)) {
                control = grid;
                return true;
            }
            // The inside of a grid is not searched: GetControlField would answer for its child
            // widgets with whatever field is selected at the moment.
            continue;
        }
        if (gridUtilsFieldMatches(GetControlField(w), fieldName, tableName)) {
            control = w;
            return true;
        }
        if (dynamic_cast<TDBControl *>(w) == nullptr && FindFieldControl(w, fieldName, tableName, control))
            return true;
    }
    return false;
}

// Finds the widget a popup menu was opened for. The first menu among the item's associated objects
// decides; toolbars and other objects are passed over.
bool GetPopupControl(QAction *item, QWidget *&control)
{
    control = nullptr;
    if (!item)
        return false;
    for (QObject *o : item->associatedObjects()) {
        auto *menu = qobject_cast<QMenu *>(o);
        if (!menu)
            continue;
        // Up to the top menu of a sub-menu chain.
        for (QMenu *m = menu; m; m = qobject_cast<QMenu *>(m->parentWidget())) {
            // A "popupControl" property found at any level of the chain wins over the parent
            // widget of the top menu.
            if (auto *w = qobject_cast<QWidget *>(m->property("popupControl").value<QObject *>())) {
                control = w;
                return true;
            }
            // When the loop ends without a property, `menu` is the topmost menu, whose parent
            // widget is the fallback below.
            menu = m;
        }
        control = menu->parentWidget();
        return control != nullptr;
    }
    return false;
}

// ---- columns and markers ----

TColumnEh *FindGridColumn(TDBGridEh *grid, const QString &fieldName)
{
    // A null grid simply gives no column; the first match wins if two columns show the same field.
    for (int i = 0; grid && i < grid->ColumnCount(); ++i)
        if (grid->Column(i)->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return grid->Column(i);
    return nullptr;
}

// Field names are tried over all columns before any caption, so a column with field CODE is
// preferred to an earlier one that is merely titled "CODE".
TColumnEh *FindGridColumnByName(TDBGridEh *grid, const QString &name)
{
    if (TColumnEh *c = FindGridColumn(grid, name))
        return c;
    for (int i = 0; grid && i < grid->ColumnCount(); ++i)
        if (grid->Column(i)->TitleCaption().compare(name, Qt::CaseInsensitive) == 0)
            return grid->Column(i);
    return nullptr;
}

// The leftmost column with a down marker decides; `fieldName` is cleared when there is none.
bool GetDownSortField(TDBGridEh *grid, QString &fieldName)
{
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Column(i)->SortMarker() == smDownEh) {
            fieldName = grid->Column(i)->FieldName();
            return true;
        }
    fieldName.clear();
    return false;
}

// Adds a marker without removing others, so a caller that wants a single one runs
// ClearDownSortMarkers first. The name must match in case here, unlike in FindGridColumn. An empty
// name is refused because it would match a column without a field name.
void SetDownSortMarker(TDBGridEh *grid, const QString &fieldName)
{
    if (fieldName.isEmpty())
        return;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Column(i)->FieldName() == fieldName) {
            grid->Column(i)->SetSortMarker(smDownEh);
            return;
        }
}

// Columns with another kind of marker keep it.
void ClearDownSortMarkers(TDBGridEh *grid)
{
    for (int i = 0; i < grid->ColumnCount(); ++i)
        if (grid->Column(i)->SortMarker() == smDownEh)
            grid->Column(i)->SetSortMarker(smNoneEh);
}

void SetGridTitleFont(TDBGridEh *grid, const QColor &color, int style)
{
    for (int i = 0; i < grid->ColumnCount(); ++i)
        grid->Column(i)->SetTitleFont(color, style);
}

// Undoes row height, widths and order; visibility and sort markers stay as they are.
void RestoreGridColumns(TDBGridEh *grid)
{
    grid->BeginLayout();
    grid->SetRowHeight(0);
    for (int i = 0; i < grid->ColumnCount(); ++i) {
        TColumnEh *c = grid->Column(i);
        const int designed = c->LayoutDesignWidth();
        // A kept width of 0 means that no layout load recorded one for this column, so the default
        // applies.
        c->SetWidth(designed > 0 ? designed : c->DefaultWidth());
    }
    const QList<TColumnEh *> order = grid->ColumnsByCreation();
    // Placing from the left makes each position final, as the moves that follow come from further
    // right.
    for (int i = 0; i < order.size(); ++i)
        grid->MoveColumn(grid->IndexOfColumn(order[i]), i);
    grid->EndLayout();
}

// Wraps around at both ends. When no other column is visible, the last step comes back to `index`
// itself, and a grid with no visible or no columns returns it unchanged.
int NextVisibleColumn(TDBGridEh *grid, int index, bool backwards)
{
    const int n = grid->ColumnCount();
    for (int step = 1; step <= n; ++step) {
        // The remainder of a negative number is negative in C++, hence the added `n`: going back
        // from 0 in five columns gives -1, then 4.
        const int i = ((backwards ? index - step : index + step) % n + n) % n;
        if (grid->Column(i)->Visible())
            return i;
    }
    return index;
}

// ---- keys ----

static bool gridUtilsIsEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Closes the editor before the selection moves, so it is not left on the old cell. Shift goes
// backwards.
static void gridUtilsMoveColumn(TDBGridEh *grid, Qt::KeyboardModifiers shift)
{
    grid->CloseEditor(true);
    grid->SetSelectedIndex(NextVisibleColumn(grid, grid->SelectedIndex(), shift & Qt::ShiftModifier));
}

// Shift+Esc, Up and Down, shared by both key handlers; true when the key is one of them.
static bool gridUtilsCommonKey(TDBGridEh *grid, int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Escape && (shift & Qt::ShiftModifier)) {
        grid->CloseEditor(false);
        if (TDataSet *ds = grid->DataSet(); ds && IsEditState(ds->State()))
            ds->Cancel();
        // A zeroed key tells the caller that it is used up. Up and Down below keep their value, so
        // the caller can still act on them.
        key = 0;
        return true;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        grid->CloseEditor(true);
        return true;
    }
    return false;
}

// Returns 1 when the key was dealt with here and 0 otherwise, also when `control` is not a grid.
int HandleGridKey(QWidget *control, int &key, Qt::KeyboardModifiers shift)
{
    auto *grid = qobject_cast<TDBGridEh *>(control);
    if (!grid)
        return 0;
    if (gridUtilsIsEnter(key)) {
        TColumnEh *c = grid->Column(grid->SelectedIndex());
        // Enter opens the editor on a modifiable column that is neither a check box nor a lookup.
        // In every other case, including when the grid is already editing, it goes on to the next
        // visible column.
        if (!grid->Editing() && c && c->Field() && c->CanModify() && !c->Checkboxes() && !c->IsLookup())
            grid->OpenEditor(); // the grid opens its editor on Enter
        else
            gridUtilsMoveColumn(grid, shift);
        key = 0;
        return 1;
    }
    return gridUtilsCommonKey(grid, key, shift) ? 1 : 0;
}

// Differs from HandleGridKey in that Enter first puts the dataset into edit state and the next
// Enter moves on. The editor is opened after both steps, and check-box and lookup columns are not
// set apart.
int HandleGridEditKey(QWidget *control, int &key, Qt::KeyboardModifiers shift)
{
    auto *grid = qobject_cast<TDBGridEh *>(control);
    if (!grid)
        return 0;
    if (gridUtilsIsEnter(key)) {
        TColumnEh *c = grid->Column(grid->SelectedIndex());
        TDataSet *ds = grid->DataSet();
        if (!grid->Editing() && c && c->Field() && c->CanModify() && ds && !IsEditState(ds->State()))
            ds->Edit();
        else
            gridUtilsMoveColumn(grid, shift);
        grid->OpenEditor(true);
        key = 0;
        return 1;
    }
    return gridUtilsCommonKey(grid, key, shift) ? 1 : 0;
}

// ---- finding ----

namespace {

// U+FFFF is a Unicode noncharacter, so it cannot be confused with a real upper-case letter.
constexpr char16_t s_gridUtilsNoUpper = 0xFFFF;

// QString::toUpper of each character below U+0530 (Latin, Greek, Cyrillic),
// one character for one; s_gridUtilsNoUpper where the upper case is longer
// (such as "ß" to "SS").
const std::array<char16_t, 0x530> &gridUtilsUpperTable()
{
    // A function-local static is built once, on the first search, and shared by all matchers after
    // that.
    static const std::array<char16_t, 0x530> table = [] {
        std::array<char16_t, 0x530> t{};
        for (std::size_t c = 0; c < t.size(); ++c) {
            const QString upper = QString(QChar(char16_t(c))).toUpper();
            t[c] = upper.size() == 1 ? upper.at(0).unicode() : s_gridUtilsNoUpper;
        }
        return t;
    }();
    return table;
}

// The search's words in upper case, matched against cells upper-cased into one
// buffer kept for the whole search; the same matches as comparing each cell's
// toUpper() with the words, without a new string per cell.
class TGridUtilsWordMatcher
{
public:
    explicit TGridUtilsWordMatcher(const QString &text) : m_upper(gridUtilsUpperTable())
    {
        // "foo+bar" asks for both words, in any order but within the same cell. An empty word, as
        // in "foo+", is contained in every cell and so adds no condition.
        for (const QString &w : text.toUpper().split(QLatin1Char('+')))
            m_words.append(w.trimmed());
    }

    bool Matches(const QString &cell)
    {
        const qsizetype n = cell.size();
        m_buffer.resize(n);
        // The pointer is taken after the resize, which may move the buffer.
        QChar *out = m_buffer.data();
        const QChar *in = cell.constData();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = in[i].unicode();
            const char16_t u = c < m_upper.size() ? m_upper[c] : s_gridUtilsNoUpper;
            if (u == s_gridUtilsNoUpper) {
                // a character of another script, a surrogate or a longer upper case
                m_buffer = cell.toUpper();
                // The buffer has been replaced and `out` points into the old one, so the loop must
                // stop here.
                break;
            }
            out[i] = QChar(u);
        }
        const QStringView folded(m_buffer);
        for (const QString &w : m_words)
            if (!folded.contains(w))
                return false;
        return true;
    }

private:
    const std::array<char16_t, 0x530> &m_upper;
    QStringList m_words;
    QString m_buffer;
};

} // namespace

// Looks for the words cell by cell, left to right and record by record, as far as the last record;
// it does not wrap to the top. A hit selects its record and column, a miss returns to the starting
// record and beeps.
bool FindInGrid(TDBGridEh *grid, const QString &text, bool continueSearch)
{
    TDataSet *ds = grid ? grid->DataSet() : nullptr;
    if (text.isEmpty() || !ds || !ds->Active() || ds->IsEmpty())
        return false;
    TGridUtilsWordMatcher matcher(text);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A pending edit is posted before the search leaves the record.
    if (IsEditState(ds->State()))
        ds->Post();
    const TBookmark start = ds->GetBookmark();
    const QList<TColumnEh *> visible = gridUtilsVisibleColumns(grid);
    int startRecNo = 1, startColumn = 0;
    if (continueSearch) {
        const int selected = grid->SelectedIndex();
        // Continuing starts one cell after the selected one: from column 2 it goes on at column 3
        // of the same record. From the last visible column, or with whole rows selected, it starts
        // at column 0 of the next record.
        const bool last = visible.isEmpty() || grid->Column(selected) == visible.last();
        startRecNo = ds->RecNo();
        if (last || grid->RowSelect())
            ++startRecNo;
        else
            startColumn = selected + 1;
    }
    int foundRecNo = 0, foundColumn = -1;
    {
        TGridControlsDisabled disabled(ds);
        const int count = ds->RecordCount();
        // the visible columns that show a field, read once for the whole search
        std::vector<std::pair<int, TField *>> cells;
        for (TColumnEh *c : visible)
            if (TField *f = c->Field())
                cells.emplace_back(c->Index(), f);
        // the window keeps painting during a long search, a few times a second
        QElapsedTimer painted;
        painted.start();
        for (int recNo = startRecNo; recNo <= count && foundColumn < 0; ++recNo) {
            // The clock is read only at every 64th record to keep the loop cheap. User input is
            // held back, so a key or click cannot start another action in the middle of the
            // search.
            if ((recNo & 63) == 0 && painted.elapsed() >= 100) {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                painted.restart();
            }
            ds->ReadRecordAt(recNo, [&] {
                for (const auto &[index, f] : cells) {
                    // `startColumn` applies to the first record alone; later records are searched
                    // from their first cell.
                    if (recNo == startRecNo && index < startColumn)
                        continue;
                    if (matcher.Matches(f->DisplayText())) {
                        foundColumn = index;
                        // Leaves only the callback; the outer loop ends through its test of
                        // `foundColumn`.
                        return;
                    }
                }
            });
            if (foundColumn >= 0)
                foundRecNo = recNo;
        }
        if (foundColumn >= 0)
            ds->SetRecNo(foundRecNo);
        else if (ds->BookmarkValid(start))
            ds->GotoBookmark(start);
    }
    // Runs after the block above has enabled the controls again, and before the column is
    // selected.
    grid->SyncToDataSet();
    if (foundColumn >= 0)
        grid->SetSelectedIndex(foundColumn);
    grid->setFocus();
    QApplication::restoreOverrideCursor();
    if (foundColumn < 0)
        QApplication::beep();
    return foundColumn >= 0;
}

// ---- deleting and clearing ----

bool ClearGridSelection(TDBGridEh *grid)
{
    return gridUtilsWithUpdate(grid, [grid] {
        TDataSet *ds = grid->DataSet();
        if (!grid->DataSource() || !ds || !ds->Active())
            return false;
        const TGridSelectionType type = grid->SelectionType();
        if (type == gstNone && ds->IsEmpty())
            return false;
        if ((type == gstRecordBookmarks || type == gstRectangle || type == gstNone) &&
            grid->ConfirmDelete()) {
            bool several = false;
            if (type == gstRectangle) {
                int t, b, l, r;
                grid->SelectedRect(&t, &b, &l, &r);
                // The bounds are inclusive, so rows 3 to 3 are one record and get the singular
                // question.
                several = b > t;
            } else if (type == gstRecordBookmarks) {
                several = grid->SelectedRecNos().size() >= 2;
            }
            if (!AskOkCancel(several ? QStringLiteral("Удалить все выделенные записи?")
                                     : QStringLiteral("Удалить запись?")))
                return false;
        }
        TGridControlsDisabled disabled(ds);
        switch (type) {
        case gstRecordBookmarks:
        case gstRectangle: {
            QList<int> recNos;
            if (type == gstRecordBookmarks) {
                recNos = grid->SelectedRecNos();
            } else {
                int t, b, l, r;
                grid->SelectedRect(&t, &b, &l, &r);
                for (int i = t; i <= b; ++i)
                    recNos.append(i);
            }
            // All bookmarks are taken before the first deletion, which would shift the record
            // numbers that follow.
            const QList<TBookmark> marks = gridUtilsBookmarks(ds, recNos);
            for (TBookmark mark : marks) {
                ds->GotoBookmark(mark);
                ds->Delete();
            }
            grid->ResetSelection();
            break;
        }
        case gstColumns: {
            const QList<TColumnEh *> columns = gridUtilsColumns(grid, grid->SelectedColumnIndexes());
            // Every record is visited, and each is posted by gridUtilsClearRecord before the next
            // one is reached.
            for (ds->First(); !ds->Eof(); ds->Next())
                gridUtilsClearRecord(ds, columns);
            break;
        }
        case gstAll:
            ds->First();
            // The dataset moves to a neighbouring record after each deletion, so there is no Next
            // here.
            while (!ds->IsEmpty())
                ds->Delete();
            grid->ResetSelection();
            break;
        case gstNone:
            // Without a selection, the current record is the one deleted.
            ds->Delete();
            break;
        }
        return true;
    });
}

// Empties values and keeps the records, in contrast to ClearGridSelection. A selection of whole
// columns is cleared without a question.
bool ClearSelectedCells(TDBGridEh *grid)
{
    return gridUtilsWithUpdate(grid, [grid] {
        TDataSet *ds = grid->DataSet();
        if (!grid->DataSource() || !ds || !ds->Active() || ds->IsEmpty())
            return false;
        const TGridSelectionType type = grid->SelectionType();
        if (type != gstColumns && grid->ConfirmDelete() &&
            !AskOkCancel(QStringLiteral("Очистить выделенные ячейки?")))
            return false;
        const QList<TColumnEh *> all = gridUtilsColumns(grid, [grid] {
            QList<int> list;
            for (int i = 0; i < grid->ColumnCount(); ++i)
                list.append(i);
            return list;
        }());
        if (type == gstNone) {
            if (TColumnEh *c = grid->Column(grid->SelectedIndex())) {
                // Only the current cell is cleared, and nothing is posted: the record stays in
                // edit state, so the change can still be cancelled.
                gridUtilsClearColumn(c);
                grid->SyncToDataSet();
            }
            return true;
        }
        TGridControlsDisabled disabled(ds);
        QList<int> recNos;
        // Record and whole-table selections clear all columns, hidden ones included; a rectangle
        // is narrowed below to its visible columns.
        QList<TColumnEh *> columns = all;
        if (type == gstRecordBookmarks) {
            recNos = grid->SelectedRecNos();
        } else if (type == gstRectangle) {
            int t, b, l, r;
            grid->SelectedRect(&t, &b, &l, &r);
            for (int i = t; i <= b; ++i)
                recNos.append(i);
            columns = gridUtilsVisibleColumns(grid, l, r);
        } else {
            // Column and whole-table selections cover every record; record numbers start at 1.
            for (int i = 1; i <= ds->RecordCount(); ++i)
                recNos.append(i);
            if (type == gstColumns)
                columns = gridUtilsColumns(grid, grid->SelectedColumnIndexes());
        }
        // The bookmark list is complete before the first record changes, so a record that moves
        // when it is posted is neither skipped nor cleared twice.
        for (TBookmark mark : gridUtilsBookmarks(ds, recNos)) {
            ds->GotoBookmark(mark);
            gridUtilsClearRecord(ds, columns);
        }
        return true;
    });
}
