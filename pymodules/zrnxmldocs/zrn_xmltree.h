// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/hresult.h"
#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/xmltreepath.h"
#include "services/python/pybridge.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QTreeView>

#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TXMLDataset;
class TZRNXmlTree;
class TXTreeModel;
class TCustomXNodeEditor;

// Kinds of the grid's rows (and of the "viewtype" setting, 3 to 8).
enum TXTreeNodeKind : quint8 {
    xnkNone = 0,
    xnkGroup = 1,
    xnkField = 3,
    xnkMemo = 4,
    xnkModalTable = 5,
    xnkTabTable = 6,
    xnkCellTable = 7,
    xnkRowTable = 8,
    xnkComplexValue = 9,
    xnkTableHost = 10,
    xnkTableRow = 11,
    xnkNewTableRow = 12,
    xnkAddRow = 13,
    xnkTableTitle = 14,
    xnkTableHeader = 15,
};

enum TXTreeViewType : int {
    xvtUndefined = 0,
    xvtSettings = 1,
    xvtFlow = 2,
    xvtTableH1 = 3,
    xvtTableV1 = 4,
    xvtTableVR = 5,
};

// Validation state of a value cell.
enum TXTreeCellState : quint8 {
    xcsNone = 0,
    xcsOptEmpty = 1,
    xcsOptFilled = 2,
    xcsOptError = 3,
    xcsReqEmpty = 4,
    xcsReqFilled = 5,
    xcsReqError = 6,
};

// The grid's own messages to its child controls (their numbers are kept).
inline constexpr QEvent::Type XTreeGrayedChangedEvent = QEvent::Type(1232);
inline constexpr QEvent::Type XTreeShowFlagsChangedEvent = QEvent::Type(1233);
inline constexpr QEvent::Type XTreeEditorInCellEvent = QEvent::Type(1237);
inline constexpr int XTreeFocusFirstMessage = 1224;   // focus the first changeable cell
inline constexpr int XTreeFocusLastMessage = 1225;    // the last one in Tab order
inline constexpr int XTreeFocusBottomMessage = 1226;  // the last one going up row by row
inline constexpr int XTreeEditFocusedMessage = 1227;  // edit the focused cell
inline constexpr int XTreeCancelMessage = 1228;       // cancel a running edit, clear the focused row
inline constexpr int XTreeShowMessage = 1229;         // show the grid and take the focus
inline constexpr int XTreeScrollMessage = 1230;       // scroll the focused row into view
inline constexpr int XTreeEndEditMessage = 1233;      // end a running edit (and take the show flags)
inline constexpr int XTreeOpenMemoMessage = 1234;     // open a memo (wParam 4: in the big text panel)
inline constexpr int XTreeAddValueMessage = 1235;     // add a value to a repeating field
inline constexpr int XTreeStatusMessage = 1236;       // update the status text
inline constexpr int XTreeEditorInCellMessage = 1237; // does the editor lie inside the cell

// A message of the grid, posted or sent to it (or to its editor).
class XMLDOCS_EXPORT TXTreeMessage : public QEvent
{
public:
    explicit TXTreeMessage(int message, qintptr wParam = 0, qintptr lParam = 0)
        : QEvent(QEvent::Type(message)), WParam(wParam), LParam(lParam)
    {}
    qintptr WParam, LParam;
    qintptr Result = 0;
};

// Cached texts and states per row, from the value column on.
inline constexpr int XTreeCacheSize = 51;

// A value data type (`get_node_type` of the editor object, 0 to 6): caption
// of the settings view, default column width in characters, alignment.
struct TXTreeDataType
{
    QString Caption;
    int Width = 30;
    Qt::Alignment Alignment = Qt::AlignLeft;
};
// Types outside 0 to 6 answer type 0.
XMLDOCS_EXPORT TXTreeDataType XTreeDataType(int dataType);
// The settings view's caption of a kind 3 to 8 (empty for the others).
XMLDOCS_EXPORT QString XTreeKindCaption(int kind);

