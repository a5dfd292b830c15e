// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/pyxmleditprop.h"

#include "framework/controls/cald.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "pymodules/common/pyevents.h"
#include "pymodules/zrnxmldocs/pyxmleditors.h"
#include "pymodules/zrnxmldocs/xmldataset.h"
#include "pymodules/zrnxmldocs/xmltreepath.h"
#include "pymodules/zrnxmldocs/zrnxml_tablemanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>
#include <qdrawutil.h>

using namespace XTree;

// ---- TSubGrid ----

TSubGrid::TSubGrid(TZRNTree *parentGrid, int scale, const QPixmap &currentImage, TXMLDataset *dataset,
                   const TPyObject &editorObject, const TPyObject &documentObject, TZRNTreeRow *tableRow,
                   TOwnerHooks hooks)
    : m_tableRow(tableRow), m_dataset(dataset), m_image(currentImage), m_parentGrid(parentGrid),
      m_hooks(std::move(hooks))
{
    // The grid is a child of the parent's viewport, so it lies over the parent's rows and moves
    // within their area. It stays hidden until ShowTable is called.
    m_grid = new TZRNTree(parentGrid->viewport());
    m_grid->setObjectName(QStringLiteral("SubGrid"));
    m_grid->hide();
    // The hooks set here run later and look up m_manager at call time, so they can be installed
    // before the manager exists; until then buttonCount() gives 0.
    setupGrid();
    m_manager.reset(
        CreateSubTableManager(dataset->Root(), documentObject, editorObject, m_grid, dataset->ElementName()));
    dataset->AfterInsert = [this](TXMLDataset *, const TPyObject &) { m_manager->RecordChanged(); };
    // a deleted record leaves the table too
    dataset->AfterDelete = [this](TXMLDataset *, const TPyObject &) { m_manager->RecordChanged(); };
    // Scrolling the dataset moves the grid focus, and moving the grid focus scrolls the dataset.
    // The shared m_inFocus flag stops the two from calling each other in a loop.
    dataset->AfterScroll = [this](TXMLDataset *, const TPyObject &) { focusCurrentRecord(); };
    dataset->OnRootChanged = [this](TXMLDataset *, const TPyObject &) { Refresh(); };
    // The starting scale goes through ApplyScale instead of being stored directly, because the
    // fonts set so far still match the old m_scale.
    ApplyScale(scale);
}

TSubGrid::~TSubGrid()
{
    // The dataset callbacks capture this object, so they are cleared before anything is torn down.
    // ActiveGrid is reset just when it points here, as another inline table may have taken it
    // over.
    if (m_dataset) {
        if (m_dataset->ActiveGrid == static_cast<IInlineTableLink *>(this))
            m_dataset->ActiveGrid = nullptr;
        m_dataset->AfterInsert = nullptr;
        m_dataset->AfterDelete = nullptr;
        m_dataset->AfterScroll = nullptr;
        m_dataset->OnRootChanged = nullptr;
    }
    // The manager was given the grid pointer at creation, so it goes first and the grid after it.
    m_manager.reset();
    delete m_grid.data();
}

// Gives the offset between grid columns and data columns. Column 0 is the row header, then come
// the buttons, then the data. With two button columns the first data cell is in grid column 3.
int TSubGrid::buttonCount() const
{
    return m_manager ? m_manager->ButtonColumnCount() : 0;
}

// Brings the grid focus to the dataset's current record. While m_inFocus is set, OnFocusChanged
// returns at once, so the dataset is not told to go where it already is.
void TSubGrid::focusCurrentRecord()
{
    if (!m_grid || !m_manager || m_inFocus)
        return;
    m_inFocus = true;
    const auto done = qScopeGuard([this] { m_inFocus = false; });
    if (TZRNTreeRow *row = m_manager->getnode(m_dataset->RecNo())) {
        // Keeps the user's column but never lands on the header or a button. With two buttons, a
        // focused column of -1 becomes 3, while 5 stays 5.
        const int column = std::max(m_grid->FocusedColumn(), buttonCount() + 1);
        m_grid->SetFocusedCell(row, column);
        m_grid->ScrollIntoView(row);
    }
    // Repaints even if no row was found, since the current-record image in column 0 depends on
    // RecNo().
    m_grid->viewport()->update();
}

