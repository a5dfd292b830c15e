// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/fieldmap.h"

// Keeps a sheet's columns in order, each item allocated on its own, so a pointer from Add stays
// valid while the vector grows.
TFieldMapItem *TFieldMap::Add()
{
    m_items.push_back(std::make_unique<TFieldMapItem>());
    return m_items.back().get();
}

TFieldMapItem *TFieldMap::AddItem(const QString &name, TField *sourceField, TField *targetField)
{
    TFieldMapItem *item = Add();
    item->Name = name;
    item->SourceField = sourceField;
    item->TargetField = targetField;
    return item;
}

// The index must be within 0 to Count() - 1; later items move down by one, and pointers to the
// deleted item dangle.
void TFieldMap::Delete(int index)
{
    m_items.erase(m_items.begin() + index);
}
