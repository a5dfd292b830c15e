// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>

#include <cstdint>

// The digests that OpenSSL 3 does not offer (or offers only through its legacy
// provider), written from their published definitions. Each takes the whole
// message and answers the digest's bytes in the algorithm's standard order.
// Pure functions: safe from any thread.
namespace HashKit {

QByteArray Md2(const QByteArray &message);
QByteArray Md4(const QByteArray &message);
QByteArray Ripemd128(const QByteArray &message);
// HAVAL with 3 passes; bits is 128, 160, 192, 224 or 256.
QByteArray Haval3(const QByteArray &message, int bits);
// Tiger with 3 passes (the original padding with 0x01); bytes is 16, 20 or 24:
// the shorter forms are the first bytes of the 192-bit digest.
QByteArray Tiger3(const QByteArray &message, int bytes);
// GOST R 34.11-94 with the test parameter set of the standard, the digest as
// the little-endian bytes of the final hash value.
QByteArray Gost94(const QByteArray &message);
// CRC-32 in its most-significant-bit-first form (polynomial 0x04C11DB7, initial
// value and final inversion all ones), as BZIP2 computes it.
std::uint32_t Crc32Msb(const QByteArray &message);

inline std::uint32_t Rotl32(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}
inline std::uint32_t Rotr32(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}
inline std::uint32_t LoadLe32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
inline void StoreLe32(unsigned char *p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The Merkle-Damgard padding that MD4, RIPEMD and Tiger share: the message,
// one marker byte, zeros up to 56 mod 64, then the bit length as 64 bits
// little-endian.
QByteArray PadLe64(const QByteArray &message, unsigned char marker);

} // namespace HashKit
