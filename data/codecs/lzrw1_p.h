// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/codecs/lzrw1.h"

#include <QtCore/QIODevice>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Shared by the container (lzrw1.cpp) and the two methods (lzrw1kh.cpp, lzh.cpp).
namespace Lzrw1Kit {

// Each operation reads and writes through two buffers of this size.
constexpr int BufferSize = 32784;

inline const char *const s_errNoHeader = "Lzrw1 decompression : input stream contains no valid header !";
inline const char *const s_errSizesKH =
    "Lzrw1 (decompression LZRW1/KH) : Original and compressed sizes do not match !";
inline const char *const s_errSizesLzh =
    "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !";
inline const char *const s_errRead = "Lzrw1 : Error reading from input stream !";
inline const char *const s_errWrite = "Lzrw1 : Error writing to output stream !";
inline const char *const s_errInitInput = "Lzrw1 (de)compression : Failed to initialize input stream !";
inline const char *const s_errInitOutput = "Lzrw1 (de)compression : Failed to initialize output stream !";
inline const char *const s_errInputSize =
    "Lzrw1 compression : Failed to obtain the size of the input stream !";
inline const char *const s_errMemory = "Lzrw1 (de)compression : Failed to get memory for I/O buffers !";
inline const char *const s_errLzhMemory = "Lzrw1 (LZH) : Failed to get memory for the tables !";

[[noreturn]] inline void Fail(const char *text)
{
    throw ELzrw1Exception(QString::fromLatin1(text));
}

// Buffered reading from a borrowed device. Reads ahead; Release() gives the
// unread bytes back to a seekable device so that it stands right after what
// was consumed.
class TCodecInput
{
public:
    explicit TCodecInput(QIODevice *device) : m_device(device), m_buffer(BufferSize) {}

    // The next byte, or -1 at the end of the device.
    int GetByte()
    {
        if (m_pos == m_end && !Fill())
            return -1;
        return m_buffer[m_pos++];
    }
    // Exactly `size` bytes into `out`; false when the device ends first.
    bool ReadExact(unsigned char *out, qsizetype size)
    {
        while (size > 0) {
            if (m_pos == m_end && !Fill())
                return false;
            const qsizetype n = std::min<qsizetype>(size, m_end - m_pos);
            std::memcpy(out, m_buffer.data() + m_pos, static_cast<size_t>(n));
            m_pos += n;
            out += n;
            size -= n;
        }
        return true;
    }
    void Release()
    {
        if (m_end > m_pos && !m_device->isSequential())
            m_device->seek(m_device->pos() - (m_end - m_pos));
        m_pos = m_end = 0;
    }

private:
    bool Fill()
    {
        const qint64 n = m_device->read(reinterpret_cast<char *>(m_buffer.data()), BufferSize);
        if (n <= 0)
            return false;
        m_pos = 0;
        m_end = static_cast<qsizetype>(n);
        return true;
    }

    QIODevice *m_device;
    std::vector<unsigned char> m_buffer;
    qsizetype m_pos = 0, m_end = 0;
};

// Buffered writing to a borrowed device; a short write raises the kit's error.
class TCodecOutput
{
public:
    explicit TCodecOutput(QIODevice *device) : m_device(device), m_buffer(BufferSize) {}

    void PutByte(unsigned char b)
    {
        if (m_used == BufferSize)
            Flush();
        m_buffer[m_used++] = b;
    }
    void Write(const unsigned char *data, qsizetype size)
    {
        while (size > 0) {
            if (m_used == BufferSize)
                Flush();
            const qsizetype n = std::min<qsizetype>(size, BufferSize - m_used);
            std::memcpy(m_buffer.data() + m_used, data, static_cast<size_t>(n));
            m_used += n;
            data += n;
            size -= n;
        }
    }
    void Flush()
    {
        if (m_used > 0 && m_device->write(reinterpret_cast<const char *>(m_buffer.data()), m_used) != m_used)
            Fail(s_errWrite);
        m_written += m_used;
        m_used = 0;
    }
    // Bytes handed to the device so far (call Flush first for the total).
    qint64 Written() const { return m_written; }

private:
    QIODevice *m_device;
    std::vector<unsigned char> m_buffer;
    qsizetype m_used = 0;
    qint64 m_written = 0;
};

// The payloads of the two methods. `size` is the uncompressed size: the
// compressors read exactly that many bytes (fewer raise the read error), the
// decompressors write exactly that many or raise the method's error.
void CompressLzrw1KH(TCodecInput &in, qint64 size, TCodecOutput &out);
void DecompressLzrw1KH(TCodecInput &in, qint64 size, TCodecOutput &out);
void CompressLzh(TCodecInput &in, qint64 size, TCodecOutput &out);
void DecompressLzh(TCodecInput &in, qint64 size, TCodecOutput &out);

} // namespace Lzrw1Kit
