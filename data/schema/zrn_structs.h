// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <array>
#include <memory>
#include <vector>

// Small containers of the declaration model and its windows. Plain values
// owned by whoever creates them; main thread.

// One variant value of a TVariantList.
class DATA_EXPORT TVariantItem
{
public:
    virtual ~TVariantItem() = default;
    QVariant Value;
};

class DATA_EXPORT TVariantItemClass : public TVariantItem
{
};

// A list of variant items made by its item class; the list owns the items.
class DATA_EXPORT TVariantList
{
public:
    using TItemClass = std::unique_ptr<TVariantItem> (*)();
    static std::unique_ptr<TVariantItem> NewVariantItemClass();

    explicit TVariantList(TItemClass itemClass = &NewVariantItemClass) : m_itemClass(itemClass) {}
    int Count() const { return int(m_items.size()); }
    TVariantItem *Items(int index) const { return m_items.at(std::size_t(index)).get(); }
    // Appends an item holding a copy of the value; the list owns it.
    TVariantItem *Add(const QVariant &value);

private:
    TItemClass m_itemClass;
    std::vector<std::unique_ptr<TVariantItem>> m_items;
};

class DATA_EXPORT TIntegerList
{
public:
    int Count() const { return int(m_items.size()); }
    int Items(int index) const { return m_items.at(index); }
    int Add(int value); // answers the new item's index
    bool Contains(int value) const { return m_items.contains(value); }
    void Clear() { m_items.clear(); }

private:
    QList<int> m_items;
};

// A stack of flags as a singly linked list; freeing it frees every node.
class DATA_EXPORT TBooleanStack
{
public:
    TBooleanStack() = default;
    virtual ~TBooleanStack();
    TBooleanStack(const TBooleanStack &) = delete;
    TBooleanStack &operator=(const TBooleanStack &) = delete;

    void Push(bool value);
    // The top value, removed; false when the stack is empty.
    bool Pop();
    bool IsEmpty() const { return !m_top; }

private:
    struct TNode
    {
        bool value;
        TNode *next;
    };
    TNode *m_top = nullptr;
};

// One supplement (output) type: its values and fields (at most 11 of each),
// the table it is written to and the loader's counters.
class DATA_EXPORT TOuttypeItem
{
public:
    static constexpr int MaxItems = 11;
    virtual ~TOuttypeItem() = default;

    int Id = 0;
    int RecordCount = 0;
    int MaxCount = 0;
    bool Always = false;

    // Stores the text and keeps its first 11 ";"-separated parts, trimmed.
    void SetValues(const QString &text);
    void SetFields(const QString &text);
    // Stored trimmed and upper-cased.
    void SetTableName(const QString &text);

    const QString &ValueList() const { return m_valueList; }
    const QString &FieldList() const { return m_fieldList; }
    const QString &TableName() const { return m_tableName; }
    int ValueCount() const { return m_valueCount; }
    int FieldCount() const { return m_fieldCount; }
    // Entry N (from 0); empty outside the stored entries.
    QString FieldNames(int n) const;
    QString Values(int n) const;
    int PairCount() const { return qMin(m_fieldCount, m_valueCount); }
    // The table name up to the first "|".
    QString BaseTableName() const;

private:
    static int SplitEntries(const QString &text, std::array<QString, MaxItems> &entries);

    QString m_valueList;
    std::array<QString, MaxItems> m_values;
    int m_valueCount = 0;
    QString m_fieldList;
    std::array<QString, MaxItems> m_fields;
    int m_fieldCount = 0;
    QString m_tableName;
};

class DATA_EXPORT TControlItem
{
public:
    virtual ~TControlItem() = default;
    QString ClassName;
    QString Text1;
    QString Text2;
};

class DATA_EXPORT TControlItemClass : public TControlItem
{
};

// The list owns its items.
class DATA_EXPORT TControlList
{
public:
    int Count() const { return int(m_items.size()); }
    TControlItemClass *Items(int index) const { return m_items.at(std::size_t(index)).get(); }
    TControlItemClass *Add(const QString &className, const QString &text1, const QString &text2);

private:
    std::vector<std::unique_ptr<TControlItemClass>> m_items;
};
