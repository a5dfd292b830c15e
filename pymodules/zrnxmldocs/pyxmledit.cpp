// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/pyxmledit.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/tbview.h"
#include "framework/menus/zrn_menus.h"
#include "framework/windows/dockpanel.h"
#include "platform/error/zrnerror.h"
#include "pymodules/common/pyevents.h"
#include "pymodules/zrnxmldocs/pymenumanager.h"
#include "pymodules/zrnxmldocs/pynodebutton.h"
#include "pymodules/zrnxmldocs/xmldataset.h"
#include "pymodules/zrnxmldocs/xmltreepath.h"
#include "pymodules/zrnxmldocs/zrnxml_tablemanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace XTree;

namespace {

constexpr int XmlEditMaxNodeButtons = 64; // a script that never answers None stops here

// Indexed by command number, the same numbers that NavigatorClick switches on and that go into the
// buttons' names and "tag" property. The order array below holds these numbers too and decides
// only the layout: table, add, delete, first, previous, next, last, load. Adding a command means
// extending both arrays, the icon switch and NavigatorClick.
const char *const xmlEditHints[8] = {"Табличное представление данных",
                                     "Следующее",
                                     "Предыдущее",
                                     "Добавить",
                                     "Удалить",
                                     "В конец",
                                     "В начало",
                                     "Загрузка из excel"};
// left to right
const int xmlEditOrder[8] = {0, 3, 4, 6, 2, 1, 5, 7};

// Command 7 has no case of its own and takes the default icon, as would a number outside the
// range.
QIcon xmlEditButtonIcon(int command)
{
    QStyle *style = QApplication::style();
    switch (command) {
    case 0:
        return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 1:
        return style->standardIcon(QStyle::SP_ArrowRight);
    case 2:
        return style->standardIcon(QStyle::SP_ArrowLeft);
    case 3:
        return style->standardIcon(QStyle::SP_FileDialogNewFolder);
    case 4:
        return style->standardIcon(QStyle::SP_TrashIcon);
    case 5:
        return style->standardIcon(QStyle::SP_MediaSkipForward);
    case 6:
        return style->standardIcon(QStyle::SP_MediaSkipBackward);
    default:
        return style->standardIcon(QStyle::SP_DialogOpenButton);
    }
}

QPixmap xmlEditCurrentImage()
{
    // Drawn once by the constructor and handed to each TSubGrid that AddNode makes. The
    // transparent fill has to come first, since a new QPixmap starts with undefined contents.
    QPixmap pixmap(8, 10);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    const QPoint points[3] = {QPoint(1, 0), QPoint(7, 5), QPoint(1, 10)};
    painter.drawPolygon(points, 3);
    return pixmap;
}

// The element's name below base: the local names from base down to node.
QString xmlEditRelativeName(const TPyObject &base, const TPyObject &node)
{
    // Walks up from node, putting each local name in front of the previous ones. With base Goods
    // and node Goods/Item/Code it collects "Code", then "Item/Code", and stops at Goods, whose own
    // name stays out. A node equal to base gives an empty string.
    QStringList names;
    TPyObject current = node;
    // The limit ends the walk on a very deep or circular parent chain. If base is not met within
    // it, or the chain ends first, the result is just the node's own local name.
    for (int depth = 0; depth < 64 && !IsNone(current); ++depth) {
        if (SameNode(current, base))
            return names.join(u'/');
        names.prepend(CallText(current, QStringLiteral("getlocalname")));
        current = Call(current, QStringLiteral("parent"));
    }
    return CallText(node, QStringLiteral("getlocalname"));
}

} // namespace

// Builds what does not depend on the document's contents: tool bar items, the main grid, the
// context menu and the focus tracking. InitEditor then wires the grid's callbacks and resets the
// per-document state, and DocumentLoaded fills the rows. Rows reach their elements through
// GetNodeObject, because a row below a repeating element stands for whichever record its
// TXMLDataset is on.
TfmXMLEdit::TfmXMLEdit(QWidget *owner, bool newFlag, const TPyObject &documentObject,
                       const TPyObject &ownerObject)
    : TfmBaseXMLEdit(owner, newFlag, documentObject, ownerObject), m_currentImage(xmlEditCurrentImage())
{
    setObjectName(QStringLiteral("fmXMLEdit"));
    resize(700, 500);
    SetKeyPreview(true);
    // the tool bar's items before the base's "Изменить документ"
    const auto item = [this](const char *name, const QString &caption, int position,
                             std::function<void()> click) {
        auto *result = new TTBItem(ToolbarItems(), caption);
        result->setObjectName(QLatin1String(name));
        result->SetHint(caption);
        result->OnClick = [click = std::move(click)](QObject *) { click(); };
        // The position is clamped to the number of items present, so inserting also works on an
        // empty tool bar. The two items made below ask for places 0 and 1 and so end up ahead of
        // whatever was there.
        ToolbarItems()->Insert(std::min(position, ToolbarItems()->Count()), result);
        return result;
    };
    m_showAll = item("showAllItem", QStringLiteral("Показать все поля"), 0, [this] { showAllItemClick(); });
    m_showAll->SetImageIndex(1);
    m_showRequired = item("ShowRequired", QStringLiteral("Показывать обязательные поля"), 1,
                          [this] { ShowRequiredClick(); });
    m_showRequired->SetImageIndex(4);

    auto *layout = qobject_cast<QVBoxLayout *>(ClientArea()->layout());
    if (!layout) {
        layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_tree = new TZRNTree(ClientArea());
    m_tree->setObjectName(QStringLiteral("Tree"));
    layout->addWidget(m_tree);
    // The main grid counts as active until focus says otherwise, so commands and navigators have a
    // grid to work on from the start.
    m_activeTree = m_tree;

    // the context menu
    m_popupRoot = new TTBCustomItem(this);
    // The items live under this root and not in the QMenu. The TTBItemView made below shows them
    // in the menu, PopupItem finds them as direct children of the root by object name, and
    // InitEditor wraps the same root for the items that scripts add.
    m_popupRoot->setObjectName(QStringLiteral("RightClickPopup"));
    const auto popupItem = [this](const char *name, const char *caption, int shortCut,
                                  std::function<void()> click) {
        auto *result = new TTBItem(m_popupRoot, QString::fromUtf8(caption));
        result->setObjectName(QLatin1String(name));
        if (shortCut)
            result->SetShortCut(shortCut);
        if (click)
            result->OnClick = [click = std::move(click)](QObject *) { click(); };
        m_popupRoot->Add(result);
        return result;
    };
    popupItem("selectfromdictitem", "Выбрать из справочника", Qt::Key_F4,
              [this] { selectfromdictitemClick(); });
    popupItem("TBItem3", "Выбрать из списка фраз", Qt::Key_F3, {})->SetVisible(false);
    m_popupRoot->Add(new TTBSeparatorItem(m_popupRoot));
    popupItem("appendtodictitem", "Добавить в справочник", 0, [this] { appendtodictitemClick(); });
    popupItem("TBItem4", "Добавить в список фраз", 0, {})->SetVisible(false);
    m_popupRoot->Add(new TTBSeparatorItem(m_popupRoot));
    popupItem("FldProp", "Свойства поля", Qt::Key_F11, [this] { FldPropClick(); })->SetGroupIndex(10000);
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("RightClickPopupMenu"));
    new TTBItemView(m_popupRoot, m_popup);
    // Enabled states and the scripts' items depend on the row and the focus at that moment, so
    // they are worked out anew each time the menu opens.
    connect(m_popup, &QMenu::aboutToShow, this, [this] { RightClickPopupPopup(); });
    m_tree->PopupMenu = m_popup;

    // the detail dock answers the editor's node finder to the windows docked in it
    WindowDock()->OnQueryInterface = [this](TDockPanel *, REFIID iid, void **object) -> HRESULT {
        if (!object || iid != IID_IXMLNodeFinder)
            return E_FAIL;
        *object = static_cast<IXMLNodeFinder *>(this);
        // By COM convention the pointer handed out carries a reference that the receiver releases.
        AddRef();
        return S_OK;
    };
    // The signal reports focus changes of the whole application, so isAncestorOf filters out other
    // windows. When focus leaves this window, m_editorControl is cleared but m_activeTree keeps
    // the last grid, which lets tool bar and menu commands still act on it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // the active control: a grid, or an editor control placed in a grid
        m_editorControl = nullptr;
        if (auto *grid = qobject_cast<TZRNTree *>(now); grid && isAncestorOf(grid)) {
            m_activeTree = grid;
        } else if (now && isAncestorOf(now)) {
            // The walk goes upwards and stops at the nearest grid. An editor inside a table that
            // itself sits in the main grid therefore makes the table active, not the main grid.
            for (QWidget *up = now->parentWidget(); up; up = up->parentWidget())
                if (auto *grid = qobject_cast<TZRNTree *>(up)) {
                    m_activeTree = grid;
                    m_editorControl = now;
                    break;
                }
        }
    });
}

