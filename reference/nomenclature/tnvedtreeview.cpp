// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/tnvedtreeview.h"

#include "framework/core/hostserver.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedtree.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QVarLengthArray>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

namespace {

// The upper bound of a node whose subtree runs to the end of its version.
constexpr int TnvTreeNoBound = -1;

} // namespace

struct TTnvedTreeModel::TItem
{
    std::unique_ptr<TTnvNode> node;
    TItem *parent = nullptr;
    int row = 0;
    bool childrenRead = false;
    // made at once when the node is first expanded, and never moved after:
    // the model's indexes point at them
    std::vector<TItem> children;
    TRowMeasure measure;
};

TTnvedTreeModel::TTnvedTreeModel(QObject *parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<TItem>())
{
    m_root->childrenRead = true;
}

TTnvedTreeModel::~TTnvedTreeModel() = default;

void TTnvedTreeModel::Build(bool allVersions)
{
    beginResetModel();
    m_allVersions = allVersions;
    m_root = std::make_unique<TItem>();
    m_root->childrenRead = true;
    m_rootList = nullptr;
    m_service = HostService<ITnvedTree>();
    ++m_requests;
    if (m_service && m_service->GetNodes(1, allVersions, m_rootList.put(), nullptr, nullptr) == S_OK &&
        m_rootList) {
        int count = 1;
        if (allVersions) {
            const ComPtr<IZRNTnvedVersionCount> versions = HostService<IZRNTnvedVersionCount>();
            count = versions ? versions->GetCount() : 0;
        }
        m_root->children.reserve(std::size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            TItem item;
            item.parent = m_root.get();
            item.row = i;
            TTnvNode *node = nullptr;
            if (m_rootList->Next(&node) == S_OK && node) {
                item.node.reset(node);
                node->EndId = INT_MAX;
                if (!m_root->children.empty() && m_root->children.back().node)
                    m_root->children.back().node->EndId = node->ID;
            }
            m_root->children.push_back(std::move(item));
        }
    }
    endResetModel();
}

TTnvedTreeModel::TItem *TTnvedTreeModel::itemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TItem *>(index.internalPointer()) : m_root.get();
}

TTnvNode *TTnvedTreeModel::NodeOf(const QModelIndex &index) const
{
    return index.isValid() ? itemOf(index)->node.get() : nullptr;
}

TTnvedTreeModel::TRowMeasure *TTnvedTreeModel::MeasureOf(const QModelIndex &index) const
{
    return index.isValid() ? &itemOf(index)->measure : nullptr;
}

int TTnvedTreeModel::DepthOf(const QModelIndex &index) const
{
    int depth = 0;
    for (const TItem *up = itemOf(index)->parent; up && up != m_root.get(); up = up->parent)
        ++depth;
    return depth;
}

bool TTnvedTreeModel::ChildrenRead(const QModelIndex &index) const
{
    return itemOf(index)->childrenRead;
}

void TTnvedTreeModel::InitChildren(const QModelIndex &index)
{
    if (!itemOf(index)->childrenRead)
        fetchMore(index);
}

void TTnvedTreeModel::readChildren(TItem *item)
{
    item->childrenRead = true;
    if (!item->node || !m_service)
        return;
    // the bound: the next sibling of the node or of its nearest ancestor that has one
    TTnvNode *bound = nullptr;
    for (TItem *up = item; up && up != m_root.get() && !bound; up = up->parent)
        if (const auto &siblings = up->parent->children; up->row + 1 < int(siblings.size()))
            bound = siblings[std::size_t(up->row) + 1].node.get();
    ComPtr<ITnvedNodeList> list;
    ++m_requests;
    if (m_service->GetNodes(item->node->Level + 1, m_allVersions, list.put(), bound, item->node.get()) !=
            S_OK ||
        !list)
        return;
    // nothing points at the children while they are read: they may move
    TTnvNode *node = nullptr;
    while (list->Next(&node) == S_OK && node) {
        node->EndId = bound ? bound->ID : TnvTreeNoBound;
        if (!item->children.empty())
            item->children.back().node->EndId = node->ID;
        TItem &child = item->children.emplace_back();
        child.node.reset(node);
        child.parent = item;
        child.row = int(item->children.size()) - 1;
        node = nullptr;
    }
}

