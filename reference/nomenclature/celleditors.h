// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "reference/reference_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
struct IZRNDataField;
struct IZRNDataRecord;

// The cells of a grid bound to fields of data records, and their editors: a
// text editor for free values and a drop-down editor for codes of a list.
// An editor writes the new value straight into the bound field, wrapped in
// the record's edit and post. Main thread only.

// One cell: its column (0 for the row's own cell), the record whose edit
// state wraps every change, the field shown (none for a fixed text), the
// allowed values ("code=text" lines; none when typed freely), the fixed text
// (or the code chosen in a cell without a field), and the 1-based slot of
// `Width` characters inside the field's text (-1 or 0: the whole value).
struct REFERENCE_EXPORT TCellEditData
{
    int Column = 0;
    ComPtr<IZRNDataRecord> Record;
    ComPtr<IZRNDataField> Field;
    std::optional<QStringList> Choices;
    QString Text;
    int Position = -1;
    int Width = 0;
};

// A row of cells: the row's own cell first, then its other cells.
using TCellEditRow = std::vector<TCellEditData>;

// Column 0: the row's own cell; above 0: the first cell of that column;
// nothing for a negative column or a column without a cell.
REFERENCE_EXPORT TCellEditData *GetCellData(TCellEditRow &row, int column);
// The cell exists and has a field or a choice list.
REFERENCE_EXPORT bool IsCellEditable(TCellEditRow &row, int column);
// The field's value as text (the slot of it when Position is above 0; empty
// when the text is too short for the slot); the fixed text without a field.
REFERENCE_EXPORT QString GetCellText(const TCellEditData &cell);
// The text part of a choice line for the code; empty when not listed.
REFERENCE_EXPORT QString CellChoiceText(const QStringList &choices, const QString &code);

// The editor base: the view asks it for the control of a cell, fills the
// control from the cell and stores the control's value into the cell; the
// control is placed in the cell's rectangle narrowed by 2 pixels on the
// right. `lookup` finds the cell of an index.
class REFERENCE_EXPORT TCustomDBEditor : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using TCellLookup = std::function<TCellEditData *(const QModelIndex &)>;
    explicit TCustomDBEditor(TCellLookup lookup, QObject *parent = nullptr);

    virtual QWidget *EditorClass(QWidget *parent) const = 0;
    virtual void LoadValue(QWidget *editor, const TCellEditData &cell) const = 0;
    virtual void StoreValue(QWidget *editor, TCellEditData &cell) const = 0;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &) const override;

protected:
    TCellLookup m_lookup;
};

// A single-line edit box without frame. Stores only what the user changed,
// with leading and trailing blanks removed; the whole value is shown.
class REFERENCE_EXPORT TDBTextEditor : public TCustomDBEditor
{
    Q_OBJECT

public:
    using TCustomDBEditor::TCustomDBEditor;
    QWidget *EditorClass(QWidget *parent) const override;
    void LoadValue(QWidget *editor, const TCellEditData &cell) const override;
    void StoreValue(QWidget *editor, TCellEditData &cell) const override;
};

// A drop-down list (no typing) of an empty item and the choices' texts. A
// code goes into the field (into its slot, blank-padded) only when the text
// changes; without a field into the cell's Text.
class REFERENCE_EXPORT TDBComboEditor : public TCustomDBEditor
{
    Q_OBJECT

public:
    using TCustomDBEditor::TCustomDBEditor;
    QWidget *EditorClass(QWidget *parent) const override;
    void LoadValue(QWidget *editor, const TCellEditData &cell) const override;
    void StoreValue(QWidget *editor, TCellEditData &cell) const override;
};