TfmXMLEdit::~TfmXMLEdit()
{
    // The manager was given a raw pointer to m_popupItems, so it has to go first.
    m_popupMenuManager.reset();
    m_popupItems = nullptr;
    if (m_tree) {
        // Freeing rows and dropping the editor can call back into this object, so the handlers are
        // detached before the teardown starts. The open editor is cancelled rather than posted:
        // its value is not written to the document here.
        m_tree->OnFreeNode = nullptr;
        m_tree->OnFocusChanged = nullptr;
        m_tree->OnFocusChanging = nullptr;
        m_tree->CancelEditNode();
    }
    for (const ComPtr<TSubGrid> &grid : m_grids)
        if (grid->Grid()) {
            grid->Grid()->OnFocusChanged = nullptr;
            grid->Grid()->CancelEditNode();
        }
    // The tables were built over datasets that belong to the rows of the main grid, so they are
    // released while those rows still exist.
    m_grids.clear();
    m_panels.clear();
    // Left to QWidget, the grid would be deleted as a child only after this class's members are
    // gone. Deleting it here keeps them alive for as long as the grid may still refer to them.
    // m_tree may already be null, which delete accepts.
    delete m_tree.data();
}

// Adds the node finder to the interfaces of the base. A null object pointer is passed on to the
// base unchanged.
HRESULT TfmXMLEdit::QueryInterface(REFIID iid, void **object)
{
    if (object && iid == IID_IXMLNodeFinder) {
        *object = static_cast<IXMLNodeFinder *>(this);
        AddRef();
        return S_OK;
    }
    return TfmBaseXMLEdit::QueryInterface(iid, object);
}

TTBItem *TfmXMLEdit::PopupItem(const QString &name) const
{
    return m_popupRoot->findChild<TTBItem *>(name, Qt::FindDirectChildrenOnly);
}

// ---- set-up ----

void TfmXMLEdit::InitEditor()
{
    // Base unit for the row heights, navigator buttons and panels, so it is set before anything is
    // measured. Integer arithmetic rounds down: 18 at 100 percent, 27 at 150, 22 at 125.
    m_rowHeight = 18 * ScalePercent() / 100;
    m_menuRow = nullptr;
    // Released before m_popupItems is replaced on the next line, since the manager works on the
    // old object through a raw pointer.
    m_popupMenuManager.reset();
    m_popupItems = ComPtr<IZRNMainMenu>(MakeCom<TZRNMainMenu>(m_popupRoot, nullptr).As<IZRNMainMenu>());
    m_scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_tableNames.clear();
    m_panels.clear();
    m_grids.clear();
    TZRNTree *tree = m_tree;
    tree->OnTreeFocus = [this](TZRNTree *grid) {
        m_editorControl = nullptr;
        m_activeTree = grid;
    };
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8 * ScalePercent() / 100);
    tree->setFont(font);
    tree->header()->show();
    tree->ClearColumns();
    tree->AddColumn(QStringLiteral("Наименование элемента"), 400);
    // The value column takes what the 400 pixels of the first column leave, but at least 100.
    // resizeColumns corrects the width once the grid has its real size.
    tree->AddColumn(QStringLiteral("Значение элемента"), std::max(100, tree->viewport()->width() - 400));
    QFont header = font;
    header.setBold(true);
    tree->header()->setFont(header);
    QPalette headerPalette = tree->header()->palette();
    headerPalette.setColor(QPalette::ButtonText, QColor(0, 0, 0x80));
    headerPalette.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    tree->header()->setPalette(headerPalette);
    QPalette palette = tree->palette();
    palette.setColor(QPalette::Base, TreeSchemeColor(-1, false));
    palette.setColor(QPalette::AlternateBase, TreeSchemeColor(2, false));
    tree->setPalette(palette);
    tree->DefaultNodeHeight = m_rowHeight;
    tree->setSelectionMode(QAbstractItemView::NoSelection);

    // The grid asks for text while it paints, so a failing document call yields an empty cell
    // instead of an exception passing through Qt's event handling.
    tree->OnGetText = [this](TZRNTreeRow *row, int column) {
        try {
            return TreeGetText(row, column);
        } catch (const EZRNError &) {
            return QString();
        }
    };
    tree->OnMeasureItem = [this](TZRNTreeRow *row) { return MeasureRow(row); };
    tree->OnBeforeCellPaint = [this](QPainter *p, TZRNTreeRow *row, int column, const QRect &rect) {
        beforeCellPaint(p, row, column, rect);
    };
    tree->OnBeforeItemPaint = [this](QPainter *p, TZRNTreeRow *row, const QRect &rect) {
        return beforeItemPaint(p, row, rect);
    };
    tree->OnPaintText = [this](TZRNTreeRow *row, int column, QFont &f, QColor &c) {
        paintText(row, column, f, c);
    };
    tree->OnAfterCellPaint = [this](QPainter *p, TZRNTreeRow *row, int column, const QRect &rect) {
        afterCellPaint(p, row, column, rect);
    };
    // The column is passed by reference because treeFocusChanging may redirect the move to the
    // value column.
    tree->OnFocusChanging = [this](TZRNTreeRow *oldRow, int oldColumn, TZRNTreeRow *newRow, int &newColumn) {
        return treeFocusChanging(m_tree, oldRow, oldColumn, newRow, newColumn);
    };
    tree->OnFocusChanged = [this](TZRNTreeRow *row, int column) { treeFocusChanged(m_tree, row, column); };
    // Only the value column can be edited. Double-clicking a row, set further down, runs the same
    // dictionary choice as F4.
    tree->OnEditing = [this](TZRNTreeRow *row, int column) {
        return column == 1 && !IsReadOnlyCell(row, column);
    };
    tree->OnCreateEditor = [this](TZRNTreeRow *row, int column) { return createEditor(m_tree, row, column); };
    tree->OnKeyAction = [this](int &key, Qt::KeyboardModifiers &shift, bool &doDefault) {
        treeKeyAction(key, shift, doDefault);
    };
    tree->OnDoubleClick = [this](TZRNTreeRow *row) {
        if (row)
            selectfromdictitemClick();
    };
    tree->OnScrolled = [this] { PlacePanels(); };
    tree->OnResized = [this] { resizeColumns(); };
    // The row owns its dataset through the record. The map entry has to go with it, or
    // updateNavigator would find a freed row for that dataset. Dropping Panel releases the row's
    // reference to its navigator or table.
    tree->OnFreeNode = [this](TZRNTreeRow *row) {
        if (TXMLEditNodeData *record = row->Data()) {
            if (record->OwnDataset)
                m_datasetRows.remove(record->OwnDataset.get());
            record->Panel = nullptr;
        }
    };
    // rows never collapse
    connect(tree, &QTreeView::collapsed, tree, [tree](const QModelIndex &index) { tree->expand(index); });
    // Reacts to the first column only. resizeColumns resizes the second one, and that signal must
    // not lead back here.
    connect(tree->header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column == 0)
            resizeColumns();
    });
    // The filter starts as the document's show_filled_elements says. The call also runs
    // ApplyVisibility over the rows present at this point.
    SetRequiredFilter(PyReadMember(DocumentObject(), QStringLiteral("show_filled_elements")).isTrue());
}

void TfmXMLEdit::resizeColumns()
{
    if (!m_tree || m_tree->ColumnCount() < 2)
        return;
    // For example, a grid 700 wide with a first column of 400 and a scroll bar of 17 leaves 700 -
    // 400 - 17 - 5 = 278. At 20 or less the column keeps its width, so a very wide first column
    // cannot squeeze it away.
    const int width = m_tree->width() - m_tree->header()->sectionSize(0) - m_scrollBarWidth - 5;
    if (width > 20 && m_tree->header()->sectionSize(1) != width)
        m_tree->header()->resizeSection(1, width);
    // Navigator panels and tables take their bounds from the columns, so they have to follow even
    // when the second column kept its width.
    PlacePanels();
}

