// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "platform/db/datasource.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtWidgets/QTableView>

#include <functional>
#include <memory>
#include <vector>

class QHeaderView;
class TDBGridEh;
class TDataSet;
class TField;

// Sort markers of a column title, with the values the layouts store.
enum TSortMarker : int { smNoneEh = 0, smDownEh = 1, smUpEh = 2 };

// What is selected in a grid, by role.
enum TGridSelectionType : int {
    gstNone,            // only the current cell
    gstRecordBookmarks, // whole records (marked through the indicator)
    gstRectangle,       // a block of cells
    gstColumns,         // whole columns
    gstAll              // the whole grid
};

// Edit actions a grid allows through the edit commands.
enum TGridEditAction : unsigned {
    geaCopyEh = 1,
    geaCutEh = 2,
    geaPasteEh = 4,
    geaDeleteEh = 8,
    geaSelectAllEh = 16,
};

// One column of a data grid: the field it shows and how. Owned by its grid.
class FRAMEWORK_EXPORT TColumnEh : public QObject
{
    Q_OBJECT

public:
    TDBGridEh *Grid() const { return m_grid; }
    // Position among the grid's columns (display order).
    int Index() const;
    void SetIndex(int index);
    // The order in which the column was created (for restoring the design).
    int CreationIndex() const { return m_creationIndex; }

    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    // The dataset's field of that name, null when none.
    TField *Field() const;
    QString TitleCaption() const { return m_title; }
    void SetTitleCaption(const QString &caption);
    int Width() const { return m_width; }
    void SetWidth(int width);
    int DefaultWidth() const;
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    int SortMarker() const { return m_sortMarker; }
    void SetSortMarker(int marker);
    int SortIndex() const { return m_sortIndex; }
    void SetSortIndex(int index) { m_sortIndex = index; }
    int DropDownRows() const { return m_dropDownRows; }
    void SetDropDownRows(int rows) { m_dropDownRows = rows; }
    int DropDownWidth() const { return m_dropDownWidth; }
    void SetDropDownWidth(int width) { m_dropDownWidth = width; }
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    // The width the column had before the first saved layout was applied to
    // it (0: none applied yet), which RestoreGridColumns puts back.
    int LayoutDesignWidth() const { return m_layoutDesignWidth; }
    void SetLayoutDesignWidth(int width) { m_layoutDesignWidth = width; }
    // A Boolean field shown as check boxes.
    bool Checkboxes() const { return m_checkboxes; }
    void SetCheckboxes(bool on) { m_checkboxes = on; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    // The column's background; invalid for the grid's own.
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    // The title shows an image instead of the caption: the title icon when
    // one is set.
    bool TitleImage() const { return m_titleImage; }
    void SetTitleImage(bool on) { m_titleImage = on; }
    QIcon TitleIcon() const { return m_titleIcon; }
    void SetTitleIcon(const QIcon &icon);
    // The tool tip of the title.
    QString TitleHint() const { return m_titleHint; }
    void SetTitleHint(const QString &hint) { m_titleHint = hint; }
    // The title font (colour and style) of SetGridTitleFont.
    QColor TitleFontColor() const { return m_titleFontColor; }
    int TitleFontStyle() const { return m_titleFontStyle; }
    void SetTitleFont(const QColor &color, int style);

    // The field behind a lookup column gives its key field for editing.
    bool IsLookup() const;
    // True when the column's values may be changed.
    bool CanModify() const;

private:
    friend class TDBGridEh;
    TColumnEh(TDBGridEh *grid, int creationIndex);
    void changed();

    mutable TField *m_fieldCache = nullptr;
    mutable bool m_cacheValid = false;
    TDBGridEh *m_grid;
    int m_creationIndex;
    QString m_fieldName, m_title;
    int m_width = 64;
    int m_designWidth = 0;
    bool m_visible = true;
    int m_sortMarker = smNoneEh;
    int m_sortIndex = 0;
    int m_dropDownRows = 7;
    int m_dropDownWidth = 0;
    int m_tag = 0;
    int m_layoutDesignWidth = 0;
    bool m_checkboxes = false;
    bool m_readOnly = false;
    bool m_titleImage = false;
    QIcon m_titleIcon;
    QString m_titleHint;
    QColor m_color;
    QColor m_titleFontColor;
    int m_titleFontStyle = 0;
};

// The table model of a grid: one row per record of the dataset's current
// view, one column per grid column. Reads cells through ReadRecordAt, so only
// the rows the view asks for are ever touched. Owned by its grid.
class FRAMEWORK_EXPORT TDataSetModel : public QAbstractTableModel, public TDataLink
{
    Q_OBJECT

public:
    explicit TDataSetModel(TDBGridEh *grid);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Columns were added, removed, moved or retitled.
    void ColumnsChanged();
    // Cells read since the last reset (for benchmarks and tests).
    long long CellReads() const { return m_cellReads; }
    void ResetCellReads() { m_cellReads = 0; }

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void LayoutChanged() override;
    void RecordChanged(TField *field) override;
    void EditingChanged() override;
    // The dataset is about to leave or post its record: an open cell editor
    // gives what was typed to its record first and closes.
    void CheckBrowseMode() override;

private:
    void syncRows();