// The record of one grid row, table column or ancestor of the shown element.
struct XMLDOCS_EXPORT TXTreeNodeData
{
    TXTreeNodeData();
    ~TXTreeNodeData();
    TXTreeNodeData(const TXTreeNodeData &) = delete;
    TXTreeNodeData &operator=(const TXTreeNodeData &) = delete;
    // Everything back to a fresh record (the nested grid and dataset freed,
    // every cache entry stamped 0).
    void Clear();

    quint8 Kind = xnkNone;
    TPyObject Node;
    int NatIndex = 0;
    int UsrIndex = 0;
    QString LocalName, Name, Desc, ShortDesc, SuperShortDesc;
    // cached texts and states, made at the first store (none: every stamp 0)
    struct TCellCache
    {
        std::array<QString, XTreeCacheSize> CellTexts;
        std::array<int, XTreeCacheSize> CellTextStamps{};
        std::array<quint8, XTreeCacheSize> CellStates{};
        std::array<int, XTreeCacheSize> CellStateStamps{};
    };
    std::unique_ptr<TCellCache> Cache;
    TCellCache &Cells()
    {
        if (!Cache)
            Cache = std::make_unique<TCellCache>();
        return *Cache;
    }
    // the revision of an entry; below every revision while nothing is cached
    int TextStamp(int slot) const { return Cache ? Cache->CellTextStamps[size_t(slot)] : INT_MIN; }
    int StateStamp(int slot) const { return Cache ? Cache->CellStateStamps[size_t(slot)] : INT_MIN; }
    int DataType = 0;
    QString ChoiceName;
    bool IsRoot = false, HasSelector = false, HasNSI = false, IsCycle = false, IsComplex = false,
         IsSimpleContent = false, IsMemo = false, IsEnum = false, Visible = false, IsCustom = false,
         SchemaRequired = false, Required = false, ReadOnly = false;
    QPointer<TZRNXmlTree> NestedTree;     // owned
    std::unique_ptr<TXMLDataset> Dataset; // owned
    bool Print = false, Clone = false;
    QString Init;
    bool Info = false;
    QString SummaryPath;
    bool InTotal = false, UnOptZero = false;
    quint8 DefaultViewType = xnkNone;
    int MinFD = 1;
    // reference data names, read with the record
    QString Nsi, NsiSpec;
    int MaxOccurs = 0, MaxLength = 0;
};

// The 44 colours of a grid, in the component library's form (0x00BBGGRR, or
// 0x80000000 + a system colour index); read through the grid's grayed blend.
class XMLDOCS_EXPORT TXTreeColors
{
public:
    enum TIndex {
        ComplexHeaderBgColor,
        ComplexHeaderTxColor,
        SimpleHeaderReqEmptyTxColor,
        SimpleHeaderReqEmptyBgColor,
        SimpleHeaderReqFilledTxColor,
        SimpleHeaderReqFilledBgColor,
        SimpleHeaderReqErrorTxColor,
        SimpleHeaderReqErrorBgColor,
        SimpleValueReqEmptyTxColor,
        SimpleValueReqEmptyBgColor,
        SimpleValueReqFilledTxColor,
        SimpleValueReqFilledBgColor,
        SimpleValueReqErrorTxColor,
        SimpleValueReqErrorBgColor,
        TableVHeaderTxColor,
        TableVHeaderBgColor,
        SimpleHeaderOptFilledTxColor,
        SimpleHeaderOptFilledBgColor,
        SimpleHeaderOptErrorTxColor,
        SimpleHeaderOptErrorBgColor,
        SimpleValueOptFilledTxColor,
        SimpleValueOptFilledBgColor,
        SimpleValueOptErrorTxColor,
        SimpleValueOptErrorBgColor,
        SimpleHeaderReadOnlyTxColor,
        SimpleHeaderReadOnlyBgColor,
        SimpleValueReadOnlyTxColor,
        SimpleValueReadOnlyBgColor,
        InplaceEditorTxColor,
        InplaceEditorBgColor,
        TableVBgColor,
        LinkTxColor,
        FlowGridLineColor,
        TableVGridLineColor,
        EmptyBackGroundColor,
        FocusRectangleColor,
        SettingsVisibleTxColor,
        SettingsInvisibleTxColor,
        SettingsHeaderTxColor,
        SettingsHeaderBgColor,
        SettingsReadOnlyBgColor,
        SettingsNormalBgColor,
        ComplexHeaderSubTxColor,
        NSIHintAsTriangleInCornerColor,
        Count
    };
    static constexpr quint32 SystemColor = 0x80000000u;
    static constexpr quint32 clGrayText = SystemColor | 17u;
    static constexpr quint32 Rgb(int r, int g, int b)
    {
        return quint32(r) | quint32(g) << 8 | quint32(b) << 16;
    }

