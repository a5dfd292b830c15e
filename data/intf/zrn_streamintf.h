// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <QtCore/QtGlobal>

// The system's byte stream between module files (the role of the COM stream
// interface): read and write at a position, seek, size. Header only.
inline constexpr int STREAM_SEEK_SET = 0;
inline constexpr int STREAM_SEEK_CUR = 1;
inline constexpr int STREAM_SEEK_END = 2;

COM_INTERFACE(IStream, IUnknown, "{0000000C-0000-0000-C000-000000000046}");
struct IStream : IUnknown
{
    // Reads up to `size` bytes; `read` receives the count (S_FALSE at the end).
    virtual HRESULT Read(void *buffer, ULONG size, ULONG *read) = 0;
    virtual HRESULT Write(const void *buffer, ULONG size, ULONG *written) = 0;
    virtual HRESULT Seek(qint64 move, int origin, quint64 *newPosition) = 0;
    virtual HRESULT SetSize(quint64 size) = 0;
    virtual HRESULT GetSize(quint64 *size) = 0;

protected:
    ~IStream() = default;
};