void TfmXMLEdit::DocumentLoaded(const QString &, bool)
{
    m_tree->BeginUpdate();
    // Tables and panels refer to rows and to the rows' datasets, so they are dropped before the
    // rows are cleared. The name list and the dataset map start empty again, because AddNode
    // relies on them while it builds.
    m_grids.clear();
    m_panels.clear();
    m_tree->Clear();
    m_tableNames.clear();
    m_datasetRows.clear();
    m_tree->EndUpdate();
    {
        // While this is set, cell texts stay empty and ApplyVisibility, PlacePanels, focus
        // handling and ErrorListChanged do nothing, so none of them meets a half-built row. The
        // guard ends the update first and clears the flag after it, also when building fails.
        m_building = true;
        m_tree->BeginUpdate();
        const auto done = qScopeGuard([this] {
            m_tree->EndUpdate();
            m_building = false;
        });
        try {
            const TPyCallBatch batch;
            if (ShowRootElement())
                AddNode(GetEditRoot(), TPyObject(), nullptr, m_tree->RootNode());
            else
                AddNode(GetEditRoot(), TPyObject(), nullptr, nullptr);
        } catch (const EZRNError &e) {
            // the rows built so far stay
            ShowErrorMsg(e.message());
        }
    }
    // Each table's present state is applied once more now that all rows exist and m_building is
    // off.
    for (const ComPtr<TSubGrid> &grid : m_grids)
        grid->ShowTable(grid->IsShown());
    m_tree->SetFocusedColumn(1);
    // Besides setting the button, this runs ApplyVisibility and through it PlacePanels. Both
    // return early while m_building is set, so this is the call that filters the new rows and
    // positions their panels.
    SetAllFieldsFilter(true);
}

bool TfmXMLEdit::isTopGroup(const TZRNTreeRow *row) const
{
    return row && row->Parent == m_tree->RootNode() && row->ChildCount() > 0;
}

// Asks the editor and the document for everything that stays fixed for the row. It clears
// InDataset and TableRow and sets Cycle from the element, so AddNode overrides these flags after
// the call, not before. Dataset, OwnDataset and Panel are not touched.
void TfmXMLEdit::FillNodeData(TXMLEditNodeData *record, const TPyObject &node)
{
    const TPyObject editor = GetEditor();
    const TPyObject &document = DocumentObject();
    const QVariant arg = Arg(node);
    record->Node = node;
    record->LocalName = CallText(node, QStringLiteral("getlocalname"));
    // Starts as the bare local name. For an element nested inside a record AddNode puts the
    // parent's path in front.
    record->Path = record->LocalName;
    record->FullName = CallText(node, QStringLiteral("getname"), {false});
    record->NodeType = int(CallInt(editor, QStringLiteral("get_node_type"), {arg}));
    record->Cycle = CallBool(editor, QStringLiteral("get_node_cycle"), {arg});
    record->Complex = CallBool(editor, QStringLiteral("get_node_complex"), {arg});
    record->Memo = CallBool(editor, QStringLiteral("get_node_memo"), {arg}) ||
                   CallBool(document, QStringLiteral("get_node_memo"), {arg});
    record->InDataset = false;
    record->TableRow = false;
    // Visibility and the read-only flag are asked by name, not by node. FldPropClick reads the
    // same two again after the field's properties were changed.
    record->Visible = CallBool(document, QStringLiteral("get_node_visible"), {record->FullName});
    record->Custom = CallBool(document, QStringLiteral("is_custom_node"), {arg});
    record->Required = CallBool(editor, QStringLiteral("get_node_required"), {arg});
    record->ReadOnlyNode = CallBool(document, QStringLiteral("get_node_readonly"), {record->FullName});
    record->Enumeration = CallBool(document, QStringLiteral("get_node_enum"), {arg});
    record->Manager = nullptr;
}

// Builds the row for one element and recurses into its children. dataset is the one the element
// lies in, and the children get childDataset, which differs when the element repeats. A repeating
// element becomes a heading row with a navigator and a hidden or shown table; its fields appear
// once and show the current record. A null parentRow adds only the children.
void TfmXMLEdit::AddNode(const TPyObject &node, const TPyObject &parentNode, TXMLDataset *dataset,
                         TZRNTreeRow *parentRow)
{
    if (IsNone(node))
        return;
    TZRNTreeRow *row = nullptr;
    TXMLDataset *childDataset = dataset;
    if (parentRow) {
        // only the first occurrence of a repeating element among its siblings is a row
        const QString fullName = CallText(node, QStringLiteral("getname"), {false});
        // With three Goods elements under one parent, the first makes the row and the other two
        // return here, being reached later through the dataset. The check against m_tableNames
        // limits this to elements that have a dataset: repeating memo elements get none, so their
        // occurrences can keep separate rows.
        for (const auto &sibling : parentRow->Children)
            if (sibling->Data() && sibling->Data()->Cycle && !sibling->Data()->TableRow &&
                sibling->Data()->FullName == fullName && m_tableNames.contains(fullName))
                return;
        // The document can refuse an element. Since this returns before the recursion, everything
        // below it is left out too.
        if (!CallBool(DocumentObject(), QStringLiteral("addelement"), {Arg(node)}))
            return;
        row = m_tree->AddChild(parentRow);
        auto data = std::make_shared<TXMLEditNodeData>();
        TXMLEditNodeData *record = data.get();
        row->Record = data;
        FillNodeData(record, node);
        TXMLEditNodeData *parentRecord = parentRow->Data();
        if (record->Cycle && !record->Memo) {
            const bool tableView =
                CallBool(DocumentObject(), QStringLiteral("get_node_tableview"), {record->FullName});
            const TPyObject base = record->Complex || !parentRecord ? parentNode : parentRecord->Node;
            childDataset = CreateDataset(base, record, dataset, row);
            const ComPtr<TControlPanel> panel = MakeCom<TControlPanel>();
            panel->PlaceInCell(m_tree, row, 1);
            // The tag is the panel's index in m_panels and is taken before the append, so the
            // first panel gets 0. updateNavigator and the buttons find the panel by it, so the
            // list may only grow or be cleared as a whole.
            panel->GetPanel()->setProperty("tag", int(m_panels.size()));
            m_panels.append(ComPtr<IPanelLink>(panel.get()));
            // Set before AddNavigatorButtons, which ends in updateNavigator, and that finds the
            // panel through this field. The cast goes through IPanelLink to name one particular
            // IUnknown base.
            record->Panel = ComPtr<IUnknown>(static_cast<IUnknown *>(static_cast<IPanelLink *>(panel.get())));
            AddNavigatorButtons(panel.get(), row, tableView, record->Complex, record);
            if (!record->Complex) {
                // A simple repeating element has no fields to show its value, so it gets an extra
                // row for it. With InDataset and Cycle off and Dataset set, GetNodeObject resolves
                // that row to the current record itself.
                TZRNTreeRow *value = m_tree->AddChild(row);
                auto valueData = std::make_shared<TXMLEditNodeData>();
                FillNodeData(valueData.get(), node);
                valueData->Dataset = childDataset;
                valueData->InDataset = false;
                valueData->Cycle = false;
                value->Record = std::move(valueData);
            }
            // This row carries the table. It is added before the recursion below creates the field
            // rows, and applyVisibility depends on that order: a shown table hides the siblings
            // that come after it.
            TZRNTreeRow *tableRow = m_tree->AddChild(row);
            auto tableData = std::make_shared<TXMLEditNodeData>();
            FillNodeData(tableData.get(), node);
            tableData->TableRow = true;
            tableData->Cycle = false;
            tableData->Dataset = childDataset;
            tableRow->Record = tableData;
            // Through these hooks the table uses this window's cell editors and reports its focus.
            // Deleting from the table runs NavigatorClick with command 4, so it goes through the
            // same before_delete_node call and the same change marking as the button.
            TSubGrid::TOwnerHooks hooks;
            hooks.CreateEditor = [this](TZRNTree *grid, TZRNTreeRow *r, int column) {
                return createEditor(grid, r, column);
            };
            hooks.TreeFocus = [this](TZRNTree *grid) {
                m_editorControl = nullptr;
                m_activeTree = grid;
            };
            // Taken now, as the recursion below may append more panels. With two panels in the
            // list the captured index is 1, the same as this panel's tag.
            const int panelIndex = int(m_panels.size()) - 1;
            hooks.DeleteRecord = [this, panelIndex] { NavigatorClick(panelIndex, 4); };
            const ComPtr<TSubGrid> grid =
                MakeCom<TSubGrid>(m_tree, ScalePercent(), m_currentImage, childDataset, GetEditor(),
                                  DocumentObject(), tableRow, hooks);
            tableData->Panel =
                ComPtr<IUnknown>(static_cast<IUnknown *>(static_cast<IInlineTableLink *>(grid.get())));
            grid->ShowTable(tableView);
            m_grids.append(grid);
        } else if (parentRecord && (parentRecord->Cycle || parentRecord->Dataset)) {
            // A field shares the dataset of the row above and is addressed by a path within the
            // record. Under a repeating Goods, the field Country keeps the path "Country", and
            // Code inside it gets "Country/Code", because Country is itself InDataset while the
            // Goods row is not.
            record->Dataset = parentRecord->Dataset;
            record->InDataset = true;
            if (parentRecord->InDataset && parentRecord->Dataset)
                record->Path = parentRecord->Path + u'/' + record->Path;
        }
        if (record->Custom)
            record->Dataset = dataset;
    } else {
        row = m_tree->RootNode();
    }
    const TXMLEditNodeData *record = row->Data();
    // A memo is shown as one text, so its child elements get no rows.
    if (record && record->Memo && !record->Custom)
        return;
    // A plain value element is a leaf, which saves asking it for children.
    if (record && !record->Custom && !record->Complex && !record->Cycle)
        return;
    for (const TPyObject &item : Items(node))
        AddNode(item, node, childDataset, row);
}

