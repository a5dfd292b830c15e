// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/hostservices.h"

// Answers host service queries from the added objects in the order they were added, handing the
// caller the reference that QueryInterface took.
THostServices::THostServices()
{
    m_previous = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
        for (const ComPtr<IUnknown> &o : m_objects)
            if (o->QueryInterface(iid, object) == S_OK)
                return S_OK;
        return E_NOINTERFACE;
    });
}

THostServices::~THostServices()
{
    SetHostServerQuery(std::move(m_previous));
}
