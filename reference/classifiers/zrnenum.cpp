// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/zrnenum.h"

#include <QtCore/QMutexLocker>

// Keeps interfaces in the order added and returns one per Next call; the lock covers both the list
// and the read position.
HRESULT TZRNEnum::Add(IUnknown *item)
{
    const QMutexLocker lock(&m_lock);
    m_items.append(ComPtr<IUnknown>(item));
    return S_OK;
}

HRESULT TZRNEnum::Next(IUnknown **item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    const QMutexLocker lock(&m_lock);
    if (m_counter >= m_items.size())
        return S_FALSE;
    IUnknown *current = m_items.at(m_counter).get();
    // The position moves only on success, so a null item stops every later call too.
    if (!current || current->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(item)) != S_OK) {
        *item = nullptr;
        return S_FALSE;
    }
    ++m_counter;
    return S_OK;
}
