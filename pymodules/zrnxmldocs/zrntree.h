// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTreeView>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class TXMLDataset;
class TTreeManager;
class TZRNTree;
struct TZRNTreeRow;

// The grid colour scheme of the module's small grids by kind: 0 and 2 the
// info background (darkened by 7 % when not focused), 1 and 11 black, 3
// maroon, 4 grey, 5 and 8 white, 6 red, 7 dark blue, 9 light grey, 10 the
// button face, any other the window colour.
XMLDOCS_EXPORT QColor TreeSchemeColor(int kind, bool focused);

// The record of one row of the tree editor and of its inline tables.
struct XMLDOCS_EXPORT TXMLEditNodeData
{
    TPyObject Node;
    QString LocalName;
    QString Path;
    QString FullName;
    ComPtr<IUnknown> Panel; // the navigator panel (IPanelLink) or the inline table
    int NodeType = 0;
    TXMLDataset *Dataset = nullptr;
    std::unique_ptr<TXMLDataset> OwnDataset; // the repeating row's own cursor
    bool Cycle = false;
    bool Complex = false;
    bool Memo = false;
    bool InDataset = false;
    bool TableRow = false;
    bool Visible = false;
    bool Custom = false;
    bool Required = false;
    bool ReadOnlyNode = false;
    bool Enumeration = false;
    TTreeManager *Manager = nullptr;

    TXMLEditNodeData();
    ~TXMLEditNodeData();
    TXMLEditNodeData(const TXMLEditNodeData &) = delete;
    TXMLEditNodeData &operator=(const TXMLEditNodeData &) = delete;
};

// One row of a TZRNTree: its children in order and its record (a
// TXMLEditNodeData unless the tree's owner keeps another kind).
struct XMLDOCS_EXPORT TZRNTreeRow
{
    TZRNTreeRow *Parent = nullptr;
    int Index = 0;
    bool Hidden = false;
    std::shared_ptr<void> Record;
    // freed before the record: a row's children may use what its record owns
    std::vector<std::unique_ptr<TZRNTreeRow>> Children;

    TXMLEditNodeData *Data() const { return static_cast<TXMLEditNodeData *>(Record.get()); }
    template <typename T> T *RecordAs() const { return static_cast<T *>(Record.get()); }
    int ChildCount() const { return int(Children.size()); }
    TZRNTreeRow *Child(int i) const
    {
        return i >= 0 && i < ChildCount() ? Children[size_t(i)].get() : nullptr;
    }
    TZRNTreeRow *LastChild() const { return Children.empty() ? nullptr : Children.back().get(); }
};

// What a cell editor answers to the grid, in its order of calls: prepare,
// bounds, begin; messages while editing; end (stores) or cancel.
class IVTEditLink
{
public:
    virtual ~IVTEditLink() = default;
    virtual bool PrepareEdit(TZRNTree *tree, TZRNTreeRow *node, int column) = 0;
    virtual bool BeginEdit() = 0;
    virtual bool EndEdit() = 0;
    virtual bool CancelEdit() = 0;
    virtual QRect GetBounds() const = 0;
    virtual void SetBounds(const QRect &rect) = 0;
    virtual void ProcessMessage(QEvent *message) = 0;
    virtual QObject *LinkObject() = 0; // freed with deleteLater once the grid lets go
};

// The focus side of a cell editor: told when its grid takes the focus.
class INodeFocusLink
{
public:
    virtual ~INodeFocusLink() = default;
    virtual void TreeFocused() = 0;
};

// The string tree of the tree editor and of the inline tables: rows with
// records, header columns, a popup that remembers its row, in-place editors
// made by OnCreateEditor, and the owner's hooks for texts, painting, heights,
// focus and keys. Main thread.
class XMLDOCS_EXPORT TZRNTree : public QTreeView
{
    Q_OBJECT

public:
    explicit TZRNTree(QWidget *parent = nullptr);
    ~TZRNTree() override;

