// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/zrn_xmltree.h"

#include "pymodules/common/pyevents.h"
#include "pymodules/zrnxmldocs/xmldataset.h"
#include "pymodules/zrnxmldocs/xnodeeditors.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QPolygon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>

#include <algorithm>
#include <cmath>

using namespace XTree;

namespace {

// These pixel sizes serve both drawing and measuring: the delegate places text and icons by them,
// while ComputeColumnWidth and RowHeight reserve room by them. Changing a size in one place alone
// would clip text or leave gaps.
constexpr int XTreeTextMargin = 4;
constexpr int XTreeNodeMargin = 4;
constexpr int XTreeImageWidth = 16;

// Text of the EZRNError that Reload throws when a flow view ends up without a visible row or a
// table without a visible value column.
const QString XTreeNothingToShow = QStringLiteral(
    "К сожалению, показывать нечего!\r\nПроверьте свойство \"Скрытое поле\" для данного элемента.");

// xvtTableH1 counts as a table here and in the column lookups, although ShownElement gives it no
// element, so loading it builds nothing.
bool XTreeIsTableView(TXTreeViewType view)
{
    return view == xvtTableH1 || view == xvtTableV1 || view == xvtTableVR;
}

// Tells the rows that carry a record's values from the header, title and add rows of a table.
// CellNode, CellText and ColumnVisible look for cell values in these kinds alone.
bool XTreeIsTableRowKind(quint8 kind)
{
    return kind == xnkTableRow || kind == xnkNewTableRow;
}

// The settings view's columns: caption (or hint of an image column), header image, width.
struct XTreeSettingsColumn
{
    const char *caption;
    int image; // -1: a text column
    int width;
};
// The position in this array is the column number that CellText, CellHint, CellImage,
// SettingCanChange and CellBackground switch on, so an entry can't be moved or inserted without
// changing them all. AddSettingsColumns takes the first 17 entries, or all 22 in design mode,
// which is why the design columns stand at the end.
const XTreeSettingsColumn XTreeSettingsColumns[] = {
    {"Наименование элемента", -1, 400},
    {"Переместить поле вверх", 8, 24},
    {"Переместить поле вниз", 10, 24},
    {"Тип данных поля", 0, 24},
    {"Обязательное по схеме поле", 12, 24},
    {"Требовать заполнения поля", 14, 24},
    {"Выгружать 0 в необязательных числовых полях", 24, 24},
    {"Минимальное количество цифр после десятичной точки", 29, 24},
    {"Скрытое поле", 19, 24},
    {"Поле только для чтения", 16, 24},
    {"Способ показа таблицы", 8, 24},
    {"Показывать ИТОГО для колонки в заголовке таблицы", 22, 24},
    {"Использовать значение поля, как подзаголовок закладки", 28, 24},
    {"Копировать данные при копировании элемента", 18, 24},
    {"Не печатать поле", 25, 24},
    {"Значение по умолчанию", -1, 250},
    {"XSD-элемент", -1, 300},
    {"Супер-короткое (заголовки колонок таблиц)", -1, 350},
    {"Справочник для значения", 30, 24},
    {"natindex", -1, 50},
    {"usrindex", -1, 50},
    {"path", -1, 250},
};

// The schema facts of the description: key, caption, shown.
struct XTreeSchemaFact
{
    const char *key;
    const char *caption;
    bool shown;
};
// SchemaDescription prints the facts in this order. An entry that is not shown still has a use:
// its fact is taken out of the list, so it does not come up again among the leftover facts printed
// under their raw names.
const XTreeSchemaFact XTreeSchemaFacts[] = {
    {"name", "Имя", true},
    {"type", "Тип", true},
    {"base", "Тип", false},
    {"basetype", "Базовый тип", true},
    {"pattern", "Шаблон", true},
    {"totaldigits", "Знаков всего", true},
    {"fractiondigits", "Знаков после запятой", true},
    {"mininclusive", "Значение не меньше", true},
    {"maxinclusive", "Значение не больше", true},
    {"minlength", "Минимальная длина", true},
    {"maxlength", "Максимальная длина", true},
    {"length", "Длина", true},
    {"minoccurs", "Число вхождений не меньше", true},
    {"maxoccurs", "Число вхождений не больше", true},
    {"unbounded", "∞", false},
};

// Facts are "name=value" lines. Only the first equals sign separates, so "pattern=a=b" has the
// name "pattern" here and the value "a=b" in XTreeFactValue.
QString XTreeFactName(const QString &line)
{
    return line.section(u'=', 0, 0);
}

QString XTreeFactValue(const QString &line)
{
    return line.section(u'=', 1);
}

// The protocol's names a reload or a repaint asks at every row or cell, kept with their str.
const TPyName s_choiceName(QStringLiteral("choice_name"));
const TPyName s_getByIndex(QStringLiteral("getbyindex"));
const TPyName s_getErrorList(QStringLiteral("get_error_list"));
const TPyName s_getMaxlength(QStringLiteral("get_maxlength"));
const TPyName s_getMaxoccurs(QStringLiteral("get_maxoccurs"));
const TPyName s_getNodeBoolAttr(QStringLiteral("get_node_bool_attr"));
const TPyName s_getNodeClone(QStringLiteral("get_node_clone"));
const TPyName s_getNodeComplex(QStringLiteral("get_node_complex"));
const TPyName s_getNodeCycle(QStringLiteral("get_node_cycle"));
const TPyName s_getNodeDesc(QStringLiteral("get_node_desc"));
const TPyName s_getNodeEnum(QStringLiteral("get_node_enum"));
const TPyName s_getNodeInfo(QStringLiteral("get_node_info"));
const TPyName s_getNodeInit(QStringLiteral("get_node_init"));
const TPyName s_getNodeIntotal(QStringLiteral("get_node_intotal"));
const TPyName s_getNodeMemo(QStringLiteral("get_node_memo"));
const TPyName s_getNodeNsi(QStringLiteral("get_node_nsi"));
const TPyName s_getNodeNsispec(QStringLiteral("get_node_nsispec"));
const TPyName s_getNodePosition(QStringLiteral("get_node_position"));
const TPyName s_getNodePref(QStringLiteral("get_node_pref"));
const TPyName s_getNodePrint(QStringLiteral("get_node_print"));
const TPyName s_getNodeProp(QStringLiteral("get_node_prop"));
const TPyName s_getNodePropInit(QStringLiteral("get_node_prop_init"));
const TPyName s_getNodeReadonly(QStringLiteral("get_node_readonly"));
const TPyName s_getNodeRequired(QStringLiteral("get_node_required"));
const TPyName s_getNodeSimplecontent(QStringLiteral("get_node_simplecontent"));
const TPyName s_getNodeType(QStringLiteral("get_node_type"));
const TPyName s_getNodeUnoptzero(QStringLiteral("get_node_unoptzero"));
const TPyName s_getNodeVisible(QStringLiteral("get_node_visible"));
const TPyName s_getlocalname(QStringLiteral("getlocalname"));
const TPyName s_getname(QStringLiteral("getname"));
const TPyName s_hasNsiSelect(QStringLiteral("has_nsi_select"));
const TPyName s_isCustomNode(QStringLiteral("is_custom_node"));
const TPyName s_isNodeAnyerror(QStringLiteral("is_node_anyerror"));
const TPyName s_isNodeCustomerror(QStringLiteral("is_node_customerror"));
const TPyName s_isNodeDeepRequired(QStringLiteral("is_node_deep_required"));
const TPyName s_isNodeParentError(QStringLiteral("is_node_parent_error"));
const TPyName s_isDeepEmpty(QStringLiteral("is_deep_empty"));
const TPyName s_getNodeDeepRequired(QStringLiteral("get_node_deep_required"));
const TPyName s_isNodeDeepError(QStringLiteral("is_node_deep_error"));
const TPyName s_isNodeDeepRequiredToShow(QStringLiteral("is_node_deep_required_to_show"));
const TPyName s_parent(QStringLiteral("parent"));
const TPyName s_rootNode(QStringLiteral("root_node"));
const TPyName s_xsdElement(QStringLiteral("xsd_element"));

} // namespace

// ---- data types and kinds ----

TXTreeDataType XTreeDataType(int dataType)
{
    // The number in each answer is a width in characters. ComputeColumnWidth uses it when the
    // element has no maximum length: a date with time (4) gets 20 characters, while 0 and unknown
    // codes count as text and get 30.
    switch (dataType) {
    case 1:
        return {QStringLiteral("Дата"), 10, Qt::AlignLeft};
    case 2:
        return {QStringLiteral("Число"), 10, Qt::AlignRight};
    case 3:
        return {QStringLiteral("Целое число"), 10, Qt::AlignRight};
    case 4:
        return {QStringLiteral("Дата и время"), 20, Qt::AlignLeft};
    case 5:
        return {QStringLiteral("Время"), 8, Qt::AlignLeft};
    case 6:
        return {QStringLiteral("Индикатор. Булево значение.\r\n(Да/Нет или 0/1)"), 6, Qt::AlignLeft};
    default:
        return {QStringLiteral("Строка"), 30, Qt::AlignLeft};
    }
}

// Captions exist for the field, memo and table kinds. Any other kind, such as a group or a table
// row, gives an empty string.
QString XTreeKindCaption(int kind)
{
    switch (kind) {
    case xnkField:
        return QStringLiteral("Однострочный редактор");
    case xnkMemo:
        return QStringLiteral("Многострочный текстовый редактор");
    case xnkModalTable:
        return QStringLiteral("Скрытая таблица, открывающаяся в модальном окне");
    case xnkTabTable:
        return QStringLiteral("Скрытая таблица, открывающаяся в отдельной закладке");
    case xnkCellTable:
        return QStringLiteral("Таблица, встроенная в ячейку");
    case xnkRowTable:
        return QStringLiteral("Таблица, встроенная в отдельную строку");
    default:
        return QString();
    }
}

// ---- records ----

TXTreeNodeData::TXTreeNodeData() = default;

// The record deletes the nested grid that covers its row, so freeing rows in ClearView also
// removes the grids lying over them.
TXTreeNodeData::~TXTreeNodeData()
{
    delete NestedTree.data();
}

// FillNodeData starts with this call, so a record can be filled again without leftovers; a new
// field has to be reset here as well. MinFD goes back to 1 and not 0, because 1 is the default of
// the "minfd" preference and the value CellText leaves blank.
void TXTreeNodeData::Clear()
{
    delete NestedTree.data();
    NestedTree = nullptr;
    Dataset.reset();
    Kind = xnkNone;
    Node = TPyObject();
    NatIndex = UsrIndex = 0;
    LocalName.clear();
    Name.clear();
    Desc.clear();
    ShortDesc.clear();
    SuperShortDesc.clear();
    Cache.reset();
    DataType = 0;
    ChoiceName.clear();
    IsRoot = HasSelector = HasNSI = IsCycle = IsComplex = IsSimpleContent = IsMemo = IsEnum = Visible =
        IsCustom = SchemaRequired = Required = ReadOnly = false;
    Print = Clone = Info = InTotal = UnOptZero = false;
    Init.clear();
    SummaryPath.clear();
    DefaultViewType = xnkNone;
    MinFD = 1;
    Nsi.clear();
    NsiSpec.clear();
    MaxOccurs = MaxLength = 0;
}

// ---- colours ----

TXTreeColors::TXTreeColors(TZRNXmlTree *grid) : m_grid(grid)
{
    // The position in m_colors is the index taken by Colors, SetColors and PropertyName. This list
    // and the names there must keep the same order: entry 0 is ComplexHeaderBgColor and entry 31,
    // Rgb(0, 0, 134), is LinkTxColor. An entry inserted in one list alone would shift all the
    // names after it.
    const quint32 black = Rgb(0, 0, 0), white = Rgb(255, 255, 255), header = Rgb(212, 207, 201),
                  pale = Rgb(243, 247, 255), yellow = Rgb(255, 250, 194), red = Rgb(255, 215, 211),
                  readOnly = Rgb(239, 239, 239);
    m_colors = {header,
                black,
                black,
                yellow,
                black,
                pale,
                black,
                red,
                black,
                yellow,
                black,
                white,
                black,
                red,
                black,
                pale,
                black,
                pale,
                black,
                red,
                black,
                white,
                black,
                red,
                black,
                readOnly,
                black,
                readOnly,
                black,
                white,
                white,
                Rgb(0, 0, 134),
                Rgb(229, 229, 229),
                Rgb(197, 197, 197),
                white,
                black,
                black,
                clGrayText,
                black,
                header,
                pale,
                white,
                clGrayText,
                Rgb(255, 140, 0)};
}

// Mixes each channel with a fixed grey: the grey gives 100 (100.5 rounded to even) and the stored
// channel 56/256 of itself. Black 0 becomes 100, 212 becomes 100 + 46 = 146 and 255 becomes 100 +
// 56 = 156, so a greyed grid keeps its colours apart but with little contrast.
quint32 TXTreeColors::Blend(quint32 value)
{
    quint32 result = 0;
    for (int shift : {0, 8, 16}) {
        const int stored = int((value >> shift) & 0xFF);
        const double a = std::nearbyint(128.0 * 201.0 / 256.0);
        const double b = std::nearbyint(stored * 56.0 / 256.0);
        result |= quint32(std::clamp(int(a + b), 0, 255)) << shift;
    }
    return result;
}

// Greying is applied on reading and the stored values stay as set, so the normal colours return by
// themselves once the grid is no longer greyed. An index out of range reads as 0.
quint32 TXTreeColors::Colors(int index) const
{
    if (index < 0 || index >= Count)
        return 0;
    const quint32 value = m_colors[index];
    return m_grid && m_grid->IsGrayed() ? Blend(value) : value;
}

// An unchanged value leaves before the repaint. Recolour is needed besides the viewport update
// because the palette holds a copy of the empty background colour, which a repaint alone would not
// refresh.
void TXTreeColors::SetColors(int index, quint32 value)
{
    if (index < 0 || index >= Count || m_colors[index] == value)
        return;
    m_colors[index] = value;
    if (m_grid) {
        m_grid->Recolour();
        m_grid->viewport()->update();
    }
}

// Takes over the whole set in one step, so the grid recolours once and not once per colour as
// repeated SetColors calls would do. While the grid is inside an update the repaint is left out.
void TXTreeColors::Assign(const TXTreeColors &source)
{
    m_colors = source.m_colors;
    if (m_grid) {
        m_grid->Recolour();
        if (!m_grid->Updating())
            m_grid->viewport()->update();
    }
}

QString TXTreeColors::PropertyName(int index)
{
    static const char *const names[Count] = {"ComplexHeaderBgColor",
                                             "ComplexHeaderTxColor",
                                             "SimpleHeaderReqEmptyTxColor",
                                             "SimpleHeaderReqEmptyBgColor",
                                             "SimpleHeaderReqFilledTxColor",
                                             "SimpleHeaderReqFilledBgColor",
                                             "SimpleHeaderReqErrorTxColor",
                                             "SimpleHeaderReqErrorBgColor",
                                             "SimpleValueReqEmptyTxColor",
                                             "SimpleValueReqEmptyBgColor",
                                             "SimpleValueReqFilledTxColor",
                                             "SimpleValueReqFilledBgColor",
                                             "SimpleValueReqErrorTxColor",
                                             "SimpleValueReqErrorBgColor",
                                             "TableVHeaderTxColor",
                                             "TableVHeaderBgColor",
                                             "SimpleHeaderOptFilledTxColor",
                                             "SimpleHeaderOptFilledBgColor",
                                             "SimpleHeaderOptErrorTxColor",
                                             "SimpleHeaderOptErrorBgColor",
                                             "SimpleValueOptFilledTxColor",
                                             "SimpleValueOptFilledBgColor",
                                             "SimpleValueOptErrorTxColor",
                                             "SimpleValueOptErrorBgColor",
                                             "SimpleHeaderReadOnlyTxColor",
                                             "SimpleHeaderReadOnlyBgColor",
                                             "SimpleValueReadOnlyTxColor",
                                             "SimpleValueReadOnlyBgColor",
                                             "InplaceEditorTxColor",
                                             "InplaceEditorBgColor",
                                             "TableVBgColor",
                                             "LinkTxColor",
                                             "FlowGridLineColor",
                                             "TableVGridLineColor",
                                             "EmptyBackGroundColor",
                                             "FocusRectangleColor",
                                             "SettingsVisibleTxColor",
                                             "SettingsInvisibleTxColor",
                                             "SettingsHeaderTxColor",
                                             "SettingsHeaderBgColor",
                                             "SettingsReadOnlyBgColor",
                                             "SettingsNormalBgColor",
                                             "ComplexHeaderSubTxColor",
                                             "NSIHintAsTriangleInCornerColor"};
    return index >= 0 && index < Count ? QString::fromLatin1(names[index]) : QString();
}