    TDBGridEh *m_grid;
    int m_rows = 0;
    bool m_settingData = false;
    bool m_checking = false;
    mutable long long m_cellReads = 0;
};

// The data grid on a table view: columns bound to fields, titles, widths,
// visibility, sort markers, check-box and lookup columns, the selection
// kinds, in-place editing and its own clipboard format (tab-separated text).
// The current cell follows the dataset's current record and back. The data
// source is borrowed. Main thread.
class FRAMEWORK_EXPORT TDBGridEh : public QTableView
{
    Q_OBJECT

public:
    explicit TDBGridEh(QWidget *parent = nullptr);
    // A grid whose column titles are the header `makeTitleHeader` makes for it
    // (the grid owns it), in place from the start: SetTitleHeader after the
    // construction gives the same grid, but a table view's own header is
    // first bound to the model and wired, then thrown away.
    TDBGridEh(QWidget *parent, const std::function<QHeaderView *(TDBGridEh *grid)> &makeTitleHeader);
    ~TDBGridEh() override;

    TDataSource *DataSource() const { return m_source; }
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;
    TDataSetModel *Model() const { return m_model.get(); }

    // --- columns --------------------------------------------------------
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    TColumnEh *Column(int index) const;
    TColumnEh *AddColumn(const QString &fieldName, const QString &title = QString(), int width = 0);
    void RemoveColumn(TColumnEh *column);
    void ClearColumns();
    // One column per visible field of the dataset.
    void CreateDefaultColumns();
    void MoveColumn(int from, int to);
    int IndexOfColumn(const TColumnEh *column) const;
    // The columns in creation order.
    QList<TColumnEh *> ColumnsByCreation() const;

    // The current column (an index into the columns) and its field.
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    TField *SelectedField() const;

    // --- layout ---------------------------------------------------------
    // Layout updates nest; the view is rebuilt when the outermost one ends.
    void BeginLayout();
    void EndLayout();
    bool InLayout() const { return m_layoutLock > 0; }
    int RowHeight() const { return m_rowHeight; }
    void SetRowHeight(int height);
    int DefaultRowHeight() const;
    int RowLines() const { return m_rowLines; }
    void SetRowLines(int lines);
    bool RowSizingAllowed() const { return m_rowSizing; }
    void SetRowSizingAllowed(bool on) { m_rowSizing = on; }
    bool AutoFitColWidths() const { return m_autoFit; }
    void SetAutoFitColWidths(bool on);
    QColor Color() const;
    void SetColor(const QColor &color);
    // The system's info-background colour that layouts replace.
    static QColor InfoBackgroundColor();

    // --- options --------------------------------------------------------
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    bool ConfirmDelete() const { return m_confirmDelete; }
    void SetConfirmDelete(bool on) { m_confirmDelete = on; }
    unsigned EditActions() const { return m_editActions; }
    void SetEditActions(unsigned actions) { m_editActions = actions; }
    bool MultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool on);
    bool RowSelect() const { return m_rowSelect; }
    void SetRowSelect(bool on);
    bool GridReadOnly() const { return m_readOnly; }
    void SetGridReadOnly(bool on);
    // The highlight colour of selected cells; invalid for the style's own.
    QColor HighlightColor() const { return m_highlight; }
    void SetHighlightColor(const QColor &color);

