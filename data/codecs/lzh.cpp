// SPDX-License-Identifier: GPL-3.0-or-later
// LZH: the LZHUF algorithm (Okumura's LZSS with Yoshizaki's adaptive Huffman
// coding) with its published parameters, so that stored blobs stay readable:
// a 4096-byte ring buffer (the first 4036 bytes blanks), a 60-byte look-ahead,
// matches of 3 bytes or more, 314 symbols in a tree of 627 nodes rebuilt at a
// root frequency of 0x8000, and match positions coded as 6 table-coded upper
// bits and 6 plain lower bits. Bits go out most significant first.
#include "data/codecs/lzrw1_p.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <new>

namespace Lzrw1Kit {

namespace {

constexpr int s_lzhN = 4096;
constexpr int s_lzhF = 60;
constexpr int s_lzhThreshold = 2;
constexpr int s_lzhNil = s_lzhN;
constexpr int s_lzhChars = 256 - s_lzhThreshold + s_lzhF; // 314 symbols
constexpr int s_lzhT = s_lzhChars * 2 - 1;                // 627 nodes
constexpr int s_lzhRoot = s_lzhT - 1;
constexpr unsigned s_lzhMaxFreq = 0x8000;

// The code of the upper 6 bits of a position: its length and its bits (left-aligned in a byte).
constexpr unsigned char s_lzhPosLen[64] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                           6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                           7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr unsigned char s_lzhPosCode[64] = {
    0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
    0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
    0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// For decoding: from the next 8 bits, the upper 6 bits of the position and the code's length.
struct TLzhPosDecode
{
    unsigned char upper[256];
    unsigned char length[256];
};
constexpr TLzhPosDecode lzhPosDecodeTable()
{
    TLzhPosDecode t{};
    for (int j = 0; j < 64; ++j)
        for (int low = 0; low < (1 << (8 - s_lzhPosLen[j])); ++low) {
            t.upper[s_lzhPosCode[j] | low] = static_cast<unsigned char>(j);
            t.length[s_lzhPosCode[j] | low] = s_lzhPosLen[j];
        }
    return t;
}
constexpr TLzhPosDecode s_lzhPosDecode = lzhPosDecodeTable();

// The index of the lowest-addressed differing byte in two 8-byte loads.
inline int lzhFirstDifferentByte(std::uint64_t diff)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(diff) / 8;
    else
        return std::countl_zero(diff) / 8;
}

// The adaptive Huffman tree. Nodes are kept in order of frequency; sibling
// pairs sit at (son[p], son[p] + 1); a son >= T is a leaf (symbol son - T).
struct TLzhTree
{
    unsigned freq[s_lzhT + 1];
    int prnt[s_lzhT + s_lzhChars]; // parents; [T + c] is the leaf of symbol c
    int son[s_lzhT];

    void Start()
    {
        for (int i = 0; i < s_lzhChars; ++i) {
            freq[i] = 1;
            son[i] = i + s_lzhT;
            prnt[i + s_lzhT] = i;
        }
        for (int i = 0, j = s_lzhChars; j <= s_lzhRoot; i += 2, ++j) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        freq[s_lzhT] = 0xFFFF; // sentinel for Update's search
        prnt[s_lzhRoot] = 0;
    }

    // Halves the frequencies and builds the tree again from its leaves.
    void Rebuild()
    {
        int j = 0;
        for (int i = 0; i < s_lzhT; ++i) {
            if (son[i] >= s_lzhT) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                ++j;
            }
        }
        for (int i = 0, j2 = s_lzhChars; j2 < s_lzhT; i += 2, ++j2) {
            const unsigned f = freq[j2] = freq[i] + freq[i + 1];
            int k = j2 - 1;
            while (f < freq[k])
                --k;
            ++k;
            const size_t moved = size_t(j2 - k);
            std::memmove(&freq[k + 1], &freq[k], moved * sizeof(freq[0]));
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], moved * sizeof(son[0]));
            son[k] = i;
        }
        for (int i = 0; i < s_lzhT; ++i) {
            const int k = son[i];
            if (k >= s_lzhT)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }

    // Counts symbol c and restores the order of frequencies on its way up.
    void Update(int c)
    {
        if (freq[s_lzhRoot] == s_lzhMaxFreq)
            Rebuild();
        c = prnt[c + s_lzhT];
        do {
            const unsigned k = ++freq[c];
            int l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                --l;
                freq[c] = freq[l];
                freq[l] = k;

                const int i = son[c];
                prnt[i] = l;
                if (i < s_lzhT)
                    prnt[i + 1] = l;
                const int j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < s_lzhT)
                    prnt[j + 1] = c;
                son[c] = j;
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }
};