// Red is in the low byte and blue in the third, so 0x860000 is a blue of 134. A value with
// something in its top byte is not a colour but a number in the system palette, taken from its low
// byte: 17, for instance, gives the palette's disabled text colour. Unknown numbers fall back to
// the normal text colour.
QColor TXTreeColors::ToQColor(quint32 value)
{
    if (value & 0xFF000000u) {
        const QPalette palette = QGuiApplication::palette();
        switch (value & 0xFFu) {
        case 5: // window
            return palette.color(QPalette::Base);
        case 13: // highlight
            return palette.color(QPalette::Highlight);
        case 14: // highlight text
            return palette.color(QPalette::HighlightedText);
        case 15: // button face
            return palette.color(QPalette::Button);
        case 16: // button shadow
            return palette.color(QPalette::Mid);
        case 17: // grey text
            return palette.color(QPalette::Disabled, QPalette::Text);
        default:
            return palette.color(QPalette::Text);
        }
    }
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// ---- the item model ----

class TXTreeModel : public QAbstractItemModel
{
public:
    // The model keeps no data: each index carries a TRow pointer, and the answers come from the
    // grid's rows and columns. It walks ViewChildren, not Children, so a filtered row has no index
    // and its children appear one level higher. As the indexes hold bare pointers, rows may only
    // be freed between BeginReset and EndReset.
    explicit TXTreeModel(TZRNXmlTree *grid) : QAbstractItemModel(grid), m_grid(grid) {}

    // The header loses its section sizes in a reset, so the widths the user sees are first copied
    // into the columns. EndReset then applies them again, which makes the two calls a pair around
    // each change of rows or columns.
    void BeginReset()
    {
        m_grid->KeepColumnWidths();
        beginResetModel();
    }
    void EndReset()
    {
        endResetModel();
        m_grid->ApplyColumns();
    }
    void RowsChanged() { Q_EMIT layoutChanged(); }

    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        // An invalid parent stands for the hidden root row, which has no index of its own. Its
        // ViewChildren are the top level of the view.
        TZRNXmlTree::TRow *owner = parent.isValid() ? m_grid->RowOf(parent) : m_grid->RootRow();
        if (!owner || row < 0 || row >= int(owner->ViewChildren.size()) || column < 0 ||
            column >= m_grid->ColumnCount())
            return {};
        return createIndex(row, column, owner->ViewChildren[size_t(row)]);
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        TZRNXmlTree::TRow *row = m_grid->RowOf(child);
        // A row directly under the hidden root has no parent index. For the others the parent
        // index is in column 0, the column where rowCount reports children.
        if (!row || !row->ViewParent || row->ViewParent == m_grid->RootRow())
            return {};
        return createIndex(row->ViewParent->ViewIndex, 0, row->ViewParent);
    }
    int rowCount(const QModelIndex &parent) const override
    {
        // Only cells of column 0 have rows under them, as Qt's tree view expects.
        if (parent.column() > 0)
            return 0;
        TZRNXmlTree::TRow *owner = parent.isValid() ? m_grid->RowOf(parent) : m_grid->RootRow();
        return owner ? int(owner->ViewChildren.size()) : 0;
    }
    int columnCount(const QModelIndex &) const override { return m_grid->ColumnCount(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        TZRNXmlTree::TRow *row = m_grid->RowOf(index);
        // An invalid index has no row. Leaving here also keeps its column of -1 away from the
        // column list used for the alignment below.
        if (!row)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return m_grid->CellText(row, index.column());
        case Qt::ToolTipRole:
            return m_grid->CellHint(row, index.column());
        case Qt::TextAlignmentRole:
            return int(m_grid->m_columns[size_t(index.column())].Alignment | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= m_grid->ColumnCount())
            return {};
        const auto &column = m_grid->m_columns[size_t(section)];
        // An image column shows no caption, as its 24 pixels have room for the icon only; its
        // caption is still available as the tool tip.
        if (role == Qt::DisplayRole)
            return column.Image >= 0 ? QString() : column.Caption;
        if (role == Qt::ToolTipRole)
            return column.Hint;
        if (role == Qt::DecorationRole && column.Image >= 0 && column.Image < m_grid->SettingsImages.size())
            return m_grid->SettingsImages[column.Image];
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    TZRNXmlTree *m_grid;
};

// ---- painting ----

class TXTreeDelegate : public QStyledItemDelegate
{
public:
    explicit TXTreeDelegate(TZRNXmlTree *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // The grid turns uniform row heights off, so the view asks here for its rows' heights.
    // RowHeight is the place to change a height: nested grids, wrapped headers and the opened
    // settings row all come from it.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        TZRNXmlTree::TRow *row = m_grid->RowOf(index);
        return QSize(m_grid->ColumnWidth(index.column()),
                     row ? m_grid->RowHeight(row) : m_grid->DefaultNodeHeight());
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    void PaintGroupRow(QPainter *painter, const QRect &rect, TZRNXmlTree::TRow *row) const;
    TZRNXmlTree *m_grid;
};

// Draws a group or title row as one band: its own caption in bold, then the captions of its
// ancestors in plain type with a separator icon before each. The rectangle is the whole row, not a
// cell; paint calls this for each cell with clipping, so the result must depend on nothing but the
// row and the rectangle.
void TXTreeDelegate::PaintGroupRow(QPainter *painter, const QRect &rect, TZRNXmlTree::TRow *row) const
{
    TXTreeColors &colors = m_grid->XColors();
    painter->fillRect(rect, colors.Color(TXTreeColors::ComplexHeaderBgColor));
    QFont font = m_grid->font();
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(colors.Color(TXTreeColors::ComplexHeaderTxColor));
    const int lineHeight = m_grid->DefaultNodeHeight();
    QRect line(rect.left() + XTreeNodeMargin + XTreeTextMargin, rect.top(), rect.width(), lineHeight);
    const QString text = m_grid->GroupRowText(row);
    const QFontMetrics bold(font);
    const QString shown = bold.elidedText(text, Qt::ElideRight, qMax(0, rect.right() - line.left()));
    painter->drawText(line, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    int x = line.left() + bold.horizontalAdvance(shown);
    font.setBold(false);
    painter->setFont(font);
    const QFontMetrics plain(font);
    const QString trail = m_grid->AncestorTrail(row);
    if (!trail.isEmpty()) {
        for (const QString &part : trail.split(QStringLiteral(" / "))) {
            const QIcon separator = m_grid->UtilityImages.value(m_grid->ImgPathSeparator);
            if (!separator.isNull())
                separator.paint(painter, QRect(x, rect.top() + (lineHeight - XTreeImageWidth) / 2,
                                               XTreeImageWidth, XTreeImageWidth));
            x += (separator.isNull() ? plain.horizontalAdvance(QStringLiteral(" /")) : XTreeImageWidth) +
                 XTreeTextMargin;
            // Each separator with an icon moves x by 16 + 4 = 20 pixels. Once the right edge is
            // reached the rest of the trail is dropped, so the nearest ancestors are the ones that
            // stay readable.
            if (x >= rect.right())
                break;
            const QString piece = plain.elidedText(part, Qt::ElideRight, rect.right() - x);
            painter->drawText(QRect(x, rect.top(), rect.right() - x, lineHeight),
                              int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), piece);
            x += plain.horizontalAdvance(piece);
        }
    }
    // A table title can have a second, smaller line with the info value of its element, which
    // CellText gives as column 1. RowHeight adds room for it under the same condition, so the two
    // must change together.
    if (row->Data.Kind == xnkTableTitle) {
        const QString subtitle = m_grid->CellText(row, 1);
        if (!subtitle.isEmpty()) {
            QFont small = m_grid->font();
            small.setPointSizeF(qMax(1.0, small.pointSizeF() - 1));
            painter->setFont(small);
            painter->setPen(colors.Color(TXTreeColors::ComplexHeaderSubTxColor));
            const int top = rect.top() + QFontMetrics(small).height() + XTreeTextMargin / 2;
            painter->drawText(QRect(line.left(), top, rect.width(), rect.bottom() - top),
                              int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine), subtitle);
        }
    }
}

// Paints in layers, each over the one before: background, grid lines, icon, text, the header's
// total, the list triangle and last the focus frame. Whole-row bands and the cells under nested
// grids leave early.
void TXTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    TZRNXmlTree::TRow *row = m_grid->RowOf(index);
    if (!row)
        return;
    const int column = index.column();
    const quint8 kind = row->Data.Kind;
    TXTreeColors &colors = m_grid->XColors();
    painter->save();
    // The painter is shared by all the cells, so its font, pen and clip must be put back on the
    // early returns too; the guard does that for each way out.
    const auto restore = qScopeGuard([painter] { painter->restore(); });
    QRect rect = option.rect;
    if (m_grid->IsWholeRow(row)) {
        // each cell shows its part of the row painted whole
        painter->setClipRect(rect);
        // The band starts left of the viewport by the scroll offset: with the view scrolled by 30
        // pixels it begins at x = -30 and is as long as the whole header. All the cells draw the
        // same picture and the clip keeps their own part, so the text runs on across the column
        // borders.
        PaintGroupRow(
            painter,
            QRect(-m_grid->header()->offset(), rect.top(), m_grid->header()->length(), rect.height()), row);
        return;
    }
    if (m_grid->ViewType() == xvtFlow && (kind == xnkRowTable || (kind == xnkCellTable && column == 1)))
        return; // its nested grid lies over it
    const QColor background = m_grid->CellBackground(row, column);
    // CellBackground gives an invalid colour for a cell without a state; the viewport's own
    // background then shows through.
    if (background.isValid())
        painter->fillRect(rect, background);
    // grid lines
    const quint32 lineColour = XTreeIsTableView(m_grid->ViewType())
                                   ? colors.Colors(TXTreeColors::TableVGridLineColor)
                                   : colors.Colors(TXTreeColors::FlowGridLineColor);
    painter->setPen(TXTreeColors::ToQColor(lineColour));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());

    QRect textRect = rect.adjusted(XTreeTextMargin, 0, -XTreeTextMargin, 0);
    const int image = m_grid->CellImage(row, column);
    const QList<QIcon> &images =
        m_grid->ViewType() == xvtSettings ? m_grid->SettingsImages : m_grid->UtilityImages;
    // An image number can be -1 or lie beyond the icons the owner supplied. In both cases no icon
    // is drawn and the text starts at the left margin; with an icon it moves right by 16 + 2 = 18
    // pixels.
    if (image >= 0 && image < images.size()) {
        images[image].paint(painter,
                            QRect(textRect.left(), rect.top() + (rect.height() - XTreeImageWidth) / 2,
                                  XTreeImageWidth, XTreeImageWidth));
        textRect.setLeft(textRect.left() + XTreeImageWidth + 2);
    }
    QFont font = m_grid->font();
    if (m_grid->ViewType() == xvtSettings && column == 0 && row->Data.IsComplex)
        font.setBold(true);
    const bool link = m_grid->CellIsLink(row, column);
    font.setUnderline(link);
    painter->setFont(font);
    painter->setPen(m_grid->CellTextColor(row, column));
    QString text = m_grid->CellText(row, column);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Wrapped rows show their text in full from the top, as RowHeight measured it, while the
    // others get one line cut with an ellipsis. The line breaks were turned into plain newlines
    // above, as RowHeight does too before it measures.
    const bool wrap = row->MultiLine || kind == xnkTableHeader;
    const Qt::Alignment alignment =
        Qt::Alignment(m_grid->m_model->data(index, Qt::TextAlignmentRole).toInt());
    const int flags = int(wrap ? (alignment & ~Qt::AlignVertical_Mask) | Qt::AlignTop | Qt::TextWordWrap
                               : alignment | Qt::TextSingleLine);
    painter->drawText(textRect, flags,
                      wrap ? text
                           : painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));

    // The total is drawn at the bottom of the header cell. CellText ends the caption of such a
    // column with a line break, so RowHeight has already counted one more line and the total does
    // not run into the caption.
    if (kind == xnkTableHeader) {
        const QString total = m_grid->CellText(row, column, 2);
        if (!total.isEmpty()) {
            font.setUnderline(false);
            painter->setFont(font);
            painter->setPen(colors.Color(TXTreeColors::TableVHeaderTxColor));
            painter->drawText(rect.adjusted(XTreeTextMargin + XTreeNodeMargin, 0, 0, 0),
                              int(Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine),
                              QStringLiteral("∑ = %1").arg(total));
        }
    }
    // A small triangle marks a cell that offers a list. Its side is half the font's pixel size: 12
    // pixels give 12 * 3 / 6 = 6. It sits in the bottom right corner in the settings view and
    // bottom left elsewhere. As it depends on the keyboard focus, focusInEvent and focusOutEvent
    // repaint the view.
    if (m_grid->hasFocus() && m_grid->CellOffersList(row, column)) {
        const int side = qAbs(QFontInfo(m_grid->font()).pixelSize()) * 3 / 6;
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.Color(TXTreeColors::NSIHintAsTriangleInCornerColor));
        QPolygon triangle;
        if (m_grid->ViewType() == xvtSettings) {
            const QPoint corner(rect.right() - 1, rect.bottom());
            triangle << corner << corner - QPoint(side, 0) << corner - QPoint(0, side);
        } else {
            const QRect shrunk = rect.adjusted(2, 3, -2, -3);
            const QPoint corner = shrunk.bottomLeft();
            triangle << corner << corner + QPoint(side, 0) << corner - QPoint(0, side);
        }
        painter->drawPolygon(triangle);
    }
    if (index == m_grid->currentIndex()) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(colors.Color(TXTreeColors::FocusRectangleColor));
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        // The focus frame is two lines thick at rest and one line while the cell is being edited.
        if (m_grid->state() != QAbstractItemView::EditingState)
            painter->drawRect(rect.adjusted(1, 1, -2, -2));
    }
}

// ---- the grid ----

int TZRNXmlTree::TRow::Index() const
{
    // The position among all children, filtered and hidden ones included, found by a search. It
    // differs from ViewIndex, which counts only the rows the model knows, so it must not be used
    // to make an index. A row without a parent gives 0.
    if (!Parent)
        return 0;
    const auto &siblings = Parent->Children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return int(i);
    return 0;
}

// The root row and the colours are made before setModel and Recolour in the body, because the
// model answers the view's first questions from m_root and Recolour reads the colour set. The grid
// has no columns or rows until ShowPath.
TZRNXmlTree::TZRNXmlTree(QWidget *parent)
    : QTreeView(parent), m_model(new TXTreeModel(this)), m_root(std::make_unique<TRow>()),
      m_colors(std::make_unique<TXTreeColors>(this))
{
    setVisible(false);
    resize(100, 100);
    setFrameShape(QFrame::NoFrame);
    setUniformRowHeights(false);
    setAllColumnsShowFocus(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TXTreeDelegate(this));
    setModel(m_model);
    m_defaultNodeHeight = header()->fontMetrics().height() + 4;
    setMouseTracking(true);
    Recolour();
}

// The editor goes first, since it points at rows. ClearView and SaveColumnWidths call the scripts
// and may throw, and an exception leaving a destructor would end the program, so it is caught
// here. The resets after the block free what remains when a script threw before the rows were
// dropped.
TZRNXmlTree::~TZRNXmlTree()
{
    m_editLink.reset();
    try {
        ClearView();
        SaveColumnWidths();
    } catch (const std::exception &) {
        // the scripts' errors do not leave a destructor
    }
    m_root.reset();
    m_columnRecords.clear();
    m_ancestorRecords.clear();
    m_tableDataset.reset();
}