QModelIndex TTnvedTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const TItem *item = itemOf(parent);
    if (column != 0 || row < 0 || row >= int(item->children.size()))
        return {};
    return createIndex(row, 0, &item->children[std::size_t(row)]);
}

QModelIndex TTnvedTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    TItem *up = itemOf(child)->parent;
    if (!up || up == m_root.get())
        return {};
    return createIndex(up->row, 0, up);
}

int TTnvedTreeModel::rowCount(const QModelIndex &parent) const
{
    return int(itemOf(parent)->children.size());
}

int TTnvedTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool TTnvedTreeModel::hasChildren(const QModelIndex &parent) const
{
    const TItem *item = itemOf(parent);
    // a node never expanded may have children
    return item->childrenRead ? !item->children.empty() : item->node != nullptr;
}

bool TTnvedTreeModel::canFetchMore(const QModelIndex &parent) const
{
    return !itemOf(parent)->childrenRead;
}

void TTnvedTreeModel::fetchMore(const QModelIndex &parent)
{
    TItem *item = itemOf(parent);
    if (item->childrenRead)
        return;
    // read first, then announce the rows: the view asks for the count on begin
    readChildren(item);
    if (item->children.empty()) {
        // the expander goes: the node turned out to have no children
        Q_EMIT dataChanged(parent, parent);
        return;
    }
    std::vector<TItem> read;
    read.swap(item->children);
    beginInsertRows(parent, 0, int(read.size()) - 1);
    item->children.swap(read);
    endInsertRows();
}

QVariant TTnvedTreeModel::data(const QModelIndex &index, int role) const
{
    const TTnvNode *node = NodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return node->Text;
    case NodeRole:
        return QVariant::fromValue(static_cast<void *>(const_cast<TTnvNode *>(node)));
    case Qt::DecorationRole: {
        // made once: a style's icon is read from its image files every time it is asked for
        static const QIcon s_folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
        static const QIcon s_file = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        if (!HasIcon(*node))
            return {};
        return node->Level <= 2 ? s_folder : s_file;
    }
    default:
        return {};
    }
}

// --- drawing -----------------------------------------------------------------------------------

namespace {

constexpr int TnvTreeIconSize = 16;
constexpr int TnvTreeCodeGap = 5;

QFont TnvTreeBold(QFont font)
{
    font.setBold(true);
    return font;
}

// The node of a row: read from the tree's own model (`model`, null for
// another), else through NodeRole.
const TTnvNode *TnvTreeNodeOf(const TTnvedTreeModel *model, const QModelIndex &index)
{
    if (model)
        return model->NodeOf(index);
    return static_cast<const TTnvNode *>(index.data(TTnvedTreeModel::NodeRole).value<void *>());
}

int TnvTreeDepth(const TTnvedTreeModel *model, QModelIndex index)
{
    if (model)
        return model->DepthOf(index);
    int depth = 0;
    while (index.parent().isValid()) {
        index = index.parent();
        ++depth;
    }
    return depth;
}

// The code as TVirtualTnvedTree::FormatCode writes it: trimmed, a blank
// after the 4th character of a longer code and one more after the 7th of the
// result when it is longer still.
struct TnvTreeFormattedCode
{
    explicit TnvTreeFormattedCode(QStringView code) : chars(code.size() + 2)
    {
        const QStringView trimmed = code.trimmed();
        QChar *out = chars.data();
        for (qsizetype i = 0; i < trimmed.size(); ++i) {
            // the 5th character of a code longer than 4, and the 7th of one of
            // 7 or more (longer than 7 with the first blank) follow a blank
            if (i == 4 || i == 6)
                *out++ = u' ';
            *out++ = trimmed[i];
        }
        size = out - chars.constData();
    }
    QStringView View() const { return {chars.constData(), size}; }