class TLzhBitWriter
{
public:
    explicit TLzhBitWriter(TCodecOutput &out) : m_out(out) {}
    // The low `count` bits of `value` (count <= 32), most significant first.
    void Put(int count, std::uint32_t value)
    {
        m_acc = (m_acc << count) | (value & ((std::uint64_t(1) << count) - 1));
        m_bits += count;
        while (m_bits >= 8) {
            m_bits -= 8;
            m_out.PutByte(static_cast<unsigned char>(m_acc >> m_bits));
        }
        m_acc &= (std::uint64_t(1) << m_bits) - 1;
    }
    // Pads the last byte with 0 bits.
    void Finish()
    {
        if (m_bits > 0)
            m_out.PutByte(static_cast<unsigned char>(m_acc << (8 - m_bits)));
        m_bits = 0;
        m_acc = 0;
    }

private:
    TCodecOutput &m_out;
    std::uint64_t m_acc = 0;
    int m_bits = 0;
};

class TLzhBitReader
{
public:
    explicit TLzhBitReader(TCodecInput &in) : m_in(in) {}
    unsigned Bit()
    {
        if (m_bits == 0) {
            const int b = m_in.GetByte();
            if (b < 0) // the payload ends before the uncompressed size is reached
                Fail(s_errSizesLzh);
            m_acc = unsigned(b);
            m_bits = 8;
        }
        --m_bits;
        return (m_acc >> m_bits) & 1;
    }
    unsigned Byte()
    {
        unsigned v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 1) | Bit();
        return v;
    }

private:
    TCodecInput &m_in;
    unsigned m_acc = 0;
    int m_bits = 0;
};

struct TLzhEncoder
{
    // The ring buffer, its first F - 1 bytes repeated after it, and 8 bytes
    // of slack for the word-wise comparison.
    unsigned char text[s_lzhN + s_lzhF - 1 + 8];
    int lson[s_lzhN + 1], rson[s_lzhN + 257], dad[s_lzhN + 1];
    int matchPosition = 0, matchLength = 0;
    TLzhTree tree;

    void InitTree()
    {
        for (int i = s_lzhN + 1; i <= s_lzhN + 256; ++i)
            rson[i] = s_lzhNil;
        for (int i = 0; i < s_lzhN; ++i)
            dad[i] = s_lzhNil;
    }

    // Puts the string at r into the search tree and finds its longest match
    // (the nearest of equal length); a node with an equal 60-byte string is
    // replaced by r.
    void InsertNode(int r)
    {
        int cmp = 1;
        const unsigned char *key = &text[r];
        int p = s_lzhN + 1 + key[0];
        rson[r] = lson[r] = s_lzhNil;
        matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] != s_lzhNil) {
                    p = rson[p];
                } else {
                    rson[p] = r;
                    dad[r] = p;
                    return;
                }
            } else {
                if (lson[p] != s_lzhNil) {
                    p = lson[p];
                } else {
                    lson[p] = r;
                    dad[r] = p;
                    return;
                }
            }
            // The first differing byte of the 60, eight bytes at a time; cmp
            // stays 0 when all are equal.
            int i = 1;
            cmp = 0;
            while (i < s_lzhF) {
                std::uint64_t a, b;
                std::memcpy(&a, key + i, 8);
                std::memcpy(&b, &text[p + i], 8);
                if (const std::uint64_t diff = a ^ b) {
                    const int at = i + lzhFirstDifferentByte(diff);
                    if (at < s_lzhF)
                        cmp = int(key[at]) - int(text[p + at]);
                    i = at;
                    break;
                }
                i += 8;
            }
            i = std::min(i, s_lzhF);
            if (i > s_lzhThreshold) {
                const int distance = ((r - p) & (s_lzhN - 1)) - 1;
                if (i > matchLength) {
                    matchPosition = distance;
                    if ((matchLength = i) >= s_lzhF)
                        break;
                }
                if (i == matchLength && distance < matchPosition)
                    matchPosition = distance;
            }
        }
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = r;
        dad[rson[p]] = r;
        if (rson[dad[p]] == p)
            rson[dad[p]] = r;
        else
            lson[dad[p]] = r;
        dad[p] = s_lzhNil;
    }

    void DeleteNode(int p)
    {
        if (dad[p] == s_lzhNil)
            return;
        int q;
        if (rson[p] == s_lzhNil) {
            q = lson[p];
        } else if (lson[p] == s_lzhNil) {
            q = rson[p];
        } else {
            q = lson[p];
            if (rson[q] != s_lzhNil) {
                do {
                    q = rson[q];
                } while (rson[q] != s_lzhNil);
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p)
            rson[dad[p]] = q;
        else
            lson[dad[p]] = q;
        dad[p] = s_lzhNil;
    }

    void EncodeChar(TLzhBitWriter &bits, int c)
    {
        // The path from the leaf up to the root; the root's bit goes out first.
        std::uint64_t code = 0;
        int length = 0;
        int k = tree.prnt[c + s_lzhT];
        do {
            code |= std::uint64_t(k & 1) << length;
            ++length;
        } while ((k = tree.prnt[k]) != s_lzhRoot);
        if (length > 32) {
            bits.Put(length - 32, static_cast<std::uint32_t>(code >> 32));
            length = 32;
        }
        bits.Put(length, static_cast<std::uint32_t>(code));
        tree.Update(c);
    }

    static void EncodePosition(TLzhBitWriter &bits, int position)
    {
        const int upper = position >> 6;
        bits.Put(s_lzhPosLen[upper], s_lzhPosCode[upper] >> (8 - s_lzhPosLen[upper]));
        bits.Put(6, static_cast<std::uint32_t>(position & 0x3F));
    }
};

