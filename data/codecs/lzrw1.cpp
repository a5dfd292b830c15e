// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/codecs/lzrw1.h"

#include "data/codecs/lzrw1_p.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <limits>
#include <memory>
#include <new>

using Lzrw1Kit::Fail;

namespace {

// These four bytes open a container and pick its decoder, so changing either marker makes existing
// containers unreadable.
constexpr unsigned char s_markerLzrw1KH[4] = {'W', 'R', 'Z', 'L'};
constexpr unsigned char s_markerLzh[4] = {'!', 'H', 'Z', 'L'};

void checkDevices(QIODevice *in, QIODevice *out)
{
    // Null is tested first, so a stream never set ends in the kit's error instead of a null
    // dereference.
    if (!in || !in->isReadable())
        Fail(Lzrw1Kit::s_errInitInput);
    if (!out || !out->isWritable())
        Fail(Lzrw1Kit::s_errInitOutput);
}

// The two working buffers of an operation.
struct TLzrw1Buffers
{
    std::unique_ptr<Lzrw1Kit::TCodecInput> in;
    std::unique_ptr<Lzrw1Kit::TCodecOutput> out;

    TLzrw1Buffers(QIODevice *input, QIODevice *output)
    {
        // Both constructors allocate a vector; running out of memory there becomes the component's
        // own error.
        try {
            in = std::make_unique<Lzrw1Kit::TCodecInput>(input);
            out = std::make_unique<Lzrw1Kit::TCodecOutput>(output);
        } catch (const std::bad_alloc &) {
            Fail(Lzrw1Kit::s_errMemory);
        }
    }
};

qint64 compressDevices(QIODevice *input, QIODevice *output, TCompressMode mode)
{
    checkDevices(input, output);
    // The size goes ahead of the payload, so it must be known before coding starts, which a
    // sequential device cannot offer.
    if (input->isSequential())
        Fail(Lzrw1Kit::s_errInputSize);
    const qint64 size = input->size();
    // The size field is a signed 32-bit number: 2147483647 bytes is the longest input accepted.
    if (size < 0 || size > std::numeric_limits<qint32>::max())
        Fail(Lzrw1Kit::s_errInputSize);
    if (!input->seek(0))
        Fail(Lzrw1Kit::s_errInitInput);

    TLzrw1Buffers io(input, output);
    io.out->Write(mode == TCompressMode::Fast ? s_markerLzrw1KH : s_markerLzh, 4);
    // Low byte first: a size of 1000 (0x3E8) is stored as E8 03 00 00.
    const unsigned char sizeField[4] = {
        static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
        static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
    io.out->Write(sizeField, 4);
    if (mode == TCompressMode::Fast)
        Lzrw1Kit::CompressLzrw1KH(*io.in, size, *io.out);
    else
        Lzrw1Kit::CompressLzh(*io.in, size, *io.out);
    io.out->Flush();
    return io.out->Written();
}

qint64 decompressDevices(QIODevice *input, QIODevice *output)
{
    checkDevices(input, output);
    TLzrw1Buffers io(input, output);
    unsigned char header[8];
    // An input too short for the marker counts as having no header; one that ends inside the size
    // field is a read error.
    if (!io.in->ReadExact(header, 4))
        Fail(Lzrw1Kit::s_errNoHeader);
    const bool fast = std::memcmp(header, s_markerLzrw1KH, 4) == 0;
    if (!fast && std::memcmp(header, s_markerLzh, 4) != 0)
        Fail(Lzrw1Kit::s_errNoHeader);
    if (!io.in->ReadExact(header + 4, 4))
        Fail(Lzrw1Kit::s_errRead);
    // Assembled unsigned, so that shifting the top byte by 24 cannot overflow an int. A top byte
    // of 0x80 or more gives a negative size.
    const qint32 size =
        static_cast<qint32>(std::uint32_t(header[4]) | (std::uint32_t(header[5]) << 8) |
                            (std::uint32_t(header[6]) << 16) | (std::uint32_t(header[7]) << 24));
    if (fast)
        Lzrw1Kit::DecompressLzrw1KH(*io.in, size, *io.out);
    else
        Lzrw1Kit::DecompressLzh(*io.in, size, *io.out);
    io.out->Flush();
    // Reached only on success: after an exception the device stays where the read-ahead left it.
    io.in->Release();
    return io.out->Written();
}

template <typename Op> qint64 runOnFiles(const QString &inputName, const QString &outputName, Op &&op)
{
    // The input is opened first, so a missing input fails before the output is touched.
    QFile input(inputName);
    if (inputName.isEmpty() || !input.open(QIODevice::ReadOnly))
        Fail(Lzrw1Kit::s_errInitInput);
    // Truncating the input itself would lose it.
    const QString canonicalInput = QFileInfo(inputName).canonicalFilePath();
    // Canonical paths resolve links and relative parts. An output that does not exist yet has an
    // empty one, which differs from that of the opened input.
    if (outputName.isEmpty() || QFileInfo(outputName).canonicalFilePath() == canonicalInput)
        Fail(Lzrw1Kit::s_errInitOutput);
    QFile output(outputName);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Fail(Lzrw1Kit::s_errInitOutput);
    try {
        const qint64 written = op(&input, &output);
        // The operation flushed the kit's buffer into QFile; this pushes out QFile's own, while a
        // failure can still remove the file.
        if (!output.flush())
            Fail(Lzrw1Kit::s_errWrite);
        output.close();
        return written;
    } catch (...) {
        output.close();
        output.remove();
        throw;
    }
}

} // namespace

qint64 Tlzrw1::Compress()
{
    if (m_useStream)
        return compressDevices(m_inputStream, m_outputStream, m_mode);
    return runOnFiles(m_inputFile, m_outputFile,
                      [this](QIODevice *in, QIODevice *out) { return compressDevices(in, out, m_mode); });
}

qint64 Tlzrw1::Decompress()
{
    if (m_useStream)
        return decompressDevices(m_inputStream, m_outputStream);
    return runOnFiles(m_inputFile, m_outputFile, decompressDevices);
}
