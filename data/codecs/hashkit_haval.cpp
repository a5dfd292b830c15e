// SPDX-License-Identifier: GPL-3.0-or-later
// HAVAL with 3 passes and its five output lengths (Zheng, Pieprzyk, Seberry, 1992).
#include "data/codecs/hashkit_p.h"

namespace HashKit {

namespace {

// The message word used by each step of passes 2 and 3 (pass 1 takes them in order).
constexpr unsigned char s_havalOrder[2][32] = {
    {5,  14, 26, 18, 11, 28, 7,  16, 0,  23, 20, 22, 1, 10, 4,  8,
     30, 3,  21, 9,  17, 24, 29, 6,  19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9,  4, 20, 28, 17, 8,  22, 29, 14, 25, 12, 24, 30, 16, 26,
     31, 15, 7, 3,  1,  0,  18, 27, 13, 6,  21, 10, 23, 11, 5,  2}};

// The fraction of pi: the first eight words are the initial state, the next 64
// the constants of passes 2 and 3.
constexpr std::uint32_t s_havalPi[72] = {
    0x243F6A88u, 0x85A308D3u, 0x13198A2Eu, 0x03707344u, 0xA4093822u, 0x299F31D0u, 0x082EFA98u, 0xEC4E6C89u,
    0x452821E6u, 0x38D01377u, 0xBE5466CFu, 0x34E90C6Cu, 0xC0AC29B7u, 0xC97C50DDu, 0x3F84D5B5u, 0xB5470917u,
    0x9216D5D9u, 0x8979FB1Bu, 0xD1310BA6u, 0x98DFB5ACu, 0x2FFD72DBu, 0xD01ADFB7u, 0xB8E1AFEDu, 0x6A267E96u,
    0xBA7C9045u, 0xF12C7F99u, 0x24A19947u, 0xB3916CF7u, 0x0801F2E2u, 0x858EFC16u, 0x636920D8u, 0x71574E69u,
    0xA458FEA3u, 0xF4933D7Eu, 0x0D95748Fu, 0x728EB658u, 0x718BCD58u, 0x82154AEEu, 0x7B54A41Du, 0xC25A59B5u,
    0x9C30D539u, 0x2AF26013u, 0xC5D1B023u, 0x286085F0u, 0xCA417918u, 0xB8DB38EFu, 0x8E79DCB0u, 0x603A180Eu,
    0x6C9E0E8Bu, 0xB01E8A3Eu, 0xD71577C1u, 0xBD314B27u, 0x78AF2FDAu, 0x55605C60u, 0xE65525F3u, 0xAA55AB94u,
    0x57489862u, 0x63E81440u, 0x55CA396Au, 0x2AAB10B6u, 0xB4CC5C34u, 0x1141E8CEu, 0xA15486AFu, 0x7C72E993u,
    0xB3EE1411u, 0x636FBC2Au, 0x2BA9C55Du, 0x741831F6u, 0xCE5C3E16u, 0x9B87931Eu, 0xAFD6BA33u, 0x6C24CF5Cu};

// The Boolean functions, with their arguments named x6 .. x0 as in the definition.
inline std::uint32_t havalF1(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                             std::uint32_t x2, std::uint32_t x1, std::uint32_t x0)
{
    // AND distributes over XOR, so x1 & (x0 ^ x4) covers the two products x0x1 and x1x4 with one
    // AND.
    return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
}
inline std::uint32_t havalF2(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                             std::uint32_t x2, std::uint32_t x1, std::uint32_t x0)
{
    // The term x1 & ~x3 equals x1 ^ x1x3; multiplied by x2 it yields both x1x2 and x1x2x3.
    return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
}
inline std::uint32_t havalF3(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                             std::uint32_t x2, std::uint32_t x1, std::uint32_t x0)
{
    return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
}

// Mixes one 128-byte block into the state: 96 steps in three passes on a working copy, which is
// then added to the old state. The block must have 128 readable bytes.
void havalBlock(std::uint32_t state[8], const unsigned char *block)
{
    std::uint32_t w[32];
    for (int i = 0; i < 32; ++i)
        w[i] = LoadLe32(block + 4 * i);
    std::uint32_t t[8];
    for (int i = 0; i < 8; ++i)
        t[i] = state[i];
    for (int pass = 0; pass < 3; ++pass) {
        // The roles rotate instead of the data: step 0 writes t[7], step 1 writes t[6] and reads
        // the fresh t[7] as its x0. The mask also wraps negative indexes, as (0 - 1) & 7 = 7.
        // Since 32 is a multiple of 8, each pass starts with the roles back in place, having
        // written every word four times.
        for (int step = 0; step < 32; ++step) {
            // Step j writes x7 = t[7 - j mod 8]; x_k is t[(k - j) mod 8].
            auto x = [&](int k) -> std::uint32_t & { return t[(k - step) & 7]; };
            std::uint32_t f;
            if (pass == 0) // phi(3,1)
                f = havalF1(x(1), x(0), x(3), x(5), x(6), x(2), x(4));
            else if (pass == 1) // phi(3,2)
                f = havalF2(x(4), x(2), x(1), x(0), x(5), x(3), x(6));
            else // phi(3,3)
                f = havalF3(x(6), x(1), x(2), x(3), x(4), x(5), x(0));
            const std::uint32_t word = pass == 0 ? w[step] : w[s_havalOrder[pass - 1][step]];
            // Skips the eight words of initial state: pass 1 takes entries 8 to 39, pass 2 entries
            // 40 to 71. Pass 0 adds no constant.
            const std::uint32_t k = pass == 0 ? 0 : s_havalPi[8 + 32 * (pass - 1) + step];
            // No Boolean function reads x(7), so f depends on the seven other words and the old
            // x(7) enters only through its own rotation. Sums wrap modulo 2^32.
            x(7) = Rotr32(f, 7) + Rotr32(x(7), 11) + word + k;
        }
    }
    // Adding the old state chains the blocks: the result is the starting state of the next call.
    for (int i = 0; i < 8; ++i)
        state[i] += t[i];
}

// Folds the eight words of the state into the shorter outputs.
void havalTailor(std::uint32_t h[8], int bits)
{
    std::uint32_t temp;
    // Each case reads only the words that will be dropped and adds to the ones that are kept, so
    // no addition disturbs a later one. With 160 bits, h[5] to h[7] are folded into h[0] to h[4].
    switch (bits) {
    case 128:
        temp = (h[7] & 0x000000FFu) | (h[6] & 0xFF000000u) | (h[5] & 0x00FF0000u) | (h[4] & 0x0000FF00u);
        // The rotation puts the byte of h[7] on top, followed by those of h[6], h[5] and h[4]. The
        // next two sums do the same with 16 and 24; the last needs none, its h[7] byte being on
        // top already.
        h[0] += Rotr32(temp, 8);
        temp = (h[7] & 0x0000FF00u) | (h[6] & 0x000000FFu) | (h[5] & 0xFF000000u) | (h[4] & 0x00FF0000u);
        h[1] += Rotr32(temp, 16);
        temp = (h[7] & 0x00FF0000u) | (h[6] & 0x0000FF00u) | (h[5] & 0x000000FFu) | (h[4] & 0xFF000000u);
        h[2] += Rotr32(temp, 24);
        temp = (h[7] & 0xFF000000u) | (h[6] & 0x00FF0000u) | (h[5] & 0x0000FF00u) | (h[4] & 0x000000FFu);
        h[3] += temp;
        break;
    case 160:
        // Takes 6 bits of h[7], 7 of h[6] and 6 of h[5]. Rotating by 19 brings bits 19-24 to 0-5,
        // bits 25-31 to 6-12 and bits 0-5 to 13-18, a single 19-bit number.
        temp = (h[7] & 0x3Fu) | (h[6] & (0x7Fu << 25)) | (h[5] & (0x3Fu << 19));
        h[0] += Rotr32(temp, 19);
        temp = (h[7] & (0x3Fu << 6)) | (h[6] & 0x3Fu) | (h[5] & (0x7Fu << 25));
        h[1] += Rotr32(temp, 25);
        temp = (h[7] & (0x7Fu << 12)) | (h[6] & (0x3Fu << 6)) | (h[5] & 0x3Fu);
        h[2] += temp;
        temp = (h[7] & (0x3Fu << 19)) | (h[6] & (0x7Fu << 12)) | (h[5] & (0x3Fu << 6));
        h[3] += temp >> 6;
        temp = (h[7] & (0x7Fu << 25)) | (h[6] & (0x3Fu << 19)) | (h[5] & (0x7Fu << 12));
        h[4] += temp >> 12;
        break;
    case 192:
        // Two words are spread over six here, in fields of 5 or 6 bits; this sum gets 6 bits of
        // h[6] below 5 bits of h[7].
        temp = (h[7] & 0x1Fu) | (h[6] & (0x3Fu << 26));
        h[0] += Rotr32(temp, 26);
        temp = (h[7] & (0x1Fu << 5)) | (h[6] & 0x1Fu);
        h[1] += temp;
        temp = (h[7] & (0x3Fu << 10)) | (h[6] & (0x1Fu << 5));
        h[2] += temp >> 5;
        temp = (h[7] & (0x1Fu << 16)) | (h[6] & (0x3Fu << 10));
        h[3] += temp >> 10;
        temp = (h[7] & (0x1Fu << 21)) | (h[6] & (0x1Fu << 16));
        h[4] += temp >> 16;
        temp = (h[7] & (0x3Fu << 26)) | (h[6] & (0x1Fu << 21));
        h[5] += temp >> 21;
        break;
    case 224:
        // h[7] is cut from the top into fields of 5, 5, 4, 5, 4, 5 and 4 bits, 32 in all, so each
        // of its bits is used once.
        h[0] += (h[7] >> 27) & 0x1F;
        h[1] += (h[7] >> 22) & 0x1F;
        h[2] += (h[7] >> 18) & 0x0F;
        h[3] += (h[7] >> 13) & 0x1F;
        h[4] += (h[7] >> 9) & 0x0F;
        h[5] += (h[7] >> 4) & 0x1F;
        h[6] += h[7] & 0x0F;
        break;
    // 256 bits keep all eight words, so nothing is folded.
    default:
        break;
    }
}

} // namespace

QByteArray Haval3(const QByteArray &message, int bits)
{
    constexpr int version = 1, passes = 3;
    std::uint32_t h[8];
    for (int i = 0; i < 8; ++i)
        h[i] = s_havalPi[i];

    // Padding: 0x01, zeros up to 118 mod 128, then the version, passes and
    // output length, and the bit count as 64 bits little-endian.
    QByteArray m = message;
    // The marker is appended even to an empty message. A message of 117 bytes then needs no zeros
    // and fits one block, while 118 bytes run on to 246 and take two; the ten bytes added below
    // complete the block.
    m.append('\x01');
    while (m.size() % 128 != 118)
        m.append('\0');
    // For 128 bits these two bytes are 0x19 and 0x20. As the output length is hashed too, a
    // shorter digest is not just a cut or folded longer one.
    m.append(static_cast<char>(((bits & 0x3) << 6) | (passes << 3) | version));
    m.append(static_cast<char>((bits >> 2) & 0xFF));
    // Counts the original message, not the padded copy.
    const std::uint64_t count = std::uint64_t(message.size()) * 8;
    for (int i = 0; i < 8; ++i)
        m.append(static_cast<char>(count >> (8 * i)));

    for (qsizetype off = 0; off < m.size(); off += 128)
        havalBlock(h, reinterpret_cast<const unsigned char *>(m.constData()) + off);
    havalTailor(h, bits);

    QByteArray out(bits / 8, Qt::Uninitialized);
    // Writes the first bits / 32 words, lowest byte first: 160 bits give five words, 20 bytes.
    for (int i = 0; i < bits / 32; ++i)
        StoreLe32(reinterpret_cast<unsigned char *>(out.data()) + 4 * i, h[i]);
    return out;
}

} // namespace HashKit