// Makes the dataset for a repeating element, owned by its record; everyone else holds a plain
// pointer that is valid only as long as the row. Inside another dataset the given base is replaced
// by the parent's current record, and the name becomes a path relative to it.
TXMLDataset *TfmXMLEdit::CreateDataset(const TPyObject &baseNode, TXMLEditNodeData *record,
                                       TXMLDataset *parentDataset, TZRNTreeRow *row)
{
    TPyObject base = baseNode;
    QString name = record->LocalName;
    if (parentDataset) {
        base = parentDataset->CurrentNode();
        const QString baseName = CallText(base, QStringLiteral("getname"), {false});
        // With base "Doc/Goods" and full name "Doc/Goods/Item/Code" the name becomes "Item/Code".
        // The slash in the comparison keeps "Doc/GoodsExtra" from matching "Doc/Goods". If the
        // names do not nest this way, the path is found by walking up the parents.
        if (record->FullName.startsWith(baseName + u'/'))
            name = record->FullName.mid(baseName.size() + 1);
        else
            name = xmlEditRelativeName(base, record->Node);
    }
    record->OwnDataset = std::make_unique<TXMLDataset>(base, parentDataset, name);
    record->Dataset = record->OwnDataset.get();
    // updateNavigator gets from a dataset to its row and panel through this map, so the entry is
    // made before changes are reported.
    m_datasetRows.insert(record->Dataset, row);
    record->Dataset->OnDataChange = [this](TXMLDataset *dataset, const TPyObject &node) {
        DatasetChanged(dataset, node);
    };
    // Marks the name as having a dataset, which is what AddNode checks when it meets the next
    // occurrence.
    m_tableNames.append(record->FullName);
    return record->Dataset;
}

// Puts the standard buttons and then the scripts' own buttons on a navigator panel. The panel's
// tag, the record's Panel and the entry in m_datasetRows must be in place, because the final
// updateNavigator looks the panel up through them.
void TfmXMLEdit::AddNavigatorButtons(IPanelLink *panel, TZRNTreeRow *row, bool tableView, bool complex,
                                     TXMLEditNodeData *record)
{
    QWidget *container = panel->GetPanel();
    const int side = m_rowHeight - 4;
    const int panelIndex = container->property("tag").toInt();
    int n = 0;
    for (int command : xmlEditOrder) {
        // Switching to a table is offered only for elements with fields of their own.
        if (command == 0 && !complex)
            continue;
        // A document with nodata set gets no button for loading from Excel.
        if (command == 7 && XmlEditMember(DocumentObject(), QStringLiteral("nodata")).isTrue())
            continue;
        if (!CallBool(DocumentObject(), QStringLiteral("get_stdbutton"), {command}))
            continue;
        auto *button = new QToolButton(container);
        button->setObjectName(QStringLiteral("NavButton%1").arg(command));
        button->setProperty("tag", command);
        button->setAutoRaise(true);
        button->setIcon(xmlEditButtonIcon(command));
        button->setToolTip(QString::fromUtf8(xmlEditHints[command]));
        // n counts the buttons really placed, so skipped ones leave no gap. With a row height of
        // 18 the buttons are 14 wide and start at 1, 16, 31 and so on.
        button->setGeometry((m_rowHeight - 3) * n + 1, 1, side, side);
        if (command == 0) {
            button->setCheckable(true);
            button->setChecked(tableView);
        }
        // The button keeps the panel's index and not a pointer. NavigatorClick checks the index
        // against the list before using it.
        connect(button, &QToolButton::clicked, this,
                [this, panelIndex, command] { NavigatorClick(panelIndex, command); });
        button->show();
        ++n;
    }
    const TPyObject owner = GetNodeObject(row);
    const QPointer<TfmXMLEdit> self(this);
    // The document is asked again and again until it answers None, each answer making one button.
    for (int k = 0; k < XmlEditMaxNodeButtons; ++k) {
        const TPyObject object = Call(DocumentObject(), QStringLiteral("add_nodebutton"), {Arg(owner), 0});
        if (IsNone(object))
            break;
        // The element is looked up when the button asks for it, so it is that of the record
        // current at that time. The QPointer makes the answer an empty object once the window is
        // gone.
        auto *button = new TNodeSpeedButton(container, -1, -1, record, object, [self, row] {
            return self ? self->GetNodeObject(row) : TPyObject();
        });
        button->setAutoFillBackground(true);
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, TreeSchemeColor(4, false));
        button->setPalette(palette);
        QFont font = button->font();
        font.setBold(true);
        button->setFont(font);
        // Follows the n standard buttons: with seven of them and a row height of 18, the first
        // starts at 7 * 16 + 2 = 114 and the next at 236, that is 120 wide with a gap of 2.
        button->setGeometry(n * (m_rowHeight - 2) + k * 122 + 2, 2, 120, m_rowHeight - 4);
        button->updatefrombutton();
        button->show();
    }
    updateNavigator(record->Dataset);
}

// ---- the rows ----

TPyObject TfmXMLEdit::GetNodeObject(TZRNTreeRow *row, int rowIndex, int column) const
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record)
        return TPyObject();
    // The order of these tests matters. A custom row stands for its own fixed node; a cell of a
    // managed table is looked up by row and column; a field is resolved by its path in the current
    // record, and a heading or value row to the record itself. Only a row without a dataset uses
    // the stored Node, because for the others that node does not follow the navigator.
    if (record->Custom)
        return record->Node;
    if (record->Manager && column >= 0) {
        // The manager counts columns without the leading button columns: with two of them, grid
        // column 3 is its column 1. If no row index is given, the row's own is used, and an answer
        // that holds no object becomes an empty one.
        const int k = column - record->Manager->ButtonColumnCount();
        const QVariant node = record->Manager->get_node_edit(rowIndex >= 0 ? rowIndex : row->Index, k);
        return node.typeId() == qMetaTypeId<TPyObject>() ? node.value<TPyObject>() : TPyObject();
    }
    if (record->InDataset && record->Dataset)
        return record->Dataset->FieldNode(record->Path);
    if (record->Dataset)
        return record->Dataset->CurrentNode();
    return record->Node;
}

// The column plays no part: the answer holds for the whole row. A missing row or record counts as
// read-only, so callers can pass the focused row without checking it first. Group rows have
// children instead of a value.
bool TfmXMLEdit::IsReadOnlyCell(TZRNTreeRow *row, int) const
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    // a table row has no value of its own
    return !record || row->ChildCount() > 0 || record->Custom || record->ReadOnlyNode || record->TableRow;
}

// The description comes from the editor, or from the document for custom rows and when useEditor
// is false, as for the status text. A repeating element also shows its position, counted from one:
// RecNo 1 of 5 records gives "(2/5)".
QString TfmXMLEdit::RowCaption(const TXMLEditNodeData *record, const TPyObject &node, bool useEditor) const
{
    if (!record || record->TableRow)
        return QString();
    QString caption;
    if (record->Custom || !useEditor)
        caption = CallText(DocumentObject(), QStringLiteral("get_node_desc"), {Arg(node)});
    else
        caption = CallText(GetEditor(), QStringLiteral("get_node_desc"), {Arg(node)});
    if (record->Dataset && record->Cycle && !record->Memo)
        caption = QStringLiteral("%1 (%2/%3)")
                      .arg(caption)
                      .arg(record->Dataset->RecNo() + 1)
                      .arg(record->Dataset->RecordCount());
    return caption;
}