    QVarLengthArray<QChar, 16> chars;
    qsizetype size = 0;
};

} // namespace

TTnvedTreeDelegate::TTnvedTreeDelegate(QTreeView *view) : QStyledItemDelegate(view), m_view(view) {}

bool TTnvedTreeModel::HasIcon(const TTnvNode &node)
{
    return node.Level <= 2 || QStringView(node.Code).trimmed().isEmpty();
}

int TTnvedTreeDelegate::textWidth(int depth, const TTnvNode &node, int codeWidth) const
{
    // the viewport's width, as sizeHint last read it
    const int cell = m_sizesWidth - m_view->indentation() * (depth + 1);
    const int icon = TTnvedTreeModel::HasIcon(node) ? TnvTreeIconSize + 4 : 0;
    return std::max(40, cell - icon - (codeWidth ? codeWidth + 2 * TnvTreeCodeGap : 0) - 6);
}

// --- measuring plain texts ----------------------------------------------------------------------

namespace {

// Characters whose advance does not depend on their neighbours in the fonts
// the tree draws with: Latin, Greek and Cyrillic letters without combining
// marks, their punctuation, dashes and quotes, the numero sign.
bool PlainChar(char16_t u)
{
    return (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u < 0x300 && u != 0xad) || (u >= 0x370 && u < 0x483) ||
           (u >= 0x48a && u < 0x530) || (u >= 0x2010 && u < 0x2028) || (u >= 0x2030 && u < 0x203b) ||
           u == 0x2116;
}

// The part of the advances summed by character that kerning may take off or
// add, and the rounding of the layout's fixed-point widths.
constexpr qreal PlainKerning = 0.02;
constexpr qreal PlainRounding = 1.0;

} // namespace

// The plain characters whose advances are kept in a table by code.
constexpr char16_t PlainLowEnd = 0x530;
// The texts whose wrapped heights are kept for a font before they are forgotten at once.
constexpr qsizetype PlainWrappedKept = 50000;

TPlainTextMeasure::TPlainTextMeasure(const QFont &font) : m_font(font), m_lowAdvances(PlainLowEnd, -1) {}

TPlainTextMeasure &TPlainTextMeasure::Of(const QFont &font)
{
    static std::unordered_map<QString, std::unique_ptr<TPlainTextMeasure>> measures;
    // the last two asked for (a tree's font and its bold one) without making the
    // font's key: equal fonts have equal keys
    static TPlainTextMeasure *recent[2] = {};
    for (TPlainTextMeasure *known : recent)
        if (known && known->m_font == font)
            return *known;
    std::unique_ptr<TPlainTextMeasure> &measure = measures[font.key()];
    if (!measure)
        measure = std::make_unique<TPlainTextMeasure>(font);
    recent[1] = recent[0];
    recent[0] = measure.get();
    return *measure;
}

// The advance of a plain character; -1 for any other.
qreal TPlainTextMeasure::charAdvance(char16_t u)
{
    if (u < PlainLowEnd) {
        qreal &known = m_lowAdvances[u];
        if (known < 0 && PlainChar(u)) {
            if (!m_metrics)
                m_metrics.emplace(m_font);
            known = m_metrics->horizontalAdvance(QChar(u));
        }
        return known;
    }
    if (!PlainChar(u))
        return -1;
    auto it = m_advances.constFind(u);
    if (it == m_advances.constEnd()) {
        if (!m_metrics)
            m_metrics.emplace(m_font);
        it = m_advances.insert(u, m_metrics->horizontalAdvance(QChar(u)));
    }
    return *it;
}

qreal TPlainTextMeasure::Advance(QStringView text)
{
    qreal sum = 0;
    for (const QChar c : text) {
        // the table first: a plain character below U+0530 read before
        const char16_t u = c.unicode();
        qreal a = u < PlainLowEnd ? m_lowAdvances[u] : -1;
        if (a < 0 && (a = charAdvance(u)) < 0)
            return -1;
        sum += a;
    }
    return sum;
}

