// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/zrn_args.h"

namespace {

// Builds named argument lists from variants or arrays and hands their items out one at a time as
// IZRNArg objects. Items keep insertion order and names may repeat when a list is built, so
// FindItem and SetItem scan from the front and act on the first exact match. An argument object
// points at the list's own item and holds a reference to the list, so it sees later value changes.
constexpr HRESULT s_argsTypeMismatch = MakeHResult(0x80020005u); // DISP_E_TYPEMISMATCH

// A lone value such as 5 is no list and comes back as an empty one.
QVariantList argsAsList(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QStringList) {
        QVariantList out;
        for (const QString &s : v.toStringList())
            out.append(s);
        return out;
    }
    return v.toList();
}

bool argsIsList(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList;
}

} // namespace

TArgItem *TArgList::Add(const QString &name, const QVariant &value)
{
    m_items.push_back(std::make_unique<TArgItem>(TArgItem{name, value}));
    return m_items.back().get();
}

TArgItem *TArgList::Item(int index) const
{
    return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
}

ComPtr<TZRNArgs> TZRNArgs::Create()
{
    return MakeCom<TZRNArgs>();
}

ComPtr<TZRNArgs> TZRNArgs::CreateFromVariants(const QVariant &names, const QVariant &values)
{
    ComPtr<TZRNArgs> args = Create();
    if (argsIsList(names)) {
        const QVariantList n = argsAsList(names);
        const QVariantList v = argsAsList(values);
        // QVariantList::value gives an invalid variant past the end, so names {A, B} with values
        // {1} still make two items; B then reads as 0 and as empty text.
        for (int i = 0; i < n.size(); ++i)
            args->m_items.Add(n[i].toString(), v.value(i));
    } else {
        args->m_items.Add(names.toString(), values);
    }
    return args;
}

ComPtr<TZRNArgs> TZRNArgs::CreateFromArrays(const QStringList &names, const QVariantList &values)
{
    ComPtr<TZRNArgs> args = Create();
    // Stops at the shorter list: three names with two values give at most two items.
    for (int i = 0; i < names.size() && i < values.size(); ++i) {
        const QVariant &v = values[i];
        switch (v.metaType().id()) {
        case QMetaType::Int:
            args->m_items.Add(names[i], v.toInt());
            break;
        case QMetaType::QString:
        case QMetaType::QByteArray:
            args->m_items.Add(names[i], v.toString());
            break;
        default:
            break; // other kinds carry no argument
        }
    }
    return args;
}

int TZRNArgs::GetCount()
{
    return m_items.Count();
}

ComPtr<IZRNArg> TZRNArgs::GetItem(int index)
{
    TArgItem *item = m_items.Item(index);
    if (!item)
        return nullptr;
    return MakeCom<TZRNArg>(item, ComPtr<IZRNArgs>(this));
}

ComPtr<IZRNArg> TZRNArgs::FindItem(const QString &name)
{
    for (int i = 0; i < m_items.Count(); ++i)
        if (m_items.Item(i)->Name == name)
            return GetItem(i);
    return nullptr;
}

HRESULT TZRNArgs::SetItem(const QString &name, const QVariant &value)
{
    for (int i = 0; i < m_items.Count(); ++i) {
        if (m_items.Item(i)->Name == name) {
            // Changed in place, so arguments handed out earlier read the new value.
            m_items.Item(i)->Value = value;
            return S_OK;
        }
    }
    m_items.Add(name, value);
    return S_OK;
}

TZRNArg::TZRNArg(TArgItem *item, ComPtr<IZRNArgs> owner) : m_item(item), m_owner(std::move(owner)) {}

QString TZRNArg::GetName()
{
    return m_item->Name;
}

HRESULT TZRNArg::GetInteger(int *value)
{
    if (!value)
        return E_POINTER;
    *value = 0;
    const QVariant &v = m_item->Value;
    if (!v.isValid() || v.isNull())
        return S_OK;
    bool ok = false;
    // Text is trimmed first, so " 42 " reads as 42, while "12x" fails the conversion and returns
    // the mismatch code with *value left at 0.
    const int n = v.metaType().id() == QMetaType::QString ? v.toString().trimmed().toInt(&ok) : v.toInt(&ok);
    if (!ok)
        return s_argsTypeMismatch;
    *value = n;
    return S_OK;
}

QString TZRNArg::GetText()
{
    const QVariant &v = m_item->Value;
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}
