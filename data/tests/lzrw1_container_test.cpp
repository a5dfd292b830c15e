// SPDX-License-Identifier: GPL-3.0-or-later
// The container and payload layouts byte for byte, and corrupt containers.
#include "data/codecs/lzrw1.h"
#include "data/tests/lzrw1_test_helpers.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

#include <random>

namespace {

// Pins the compressed container format from both sides. The writing tests compare whole containers
// with hand-computed bytes, the reading tests feed hand-made ones to the decoder, and a table of
// damaged containers must each give one exact error text. Everything runs through the stream
// helpers; decompressError turns the component's exception into a string, so that an empty string
// stands for success. A container is a four-byte marker, the original size in four bytes, low byte
// first, and then either length-prefixed blocks (WRZL) or one bit stream (!HZL).
QByteArray compressed(const QByteArray &data, TCompressMode mode)
{
    return Lzrw1Test::Compress(data, mode);
}

// The error text, or an empty text and the decompressed bytes.
QString decompressError(const QByteArray &container, QByteArray *data = nullptr)
{
    // Only the component's own exception is turned into text; any other type passes through and
    // fails the calling test.
    try {
        const QByteArray out = Lzrw1Test::Decompress(container);
        // Written on success only, so after an error the caller's array keeps its earlier content.
        if (data)
            *data = out;
        return QString();
    } catch (const ELzrw1Exception &e) {
        return e.message();
    }
}

// Taking int lets values above 127, such as 0xE6, stand in a braced list without a narrowing
// error; the cast keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

QByteArray randomBytes(int size, unsigned seed)
{
    // The standard fixes the output of mt19937, so one seed gives the same bytes on every
    // platform.
    std::mt19937 gen(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (char &c : b)
        c = static_cast<char>(gen());
    return b;
}

TEST(Tlzrw1Container, EmptyInputWithLzhIsTheHeaderAlone)
{
    // The explicit length 8 is needed because the size field is four zero bytes, and a plain
    // literal would end at the first of them.
    EXPECT_EQ(compressed(QByteArray(), TCompressMode::Good), QByteArray("!HZL\0\0\0\0", 8));
}

TEST(Tlzrw1Container, EmptyLzhContainerWritesNothingWhateverFollows)
{
    // Preloaded so that the isEmpty check proves an empty result was really handed back.
    QByteArray data = "unchanged";
    EXPECT_EQ(decompressError(QByteArray("!HZL\0\0\0\0\xFF\x13\x77", 11), &data), QString());
    EXPECT_TRUE(data.isEmpty());
}

// The nine bits split into 11100110 = 0xE6 and a last 1, which seven zeros fill up to 0x80.
TEST(Tlzrw1Container, OneByteWithLzhFollowsTheInitialTree)
{
    // 'A' is leaf 65 of the initial tree: 9 bits 111001101, padded with zeros.
    EXPECT_EQ(compressed("A", TCompressMode::Good), bytes({'!', 'H', 'Z', 'L', 1, 0, 0, 0, 0xE6, 0x80}));
}

TEST(Tlzrw1Container, EmptyInputWithLzrw1KHIsOneStoredEmptyBlock)
{
    // Block length 1, low byte first, counts just the flag byte; flag 128 marks a stored block,
    // here with no data after it.
    EXPECT_EQ(compressed(QByteArray(), TCompressMode::Fast),
              bytes({'W', 'R', 'Z', 'L', 0, 0, 0, 0, 1, 0, 128}));
}

TEST(Tlzrw1Container, FullChunkWithLzrw1KHEndsWithAnEmptyBlock)
{
    const QByteArray c = compressed(QByteArray(32768, 'x'), TCompressMode::Fast);
    // 32768 is 0x8000, so the size field reads 0, 0x80, 0, 0.
    EXPECT_EQ(c.left(8), bytes({'W', 'R', 'Z', 'L', 0, 0x80, 0, 0}));
    EXPECT_EQ(c.right(3), bytes({1, 0, 128}));
}

TEST(Tlzrw1Container, RandomChunkIsStoredNotExpanded)
{
    const QByteArray data = randomBytes(1000, 7);
    const QByteArray c = compressed(data, TCompressMode::Fast);
    // Header 8, block length 2, flag 1 and the data as it came: incompressible input costs only
    // the flag and the length. The assertion stops the test before the slices below could miss
    // their positions.
    ASSERT_EQ(c.size(), 8 + 2 + 1 + 1000);
    EXPECT_EQ(c.mid(8, 3), bytes({0xE9, 0x03, 128})); // block length 1001
    EXPECT_EQ(c.mid(11), data);
}

TEST(Tlzrw1Container, RunIsCodedAsZeroLengthAndByte)
{
    // 20 x 'a' is one run item (0, 20 - 16 as 16 bits high first, 'a'), then three
    // literals; the control word 1000... is written high byte first.
    const QByteArray c = compressed(QByteArray(20, 'a') + "xyz", TCompressMode::Fast);
    // Block length 10 is flag 64, two control bytes, four bytes for the run and three literals.
    // The control word is read from its top bit, where 1 marks a run or copy and 0 a literal.
    EXPECT_EQ(c,
              bytes({'W', 'R', 'Z', 'L', 23, 0, 0, 0, 10, 0, 64, 0x80, 0x00, 0, 0, 4, 'a', 'x', 'y', 'z'}));
}

TEST(Tlzrw1Container, RepeatIsCodedAsOffsetAndLength)
{
    // Four literals, then a copy of 8 bytes from 4 back: (4 * 16) + (8 - 3) = 0x0045.
    const QByteArray c = compressed("abcdabcdabcd", TCompressMode::Fast);
    // Control 0x0800 has its fifth bit set, after four literals. The copy is longer than its
    // distance, so its second half repeats bytes the copy itself has just produced.
    EXPECT_EQ(c,
              bytes({'W', 'R', 'Z', 'L', 12, 0, 0, 0, 9, 0, 64, 0x08, 0x00, 'a', 'b', 'c', 'd', 0x00, 0x45}));
}

TEST(Tlzrw1Container, ReadsAFastContainerWrittenByHand)
{
    // Groups of 16 items: the second control word follows the 16th item.
    QByteArray block = bytes({64, 0x00, 0x00});
    for (int i = 0; i < 16; ++i)
        block.append(static_cast<char>('A' + i));
    block += bytes({0x80, 0x00, 0x01, 0x0F}); // copy 18 bytes from 16 back
    // The block has 3 + 16 + 4 = 23 bytes, so the high length byte can be a fixed 0. The original
    // size is 16 literals and 18 copied bytes, 34.
    QByteArray container = "WRZL" + bytes({34, 0, 0, 0, static_cast<int>(block.size()), 0}) + block;
    QByteArray data;
    ASSERT_EQ(decompressError(container, &data), QString());
    EXPECT_EQ(data, QByteArray("ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOPAB"));
}

struct CorruptCase
{
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    QByteArray container;
    const char *error;
};

void PrintTo(const CorruptCase &c, std::ostream *os)
{
    *os << c.name;
}

class Tlzrw1Corrupt : public ::testing::TestWithParam<CorruptCase>
{
};

TEST_P(Tlzrw1Corrupt, RaisesTheKitsError)
{
    // A container that decodes without complaint gives an empty text and fails here too.
    EXPECT_EQ(decompressError(GetParam().container), QString::fromLatin1(GetParam().error));
}

const char *const s_noHeader = "Lzrw1 decompression : input stream contains no valid header !";
const char *const s_sizesKH = "Lzrw1 (decompression LZRW1/KH) : Original and compressed sizes do not match !";
const char *const s_sizesLzh = "Lzrw1 (LZH decompression) : Original and compressed sizes do not match !";
// Expected where the input ends inside the size field, a block length or a block. A shortened LZH
// payload gives the size mismatch instead.
const char *const s_read = "Lzrw1 : Error reading from input stream !";

QByteArray fastHeader(int size)
{
    // Low byte first: 36855 is 0x8FF7 and gives F7 8F 00 00, while -1 gives four FF bytes.
    return QByteArray("WRZL") +
           bytes({size & 0xFF, (size >> 8) & 0xFF, (size >> 16) & 0xFF, (size >> 24) & 0xFF});
}
QByteArray lzhHeader(int size)
{
    return QByteArray("!HZL") +
           bytes({size & 0xFF, (size >> 8) & 0xFF, (size >> 16) & 0xFF, (size >> 24) & 0xFF});
}

// Nine runs of 4095 bytes: more than one chunk of output from one block.
QByteArray overlongRunBlock()
{
    // Control 0xFF80 has nine leading 1 bits, one for each run.
    QByteArray block = bytes({64, 0xFF, 0x80});
    // 0x0FEF is 4079, and the 16 added to a run length make 4095; nine runs give 36855 bytes,
    // above the 32768 of a chunk.
    for (int i = 0; i < 9; ++i)
        block += bytes({0, 0x0F, 0xEF, 'r'});
    return bytes({static_cast<int>(block.size()), 0}) + block;
}

// Mixes two real containers with their ends cut off and hand-made ones with a single defect. In
// CopyBeforeTheOutput, for example, item 0x0050 asks for bytes 5 back when nothing has been
// written yet.
std::vector<CorruptCase> corruptCases()
{
    const QByteArray text = "Декларация на товары, графа 31: стекло, стекло, стекло.";
    const QByteArray fast = compressed(text, TCompressMode::Fast);
    const QByteArray good = compressed(text, TCompressMode::Good);
    return {
        {"EmptyStream", QByteArray(), s_noHeader},
        {"ShortMarker", "WRZ", s_noHeader},
        {"UnknownMarker", "LZRW\x05\0\0\0hello", s_noHeader},
        {"LowerCaseMarker", "wrzl\x05\0\0\0hello", s_noHeader},
        {"SizeFieldCut", QByteArray("WRZL\x05\0", 6), s_read},
        {"NoBlocks", fastHeader(5), s_read},
        {"BlockLengthCut", fastHeader(5) + bytes({6}), s_read},
        {"BlockShorterThanItsLength", fastHeader(5) + bytes({10, 0, 128, 'a', 'b'}), s_read},
        {"FastContainerCut", fast.left(fast.size() - 3), s_read},
        {"SizeLargerThanData", fastHeader(10) + bytes({6, 0, 128, 'a', 'b', 'c', 'd', 'e'}), s_sizesKH},
        {"SizeSmallerThanData", fastHeader(3) + bytes({6, 0, 128, 'a', 'b', 'c', 'd', 'e'}), s_sizesKH},
        {"NegativeSize", fastHeader(-1) + bytes({1, 0, 128}), s_sizesKH},
        {"EmptyBlock", fastHeader(0) + bytes({0, 0}), s_sizesKH},
        {"UnknownBlockFlag", fastHeader(1) + bytes({2, 0, 0x41, 'a'}), s_sizesKH},
        {"BlockLongerThanAnyChunk", fastHeader(5) + bytes({0xFF, 0xFF}) + QByteArray(65535, 'z'), s_sizesKH},
        {"CopyBeforeTheOutput", fastHeader(4) + bytes({5, 0, 64, 0x80, 0x00, 0x00, 0x50}), s_sizesKH},
        {"CopyItemCut", fastHeader(4) + bytes({4, 0, 64, 0x80, 0x00, 0x12}), s_sizesKH},
        {"RunItemCut", fastHeader(16) + bytes({6, 0, 64, 0x80, 0x00, 0x00, 0x00, 0x00}), s_sizesKH},
        {"ControlWordCut", fastHeader(17) + bytes({20, 0, 64, 0, 0}) + QByteArray(16, 'q') + bytes({0}),
         s_sizesKH},
        {"RunsBeyondOneChunk", fastHeader(36855) + overlongRunBlock(), s_sizesKH},
        {"FullChunksBeyondTheSize", fastHeader(10) + bytes({1, 0x80, 128}) + QByteArray(32768, 'f'),
         s_sizesKH},
        {"LzhPayloadMissing", lzhHeader(100), s_sizesLzh},
        {"LzhPayloadTooShort", lzhHeader(3) + bytes({0xE6, 0x80}), s_sizesLzh},
        {"LzhNegativeSize", lzhHeader(-5) + bytes({0xE6, 0x80}), s_sizesLzh},
        {"LzhContainerCut", good.left(good.size() - 4), s_sizesLzh},
    };
}

// The lambda replaces the default index by the case name, so a failure reads
// Containers/Tlzrw1Corrupt and then the name.
INSTANTIATE_TEST_SUITE_P(Containers, Tlzrw1Corrupt, ::testing::ValuesIn(corruptCases()),
                         [](const ::testing::TestParamInfo<CorruptCase> &info) { return info.param.name; });

TEST(Tlzrw1Corrupt, RandomPayloadsNeverCrash)
{
    // Whatever the bytes after a marker, decoding ends with data or the kit's error.
    std::mt19937 gen(2024);
    for (int i = 0; i < 400; ++i) {
        // Lengths run from 0 to 2999, and the first four bytes land in the size field, so negative
        // and huge sizes occur as well.
        const QByteArray payload = randomBytes(int(gen() % 3000), gen());
        for (const char *marker : {"WRZL", "!HZL"}) {
            const QString error = decompressError(QByteArray(marker) + payload);
            // Random bytes may happen to decode; that is accepted, and only the origin of an error
            // is checked.
            if (!error.isEmpty()) {
                EXPECT_TRUE(error.startsWith(QLatin1String("Lzrw1"))) << error.toStdString();
            }
        }
    }
}

} // namespace
