// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"

// The interfaces of an object whose life is its owner's (a table or an alias
// on a data module): AddRef and Release count nothing, so a holder of the
// interface must not outlive the object. Answers the listed interfaces and
// their parents; override QueryInterfaceMore for more.
template <typename... Interfaces> class TComponentInterfaces : public Interfaces...
{
    static_assert(sizeof...(Interfaces) > 0);

public:
    TComponentInterfaces() = default;
    TComponentInterfaces(const TComponentInterfaces &) = delete;
    TComponentInterfaces &operator=(const TComponentInterfaces &) = delete;
    virtual ~TComponentInterfaces() = default;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown) {
            using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
            *object = static_cast<IUnknown *>(static_cast<First *>(this));
            return S_OK;
        }
        if ((com_detail::castTo<TComponentInterfaces, Interfaces>(this, iid, object) || ...))
            return S_OK;
        return QueryInterfaceMore(iid, object);
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

protected:
    virtual HRESULT QueryInterfaceMore(REFIID, void **) { return E_NOINTERFACE; }
};