    // ---- rows ----
    TZRNTreeRow *RootNode() const { return m_root.get(); }
    TZRNTreeRow *AddChild(TZRNTreeRow *parent); // the new last child (root for none)
    void Clear();                               // no rows (the root stays)
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return m_updateCount > 0; }
    int Level(const TZRNTreeRow *row) const; // 0 for the root's children
    // Depth-first order over every row, hidden ones included.
    std::vector<TZRNTreeRow *> AllRows() const;
    TZRNTreeRow *RowAt(const QPoint &viewportPos) const;
    QModelIndex IndexOf(const TZRNTreeRow *row, int column = 0) const;
    TZRNTreeRow *RowOf(const QModelIndex &index) const;
    QRect CellRect(const TZRNTreeRow *row, int column) const; // viewport coordinates
    QRect RowRect(const TZRNTreeRow *row) const;
    void SetRowVisible(TZRNTreeRow *row, bool visible);
    bool RowVisible(const TZRNTreeRow *row) const; // itself and every ancestor shown
    void ScrollIntoView(const TZRNTreeRow *row);
    void RepaintRow(const TZRNTreeRow *row);
    void InvalidateHeights(); // rows measured again

    // ---- columns ----
    int AddColumn(const QString &text, int width, bool visible = true);
    void ClearColumns();
    int ColumnCount() const { return int(m_columns.size()); }
    QString ColumnText(int column) const;
    void SetColumnText(int column, const QString &text);

    // ---- focus ----
    TZRNTreeRow *FocusedNode() const;
    int FocusedColumn() const;
    // Moves the focus through the owner's OnFocusChanging; false when refused.
    bool SetFocusedCell(TZRNTreeRow *row, int column);
    void SetFocusedColumn(int column) { SetFocusedCell(FocusedNode(), column); }
    // The next (or previous) visible row whose column `column` takes the focus.
    bool FocusNextCell(bool back, int column);

    // ---- editing ----
    bool EditNode(TZRNTreeRow *row, int column);
    bool EndEditNode() { return finishEdit(false); }
    bool CancelEditNode() { return finishEdit(true); }
    bool IsEditing() const { return m_editLink != nullptr; }
    IVTEditLink *EditLink() const { return m_editLink; }
    TZRNTreeRow *EditRow() const { return m_editRow; }
    int EditColumn() const { return m_editColumn; }
    void ReloadEditorValue();
    void PostEditorValue();

    // ---- the popup ----
    QMenu *PopupMenu = nullptr;
    TZRNTreeRow *PopupNode() const { return m_popupNode; }

    // ---- queries of an owner that shows a table ----
    int ButtonColumnCount(TZRNTreeRow *row) const
    {
        return OnButtonColumnCount ? OnButtonColumnCount(row) : 0;
    }
    int GetRecNo() const { return OnGetRecNo ? OnGetRecNo() : -1; }
    int GetColumnIndex() const { return OnGetColumnIndex ? OnGetColumnIndex() : -1; }

    std::function<int(TZRNTreeRow *row)> OnButtonColumnCount;
    std::function<int()> OnGetRecNo;
    std::function<int()> OnGetColumnIndex;
    std::function<void(TZRNTree *tree)> OnTreeFocus;

    // ---- the owner's hooks ----
    std::function<QString(TZRNTreeRow *row, int column)> OnGetText;
    std::function<int(TZRNTreeRow *row)> OnMeasureItem;
    // fills the cell's background (the whole cell rectangle)
    std::function<void(QPainter *painter, TZRNTreeRow *row, int column, const QRect &rect)> OnBeforeCellPaint;
    // true: the owner drew the whole row
    std::function<bool(QPainter *painter, TZRNTreeRow *row, const QRect &rect)> OnBeforeItemPaint;
    std::function<void(TZRNTreeRow *row, int column, QFont &font, QColor &color)> OnPaintText;
    std::function<void(QPainter *painter, TZRNTreeRow *row, int column, const QRect &rect)> OnAfterCellPaint;
    // may change the new column; false refuses the move
    std::function<bool(TZRNTreeRow *oldRow, int oldColumn, TZRNTreeRow *newRow, int &newColumn)>
        OnFocusChanging;
    std::function<void(TZRNTreeRow *row, int column)> OnFocusChanged;
    std::function<bool(TZRNTreeRow *row, int column)> OnEditing;
    std::function<IVTEditLink *(TZRNTreeRow *row, int column)> OnCreateEditor;
    // before the grid's own handling; clear doDefault to stop it
    std::function<void(int &key, Qt::KeyboardModifiers &shift, bool &doDefault)> OnKeyAction;
    std::function<void(TZRNTreeRow *row)> OnFreeNode;
    std::function<void()> OnScrolled; // scrolled, resized or rows shown or hidden
    std::function<void()> OnResized;  // the grid's size changed
    std::function<void(TZRNTreeRow *row)> OnDoubleClick;

    // the painting the delegate asks for
    void PaintCell(QPainter *painter, const QStyleOptionViewItem &option, TZRNTreeRow *row, int column) const;
    int MeasureRow(TZRNTreeRow *row) const;
    int DefaultNodeHeight = 18;
    // the text of the key being handled (for an owner that passes it on)
    QString LastKeyText;

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    bool event(QEvent *event) override;

private:
    class TModel;
    friend class TModel;
    void freeRow(TZRNTreeRow *row);
    bool finishEdit(bool cancel);
    void focusMoved(const QModelIndex &current, const QModelIndex &previous);
    void keyPressed(QKeyEvent *event);
    void releaseLink();
    void placeEditor();
    void applyHidden(TZRNTreeRow *row);
    void applyColumns();
    void afterReset();

    std::unique_ptr<TZRNTreeRow> m_root;
    TModel *m_model = nullptr;
    int m_updateCount = 0;
    struct TColumn
    {
        QString text;
        int width = 100;
        bool visible = true;
    };
    std::vector<TColumn> m_columns;
    IVTEditLink *m_editLink = nullptr;
    TZRNTreeRow *m_editRow = nullptr;
    int m_editColumn = -1;
    TZRNTreeRow *m_popupNode = nullptr;
    bool m_inFocusChange = false;
};

// The date and time picker of the cell editors: a check box's empty state
// keeps the shown date-time and still tells the change.
class XMLDOCS_EXPORT TMyDateTimePicker : public QDateTimeEdit
{
    Q_OBJECT

public:
    explicit TMyDateTimePicker(QWidget *parent = nullptr);
    bool ShowCheckbox = false;
    bool Checked() const { return m_checked; }
    // The control's notification: valid carries the picked date-time.
    void DateTimeNotified(bool valid, const QDateTime &value);
    std::function<void()> OnChange;

private:
    bool m_checked = true;
};