// Fills the lines as the text layout does: a piece up to the next break
// opportunity goes on the line when its text (without its trailing spaces)
// still fits; -1 when a piece alone does not fit.
int TPlainTextMeasure::lines(const QString &text, const std::vector<qsizetype> &breaks, qreal width,
                             qreal scale)
{
    int count = 1;
    qreal line = 0;
    qsizetype from = 0;
    for (const qsizetype to : breaks) {
        qsizetype end = to;
        while (end > from && text.at(end - 1) == u' ')
            --end;
        const qreal piece = Advance(QStringView(text).sliced(from, end - from)) * scale;
        const qreal spaces = Advance(QStringView(text).sliced(end, to - end)) * scale;
        if (line > 0 && line + piece > width) {
            ++count;
            line = 0;
        }
        if (line == 0 && piece > width)
            return -1;
        line += piece + spaces;
        from = to;
    }
    return count;
}

// Whether a text of that advance surely fits on one line of the width.
static bool PlainOneLine(qreal advance, int width)
{
    return advance * (1 + PlainKerning) + PlainRounding <= width;
}

int TPlainTextMeasure::Height(const QString &text, int width)
{
    const qreal whole = Advance(text);
    if (whole < 0)
        return -1;
    int count = 1;
    if (!PlainOneLine(whole, width)) {
        // the line-break opportunities the layout uses: after every run of
        // spaces, and where the text's line boundaries allow; then the lines
        // filled with the advances a little wider and a little narrower: they
        // agree unless a line only just fits
        std::vector<qsizetype> breaks;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
            breaks.push_back(at);
        for (qsizetype i = 1; i < text.size(); ++i)
            if (text.at(i - 1) == u' ' && text.at(i) != u' ')
                breaks.push_back(i);
        breaks.push_back(text.size());
        std::sort(breaks.begin(), breaks.end());
        breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
        count = lines(text, breaks, width - PlainRounding, 1 + PlainKerning);
        if (count < 0 || count != lines(text, breaks, width + PlainRounding, 1 - PlainKerning))
            return -1;
    }
    return linesHeight(count);
}

int TPlainTextMeasure::linesHeight(int count)
{
    if (count == 1 && m_oneLine >= 0)
        return m_oneLine;
    auto it = m_heights.constFind(count);
    if (it == m_heights.constEnd()) {
        QStringList rows;
        for (int i = 0; i < count; ++i)
            rows.append(QStringLiteral("Ж"));
        it = m_heights.insert(
            count, QFontMetrics(m_font)
                       .boundingRect(QRect(0, 0, 1000, INT_MAX), Qt::TextWordWrap, rows.join(u'\n'))
                       .height());
    }
    if (count == 1)
        m_oneLine = *it;
    return *it;
}

int TPlainTextMeasure::WrappedHeight(const QString &text, int width)
{
    // a plain text on one line is measured sooner than looked up
    if (const qreal whole = Advance(text); whole >= 0 && PlainOneLine(whole, width))
        return linesHeight(1);
    const TWrappedKey key{text, width};
    if (const auto it = m_wrapped.constFind(key); it != m_wrapped.constEnd())
        return *it;
    int height = Height(text, width);
    if (height < 0)
        height =
            QFontMetrics(m_font).boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text).height();
    if (m_wrapped.size() >= PlainWrappedKept)
        m_wrapped.clear();
    m_wrapped.insert(key, height);
    return height;
}

// The stamps of the delegates' measures: one number for one delegate's
// measures at one width and font, never given twice.
static int s_tnvTreeMeasureStamps = 0;

void TTnvedTreeDelegate::ClearSizes() const
{
    m_stamp = ++s_tnvTreeMeasureStamps;
}