void TSubGrid::setupGrid()
{
    TZRNTree *grid = m_grid;
    QFont header(QStringLiteral("Tahoma"));
    header.setBold(true);
    grid->header()->setFont(header);
    grid->header()->setSectionsMovable(true);
    grid->setRootIsDecorated(false);
    grid->setFrameShape(QFrame::NoFrame);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, TreeSchemeColor(2, false));
    grid->setPalette(palette);
    grid->OnGetRecNo = [grid] { return grid->FocusedNode() ? grid->FocusedNode()->Index : -1; };
    // This index counts data columns from 1, while can_node_edit below takes them from 0. With two
    // button columns, grid column 3 gives 1 here and 0 there. With no focused column the result is
    // -1.
    grid->OnGetColumnIndex = [this, grid] {
        return grid->FocusedColumn() < 0 ? -1 : grid->FocusedColumn() - buttonCount();
    };
    grid->OnButtonColumnCount = [this](TZRNTreeRow *) { return buttonCount(); };
    // The column is passed by reference, so a move to the header or a button is redirected to the
    // first data column instead of being refused.
    grid->OnFocusChanging = [this](TZRNTreeRow *, int, TZRNTreeRow *, int &column) {
        if (column <= buttonCount())
            column = buttonCount() + 1;
        return true;
    };
    // The user's move in the grid is passed on to the dataset. GoTo is skipped when the record is
    // already current, as when the focus moves sideways within a row.
    grid->OnFocusChanged = [this](TZRNTreeRow *row, int) {
        if (!row || m_inFocus)
            return;
        m_inFocus = true;
        const auto done = qScopeGuard([this] { m_inFocus = false; });
        m_grid->ScrollIntoView(row);
        if (m_dataset->RecNo() != row->Index)
            m_dataset->GoTo(row->Index);
        m_grid->viewport()->update();
    };
    grid->OnEditing = [this](TZRNTreeRow *row, int column) {
        const int buttons = buttonCount();
        return row && column > buttons && m_manager->can_node_edit(row->Index, column - buttons - 1);
    };
    grid->OnGetText = [this](TZRNTreeRow *row, int column) {
        if (!row || !m_manager)
            return QString();
        try {
            // For data cells k starts at 1, as in OnGetColumnIndex. The raw value is fetched first
            // and then turned into the text to show.
            const int k = column - buttonCount();
            const QVariant node = m_manager->get_node_edit(row->Index, k);
            return m_manager->get_display_text(row->Index, k, node);
        } catch (const EZRNError &) {
            return QString(); // painting goes on; the error shows where the scripts are called
        }
    };
    grid->OnBeforeCellPaint = [](QPainter *painter, TZRNTreeRow *row, int column, const QRect &rect) {
        // A row without a Record is not filled here. The header column takes another scheme colour
        // than the data cells.
        if (row && row->Record)
            painter->fillRect(rect, TreeSchemeColor(column == 0 ? 2 : 0, false));
    };
    grid->OnAfterCellPaint = [this](QPainter *painter, TZRNTreeRow *row, int column, const QRect &rect) {
        if (column != 0 || !row)
            return;
        // The panel is drawn one pixel wider and taller than the cell, so that borders of
        // adjoining header cells overlap. The image marks the dataset's current record and is
        // centred: a 12-pixel image in an 18-pixel row starts 3 pixels down.
        qDrawShadePanel(painter, rect.adjusted(0, 0, 1, 1), m_grid->palette(), false, 1);
        if (row->Index == m_dataset->RecNo() && !m_image.isNull())
            painter->drawPixmap(rect.left() + 2, rect.top() + (rect.height() - m_image.height()) / 2,
                                m_image);
    };
    // Sorts keys into moves, deletion and typing. Both key and doDefault are references, so a
    // branch can swap the key or stop the grid's own handling; a plain return leaves that handling
    // on.
    grid->OnKeyAction = [this](int &key, Qt::KeyboardModifiers &shift, bool &doDefault) {
        // Enter acts as Tab: the edit is closed first, then the changed key is left to the default
        // handling, which sees a Tab.
        if (key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_grid->EndEditNode();
            key = Qt::Key_Tab;
            return;
        }
        if (key == Qt::Key_Backtab)
            return;
        switch (key) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_F2:
        case Qt::Key_Escape:
            return;
        default:
            break;
        }
        // The record itself is removed by the owner's hook. A plain Delete without Ctrl falls
        // through and counts as typing.
        if (key == Qt::Key_Delete && (shift & Qt::ControlModifier)) {
            if (AskYesNo(QStringLiteral("Удалить текущую запись"))) {
                doDefault = false;
                if (m_hooks.DeleteRecord)
                    m_hooks.DeleteRecord();
            }
            return;
        }
        // A modifier pressed alone must not open the editor, or a combination such as Ctrl+Delete
        // would start an edit before its second key.
        if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta)
            return;
        // Typing on a cell that is not being edited opens its editor and hands it the key, so the
        // first character is not lost. The key is posted and so reaches the editor after this
        // handler has returned; Qt then owns and deletes the event. LastKeyText carries the text,
        // which the key code alone cannot give, such as letter case.
        if (!m_grid->IsEditing()) {
            doDefault = false;
            const int typed = key;
            const Qt::KeyboardModifiers mods = shift;
            if (m_grid->EditNode(m_grid->FocusedNode(), m_grid->FocusedColumn()))
                if (IVTEditLink *link = m_grid->EditLink())
                    if (auto *editor = dynamic_cast<TCustomNodeEditor *>(link); editor && editor->Edit()) {
                        QCoreApplication::postEvent(editor->Edit(), new QKeyEvent(QEvent::KeyPress, typed,
                                                                                  mods, m_grid->LastKeyText));
                    }
        }
    };
    // A double click is turned into F4 for the parent grid. Posting it lets the click finish here
    // before the parent reacts.
    grid->OnDoubleClick = [this](TZRNTreeRow *) {
        if (m_parentGrid)
            QCoreApplication::postEvent(m_parentGrid,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier));
    };
    grid->OnTreeFocus = [this](TZRNTree *tree) {
        if (m_hooks.TreeFocus)
            m_hooks.TreeFocus(tree);
        m_grid->viewport()->update();
    };
    grid->OnCreateEditor = [this](TZRNTreeRow *row, int column) -> IVTEditLink * {
        return m_hooks.CreateEditor ? m_hooks.CreateEditor(m_grid, row, column) : nullptr;
    };
}

