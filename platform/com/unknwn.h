// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

// The IUnknown-shaped base of every interface between the host and its module
// files. Interfaces are abstract classes of pure virtual methods in their
// binding slot order, with no data members and no virtual destructor: an
// object's lifetime is its reference count.
//
// Each interface is declared with COM_INTERFACE(Name, Parent, "{GUID}") before
// its body; that defines the constant IID_Name and lets templates (ComPtr,
// Supports, TInterfacedObject) find the identifier and the parent chain.

template <typename I> struct TComInterfaceTraits; // specialised by COM_INTERFACE

template <typename I> inline constexpr const GUID &IIDOf = TComInterfaceTraits<I>::iid;

#define COM_INTERFACE(Name, ParentName, GuidText)                                                            \
    struct Name;                                                                                             \
    inline constexpr GUID IID_##Name = MakeGUID(GuidText);                                                   \
    template <> struct TComInterfaceTraits<Name>                                                             \
    {                                                                                                        \
        static constexpr const GUID &iid = IID_##Name;                                                       \
        using Parent = ParentName;                                                                           \
    }

struct IUnknown;
inline constexpr GUID IID_IUnknown = MakeGUID("{00000000-0000-0000-C000-000000000046}");
template <> struct TComInterfaceTraits<IUnknown>
{
    static constexpr const GUID &iid = IID_IUnknown;
    using Parent = void;
};

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID iid, void **object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default; // never deleted through an interface pointer
};

COM_INTERFACE(IClassFactory, IUnknown, "{00000001-0000-0000-C000-000000000046}");
struct IClassFactory : IUnknown
{
    virtual HRESULT CreateInstance(IUnknown *outer, REFIID iid, void **object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
