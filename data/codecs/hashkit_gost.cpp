// SPDX-License-Identifier: GPL-3.0-or-later
// GOST R 34.11-94 over the GOST 28147-89 cipher, with the test parameter set
// of the standard. Values of 256 bits are kept as 32 bytes, least significant
// first; the message is read the same way.
#include "data/codecs/hashkit_p.h"

#include <array>
#include <cstring>
#include <utility>

namespace HashKit {

namespace {

using TGostBlock = std::array<unsigned char, 32>;

// The test parameter set: row i substitutes the i-th 4-bit group, lowest first.
constexpr unsigned char s_gostSbox[8][16] = {{4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
                                             {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
                                             {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
                                             {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
                                             {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
                                             {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
                                             {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
                                             {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12}};

// The key generation constant C3 (C2 and C4 are zero), least significant byte first.
constexpr TGostBlock s_gostC3 = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF,
                                 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00,
                                 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF};

std::uint32_t gostRoundFunction(std::uint32_t x)
{
    std::uint32_t y = 0;
    for (int i = 0; i < 8; ++i)
        y |= std::uint32_t(s_gostSbox[i][(x >> (4 * i)) & 0xF]) << (4 * i);
    return Rotl32(y, 11);
}

// One 64-bit block through the 32 rounds of GOST 28147-89 (key words k0..k7
// three times, then k7..k0).
void gostEncrypt(const TGostBlock &key, const unsigned char *in, unsigned char *out)
{
    std::uint32_t k[8];
    for (int i = 0; i < 8; ++i)
        k[i] = LoadLe32(key.data() + 4 * i);
    std::uint32_t n1 = LoadLe32(in), n2 = LoadLe32(in + 4);
    for (int round = 0; round < 32; ++round) {
        const std::uint32_t subkey = round < 24 ? k[round % 8] : k[7 - round % 8];
        n2 ^= gostRoundFunction(n1 + subkey);
        std::swap(n1, n2);
    }
    // The last round does not swap the halves.
    StoreLe32(out, n2);
    StoreLe32(out + 4, n1);
}

// A(y4|y3|y2|y1) = (y1 ^ y2)|y4|y3|y2 on 64-bit parts.
TGostBlock gostA(const TGostBlock &y)
{
    TGostBlock r;
    for (int i = 0; i < 24; ++i)
        r[i] = y[i + 8];
    for (int i = 0; i < 8; ++i)
        r[24 + i] = y[i] ^ y[8 + i];
    return r;
}

// P: byte i + 4k of the result is byte 8i + k of the argument.
TGostBlock gostP(const TGostBlock &y)
{
    TGostBlock r;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 8; ++k)
            r[i + 4 * k] = y[8 * i + k];
    return r;
}

// psi on sixteen 16-bit words: shifts them down by one and puts
// w0 ^ w1 ^ w2 ^ w3 ^ w12 ^ w15 on top.
void gostPsi(TGostBlock &y)
{
    const unsigned char lo = y[0] ^ y[2] ^ y[4] ^ y[6] ^ y[24] ^ y[30];
    const unsigned char hi = y[1] ^ y[3] ^ y[5] ^ y[7] ^ y[25] ^ y[31];
    std::memmove(y.data(), y.data() + 2, 30);
    y[30] = lo;
    y[31] = hi;
}

TGostBlock gostXor(const TGostBlock &a, const TGostBlock &b)
{
    TGostBlock r;
    for (int i = 0; i < 32; ++i)
        r[i] = a[i] ^ b[i];
    return r;
}

// The step function: H' = psi^61(H ^ psi(M ^ psi^12(S))), S the four parts of H
// each encrypted under its key from H and M.
void gostStep(TGostBlock &h, const TGostBlock &m)
{
    TGostBlock keys[4];
    TGostBlock u = h, v = m;
    keys[0] = gostP(gostXor(u, v));
    for (int j = 1; j < 4; ++j) {
        u = gostA(u);
        if (j == 2)
            u = gostXor(u, s_gostC3);
        v = gostA(gostA(v));
        keys[j] = gostP(gostXor(u, v));
    }
    TGostBlock s;
    for (int i = 0; i < 4; ++i)
        gostEncrypt(keys[i], h.data() + 8 * i, s.data() + 8 * i);
    for (int i = 0; i < 12; ++i)
        gostPsi(s);
    s = gostXor(s, m);
    gostPsi(s);
    s = gostXor(s, h);
    for (int i = 0; i < 61; ++i)
        gostPsi(s);
    h = s;
}

void gostAdd(TGostBlock &sum, const TGostBlock &m)
{
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        carry += unsigned(sum[i]) + m[i];
        sum[i] = static_cast<unsigned char>(carry);
        carry >>= 8;
    }
}

} // namespace

QByteArray Gost94(const QByteArray &message)
{
    TGostBlock h{}, sum{}, block{};
    const auto *bytes = reinterpret_cast<const unsigned char *>(message.constData());
    const qsizetype size = message.size();
    qsizetype off = 0;
    for (; off + 32 <= size; off += 32) {
        std::memcpy(block.data(), bytes + off, 32);
        gostStep(h, block);
        gostAdd(sum, block);
    }
    if (off < size) { // the last part, padded with zeros
        block.fill(0);
        std::memcpy(block.data(), bytes + off, size_t(size - off));
        gostStep(h, block);
        gostAdd(sum, block);
    }
    TGostBlock length{};
    const std::uint64_t bits = std::uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bits >> (8 * i));
    gostStep(h, length);
    gostStep(h, sum);
    return QByteArray(reinterpret_cast<const char *>(h.data()), 32);
}

} // namespace HashKit