    explicit TXTreeColors(TZRNXmlTree *grid = nullptr);
    // The stored value, blended with RGB(128, 128, 128) at level 200 while the grid is grayed.
    quint32 Colors(int index) const;
    // Stores a changed value, recolours the grid and repaints it.
    void SetColors(int index, quint32 value);
    void Assign(const TXTreeColors &source);
    QColor Color(int index) const { return ToQColor(Colors(index)); }
    static QString PropertyName(int index);
    // A component-library colour as a QColor (system colours through the palette).
    static QColor ToQColor(quint32 value);
    // The grayed blend of one stored value.
    static quint32 Blend(quint32 value);

private:
    TZRNXmlTree *m_grid;
    std::array<quint32, Count> m_colors{};
};

// The XML tree grid: shows one element of the scripts' XML document, named by
// a path, in one of its views, reading everything through the document
// protocol (calls of the document, editor, error, owner and node objects).
// Calls that raise pass their error on unless said otherwise.
class XMLDOCS_EXPORT TZRNXmlTree : public QTreeView
{
    Q_OBJECT

public:
    // The grid's tree of rows (its records and visibility); the item model
    // shows it, rows that are filtered leaving their children in their place.
    struct TRow
    {
        TXTreeNodeData Data;
        TRow *Parent = nullptr;
        std::vector<std::unique_ptr<TRow>> Children;
        bool Filtered = false;
        bool Hidden = false;
        bool Expanded = false;
        bool MultiLine = false;
        int Index() const; // among its parent's children
        // shown by the item model: the nearest parent that is not filtered, and the rows in its place
        TRow *ViewParent = nullptr;
        std::vector<TRow *> ViewChildren;
        int ViewIndex = 0;
    };

    explicit TZRNXmlTree(QWidget *parent = nullptr);
    ~TZRNXmlTree() override;

    // The scripts' objects (either may be None).
    TPyObject DocumentObject;
    TPyObject OwnerObject;
    bool DesignMode = false;
    bool MainTree = false;
    int NestedHeightPercent = 70;
    // Image indices of the utility image list (set by the window).
    int ImgDefault = 0, ImgPathSeparator = 2, ImgSchemaRequired = 3, ImgRequired = 4, ImgTableAdd = 7,
        ImgTableFilled = 8, ImgComplexAdd = 7, ImgComplexFilled = 8;
    QList<QIcon> UtilityImages;
    QList<QIcon> SettingsImages;

    // Notifications the window gives (none: no revisions, the document's error list).
    std::function<int()> OnGetRevision;
    std::function<TPyObject()> OnGetErrorList;
    std::function<void(bool grayed)> OnGrayedChanged;
    std::function<void(TZRNXmlTree *grid, bool forward)> OnLeave;
    std::function<void(const TPyObject &node)> OnNodeChanged;
    std::function<void(TZRNXmlTree *grid)> OnSettingsChanged;
    std::function<void(TZRNXmlTree *grid, TXTreeViewType viewType, const TXTreeXPath2 &path)> OnOpenPath;
    std::function<void(TZRNXmlTree *grid, const QString &text)> OnStatusText;
    std::function<void(TZRNXmlTree *grid)> OnLayoutChanged;
    // The rows' total height or the horizontal scroll bar changed; the
    // vertical scroll bar came or went. Held back during an update, fired
    // once when it ends (OnLayoutChanged with them).
    std::function<void(TZRNXmlTree *grid)> OnContentHeightChanged;
    std::function<void(TZRNXmlTree *grid)> OnVertScrollBarChanged;
    std::function<void(TZRNXmlTree *grid, const QString &text)> OnDiagnostic;
    std::function<void(TZRNXmlTree *grid)> OnEditOnFocus;
    // The window's own editor for a cell (none: the grid chooses).
    std::function<std::unique_ptr<TCustomXNodeEditor>(TZRNXmlTree *grid, TRow *row, int column)>
        OnCreateEditor;
    // Around the deletion of an element and after one was made.
    std::function<void(const TPyObject &node)> OnBeforeDeleteNode;
    std::function<void(const TPyObject &node)> OnAfterDeleteNode;
    std::function<void(const TPyObject &node)> OnNodeCreated;
    // Set on the floating grid of the nested-table editor.
    bool Floating = false;
    static constexpr int TextMargin = 4;

