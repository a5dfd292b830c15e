// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/config/zrn_argsintf.h"
#include "services/services_global.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>

// One named value of an argument list.
struct TArgItem
{
    QString Name;
    QVariant Value;
};

// The items in insertion order. Items are kept by pointer so that a TZRNArg
// handed out stays valid while its list lives and grows.
class SERVICES_EXPORT TArgList
{
public:
    TArgItem *Add(const QString &name, const QVariant &value);
    int Count() const { return int(m_items.size()); }
    TArgItem *Item(int index) const;

private:
    std::vector<std::unique_ptr<TArgItem>> m_items;
};

// The argument list object; owns its TArgList.
class SERVICES_EXPORT TZRNArgs : public TInterfacedObject<IZRNArgs>
{
public:
    static ComPtr<TZRNArgs> Create();
    // One item per element when `names` is a list (QVariantList or
    // QStringList; values[i] of `values` as a list), else one item.
    static ComPtr<TZRNArgs> CreateFromVariants(const QVariant &names, const QVariant &values);
    // One item per name whose value is an integer (int) or a text (QString,
    // QByteArray); a value of any other kind adds no item.
    static ComPtr<TZRNArgs> CreateFromArrays(const QStringList &names, const QVariantList &values);

    TArgList &Items() { return m_items; }

    int GetCount() override;
    ComPtr<IZRNArg> GetItem(int index) override;
    ComPtr<IZRNArg> FindItem(const QString &name) override;
    HRESULT SetItem(const QString &name, const QVariant &value) override;

private:
    TArgList m_items;
};

// An IZRNArg over one item of a list; keeps the list object alive.
class SERVICES_EXPORT TZRNArg : public TInterfacedObject<IZRNArg>
{
public:
    TZRNArg(TArgItem *item, ComPtr<IZRNArgs> owner);

    QString GetName() override;
    HRESULT GetInteger(int *value) override;
    QString GetText() override;

private:
    TArgItem *m_item; // borrowed from the owner's list
    ComPtr<IZRNArgs> m_owner;
};
