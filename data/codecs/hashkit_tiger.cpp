// SPDX-License-Identifier: GPL-3.0-or-later
// Tiger with 3 passes (Anderson, Biham, 1996). The four S-boxes are generated
// by the authors' published procedure instead of being carried as 8 KB of
// constants; the generation runs once, on first use.
#include "data/codecs/hashkit_p.h"

#include <array>

namespace HashKit {

namespace {

using TTigerBoxes = std::array<std::uint64_t, 1024>;

// Byte 0 is the least significant. The result is at most 255, so adding 0, 256, 512 or 768 picks a
// row in one of the four boxes that share the array.
inline std::uint64_t tigerByte(std::uint64_t v, int i)
{
    return (v >> (8 * i)) & 0xFF;
}

// Mixes one message word into c, then changes a through the even bytes of c and b through the odd
// ones, using the boxes in opposite order. Arithmetic wraps modulo 2^64.
inline void tigerRound(const TTigerBoxes &t, std::uint64_t &a, std::uint64_t &b, std::uint64_t &c,
                       std::uint64_t x, std::uint64_t mul)
{
    // Must come first, since all eight lookups index with the new c.
    c ^= x;
    a -= t[tigerByte(c, 0)] ^ t[256 + tigerByte(c, 2)] ^ t[512 + tigerByte(c, 4)] ^ t[768 + tigerByte(c, 6)];
    b += t[768 + tigerByte(c, 1)] ^ t[512 + tigerByte(c, 3)] ^ t[256 + tigerByte(c, 5)] ^ t[tigerByte(c, 7)];
    b *= mul;
}

// Uses the eight words once each; the argument order rotates, so the registers take turns in the
// three roles of tigerRound.
inline void tigerPass(const TTigerBoxes &t, std::uint64_t &a, std::uint64_t &b, std::uint64_t &c,
                      const std::uint64_t x[8], std::uint64_t mul)
{
    tigerRound(t, a, b, c, x[0], mul);
    tigerRound(t, b, c, a, x[1], mul);
    tigerRound(t, c, a, b, x[2], mul);
    tigerRound(t, a, b, c, x[3], mul);
    tigerRound(t, b, c, a, x[4], mul);
    tigerRound(t, c, a, b, x[5], mul);
    tigerRound(t, a, b, c, x[6], mul);
    tigerRound(t, b, c, a, x[7], mul);
}

// Changes the words in place between passes, so the next pass sees different ones. Lines build on
// results from earlier lines, so their order is fixed.
inline void tigerSchedule(std::uint64_t x[8])
{
    x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ull;
    x[1] ^= x[0];
    x[2] += x[1];
    // The complement is taken before the shift, so the 19 vacated low bits are 0.
    x[3] -= x[2] ^ ((~x[1]) << 19);
    x[4] ^= x[3];
    x[5] += x[4];
    x[6] -= x[5] ^ ((~x[4]) >> 23);
    x[7] ^= x[6];
    x[0] += x[7];
    x[1] -= x[0] ^ ((~x[7]) << 19);
    x[2] ^= x[1];
    x[3] += x[2];
    x[4] -= x[3] ^ ((~x[2]) >> 23);
    x[5] ^= x[4];
    x[6] += x[5];
    x[7] -= x[6] ^ 0x0123456789ABCDEFull;
}

void tigerCompress(const TTigerBoxes &t, std::uint64_t state[3], const unsigned char *block)
{
    std::uint64_t x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = std::uint64_t(LoadLe32(block + 8 * i)) | (std::uint64_t(LoadLe32(block + 8 * i + 4)) << 32);
    // The passes change these copies; the old state is needed for the final combination.
    std::uint64_t a = state[0], b = state[1], c = state[2];
    tigerPass(t, a, b, c, x, 5);
    tigerSchedule(x);
    // The registers also rotate from pass to pass, and the multiplier goes from 5 to 7 to 9.
    tigerPass(t, c, a, b, x, 7);
    tigerSchedule(x);
    tigerPass(t, b, c, a, x, 9);
    state[0] = a ^ state[0];
    state[1] = b - state[1];
    state[2] = c + state[2];
}

constexpr std::uint64_t s_tigerInit[3] = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull,
                                          0xF096A5B4C3B2E187ull};

// Every table starts as the identity in each byte column; then, five times
// over, each row swaps its bytes with rows chosen by the bytes of a Tiger
// state that is advanced by compressing the seed text with the tables so far.
TTigerBoxes tigerGenerateBoxes()
{
    TTigerBoxes t{};
    // Row 3 of each box, for example, starts as 0x0303030303030303.
    for (int i = 0; i < 1024; ++i)
        t[i] = 0x0101010101010101ull * std::uint64_t(i & 0xFF);
    static const char seed[] = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
    // The 64 characters fill one block exactly; the terminating zero is the 65th byte and is not
    // compressed.
    static_assert(sizeof(seed) == 65);
    std::uint64_t state[3] = {s_tigerInit[0], s_tigerInit[1], s_tigerInit[2]};
    // Starting at 2 forces a compression before the first state word is used; after that, one
    // compression serves three row steps.
    int abc = 2;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 256; ++i) {
            for (int box = 0; box < 1024; box += 256) {
                if (++abc == 3) {
                    abc = 0;
                    tigerCompress(t, state, reinterpret_cast<const unsigned char *>(seed));
                }
                for (int col = 0; col < 8; ++col) {
                    // The partner row lies in the same box, so a byte column stays a permutation
                    // of 0 to 255.
                    const int other = box + int(tigerByte(state[abc], col));
                    const std::uint64_t mask = 0xFFull << (8 * col);
                    // Both bytes are saved before either row is written. When other is the same
                    // row, the writes put the same byte back.
                    const std::uint64_t mine = t[box + i] & mask, theirs = t[other] & mask;
                    t[box + i] = (t[box + i] & ~mask) | theirs;
                    t[other] = (t[other] & ~mask) | mine;
                }
            }
        }
    }
    return t;
}

const TTigerBoxes &tigerBoxes()
{
    // A local static is initialized once even when several threads arrive together; the others
    // wait for it.
    static const TTigerBoxes boxes = tigerGenerateBoxes();
    return boxes;
}

} // namespace

QByteArray Tiger3(const QByteArray &message, int bytes)
{
    const TTigerBoxes &t = tigerBoxes();
    std::uint64_t state[3] = {s_tigerInit[0], s_tigerInit[1], s_tigerInit[2]};
    const QByteArray padded = PadLe64(message, 0x01);
    for (qsizetype off = 0; off < padded.size(); off += 64)
        tigerCompress(t, state, reinterpret_cast<const unsigned char *>(padded.constData()) + off);
    QByteArray out(24, Qt::Uninitialized);
    // Output byte 9 is byte 1 of state[1], counted from the low end.
    for (int i = 0; i < 24; ++i)
        out[i] = static_cast<char>(tigerByte(state[i / 8], i % 8));
    // A length of 16 drops the whole of state[2].
    out.truncate(bytes);
    return out;
}

} // namespace HashKit