    TXTreeViewType ViewType() const { return m_viewType; }
    const TXTreeXPath2 &Path() const { return m_path; }
    TZRNXmlTree *ParentTree() const { return m_parentTree; }
    TRow *HostNode() const { return m_hostNode; }
    int HostColumn() const { return m_hostColumn; }
    bool SimpleRows() const { return m_simpleRows; }
    bool RootSimpleContent() const { return m_rootSimpleContent; }
    const QSet<QString> &ShownCycles() const { return m_shownCycles; }
    TXMLDataset *TableDataset() const { return m_tableDataset.get(); }
    TXTreeColors &XColors() { return *m_colors; }
    const std::vector<std::unique_ptr<TXTreeNodeData>> &ColumnRecords() const { return m_columnRecords; }
    const std::vector<std::unique_ptr<TXTreeNodeData>> &AncestorRecords() const { return m_ancestorRecords; }
    TRow *RootRow() const { return m_root.get(); }
    int ColumnCount() const { return int(m_columns.size()); }
    QString ColumnCaption(int column) const;
    QString ColumnHint(int column) const;
    int ColumnWidth(int column) const;
    bool IsColumnShown(int column) const { return !isColumnHidden(column); }
    int DefaultNodeHeight() const { return m_defaultNodeHeight; }

    // The protocol of the records.
    // name: the node's `getname` when the caller has read it already.
    void FillNodeData(TXTreeNodeData &record, const TPyObject &node, quint8 kind, bool keepNode,
                      bool readNode, bool tableContext, const QString *name = nullptr);
    void ReadNodeSettings(TXTreeNodeData &record);
    // name: record.Name as the scripts' str, made once for the calls that name the element
    void ReadNodeSettings(TXTreeNodeData &record, const TPyObject &name);
    TXTreeNodeData *CellData(TRow *row, int column) const;
    TPyObject CellNode(TRow *row, int column) const;
    TPyObject CellValueNode(TRow *row, int column) const;

    // Views and loading.
    void ShowPath(TXTreeViewType viewType, const TXTreeXPath2 &path);
    void LoadPath(const TXTreeXPath2 &path);
    // Raises "К сожалению, показывать нечего!..." when no row or column can be shown.
    void Reload();
    TPyObject ShownElement() const;
    QString TableName() const;
    QString LastPathName() const;
    TPyObject FirstRowElement() const;
    QString ElementCaption() const;
    QString ElementDescription() const;
    void SaveColumnWidths();
    void ClearView();
    void CopyAppearance(const TZRNXmlTree &source);
    TZRNXmlTree *CreateNestedTree(TRow *row, int column, TXTreeViewType viewType, const TPyObject &element);
    int NestedTreeHeight(const TRow *row) const;
    // The nested grid's wanted height: its rows plus its frame.
    int FullHeight() const;
    int FullWidth() const;

