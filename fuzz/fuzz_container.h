// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/codecs/lzrw1.h"

#include <QtCore/QBuffer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FuzzContainer {

// The component in stream mode over two byte arrays. Answers true with the
// output, or false for the kit's own error; anything else ends the run.
inline bool Run(const QByteArray &input, TCompressMode mode, bool compress, QByteArray &output)
{
    QByteArray in = input;
    output.clear();
    QBuffer inDev(&in), outDev(&output);
    inDev.open(QIODevice::ReadOnly);
    outDev.open(QIODevice::WriteOnly);
    Tlzrw1 z;
    z.SetUseStream(true);
    z.SetInputStream(&inDev);
    z.SetOutputStream(&outDev);
    z.SetCompressMode(mode);
    try {
        const qint64 written = compress ? z.Compress() : z.Decompress();
        if (written != output.size()) {
            std::fprintf(stderr, "answered %lld bytes but wrote %lld\n", static_cast<long long>(written),
                         static_cast<long long>(output.size()));
            std::abort();
        }
        return true;
    } catch (const ELzrw1Exception &) {
        return false;
    }
}

[[noreturn]] inline void Finding(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Three uses of one input: as the size field and payload after the marker;
// as data that must come back unchanged through the method; and as that
// data's container with one byte changed, which must decode or fail cleanly.
inline void FuzzOne(const char *marker, TCompressMode mode, const std::uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QByteArray out;
    if (Run(QByteArray(marker, 4) + bytes, mode, false, out) && size >= 4) {
        std::int32_t expected;
        std::memcpy(&expected, data, 4);
        if (out.size() != expected)
            Finding("decoded a size other than the header's");
    }

    QByteArray packed, back;
    if (!Run(bytes, mode, true, packed))
        Finding("compression failed");
    if (!Run(packed, mode, false, back) || back != bytes)
        Finding("round trip lost data");

    if (size >= 2 && packed.size() > 8) {
        const qsizetype at = 8 + (data[0] | (data[1] << 8)) % (packed.size() - 8);
        packed[at] = static_cast<char>(packed[at] ^ (data[size - 1] | 1));
        Run(packed, mode, false, back);
    }
}

} // namespace FuzzContainer