// ---- records ----

void TZRNXmlTree::FillNodeData(TXTreeNodeData &record, const TPyObject &node, quint8 kind, bool keepNode,
                               bool readNode, bool tableContext, const QString *name)
{
    // Fills a record in up to three parts. Kind is taken as given, and xnkNone asks for it to be
    // chosen below. With readNode the document, its editor and the element are asked for
    // everything else; data rows of a table go without it, as their cells read the column records.
    // With keepNode the element behind the row is remembered.
    record.Clear();
    record.Kind = kind;
    const TPyObject &doc = DocumentObject;
    if (readNode && !IsNone(node)) {
        const TPyObject &n = node;
        // During Reload the editor and the root were fetched once for all rows; outside a load, as
        // when columns are built, they are asked for here.
        const TPyObject editor = m_loading ? m_loadEditor : Editor(doc);
        record.LocalName = CallText(node, s_getlocalname);
        record.Name = name ? *name : CallText(node, s_getname, {false});
        const TPyObject nameObject = TPyObject::fromVariant(record.Name);
        record.Nsi = CallText(doc, s_getNodeNsi, {nameObject});
        record.NsiSpec = CallText(doc, s_getNodeNsispec, {nameObject});
        record.IsCustom = CallBool(doc, s_isCustomNode, {n});
        record.DataType = int(CallInt(editor, s_getNodeType, {n}));
        record.MaxOccurs = int(CallInt(node, s_getMaxoccurs));
        record.MaxLength = int(CallInt(node, s_getMaxlength));
        record.IsRoot = SameNode(node, m_loading ? m_loadRoot : Call(doc, s_rootNode));
        // With both directory texts present the element has a list without asking further.
        // Otherwise the document decides, except that a date (type 1) offers a selector in any
        // case.
        if (!record.Nsi.isEmpty() && !record.NsiSpec.isEmpty())
            record.HasSelector = record.HasNSI = true;
        else
            record.HasSelector = CallBool(doc, s_hasNsiSelect, {n}) || record.DataType == 1;
        record.IsMemo = CallBool(editor, s_getNodeMemo, {n}) || CallBool(doc, s_getNodeMemo, {n});
        // A long text counts as a memo even if neither the editor nor the document says so: with
        // one occurrence allowed, a maximum of 250 characters makes a memo and 249 an ordinary
        // field.
        if (!record.IsMemo)
            record.IsMemo = record.DataType == 0 && record.MaxLength >= 250 && record.MaxOccurs == 1;
        // A memo is never treated as repeating, so IsMemo has to be settled first.
        record.IsCycle = !record.IsMemo && CallBool(doc, s_getNodeCycle, {n});
        record.IsComplex = CallBool(doc, s_getNodeComplex, {n});
        record.IsSimpleContent = CallBool(editor, s_getNodeSimplecontent, {n});
        record.SchemaRequired = CallBool(editor, s_getNodeRequired, {n});
        record.IsEnum = CallBool(doc, s_getNodeEnum, {n});
        if (!record.IsCustom) {
            const TPyObject xsd = Call(node, s_xsdElement);
            // The choice name lets SettingCanChange find the alternatives of a required element.
            // Custom elements are not asked for a schema element, so their choice name stays
            // empty.
            if (!IsNone(xsd))
                record.ChoiceName = CallText(xsd, s_choiceName);
        }
        record.Desc = CallText(doc, s_getNodeDesc, {n});
        record.ShortDesc = CallText(editor, s_getNodeDesc, {n, false});
        if (tableContext)
            record.SuperShortDesc = CallText(editor, s_getNodeDesc, {n, true});
        // The descriptions fall back in order: the short one to the full one, then the super-short
        // one to the short one, so this step must come first. In the settings view an empty
        // super-short text is kept, because CellText and CellTextColor there must tell "not set"
        // from "set".
        if (record.ShortDesc.isEmpty())
            record.ShortDesc = record.Desc;
        if (m_viewType != xvtSettings && record.SuperShortDesc.isEmpty())
            record.SuperShortDesc = record.ShortDesc;
        // Chooses how the element is shown. A repeating complex element starts from a default
        // based on its number of items: with 6 items it opens in a tab from a table cell (more
        // than 5) but lies in the cell in a flow view (up to 10). The "viewtype" preference may
        // then replace that default, which is also remembered in DefaultViewType.
        if (record.Kind == xnkNone) {
            if (record.IsComplex && record.IsCycle) {
                const int items = int(Items(node).size());
                record.DefaultViewType = tableContext ? (items > 5 ? xnkTabTable : xnkModalTable)
                                                      : (items > 10 ? xnkTabTable : xnkCellTable);
                record.Kind =
                    quint8(CallInt(doc, s_getNodePref,
                                   {nameObject, QStringLiteral("viewtype"), int(record.DefaultViewType)}));
            } else if (record.IsComplex) {
                // A complex element that does not repeat becomes a link inside a table and a group
                // with its own rows elsewhere. One with simple content has a value of its own, so
                // it is a field in the settings view or when the shown element itself has simple
                // content, and a link otherwise.
                if (tableContext)
                    record.Kind = xnkComplexValue;
                else if (!record.IsSimpleContent)
                    record.Kind = xnkGroup;
                else
                    record.Kind =
                        m_viewType == xvtSettings || m_rootSimpleContent ? xnkField : xnkComplexValue;
            } else {
                record.Kind = record.IsMemo ? xnkMemo : xnkField;
            }
        }
        ReadNodeSettings(record, nameObject);
    }
    // For a repeating element the record mostly keeps the parent, and the cell later asks that
    // parent by LocalName, so the record stands for all occurrences and not just the first. The
    // settings view, tables of simple rows and table titles need the element itself.
    if (!keepNode) {
        record.Node = TPyObject();
    } else if (!record.IsCycle || m_viewType == xvtSettings || m_simpleRows || record.Kind == xnkTableTitle) {
        record.Node = node;
    } else {
        record.Node = IsNone(node) ? TPyObject() : Call(node, s_parent);
    }
}

void TZRNXmlTree::ReadNodeSettings(TXTreeNodeData &record)
{
    ReadNodeSettings(record, TPyObject::fromVariant(record.Name));
}

void TZRNXmlTree::ReadNodeSettings(TXTreeNodeData &record, const TPyObject &name)
{
    const TPyObject &doc = DocumentObject;
    // These three are needed in all views, as visibility, read-only state and the required mark
    // depend on them. The rest belongs to the settings columns and is skipped elsewhere, which
    // spares several script calls per row.
    record.Required = CallBool(doc, s_getNodeRequired, {name});
    record.Visible = CallBool(doc, s_getNodeVisible, {name});
    record.ReadOnly = CallBool(doc, s_getNodeReadonly, {name});
    if (m_viewType != xvtSettings)
        return;
    // Design mode reads the stored attributes of the element with fixed defaults and replaces the
    // three values read above. Only "visible" is on by default, so an element without attributes
    // shows as visible and with the other flags off.
    if (DesignMode) {
        const auto attr = [&](const char *key, const char *def) {
            return CallBool(doc, s_getNodeBoolAttr,
                            {name, QString::fromLatin1(key), QVariant(), QString::fromLatin1(def)});
        };
        record.Required = attr("required", "False");
        record.Visible = attr("visible", "True");
        record.ReadOnly = attr("readonly", "False");
        record.Clone = attr("clone", "False");
        record.Print = attr("print", "False");
        record.Info = attr("info", "False");
        record.InTotal = attr("intotal", "False");
        record.UnOptZero = attr("unoptzero", "False");
        if (record.IsCycle && record.IsComplex)
            record.Kind = quint8(
                CallInt(doc, s_getNodeProp, {name, QStringLiteral("viewtype"), int(record.DefaultViewType)}));
        record.Init = CallText(doc, s_getNodePropInit, {name});
        return;
    }
    // The present kind is passed as the default, so without a "viewtype" preference the choice
    // FillNodeData made stays. In this mode memos may have such a preference as well as repeating
    // elements.
    if (record.IsCycle || record.Kind == xnkMemo)
        record.Kind =
            quint8(CallInt(doc, s_getNodePref, {name, QStringLiteral("viewtype"), int(record.Kind)}));
    record.Clone = CallBool(doc, s_getNodeClone, {name});
    record.Print = CallBool(doc, s_getNodePrint, {name});
    record.Info = CallBool(doc, s_getNodeInfo, {name});
    record.InTotal = CallBool(doc, s_getNodeIntotal, {name});
    record.UnOptZero = CallBool(doc, s_getNodeUnoptzero, {name});
    record.Init = CallText(doc, s_getNodeInit, {name});
    record.MinFD = int(CallInt(doc, s_getNodePref, {name, QStringLiteral("minfd"), 1}));
}

// Finds the record that describes a cell. In the settings and flow views it belongs to the row; in
// a table it belongs to the column, because all rows have the same structure. Column 0 of a table
// is the row marker, so column 3 uses m_columnRecords[2]. Callers must expect null: the name cell
// of a flow row, the marker column and the root have no record here.
TXTreeNodeData *TZRNXmlTree::CellData(TRow *row, int column) const
{
    if (!row || row == m_root.get())
        return nullptr;
    switch (m_viewType) {
    case xvtSettings:
        return &row->Data;
    case xvtFlow:
        return column >= 1 ? &row->Data : nullptr;
    case xvtTableH1:
    case xvtTableV1:
    case xvtTableVR:
        return column >= 1 && column - 1 < int(m_columnRecords.size())
                   ? m_columnRecords[size_t(column - 1)].get()
                   : nullptr;
    default:
        return nullptr;
    }
}

// Gives the element a cell works on, which for a repeating one is its parent: the caller then has
// to pass the record's LocalName along. None comes back for cells without a value, such as headers
// and titles of a table.
TPyObject TZRNXmlTree::CellNode(TRow *row, int column) const
{
    if (!row || row == m_root.get())
        return {};
    switch (m_viewType) {
    case xvtSettings:
        return row->Data.Node;
    case xvtFlow:
        return column == 1 ? row->Data.Node : TPyObject();
    case xvtTableH1:
    case xvtTableV1:
    case xvtTableVR: {
        if (!XTreeIsTableRowKind(row->Data.Kind))
            return {};
        // In a table of complex rows the cell's element is the child with the column's LocalName,
        // its first occurrence. In a table of simple rows the row's element is itself the value,
        // and for a repeating child the row's element is returned as the container.
        const TXTreeNodeData *record = CellData(row, column);
        if (record && !m_simpleRows && !record->IsCycle && !IsNone(row->Data.Node))
            return Call(row->Data.Node, QStringLiteral("getbyindex"), {record->LocalName, 0});
        return row->Data.Node;
    }
    default:
        return {};
    }
}

// Goes one step further than CellNode for a repeating simple element: there CellNode gives the
// container, and the first occurrence is taken from it. In the other cases both give the same
// element.
TPyObject TZRNXmlTree::CellValueNode(TRow *row, int column) const
{
    const TPyObject node = CellNode(row, column);
    const TXTreeNodeData *record = CellData(row, column);
    if (m_viewType != xvtSettings && !m_simpleRows && record && record->IsCycle && !record->IsComplex &&
        !IsNone(node))
        return Call(node, QStringLiteral("getbyindex"), {record->LocalName, 0});
    return node;
}

// ---- views and loading ----