    // States and visibility.
    TXTreeCellState CellState(TRow *row, int column);
    bool CellReadOnly(TRow *row, int column);
    bool CellRequired(TRow *row, int column) const;
    bool SettingChangeable(TRow *row, int column) const;
    bool RowVisible(TRow *row, int column);
    bool ColumnVisible(int column);
    // The same over the shown rows, listed at the first need into `rows` (one
    // list for every column while no row's visibility changes).
    bool ColumnVisible(int column, std::optional<std::vector<TRow *>> &rows);
    void SetRowVisible(TRow *row, int column, bool visible);
    bool ShowHidden() const { return m_showHidden; }
    bool ShowOptional() const { return m_showOptional; }
    void SetShowHidden(bool flag) { SetShowFlag(m_showHidden, flag); }
    void SetShowOptional(bool flag) { SetShowFlag(m_showOptional, flag); }
    void ApplyVisibility();
    // The error object: the window's, else `get_error_list` of the document.
    TPyObject ErrorObject() const;
    // The window's document revision, -1 without one.
    int Revision() const { return OnGetRevision ? OnGetRevision() : -1; }

    // Texts.
    QString CellText(TRow *row, int column, int kind = 0);
    QString ValueText(const TPyObject &node, const TXTreeNodeData &record);
    QString SchemaDescription(const TPyObject &node, const TXTreeNodeData &record);
    QString CellHint(TRow *row, int column);
    QString SettingText(TRow *row, int column);
    void SetSettingText(TRow *row, int column, const QString &text);

    // Colours and painting.
    bool IsGrayed();
    void SetGrayed(bool flag);
    void Recolour();
    QColor CellBackground(TRow *row, int column);
    QColor CellTextColor(TRow *row, int column);
    bool CellIsLink(TRow *row, int column);
    bool CellOffersList(TRow *row, int column);
    int CellImage(TRow *row, int column);
    QString GroupRowText(TRow *row) const;
    QString AncestorTrail(TRow *row) const; // the texts of the trail, " / " between
    int RowHeight(TRow *row);
    void RefreshRows(); // repaints every row

    // The model's row of an index and back.
    TRow *RowOf(const QModelIndex &index) const;
    QModelIndex IndexOf(TRow *row, int column = 0) const;
    TRow *FocusedRow() const;
    // The row's index in its first shown column.
    QModelIndex ShownIndex(TRow *row) const;
    int FocusedColumn() const;
    void RefreshRow(TRow *row);
    // The row's record read again (and its subtree's when recursive).
    void ReinitNode(TRow *row, bool recursive);

    // Editing: which cells change and how, the editor of a cell, the edit.
    bool CellEditable(TRow *row, int column);
    bool EditsInPlace(TRow *row, int column);
    bool NeedsLargeMemo(TRow *row, int column);
    bool OffersValueList(TRow *row, int column);
    bool CanAppendToList(TRow *row, int column);
    bool OffersPhrases(TRow *row, int column);
    // The occurrences of a repeating cell's element (0 for others).
    int ItemCount(TRow *row, int column) const;
    TXTreeViewType NestedViewType(TRow *row, int column) const;
    TXTreeXPath2 PathOfCell(TXTreeViewType viewType, TRow *row, int column) const;
    TZRNXmlTree *TopTree();
    std::unique_ptr<TCustomXNodeEditor> CreateEditor(TRow *row, int column);
    // Starts editing the cell (false when it cannot be edited or its editor refused).
    bool EditNode(TRow *row, int column);
    // Ends the running edit storing the value; false when the store failed
    // (the message shown, the edit going on).
    bool EndEditNode();
    // Cancels it (the value stored all the same; a failed store drops the edit).
    void CancelEditNode();
    bool IsEditing() const { return m_editLink != nullptr; }
    TCustomXNodeEditor *EditLink() const { return m_editLink.get(); }
    void ToggleSetting(TRow *row, int column);
    void SelectFromList(TRow *row, int column);
    void SelectPhrase(TRow *row, int column);
    void AppendToList(TRow *row, int column);
    void AppendPhrase(TRow *row, int column);
    // The table rows, clearing and element order, called by the keys and clicks.
    // The new occurrence's row (none when nothing was inserted).
    TRow *InsertRow(TRow *row, bool before, bool copy);
    // refocus: the focus goes to the row now in its place.
    void DeleteRow(TRow *row, bool refocus = true);
    void DeleteSelectedRows();
    void ClearCell(TRow *row, int column);
    void MoveElement(TRow *row, bool up);
    void LoadTableFromExcel(TRow *row);
    // Moves in the settings view (mode 1: before the target, 3: after it).
    bool CanMove(TRow *source, TRow *target, int mode) const;
    void MoveRow(TRow *source, TRow *target, int mode);
    // A row of the settings view dragged onto target (below: after it, else
    // before it): S_OK when moved, S_FALSE when refused, E_UNEXPECTED when the
    // move failed (its message shown, the document's order shown again).
    HRESULT DropRow(TRow *source, TRow *target, bool below);
    // The row dragged in the settings view (none while no drag runs).
    TRow *DraggedRow() const { return m_rowDragging ? m_dragRow : nullptr; }
    // The grid's notifications bound to a dataset it made.
    void BindDataset(TXMLDataset *dataset);
    // A row of a table view that stands for one occurrence.
    bool IsTableRow(TRow *row) const;
    int SelectedTableRowCount() const;