QString TfmXMLEdit::TreeGetText(TZRNTreeRow *row, int column) const
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record || record->TableRow || m_building)
        return QString();
    if (column <= 0)
        return RowCaption(record, record->Node, true);
    // Rows with children show no value; their heading is drawn by beforeItemPaint across both
    // columns.
    if (column != 1 || row->ChildCount() > 0)
        return QString();
    const TPyObject node = GetNodeObject(row);
    if (IsNone(node))
        return QString();
    QString text;
    if (record->NodeType == 1) {
        const QDateTime date =
            PyVarToDate(Call(node, QStringLiteral("valueastype"), {QStringLiteral("date")}).toVariant());
        // An empty or unreadable date shows as a blank mask with its dots, while an empty date
        // with time, handled next, shows nothing.
        return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("  .  .");
    }
    if (record->NodeType == 4) {
        const QDateTime value =
            PyVarToDate(Call(node, QStringLiteral("valueastype"), {QStringLiteral("dateTime")}).toVariant());
        return value.isValid() ? value.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
    }
    // An enumeration shows the text that the element's schema gives for the stored value, and
    // nothing when the element has no schema object.
    if (record->Enumeration) {
        const TPyObject xsd = XmlEditMember(node, QStringLiteral("xsd_element"));
        text = IsNone(xsd) ? QString()
                           : CallText(xsd, QStringLiteral("get_enumeration_value"),
                                      {XmlEditMember(node, QStringLiteral("value")).toVariant()});
    } else if (IsNone(XmlEditMember(node, QStringLiteral("value")))) {
        text.clear();
    } else if (record->Memo) {
        text = CallText(node, QStringLiteral("getviewvalue"));
    } else if (record->Custom && record->Dataset) {
        text = CallText(node, QStringLiteral("calc_view_value"), {Arg(record->Dataset->CurrentNode())});
    } else {
        text = CallText(node, QStringLiteral("getviewvalue"));
    }
    if (record->NodeType == 6)
        text = TextToYesNo(text);
    return text;
}

// With a row height of 18 a table row takes 180, a memo 54, a heading of a repeating or top group
// 27 and other rows 18.
int TfmXMLEdit::MeasureRow(TZRNTreeRow *row) const
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record)
        return m_rowHeight;
    if (record->TableRow)
        return 10 * m_rowHeight;
    if (record->Memo)
        return 3 * m_rowHeight;
    if (!record->Custom && (record->Cycle || isTopGroup(row)))
        return 3 * m_rowHeight / 2;
    return m_rowHeight;
}

// Called while painting, so a failing read counts as "not updating" and does not throw. While the
// document reports an update, both background painters leave the rows alone.
bool TfmXMLEdit::rootUpdating() const
{
    try {
        return XmlEditMember(DocumentObject(), QStringLiteral("root_updating")).isTrue();
    } catch (const EZRNError &) {
        return false;
    }
}

// The first match wins: custom error, then ordinary error, then a required field that is filled
// properly. An invalid colour means no strip. The element comes from GetNodeObject, so inside a
// record the strip follows the navigator.
QColor TfmXMLEdit::ErrorStripColor(TZRNTreeRow *row) const
{
    const TPyObject &errors = ErrorList();
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (IsNone(errors) || !record)
        return QColor();
    const QVariant node = Arg(GetNodeObject(row));
    if (CallBool(errors, QStringLiteral("is_node_customerror"), {node}))
        return QColor(255, 146, 73);
    if (CallBool(errors, QStringLiteral("is_node_error"), {node}))
        return QColor(215, 151, 152);
    if (CallBool(errors, QStringLiteral("is_node_required_ok"), {node}))
        return QColor(189, 210, 173);
    return QColor();
}

// Paints the background of rows without children. Rows with children are left to beforeItemPaint.
void TfmXMLEdit::beforeCellPaint(QPainter *painter, TZRNTreeRow *row, int column, const QRect &rect) const
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record || row->ChildCount() > 0 || rootUpdating())
        return;
    const bool even = row->Index % 2 == 0;
    QColor color;
    if (row == m_tree->FocusedNode() && column == 0)
        color = TreeSchemeColor(7, true);
    else if (record->ReadOnlyNode || record->Custom)
        color = TreeSchemeColor(9, true);
    else
        color = TreeSchemeColor(column == 1 ? 0 : 2, even);
    painter->fillRect(rect, color);
}

// Draws a row with children as one band with its caption and returns true. For other rows it
// returns false and paints nothing, leaving them to the cell handlers.
bool TfmXMLEdit::beforeItemPaint(QPainter *painter, TZRNTreeRow *row, const QRect &rect) const
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record || row->ChildCount() == 0 || rootUpdating())
        return false;
    // For example, with an indentation of 20, level 1 and root decoration the band starts 40
    // pixels in. The part to its left keeps the grid's base colour.
    const int indent = m_tree->indentation() * (m_tree->Level(row) + (m_tree->rootIsDecorated() ? 1 : 0));
    const QRect left(rect.left(), rect.top(), indent, rect.height());
    painter->fillRect(left, m_tree->palette().color(QPalette::Base));
    painter->fillRect(QRect(rect.left() + indent, rect.top(), rect.width() - indent, rect.height()),
                      TreeSchemeColor(4, false));
    QFont font = m_tree->font();
    font.setBold(true);
    font.setPointSize(8 * ScalePercent() / 100);
    painter->setFont(font);
    painter->setPen(TreeSchemeColor(5, false));
    QString caption;
    // If the caption cannot be read, the band is still drawn, only without text.
    try {
        caption = RowCaption(record, record->Node, true);
    } catch (const EZRNError &) {
    }
    // The caption is kept within the first column and shortened with dots, because the navigator
    // panel lies over the second one.
    const int captionWidth = m_tree->header()->sectionSize(0) - indent - 10;
    painter->drawText(QRect(rect.left() + indent + 10, rect.top(), std::max(10, captionWidth), rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(caption, Qt::ElideRight, std::max(10, captionWidth)));
    return true;
}

void TfmXMLEdit::paintText(TZRNTreeRow *row, int column, QFont &font, QColor &color) const
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record)
        return;
    if (column == 0) {
        color = row == m_tree->FocusedNode() ? TreeSchemeColor(8, true) : TreeSchemeColor(3, true);
        if (row->ChildCount() > 0) {
            color = TreeSchemeColor(5, true);
            if (record->Custom)
                font.setBold(true);
        }
        if (!record->Custom && ((record->Cycle && !record->Memo) || isTopGroup(row))) {
            // Headings are enlarged by a fifth and rounded to whole points: 8 becomes 9.6 and then
            // 10.
            font.setPointSizeF(qRound(font.pointSizeF() * 1.2));
            font.setBold(true);
        }
        return;
    }
    try {
        const TPyObject node = GetNodeObject(row);
        // The attribute is tested first, since elements without check_state are normal and must
        // not raise an error for every painted cell.
        if (!IsNone(node) && node.hasAttr(QStringLiteral("check_state")) &&
            CallBool(node, QStringLiteral("check_state"), {QStringLiteral("N")}))
            color = TreeSchemeColor(6, true);
    } catch (const EZRNError &) {
    }
}

void TfmXMLEdit::afterCellPaint(QPainter *painter, TZRNTreeRow *row, int column, const QRect &rect) const
{
    if (column != 0 || IsNone(ErrorList()))
        return;
    try {
        const QColor strip = ErrorStripColor(row);
        // A strip as wide as a plain row is high, at the right end of the caption cell.
        // QRect::right() is inclusive, hence the + 1: with right 399 and a height of 18 it covers
        // 382 to 399.
        if (strip.isValid())
            painter->fillRect(QRect(rect.right() - m_rowHeight + 1, rect.top(), m_rowHeight, rect.height()),
                              strip);
    } catch (const EZRNError &) {
    }
}

// ---- visibility ----

bool TfmXMLEdit::AllFieldsFilter() const
{
    return m_showAll->Checked();
}

bool TfmXMLEdit::RequiredFilter() const
{
    return m_showRequired->Checked();
}

// Mind the sense of the flag: when it is on, applyVisibility hides the fields the document marks
// as not visible, and when it is off those fields are shown. The hint names what the next click
// will do.
void TfmXMLEdit::SetAllFieldsFilter(bool on)
{
    m_showAll->SetChecked(on);
    m_showAll->SetHint(on ? QStringLiteral("Показвать все поля") : QStringLiteral("Погасить лишние поля"));
    ApplyVisibility(false);
}

void TfmXMLEdit::showAllItemClick()
{
    SetAllFieldsFilter(!AllFieldsFilter());
}

void TfmXMLEdit::SetRequiredFilter(bool on)
{
    m_showRequired->SetChecked(on);
    m_showRequired->SetHint(on ? QStringLiteral("Показывать только обязательные для заполнения поля")
                               : QStringLiteral("Показывать все поля"));
    ApplyVisibility(false);
}

void TfmXMLEdit::ShowRequiredClick()
{
    SetRequiredFilter(!RequiredFilter());
}

