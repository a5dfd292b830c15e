// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "reference/reference_global.h"

#include <QtCore/QList>
#include <QtCore/QMutex>

// The two sides of the enumerator with which classifier windows hand several
// chosen rows to a caller.
COM_INTERFACE(IZRNEnumAdd, IUnknown, "{0C459B20-D33B-4A32-A5D4-5EA041222F05}");
struct IZRNEnumAdd : IUnknown
{
    virtual HRESULT Add(IUnknown *item) = 0;
};

COM_INTERFACE(IZRNEnumNext, IUnknown, "{6C12DF25-48BF-4DF1-85F7-0C4DF56A07C6}");
struct IZRNEnumNext : IUnknown
{
    // S_OK and the next item; S_FALSE (item null) at the end.
    virtual HRESULT Next(IUnknown **item) = 0;
};

// Holds the added interfaces and hands them out in order; the list is
// guarded by its own lock. Lives as long as someone holds an interface.
class REFERENCE_EXPORT TZRNEnum final : public TInterfacedObject<IZRNEnumAdd, IZRNEnumNext>
{
public:
    HRESULT Add(IUnknown *item) override;
    HRESULT Next(IUnknown **item) override;

private:
    QMutex m_lock;
    QList<ComPtr<IUnknown>> m_items;
    int m_counter = 0;
};