// With no theme or a failed query the present scale is kept, and the row height is still set again
// from it. Integer division rounds down: at 125 percent, 18 gives 22.
HRESULT TSubGrid::ApplyTheme(IThemeManager *theme)
{
    int percent = 0;
    if (theme && theme->GetScalePercent(&percent) == S_OK)
        ApplyScale(percent);
    if (m_grid)
        m_grid->DefaultNodeHeight = 18 * m_scale / 100;
    return S_OK;
}

void TSubGrid::ApplyScale(int percent)
{
    // Zero and negative values are refused because m_scale is the divisor on the next call.
    if (percent <= 0 || !m_grid)
        return;
    // back to 100 % from the current scale, then on to the new one
    QFont font = m_grid->font();
    // A 15-point font at 150 percent is 10 points at base, so a change to 120 percent gives 12.
    // Going through the base keeps repeated calls from multiplying the scales.
    const qreal base = font.pointSizeF() * 100 / m_scale;
    font.setPointSizeF(base * percent / 100);
    m_grid->setFont(font);
    // The header has its own bold font and is scaled separately. m_scale may change only after
    // both fonts are done, since both divide by the old value.
    QFont header = m_grid->header()->font();
    header.setPointSizeF(header.pointSizeF() * 100 / m_scale * percent / 100);
    m_grid->header()->setFont(header);
    m_scale = percent;
    m_grid->DefaultNodeHeight = 18 * m_scale / 100;
    m_grid->InvalidateHeights();
}

// Focuses the column that belongs to the node, in the focused row or else in the dataset's current
// one. If the manager knows no column for it, the row still gets the focus and the result is
// false.
bool TSubGrid::FindNode(const QVariant &node)
{
    if (!m_grid || !m_manager)
        return false;
    const int recno = m_grid->FocusedNode() ? m_grid->FocusedNode()->Index : m_dataset->RecNo();
    const int k = m_manager->get_node_index(recno, node);
    TZRNTreeRow *row = m_grid->FocusedNode() ? m_grid->FocusedNode() : m_manager->getnode(recno);
    if (k == -1) {
        m_grid->SetFocusedCell(row, 1);
        return false;
    }
    // the data column k lies after the button columns and the row header
    m_grid->SetFocusedCell(row, k + 1 + buttonCount());
    return true;
}

void TSubGrid::ProcessMessage(QEvent *message)
{
    // sendEvent delivers at once and does not take ownership, so the event stays with the caller.
    if (m_grid)
        QCoreApplication::sendEvent(m_grid, message);
}

// Loading the table is put off until the grid is first shown. Hiding a shown grid ends the running
// edit first, so the editor does not outlive the visible table.
void TSubGrid::ShowTable(bool show)
{
    if (!m_grid)
        return;
    if (show && (!m_everShown || m_refreshPending)) {
        m_everShown = true;
        m_manager->SetTableRoot(m_dataset->Root());
    } else if (!show && IsShown()) {
        m_grid->EndEditNode();
    }
    m_grid->setVisible(show);
    m_refreshPending = false;
}