    // The view a document opens on for an edited root: none without either,
    // a table when the root repeats, else a form.
    static TXTreeViewType ViewTypeForNode(const TPyObject &document, const TPyObject &node);
    // The view that holds node in a window of tabs and the path of its root:
    // the table of the deepest ancestor shown as a table in a tab of its own,
    // else the form of the document's root.
    std::optional<std::pair<TXTreeViewType, TXTreeXPath2>> ViewAndPathOf(const TPyObject &node);
    // The path of the element of a cell (none for a cell without one).
    std::optional<TXTreeXPath2> PathOfNodeCell(TRow *row, int column) const;
    // A grid in the settings view (false for none).
    static bool IsSettingsView(const TZRNXmlTree *grid) { return grid && grid->ViewType() == xvtSettings; }
    // A cell of this grid is edited, or of the nested grid of its last focused cell, down the nesting.
    bool IsEditingDeep() const;
    bool HasShownElement() const;
    // The caption of a cell for the windows' texts (forTable: a table row's column by the table's name).
    QString CellCaption(TRow *row, int column, bool forTable) const;
    // In table views: the row's index among its siblings (the header row is 0) and the
    // number of table rows; 0 elsewhere.
    int RowIndexInTable(const TRow *row) const;
    int RowCountInTable(const TRow *row) const;

    // Navigation.
    bool CanFocus(TRow *row, int column);
    void MoveToCell(TRow *row, int column, bool forward);
    void MoveVertically(TRow *row, int column, bool forward);
    void FocusCell(TRow *row, int column);
    void PageMove(bool down);
    void GoToPath(const TXTreeXPath2 &path);
    std::optional<TXTreeXPath2> GetCurrentPath();
    void UpdateStatus();
    QString StatusText() const { return m_statusText; }
    void DoNodeChanged(const TPyObject &node);
    void DoSettingsChanged();
    void DoLeave(bool forward);
    void DoDiagnostic(const QString &text);
    void DoLayoutChanged();
    void DoContentHeightChanged();
    void DoVertScrollBarChanged();
    // An update of the grid (nested ones count): the layout notifications wait for its end.
    void BeginUpdate() { ++m_updateDepth; }
    void EndUpdate();
    bool Updating() const { return m_updateDepth > 0; }
    // The click action of a cell (onImage: the click hit the cell's image);
    // `dryRun` only tells whether there is one that starts something.
    bool ClickAction(TRow *row, int column, bool editingThis, bool onImage, bool dryRun = false);
    // Rows shown in order (not hidden, under expanded rows), the grid root excluded.
    std::vector<TRow *> VisibleRows() const;
    void Expand(TRow *row);

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void leaveEvent(QEvent *event) override;

private:
    friend class TXTreeModel;
    friend class TXTreeDelegate;
    friend class TXTreeColors;

    bool HandleMessage(TXTreeMessage *message);
    void PickValue(TRow *row, int column, const QString &call);
    void FocusChanged(TRow *row, int column, TRow *previousRow, int previousColumn);
    void OpenMemo(int wParam, int lParam);
    void AddValue();
    bool HitsImage(TRow *row, int column, const QPoint &pos);
    void ReleaseEditor();
    // The running editor let go without storing (its rows are about to go).
    void DropEditor();
    void SettingsKeyOrClick(TRow *row, int column);
    std::vector<int> VisualColumns() const;
    bool FocusFirst(bool forward, bool byRows);
    TRow *GoToPathSettings(const TXTreeXPath2 &path, int &column, bool &started);