void TZRNXmlTree::SetViewOptions()
{
    const bool settings = m_viewType == xvtSettings;
    const bool table = XTreeIsTableView(m_viewType);
    setIndentation(settings ? 18 : 0);
    setRootIsDecorated(settings);
    setItemsExpandable(settings);
    setSelectionMode(table ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A grid that is not the main one gets no scroll bars. It lies in a row of its host, whose
    // height follows NestedTreeHeight.
    const Qt::ScrollBarPolicy bars = MainTree ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(bars);
    setVerticalScrollBarPolicy(bars);
    header()->setVisible(settings);
    QFont headerFont = font();
    headerFont.setBold(settings);
    header()->setFont(headerFont);
    // The line height is measured with the header font, which is bold in the settings view, so a
    // row there has room for bold captions of complex elements.
    m_defaultNodeHeight = QFontMetrics(headerFont).height() + 4;
    header()->setSectionsMovable(table);
    header()->setStretchLastSection(false);
    Recolour();
}

// Switches the grid to another view or element. The rows are cleared and the widths saved while
// the old view type, columns and names still stand, because these decide the preference keys;
// saving after the switch would store widths under the wrong keys. The new type is set inside a
// model reset, as the number of columns changes with it.
void TZRNXmlTree::ShowPath(TXTreeViewType viewType, const TXTreeXPath2 &path)
{
    const TPyCallBatch batch;
    ClearView();
    SaveColumnWidths();
    m_model->BeginReset();
    m_columns.clear();
    m_columnRecords.clear();
    m_ancestorRecords.clear();
    m_viewType = viewType;
    m_model->EndReset();
    SetViewOptions();
    static const char *const names[] = {"xvtUndefined", "xvtSettings", "xvtFlow",
                                        "xvtTableH1",   "xvtTableV1",  "xvtTableVR"};
    setObjectName(QStringLiteral("%1%2").arg(QLatin1String(names[int(viewType)])).arg(quintptr(this), 0, 16));
    LoadPath(path);
}

// Loads in a fixed order: the columns first, because they settle m_simpleRows, which FillNodeData
// and Relink consult for the rows; then the ancestors, then the rows. A path that leads to no
// element builds nothing.
void TZRNXmlTree::LoadPath(const TXTreeXPath2 &path)
{
    m_path.Assign(&path);
    if (IsNone(ShownElement()))
        return;
    BuildColumns();
    BuildAncestors();
    Reload();
    setWindowTitle(ElementCaption());
}

// The element the rows are built from. The settings and flow views start at the element of the
// path. A single table starts at the element that holds its rows, so that TableName can name them
// below it, and a table of levels starts at the document's root with the whole path as the name.
TPyObject TZRNXmlTree::ShownElement() const
{
    if (IsNone(DocumentObject))
        return {};
    switch (m_viewType) {
    case xvtSettings:
    case xvtFlow:
        return m_path.Resolve(DocumentObject, Call(DocumentObject, QStringLiteral("root_node")));
    case xvtTableV1:
        return m_path.Resolve(DocumentObject, Call(DocumentObject, QStringLiteral("root_node")), true);
    case xvtTableVR: {
        const TPyObject root = Call(DocumentObject, QStringLiteral("root_node"));
        return IsNone(root) ? TPyObject() : root;
    }
    default:
        return {};
    }
}

// The name of the rows below ShownElement. For a single table it is the last name of the path. For
// a table of levels it is the names after the first, joined by a slash: a path a, b, c gives
// "b/c", as the root already stands for a. BuildLevel takes this text apart again.
QString TZRNXmlTree::TableName() const
{
    if (m_viewType == xvtTableV1)
        return m_path.Names(m_path.Count() - 1);
    if (m_viewType == xvtTableVR) {
        QStringList names;
        for (int i = 1; i < m_path.Count(); ++i)
            names << m_path.Names(i);
        return names.join(u'/');
    }
    return {};
}

QString TZRNXmlTree::LastPathName() const
{
    return XTreeIsTableView(m_viewType) ? m_path.Names(m_path.Count() - 1) : QString();
}

// The first record stands for the whole table: BuildColumns reads its children to make the
// columns, and the caption and the title row are taken from it. A table without records therefore
// gets no value columns.
TPyObject TZRNXmlTree::FirstRowElement() const
{
    if (m_viewType != xvtTableV1 && m_viewType != xvtTableVR)
        return {};
    const TPyObject shown = ShownElement();
    if (IsNone(shown))
        return {};
    const TPyObject first = Call(shown, QStringLiteral("getbyindex"), {TableName(), 0});
    return IsNone(first) ? TPyObject() : first;
}

// Names the flow view's element, or the table by its first record. The settings view and an empty
// table give an empty caption, which LoadPath then sets as the window title.
QString TZRNXmlTree::ElementCaption() const
{
    const TPyObject node = m_viewType == xvtFlow ? ShownElement() : FirstRowElement();
    if (IsNone(node) || (m_viewType != xvtFlow && !XTreeIsTableView(m_viewType)))
        return {};
    return CallText(Editor(DocumentObject), QStringLiteral("get_node_desc"), {Arg(node)});
}

// Picks the same element as ElementCaption but asks the document and not its editor; FillNodeData
// tells Desc from ShortDesc in the same way.
QString TZRNXmlTree::ElementDescription() const
{
    const TPyObject node = m_viewType == xvtFlow ? ShownElement() : FirstRowElement();
    if (IsNone(node) || (m_viewType != xvtFlow && !XTreeIsTableView(m_viewType)))
        return {};
    return CallText(DocumentObject, QStringLiteral("get_node_desc"), {Arg(node)});
}

void TZRNXmlTree::BuildColumns()
{
    m_model->BeginReset();
    // The guard closes the model reset on all the returns below and also when a script throws; a
    // reset left open would leave the view with a model it can't read.
    const auto done = qScopeGuard([this] { m_model->EndReset(); });
    m_columns.clear();
    m_columnRecords.clear();
    m_shownName.clear();
    const TPyObject shown = ShownElement();
    if (m_viewType == xvtSettings) {
        AddSettingsColumns();
        return;
    }
    if (m_viewType == xvtFlow) {
        m_shownName = CallText(shown, QStringLiteral("getname"), {false});
        int nameWidth = int(CallInt(DocumentObject, QStringLiteral("get_node_pref"),
                                    {m_shownName, QStringLiteral("headerwidth"), 0}));
        // A stored width of 0 means there is no preference, so the default applies: 400 pixels in
        // the main grid, 200 in a nested one.
        if (nameWidth == 0)
            nameWidth = MainTree ? 400 : 200;
        int valueWidth = int(CallInt(DocumentObject, QStringLiteral("get_node_pref"),
                                     {m_shownName, QStringLiteral("valuewidth"), 0}));
        if (valueWidth == 0)
            valueWidth = 200;
        m_columns.push_back(
            {QStringLiteral("Наименование элемента"), QString(), Qt::AlignLeft, nameWidth, -1, false});
        m_columns.push_back(
            {QStringLiteral("Значение элемента"), QString(), Qt::AlignLeft, valueWidth, -1, false});
        return;
    }
    if (!XTreeIsTableView(m_viewType))
        return;
    // Each table starts with a narrow marker column that has no record. That is the reason for the
    // shift by one between column numbers and m_columnRecords throughout the grid.
    m_columns.push_back({QString(), QString(), Qt::AlignLeft, 24, -1, true, true});
    const TPyObject first = FirstRowElement();
    if (IsNone(first))
        return;
    // The first record decides the form of the table. If it is simple, each row is one value and
    // there is a single value column; if it is complex, its child elements become the columns.
    if (!CallBool(DocumentObject, QStringLiteral("get_node_complex"), {Arg(first)})) {
        m_simpleRows = true;
        AddColumnFor(first);
    } else {
        m_simpleRows = false;
        for (const TPyObject &child : Items(first))
            AddColumnFor(child);
    }
}

void TZRNXmlTree::AddSettingsColumns()
{
    // Outside design mode the columns end with number 16, the schema description.
    const int count = DesignMode ? 22 : 17;
    for (int i = 0; i < count; ++i) {
        const XTreeSettingsColumn &spec = XTreeSettingsColumns[i];
        const QString caption = QString::fromUtf8(spec.caption);
        TColumn column;
        column.Width = spec.width;
        column.Image = spec.image;
        column.Fixed = i == 0;
        if (spec.image >= 0) {
            column.Hint = caption;
            column.Caption = caption;
        } else {
            column.Caption = caption;
        }
        m_columns.push_back(column);
    }
    // The print column exists in both modes, as its number 14 is below 17, but it is shown only
    // when the document asks for it.
    m_columns[14].Hidden =
        IsNone(DocumentObject) || !CallBool(DocumentObject, QStringLiteral("visible_print"), {QString()});
}

int TZRNXmlTree::ComputeColumnWidth(const TXTreeNodeData &record, const QString &caption, bool hasImage) const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString &word : caption.split(u' ', Qt::SkipEmptyParts))
        widest = qMax(widest, metrics.horizontalAdvance(word));
    // The header wraps at spaces, so a column must at least hold its longest word: a word of 60
    // pixels needs 60 + 4 + 8 + 1 = 73, or 91 with an icon in front.
    int minimum = widest + XTreeNodeMargin + 2 * XTreeTextMargin + 1;
    if (hasImage)
        minimum += XTreeImageWidth + 2;
    int chars = 0;
    if (record.MaxLength > 0) {
        if (record.DataType == 2 || record.DataType == 3)
            chars = 10;
        else if (record.MaxLength > 30) {
            // Above 30 characters the width grows more slowly and stops at a length of 400: 215
            // gives 30 + 185 * 30 / 370 = 45 characters, 400 and more give 60. In a nested grid
            // the result is halved, because the grid lies inside one row of its host.
            chars = 30 + (qMin(record.MaxLength, 400) - 30) * 30 / 370;
            if (m_parentTree)
                chars /= 2;
        } else
            chars = record.MaxLength;
    } else {
        chars = XTreeDataType(record.DataType).Width;
    }
    // Characters are counted as the letter W, one of the widest, so most texts of that length fit.
    // The longest caption word still sets the lower limit.
    const int width = chars * metrics.horizontalAdvance(u'W') + XTreeNodeMargin + 2 * XTreeTextMargin;
    return qMax(width, minimum);
}

void TZRNXmlTree::AddColumnFor(const TPyObject &element)
{
    const TPyObject &doc = DocumentObject;
    const QString name = CallText(element, QStringLiteral("getname"), {false});
    // A repeating child occurs several times in the first record but makes one column; later
    // occurrences of the same name stop here. The name is added further down, after the record has
    // shown that the element repeats.
    if (m_shownCycles.contains(name))
        return;
    auto record = std::make_unique<TXTreeNodeData>();
    FillNodeData(*record, element, xnkNone, false, true, true, &name);
    record->SummaryPath = CallText(doc, QStringLiteral("get_summary_node_path"), {Arg(element)});
    if (record->IsComplex) {
        // A complex column can total a value deep inside it. The document gives the path below the
        // row, and the row's own name goes in front: rows named "item" with a total "sum" give
        // "item/sum". CellText asks the table's container for this path when it draws the header.
        const QString total = CallText(doc, QStringLiteral("get_node_deep_intotal"), {Arg(element)});
        if (!total.isEmpty()) {
            record->InTotal = true;
            record->SummaryPath = LastPathName() + u'/' + total;
        }
    } else {
        record->InTotal = CallBool(doc, QStringLiteral("get_node_intotal"), {record->Name});
        if (record->InTotal)
            record->SummaryPath =
                m_simpleRows ? record->LocalName : LastPathName() + u'/' + record->LocalName;
    }
    TColumn column;
    column.Caption = record->SuperShortDesc;
    column.Hint = record->Desc;
    // The marker column is already in the list, so the first value column gets index 0. This
    // number is also the default of the user's position, which leaves a table without stored
    // positions in document order.
    record->NatIndex = int(m_columns.size()) - 1;
    record->UsrIndex =
        int(CallInt(doc, QStringLiteral("get_node_position"), {record->Name, record->NatIndex}));
    column.Image = record->SchemaRequired ? ImgSchemaRequired : record->Required ? ImgRequired : -1;
    column.Alignment = record->DataType == 2 || record->DataType == 3 ? Qt::AlignRight : Qt::AlignLeft;
    // Simple rows keep their width under "valuewidth" and the others under "colwidth".
    // SaveColumnWidths makes the same choice and must go on doing so, or a saved width would not
    // be found again.
    column.Width = int(
        CallInt(doc, QStringLiteral("get_node_pref"),
                {record->Name, m_simpleRows ? QStringLiteral("valuewidth") : QStringLiteral("colwidth"), 0}));
    if (column.Width == 0)
        column.Width = ComputeColumnWidth(*record, column.Caption, column.Image >= 0);
    if (record->IsCycle)
        m_shownCycles.insert(record->Name);
    // A column and its record are added together and never one without the other; the lookup of
    // record c - 1 for column c depends on it.
    m_columns.push_back(column);
    m_columnRecords.push_back(std::move(record));
}

// Collects the shown element and the elements above it, nearest first, and stops before the root,
// which is not kept. Entry 0 is thus the shown element itself, and AncestorTrail starts at entry
// 1. When the root is shown the list is empty.
void TZRNXmlTree::BuildAncestors()
{
    m_ancestorRecords.clear();
    TPyObject node = ShownElement();
    while (!IsNone(node)) {
        const TPyObject parent = Call(node, QStringLiteral("parent"));
        auto record = std::make_unique<TXTreeNodeData>();
        FillNodeData(*record, node, xnkNone, false, true, false);
        if (record->IsRoot)
            break;
        m_ancestorRecords.push_back(std::move(record));
        node = parent;
    }
}

// Stores the widths under the keys BuildColumns and AddColumnFor read them from. It needs the
// columns and records of the view that is ending, so it must run before they are cleared. A grid
// without columns writes nothing.
void TZRNXmlTree::SaveColumnWidths()
{
    if (IsNone(DocumentObject))
        return;
    bool written = false;
    if (m_viewType == xvtFlow && m_columns.size() == 2 && !m_shownName.isEmpty()) {
        Call(DocumentObject, QStringLiteral("set_node_one_pref"),
             {m_shownName, QStringLiteral("headerwidth"), ColumnWidth(0)});
        Call(DocumentObject, QStringLiteral("set_node_one_pref"),
             {m_shownName, QStringLiteral("valuewidth"), ColumnWidth(1)});
        written = true;
    } else if (XTreeIsTableView(m_viewType)) {
        for (size_t i = 0; i < m_columnRecords.size(); ++i) {
            Call(DocumentObject, QStringLiteral("set_node_one_pref"),
                 {m_columnRecords[i]->Name,
                  m_simpleRows ? QStringLiteral("valuewidth") : QStringLiteral("colwidth"),
                  ColumnWidth(int(i) + 1)});
            written = true;
        }
    }
    // Nested grids only set their values in the document's preferences; saving the preferences is
    // left to the main grid.
    if (written && MainTree)
        Call(DocumentObject, QStringLiteral("save_preferences"));
}

// Drops the rows and all that refers to them. The editor and the remembered rows go before the
// rows are freed, because they hold bare TRow pointers. The columns stay, so Reload can call this
// and build new rows under the same columns.
void TZRNXmlTree::ClearView()
{
    DropEditor(); // its rows go
    // The main grid has the document save pending preferences before the rows go, and in design
    // mode the descriptions and field properties as well. These calls run scripts and may throw
    // while the rows still exist.
    if (MainTree && !IsNone(DocumentObject)) {
        Call(DocumentObject, QStringLiteral("save_preferences"));
        if (DesignMode) {
            Call(Editor(DocumentObject), QStringLiteral("save_node_desc"));
            Call(DocumentObject, QStringLiteral("save_fieldprop"));
        }
    }
    m_shownCycles.clear();
    // the rows remembered for the focus, the mouse and a drag go
    m_lastRow = m_hotRow = nullptr;
    m_lastColumn = m_hotColumn = -1;
    m_dragRow = nullptr;
    m_rowDragging = false;
    m_dragHidden.clear();
    // The view keeps indexes with row pointers in them; inside the reset it gives them up, so no
    // freed row is reached through an index.
    m_model->BeginReset();
    m_root->Children.clear();
    m_root->ViewChildren.clear();
    m_model->EndReset();
}

// Rows are held through unique_ptr, so the returned pointer stays good while more siblings are
// added and also when SortRows swaps the owners. The caller sets the kind and decides on the
// expansion.
TZRNXmlTree::TRow *TZRNXmlTree::AddRow(TRow *parent)
{
    parent->Children.push_back(std::make_unique<TRow>());
    TRow *row = parent->Children.back().get();
    row->Parent = parent;
    return row;
}

// Builds all rows anew for the present columns: clear, build, sort, link, then place the nested
// grids and decide what is visible. The last two come after the model reset because they need
// valid indexes. If the view turns out empty, the error is thrown when the grid is already in a
// complete state.
void TZRNXmlTree::Reload()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    const TPyCallBatch batch;
    const TPyObject shown = ShownElement();
    if (IsNone(shown))
        return;
    ClearView();
    m_tableDataset.reset();
    m_model->BeginReset();
    {
        // Scope guards run in reverse order: loading ends first, then Relink sets up ViewChildren
        // and only then the reset ends, as the view may ask the model for rows at once. Being a
        // guard, it also closes the reset when a script throws halfway through.
        const auto done = qScopeGuard([this] {
            Relink();
            m_model->EndReset();
        });
        BeginUpdate();
        // one reload asks the document once for its editor and root
        m_loadEditor = Editor(DocumentObject);
        m_loadRoot = Call(DocumentObject, QStringLiteral("root_node"));
        m_loading = true;
        const auto updated = qScopeGuard([this] {
            m_loading = false;
            EndUpdate();
            m_loadEditor = m_loadRoot = TPyObject();
        });
        // The single table has one dataset for the whole grid. A table of levels gets its datasets
        // in BuildLevel, one for each group of records.
        if (m_viewType == xvtTableV1)
            m_tableDataset = std::make_unique<TXMLDataset>(shown, nullptr, TableName());
        BindDataset(m_tableDataset.get());
        m_shownCycles.clear();
        // FillNodeData uses this to tell a field from a link among elements with simple content,
        // so it has to be known before the rows are built.
        m_rootSimpleContent =
            CallBool(Editor(DocumentObject), QStringLiteral("get_node_simplecontent"), {Arg(shown)});
        if (m_viewType == xvtTableVR)
            BuildLevel(m_root.get(), shown, TableName());
        else
            BuildRows(m_root.get(), shown);
        // Only these views order their rows by user position. In tables the rows keep the order of
        // the records, and the user's order applies to the columns in ApplyColumns.
        if (m_viewType == xvtSettings || m_viewType == xvtFlow)
            SortRows(m_root.get());
    }
    PlaceNestedTrees();
    ApplyVisibility();
    if (m_viewType == xvtFlow && !AnyRowVisible())
        throw EZRNError(XTreeNothingToShow);
    // Column 0 is the row marker and does not count. A table without records has no other column,
    // so it ends in this error too.
    if (XTreeIsTableView(m_viewType)) {
        bool any = false;
        for (int c = 1; c < ColumnCount(); ++c)
            any = any || !isColumnHidden(c);
        if (!any)
            throw EZRNError(XTreeNothingToShow);
    }
}