    // --- selection ------------------------------------------------------
    TGridSelectionType SelectionType() const;
    // Marked records (record numbers, 1-based, ascending).
    QList<int> SelectedRecNos() const;
    // The rectangle: first and last record number, first and last column.
    bool SelectedRect(int *topRecNo, int *bottomRecNo, int *left, int *right) const;
    QList<int> SelectedColumnIndexes() const;
    void ResetSelection();
    void SelectAllRows();
    // Marks records (1-based record numbers).
    void SelectRecNos(const QList<int> &recNos);
    void SelectRect(int topRecNo, int bottomRecNo, int left, int right);

    // --- editing --------------------------------------------------------
    bool Editing() const;
    void OpenEditor(bool selectAll = true);
    void CloseEditor(bool commit = true);
    // The text in the open in-place editor, empty when none is open.
    QString EditorText() const;
    QWidget *InplaceEditor() const;

    // --- clipboard ------------------------------------------------------
    // The selection (or the current cell) as lines of tab-separated cells.
    QString SelectionText() const;
    void CopySelection();
    // Writes tab-separated text from the current cell on, appending records
    // past the end; answers the number of records written.
    int PasteText(const QString &text);
    void PasteFromClipboard();

    // Puts a header of the caller's in place of the column titles (the grid owns it).
    void SetTitleHeader(QHeaderView *header);

    // The name a column is stored under: its field name, else its title caption.
    virtual QString ColumnKey(const TColumnEh *column) const;

    // Moves the current cell to the dataset's current record.
    void SyncToDataSet();

    // Fired when the column-header context menu is requested (grid coordinates).
    std::function<void(TDBGridEh *grid, const QPoint &globalPos)> OnTitleMenu;
    std::function<void(TDBGridEh *grid, TColumnEh *column)> OnTitleClick;
    // The font of a data cell, asked while the dataset's fields show that
    // cell's record; answers true when it changed the font.
    std::function<bool(TDBGridEh *grid, TColumnEh *column, QFont &font)> OnGetCellFont;
    // The shown text of a data cell, asked the same way after the field gave
    // its display text; answers true when it changed the text.
    std::function<bool(TDBGridEh *grid, TColumnEh *column, QString &text)> OnGetCellText;
    // The background of a data cell, asked the same way; true when it set one.
    std::function<bool(TDBGridEh *grid, TColumnEh *column, QColor &color)> OnGetCellBackground;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // The data connection became active or inactive.
    virtual void LinkActiveChanged(bool active);
    // The column-header menu was requested; the base fires OnTitleMenu.
    virtual void TitleMenuRequested(const QPoint &globalPos);

private:
    friend class TDataSetModel;
    friend class TColumnEh;
    void applyColumns();
    void applyRowHeight();
    void columnChanged(TColumnEh *column);
    void sectionResized(int logical, int oldSize, int newSize);
    QList<TColumnEh *> visibleColumnsBetween(int left, int right) const;
    void invalidateFields();
    void headerSectionMoved(int logical, int oldVisual, int newVisual);
    void wireTitleHeader();

    std::unique_ptr<TDataSetModel> m_model;
    QPointer<TDataSource> m_source;
    std::vector<std::unique_ptr<TColumnEh>> m_columns;
    int m_nextCreation = 0;
    int m_layoutLock = 0;
    int m_rowHeight = 0;
    int m_rowLines = 0;
    bool m_rowSizing = false;
    bool m_autoFit = false;
    QColor m_color;
    QColor m_highlight;
    int m_tag = 0;
    bool m_confirmDelete = true;
    unsigned m_editActions = geaCopyEh | geaCutEh | geaPasteEh | geaDeleteEh | geaSelectAllEh;
    bool m_multiSelect = true;
    bool m_rowSelect = false;
    bool m_readOnly = false;
    bool m_syncing = false;
    bool m_applying = false;
    QPointer<QWidget> m_editor;
    friend class TGridDelegate;
};