bool TSubGrid::IsShown()
{
    // isHidden() reports the grid's own state. isVisible() would also turn false when a parent
    // window is hidden, and ToggleTable would then take an open table for a closed one.
    return m_grid && !m_grid->isHidden();
}

void TSubGrid::SetBounds(const QRect &rect)
{
    if (!m_grid)
        return;
    QRect r = rect;
    const int level = m_parentGrid ? m_parentGrid->Level(m_tableRow) : 0;
    // Moves the left edge by one indentation step for each level below the first: level 3 with a
    // step of 20 moves it 40 pixels. Without a parent grid the shift is 0.
    r.setLeft(r.left() + (level - 1) * (m_parentGrid ? m_parentGrid->indentation() : 0));
    r.setRight(r.right() - 6);
    // Updates are held back during the move, and the new place is then painted in one go.
    m_grid->setUpdatesEnabled(false);
    m_grid->setGeometry(r);
    m_grid->setUpdatesEnabled(true);
    m_grid->viewport()->update();
}

// Opens or closes the table and returns true when it ends up open. On opening, node says which
// column to focus; on closing, it is overwritten with the value of the cell just left.
bool TSubGrid::ToggleTable(QVariant &node)
{
    // The value must be read before ShowTable hides the grid and ends the edit.
    if (IsShown())
        node = m_manager->get_node_edit(m_grid->GetRecNo(), m_grid->GetColumnIndex());
    ShowTable(!IsShown());
    if (!IsShown()) {
        m_dataset->ActiveGrid = nullptr;
        return false;
    }
    m_grid->setFocus();
    // The current record is focused before FindNode runs, because FindNode searches the focused
    // row and then corrects the column.
    if (TZRNTreeRow *row = m_manager->getnode(m_dataset->RecNo())) {
        m_grid->SetFocusedCell(row, buttonCount() + 1);
        m_grid->ScrollIntoView(row);
    }
    FindNode(node);
    m_dataset->ActiveGrid = static_cast<IInlineTableLink *>(this);
    return true;
}

void TSubGrid::SetFocus()
{
    if (m_grid)
        m_grid->setFocus();
}

void TSubGrid::Refresh()
{
    // The flag must be set before the call: a grid that has been shown once reloads its root in
    // ShowTable just when a refresh is pending.
    m_refreshPending = true;
    ShowTable(IsShown());
}

// ---- TfmFldProp ----

namespace {

// Changes the displayed text and leaves the record alone. Flags become yes/no words. For a default
// value (kind 2) the node type decides: a blank date shows an empty date mask, and type 6 is shown
// as yes/no.
QString fldPropRowValue(const TPropRecord *record, int nodeType)
{
    const int kind = record->Kind;
    if (kind == 1 || (kind >= 3 && kind <= 7))
        return TextToYesNo(record->Value);
    if (kind == 2 && nodeType == 1 && record->Value.trimmed().isEmpty())
        return QStringLiteral("  .  .");
    if (kind == 2 && nodeType == 6)
        return TextToYesNo(record->Value);
    return record->Value;
}

bool fldPropFlag(const QString &text)
{
    // a text that is not a boolean counts as false
    const QString t = text.trimmed().toLower();
    // Trimming and lower case make " True " count as true, while "yes" is false.
    return t == u"true" || t == u"1";
}

struct TFldPropKind
{
    const char *label;
    const char *getter;
    const char *setter;
    // True for properties passed to the setter as a boolean. Kind 2 is the one real property that
    // is passed as text.
    bool flag;
};

// The position in the table is the Kind number, so entries must not be reordered without changing
// InitProps, createEditor and the other Kind checks. A kind outside 1 to 7, such as 9, gets the
// empty entry 0.
const TFldPropKind &fldPropKind(int kind)
{
    static const TFldPropKind kinds[] = {
        {"", "", "", false},
        {"Открыто для редактирования", "get_node_visible", "set_node_visible", true},
        {"Значение по умолчанию", "get_node_init", "set_node_init", false},
        {"Копировать значения", "get_node_clone", "set_node_clone", true},
        {"Только для чтения", "get_node_readonly", "set_node_readonly", true},
        {"Требовать заполнения", "get_node_required", "set_node_required", true},
        {"Табличное отображение", "get_node_tableview", "set_node_tableview", true},
        {"Печатается", "get_node_print", "set_node_print", true},
    };
    return kinds[kind >= 1 && kind <= 7 ? kind : 0];
}

} // namespace

