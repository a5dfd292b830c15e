// SPDX-License-Identifier: GPL-3.0-or-later
// LZRW1/KH: the input in chunks of 32768 bytes, each chunk one block of a
// 2-byte length and the coded (or stored) chunk. The sequence ends with the
// first block of a chunk shorter than 32768 bytes, so it always ends with a
// short block (an empty chunk is the single byte 128).
#include "data/codecs/lzrw1_p.h"

#include <array>

namespace Lzrw1Kit {

namespace {

constexpr int s_khChunk = 32768;
constexpr unsigned char s_khStored = 128, s_khCoded = 64;
constexpr std::uint16_t s_khEmpty = 0xFFFF;
constexpr int s_khMaxRun = 4095, s_khMinRun = 16, s_khMaxCopy = 18, s_khMinCopy = 3, s_khMaxOffset = 4095;

using TKhHashTable = std::array<std::uint16_t, 4096>;

// Codes one chunk into `dst` (BufferSize bytes: the coder overshoots the
// chunk's length by at most 6 bytes before it falls back to storing) and
// answers the block's length.
int khCompressChunk(const unsigned char *src, int size, unsigned char *dst, TKhHashTable &hash)
{
    hash.fill(s_khEmpty);
    auto at = [&](int i) -> unsigned { return i < size ? src[i] : 0u; };
    dst[0] = s_khCoded;
    int x = 0, y = 3, z = 1, bit = 0;
    std::uint32_t command = 0;
    while (x < size && y <= size) {
        if (bit > 15) {
            dst[z] = static_cast<unsigned char>(command >> 8);
            dst[z + 1] = static_cast<unsigned char>(command);
            z = y;
            bit = 0;
            y += 2;
        }
        int run = 1;
        while (run < s_khMaxRun && x + run < size && src[x + run] == src[x])
            ++run;
        if (run >= s_khMinRun) {
            dst[y] = 0;
            dst[y + 1] = static_cast<unsigned char>((run - s_khMinRun) >> 8);
            dst[y + 2] = static_cast<unsigned char>(run - s_khMinRun);
            dst[y + 3] = src[x];
            y += 4;
            x += run;
            command = (command << 1) | 1;
        } else {
            const unsigned key = ((((((at(x) << 4) ^ at(x + 1)) << 4) ^ at(x + 2)) * 40543u) >> 4) & 0x0FFF;
            const int pos = hash[key];
            int length = 0;
            if (pos != s_khEmpty && x - pos <= s_khMaxOffset) {
                while (length < s_khMaxCopy && x + length < size && src[x + length] == src[pos + length])
                    ++length;
            }
            hash[key] = static_cast<std::uint16_t>(x);
            if (length >= s_khMinCopy) {
                const unsigned item = (unsigned(x - pos) << 4) + unsigned(length - s_khMinCopy);
                dst[y] = static_cast<unsigned char>(item >> 8);
                dst[y + 1] = static_cast<unsigned char>(item);
                y += 2;
                x += length;
                command = (command << 1) | 1;
            } else {
                dst[y++] = src[x++];
                command <<= 1;
            }
        }
        ++bit;
    }
    command <<= 16 - bit;
    dst[z] = static_cast<unsigned char>(command >> 8);
    dst[z + 1] = static_cast<unsigned char>(command);
    if (y > size) {
        dst[0] = s_khStored;
        std::memcpy(dst + 1, src, static_cast<size_t>(size));
        y = size + 1;
    }
    return y;
}

// Decodes one block into `dst` (s_khChunk bytes) and answers the number of
// bytes, or -1 for a block no coder writes: an unknown flag, an item cut off
// by the block's end, a copy reaching before the block's output or output
// beyond one chunk.
int khDecompressBlock(const unsigned char *src, int size, unsigned char *dst)
{
    if (size < 1)
        return -1;
    if (src[0] == s_khStored) {
        if (size - 1 > s_khChunk)
            return -1;
        std::memcpy(dst, src + 1, static_cast<size_t>(size - 1));
        return size - 1;
    }
    if (src[0] != s_khCoded || size < 3)
        return -1;
    int x = 3, y = 0, bit = 16;
    unsigned command = (unsigned(src[1]) << 8) | src[2];
    while (x < size) {
        if (bit == 0) {
            if (x + 2 > size)
                return -1;
            command = (unsigned(src[x]) << 8) | src[x + 1];
            x += 2;
            bit = 16;
            if (x == size)
                break;
        }
        if ((command & 0x8000) == 0) {
            if (y >= s_khChunk)
                return -1;
            dst[y++] = src[x++];
        } else {
            if (x + 2 > size)
                return -1;
            const int offset = (int(src[x]) << 4) | (src[x + 1] >> 4);
            if (offset == 0) { // a run: 0, length - 16 (16 bits), the byte
                if (x + 4 > size)
                    return -1;
                const int run = ((int(src[x + 1]) << 8) | src[x + 2]) + s_khMinRun;
                if (run > s_khChunk - y)
                    return -1;
                std::memset(dst + y, src[x + 3], static_cast<size_t>(run));
                y += run;
                x += 4;
            } else {
                const int length = (src[x + 1] & 0x0F) + s_khMinCopy;
                if (offset > y || length > s_khChunk - y)
                    return -1;
                for (int k = 0; k < length; ++k, ++y) // byte by byte: the copy may overlap itself
                    dst[y] = dst[y - offset];
                x += 2;
            }
        }
        command <<= 1;
        --bit;
    }
    return y;
}

} // namespace

void CompressLzrw1KH(TCodecInput &in, qint64 size, TCodecOutput &out)
{
    std::vector<unsigned char> chunk(BufferSize), block(BufferSize);
    TKhHashTable hash;
    qint64 left = size;
    for (;;) {
        const int n = static_cast<int>(std::min<qint64>(left, s_khChunk));
        if (!in.ReadExact(chunk.data(), n))
            Fail(s_errRead);
        left -= n;
        const int length = khCompressChunk(chunk.data(), n, block.data(), hash);
        const unsigned char prefix[2] = {static_cast<unsigned char>(length),
                                         static_cast<unsigned char>(length >> 8)};
        out.Write(prefix, 2);
        out.Write(block.data(), length);
        if (n < s_khChunk)
            break;
    }
}

void DecompressLzrw1KH(TCodecInput &in, qint64 size, TCodecOutput &out)
{
    if (size < 0)
        Fail(s_errSizesKH);
    std::vector<unsigned char> block(BufferSize), chunk(BufferSize);
    qint64 total = 0;
    for (;;) {
        unsigned char prefix[2];
        if (!in.ReadExact(prefix, 2))
            Fail(s_errRead);
        const int length = prefix[0] | (prefix[1] << 8);
        if (length > s_khChunk + 1) // longer than any stored chunk
            Fail(s_errSizesKH);
        if (!in.ReadExact(block.data(), length))
            Fail(s_errRead);
        const int n = khDecompressBlock(block.data(), length, chunk.data());
        if (n < 0 || n > size - total)
            Fail(s_errSizesKH);
        out.Write(chunk.data(), n);
        total += n;
        if (n < s_khChunk)
            break;
    }
    if (total != size)
        Fail(s_errSizesKH);
}

} // namespace Lzrw1Kit