// Adds the rows of one element and of those below it. The settings view goes through the whole
// structure. The flow view stops at tables, which get a host row with one row under it, and at
// complex values, which open from a link. A single table gets its title and record rows.
void TZRNXmlTree::BuildRows(TRow *parent, const TPyObject &element)
{
    if (IsNone(element))
        return;
    const TPyObject &doc = DocumentObject;
    switch (m_viewType) {
    case xvtSettings:
    case xvtFlow: {
        const QString name = CallText(element, s_getname, {false});
        // A repeating element gets one row, however often it occurs. Its name is noted before its
        // children are visited, so an element that contains itself does not recurse without end.
        if (m_shownCycles.contains(name))
            return;
        TRow *row = AddRow(parent);
        // In the settings view a child of a repeating element is a future table column, so it is
        // read in table context, which brings its super-short description.
        const bool tableContext = m_viewType == xvtSettings && parent != m_root.get() && parent->Data.IsCycle;
        FillNodeData(row->Data, element, xnkNone, true, true, tableContext, &name);
        row->Data.NatIndex = int(parent->Children.size()) - 1;
        if (m_viewType == xvtSettings && DesignMode)
            row->Data.UsrIndex = int(CallInt(
                doc, s_getNodeProp, {row->Data.Name, QStringLiteral("position"), row->Data.NatIndex}));
        else
            row->Data.UsrIndex = int(CallInt(doc, s_getNodePosition, {row->Data.Name, row->Data.NatIndex}));
        if (row->Data.IsCycle)
            m_shownCycles.insert(row->Data.Name);
        if (m_viewType == xvtSettings) {
            for (const TPyObject &child : Items(element))
                BuildRows(row, child);
            row->Expanded = row->Data.Visible;
            return;
        }
        row->Expanded = true;
        const quint8 kind = row->Data.Kind;
        // A table takes two rows. The outer one becomes a host drawn as a band with the caption,
        // and the inner one holds the grid or the link. The inner record is read afresh with the
        // same arguments, so it has the table kind again that was overwritten on the host.
        if (kind == xnkModalTable || kind == xnkTabTable || kind == xnkCellTable || kind == xnkRowTable) {
            row->Data.Kind = xnkTableHost;
            TRow *child = AddRow(row);
            FillNodeData(child->Data, element, xnkNone, true, true, false);
            child->Data.NatIndex = 0;
            child->Data.UsrIndex = row->Data.UsrIndex;
            // A cell table lies in the value column next to its name, while a row table starts in
            // column 0 and PlaceNestedTrees lets it span the row. The two remaining table kinds
            // get no grid here and appear as links.
            if (kind == xnkCellTable || kind == xnkRowTable)
                CreateNestedTree(child, kind == xnkCellTable ? 1 : 0, xvtTableV1, element);
        } else if (kind != xnkComplexValue) {
            for (const TPyObject &child : Items(element))
                BuildRows(row, child);
        }
        return;
    }
    case xvtTableV1: {
        TRow *title = AddRow(parent);
        // The title is read from the first record but keeps no element, as it stands for the table
        // and not for one record.
        FillNodeData(title->Data, FirstRowElement(), xnkTableTitle, false, true, true);
        title->Expanded = true;
        BuildTableRows(title, m_tableDataset.get());
        return;
    }
    default:
        return;
    }
}

// Lays out a table block in a fixed order: the header, one row per record and the add row, which
// Relink hides. Row i belongs to record i and keeps that number in NatIndex. Without a dataset the
// block has the header and the add row only.
void TZRNXmlTree::BuildTableRows(TRow *parent, TXMLDataset *dataset)
{
    TRow *headerRow = AddRow(parent);
    headerRow->Data.Kind = xnkTableHeader;
    if (dataset) {
        const int count = dataset->RecordCount();
        const TPyObject name = TPyObject::fromVariant(dataset->ElementName()); // made once for the rows
        for (int i = 0; i < count; ++i) {
            const TPyObject node = Call(dataset->Root(), s_getByIndex, {name, i, true});
            TRow *row = AddRow(parent);
            // The record rows are filled without asking the document about each element: kind and
            // element are enough, as CellData takes the rest from the column. That keeps long
            // tables quick to load.
            FillNodeData(row->Data, node, xnkTableRow, true, false, true);
            row->Data.NatIndex = i;
        }
    }
    TRow *add = AddRow(parent);
    add->Data.Kind = xnkAddRow;
}

// Builds a table of levels by taking one name off the path at a time. For "b/c" each b gets a
// title row, and under it the call with "c" adds a header, the c records and an add row. The last
// level keeps its dataset in the title row above it, or in the grid if there is only one level,
// and DatasetOf finds it there.
void TZRNXmlTree::BuildLevel(TRow *parent, const TPyObject &element, const QString &names)
{
    const qsizetype slash = names.indexOf(u'/');
    if (slash < 0) {
        auto dataset = std::make_unique<TXMLDataset>(element, nullptr, names);
        BindDataset(dataset.get());
        // The plain pointer is taken before the owner is moved, since the rows are built from the
        // dataset after the move.
        TXMLDataset *shown = dataset.get();
        if (parent == m_root.get())
            m_tableDataset = std::move(dataset);
        else
            parent->Data.Dataset = std::move(dataset);
        BuildTableRows(parent, shown);
        return;
    }
    const QString first = names.left(slash);
    const QString rest = names.mid(slash + 1);
    // At an upper level the dataset serves only to count the records and goes away with this call.
    const TXMLDataset level(element, nullptr, first);
    const int count = level.RecordCount();
    const TPyObject firstName = TPyObject::fromVariant(first); // made once for the rows
    for (int i = 0; i < count; ++i) {
        const TPyObject node = Call(element, QStringLiteral("getbyindex"), {firstName, i, true});
        TRow *title = AddRow(parent);
        FillNodeData(title->Data, node, xnkTableTitle, true, true, true);
        title->Data.NatIndex = i;
        BuildLevel(title, node, rest);
        title->Expanded = true;
    }
}

void TZRNXmlTree::SortRows(TRow *row)
{
    // by user position, except that a simple element (or one with simple content)
    // comes before a complex sibling of its own that does not repeat
    const auto plainComplex = [](const TRow &r) {
        return r.Data.IsComplex && !r.Data.IsSimpleContent && !r.Data.IsCycle;
    };
    const auto simple = [](const TRow &r) { return !r.Data.IsComplex || r.Data.IsSimpleContent; };
    // This order can run in a circle. Take a simple element at position 3, a plain complex one at
    // 1 and a repeating one at 2: the simple one goes before the complex, the complex before the
    // repeating (1 < 2) and the repeating before the simple (2 < 3). std::sort requires an order
    // without such circles.
    const auto before = [&](const TRow &a, const TRow &b) {
        if (plainComplex(a) && simple(b))
            return false;
        if (simple(a) && plainComplex(b))
            return true;
        return a.Data.UsrIndex < b.Data.UsrIndex;
    };
    // an insertion sort: stable, and sound with an order that is not transitive
    auto &kids = row->Children;
    for (size_t i = 1; i < kids.size(); ++i)
        for (size_t j = i; j > 0 && before(*kids[j], *kids[j - 1]); --j)
            std::swap(kids[j], kids[j - 1]);
    for (auto &child : row->Children)
        SortRows(child.get());
}

// Derives the tree the view sees from the tree that was built, in two passes. The first marks rows
// as filtered, multi-line or hidden by their kind. The second fills ViewParent, ViewIndex and
// ViewChildren, so it needs the marks. A filtered row is left out and its children move up: a
// filtered root group with three fields gives three top-level rows numbered 0 to 2.
void TZRNXmlTree::Relink()
{
    const std::function<void(TRow *, TRow *)> link = [&](TRow *shownParent, TRow *row) {
        for (auto &child : row->Children) {
            if (child->Filtered) {
                link(shownParent, child.get());
                continue;
            }
            child->ViewParent = shownParent;
            // ViewIndex must equal the position in the parent's ViewChildren, because IndexOf
            // makes an index from it and the model looks the row up by that number.
            child->ViewIndex = int(shownParent->ViewChildren.size());
            shownParent->ViewChildren.push_back(child.get());
            child->ViewChildren.clear();
            link(child.get(), child.get());
        }
    };
    m_root->ViewChildren.clear();
    // filtering is decided when a row is first initialised: by kind, and so fixed for a load
    const std::function<void(TRow *)> filter = [&](TRow *row) {
        for (auto &child : row->Children) {
            const TXTreeNodeData &d = child->Data;
            bool filtered = false;
            if (m_viewType == xvtFlow) {
                // The band of the document's root is not shown, and neither is the host of a
                // repeating simple element: its only child row shows the caption and the value by
                // itself.
                filtered =
                    (d.Kind == xnkGroup && d.IsRoot) || (d.Kind == xnkTableHost && !child->Children.empty() &&
                                                         !child->Children.front()->Data.IsComplex);
                child->MultiLine = d.Kind == xnkCellTable;
            } else if (XTreeIsTableView(m_viewType)) {
                // The title of a single table appears only when the grid is floating. A table of
                // simple rows has no header, as its one column is the value itself.
                filtered = (d.Kind == xnkGroup && d.IsRoot) ||
                           (m_viewType == xvtTableV1 && d.Kind == xnkTableTitle && !Floating) ||
                           (d.Kind == xnkTableHeader && m_simpleRows);
                child->MultiLine = d.Kind == xnkTableHeader;
                // Hidden differs from filtered: the add row keeps its index and place in the model
                // and is only not displayed, so SetRowVisible can bring it back.
                child->Hidden = d.Kind == xnkAddRow;
            } else if (m_viewType == xvtSettings) {
                child->MultiLine = true;
            }
            child->Filtered = filtered;
            filter(child.get());
        }
    };
    filter(m_root.get());
    link(m_root.get(), m_root.get());
}

// Puts each nested grid over its cell. It must run after the model reset, since it needs the index
// of the host row; rows that were filtered have no index and are passed over.
void TZRNXmlTree::PlaceNestedTrees()
{
    const std::function<void(TRow *)> place = [&](TRow *row) {
        for (auto &child : row->Children) {
            TRow *r = child.get();
            if (r->Data.NestedTree && !r->Filtered) {
                const int column = r->Data.NestedTree->HostColumn();
                setFirstColumnSpanned(r->ViewIndex, IndexOf(r->ViewParent), r->Data.Kind == xnkRowTable);
                setIndexWidget(IndexOf(r, column), r->Data.NestedTree);
            }
            place(r);
        }
    };
    place(m_root.get());
}

// Gives null for an invalid index and for one of another model, so RowOf(currentIndex()) can be
// compared with a row even if nothing has the focus.
TZRNXmlTree::TRow *TZRNXmlTree::RowOf(const QModelIndex &index) const
{
    return index.isValid() && index.model() == m_model ? static_cast<TRow *>(index.internalPointer())
                                                       : nullptr;
}

// Builds the index from the row up to the top level by calling itself for the parent, which is
// asked for in column 0. The root and filtered rows give an invalid index; for the top level that
// is just the parent the model expects.
QModelIndex TZRNXmlTree::IndexOf(TRow *row, int column) const
{
    if (!row || row == m_root.get() || row->Filtered)
        return {};
    return m_model->index(row->ViewIndex, column, IndexOf(row->ViewParent));
}

// The flag is set even when the row has no index, so that ApplyVisibility opens the row later.
void TZRNXmlTree::Expand(TRow *row)
{
    row->Expanded = true;
    const QModelIndex index = IndexOf(row);
    if (index.isValid())
        expand(index);
}

// Lists the rows in display order as the flags have it, not as the view has laid it out, so it can
// be used before a layout has run. A hidden row takes all rows under it away; a collapsed one is
// listed without them.
std::vector<TZRNXmlTree::TRow *> TZRNXmlTree::VisibleRows() const
{
    std::vector<TRow *> result;
    const std::function<void(TRow *)> walk = [&](TRow *row) {
        for (TRow *r : row->ViewChildren) {
            if (r->Hidden)
                continue;
            result.push_back(r);
            if (r->Expanded)
                walk(r);
        }
    };
    walk(m_root.get());
    return result;
}

bool TZRNXmlTree::AnyRowVisible() const
{
    return !VisibleRows().empty();
}

QString TZRNXmlTree::ColumnCaption(int column) const
{
    return column >= 0 && column < ColumnCount() ? m_columns[size_t(column)].Caption : QString();
}

QString TZRNXmlTree::ColumnHint(int column) const
{
    return column >= 0 && column < ColumnCount() ? m_columns[size_t(column)].Hint : QString();
}

// Prefers the width the user sees in the header. A hidden section has size 0, and during a reset
// the header may have another number of sections; in both cases the stored width is used.
int TZRNXmlTree::ColumnWidth(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return 0;
    const int shown = header()->sectionSize(column);
    return shown > 0 && header()->count() == ColumnCount() ? shown : m_columns[size_t(column)].Width;
}

// Copies the widths from the header into the columns. Hidden or zero sections are passed over, so
// a column that is shown again comes back with its last real width.
void TZRNXmlTree::KeepColumnWidths()
{
    if (header()->count() != ColumnCount())
        return;
    for (int i = 0; i < ColumnCount(); ++i)
        if (!header()->isSectionHidden(i) && header()->sectionSize(i) > 0)
            m_columns[size_t(i)].Width = header()->sectionSize(i);
}

void TZRNXmlTree::ApplyColumns()
{
    for (int i = 0; i < ColumnCount(); ++i) {
        const TColumn &column = m_columns[size_t(i)];
        header()->resizeSection(i, column.Width);
        setColumnHidden(i, column.Hidden);
    }
    // The places are filled from left to right, so a move can only push columns that have no final
    // place yet. With positions 2, 0, 1 for columns 1, 2, 3 the order goes 0 1 2 3, then 0 2 1 3,
    // then 0 2 3 1. If two columns have the same position, only the first found is moved there.
    if (XTreeIsTableView(m_viewType)) {
        // the user's order: the column whose position + 1 is v goes to place v
        for (int v = 0; v < ColumnCount(); ++v)
            for (size_t c = 0; c < m_columnRecords.size(); ++c)
                if (m_columnRecords[c]->UsrIndex + 1 == v) {
                    header()->moveSection(header()->visualIndex(int(c) + 1), v);
                    break;
                }
    }
}

// ---- nested grids ----

void TZRNXmlTree::CopyAppearance(const TZRNXmlTree &source)
{
    setFont(source.font());
    m_defaultNodeHeight = source.m_defaultNodeHeight;
    m_colors->Assign(*source.m_colors);
    setPalette(source.palette());
    header()->setFont(source.header()->font());
    UtilityImages = source.UtilityImages;
    SettingsImages = source.SettingsImages;
    ImgDefault = source.ImgDefault;
    ImgPathSeparator = source.ImgPathSeparator;
    ImgSchemaRequired = source.ImgSchemaRequired;
    ImgRequired = source.ImgRequired;
    ImgTableAdd = source.ImgTableAdd;
    ImgTableFilled = source.ImgTableFilled;
    ImgComplexAdd = source.ImgComplexAdd;
    ImgComplexFilled = source.ImgComplexFilled;
    // The nested grid takes over the host's callbacks, so both judge cached texts and states by
    // the same revision and colour their cells from the same error list.
    OnGetRevision = source.OnGetRevision;
    OnGetErrorList = source.OnGetErrorList;
    m_showHidden = source.m_showHidden;
    m_showOptional = source.m_showOptional;
    DesignMode = source.DesignMode;
}

// Makes the grid that lies in a row and loads it at once. The host's links are set before ShowPath
// because loading uses them: ComputeColumnWidth halves long columns in a nested grid, greying is
// taken from the parent, and ApplyVisibility tells the host about a new height. The row's record
// owns the grid from then on.
TZRNXmlTree *TZRNXmlTree::CreateNestedTree(TRow *row, int column, TXTreeViewType viewType,
                                           const TPyObject &element)
{
    auto *nested = new TZRNXmlTree(viewport());
    nested->DocumentObject = DocumentObject;
    nested->OwnerObject = OwnerObject;
    // The place just past the bottom right corner keeps the grid out of sight until
    // PlaceNestedTrees puts it into its cell.
    nested->move(viewport()->width(), viewport()->height());
    nested->resize(ColumnWidth(column), m_defaultNodeHeight);
    nested->CopyAppearance(*this);
    nested->m_parentTree = this;
    nested->m_hostNode = row;
    nested->m_hostColumn = column;
    row->Data.NestedTree = nested;
    nested->ShowPath(viewType, TXTreeXPath2::Create(DocumentObject, false, true, element));
    return nested;
}

// The height at which all visible rows fit without scrolling. It asks RowHeight for each row, so
// grids nested deeper are counted with their own limited heights.
int TZRNXmlTree::FullHeight() const
{
    int height = header()->isVisible() ? header()->height() : 0;
    for (TRow *row : VisibleRows())
        height += const_cast<TZRNXmlTree *>(this)->RowHeight(row);
    height += 2 * frameWidth();
    if (horizontalScrollBar()->isVisible())
        height += horizontalScrollBar()->height();
    return height;
}

int TZRNXmlTree::FullWidth() const
{
    int width = 2 * frameWidth();
    for (int c = 0; c < ColumnCount(); ++c)
        if (!isColumnHidden(c))
            width += ColumnWidth(c);
    if (verticalScrollBar()->isVisible())
        width += verticalScrollBar()->width();
    return width;
}

