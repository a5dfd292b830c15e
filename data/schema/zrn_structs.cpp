// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/schema/zrn_structs.h"

#include "framework/util/strutils.h"

// Implements small owning containers. Variant and control items sit behind unique_ptr, so the raw
// pointers that Add hands back stay valid while the list lives, even when its vector grows. The
// flag stack links heap nodes by hand and frees whatever is left on it when it is destroyed. An
// output type splits its ";" texts once, when they are set, and its indexed getters read only up
// to the stored counts.
std::unique_ptr<TVariantItem> TVariantList::NewVariantItemClass()
{
    return std::make_unique<TVariantItemClass>();
}

TVariantItem *TVariantList::Add(const QVariant &value)
{
    m_items.push_back(m_itemClass());
    m_items.back()->Value = value;
    return m_items.back().get();
}

int TIntegerList::Add(int value)
{
    m_items.append(value);
    return int(m_items.size()) - 1;
}

TBooleanStack::~TBooleanStack()
{
    while (m_top) {
        TNode *next = m_top->next;
        delete m_top;
        m_top = next;
    }
}

void TBooleanStack::Push(bool value)
{
    m_top = new TNode{value, m_top};
}

bool TBooleanStack::Pop()
{
    if (!m_top)
        return false;
    TNode *node = m_top;
    const bool value = node->value;
    m_top = node->next;
    delete node;
    return value;
}

// Clears every slot first, so a shorter text leaves no entries of the previous one behind. Parts
// beyond the array are dropped from it, though the setters keep the full text.
int TOuttypeItem::SplitEntries(const QString &text, std::array<QString, MaxItems> &entries)
{
    QStringList parts;
    SplitToStrings(text, QLatin1Char(';'), parts);
    const int count = qMin(int(parts.size()), int(MaxItems));
    entries.fill(QString());
    for (int i = 0; i < count; ++i)
        entries[std::size_t(i)] = parts[i];
    return count;
}

void TOuttypeItem::SetValues(const QString &text)
{
    m_valueList = text;
    m_valueCount = SplitEntries(text, m_values);
}

void TOuttypeItem::SetFields(const QString &text)
{
    m_fieldList = text;
    m_fieldCount = SplitEntries(text, m_fields);
}

void TOuttypeItem::SetTableName(const QString &text)
{
    m_tableName = text.trimmed().toUpper();
}

QString TOuttypeItem::FieldNames(int n) const
{
    return n >= 0 && n < m_fieldCount ? m_fields[std::size_t(n)] : QString();
}

QString TOuttypeItem::Values(int n) const
{
    return n >= 0 && n < m_valueCount ? m_values[std::size_t(n)] : QString();
}

// "AB|C" gives "AB"; a name without a bar comes back whole.
QString TOuttypeItem::BaseTableName() const
{
    const qsizetype bar = m_tableName.indexOf(QLatin1Char('|'));
    return bar < 0 ? m_tableName : m_tableName.left(bar);
}

TControlItemClass *TControlList::Add(const QString &className, const QString &text1, const QString &text2)
{
    auto item = std::make_unique<TControlItemClass>();
    item->ClassName = className;
    item->Text1 = text1;
    item->Text2 = text2;
    m_items.push_back(std::move(item));
    return m_items.back().get();
}
