// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/grids/zrn_grid.h"

#include "framework/core/data3ini.h"
#include "framework/grids/gridsettings.h"

// Carries column visibility between the grid and the ini file: activating the data link reads it
// into the columns, the header menu writes it back, and both use the same section name and column
// keys, so what one stores the other finds.
TZRNGrid::TZRNGrid(QWidget *parent) : TDBGridEh(parent) {}

QString TZRNGrid::GetSectionName()
{
    // Built once, so a later rename of the form or grid keeps the old section.
    if (m_section.isEmpty())
        m_section = QStringLiteral("ZRNGRID_%1_%2").arg(window()->objectName(), objectName());
    return m_section;
}

void TZRNGrid::LoadColumnVisibility()
{
    TData3Ini ini;
    const QString section = GetSectionName();
    BeginLayout();
    for (int i = 0; i < ColumnCount(); ++i) {
        TColumnEh *c = Column(i);
        // The current state is the default: a column without a stored key stays as it is.
        c->SetVisible(ini.ReadInteger(section, ColumnKey(c), c->Visible() ? 1 : 0) != 0);
    }
    EndLayout();
}

void TZRNGrid::SaveColumnVisibility(int index)
{
    TData3Ini ini;
    TIniBatch batch(ini);
    const QString section = GetSectionName();
    for (int i = 0; i < ColumnCount(); ++i)
        if (index < 0 || index == i)
            ini.WriteInteger(section, ColumnKey(Column(i)), Column(i)->Visible() ? 1 : 0);
    batch.Commit();
}

void TZRNGrid::LinkActiveChanged(bool active)
{
    TDBGridEh::LinkActiveChanged(active);
    if (active)
        LoadColumnVisibility();
}

void TZRNGrid::TitleMenuRequested(const QPoint &globalPos)
{
    ShowColumnSettings(this, globalPos);
    SaveColumnVisibility(-1);
}