int TZRNXmlTree::NestedTreeHeight(const TRow *row) const
{
    if (!row->Data.NestedTree)
        return m_defaultNodeHeight;
    // The nested grid gets the height it needs, but not more than NestedHeightPercent of the
    // viewport and not less than one line. With a viewport of 600 pixels and a percentage of 50, a
    // grid that needs 450 gets 300, and one that needs 80 gets 80.
    const int cap = viewport()->height() * NestedHeightPercent / 100;
    return qMax(m_defaultNodeHeight, qMin(row->Data.NestedTree->FullHeight(), cap));
}

// ---- states and visibility ----

TPyObject TZRNXmlTree::ErrorObject() const
{
    // The owner's callback goes before the document's own list. None means that no errors are
    // known, and callers then treat each question about errors as answered with no.
    if (OnGetErrorList)
        return OnGetErrorList();
    return IsNone(DocumentObject) ? TPyObject() : Call(DocumentObject, s_getErrorList);
}

// Only the first XTreeCacheSize columns from the value column on are cached. For the others -1
// tells the caller to work the text or state out each time.
int TZRNXmlTree::CacheSlot(int column) const
{
    const int slot = column - ValueColumn();
    return slot >= 0 && slot < XTreeCacheSize ? slot : -1;
}

// Sorts a value into empty, filled or error, for optional and required elements separately; the
// colours come from the result. Painting asks this for each cell, and a fresh answer takes several
// script calls, so it is kept with the document revision it was found at. A new revision makes old
// answers useless without clearing them; a revision of -1 turns the cache off.
TXTreeCellState TZRNXmlTree::CellState(TRow *row, int column)
{
    if (!row || row == m_root.get())
        return xcsNone;
    // a cell that is not a value cell takes the state of the row's value
    if (m_viewType == xvtSettings || column < 1)
        column = ValueColumn();
    const int revision = Revision();
    const int slot = CacheSlot(column);
    if (revision != -1 && slot >= 0 && row->Data.StateStamp(slot) == revision)
        return TXTreeCellState(row->Data.Cache->CellStates[size_t(slot)]);
    const TPyObject node = CellNode(row, column);
    const TXTreeNodeData *record = CellData(row, column);
    TXTreeCellState state = xcsNone;
    if (!IsNone(node) && record) {
        // For a repeating element the node is its parent, so the scripts also get the child's name
        // to know what is meant. An empty name means the node itself.
        const QString name = record->IsCycle && !m_simpleRows ? record->LocalName : QString();
        const TPyObject &n = node;
        const TPyObject errors = ErrorObject();
        const auto ask = [&](const TPyName &call, bool withName) {
            if (IsNone(errors))
                return false;
            return withName ? CallBool(errors, call, {n, name}) : CallBool(errors, call, {n});
        };
        const auto deepEmpty = [&] { return CallBool(node, s_isDeepEmpty, {name}); };
        // Required is more than the two flags: the error list or the document may call an element
        // required because of what lies deep inside it.
        const bool required = record->SchemaRequired || record->Required || ask(s_isNodeDeepRequired, true) ||
                              CallBool(DocumentObject, s_getNodeDeepRequired, {n, name});
        if (required) {
            const bool custom = record->Required && ask(s_isNodeCustomerror, false);
            const bool parentError = ask(s_isNodeParentError, false);
            if (custom || (record->Required && parentError))
                state = parentError ? xcsReqError : deepEmpty() ? xcsReqEmpty : xcsReqError;
            else if (ask(s_isNodeAnyerror, false))
                state = parentError ? xcsReqError : deepEmpty() ? xcsReqEmpty : xcsReqError;
            else if (ask(s_isNodeDeepError, true))
                state = deepEmpty() ? xcsReqEmpty : xcsReqError;
            else
                state = deepEmpty() ? xcsReqEmpty : xcsReqFilled;
        } else if (ask(s_isNodeAnyerror, false) || ask(s_isNodeDeepError, true)) {
            // For an optional element an error counts even when the value is empty; it has no
            // separate state for that.
            state = xcsOptError;
        } else {
            state = deepEmpty() ? xcsOptEmpty : xcsOptFilled;
        }
    }
    if (revision != -1 && slot >= 0) {
        row->Data.Cells().CellStates[size_t(slot)] = state;
        row->Data.Cells().CellStateStamps[size_t(slot)] = revision;
    }
    return state;
}

// The owner is asked once per revision, as each cell's read-only test needs the answer. At
// revision -1 it is asked every time.
bool TZRNXmlTree::OwnerReadOnly()
{
    const int revision = Revision();
    if (revision != -1 && m_ownerReadOnlyStamp == revision)
        return m_ownerReadOnly;
    m_ownerReadOnly = !IsNone(OwnerObject) && CallBool(OwnerObject, QStringLiteral("readonly"));
    m_ownerReadOnlyStamp = revision;
    return m_ownerReadOnly;
}

// A cell can be edited when it has a record, the owner is not read-only and its own flag is off. A
// custom element is read-only too, unless it is complex. The settings view answers no here, as
// SettingCanChange and SettingChangeable decide there.
bool TZRNXmlTree::CellReadOnly(TRow *row, int column)
{
    if (!row || row == m_root.get())
        return true;
    if (m_viewType == xvtSettings)
        return false;
    const TXTreeNodeData *record = CellData(row, column);
    return !(record && !OwnerReadOnly() && !record->ReadOnly && (!record->IsCustom || record->IsComplex));
}

bool TZRNXmlTree::CellRequired(TRow *row, int column) const
{
    const TXTreeNodeData *record = CellData(row, column);
    return record && (record->SchemaRequired || record->Required);
}

// A hidden element has its settings locked, except column 8, which is where it is made visible
// again. Below a hidden ancestor that column is locked as well, so visibility must be restored
// from the top down.
bool TZRNXmlTree::SettingChangeable(TRow *row, int column) const
{
    if (!row || row == m_root.get())
        return false;
    if (column != 8 && !row->Data.Visible)
        return false;
    for (TRow *up = row->Parent; up && up != m_root.get(); up = up->Parent)
        if (!up->Data.Visible)
            return false;
    return true;
}

bool TZRNXmlTree::RowVisible(TRow *row, int column)
{
    if (!row || row == m_root.get() || column <= 0)
        return false;
    const TXTreeNodeData &d = row->Data;
    const QString name = d.IsCycle && !m_simpleRows ? d.LocalName : QString();
    const TPyObject &n = d.Node; // None for no node
    const TPyObject errors = ErrorObject();
    const bool hasErrors = !IsNone(errors);
    // A hidden element still counts as shown when it has an error itself, so the user can reach
    // the value that must be put right.
    bool shown = d.Visible || m_showHidden || (hasErrors && CallBool(errors, s_isNodeAnyerror, {n}));
    if (shown && !m_showOptional) {
        // With optional elements switched off, custom and required ones stay. An optional one
        // stays only if the error list says that something required inside it must be seen.
        if (d.IsCustom || d.SchemaRequired || d.Required)
            return true; // a required group shows its children when none shows (ApplyRowStates)
        return hasErrors && CallBool(errors, s_isNodeDeepRequiredToShow, {n, name});
    }
    if (!d.Visible)
        shown = hasErrors && CallBool(errors, s_isNodeDeepError, {n, name});
    return shown;
}

// Sets the flag first and tells the view only if the row has an index; a filtered row keeps just
// the flag. The nested grid is a widget of its own and must be shown or hidden along with its row.
void TZRNXmlTree::SetRowVisible(TRow *row, int, bool visible)
{
    if (!row || row->Hidden == !visible)
        return;
    row->Hidden = !visible;
    if (!row->Filtered)
        setRowHidden(row->ViewIndex, IndexOf(row->ViewParent), row->Hidden);
    if (row->Data.NestedTree)
        row->Data.NestedTree->setVisible(visible);
}

bool TZRNXmlTree::ColumnVisible(int column)
{
    std::optional<std::vector<TRow *>> rows;
    return ColumnVisible(column, rows);
}

bool TZRNXmlTree::ColumnVisible(int column, std::optional<std::vector<TRow *>> &rows)
{
    const TXTreeNodeData *record = CellData(nullptr, column);
    // The record is taken from the column list, because CellData gives none without a row.
    if (column >= 1 && column - 1 < int(m_columnRecords.size()))
        record = m_columnRecords[size_t(column - 1)].get();
    if (!record)
        return !isColumnHidden(column);
    const bool shown = record->Visible || m_showHidden;
    const auto anyState = [&](quint8 low, quint8 high, bool errorsOnly) {
        // The list of visible rows is made when the first column needs it and then handed on to
        // the next ones, so ApplyVisibility walks through the rows once and not once per column.
        if (!rows)
            rows = VisibleRows();
        for (TRow *row : *rows) {
            if (!XTreeIsTableRowKind(row->Data.Kind))
                continue;
            const TXTreeCellState state = CellState(row, column);
            if (errorsOnly ? (state == xcsOptError || state == xcsReqEmpty || state == xcsReqError)
                           : (state >= low && state <= high))
                return true;
        }
        return false;
    };
    // A column that would be hidden appears when at least one record has an error or a missing
    // required value in it.
    if (!shown || m_showOptional)
        return anyState(0, 0, true) || shown;
    if (record->IsCustom || record->SchemaRequired || record->Required)
        return true;
    // With optional columns off, an optional one stays if some record has anything in it. The test
    // is a range, so it depends on the states running from xcsOptFilled to xcsReqError without
    // xcsOptEmpty between them.
    return anyState(xcsOptFilled, xcsReqError, false);
}

// Brings one row up to date. In the settings view the flags are read again from the document, so
// this also follows a changed setting, and a hidden element is folded. In a flow view the focused
// row stays visible whatever the rules say, so it does not vanish under the user.
void TZRNXmlTree::InitRow(TRow *row)
{
    if (m_viewType == xvtSettings) {
        if (!row->Data.Name.isEmpty())
            ReadNodeSettings(row->Data);
        row->Expanded = row->Data.Visible;
        return;
    }
    if (m_viewType == xvtFlow && !row->Filtered)
        SetRowVisible(row, 1, RowVisible(row, 1) || RowOf(currentIndex()) == row);
}

void TZRNXmlTree::ApplyRowStates()
{
    const std::function<void(TRow *)> walk = [&](TRow *row) {
        for (auto &child : row->Children) {
            InitRow(child.get());
            walk(child.get());
        }
        // a group that stays shown without one shown child shows them all
        const TXTreeNodeData &d = row->Data;
        if (m_viewType == xvtFlow && row != m_root.get() && d.Kind == xnkGroup && !m_showOptional &&
            !row->Filtered && !row->Hidden && (d.IsCustom || d.SchemaRequired || d.Required)) {
            // This check runs after the children have been decided. If a required group holds
            // three empty optional fields and optional ones are off, all three would be hidden and
            // the band would stand alone; instead all three are shown, so the group can be filled
            // in.
            bool anyShown = false;
            for (auto &child : row->Children)
                anyShown = anyShown || (!child->Filtered && !child->Hidden);
            if (!anyShown)
                for (auto &child : row->Children)
                    if (!child->Filtered)
                        SetRowVisible(child.get(), 1, true);
        }
    };
    walk(m_root.get());
}

// Works out which rows and columns show, after a load or when a display option changes. Rows come
// first, as the columns are judged by the visible rows. Then the view's expansion is matched to
// the Expanded flags, and a nested grid has its host adjust the row if the height has changed.
void TZRNXmlTree::ApplyVisibility()
{
    const TPyCallBatch batch;
    BeginUpdate();
    const auto updated = qScopeGuard([this] { EndUpdate(); });
    if (m_viewType == xvtFlow || m_viewType == xvtSettings) {
        ApplyRowStates();
    } else if (XTreeIsTableView(m_viewType)) {
        // rows hidden from the start (the add row) and filtered ones
        const std::function<void(TRow *, const QModelIndex &)> rows = [&](TRow *row,
                                                                          const QModelIndex &parent) {
            for (TRow *r : row->ViewChildren) {
                // The view is told only about differences, since each change of a hidden row costs
                // it a new layout.
                if (isRowHidden(r->ViewIndex, parent) != r->Hidden)
                    setRowHidden(r->ViewIndex, parent, r->Hidden);
                if (!r->ViewChildren.empty())
                    rows(r, IndexOf(r));
            }
        };
        rows(m_root.get(), QModelIndex());
        std::vector<bool> visible(size_t(ColumnCount()), false);
        bool any = false;
        std::optional<std::vector<TRow *>> shown;
        for (int c = 1; c < ColumnCount(); ++c) {
            // All columns are judged before one is changed. If none would be visible, all of them
            // are shown, so a table with three hidden columns appears with three columns and not
            // blank.
            visible[size_t(c)] = ColumnVisible(c, shown);
            any = any || (visible[size_t(c)] && c - 1 < int(m_columnRecords.size()));
        }
        for (int c = 1; c < ColumnCount(); ++c) {
            const bool show = any ? visible[size_t(c)] : true;
            // The decision is kept in the column as well, because ApplyColumns sets the hidden
            // state anew after each model reset.
            m_columns[size_t(c)].Hidden = !show;
            setColumnHidden(c, !show);
        }
    }
    // a row without rows under it has nothing to open: the view keeps no
    // state for it (each expanded index is a persistent one), unless it had it
    const std::function<void(TRow *)> expandAll = [&](TRow *row) {
        for (TRow *r : row->ViewChildren) {
            const QModelIndex index = IndexOf(r);
            if (r->ViewChildren.empty() && !isExpanded(index))
                continue;
            if (r->Expanded)
                expand(index);
            else
                collapse(index);
            expandAll(r);
        }
    };
    expandAll(m_root.get());
    if (currentIndex().isValid())
        scrollTo(currentIndex());
    DoLayoutChanged();
    // the host row of a nested grid takes its new height
    if (m_parentTree && m_hostNode) {
        const QModelIndex host = m_parentTree->IndexOf(m_hostNode);
        // Comparing the height needed with the height drawn spares the host a new layout when
        // nothing has changed. The host's row grows or shrinks here when rows of the nested grid
        // come or go.
        if (m_parentTree->RowHeight(m_hostNode) != m_parentTree->visualRect(host).height()) {
            m_parentTree->RefreshRows();
            m_parentTree->scrollTo(host);
        }
    }
}

// The flag is passed by reference, so one method serves both display options. This grid is updated
// first; a nested grid then receives the event, copies both options from its parent and applies
// them to itself in the same way.
void TZRNXmlTree::SetShowFlag(bool &flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    ApplyVisibility();
    // the child controls (nested grids, a running editor) follow
    for (QObject *child : viewport()->children()) {
        QEvent message(XTreeShowFlagsChangedEvent);
        QCoreApplication::sendEvent(child, &message);
    }
}

// ---- texts ----

QString TZRNXmlTree::ValueText(const TPyObject &node, const TXTreeNodeData &record)
{
    // Makes the text of a value cell from its kind and data type. It is called while painting, so
    // a script error ends in an empty text and does not leave the method.
    if (IsNone(node))
        return {};
    try {
        const quint8 kind = record.Kind;
        QString text;
        if (kind == xnkModalTable || kind == xnkTabTable || kind == xnkComplexValue) {
            text =
                CallText(node, QStringLiteral("getdeepviewvalue"),
                         {QStringLiteral(", "), kind == xnkComplexValue ? QString() : record.LocalName, 200});
            // An empty table or complex value offers to add one. CellImage compares the cell's
            // text with this very word to choose between the add and the filled icon, so the word
            // has to be changed in all these places together.
            if (text.isEmpty() && (record.IsCycle || record.IsComplex))
                text = QStringLiteral("Добавить");
            return text;
        }
        // For a repeating simple element the node is its parent, so its values are asked for by
        // name and come back joined with commas.
        if ((kind == xnkField || kind == xnkMemo) && record.IsCycle)
            return CallText(node, QStringLiteral("getdeepviewvalue"),
                            {QStringLiteral(", "), record.LocalName, 1024});
        // The date 30.12.1899 is day zero of the OLE date format and stands for no date. A date
        // field then shows an empty pattern with its dots, and a date with time shows nothing.
        const auto isZero = [](const QDateTime &value) {
            return value.isNull() || value == QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        };
        switch (record.DataType) {
        case 1: {
            const QDateTime value =
                PyVarToDate(Call(node, QStringLiteral("valueastype"), {QStringLiteral("date")}).toVariant());
            return isZero(value) ? QStringLiteral("  .  .") : value.toString(QStringLiteral("dd.MM.yyyy"));
        }
        case 4: {
            const QDateTime value = PyVarToDate(
                Call(node, QStringLiteral("valueastype"), {QStringLiteral("dateTime")}).toVariant());
            return isZero(value) ? QString() : value.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        }
        case 6:
            return TextToYesNo(CallText(node, QStringLiteral("getviewvalue")));
        default:
            break;
        }
        if (kind == xnkMemo || record.IsMemo) {
            text = CallText(node, QStringLiteral("getdeepviewvalue"), {QString(), QString(), 1024});
            // A memo is shown on one line here, so its line breaks become a visible sign; without
            // it the words on both sides would run together.
            return text.replace(QStringLiteral("\r\n"), QStringLiteral(" ¶ "));
        }
        text = CallText(node, QStringLiteral("getviewvalue"));
        if (record.IsEnum)
            text = CallText(DocumentObject, QStringLiteral("get_enumeration_value"), {Arg(node), text});
        return text;
    } catch (const std::exception &) {
        return {};
    }
}