// Without an error list there is nothing to judge by, so the row counts as required and the filter
// hides nothing. Custom rows are exempt in the same way.
bool TfmXMLEdit::IsRequiredToShow(TZRNTreeRow *row) const
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record || record->Custom || IsNone(ErrorList()))
        return true;
    return CallBool(ErrorList(), QStringLiteral("is_node_required_to_show"), {Arg(GetNodeObject(row))});
}

// Sets the visibility of the children of one row and returns whether any of them is visible. A
// group passes the filters first and is then shown only if something inside it is, so no empty
// headings remain. For a group that is filtered out, the rows below keep their old flags, since
// the group itself is hidden.
bool TfmXMLEdit::applyVisibility(TZRNTreeRow *parent, bool hide)
{
    bool any = false;
    for (const auto &child : parent->Children) {
        TZRNTreeRow *row = child.get();
        const TXMLEditNodeData *record = row->Data();
        bool visible = false;
        if (hide || !record) {
            visible = false;
        } else if (record->TableRow) {
            // For a repeating element with rows table, Code and Price, a shown table stays
            // visible, and hide makes Code and Price invisible in the later passes of this loop.
            // With the table hidden, the fields go through the filters as usual.
            const ComPtr<IInlineTableLink> table = record->Panel.As<IInlineTableLink>();
            visible = table && table->IsShown();
            if (visible)
                hide = true; // the table replaces the rows after it
        } else {
            visible = (!AllFieldsFilter() || record->Visible) && (!RequiredFilter() || IsRequiredToShow(row));
            if (visible && row->ChildCount() > 0)
                visible = applyVisibility(row, false);
        }
        m_tree->SetRowVisible(row, visible);
        any = any || visible;
    }
    return any;
}

// Applies both filters and then moves the panels. With restartEdit the open editor is closed
// first, because its row may be about to vanish, and reopened only if the focused row is still
// visible and editable.
void TfmXMLEdit::ApplyVisibility(bool restartEdit)
{
    if (!m_tree || m_building)
        return;
    if (restartEdit)
        m_tree->EndEditNode();
    try {
        applyVisibility(m_tree->RootNode(), false);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    PlacePanels();
    if (restartEdit) {
        TZRNTreeRow *row = m_tree->FocusedNode();
        if (row && m_tree->RowVisible(row) && !IsReadOnlyCell(row, 1))
            m_tree->EditNode(row, 1);
    }
}

// Panels and tables are widgets laid over the grid, so they do not move with it by themselves.
// This has to run after whatever shifts rows or columns: scrolling, resizing, filtering, a new
// scale.
void TfmXMLEdit::PlacePanels()
{
    if (!m_tree || m_building)
        return;
    for (const ComPtr<IPanelLink> &panel : m_panels) {
        TZRNTreeRow *row = panel->GetNode();
        QWidget *widget = panel->GetPanel();
        if (!widget)
            continue;
        const bool shown = row && m_tree->RowVisible(row);
        if (shown) {
            QRect rect = m_tree->CellRect(row, 1);
            // Leaves the lowest pixel row of the cell uncovered.
            rect.setBottom(rect.bottom() - 1);
            panel->SetBounds(rect);
        }
        // A row that passes the filters can still have no valid cell rectangle, and its panel is
        // then hidden as well.
        widget->setVisible(shown && m_tree->CellRect(row, 1).isValid());
    }
    for (const ComPtr<TSubGrid> &grid : m_grids) {
        TZRNTreeRow *row = grid->GetNode();
        if (grid->IsShown() && row && m_tree->RowVisible(row)) {
            QRect rect = m_tree->RowRect(row);
            // The table starts at the row's left edge and ends at the right edge of the second
            // column. The column's viewport position is used, so horizontal scrolling is taken
            // into account.
            rect.setRight(m_tree->header()->sectionViewportPosition(1) + m_tree->header()->sectionSize(1));
            grid->SetBounds(rect);
        }
    }
}

// ---- editing and focus ----

IVTEditLink *TfmXMLEdit::createEditor(TZRNTree *tree, TZRNTreeRow *row, int column)
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record)
        return nullptr;
    const TPyObject node = GetNodeObject(row, row->Index, column);
    if (IsNone(node))
        return nullptr;
    // The type is asked for the element itself rather than taken from the record, because in a
    // managed table one row's record stands for a different element in each column.
    const int type = int(CallInt(GetEditor(), QStringLiteral("get_node_type"), {Arg(node)}));
    TCustomNodeEditor *editor = NewXmlEditCellEditor(tree, record, type);
    // The editor hands keys, double clicks and changed values back to this window, and asks
    // GetNodeObject for its element, so it works on the record that is current at that moment.
    editor->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) { EditorKeyDown(key, shift); };
    editor->OnDblClick = [this] { selectfromdictitemClick(); };
    editor->FOnValueChanged = [this](const TPyObject &changed) { NodeValueChanged(changed); };
    editor->OnGetNodeObject = [this](TZRNTreeRow *r, int index, int c) { return GetNodeObject(r, index, c); };
    return editor;
}

// Keeps the focus on editable value cells. A move to the caption column goes to the value column
// instead, except when it comes from the value of the same row: there is nothing further left, so
// the move is refused.
bool TfmXMLEdit::treeFocusChanging(TZRNTree *, TZRNTreeRow *oldRow, int oldColumn, TZRNTreeRow *newRow,
                                   int &newColumn)
{
    if (newColumn == 0) {
        if (oldRow == newRow && oldColumn == 1)
            return false; // no column
        newColumn = 1;
    }
    return !IsReadOnlyCell(newRow, newColumn);
}

// Tells the document which element has the focus, or None for no row. If the document answers true
// it has dealt with the change itself, and the status text is left as it is.
void TfmXMLEdit::treeChange(TZRNTree *, TZRNTreeRow *row)
{
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (record) {
        if (CallBool(DocumentObject(), QStringLiteral("edit_node_change"), {Arg(GetNodeObject(row))}))
            return;
        setStatusText(record->TableRow ? QString() : RowCaption(record, record->Node, false));
    } else {
        if (CallBool(DocumentObject(), QStringLiteral("edit_node_change"), {QVariant()}))
            return;
        setStatusText(QString());
    }
}

// Opens the cell editor only in the main grid; for a table it just reports the change and
// repaints.
void TfmXMLEdit::treeFocusChanged(TZRNTree *tree, TZRNTreeRow *row, int column)
{
    if (m_building)
        return;
    try {
        treeChange(tree, row);
        if (row && column == 1 && !IsReadOnlyCell(row, column) && tree == m_tree)
            tree->EditNode(row, column);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    tree->viewport()->update();
}

// Runs the focus handling again for the cell that already has the focus. It is needed after a
// navigator move, where the cell stays the same but the element behind it is another.
void TfmXMLEdit::FocusChanged(TZRNTree *tree)
{
    if (tree)
        treeFocusChanged(tree, tree->FocusedNode(), tree->FocusedColumn());
}

void TfmXMLEdit::treeKeyAction(int &key, Qt::KeyboardModifiers &shift, bool &)
{
    // Up and Page Up become Shift+Tab, and Enter, Down and Page Down become Tab, so these keys
    // step through the fields. The Shift has to be added before key is overwritten by the second
    // test.
    if (key == Qt::Key_PageUp || key == Qt::Key_Up)
        shift |= Qt::ShiftModifier;
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
        key == Qt::Key_Up || key == Qt::Key_Down)
        key = Qt::Key_Tab;
}

void TfmXMLEdit::EditorKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Ctrl+Enter stays with the cell editor.
    if (enter && (shift & Qt::ControlModifier))
        return;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Posted, not sent: the grid may close the editor in response, and that must wait until
        // the editor's own key handler has returned. Setting key to zero marks it as used up. Qt's
        // event queue takes ownership of the event.
        QCoreApplication::postEvent(ActiveTree(), new QKeyEvent(QEvent::KeyPress, key, shift));
        key = 0;
        break;
    default:
        break;
    }
}

void TfmXMLEdit::setStatusText(const QString &text)
{
    // Does nothing without a context or when the context offers no status line.
    ComPtr<IZRNAppStatus> status;
    if (Context() && Supports(Context(), status))
        status->SetStatusText(text);
}

// ---- navigators ----

TSubGrid *TfmXMLEdit::GridOf(const TXMLDataset *dataset) const
{
    for (const ComPtr<TSubGrid> &grid : m_grids)
        if (grid->Dataset() == dataset)
            return grid.get();
    return nullptr;
}

QToolButton *TfmXMLEdit::NavigatorButton(int panelIndex, int command) const
{
    if (panelIndex < 0 || panelIndex >= m_panels.size() || !m_panels[panelIndex]->GetPanel())
        return nullptr;
    return m_panels[panelIndex]->GetPanel()->findChild<QToolButton *>(
        QStringLiteral("NavButton%1").arg(command));
}