    struct TColumn
    {
        QString Caption, Hint;
        Qt::Alignment Alignment = Qt::AlignLeft;
        int Width = 100;
        int Image = -1;
        bool Fixed = false;
        bool Hidden = false;
    };

    void SetViewOptions();
    void SetShowFlag(bool &flag, bool value);
    void KeepColumnWidths();
    void ApplyColumns();
    void BuildColumns();
    void AddSettingsColumns();
    void AddColumnFor(const TPyObject &element);
    int ComputeColumnWidth(const TXTreeNodeData &record, const QString &caption, bool hasImage) const;
    void BuildAncestors();
    void BuildRows(TRow *parent, const TPyObject &element);
    void BuildTableRows(TRow *parent, TXMLDataset *dataset);
    void BuildLevel(TRow *parent, const TPyObject &element, const QString &names);
    TRow *AddRow(TRow *parent);
    void SortRows(TRow *row);
    void InitRow(TRow *row);
    void Relink();
    void ApplyRowStates();
    void PlaceNestedTrees();
    bool OwnerReadOnly();
    bool SettingCanChange(TRow *row, int column) const;
    bool IsWholeRow(const TRow *row) const;
    TXMLDataset *DatasetOf(TRow *row) const;
    QString ShownName() const { return m_shownName; }
    int ValueColumn() const { return m_viewType == xvtSettings ? 16 : 1; }
    int CacheSlot(int column) const;
    bool AnyRowVisible() const;
    QString LevelRowText(const TRow *row) const;

    TXTreeModel *m_model;
    TXTreeViewType m_viewType = xvtUndefined;
    TXTreeXPath2 m_path;
    TZRNXmlTree *m_parentTree = nullptr;
    TRow *m_hostNode = nullptr;
    int m_hostColumn = -1;
    QSet<QString> m_shownCycles;
    bool m_simpleRows = false;
    bool m_rootSimpleContent = false;
    bool m_showHidden = false;
    bool m_showOptional = false;
    bool m_grayed = false;
    int m_updateDepth = 0;
    // the layout last told, and what changed of it during an update
    int m_contentHeight = -1;
    bool m_hScrollShown = false, m_vScrollShown = false;
    bool m_heldHeight = false, m_heldVScroll = false, m_checkingLayout = false;
    void CheckLayout();
    std::vector<std::unique_ptr<TXTreeNodeData>> m_columnRecords;
    std::vector<std::unique_ptr<TXTreeNodeData>> m_ancestorRecords;
    std::vector<TColumn> m_columns;
    std::unique_ptr<TXMLDataset> m_tableDataset;
    std::unique_ptr<TRow> m_root;
    std::unique_ptr<TXTreeColors> m_colors;
    int m_defaultNodeHeight = 20;
    bool m_ownerReadOnly = false;
    int m_ownerReadOnlyStamp = -1;
    QString m_shownName;
    bool m_loading = false;
    TPyObject m_loadEditor, m_loadRoot;
    // editing and navigation
    std::unique_ptr<TCustomXNodeEditor> m_editLink;
    TRow *m_editRow = nullptr;
    int m_editColumn = -1;
    bool m_forceLargeMemo = false;
    TRow *m_lastRow = nullptr;
    int m_lastColumn = -1;
    bool m_forward = true;
    bool m_byTab = false;
    bool m_vertical = false;
    int m_lastKey = 0;
    bool m_shiftHeld = false, m_ctrlHeld = false;
    bool m_syncing = false;
    TRow *m_hotRow = nullptr;
    int m_hotColumn = -1;
    bool m_dragging = false;
    // dragging a row of the settings view: its row, where it started, the rows it hid
    TRow *m_dragRow = nullptr;
    QPoint m_dragStart;
    bool m_rowDragging = false;
    std::vector<TRow *> m_dragHidden;
    void BeginRowDrag();
    void EndRowDrag();
    QPoint m_lastCursor;
    QString m_statusText;
};