QString TZRNXmlTree::SchemaDescription(const TPyObject &node, const TXTreeNodeData &record)
{
    // Starts with the element's name, then the number of occurrences, then the known schema facts
    // under their captions, and last whatever facts remain. The lines come from the base type, the
    // schema attributes and the element itself, in this order. Without a base type, only the name
    // and the default occurrences are left.
    QString text = record.Name;
    QStringList facts;
    if (!IsNone(node)) {
        const TPyObject xsd = Call(node, QStringLiteral("xsd_element"));
        if (!IsNone(xsd)) {
            facts = PyDictToStrings(Call(xsd, QStringLiteral("getbasetype")));
            if (!facts.isEmpty()) {
                facts += PyDictToStrings(Call(xsd, QStringLiteral("attrs")));
                const TPyObject atts = Call(node, QStringLiteral("atts"));
                if (!IsNone(atts))
                    facts += PyDictToStrings(atts);
            }
        }
    }
    // The schema's default is exactly one occurrence. The loop runs from the end so that removing
    // a line does not shift the ones still to come; if a fact appears twice, the one nearer the
    // start of the list is read last and wins.
    QString minimum = QStringLiteral("1"), maximum = QStringLiteral("1");
    for (qsizetype i = facts.size() - 1; i >= 0; --i) {
        const QString name = XTreeFactName(facts[i]).toLower();
        if (name == u"minoccurs" || name == u"maxoccurs") {
            (name == u"minoccurs" ? minimum : maximum) = XTreeFactValue(facts[i]);
            facts.removeAt(i);
        }
    }
    const QString occurrences = QStringLiteral("Число вхождений");
    // A minimum of 0 and a maximum of 5 print as "0-5"; equal values print once, so the default
    // reads as a plain 1.
    if (minimum != maximum)
        text += QStringLiteral("\r\n%1:\u00A0%2-%3").arg(occurrences, minimum, WideDisplayNameOf(maximum));
    else
        text += QStringLiteral("\r\n%1:\u00A0%2").arg(occurrences, minimum);
    for (const XTreeSchemaFact &fact : XTreeSchemaFacts) {
        // Each known key takes the first matching line and removes it. A second line with the same
        // key stays in the list and is printed at the end under its raw name.
        for (qsizetype i = 0; i < facts.size(); ++i) {
            if (XTreeFactName(facts[i]).toLower() != QLatin1String(fact.key))
                continue;
            if (fact.shown)
                text +=
                    QStringLiteral("\r\n%1: %2")
                        .arg(QString::fromUtf8(fact.caption), WideDisplayNameOf(XTreeFactValue(facts[i])));
            facts.removeAt(i);
            break;
        }
    }
    for (const QString &fact : std::as_const(facts))
        text += QStringLiteral("\r\n%1: %2").arg(XTreeFactName(fact), XTreeFactValue(fact));
    return text;
}

// Looks upwards for the nearest title row with a dataset of its own, as in a table of levels, and
// otherwise uses the grid's. A header thus totals the records of its own group and not those of
// the whole table.
TXMLDataset *TZRNXmlTree::DatasetOf(TRow *row) const
{
    for (TRow *up = row ? row->Parent : nullptr; up && up != m_root.get(); up = up->Parent)
        if (up->Data.Dataset)
            return up->Data.Dataset.get();
    return m_tableDataset.get();
}

// The one source of cell texts for the model, the painting and the measuring. Kind 0 is the text
// itself and kind 2 the total of a table header; other kinds are empty. Value texts need script
// calls, so they are kept per revision in the same slots as the cell states.
QString TZRNXmlTree::CellText(TRow *row, int column, int kind)
{
    if (!row || row == m_root.get() || column < 0 || column >= ColumnCount())
        return {};
    TXTreeNodeData &d = row->Data;
    const bool table = XTreeIsTableView(m_viewType);
    if (table && d.Kind == xnkTableHeader) {
        const TXTreeNodeData *record = CellData(row, column);
        // The added line break reserves a line for the total: RowHeight measures this text, and
        // the delegate draws the total at the bottom of the cell.
        if (kind == 0)
            return ColumnCaption(column) +
                   (record && !record->SummaryPath.isEmpty() ? QStringLiteral("\r\n") : QString());
        if (kind != 2 || !record || record->SummaryPath.isEmpty())
            return {};
        TXMLDataset *dataset = DatasetOf(row);
        if (!dataset)
            return {};
        const TPyObject container = dataset->Root();
        // A marked total is computed by the container over the path. Without the mark, the path
        // leads to an element that already holds the total, and its value is shown.
        if (record->InTotal)
            return CallText(container, QStringLiteral("get_intotal"), {record->SummaryPath});
        const TPyObject value = Call(container, QStringLiteral("getbyindex"), {record->SummaryPath, 0});
        return IsNone(value) ? QString() : CallText(value, QStringLiteral("getviewvalue"));
    }
    if (kind != 0)
        return {};
    const int revision = Revision();
    const int slot = CacheSlot(column);
    // A cached text counts only if its stamp equals the present revision, so an edit that raises
    // the revision makes all texts be asked for again.
    const bool cached = revision != -1 && slot >= 0 && d.TextStamp(slot) == revision;
    const auto store = [&](const QString &text) {
        if (revision != -1 && slot >= 0) {
            d.Cells().CellTexts[size_t(slot)] = text;
            d.Cells().CellTextStamps[size_t(slot)] = revision;
        }
        return text;
    };
    if (m_viewType == xvtSettings) {
        switch (column) {
        case 0:
            return d.ShortDesc;
        case 7:
            // The number is shown only for fractional fields that differ from the default, so a
            // blank cell means 1. SettingText gives the real number for editing.
            return !DesignMode && d.Kind == xnkField && d.DataType == 2 && d.MinFD != 1
                       ? QString::number(d.MinFD)
                       : QString();
        case 15:
            if (DesignMode)
                return CallText(DocumentObject, QStringLiteral("get_node_prop_init"), {d.Name});
            if (d.Kind == xnkField || d.Kind == xnkMemo)
                return d.DataType == 6 ? TextToYesNo(d.Init) : d.Init;
            return {};
        case 16:
            return cached ? d.Cache->CellTexts[size_t(slot)] : store(SchemaDescription(d.Node, d));
        case 17:
            // The super-short name serves as a column heading, so it is shown only for direct
            // children of a repeating complex element.
            if (DesignMode && row->Parent != m_root.get() && row->Parent->Data.IsCycle &&
                row->Parent->Data.IsComplex)
                return d.SuperShortDesc.isEmpty() ? d.ShortDesc : d.SuperShortDesc;
            return {};
        case 19:
            return QString::number(d.NatIndex);
        case 20:
            return QString::number(d.UsrIndex);
        case 21:
            return d.Name;
        default:
            return {};
        }
    }
    if (m_viewType == xvtFlow) {
        if (column == 0)
            return d.ShortDesc;
        return cached ? d.Cache->CellTexts[size_t(slot)] : store(ValueText(CellNode(row, column), d));
    }
    if (table && column >= 1 && XTreeIsTableRowKind(d.Kind)) {
        if (cached)
            return d.Cache->CellTexts[size_t(slot)];
        const TXTreeNodeData *record = CellData(row, column);
        return store(record ? ValueText(CellNode(row, column), *record) : QString());
    }
    if (table && column == 1 && d.Kind == xnkTableTitle)
        return cached ? d.Cache->CellTexts[size_t(slot)]
                      : store(CallText(DocumentObject, QStringLiteral("get_node_info_value"), {Arg(d.Node)}));
    return {};
}

// Only the settings view has hints for its cells; most of its columns hold an icon without words,
// so the hint tells what the icon stands for.
QString TZRNXmlTree::CellHint(TRow *row, int column)
{
    if (m_viewType != xvtSettings || !row || row == m_root.get())
        return {};
    const TXTreeNodeData &d = row->Data;
    switch (column) {
    case 1:
    case 2:
        return ColumnHint(column);
    case 3:
        if (d.Kind == xnkField)
            return ColumnHint(3) + QStringLiteral(":\r\n") + XTreeDataType(d.DataType).Caption;
        return d.Kind == xnkMemo ? QStringLiteral("Текст") : QString();
    case 18:
        if (d.Nsi.isEmpty() && d.NsiSpec.isEmpty())
            return {};
        return QStringLiteral("NSI: %1%2NSISPEC: %3").arg(d.Nsi, QStringLiteral("\r\n"), d.NsiSpec);
    default:
        return {};
    }
}

// The raw value to edit, which may differ from what the cell shows: CellText leaves a MinFD of 1
// blank and turns an indicator's default into a yes or no word.
QString TZRNXmlTree::SettingText(TRow *row, int column)
{
    if (!row || row == m_root.get())
        return {};
    if (column == 7)
        return QString::number(row->Data.MinFD);
    if (column == 15)
        return row->Data.Init;
    return {};
}

// Writes a setting to the document only if it has changed, then InitRow reads the row's settings
// back, so the record shows what the document now holds. Text that is not a number counts as 1 in
// column 7. Design mode writes the default value as a property of the element and the normal mode
// through set_node_init.
void TZRNXmlTree::SetSettingText(TRow *row, int column, const QString &text)
{
    if (m_viewType != xvtSettings || !row || row == m_root.get())
        return;
    TXTreeNodeData &d = row->Data;
    if (column == 7) {
        bool ok = false;
        int n = text.trimmed().toInt(&ok);
        if (!ok)
            n = 1;
        if (n != d.MinFD && !DesignMode)
            Call(DocumentObject, QStringLiteral("set_node_one_pref"), {d.Name, QStringLiteral("minfd"), n});
        InitRow(row);
    } else if (column == 15) {
        if (text != d.Init) {
            if (DesignMode)
                Call(DocumentObject, QStringLiteral("set_node_prop"), {d.Name, QStringLiteral("init"), text});
            else
                Call(DocumentObject, QStringLiteral("set_node_init"), {d.Name, text});
        }
        InitRow(row);
    }
    viewport()->update();
}

// ---- colours and painting ----

bool TZRNXmlTree::IsGrayed()
{
    // A nested grid follows its parent when it is asked, which happens with each colour read. The
    // new flag must be stored before Recolour, because Recolour reads a colour and so comes back
    // here; with the old flag it would call itself without end.
    if (m_parentTree) {
        const bool parent = m_parentTree->IsGrayed();
        if (parent != m_grayed) {
            m_grayed = parent;
            Recolour();
        }
    }
    return m_grayed;
}

// Passes the change to the topmost grid first and returns, since that grid then sends the event
// down to its children. When a nested grid is greyed, it sets itself, its parent does the same,
// and the parent's event makes the other nested grids follow.
void TZRNXmlTree::SetGrayed(bool flag)
{
    if (flag != m_grayed) {
        m_grayed = flag;
        if (OnGrayedChanged)
            OnGrayedChanged(flag);
        Recolour();
    }
    if (m_parentTree && m_parentTree->m_grayed != flag) {
        m_parentTree->SetGrayed(flag);
        return;
    }
    for (QObject *child : viewport()->children()) {
        QEvent message(XTreeGrayedChangedEvent);
        QCoreApplication::sendEvent(child, &message);
    }
    viewport()->update();
}

// The empty area beside and below the rows is painted from the palette and not by the delegate, so
// the colour has to be copied there each time it or the greying changes.
void TZRNXmlTree::Recolour()
{
    QPalette colours = palette();
    const QColor background = m_colors->Color(TXTreeColors::EmptyBackGroundColor);
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::Window, background);
    setPalette(colours);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(colours);
}

// Rows that are drawn as one band across all columns and have no separate cells. The delegate
// hands them to PaintGroupRow.
bool TZRNXmlTree::IsWholeRow(const TRow *row) const
{
    const quint8 kind = row->Data.Kind;
    if (m_viewType == xvtFlow)
        return kind == xnkGroup || kind == xnkTableHost;
    return XTreeIsTableView(m_viewType) && kind == xnkTableTitle;
}

// Tells whether a setting makes sense for the element at all, by its kind, type and place. Whether
// it is locked by a hidden element is a separate question for SettingChangeable; CellBackground
// requires both.
bool TZRNXmlTree::SettingCanChange(TRow *row, int column) const
{
    const TXTreeNodeData &d = row->Data;
    const bool field = d.Kind == xnkField;
    const bool numeric = d.DataType == 2 || d.DataType == 3;
    const TRow *parent = row->Parent != m_root.get() ? row->Parent : nullptr;
    // The row itself counts as well as those above it, as a total needs something that repeats at
    // some level.
    const auto repeatsUp = [&] {
        for (const TRow *up = row; up && up != m_root.get(); up = up->Parent)
            if (up->Data.IsCycle)
                return true;
        return false;
    };
    switch (column) {
    case 0:
        return DesignMode;
    case 1:
        return row->Index() > 0;
    case 2:
        return row->Parent && row->Index() + 1 < int(row->Parent->Children.size());
    case 5:
        return !d.SchemaRequired;
    case 6:
        return field && numeric && !d.SchemaRequired;
    case 7:
        return field && d.DataType == 2;
    case 8: {
        // A required element may be hidden only if it is one branch of a choice and another
        // visible sibling belongs to the same choice. With A and B both visible, either can be
        // hidden; once A is hidden, B has no visible alternative left and must stay.
        if (!d.Required && !d.SchemaRequired)
            return true;
        if (d.ChoiceName.isEmpty() || !row->Parent)
            return false;
        for (const auto &sibling : row->Parent->Children)
            if (sibling.get() != row && sibling->Data.Visible && sibling->Data.ChoiceName == d.ChoiceName)
                return true;
        return false;
    }
    case 9:
    case 13:
    case 14:
        return true;
    case 10:
        return d.IsCycle && d.IsComplex;
    case 11:
        return (d.InTotal || (field && numeric)) && repeatsUp();
    case 12:
        return parent && parent->Data.IsCycle;
    case 15:
        // A default value can be set for text, dates and numbers (types 0 to 3), for an indicator
        // (6) and for memos, but not for types 4 and 5.
        return (field && (d.DataType <= 3 || d.DataType == 6)) || d.Kind == xnkMemo;
    case 17:
        return DesignMode && parent && parent->Data.IsCycle && parent->Data.IsComplex;
    default:
        return false;
    }
}

