// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/zrn_stream.h"

#include "platform/error/zrnerror.h"

#include <algorithm>
#include <cstring>

namespace {

// Serves a byte array through IStream and reads a whole stream back into a byte array. Read, Write
// and Seek share one position, so each goes on where the last stopped, while SetSize leaves it
// alone, even beyond the new end. The whole-stream reader uses only the interface, and moves the
// source's position back once its read has succeeded.
class TZRNMemoryStream final : public TInterfacedObject<IStream>
{
public:
    explicit TZRNMemoryStream(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    HRESULT Read(void *buffer, ULONG size, ULONG *read) override
    {
        if (!buffer && size)
            return E_POINTER;
        // Seek and SetSize can leave the position past the end: 10 bytes at position 12 count as 0
        // left, not -2.
        const qint64 left = std::max<qint64>(0, m_bytes.size() - m_pos);
        const ULONG n = static_cast<ULONG>(std::min<qint64>(left, size));
        if (n)
            std::memcpy(buffer, m_bytes.constData() + m_pos, n);
        m_pos += n;
        if (read)
            *read = n;
        // With 3 bytes left, asking for 8 copies 3 and answers S_FALSE; asking for exactly 3
        // answers S_OK.
        return n < size ? S_FALSE : S_OK;
    }
    HRESULT Write(const void *buffer, ULONG size, ULONG *written) override
    {
        if (!buffer && size)
            return E_POINTER;
        // Grows only when the write passes the end: 4 bytes at position 8 of 10 make 12, while a
        // write inside keeps the tail.
        if (m_pos + qint64(size) > m_bytes.size())
            m_bytes.resize(m_pos + size);
        if (size)
            std::memcpy(m_bytes.data() + m_pos, buffer, size);
        m_pos += size;
        if (written)
            *written = size;
        return S_OK;
    }
    HRESULT Seek(qint64 move, int origin, quint64 *newPosition) override
    {
        qint64 base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? m_pos : m_bytes.size();
        // Checked before the position changes, so a refused seek leaves it as it was.
        if (origin < STREAM_SEEK_SET || origin > STREAM_SEEK_END || base + move < 0)
            return E_INVALIDARG;
        m_pos = base + move;
        if (newPosition)
            *newPosition = quint64(m_pos);
        return S_OK;
    }
    HRESULT SetSize(quint64 size) override
    {
        m_bytes.resize(qsizetype(size));
        return S_OK;
    }
    HRESULT GetSize(quint64 *size) override
    {
        if (!size)
            return E_POINTER;
        *size = quint64(m_bytes.size());
        return S_OK;
    }

private:
    QByteArray m_bytes;
    qint64 m_pos = 0;
};

} // namespace

ComPtr<IStream> NewMemoryStream(const QByteArray &bytes)
{
    return MakeCom<TZRNMemoryStream>(bytes);
}

QByteArray ReadWholeStream(IStream *stream)
{
    if (!stream)
        return QByteArray();
    quint64 pos = 0, size = 0;
    OleCheck(stream->Seek(0, STREAM_SEEK_CUR, &pos));
    OleCheck(stream->GetSize(&size));
    OleCheck(stream->Seek(0, STREAM_SEEK_SET, nullptr));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    ULONG read = 0;
    OleCheck(stream->Read(out.data(), ULONG(size), &read));
    out.resize(read);
    stream->Seek(qint64(pos), STREAM_SEEK_SET, nullptr);
    return out;
}
