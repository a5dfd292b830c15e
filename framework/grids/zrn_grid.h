// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/grids/dbgrid.h"

// The program's own grid: keeps which columns are visible in Data3.ini,
// section "ZRNGRID_<form>_<grid>", one key per column (1 visible, 0 hidden).
// The visibility is loaded whenever the data connection becomes active; the
// column-header menu opens the column settings and saves the visibility.
class FRAMEWORK_EXPORT TZRNGrid : public TDBGridEh
{
    Q_OBJECT

public:
    explicit TZRNGrid(QWidget *parent = nullptr);

    // Built on first use from the names of the top-level form and the grid.
    QString GetSectionName();
    void LoadColumnVisibility();
    // index -1: every column.
    void SaveColumnVisibility(int index);

protected:
    void LinkActiveChanged(bool active) override;
    void TitleMenuRequested(const QPoint &globalPos) override;

private:
    QString m_section;
};