namespace {
// The background and text colour indices of a state: name cell, value cell.
struct XTreeStateColours
{
    int headerBg, valueBg, headerTx, valueTx;
};
// Puts the four colours of a state side by side so that the background and the text of a cell are
// chosen alike. An empty and a filled optional value look the same. A cell without a state gets -1
// in all four, which callers must test before using one as an index.
XTreeStateColours XTreeColoursOf(TXTreeCellState state)
{
    using C = TXTreeColors;
    switch (state) {
    case xcsOptEmpty:
    case xcsOptFilled:
        return {C::SimpleHeaderOptFilledBgColor, C::SimpleValueOptFilledBgColor,
                C::SimpleHeaderOptFilledTxColor, C::SimpleValueOptFilledTxColor};
    case xcsOptError:
        return {C::SimpleHeaderOptErrorBgColor, C::SimpleValueOptErrorBgColor, C::SimpleHeaderOptErrorTxColor,
                C::SimpleValueOptErrorTxColor};
    case xcsReqEmpty:
        return {C::SimpleHeaderReqEmptyBgColor, C::SimpleValueReqEmptyBgColor, C::SimpleHeaderReqEmptyTxColor,
                C::SimpleValueReqEmptyTxColor};
    case xcsReqFilled:
        return {C::SimpleHeaderReqFilledBgColor, C::SimpleValueReqFilledBgColor,
                C::SimpleHeaderReqFilledTxColor, C::SimpleValueReqFilledTxColor};
    case xcsReqError:
        return {C::SimpleHeaderReqErrorBgColor, C::SimpleValueReqErrorBgColor, C::SimpleHeaderReqErrorTxColor,
                C::SimpleValueReqErrorTxColor};
    default:
        return {-1, -1, -1, -1};
    }
}
} // namespace

// The first rule that fits wins: settings, then the header, the marker column, read-only and last
// the state. A read-only cell therefore keeps its own colour even when its value has an error.
QColor TZRNXmlTree::CellBackground(TRow *row, int column)
{
    const TXTreeColors &c = *m_colors;
    if (m_viewType == xvtSettings) {
        if (SettingCanChange(row, column) && SettingChangeable(row, column)) {
            if (DesignMode &&
                ((column >= 5 && column <= 8) || (column >= 10 && column <= 15) || column == 17))
                return QColor(224, 213, 240);
            return c.Color(TXTreeColors::SettingsNormalBgColor);
        }
        return c.Color(TXTreeColors::SettingsReadOnlyBgColor);
    }
    if (row->Data.Kind == xnkTableHeader)
        return c.Color(TXTreeColors::TableVHeaderBgColor);
    const bool table = XTreeIsTableView(m_viewType);
    if (table && column == 0)
        return c.Color(TXTreeColors::TableVBgColor);
    const bool nameCell = !table && column == 0;
    // A flow row's name cell is coloured by the state of the value next to it, so both cells
    // change together.
    const int stateColumn = table ? column : 1;
    if (CellReadOnly(row, stateColumn))
        return c.Color(nameCell ? TXTreeColors::SimpleHeaderReadOnlyBgColor
                                : TXTreeColors::SimpleValueReadOnlyBgColor);
    const XTreeStateColours colours = XTreeColoursOf(CellState(row, stateColumn));
    if (colours.headerBg < 0)
        return {};
    return c.Color(nameCell ? colours.headerBg : colours.valueBg);
}

QColor TZRNXmlTree::CellTextColor(TRow *row, int column)
{
    const TXTreeColors &c = *m_colors;
    if (row->Data.Kind == xnkTableHeader)
        return c.Color(CellIsLink(row, column) ? TXTreeColors::LinkTxColor
                                               : TXTreeColors::TableVHeaderTxColor);
    if (m_viewType == xvtSettings) {
        bool visible = true;
        // One hidden element on the way up is enough to grey the text, so a whole branch under a
        // hidden element reads as hidden.
        for (TRow *up = row; up && up != m_root.get(); up = up->Parent)
            visible = visible && up->Data.Visible;
        // In design mode a column heading is marked red when it is too long and has never been
        // shortened: neither a super-short text nor a short one that differs from the full
        // description. A text of 50 characters is still normal, one of 51 is red.
        if (DesignMode && column == 17 && row->Data.SuperShortDesc.isEmpty() &&
            row->Data.ShortDesc == row->Data.Desc && row->Data.ShortDesc.size() > 50)
            return QColor(Qt::red);
        return c.Color(visible ? TXTreeColors::SettingsVisibleTxColor
                               : TXTreeColors::SettingsInvisibleTxColor);
    }
    if (CellIsLink(row, column))
        return c.Color(TXTreeColors::LinkTxColor);
    const bool table = XTreeIsTableView(m_viewType);
    const bool nameCell = !table && column == 0;
    const XTreeStateColours colours = XTreeColoursOf(CellState(row, table ? column : 1));
    if (colours.headerTx < 0)
        return c.Color(TXTreeColors::SimpleValueOptFilledTxColor);
    return c.Color(nameCell ? colours.headerTx : colours.valueTx);
}

bool TZRNXmlTree::CellIsLink(TRow *row, int column)
{
    // a value that opens a table, a nested editor or a window rather than an editor in its cell
    if (m_viewType == xvtSettings || column < 1)
        return false;
    const TXTreeNodeData *record = CellData(row, column);
    if (!record)
        return false;
    const quint8 kind = record->Kind;
    if (kind != xnkModalTable && kind != xnkTabTable && kind != xnkComplexValue)
        return false;
    // In a table the record belongs to the column, so the header and the title would pass the test
    // on the kind too; only the rows with values may be links.
    if (XTreeIsTableView(m_viewType) && !XTreeIsTableRowKind(row->Data.Kind))
        return false;
    return !CellReadOnly(row, column);
}

// In the settings view each element with a selector is marked in its name cell. In the other views
// the mark follows the focus and appears only on the current cell, and only if that cell can be
// edited.
bool TZRNXmlTree::CellOffersList(TRow *row, int column)
{
    if (m_viewType == xvtSettings)
        return column == 0 && row->Data.HasSelector;
    const TRow *focused = RowOf(currentIndex());
    if (m_viewType == xvtFlow) {
        if (column != 1 || row != focused)
            return false;
    } else if (!XTreeIsTableRowKind(row->Data.Kind) || currentIndex() != IndexOf(row, column)) {
        return false;
    }
    const TXTreeNodeData *record = CellData(row, column);
    return record && record->HasSelector && !CellReadOnly(row, column);
}

// Gives a number into SettingsImages for the settings view and into UtilityImages for the others;
// -1 means no icon. The delegate chooses the list by the same view type, so a number from one list
// must not be returned for the other.
int TZRNXmlTree::CellImage(TRow *row, int column)
{
    const TXTreeNodeData &d = row->Data;
    if (m_viewType == xvtSettings) {
        const bool field = d.Kind == xnkField;
        switch (column) {
        case 1:
            return SettingCanChange(row, 1) ? 23 : -1;
        case 2:
            return SettingCanChange(row, 2) ? 24 : -1;
        case 3:
            // The data type is itself the number of the icon; the bounds keep an unknown type
            // within the seven type icons.
            if (field)
                return d.IsMemo ? 9 : qBound(0, d.DataType, 6);
            if (d.Kind == xnkGroup)
                return 7;
            if (d.Kind == xnkMemo)
                return 9;
            return d.Kind >= xnkModalTable && d.Kind <= xnkRowTable ? 8 : -1;
        case 4:
            return d.SchemaRequired ? 14 : -1;
        case 5:
            return d.Required ? 15 : -1;
        case 6:
            return d.UnOptZero ? 28 : -1;
        case 8: {
            // The mark for hidden appears on all elements under a hidden one as well, the same
            // rule that CellTextColor follows.
            for (TRow *up = row; up && up != m_root.get(); up = up->Parent)
                if (!up->Data.Visible)
                    return 19;
            return -1;
        }
        case 9:
            return d.ReadOnly ? 16 : -1;
        case 10:
            switch (d.Kind) {
            case xnkModalTable:
                return 12;
            case xnkTabTable:
                return 13;
            case xnkCellTable:
                return 10;
            case xnkRowTable:
                return 11;
            default:
                return field && d.IsCycle ? 26 : -1;
            }
        case 11:
            return d.InTotal ? 27 : -1;
        case 12:
            return d.Info ? 20 : -1;
        case 13:
            return d.Clone ? 18 : -1;
        case 14:
            // The icon says that the element is not printed, so it is there when the flag is off,
            // unlike the others.
            return d.Print ? -1 : 17;
        case 18:
            return d.Nsi.isEmpty() && d.NsiSpec.isEmpty() ? -1 : 25;
        default:
            return -1;
        }
    }
    const bool table = XTreeIsTableView(m_viewType);
    if (table && d.Kind == xnkTableHeader) {
        const TXTreeNodeData *record = CellData(row, column);
        return !record                  ? -1
               : record->SchemaRequired ? ImgSchemaRequired
               : record->Required       ? ImgRequired
                                        : -1;
    }
    if (!table && column == 0) {
        // The host band above a cell table already names it, so its name cell gets no icon. If the
        // host was filtered out there is no band, and the icon is shown here.
        if (d.Kind == xnkCellTable && !(row->Parent && row->Parent->Filtered))
            return -1;
        return d.SchemaRequired ? ImgSchemaRequired : d.Required ? ImgRequired : ImgDefault;
    }
    if (table && !XTreeIsTableRowKind(d.Kind))
        return -1;
    const TXTreeNodeData *record = CellData(row, column);
    if (!record)
        return -1;
    switch (record->Kind) {
    case xnkField:
        return record->IsCycle && !m_simpleRows ? ImgDefault : (table ? -1 : ImgDefault);
    case xnkMemo:
        return ImgDefault;
    case xnkModalTable:
    case xnkTabTable:
        // The add icon is chosen by the text that ValueText gives for an empty table, and that
        // text comes from the cache when the revision is unchanged.
        return CellText(row, column) == u"Добавить" ? ImgTableAdd : ImgTableFilled;
    case xnkComplexValue:
        return CellText(row, column) == u"Добавить" ? ImgComplexAdd : ImgComplexFilled;
    default:
        return table ? -1 : ImgDefault;
    }
}

// In a table of levels the title also tells its place among the records of its level, such as "(2
// из 5)". Index and the number of children fit together here because BuildLevel puts nothing but
// title rows at such a level.
QString TZRNXmlTree::LevelRowText(const TRow *row) const
{
    const TXTreeNodeData &d = row->Data;
    if (m_viewType == xvtTableVR && d.Kind == xnkTableTitle && d.IsCycle && row->Parent)
        return QStringLiteral("%1 (%2 из %3)")
            .arg(d.ShortDesc)
            .arg(row->Index() + 1)
            .arg(row->Parent->Children.size());
    return d.ShortDesc;
}

QString TZRNXmlTree::GroupRowText(TRow *row) const
{
    return LevelRowText(row);
}

// Goes from the nearest ancestor outwards: first the rows above this one in the grid, then the
// elements above the shown one. The loop starts at 1 because entry 0 is the shown element itself.
// PaintGroupRow splits the result at the same separator it is joined with here.
QString TZRNXmlTree::AncestorTrail(TRow *row) const
{
    QStringList trail;
    for (TRow *up = row->Parent; up && up != m_root.get(); up = up->Parent)
        if (!up->Data.IsRoot && !up->Filtered)
            trail << LevelRowText(up);
    for (size_t i = 1; i < m_ancestorRecords.size(); ++i)
        trail << m_ancestorRecords[i]->ShortDesc;
    return trail.join(QStringLiteral(" / "));
}

// The delegate, FullHeight and ApplyVisibility all take heights from here. It has to match what is
// drawn: a change to the fonts or margins in PaintGroupRow or paint needs the same change here.
int TZRNXmlTree::RowHeight(TRow *row)
{
    const int base = m_defaultNodeHeight;
    const quint8 kind = row->Data.Kind;
    if (m_viewType == xvtFlow && (kind == xnkCellTable || kind == xnkRowTable))
        return NestedTreeHeight(row);
    if (m_viewType == xvtSettings) {
        // the focused row opens up to its wrapped schema description (design mode: its column 17)
        const QModelIndex focused = currentIndex();
        const int column = focused.column();
        if (RowOf(focused) != row || (column != 16 && !(DesignMode && column == 17)))
            return base;
        QString text = CellText(row, column);
        // A description without a line break fits on one line, so the row keeps its normal height.
        if (column == 16 && !text.contains(u'\n'))
            return base;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const int width = qMax(1, ColumnWidth(column) - XTreeTextMargin - XTreeNodeMargin);
        const QRect bound =
            QFontMetrics(font()).boundingRect(QRect(0, 0, width, 100000), int(Qt::TextWordWrap), text);
        return qMax(base, bound.height() + 1 + XTreeTextMargin);
    }
    if (!XTreeIsTableView(m_viewType))
        return base;
    if (kind == xnkTableTitle) {
        if (CellText(row, 1).isEmpty())
            return base;
        // The same smaller font as in PaintGroupRow: the title grows by the height of that font
        // plus the margin, but only if there is a second line to show.
        QFont small = font();
        small.setPointSizeF(qMax(1.0, small.pointSizeF() - 1));
        return base + QFontMetrics(small).height() + XTreeTextMargin;
    }
    if (kind == xnkTableHeader) {
        // The header is as high as its tallest visible caption needs when wrapped to its column's
        // width. Narrowing a column can therefore raise the header, and hidden columns do not
        // count.
        int height = base;
        const QFontMetrics metrics(font());
        for (int c = 1; c < ColumnCount(); ++c) {
            if (isColumnHidden(c))
                continue;
            QString text = CellText(row, c);
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            const int width = qMax(1, ColumnWidth(c) - XTreeTextMargin - XTreeNodeMargin);
            const QRect bound = metrics.boundingRect(QRect(0, 0, width, 10000), int(Qt::TextWordWrap), text);
            height = qMax(height, bound.height() + 1 + XTreeTextMargin);
        }
        return height;
    }
    return base;
}

// The layout is only scheduled, so several calls in a row lead to one pass that asks for the row
// heights again.
void TZRNXmlTree::RefreshRows()
{
    scheduleDelayedItemsLayout();
    viewport()->update();
}

bool TZRNXmlTree::viewportEvent(QEvent *event)
{
    // a repaint asks the scripts cell by cell: one hold of the interpreter for all of them
    if (event->type() == QEvent::Paint) {
        const TPyCallBatch batch;
        return QTreeView::viewportEvent(event);
    }
    return QTreeView::viewportEvent(event);
}

bool TZRNXmlTree::event(QEvent *event)
{
    const int type = int(event->type());
    // The grid's own messages take one range of event numbers. The two broadcast events inside it
    // are sent as plain QEvent objects and are handled further down, so they are left out here. An
    // event in the range that is not a TXTreeMessage goes on to the normal handling.
    if (type >= XTreeFocusFirstMessage && type <= XTreeStatusMessage && type != XTreeGrayedChangedEvent &&
        type != XTreeShowFlagsChangedEvent) {
        auto *message = dynamic_cast<TXTreeMessage *>(event);
        if (message)
            return HandleMessage(message);
    }
    if (event->type() == QEvent::KeyPress) {
        // Tab and Shift+Tab move between the grid's cells, never to the next control
        auto *key = static_cast<QKeyEvent *>(event);
        // Qt uses Tab to move the focus between widgets before a key press handler sees it, so the
        // key has to be caught at this point.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == XTreeGrayedChangedEvent) {
        // Called for its effect: it compares the flag with the parent's and recolours the grid if
        // they differ.
        IsGrayed();
        viewport()->update();
        return true;
    }
    if (event->type() == XTreeShowFlagsChangedEvent) {
        // A running edit is ended before the rows are shown or hidden, as its row may be one of
        // those that go. Only a nested grid then copies the options from its parent.
        EndEditNode();
        if (m_parentTree) {
            m_showHidden = m_parentTree->m_showHidden;
            m_showOptional = m_parentTree->m_showOptional;
            ApplyVisibility();
        }
        return true;
    }
    return QTreeView::event(event);
}

// The base class goes first, so the view has done its own part of the move before FocusChanged
// acts on it. A missing current or previous cell is passed on as a null row and column -1.
void TZRNXmlTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    FocusChanged(RowOf(current), current.isValid() ? current.column() : -1, RowOf(previous),
                 previous.isValid() ? previous.column() : -1);
    // the settings view's focused row takes its own height; marks follow the focus
    if (m_viewType == xvtSettings)
        scheduleDelayedItemsLayout();
    viewport()->update();
}

// The list triangle is drawn only while the grid has the keyboard focus, so both gaining and
// losing it need a repaint.
void TZRNXmlTree::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void TZRNXmlTree::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}
