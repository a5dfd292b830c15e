// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include "framework/forms/udform.h"

#include <memory>

class TDataSource;
class TDBGridEh;
class TField;
class TcdsTable;

// The wood data of one characteristic of a goods item (one row of TOVG, on
// an adjustment sheet of KDT_TOVG): assortment, species, grade, allowances
// and deviations, diameter ranges and volumes with their units. The row is
// edited in place; no row can be added. Main thread.
class DECLARATION_EXPORT TfmWood : public TDForm
{
    Q_OBJECT
public:
    // The characteristic is the current row of `characteristics`.
    TfmWood(QWidget *owner, TcdsTable *characteristics);
    ~TfmWood() override;

    TcdsTable *Table() const { return m_table.get(); }
    TDBGridEh *Grid() const { return m_grid; }
    // A double click on a cell: a unit of measure field opens the unit picker.
    void CellDoubleClicked(TField *field);
    // Posts what is pending (an insert nothing changed is cancelled).
    void CloseWood();

    // The grid's fields in order; the first four are the hidden key.
    static const QStringList &WoodFields();

    // The placement and the grid's layout.
    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;

protected:
    void done(int result) override;

private:
    std::unique_ptr<TcdsTable> m_table;
    TDataSource *m_source = nullptr;
    TDBGridEh *m_grid = nullptr;
    bool m_closed = false;
};

// Opens the window over the current row of the characteristics table modally.
DECLARATION_EXPORT void EditWoodInfo(QWidget *owner, TcdsTable *characteristics);