QList<TNodeSpeedButton *> TfmXMLEdit::NodeButtons(int panelIndex) const
{
    if (panelIndex < 0 || panelIndex >= m_panels.size() || !m_panels[panelIndex]->GetPanel())
        return {};
    return m_panels[panelIndex]->GetPanel()->findChildren<TNodeSpeedButton *>();
}

void TfmXMLEdit::updateNavigator(TXMLDataset *dataset)
{
    // The dataset is used only after its row and panel were found, so an unknown or null one ends
    // here quietly.
    TZRNTreeRow *row = m_datasetRows.value(dataset);
    const TXMLEditNodeData *record = row ? row->Data() : nullptr;
    const ComPtr<IPanelLink> panel = record ? record->Panel.As<IPanelLink>() : nullptr;
    if (!panel || !panel->GetPanel())
        return;
    const int count = dataset->RecordCount();
    // With 3 records and RecNo 2, 2 >= 3 - 1 holds, so "next" and "last" are disabled. With no
    // records the limit is -1, and a RecNo of 0 disables all four buttons.
    const bool atEnd = dataset->Eof() || dataset->RecNo() >= count - 1;
    const bool atStart = dataset->Bof() || dataset->RecNo() <= 0;
    const int index = panel->GetPanel()->property("tag").toInt();
    for (const auto &[command, enabled] : {std::pair{1, !atEnd}, {5, !atEnd}, {2, !atStart}, {6, !atStart}})
        if (QToolButton *button = NavigatorButton(index, command))
            button->setEnabled(enabled);
    for (TNodeSpeedButton *button : NodeButtons(index))
        button->updatefrombutton();
}