QSize TTnvedTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TTnvedTreeModel *>(index.model());
    const TTnvNode *node = TnvTreeNodeOf(model, index);
    if (!node)
        return QStyledItemDelegate::sizeHint(option, index);
    // the layout measures each row again on every expand and scroll: the
    // measure is kept with the row, the rows of another model are measured anew
    if (const int viewport = m_view->viewport()->width();
        m_stamp == 0 || viewport != m_sizesWidth || option.font != m_sizesFont) {
        ClearSizes();
        m_sizesWidth = viewport;
        m_sizesFont = option.font;
        // every row of the expanded lists is measured for the scroll bar: plain
        // texts are measured from their characters' advances, the others laid out
        if (!m_plain || m_plain->Font() != option.font) {
            m_plain = &TPlainTextMeasure::Of(option.font);
            m_plainBold = &TPlainTextMeasure::Of(TnvTreeBold(option.font));
        }
    }
    TTnvedTreeModel::TRowMeasure *measure = model ? model->MeasureOf(index) : nullptr;
    if (measure && measure->Stamp == m_stamp)
        return measure->Size;
    const TnvTreeFormattedCode code(node->Code);
    int codeWidth = 0;
    if (code.size > 0) {
        // no narrower than the block the row draws
        const QStringView formatted = code.View();
        const qreal advance = m_plainBold->Advance(formatted);
        codeWidth =
            (advance >= 0 ? int(std::ceil(advance * (1 + PlainKerning) + PlainRounding))
                          : QFontMetrics(m_plainBold->Font()).horizontalAdvance(formatted.toString())) +
            6;
    }
    const int width = textWidth(TnvTreeDepth(model, index), *node, codeWidth);
    const int height = m_plain->WrappedHeight(node->Text, width);
    const QSize size(width + codeWidth, std::max(height, TnvTreeIconSize) + 10);
    if (measure)
        *measure = {size, m_stamp};
    return size;
}

void TTnvedTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const TTnvNode *node = TnvTreeNodeOf(qobject_cast<const TTnvedTreeModel *>(index.model()), index);
    if (!node) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    QRect rect = option.rect.adjusted(2, 5, -2, -2);
    if (const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>(); !icon.isNull()) {
        icon.paint(painter, QRect(rect.left(), rect.top(), TnvTreeIconSize, TnvTreeIconSize));
        rect.setLeft(rect.left() + TnvTreeIconSize + 4);
    }
    const QString code = TVirtualTnvedTree::FormatCode(node->Code);
    if (!code.isEmpty()) {
        const QFont bold = TnvTreeBold(option.font);
        const QFontMetrics fm(bold);
        const QRect block(rect.left(), rect.top(), fm.horizontalAdvance(code) + 6, fm.height());
        painter->fillRect(block, TVirtualTnvedTree::CodeColor(node->Code));
        painter->setFont(bold);
        painter->setPen(Qt::black);
        painter->drawText(block, Qt::AlignCenter, code);
        rect.setLeft(block.right() + TnvTreeCodeGap);
    }
    const bool selected = option.state & QStyle::State_Selected;
    const QRect text = QFontMetrics(option.font).boundingRect(rect, Qt::TextWordWrap, node->Text);
    if (selected)
        painter->fillRect(text.adjusted(-2, 0, 2, 0), FocusedSelectionColor);
    painter->setFont(option.font);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : option.palette.color(QPalette::Text));
    painter->drawText(rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, node->Text);
    painter->restore();
}

// --- the control -------------------------------------------------------------------------------

TVirtualTnvedTree::TVirtualTnvedTree(QWidget *parent)
    : QTreeView(parent), m_model(new TTnvedTreeModel(this)), m_delegate(new TTnvedTreeDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    // nodes are freed on a reset and on removed rows, and may change their text
    const auto clear = [this] { m_delegate->ClearSizes(); };
    connect(m_model, &QAbstractItemModel::modelReset, this, clear);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, clear);
    connect(m_model, &QAbstractItemModel::dataChanged, this, clear);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, clear);
    setHeaderHidden(true);
    setUniformRowHeights(false);
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    // an expanded node hands the focus to its first child
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (m_locating)
            return;
        m_model->InitChildren(index);
        if (const QModelIndex first = m_model->index(0, 0, index); first.isValid())
            focusIndex(first, false);
    });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) {
                if (m_locating)
                    return;
                if (OnFocusChanged)
                    OnFocusChanged(NodeOf(current));
            });
}