// The input, limited to the uncompressed size; the device ending early is a read error.
class TLzhSource
{
public:
    TLzhSource(TCodecInput &in, qint64 size) : m_in(in), m_left(size) {}
    int Next()
    {
        if (m_left == 0)
            return -1;
        const int c = m_in.GetByte();
        if (c < 0)
            Fail(s_errRead);
        --m_left;
        return c;
    }

private:
    TCodecInput &m_in;
    qint64 m_left;
};

template <typename T> std::unique_ptr<T> lzhAllocate()
{
    try {
        return std::make_unique<T>();
    } catch (const std::bad_alloc &) {
        throw ElzhException(QString::fromLatin1(s_errLzhMemory));
    }
}

} // namespace

void CompressLzh(TCodecInput &in, qint64 size, TCodecOutput &out)
{
    if (size == 0)
        return;
    auto e = lzhAllocate<TLzhEncoder>();
    std::memset(e->text, 0, sizeof(e->text));
    TLzhSource source(in, size);
    TLzhBitWriter bits(out);
    e->tree.Start();
    e->InitTree();
    int s = 0, r = s_lzhN - s_lzhF;
    std::memset(e->text, ' ', size_t(r));
    int len = 0, c;
    for (; len < s_lzhF && (c = source.Next()) >= 0; ++len)
        e->text[r + len] = static_cast<unsigned char>(c);
    for (int i = 1; i <= s_lzhF; ++i)
        e->InsertNode(r - i);
    e->InsertNode(r);
    do {
        if (e->matchLength > len)
            e->matchLength = len;
        if (e->matchLength <= s_lzhThreshold) {
            e->matchLength = 1;
            e->EncodeChar(bits, e->text[r]);
        } else {
            e->EncodeChar(bits, 255 - s_lzhThreshold + e->matchLength);
            TLzhEncoder::EncodePosition(bits, e->matchPosition);
        }
        const int lastMatchLength = e->matchLength;
        int i = 0;
        for (; i < lastMatchLength && (c = source.Next()) >= 0; ++i) {
            e->DeleteNode(s);
            e->text[s] = static_cast<unsigned char>(c);
            if (s < s_lzhF - 1)
                e->text[s + s_lzhN] = static_cast<unsigned char>(c);
            s = (s + 1) & (s_lzhN - 1);
            r = (r + 1) & (s_lzhN - 1);
            e->InsertNode(r);
        }
        while (i++ < lastMatchLength) {
            e->DeleteNode(s);
            s = (s + 1) & (s_lzhN - 1);
            r = (r + 1) & (s_lzhN - 1);
            if (--len)
                e->InsertNode(r);
        }
    } while (len > 0);
    bits.Finish();
}

void DecompressLzh(TCodecInput &in, qint64 size, TCodecOutput &out)
{
    if (size < 0)
        Fail(s_errSizesLzh);
    if (size == 0)
        return;
    auto tree = lzhAllocate<TLzhTree>();
    tree->Start();
    std::array<unsigned char, s_lzhN> text{};
    std::memset(text.data(), ' ', s_lzhN - s_lzhF);
    TLzhBitReader bits(in);
    int r = s_lzhN - s_lzhF;
    qint64 count = 0;
    while (count < size) {
        int c = tree->son[s_lzhRoot];
        while (c < s_lzhT)
            c = tree->son[c + int(bits.Bit())];
        c -= s_lzhT;
        tree->Update(c);
        if (c < 256) {
            out.PutByte(static_cast<unsigned char>(c));
            text[size_t(r)] = static_cast<unsigned char>(c);
            r = (r + 1) & (s_lzhN - 1);
            ++count;
            continue;
        }
        // The position: 8 bits give the upper 6 bits and the code's length;
        // the bits that follow complete the plain lower 6 bits.
        unsigned v = bits.Byte();
        const unsigned upper = s_lzhPosDecode.upper[v];
        for (int extra = s_lzhPosDecode.length[v] - 2; extra > 0; --extra)
            v = (v << 1) | bits.Bit();
        const int position = int((upper << 6) | (v & 0x3F));
        const int from = (r - position - 1) & (s_lzhN - 1);
        const int length = c - 255 + s_lzhThreshold;
        for (int k = 0; k < length && count < size; ++k) {
            const unsigned char b = text[size_t((from + k) & (s_lzhN - 1))];
            out.PutByte(b);
            text[size_t(r)] = b;
            r = (r + 1) & (s_lzhN - 1);
            ++count;
        }
    }
}

} // namespace Lzrw1Kit