// Called by a dataset when it moves or its data changes. A given node is reported to the document
// as changed; an empty one means there is nothing to report. The open editor is reloaded since its
// row may now show another record. While rows are being built, a mere move only updates the
// buttons.
void TfmXMLEdit::DatasetChanged(TXMLDataset *dataset, const TPyObject &node)
{
    if (m_building && IsNone(node)) {
        updateNavigator(dataset);
        return;
    }
    try {
        if (!IsNone(node))
            Call(DocumentObject(), QStringLiteral("datachange"), {Arg(node)});
        updateNavigator(dataset);
        ActiveTree()->ReloadEditorValue();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    if (m_tree)
        m_tree->viewport()->update();
}

// Carries out one navigator command. The order matters: the editor's value is posted first, then
// the command runs, then rows are filtered, focus handling repeated and the editor reloaded from
// what is now the current record. An error at any step skips the rest and is shown.
void TfmXMLEdit::NavigatorClick(int panelIndex, int command)
{
    if (panelIndex < 0 || panelIndex >= m_panels.size())
        return;
    TZRNTreeRow *row = m_panels[panelIndex]->GetNode();
    TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record || !record->Dataset)
        return;
    TXMLDataset *dataset = record->Dataset;
    bool tableHidden = false;
    QVariant handedBack;
    try {
        // Must come before the dataset moves, or the typed value would go to the record moved to
        // instead of the one being left.
        ActiveTree()->PostEditorValue();
        switch (command) {
        case 0:
            if (TSubGrid *grid = GridOf(dataset)) {
                // shown: the table focuses the element the tree is on
                if (!grid->IsShown())
                    handedBack = Arg(GetNodeObject(m_tree->FocusedNode()));
                // handedBack works both ways: on showing it carries the element the main grid was
                // on, on hiding the value left in it is what FindNode selects further down. The
                // main grid becomes active on hiding because the table that may have been active
                // is no longer shown.
                if (grid->ToggleTable(handedBack)) {
                    m_tree->EndEditNode();
                } else {
                    tableHidden = true;
                    m_activeTree = m_tree;
                }
                if (QToolButton *button = NavigatorButton(panelIndex, 0))
                    button->setChecked(grid->IsShown());
            }
            break;
        case 1:
            dataset->Next();
            break;
        case 2:
            dataset->Prior();
            break;
        case 5:
            dataset->Last();
            break;
        case 6:
            dataset->First();
            break;
        case 3:
            dataset->InsertRecord(DocumentObject(), false, false);
            DocumentChanged();
            // Only the new record is checked again, not the whole document.
            UpdateErrorList(dataset->CurrentNode(), false, false);
            break;
        case 4:
            // The document is told while the record still exists and can be read.
            Call(DocumentObject(), QStringLiteral("before_delete_node"), {Arg(dataset->CurrentNode())});
            dataset->DeleteRecord(DocumentObject());
            DocumentChanged();
            break;
        case 7:
            Call(DocumentObject(), QStringLiteral("load_xls"), {Arg(record->Node)});
            break;
        default:
            return;
        }
        // Another record may need other fields shown, so the required filter is applied anew after
        // each command, and a table toggle changes the rows in any case. The editor is restarted
        // only if the main grid is the active one.
        if (RequiredFilter() || command == 0)
            ApplyVisibility(ActiveTree() == m_tree);
        // Skipped when a table was just shown, since opening the cell editor of the main grid
        // would work against the table that replaced its rows.
        if (command != 0 || tableHidden)
            FocusChanged(ActiveTree());
        if (tableHidden)
            FindNode(handedBack);
        ActiveTree()->ReloadEditorValue();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    ActiveTree()->viewport()->update();
    m_tree->viewport()->update();
}

// Common path after a value was changed: the document is marked as changed, then its own
// datachange handling runs, and the element is checked last so that the check sees what that
// handling did.
void TfmXMLEdit::NodeValueChanged(const TPyObject &node)
{
    if (IsNone(node))
        return;
    DocumentChanged();
    Call(DocumentObject(), QStringLiteral("datachange"), {Arg(node)});
    UpdateErrorList(node, false, false);
}

// ---- the context menu and its commands ----

void TfmXMLEdit::RightClickPopupPopup()
{
    // Remembers the row under the mouse for the command chosen next. The commands prefer it to the
    // focused row and clear it when done, so that a later F4 or F11 goes by the focus again.
    m_menuRow = m_tree->PopupNode();
    TZRNTree *active = ActiveTree();
    const bool value = !IsReadOnlyCell(active->FocusedNode(), 1);
    for (const char *name : {"selectfromdictitem", "TBItem3", "TBItem4", "FldProp"})
        if (TTBItem *item = PopupItem(QLatin1String(name)))
            item->SetEnabled(value);
    // Removes the scripts' items of the previous opening before new ones are asked for. If the row
    // has no element or the document offers no menu, only the fixed items remain.
    m_popupMenuManager.reset();
    try {
        const TPyObject node = GetNodeObject(m_menuRow);
        if (!IsNone(node)) {
            const TPyObject menu = Call(DocumentObject(), QStringLiteral("get_popupmenu"), {Arg(node)});
            if (!IsNone(menu))
                m_popupMenuManager = std::make_unique<TPyMenuManager>(
                    menu, -1, Context(), static_cast<IZRNActionItem *>(m_popupItems.get()));
        }
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// Finds the element for a dictionary command and runs it. busy refers to a flag of the calling
// command: a script may open a dialog that processes further keys, and a second call during that
// time is ignored. The guard clears the flag and the remembered menu row on every way out after
// that.
void TfmXMLEdit::runReferenceCommand(bool &busy,
                                     const std::function<void(TZRNTree *, const TPyObject &)> &command)
{
    if (busy)
        return;
    busy = true;
    const auto done = qScopeGuard([this, &busy] {
        busy = false;
        m_menuRow = nullptr;
    });
    // The remembered row belongs to the main grid, so grid and row have to be chosen together.
    // Without one, the active grid and its focused row are used.
    TZRNTree *tree = m_menuRow ? m_tree.data() : ActiveTree();
    TZRNTreeRow *row = m_menuRow ? m_menuRow : tree->FocusedNode();
    if (!row || !row->Data())
        return; // no row at hand
    try {
        const TPyObject node = GetNodeObject(row, row->Index, tree->FocusedColumn());
        if (!IsNone(node))
            command(tree, node);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    tree->viewport()->update();
}

void TfmXMLEdit::selectfromdictitemClick()
{
    runReferenceCommand(m_inSelect, [this](TZRNTree *tree, const TPyObject &node) {
        // The script may change the element, so it is then treated as an edited value, and the
        // open editor is reloaded to show it instead of its old text.
        Call(DocumentObject(), QStringLiteral("select_nsi"), {Arg(node)});
        NodeValueChanged(node);
        tree->ReloadEditorValue();
    });
}

void TfmXMLEdit::appendtodictitemClick()
{
    runReferenceCommand(m_inAppend, [this](TZRNTree *, const TPyObject &node) {
        Call(DocumentObject(), QStringLiteral("append_nsi"), {Arg(node)});
    });
}

void TfmXMLEdit::FldPropClick()
{
    TZRNTree *tree = ActiveTree();
    TZRNTreeRow *row = m_menuRow ? m_menuRow : tree->FocusedNode();
    m_menuRow = nullptr;
    TXMLEditNodeData *record = row ? row->Data() : nullptr;
    if (!record)
        return;
    try {
        // Posts the text being typed before the dialog opens, so that it works on the element's
        // present value.
        tree->PostEditorValue();
        const TPyObject node = GetNodeObject(row, row->Index, tree->FocusedColumn());
        if (!IsReadOnlyCell(tree->FocusedNode(), 1) && !IsNone(node)) {
            if (ShowFieldProperties(DocumentObject(), GetEditor(), node)) {
                // These two flags are cached in the record and have to be read again after the
                // dialog. ApplyVisibility(true) then closes the editor and reopens it only if the
                // field is still visible and editable.
                record->Visible =
                    CallBool(DocumentObject(), QStringLiteral("get_node_visible"), {record->FullName});
                record->ReadOnlyNode =
                    CallBool(DocumentObject(), QStringLiteral("get_node_readonly"), {record->FullName});
                ApplyVisibility(true);
            }
        }
        if (!IsNone(node))
            UpdateErrorList(node, false, false);
        FocusChanged(tree);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TfmXMLEdit::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Only the bare key counts, so combinations such as Alt+F4 pass on to the base. Setting key to
    // zero before the call marks it as handled.
    if (key == Qt::Key_F4 && !(shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        key = 0;
        selectfromdictitemClick();
        return;
    }
    if (key == Qt::Key_F11 && !(shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        key = 0;
        FldPropClick();
        return;
    }
    TfmBaseXMLEdit::FormKeyDown(key, shift);
}

// ---- the error list, finding, managers ----

void TfmXMLEdit::RebindRows(const TPyObject &parentNode, TZRNTreeRow *row)
{
    // Points the existing rows to the elements now found under parentNode, matched by local name,
    // so that rows, focus and tables survive. If an element is not found, its row and everything
    // below keep their old nodes. Table rows are skipped as they have no element of their own to
    // show.
    for (const auto &child : row->Children) {
        TXMLEditNodeData *record = child->Data();
        if (!record || record->TableRow)
            continue;
        const TPyObject node = Call(parentNode, QStringLiteral("getbyindex"), {record->LocalName});
        if (IsNone(node))
            continue;
        record->Node = node;
        // Only a dataset without a master gets a new root here. One that hangs on another dataset
        // is left to its master.
        if (record->Cycle && !record->Memo && record->OwnDataset && !record->OwnDataset->Master())
            record->OwnDataset->SetRoot(Call(node, QStringLiteral("parent")));
        RebindRows(node, child.get());
    }
}

void TfmXMLEdit::ErrorListChanged()
{
    if (!m_tree || m_building)
        return;
    try {
        // The two branches mirror DocumentLoaded: with the root shown, its row is the first one
        // and is rebound by hand, otherwise the top rows are the root's children.
        const TPyObject root = GetEditRoot();
        if (ShowRootElement() && m_tree->RootNode()->ChildCount() > 0) {
            TZRNTreeRow *top = m_tree->RootNode()->Child(0);
            if (top->Data())
                top->Data()->Node = root;
            RebindRows(root, top);
        } else {
            RebindRows(root, m_tree->RootNode());
        }
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    PlacePanels();
    ActiveTree()->ReloadEditorValue();
    m_tree->viewport()->update();
}

// Shows an element by walking its path from the root, moving each dataset on the way and focusing
// the row reached. Anything but a node object gives false. Datasets already moved stay where they
// are if a later name has no row.
bool TfmXMLEdit::FindNode(const QVariant &given)
{
    const TPyObject node =
        given.typeId() == qMetaTypeId<TPyObject>() ? given.value<TPyObject>() : TPyObject();
    if (IsNone(node) || !m_tree)
        return false;
    try {
        const TPyObject info = Call(TPyObject::import(QStringLiteral("gtd.xmlmap.xpath")),
                                    QStringLiteral("get_xpath_info"), {Arg(node)});
        if (IsNone(info))
            return false;
        TZRNTreeRow *row = m_tree->RootNode();
        TZRNTreeRow *found = nullptr;
        const qsizetype count = info.size();
        // the first entry is the root element: its row, when shown, is the grid's first
        if (ShowRootElement() && row->ChildCount() > 0)
            row = row->Child(0);
        found = row == m_tree->RootNode() ? nullptr : row;
        // For the entries Doc 0, Goods 2, Price 0 the loop starts at Goods, moves its dataset with
        // GoTo(2), then goes down to the Price row. Outer datasets are moved before inner ones,
        // since the inner ones depend on the outer record.
        for (qsizetype i = 1; i < count; ++i) {
            const TPyObject entry = info.item(i);
            const QString name = entry.item(0).str();
            const int index = int(entry.item(1).toVariant().toLongLong());
            TZRNTreeRow *match = nullptr;
            for (const auto &child : row->Children)
                if (child->Data() && !child->Data()->TableRow && child->Data()->LocalName == name) {
                    match = child.get();
                    break;
                }
            if (!match)
                return false;
            if (match->Data()->OwnDataset)
                match->Data()->OwnDataset->GoTo(index);
            row = found = match;
        }
        if (!found)
            return false;
        TXMLDataset *dataset = found->Data()->Dataset;
        // a table shown from the start stands in for its rows as one toggled on does
        IUnknown *active = dataset ? dataset->ActiveGrid : nullptr;
        if (TSubGrid *shown = dataset && !active ? GridOf(dataset) : nullptr; shown && shown->IsShown())
            active = static_cast<IInlineTableLink *>(shown);
        if (active) {
            ComPtr<IInlineTableLink> table;
            if (Supports(active, table)) {
                if (TZRNTreeRow *tableRow = table->GetNode())
                    m_tree->SetFocusedCell(tableRow->Parent, 1);
                table->SetFocus();
                ComPtr<IXMLNodeFinder> finder;
                return Supports(active, finder) && finder->FindNode(given);
            }
        }
        m_tree->SetFocusedCell(found, 1);
        m_tree->ScrollIntoView(found);
        // Setting the same cell again changes nothing for the grid, although the record behind it
        // may be another, so the focus handling is run explicitly.
        FocusChanged(m_tree);
        return true;
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return false;
    }
}

void TfmXMLEdit::CreateItemManagers(IUnknown *context)
{
    TfmBaseXMLEdit::CreateItemManagers(context);
    if (!m_tree)
        return;
    // Puts the focus on the first row that is visible and editable, which relies on the filters
    // having been applied to the rows. If there is none the focus stays as it is, and the document
    // is still told about it.
    for (TZRNTreeRow *row : m_tree->AllRows())
        if (m_tree->RowVisible(row) && !IsReadOnlyCell(row, 1)) {
            m_tree->SetFocusedCell(row, 1);
            break;
        }
    FocusChanged(m_tree);
}

void TfmXMLEdit::BeforeHide()
{
    // Saves the text being typed before the window disappears. An error is shown but does not stop
    // the hiding.
    try {
        ActiveTree()->PostEditorValue();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    TfmBaseXMLEdit::BeforeHide();
}

void TfmXMLEdit::ThemeApplied(IThemeManager *theme)
{
    TfmBaseXMLEdit::ThemeApplied(theme);
    if (!m_tree)
        return;
    // The scale may have changed, so the base height is computed again. The heights the grid has
    // cached came from the old value and must be invalidated before the panels are placed at the
    // end.
    m_rowHeight = 18 * ScalePercent() / 100;
    m_tree->DefaultNodeHeight = m_rowHeight;
    m_tree->InvalidateHeights();
    QFont header = m_tree->header()->font();
    // The header font does not go below 6 points: at 50 percent, 8 would become 4.
    header.setPointSize(std::max(6, 8 * ScalePercent() / 100));
    m_tree->header()->setFont(header);
    m_tree->header()->setMinimumHeight(17 * ScalePercent() / 100);
    for (const ComPtr<TSubGrid> &grid : m_grids)
        grid->ApplyTheme(theme);
    PlacePanels();
}

// The returned routine makes a window without a parent widget. The constructor receives the flag
// and the two objects, while the XML text goes through Create.
TXmlEditorFactory XmlEditFactory()
{
    return [](bool newFlag, const TPyObject &document, const TPyObject &owner, const QString &xml) {
        return ComPtr<IZRNWindow>(
            TfmBaseXMLEdit::Create<TfmXMLEdit>(nullptr, newFlag, document, owner, xml)->AsWindow());
    };
}
