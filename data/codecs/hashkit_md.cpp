// SPDX-License-Identifier: GPL-3.0-or-later
// MD2 (RFC 1319), MD4 (RFC 1320), RIPEMD-128 and the MSB-first CRC-32.
#include "data/codecs/hashkit_p.h"

#include <array>

namespace HashKit {

// The digests here take the whole message in memory, pad it, fold it block by block into a small
// state and return that state as bytes. PadLe64 pads for Md4 and Ripemd128, which read their
// 64-byte blocks through md4Words and turn their four state words into bytes with md4StateBytes.
// Md2 pads by its own rule and mixes bytes through a substitution table. Crc32Msb needs no
// padding, just a lookup table built at compile time. Nothing is kept between calls.
QByteArray PadLe64(const QByteArray &message, unsigned char marker)
{
    QByteArray padded = message;
    padded.append(static_cast<char>(marker));
    // The marker is already counted here: a 55-byte message gets no zeros and ends at 64 bytes,
    // while a 56-byte one stands at 57, takes 63 zeros to reach 120 and ends at 128.
    while (padded.size() % 64 != 56)
        padded.append('\0');
    // The length comes from message because padded has already grown. Three bytes give 24 bits,
    // stored as hex 18 followed by seven zero bytes.
    const std::uint64_t bits = std::uint64_t(message.size()) * 8;
    for (int i = 0; i < 8; ++i)
        padded.append(static_cast<char>(bits >> (8 * i)));
    return padded;
}

namespace {

// The permutation of the bytes made from the digits of pi.
constexpr unsigned char s_md2Subst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243,
    192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,
    103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142,
    187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,
    128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179,
    72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184, 56,  210, 150, 164, 125, 182,
    118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100, 113, 135, 32,  134, 91,  207, 101,
    230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,  97,  105, 52,  64,  126, 15,
    85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,  44,  83,  13,  110,
    133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193, 171, 250,
    36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,
    49,  68,  80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

// The 16 message words of a 64-byte block, little-endian.
std::array<std::uint32_t, 16> md4Words(const unsigned char *block)
{
    std::array<std::uint32_t, 16> x{};
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLe32(block + 4 * i);
    return x;
}

QByteArray md4StateBytes(const std::uint32_t *h, int count)
{
    // The buffer can start unfilled because the loop writes all count * 4 bytes.
    QByteArray out(count * 4, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        StoreLe32(reinterpret_cast<unsigned char *>(out.data()) + 4 * i, h[i]);
    return out;
}

// Entry i is what remains of byte i after eight steps of the polynomial division, which lets
// Crc32Msb consume a whole byte per lookup.
constexpr std::array<std::uint32_t, 256> crc32MsbTable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The byte starts in the top eight bits because this form shifts left. For i = 1 the set
        // bit reaches bit 31 after seven shifts, and the eighth step leaves 0x04C11DB7.
        std::uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint32_t, 256> s_crc32MsbTable = crc32MsbTable();

} // namespace

// Makes two passes: the first folds the padded message into a 16-byte checksum, which becomes one
// more block, and the second mixes all blocks into x, whose first 16 bytes are the digest.
QByteArray Md2(const QByteArray &message)
{
    QByteArray m = message;
    // pad runs from 1 to 16 and is also the value of the added bytes: 5 message bytes get 11 bytes
    // of value 11, and an empty or 16-byte message gets a full block of 16s.
    const int pad = 16 - int(message.size() % 16);
    m.append(QByteArray(pad, static_cast<char>(pad)));

    unsigned char checksum[16] = {};
    // Carried from one block to the next, so the checksum depends on the order of the blocks.
    unsigned char last = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(m.constData());
    for (qsizetype block = 0; block < m.size(); block += 16) {
        for (int j = 0; j < 16; ++j) {
            checksum[j] ^= s_md2Subst[bytes[block + j] ^ last];
            last = checksum[j];
        }
    }
    m.append(reinterpret_cast<const char *>(checksum), 16);

    // The first third carries the result from block to block; the other two are overwritten with
    // the new block and with its XOR with the first third.
    unsigned char x[48] = {};
    // Appending the checksum may have moved the buffer, so the pointer is fetched again.
    bytes = reinterpret_cast<const unsigned char *>(m.constData());
    for (qsizetype block = 0; block < m.size(); block += 16) {
        for (int j = 0; j < 16; ++j) {
            x[16 + j] = bytes[block + j];
            x[32 + j] = x[16 + j] ^ x[j];
        }
        unsigned t = 0;
        for (int round = 0; round < 18; ++round) {
            // The new value of one byte selects the table entry for the next, so the 48 bytes must
            // be visited in order.
            for (unsigned char &v : x) {
                v ^= s_md2Subst[t];
                t = v;
            }
            // Keeps t inside the 256-entry table: 250 in round 10 gives 260, which wraps to 4.
            t = (t + round) & 0xFF;
        }
    }
    return QByteArray(reinterpret_cast<const char *>(x), 16);
}

// Runs 48 steps per block in three rounds, which differ in mixing function, word order, shifts and
// constant. An empty message still gives one block, made of padding alone.
QByteArray Md4(const QByteArray &message)
{
    std::uint32_t h[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    const QByteArray padded = PadLe64(message, 0x80);
    // The word orders of the second and third rounds; the first takes the words as they come.
    static constexpr int order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static constexpr int shifts[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
    for (qsizetype off = 0; off < padded.size(); off += 64) {
        const auto x = md4Words(reinterpret_cast<const unsigned char *>(padded.constData()) + off);
        // The steps work on a copy because the old state is added back after them.
        std::uint32_t v[4] = {h[0], h[1], h[2], h[3]};
        for (int step = 0; step < 48; ++step) {
            // The register written turns a, d, c, b, a, ...; the other three follow it.
            std::uint32_t &a = v[(4 - step % 4) % 4];
            // In step 1 a is v[3], b is v[0], c is v[1] and d is v[2]. These three are copies,
            // while a is a reference, so the step's result lands in v.
            const std::uint32_t b = v[(5 - step % 4) % 4], c = v[(6 - step % 4) % 4],
                                d = v[(7 - step % 4) % 4];
            const int round = step / 16, i = step % 16;
            std::uint32_t f, k;
            if (round == 0) {
                // Takes the bits of c where b is 1 and those of d where b is 0.
                f = (b & c) | (~b & d);
                k = x[i];
            } else if (round == 1) {
                // A result bit is 1 when at least two of the three inputs have it set.
                f = (b & c) | (b & d) | (c & d);
                k = x[order2[i]] + 0x5A827999u;
            } else {
                f = b ^ c ^ d;
                k = x[order3[i]] + 0x6ED9EBA1u;
            }
            // The sum wraps modulo 2^32. Step 21 is round 1 with i = 5, so it rotates by
            // shifts[1][1], which is 5.
            a = Rotl32(a + f + k, shifts[round][i % 4]);
        }
        for (int i = 0; i < 4; ++i)
            h[i] += v[i];
    }
    return md4StateBytes(h, 4);
}

// Sends each block through two separate lines of 64 steps that start from the same state, then
// crosses their results into h.
QByteArray Ripemd128(const QByteArray &message)
{
    // Indexed by step. Each run of 16 entries names all 16 words once, so a round uses the whole
    // block.
    static constexpr unsigned char wordLeft[64] = {
        0,  1,  2,  3,  4, 5, 6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 7,  4, 13, 1, 10, 6,
        15, 3,  12, 0,  9, 5, 2,  14, 11, 8, 3,  10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,
        13, 11, 5,  12, 1, 9, 11, 10, 0,  8, 12, 4,  13, 3,  7,  15, 14, 5, 6,  2};
    static constexpr unsigned char wordRight[64] = {
        5,  14, 7,  0,  9, 2,  11, 4, 13, 6,  15, 8, 1, 10, 3, 12, 6, 11, 3,  7, 0,  13,
        5,  10, 14, 15, 8, 12, 4,  9, 1,  2,  15, 5, 1, 3,  7, 14, 6, 9,  11, 8, 12, 2,
        10, 0,  4,  13, 8, 6,  4,  1, 3,  11, 15, 0, 5, 12, 2, 13, 9, 7,  10, 14};
    static constexpr unsigned char shiftLeft[64] = {
        11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6, 7,  9,  8, 7,  6,  8,  13, 11, 9,
        7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6, 7,  14, 9, 13, 15, 14, 8,  13, 6,
        5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9, 14, 5,  6, 8,  6,  5,  12};
    static constexpr unsigned char shiftRight[64] = {
        8,  9,  9, 11, 13, 15, 15, 5,  7,  7,  8, 11, 14, 14, 12, 6, 9,  13, 15, 7,  12, 8,
        9,  11, 7, 7,  12, 7,  6,  15, 13, 11, 9, 7,  15, 11, 8,  6, 6,  14, 12, 13, 5,  14,
        13, 13, 7, 5,  15, 5,  8,  11, 14, 14, 6, 14, 6,  9,  12, 9, 12, 5,  15, 8};
    static constexpr std::uint32_t constLeft[4] = {0, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
    static constexpr std::uint32_t constRight[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0};
    auto fn = [](int which, std::uint32_t x, std::uint32_t y, std::uint32_t z) -> std::uint32_t {
        switch (which) {
        case 0:
            return x ^ y ^ z;
        case 1:
            return (x & y) | (~x & z);
        case 2:
            return (x | ~y) ^ z;
        default:
            return (x & z) | (y & ~z);
        }
    };

    std::uint32_t h[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    const QByteArray padded = PadLe64(message, 0x80);
    for (qsizetype off = 0; off < padded.size(); off += 64) {
        const auto x = md4Words(reinterpret_cast<const unsigned char *>(padded.constData()) + off);
        std::uint32_t l[4] = {h[0], h[1], h[2], h[3]}, r[4] = {h[0], h[1], h[2], h[3]};
        for (int j = 0; j < 64; ++j) {
            const int round = j / 16;
            // The new word is computed before the shift below, which overwrites its inputs.
            std::uint32_t t =
                Rotl32(l[0] + fn(round, l[1], l[2], l[3]) + x[wordLeft[j]] + constLeft[round], shiftLeft[j]);
            // The order matters: a word is read before it is overwritten, and t goes in last.
            l[0] = l[3], l[3] = l[2], l[2] = l[1], l[1] = t;
            // The right line takes the mixing functions in reverse, 3 down to 0, while the left
            // goes from 0 to 3.
            t = Rotl32(r[0] + fn(3 - round, r[1], r[2], r[3]) + x[wordRight[j]] + constRight[round],
                       shiftRight[j]);
            r[0] = r[3], r[3] = r[2], r[2] = r[1], r[1] = t;
        }
        // The new h[0] waits in t because the old h[0] is still needed for h[3].
        const std::uint32_t t = h[1] + l[2] + r[3];
        h[1] = h[2] + l[3] + r[0];
        h[2] = h[3] + l[0] + r[1];
        h[3] = h[0] + l[1] + r[2];
        h[0] = t;
    }
    return md4StateBytes(h, 4);
}

// An empty message gives 0, the inverse of the starting value.
std::uint32_t Crc32Msb(const QByteArray &message)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    // The register's top byte, XORed with the message byte, selects the entry while the shift
    // drops that byte. A first byte of 0 selects entry 255.
    for (const char ch : message)
        crc = (crc << 8) ^ s_crc32MsbTable[((crc >> 24) ^ static_cast<unsigned char>(ch)) & 0xFF];
    return ~crc;
}

} // namespace HashKit
