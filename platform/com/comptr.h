// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <atomic>
#include <tuple>
#include <type_traits>
#include <utility>

// Owning smart pointer for an interface: AddRef on copy, Release on reset.
template <typename T> class ComPtr
{
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes a new reference to `p` (borrowed pointer in, owned copy kept).
    ComPtr(T *p) noexcept : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr &o) noexcept : ComPtr(o.m_p) {}
    ComPtr(ComPtr &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <typename U> ComPtr(const ComPtr<U> &o) noexcept : ComPtr(static_cast<T *>(o.get())) {}
    ~ComPtr() { reset(); }

    ComPtr &operator=(const ComPtr &o) noexcept
    {
        ComPtr(o).swap(*this);
        return *this;
    }
    ComPtr &operator=(ComPtr &&o) noexcept
    {
        ComPtr(std::move(o)).swap(*this);
        return *this;
    }
    ComPtr &operator=(std::nullptr_t) noexcept
    {
        reset();
        return *this;
    }

    // Adopts a pointer that already carries a reference for us.
    static ComPtr Attach(T *p) noexcept
    {
        ComPtr r;
        r.m_p = p;
        return r;
    }
    // Gives up ownership without Release: the caller owns the reference.
    T *Detach() noexcept { return std::exchange(m_p, nullptr); }

    void reset() noexcept
    {
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void swap(ComPtr &o) noexcept { std::swap(m_p, o.m_p); }

    T *get() const noexcept { return m_p; }
    T *operator->() const noexcept { return m_p; }
    T &operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // For an out parameter: releases what is held and hands out the slot.
    T **put() noexcept
    {
        reset();
        return &m_p;
    }
    void **putVoid() noexcept { return reinterpret_cast<void **>(put()); }

    // QueryInterface for another interface; empty when not supported.
    template <typename U> ComPtr<U> As() const noexcept
    {
        ComPtr<U> r;
        if (m_p)
            m_p->QueryInterface(IIDOf<U>, r.putVoid());
        return r;
    }

    friend bool operator==(const ComPtr &a, const ComPtr &b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const ComPtr &a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    T *m_p = nullptr;
};

// True when `object` answers `iid`; the interface is stored in `out` when given.
inline bool Supports(IUnknown *object, REFIID iid, void **out = nullptr) noexcept
{
    if (!object)
        return false;
    void *p = nullptr;
    if (object->QueryInterface(iid, &p) != S_OK || !p)
        return false;
    if (out)
        *out = p;
    else
        static_cast<IUnknown *>(p)->Release();
    return true;
}

template <typename I> bool Supports(IUnknown *object, ComPtr<I> &out) noexcept
{
    out = nullptr;
    return Supports(object, IIDOf<I>, out.putVoid());
}

template <typename T, typename I> bool Supports(const ComPtr<T> &object, ComPtr<I> &out) noexcept
{
    return Supports(static_cast<IUnknown *>(object.get()), out);
}

namespace com_detail {

template <typename Self, typename I> bool castTo(Self *self, REFIID iid, void **out)
{
    if constexpr (std::is_same_v<I, void> || std::is_same_v<I, IUnknown>) {
        return false;
    } else {
        if (iid == IIDOf<I>) {
            I *p = static_cast<I *>(self);
            p->AddRef();
            *out = p;
            return true;
        }
        return castTo<Self, typename TComInterfaceTraits<I>::Parent>(self, iid, out);
    }
}

} // namespace com_detail

// A reference-counted implementation of the listed interfaces (and their
// parents). Starts at count 0: hand it to a ComPtr (MakeCom) at once.
// The count is atomic; the object deletes itself when it reaches 0.
template <typename... Interfaces> class TInterfacedObject : public Interfaces...
{
    static_assert(sizeof...(Interfaces) > 0);

public:
    TInterfacedObject() = default;
    TInterfacedObject(const TInterfacedObject &) = delete;
    TInterfacedObject &operator=(const TInterfacedObject &) = delete;
    virtual ~TInterfacedObject() = default;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown) {
            *object = primary();
            AddRef();
            return S_OK;
        }
        if ((com_detail::castTo<TInterfacedObject, Interfaces>(this, iid, object) || ...))
            return S_OK;
        return QueryInterfaceMore(iid, object);
    }
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override
    {
        const ULONG left = --m_refCount;
        if (left == 0)
            delete this;
        return left;
    }

    ULONG RefCount() const noexcept { return m_refCount.load(); }

protected:
    // Extension point for interfaces answered by another object (aggregation,
    // providers); the default answers E_NOINTERFACE.
    virtual HRESULT QueryInterfaceMore(REFIID, void **) { return E_NOINTERFACE; }

    IUnknown *primary() noexcept
    {
        using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
        return static_cast<First *>(this);
    }

private:
    std::atomic<ULONG> m_refCount{0};
};

// Creates an implementation object and returns the first reference to it.
template <typename Impl, typename... Args> ComPtr<Impl> MakeCom(Args &&...args)
{
    return ComPtr<Impl>(new Impl(std::forward<Args>(args)...));
}
