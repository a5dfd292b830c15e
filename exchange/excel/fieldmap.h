// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QString>

#include <memory>
#include <vector>

class TField;

// One column of an exported sheet: its title (also the name of the sheet
// table's field it lands in), the exported field and the sheet's field.
// The fields are borrowed.
struct EXCHANGE_EXPORT TFieldMapItem
{
    QString Name;
    TField *SourceField = nullptr;
    TField *TargetField = nullptr;
};

// The columns of a sheet in their order.
class EXCHANGE_EXPORT TFieldMap
{
public:
    TFieldMap() = default;
    TFieldMap(const TFieldMap &) = delete;
    TFieldMap &operator=(const TFieldMap &) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    TFieldMapItem *GetItem(int index) const { return m_items.at(static_cast<size_t>(index)).get(); }
    // A new empty item at the end.
    TFieldMapItem *Add();
    TFieldMapItem *AddItem(const QString &name, TField *sourceField, TField *targetField = nullptr);
    void Delete(int index);
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TFieldMapItem>> m_items;
};
