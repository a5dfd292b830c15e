// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/nomenclature/tnvedintf.h"
#include "reference/reference_global.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QHash>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTreeView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TTnvNode;

// The nomenclature as a lazily loaded tree: versions at the top, then the
// rows of the tree service (ITnvedTree of the host) level by level; a node's
// children are read the first time it is expanded. Each tree row holds one
// TTnvNode, owned by the model. Main thread only.
class REFERENCE_EXPORT TTnvedTreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The node of an index (Qt::UserRole + 1 as a pointer).
    static constexpr int NodeRole = Qt::UserRole + 1;

    explicit TTnvedTreeModel(QObject *parent = nullptr);
    ~TTnvedTreeModel() override;

    // Discards every node and asks the service for the top level: one node
    // per version in the all-versions mode, else only the first (newest).
    void Build(bool allVersions);
    bool AllVersions() const { return m_allVersions; }

    TTnvNode *NodeOf(const QModelIndex &index) const;
    // How many nodes are above the index's below the top level (0 for a version).
    int DepthOf(const QModelIndex &index) const;
    // Whether the node's row shows an icon (a folder or a file) before its text.
    static bool HasIcon(const TTnvNode &node);
    // Reads the children of the index now when they were never read.
    void InitChildren(const QModelIndex &index);
    bool ChildrenRead(const QModelIndex &index) const;
    // How many GetNodes calls the model made (the top level included).
    int NodeListRequests() const { return m_requests; }
    // The size a delegate measured a row at, with the stamp the delegate gave
    // that measure (0: never measured); kept with the row and freed with it.
    struct TRowMeasure
    {
        QSize Size;
        int Stamp = 0;
    };
    TRowMeasure *MeasureOf(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct TItem;
    TItem *itemOf(const QModelIndex &index) const;
    void readChildren(TItem *item);

    std::unique_ptr<TItem> m_root;
    ComPtr<ITnvedTree> m_service;
    ComPtr<ITnvedNodeList> m_rootList;
    bool m_allVersions = false;
    int m_requests = 0;
};

// Measures word-wrapped texts of plain letters (Latin, Greek, Cyrillic and
// their punctuation) from the advances of their characters in one font and the
// text's line-break opportunities, without shaping or laying them out. Answers
// -1 where its count of lines could differ from the text layout's: characters
// whose advance depends on their neighbours, a word wider than the line, or a
// line that only just fits.
class REFERENCE_EXPORT TPlainTextMeasure
{
public:
    explicit TPlainTextMeasure(const QFont &font);
    // The measure of a font kept for the process: a font's advances do not change.
    static TPlainTextMeasure &Of(const QFont &font);

    // The height of the text wrapped at the words within the width, as
    // QFontMetrics::boundingRect with Qt::TextWordWrap gives it; -1 when unsure.
    int Height(const QString &text, int width);
    // The text's advance in the font, for a text of plain characters; -1 else.
    qreal Advance(QStringView text);
    // The height of the wrapped text as the layout gives it: measured when
    // Height is sure, else laid out; remembered by text and width, so a row
    // measured once is not measured again in another tree or after a resize.
    int WrappedHeight(const QString &text, int width);

    const QFont &Font() const { return m_font; }

private:
    qreal charAdvance(char16_t u);
    // the height of that many lines of the font
    int linesHeight(int count);
    int lines(const QString &text, const std::vector<qsizetype> &breaks, qreal width, qreal scale);
    QFont m_font;
    std::optional<QFontMetricsF> m_metrics;
    // the advances of the plain characters below U+0530 by code, of the others by character;
    // negative: not read yet
    std::vector<qreal> m_lowAdvances;
    QHash<char16_t, qreal> m_advances;
    QHash<int, int> m_heights;
    int m_oneLine = -1; // the height of one line, once known
    struct TWrappedKey
    {
        QString Text;
        int Width;
        bool operator==(const TWrappedKey &other) const = default;
    };
    friend size_t qHash(const TWrappedKey &key, size_t seed) { return qHashMulti(seed, key.Text, key.Width); }
    QHash<TWrappedKey, int> m_wrapped;
};

// Draws a node's code as a bold block on the colour of its length, then the
// word-wrapped text; rows grow with their text.
class REFERENCE_EXPORT TTnvedTreeDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TTnvedTreeDelegate(QTreeView *view);
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The selection colour of the focused tree (green in the nomenclature window).
    QColor FocusedSelectionColor = QColor(0, 128, 0);

    // Forgets the measured rows (their nodes are gone or changed).
    void ClearSizes() const;

private:
    int textWidth(int depth, const TTnvNode &node, int codeWidth) const;
    QTreeView *m_view;
    // the stamp of the rows measured at the viewport width and font below (0: none)
    mutable int m_stamp = 0;
    mutable int m_sizesWidth = -1;
    mutable QFont m_sizesFont;
    // the texts and the bold codes of the rows not laid out to be measured
    mutable TPlainTextMeasure *m_plain = nullptr;
    mutable TPlainTextMeasure *m_plainBold = nullptr;
};

// The tree control of the nomenclature window.
class REFERENCE_EXPORT TVirtualTnvedTree : public QTreeView
{
    Q_OBJECT

public:
    explicit TVirtualTnvedTree(QWidget *parent = nullptr);
    ~TVirtualTnvedTree() override;

    // Starts over from the host's tree service; an empty tree without it.
    void Build(bool allVersions);
    TTnvNode *NodeOf(const QModelIndex &index) const;
    TTnvNode *FocusedNode() const;
    // Focuses, selects and expands the first top-level node.
    void SelectFirst();
    // The tree row of the code (blanks removed) in the version: the longest of
    // its prefixes of 10, 9, 6, 4 and 2 characters that the version has.
    bool LocateCode(const QString &code, int version);
    // Opens the tree down to the row and focuses it, reading only the
    // children on the path; the tree repaints once.
    bool LocateId(int id, int version);

    static QString FormatCode(const QString &code);
    static QColor CodeColor(const QString &code);

    TTnvedTreeModel *Model() const { return m_model; }
    TTnvedTreeDelegate *Delegate() const { return m_delegate; }
    // Called with the node that received the focus (null: none).
    std::function<void(TTnvNode *node)> OnFocusChanged;
    // How many times the tree's area was painted (for the one repaint of a locate).
    int PaintCount() const { return m_paints; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void updateGeometries() override;
    void initViewItemOption(QStyleOptionViewItem *option) const override;

private:
    bool locateIdBelow(const QModelIndex &parent, int id);
    void focusIndex(const QModelIndex &index, bool centre);

    TTnvedTreeModel *m_model;
    TTnvedTreeDelegate *m_delegate;
    bool m_locating = false;
    int m_paints = 0;
    // the item option the rows measured for the scroll bar share (see updateGeometries)
    bool m_measuring = false;
    mutable std::optional<QStyleOptionViewItem> m_measureOption;
};