// Builds the toolbar and the tree, installs the hooks and calls InitProps last, because that fills
// the tree and measures the toolbar.
TfmFldProp::TfmFldProp(const TPyObject &documentObject, const TPyObject &editorObject, const TPyObject &node,
                       QWidget *parent)
    : QDialog(parent), m_node(node), m_editor(editorObject), m_document(documentObject)
{
    setObjectName(QStringLiteral("FMFLDPROP"));
    setWindowTitle(QStringLiteral("Свойства поля"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(727, 334);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("tb"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_exitOK =
        m_toolbar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Записать"));
    m_exitOK->setObjectName(QStringLiteral("ExitOK"));
    m_exitOK->setToolTip(QStringLiteral("Сохранить изменения"));
    // Saving stays disabled until EnBtn finds a changed row.
    m_exitOK->setEnabled(false);
    connect(m_exitOK, &QAction::triggered, this, [this] {
        try {
            // ExitOK accepts the dialog after saving, so an error from a setter is shown here and
            // the dialog stays open with its edits.
            ExitOK();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    });
    m_exitA = m_toolbar->addAction(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                   QStringLiteral("Выход без записи"));
    m_exitA->setObjectName(QStringLiteral("TBItem2"));
    m_exitA->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_exitA, &QAction::triggered, this, [this] { TBItem2Click(); });
    auto *select = new QAction(QStringLiteral("Выбор"), this);
    select->setObjectName(QStringLiteral("SelectFrom"));
    select->setShortcut(QKeySequence(Qt::Key_F4));
    connect(select, &QAction::triggered, this, [this] {
        try {
            SelectFrom();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    });
    // The action is added to the dialog and not to the toolbar, so F4 works without a button being
    // shown.
    addAction(select);
    layout->addWidget(m_toolbar);
    m_props = new TZRNTree(this);
    m_props->setObjectName(QStringLiteral("Props"));
    layout->addWidget(m_props, 1);
    m_props->OnGetText = [this](TZRNTreeRow *row, int column) { return RowText(row, column); };
    m_props->OnPaintText = [](TZRNTreeRow *row, int, QFont &font, QColor &) {
        const auto *record = row->RecordAs<TPropRecord>();
        // Bold marks group rows and editable rows whose value was changed.
        if (record && (row->ChildCount() > 0 || (record->Kind != 0 && record->Changed)))
            font.setBold(true);
    };
    m_props->OnFocusChanging = [](TZRNTreeRow *, int, TZRNTreeRow *, int &column) {
        column = 1;
        return true;
    };
    m_props->OnFocusChanged = [this](TZRNTreeRow *row, int) {
        EnBtn(); // the edit of the row left has ended
        // The value editor opens as soon as a row gets the focus. Once m_closing is set this
        // stops, so that no new editor appears while the dialog shuts.
        if (row && !m_closing)
            m_props->EditNode(row, 1);
    };
    m_props->OnEditing = [](TZRNTreeRow *row, int column) {
        const auto *record = row ? row->RecordAs<TPropRecord>() : nullptr;
        return column == 1 && record && record->Kind != 0;
    };
    m_props->OnCreateEditor = [this](TZRNTreeRow *row, int) { return createEditor(row); };
    m_props->OnKeyAction = [this](int &key, Qt::KeyboardModifiers &shift, bool &doDefault) {
        propsKey(key, shift, doDefault);
    };
    m_props->OnDoubleClick = [this](TZRNTreeRow *) { SelectFrom(); };
    InitProps();
}

TfmFldProp::~TfmFldProp() = default;

// Adds a row whose record starts with equal current and starting values. Kind 0 makes it
// read-only: such rows get no editor and are skipped when saving.
TZRNTreeRow *TfmFldProp::addRow(TZRNTreeRow *parent, const QString &caption, const QString &value, int kind)
{
    TZRNTreeRow *row = m_props->AddChild(parent);
    auto record = std::make_shared<TPropRecord>();
    record->Caption = caption;
    record->OriginalValue = value;
    record->Value = value;
    record->Kind = quint8(kind);
    row->Record = std::move(record);
    return row;
}

void TfmFldProp::InitProps()
{
    const QString name = CallText(m_node, QStringLiteral("getname"), {false});
    m_props->BeginUpdate();
    // The guard also runs on the early return for a node without an XSD element and when a script
    // call throws, so BeginUpdate is always matched and the dialog gets its height. The height
    // follows the row count but is at least 120.
    const auto done = qScopeGuard([this] {
        m_props->EndUpdate();
        int rows = 0;
        for (TZRNTreeRow *row : m_props->AllRows())
            rows += row ? 1 : 0;
        const int height = rows * m_props->DefaultNodeHeight + m_props->header()->sizeHint().height() +
                           m_toolbar->sizeHint().height() + 2 * m_props->frameWidth() + 8;
        resize(width(), std::max(120, height));
    });
    m_props->Clear();
    m_props->ClearColumns();
    m_props->AddColumn(QString(), 240);
    m_props->AddColumn(QString(), 460);
    m_props->header()->setStretchLastSection(true);
    m_props->header()->hide();
    QPalette palette = m_props->palette();
    palette.setColor(QPalette::Base, QColor(0xF0, 0xF0, 0xF0));
    m_props->setPalette(palette);
    m_nodeType = int(CallInt(m_editor, QStringLiteral("get_node_type"), {Arg(m_node)}));

    TZRNTreeRow *group = addRow(nullptr, QStringLiteral("Общие"), QString(), 0);
    addRow(group, QStringLiteral("Наименование"),
           CallText(m_document, QStringLiteral("get_node_desc"), {Arg(m_node)}), 0);
    addRow(group, QStringLiteral("Путь"), name, 0);
    const TPyObject xsd = XmlEditMember(m_node, QStringLiteral("xsd_element"));
    // Without an XSD element just the general group is shown, and m_firstEditable is not set.
    if (IsNone(xsd))
        return;
    const QStringList base = PyDictToStrings(Call(xsd, QStringLiteral("getbasetype")));
    if (!base.isEmpty()) {
        group = addRow(nullptr, QStringLiteral("XSD-элемент"), QString(), 0);
        // A missing basetype is shown as "string", and a missing base repeats the basetype.
        const QString baseType = ValueByName(base, QStringLiteral("basetype"), QStringLiteral("string"));
        addRow(group, DisplayNameOf(QStringLiteral("basetype")), baseType, 0);
        addRow(group, DisplayNameOf(QStringLiteral("base")),
               ValueByName(base, QStringLiteral("base"), baseType), 0);
        for (const QString &line : base) {
            // The first equals sign splits the line, so "pattern=a=b" gives the key "pattern" and
            // the value "a=b". The two keys shown above are left out here.
            const QString key = line.section(u'=', 0, 0);
            if (key.toLower() != u"base" && key.toLower() != u"basetype")
                addRow(group, DisplayNameOf(key), line.section(u'=', 1), 0);
        }
    }
    const QStringList attrs = PyDictToStrings(XmlEditMember(xsd, QStringLiteral("attrs")));
    if (!attrs.isEmpty())
        for (const char *key : {"minoccurs", "maxoccurs"})
            addRow(group, DisplayNameOf(QLatin1String(key)),
                   ValueByName(attrs, QLatin1String(key), QStringLiteral("1")), 0);

    group = addRow(nullptr, QStringLiteral("Изменяемые"), QString(), 0);
    // Adds a row to the group made just above and reads its present value through the getter from
    // the kind table.
    const auto editable = [&](int kind) {
        const TFldPropKind &k = fldPropKind(kind);
        const TPyObject value = Call(m_document, QLatin1String(k.getter), {name});
        return addRow(group, QString::fromUtf8(k.label), k.flag ? BoolToText(value.isTrue()) : value.str(),
                      kind);
    };
    // The calls set the order on screen, which differs from the Kind numbers. The first row is
    // kept so the dialog can start there.
    m_firstEditable = editable(1);
    editable(4);
    if (CallBool(m_document, QStringLiteral("visible_print"), {name}))
        editable(7);
    editable(2);
    editable(3);
    editable(5);
    // The table view option is offered for nodes that get_node_cycle reports, unless the editor or
    // the document treats the node as memo.
    if (CallBool(m_editor, QStringLiteral("get_node_cycle"), {Arg(m_node)}) &&
        !CallBool(m_editor, QStringLiteral("get_node_memo"), {Arg(m_node)}) &&
        !CallBool(m_document, QStringLiteral("get_node_memo"), {Arg(m_node)}))
        editable(6);
}

QString TfmFldProp::RowText(TZRNTreeRow *row, int column) const
{
    const auto *record = row ? row->RecordAs<TPropRecord>() : nullptr;
    if (!record)
        return QString();
    return column == 0 ? record->Caption : fldPropRowValue(record, m_nodeType);
}

TZRNTreeRow *TfmFldProp::RowByCaption(const QString &caption) const
{
    for (TZRNTreeRow *row : m_props->AllRows())
        if (row->RecordAs<TPropRecord>()->Caption == caption)
            return row;
    return nullptr;
}

// Read-only rows get no editor. Flags get a two-state box, and for the default value the editor
// follows the node type.
IVTEditLink *TfmFldProp::createEditor(TZRNTreeRow *row)
{
    const auto *record = row ? row->RecordAs<TPropRecord>() : nullptr;
    if (!record || record->Kind == 0)
        return nullptr;
    TCustomPropEditor *editor = nullptr;
    if (record->Kind != 2) {
        auto *box = new TPropBoolean;
        box->AllowGrayed = false;
        editor = box;
        editor->Create();
    } else {
        switch (m_nodeType) {
        case 1:
            editor = new TPropDate;
            editor->Create();
            break;
        case 2:
            editor = new TPropNumeric;
            editor->Create();
            break;
        case 3:
            editor = new TPropInteger;
            editor->Create();
            break;
        case 4: {
            auto *dateTime = new TPropDateTime;
            dateTime->CreateForTree(m_props);
            editor = dateTime;
            break;
        }
        case 5: {
            auto *time = new TPropTime;
            time->CreateForTree(m_props);
            editor = time;
            break;
        }
        case 6: {
            auto *box = new TPropBoolean;
            // Unlike the flag rows, a default value may also be left in the third, undecided
            // state.
            box->AllowGrayed = true;
            editor = box;
            editor->Create();
            break;
        }
        default: {
            auto *text = new TPropText;
            text->Create();
            // The length limit comes from the node, so a default cannot be typed longer than the
            // field allows.
            text->SetMaxLength(int(CallInt(m_node, QStringLiteral("get_maxlength"))));
            editor = text;
        }
        }
    }
    editor->OnDblClick = [this] { SelectFrom(); };
    return editor;
}

// Checks all rows afresh instead of just switching the button on, so undoing the last change
// disables saving again.
void TfmFldProp::EnBtn()
{
    bool changed = false;
    for (TZRNTreeRow *row : m_props->AllRows()) {
        const auto *record = row->RecordAs<TPropRecord>();
        changed = changed || (record->Kind != 0 && record->Changed);
    }
    m_exitOK->setEnabled(changed);
}

void TfmFldProp::restartEdit()
{
    if (TZRNTreeRow *row = m_props->FocusedNode())
        m_props->EditNode(row, 1);
}

void TfmFldProp::propsKey(int &key, Qt::KeyboardModifiers &shift, bool &doDefault)
{
    // Shift+Tab may arrive as Backtab or as Tab with Shift. The second form also matches forward,
    // but the direction passed to FocusNextCell is back, so it still goes backwards.
    const bool back =
        key == Qt::Key_Up || key == Qt::Key_Backtab || (key == Qt::Key_Tab && (shift & Qt::ShiftModifier));
    const bool forward =
        key == Qt::Key_Down || key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (back || forward) {
        doDefault = false;
        // The edit is ended first so that the typed value is in the record when EnBtn looks at it.
        m_props->EndEditNode();
        EnBtn();
        m_props->FocusNextCell(back, 1);
        // Moving to another row opens an editor through OnFocusChanged. If the focus had nowhere
        // to go, the editor closed above is opened again here.
        if (!m_props->IsEditing())
            restartEdit();
        return;
    }
    // The first effect of Escape in an editor is to drop the typed text and reopen the editor, not
    // to leave the dialog.
    if (key == Qt::Key_Escape && m_props->IsEditing()) {
        doDefault = false;
        m_props->CancelEditNode();
        restartEdit();
    }
}

void TfmFldProp::SelectFrom()
{
    TZRNTreeRow *row = m_props->FocusedNode();
    if (!row || m_props->FocusedColumn() != 1)
        return;
    // The editor is closed below before the choice is made; the guard reopens it on the same row
    // whether a date was picked, refused or not applicable.
    const auto again = qScopeGuard([this, row] {
        m_props->SetFocusedCell(row, 1);
        m_props->EditNode(row, 1);
    });
    m_props->EndEditNode();
    auto *record = row->RecordAs<TPropRecord>();
    if (record->Kind == 2 && m_nodeType == 1) {
        // The calendar starts at the date in the row, or at today if the text is blank or not a
        // full date.
        QDate date = QDate::fromString(record->Value.trimmed(), QStringLiteral("dd.MM.yyyy"));
        if (!date.isValid())
            date = QDate::currentDate();
        if (SelectDateDlg(QDateToDateTime(date)) == QDialog::Accepted) {
            record->Value = DateTimeToQDate(SelectedDate()).toString(QStringLiteral("dd.MM.yyyy"));
            // Picking the starting date again clears the mark, so the button can go back to
            // disabled.
            record->Changed = record->Value.trimmed() != record->OriginalValue.trimmed();
            EnBtn();
        }
    }
}

void TfmFldProp::SaveChanges()
{
    // every changed row is read before the first setter runs
    struct TWrite
    {
        QString setter;
        QVariant value;
    };
    QList<QList<TWrite>> groups;
    const QString name = CallText(m_node, QStringLiteral("getname"), {false});
    for (int g = 0; g < m_props->RootNode()->ChildCount(); ++g) {
        QList<TWrite> writes;
        for (const auto &child : m_props->RootNode()->Child(g)->Children) {
            const auto *record = child->RecordAs<TPropRecord>();
            if (record->Kind == 0 || !record->Changed)
                continue;
            const TFldPropKind &k = fldPropKind(record->Kind);
            writes.append({QString::fromLatin1(k.setter),
                           k.flag ? QVariant(fldPropFlag(record->Value)) : QVariant(record->Value)});
        }
        // A group without changes is added too, so save_preferences runs once for each top-level
        // group.
        groups.append(writes);
    }
    for (const QList<TWrite> &writes : groups) {
        for (const TWrite &w : writes)
            Call(m_document, w.setter, {name, w.value});
        Call(m_document, QStringLiteral("save_preferences"));
    }
}

void TfmFldProp::ExitOK()
{
    // A value still in the open editor is taken into its record before the rows are read.
    m_props->EndEditNode();
    SaveChanges();
    m_exitOK->setEnabled(false);
    m_closing = true;
    accept();
}

void TfmFldProp::ExitA()
{
    // The flag goes up before the edit is cancelled, so a focus change cannot open a new editor.
    // The base class reject() is called directly, since the override here would lead back to this
    // method.
    m_closing = true;
    m_props->CancelEditNode();
    QDialog::reject();
}

void TfmFldProp::TBItem2Click()
{
    m_exitOK->setEnabled(false);
    ExitA();
}

// QDialog calls this on Escape, so that way out does the same as the toolbar button.
void TfmFldProp::reject()
{
    TBItem2Click();
}

void TfmFldProp::closeEvent(QCloseEvent *event)
{
    // ExitOK and ExitA have already settled the result, so the question is not asked twice.
    if (m_closing) {
        QDialog::closeEvent(event);
        return;
    }
    // Ending the edit first makes a value that is still being typed count as a change.
    m_props->EndEditNode();
    EnBtn();
    if (m_exitOK->isEnabled()) {
        const int answer = AskYesNoCancel(QStringLiteral("Сохранить изменения?"));
        if (answer == idYes) {
            // ExitOK closes the dialog through accept(), so this close event is not carried
            // further.
            event->ignore();
            ExitOK();
            return;
        }
        // Any answer other than yes or no keeps the dialog open and returns to the row being
        // edited.
        if (answer != idNo) {
            event->ignore();
            restartEdit();
            return;
        }
    }
    m_closing = true;
    event->accept();
    QDialog::reject();
}

void TfmFldProp::FocusFirstEditable()
{
    if (m_firstEditable) {
        m_props->setFocus();
        // Focusing the row also opens its editor through OnFocusChanged. Nothing happens for a
        // node that got no editable rows.
        m_props->SetFocusedCell(m_firstEditable, 1);
    }
}

void TfmFldProp::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FocusFirstEditable();
}

// Returns a reference to one shared function, so assigning to the result replaces how the dialog
// is run. It starts empty, and then ShowFieldProperties uses exec().
std::function<bool(TfmFldProp *)> &FieldPropertiesRunner()
{
    static std::function<bool(TfmFldProp *)> runner;
    return runner;
}

bool ShowFieldProperties(const TPyObject &documentObject, const TPyObject &editorObject,
                         const TPyObject &node)
{
    // The dialog lives on the stack, so a runner must be done with the pointer when it returns.
    // Without a runner, the result is true when the changes were saved.
    TfmFldProp dialog(documentObject, editorObject, node);
    if (FieldPropertiesRunner())
        return FieldPropertiesRunner()(&dialog);
    return dialog.exec() == QDialog::Accepted;
}