TVirtualTnvedTree::~TVirtualTnvedTree() = default;

void TVirtualTnvedTree::Build(bool allVersions)
{
    m_model->Build(allVersions);
}

TTnvNode *TVirtualTnvedTree::NodeOf(const QModelIndex &index) const
{
    return m_model->NodeOf(index);
}

TTnvNode *TVirtualTnvedTree::FocusedNode() const
{
    return NodeOf(currentIndex());
}

void TVirtualTnvedTree::focusIndex(const QModelIndex &index, bool centre)
{
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        if (!isExpanded(up))
            expand(up);
    if (centre)
        scrollTo(index, QAbstractItemView::PositionAtCenter);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TVirtualTnvedTree::SelectFirst()
{
    const QModelIndex first = m_model->index(0, 0);
    if (!first.isValid())
        return;
    focusIndex(first, false);
    expand(first);
}

bool TVirtualTnvedTree::LocateCode(const QString &code, int version)
{
    QString key = code;
    key.remove(u' ');
    int id = 0;
    if (key.isEmpty() || !dm_tnved || !dm_tnved->FindTreeIdByPrefix(key, version, id))
        return false;
    return LocateId(id, version);
}

bool TVirtualTnvedTree::LocateId(int id, int version)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    const QModelIndex before = currentIndex();
    m_locating = true;
    bool found = false;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex top = m_model->index(row, 0);
        if (const TTnvNode *node = NodeOf(top); node && node->Version == version) {
            found = locateIdBelow(top, id);
            break;
        }
    }
    m_locating = false;
    setUpdatesEnabled(updates);
    QGuiApplication::restoreOverrideCursor();
    if (found && currentIndex() != before && OnFocusChanged)
        OnFocusChanged(FocusedNode());
    if (found)
        scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
    return found;
}

bool TVirtualTnvedTree::locateIdBelow(const QModelIndex &parent, int id)
{
    m_model->InitChildren(parent);
    const int count = m_model->rowCount(parent);
    for (int row = 0; row < count; ++row) {
        const QModelIndex child = m_model->index(row, 0, parent);
        const TTnvNode *node = NodeOf(child);
        if (!node)
            continue;
        if (node->ID == id) {
            focusIndex(child, true);
            return true;
        }
        if (node->ID < id && (node->EndId < 0 || node->EndId > id))
            return locateIdBelow(child, id);
    }
    return false;
}

QString TVirtualTnvedTree::FormatCode(const QString &code)
{
    return TnvTreeFormattedCode(code).View().toString();
}

QColor TVirtualTnvedTree::CodeColor(const QString &code)
{
    switch (code.trimmed().size()) {
    case 2:
        return {0, 255, 255};
    case 4:
        return {255, 255, 162};
    case 6:
        return {0, 255, 101};
    case 7:
        return {0, 128, 128};
    case 8:
        return {170, 255, 0};
    case 9:
        return {0, 202, 255};
    case 10:
        return {255, 255, 0};
    default:
        return QApplication::palette().color(QPalette::Button);
    }
}

void TVirtualTnvedTree::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // the rows' heights follow the width their text wraps in
    scheduleDelayedItemsLayout();
}

void TVirtualTnvedTree::updateGeometries()
{
    // the scroll bar's range is every row's height, each row measured with an
    // item option made anew; nothing of the widget changes meanwhile, so the
    // rows measured here share one
    const bool outermost = !m_measuring;
    m_measuring = true;
    QTreeView::updateGeometries();
    if (outermost) {
        m_measuring = false;
        m_measureOption.reset();
    }
}

void TVirtualTnvedTree::initViewItemOption(QStyleOptionViewItem *option) const
{
    if (!m_measuring) {
        QTreeView::initViewItemOption(option);
        return;
    }
    if (!m_measureOption) {
        m_measureOption.emplace();
        QTreeView::initViewItemOption(&*m_measureOption);
    }
    *option = *m_measureOption;
}

bool TVirtualTnvedTree::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Paint)
        ++m_paints;
    return QTreeView::viewportEvent(event);
}
